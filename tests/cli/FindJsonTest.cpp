// The JSON result of quelvo-find, read back by a JSON parser: its shape,
// and every path and tag back to its exact bytes.
#include "cli/RunCommand.h"
#include "support/CrcCollision.h"
#include "support/TempTree.h"

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

using clitest::Result;
using clitest::RunCommand;
using testsupport::TempTree;

namespace {

std::string Base64Decoded(const std::string& text) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    EXPECT_EQ(text.size() % 4, 0u) << text;
    std::string bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=')
            break;
        const std::size_t v = alphabet.find(c);
        EXPECT_NE(v, std::string::npos) << text;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return bytes;
}

bool ValidUtf8(const std::string& bytes) {
    try {
        (void)nlohmann::json(bytes).dump(); // refuses invalid UTF-8
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

// The exact bytes of a member that may carry a "<name>_base64" sibling,
// checked: the sibling comes exactly when the bytes are not valid UTF-8.
std::string ExactBytes(const nlohmann::json& object, const std::string& name) {
    const std::string shown = object.at(name).get<std::string>();
    const auto encoded = object.find(name + "_base64");
    if (encoded == object.end()) {
        EXPECT_TRUE(ValidUtf8(shown));
        return shown;
    }
    const std::string exact = Base64Decoded(encoded->get<std::string>());
    EXPECT_FALSE(ValidUtf8(exact)) << shown;
    return exact;
}

// Full paths of the files in folder, by the bytes the system gives.
std::set<std::string> NamesOnDisk(const std::string& folder) {
    std::set<std::string> paths;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return paths;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            paths.insert(folder + "/" + name);
    }
    ::closedir(dir);
    return paths;
}

std::string CrcOf(const std::string& content) {
    char text[16];
    std::snprintf(text, sizeof text, "$%08X", ~testsupport::CrcRegister(content));
    return text;
}

TEST(QuelvoFindJson, ParsesAndEveryPathComesBackByteForByte) {
    TempTree tree;
    // Names that are not UTF-8 (a lone byte, a cut-off sequence, an overlong
    // form, a surrogate, a byte after a valid letter) and names that are,
    // with characters JSON must escape.
    const std::vector<std::string> odd = {
        "bad\xff",           "cut\xe2\x82",    "overlong\xc0\xaf",        "surrogate\xed\xa0\x80",
        "mixed\xc3\xa9\xfe", "accent\xc3\xa9", "tab\tquote\"back\\slash", "control\x01\x1f",
    };
    for (const std::string& name : odd)
        tree.File("odd/" + name, "twin");
    const std::string big = testsupport::Bytes(100000, 7);
    tree.File("big/one", big);
    tree.File("big/two", big);

    const Result r = RunCommand({"-q", "-fjson", tree.Path("odd"), tree.Path("big")});
    ASSERT_EQ(r.exit, 0) << r.err;
    const nlohmann::json doc = nlohmann::json::parse(r.out); // throws if malformed
    EXPECT_EQ(doc.at("mode"), "files");
    std::map<std::string, std::set<std::string>> byCrc;
    for (const auto& group : doc.at("groups")) {
        const std::string crc = group.at("crc").get<std::string>();
        const std::uint64_t size = group.at("size").get<std::uint64_t>();
        EXPECT_EQ(size, crc == CrcOf(big) ? big.size() : 4u) << crc;
        ASSERT_GE(group.at("files").size(), 2u);
        for (const auto& file : group.at("files"))
            EXPECT_TRUE(byCrc[crc].insert(ExactBytes(file, "path")).second);
    }
    EXPECT_EQ(byCrc.size(), 2u);
    EXPECT_EQ(byCrc[CrcOf("twin")], NamesOnDisk(tree.Path("odd")));
    EXPECT_EQ(byCrc[CrcOf(big)], NamesOnDisk(tree.Path("big")));
}

TEST(QuelvoFindJson, MediaTagsComeBackByteForByte) {
    TempTree tree;
    const auto tagged = [](const std::string& audio, const std::string& artist) {
        std::string name = artist;
        name.resize(30, '\0');
        return audio + "TAG" + std::string(30, '\0') + name + std::string(30, '\0') + "1999" +
               std::string(31, '\0');
    };
    const std::string artist = "Band \xe9t\xe9"; // Latin-1, as old tags often are
    tree.File("one.mp3", tagged("first", artist));
    tree.File("two.mp3", tagged("second", artist));
    tree.File("three.mp3", tagged("third", "Other"));

    const Result r = RunCommand(
        {"-q", "--media", "artist,year", "--mask", "*.mp3", "--format=json", tree.Root()});
    ASSERT_EQ(r.exit, 0) << r.err;
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc.at("mode"), "media");
    ASSERT_EQ(doc.at("groups").size(), 1u);
    const auto& group = doc.at("groups")[0];
    EXPECT_EQ(ExactBytes(group, "key"), artist + "1999"); // the texts joined, as they stand
    std::set<std::string> paths;
    for (const auto& file : group.at("files")) {
        paths.insert(ExactBytes(file, "path"));
        EXPECT_EQ(ExactBytes(file, "artist"), artist);
        EXPECT_EQ(ExactBytes(file, "year"), "1999");
    }
    EXPECT_EQ(paths, (std::set<std::string>{tree.Path("one.mp3"), tree.Path("two.mp3")}));
}

// What a reviewed result is checked against later: the locations, and each
// file's identity, size and time as stat(2) gives them; the kept mark on
// the copy --keep chose, which leads its group.
TEST(QuelvoFindJson, RecordsLocationsFileFactsAndTheKeptCopy) {
    TempTree tree;
    const std::string older = tree.File("a/older", "same bytes");
    const std::string newer = tree.File("b/newer", "same bytes");
    const timespec past[2] = {{0, UTIME_OMIT}, {1'000'000'000, 123'456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, older.c_str(), past, 0), 0);

    for (const char* rule : {"oldest", "newest"}) {
        SCOPED_TRACE(rule);
        const Result r =
            RunCommand({"-q", "-fjson", "--keep", rule, tree.Path("a"), tree.Path("b")});
        ASSERT_EQ(r.exit, 0) << r.err;
        const nlohmann::json doc = nlohmann::json::parse(r.out);
        ASSERT_EQ(doc.at("locations").size(), 2u);
        for (const auto& location : doc.at("locations")) {
            struct stat st {};
            ASSERT_EQ(::stat(location.at("path").get<std::string>().c_str(), &st), 0);
            EXPECT_EQ(location.at("dev").get<std::uint64_t>(), st.st_dev);
            EXPECT_EQ(location.at("ino").get<std::uint64_t>(), st.st_ino);
        }
        ASSERT_EQ(doc.at("groups").size(), 1u);
        const auto& files = doc.at("groups")[0].at("files");
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0].at("path"), std::string(rule) == "oldest" ? older : newer);
        EXPECT_EQ(files[0].at("kept"), true);
        EXPECT_EQ(files[1].at("kept"), false);
        for (const auto& file : files) {
            struct stat st {};
            ASSERT_EQ(::stat(file.at("path").get<std::string>().c_str(), &st), 0);
            EXPECT_EQ(file.at("dev").get<std::uint64_t>(), st.st_dev);
            EXPECT_EQ(file.at("ino").get<std::uint64_t>(), st.st_ino);
            EXPECT_EQ(file.at("size").get<std::uint64_t>(), 10u);
            EXPECT_EQ(file.at("mtime_ns").get<std::int64_t>(),
                      st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec);
        }
    }
}

} // namespace
