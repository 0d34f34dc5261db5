/*
 * Tests the local file system on a real temporary folder: which paths it claims, how it rewrites
 * them, and how it creates, lists, moves, copies, replaces and removes items. The fixture turns
 * names relative to its folder into URLs for the calls under test, while results are mostly
 * checked through the standard library or system calls, so the code is not judged by its own
 * answers. Special files, a process killed in the middle of a rewrite and read-only items are set
 * up with POSIX calls. Permissions are reset after each test so that the folder can be deleted.
 */
#include "player/filesystems/local_filesystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sdk/filesystem/filesystem_item.h"
#include "sdk/testing/captured_console.h"
#include "sdk/tests/support/fs_test_core.h"

using namespace tamberlyne_io;
namespace stdfs = std::filesystem;

namespace {

std::string read_text(const std::string& path) {
    // Stream buffer iterators keep white space and line ends, which formatted reading would skip.
    // A missing file also yields an empty string, so a check for emptiness would not prove that
    // the file exists.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class LocalFilesystem : public ::testing::Test {
protected:
    void SetUp() override {
        fs_test::install();
        char pattern[] = "/tmp/tam-local-fs-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override {
        // The iterator enters a folder only when it is advanced, which is after the permissions of
        // that folder have been opened.
        for (auto& entry : stdfs::recursive_directory_iterator(root))
            ::chmod(entry.path().c_str(), 0755);
        stdfs::remove_all(root);
    }
    // An empty name gives the root folder itself, with a trailing slash.
    std::string url(const std::string& rel) const { return "file://" + root + "/" + rel; }
    void write(const std::string& rel, const std::string& text) const {
        std::ofstream(root + "/" + rel) << text;
    }
    std::vector<std::string> list(const std::string& rel, unsigned flags) {
        std::vector<std::string> names;
        filesystem::g_list(
            fs.get_ptr(), url(rel).c_str(),
            [&](const char* p, const t_filestats2& s) {
                // Folders get a trailing slash so that the expected lists also show the kind of
                // each entry.
                names.push_back(stdfs::path(p).filename().string() + (s.is_folder() ? "/" : ""));
            },
            flags, g_abort_dummy);
        // The system returns directory entries in no fixed order, so they are sorted before they
        // are compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    filesystem::ptr fs = local_filesystem_get();
    std::string root;
};

// A bare file name is claimed, but a relative path with a folder in it is not, nor is a name with
// a pipe character or another scheme.
TEST(LocalPaths, WhichPathsAreClaimed) {
    local_filesystem& local = static_cast<local_filesystem&>(*local_filesystem_get());
    struct row {
        const char* path;
        bool ours;
    } rows[] = {
        {"file:///home/a.mp3", true},    {"/home/a.mp3", true}, {"a.mp3", true},
        {"http://h/a.mp3", false},       {"dir/a.mp3", false},  {"a|b", false},
        {"unpack://zip|3|abc|m", false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(local.is_our_path(r.path), r.ours) << r.path;
    zcl::stringLite out;
    EXPECT_TRUE(local.get_display_path("file:///home/a.mp3", out));
    EXPECT_EQ(out, "/home/a.mp3");
    // False means that there was nothing to convert, since the path is already in the form shown
    // to users.
    EXPECT_FALSE(local.get_display_path("/home/a.mp3", out));
    // The scheme is matched without regard to case, while the path after it keeps its own.
    auto native = local.get_native_path("FILE:///x/a", g_abort_dummy);
    ASSERT_TRUE(native.is_valid());
    EXPECT_STREQ(native->c_str(), "/x/a");
    EXPECT_TRUE(local.get_native_path("ftp://h/a", g_abort_dummy).is_empty());
}

TEST(LocalPaths, CanonicalFormIsNormalisedAndAbsolute) {
    zcl::stringLite out;
    // The folder does not exist, so normalising must work without the item on disk. The single dot
    // is dropped and "x/.." cancels out, which leaves "/no-such/y.flac".
    ASSERT_TRUE(local_make_canonical("file:///no-such/./x/../y.flac", out));
    EXPECT_EQ(out, "file:///no-such/y.flac");
    EXPECT_FALSE(local_make_canonical("http://h/x", out));
}

TEST(LocalPaths, RelativeFormsStayInsideTheBaseFolder) {
    local_filesystem& local = static_cast<local_filesystem&>(*local_filesystem_get());
    zcl::stringLite out;
    // The base is the folder of the playlist, not the playlist itself: "/m/" is cut from
    // "/m/Sub/a.mp3" and "Sub/a.mp3" remains after the scheme.
    ASSERT_TRUE(local.relative_path_create("file:///m/Sub/a.mp3", "file:///m/list.m3u8", out));
    EXPECT_EQ(out, "file://Sub/a.mp3");
    EXPECT_FALSE(local.relative_path_create("file:///o/a.mp3", "file:///m/list.m3u8", out));
    // Names are case-sensitive here: another case is another folder.
    EXPECT_FALSE(local.relative_path_create("file:///M/a.mp3", "file:///m/list.m3u8", out));
    // Parsing joins the relative part to the folder of whichever playlist is given, so a moved
    // list finds files that moved along with it.
    ASSERT_TRUE(local.relative_path_parse("file://Sub/a.mp3", "file:///d/l.m3u8", out));
    EXPECT_EQ(out, "file:///d/Sub/a.mp3");
}

TEST_F(LocalFilesystem, FoldersAlreadyThereAndNotEmpty) {
    filesystem::g_create_directory(url("d").c_str(), g_abort_dummy);
    EXPECT_THROW(filesystem::g_create_directory(url("d").c_str(), g_abort_dummy),
                 exception_io_already_exists);
    filesystem_v2::ptr v2;
    ASSERT_TRUE(fs.service_query_t(v2));
    // Starts as true to show that the call writes false when the folder is already there. Unlike
    // g_create_directory, this form reports that case without throwing.
    bool created = true;
    EXPECT_FALSE(v2->make_directory(url("d").c_str(), g_abort_dummy, &created));
    EXPECT_FALSE(created);
    write("d/x", "1");
    EXPECT_THROW(filesystem::g_remove(url("d").c_str(), g_abort_dummy), exception_io_directory_not_empty);
    // Removal does not descend into folders, so the content has to go before the folder can.
    filesystem::g_remove(url("d/x").c_str(), g_abort_dummy);
    filesystem::g_remove(url("d").c_str(), g_abort_dummy);
    EXPECT_THROW(filesystem::g_remove(url("d").c_str(), g_abort_dummy), exception_io_not_found);
}

TEST_F(LocalFilesystem, ReadOnlyItemsAreNotRemoved) {
    write("ro", "1");
    ::chmod((root + "/ro").c_str(), 0444);
    // On POSIX systems deleting a file depends on the permissions of its folder, not on its own,
    // so this refusal needs a check of the item before the delete.
    EXPECT_THROW(filesystem::g_remove(url("ro").c_str(), g_abort_dummy), exception_io_denied_readonly);
    EXPECT_TRUE(stdfs::exists(root + "/ro"));
}

TEST_F(LocalFilesystem, ListingSkipsDotsAndHidesDotFilesUnlessAsked) {
    write("a.txt", "1");
    write(".hidden", "1");
    stdfs::create_directory(root + "/sub");
    EXPECT_EQ(list("", listMode_files | listMode_folders), (std::vector<std::string>{"a.txt", "sub/"}));
    // With this mask the dot file is listed too, but the entries "." and ".." still are not.
    EXPECT_EQ(list("", 7), (std::vector<std::string>{".hidden", "a.txt", "sub/"}));
    EXPECT_EQ(list("", listMode_files), (std::vector<std::string>{"a.txt"}));
    EXPECT_EQ(list("", listMode_folders), (std::vector<std::string>{"sub/"}));
    EXPECT_TRUE(list("sub", 7).empty());
    EXPECT_THROW(list("missing", 7), exception_io_not_found);
    // Listing a regular file fails in the same way as listing a missing folder.
    EXPECT_THROW(list("a.txt", 7), exception_io_not_found);
}

// A named pipe with no writer would block open() for good; the open must be
// refused at once. Should it block, the test writes to the pipe itself so
// that it fails instead of hanging.
TEST_F(LocalFilesystem, NamedPipesAndSocketsAreNeverOpened) {
    ASSERT_EQ(::mkfifo((root + "/fifo.wav").c_str(), 0644), 0);
    for (const t_open_mode mode : {open_mode_read, open_mode_write_existing, open_mode_write_new}) {
        SCOPED_TRACE(int(mode));
        // Run on another thread so that a blocked open can be noticed. An exception thrown there
        // is stored in the future and thrown again by get() below.
        auto opening = std::async(std::launch::async, [&] {
            file_ptr f;
            filesystem::g_open(f, url("fifo.wav").c_str(), mode, g_abort_dummy);
        });
        if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // On Linux, opening a pipe for both reading and writing does not block and supplies
            // both ends at once, so it frees an open that waits for either.
            const int unblock = ::open((root + "/fifo.wav").c_str(), O_RDWR);
            // The pipe stays open until the other thread has finished, or that thread could lose
            // the partner it was waiting for.
            opening.wait();
            ::close(unblock);
            FAIL() << "open() blocked on a named pipe";
        }
        EXPECT_THROW(opening.get(), exception_io_denied);
    }
    // A regular file still opens, reads block again after the check.
    write("a.wav", "RIFF");
    file_ptr f;
    filesystem::g_open(f, url("a.wav").c_str(), open_mode_read, g_abort_dummy);
    char head[4];
    EXPECT_EQ(f->read(head, 4, g_abort_dummy), 4u);
}

TEST_F(LocalFilesystem, ListingSkipsNamedPipesWithOneConsoleLineEach) {
    service_ptr_t<tam_testing::captured_console> console =
        new service_impl_t<tam_testing::captured_console>();
    // The same object is registered under its interface and kept under its own type, so the test
    // can take the captured lines from it later.
    fs_test::install().add<console_sink>(service_ptr_t<console_sink>(console.get_ptr()));
    const bool were_available = services_available.exchange(true);
    write("a.wav", "1");
    ASSERT_EQ(::mkfifo((root + "/fifo.wav").c_str(), 0644), 0);
    EXPECT_EQ(list("", listMode_files | listMode_folders), (std::vector<std::string>{"a.wav"}));
    const std::vector<std::string> lines = console->take();
    // Restored before the assertion, because a failing ASSERT leaves the function at once and
    // later tests would see the changed flag.
    services_available = were_available;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(root + "/fifo.wav"), std::string::npos) << lines[0];
}

TEST_F(LocalFilesystem, MoveRefusesAnExistingTargetAndOverwriteReplacesIt) {
    write("a", "A");
    write("b", "B");
    EXPECT_THROW(filesystem::g_move(url("a").c_str(), url("b").c_str(), g_abort_dummy),
                 exception_io_already_exists);
    // Uses the same pair again, so the refused move above must have left the source in place.
    fs->move_overwrite_(url("a").c_str(), url("b").c_str(), g_abort_dummy);
    EXPECT_EQ(read_text(root + "/b"), "A");
    EXPECT_FALSE(stdfs::exists(root + "/a"));
}

TEST_F(LocalFilesystem, StatsOfFilesAndFolders) {
    write("f", "12345");
    stdfs::create_directory(root + "/d");
    const t_filestats2 f =
        filesystem::g_get_stats2(fs.get_ptr(), url("f").c_str(), stats2_all, g_abort_dummy);
    EXPECT_EQ(f.m_size, 5u);
    EXPECT_FALSE(f.is_folder());
    EXPECT_NE(f.m_timestamp, 0u);
    // This asks whether the two attributes are known, not whether they are set: both bits must be
    // present in the mask of valid attributes.
    EXPECT_EQ(f.m_attribs_valid & (attr_remote | attr_network), attr_remote | attr_network);
    EXPECT_TRUE(
        filesystem::g_get_stats2(fs.get_ptr(), url("d").c_str(), stats2_folder, g_abort_dummy).is_folder());
    EXPECT_THROW(filesystem::g_get_stats2(fs.get_ptr(), url("none").c_str(), stats2_all, g_abort_dummy),
                 exception_io_not_found);
    EXPECT_TRUE(filesystem::g_exists(url("f").c_str(), g_abort_dummy));
    EXPECT_FALSE(filesystem::g_exists(url("none").c_str(), g_abort_dummy));
    file_ptr out;
    // A mode that is not accepted counts as a mistake of the caller, so the exception is not one
    // of the input and output errors.
    EXPECT_THROW(fs->open(out, url("f").c_str(), static_cast<t_open_mode>(3), g_abort_dummy),
                 zcl::exception_invalid_params);
}

TEST_F(LocalFilesystem, RewriteLeavesNoTemporaryAndKeepsTheTargetOnFailure) {
    write("x.cfg", "old");
    fs->rewrite_file(url("x.cfg").c_str(), "new", 3);
    EXPECT_EQ(read_text(root + "/x.cfg"), "new");
    EXPECT_FALSE(stdfs::exists(root + "/x.cfg.new.tmp"));
    // The callback writes part of the new text and then fails. Its exception must reach the
    // caller, the target must keep the earlier text and the temporary file beside it must be gone.
    EXPECT_THROW(fs->rewrite_file(url("x.cfg").c_str(), g_abort_dummy, 0.1,
                                  [](file_ptr f) {
                                      f->write("partial", 7, g_abort_dummy);
                                      throw exception_io_device_full();
                                  }),
                 exception_io_device_full);
    EXPECT_EQ(read_text(root + "/x.cfg"), "new");
    EXPECT_FALSE(stdfs::exists(root + "/x.cfg.new.tmp"));
}

TEST_F(LocalFilesystem, RewriteKilledHalfWayLeavesTheOldFile) {
    write("x.cfg", "old");
    int ready[2];
    // Created before the fork so that both processes share it.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        fs->rewrite_file(url("x.cfg").c_str(), g_abort_dummy, 0.5, [&](file_ptr f) {
            // The ready byte is sent after this write, so the parent cannot kill the child before
            // the new text has been started. The pause then keeps the rewrite from completing.
            f->write("half of the new", 15, g_abort_dummy);
            (void)!::write(ready[1], "r", 1);
            ::pause();
        });
        ::_exit(0);
    }
    char c;
    // Blocks until the child reports that it is in the middle of the rewrite, which makes the
    // moment of the kill independent of timing.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // Confirms that the child died from the signal and did not leave through _exit. SIGKILL cannot
    // be caught, so no cleanup ran and the old text survives only if the target was not touched
    // before the end.
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(read_text(root + "/x.cfg"), "old");
}

TEST_F(LocalFilesystem, CreateFileWithNewNameModePicksTheNextFreeName) {
    write("a.txt", "1");
    write("a (1).txt", "1");
    fsItemFolder::ptr folder = findFolderForPath(fs, url("").c_str(), g_abort_dummy);
    // The plain name and "a (1).txt" are taken, so the second attempt wins. The number goes before
    // the extension, or at the end of a name without one, as in "song (3)".
    fsItemFile::ptr made = folder->createFile("a.txt", fileConflictNewName, g_abort_dummy);
    EXPECT_STREQ(made->shortName()->c_str(), "a (2).txt");
    EXPECT_TRUE(stdfs::exists(root + "/a (2).txt"));
    EXPECT_THROW(folder->createFile("a.txt", fileConflictFail, g_abort_dummy), exception_io_already_exists);
    // Overwrite mode returns an item for the existing file but does not empty it, as the unchanged
    // text shows.
    fsItemFile::ptr existing = folder->createFile("a.txt", fileConflictOverwrite, g_abort_dummy);
    EXPECT_EQ(read_text(root + "/a.txt"), "1");
    EXPECT_EQ(fsItemNameForAttempt("song", 3), "song (3)");
    (void)existing;
}

TEST_F(LocalFilesystem, FolderTreesCopyAndMove) {
    stdfs::create_directories(root + "/src/inner");
    write("src/one", "1");
    write("src/inner/two", "22");
    stdfs::create_directory(root + "/dst");
    fsItemFolder::ptr src = findFolderForPath(fs, url("src").c_str(), g_abort_dummy);
    fsItemFolder::ptr dst = findFolderForPath(fs, url("dst").c_str(), g_abort_dummy);
    src->copyTo(dst.get_ptr(), "copy", fileConflictFail, g_abort_dummy);
    EXPECT_EQ(read_text(root + "/dst/copy/inner/two"), "22");
    // Listing covers one level: "one" is counted here, while "inner/two" is not.
    EXPECT_EQ(src->listContents(listMode_files, g_abort_dummy)->count(), 1u);
    EXPECT_EQ(src->listContents(listMode_folders, g_abort_dummy)->count(), 1u);

    fsItemFile::ptr one = findFileForPath(fs, url("src/one").c_str(), g_abort_dummy);
    struct stat before;
    ASSERT_EQ(::stat((root + "/src/one").c_str(), &before), 0);
    one->moveTo(dst.get_ptr(), "one", fileConflictFail, g_abort_dummy);
    struct stat moved;
    ASSERT_EQ(::stat((root + "/dst/one").c_str(), &moved), 0);
    // An inode number stays the same when a file is renamed within one volume, whereas a copy
    // would get a new one.
    EXPECT_EQ(moved.st_ino, before.st_ino); // moved, not copied

    // The tree still holds "inner/two" at this point, so the removal has to work from the inside
    // out.
    src->removeRecur(g_abort_dummy);
    EXPECT_FALSE(stdfs::exists(root + "/src"));
}

TEST_F(LocalFilesystem, CopyKeepsContentAndTimes) {
    write("a", "content");
    // A time far in the past cannot be mistaken for the moment at which the copy is made.
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, (root + "/a").c_str(), times, 0);
    filesystem::g_copy(url("a").c_str(), url("b").c_str(), g_abort_dummy);
    EXPECT_EQ(read_text(root + "/b"), "content");
    struct stat st;
    ::stat((root + "/b").c_str(), &st);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    // An empty source gives no data to write, yet the target must still be created; file_size
    // throws if it is missing.
    write("empty", "");
    filesystem::g_copy(url("empty").c_str(), url("empty2").c_str(), g_abort_dummy);
    EXPECT_EQ(stdfs::file_size(root + "/empty2"), 0u);
}

TEST_F(LocalFilesystem, FreeSpaceIsKnown) {
    filesystem_v3::ptr v3;
    // Free space belongs to a later interface, so the object must be queried for it first.
    ASSERT_TRUE(fs.service_query_t(v3));
    const t_filesystem_free_space space = v3->get_free_space(url("").c_str(), g_abort_dummy);
    EXPECT_NE(space.total_bytes, UINT64_MAX);
    EXPECT_LE(space.available_bytes, space.total_bytes);
}

} // namespace
