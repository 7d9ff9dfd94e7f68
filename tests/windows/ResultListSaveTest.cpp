/*
 * Checks the saved form of the result list and the way it reaches the disk. SavedListTextOf turns
 * the shown rows into bytes, WriteSavedList puts bytes at a path and fills an error text on
 * failure, and SaveListCommand joins the two with the file dialog and the messages. Most tests
 * prepare a target in a temporary folder, save over it, then look at its bytes, its permissions or
 * type and at what else lies in the folder. They hold the writer to one rule: a save that fails
 * leaves what was there as it was.
 */
#include "windows/widgets/ResultListSave.h"

#include "ResultListFixture.h"
#include "removal/TrashHome.h"
#include "support/FakeMessageService.h"
#include "support/ScratchDisk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using quelvo::SortField;

namespace {

// Adds a temporary folder, which is removed together with the fixture, and a fake for dialogs and
// messages. SaveListCommand is not handed the fake, yet its messages arrive there, so the fake has
// to exist while the command runs.
class ResultListSaveTest : public ResultListTest {
protected:
    QString PathOf(const char* name) const { return dir.path() + "/" + name; }
    static QByteArray Read(const QString& path) {
        QFile f(path);
        // A file that cannot be opened gives a marker text, so a missing file is not mistaken for
        // an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    static void Write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir dir;
    platform::FakeMessageService messages;
};

TEST_F(ResultListSaveTest, EqualFilesLayoutBytes) {
    store.Append(FileRec("/d/say \"hi\".txt", "$0000ABCD", "12"));
    store.Append(FileRec("/d/caf\xE9;tab\there.txt", "$0000ABCD", "0.5"));
    Show(true);
    // Cells stand in double quotes, with a quote inside them doubled, semicolons between them and
    // CR LF after the row; there is no caption line. The lone byte E9, the semicolon and the tab
    // in the second name are written unchanged, not in their displayed form.
    EXPECT_EQ(SavedListTextOf(model),
              QByteArray("\"/d/say \"\"hi\"\".txt\";\"$0000ABCD\";\"\";\"12 Kb.\"\r\n"
                         "\"/d/caf\xE9;tab\there.txt\";\"$0000ABCD\";\"\";\"0.5 Kb.\"\r\n"));
}

TEST_F(ResultListSaveTest, MediaLayoutBytesFollowTheStoreOrder) {
    store.Append(MediaRec("/m/b.mp3", "Zed", "Song \"1\"", "", "1999"));
    store.Append(MediaRec("/m/a.mp3", "Abba", "", "Gold", ""));
    Show(false);
    // The text Song "1" ends in three quotes: two for the doubled inner quote and one that closes
    // the cell.
    const QByteArray first = "\"/m/b.mp3\";\"Zed\";\"Song \"\"1\"\"\";\"\";\"1999\"\r\n";
    const QByteArray second = "\"/m/a.mp3\";\"Abba\";\"\";\"Gold\";\"\"\r\n";
    EXPECT_EQ(SavedListTextOf(model), first + second);

    store.Sort(SortField::Artist); // a header click reorders the store
    // No second Show is needed: the text is built from the store's order at the time of the call.
    EXPECT_EQ(SavedListTextOf(model), second + first);
}

TEST_F(ResultListSaveTest, ListWithoutRowsGivesAnEmptyFile) {
    // Show is not called, so the model has no rows although the store has a record. The saved text
    // is empty, and the file must be created all the same.
    store.Append(FileRec("/a", "$00000001", "1"));
    const QString path = PathOf("empty.csv");
    QString error;
    ASSERT_TRUE(WriteSavedList(SavedListTextOf(model), path, &error)) << error.toStdString();
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(QFileInfo(path).size(), 0);
}

TEST_F(ResultListSaveTest, SavingReplacesAnExistingFileAndKeepsItsPermissions) {
    const QString path = PathOf("list");
    // The old contents are much longer than the new, so a tail left behind would show in the
    // comparison below.
    Write(path, QByteArray(5000, 'o'));
    // Under the usual umask of 022 a plainly created file would get 0644, so 0600 shows whether
    // the old permissions were carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);

    QString error;
    ASSERT_TRUE(WriteSavedList("\"new\"\r\n", path, &error)) << error.toStdString();
    EXPECT_EQ(Read(path), "\"new\"\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Hidden entries are listed too, since a temporary file may have a name that starts with a
    // dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"list"})
        << "no temporary file left behind";
}

// A name as long as the folder takes leaves no room for a temporary name
// made of it: a list saved over such a file (or a link to one) still
// replaces it whole, keeps its permissions and leaves nothing beside it.
TEST_F(ResultListSaveTest, TheLongestNameIsSavedOver) {
    const QString longest(NAME_MAX, QLatin1Char('l'));
    const QString path = PathOf(qPrintable(longest));
    Write(path, QByteArray(5000, 'o'));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    // The link's name is one character shorter than the longest and its target is relative, so it
    // resolves inside the same folder.
    const QString link = PathOf(qPrintable(QString(NAME_MAX - 1, QLatin1Char('k'))));
    ASSERT_EQ(
        ::symlink(QFile::encodeName(longest).constData(), QFile::encodeName(link).constData()), 0);
    const QString fresh = PathOf(qPrintable(QString(NAME_MAX - 2, QLatin1Char('n'))));

    // The order matters: path is written first under its own name, then again through the link,
    // and fresh does not exist yet.
    for (const QString& name : {path, link, fresh}) {
        QString error;
        EXPECT_TRUE(WriteSavedList("\"" + name.toUtf8() + "\"\r\n", name, &error))
            << error.toStdString();
    }
    // The file holds the text of the second save, which proves that the link was followed to its
    // target.
    EXPECT_EQ(Read(path), "\"" + link.toUtf8() + "\"\r\n");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(Read(fresh), "\"" + fresh.toUtf8() + "\"\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The three entries are the long file, the link and the fresh file. The System filter makes
    // QDir count broken links and special files as well.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3)
        << "no temporary file left behind";
}

TEST_F(ResultListSaveTest, MissingFolderIsReportedAndNothingIsWritten) {
    const QString path = PathOf("missing/list.csv");
    QString error;
    EXPECT_FALSE(WriteSavedList("x", path, &error));
    EXPECT_TRUE(error.startsWith("Cannot create file \"" + path + "\". ")) << error.toStdString();
    // Only the presence of a reason is checked, not its wording.
    EXPECT_GT(error.size(), QString("Cannot create file \"" + path + "\". ").size())
        << "the reason follows";
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(ResultListSaveTest, WriteFailingPartWayLeavesTheExistingFileUntouched) {
    // A file-size limit makes the write fail the way a full disk does.
    const QString path = PathOf("list.csv");
    const QByteArray old = "\"old\";\"list\"\r\n";
    Write(path, old);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write return the error EFBIG,
    // whose text is expected below.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so a process without privileges can
    // raise the soft one again afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    QString error;
    // The result is kept and judged only after limit and handler are restored, so the checks and
    // their output do not run under the limit.
    const bool written = WriteSavedList(QByteArray(100000, 'x'), path, &error);

    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(error, "Stream write error. File too large");
    // The 100000 bytes pass the limit of 4096 part way. The old text can only survive if they went
    // somewhere other than into this file.
    EXPECT_EQ(Read(path), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"list.csv"});
}

TEST_F(ResultListSaveTest, ReadOnlyFileIsNotReplaced) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    const QString path = PathOf("ro.csv");
    Write(path, "keep");
    // The folder itself stays writable, so renaming a new file over this one would succeed. The
    // writer has to respect the file's own permissions and refuse.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    QString error;
    EXPECT_FALSE(WriteSavedList("new", path, &error));
    EXPECT_TRUE(error.startsWith("Cannot create file \"" + path + "\". ")) << error.toStdString();
    EXPECT_EQ(Read(path), "keep");
}

TEST_F(ResultListSaveTest, WritableFileInAFolderThatTakesNoNewFilesIsRewritten) {
    // No room for a temporary file beside it (an immutable folder: not even
    // root may add one), yet the file itself may be written.
    const QString folder = PathOf("locked");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/list.csv";
    // Rewriting in place must also cut the file to its new length, or the end of this longer text
    // would remain.
    Write(path, "old contents, longer than the new");
    testsupport::Immutable lock(QFile::encodeName(folder).toStdString());
    if (!lock.On())
        GTEST_SKIP() << "no immutable folders here";
    QString error;
    EXPECT_TRUE(WriteSavedList("new", path, &error)) << error.toStdString();
    // An immutable folder does not let its entries be removed, and the temporary folder deletes
    // its whole tree at the end of the test.
    lock.Release();
    EXPECT_EQ(Read(path), "new");
}

// A pipe takes the list as written into it: it is never replaced by a file,
// and one that nobody reads fails at once instead of blocking the window.
TEST_F(ResultListSaveTest, PipeIsWrittenIntoNeverReplacedNorWaitedFor) {
    const QString path = PathOf("pipe");
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(::mkfifo(name.constData(), 0644), 0);
    // lstat looks at the entry itself, so a link or a regular file put in the pipe's place would
    // be noticed.
    const auto isPipe = [&] {
        struct stat st {};
        return ::lstat(name.constData(), &st) == 0 && S_ISFIFO(st.st_mode);
    };

    QString error;
    // With no reader, a non-blocking open for writing fails with ENXIO, which is the reason in the
    // expected message.
    EXPECT_FALSE(WriteSavedList("\"a\"\r\n", path, &error));
    EXPECT_EQ(error.toStdString(),
              ("Cannot create file \"" + path + "\". No such device or address").toStdString());
    EXPECT_TRUE(isPipe());

    // Opened without blocking, the reading end does not wait for a writer. It has to be open
    // before the save, which otherwise fails as above.
    const int reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    error.clear();
    EXPECT_TRUE(WriteSavedList("\"a\"\r\n", path, &error)) << error.toStdString();
    // The buffer is zeroed and larger than the five bytes sent, so what is read ends in a zero and
    // can be compared as a string.
    char got[16] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 5);
    EXPECT_STREQ(got, "\"a\"\r\n");
    ::close(reader);
    EXPECT_TRUE(isPipe());
}

// A disk chosen by mistake keeps its file system.
TEST_F(ResultListSaveTest, ADiskIsNeverWrittenOnto) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a loop device needs root";
    testsupport::ScratchDisk disk(PathOf("disk.img").toStdString());
    if (!disk.ok())
        GTEST_SKIP() << "no loop device here (losetup)";
    const QString path = QString::fromStdString(disk.Device());
    QString error;
    EXPECT_FALSE(WriteSavedList("\"a\"\r\n", path, &error));
    EXPECT_EQ(error.toStdString(), "Cannot create file \"" + disk.Device() +
                                       "\". It is a block device (a disk or a partition).");
    EXPECT_TRUE(disk.Untouched());
    // The node must still be a block device: a save that renames a new file into place would leave
    // a regular file under the disk's name.
    struct stat st {};
    EXPECT_TRUE(::stat(disk.Device().c_str(), &st) == 0 && S_ISBLK(st.st_mode));
}

TEST_F(ResultListSaveTest, SaveCommandAsksWritesAndReports) {
    QString lastName;
    SaveListCommand(store, model, nullptr, lastName);
    EXPECT_TRUE(messages.shown.isEmpty()) << "an empty store does nothing";

    store.Append(FileRec("/a", "$00000001", "1"));
    Show(true);
    // No answer is queued in saveFiles, and the fake dialog then counts as cancelled.
    SaveListCommand(store, model, nullptr, lastName); // the dialog is cancelled
    EXPECT_EQ(messages.Texts(),
              QStringList{"You did not select a directory for saving the report!"});

    const QString path = PathOf("report"); // no extension is added
    messages.saveFiles << path;
    SaveListCommand(store, model, nullptr, lastName);
    EXPECT_EQ(Read(path), "\"/a\";\"$00000001\";\"\";\"1 Kb.\"\r\n");
    EXPECT_EQ(lastName, path);
    // The one message is still that of the cancelled dialog.
    EXPECT_EQ(messages.shown.size(), 1) << "success is not confirmed";

    messages.saveFiles << PathOf("missing/report");
    SaveListCommand(store, model, nullptr, lastName);
    // The start is the name of the last successful save; this call's own choice came only after
    // the dialog had opened.
    EXPECT_EQ(messages.lastSaveStart, path) << "the dialog offers the last name";
    // An ASSERT, because the next lines read the second message by its index.
    ASSERT_EQ(messages.shown.size(), 2);
    EXPECT_EQ(messages.shown[1].kind, "error");
    EXPECT_TRUE(messages.shown[1].text.startsWith("Cannot create file \""));
}

TEST_F(ResultListSaveTest, FolderOfAPseudoFileSystemIsNotOfferedAgain) {
    // Listing /proc in a file dialog can hang it (reading /proc/kmsg blocks).
    EXPECT_TRUE(OnPseudoFileSystem("/proc"));
    EXPECT_TRUE(OnPseudoFileSystem("/proc/self"));
    EXPECT_FALSE(OnPseudoFileSystem(dir.path()));

    store.Append(FileRec("/a", "$00000001", "1"));
    Show(true);
    QString lastName;
    messages.saveFiles << PathOf("report");
    SaveListCommand(store, model, nullptr, lastName);
    messages.saveFiles << "/proc/quelvo-report";
    SaveListCommand(store, model, nullptr, lastName);
    EXPECT_EQ(messages.shown.size(), 1) << "the save into /proc fails";
    // This call serves only to see where the dialog starts: at the earlier report, not at the name
    // in /proc chosen in between.
    SaveListCommand(store, model, nullptr, lastName); // cancelled
    EXPECT_EQ(messages.lastSaveStart, PathOf("report"));
}

} // namespace
