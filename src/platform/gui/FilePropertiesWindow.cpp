/*
 * Builds a dialog that shows a file's name, folder, size, times, owner and permissions.
 * FilePropertyRows makes one statx call and turns its fields into label and value pairs through
 * small text helpers; the window's constructor lays those pairs out as a form. Name and folder
 * come from the path alone, so they appear even when statx fails, followed by an Error row. The
 * values are read once, while the window is built, and do not follow later changes.
 */
#include "platform/gui/FilePropertiesWindow.h"

#include "platform/SystemText.h"
#include "platform/gui/ByteText.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <vector>

namespace platform {

namespace {

// Shown in local time; the nanoseconds are dropped.
QString TimeText(const struct statx_timestamp& t) {
    const auto dt = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t.tv_sec));
    return QLocale::system().toString(dt, QLocale::LongFormat);
}

// getpwuid_r keeps its strings in buf, so pw_name is good only while buf lives. An unknown id can
// return 0 with found null, hence both tests; the bare number is shown then and on failure.
QString UserName(unsigned uid) {
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found)
        return QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(found->pw_name)).arg(uid);
    return QString::number(uid);
}

// Works as UserName does. A group whose member list does not fit the buffer makes the call fail,
// and only its number is shown.
QString GroupName(unsigned gid) {
    std::vector<char> buf(16384);
    struct group gr {};
    struct group* found = nullptr;
    if (getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == 0 && found)
        return QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(found->gr_name)).arg(gid);
    return QString::number(gid);
}

QString KindText(unsigned mode) {
    switch (mode & S_IFMT) {
    case S_IFREG:
        return QStringLiteral("File");
    case S_IFDIR:
        return QStringLiteral("Folder");
    case S_IFLNK:
        return QStringLiteral("Symbolic link");
    default:
        return QStringLiteral("Special file");
    }
}

// Walks nine bits from 0400 (owner reads) down to 0001 (others execute). Set-user-id, set-group-id
// and sticky bits show only in the octal number: 04755 gives "rwxr-xr-x (4755)".
QString PermissionText(unsigned mode) {
    static constexpr char letters[] = "rwxrwxrwx";
    QString rwx;
    for (int bit = 0; bit < 9; ++bit)
        rwx += (mode & (0400u >> bit)) ? QLatin1Char(letters[bit]) : QLatin1Char('-');
    return QStringLiteral("%1 (%2)").arg(
        rwx, QStringLiteral("%1").arg(mode & 07777u, 4, 8, QLatin1Char('0')));
}

} // namespace

QList<QPair<QString, QString>> FilePropertyRows(const std::string& path) {
    QList<QPair<QString, QString>> rows;
    const auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The root keeps its slash: "/x" gives "/", "/a/x" gives "/a", and a bare name gives an empty
    // folder.
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
    rows.append({QStringLiteral("Name"), DisplayLineOfBytes(name)});
    rows.append({QStringLiteral("Folder"), DisplayLineOfBytes(folder)});

    // statx gives the birth time where the file system keeps one.
    struct statx st {};
    // Flags of 0 follow a symbolic link, so the rows describe its target, and a dangling link ends
    // in the Error row.
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
        rows.append({QStringLiteral("Error"), QString::fromStdString(SystemText(errno))});
        return rows;
    }
    const QLocale locale = QLocale::system();
    rows.append({QStringLiteral("Kind"), KindText(st.stx_mode)});
    rows.append({QStringLiteral("Size"),
                 QStringLiteral("%1 (%2 bytes)")
                     .arg(locale.formattedDataSize(static_cast<qint64>(st.stx_size)),
                          locale.toString(static_cast<qulonglong>(st.stx_size)))});
    // Asking for the birth time does not ensure an answer; without this test a missing one would
    // show as a date around the start of 1970.
    if (st.stx_mask & STATX_BTIME)
        rows.append({QStringLiteral("Created"), TimeText(st.stx_btime)});
    rows.append({QStringLiteral("Modified"), TimeText(st.stx_mtime)});
    rows.append({QStringLiteral("Accessed"), TimeText(st.stx_atime)});
    rows.append({QStringLiteral("Owner"), UserName(st.stx_uid)});
    rows.append({QStringLiteral("Group"), GroupName(st.stx_gid)});
    rows.append({QStringLiteral("Permissions"), PermissionText(st.stx_mode)});
    return rows;
}

FilePropertiesWindow::FilePropertiesWindow(const std::string& path, QWidget* parent)
    : QDialog(parent) {
    // Closing deletes the window, so it must be created with new, and no plain pointer to it may
    // be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    const auto rows = FilePropertyRows(path);
    // Relies on the Name row coming first and the list never being empty, which holds on the error
    // path too.
    setWindowTitle(QStringLiteral("%1 Properties").arg(rows.front().second));

    auto* form = new QFormLayout;
    for (const auto& [label, value] : rows) {
        auto* text = new QLabel(value);
        // Names can be long and users copy them from here.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Otherwise QLabel would guess the format, and a name such as "<b>x</b>" would be drawn as
        // bold text.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        form->addRow(label + QLatin1Char(':'), text);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // A Close button has the reject role, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(420);
}

} // namespace platform
