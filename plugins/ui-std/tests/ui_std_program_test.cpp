// The real program with the standard user-interface module as the only one
// in its components folder: it starts it without asking, in safe mode too,
// and a second instance's /show and /exit reach it. The Preferences dialog
// it opens is read and driven through a probe component; a module chosen
// there runs after the restart that Apply asks for.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/testing/private_x_server.h"
#include "plugins/ui-std/tests/support/preferences_box.h"

using namespace startup_test;

namespace {

TEST(StandardUiProgram, AloneItStartsWithoutAQuestionInSafeModeTooAndEndsWithTheProgram) {
    ui_std_box box;
    {
        child first = box.start_instance({"/hide"});
        child show = box.start({"/show"});
        EXPECT_EQ(show.exit_code(), 0) << show.output();
        EXPECT_EQ(box.stop_instance(first), 0) << first.output() << box.log();
        EXPECT_EQ(first.output().find("Your choice"), std::string::npos) << first.output();
        EXPECT_TRUE(box.log_has("User interface initialized in:")) << box.log();
    }
    {
        child safe = box.start_instance({"/safe"});
        EXPECT_EQ(box.stop_instance(safe), 0) << safe.output() << box.log();
        EXPECT_EQ(safe.output().find("No user interface component is installed."), std::string::npos)
            << safe.output();
    }
}

TEST(StandardUiProgram, ACrashReportNamesTheModuleWithItsVersion) {
    ui_std_box box;
    child first = box.start_instance({"/hide"});
    ASSERT_GT(first.pid, 0);
    ::kill(first.pid, SIGABRT);
    first.wait();
    EXPECT_TRUE(box.log_has("UI: Standard UI 2.25.10\n")) << box.log();
}

constexpr const char* display_page_line = "6AAA67B6-732F-4967-899A-18C5F8C70017 Display";

TEST(StandardUiProgram, ThePreferencesCommandOfASecondInstanceOpensTheDialogInTheFirst) {
    preferences_box box;
    child first = box.start_instance({"/hide"});
    EXPECT_EQ(box.ask_probe("/prefsprobe-page", "page"), "none");
    child second = box.start({"/command:Preferences"});
    EXPECT_EQ(second.exit_code(), 0) << second.output();
    // Nothing was remembered: the dialog opens at the Display page.
    EXPECT_EQ(box.shown_page(), display_page_line) << box.log();
    // The exit comes after the command: the dialog goes with the main
    // window, remembering the page it showed.
    EXPECT_EQ(box.stop_instance(first), 0) << first.output() << box.log();
    EXPECT_EQ(first.output().find("Failed to create the preferences dialog"), std::string::npos)
        << first.output();
    EXPECT_EQ(box.stored_last_page(), "6AAA67B6-732F-4967-899A-18C5F8C70017") << box.log();
}

// Without a desktop nobody can answer the restart question: it is printed
// and declined, so the choice is not applied and the program keeps running.
TEST(StandardUiProgram, WithoutADesktopTheRestartQuestionIsDeclinedAndNothingIsApplied) {
    preferences_box box(true);
    {
        child first = box.start_choosing_the_standard_module();
        EXPECT_TRUE(box.log_has("prefsprobe main window: \"tamberlyne")) << box.log();
        EXPECT_EQ(box.start({"/command:Preferences"}).exit_code(), 0);
        EXPECT_EQ(box.shown_page(), display_page_line) << box.log();
        EXPECT_EQ(box.ask_probe("/prefsprobe-choose:UI B", "chose"), "UI B");
        const std::size_t before = box.log_lines().size();
        EXPECT_EQ(box.ask_probe("/prefsprobe-apply", "apply"), "pressed");
        EXPECT_TRUE(wait_until([&] {
            for (std::size_t i = before, n = box.log_lines().size(); i < n; ++i)
                if (box.log_lines()[i].find("Applying these changes requires restarting") != std::string::npos)
                    return true;
            return false;
        }, 120)) << box.log();
        // Still open, still at the Display page, the choice still pending.
        EXPECT_EQ(box.shown_page(), display_page_line);
        EXPECT_EQ(box.stop_instance(first), 0) << first.output() << box.log();
    }
    child again = box.start_instance({"/hide"});
    EXPECT_EQ(box.stop_instance(again), 0) << again.output();
    EXPECT_FALSE(box.log_has("uitest UI B init")) << box.log();
}

// On a desktop (a private X server) the user answers the question: the
// program restarts by itself and runs the module chosen on the Display page.
TEST(StandardUiProgram, AModuleChosenOnTheDisplayPageRunsAfterTheRestartApplyAsksFor) {
    if (std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    preferences_box box(true);
    {
        // Two modules that this profile never saw: the first start asks on
        // the terminal, and the standard module is taken.
        child first = box.start_choosing_the_standard_module();
        EXPECT_EQ(box.stop_instance(first), 0) << first.output() << box.log();
    }
    ui_testing::private_x_server server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    box.extra_env.push_back("DISPLAY=" + server.display());
    child instance = box.start_instance();
    const pid_t first_pid = instance.pid;
    EXPECT_EQ(box.probe_pids().size(), 2u) << box.log();
    EXPECT_EQ(box.start({"/command:Preferences"}).exit_code(), 0);
    EXPECT_EQ(box.shown_page(), display_page_line) << box.log();
    EXPECT_EQ(box.ask_probe("/prefsprobe-choose:UI B", "chose"), "UI B");
    EXPECT_EQ(box.ask_probe("/prefsprobe-apply", "apply"), "pressed");
    EXPECT_EQ(answer_the_restart_question(server.display()), 0) << box.log();
    // The instance ends by itself and a new one starts with the chosen module.
    EXPECT_EQ(instance.exit_code(180), 0) << instance.output() << box.log();
    ASSERT_TRUE(wait_until([&] { return box.startups() == 3; }, 180)) << instance.output() << box.log();
    ASSERT_EQ(box.probe_pids().size(), 3u) << box.log();
    EXPECT_TRUE(box.log_has("uitest UI B init 0")) << box.log();
    EXPECT_TRUE(box.log_has("prefsprobe main window: \"UI B\"")) << box.log();
    const pid_t restarted = box.probe_pids().back();
    EXPECT_NE(restarted, first_pid);
    EXPECT_EQ(box.start({"/exit"}).exit_code(), 0);
    EXPECT_TRUE(wait_until([&] { return !preferences_box::running(restarted); }, 180)) << box.log();
    EXPECT_TRUE(box.log_has("uitest UI B shutdown")) << box.log();
    EXPECT_EQ(box.stored_last_page(), "6AAA67B6-732F-4967-899A-18C5F8C70017") << box.log();
}

} // namespace

namespace {

// A library configuration file's text: its length in four little-endian
// bytes, then the bytes.
std::string stored_text_bytes(const std::string& text) {
    std::string out;
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((text.size() >> shift) & 0xFF);
    return out + text;
}

// The names of the tracks the library stores for its folders.
std::vector<std::string> library_tracks(const std::string& profile) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(profile + "/library-v2.0", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().filename() != "content.sqlite") continue;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(it->path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 5000);
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT name FROM media", -1, &st, nullptr) == SQLITE_OK)
                while (sqlite3_step(st) == SQLITE_ROW)
                    if (const unsigned char* text = sqlite3_column_text(st, 0))
                        names.emplace_back(reinterpret_cast<const char*>(text));
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

constexpr const char* library_page_name = "Media Library";
constexpr int library_folder_list = 1233;
constexpr int library_add_folder = 1234;

// A profile whose library watches no folder; the user adds the Music folder
// on the Media Library page, through the program's folder dialog (a scripted
// helper here), and applies: the library watches the folder and holds its
// files, and the page's status column tells.
TEST(StandardUiProgram, AMusicFolderAddedOnTheMediaLibraryPageFillsTheLibrary) {
    if (std::system("command -v sox >/dev/null") != 0) GTEST_SKIP() << "sox is not installed";
    preferences_box box;
    const std::string library = box.profile() + "/library-v2.0";
    fs::create_directories(library);
    write_file(library + "/folders", std::string(4, '\0'));
    write_file(library + "/filters", stored_text_bytes("*") + stored_text_bytes("*.CUE"));
    const std::string music = box.home + "/Music";
    fs::create_directories(music + "/sub");
    for (const std::string& file : {music + "/a.wav", music + "/sub/b.wav"})
        ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + file + "' synth 0.5 sine 440").c_str()), 0);
    // The folder dialog's helper: it keeps the request and answers with the
    // Music folder.
    const std::string request = box.root + "/helper-request.txt";
    write_file(box.program_folder + "/tamHelper",
               "#!/bin/sh\n"
               "while IFS= read -r line; do\n"
               "  line=$(printf '%s' \"$line\" | tr -d '\\r')\n"
               "  [ -z \"$line\" ] && break\n"
               "  printf '%s\\n' \"$line\" >>'" + request + "'\n"
               "done\n"
               "printf '%s\\r\\n\\r\\n' '" + music + "'\n");
    fs::permissions(box.program_folder + "/tamHelper", fs::perms::owner_all | fs::perms::group_read |
                                                           fs::perms::group_exec | fs::perms::others_read |
                                                           fs::perms::others_exec);

    child first = box.start_instance({"/hide"});
    EXPECT_FALSE(box.log_has("Media library: watching")) << box.log();
    EXPECT_EQ(box.start({"/command:Preferences"}).exit_code(), 0);
    EXPECT_EQ(box.shown_page(), display_page_line) << box.log();
    EXPECT_EQ(box.ask_probe(std::string("/prefsprobe-open:") + library_page_name, "opened"), library_page_name);
    ASSERT_TRUE(wait_until([&] { return ends_with(box.shown_page(), std::string(" ") + library_page_name); }, 120))
        << box.log();
    EXPECT_EQ(box.ask_probe("/prefsprobe-rows:" + std::to_string(library_folder_list), "rows"), "none");
    EXPECT_EQ(box.ask_probe("/prefsprobe-click:" + std::to_string(library_add_folder), "clicked"),
              std::to_string(library_add_folder));
    ASSERT_TRUE(wait_until([&] { return read_file(request).find("BrowseForFolder") == 0; }, 120))
        << read_file(request) << box.log();
    // The answer reaches the page on a later turn; Apply is possible once
    // the new row marked the page changed.
    std::string apply;
    ASSERT_TRUE(wait_until([&] { return (apply = box.ask_probe("/prefsprobe-apply", "apply")) == "pressed"; }, 120))
        << apply << box.log();
    EXPECT_TRUE(wait_until([&] { return box.log_has("Media library: watching " + music); }, 180)) << box.log();
    const std::vector<std::string> expected_tail = {"/Music/a.wav", "/Music/sub/b.wav"};
    std::vector<std::string> tracks;
    EXPECT_TRUE(wait_until(
        [&] {
            tracks = library_tracks(box.profile());
            return tracks.size() == 2 && ends_with(tracks[0], expected_tail[0]) &&
                   ends_with(tracks[1], expected_tail[1]);
        },
        180))
        << ::testing::PrintToString(tracks) << box.log();
    std::string rows;
    EXPECT_TRUE(wait_until(
        [&] {
            rows = box.ask_probe("/prefsprobe-rows:" + std::to_string(library_folder_list), "rows");
            return rows == music + "/ | Monitoring";
        },
        180))
        << rows;
    EXPECT_EQ(box.stop_instance(first), 0) << first.output() << box.log();
    // The folder is stored: the next start watches it again.
    EXPECT_NE(read_file(library + "/folders").find(music + "/"), std::string::npos);
    child again = box.start_instance({"/hide"});
    EXPECT_EQ(box.stop_instance(again), 0) << again.output();
    EXPECT_EQ(library_tracks(box.profile()).size(), 2u);
}

} // namespace

namespace {

// The sound system's libraries: libsoundio brings the client libraries of
// every sound server it knows.
const char* const sound_libraries[] = {"libsoundio.so", "libpulse.so", "libjack.so", "libasound.so"};

// The main window's menu bar lists the output devices in its Playback popup;
// the list is made when a popup opens, so an idle window loads no sound
// library, and the first track played loads them.
TEST(StandardUiProgram, AnIdleWindowMapsNoSoundLibraryAndTheFirstTrackPlayedDoes) {
    ui_std_box box;
    box.add_component("tam_playback_recorder");
    const std::string events = box.root + "/events.txt";
    box.extra_env = {"TAMBERLYNE_SOUNDIO_BACKEND=dummy", "TAMBERLYNE_PLAYBACK_RECORDER=" + events};
    {
        child idle = box.start_instance();
        EXPECT_EQ(mapped_libraries(idle.pid, sound_libraries), std::vector<std::string>{});
        EXPECT_EQ(box.stop_instance(idle), 0) << idle.output() << box.log();
    }
    const std::string command = "sox -n -r 44100 -c 2 -b 16 '" + box.work + "/a.wav' synth 5 sine 440";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    child playing = box.start_instance({"a.wav"});
    EXPECT_TRUE(
        wait_until([&] { return read_file(events).find("on_playback_new_track") != std::string::npos; }, 60))
        << read_file(events) << box.log();
    EXPECT_EQ(mapped_libraries(playing.pid, sound_libraries).size(), std::size(sound_libraries));
    EXPECT_EQ(box.stop_instance(playing), 0) << playing.output() << box.log();
}

} // namespace

namespace {

// Another X client on the test's desktop (support/x_key_peer.py), its first
// line of output.
std::string x_peer(const std::string& display, const std::string& args) {
    const std::string command =
        "DISPLAY=" + display +
        " /usr/bin/python3 " TAM_SOURCE_DIR "/plugins/ui-std/tests/support/x_key_peer.py " + args;
    std::string line;
    if (FILE* out = ::popen(command.c_str(), "r")) {
        char buffer[128];
        if (std::fgets(buffer, sizeof buffer, out)) line = buffer;
        ::pclose(out);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// A program of the desktop's, run with DISPLAY set; its process.
pid_t start_on(const std::string& display, std::vector<std::string> argv) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("DISPLAY", display.c_str(), 1);
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        std::_Exit(127);
    }
    return pid;
}

void end(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

// The shortcut table in its stored form: per entry the key, the command's
// GUID, a zero sub-command and the type (0, a main-menu command), 40 bytes.
void store_shortcuts(const std::string& database, const std::vector<uint32_t>& keys) {
    // "New playlist": {BF72488F-36AC-46B3-A36D-193E60C79BC5}, as stored.
    constexpr unsigned char new_playlist[16] = {0x8F, 0x48, 0x72, 0xBF, 0xAC, 0x36, 0xB3, 0x46,
                                                0xA3, 0x6D, 0x19, 0x3E, 0x60, 0xC7, 0x9B, 0xC5};
    std::string blob;
    for (uint32_t key : keys) {
        for (int shift = 0; shift < 32; shift += 8)
            blob += static_cast<char>((key >> shift) & 0xFF);
        blob.append(reinterpret_cast<const char*>(new_playlist), 16);
        blob.append(20, '\0');
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO configBlobs (name, value) VALUES (?, ?)", -1,
                                 &st, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_bind_text(st, 1, "core.keyboardShortcuts", -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 2, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// The playlists the profile lists (one line each in the index).
std::size_t playlists(const std::string& profile) {
    const std::string index = read_file(profile + "/playlists-v2.0/index.txt");
    return static_cast<std::size_t>(std::count(index.begin(), index.end(), '\n'));
}

// Two global entries stored before the start, both "New playlist": Ctrl+Alt+N
// and Ctrl+Alt+M, which another client holds already. On a desktop under a
// window manager the started program holds Ctrl+Alt+N (no other client can
// take it) and a press of it made while another program's window has the
// focus runs the command; Ctrl+Alt+M is no global key of the program: its
// press goes to the client that holds it.
TEST(StandardUiProgram, AStoredGlobalShortcutWorksFromAnotherProgramsFocus) {
    if (std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v openbox "
                    ">/dev/null && command -v xmessage >/dev/null") != 0)
        GTEST_SKIP() << "Xvfb, xdotool, openbox or xmessage is not installed";
    preferences_box box;
    {
        child first = box.start_instance();
        EXPECT_EQ(box.stop_instance(first), 0) << first.output() << box.log();
    }
    constexpr uint32_t global = 0x10000, ctrl = 0x200, alt = 0x400;
    store_shortcuts(box.profile() + "/config.sqlite", {global | ctrl | alt | 'N', global | ctrl | alt | 'M'});
    const std::size_t before = playlists(box.profile());

    ui_testing::private_x_server server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    const std::string& display = server.display();
    pid_t manager = start_on(display, {"openbox", "--sm-disable"});
    ASSERT_EQ(x_peer(display, "wait-manager"), "manager");
    const std::string holder_output = box.root + "/holder.txt";
    FILE* holder = ::popen(("DISPLAY=" + display +
                            " /usr/bin/python3 " TAM_SOURCE_DIR
                            "/plugins/ui-std/tests/support/x_key_peer.py hold m > '" +
                            holder_output + "'")
                               .c_str(),
                           "we"); // the programs started below keep no end of its input
    ASSERT_TRUE(holder);
    ASSERT_TRUE(wait_until([&] { return read_file(holder_output).rfind("held", 0) == 0; }))
        << read_file(holder_output);

    box.extra_env.push_back("DISPLAY=" + display);
    child instance = box.start_instance();
    EXPECT_EQ(x_peer(display, "try n"), "taken") << "the program holds no grab of Ctrl+Alt+N";

    pid_t other = start_on(display, {"xmessage", "-geometry", "+600+500", "another program"});
    const std::string x = "DISPLAY=" + display + " ";
    // xmessage gives its window no process id (_NET_WM_PID): the only one on
    // this display, it is found by its class.
    ASSERT_GT(other, 0);
    ASSERT_EQ(std::system((x + "xdotool search --sync --class xmessage windowactivate --sync").c_str()), 0);
    EXPECT_EQ(std::system((x + "xdotool key ctrl+alt+n key ctrl+alt+m").c_str()), 0);
    EXPECT_TRUE(wait_until([&] { return read_file(holder_output).find("pressed") != std::string::npos; }))
        << "Ctrl+Alt+M did not reach the client that holds it";
    // The instance takes the switch after the press it read before it.
    EXPECT_EQ(box.ask_probe("/prefsprobe-page", "page"), "none");
    EXPECT_EQ(box.stop_instance(instance), 0) << instance.output() << box.log();
    EXPECT_EQ(playlists(box.profile()), before + 1) << read_file(box.profile() + "/playlists-v2.0/index.txt");
    end(other);
    ::pclose(holder);
    end(manager);
}

} // namespace
