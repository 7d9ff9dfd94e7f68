/*
 * Checks a view of the machine's MIME database as registry-like keys: an extension's key leads
 * through its unnamed value to a type key, and carries the category as PerceivedType. The
 * fixture's tests share one root, built before the first and deleted after the last, and just read
 * from it. What they find depends on the database installed. The last test needs no root and
 * checks the text made from an OS error.
 */
#include "platform/gui/MimeClassesRoot.h"

#include <QMimeDatabase>
#include <chrono>
#include <gtest/gtest.h>
#include <string>

namespace {

using platform::MimeClassesRoot;

// The two markers keep a missing key apart from a key without a category when an expectation
// fails.
std::string Category(const MimeClassesRoot& root, const std::string& extension) {
    auto key = root.OpenKey(extension);
    if (!key)
        return "<no key>";
    return key->ValueExists("PerceivedType") ? key->ReadString("PerceivedType") : "<none>";
}

// The machine's own MIME database, read once for the whole suite.
class MimeClassesRootTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto start = std::chrono::steady_clock::now();
        root = new MimeClassesRoot;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        std::printf("MIME classes root built in %lld ms\n", static_cast<long long>(ms.count()));
    }
    static void TearDownTestSuite() {
        delete root;
        root = nullptr;
    }
    // Static because the suite-wide set-up runs before a fixture object exists.
    static MimeClassesRoot* root;
};

MimeClassesRoot* MimeClassesRootTest::root = nullptr;

TEST_F(MimeClassesRootTest, CommonExtensionsLandInTheirCategories) {
    const std::pair<const char*, const char*> cases[] = {
        {".mp3", "audio"},      {".flac", "audio"},      {".jpg", "image"},
        {".png", "image"},      {".mp4", "video"},       {".mkv", "video"},
        {".txt", "text"},       {".html", "text"},       {".pdf", "document"},
        {".docx", "document"},  {".odt", "document"},    {".epub", "document"},
        {".zip", "compressed"}, {".7z", "compressed"},   {".gz", "compressed"},
        {".tar", "compressed"}, {".exe", "application"}, {".deb", "application"},
        {".so", "system"},
    };
    for (const auto& [extension, category] : cases)
        EXPECT_EQ(Category(*root, extension), category) << extension;
}

TEST_F(MimeClassesRootTest, ExtensionKeysNameTheirTypeAndTypeKeysDescribeIt) {
    auto mp3 = root->OpenKey(".mp3");
    ASSERT_TRUE(mp3);
    const std::string type = mp3->ReadString("");
    // Takes the name back from the database, so that an alias would be resolved to the name the
    // database itself uses.
    EXPECT_EQ(type, QMimeDatabase().mimeTypeForName("audio/mpeg").name().toStdString());
    auto typeKey = root->OpenKey(type);
    ASSERT_TRUE(typeKey);
    EXPECT_FALSE(typeKey->ReadString("").empty());
    EXPECT_FALSE(typeKey->ValueExists("PerceivedType"));

    EXPECT_EQ(root->OpenKey(".no-such-extension-here"), nullptr);
    // Key names are matched without regard to case.
    EXPECT_EQ(Category(*root, ".MP3"), "audio");
}

TEST_F(MimeClassesRootTest, EnumerationVisitsEveryKeyOnceAndEnds) {
    std::string name;
    std::size_t extensions = 0;
    std::size_t index = 0;
    std::string previous;
    for (; root->EnumKey(index, name); ++index) {
        // Strictly rising names rule out duplicates without keeping a list; starting from the
        // empty string, the first name must not be empty either.
        EXPECT_LT(previous, name);
        previous = name;
        EXPECT_TRUE(root->OpenKey(name)) << name;
        extensions += name.front() == '.' ? 1 : 0;
    }
    EXPECT_GT(extensions, 100u);
    // The loop leaves index at the number of keys: with 300 keys this asks for 305, which must be
    // refused like 300 was.
    EXPECT_FALSE(root->EnumKey(index + 5, name));
}

TEST(OsErrorTextTest, NamesTheCodeOrSaysNoneWasGiven) {
    // A code puts its number and the system's text on two lines; code 0 with no text gives a
    // general sentence instead.
    EXPECT_EQ(platform::OsErrorText(platform::OsError(5, "Access is denied.")),
              "System Error.  Code: 5.\r\nAccess is denied.");
    EXPECT_EQ(platform::OsErrorText(platform::OsError(0, "")), "A call to an OS function failed");
}

} // namespace
