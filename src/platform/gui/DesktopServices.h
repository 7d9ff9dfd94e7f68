#pragma once
#include <QUrl>
#include <string>

class QWidget;

namespace platform {

// A file URL built from the path's bytes. Going through QString would lose
// bytes that are not valid in the user's encoding; percent-encoding keeps
// every byte, and the desktop's launcher decodes them back.
QUrl FileUrlOfBytes(const std::string& path);

// What the result list asks of the desktop: open a file or folder with its
// default application, and show a file's properties. Tests install a fake.
class DesktopServices {
public:
    virtual ~DesktopServices() = default;

    // Opens the URL with the desktop's default application; false when
    // nothing could be started. Nothing is reported to the user: the
    // launcher shows its own messages.
    virtual bool Open(const QUrl& url) = 0;
    // Shows the properties of the file at path (raw bytes): the file
    // manager's own window when one answers, else a window of ours.
    virtual void ShowProperties(const std::string& path, QWidget* parent) = 0;

    // The service in use; the real one unless a test installed another.
    static DesktopServices& Instance();
    // Installs a service (not owned); nullptr restores the real one.
    static void SetInstance(DesktopServices* service);
};

// The real service: Qt's desktop services (xdg-open underneath) and the
// freedesktop FileManager1 interface on the session bus.
class LinuxDesktopServices final : public DesktopServices {
public:
    bool Open(const QUrl& url) override;
    void ShowProperties(const std::string& path, QWidget* parent) override;
};

} // namespace platform
