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
    if (store.Empty())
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
