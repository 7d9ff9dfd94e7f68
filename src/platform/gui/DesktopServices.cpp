#include "platform/gui/DesktopServices.h"

#include "platform/gui/FilePropertiesWindow.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QPointer>
#include <QStringList>

namespace platform {

namespace {

DesktopServices* installed = nullptr;

void ShowOwnProperties(const std::string& path, QWidget* parent) {
    auto* window = new FilePropertiesWindow(path, parent);
    window->setWindowFlag(Qt::Window);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

QUrl FileUrlOfBytes(const std::string& path) {
    // Keep "/" readable; percent-encode everything that is not unreserved,
    // including bytes that are not valid UTF-8.
    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

DesktopServices& DesktopServices::Instance() {
    static LinuxDesktopServices real;
    return installed ? *installed : real;
}

void DesktopServices::SetInstance(DesktopServices* service) {
    installed = service;
}

bool LinuxDesktopServices::Open(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

void LinuxDesktopServices::ShowProperties(const std::string& path, QWidget* parent) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        ShowOwnProperties(path, parent);
        return;
    }
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                               QStringLiteral("/org/freedesktop/FileManager1"),
                                               QStringLiteral("org.freedesktop.FileManager1"),
                                               QStringLiteral("ShowItemProperties"));
    call << QStringList{QString::fromLatin1(FileUrlOfBytes(path).toEncoded())} << QString();
    // Asynchronous: starting a file manager through bus activation can take
    // seconds, and the window must not freeze meanwhile. When none answers
    // (no such service, or an error), our own window steps in.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000));
    QPointer<QWidget> owner(parent);
    const bool hadParent = parent != nullptr;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, path, owner, hadParent] {
                         watcher->deleteLater();
                         if (!watcher->isError())
                             return;
                         // The list's window may have closed while we waited.
                         if (hadParent && !owner)
                             return;
                         ShowOwnProperties(path, owner.data());
                     });
}

} // namespace platform
