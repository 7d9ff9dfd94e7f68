#include "windows/widgets/ResultListSave.h"

#include "FillText.h"
#include "ResStrings.h"
#include "platform/SystemText.h"
#include "platform/gui/MessageService.h"
#include "search/FoundFiles.h"
#include "search/SavedList.h"
#include "windows/widgets/ResultListModel.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

using quelvo::FoundFiles;
using quelvo::SavedListLine;

namespace {

QString CannotCreate(const QString& fileName, const QString& reason) {
    return QString::fromStdString(
        FillText(ResStrings::CannotCreateFile, {fileName.toStdString(), reason.toStdString()}));
}

} // namespace

QByteArray SavedListTextOf(const ResultListModel& list) {
    QByteArray out;
    for (int row = 0; row < list.RowCount(); ++row) {
        auto cells = list.RowCells(row);
        // A row with no record behind it still has its (empty) caption.
        if (cells.empty())
            cells.emplace_back();
        const std::string line = SavedListLine(cells);
        out.append(line.data(), static_cast<qsizetype>(line.size()));
    }
    return out;
}

namespace {

QString WriteErrorText(const QString& reason) {
    QString text = QString::fromLatin1(ResStrings::StreamWriteError);
    if (!reason.isEmpty())
        text += QStringLiteral(". ") + reason;
    return text;
}

bool WriteInPlace(const QByteArray& text, const QString& fileName, QString* errorText) {
    // Opened without waiting: a pipe that nobody reads fails at once
    // (ENXIO) rather than hold the window for good. The writes then wait as
    // any write does.
    const int fd = ::open(QFile::encodeName(fileName).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        *errorText = CannotCreate(fileName, QString::fromLocal8Bit(platform::SystemText(errno)));
        return false;
    }
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        *errorText = CannotCreate(fileName, file.errorString());
        return false;
    }
    errno = 0;
    // Only a file keeps what it is given; a pipe or a device has nothing to
    // flush to disk (fsync fails there).
    if (file.write(text) != text.size() || !file.flush() ||
        (regular && ::fsync(file.handle()) != 0)) {
        const int err = errno;
        *errorText = WriteErrorText(err != 0 ? QString::fromLocal8Bit(platform::SystemText(err))
                                             : file.errorString());
        return false;
    }
    return true;
}

// QSaveFile puts a file's new contents under a temporary name, the file's
// own with ".XXXXXX" after it, before it takes the file's place: for a name
// within seven bytes of the longest its folder takes, that name cannot be
// made, and saving over such a file failed ("File name too long"). Such a
// name gets a temporary of a short name of its own, flushed and renamed
// over it just the same.
bool TooLongForSaveFile(const QByteArray& encoded) {
    const qsizetype slash = encoded.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : encoded.left(slash + 1);
    long longest = ::pathconf(folder.constData(), _PC_NAME_MAX);
    if (longest <= 0)
        longest = NAME_MAX;
    constexpr long kTail = 7; // ".XXXXXX"
    return encoded.size() - (slash + 1) + kTail > longest;
}

// encoded: the file's name, its links followed (the link stays, as
// QSaveFile leaves it); fileName: the name the user chose, for messages.
bool WriteBesideUnderShortName(const QByteArray& text, const QByteArray& encoded,
                               const QString& fileName, QString* errorText) {
    const qsizetype slash = encoded.lastIndexOf('/');
    QByteArray temporary = (slash < 0 ? QByteArray() : encoded.left(slash + 1)) +
                           QByteArrayLiteral(".quelvo-list-XXXXXX");
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        // A folder that takes no new files: the file itself, when writable,
        // is rewritten in place, as for any other name.
        if (::access(encoded.constData(), W_OK) == 0)
            return WriteInPlace(text, fileName, errorText);
        *errorText = CannotCreate(fileName, QString::fromLocal8Bit(platform::SystemText(errno)));
        return false;
    }
    // The file's own permissions stay, as QSaveFile keeps them; a new file
    // gets the usual ones.
    mode_t mode = 0;
    if (struct stat st{}; ::stat(encoded.constData(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    int err = ::fchmod(fd, mode) == 0 ? 0 : errno;
    for (qsizetype at = 0; err == 0 && at < text.size();) {
        const ssize_t n = ::write(fd, text.constData() + at, static_cast<size_t>(text.size() - at));
        if (n < 0 && errno != EINTR)
            err = errno;
        else if (n == 0)
            err = EIO;
        else if (n > 0)
            at += n;
    }
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(temporary.constData(), encoded.constData()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(temporary.constData());
        *errorText = WriteErrorText(QString::fromLocal8Bit(platform::SystemText(err)));
        return false;
    }
    return true;
}

} // namespace

bool WriteSavedList(const QByteArray& text, const QString& fileName, QString* errorText) {
    const QByteArray encoded = QFile::encodeName(fileName);
    // Renaming over a file needs only a writable folder; a read-only file
    // must stay protected as it would be from a direct write.
    if (::access(encoded.constData(), F_OK) == 0 && ::access(encoded.constData(), W_OK) != 0) {
        *errorText = CannotCreate(fileName, QString::fromLocal8Bit(platform::SystemText(errno)));
        return false;
    }
    // A pipe or a device takes the list as written into it: a file renamed
    // over it would remove it.
    struct stat st {};
    if (::stat(encoded.constData(), &st) == 0 && S_ISBLK(st.st_mode)) {
        // A disk or a partition chosen by mistake would lose its file system.
        *errorText = CannotCreate(fileName, QStringLiteral("It is a block device (a disk or a "
                                                           "partition)."));
        return false;
    }
    if (::stat(encoded.constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return WriteInPlace(text, fileName, errorText);
    // A link stays a link: what it leads to gets the list.
    QByteArray target = encoded;
    if (struct stat link{}; ::lstat(encoded.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char* resolved = ::realpath(encoded.constData(), nullptr);
        target = resolved ? QByteArray(resolved) : QByteArray();
        std::free(resolved);
    }
    if (!target.isEmpty() && TooLongForSaveFile(target))
        return WriteBesideUnderShortName(text, target, fileName, errorText);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        // A folder that takes no new files (read-only, immutable) leaves no
        // room for the temporary file; an existing writable file in it is
        // then rewritten in place.
        if (::access(encoded.constData(), W_OK) == 0)
            return WriteInPlace(text, fileName, errorText);
        *errorText = CannotCreate(fileName, file.errorString());
        return false;
    }
    errno = 0;
    if (file.write(text) != text.size() || !file.commit()) {
        // The save file's own text is often just "Unknown error"; the
        // system's reason (disk full, file too large) tells the user more.
        const int err = errno;
        const QString reason =
            err != 0 ? QString::fromLocal8Bit(platform::SystemText(err)) : file.errorString();
        file.cancelWriting();
        *errorText = WriteErrorText(reason);
        return false;
    }
    return true;
}

bool OnPseudoFileSystem(const QString& folder) {
    struct statfs fs {};
    if (::statfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
        return true;
    default:
        return false;
    }
}

void SaveListCommand(const FoundFiles& store, const ResultListModel& list, QWidget* parent,
                     QString& lastName) {
    // No rows shown, nothing to save: a run under way (its rows come at its
    // end) or one that found nothing must not empty a list saved before.
    if (store.Empty() || list.RowCount() == 0)
        return;
    auto& messages = platform::MessageService::Instance();
    const QString fileName = messages.ChooseSaveFile(parent, QString(), lastName, QString());
    if (fileName.isEmpty()) {
        messages.Message(parent, QString::fromLatin1(ResStrings::SaveNoFileChosen));
        return;
    }
    // The next dialog opens where this one left off, but never in a folder
    // of the kernel's own files: listing those can hang the dialog.
    if (!OnPseudoFileSystem(QFileInfo(fileName).absolutePath()))
        lastName = fileName;
    QString error;
    if (!WriteSavedList(SavedListTextOf(list), fileName, &error))
        messages.Error(parent, error);
}
