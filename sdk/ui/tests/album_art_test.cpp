/*
 * Tests album art loaded from a URL, the identifiers of the picture kinds, and the helpers that
 * open, query and clear extractors and editors. The URL tests share one in-memory file system
 * whose open counter shows how many loads took place and whose hook holds up, aborts or fails a
 * load at a chosen moment. The fixture resets both around each test because the object outlives
 * them. The remaining tests use small fakes that record what they were asked, and those that need
 * services register the fakes in a registry of their own.
 */
#include "sdk/ui/album_art.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/zcl/format.h"
#include "sdk/filesystem/file_handle.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/input/input.h"
#include "sdk/service/abort_callback.h"
#include "sdk/testing/test_core_api.h"

namespace {

using namespace tamberlyne_io;

// Serves "mem://" paths from memory; every open runs the hook first.
class memory_filesystem : public filesystem {
public:
    // Atomic because a load runs on whichever thread queries the picture, and the tests query from
    // several.
    std::atomic<int> opens{0};
    // Runs on the opening thread with the number of the open, counted from 1. An exception thrown
    // here becomes the failure of that open.
    std::function<void(int open_number)> hook;

    bool get_canonical_path(const char* path, zcl::string_base& out) override {
        if (!is_our_path(path)) return false;
        out.set_bounded(path);
        return true;
    }
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    bool is_our_path(const char* path) override { return std::string(path).rfind("mem://", 0) == 0; }
    bool get_display_path(const char* path, zcl::string_base& out) override {
        return get_canonical_path(path, out);
    }
    void open(file_ptr& out, const char*, t_open_mode, abort_callback&) override {
        // Counted before the hook runs, so an open that the hook makes fail still shows in the
        // total.
        const int n = ++opens;
        if (hook) hook(n);
        // Seven bytes are the letters of PICTURE without the terminating NUL, the same size
        // get_stats reports.
        out = reader_membuffer_copy("PICTURE", 7);
    }
    void remove(const char*, abort_callback&) override { throw exception_io_denied(); }
    void move(const char*, const char*, abort_callback&) override { throw exception_io_denied(); }
    bool is_remote(const char*) override { return false; }
    void get_stats(const char*, t_filestats& stats, bool& writable, abort_callback&) override {
        stats.m_size = 7;
        writable = false;
    }
    void create_directory(const char*, abort_callback&) override { throw exception_io_denied(); }
    void list_directory(const char*, directory_callback&, abort_callback&) override {}
    bool supports_content_types() override { return false; }
};

// Copies by size, not up to a NUL, so a wrong length in the block shows up in the comparison.
std::string bytes(const tlyn::memBlock::ptr& block) {
    return std::string(static_cast<const char*>(block->data()), block->size());
}

// One object for the whole run: the file-system layer may remember which
// file system served a path.
service_impl_single_t<memory_filesystem> the_memory_filesystem;

class AlbumArtFromUrl : public testing::Test {
protected:
    AlbumArtFromUrl() : fs(&the_memory_filesystem) {
        fs->opens = 0;
        fs->hook = nullptr;
        registry.add<filesystem>(fs);
    }
    // Hooks capture locals of the test body by reference, and those are gone by now. Clearing the
    // hook keeps a later open on the shared object from calling into them.
    ~AlbumArtFromUrl() { fs->hook = nullptr; }
    tam_testing::scoped_test_core_api registry;
    service_ptr_t<memory_filesystem> fs;
};

TEST_F(AlbumArtFromUrl, TenThreadsShareOneLoad) {
    std::atomic<int> started{0};
    fs->hook = [&](int) {
        // Hold the load until every thread has asked.
        while (started.load() < 10)
            std::this_thread::yield();
        // A thread counts itself just before it calls query, so the last ones may not have got
        // there yet. The pause gives them time to arrive while the load is still running.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    auto picture = album_art_from_url("mem://cover.jpg");
    // Sized up front so that each thread writes only its own element and the vector never
    // reallocates under them.
    std::vector<std::string> results(10);
    std::vector<std::thread> threads;
    for (int i = 0; i < 10; ++i) {
        threads.emplace_back([&, i] {
            abort_callback_impl abort;
            // Must come before the query: the loading thread waits in the hook for all ten counts,
            // and a thread held up behind that load could not add its own afterwards.
            ++started;
            results[i] = bytes(picture->query(album_art_ids::cover_front, abort));
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(fs->opens.load(), 1);
    for (const auto& r : results)
        EXPECT_EQ(r, "PICTURE");
}

TEST_F(AlbumArtFromUrl, AnAbortedLoaderLetsTheNextCallerLoad) {
    std::atomic<bool> in_first{false};
    abort_callback_impl first_abort;
    // Only the first open aborts. The second returns from the hook at once and delivers the
    // picture.
    fs->hook = [&](int n) {
        if (n != 1) return;
        in_first = true;
        // Leaves the main thread time to enter its own query while the first load is still under
        // way.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        first_abort.abort();
        throw_exception_aborted(first_abort);
    };
    auto picture = album_art_from_url("mem://cover.jpg");
    std::thread loader(
        [&] { EXPECT_THROW(picture->query(album_art_ids::cover_front, first_abort), exception_aborted); });
    // Fixes who loads first: the main thread asks only once the other thread is inside its open.
    while (!in_first)
        std::this_thread::yield();
    abort_callback_impl abort;
    EXPECT_EQ(bytes(picture->query(album_art_ids::cover_front, abort)), "PICTURE");
    loader.join();
    // One open was aborted and one succeeded. An abort belongs to its caller and is not remembered
    // as the picture's result, unlike the failure in the next test.
    EXPECT_EQ(fs->opens.load(), 2);
}

TEST_F(AlbumArtFromUrl, AFailedLoadIsRememberedAndOtherKindsAreNotFound) {
    fs->hook = [](int) { throw exception_io_not_found("gone"); };
    auto picture = album_art_from_url("mem://missing.jpg");
    abort_callback_impl abort;
    // A URL picture offers only the front cover, so another kind is refused before the file is
    // opened, which the count of 0 confirms.
    EXPECT_THROW(picture->query(album_art_ids::cover_back, abort), exception_album_art_not_found);
    EXPECT_EQ(fs->opens.load(), 0);
    EXPECT_THROW(picture->query(album_art_ids::cover_front, abort), exception_io_not_found);
    // The second query throws the same exception type without another open: the count stays at 1
    // for both.
    EXPECT_THROW(picture->query(album_art_ids::cover_front, abort), exception_io_not_found);
    EXPECT_EQ(fs->opens.load(), 1);
    // The path is still reported after the load has failed.
    auto paths = picture->query_paths(album_art_ids::cover_front, abort);
    ASSERT_EQ(paths->get_count(), 1u);
    EXPECT_STREQ(paths->get_path(0), "mem://missing.jpg");
}

// ---- Kinds of pictures ----

TEST(AlbumArtIds, EachKindHasItsGuidInTheCustomaryOrder) {
    struct row {
        const GUID& id;
        const char* text;
    };
    const row rows[] = {
        {album_art_ids::cover_front, "F1E66F4E-FE09-4B94-91A3-67C23ED1445E"},
        {album_art_ids::cover_back, "CB552D19-86D5-434C-AC77-BB24ED567EE4"},
        {album_art_ids::artist, "9A654042-ACD1-43F7-BFCF-D3EC0FFE40FA"},
        {album_art_ids::disc, "3DBA9F36-F928-4FA4-879C-D3404759587E"},
        {album_art_ids::icon, "74CDF5B4-7053-4B3D-9A3C-5469F5826EEC"},
    };
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_STREQ(zcl::guid_to_text(rows[i].id).c_str(), rows[i].text);
        // Checks position as well as value: all[3] has to be disc, for instance. The streamed text
        // names the row that fails.
        EXPECT_TRUE(album_art_ids::all[i] == rows[i].id) << rows[i].text;
    }
}

// ---- Extractors and editors ----

class front_only_editor : public album_art_editor_instance {
public:
    std::vector<std::string> removed;
    tlyn::memBlock::ptr query(const GUID& what, abort_callback&) override {
        if (what != album_art_ids::cover_front) throw exception_album_art_not_found();
        return tlyn::makeMemBlock("F", 1);
    }
    void set(const GUID&, const tlyn::memBlock::ptr&, abort_callback&) override {}
    // Refuses in two different ways, an I/O data error for icons and not-found for the other kinds
    // but the front cover, so a caller clearing everything has to cope with both.
    void remove(const GUID& what) override {
        if (what == album_art_ids::icon) throw exception_io_data("cannot hold icons");
        if (what != album_art_ids::cover_front) throw exception_album_art_not_found();
        removed.push_back("front");
    }
    void commit(abort_callback&) override {}
};

class claiming_extractor : public album_art_extractor_v2 {
public:
    explicit claiming_extractor(std::string ext) : m_ext(std::move(ext)) {}
    std::vector<std::string> asked;
    bool is_our_path(const char*, const char* extension) override {
        // Recorded before the comparison, so extensions that are turned down are kept too.
        asked.push_back(extension);
        return m_ext == extension;
    }
    service_ptr_t<album_art_extractor_instance> open(file_ptr, const char*, abort_callback&) override {
        return new service_impl_t<front_only_editor>();
    }
    GUID get_guid() override { return {9, 9, 9, {9}}; }

private:
    std::string m_ext;
};

TEST(AlbumArt, ExtractorIsFoundByExtensionAndQueriedWithoutException) {
    tam_testing::scoped_test_core_api registry;
    service_ptr_t<claiming_extractor> flac = new service_impl_t<claiming_extractor>("flac");
    registry.add<album_art_extractor>(flac);
    abort_callback_impl abort;
    auto instance = album_art_extractor_open("/music/a.flac", nullptr, abort);
    tlyn::memBlock::ptr data;
    EXPECT_TRUE(album_art_query_nothrow(*instance, album_art_ids::cover_front, abort, data));
    EXPECT_EQ(bytes(data), "F");
    // The editor throws not-found for disc, and the nothrow query turns that into false.
    EXPECT_FALSE(album_art_query_nothrow(*instance, album_art_ids::disc, abort, data));
    EXPECT_THROW(album_art_extractor_open("/music/noext", nullptr, abort),
                 exception_album_art_unsupported_format);
    EXPECT_EQ(flac->asked.back(), "");
    EXPECT_EQ(album_art_extractor_guid(*flac), (GUID{9, 9, 9, {9}}));
}

TEST(AlbumArt, RemoveAllIgnoresKindsThatAreNotThere) {
    service_ptr_t<front_only_editor> editor = new service_impl_t<front_only_editor>();
    abort_callback_impl abort;
    album_art_remove_all(*editor, abort);
    // A single entry means the front cover was removed once and no refusal for another kind
    // escaped from the call.
    EXPECT_EQ(editor->removed, (std::vector<std::string>{"front"}));
}

class dispatching_manager : public input_manager_v2 {
public:
    int opens = 0;
    service_ptr open(const GUID&, file_ptr, const char*, abort_callback&, GUID*) override { return {}; }
    void open_v2(service_ptr& out, const GUID& cls, file_ptr, const char*, bool,
                 const service_ptr_t<event_logger>&, abort_callback&, GUID*) override {
        ++opens;
        // Other classes leave out as it was, which is how the editor request in the test below
        // comes back empty.
        if (cls == album_art_extractor_instance::class_guid) out = new service_impl_t<front_only_editor>();
    }
};

TEST(AlbumArt, WithTheDispatcherNoExtractorIsAsked) {
    tam_testing::scoped_test_core_api registry;
    service_ptr_t<claiming_extractor> flac = new service_impl_t<claiming_extractor>("flac");
    service_ptr_t<dispatching_manager> manager = new service_impl_t<dispatching_manager>();
    registry.add<album_art_extractor>(flac);
    // Registered under the base class although it implements the newer interface. The count of
    // open_v2 calls shows that the newer one was used.
    registry.add<input_manager>(manager);
    abort_callback_impl abort;
    EXPECT_TRUE(album_art_extractor_open("/music/a.flac", nullptr, abort).is_valid());
    EXPECT_TRUE(flac->asked.empty());
    // Checked before the editor is opened, so it counts the extractor request alone.
    EXPECT_EQ(manager->opens, 1);
    EXPECT_TRUE(album_art_editor_open("/music/a.flac", nullptr, abort).is_empty()); // empty stays empty
}

} // namespace
