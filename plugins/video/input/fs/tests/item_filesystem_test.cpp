// The plug-in's file system as the player reaches it: which paths it claims,
// what an item path opens to (stored file, default text, search), its stats
// and refusals; the in-memory copies and the reader that reports progress.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "plugins/video/feeds/activity_manager.h"
#include "plugins/video/inet/cache_cleanup.h"
#include "plugins/video/input/fs/item_file.h"
#include "plugins/video/input/fs/item_filesystem.h"
#include "plugins/video/input/fs/meta_cache.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/filesystem/file_handle.h"
#include "sdk/filesystem/filesystem.h"

namespace {

using tamberlyne_io::file_ptr;
using tamberlyne_io::filesystem;
using tamberlyne_io::g_abort_dummy;
using zu::ItemInfo;

// Reads from the current position, not from the start, until a read returns 0 bytes; a handle
// already read to its end gives an empty string unless it is reopened.
std::string read_all(const file_ptr& f) {
    std::string text;
    char buffer[4096];
    while (std::size_t n = f->read(buffer, sizeof buffer, g_abort_dummy))
        text.append(buffer, n);
    return text;
}

std::string content_type(const file_ptr& f) {
    zcl::stringLite type;
    return f->get_content_type(type) ? std::string(type.c_str()) : std::string("<none>");
}

// Holds its own instance of the file system, so tests can call it directly; others go through the
// player's static functions to cover the lookup as well. Each test starts with an empty metadata
// folder.
class ItemFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        dir = zu::cache::GetCacheDirectory(zu::cache::kMetadata, *util::abort::never());
        for (const auto& e : std::filesystem::directory_iterator(dir))
            std::filesystem::remove_all(e.path());
    }
    // Writes text where the item's cache file goes; its path.
    std::string Plant(const std::string& itemUrl, const std::string& text) {
        // The text bypasses the item writer, so a test can plant anything, even bytes that are no
        // JSON. Binary mode keeps them unchanged, and the stream closes before the path is
        // returned. The plain name is used without asking who holds it.
        ItemInfo item(itemUrl);
        const std::string path = zu::fs::GetMetaCachePath(item, g_abort_dummy);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Counts whatever lies directly in the folder, technical and metadata files alike, so an item
    // with both parts counts as 2.
    std::size_t FileCount() {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
            ++n;
        return n;
    }
    service_impl_single_t<zu::fs::FileSystem> fs;
    std::string dir;
};

// The image rule looks at the extension of the last path segment, without regard to case: "x.JPEG"
// is refused, while "a.png/x" is claimed because the extension belongs to a folder.
TEST_F(ItemFileSystemTest, ClaimsItemPathsExceptImagesAndCanonicalisesTheOldForm) {
    struct Case {
        const char* path;
        bool claimed;
    };
    const std::vector<Case> cases{
        {"zu+https://h.test/watch?v=1", true},
        {"wexozu://h.test/watch?v=1", true},
        {"zu+search://s.test?q=a", true},
        {"zu+playlist://h.test/list?id=1", true},
        {"zu+channel://h.test/c/x", true},
        {"zu+meta+https://h.test/watch?v=1", true},
        {"zu+https://h.test/a/x.jpg", false},
        {"zu+https://h.test/a/x.JPEG", false},
        {"zu+https://h.test/a/x.tiff", false},
        {"zu+https://h.test/a.png/x", true},
        {"https://h.test/", false},
        {"file:///tmp/a.tam_deridod", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fs.is_our_path(c.path), c.claimed) << c.path;

    // The player's own lookup finds this file system for item paths.
    EXPECT_TRUE(filesystem::g_get_interface("zu+https://h.test/watch?v=1").is_valid());
    // The lookup is made with the current form, and the instance it finds must also claim the old
    // one.
    EXPECT_TRUE(filesystem::g_get_interface("zu+https://h.test/watch?v=1")->is_our_path("wexozu://h.test/w"));

    // The canonical path replaces the old scheme and sorts the query, so "b=2&a=1" becomes
    // "a=1&b=2" and different spellings of one item compare equal as text.
    zcl::stringLite out;
    ASSERT_TRUE(fs.get_canonical_path("wexozu://h.test/watch?v=1", out));
    EXPECT_STREQ(out.c_str(), "zu+https://h.test/watch?v=1");
    ASSERT_TRUE(fs.get_canonical_path("zu+https://h.test/watch?b=2&a=1", out));
    EXPECT_STREQ(out.c_str(), "zu+https://h.test/watch?a=1&b=2");
    // The path has the item prefix but no scheme behind it, so there is no item to give a
    // canonical form for.
    EXPECT_FALSE(fs.get_canonical_path("zu+://x", out));
    ASSERT_TRUE(fs.get_display_path("zu+https://h.test/watch?v=1", out));
    EXPECT_STREQ(out.c_str(), "h.test/watch?v=1");
    EXPECT_FALSE(fs.get_display_path("https://h.test/", out));
    // The item names a web address, but what opens is local text, so it does not count as remote.
    EXPECT_FALSE(fs.is_remote("zu+https://h.test/watch?v=1"));
    EXPECT_TRUE(fs.supports_content_types());
}

// Opening and asking for stats differ on purpose for such an item: the open succeeds with a
// generated text, while the stats throw not_found. A caller can tell by the stats whether anything
// is stored.
TEST_F(ItemFileSystemTest, ANeverStoredItemOpensToItsDefaultTextAndHasNoStats) {
    file_ptr f;
    filesystem::g_open(f, "zu+https://h.test/watch?v=1", tamberlyne_io::open_mode_read, g_abort_dummy);
    // The default text is one line without a trailing comma, unlike the layout that Serialize
    // writes, and its timestamp of 0 stands for no stored file.
    EXPECT_EQ(read_all(f), R"({"url": "https:\/\/h.test\/watch?v=1"})");
    EXPECT_EQ(content_type(f), "application/tam_deridod-file");
    EXPECT_EQ(f->get_timestamp(g_abort_dummy), 0u);
    EXPECT_TRUE(f->is_in_memory());
    EXPECT_FALSE(f->is_remote());

    tamberlyne_io::t_filestats stats;
    bool writable = true;
    EXPECT_THROW(filesystem::g_get_stats("zu+https://h.test/watch?v=1", stats, writable, g_abort_dummy),
                 tamberlyne_io::exception_io_not_found);
    // Neither the open nor the stats call may create the file.
    EXPECT_EQ(FileCount(), 0u);
}

TEST_F(ItemFileSystemTest, AStoredItemOpensToAnInMemoryCopyWithTheTypeOfItsKind) {
    const std::string text = "{\n\t\"url\": \"playlist:\\/\\/h.test\\/list?id=1\",\n\t\"title\": \"L\",\n}\n";
    const std::string path = Plant("zu+playlist://h.test/list?id=1", text);
    file_ptr f;
    fs.open(f, "zu+playlist://h.test/list?id=1", tamberlyne_io::open_mode_read, g_abort_dummy);
    EXPECT_EQ(read_all(f), text);
    EXPECT_EQ(content_type(f), "application/tam_deridod-playlist");
    EXPECT_TRUE(f->is_in_memory());
    EXPECT_EQ(f->get_size(g_abort_dummy), text.size());
    // The first read left the position at the end; reopening goes back to the start, so the whole
    // text can be read again.
    f->reopen(g_abort_dummy);
    EXPECT_EQ(read_all(f), text);

    // The stats of the planted file itself serve as the reference for the timestamps expected from
    // the item path.
    tamberlyne_io::t_filestats own;
    bool ownWritable = false;
    filesystem::g_get_stats(path.c_str(), own, ownWritable, g_abort_dummy);
    EXPECT_EQ(f->get_timestamp(g_abort_dummy), own.m_timestamp);

    tamberlyne_io::t_filestats stats;
    // Starts as true so that the false expected below must have been written by the call.
    bool writable = true;
    fs.get_stats("zu+playlist://h.test/list?id=1", stats, writable, g_abort_dummy);
    // The stats leave the size unknown even though the file exists and the opened copy reports its
    // exact length.
    EXPECT_EQ(stats.m_size, tamberlyne_io::filesize_invalid);
    EXPECT_EQ(stats.m_timestamp, own.m_timestamp);
    EXPECT_FALSE(writable) << "playlists are never writable";

    Plant("zu+https://h.test/watch?v=2", "{\"url\": \"https:\\/\\/h.test\\/watch?v=2\"}");
    fs.get_stats("zu+https://h.test/watch?v=2", stats, writable, g_abort_dummy);
    EXPECT_EQ(stats.m_size, tamberlyne_io::filesize_invalid);
    // For an https item the writable flag follows the file on disk. Both planted files were made
    // the same way in one folder, so the playlist file's flag serves for comparison.
    EXPECT_EQ(writable, ownWritable);
}

// The slash in "a/b" and the colon in "a:b" both turn into "-", so the two items share one plain
// name. The first save takes it; the second finds the other item's URL in that file and moves to
// the digest name.
TEST_F(ItemFileSystemTest, TwoItemsOfOnePlainNameOpenAndStatTheirOwnFiles) {
    for (const char* url : {"zu+https://h.test/a/b", "zu+https://h.test/a:b"}) {
        zu::fs::File f;
        f.Load(ItemInfo(url), g_abort_dummy);
        // The item's own URL serves as its title, so the text read later shows whose file was
        // opened.
        f.MergeTech({{sa::Property::title, url}}, true);
        f.Save(g_abort_dummy);
    }
    // Only the technical part was set, so two files mean one for each item and not two parts of
    // the same one.
    ASSERT_EQ(FileCount(), 2u) << "the second item went to its fallback name";
    for (const char* url : {"zu+https://h.test/a/b", "zu+https://h.test/a:b"}) {
        file_ptr f;
        fs.open(f, url, tamberlyne_io::open_mode_read, g_abort_dummy);
        // The writer escapes slashes, so the URL must be escaped in the same way before it is
        // searched for.
        EXPECT_NE(read_all(f).find(zu::fs::EscapeJson(url)), std::string::npos) << url;
        ItemInfo item(url);
        tamberlyne_io::t_filestats own, stats;
        bool writable = false;
        // ResolveCachePath gives the file the item really uses; GetMetaCachePath would return the
        // same path for both.
        filesystem::g_get_stats(zu::fs::ResolveCachePath(item, g_abort_dummy).c_str(), own, writable,
                                g_abort_dummy);
        fs.get_stats(url, stats, writable, g_abort_dummy);
        EXPECT_EQ(stats.m_timestamp, own.m_timestamp) << url;
    }
    // ResolveCachePath takes a non-const reference, which a temporary cannot bind to;
    // dereferencing the unique_ptr gives an lvalue that lives long enough for the call.
    EXPECT_NE(zu::fs::ResolveCachePath(*std::make_unique<ItemInfo>("zu+https://h.test/a:b"), g_abort_dummy),
              zu::fs::ResolveCachePath(*std::make_unique<ItemInfo>("zu+https://h.test/a/b"), g_abort_dummy));
}

// The planted title must not show up: a search opens to its default text even when a file lies
// under its name. Its stats succeed instead of throwing not_found, with all bits set for the size
// and 0 for the time.
TEST_F(ItemFileSystemTest, ASearchReadsNoCacheFileAndReportsNoSizeNoTimeNotWritable) {
    Plant("zu+search://s.test?q=a", "{\"url\": \"search:\\/\\/s.test?q=a\", \"title\": \"planted\"}");
    file_ptr f;
    fs.open(f, "zu+search://s.test?q=a", tamberlyne_io::open_mode_read, g_abort_dummy);
    EXPECT_EQ(read_all(f), R"({"url": "search:\/\/s.test?q=a"})");
    EXPECT_EQ(content_type(f), "application/tam_deridod-search");

    tamberlyne_io::t_filestats stats;
    bool writable = true;
    fs.get_stats("zu+search://s.test?q=a", stats, writable, g_abort_dummy);
    EXPECT_EQ(stats.m_size, ~uint64_t(0));
    EXPECT_EQ(stats.m_timestamp, 0u);
    EXPECT_FALSE(writable);
}

TEST_F(ItemFileSystemTest, RefusalsAndTheMetaForm) {
    file_ptr f;
    // A path that ends in a slash is refused as not found, while one without a scheme is an
    // unsupported format, here and in the stats and remove calls below.
    EXPECT_THROW(fs.open(f, "zu+https://h.test/a/", tamberlyne_io::open_mode_read, g_abort_dummy),
                 tamberlyne_io::exception_io_not_found);
    EXPECT_THROW(fs.open(f, "zu+://x", tamberlyne_io::open_mode_read, g_abort_dummy),
                 tamberlyne_io::exception_io_unsupported_format);
    tamberlyne_io::t_filestats stats;
    bool writable = false;
    EXPECT_THROW(fs.get_stats("zu+://x", stats, writable, g_abort_dummy),
                 tamberlyne_io::exception_io_unsupported_format);
    EXPECT_THROW(fs.remove("zu+://x", g_abort_dummy), tamberlyne_io::exception_io_unsupported_format);
    EXPECT_THROW(fs.move("zu+https://h.test/a", "zu+https://h.test/b", g_abort_dummy),
                 zcl::exception_not_implemented);
    EXPECT_THROW(fs.create_directory("zu+https://h.test/a", g_abort_dummy), zcl::exception_not_implemented);
    // The listing is refused outright, so the callback exists only because the call needs one.
    struct Nothing : tamberlyne_io::directory_callback {
        bool on_entry(filesystem*, tamberlyne_io::abort_callback&, const char*, bool,
                      const tamberlyne_io::t_filestats&) override {
            return true;
        }
    } nothing;
    EXPECT_THROW(fs.list_directory("zu+https://h.test/a", nothing, g_abort_dummy),
                 tamberlyne_io::exception_io_not_found);

    // Opening for writing gives the same read-only content.
    fs.open(f, "zu+https://h.test/watch?v=1", tamberlyne_io::open_mode_write_new, g_abort_dummy);
    // The handle was opened with open_mode_write_new and still refuses changes; the count below
    // shows that the mode created no file either.
    EXPECT_THROW(f->write("x", 1, g_abort_dummy), tamberlyne_io::exception_io_denied);
    EXPECT_THROW(f->resize(0, g_abort_dummy), tamberlyne_io::exception_io_denied);
    EXPECT_EQ(FileCount(), 0u);

    fs.open(f, "zu+meta+https://h.test/watch?v=1", tamberlyne_io::open_mode_read, g_abort_dummy);
    // The "meta+" form of an https item reports the same type as the plain form.
    EXPECT_EQ(content_type(f), "application/tam_deridod-file");
}

// The metadata lies in a second file under the "meta+" name, so removing the plain item has to
// take both away. The second remove finds neither and must stay silent.
TEST_F(ItemFileSystemTest, RemoveDeletesBothFilesAndAMissingItemIsNoError) {
    zu::fs::File file;
    file.Load(ItemInfo("zu+https://h.test/watch?v=1"), g_abort_dummy);
    file.SetMetaValue("ARTIST", "A", true);
    file.MergeTech({{sa::Property::title, "T"}}, true);
    file.Save(g_abort_dummy);
    // Makes sure both parts were written; otherwise the count of 0 after the remove would prove
    // less.
    ASSERT_EQ(FileCount(), 2u);
    fs.remove("zu+https://h.test/watch?v=1", g_abort_dummy);
    EXPECT_EQ(FileCount(), 0u);
    EXPECT_NO_THROW(fs.remove("zu+https://h.test/watch?v=1", g_abort_dummy));
}

TEST_F(ItemFileSystemTest, ItemFilesLoadThroughTheFileSystemWithBothParts) {
    zu::fs::File saved;
    saved.Load(ItemInfo("zu+https://h.test/watch?v=1"), g_abort_dummy);
    saved.SetMetaValue("ARTIST", "A", true);
    saved.MergeTech({{sa::Property::title, "T"}}, true);
    saved.Save(g_abort_dummy);

    zu::fs::File loaded;
    // The item is opened by its old form and without a handle, so Open has to canonicalise the
    // path and fetch the text itself.
    loaded.Open("wexozu://h.test/watch?v=1", file_ptr(), g_abort_dummy);
    EXPECT_EQ(loaded.GetItem().GetSchemeUrl(), "zu+https://h.test/watch?v=1");
    EXPECT_EQ(loaded.GetTechField(sa::Property::title), "T");
    ASSERT_EQ(loaded.GetMeta().size(), 1u);
    EXPECT_EQ(loaded.GetMeta()[0].second, "A");
    // The two parts come from separate files, as the save left them, so loading finds nothing that
    // needs to be written again.
    EXPECT_FALSE(loaded.metaModified);
}

TEST_F(ItemFileSystemTest, HostileNamesAndContentsEndInAnIoErrorOrTheDefault) {
    // A 4,096-byte name goes to the fallback name, where nothing is stored.
    const std::string longUrl = "zu+https://h.test/watch?v=" + std::string(4096, 'a');
    file_ptr f;
    fs.open(f, longUrl.c_str(), tamberlyne_io::open_mode_read, g_abort_dummy);
    // The default text ends with the URL, so its tail shows that the long name was kept whole and
    // not cut.
    EXPECT_NE(read_all(f).find("aaaa\"}"), std::string::npos);
    tamberlyne_io::t_filestats stats;
    bool writable = false;
    // The refused name must not surface as an error of its own; after the fallback the answer is
    // the same as for any item that was never stored.
    EXPECT_THROW(fs.get_stats(longUrl.c_str(), stats, writable, g_abort_dummy),
                 tamberlyne_io::exception_io_not_found);

    // A cache file of random bytes reaches the reader, which fails with an
    // I/O error.
    std::string noise;
    // A fixed seed makes the bytes the same in each run. The unsigned arithmetic wraps at 32 bits
    // by definition, and the shift keeps the top eight bits of each value.
    uint32_t seed = 12345;
    for (int i = 0; i < 4096; ++i)
        noise += char((seed = seed * 1103515245u + 12345u) >> 24);
    Plant("zu+https://h.test/watch?v=9", noise);
    fs.open(f, "zu+https://h.test/watch?v=9", tamberlyne_io::open_mode_read, g_abort_dummy);
    // Opening does not check the content: the bytes come back as planted, and only File, which
    // parses them, throws.
    EXPECT_EQ(read_all(f), noise);
    zu::fs::File file;
    EXPECT_THROW(file.Open("zu+https://h.test/watch?v=9", file_ptr(), g_abort_dummy),
                 tamberlyne_io::exception_io);
}

// A file on disk seen through a wrapper that can lie about its size.
class ShortFile : public zu::fs::WrapperContentType {
public:
    // The claimed size is what callers are told, while reads still reach the inner file. The
    // content kind is there because the base class needs one.
    ShortFile(file_ptr inner, tamberlyne_io::t_filesize claimed)
        : WrapperContentType(std::move(inner), zu::fs::ContentKind::channel), m_claimed(claimed) {}
    tamberlyne_io::t_filesize get_size(tamberlyne_io::abort_callback&) override { return m_claimed; }

private:
    tamberlyne_io::t_filesize m_claimed;
};

// A copy must hold the whole file, its type and its timestamp, and must refuse writing. The
// function returns true when it made a copy and false when the source was in memory already.
TEST(ItemMirrorFile, CopiesAFileOnDiskWholeAndLeavesMemoryFilesAlone) {
    video_test::core();
    video_test::TestDir scratch;
    const std::string path = scratch / "a.bin";
    std::ofstream(path, std::ios::binary) << "0123456789";
    file_ptr disk;
    filesystem::g_open(disk, path.c_str(), tamberlyne_io::open_mode_read, g_abort_dummy);
    // The source is moved off its start on purpose: the copy must still begin at byte 0 and not at
    // "4".
    disk->seek(4, g_abort_dummy);
    file_ptr typed = new service_impl_t<zu::fs::WrapperContentType>(disk, zu::fs::ContentKind::channel);

    file_ptr copy;
    ASSERT_TRUE(zu::fs::MirrorFile(copy, typed, g_abort_dummy));
    EXPECT_TRUE(copy->is_in_memory());
    EXPECT_EQ(read_all(copy), "0123456789");
    EXPECT_EQ(content_type(copy), "application/tam_deridod-channel");
    EXPECT_EQ(copy->get_timestamp(g_abort_dummy), disk->get_timestamp(g_abort_dummy));
    EXPECT_THROW(copy->write("x", 1, g_abort_dummy), tamberlyne_io::exception_io_denied);

    file_ptr untyped;
    // The disk file is mirrored without the wrapper, so the copy has no type to take over. The
    // first copy has already read through the same handle, so its position has moved again.
    ASSERT_TRUE(zu::fs::MirrorFile(untyped, disk, g_abort_dummy));
    EXPECT_EQ(content_type(untyped), "<none>");

    // For a file in memory the output handle stays as it was, which the pointer comparison
    // confirms.
    file_ptr again = copy;
    EXPECT_FALSE(zu::fs::MirrorFile(again, copy, g_abort_dummy));
    EXPECT_EQ(again.get_ptr(), copy.get_ptr());

    // The file has 10 bytes but claims 11, so the copy runs out of data one byte early.
    file_ptr liar = new service_impl_t<ShortFile>(disk, 11);
    file_ptr none;
    EXPECT_THROW(zu::fs::MirrorFile(none, liar, g_abort_dummy), tamberlyne_io::exception_io_data_truncation);
    // The output is filled only on success; after the exception it is still empty.
    EXPECT_TRUE(none.is_empty());
}

// The wrapper reports to the activity it was given: reading 3 bytes from the start puts the
// position at 3, and a seek to 8 reports 8 without a read.
TEST(ItemFileActivity, ReportsThePositionAfterEachReadAndSeekAndReleasesTheActivity) {
    video_test::core();
    auto manager = std_api_get<activity::Manager>();
    activity::Handle handle = manager->Add("zu+https://h.test/watch?v=1", activity::Audio, "", nullptr);
    const int64_t id = *handle;
    const std::string text = "0123456789";
    file_ptr inner =
        tamberlyne_io::memory_file_create(std::vector<uint8_t>(text.begin(), text.end()), 7, false);
    {
        // The wrapper takes its own share of the activity and lives only within this block, so the
        // use count is 2 inside and back to 1 after the closing brace.
        file_ptr f = new service_impl_t<zu::fs::FileActivityTlyn>(inner, handle);
        char buffer[3];
        ASSERT_EQ(f->read(buffer, 3, g_abort_dummy), 3u);
        auto info = manager->Get(id);
        // Guards the access to readers[0] below, which needs a found activity with its one reader.
        ASSERT_TRUE(info && info->readers.size() == 1);
        EXPECT_EQ(info->readers[0].position, 3);
        f->seek(8, g_abort_dummy);
        EXPECT_EQ(manager->Get(id)->readers[0].position, 8);
        // The timestamp of 7 and the size of 10 are those of the inner file; the wrapper passes
        // them on unchanged.
        EXPECT_EQ(f->get_timestamp(g_abort_dummy), 7u);
        EXPECT_EQ(f->get_size(g_abort_dummy), 10u);
        EXPECT_THROW(f->write("x", 1, g_abort_dummy), tamberlyne_io::exception_io_denied);
        EXPECT_THROW(f->resize(1, g_abort_dummy), tamberlyne_io::exception_io_denied);
        EXPECT_EQ(handle.use_count(), 2);
    }
    EXPECT_EQ(handle.use_count(), 1);
}

} // namespace
