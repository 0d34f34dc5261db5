// The desktop entries as the installed program writes and removes them,
// checked with the desktop-file validator.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "shell-extension/desktop_entries.h"
#include "shell-extension/tests/support/shell_ext_test_support.h"

using namespace tlyn_shell_ext;
using namespace shell_ext_test;
namespace fs = std::filesystem;

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The keys of one group of a desktop file.
std::map<std::string, std::string> group(const std::string& path, const std::string& name) {
    std::map<std::string, std::string> keys;
    std::istringstream in(read_file(path));
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '[') {
            inside = line == "[" + name + "]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (inside && equals != std::string::npos) keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return keys;
}

std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The program installed under a prefix of a temporary folder, with a data
// folder of its own.
class installation {
public:
    installation() {
        fs::create_directories(s.root + "/prefix/bin");
        sender = s.root + "/prefix/bin/TlynShellExt";
        fs::copy_file(std::string(TAM_TEST_BINARY_DIR) + "/bin/TlynShellExt", sender);
        ::chmod(sender.c_str(), 0755);
        data_home = s.root + "/data";
        system_folder = s.root + "/prefix/share/applications";
        user_folder = data_home + "/applications";
    }
    run_result run(const std::vector<std::string>& arguments) const {
        return run_program(sender, arguments,
                           {"HOME=" + s.root, "XDG_DATA_HOME=" + data_home, "PATH=/usr/bin:/bin"});
    }

    scratch s;
    std::string sender, data_home, system_folder, user_folder;
};

const std::vector<std::string> entry_files = {"tamberlyne-enqueue.desktop", "tamberlyne-play.desktop",
                                              "tamberlyne.desktop"};

} // namespace

TEST(DesktopEntries, InstallWritesValidEntriesForEveryoneOrTheUserAndUninstallRemovesThem) {
    const struct {
        std::vector<std::string> flags;
        bool per_user;
    } cases[] = {{{}, false}, {{"--user"}, true}};
    for (const auto& c : cases) {
        installation inst;
        const std::string folder = c.per_user ? inst.user_folder : inst.system_folder;
        const std::string elsewhere = c.per_user ? inst.system_folder : inst.user_folder;
        std::vector<std::string> install = {"--install"}, uninstall = {"--uninstall"};
        install.insert(install.end(), c.flags.begin(), c.flags.end());
        uninstall.insert(uninstall.end(), c.flags.begin(), c.flags.end());

        const run_result installed = inst.run(install);
        ASSERT_EQ(installed.exit_code, 0) << installed.errors;
        EXPECT_EQ(files_in(folder), entry_files);
        EXPECT_TRUE(files_in(elsewhere).empty());
        for (const std::string& name : entry_files) {
            const run_result valid =
                run_program("/usr/bin/desktop-file-validate", {folder + "/" + name}, {"PATH=/usr/bin:/bin"});
            EXPECT_EQ(valid.exit_code, 0) << name << ": " << valid.errors;
        }

        std::string types;
        for (const std::string& type : verb_mime_types())
            types += type + ";";
        EXPECT_NE(types.find("inode/directory;"), std::string::npos);
        EXPECT_NE(types.find("audio/flac;"), std::string::npos);
        EXPECT_NE(types.find("audio/x-mpegurl;"), std::string::npos);
        for (const auto& [file, verb] :
             {std::pair<std::string, std::string>{"tamberlyne-play.desktop", "play"},
              {"tamberlyne-enqueue.desktop", "enqueue"}}) {
            const auto keys = group(folder + "/" + file, "Desktop Entry");
            EXPECT_EQ(keys.at("NoDisplay"), "true") << file;
            EXPECT_EQ(keys.at("MimeType"), types) << file;
            EXPECT_EQ(keys.at("Exec"), inst.sender + " --verb tamberlyne." + verb + " %U") << file;
            EXPECT_EQ(keys.at("X-Tamberlyne-Handler"), "{0A35F9F4-F4BE-471A-890D-E09FFA6B38AD}") << file;
        }
        const std::string main = folder + "/tamberlyne.desktop";
        EXPECT_EQ(group(main, "Desktop Entry").at("Actions"), "Play;Enqueue;");
        EXPECT_EQ(group(main, "Desktop Entry").at("Exec"), inst.s.root + "/prefix/bin/tamberlyne %U");
        EXPECT_EQ(group(main, "Desktop Action Play").at("Exec"), inst.sender + " --verb tamberlyne.play %U");
        EXPECT_EQ(group(main, "Desktop Action Enqueue").at("Exec"),
                  inst.sender + " --verb tamberlyne.enqueue %U");

        // Only the entries go; another program's entry stays.
        std::ofstream(folder + "/other.desktop") << "[Desktop Entry]\n";
        const run_result removed = inst.run(uninstall);
        ASSERT_EQ(removed.exit_code, 0) << removed.errors;
        EXPECT_EQ(files_in(folder), std::vector<std::string>{"other.desktop"});
        // Removing what is gone already is no failure.
        EXPECT_EQ(inst.run(uninstall).exit_code, 0);
    }
}

TEST(DesktopEntries, AFailedInstallRemovesWhatItWroteAndFails) {
    installation inst;
    // The player's entry, written last, cannot be written: a folder of that
    // name with a file in it stands there.
    fs::create_directories(inst.user_folder + "/tamberlyne.desktop");
    std::ofstream(inst.user_folder + "/tamberlyne.desktop/keep") << "x";
    const run_result failed = inst.run({"--install", "--user"});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(std::count(failed.errors.begin(), failed.errors.end(), '\n'), 1) << failed.errors;
    EXPECT_NE(failed.errors.find("tamberlyne.desktop"), std::string::npos) << failed.errors;
    EXPECT_EQ(files_in(inst.user_folder), std::vector<std::string>{"tamberlyne.desktop"});

    // A file where the folder should be.
    installation blocked;
    fs::create_directories(blocked.s.root + "/prefix/share");
    std::ofstream(blocked.system_folder) << "a file, not a folder";
    const run_result refused = blocked.run({"--install"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.errors.find(blocked.system_folder), std::string::npos) << refused.errors;
    EXPECT_TRUE(fs::is_regular_file(blocked.system_folder));
}

TEST(DesktopEntries, ExecQuotesPathsWithReservedCharactersAndEscapesPercent) {
    const struct {
        const char* program;
        const char* expected;
    } cases[] = {
        {"/opt/t/TlynShellExt", "/opt/t/TlynShellExt --verb tamberlyne.play %U"},
        {"/opt/my apps/TlynShellExt", "\"/opt/my apps/TlynShellExt\" --verb tamberlyne.play %U"},
        // Inside quotes '$' is escaped; the desktop file's own escaping then
        // doubles the backslash.
        {"/opt/$x/TlynShellExt", "\"/opt/\\\\$x/TlynShellExt\" --verb tamberlyne.play %U"},
        {"/opt/100%/TlynShellExt", "/opt/100%%/TlynShellExt --verb tamberlyne.play %U"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktop_exec(c.program, {"--verb", "tamberlyne.play"}, "%U"), c.expected) << c.program;
}

TEST(DesktopEntries, APathWithBlanksStillValidates) {
    scratch s;
    fs::create_directories(s.root + "/my apps/bin");
    const std::string sender = s.root + "/my apps/bin/TlynShellExt";
    fs::copy_file(std::string(TAM_TEST_BINARY_DIR) + "/bin/TlynShellExt", sender);
    ::chmod(sender.c_str(), 0755);
    const run_result installed = run_program(sender, {"--install"}, {"HOME=" + s.root});
    ASSERT_EQ(installed.exit_code, 0) << installed.errors;
    for (const std::string& name : entry_files) {
        const run_result valid = run_program("/usr/bin/desktop-file-validate",
                                             {s.root + "/my apps/share/applications/" + name}, {});
        EXPECT_EQ(valid.exit_code, 0) << name << ": " << valid.errors;
    }
}
