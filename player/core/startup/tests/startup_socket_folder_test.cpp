// The folder of the instance sockets without $XDG_RUNTIME_DIR: the name in
// the shared temporary folder is anyone's to take, and a folder there that
// is not the user's own must not stop the start.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "player/core/tests/support/startup_test_support.h"

using namespace startup_test;

namespace {

struct folder_case {
    const char* name;
    // Makes what stands at the shared name before the start; false when this
    // process cannot make it.
    std::function<bool(const std::string& shared, const std::string& root)> make;
    bool private_there;
};

// Whether the folder holds an instance socket (and its lock).
bool holds_socket(const std::string& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_socket() && entry.path().filename().string().rfind("TAMBERLYNE_", 0) == 0) return true;
    return false;
}

// Whether the process has ended, leaving it to be waited for.
bool has_ended(const child& c) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(c.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == c.pid;
}

} // namespace

TEST(StartupSocketFolder, ASharedFolderNotOursMovesTheSocketToAPrivateOne) {
    const std::vector<folder_case> cases = {
        {"made by nobody", [](const std::string&, const std::string&) { return true; }, true},
        {"another user's",
         [](const std::string& shared, const std::string&) {
             // Only root can give a folder to another user.
             return ::geteuid() == 0 && ::mkdir(shared.c_str(), 0700) == 0 &&
                    ::chown(shared.c_str(), 65534, 65534) == 0;
         },
         false},
        {"open to others",
         [](const std::string& shared, const std::string&) {
             return ::mkdir(shared.c_str(), 0700) == 0 && ::chmod(shared.c_str(), 0777) == 0;
         },
         false},
        {"a link to a folder",
         [](const std::string& shared, const std::string& root) {
             const std::string target = root + "/elsewhere";
             return ::mkdir(target.c_str(), 0700) == 0 && ::symlink(target.c_str(), shared.c_str()) == 0;
         },
         false},
        {"a file",
         [](const std::string& shared, const std::string&) {
             write_file(shared, "x");
             return true;
         },
         false},
    };
    const std::string uid = std::to_string(::getuid());
    for (const folder_case& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox box;
        const std::string temporary = box.root + "/tmp";
        fs::create_directories(temporary);
        const std::string shared = temporary + "/tamberlyne-" + uid;
        if (!c.make(shared, box.root)) continue;
        box.extra_env = {"XDG_RUNTIME_DIR=", "TMPDIR=" + temporary};

        // The start either finishes or ends early; it is not waited out.
        child first = box.start();
        wait_until([&] { return box.log_has("Startup time") || has_ended(first); }, 180);
        ASSERT_TRUE(box.log_has("Startup time")) << first.output();
        const std::string fallback = box.home + "/.cache/tamberlyne-" + uid;
        const std::string used = c.private_there ? shared : fallback;
        struct stat st;
        ASSERT_EQ(::lstat(used.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, ::getuid());
        EXPECT_TRUE(holds_socket(used));
        const std::string notice =
            shared + " is not a private folder of this user; the instance socket is in " + fallback + "\n";
        EXPECT_EQ(first.output().find(notice) != std::string::npos, !c.private_there) << first.output();
        if (!c.private_there) {
            EXPECT_FALSE(holds_socket(shared));
            EXPECT_FALSE(holds_socket(box.root + "/elsewhere"));
        }
        // A later start finds the running instance in the same folder.
        EXPECT_EQ(box.start({"/immediate", "a.flac"}).exit_code(), 0);
        EXPECT_TRUE(wait_until(
            [&] { return box.log_has("Command line files (play): file://" + box.work + "/a.flac\n"); }));
        EXPECT_EQ(box.stop_instance(first), 0);
    }
}
