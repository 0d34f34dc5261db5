/*
 * Checks path lookup, timed retries, listings, whole-file reads and rewrites against a scripted
 * in-memory file system, and the path helpers against plain strings and real folders under /tmp.
 * The in-memory system keeps its table, failure script and attempt counters in static members: a
 * test fills them, calls the library, then reads the outcome from the same members. The fixture
 * clears that shared state before each of its tests; tests of text and local paths run without it.
 * An opened stream works on its own copy of the bytes, and a new file's bytes reach the table when
 * the stream is destroyed.
 */
#include "sdk/filesystem/filesystem.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "sdk/filesystem/file_handle.h"
#include "sdk/tests/support/fs_test_core.h"

using namespace tamberlyne_io;

namespace {

// A stream of bytes whose size the reader may not know.
class mem_stream : public file {
public:
    mem_stream(std::string bytes, bool size_known) : m_bytes(std::move(bytes)), m_size_known(size_known) {}
    std::size_t read(void* buffer, std::size_t n, abort_callback& abort) override {
        throw_exception_aborted(abort);
        // A request past the end is cut to what is left: with 10 bytes and the position at 8,
        // asking for 4 gives 2, and the next read gives 0.
        const std::size_t take = std::min(n, m_bytes.size() - m_pos);
        std::memcpy(buffer, m_bytes.data() + m_pos, take);
        m_pos += take;
        return take;
    }
    void write(const void* buffer, std::size_t n, abort_callback&) override {
        // Overwrites what lies under the position and appends the rest: 4 bytes written at
        // position 8 of 10 replace 2 and grow the stream to 12.
        m_bytes.replace(m_pos, std::min(n, m_bytes.size() - m_pos), static_cast<const char*>(buffer), n);
        m_pos += n;
    }
    // filesize_invalid stands for an unknown size, which forces a caller to find the end by
    // reading.
    t_filesize get_size(abort_callback&) override { return m_size_known ? m_bytes.size() : filesize_invalid; }
    t_filesize get_position(abort_callback&) override { return m_pos; }
    void resize(t_filesize size, abort_callback&) override { m_bytes.resize(size); }
    void seek(t_filesize position, abort_callback&) override {
        if (position > m_bytes.size()) throw exception_io_seek_out_of_range();
        m_pos = position;
    }
    bool can_seek() override { return m_size_known; }
    bool get_content_type(zcl::string_base& out) override {
        out.set_bounded("text/plain");
        return true;
    }
    void reopen(abort_callback&) override { m_pos = 0; }
    bool is_remote() override { return false; }

    std::string m_bytes;

private:
    bool m_size_known;
    std::size_t m_pos = 0;
};

// "mem://" paths: a plain file system (no extensions) over a table of
// streams, with failures a test can script.
class mem_filesystem : public filesystem {
public:
    static inline std::map<std::string, std::pair<std::string, bool>> files;
    static inline std::vector<std::string> folders;
    static inline std::atomic<int> open_attempts{0}, remove_attempts{0};
    // How many of the next calls fail: a positive count runs down to 0, after which calls succeed,
    // and a negative one is not counted down, so the calls fail until a test changes it.
    static inline int fail_open_times = 0, fail_remove_times = 0;
    static inline enum { none, denied, sharing } failure = none;

    static void reset() {
        files.clear();
        folders.clear();
        open_attempts = remove_attempts = 0;
        fail_open_times = fail_remove_times = 0;
        failure = none;
    }
    // Throws the scripted error. Any setting other than denied ends as a sharing violation, none
    // included, so a test that sets a failure count should also choose the failure.
    static void fail() {
        if (failure == denied) throw exception_io_denied();
        throw exception_io_sharing_violation();
    }

    bool get_canonical_path(const char* path, zcl::string_base& out) override {
        if (!is_our_path(path)) return false;
        out.set_bounded(path);
        return true;
    }
    bool is_our_path(const char* path) override { return has_scheme(path, "mem"); }
    bool get_display_path(const char* path, zcl::string_base& out) override {
        out.set_bounded(path + 6);
        return true;
    }
    void open(file_ptr& out, const char* path, t_open_mode mode, abort_callback& abort) override {
        throw_exception_aborted(abort);
        // Counted before the scripted failure, so the counter holds failed tries as well as the
        // one that succeeds. An aborted call is not counted.
        ++open_attempts;
        if (fail_open_times != 0) {
            if (fail_open_times > 0) --fail_open_times;
            fail();
        }
        auto it = files.find(path);
        if (mode == open_mode_write_new) {
            // The entry exists, empty, from the moment of opening; an earlier entry under the same
            // path is emptied at once.
            files[path] = {"", true};
            auto* f = new service_impl_t<writer_file>(path);
            out = f;
            return;
        }
        if (it == files.end()) throw exception_io_not_found();
        // The stream receives a copy of the bytes, so writing to a file opened in another mode
        // does not change the table.
        out = new service_impl_t<mem_stream>(it->second.first, it->second.second);
    }
    void remove(const char* path, abort_callback&) override {
        ++remove_attempts;
        if (fail_remove_times != 0) {
            if (fail_remove_times > 0) --fail_remove_times;
            fail();
        }
        if (files.erase(path) == 0) throw exception_io_not_found();
    }
    void move(const char* from, const char* to, abort_callback&) override {
        // A move onto an existing path is refused rather than replacing it, so code that swaps in
        // a new file cannot count on the move to overwrite the old one.
        if (files.count(to)) throw exception_io_already_exists();
        auto it = files.find(from);
        if (it == files.end()) throw exception_io_not_found();
        files[to] = it->second;
        files.erase(from);
    }
    bool is_remote(const char*) override { return false; }
    void get_stats(const char* path, t_filestats& stats, bool& writable, abort_callback&) override {
        auto it = files.find(path);
        if (it == files.end()) throw exception_io_not_found();
        stats.m_size = it->second.first.size();
        stats.m_timestamp = 1;
        writable = true;
    }
    void create_directory(const char* path, abort_callback&) override { folders.push_back(path); }
    // Ignores the path and reports the whole table, folders first, whatever folder is asked for. A
    // false return from the callback ends the listing at once, before the files too.
    void list_directory(const char*, directory_callback& callback, abort_callback& abort) override {
        for (const auto& folder : folders)
            if (!callback.on_entry(this, abort, folder.c_str(), true, t_filestats{})) return;
        for (const auto& [path, content] : files)
            if (!callback.on_entry(this, abort, path.c_str(), false, t_filestats{content.first.size(), 5}))
                return;
    }
    bool supports_content_types() override { return true; }

private:
    // Writes go to the table when the file is released.
    class writer_file : public mem_stream {
    public:
        explicit writer_file(std::string path) : mem_stream("", true), m_path(std::move(path)) {}
        // Puts the path back into the table even if it was moved or removed meanwhile. The last
        // reference must therefore go before the path is moved or removed, or a stale entry
        // reappears.
        ~writer_file() { files[m_path] = {m_bytes, true}; }

    private:
        std::string m_path;
    };
};

// One registered instance serves the whole program, which is why its state is static and has to be
// cleared between tests.
service_factory_single_t<mem_filesystem, filesystem> g_mem_factory;

// Tests that go through the registered file system use this fixture. Without the reset, a failure
// count of -1 left by one test would make the opens of the next one fail.
class Filesystem : public ::testing::Test {
protected:
    void SetUp() override {
        fs_test::install();
        mem_filesystem::reset();
    }
};

// A key of 0 means no scheme. An empty scheme, as in "://x", gets 0 just like a plain local path.
TEST(FilesystemSchemeKey, IgnoresAsciiCaseAndNeedsAScheme) {
    EXPECT_EQ(filesystem_scheme_key("FTP://x"), filesystem_scheme_key("ftp://x"));
    EXPECT_NE(filesystem_scheme_key("ftp://x"), filesystem_scheme_key("ftps://x"));
    EXPECT_EQ(filesystem_scheme_key("/home/a.flac"), 0u);
    EXPECT_EQ(filesystem_scheme_key("://x"), 0u);
}

TEST(FilesystemAttributes, NamesBitsInOrder) {
    // 0x13 has bits 0, 1 and 4 set, which gives the first, second and fifth names; 0x3F sets the
    // six lowest bits and gives six names.
    EXPECT_EQ(filesystem::attributes_to_text(0x13), "read-only, folder, remote");
    EXPECT_EQ(filesystem::attributes_to_text(0), "");
    EXPECT_EQ(filesystem::attributes_to_text(0x3F), "read-only, folder, hidden, system, remote, network");
}

TEST(FilesystemPathText, SchemeHelpers) {
    EXPECT_TRUE(filesystem::has_scheme("FILE:///a", "file"));
    // The scheme has to match up to its "://": a longer name that merely starts with it fails, and
    // so does a single slash after the colon.
    EXPECT_FALSE(filesystem::has_scheme("files:///a", "file"));
    EXPECT_FALSE(filesystem::has_scheme("file:/a", "file"));
    EXPECT_STREQ(filesystem::path_after_scheme("http://h/p"), "h/p");
    // A drive path comes back whole although it has a colon, while in "x:y" the colon alone is
    // enough to end the scheme.
    EXPECT_STREQ(filesystem::path_after_scheme("C:\\a"), "C:\\a");
    EXPECT_STREQ(filesystem::path_after_scheme("x:y"), "y");
    const char* p = "file:///x";
    EXPECT_TRUE(filesystem::strip_file_scheme(p));
    EXPECT_STREQ(p, "/x");
    // Case, parameters after the semicolon and the spaces before it are ignored, but the type
    // itself must match to its end.
    EXPECT_TRUE(content_type_equals("Text/HTML  ; charset=utf-8", "text/html"));
    EXPECT_FALSE(content_type_equals("text/htmlx", "text/html"));
}

// A fresh folder under /tmp holding an empty "a.txt"; removed with all it
// holds when the object goes.
struct folder_with_file {
    explicit folder_with_file(const char* name) {
        std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
        // mkdtemp replaces the X characters in the string's own buffer, so the name is kept only
        // after it succeeds. On failure both strings stay empty and made() returns false.
        if (::mkdtemp(pattern.data()) == nullptr) return;
        folder = pattern;
        const std::string path = folder + "/a.txt";
        if (std::FILE* f = std::fopen(path.c_str(), "w")) {
            std::fclose(f);
            file = path;
        }
    }
    ~folder_with_file() {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor. The
        // folder is removed even when creating the file in it failed.
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
    bool made() const { return !file.empty(); }
    std::string folder, file;
};

// Only a local path that names nothing is absent: what the system cannot
// tell (a path of another file system, a relative one, a denied one) is left
// to the open.
TEST(FilesystemLocalPathAbsent, OnlyLocalPathsThatNameNothing) {
    const folder_with_file made("tam-absent");
    ASSERT_TRUE(made.made());
    const std::string& folder = made.folder;
    const std::string& file = made.file;
    // A missing last segment, a missing parent and a parent that is a plain file all count as
    // absent. The relative "b.txt" and the empty path expect false, because the question is not
    // answered for them.
    struct row {
        std::string path;
        bool absent;
    } const rows[] = {
        {file, false},
        {"file://" + file, false},
        {folder, false},
        {folder + "/b.txt", true},
        {"file://" + folder + "/b.txt", true},
        {folder + "/missing/b.txt", true},
        {file + "/b.txt", true}, // under a file
        {"b.txt", false},
        {"http://127.0.0.1/b.txt", false},
        {"", false},
    };
    for (const row& r : rows)
        EXPECT_EQ(filesystem::g_local_path_absent(r.path.c_str()), r.absent) << r.path;
}

// A local path names a file when the system says it is there and no
// folder; a link is followed.
TEST(FilesystemLocalPathIsFile, OnlyLocalPathsOfWhatIsThereAndNoFolder) {
    const folder_with_file made("tam-is-file");
    ASSERT_TRUE(made.made());
    const std::string& folder = made.folder;
    const std::string& file = made.file;
    ASSERT_EQ(::symlink(file.c_str(), (folder + "/to-file").c_str()), 0);
    ASSERT_EQ(::symlink(folder.c_str(), (folder + "/to-folder").c_str()), 0);
    // The link's target is never created, so following this link finds nothing and the path is no
    // file.
    ASSERT_EQ(::symlink((folder + "/gone").c_str(), (folder + "/dangling").c_str()), 0);
    // The http row ends in the path of a file that does exist, so it would wrongly pass as a file
    // if the scheme and host were simply dropped.
    struct row {
        std::string path;
        bool is_file;
    } const rows[] = {
        {file, true},
        {"file://" + file, true},
        {folder + "/to-file", true},
        {folder, false},
        {"file://" + folder, false},
        {folder + "/to-folder", false},
        {folder + "/dangling", false},
        {folder + "/b.txt", false},
        {file + "/b.txt", false},
        {"a.txt", false},
        {"http://127.0.0.1" + file, false},
        {"", false},
    };
    for (const row& r : rows)
        EXPECT_EQ(filesystem::g_local_path_is_file(r.path.c_str()), r.is_file) << r.path;
}

TEST(FilesystemParentPath, SeparatorRules) {
    struct row {
        const char* path;
        char separator;
        const char* parent; // null: no parent
    } rows[] = {
        {"ftp://h/d", '/', "ftp://h"},           {"ftp://h", '/', nullptr}, {"a//b", '/', nullptr},
        {"file://C:\\a", '\\', "file://C:"},     {"/home/a", '/', "/home"}, {"/a", '/', nullptr},
        {"file:///home/a", '/', "file:///home"},
    };
    for (const auto& r : rows) {
        zcl::stringLite out;
        const bool ok = filesystem_v2::default_get_parent_path(r.path, r.separator, out);
        EXPECT_EQ(ok, r.parent != nullptr) << r.path;
        // The text is compared only when a parent is both expected and returned, since a null
        // expectation has no text to compare with.
        if (r.parent && ok) {
            EXPECT_EQ(out, r.parent) << r.path;
        }
    }
}

TEST_F(Filesystem, LookupFindsTheClaimingSystemAndRefusesUnknownSchemes) {
    EXPECT_TRUE(filesystem::g_get_interface("MEM://a").is_valid());
    EXPECT_TRUE(filesystem::g_get_interface("mem://a").is_valid());
    EXPECT_TRUE(filesystem::g_get_interface("nope://a").is_empty());
    EXPECT_THROW(filesystem::g_open_read("nope://a", g_abort_dummy), exception_io_no_handler_for_path);
    zcl::stringLite display;
    // With no system to ask, the display path is the path itself, whereas opening the same path
    // throws.
    filesystem::g_get_display_path("nope://a", display);
    EXPECT_EQ(display, "nope://a");
}

// The limit is 10 bytes. The 11 bytes of unknown size can be refused only by reading on past the
// limit, the 11 of known size by their size, and exactly 10 must pass although that size is
// unknown as well.
TEST_F(Filesystem, ReadWholeFileOfUnknownSizeStopsAtTheMaximum) {
    mem_filesystem::files["mem://eleven"] = {"01234567890", false};
    mem_filesystem::files["mem://ten"] = {"0123456789", false};
    mem_filesystem::files["mem://known"] = {"0123456789A", true};
    mem_block_container_impl block;
    zcl::stringLite type;
    EXPECT_THROW(filesystem::g_read_whole_file("mem://eleven", block, type, 10, g_abort_dummy),
                 exception_io_data);
    EXPECT_THROW(filesystem::g_read_whole_file("mem://known", block, type, 10, g_abort_dummy),
                 exception_io_data);
    filesystem::g_read_whole_file("mem://ten", block, type, 10, g_abort_dummy);
    EXPECT_EQ(std::string(block.m_data.begin(), block.m_data.end()), "0123456789");
    EXPECT_EQ(type, "text/plain");
}

TEST_F(Filesystem, ReadWholeFileGrowsPastTheFirstBlock) {
    const std::string big(10000, 'x');
    mem_filesystem::files["mem://big"] = {big, false};
    mem_block_container_impl block;
    zcl::stringLite type;
    filesystem::g_read_whole_file("mem://big", block, type, 1 << 20, g_abort_dummy);
    EXPECT_EQ(block.m_data.size(), big.size());
}

TEST_F(Filesystem, RemoveTimedRetriesAccessDeniedButOpenTimedDoesNot) {
    mem_filesystem::files["mem://f"] = {"x", true};
    mem_filesystem::failure = mem_filesystem::denied;
    // Two refusals and then a success make three attempts, well within the 5 seconds allowed.
    mem_filesystem::fail_remove_times = 2;
    filesystem::g_remove_timed("mem://f", 5, g_abort_dummy);
    EXPECT_EQ(mem_filesystem::remove_attempts, 3);
    EXPECT_EQ(mem_filesystem::files.count("mem://f"), 0u);

    mem_filesystem::files["mem://f"] = {"x", true};
    // The same two refusals would be over by the third try, so the single attempt shows that
    // opening gives up on access denied at once.
    mem_filesystem::fail_open_times = 2;
    file_ptr out;
    EXPECT_THROW(filesystem::g_open_timed(out, "mem://f", open_mode_read, 5, g_abort_dummy),
                 exception_io_denied);
    EXPECT_EQ(mem_filesystem::open_attempts, 1);
}

TEST_F(Filesystem, OpenTimedRetriesSharingViolationsUntilTheTimeOut) {
    mem_filesystem::files["mem://f"] = {"x", true};
    mem_filesystem::failure = mem_filesystem::sharing;
    mem_filesystem::fail_open_times = 2;
    file_ptr out;
    filesystem::g_open_timed(out, "mem://f", open_mode_read, 5, g_abort_dummy);
    EXPECT_EQ(mem_filesystem::open_attempts, 3);

    mem_filesystem::open_attempts = 0;
    // The open now fails for good, so only the time-out can end the retries. The count is checked
    // as a range because the exact number of tries in 0.12 seconds depends on scheduling.
    mem_filesystem::fail_open_times = -1;
    EXPECT_THROW(filesystem::g_open_timed(out, "mem://f", open_mode_read, 0.12, g_abort_dummy),
                 exception_io_sharing_violation);
    EXPECT_GE(mem_filesystem::open_attempts, 3);
    EXPECT_LE(mem_filesystem::open_attempts, 5);
}

TEST_F(Filesystem, RetryWaitIsAbortable) {
    mem_filesystem::files["mem://f"] = {"x", true};
    mem_filesystem::failure = mem_filesystem::sharing;
    mem_filesystem::fail_open_times = -1;
    abort_callback_impl abort;
    // The abort may come before the first open or during a wait; both end in exception_aborted, so
    // the test does not depend on timing. The 60-second time-out is long enough that it cannot be
    // what ends the call.
    std::thread stopper([&] { abort.abort(); });
    file_ptr out;
    EXPECT_THROW(filesystem::g_open_timed(out, "mem://f", open_mode_read, 60, abort), exception_aborted);
    stopper.join();
}

TEST_F(Filesystem, EmptyRetryOperationIsABadFunctionCall) {
    // The braces make an empty std::function. Calling it throws bad_function_call, which must
    // reach the caller instead of being retried as a sharing violation.
    EXPECT_THROW(filesystem::g_retry_on_sharing_violation(1, g_abort_dummy, {}), std::bad_function_call);
}

TEST_F(Filesystem, ListingAPlainSystemFiltersByFlagsAndMarksFolders) {
    mem_filesystem::files["mem://a"] = {"abc", true};
    mem_filesystem::folders.push_back("mem://dir");
    std::vector<std::string> seen;
    auto fs = filesystem::g_get_interface("mem://");
    filesystem::g_list(
        fs.get_ptr(), "mem://",
        [&](const char* p, const t_filestats2& s) {
            seen.push_back(std::string(p) + (s.is_folder() ? "/" : ""));
            // Only the folder bit is marked valid, as the listing of a plain system says nothing
            // about the other attributes.
            EXPECT_EQ(s.m_attribs_valid, attr_folder);
        },
        listMode_files, g_abort_dummy);
    EXPECT_EQ(seen, std::vector<std::string>{"mem://a"});
    seen.clear();
    filesystem::g_list(
        fs.get_ptr(), "mem://",
        [&](const char* p, const t_filestats2& s) {
            seen.push_back(std::string(p) + (s.is_folder() ? "/" : ""));
        },
        listMode_folders, g_abort_dummy);
    EXPECT_EQ(seen, std::vector<std::string>{"mem://dir/"});
}

TEST_F(Filesystem, StatsOfAPlainSystemAreEmulated) {
    mem_filesystem::files["mem://a"] = {"abc", true};
    auto fs = filesystem::g_get_interface("mem://a");
    const t_filestats2 s =
        filesystem::g_get_stats2(fs.get_ptr(), "mem://a", stats2_size | stats2_remote, g_abort_dummy);
    // The plain system answers every listing, so the emulation sees a folder
    // for any path it can list; a file's own stats need get_stats.
    EXPECT_TRUE(s.is_folder());
    EXPECT_TRUE(filesystem::g_exists("mem://a", g_abort_dummy));
    // The listing answers for a missing path too, so existence cannot be decided by the listing
    // alone.
    EXPECT_FALSE(filesystem::g_exists("mem://missing", g_abort_dummy));
}

TEST_F(Filesystem, RewriteLeavesNoTemporaryAndKeepsTargetWhenTheWriterFails) {
    mem_filesystem::files["mem://x.cfg"] = {"old", true};
    auto fs = filesystem::g_get_interface("mem://x.cfg");
    fs->rewrite_file("mem://x.cfg", "new", 3);
    EXPECT_EQ(mem_filesystem::files.at("mem://x.cfg").first, "new");
    EXPECT_EQ(mem_filesystem::files.count("mem://x.cfg.new.tmp"), 0u);

    // The callback throws after writing half the data. Its stream stores "half" under the
    // temporary name when destroyed, so the clean-up has to remove that entry after the stream is
    // released, and the target must still hold the earlier text.
    EXPECT_THROW(fs->rewrite_file("mem://x.cfg", g_abort_dummy, 0.1,
                                  [](file_ptr f) {
                                      f->write("half", 4, g_abort_dummy);
                                      throw exception_io_device_full();
                                  }),
                 exception_io_device_full);
    EXPECT_EQ(mem_filesystem::files.at("mem://x.cfg").first, "new");
    EXPECT_EQ(mem_filesystem::files.count("mem://x.cfg.new.tmp"), 0u);
}

// No temporary exists to clean up, and removing one here would throw exception_io_not_found; the
// caller must still see the sharing violation that stopped the open.
TEST_F(Filesystem, RewriteReportsTheOpenFailureWhenNoTemporaryWasMade) {
    mem_filesystem::failure = mem_filesystem::sharing;
    mem_filesystem::fail_open_times = -1;
    auto fs = filesystem::g_get_interface("mem://y.cfg");
    EXPECT_THROW(fs->rewrite_file("mem://y.cfg", "n", 1), exception_io_sharing_violation);
}

// Removing or moving a path that is not in the table throws exception_io_not_found here, so a
// rewrite has to accept that there is no old target.
TEST_F(Filesystem, RewriteCreatesAMissingTarget) {
    auto fs = filesystem::g_get_interface("mem://new.cfg");
    fs->rewrite_file("mem://new.cfg", "abc", 3);
    EXPECT_EQ(mem_filesystem::files.at("mem://new.cfg").first, "abc");
}

TEST_F(Filesystem, FileNameAndExtensionThroughThePathsSystem) {
    // A system without the extension names files after the last backslash.
    EXPECT_EQ(filesystem::g_get_file_name("mem://dir\\Song.FLAC"), "Song.FLAC");
    // The extension comes without its dot and in the case it was written in.
    EXPECT_EQ(filesystem::g_get_extension("mem://dir\\Song.FLAC"), "FLAC");
    // Nobody claims the path: the name part up to the query.
    EXPECT_EQ(filesystem::g_get_file_name("nope://h/a.mp3?x=1"), "a.mp3");
}

} // namespace
