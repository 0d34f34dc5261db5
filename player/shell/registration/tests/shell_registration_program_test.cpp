// The program's file-type registration as a user meets it: the real binary in
// a sandboxed profile, with the associations updater beside it and every
// folder it writes (the data home, the machine hive, the runtime folder)
// inside the sandbox.
#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "player/core/tests/support/startup_test_support.h"
#include "player/shell/registration/shell_data_file.h"
#include "player/shell/registration/tests/support/process_run.h"

namespace {

namespace fs = std::filesystem;
using registration_test::run_process;

// Names of the files created in a folder while it is watched.
class created_files {
public:
    // The watch begins here, so files made in the folder earlier are not reported. IN_MOVED_TO is
    // asked for as well because a file renamed into the folder raises no IN_CREATE. The descriptor
    // is non-blocking so that names() can empty the queue and return instead of waiting for the
    // next event.
    explicit created_files(const std::string& folder) {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0) ::inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_MOVED_TO);
    }
    ~created_files() {
        if (m_fd >= 0) ::close(m_fd);
    }
    // Takes the queued events off the descriptor, so a second call returns only what happened
    // since the first. Once the queue is empty the read fails with EAGAIN, which ends the loop.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        // The records are read in place through an inotify_event pointer, hence the alignment.
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                // len counts the null bytes that pad the name, so the string is built from the
                // pointer and ends at the first null.
                if (event->len) out.emplace_back(event->name);
                // Records vary in size: with a 16-byte header and a padded name of 32 bytes, p
                // moves on by 48.
                p += sizeof(inotify_event) + event->len;
            }
        }
        return out;
    }
    bool ok() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

class ShellRegistrationProgram : public ::testing::Test {
protected:
    void SetUp() override {
        data_home = box.root + "/data";
        system_data = box.root + "/system";
        fs::create_directories(system_data);
        // XDG_DATA_DIRS names only this folder, so the MIME types of the system are known in the
        // sandbox through this copy.
        fs::copy("/usr/share/mime", system_data + "/mime", fs::copy_options::recursive);
        // The updater finds its folder through /proc/self/exe and refuses data that names a
        // program elsewhere. A hard link runs under its path in the sandbox; a symbolic link would
        // resolve to the build folder and the data would be refused.
        fs::create_hard_link(std::string(TAM_TEST_BINARY_DIR) + "/bin/tamberlyne-shell-associations-updater",
                             box.program_folder + "/tamberlyne-shell-associations-updater");
        // extra_env goes to the program, env to the tools that run_process starts. Both must name
        // the same data folders, or xdg-mime would answer from a place the updater never wrote.
        box.extra_env = {"XDG_DATA_HOME=" + data_home, "XDG_DATA_DIRS=" + system_data};
        env = {"HOME=" + box.home, "XDG_CONFIG_HOME=" + box.config, "XDG_DATA_HOME=" + data_home,
               "XDG_DATA_DIRS=" + system_data, "PATH=/usr/bin:/bin"};
        has_flac = fs::exists(box.program_folder + "/components/tam_input_ffmpeg.so");
    }

    // One start that ends at once; the start-up registration runs before the
    // program is gone.
    int start_and_exit() { return box.start({"/exit"}).exit_code(180); }
    // Returns the tool's output as printed, so expected values end in a newline. The exit status
    // is dropped; a failed run shows up as text that does not match.
    std::string default_for(const std::string& type) {
        return run_process({"xdg-mime", "query", "default", type}, env).out;
    }
    std::string entry() { return startup_test::read_file(data_home + "/applications/tamberlyne.desktop"); }
    std::string machine_hive() { return data_home + "/tamberlyne-v2/registry/machine"; }

    startup_test::sandbox box;
    std::string data_home, system_data;
    std::vector<std::string> env;
    bool has_flac = false;
};

TEST_F(ShellRegistrationProgram, AFirstStartRegistersAndASecondFindsItInOrder) {
    ASSERT_EQ(start_and_exit(), 0);
    // The action comes from the enqueue verb: its switch "add" gets a leading slash, and %U stands
    // for the files the desktop passes.
    EXPECT_NE(entry().find("[Desktop Action enqueue]\nName=Enqueue in tamberlyne\nExec=" + box.program +
                           " /add %U\n"),
              std::string::npos)
        << entry();
    EXPECT_EQ(default_for("audio/x-mpegurl"), "tamberlyne.desktop\n");
    EXPECT_EQ(default_for("audio/x-wav"), "tamberlyne.desktop\n");
    if (has_flac) {
        EXPECT_EQ(default_for("audio/flac"), "tamberlyne.desktop\n");
    }
    EXPECT_TRUE(fs::exists(machine_hive()));
    // Nothing of the user's outside the sandbox: the hive and the desktop
    // files are where the environment put them.
    EXPECT_FALSE(fs::exists(box.home + "/.local/share/applications"));

    // Watching starts after the first start, which does make a data file, so the names belong to
    // the second start alone.
    created_files watch(box.runtime);
    ASSERT_TRUE(watch.ok());
    const auto hive_time = fs::last_write_time(machine_hive());
    ASSERT_EQ(start_and_exit(), 0);
    // rfind with position 0 can match only at the beginning, so a result of 0 means the name
    // starts with "hax". Other files may appear in the runtime folder.
    for (const std::string& name : watch.names())
        EXPECT_NE(name.rfind("hax", 0), 0u) << "a data file was made: " << name;
    EXPECT_EQ(fs::last_write_time(machine_hive()), hive_time);
}

TEST_F(ShellRegistrationProgram, ExportShellDataWritesTheFileAndABadFolderNothing) {
    startup_test::child instance = box.start({"/EXPORTSHELLDATA", "out.bin"});
    const std::string out = box.work + "/out.bin";
    // The instance keeps running after the export, so the test polls for the file rather than
    // waiting for an exit. The file is read only once the instance has stopped.
    ASSERT_TRUE(startup_test::wait_until([&] { return fs::exists(out); }, 180));
    EXPECT_EQ(box.stop_instance(instance), 0);
    const std::string bytes = startup_test::read_file(out);
    const shell_registration_data data = shell_data_file_parse(bytes);
    EXPECT_EQ(data.program_path, box.program);
    EXPECT_TRUE(data.file_types.count("M3U"));
    EXPECT_TRUE(data.protocols.empty());
    // The string is built by count because a "\0\0" literal would be taken as an empty string.
    EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string(2, '\0'));

    // With a target folder that does not exist, the program must still end with 0 and must not
    // create the folder.
    startup_test::child second = box.start_instance({"/exportshelldata", box.work + "/missing/out.bin"});
    EXPECT_EQ(box.stop_instance(second), 0);
    EXPECT_FALSE(fs::exists(box.work + "/missing"));
}

// What a user sees: the desktop entry, the registry's first lines and the
// desktop's answer, then a second start that leaves everything as it was.
TEST(ShellRegistrationDemo, RunsTheProgramTwiceInASandbox) {
    startup_test::sandbox box;
    const std::string data_home = box.root + "/data";
    fs::create_hard_link(std::string(TAM_TEST_BINARY_DIR) + "/bin/tamberlyne-shell-associations-updater",
                         box.program_folder + "/tamberlyne-shell-associations-updater");
    box.extra_env = {"XDG_DATA_HOME=" + data_home};
    // No XDG_DATA_DIRS is passed here, unlike in the fixture, so xdg-mime uses its default system
    // folders.
    const std::vector<std::string> env = {"HOME=" + box.home, "XDG_CONFIG_HOME=" + box.config,
                                          "XDG_DATA_HOME=" + data_home, "PATH=/usr/bin:/bin"};
    ASSERT_EQ(box.start({"/exit"}).exit_code(180), 0);
    std::cout << "---- " << data_home << "/applications/tamberlyne.desktop\n"
              << startup_test::read_file(data_home + "/applications/tamberlyne.desktop");
    const std::string hive = startup_test::read_file(data_home + "/tamberlyne-v2/registry/machine");
    std::cout << "---- the machine hive, first lines\n";
    std::size_t at = 0;
    // Prints at most 14 lines, each with its newline. For "a\nb" the first pass finds end 1,
    // prints two characters and sets at to 2; the second finds no newline, prints "b" and sets at
    // to npos, which ends the loop.
    for (int line = 0; line < 14 && at != std::string::npos; ++line) {
        const std::size_t end = hive.find('\n', at);
        std::cout << hive.substr(at, end == std::string::npos ? end : end - at + 1);
        at = end == std::string::npos ? end : end + 1;
    }
    // The answer is printed and not checked.
    const std::string answer = run_process({"xdg-mime", "query", "default", "audio/flac"}, env).out;
    std::cout << "---- xdg-mime query default audio/flac\n" << answer;

    const auto before = fs::last_write_time(data_home + "/tamberlyne-v2/registry/machine");
    ASSERT_EQ(box.start({"/exit"}).exit_code(180), 0);
    const bool unchanged = fs::last_write_time(data_home + "/tamberlyne-v2/registry/machine") == before;
    std::cout << "---- second start: "
              << (unchanged ? "the registry was in order, no updater ran\n"
                            : "the registry was written again\n");
    EXPECT_TRUE(unchanged);
}

} // namespace
