/*
 * Checks how a result's path is turned into a folder, a URL and a list of file facts, and how
 * those reach the desktop. Paths are passed as raw bytes in std::string, because a Linux file name
 * need not be valid UTF-8, and several cases hold such names. The folder test uses a fake desktop
 * that records the URLs it is asked to open, while the last test runs the real Linux service and
 * looks for the window it shows. Real files are made in temporary folders.
 */
#include "windows/widgets/ResultListActions.h"

#include "platform/gui/DesktopServices.h"
#include "platform/gui/FilePropertiesWindow.h"
#include "support/FakeDesktopServices.h"

#include <QApplication>
#include <QByteArray>
#include <QDBusConnection>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

TEST(ResultListActions, FolderIsEverythingUpToTheLastSlash) {
    // The slash stays with the folder, so a path ending in one is returned whole and a bare name
    // gives an empty folder.
    const std::pair<std::string, std::string> cases[] = {
        {"/home/u/a.txt", "/home/u/"}, {"/a.txt", "/"}, {"a.txt", ""}, {"/x/y/", "/x/y/"},
        {"/x\\y/z\\w", "/x\\y/"}, // a backslash is part of a Linux name
    };
    for (const auto& [path, folder] : cases)
        EXPECT_EQ(FolderPartOf(path), folder) << path;
}

TEST(ResultListActions, OpenFolderOpensOnlyAnExistingFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = QFile::encodeName(dir.path()).toStdString();
    platform::FakeDesktopServices desktop;

    EXPECT_TRUE(OpenFolderOf(base + "/gone.txt", desktop)) << "the file need not exist";
    EXPECT_TRUE(OpenFolderOf("/a.txt", desktop)) << "a file at the root opens the root";
    EXPECT_FALSE(OpenFolderOf(base + "/missing/a.txt", desktop));
    // The unnamed stream is destroyed at the end of the statement, which closes the file before
    // the next check looks at it.
    std::ofstream(base + "/plain").put('x');
    EXPECT_FALSE(OpenFolderOf(base + "/plain/a.txt", desktop)) << "a file is no folder";
    EXPECT_FALSE(OpenFolderOf("a.txt", desktop));

    // Only the two accepted calls may have reached the desktop; the three refused ones leave no
    // trace.
    ASSERT_EQ(desktop.opened.size(), 2);
    EXPECT_EQ(desktop.opened[0].toLocalFile(), dir.path() + "/");
    EXPECT_EQ(desktop.opened[1].toString(), "file:///");
}

TEST(ResultListActions, FileUrlKeepsEveryByteOfThePath) {
    // The lone E9 byte is not valid UTF-8, # and ? would start a fragment or query if left bare,
    // and %25 would decode to % unless its own percent sign is escaped.
    for (const std::string& path :
         {std::string("/tmp/plain.txt"), std::string("/tmp/caf\xE9 #1?%25.mp3"),
          std::string("/tmp/\xC3\xA9t\xC3\xA9/a b")}) {
        const QUrl url = platform::FileUrlOfBytes(path);
        ASSERT_TRUE(url.isValid()) << path;
        EXPECT_EQ(url.scheme(), "file");
        const QByteArray encoded = url.toEncoded();
        EXPECT_EQ(QByteArray::fromPercentEncoding(encoded.mid(7)).toStdString(), path);
        EXPECT_FALSE(encoded.contains(' ')) << "the launcher gets one argument";
    }
    EXPECT_EQ(platform::FileUrlOfBytes("/tmp/\xC3\xA9t\xC3\xA9/a b").toLocalFile(),
              QString::fromUtf8("/tmp/\xC3\xA9t\xC3\xA9/a b"));
}

TEST(ResultListActions, OwnPropertiesListTheFileFacts) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = QFile::encodeName(dir.path()).toStdString() + "/r\xE9sum\xE9.txt";
    std::ofstream(path) << std::string(1234, 'x');
    // Set explicitly so that the umask does not decide the result: 6, 4 and 0 read as rw-, r-- and
    // ---.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

    QMap<QString, QString> rows;
    for (const auto& [label, value] : platform::FilePropertyRows(path))
        rows.insert(label, value);
    // The doubled backslash is a literal one: a byte that is not valid UTF-8 is shown as the text
    // \xE9.
    EXPECT_EQ(rows.value("Name"), "r\\xE9sum\\xE9.txt");
    EXPECT_EQ(rows.value("Folder"), dir.path());
    EXPECT_EQ(rows.value("Kind"), "File");
    EXPECT_TRUE(rows.value("Size").contains(QLocale::system().toString(1234)))
        << rows.value("Size").toStdString();
    EXPECT_EQ(rows.value("Permissions"), "rw-r----- (0640)");
    EXPECT_FALSE(rows.value("Modified").isEmpty());
    EXPECT_FALSE(rows.value("Owner").isEmpty());

    const auto missing = platform::FilePropertyRows("/nonexistent/quelvo/a.txt");
    // Stops the test here if the count differs, so that index 2 below is valid.
    ASSERT_EQ(missing.size(), 3);
    EXPECT_EQ(missing[2].first, "Error");
}

TEST(ResultListActions, PropertiesFallBackToOurOwnWindowWithoutAFileManager) {
    // With a bus, whether and when our window comes depends on what answers
    // there; without one it must come at once.
    if (QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "a session bus is there: a file manager may answer instead";
    platform::LinuxDesktopServices desktop;
    desktop.ShowProperties("/", nullptr);
    platform::FilePropertiesWindow* shown = nullptr;
    // ShowProperties hands back no window, so it is searched for among the top-level widgets. No
    // events are processed in between, so it must already be visible when the call returns.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<platform::FilePropertiesWindow*>(w);
            window && window->isVisible())
            shown = window;
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->isModal());
    shown->close(); // deletes itself
}

} // namespace
