/*
 * Writes generated or damaged metafile bytes into the fixture's temporary folder and hands the
 * path to MetafileImage. A good file must give an image whose longer side is the requested 400
 * pixels, red in the middle; a bad one must give a null image together with a non-empty error
 * text. The conversion relies on the helper set with SetMetafileHelper, so the last test points
 * that setting at a path where nothing exists.
 */
#include "windows/preview/Metafile.h"

#include "MetafileBytes.h"
#include "PreviewFixture.h"

namespace {

// Limits instead of equality leave room for blended edges and rounding: 201, 59, 59 still counts
// as red, while 200, 0, 0 does not.
bool IsRed(const QColor& c) {
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

TEST_F(PreviewFixture, MetafileBothFormatsAreDrawnOnWhite) {
    // The Enhanced Metafile keeps its frame around the rectangle; the
    // Windows Metafile is cut to what it draws (its frame-less placeable
    // box), so only its middle is certain.
    const struct {
        QString name;
        QByteArray bytes;
        bool whiteCorner;
    } cases[] = {{QStringLiteral("red.wmf"), testsupport::RedRectangleWmf(), false},
                 {QStringLiteral("RED.EMF"), testsupport::RedRectangleEmf(), true}};
    for (const auto& c : cases) {
        QString error;
        const QImage image = MetafileImage(WriteFile(c.name, c.bytes), &error, 400);
        ASSERT_FALSE(image.isNull()) << c.name.toStdString() << ": " << error.toStdString();
        // Comparing the longer side keeps the check valid for both wide and tall pictures.
        EXPECT_EQ(std::max(image.width(), image.height()), 400) << c.name.toStdString();
        EXPECT_TRUE(IsRed(image.pixelColor(image.width() / 2, image.height() / 2)))
            << c.name.toStdString();
        if (c.whiteCorner) {
            EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::white)) << c.name.toStdString();
        }
    }
}

TEST_F(PreviewFixture, MetafileDamagedFilesGiveAReasonNotACrash) {
    const QByteArray wmf = testsupport::RedRectangleWmf();
    const QByteArray emf = testsupport::RedRectangleEmf();
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty.emf", {}},
        {"noise.wmf", QByteArray(300, '\x5A')},
        {"noise.emf", QByteArray(300, '\x5A')},
        {"cut.wmf", wmf.left(40)},
        {"cut.emf", emf.left(60)},
        {"swapped.emf", wmf}, // a Windows Metafile under the other name
    };
    // The null image and the filled error are checked as a pair, because a caller needs the text
    // to explain the absent picture.
    for (const auto& c : cases) {
        QString error;
        const QImage image = MetafileImage(WriteFile(QString::fromLatin1(c.name), c.bytes), &error);
        EXPECT_TRUE(image.isNull()) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
}

TEST_F(PreviewFixture, MetafileMissingConverterIsNamed) {
    SetMetafileHelper(dir.filePath(QStringLiteral("no-such-helper"))); // SetUp sets it back
    QString error;
    EXPECT_TRUE(
        MetafileImage(WriteFile("red.wmf", testsupport::RedRectangleWmf()), &error).isNull());
    // The reason has to quote the helper's file name, not merely report a failed conversion.
    EXPECT_TRUE(error.contains(QStringLiteral("no-such-helper"))) << error.toStdString();
}

} // namespace
