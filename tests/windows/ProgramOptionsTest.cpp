// The desktop program's own options, run as a user would: the real binary,
// with no display to connect to.
#include "MetafileBytes.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The -1 stays when the program did not start, ran out of time or crashed, so such a run matches
// none of the codes expected below (0, 1 and 2).
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// No display and no platform chosen: only what needs no window may work.
Outcome RunQuelvo(const QStringList& arguments) {
    // A copy of the environment is edited, so the test process keeps its own display settings.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QUELVO_PATH), arguments);
    Outcome run;
    // False after 60 seconds, but also at once when the binary could not be started. The second
    // wait lets the killed process end before the QProcess is destroyed.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // QProcess gives a meaningful exit code only after a normal exit, so a crash is mapped to -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

class ProgramOptions : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // The file is closed, and so flushed, when it goes out of scope on return; the program started
    // next reads the complete bytes. EXPECT is used because ASSERT cannot stand in a function that
    // returns a value.
    QString WriteFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir dir;
};

TEST_F(ProgramOptions, HelpAndVersionAnswerWithoutADisplay) {
    const Outcome help = RunQuelvo({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: quelvo "))) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains(QStringLiteral("--check-metafile FILE")));

    const Outcome version = RunQuelvo({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
    // Compared whole, unlike the help text, so an extra line or a missing newline fails.
    EXPECT_EQ(version.out, QStringLiteral("quelvo " QUELVO_VERSION_STRING "\n"));
}

// Code 1 means the file could not be drawn, whether its name ends in .wmf or .jpg; success reports
// on standard output, failure names the path on standard error.
TEST_F(ProgramOptions, CheckMetafileDrawsThroughTheHelperWithoutAWindow) {
    const struct {
        const char* name;
        QByteArray bytes;
        int exitCode;
    } cases[] = {
        {"red.emf", testsupport::RedRectangleEmf(), 0},
        {"red.wmf", testsupport::RedRectangleWmf(), 0},
        {"noise.wmf", QByteArray(300, '\x5A'), 1},
        {"picture.jpg", QByteArray(300, '\x5A'), 1}, // not a metafile at all
    };
    for (const auto& c : cases) {
        const QString path = WriteFile(QString::fromLatin1(c.name), c.bytes);
        const Outcome run = RunQuelvo({QStringLiteral("--check-metafile"), path});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.err.toStdString();
        if (c.exitCode == 0)
            EXPECT_TRUE(run.out.contains(QStringLiteral("drawn"))) << c.name;
        else
            EXPECT_TRUE(run.err.contains(path)) << c.name << ": " << run.err.toStdString();
    }
}

TEST_F(ProgramOptions, CheckMetafileWithoutAFileIsBadUsage) {
    // Both a missing value and an empty one after the equals sign must give 2, distinct from the 1
    // of an undrawable file.
    for (const QStringList& arguments : {QStringList{QStringLiteral("--check-metafile")},
                                         QStringList{QStringLiteral("--check-metafile=")}}) {
        const Outcome run = RunQuelvo(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("needs a FILE"))) << run.err.toStdString();
    }
}

} // namespace
