/*
 * Runs the SMB filesystem and the folder probe against real servers: a private smbd that is
 * configured, launched and stopped here, and nginx and lighttpd for web folders. The SMB fixture
 * starts one smbd for its whole suite, and if that fails its tests are skipped with the recorded
 * reason. Probe reports are collected under a lock while the test's own thread runs the
 * main-thread queue that the probe depends on. The remaining tests check URL handling without a
 * server and start this program again as a child without a working network.
 */
#include "player/filesystems/net/smb_filesystem.h"

#include "foundation/kv/tests/support/net_peers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <sched.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "platform/system/leak_suppressions.h"
#include "player/filesystems/net/folder_probe.h"
#include "player/filesystems/net/net_credentials.h"
#include "player/filesystems/tests/support/net_test_support.h"
#include "sdk/service/exceptions.h"
#include "sdk/threads/main_thread_timer.h"
#include "sdk/testing/thread_per_run_pool.h"
#include "sdk/tests/support/sdk_test_services.h"

extern char** environ;

namespace {

using namespace tamberlyne_io;
namespace fs = std::filesystem;

// The constant exists for the side effect of its initialiser, which runs before the tests do.
const bool registered = nettest::registerStore();
service_factory_single_t<nettest::capturedConsole, console_sink> g_console;
// The main thread's queue, run by the probe tests.
service_factory_single_t<sdk_test::held_queue> g_main_queue;
// The background pool: one thread per run, joined when the program ends.
service_factory_single_t<tam_testing::thread_per_run_pool> g_pool;

// The space is deliberate: it has to be percent-encoded in a URL, so account() spells the same
// password a%20b. Change both together.
const char* const password = "a b";

// Runs a program found through PATH with input on its stdin and its stdout discarded; stderr is
// inherited. Returns the exit code, or -1 if the pipe or the spawn failed or a signal ended the
// program. Exit codes are 0 to 255, so -1 cannot be mistaken for one.
int run_command(std::vector<std::string> args, const std::string& input = {}) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
    // Without this the child would hold the write end of its own stdin and never see end of file.
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // argv points into the strings of args, which is a by-value parameter so that they are
    // writable and outlive the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[0]);
    if (rc != 0) {
        ::close(pipe_fds[1]);
        return -1;
    }
    // The write end is closed before the wait: a child that reads to the end of its input would
    // otherwise never exit, and waitpid would never return. The inputs passed here are a few
    // bytes, so one write is enough.
    if (!input.empty()) (void)!::write(pipe_fds[1], input.data(), input.size());
    ::close(pipe_fds[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// useradd and userdel fail while another program (a test run in parallel)
// holds the account files' lock: tried again while that is the reason.
bool run_locked(const std::vector<std::string>& args) {
    // 100 tries with 100 ms between them give up after about ten seconds, plus the time the
    // commands take.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int rc = run_command(args);
        if (rc == 0) return true;
        // Only exit codes 1 and 10 are tried again. Any other result, including -1 for a command
        // that could not be run, fails at once.
        if (rc != 1 && rc != 10) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Binding to port 0 makes the kernel choose an unused port, which getsockname then reads back. The
// socket is closed before smbd binds, so the port is only free for the moment; start() copes with
// losing it.
int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(s);
    return ntohs(address.sin_port);
}

// Tells whether anything accepts connections on the port, not who does. That is why start() also
// asks kvtest::listensHere with smbd's pid.
bool port_answers(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return ok;
}

// A private smbd on loopback with one share "s" and one user, for the
// whole test program.
class smb_server {
public:
    // Prepares the share, the configuration, the system user and the Samba password in that order,
    // then launches smbd. smbpasswd needs both the configuration, which names the password
    // database, and an existing system user. On false, reason says why, and stop() must still be
    // called because the user may already have been added.
    bool start() {
        if (::geteuid() != 0) {
            reason = "the SMB tests add a system user and need root";
            return false;
        }
        if (run_command({"sh", "-c", "command -v smbd && command -v smbpasswd"}) != 0) {
            reason = "smbd is not installed";
            return false;
        }
        // smbd reads the share with the rights of the connected user, not of root, so the folders
        // on the way need 0755 and the files 0644.
        const std::string dir = folder.path();
        ::chmod(dir.c_str(), 0755);
        for (const char* sub : {"lock", "state", "cache", "private", "pid", "ncalrpc", "share", "share/sub"})
            fs::create_directories(dir + "/" + sub);
        share = dir + "/share";
        ::chmod(share.c_str(), 0755);
        ::chmod((share + "/sub").c_str(), 0755);
        // The fixed seed gives the same 5 MiB in each run, and the lack of a pattern makes a block
        // that is misplaced or read twice show up in the comparison.
        std::mt19937 random(41);
        big.resize(5 * 1024 * 1024);
        for (char& c : big) c = char(random());
        write_file("big.bin", big);
        write_file("a.txt", "hello");
        write_file(".hidden", "secret");
        // The process id keeps the account names of test programs running in parallel apart.
        user = "tamsmb" + std::to_string(::getpid());
        config = dir + "/smb.conf";
        write_config(dir);
        if (!run_locked({"useradd", "-M", "-N", "-s", "/usr/sbin/nologin", user})) {
            reason = "useradd failed";
            return false;
        }
        user_added = true;
        // With -s smbpasswd reads the new password from stdin, where it expects it twice.
        if (run_command({"smbpasswd", "-c", config, "-a", "-s", user},
                        std::string(password) + "\n" + password + "\n") != 0) {
            reason = "smbpasswd failed";
            return false;
        }
        // A few tries: the free port may go to another test program's server
        // between the choice and smbd's bind.
        for (int attempt = 0; attempt < 5; ++attempt) {
            // The first attempt uses the port written above, before smbpasswd ran; each later one
            // picks a new port.
            if (attempt > 0) write_config(dir);
            if (launch() && kvtest::listensHere(pid, static_cast<unsigned>(port))) return true;
            // Pid 0 with another reason means that smbd could not be spawned at all, which a new
            // port would not change. An smbd that exited, never opened its port or does not own
            // the port is cleaned up and tried again.
            if (pid == 0 && reason != "smbd exited") return false;
            stop_server();
        }
        reason = "smbd did not get a port of its own";
        return false;
    }

    // A fresh free port in the configuration.
    void write_config(const std::string& dir) {
        port = free_port();
        // Samba's own state goes under the temporary folder, so a Samba installed on the machine
        // is neither read nor changed. The file must be closed before smbpasswd or smbd is
        // started, or they could read an incomplete one.
        std::ofstream conf(config);
        conf << "[global]\n"
             << "smb ports = " << port << "\n"
             << "interfaces = lo\nbind interfaces only = yes\n"
             << "lock directory = " << dir << "/lock\n"
             << "state directory = " << dir << "/state\n"
             << "cache directory = " << dir << "/cache\n"
             << "private dir = " << dir << "/private\n"
             << "pid directory = " << dir << "/pid\n"
             << "ncalrpc dir = " << dir << "/ncalrpc\n"
             << "passdb backend = tdbsam:" << dir << "/private/passdb.tdb\n"
             << "log file = " << dir << "/log.%m\n"
             << "server role = standalone server\nmap to guest = Never\n"
             << "load printers = no\nprinting = bsd\nprintcap name = /dev/null\ndisable spoolss = yes\n"
             << "disable netbios = yes\n"
             << "[s]\npath = " << share << "\nread only = yes\nguest ok = no\n";
        conf.close();
    }

    // Starts smbd and waits until its port answers. After a false return pid shows what is left to
    // do: 0 when smbd exited and was already reaped, still the child's id when the port never
    // opened, in which case stop_server() has to end it.
    bool launch() {
        std::vector<std::string> args = {"smbd", "--foreground", "--no-process-group", "-s", config};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // Its own process group, so that the test can stop smbd and every
        // connection process at once.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group whose id is the child's own pid, which is what makes
        // kill(-pid) reach all of it.
        posix_spawnattr_setpgroup(&attr, 0);
        const int rc = posix_spawnp(&pid, "smbd", nullptr, &attr, argv.data(), environ);
        posix_spawnattr_destroy(&attr);
        if (rc != 0) {
            reason = "smbd did not start";
            return false;
        }
        // 600 rounds of 50 ms wait about 30 seconds at most.
        for (int i = 0; i < 600 && !port_answers(port); ++i) {
            int status = 0;
            // An early exit is noticed here instead of after the full wait. waitpid has reaped the
            // child, so pid is cleared; the system may give that number to another process, which
            // a later kill would then hit.
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = 0;
                reason = "smbd exited";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!port_answers(port)) {
            reason = "smbd did not open its port";
            return false;
        }
        return true;
    }

    void stop_server() {
        // With pid 0 the kill would go to the test program's own group, hence the check. SIGCONT
        // goes first because a paused smbd would not act on SIGTERM, and waitpid would block. Only
        // the main smbd is reaped here, since the connection processes are its children, not ours.
        if (pid > 0) {
            ::kill(-pid, SIGCONT);
            ::kill(-pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            pid = 0;
        }
        // smbd starts its RPC helpers on demand as daemons of their own.
        kvtest::stopProcessesGiven("--configfile=" + config);
    }

    // The server goes before the account, because userdel can refuse a user that still has running
    // processes.
    void stop() {
        stop_server();
        if (user_added) run_locked({"userdel", user});
        user_added = false;
    }

    // A stopped group keeps its connections and its listening socket, so clients wait for an
    // answer instead of being refused. Call it only while the server runs, since it uses pid
    // unchecked.
    void pause(bool stopped) { ::kill(-pid, stopped ? SIGSTOP : SIGCONT); }

    std::string root() const { return "smb://127.0.0.1:" + std::to_string(port); }
    std::string account() const { return user + ":a%20b@"; }
    std::string url(const std::string& rest) const {
        return "smb://" + account() + "127.0.0.1:" + std::to_string(port) + rest;
    }

    void write_file(const std::string& name, const std::string& content) {
        std::ofstream(share + "/" + name, std::ios::binary) << content;
        ::chmod((share + "/" + name).c_str(), 0644);
    }

    kvtest::tempFolder folder;
    std::string share, config, user, reason, big;
    int port = 0;
    pid_t pid = 0;
    // Set only after useradd succeeded, so that stop() never removes an account this object did
    // not create.
    bool user_added = false;
};

// Set only while the SmbServer suite runs; the plain TEST cases must not use it.
smb_server* g_server = nullptr;

class SmbServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        nettest::clearProxyEnvironment();
        ::setenv("no_proxy", "127.0.0.0/8,localhost,::1", 1);
        // The object is kept even when start() fails, so that the teardown can still remove the
        // account and the processes.
        g_server = new smb_server;
        if (!g_server->start()) skip_reason = g_server->reason;
    }
    static void TearDownTestSuite() {
        g_server->stop();
        delete g_server;
        g_server = nullptr;
    }
    // Brings back the state that earlier tests change: a data folder of the test's own, an empty
    // console and the normal timeout, which some tests lower.
    void SetUp() override {
        services_available = true;
        if (!skip_reason.empty()) GTEST_SKIP() << skip_reason;
        ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        g_console.get_static_instance().take();
        smb_set_timeout(5);
    }
    // Static because the suite setup fills it before any fixture object exists. Empty means the
    // server is running.
    static inline std::string skip_reason;
    kvtest::tempFolder data;
    service_impl_single_t<smb_filesystem> smb;
    abort_callback_dummy abort;
};

// Collects a listing and can cut it short. With stop_after 2 the first entry answers true (1 < 2)
// and the second false (2 < 2); 0 means no limit.
struct collector : directory_callback_v3 {
    bool on_entry(const char* path, const t_filestats2& stats) override {
        entries.emplace_back(path, stats);
        return stop_after == 0 || entries.size() < stop_after;
    }
    std::vector<std::pair<std::string, t_filestats2>> entries;
    std::size_t stop_after = 0;
    // Returns the last path segments, sorted so that tests do not depend on the order in which the
    // server lists them.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto& e : entries) out.push_back(e.first.substr(e.first.rfind('/') + 1));
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(SmbServer, TheServerRootIsAFolderListingItsDiskShares) {
    for (const std::string& root : {g_server->url(""), g_server->url("/")}) {
        const t_filestats2 stats = smb.get_stats2(root.c_str(), stats2_all, abort);
        EXPECT_TRUE(stats.is_folder()) << root;
        EXPECT_EQ(stats.m_attribs_valid, 0x33u);
        collector shares;
        smb.list_directory_v3(root.c_str(), shares, 7, abort);
        ASSERT_EQ(shares.entries.size(), 1u) << "no IPC$ and no printers";
        // The entry keeps the account and port of the listed URL, and there is one slash before
        // the share whether or not the root ended in one.
        EXPECT_EQ(shares.entries[0].first, g_server->url("/s"));
        EXPECT_TRUE(shares.entries[0].second.is_folder());
        EXPECT_EQ(shares.entries[0].second.m_attribs_valid, 0x37u);
    }
}

TEST_F(SmbServer, AShareWithoutAPathIsAVisibleFolder) {
    const t_filestats2 stats = smb.get_stats2(g_server->url("/s").c_str(), stats2_all, abort);
    EXPECT_TRUE(stats.is_folder());
    EXPECT_EQ(stats.m_attribs_valid, 0x37u);
    EXPECT_EQ(stats.m_attribs & attr_hidden, 0u);
}

TEST_F(SmbServer, ListingFollowsTheFlags) {
    const struct {
        unsigned flags;
        std::vector<std::string> names;
    } cases[] = {
        {listMode_files, {"a.txt", "big.bin"}},
        {listMode_folders, {"sub"}},
        {listMode_files | listMode_folders, {"a.txt", "big.bin", "sub"}},
        {listMode_files | listMode_hidden, {".hidden", "a.txt", "big.bin"}},
    };
    // The sorted names are compared as a whole, so a surplus entry fails as well as a missing one:
    // .hidden may appear only with listMode_hidden, sub only with listMode_folders.
    for (const auto& c : cases) {
        collector found;
        smb.list_directory_v3(g_server->url("/s").c_str(), found, c.flags, abort);
        EXPECT_EQ(found.names(), c.names) << "flags " << c.flags;
        for (auto& [url, stats] : found.entries)
            if (url.ends_with("/big.bin")) EXPECT_EQ(stats.m_size, g_server->big.size());
    }
    // The share holds more than two entries, so a count of two can only come from the callback's
    // answer.
    collector two;
    two.stop_after = 2;
    smb.list_directory_v3(g_server->url("/s/").c_str(), two, 7, abort);
    EXPECT_EQ(two.entries.size(), 2u) << "a false answer stops the listing";
}

TEST_F(SmbServer, AFiveMegabyteFileReadsByteExact) {
    file_ptr file;
    smb.open(file, g_server->url("/s/big.bin").c_str(), open_mode_read, abort);
    ASSERT_EQ(file->get_size(abort), g_server->big.size());
    std::string got(g_server->big.size(), '\0');
    // A single call has to deliver all 5 MiB, however many requests that takes on the network.
    ASSERT_EQ(file->read(got.data(), got.size(), abort), got.size());
    // EXPECT_TRUE instead of EXPECT_EQ keeps megabytes of binary data out of a failure message.
    EXPECT_TRUE(got == g_server->big);
    char byte = 0;
    EXPECT_EQ(file->read(&byte, 1, abort), 0u) << "end of file";
    EXPECT_EQ(file->read(&byte, 0, abort), 0u);
    file->seek(1000, abort);
    ASSERT_EQ(file->read(&byte, 1, abort), 1u);
    EXPECT_EQ(byte, g_server->big[1000]);
    EXPECT_THROW(file->seek(g_server->big.size() + 1, abort), exception_io_seek_out_of_range);
    // Seeking to 1000 and reading one byte gives 1001; the rejected seek must not have moved the
    // position.
    EXPECT_EQ(file->get_position(abort), 1001u);
    EXPECT_THROW(file->write("x", 1, abort), exception_io_denied);
}

TEST_F(SmbServer, FoldersAndWritesAreDenied) {
    file_ptr file;
    EXPECT_THROW(smb.open(file, g_server->url("/s/sub").c_str(), open_mode_read, abort), exception_io_denied);
    // The file exists, yet the answer must be denied, not already existing.
    EXPECT_THROW(smb.open(file, g_server->url("/s/a.txt").c_str(), open_mode_write_new, abort),
                 exception_io_denied);
    EXPECT_THROW(smb.open(file, g_server->url("/s/none.txt").c_str(), open_mode_read, abort),
                 exception_io_not_found);
}

TEST_F(SmbServer, AWrongPasswordIsACredentialsErrorWithTwoConsoleLines) {
    const std::string url = "smb://" + g_server->user + ":wrong@127.0.0.1:" + std::to_string(g_server->port) + "/s";
    EXPECT_THROW(smb.get_stats2(url.c_str(), stats2_all, abort), exception_io_net_credentials);
    // SetUp emptied the console, so these lines come from the one call above; a second attempt
    // would have added more.
    const auto lines = g_console.get_static_instance().take();
    ASSERT_EQ(lines.size(), 2u) << "not retried";
    for (const auto& line : lines) EXPECT_TRUE(line.starts_with("SMB error: ")) << line;
    EXPECT_NE(lines[1].find("nterror=00000000h errno="), std::string::npos) << lines[1];
}

TEST_F(SmbServer, SavedCredentialsServeUrlsWithoutAPassword) {
    const std::string port = std::to_string(g_server->port);
    // The user's own scope: user, server and port.
    ASSERT_TRUE(tlyn_net::net_credentials_save("smb://" + g_server->user + "@127.0.0.1:" + port + "/", g_server->user,
                                               password));
    const std::string with_user = "smb://" + g_server->user + "@127.0.0.1:" + port + "/s/a.txt";
    EXPECT_EQ(smb.get_stats2(with_user.c_str(), stats2_all, abort).m_size, 5u);
    // What was saved for one user must not be used for a URL that names another.
    const std::string other = "smb://nobody@127.0.0.1:" + port + "/s/a.txt";
    EXPECT_THROW(smb.get_stats2(other.c_str(), stats2_all, abort), exception_io_net_credentials);
    // No user: what is saved for the server.
    const std::string bare = "smb://127.0.0.1:" + port + "/s/a.txt";
    // The entry saved so far belongs to a named user, so a URL without a user must not pick it up.
    // The next save names only the server, without user or port, and then serves this URL although
    // it has a port.
    EXPECT_THROW(smb.get_stats2(bare.c_str(), stats2_all, abort), exception_io_net_credentials);
    ASSERT_TRUE(tlyn_net::net_credentials_save("smb://127.0.0.1/", g_server->user, password));
    EXPECT_EQ(smb.get_stats2(bare.c_str(), stats2_all, abort).m_size, 5u);
}

TEST_F(SmbServer, StoppedServerTimesOutAndAbortEndsTheWait) {
    smb_set_timeout(0.5);
    // A pooled context for the share first: its call times out, and so does
    // the fresh one it is repeated on.
    ASSERT_EQ(smb.get_stats2(g_server->url("/s/a.txt").c_str(), stats2_all, abort).m_size, 5u);
    g_server->pause(true);
    EXPECT_THROW(smb.get_stats2(g_server->url("/s/a.txt").c_str(), stats2_all, abort), exception_io_net_timeout);
    // The longer timeout lets the abort, sent after 200 ms, end the wait; with a short one the
    // call could time out first and throw the other exception.
    smb_set_timeout(5);
    abort_callback_impl token;
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        token.abort();
    });
    EXPECT_THROW(smb.get_stats2(g_server->url("/s/sub").c_str(), stats2_all, token), exception_aborted);
    aborter.join();
    g_server->pause(false);
    // Neither the timeout nor the abort may leave a connection behind that spoils the next call.
    EXPECT_TRUE(smb.get_stats2(g_server->url("/s/sub").c_str(), stats2_all, abort).is_folder());
}

TEST_F(SmbServer, AFailedReadFailsEveryLaterReadUntilReopened) {
    smb_set_timeout(0.5);
    file_ptr file;
    smb.open(file, g_server->url("/s/a.txt").c_str(), open_mode_read, abort);
    g_server->pause(true);
    char buffer[8];
    EXPECT_THROW(file->read(buffer, 5, abort), exception_io_net);
    g_server->pause(false);
    // The server answers again by now, so this error comes from the failure the file object
    // remembers. The seek fails for the same reason, and only a new open clears it.
    EXPECT_THROW(file->read(buffer, 5, abort), exception_io_net);
    EXPECT_THROW(file->seek(1, abort), exception_io_net);
    smb.open(file, g_server->url("/s/a.txt").c_str(), open_mode_read, abort);
    ASSERT_EQ(file->read(buffer, 5, abort), 5u);
    EXPECT_EQ(std::string(buffer, 5), "hello");
}

// What a probe reported, in order.
struct probe_log : tlyn::library_probe_callback {
    void on_probe_success(const tlyn::string::ptr& path) override { add("success " + std::string(path->c_str())); }
    void on_probe_status(const char* text) override { add("status " + std::string(text)); }
    void on_probe_failure(const char* text) override { add("failure " + std::string(text)); }
    void on_probe_credentials() override { add("credentials"); }
    // Reports may arrive from the probe's thread while the test reads, so writing and copying both
    // take the lock.
    void add(std::string line) {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(std::move(line));
    }
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> guard(lock);
        return lines;
    }
    std::mutex lock;
    std::vector<std::string> lines;
};

// Runs the main thread's queue until the probe has made its final report.
std::vector<std::string> wait_for_report(probe_log& log) {
    // Nothing else runs the queue in these tests, so without run_all the reports that pass through
    // it would never arrive. Status lines keep the loop going; only success, failure or
    // credentials ends it.
    for (;;) {
        g_main_queue.get_static_instance().run_all();
        auto lines = log.snapshot();
        if (!lines.empty()) {
            const std::string& last = lines.back();
            if (last.starts_with("success") || last.starts_with("failure") || last == "credentials") return lines;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST_F(SmbServer, ProbeReportsCountsAndTheUrlWithoutCredentials) {
    const std::string typed = g_server->root() + "/s";
    auto log = std::make_shared<probe_log>();
    // The account is passed beside the URL, which lets the test see that it is not written into
    // the reported one.
    auto handle = tlyn::beginFolderProbe(typed.c_str(), g_server->user.c_str(), password, log, 0);
    ASSERT_TRUE(handle.is_valid());
    ASSERT_EQ(log->snapshot().size(), 1u) << "the first status comes before the return";
    const auto lines = wait_for_report(*log);
    ASSERT_EQ(lines.size(), 3u);
    // The two files are a.txt and big.bin, and the subfolder is sub; .hidden is not counted.
    EXPECT_NE(lines[1].find("2 files"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("1 subfolders"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "success " + typed) << "neither user nor password is reported";
}

TEST_F(SmbServer, ProbeOfAnEmptyFolderReportsItEmptyThenSuccess) {
    auto log = std::make_shared<probe_log>();
    // Here the account is part of the typed URL, and success must give that URL back unchanged.
    const std::string typed = g_server->url("/s/sub");
    auto handle = tlyn::beginFolderProbe(typed.c_str(), nullptr, nullptr, log, 0);
    const auto lines = wait_for_report(*log);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find("empty"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "success " + typed);
}

TEST_F(SmbServer, ProbeWithAWrongPasswordAsksForCredentials) {
    auto log = std::make_shared<probe_log>();
    const std::string typed = g_server->root() + "/s";
    auto handle = tlyn::beginFolderProbe(typed.c_str(), g_server->user.c_str(), "wrong", log, 0);
    EXPECT_EQ(wait_for_report(*log).back(), "credentials");
}

TEST(FolderProbe, ALocalPathIsInvalidAtOnce) {
    auto log = std::make_shared<probe_log>();
    auto handle = tlyn::beginFolderProbe("/tmp/music", nullptr, nullptr, log, 0);
    EXPECT_FALSE(handle.is_valid());
    const auto lines = log->snapshot();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("failure ")) << lines[0];
    // The failure is reported inside the call, so nothing may be left waiting in the queue.
    EXPECT_EQ(g_main_queue.get_static_instance().size(), 0u);
}

TEST(FolderProbe, AWebFolderWithoutWebDavWorksUnderItsPlainUrl) {
    nettest::clearProxyEnvironment();
    services_available = true;
    kvtest::tempFolder folder;
    // The servers drop root: their folder must be readable.
    ::chmod(folder.path().c_str(), 0755);
    const std::string root = folder.path() + "/www";
    fs::create_directories(root + "/music/album");
    std::ofstream(root + "/music/one.flac") << "x";
    std::ofstream(root + "/music/two.flac") << "y";
    kvtest::nginxServer nginx(folder.path(), root);
    auto log = std::make_shared<probe_log>();
    const std::string typed = nginx.url("/music/");
    auto handle = tlyn::beginFolderProbe(typed.c_str(), nullptr, nullptr, log, 0);
    const auto lines = wait_for_report(*log);
    ASSERT_EQ(lines.size(), 3u) << lines.back();
    // one.flac and two.flac are the files, album is the subfolder.
    EXPECT_NE(lines[1].find("2 files"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("1 subfolders"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "success " + typed);
}

TEST(FolderProbe, AServerRefusingBothFormsAsksForCredentials) {
    nettest::clearProxyEnvironment();
    services_available = true;
    kvtest::tempFolder folder;
    // The servers drop root: their folder must be readable.
    ::chmod(folder.path().c_str(), 0755);
    const std::string root = folder.path() + "/www";
    fs::create_directories(root + "/private");
    kvtest::lighttpdServer lighttpd(folder.path(), root);
    auto log = std::make_shared<probe_log>();
    const std::string typed = lighttpd.url("/private/");
    auto handle = tlyn::beginFolderProbe(typed.c_str(), nullptr, nullptr, log, 0);
    EXPECT_EQ(wait_for_report(*log).back(), "credentials");
}

TEST(SmbPaths, KeysRootsAndDisplayForms) {
    // The key ends after the share name but keeps user, password and port, so different accounts
    // on one share get different keys.
    EXPECT_EQ(smb_share_root_key("smb://u:p@h:1445/s/d/x.flac"), "smb://u:p@h:1445/s");
    EXPECT_EQ(smb_share_root_key("smb://h/"), "smb://h");
    EXPECT_EQ(smb_server_root_url("smb://h:1445"), "smb://h:1445/");
    // A URL that already names a share is not a server root and gives an empty string.
    EXPECT_EQ(smb_server_root_url("smb://h/s"), "");
    service_impl_single_t<smb_filesystem> smb;
    zcl::stringLite out;
    ASSERT_TRUE(smb.get_canonical_path("smb://bob:pw@h/s/x.flac", out));
    EXPECT_EQ(std::string(out.c_str()), "smb://bob@h/s/x.flac") << "the password never stays";
    // The display form drops the user as well as the password but keeps the port, while the
    // canonical form above keeps the user.
    ASSERT_TRUE(smb.get_display_path("smb://bob:pw@h:1445/s/x.flac", out));
    EXPECT_EQ(std::string(out.c_str()), "smb://h:1445/s/x.flac");
    // The scheme matches in any case, but a longer scheme that merely begins with smb must not
    // match.
    EXPECT_TRUE(smb.is_our_path("SMB://h/"));
    EXPECT_FALSE(smb.is_our_path("smbx://h/"));
}

// Run only as the child of the test below: in a network namespace of its
// own, whose one interface (loopback) is down.
TEST(SmbWithoutNetworkChild, DISABLED_AnItemFailsAndTheProcessGoesOn) {
    // unshare takes the calling thread out of the normal network for good, which would break later
    // tests in the same process.
    ASSERT_EQ(::unshare(CLONE_NEWNET), 0) << std::strerror(errno);
    service_impl_single_t<smb_filesystem> smb;
    abort_callback_dummy abort;
    file_ptr file;
    try {
        smb.open(file, "smb://127.0.0.1/s/a.txt", open_mode_read, abort);
        // The parent reads these lines from the child's output, so their wording must match what
        // it searches for.
        std::printf("opened\n");
    } catch (const std::exception& e) {
        std::printf("failed: %s\n", e.what());
    }
    std::printf("still running\n");
}

TEST(SmbWithoutNetwork, AnItemWithEveryInterfaceDownFailsWithoutEndingTheProcess) {
    // A network namespace of its own takes root.
    if (::geteuid() != 0) GTEST_SKIP() << "a network namespace needs root";
    char self[4096];
    // readlink adds no terminating zero, so one byte is kept back for it.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    // The quotes allow spaces in the program's path, and 2>&1 brings error output into the text
    // shown on failure.
    const std::string command = std::string("'") + self +
                                "' --gtest_also_run_disabled_tests"
                                " --gtest_filter=SmbWithoutNetworkChild.DISABLED_AnItemFailsAndTheProcessGoesOn 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    // The output is read to its end before pclose, because a child blocked on a full pipe would
    // never exit.
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    // The two lines must follow each other directly: the open threw with this message, and the
    // process went on afterwards. The exit status checked above also covers the child's own
    // assertion on unshare.
    EXPECT_NE(output.find("failed: No network interface is up\nstill running\n"), std::string::npos) << output;
}

} // namespace
