// Showing tracks in the file manager: a private session bus with a stand-in
// file manager (python3-dbus) that writes down each ShowItems call, and an
// xdg-open on PATH that writes down its arguments. Files are real files in a
// temporary folder.
#include "player/playlists/incoming/open_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/tests/support/fake_logind.h"
#include "player/playlists/incoming/tests/support/track_database_fixture.h"
#include "sdk/filesystem/archive/archive.h"
#include "sdk/service/exceptions.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/ui/data_object.h"

using namespace tamberlyne_playlists;

extern char** environ;

namespace {

// Keeps each popup as one string, title, icon number and message joined by '|', so a test can
// check all three together: title "Information" with icon 1 starts the entry "Information|1|". The
// two length arguments are ignored, and both texts are read up to their terminating null.
class popup_recorder : public popup_message_service {
public:
    void show(const char* message, std::ptrdiff_t, const char* title, std::ptrdiff_t,
              unsigned icon) override {
        std::lock_guard<std::mutex> guard(lock);
        shown.push_back(std::string(title) + "|" + std::to_string(icon) + "|" + message);
    }
    std::mutex lock;
    std::vector<std::string> shown;
};
// One recorder serves the whole test program, so its entries outlive a test; the OpenFolder
// constructor empties it before each one.
service_factory_single_t<popup_recorder, popup_message_service> g_popups;

// A file that does not exist reads as an empty string, which lines_of turns into no lines. That is
// how a test sees that no ShowItems call was written down.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A final newline adds no empty last line: for "a\nb\n" the loop takes "a" at 0 and "b" at 2, then
// stops at 4, the size. Text after the last newline still counts as a line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        // With no further newline, end is npos and the count is far too large; substr cuts it down
        // to the rest of the text.
        out.push_back(text.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

// The stand-in file manager, running until the object goes.
class fake_file_manager {
public:
    fake_file_manager(const std::string& bus_address, const std::string& record) {
        int out[2];
        // Close-on-exec keeps both pipe ends out of the child, except for the copy that adddup2
        // puts on descriptor 1. Should the child exit early, that last writer closes and the read
        // loop below meets end of file instead of waiting forever. A failed pipe leaves ready
        // false and m_pid at -1.
        if (pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string script =
            std::string(TAM_SOURCE_DIR) + "/player/playlists/incoming/tests/fake_file_manager.py";
        std::string python = "/usr/bin/python3";
        std::vector<char*> argv = {python.data(), script.data(), const_cast<char*>(record.c_str()), nullptr};
        // The child gets just these two variables, so it joins the private bus and not the
        // desktop's. env points into these strings, so they must stay alive and unmoved until the
        // spawn.
        std::vector<std::string> env_texts = {"DBUS_SESSION_BUS_ADDRESS=" + bus_address,
                                              "PATH=/usr/bin:/bin"};
        std::vector<char*> env;
        for (auto& e : env_texts)
            env.push_back(e.data());
        env.push_back(nullptr);
        // The pid is unspecified after a failed spawn, so it goes back to -1, which the destructor
        // skips.
        if (posix_spawn(&m_pid, python.c_str(), &actions, nullptr, argv.data(), env.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // Waits for its "ready" line: the name is owned from then on.
        std::string said;
        char c;
        while (said.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1)
            said += c;
        ::close(out[0]);
        ready = said == "ready\n";
    }
    ~fake_file_manager() {
        // The check matters: kill with a pid of -1 would signal every process the user may signal.
        // Waiting afterwards reaps the child, so it is gone before the fixture ends the bus.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool ready = false;

private:
    pid_t m_pid = -1;
};

class OpenFolder : public transfer_test::track_database_fixture {
protected:
    OpenFolder() : track_database_fixture("open-folder") {
        std::filesystem::create_directories(folder + "/music/a");
        std::filesystem::create_directories(folder + "/music/b");
        std::filesystem::create_directories(folder + "/bin");
        shown_record = folder + "/shown.txt";
        opened_record = folder + "/opened.txt";
        // The desktop's opener, as the program finds it on PATH.
        const std::string opener = folder + "/bin/xdg-open";
        // The opener writes each argument followed by '|' to a side file and renames that at the
        // end. The record therefore appears with its text complete, and opened() may read it as
        // soon as it exists.
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s|' \"$@\" >> '" << opened_record << ".part'\nmv '"
                              << opened_record << ".part' '" << opened_record << "'\n";
        // A file made by ofstream has no execute permission, and without it the search along PATH
        // would pass the script by.
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        // The test's folder goes first so that its xdg-open wins over an installed one. The old
        // entries stay because the script itself needs to find mv.
        setenv("PATH", (folder + "/bin:" + old_path).c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        popups().shown.clear();
    }
    ~OpenFolder() override {
        setenv("PATH", old_path.c_str(), 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    static popup_recorder& popups() { return g_popups.get_static_instance(); }

    std::string file(const std::string& name) {
        std::ofstream(folder + "/music/" + name) << "x";
        return "file://" + folder + "/music/" + name;
    }
    std::string uri(const std::string& name) { return file_uri_from_path(folder + "/music/" + name); }
    // One entry for each ShowItems call, with the URIs of a call joined by a space.
    std::vector<std::string> shown() { return lines_of(read_file(shown_record)); }
    // The opener runs apart from the program: waits up to ten seconds for its
    // record.
    std::string opened() {
        // If the time runs out, the read gives an empty string and the caller's comparison fails,
        // so a lost opener cannot hang the test.
        for (int i = 0; i < 1000 && !std::filesystem::exists(opened_record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return read_file(opened_record);
    }

    logind_test::private_bus bus;
    std::string shown_record, opened_record, old_path;
};

TEST_F(OpenFolder, TracksInTwoFoldersAreShownOnceForEachFolder) {
    fake_file_manager manager(bus.address(), shown_record);
    ASSERT_TRUE(manager.ready);
    // The names of folder a come in reverse, so the expected record also checks that files are
    // sorted within their folder.
    const std::vector<std::string> locations = {file("a/2.flac"), file("a/1.flac"), file("b/3.flac")};
    EXPECT_FALSE(open_containing_folder_available(tracks(locations)));

    // The error log's way: every folder, no flags.
    shell_open_folders_select_items(shell_group_paths_by_folder(locations, 0));
    EXPECT_EQ(shown(), (std::vector<std::string>{uri("a/1.flac") + " " + uri("a/2.flac"), uri("b/3.flac")}));
    EXPECT_TRUE(popups().shown.empty());
    EXPECT_FALSE(std::filesystem::exists(opened_record));
}

TEST_F(OpenFolder, OneFileTwiceIsShownOnce) {
    fake_file_manager manager(bus.address(), shown_record);
    ASSERT_TRUE(manager.ready);
    // A raw '#' would start a fragment in a URI, so this name also checks that the path is
    // converted and not just prefixed.
    const std::string a = file("a/one #1.flac");
    ASSERT_TRUE(open_containing_folder_available(tracks({a, a})));
    open_containing_folder(tracks({a, a}));
    EXPECT_EQ(shown(), (std::vector<std::string>{uri("a/one #1.flac")}));
}

TEST_F(OpenFolder, AnArchiveMemberShowsTheArchive) {
    fake_file_manager manager(bus.address(), shown_record);
    ASSERT_TRUE(manager.ready);
    file("a/inner.flac");
    const std::string zip = folder + "/music/a/album.zip";
    // The cd happens in the shell that system starts, so the test's own working folder stays as it
    // was.
    ASSERT_EQ(std::system(("cd '" + folder + "/music/a' && zip -q album.zip inner.flac").c_str()), 0);
    zcl::stringLite member;
    tamberlyne_io::archive_impl::make_unpack_path(member, ("file://" + zip).c_str(), "inner.flac", "zip");
    ASSERT_TRUE(open_containing_folder_available(tracks({member.c_str()})));
    open_containing_folder(tracks({member.c_str()}));
    EXPECT_EQ(shown(), (std::vector<std::string>{uri("a/album.zip")}));
}

TEST_F(OpenFolder, StreamsHaveNoFolder) {
    const std::string a = file("a/1.flac");
    const std::string stream = "http://radio.example/stream";
    EXPECT_FALSE(open_containing_folder_available(tracks({a, stream})));
    // With group_need_local_path a location outside the local file system throws; with flags of 0,
    // as below, it is left out and the other files are still grouped.
    EXPECT_THROW(shell_group_paths_by_folder({stream}, group_need_local_path),
                 tamberlyne_io::exception_io_no_handler_for_path);
    const folder_grouping grouping = shell_group_paths_by_folder({stream, a}, 0);
    ASSERT_EQ(grouping.size(), 1u);
    // A group's key is the plain folder path with no scheme or closing slash, and its entries are
    // bare file names.
    EXPECT_EQ(grouping.begin()->first, folder + "/music/a");
    EXPECT_EQ(*grouping.begin()->second.begin(), "1.flac");
    EXPECT_FALSE(open_containing_folder_available({}));
}

TEST_F(OpenFolder, ADeletedFileIsNamedAndNothingIsShown) {
    fake_file_manager manager(bus.address(), shown_record);
    ASSERT_TRUE(manager.ready);
    const std::string gone = file("a/gone.flac");
    // The track is made from a file that existed, and the file goes before the call, so the
    // failure has to be found when the folder is opened.
    std::filesystem::remove(folder + "/music/a/gone.flac");
    open_containing_folder(tracks({gone}));
    ASSERT_EQ(popups().shown.size(), 1u);
    const std::string& message = popups().shown[0];
    // rfind with position 0 can match only at the start, which makes this a test for a prefix.
    EXPECT_EQ(message.rfind("Information|1|", 0), 0u) << message;
    EXPECT_NE(message.find("(0x00000002)\nPath: gone.flac"), std::string::npos) << message;
    EXPECT_TRUE(shown().empty());
    EXPECT_FALSE(std::filesystem::exists(opened_record));
}

TEST_F(OpenFolder, WithoutAFileManagerTheFolderIsOpened) {
    open_containing_folder(tracks({file("b/1.flac")}));
    // The single '|' at the end shows that the opener got exactly one argument: the folder, not
    // the file.
    EXPECT_EQ(opened(), folder + "/music/b|");
    EXPECT_TRUE(popups().shown.empty());
}

} // namespace
