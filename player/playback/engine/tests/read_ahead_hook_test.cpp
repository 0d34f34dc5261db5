// The read-ahead hook on real local files, a remote test file system and
// files held locked by another process.
#include "player/playback/engine/read_ahead_hook_impl.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "player/core/services/async_task_manager.h"
#include "player/playback/tests/support/playback_test_env.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/exceptions.h"
#include "sdk/filesystem/file_handle.h"
#include "sdk/filesystem/filesystem.h"

using namespace tamberlyne_io;

namespace {

// A memory file that says it comes from far away.
class remote_memory_file : public reader_membuffer_simple {
public:
    explicit remote_memory_file(std::string bytes) : m_bytes(std::move(bytes)) {}
    // The pointer stays good for the life of the file, as m_bytes is not changed after
    // construction.
    const void* get_buffer() override { return m_bytes.data(); }
    std::size_t get_buffer_size() override { return m_bytes.size(); }
    bool is_remote() override { return true; }
    // Denied although the bytes do sit in memory: the tests recognise a file the hook has loaded
    // by this flag, so the source must not raise it itself.
    bool is_in_memory() override { return false; }

private:
    std::string m_bytes;
};

// Used by the tests directly and by the file system below, so wrap_file and open_file are both
// given the same kind of file.
file_ptr remote_file(std::string bytes) {
    return static_cast<file*>(
        static_cast<file_v2*>(new service_impl_t<remote_memory_file>(std::move(bytes))));
}

// Claims "remotetest://" paths; every file it opens holds "remote bytes".
class remote_test_filesystem : public filesystem {
public:
    bool get_canonical_path(const char*, zcl::string_base&) override { return false; }
    bool is_our_path(const char* path) override { return filesystem::has_scheme(path, "remotetest"); }
    bool get_display_path(const char*, zcl::string_base&) override { return false; }
    void open(file_ptr& out, const char*, t_open_mode, abort_callback&) override {
        // Counted so that a test can tell that the hook opened a path once and did not open it
        // again for buffering.
        ++opens;
        out = remote_file("remote bytes");
    }
    // The calls that would change something, and get_stats, throw, so a hook that relied on them
    // would meet an exception here.
    void remove(const char*, abort_callback&) override { throw exception_io_denied(); }
    void move(const char*, const char*, abort_callback&) override { throw exception_io_denied(); }
    bool is_remote(const char*) override { return true; }
    void get_stats(const char*, t_filestats&, bool&, abort_callback&) override {
        throw exception_io_denied();
    }
    void create_directory(const char*, abort_callback&) override { throw exception_io_denied(); }
    void list_directory(const char*, directory_callback&, abort_callback&) override {}
    bool supports_content_types() override { return false; }
    int opens = 0;
};

// Starts from the beginning wherever the file was left. A short read is not taken for the end;
// only a read of zero bytes is. Appending by count keeps null bytes in the content.
std::string read_all(file& f) {
    std::string out;
    char buffer[65536];
    f.seek(0, g_abort_dummy);
    for (;;) {
        const std::size_t n = f.read(buffer, sizeof buffer, g_abort_dummy);
        if (n == 0) return out;
        out.append(buffer, n);
    }
}

// A read-ahead worker holds a task token until its thread has ended, which
// can be after the test that made it; as the program does before it exits,
// the tests wait for every token before the manager goes away.
class task_drain : public ::testing::Environment {
public:
    void TearDown() override { async_task_manager_impl::program().begin_shutdown_and_wait(); }
};
// Runs during static initialisation, which puts the registration ahead of the test run. gtest
// takes ownership of the object and calls TearDown after the last test, so it must not be deleted
// here.
const auto* const g_task_drain = ::testing::AddGlobalTestEnvironment(new task_drain);

class ReadAheadHook : public ::testing::Test {
protected:
    ReadAheadHook() {
        // The registry and remote_fs refer to the same object, which is how a test can read its
        // opens counter after going through the hook.
        playback_test::core().add<filesystem>(service_ptr_t<filesystem>(remote_fs.get_ptr()));
        playback_test::core().add<read_ahead_hook>(new service_impl_t<tlyn::read_ahead_hook_impl>());
        // The read-ahead worker is a background task of the program.
        playback_test::core().add(async_task_manager::class_guid, &async_task_manager_impl::program());
    }
    // The pattern shifts by one with every 4096 bytes: byte 0 is 0 and byte 4096 is 1. Without the
    // second term it would repeat every 256 bytes, and a block delivered from the wrong place
    // could go unnoticed.
    std::string local(const char* name, std::size_t size) {
        std::string content(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            content[i] = static_cast<char>(i * 7 + i / 4096);
        return env.write_file(name, content);
    }
    file_ptr open_local(const std::string& path) { return filesystem::g_open_read(path.c_str(), abort); }
    // The buffering settings count in KB while plans and wrap_file count in bytes: 64 written here
    // appears as 65536 in a plan.
    void set(const char* key, int64_t kb) { env.store->setConfigInt(key, kb); }

    // Declared first and therefore destroyed last, after the file system and the abort object are
    // released.
    playback_test::scope env;
    service_ptr_t<remote_test_filesystem> remote_fs = new service_impl_t<remote_test_filesystem>();
    abort_callback_impl abort;
};

TEST_F(ReadAheadHook, DefaultSettingsBufferRemoteFilesOnly) {
    file_ptr remote = remote_file("far away");
    // The default for remote files is 2048 KB, which makes 2097152 bytes.
    EXPECT_EQ(tlyn::read_ahead_hook_impl::plan(*remote, abort),
              (tlyn::read_ahead_plan{tlyn::read_ahead_plan::read_ahead, 2097152}));
    file_ptr wrapped = read_ahead_hook::get()->wrap_file(remote, 0, abort);
    // A different pointer is the sign that the hook put a buffer in front; getting the same one
    // back means it left the file alone.
    EXPECT_NE(wrapped.get_ptr(), remote.get_ptr());
    EXPECT_EQ(read_all(*wrapped), "far away");

    file_ptr plain = open_local(local("a.bin", 1000));
    // A plan built without arguments stands for no buffering.
    EXPECT_EQ(tlyn::read_ahead_hook_impl::plan(*plain, abort), tlyn::read_ahead_plan{});
    EXPECT_EQ(read_ahead_hook::get()->wrap_file(plain, 0, abort).get_ptr(), plain.get_ptr());
}

TEST_F(ReadAheadHook, LocalFilesUpToTheFullBufferLimitAreLoadedIntoMemory) {
    set("buffering.fullBufferUpToKB", 10240);
    // The limit of 10240 KB is 10 MiB, so 8 MiB (8192 KB) falls under it and 12 MiB (12288 KB)
    // over it.
    const std::string small = local("8.bin", 8 << 20);
    const std::string large = local("12.bin", 12 << 20);

    file_ptr f = open_local(small);
    file_ptr loaded = read_ahead_hook::get()->wrap_file(f, 0, abort);
    EXPECT_TRUE(loaded->is_in_memory());
    EXPECT_EQ(read_all(*loaded), playback_test::file_content(small));

    f = open_local(large);
    // Too large to load, and with no local read-ahead set there is nothing else to apply, so the
    // file comes back as it went in.
    EXPECT_EQ(read_ahead_hook::get()->wrap_file(f, 0, abort).get_ptr(), f.get_ptr());

    // With a local read-ahead set, the large file gets that instead.
    set("buffering.readAhead.local", 64);
    EXPECT_EQ(tlyn::read_ahead_hook_impl::plan(*f, abort),
              (tlyn::read_ahead_plan{tlyn::read_ahead_plan::read_ahead, 65536}));
    file_ptr buffered = read_ahead_hook::get()->wrap_file(f, 0, abort);
    EXPECT_FALSE(buffered->is_in_memory());
    EXPECT_EQ(read_all(*buffered).size(), std::size_t(12) << 20);
}

TEST_F(ReadAheadHook, AnExplicitSizeWrapsEveryFile) {
    set("buffering.readAhead.remote", 0);
    set("buffering.fullBufferUpToKB", 10240);
    // The settings above would treat these two differently: remote read-ahead is at 0, and the
    // 3-byte local file is small enough to be loaded. The size passed to wrap_file overrides both,
    // so each gets a read-ahead buffer.
    for (file_ptr f : {remote_file("xyz"), open_local(local("b.bin", 3))}) {
        file_ptr wrapped = read_ahead_hook::get()->wrap_file(f, 65536, abort);
        EXPECT_NE(wrapped.get_ptr(), f.get_ptr());
        EXPECT_FALSE(wrapped->is_in_memory());
        EXPECT_EQ(read_all(*wrapped).size(), 3u);
    }
}

TEST_F(ReadAheadHook, OpenFileOpensOnlyWhatIsToBeBuffered) {
    // open_file reports through this pointer: it stays empty when the hook has nothing to buffer,
    // and the caller is then left to open the path itself.
    file_ptr f;
    read_ahead_hook::get()->open_file(f, "remotetest://host/a", abort);
    ASSERT_TRUE(f.is_valid());
    EXPECT_EQ(remote_fs->opens, 1);
    EXPECT_EQ(read_all(*f), "remote bytes");

    // Local files under default settings stay unopened; a path nobody claims
    // is left alone.
    file_ptr none;
    read_ahead_hook::get()->open_file(none, local("c.bin", 10).c_str(), abort);
    EXPECT_TRUE(none.is_empty());
    read_ahead_hook::get()->open_file(none, "nosuchscheme://x", abort);
    EXPECT_TRUE(none.is_empty());

    set("buffering.fullBufferUpToKB", 1);
    // 10 bytes lie within the 1 KB limit, so the same call that left c.bin unopened now opens and
    // loads the file.
    read_ahead_hook::get()->open_file(none, local("d.bin", 10).c_str(), abort);
    ASSERT_TRUE(none.is_valid());
    EXPECT_TRUE(none->is_in_memory());
}

// A child process that holds an exclusive lock on path for the time given;
// returns once the lock is taken.
pid_t lock_in_child(const std::string& path, double seconds) {
    // The pipe carries one byte from the child once the lock is held, so the caller never races
    // against the child's start.
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        // Does not block: if someone else has the lock, the child leaves without writing. No
        // unlock is needed later, as the lock goes when the child exits and its descriptor closes.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) ::_exit(1);
        const char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        ::usleep(static_cast<useconds_t>(seconds * 1e6));
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte;
    // Blocks until the byte arrives or the pipe ends. A child that failed gives end of file, a
    // result of 0, but only because the parent has closed its own write end first.
    const bool locked = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!locked) {
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    // Still running at this point; the caller has to wait for it, or kill it and then wait.
    return child;
}

TEST_F(ReadAheadHook, LockedLocalFileOpensOnceReleasedWithinHalfASecond) {
    // Loaded into memory, the file is let go of as soon as it opened.
    set("buffering.fullBufferUpToKB", 1);
    const std::string path = local("locked.bin", 100);

    // 0.2 seconds is shorter than the half second the hook keeps trying, so the open succeeds
    // after a delay.
    const pid_t brief = lock_in_child(path, 0.2);
    ASSERT_GT(brief, 0);
    file_ptr f;
    read_ahead_hook::get()->open_file(f, path.c_str(), abort);
    // Being in memory matters for the next step too: if f still held the file, the second child
    // could fail to get its exclusive lock.
    EXPECT_TRUE(f.is_valid() && f->is_in_memory());
    int status = 0;
    ::waitpid(brief, &status, 0);

    // 2 seconds outlast the hook's patience by far, so the open gives up with a sharing violation
    // while the child still holds the lock.
    const pid_t held = lock_in_child(path, 2.0);
    ASSERT_GT(held, 0);
    file_ptr g;
    EXPECT_THROW(read_ahead_hook::get()->open_file(g, path.c_str(), abort), exception_io_sharing_violation);
    ::kill(held, SIGKILL);
    ::waitpid(held, &status, 0);
}

} // namespace
