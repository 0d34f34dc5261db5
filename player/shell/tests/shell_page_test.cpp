// The Shell Integration page through its dialog, in a sandbox: the store and
// the user hive in a temporary profile, the machine hive, the data folders
// and the runtime folder beside it, a launcher that stands in for the
// associations updater and counts its starts, and a popup recorder.
#include "player/shell/preferences/shell_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/controls/auto_complete.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/playlists/incoming_item_filter.h"
#include "player/shell/registration/registration_runs.h"
#include "player/shell/registration/shell_features.h"
#include "player/shell/res/shell_page_dialogs.h"
#include "player/shell/tests/support/page_host.h"
#include "player/shell/tests/support/shell_env.h"
#include "sdk/config/cfg_var.h"
#include "sdk/filesystem/stream_ops.h"
#include "sdk/service/abort_callback.h"
#include "sdk/testing/empty_playlist_manager.h"
#include "sdk/threads/main_thread_calls.h"

using namespace tlyn_shell;
using namespace shell_test;
using namespace preferences_state;
namespace r = tlyn_shell::res;
namespace incoming = tamberlyne_playlists;
namespace fs = std::filesystem;

namespace {

class counting_launcher : public associations_updater_launcher {
public:
    void run(const std::string&, const std::string&, core_window_handle) override { ++runs; }
    int runs = 0;
};

class recorded_popups : public popup_message_service {
public:
    // Ignores both lengths, so the message and title have to end in a NUL.
    void show(const char* message, std::ptrdiff_t, const char* title, std::ptrdiff_t,
              unsigned icon) override {
        // Joins title and message, so one comparison covers both.
        shown.push_back(std::string(title) + ": " + message);
        icons.push_back(icon);
    }
    std::vector<std::string> shown;
    std::vector<unsigned> icons;
};

class named_playlists : public tam_testing::empty_playlist_manager {
public:
    std::size_t get_playlist_count() override { return names.size(); }
    bool playlist_get_name(std::size_t i, zcl::string_base& out) override {
        // An index past the end is refused and leaves the output untouched.
        if (i >= names.size()) return false;
        out.set_bounded(names[i].c_str());
        return true;
    }
    // Two of the names start with "In" and two do not, which gives completion something to leave
    // out; one holds a line break.
    std::vector<std::string> names{"Default", "Incoming", "Two\nlines", "Internet radio"};
};

// Sets an environment variable for the test's life.
class scoped_env {
public:
    scoped_env(const char* name, const std::string& value) : m_name(name) {
        // The old value is copied before setenv, which may invalidate the string getenv returned.
        // m_had tells a variable that was unset from one that was empty.
        if (const char* old = std::getenv(name)) m_old = old, m_had = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~scoped_env() {
        if (m_had)
            ::setenv(m_name, m_old.c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Holds the pointer and not a copy, so the name has to outlive this object, as a literal does.
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

// A file that cannot be opened reads as an empty string.
std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class ShellPage : public ::testing::Test {
protected:
    // The variables have to point into the sandbox before any test opens the page or installs an
    // integration, or the real data folders and machine hive would be used.
    ShellPage()
        : machine("TAMBERLYNE_REGISTRY_MACHINE", env.folder + "/machine/registry"),
          data_home("XDG_DATA_HOME", env.folder + "/data"),
          data_dirs("XDG_DATA_DIRS", env.folder + "/system"),
          runtime("XDG_RUNTIME_DIR", env.folder + "/runtime") {
        env.api.profile_path = env.folder + "/profile";
        fs::create_directories(env.folder + "/runtime");
        env.api.add<popup_message_service>(popups);
        associations_updater_launcher_set(&launcher);
        // Makes the tests run as an ordinary user, whatever account starts them; the one test
        // about administrators replaces this.
        shell_user_is_admin_set([] { return false; });
        // The settings as a new profile has them.
        incoming::set_incoming_sort_pattern("%path_sort%");
        // These settings are globals that outlive a fixture, so values left by an earlier test are
        // overwritten here.
        incoming::cfg_incoming_restrict.set("*");
        incoming::cfg_incoming_exclude.set("*.CUE");
        incoming::cfg_shell_playlist_name.set("Default");
        cfg_register_types_on_startup.set(true);
    }
    // The page goes before the host that opened it. The launcher hook is then cleared because it
    // points at a member that is about to be destroyed.
    ~ShellPage() override {
        page.release();
        host.close();
        associations_updater_launcher_set(nullptr);
        shell_user_is_admin_set(nullptr);
    }

    void open() { page = host.open(service); }
    // Replaces a field's text as a user would: select all, delete, type.
    void retype(int id, const std::string& text) {
        // The key calls name no control, so typing nothing first brings the keyboard to this
        // field.
        drv.type(id, "");
        drv.key("Ctrl+A");
        drv.key("Delete");
        drv.type(id, text);
    }
    uint32_t state() { return page->get_state(); }
    std::string user_hive() { return env.folder + "/profile/registry/user"; }
    fs::path folder_entry() {
        return fs::path(env.folder) / "data/applications" / folder_verbs_desktop_entry;
    }

    shell_env env;
    // Initialised from env.folder, so env has to be declared before these. Destruction runs in
    // reverse, and each variable gets its old value back before env goes.
    scoped_env machine, data_home, data_dirs, runtime;
    counting_launcher launcher;
    service_ptr_t<recorded_popups> popups = new service_impl_t<recorded_popups>();
    ui::test::Driver drv;
    page_host host{drv};
    service_impl_single_t<shell_page_service> service;
    service_ptr_t<preferences_page_instance> page;
};

// The state of a page with nothing to apply. Tests compare for equality, so an unexpected extra
// flag fails them as well.
constexpr uint32_t clean = dark_mode_supported | resettable;

TEST_F(ShellPage, OpensWithTheStoredSettingsAndTheInstalledIntegrations) {
    folder_verbs_feature().install(platform::registry_root::current_user);
    // Machine-wide, hidden by another program's per-user handler.
    audio_cd_feature().install(platform::registry_root::local_machine);
    {
        // The block ends the writer's life before the page is opened. The command it stores
        // belongs to another program, so the CD box has to show unticked although the machine-wide
        // handler is installed.
        platform::registry_hive_writer writer;
        ASSERT_EQ(writer.begin(user_hive()), 0);
        writer.create_key("Software\\Classes\\AudioCD\\shell\\play\\command")
            .set_value("", platform::reg_sz, "\"/opt/other/player\" \"%1\"");
        ASSERT_EQ(writer.commit(), 0);
    }
    env.store->setConfigBool("core.shell.equeueDefault", true);
    cfg_register_types_on_startup.set(false);
    open();
    EXPECT_FALSE(drv.checked(r::shell_audio_cd));
    EXPECT_TRUE(drv.checked(r::shell_folder_verbs));
    EXPECT_FALSE(drv.checked(r::shell_register_on_startup));
    EXPECT_TRUE(drv.checked(r::shell_enqueue_default));
    // Nothing stored this switch, so the tick is its default.
    EXPECT_TRUE(drv.checked(r::shell_bring_to_front));
    EXPECT_FALSE(drv.checked(r::shell_playlist_override));
    // The playlist name can be edited only while the override is ticked.
    EXPECT_FALSE(drv.enabled(r::shell_playlist_name));
    EXPECT_EQ(drv.text(r::shell_playlist_name), "Default");
    EXPECT_EQ(drv.text(r::shell_sort_pattern), "%path_sort%");
    EXPECT_EQ(drv.text(r::shell_restrict), "*");
    EXPECT_EQ(drv.text(r::shell_exclude), "*.CUE");
    EXPECT_TRUE(drv.visible(r::shell_manage_associations));
    EXPECT_FALSE(drv.visible(r::shell_portable_note));
    EXPECT_EQ(state(), clean);
    drv.lint_layout();
}

TEST_F(ShellPage, EachControlMarksChangedAndGoingBackClearsIt) {
    // Stored as on before opening, so that the name field is enabled for the typing further down.
    env.store->setConfigBool("core.shell.playlistOverride.enabled", true);
    open();
    for (int id : {r::shell_enqueue_default, r::shell_bring_to_front, r::shell_playlist_override,
                   r::shell_audio_cd, r::shell_folder_verbs, r::shell_register_on_startup}) {
        const bool was = drv.checked(id);
        drv.check(id, !was);
        EXPECT_EQ(state(), clean | changed) << id;
        // Putting the old value back has to clear the flag, so the page must compare with what is
        // stored and not merely note that a control was touched.
        drv.check(id, was);
        EXPECT_EQ(state(), clean) << id;
    }
    drv.check(r::shell_playlist_override, false);
    EXPECT_FALSE(drv.enabled(r::shell_playlist_name));
    drv.check(r::shell_playlist_override, true);
    EXPECT_TRUE(drv.enabled(r::shell_playlist_name));
    for (int id : {r::shell_playlist_name, r::shell_restrict, r::shell_exclude, r::shell_sort_pattern}) {
        const std::string was = drv.text(id);
        // Typing has to notify the host as well as change the state, so the calls are counted from
        // here.
        const int before = host.callback->calls;
        drv.type(id, "x");
        EXPECT_GT(host.callback->calls, before) << id;
        EXPECT_EQ(state(), clean | changed) << id;
        retype(id, was);
        EXPECT_EQ(state(), clean) << id;
    }
}

TEST_F(ShellPage, ResetShowsTheDefaultsAndStoresNothingUntilApply) {
    // These stored values differ from their defaults, so a reset that missed one of them would
    // show.
    env.store->setConfigBool("core.shell.bringToFront", false);
    env.store->setConfigBool("core.shell.playlistOverride.enabled", true);
    incoming::cfg_incoming_restrict.set("*.flac");
    cfg_register_types_on_startup.set(false);
    open();
    // An edit that was not applied, which reset has to undo too.
    drv.check(r::shell_enqueue_default, true);
    page->reset();
    for (int id :
         {r::shell_audio_cd, r::shell_folder_verbs, r::shell_enqueue_default, r::shell_playlist_override})
        EXPECT_FALSE(drv.checked(id)) << id;
    EXPECT_TRUE(drv.checked(r::shell_bring_to_front));
    EXPECT_TRUE(drv.checked(r::shell_register_on_startup));
    EXPECT_EQ(drv.text(r::shell_restrict), "*");
    EXPECT_EQ(drv.text(r::shell_exclude), "*.CUE");
    EXPECT_EQ(drv.text(r::shell_sort_pattern), "%path_sort%");
    EXPECT_EQ(drv.text(r::shell_playlist_name), "Default");
    EXPECT_FALSE(drv.enabled(r::shell_playlist_name));
    // The controls show the defaults by now, but the stored values are still the old ones.
    EXPECT_EQ(incoming::cfg_incoming_restrict.get(), "*.flac");
    // The fallback is the opposite of the expected value, so a setting that is absent from the
    // store cannot pass.
    EXPECT_FALSE(env.store->getConfigBool("core.shell.bringToFront", true));
    EXPECT_EQ(state(), clean | changed);
    page->apply();
    EXPECT_EQ(incoming::cfg_incoming_restrict.get(), "*");
    EXPECT_TRUE(env.store->getConfigBool("core.shell.bringToFront", false));
    EXPECT_FALSE(env.store->getConfigBool("core.shell.playlistOverride.enabled", true));
    EXPECT_TRUE(cfg_register_types_on_startup.get());
    EXPECT_EQ(state(), clean);
}

TEST_F(ShellPage, ApplyStoresTheTextsAndKeepsTenOfEachHistory) {
    open();
    drv.check(r::shell_playlist_override, true);
    retype(r::shell_playlist_name, "Incoming");
    retype(r::shell_sort_pattern, "%artist% - %title%");
    page->apply();
    EXPECT_TRUE(env.store->getConfigBool("core.shell.playlistOverride.enabled", false));
    EXPECT_EQ(incoming::cfg_shell_playlist_name.get(), "Incoming");
    EXPECT_EQ(incoming::get_incoming_sort_pattern(), "%artist% - %title%");
    EXPECT_EQ(launcher.runs, 0) << "no registration without a change of the default verb";

    // Twelve filters, "*.m0" to "*.m11", go in one after another, more than the history keeps.
    for (int i = 0; i < 12; ++i) {
        retype(r::shell_restrict, "*.m" + std::to_string(i));
        page->apply();
    }
    // Applying the newest value once more must not give it a second row.
    retype(r::shell_restrict, "*.m11");
    page->apply();
    const std::vector<std::string> rows = drv.rows(r::shell_restrict);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "*.m11"), 1);
    // Opened again so that the rows come from the stored history and not from the list the
    // controls already held.
    page.release();
    host.close();
    open();
    const std::vector<std::string> kept = drv.rows(r::shell_restrict);
    ASSERT_EQ(kept.size(), 10u);
    // Newest first: "*.m11" down to "*.m2" makes ten, so "*.m1", "*.m0" and the "*" from the start
    // have dropped out.
    EXPECT_EQ(kept.front(), "*.m11");
    EXPECT_EQ(kept.back(), "*.m2");
}

TEST_F(ShellPage, TheHistoryMenuRemovesTheShownItemAndWipesTheList) {
    open();
    retype(r::shell_exclude, "*.LOG");
    page->apply();
    const auto menu = [&](const char* choice) {
        // The choice is set up before the message that opens the menu is sent.
        drv.expect_menu([choice](ui::test::Menu& m) { m.choose(choice); });
        // A position of -1 is how WM_CONTEXTMENU marks a menu asked for by keyboard, so no mouse
        // point is needed; the first parameter names the box it is for.
        ui::SendMessage(drv.current(), ui::WM_CONTEXTMENU,
                        reinterpret_cast<ui::WPARAM>(drv.item(r::shell_exclude)), -1);
        drv.pump();
    };
    const std::vector<std::string> restrict_rows = drv.rows(r::shell_restrict);
    // In the page that is still open the new entry follows the older one, unlike the list after
    // reopening, which starts with the newest.
    ASSERT_EQ(drv.rows(r::shell_exclude), (std::vector<std::string>{"*.CUE", "*.LOG"}));
    menu("Remove this history item");
    EXPECT_EQ(drv.rows(r::shell_exclude), std::vector<std::string>{"*.CUE"});
    // Removing the item takes its row out of the list but leaves the field's text.
    EXPECT_EQ(drv.text(r::shell_exclude), "*.LOG");
    menu("Wipe history");
    EXPECT_EQ(drv.rows(r::shell_exclude), std::vector<std::string>{});
    EXPECT_EQ(drv.rows(r::shell_restrict), restrict_rows) << "each box has its own history";
}

TEST_F(ShellPage, AChangedDefaultVerbIsStoredAndRegistered) {
    open();
    drv.check(r::shell_enqueue_default, true);
    page->apply();
    EXPECT_TRUE(env.store->getConfigBool("core.shell.equeueDefault", false));
    EXPECT_EQ(launcher.runs, 1);
    EXPECT_EQ(state(), clean);
    // The verb now equals the stored one, so a second apply starts no further registration.
    page->apply();
    EXPECT_EQ(launcher.runs, 1);
}

TEST_F(ShellPage, ManageFileAssociationsRunsTheRegistration) {
    open();
    // The button acts at once, without an apply.
    drv.click(r::shell_manage_associations);
    EXPECT_EQ(launcher.runs, 1);
    EXPECT_TRUE(popups->shown.empty());
}

TEST_F(ShellPage, InPortableModeSystemSettingsAreOutOfReach) {
    // Set before opening, so that the page is built for this mode.
    env.api.portable_mode = true;
    open();
    EXPECT_FALSE(drv.visible(r::shell_manage_associations));
    EXPECT_FALSE(drv.visible(r::shell_register_on_startup));
    EXPECT_FALSE(drv.enabled(r::shell_audio_cd));
    EXPECT_FALSE(drv.enabled(r::shell_folder_verbs));
    EXPECT_TRUE(drv.visible(r::shell_portable_note));
    // The setting itself is still stored in portable mode; only the registration that would follow
    // it is left out.
    drv.check(r::shell_enqueue_default, true);
    page->apply();
    EXPECT_TRUE(env.store->getConfigBool("core.shell.equeueDefault", false));
    EXPECT_EQ(launcher.runs, 0);
    drv.lint_layout();
}

TEST_F(ShellPage, AFailingCdChangeLeavesTheOtherIntegrationsButStoresTheRest) {
    // A folder stands where the hive file belongs, which stops the write without relying on file
    // permissions.
    fs::create_directories(user_hive()); // a hive that cannot be written
    open();
    drv.check(r::shell_audio_cd, true);
    drv.check(r::shell_folder_verbs, true);
    drv.check(r::shell_enqueue_default, true);
    drv.check(r::shell_bring_to_front, false);
    retype(r::shell_restrict, "*.flac");
    page->apply();
    // One failure gives one message. The CD change fails first, so the folder items and the
    // default verb are left as they were, while the settings unrelated to system integration are
    // still stored.
    ASSERT_EQ(popups->shown.size(), 1u);
    // A search pinned to position 0 tests for a prefix, because the rest of the message is the
    // error text and may vary.
    EXPECT_EQ(popups->shown[0].rfind("Information: Unable to update settings: ", 0), 0u) << popups->shown[0];
    EXPECT_FALSE(fs::exists(folder_entry()));
    EXPECT_FALSE(env.store->getConfigBool("core.shell.equeueDefault", false));
    EXPECT_EQ(launcher.runs, 0);
    EXPECT_FALSE(env.store->getConfigBool("core.shell.bringToFront", true));
    EXPECT_EQ(incoming::cfg_incoming_restrict.get(), "*.flac");
    // The refused changes still differ from what is in force, so the page keeps offering to apply
    // them.
    EXPECT_EQ(state(), clean | changed);
}

TEST_F(ShellPage, ARefusedMachineWideCdChangeSaysWhyInTheSystemsOwnWords) {
    // An administrator switching off a machine-wide handler that has no
    // earlier one to go back to: the registry refuses with invalid data.
    shell_user_is_admin_set([] { return true; });
    audio_cd_feature().install(platform::registry_root::local_machine);
    open();
    // Unticking a box that was already off would change nothing and prove nothing, so the test
    // stops here in that case.
    ASSERT_TRUE(drv.checked(r::shell_audio_cd));
    drv.check(r::shell_audio_cd, false);
    page->apply();
    ASSERT_EQ(popups->shown.size(), 1u);
    EXPECT_EQ(popups->shown[0], "Information: Unable to update settings: The data is invalid");
}

TEST_F(ShellPage, TickingFolderItemsOffersThemOnFoldersUntilUnticked) {
    open();
    drv.check(r::shell_folder_verbs, true);
    page->apply();
    // gtest evaluates the streamed text only when the check fails, and then the list has an entry,
    // so front() is never called on an empty one.
    EXPECT_TRUE(popups->shown.empty()) << popups->shown.front();
    ASSERT_TRUE(fs::exists(folder_entry()));
    EXPECT_NE(read(folder_entry()).find("Name=Play with tamberlyne\n"), std::string::npos);
    // The entry file alone is not enough: the cache beside it is what links the folder type to
    // that entry.
    EXPECT_NE(read(folder_entry().parent_path() / "mimeinfo.cache")
                  .find("inode/directory=tamberlyne-folder.desktop"),
              std::string::npos);
    EXPECT_TRUE(shell_feature::is_active(folder_verbs_feature()));
    EXPECT_EQ(state(), clean);

    // A fresh page has to find the integration in the system, not in its own controls.
    page.release();
    host.close();
    open();
    EXPECT_TRUE(drv.checked(r::shell_folder_verbs));
    drv.check(r::shell_folder_verbs, false);
    page->apply();
    EXPECT_FALSE(fs::exists(folder_entry()));
    EXPECT_FALSE(shell_feature::is_active(folder_verbs_feature()));
}

// Legacy records: the GUID, a 32-bit size and the bytes.
std::string legacy_record(const GUID& guid, const std::string& data) {
    // The GUID goes in as its 16 bytes in memory, so a record with a 4-byte value is 16 + 4 + 4 =
    // 24 bytes long.
    std::string out(reinterpret_cast<const char*>(&guid), sizeof guid);
    const uint32_t size = static_cast<uint32_t>(data.size());
    out.append(reinterpret_cast<const char*>(&size), 4);
    return out + data;
}

TEST_F(ShellPage, LegacySwitchesAreImportedAndShown) {
    // The length is given because the literal would otherwise end at its first NUL; the four bytes
    // are 1 in little-endian order.
    const std::string one("\x01\0\0\0", 4);
    // Each record is the opposite of its switch's default, on for bring to front and off for the
    // other two, so a record that was skipped would show.
    const std::string stream = legacy_record(legacy_bring_to_front_guid, std::string(4, '\0')) +
                               legacy_record(legacy_playlist_override_guid, one) +
                               legacy_record(legacy_enqueue_default_guid, one);
    tamberlyne_io::memory_stream_reader reader(stream);
    cfg_var_import_legacy(&reader, tamberlyne_io::g_abort_dummy);
    EXPECT_FALSE(env.store->getConfigBool("core.shell.bringToFront", true));
    EXPECT_TRUE(env.store->getConfigBool("core.shell.playlistOverride.enabled", false));
    EXPECT_TRUE(env.store->getConfigBool("core.shell.equeueDefault", false));
    open();
    EXPECT_TRUE(drv.checked(r::shell_enqueue_default));
    EXPECT_TRUE(drv.checked(r::shell_playlist_override));
    EXPECT_FALSE(drv.checked(r::shell_bring_to_front));
}

TEST_F(ShellPage, TheTargetPlaylistCompletesFromThePlaylistsNames) {
    // Registered before the page opens, so the names are there when the field looks for them.
    service_ptr_t<named_playlists> playlists = new service_impl_t<named_playlists>();
    env.api.add<playlist_manager>(playlists);
    open();
    drv.check(r::shell_playlist_override, true);
    retype(r::shell_playlist_name, "In");
    // "In" matches two of the four names, and they come in playlist order.
    EXPECT_EQ(ui::detail::auto_complete_items(drv.item(r::shell_playlist_name)),
              (std::vector<std::string>{"Incoming", "Internet radio"}));
    // The first match is filled into the field itself.
    EXPECT_EQ(drv.text(r::shell_playlist_name), "Incoming") << "completed in place";
}

TEST_F(ShellPage, UiShellIntegrationPageDemo) {
    service_ptr_t<named_playlists> playlists = new service_impl_t<named_playlists>();
    env.api.add<playlist_manager>(playlists);
    open();
    drv.lint_layout();
    drv.check(r::shell_folder_verbs, true);
    drv.check(r::shell_playlist_override, true);
    // Applied along with the folder items, so the picture shows a page with stored changes.
    retype(r::shell_sort_pattern, "%album artist% - %date% - %album%");
    page->apply();
    // Typed after the apply and left pending, so the snapshot catches the name field in the middle
    // of a completion.
    retype(r::shell_playlist_name, "In");
    EXPECT_FALSE(ui::detail::auto_complete_items(drv.item(r::shell_playlist_name)).empty());
    EXPECT_TRUE(fs::exists(folder_entry()));
    drv.snapshot(nullptr, "UiShellIntegrationPageDemo");
}

TEST_F(ShellPage, UiShellIntegrationPortableDemo) {
    env.api.portable_mode = true;
    open();
    // Hidden and disabled controls change what the page shows in this mode, so its layout is
    // checked separately.
    drv.lint_layout();
    EXPECT_TRUE(drv.visible(r::shell_portable_note));
    drv.snapshot(nullptr, "UiShellIntegrationPortableDemo");
}

} // namespace
