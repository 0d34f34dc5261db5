// The items' cache files on disk: plain names, the fallback name of names
// the disk refuses, removal, two keys sharing one plain name, and errors
// that must not divert to the fallback name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugins/video/inet/cache_cleanup.h"
#include "plugins/video/input/fs/item_file.h"
#include "plugins/video/input/fs/meta_cache.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/filesystem/filesystem.h"

namespace {

using tamberlyne_io::g_abort_dummy;
using zu::ItemInfo;
using zu::fs::File;

// Each test starts from an emptied metadata folder and looks at the files really left on disk, so
// a leftover from an earlier test cannot satisfy a later one.
class MetaCacheTest : public ::testing::Test {
protected:
    // The core comes up before the folder is asked for. remove_all is needed because one test
    // leaves a directory among the cache files.
    void SetUp() override {
        video_test::core();
        dir = zu::cache::GetCacheDirectory(zu::cache::kMetadata, *util::abort::never());
        for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(e.path());
    }
    // Sorted, because directory iteration has no fixed order and the tests compare whole lists.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Takes the full path of load, merge and save, so the name on disk is picked by the code under
    // test.
    void StoreTitle(const std::string& url, const std::string& title) {
        File f;
        f.Load(ItemInfo(url), g_abort_dummy);
        f.MergeTech({{sa::Property::title, title}}, true);
        f.Save(g_abort_dummy);
    }
    // Reads through a new File, so the title cannot come from the object that stored it. An item
    // without a title compares unequal to every expected string.
    std::optional<std::string> LoadTitle(const std::string& url) {
        File f;
        f.Load(ItemInfo(url), g_abort_dummy);
        return f.GetTechField(sa::Property::title);
    }
    // Ends in a separator: the tests append bare file names to it.
    std::string dir;
};

// The digest as the fallback name writes it, from the md5sum program.
std::string digest_guid(const std::string& text) {
    video_test::TestDir scratch;
    std::ofstream(scratch / "p", std::ios::binary) << text;
    // md5sum prints 32 hex digits before the file name, and only those are kept. Using the outside
    // program keeps the expected value independent of the tested digest code.
    const std::string hex = video_test::command_output("md5sum '" + (scratch / "p") + "'").substr(0, 32);
    std::string up;
    for (char c : hex) up += char(std::toupper(static_cast<unsigned char>(c)));
    // Cuts whole bytes, two hex digits each, out of the digest, last byte first when reversed.
    auto bytes = [&](int from, int count, bool reversed) {
        std::string out;
        for (int i = 0; i < count; ++i) {
            const int at = reversed ? from + count - 1 - i : from + i;
            out += up.substr(std::size_t(at) * 2, 2);
        }
        return out;
    };
    // The first three groups are byte-reversed, the last two are not: a digest
    // 00112233445566778899AABBCCDDEEFF comes out as 33221100-5544-7766-8899-AABBCCDDEEFF.
    return bytes(0, 4, true) + "-" + bytes(4, 2, true) + "-" + bytes(6, 2, true) + "-" + bytes(8, 2, false) + "-" +
           bytes(10, 6, false);
}

TEST_F(MetaCacheTest, PlainNamesReplaceWhatNamesMayNotHold) {
    struct Case {
        const char* key;
        const char* name;
    };
    // Colon, slash and backslash turn into a dash, a double quote into two single quotes, an
    // asterisk into x, and a question mark vanishes. Bars, angle brackets and control characters
    // become underscores.
    const std::vector<Case> cases{
        {"https://h.test/watch?v=1", "https---h.test-watchv=1.tam_deridod"},
        {"a\"b*c|d<e>f\\g\x01h", "a''bxc_d_e_f-g_h.tam_deridod"},
        {"https://h.test/a:b", "https---h.test-a-b.tam_deridod"},
    };
    for (const Case& c : cases) EXPECT_EQ(zu::fs::CacheFileName(c.key), c.name) << c.key;
    // The "zu+" prefix does not reach the file name, while the "meta+" of the meta item does and
    // keeps the two files apart.
    ItemInfo item("zu+https://h.test/watch?v=1");
    EXPECT_EQ(zu::fs::GetMetaCachePath(item, g_abort_dummy), dir + "https---h.test-watchv=1.tam_deridod");
    ItemInfo meta(item.GetMetaUrl());
    EXPECT_EQ(zu::fs::GetMetaCachePath(meta, g_abort_dummy), dir + "meta+https---h.test-watchv=1.tam_deridod");
}

TEST_F(MetaCacheTest, TooLongNamesLiveUnderTheFallbackName) {
    // The plain file name comes to 15 + 300 + 12 = 327 characters, above the 255 bytes that common
    // Linux file systems take for one name.
    const std::string url = "zu+https://h.test/" + std::string(300, 'a');
    ItemInfo item(url);
    const std::string plain = zu::fs::GetMetaCachePath(item, g_abort_dummy);
    char length[16];
    // The length counts the whole plain path with its folder, and the digest is taken over that
    // same string.
    std::snprintf(length, sizeof length, "%04zu", plain.size());
    const std::string fallback = "x" + std::string(length) + "-" + digest_guid(plain);
    EXPECT_EQ(zu::fs::FallbackCachePath(plain), dir + fallback);

    StoreTitle(url, "Long");
    // Exactly one file: a store that also left something under another name would fail here.
    EXPECT_EQ(Names(), std::vector<std::string>({fallback}));
    EXPECT_EQ(LoadTitle(url), "Long");
    zu::fs::RemoveCacheFiles(item, g_abort_dummy);
    EXPECT_TRUE(Names().empty());
}

// "/c/ab" has 5 characters, giving "x0005-". With the kept folder "/c/" the part before the digest
// is 9 characters long.
TEST_F(MetaCacheTest, ShortPathsPadTheirLengthToFourDigits) {
    EXPECT_EQ(zu::fs::FallbackCachePath("/c/ab").substr(0, 9), "/c/x0005-");
    EXPECT_EQ(zu::fs::FallbackCachePath("/c/ab").substr(9), digest_guid("/c/ab"));
}

TEST_F(MetaCacheTest, RemovingAnItemWithoutFilesIsSilentAndRemovesBothParts) {
    ItemInfo none("zu+https://h.test/none");
    EXPECT_NO_THROW(zu::fs::RemoveCacheFiles(none, g_abort_dummy));

    File f;
    f.Load(ItemInfo("zu+https://h.test/both"), g_abort_dummy);
    // The meta value and the tech field go to separate files, hence two names after one Save.
    f.SetMetaValue("title", "T", true);
    f.MergeTech({{sa::Property::title, "X"}}, true);
    f.Save(g_abort_dummy);
    EXPECT_EQ(Names().size(), 2u);
    // Removing through the meta item takes only the meta file; the plain item's file must survive
    // until it is removed itself.
    ItemInfo meta("zu+meta+https://h.test/both");
    zu::fs::RemoveCacheFiles(meta, g_abort_dummy);
    EXPECT_EQ(Names(), std::vector<std::string>({"https---h.test-both.tam_deridod"}));
    ItemInfo item("zu+https://h.test/both");
    zu::fs::RemoveCacheFiles(item, g_abort_dummy);
    EXPECT_TRUE(Names().empty());
}

// Slash and colon both become a dash, so both keys map to "https---h.test-a-b.tam_deridod". The
// key stored first holds that name and the second must find another.
TEST_F(MetaCacheTest, TwoKeysOfOnePlainNameKeepTheirOwnState) {
    StoreTitle("zu+https://h.test/a/b", "slash");
    video_test::LogRecorder log;
    StoreTitle("zu+https://h.test/a:b", "colon");
    EXPECT_EQ(LoadTitle("zu+https://h.test/a/b"), "slash");
    EXPECT_EQ(LoadTitle("zu+https://h.test/a:b"), "colon");
    EXPECT_EQ(Names().size(), 2u);
    ItemInfo second("zu+https://h.test/a:b");
    // Must delete the second key's own file and leave the shared plain name, which belongs to the
    // first.
    zu::fs::RemoveCacheFiles(second, g_abort_dummy);
    EXPECT_EQ(Names(), std::vector<std::string>({"https---h.test-a-b.tam_deridod"}));
    EXPECT_EQ(LoadTitle("zu+https://h.test/a/b"), "slash");

    // A file of another item handed to the reader gives nothing.
    File f;
    // SetItem without Load leaves the File empty, so whatever GetTech returned could only come
    // from the Parse below.
    f.SetItem(ItemInfo("zu+https://h.test/a:b"));
    tamberlyne_io::file_ptr other = tamberlyne_io::filesystem::g_open_read((dir + Names()[0]).c_str(), g_abort_dummy);
    f.Parse(zu::fs::kTech, other, g_abort_dummy);
    EXPECT_TRUE(f.GetTech().empty());
    bool warned = false;
    // The message has to name both keys, the expected one first and the one found in the file
    // second.
    for (const auto& l : log.lines())
        warned |= l.find("urls mismatch: 'https://h.test/a:b' vs 'https://h.test/a/b'") != std::string::npos;
    EXPECT_TRUE(warned);
}

TEST_F(MetaCacheTest, OtherErrorsOfThePlainNameReachTheCallerWithoutAFallbackFile) {
    ItemInfo item("zu+https://h.test/blocked");
    const std::string plain = zu::fs::GetMetaCachePath(item, g_abort_dummy);
    // A folder where the file would go: the open fails, but not for its name.
    std::filesystem::create_directory(plain);
    auto cache = std_api_get<zu::fs::Cache>();
    // Only a refused name may lead to the fallback. Diverting on this error too would hide it from
    // the caller and leave a second file.
    EXPECT_THROW(cache->Store(item, "{}", g_abort_dummy), tamberlyne_io::exception_io_denied);
    EXPECT_EQ(Names(), std::vector<std::string>({"https---h.test-blocked.tam_deridod"}));
    EXPECT_FALSE(std::filesystem::exists(zu::fs::FallbackCachePath(plain)));
}

// Both outcomes pass, a stored title that reads back or an I/O error. An exception of another kind
// still fails the test, and removal must not throw in either case.
TEST_F(MetaCacheTest, HugeKeysEndInAnIoErrorOrAFileNeverACrash) {
    const std::string url = "zu+https://h.test/" + std::string(4096, 'q');
    ItemInfo item(url);
    try {
        StoreTitle(url, "huge");
        EXPECT_EQ(LoadTitle(url), "huge");
    } catch (const tamberlyne_io::exception_io&) {
    }
    EXPECT_NO_THROW(zu::fs::RemoveCacheFiles(item, g_abort_dummy));
}

} // namespace
