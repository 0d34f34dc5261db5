// The folder verbs and the audio CD handler against real hive files and
// applications folders in a temporary folder: what each writes, backs up,
// restores and leaves to other programs, and the desktop entry beside it.
#include "player/shell/registration/shell_features.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/zcl/exceptions.h"
#include "player/shell/registration/registry_utils.h"
#include "player/shell/registration/tests/support/process_run.h"

using namespace tlyn_shell;
using platform::registry_root;

namespace {

namespace fs = std::filesystem;

constexpr const char* program = "/opt/tam/bin/tamberlyne";
// The form the features write and look for: the program in quotes, one space, then the quoted
// argument.
constexpr const char* our_command = "\"/opt/tam/bin/tamberlyne\" \"%1\"";
constexpr const char* other_command = "\"/opt/other/player\" \"%1\"";
constexpr const char* cd_command = "Software\\Classes\\AudioCD\\shell\\play\\command";

// A missing file reads as empty text. Searches that expect npos therefore also succeed when the
// file is gone.
std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test its own pair of hives and applications folders, so the user and machine sides
// can be changed and checked independently.
class ShellFeatures : public ::testing::Test {
protected:
    ShellFeatures() {
        std::string pattern = (fs::temp_directory_path() / "tam-features-XXXXXX").string();
        // mkdtemp fills in the X's inside the string's own buffer, which is why pattern is not
        // const.
        folder = ::mkdtemp(pattern.data());
        // The parent folders of the hives are not made here, so the first write has to create
        // them.
        places.hives.user_hive = folder + "/profile/registry/user";
        places.hives.machine_hive = folder + "/machine/registry/machine";
        places.program_path = program;
        places.user_applications = folder + "/home/applications";
        places.machine_applications = folder + "/system/applications";
    }
    ~ShellFeatures() override {
        // The error_code overload keeps a failed cleanup from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    const std::string& hive(registry_root root) {
        return root == registry_root::current_user ? places.hives.user_hive : places.hives.machine_hive;
    }
    // Changes a single value and keeps the rest of the hive; a hive that does not exist yet is
    // started by begin. A failing ASSERT returns from this helper but does not stop the test.
    void set(registry_root root, const std::string& key, const std::string& name, std::uint32_t type,
             const std::string& data) {
        platform::registry_hive_writer writer;
        ASSERT_EQ(writer.begin(hive(root)), 0);
        writer.create_key(key).set_value(name, type, data);
        ASSERT_EQ(writer.commit(), 0);
    }
    // (data, type) of a value, or type reg_none with "<absent>".
    std::pair<std::string, std::uint32_t> get(registry_root root, const std::string& key,
                                              const std::string& name) {
        platform::registry_key k;
        platform::registry_value v;
        // A missing key and a missing value look the same to the caller. A stored REG_NONE value
        // would differ from them by its data alone.
        if (platform::registry_key::open(places.hives, root, key, k) != 0 || k.query(name, v) != 0)
            return {"<absent>", platform::reg_none};
        return {v.data, v.type};
    }
    bool has_key(registry_root root, const std::string& key) {
        platform::registry_key k;
        return platform::registry_key::open(places.hives, root, key, k) == 0;
    }
    std::string backup_key() { return audio_cd_backup_key; }

    std::string folder;
    // Tests that need a second installation copy this and change program_path, so both copies work
    // on the same hives.
    shell_feature_places places;
};

const registry_root both_roots[] = {registry_root::current_user, registry_root::local_machine};

// ---- Audio CD handler ----

TEST_F(ShellFeatures, AudioCdBackupFollowsThePresentCommandInEitherRoot) {
    // The two roots live in separate files, so the second round starts without anything from the
    // first.
    for (registry_root root : both_roots) {
        SCOPED_TRACE(root == registry_root::current_user ? "user" : "machine");
        audio_cd_feature cd(places);
        // A backup from earlier, while the command already is ours: enabling
        // takes no new one, so the earlier survives.
        set(root, backup_key(), audio_cd_backup_value, platform::reg_sz, "\"/old/one\" \"%1\"");
        set(root, cd_command, "", platform::reg_sz, our_command);
        cd.install(root);
        EXPECT_EQ(get(root, backup_key(), audio_cd_backup_value).first, "\"/old/one\" \"%1\"");
        EXPECT_EQ(get(root, cd_command, "").first, our_command);

        // Another player took over: its command replaces the older backup.
        set(root, cd_command, "", platform::reg_sz, other_command);
        // The installed check compares the command itself, so a takeover by another player turns
        // it off although our backup value is still there.
        EXPECT_FALSE(shell_feature::is_installed_in(cd, root));
        cd.install(root);
        // The backup now holds the command that was present at install, with its type, and the
        // older "/old/one" is gone.
        EXPECT_EQ(get(root, backup_key(), audio_cd_backup_value),
                  std::make_pair(std::string(other_command), std::uint32_t(platform::reg_sz)));
        EXPECT_EQ(get(root, cd_command, ""),
                  std::make_pair(std::string(our_command), std::uint32_t(platform::reg_sz)));
        EXPECT_TRUE(shell_feature::is_installed_in(cd, root));

        // Removal moves the backup into the command and deletes the backup value. A leftover would
        // be restored again by a later removal, long after it had gone stale.
        cd.remove(root);
        EXPECT_EQ(get(root, cd_command, "").first, other_command);
        EXPECT_EQ(get(root, backup_key(), audio_cd_backup_value).second, platform::reg_none);
    }
}

TEST_F(ShellFeatures, AudioCdRestoresTheBackupWithItsType) {
    struct present_case {
        const char* what;
        std::uint32_t type;
        std::string data;
    };
    // The rows are commands a backup could easily damage: a variable that must come back
    // unexpanded, four bytes with NULs in them, and a text of 1120 characters.
    const present_case cases[] = {
        {"expandable text", platform::reg_expand_sz, "\"%ProgramFiles%\\other.exe\" \"%1\""},
        // Not text at all, and text too long to read as one: both come back
        // byte for byte.
        {"a number", platform::reg_dword, std::string("\x2a\0\0\0", 4)},
        {"a long text", platform::reg_sz, "\"/opt/other/player\" " + std::string(1100, 'x')},
    };
    for (registry_root root : both_roots)
        for (const present_case& c : cases) {
            // The rows share a hive, and each removal must leave neither our command nor a backup
            // behind before the next row sets its own.
            SCOPED_TRACE(c.what);
            audio_cd_feature cd(places);
            set(root, cd_command, "", c.type, c.data);
            cd.install(root);
            EXPECT_EQ(get(root, cd_command, "").first, our_command);
            cd.remove(root);
            EXPECT_EQ(get(root, cd_command, ""), std::make_pair(c.data, c.type));
            EXPECT_EQ(get(root, backup_key(), audio_cd_backup_value).second, platform::reg_none);
        }
}

// With no command present at install there is nothing to back up, and in the machine root removal
// then refuses with an error. In the user root the same situation deletes the handler instead, as
// the next test shows.
TEST_F(ShellFeatures, MachineWideRemovalWithoutBackupFailsAndChangesNothing) {
    audio_cd_feature cd(places);
    cd.install(registry_root::local_machine);
    // The whole file is kept for comparison, so any partial change made before the error would be
    // noticed.
    const std::string before = read(places.hives.machine_hive);
    try {
        cd.remove(registry_root::local_machine);
        // Reached when remove returns normally; without it a missing exception would let the test
        // pass.
        FAIL() << "no error";
    } catch (const exception_win32& e) {
        // 13 is the Win32 code ERROR_INVALID_DATA.
        EXPECT_EQ(e.code(), 13);
    }
    EXPECT_EQ(read(places.hives.machine_hive), before);
    // The desktop entry stays as well, so the registry and the desktop still agree after the
    // failed removal.
    EXPECT_TRUE(fs::exists(places.machine_applications + "/" + audio_cd_desktop_entry));
}

TEST_F(ShellFeatures, PerUserRemovalWithoutBackupKeepsOtherProgramsEntries) {
    audio_cd_feature cd(places);
    set(registry_root::current_user, "Software\\Classes\\AudioCD\\shell\\open\\command", "", platform::reg_sz,
        other_command);
    cd.install(registry_root::current_user);
    // Without a backup, removal deletes our play key and then climbs through the parents only
    // while they are empty. Here it stops at the shell key, which still holds the other program's
    // open key.
    cd.remove(registry_root::current_user);
    EXPECT_EQ(get(registry_root::current_user, "Software\\Classes\\AudioCD\\shell\\open\\command", "").first,
              other_command);
    EXPECT_FALSE(has_key(registry_root::current_user, "Software\\Classes\\AudioCD\\shell\\play"));

    // Alone, our handler goes with every key it leaves empty.
    cd.install(registry_root::current_user);
    // Drops the other program's verb by hand, so that our play key is the last thing under AudioCD
    // and the next removal can take the whole branch.
    platform::registry_hive_writer writer;
    ASSERT_EQ(writer.begin(places.hives.user_hive), 0);
    writer.delete_key("Software\\Classes\\AudioCD\\shell\\open");
    ASSERT_EQ(writer.commit(), 0);
    cd.remove(registry_root::current_user);
    EXPECT_FALSE(has_key(registry_root::current_user, "Software\\Classes\\AudioCD"));
}

TEST_F(ShellFeatures, IsActiveReadsTheMergedViewWhereTheUserComesFirst) {
    audio_cd_feature cd(places);
    EXPECT_FALSE(shell_feature::is_active(cd));
    set(registry_root::local_machine, cd_command, "", platform::reg_sz, our_command);
    // The user hive has no command yet, so the machine's shows through and the handler is active.
    EXPECT_TRUE(shell_feature::is_active(cd));
    set(registry_root::current_user, cd_command, "", platform::reg_sz, other_command);
    // The user's entry now hides the machine's. The machine check below still says installed,
    // because is_installed_in looks at one root and not at the merged view.
    EXPECT_FALSE(shell_feature::is_active(cd));
    EXPECT_TRUE(shell_feature::is_installed_in(cd, registry_root::local_machine));
}

// ---- Folder verbs ----

TEST_F(ShellFeatures, FolderVerbsCountOnlyWhenBothCommandsAndTheHandlerAreOurs) {
    const std::string play = "Software\\Classes\\Directory\\shell\\tamberlyne.play\\Command";
    const std::string enqueue = "Software\\Classes\\Directory\\shell\\tamberlyne.enqueue\\Command";
    // One value to overwrite after a proper install, and whether the verbs should still count as
    // installed.
    struct change {
        const char* what;
        std::string key;
        std::string name;
        std::uint32_t type;
        std::string data;
        bool installed;
    };
    // A single wrong value is enough to fail. The handler's class id is compared with letter case,
    // and both it and the command must be REG_SZ, even where an expandable text has the right
    // content.
    const change cases[] = {
        {"as installed", enqueue, "MultiSelectModel", platform::reg_sz, "Player", true},
        {"handler in lower case", enqueue, "DelegateExecute", platform::reg_sz,
         "{0a35f9f4-f4be-471a-890d-e09ffa6b38ad}", false},
        {"handler as expandable text", enqueue, "DelegateExecute", platform::reg_expand_sz,
         "{0A35F9F4-F4BE-471A-890D-E09FFA6B38AD}", false},
        {"play from another copy", play, "", platform::reg_sz, "\"/home/u/tam/tamberlyne\" \"%1\"", false},
        {"enqueue from another copy", enqueue, "", platform::reg_sz, "\"/home/u/tam/tamberlyne\" /add \"%1\"",
         false},
        {"path without the space after it", play, "", platform::reg_sz, "\"/opt/tam/bin/tamberlyne\"", false},
        {"play as expandable text", play, "", platform::reg_expand_sz, our_command, false},
    };
    folder_verbs_feature verbs(places);
    for (const change& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous row's change, so that each row differs from a fresh install in one
        // value.
        fs::remove(places.hives.user_hive);
        verbs.install(registry_root::current_user);
        set(registry_root::current_user, c.key, c.name, c.type, c.data);
        EXPECT_EQ(shell_feature::is_installed_in(verbs, registry_root::current_user), c.installed);
        // Nothing is written to the machine hive in this test, so the merged view and the user
        // root must give the same answer.
        EXPECT_EQ(shell_feature::is_active(verbs), c.installed);
    }
}

TEST_F(ShellFeatures, EnablingOverwritesVerbsOfAnotherCopy) {
    // Same hives and folders with another program path, which stands for a second copy of the
    // program installed by the same user.
    shell_feature_places elsewhere = places;
    elsewhere.program_path = "/home/u/tam/tamberlyne";
    folder_verbs_feature(elsewhere).install(registry_root::current_user);
    folder_verbs_feature verbs(places);
    EXPECT_FALSE(shell_feature::is_active(verbs));
    // The first flag switches the feature on or off; the second says whether the caller has
    // administrator rights.
    shell_feature::apply(verbs, true, false);
    EXPECT_TRUE(shell_feature::is_active(verbs));
    // The enqueue verb differs from play by the /add switch between the quoted program and "%1".
    EXPECT_EQ(get(registry_root::current_user,
                  "Software\\Classes\\Directory\\shell\\tamberlyne.enqueue\\Command", "")
                  .first,
              "\"/opt/tam/bin/tamberlyne\" /add \"%1\"");
}

TEST_F(ShellFeatures, RemovingVerbsAlsoDropsTheContextMenuHandlerAndAbsentOnesAreNoError) {
    folder_verbs_feature verbs(places);
    // Neither hive exists at this point, so removal has to cope with a missing file as well as
    // with missing keys.
    EXPECT_NO_THROW(verbs.remove(registry_root::current_user));
    EXPECT_NO_THROW(verbs.remove(registry_root::local_machine));
    const std::string handler = "Software\\Classes\\Directory\\shellex\\ContextMenuHandlers\\TlynShellExt";
    set(registry_root::current_user, handler, "", platform::reg_sz, "{0A35F9F4-F4BE-471A-890D-E09FFA6B38AD}");
    // The handler key is set by hand beforehand, so its removal is tested whether or not install
    // touches it.
    verbs.install(registry_root::current_user);
    verbs.remove(registry_root::current_user);
    EXPECT_FALSE(has_key(registry_root::current_user, handler));
    EXPECT_FALSE(
        has_key(registry_root::current_user, "Software\\Classes\\Directory\\shell\\tamberlyne.play"));
    EXPECT_FALSE(shell_feature::is_active(verbs));
}

TEST_F(ShellFeatures, AnAdministratorGetsMachineKeysAndUserKeysWhereAnOlderUserEntryHidesThem) {
    shell_feature_places elsewhere = places;
    elsewhere.program_path = "/home/u/old/tamberlyne";
    // The older copy sits in the user root, which comes first in the merged view. Machine keys
    // alone would therefore leave the old commands in effect.
    folder_verbs_feature(elsewhere).install(registry_root::current_user);
    folder_verbs_feature verbs(places);
    // With rights, apply writes the machine root and then also the user root, because the old
    // entry there would otherwise keep hiding the new one.
    shell_feature::apply(verbs, true, true);
    EXPECT_TRUE(shell_feature::is_installed_in(verbs, registry_root::local_machine));
    EXPECT_TRUE(shell_feature::is_installed_in(verbs, registry_root::current_user));
    EXPECT_TRUE(shell_feature::is_active(verbs));
    EXPECT_TRUE(fs::exists(places.machine_applications + "/" + folder_verbs_desktop_entry));

    // Switching off with rights clears both roots and both desktop entries, so nothing left in one
    // place brings the verbs back.
    shell_feature::apply(verbs, false, true);
    EXPECT_FALSE(shell_feature::is_installed_in(verbs, registry_root::local_machine));
    EXPECT_FALSE(shell_feature::is_installed_in(verbs, registry_root::current_user));
    EXPECT_FALSE(fs::exists(places.machine_applications + "/" + folder_verbs_desktop_entry));
    EXPECT_FALSE(fs::exists(places.user_applications + "/" + folder_verbs_desktop_entry));
}

TEST_F(ShellFeatures, AUserWithoutRightsWritesOnlyTheUserHive) {
    folder_verbs_feature verbs(places);
    shell_feature::apply(verbs, true, false);
    EXPECT_TRUE(shell_feature::is_installed_in(verbs, registry_root::current_user));
    // The machine hive must not even be created, since a user without rights could not write it on
    // a real system.
    EXPECT_FALSE(fs::exists(places.hives.machine_hive));
    // A machine entry stays when a user without rights switches off.
    verbs.install(registry_root::local_machine);
    // Only the user's part is removed, and the machine entry that remains is not treated as an
    // error.
    shell_feature::apply(verbs, false, false);
    EXPECT_FALSE(shell_feature::is_installed_in(verbs, registry_root::current_user));
    EXPECT_TRUE(shell_feature::is_installed_in(verbs, registry_root::local_machine));
}

TEST_F(ShellFeatures, AHiveThatCannotBeWrittenFailsWithAnError) {
    // A directory at the hive's path makes the write fail even when the tests run as root, which
    // file permissions would not.
    fs::create_directories(places.hives.user_hive); // a folder where the file should be
    audio_cd_feature cd(places);
    EXPECT_THROW(cd.install(registry_root::current_user), exception_win32);
    // apply hands the error on to its caller, while is_active below answers false for the same
    // unreadable hive instead of throwing.
    EXPECT_THROW(shell_feature::apply(cd, true, false), exception_win32);
    EXPECT_FALSE(shell_feature::is_active(cd));
}

// ---- The desktop side ----

TEST_F(ShellFeatures, FolderVerbsDesktopEntryIsValidListedForFoldersAndGoesAway) {
    folder_verbs_feature verbs(places);
    shell_feature::apply(verbs, true, false);
    const fs::path entry = fs::path(places.user_applications) / folder_verbs_desktop_entry;
    ASSERT_TRUE(fs::exists(entry));
    const std::string text = read(entry);
    EXPECT_NE(text.find("MimeType=inode/directory;\n"), std::string::npos) << text;
    // NoDisplay keeps the entry out of the application menus while it can still be offered for
    // opening folders.
    EXPECT_NE(text.find("NoDisplay=true\n"), std::string::npos);
    EXPECT_NE(text.find("Name=Play with tamberlyne\n"), std::string::npos);
    // %F stands for a list of files, so several selected folders reach the program in one start.
    EXPECT_NE(text.find("Exec=/opt/tam/bin/tamberlyne %F\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Desktop Action enqueue]\nName=Add to tamberlyne playlist\n"
                        "Exec=/opt/tam/bin/tamberlyne /add %F\n"),
              std::string::npos)
        << text;
    // Runs the real desktop-file-validate tool, which must be installed where the tests run;
    // status 0 means it accepts the entry.
    EXPECT_EQ(registration_test::run_process({"desktop-file-validate", entry.string()}, {}).status, 0);
    // The desktop finds handlers through this cache, so writing the entry is not enough: the cache
    // has to be refreshed too.
    EXPECT_NE(read(fs::path(places.user_applications) / "mimeinfo.cache")
                  .find("inode/directory=tamberlyne-folder.desktop"),
              std::string::npos);

    shell_feature::apply(verbs, false, false);
    EXPECT_FALSE(fs::exists(entry));
    // The cache must be refreshed after the entry is deleted, or it would go on naming a file that
    // no longer exists.
    EXPECT_EQ(read(fs::path(places.user_applications) / "mimeinfo.cache").find("tamberlyne-folder.desktop"),
              std::string::npos);
}

TEST_F(ShellFeatures, AudioCdDesktopEntryClaimsAudioCds) {
    audio_cd_feature cd(places);
    shell_feature::apply(cd, true, false);
    const fs::path entry = fs::path(places.user_applications) / audio_cd_desktop_entry;
    // x-content/audio-cdda is the content type desktops give to an inserted audio CD, so this line
    // makes the program a choice for it.
    EXPECT_NE(read(entry).find("MimeType=x-content/audio-cdda;\n"), std::string::npos);
    EXPECT_EQ(registration_test::run_process({"desktop-file-validate", entry.string()}, {}).status, 0);
    // No other command was present before, so this takes the per-user path without a backup and
    // succeeds.
    shell_feature::apply(cd, false, false);
    EXPECT_FALSE(fs::exists(entry));
}

} // namespace
