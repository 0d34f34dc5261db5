// The program as a user starts it: start-up and shut-down order, the profile
// folder and its lock, the hand-over to a running instance, the command line
// and the signals.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <thread>

#include "player/core/startup/instance.h"
#include "player/core/tests/support/startup_test_support.h"

using namespace startup_test;

namespace {

// Returns what follows the prefix, so that "Scope started: x" and "Scope ending: x" both give x
// and can be compared.
std::vector<std::string> lines_with(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
    return out;
}

// The search goes on one character after each find, so overlapping matches count: "aa" occurs
// twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Starts an instance and kills it, leaving its profile lock behind as a
// crash would.
void crash_instance(sandbox& box) {
    // SIGKILL cannot be caught, so none of the program's shut-down runs. The wait afterwards makes
    // sure the process is gone, and with it its hold on the lock, before the next start; the file
    // itself stays.
    child first = box.start_instance();
    ::kill(first.pid, SIGKILL);
    first.wait();
}

// Whether a start finished after the crash log held before bytes.
bool started_after(const sandbox& box, std::size_t before) {
    // The crash log keeps the lines of earlier starts, so the search begins at the length it had
    // before this one.
    return wait_until([&] { return box.log().find("Startup time", before) != std::string::npos; });
}

} // namespace

TEST(StartupDumpVersion, WritesSevenBytesAndStops) {
    sandbox box;
    child c = box.start({"/dump-version", "out.txt"});
    EXPECT_EQ(c.exit_code(), 0);
    EXPECT_EQ(read_file(box.work + "/out.txt"), "2.25.10");
    // Nothing else happened: not even the profile was made.
    EXPECT_FALSE(fs::exists(box.profile()));
}

// The file is written over in place and cut to length, so nothing of a
// longer old text may stay behind it.
TEST(StartupDumpVersion, ReplacesWhatTheFileHeld) {
    // Empty, shorter, equal and longer than the new text; only the last one shows whether the file
    // is cut.
    const char* olds[] = {"", "2.25", "2.25.10", "9.99.99 and a much longer old text\n"};
    for (const char* old : olds) {
        sandbox box;
        write_file(box.work + "/out.txt", old);
        child c = box.start({"/dump-version", "out.txt"});
        EXPECT_EQ(c.exit_code(), 0) << old;
        EXPECT_EQ(read_file(box.work + "/out.txt"), "2.25.10") << old;
    }
}

// A device has no length to cut: writing there is still a success.
TEST(StartupDumpVersion, WritesToADevice) {
    sandbox box;
    child c = box.start({"/dump-version", "/dev/null"});
    EXPECT_EQ(c.exit_code(), 0) << c.output();
}

TEST(StartupDumpVersion, UnwritablePathFailsWithOneLine) {
    sandbox box;
    write_file(box.work + "/readonly.txt", "old");
    ::chmod((box.work + "/readonly.txt").c_str(), 0444);
    fs::create_directories(box.work + "/folder");
    // Three different causes: a parent folder that does not exist, a file without write
    // permission, and a folder in place of a file.
    const char* paths[] = {"missing/out.txt", "readonly.txt", "folder"};
    for (const char* path : paths) {
        if (std::string(path) == "readonly.txt" && ::access((box.work + "/" + path).c_str(), W_OK) == 0)
            continue; // run as root: nothing is read-only
        child c = box.start({"/dump-version", path});
        // The raw status is kept because it tells an exit code from an end by a signal, which an
        // uncaught exception would cause through abort.
        const int status = c.wait();
        ASSERT_TRUE(WIFEXITED(status)) << path << ": ended by a signal";
        EXPECT_NE(WEXITSTATUS(status), 0) << path;
        const std::string output = c.output();
        EXPECT_EQ(count_of(output, "\n"), 1u) << output;
        EXPECT_NE(output.find(path), std::string::npos) << output;
        EXPECT_EQ(output.find("terminate"), std::string::npos) << output;
    }
    EXPECT_EQ(read_file(box.work + "/readonly.txt"), "old");
}

// What a Linux user types on a terminal is answered there, whether or not a
// player runs, and neither starts one nor reaches the running one.
TEST(StartupSwitches, HelpAndVersionPrintAndExit) {
    // The third case puts --help behind a file, and the file must not turn the call into an
    // ordinary start.
    const struct {
        std::vector<std::string> arguments;
        const char* expected;
    } cases[] = {
        {{"--help"}, "/add <list of files>"},
        {{"-h"}, "/add <list of files>"},
        {{"a.flac", "--help"}, "/immediate"},
        {{"--version"}, "tamberlyne v2.25.10\n"},
        // The usage names the switches that end at once, and what needs a window.
        {{"--help"}, "/garbage-collect"},
        {{"--help"}, "/dump-version <file>"},
        {{"--help"}, "--version"},
        {{"--help"}, "/show, /hide - shows or hides the main window (only once a window exists)"},
    };
    auto answer_all = [&](sandbox& box) {
        for (const auto& c : cases) {
            child answered = box.start(c.arguments);
            EXPECT_EQ(answered.exit_code(), 0) << c.arguments.back();
            EXPECT_NE(answered.output().find(c.expected), std::string::npos) << answered.output();
        }
    };
    {
        sandbox box;
        answer_all(box);
        EXPECT_FALSE(fs::exists(box.profile()));
    }
    sandbox box;
    child first = box.start_instance();
    const std::size_t before = box.log().size();
    answer_all(box);
    // Searched from the mark on: a switch that had reached the running player would have left such
    // a line there.
    EXPECT_EQ(box.log().find("Command line", before), std::string::npos);
    EXPECT_EQ(box.stop_instance(first), 0);
}

// A first start asked only for help, the collection or an unknown switch has
// no player to run: it prints, ends, and its status tells how it went.
TEST(StartupSwitches, CommandsThatDoNotPlayEndAFirstStartWithTheirStatus) {
    // One bad switch decides the status: /help together with /bogus logs the help and still ends
    // with 1.
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* printed; // on the terminal
        const char* logged;  // in the crash log
    } cases[] = {
        {{"/help"}, 0, "Command line help: Available command line parameters:", "Command line help"},
        {{"/bogus"}, 1, "Unrecognized command line parameter: /bogus", "Unrecognized command line parameter"},
        {{"/help", "/bogus"}, 1, "Unrecognized command line parameter: /bogus", "Command line help"},
        {{"/garbage-collect"}, 0, "", "metadb garbage collect: trimmed "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        sandbox box;
        child started = box.start(c.arguments);
        EXPECT_EQ(started.exit_code(), c.status) << started.output();
        EXPECT_NE(started.output().find(c.printed), std::string::npos) << started.output();
        EXPECT_TRUE(box.log_has(c.logged)) << box.log();
        EXPECT_FALSE(box.log_has("Command line files")) << box.log();
    }
}

TEST(StartupDumpVersion, AsLastTokenStartsNormally) {
    sandbox box;
    // The switch needs a file name after it. Standing last it has none, and the program starts and
    // runs as usual.
    child c = box.start_instance({"/dump-version"});
    ASSERT_TRUE(box.log_has("Startup time"));
    EXPECT_EQ(box.stop_instance(c), 0);
    EXPECT_FALSE(fs::exists(box.work + "/out.txt"));
}

TEST(StartupScopes, EndInReverseOrderAndSaveOnCleanExit) {
    sandbox box;
    child c = box.start_instance();
    EXPECT_TRUE(fs::exists(box.profile() + "/running"));
    EXPECT_EQ(box.stop_instance(c), 0);

    const std::vector<std::string> lines = box.log_lines();
    std::vector<std::string> started = lines_with(lines, "Scope started: ");
    const std::vector<std::string> ended = lines_with(lines, "Scope ending: ");
    // Without a least number, two empty lists would be equal too and the comparison below would
    // prove nothing.
    ASSERT_GE(started.size(), 6u);
    // Scopes nest, so the one started last has to end first; reversed, the start list is the
    // expected end list.
    std::reverse(started.begin(), started.end());
    EXPECT_EQ(ended, started);
    EXPECT_TRUE(box.log_has("Saving configuration on exit"));
    EXPECT_TRUE(box.log_has("probe on_quit"));
    EXPECT_FALSE(fs::exists(box.profile() + "/running")) << "the lock goes with a clean exit";
}

TEST(StartupScopes, LockFailureUndoesStartedScopesAndExitsMinusOne) {
    sandbox box;
    child first = box.start_instance();
    const std::size_t before = box.log().size();

    // Install mode skips the instance check, so this start reaches the lock.
    child second = box.start({"/install"});
    // The program ends with -1, of which an exit status keeps the low eight bits: 255.
    EXPECT_EQ(second.exit_code(), 255);
    EXPECT_NE(second.output().find("another instance of tamberlyne is using the same profile"),
              std::string::npos);

    std::istringstream in(box.log().substr(before));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // No other scope had started when the lock failed, so this one alone has to be undone.
    EXPECT_EQ(lines_with(lines, "Scope started: "), std::vector<std::string>{"multiinstance_sync"});
    EXPECT_EQ(lines_with(lines, "Scope ending: "), std::vector<std::string>{"multiinstance_sync"});
    const std::string tail = box.log().substr(before);
    // A start that did not get the lock must not write into a profile that the first instance is
    // using.
    EXPECT_EQ(tail.find("Saving configuration"), std::string::npos);
    EXPECT_NE(tail.find("Initialization failed"), std::string::npos);

    EXPECT_EQ(box.stop_instance(first), 0);
}

TEST(StartupProfile, PortableMarkerUsesProfileFolderBesideProgram) {
    sandbox box;
    write_file(box.program_folder + "/portable_mode_enabled");
    box.profile_override = box.program_folder + "/profile";
    child c = box.start({"/quiet"});
    EXPECT_EQ(c.exit_code(), 0);
    EXPECT_TRUE(box.log_has("x64 [portable]"));
    // A portable start must leave the per-user folder alone, not even creating it.
    EXPECT_FALSE(fs::exists(box.config + "/tamberlyne-v2"));
}

TEST(StartupProfile, PortableWithConfigurationFolderUsesProgramFolder) {
    sandbox box;
    write_file(box.program_folder + "/portable_mode_enabled");
    // The configuration folder beside the program selects the legacy layout, where the program
    // folder itself is the profile and no profile folder is made.
    fs::create_directories(box.program_folder + "/configuration");
    box.profile_override = box.program_folder;
    child c = box.start({"/quiet"});
    EXPECT_EQ(c.exit_code(), 0);
    EXPECT_TRUE(box.log_has("x64 [portable]"));
    EXPECT_FALSE(fs::exists(box.program_folder + "/profile"));
}

TEST(StartupProfile, HardResetMarkerEmptiesPerUserProfile) {
    sandbox box;
    fs::create_directories(box.profile());
    write_file(box.profile() + "/hardreset.me");
    write_file(box.profile() + "/old-settings");
    child c = box.start({"/quiet"});
    EXPECT_EQ(c.exit_code(), 0);
    EXPECT_TRUE(fs::is_directory(box.profile()));
    EXPECT_FALSE(fs::exists(box.profile() + "/old-settings"));
    // The marker goes with the rest, or the next start would empty the profile again.
    EXPECT_FALSE(fs::exists(box.profile() + "/hardreset.me"));
}

// The switch empties the profile of the running instance itself, whose logs
// were open by then: it goes on writing into new files in the profile, not
// into the deleted ones.
TEST(StartupProfile, HardResetSwitchReopensTheLogsOfTheRunningInstance) {
    sandbox box;
    // With this folder present a run log is opened as well, so the reset meets more than the crash
    // log open.
    fs::create_directories(box.profile() + "/logging");
    write_file(box.profile() + "/old-settings");
    child instance = box.start({"/hardreset"});
    ASSERT_TRUE(wait_until([&] { return box.log_has("Startup time"); }, 180))
        << instance.output() << box.log();
    EXPECT_FALSE(fs::exists(box.profile() + "/old-settings"));
    // The reset took the logging folder too, so no run log is kept now.
    EXPECT_FALSE(fs::exists(box.profile() + "/logging"));
    std::vector<std::string> deleted;
    // The links in /proc show what a process holds open, and the kernel adds " (deleted)" to the
    // name of a file that was removed.
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(instance.pid) + "/fd")) {
        // A descriptor may be closed between listing and reading. With the error code the call
        // then returns an empty path, which matches nothing, where the other form would throw.
        std::error_code ec;
        const std::string target = fs::read_symlink(fd.path(), ec).string();
        if (target.rfind(box.root, 0) == 0 && target.ends_with(" (deleted)")) deleted.push_back(target);
    }
    // gtest evaluates the message only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(deleted.empty()) << deleted.front();
    EXPECT_EQ(box.stop_instance(instance), 0);
    // The lines of the shut-down reached the new crash log.
    EXPECT_TRUE(box.log_has("probe on_quit")) << box.log();
}

TEST(StartupProfile, HardResetMarkerIsIgnoredInPortableProfile) {
    sandbox box;
    write_file(box.program_folder + "/portable_mode_enabled");
    fs::create_directories(box.program_folder + "/profile");
    write_file(box.program_folder + "/profile/hardreset.me");
    write_file(box.program_folder + "/profile/old-settings");
    box.profile_override = box.program_folder + "/profile";
    EXPECT_EQ(box.start({"/quiet"}).exit_code(), 0);
    EXPECT_TRUE(fs::exists(box.program_folder + "/profile/old-settings"));
}

TEST(StartupProfile, KilledInstanceLeavesLockAndNextStartOffersSafeMode) {
    sandbox box;
    crash_instance(box);
    ASSERT_TRUE(fs::exists(box.profile() + "/running"));
    const std::size_t before = box.log().size();

    // With true as the last argument the program finds someone to ask and puts its question; a
    // plain start counts as having no terminal.
    child second = box.start({}, {}, true);
    second.send_stdin("s\n");
    ASSERT_TRUE(started_after(box, before));
    const std::string tail = box.log().substr(before);
    EXPECT_NE(second.output().find("terminated abnormally"), std::string::npos);
    EXPECT_NE(tail.find("Safe mode chosen"), std::string::npos);
    // Safe mode leaves the probe, a component of another maker, out.
    EXPECT_EQ(tail.find("probe on_init"), std::string::npos);
    EXPECT_EQ(box.stop_instance(second), 0);
}

TEST(StartupProfile, NoBadShutdownMarkerSuppressesTheQuestion) {
    sandbox box;
    crash_instance(box);
    write_file(box.profile() + "/nobadshutdown");
    const std::size_t before = box.log().size();
    child second = box.start();
    // With no input left, a question asked in spite of the marker could not hold up the start; it
    // would show in the output, which is checked below.
    second.close_stdin();
    ASSERT_TRUE(started_after(box, before));
    EXPECT_EQ(second.output().find("terminated abnormally"), std::string::npos);
    EXPECT_EQ(second.output().find("ended abnormally"), std::string::npos);
    EXPECT_NE(box.log().find("probe on_init", before), std::string::npos);
    EXPECT_EQ(box.stop_instance(second), 0);
}

// Without a terminal nobody could answer: the start goes on and says so.
TEST(StartupProfile, WithoutTerminalStartsNormallyAndSaysSo) {
    sandbox box;
    crash_instance(box);
    const std::size_t before = box.log().size();
    child second = box.start();
    second.close_stdin();
    ASSERT_TRUE(started_after(box, before));
    const std::string output = second.output();
    EXPECT_EQ(output.find("Your choice"), std::string::npos);
    EXPECT_NE(output.find("the last run ended abnormally"), std::string::npos) << output;
    // The notice has to name the switch that gives safe mode, since there is no question to choose
    // it in.
    EXPECT_NE(output.find("/safe"), std::string::npos) << output;
    EXPECT_NE(box.log().find("probe on_init", before), std::string::npos);
    EXPECT_EQ(box.stop_instance(second), 0);
}

TEST(StartupProfile, UnknownAnswerAsksAgainAndEndOfInputStartsNormally) {
    sandbox box;
    crash_instance(box);
    const std::size_t before = box.log().size();
    child second = box.start({}, {}, true);
    second.send_stdin("maybe\n");
    // The second "Your choice" is the sign that "maybe" was read and refused.
    ASSERT_TRUE(wait_until([&] { return count_of(second.output(), "Your choice") == 2; }));
    EXPECT_EQ(box.log().find("Scope started: services_init_scope", before), std::string::npos);
    // End of input is taken as the choice of a normal start; asking again would go on without end.
    second.close_stdin();
    ASSERT_TRUE(started_after(box, before));
    EXPECT_EQ(box.log().find("Safe mode chosen", before), std::string::npos);
    EXPECT_NE(box.log().find("probe on_init", before), std::string::npos);
    EXPECT_EQ(box.stop_instance(second), 0);
}

TEST(StartupProfile, DamagedConfigurationIsKeptAndReportedEachTime) {
    sandbox box;
    fs::create_directories(box.profile());
    // Two rounds, as the second copy must not replace the first. The files are filled with "a" and
    // "b" so that the two can be told apart.
    for (int round = 0; round < 2; ++round) {
        // A block of one letter has no SQLite header, so it cannot be read as a database.
        write_file(box.profile() + "/config.sqlite", std::string(8192, static_cast<char>('a' + round)));
        const std::size_t before = box.log().size();
        child c = box.start();
        ASSERT_TRUE(started_after(box, before));
        const std::string output = c.output();
        EXPECT_EQ(count_of(output, "The configuration file was damaged"), 1u) << output;
        EXPECT_NE(output.find("copy is kept as " + box.profile() + "/config.sqlite."), std::string::npos)
            << output;
        const std::string logged = box.log().substr(before);
        EXPECT_EQ(count_of(logged, "kept as " + box.profile() + "/config.sqlite."), 1u) << logged;
        EXPECT_EQ(box.stop_instance(c), 0);
    }
    std::vector<std::string> copies;
    for (const auto& entry : fs::directory_iterator(box.profile()))
        if (entry.path().extension() == ".bad") copies.push_back(read_file(entry.path().string()));
    std::sort(copies.begin(), copies.end());
    EXPECT_EQ(copies, (std::vector<std::string>{std::string(8192, 'a'), std::string(8192, 'b')}));
}

TEST(StartupProfile, AProfilePathThatIsAFileFailsWithOneLine) {
    sandbox box;
    // Only the parent is made, so that a plain file can take the profile's own name and creating
    // the folder has to fail.
    fs::create_directories(fs::path(box.profile()).parent_path());
    write_file(box.profile(), "not a folder");
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"/quiet"}}) {
        child c = box.start(arguments);
        const int status = c.wait();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
        EXPECT_NE(WEXITSTATUS(status), 0);
        const std::string output = c.output();
        EXPECT_EQ(count_of(output, "\n"), 1u) << output;
        EXPECT_NE(output.find("The profile folder cannot be created"), std::string::npos) << output;
    }
    EXPECT_EQ(read_file(box.profile()), "not a folder");
}

TEST(StartupInstance, SecondStartHandsOverFilesAndSwitches) {
    sandbox box;
    fs::create_directories(box.work + "/music/sub");
    for (const char* name : {"b.flac", "a.flac", "c.mp3", "sub/d.flac"})
        write_file(box.work + "/music/" + name);
    child first = box.start_instance();

    child second =
        box.start({"music/*.flac", "-add", "f.flac", "/probe-collect", "y.flac", "/help", "mus*/a.flac"});
    EXPECT_EQ(second.exit_code(), 0);
    const std::string w = "file://" + box.work;
    ASSERT_TRUE(wait_until([&] { return box.log_has("Command line files"); }));
    // Expanded in name order; "-add" is no switch of ours, so f.flac is still
    // a file to play.
    EXPECT_TRUE(box.log_has("Command line files (play): " + w + "/music/a.flac | " + w + "/music/b.flac | " +
                            w + "/f.flac\n"));
    EXPECT_TRUE(box.log_has("Error: Unrecognized command line parameter: -add"));
    EXPECT_TRUE(box.log_has("probe file: " + w + "/y.flac\nprobe files done"));
    // The switch is offered to the components first. The probe refuses it, and the program then
    // answers it itself.
    EXPECT_TRUE(box.log_has("probe token: /help"));
    EXPECT_TRUE(box.log_has("Command line help: Available command line parameters:"));
    // No display in the sandbox: the popup's text reaches the terminal too.
    EXPECT_NE(first.output().find("Command line help: Available command line parameters:"),
              std::string::npos);
    EXPECT_FALSE(box.log_has("Unrecognized command line parameter: /help"));
    EXPECT_TRUE(box.log_has("Error: compound wildcard levels are not supported"));

    EXPECT_EQ(box.stop_instance(first), 0);
}

TEST(StartupInstance, HandedOverArgumentsArriveExactly) {
    sandbox box;
    child first = box.start_instance();
    // Quotes, backslashes, double spaces, shell characters and letters outside ASCII are what a
    // mistake in quoting or splitting would alter, since the arguments travel as one text.
    const std::vector<std::string> files = {"q\"uote.mp3",       "back\\slash.mp3", "two  spaces.mp3",
                                            "ünï \"cödé\".flac", "\"\\\"\\.ogg",    "'single' $x%.wav"};
    const std::vector<std::string> switches = {"-da\"sh x\\", "/sl\\ash \"q\"\\", "/\""};
    // The collecting switch comes first so that the file names go to the probe, which logs each on
    // a line of its own, and not to playback.
    std::vector<std::string> arguments = {"/probe-collect"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    EXPECT_EQ(box.start(arguments).exit_code(), 0);
    // The last argument given: once its line is there, the tokens before it have been dealt with.
    ASSERT_TRUE(wait_until([&] { return box.log_has("probe token: /\"\n"); }));
    ASSERT_TRUE(wait_until([&] { return box.log_has("probe files done"); }));
    for (const std::string& name : files)
        EXPECT_TRUE(box.log_has("probe file: file://" + box.work + "/" + name + "\n")) << name;
    for (const std::string& token : switches)
        EXPECT_TRUE(box.log_has("probe token: " + token + "\n")) << token;
    EXPECT_EQ(box.stop_instance(first), 0);
}

TEST(StartupInstance, FilesWithinOneSecondArriveAsOneBatch) {
    sandbox box;
    child first = box.start_instance();
    const std::string w = "file://" + box.work;
    // The second hand-over arrives within a second of the first only when
    // the second start takes less than that; a loaded machine can take
    // longer to start the sanitizer build, and such a pair proves nothing.
    bool measured = false;
    for (int attempt = 0; attempt < 5 && !measured; ++attempt) {
        // The attempt's number in the names keeps a line of an earlier attempt from passing for
        // this one.
        const std::string a = "a" + std::to_string(attempt) + ".flac", b = "b" + std::to_string(attempt) + ".flac";
        EXPECT_EQ(box.start({a}).exit_code(), 0);
        // Taken once the first file has been handed over, and compared after the second has been.
        // Staying under 900 ms leaves a tenth of a second to the batching second.
        const auto handed = std::chrono::steady_clock::now();
        EXPECT_EQ(box.start({b}).exit_code(), 0);
        measured = std::chrono::steady_clock::now() - handed < std::chrono::milliseconds(900);
        ASSERT_TRUE(wait_until([&] { return box.log_has("/" + b + "\n"); }));
        if (measured) EXPECT_TRUE(box.log_has("Command line files (play): " + w + "/" + a + " | " + w + "/" + b + "\n"));
    }
    EXPECT_EQ(box.stop_instance(first), 0);
    if (!measured) GTEST_SKIP() << "every second start took longer than the batching second";
}

TEST(StartupInstance, ImmediateHandsEachFileOnAtOnce) {
    sandbox box;
    child first = box.start_instance();
    EXPECT_EQ(box.start({"/immediate", "a.flac"}).exit_code(), 0);
    EXPECT_EQ(box.start({"/immediate", "/ADD", "b.flac"}).exit_code(), 0);
    // Two lines, although both starts may fall within the second that would otherwise join their
    // files. /ADD is accepted in capitals.
    ASSERT_TRUE(wait_until([&] { return count_of(box.log(), "Command line files") == 2; }));
    const std::string w = "file://" + box.work;
    EXPECT_TRUE(box.log_has("Command line files (play): " + w + "/a.flac\n"));
    EXPECT_TRUE(box.log_has("Command line files (enqueue): " + w + "/b.flac\n"));
    EXPECT_EQ(box.stop_instance(first), 0) << first.output() << box.log();
}

TEST(StartupInstance, SetConfigIntLandsInFirstInstanceStore) {
    sandbox box;
    child first = box.start_instance();
    // Digits are read up to the first other character, so 12ab is stored as 12.
    EXPECT_EQ(box.start({"/set-config-int:bars.x=12ab"}).exit_code(), 0);
    EXPECT_EQ(box.stop_instance(first), 0);
    EXPECT_EQ(stored_int(box.profile() + "/config.sqlite", "bars.x"), 12);
}

TEST(StartupInstance, PayloadWithThreeZeroBytesIsIgnored) {
    sandbox box;
    child first = box.start_instance();
    // The socket's name is derived from the hash of the profile path, so the test can work it out
    // without asking the program.
    const std::string socket_path =
        box.runtime + "/" + tlyn_core::instance_name(tlyn_core::profile_hash(box.profile()));
    struct stat st;
    ASSERT_EQ(::stat(box.runtime.c_str(), &st), 0);
    // The mask 077 picks the rights of group and others, who must have none on the folder that
    // holds the socket.
    EXPECT_EQ(st.st_mode & 077, 0u);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and one byte is held back, so the path ends in a zero byte; a longer
    // one would be cut.
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    auto send_request = [&](uint32_t kind, uint32_t code, const std::string& payload) {
        // A request is three 32-bit words, in the machine's own byte order, for kind, code and
        // payload size, then the payload. The answer is a single such word.
        const uint32_t header[3] = {kind, code, static_cast<uint32_t>(payload.size())};
        EXPECT_EQ(::write(fd, header, sizeof(header)), static_cast<ssize_t>(sizeof(header)));
        if (!payload.empty()) {
            EXPECT_EQ(::write(fd, payload.data(), payload.size()), static_cast<ssize_t>(payload.size()));
        }
        uint32_t answer = 0;
        EXPECT_EQ(::read(fd, &answer, sizeof(answer)), static_cast<ssize_t>(sizeof(answer)));
        return answer;
    };
    EXPECT_EQ(send_request(1024, 0, {}), tlyn_core::profile_hash(box.profile()));
    // The length is given because the text contains zero bytes, at the first of which a plain
    // literal would end. A well-formed item has two, behind the command line and behind the
    // folder; this one has three.
    const std::string bad("x /probe\0/tmp\0extra\0", 20);
    // The answer 1 says that the item was received, not that it was carried out.
    EXPECT_EQ(send_request(0x4A, 1, bad), 1u);
    const std::string good("x /probe-collect g.flac\0/tmp\0", 29);
    EXPECT_EQ(send_request(0x4A, 1, good), 1u);
    std::string own_path;
    // Puts a zero byte after each byte, which for ASCII gives UTF-16 in little-endian order: "/a"
    // becomes 2F 00 61 00.
    for (char c : box.program)
        own_path += std::string{c, 0};
    EXPECT_EQ(send_request(0x4A, 4, own_path), 1u);
    EXPECT_EQ(send_request(0x4A, 4, std::string("/\0x\0", 4)), 0u);
    ::close(fd);

    ASSERT_TRUE(wait_until([&] { return box.log_has("probe files done"); }));
    // The token /probe-collect of the good item contains this text too and makes the one match;
    // the malformed /probe would have made it two.
    EXPECT_EQ(count_of(box.log(), "probe token: /probe"), 1u) << "the malformed item was dropped";
    EXPECT_TRUE(box.log_has("probe file: file:///tmp/g.flac"));
    EXPECT_EQ(box.stop_instance(first), 0);
}

namespace {

// Returns a connected socket that the caller has to close, or -1. SOCK_CLOEXEC keeps it out of
// programs the test starts later.
int connect_instance(const sandbox& box) {
    const std::string socket_path =
        box.runtime + "/" + tlyn_core::instance_name(tlyn_core::profile_hash(box.profile()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the player into an error; the SIGPIPE raised otherwise would end the test
        // program.
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Resident memory of a process in KiB, from /proc.
long resident_kib(pid_t pid) {
    std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/status"));
    // From "VmRSS:   5120 kB" the six characters of the label are cut; stol skips the blanks and
    // stops before the unit, which gives 5120. Without such a line the result is -1.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

} // namespace

TEST(StartupInstance, EmptyProgramCheckIsAnsweredNo) {
    sandbox box;
    child first = box.start_instance();
    const int fd = connect_instance(box);
    ASSERT_GE(fd, 0);
    const uint32_t header[3] = {0x4A, 4, 0};
    ASSERT_TRUE(send_all(fd, header, sizeof(header)));
    // Starts at a value that is neither answer, so a read that brought nothing cannot pass for a
    // no.
    uint32_t answer = 7;
    EXPECT_EQ(::read(fd, &answer, sizeof(answer)), static_cast<ssize_t>(sizeof(answer)));
    EXPECT_EQ(answer, 0u);
    ::close(fd);
    EXPECT_EQ(box.stop_instance(first), 0);
}

// Many peers, each announcing a request of the largest size and sending half
// of it: together they would hold hundreds of MiB. The player holds a bounded
// amount, closes the peers beyond it and goes on answering.
TEST(StartupInstance, ManyLargeRequestsAreBoundedTogether) {
    // In a sanitizer build freed buffers would wait in the quarantine and
    // count as held; the player is measured without one.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Copied, because the text getenv points to may go away when the variable is set below.
    const std::string saved = asan ? asan : "";
    const std::string quiet = (saved.empty() ? "" : saved + ":") + "quarantine_size_mb=0";
    ::setenv("ASAN_OPTIONS", quiet.c_str(), 1);
    sandbox box;
    child first = box.start_instance();
    // The player got its environment at the start, so the test's own can be put back right after
    // it, as it was before: with its old value or not set at all.
    if (asan)
        ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
    else
        ::unsetenv("ASAN_OPTIONS");
    const long before = resident_kib(first.pid);
    ASSERT_GT(before, 0);

    constexpr int peers = 40;
    // 16 MiB announced by each peer and 8 MiB of it to be sent: for 40 peers that is 320 MiB in
    // all.
    constexpr uint32_t announced = 16u << 20;
    const std::string half(announced / 2, 'x');
    // Sized before the threads start; each writes to its own element and the vector does not grow,
    // so no lock is needed.
    std::vector<int> fds(peers, -1);
    std::vector<std::thread> senders;
    for (int i = 0; i < peers; ++i) {
        // The number is copied into the thread, as the loop goes on changing i while the threads
        // run.
        senders.emplace_back([&, i] {
            fds[i] = connect_instance(box);
            if (fds[i] < 0) return;
            const uint32_t header[3] = {0x4A, 1, announced};
            // The results are not checked, since the player is expected to close some of the peers
            // while they send.
            if (send_all(fds[i], header, sizeof(header))) send_all(fds[i], half.data(), half.size());
        });
    }
    // Once all have joined, the sending is over while the test still holds its ends open, so the
    // memory is measured with the half-sent requests pending.
    for (std::thread& t : senders)
        t.join();
    const long during = resident_kib(first.pid);
    // 160 MiB is half of what the peers try to send, so holding all of it would fail the check.
    EXPECT_LT(during - before, 160L * 1024) << "KiB held for " << peers << " half-sent requests";
    EXPECT_TRUE(box.log_has("Instance socket: "));

    for (int fd : fds)
        if (fd >= 0) ::close(fd);
    // Still the instance: a second start hands over and /exit ends it.
    EXPECT_EQ(box.stop_instance(first), 0);
}

TEST(StartupSwitches, ExitWorksInAnyLetterCase) {
    sandbox box;
    child first = box.start_instance();
    EXPECT_EQ(box.start({"/ExIt"}).exit_code(), 0);
    EXPECT_EQ(first.exit_code(), 0);
    EXPECT_TRUE(box.log_has("Saving configuration on exit"));
}

// Without a display nobody can be asked whether to drop a running task: an
// exit asked for during a ReplayGain scan waits for the scan and for the tag
// update after it, which is written either way: quiet, without a question,
// or as the results window's answer that loses nothing. The next start
// finds a clean end.
TEST(StartupSwitches, WithoutADisplayAnExitWaitsForTheScanAndItsTagUpdate) {
    for (const bool quiet : {true, false}) {
        SCOPED_TRACE(quiet ? "quiet" : "with the results window");
        sandbox box;
        box.add_component("tam_preferences_probe");
        box.add_component("tam_held_input");
        // The held track keeps the scan running until the test writes the
        // release file beside it.
        write_file(box.work + "/held.tamheld", "held");
        // The first two entries are the switch and the held track; the check of the tags below
        // therefore begins at index 2.
        std::vector<std::string> scan = {"/context_command:ReplayGain/Scan per-file track gain", "held.tamheld"};
        for (const char* name : {"a.flac", "b.flac", "c.flac"}) {
            const std::string command =
                "sox -n -r 44100 -c 2 -b 16 '" + box.work + "/" + name + "' synth 120 pinknoise vol 0.5";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            scan.push_back(name);
        }
        child instance =
            box.start_instance({std::string("/set-config-int:cfg_var.D5E43E91-D52A-4417-838F-A63C1A38A9A4=") +
                                (quiet ? "1" : "0")});
        EXPECT_EQ(box.start(scan).exit_code(), 0);
        // The exit comes while the scan runs.
        const auto scan_window = [&] {
            // Asks the component for a window of that title and waits for its answer in the lines
            // added since. True means the window is there, "none" that it is not. The 19 is the
            // length of "prefsprobe window: ".
            const std::size_t before = box.log_lines().size();
            EXPECT_EQ(box.start({"/prefsprobe-window:ReplayGain scan progress"}).exit_code(), 0);
            std::string said;
            EXPECT_TRUE(wait_until([&] {
                const std::vector<std::string> lines = box.log_lines();
                for (std::size_t i = before; i < lines.size(); ++i)
                    if (const auto at = lines[i].find("prefsprobe window: "); at != std::string::npos)
                        said = lines[i].substr(at + 19);
                return !said.empty();
            }));
            return said != "none";
        };
        // A new question is sent on each try, as the window appears only some time after the scan
        // was asked for.
        ASSERT_TRUE(wait_until(scan_window, 120)) << box.log();
        EXPECT_EQ(box.start({"/exit"}).exit_code(), 0);
        // The exit finds the scan held and waits for it.
        ASSERT_TRUE(wait_until([&] { return box.log_has("Exiting once the running tasks have ended: "); }, 120))
            << box.log();
        siginfo_t ended{};
        // WNOHANG returns at once and leaves si_pid at 0 if the process is still running. WNOWAIT
        // leaves an ended one to be collected by exit_code() below.
        ASSERT_EQ(::waitid(P_PID, instance.pid, &ended, WEXITED | WNOHANG | WNOWAIT), 0);
        EXPECT_EQ(ended.si_pid, 0) << "the exit did not wait for the held scan\n" << instance.output() << box.log();
        write_file(box.work + "/release", "");
        EXPECT_EQ(instance.exit_code(180), 0) << instance.output() << box.log();
        for (std::size_t i = 2; i < scan.size(); ++i) {
            const std::string gain = box.work + "/gain.txt";
            const std::string command = "metaflac --show-tag=REPLAYGAIN_TRACK_GAIN '" + box.work + "/" +
                                        scan[i] + "' > '" + gain + "'";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            EXPECT_EQ(read_file(gain).rfind("REPLAYGAIN_TRACK_GAIN=", 0), 0u) << scan[i] << "\n" << box.log();
        }
        // A lock left behind would make this start report an abnormal end.
        child next = box.start({"/exit"});
        EXPECT_EQ(next.exit_code(), 0);
        EXPECT_EQ(next.output().find("ended abnormally"), std::string::npos) << next.output();
    }
}

class StartupSignals : public ::testing::TestWithParam<int> {};

TEST_P(StartupSignals, TerminationSignalShutsDownInOrder) {
    sandbox box;
    child first = box.start_instance();
    EXPECT_EQ(box.start({"/set-config-int:signal.test=7"}).exit_code(), 0);
    // The setting must have reached the player before the signal, or its value in the store at the
    // end would prove nothing.
    ASSERT_TRUE(wait_until([&] { return box.log_has("setConfigInt(signal.test,7)"); }));
    ::kill(first.pid, GetParam());
    // An exit code of 0 shows that the signal was handled; left alone, it would have ended the
    // process by itself.
    EXPECT_EQ(first.exit_code(), 0);
    EXPECT_TRUE(box.log_has("Termination signal " + std::to_string(GetParam())));
    EXPECT_TRUE(box.log_has("Saving configuration on exit"));
    EXPECT_TRUE(box.log_has("Scope ending: multiinstance_sync"));
    EXPECT_FALSE(fs::exists(box.profile() + "/running"));
    EXPECT_EQ(stored_int(box.profile() + "/config.sqlite", "signal.test"), 7);
}

INSTANTIATE_TEST_SUITE_P(Orderly, StartupSignals, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

class StartupCrashSignals : public ::testing::TestWithParam<int> {};

TEST_P(StartupCrashSignals, CrashSignalWritesReportAndKeepsLock) {
    sandbox box;
    child first = box.start_instance();
    // A handed-over command is served by the main loop, so the crash below
    // lands inside it and not in the last steps of start-up.
    EXPECT_EQ(box.start({"/set-config-int:crash.test=1"}).exit_code(), 0);
    ASSERT_TRUE(wait_until([&] { return box.log_has("setConfigInt(crash.test,1)"); }));
    // To the main thread, as a fault there raises it: kill() hands the signal
    // to any thread that does not block it, and the labels are that thread's.
    ::syscall(SYS_tgkill, first.pid, first.pid, GetParam());
    // After its report the program must still die of the same signal, so that whoever started it
    // sees the crash; the raw status shows that.
    const int status = first.wait();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), GetParam());
    EXPECT_TRUE(box.log_has("Crash: " + std::string(GetParam() == SIGSEGV ? "SIGSEGV" : "SIGABRT")));
    EXPECT_TRUE(box.log_has("Call stack labels: app_mainloop"));
    // A crash must not look like a clean end: nothing is saved and the lock file stays, so that
    // the next start can tell.
    EXPECT_FALSE(box.log_has("Saving configuration on exit"));
    EXPECT_TRUE(fs::exists(box.profile() + "/running"));
}

INSTANTIATE_TEST_SUITE_P(Crash, StartupCrashSignals, ::testing::Values(SIGABRT, SIGSEGV));

TEST(StartupInstance, CommandLineSentDuringStartUpIsProcessedAfterIt) {
    sandbox box;
    crash_instance(box);
    const std::size_t before = box.log().size();
    // The first start stops at the question after the unclean exit, while
    // its socket already listens.
    child first = box.start({}, {}, true);
    ASSERT_TRUE(wait_until([&] { return first.output().find("Your choice") != std::string::npos; }));
    // Started while the first is still at its question. Its exit code is read only after the
    // answer is sent, because the hand-over need not be served before.
    child second = box.start({"/immediate", "early.flac"});
    first.send_stdin("n\n");
    EXPECT_EQ(second.exit_code(), 0);
    ASSERT_TRUE(
        wait_until([&] { return box.log().find("Command line files", before) != std::string::npos; }));
    EXPECT_TRUE(box.log_has("Command line files (play): file://" + box.work + "/early.flac\n"));
    EXPECT_EQ(box.stop_instance(first), 0);
}

TEST(StartupRunLog, LoggingFolderGetsAFileNamedAfterTheLocalStartTime) {
    sandbox box;
    fs::create_directories(box.profile() + "/logging");
    const auto stamp = [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        char name[40];
        // From year to second with leading zeros, so the order of the texts is the order in time,
        // which the range check below uses.
        std::strftime(name, sizeof(name), "%Y-%m-%d_%H-%M-%S.txt", &local);
        return std::string(name);
    };
    const std::string before = stamp();
    child c = box.start_instance();
    EXPECT_EQ(box.stop_instance(c), 0);
    const std::string after = stamp();

    // The instance's file, and the one of the start that asked it to exit
    // (the same file when both started within one second).
    std::string run_logs;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(box.profile() + "/logging")) {
        ++files;
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.size() == before.size() && name >= before && name <= after) << name;
        // Joined, because the lines looked for below may be in either file and the folder is
        // listed in no fixed order.
        run_logs += read_file(entry.path().string());
    }
    EXPECT_GE(files, 1);
    EXPECT_LE(files, 2);
    EXPECT_NE(run_logs.find("Scope started: "), std::string::npos) << run_logs;
    EXPECT_NE(run_logs.find("Saving configuration on exit"), std::string::npos) << run_logs;
}

TEST(StartupRunLog, WithoutTheFolderNothingIsCreated) {
    sandbox box;
    child c = box.start_instance();
    EXPECT_EQ(box.stop_instance(c), 0);
    EXPECT_FALSE(fs::exists(box.profile() + "/logging"));
}
