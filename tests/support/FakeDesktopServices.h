#pragma once
#include "platform/gui/DesktopServices.h"

#include <QList>
#include <vector>

namespace platform {

// For tests: records what the program asked the desktop to do. Installs
// itself for its lifetime.
class FakeDesktopServices final : public DesktopServices {
public:
    FakeDesktopServices() { SetInstance(this); }
    ~FakeDesktopServices() override { SetInstance(nullptr); }
    FakeDesktopServices(const FakeDesktopServices&) = delete;
    FakeDesktopServices& operator=(const FakeDesktopServices&) = delete;

    bool Open(const QUrl& url) override {
        opened.append(url);
        return true;
    }
    void ShowProperties(const std::string& path, QWidget*) override { properties.push_back(path); }

    QList<QUrl> opened;
    std::vector<std::string> properties;
};

} // namespace platform
