// The associations updater as the program starts it: the real binary, copied
// into a program folder of the test's own, with every folder it writes in a
// temporary sandbox.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "player/shell/registration/registry_utils.h"
#include "player/shell/registration/shell_data_file.h"
#include "player/shell/registration/tests/support/process_run.h"
#include "player/shell/registration/tests/support/registration_fakes.h"

namespace {

using registration_test::type_of;

namespace fs = std::filesystem;
using registration_test::run_process;

// A file that cannot be opened gives an empty string rather than an error. A check that some text
// is absent would therefore pass on a missing file, so the tests also look for text that must be
// there.
std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets its own root folder. SetUp leaves root/data and root/machine uncreated on
// purpose: the refusal test takes their absence as proof that the updater wrote nothing.
class AssociationsUpdater : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so it needs a writable string, and root is set
        // only once the folder exists.
        std::string pattern = (fs::temp_directory_path() / "tam-updater-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        root = pattern;
        fs::create_directories(root / "app");
        fs::create_directories(root / "home");
        fs::create_directories(root / "system");
        updater = root / "app" / "tamberlyne-shell-associations-updater";
        fs::copy_file(fs::path(TAM_TEST_BINARY_DIR) / "bin" / "tamberlyne-shell-associations-updater",
                      updater);
        // The shared MIME database the updater and xdg-mime see: a copy of
        // the system's, and nothing else of the system's data folders.
        fs::copy("/usr/share/mime", root / "system" / "mime", fs::copy_options::recursive);
        // The environment handed to the child processes. XDG_DATA_HOME and the machine hive lead
        // into root, so the files checked below come from the updater and not from the user's own
        // folders; PATH is there for the desktop tools.
        env = {"HOME=" + (root / "home").string(),
               "XDG_DATA_HOME=" + (root / "data").string(),
               "XDG_CONFIG_HOME=" + (root / "config").string(),
               "XDG_DATA_DIRS=" + (root / "system").string(),
               "TAMBERLYNE_REGISTRY_MACHINE=" + (root / "machine").string(),
               "PATH=/usr/bin:/bin"};
        // Sanitizer options are passed on when they are set, so an instrumented updater runs under
        // the same settings as the test.
        for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* value = std::getenv(keep)) env.push_back(std::string(keep) + "=" + value);

        // Only the path matters here: no file is created at it. It lies in the same folder as the
        // copied updater, and the refusal test shows that a path elsewhere is turned down.
        program = (root / "app" / "tamberlyne").string();
        data.program_path = program;
        // The two file types take different routes. FLAC ends up under the existing audio/flac,
        // while TAMX gets a type of its own, audio/x-tamberlyne-tamx, and its description holds
        // the characters XML has to escape.
        data.file_types["FLAC"] = type_of("FLAC", "FLAC file", program);
        data.file_types["TAMX"] = type_of("TAMX", "Test & <odd> file", program);
        data.protocols["http"] = type_of("http", "Radio stream", program);
    }
    void TearDown() override { fs::remove_all(root); }

    // Writes the data file as the program does (private to the user) and
    // runs the updater on it.
    int run(const std::string& bytes, mode_t mode = 0600) {
        const fs::path file = root / "hax-data";
        // The unnamed stream is closed at the end of this statement, so all bytes are on disk
        // before the updater starts. The mode is set afterwards with chmod because the umask would
        // trim it at creation: 0666 under a umask of 022 would become 0644.
        std::ofstream(file, std::ios::binary) << bytes;
        ::chmod(file.c_str(), mode);
        const int status = run_process({updater.string(), file.string()}, env).status;
        fs::remove(file);
        return status;
    }
    int run() { return run(shell_data_file_build(data)); }

    // Maps each regular file below the data folder, and the machine hive, to its last write time.
    // Comparing two such maps shows rewritten files as well as added and vanished ones.
    std::map<std::string, fs::file_time_type> written_files() {
        std::map<std::string, fs::file_time_type> times;
        for (const fs::path& top : {root / "data", root / "machine"}) {
            if (!fs::exists(top)) continue;
            // The hive is a single file, which a directory iterator would refuse with an
            // exception, so it is recorded directly.
            if (fs::is_regular_file(top)) {
                times[top.string()] = fs::last_write_time(top);
                continue;
            }
            for (const auto& entry : fs::recursive_directory_iterator(top))
                if (entry.is_regular_file()) times[entry.path().string()] = entry.last_write_time();
        }
        return times;
    }

    fs::path root, updater;
    std::vector<std::string> env;
    std::string program;
    shell_registration_data data;
};

TEST_F(AssociationsUpdater, WritesTheHiveTheDesktopEntryAndTheMimeTypes) {
    ASSERT_EQ(run(), 0);

    // The hive is read back through a fresh registry_hives that names the same file as
    // TAMBERLYNE_REGISTRY_MACHINE, so the check does not rest on the updater's exit status.
    platform::registry_hives hives;
    hives.machine_hive = (root / "machine").string();
    EXPECT_TRUE(registry_plan_verify(data, hives));
    EXPECT_TRUE(shell_extension_registered_here(hives, platform::registry_root::local_machine, program));

    const fs::path entry = root / "data" / "applications" / "tamberlyne.desktop";
    const std::string text = read(entry);
    EXPECT_NE(text.find("Exec=" + program + " %U\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Actions=open;enqueue;\n"), std::string::npos) << text;
    EXPECT_NE(
        text.find("[Desktop Action enqueue]\nName=Enqueue in tamberlyne\nExec=" + program + " /add %U\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("audio/flac;"), std::string::npos) << text;
    EXPECT_NE(text.find("audio/x-tamberlyne-tamx;"), std::string::npos) << text;
    EXPECT_NE(text.find("x-scheme-handler/http;"), std::string::npos) << text;
    EXPECT_EQ(text.find("Icon="), std::string::npos);
    // The second run of the validator happens only when the check fails, because the streamed
    // message is evaluated only then.
    EXPECT_EQ(run_process({"desktop-file-validate", entry.string()}, env).status, 0)
        << run_process({"desktop-file-validate", entry.string()}, env).out;

    // Only the type the shared database lacks is declared: TAMX appears with its description
    // escaped, while FLAC must not be defined a second time.
    const std::string package = read(root / "data" / "mime" / "packages" / "tamberlyne.xml");
    EXPECT_NE(package.find("<mime-type type=\"audio/x-tamberlyne-tamx\">"), std::string::npos) << package;
    EXPECT_NE(package.find("<comment>Test &amp; &lt;odd&gt; file</comment>"), std::string::npos) << package;
    EXPECT_EQ(package.find("flac"), std::string::npos) << package;

    // mimeinfo.cache is the index update-desktop-database builds from the desktop entries, so
    // finding the entry there shows that the index was refreshed too. xdg-mime then answers as the
    // desktop would.
    const std::string cache = read(root / "data" / "applications" / "mimeinfo.cache");
    EXPECT_NE(cache.find("audio/flac=tamberlyne.desktop;"), std::string::npos) << cache;
    const auto answer = run_process({"xdg-mime", "query", "default", "audio/flac"}, env);
    EXPECT_EQ(answer.out, "tamberlyne.desktop\n");
    EXPECT_EQ(run_process({"xdg-mime", "query", "default", "x-scheme-handler/http"}, env).out,
              "tamberlyne.desktop\n");
}

TEST_F(AssociationsUpdater, AHiveThatCannotBeReadIsSetAsideAndWrittenAnew) {
    std::ofstream(root / "machine") << "not a hive\n";
    ASSERT_EQ(run(), 0);
    // The old bytes must survive unchanged under the new name, while the plan is complete in the
    // newly written hive.
    EXPECT_EQ(read(root / "machine.unreadable"), "not a hive\n");
    platform::registry_hives hives;
    hives.machine_hive = (root / "machine").string();
    EXPECT_TRUE(registry_plan_verify(data, hives));
}

TEST_F(AssociationsUpdater, ASecondRunWithTheSameDataChangesNoFile) {
    ASSERT_EQ(run(), 0);
    const auto before = written_files();
    // Without this, two empty maps would compare equal and the test would pass with nothing
    // written.
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(written_files(), before);
}

TEST_F(AssociationsUpdater, RefusesDataItCannotTrustAndWritesNothing) {
    struct refusal {
        const char* what;
        std::function<void(shell_registration_data&)> change;
        mode_t mode;
    } cases[] = {
        {"another program path", [](shell_registration_data& d) { d.program_path = "/tmp/evil/tamberlyne"; },
         0600},
        {"a verb of its own",
         [](shell_registration_data& d) {
             // The verb is complete in itself; what gets it refused is that its name is neither
             // open nor enqueue.
             d.file_types["FLAC"].verbs["evil"] = {"evil", "Evil", "", true};
         },
         0600},
        {"another switch",
         [](shell_registration_data& d) { d.file_types["FLAC"].verbs["enqueue"].switch_ = "config"; }, 0600},
        {"a description with a newline",
         [](shell_registration_data& d) { d.file_types["FLAC"].description = "FLAC\nExec=/bin/sh"; }, 0600},
        {"a quote in an icon path",
         [](shell_registration_data& d) { d.protocols["http"].icon_path = "/x\" /evil"; }, 0600},
        {"a key that is a path",
         [](shell_registration_data& d) {
             d.file_types["..\\..\\X"] = d.file_types["FLAC"];
             // The map key and the entry's own key are changed together, so the two agree and the
             // backslashes are the only thing out of order.
             d.file_types["..\\..\\X"].key = "..\\..\\X";
         },
         0600},
        {"a file others may write", [](shell_registration_data&) {}, 0666},
    };
    // Every case starts from a new copy of the valid data, so one change at a time decides the
    // result. All cases share root, so a file written by one would also fail the cases after it.
    for (const refusal& c : cases) {
        shell_registration_data changed = data;
        c.change(changed);
        EXPECT_NE(run(shell_data_file_build(changed), c.mode), 0) << c.what;
        EXPECT_FALSE(fs::exists(root / "machine")) << c.what;
        EXPECT_FALSE(fs::exists(root / "data")) << c.what;
    }
    // Two refusals before any data is understood: content that does not parse, and a call without
    // a file argument.
    EXPECT_NE(run("not a data file"), 0);
    EXPECT_NE(run_process({updater.string()}, env).status, 0);
    EXPECT_FALSE(fs::exists(root / "machine"));
}

} // namespace
