// The Playback page through its dialog, with a test ReplayGain settings
// service whose panel is a plain child window holding a record, a recording
// playback control and the two switches' config objects in a temporary
// profile; and the legacy records of the page's settings.
#include "player/shell/preferences/playback_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/playback/control/playback_control_impl.h"
#include "player/playback/control/replaygain_settings.h"
#include "player/playback/control/replaygain_settings_ui.h"
#include "player/playback/engine/playback_settings.h"
#include "player/playback/engine/total_time_played.h"
#include "player/shell/res/playback_page_dialogs.h"
#include "player/shell/tests/support/page_host.h"
#include "player/shell/tests/support/shell_env.h"
#include "sdk/config/cfg_var.h"
#include "sdk/config/config_object.h"
#include "sdk/filesystem/stream_ops.h"
#include "sdk/playback/replaygain_settings_manager.h"
#include "sdk/service/abort_callback.h"
#include "sdk/testing/recording_playback.h"

using namespace tlyn_shell;
using namespace shell_test;
using namespace preferences_state;
namespace r = tlyn_shell::res;

namespace {

// The panel is a static child; its record lives here by window.
class test_replaygain_settings : public replaygain_settings_manager {
public:
    void get_settings(replaygain_mode_settings& out) override { out = stored; }
    // The id goes in where the menu handle would, which for a child window makes it the control
    // id, so GetDlgItem on the parent can find the panel. The record is filed under the new window
    // before the handle goes back, so a read_panel right after creation gives what the panel was
    // created with.
    platform::window_handle create_panel(const replaygain_mode_settings& initial,
                                         const platform::window_handle& parent, int id, bool) override {
        ui::HWND panel =
            ui::CreateWindowEx(0, "Static", "panel", ui::WS_CHILD, 0, 0, 10, 10, ui::detail::to_hwnd(parent),
                               reinterpret_cast<ui::HMENU>(id), nullptr, nullptr);
        panels[panel] = initial;
        return ui::detail::to_handle(panel);
    }
    // The lookup uses operator[], so a window that create_panel or write_panel never saw would be
    // added with a value-initialised record instead of failing.
    void read_panel(const platform::window_handle& panel, replaygain_mode_settings& out) override {
        out = panels[ui::detail::to_hwnd(panel)];
    }
    bool run_dialog(replaygain_mode_settings&, const platform::window_handle&, const char*) override {
        return false;
    }
    void set_settings(const replaygain_mode_settings& settings) override { stored = settings; }
    void write_panel(const platform::window_handle& panel,
                     const replaygain_mode_settings& settings) override {
        panels[ui::detail::to_hwnd(panel)] = settings;
    }
    void get_defaults(replaygain_mode_settings& out) override { out = defaults; }

    // The two records differ in their first two values, 1 against 0, so loading the defaults into
    // the panel shows as a change from what is stored.
    replaygain_mode_settings stored{1, 1, 0.0f, 0.0f};
    replaygain_mode_settings defaults{0, 0, 0.0f, 0.0f};
    std::map<ui::HWND, replaygain_mode_settings> panels;
};

// The constructor sets up services and stored values but does not open the page. Each test calls
// open() itself, after any settings it wants the page to start from; state() and edit_panel() need
// the page to be open.
class PlaybackPage : public ::testing::Test {
protected:
    PlaybackPage() {
        env.api.add<replaygain_settings_manager>(replaygain);
        env.api.add<playback_control>(playback);
        // One zero byte is the stored value of each config object, so both follow switches start
        // off.
        const uint8_t off = 0;
        for (const GUID& guid : {cursor_follows_playback_guid, playback_follows_cursor_guid})
            env.api.add<config_object>(
                service_ptr_t<config_object>(new service_impl_t<config_object_impl>(guid, &off, 1)));
        // Resume starts off and the reset of stop after current starts on, whatever an earlier
        // test left in these variables. Tests that want other starting values set them before
        // open().
        cfg_resume_playback.set(0);
        tlyn::cfg_reset_stop_after_current().set(1);
        // Tests that write core.totalTimePlayed themselves repeat this call before open(), since
        // the running total is loaded from the store here and not when the value is set.
        tlyn::total_time_played_reload();
    }
    // The page instance is let go before its host window closes, and both go while the services
    // and the environment still exist; the members are destroyed after this body.
    ~PlaybackPage() override {
        page.release();
        host.close();
    }

    void open() { page = host.open(service); }
    // The map has one entry once the page has created its panel, so the first entry is that panel.
    // Before that the result is null.
    ui::HWND panel() { return replaygain->panels.empty() ? nullptr : replaygain->panels.begin()->first; }
    // The panel as its user changes it: the record, then the notice.
    void edit_panel(const replaygain_mode_settings& settings) {
        // The record has to be in the map before the message goes out, so that a page reading the
        // panel on the notice gets the new values.
        replaygain->panels[panel()] = settings;
        // SendMessage returns after the parent has handled the notice, so a test can check the
        // state and the callback count on the next line. The low word of the first parameter is
        // the control id and the high word a notification code of 0.
        ui::SendMessage(ui::GetParent(panel()), ui::WM_COMMAND,
                        ui::MAKEWPARAM(r::playback_replaygain_panel, 0),
                        reinterpret_cast<ui::LPARAM>(panel()));
    }
    uint32_t state() { return page->get_state(); }

    // Declaration order matters here: env is built first and destroyed last, drv comes before the
    // host that refers to it, and service comes before the page instance made from it.
    shell_env env;
    service_ptr_t<test_replaygain_settings> replaygain = new service_impl_t<test_replaygain_settings>();
    service_ptr_t<tam_testing::recording_playback> playback =
        new service_impl_t<tam_testing::recording_playback>();
    ui::test::Driver drv;
    page_host host{drv};
    service_impl_single_t<playback_page_service> service;
    service_ptr_t<preferences_page_instance> page;
};

// The flags of a page with nothing to apply. Tests compare the whole state with this value, so an
// unexpected extra flag fails them as well as a missing one.
constexpr uint32_t clean = dark_mode_supported | resettable;

TEST_F(PlaybackPage, EachSwitchMarksChangedAndGoingBackClearsIt) {
    open();
    EXPECT_EQ(state(), clean);
    EXPECT_TRUE(drv.checked(r::playback_reset_stop_after_current));
    for (int id : {r::playback_resume, r::playback_cursor_follows, r::playback_follows_cursor,
                   r::playback_stop_after_current, r::playback_reset_stop_after_current,
                   r::playback_keep_display_up}) {
        // The starting value is read from the box because the six do not start alike: the reset of
        // stop after current is on, so for that one the edit is switching it off.
        const bool was = drv.checked(id);
        drv.check(id, !was);
        EXPECT_EQ(state(), clean | changed) << id;
        drv.check(id, was);
        EXPECT_EQ(state(), clean) << id;
    }
    // Six switches changed twice each make at least 12 notices to the host; further notices are
    // allowed.
    EXPECT_GE(host.callback->calls, 12);
}

TEST_F(PlaybackPage, TwoSwitchesCompareWithTheStoredSettingsOfNow) {
    open();
    // The box is on while the stored value is 0, so the page reports a change. Once the stored
    // value becomes 1 the two agree, and the next get_state() gives the clean state without any
    // edit or message in between. A comparison with values remembered from open() would still say
    // changed.
    drv.check(r::playback_resume, true);
    EXPECT_EQ(state(), clean | changed);
    cfg_resume_playback.set(1); // stored elsewhere meanwhile
    EXPECT_EQ(state(), clean);
}

TEST_F(PlaybackPage, APanelChangeAlsoAsksForARestartOfPlayback) {
    open();
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(replaygain->panels[panel()].source_mode, 1u);
    // Opening the page may already have called back, so the test counts from here and expects
    // exactly one more call for one notice.
    const int calls = host.callback->calls;
    // This differs from the stored record in the last value alone, 2.5 against 0. Going back to
    // the stored values clears both flags, and a different source mode alone sets both again.
    edit_panel({1, 1, 0.0f, 2.5f});
    EXPECT_EQ(host.callback->calls, calls + 1);
    EXPECT_EQ(state(), clean | changed | needs_restart_playback);
    edit_panel({1, 1, 0.0f, 0.0f});
    EXPECT_EQ(state(), clean);
    edit_panel({2, 1, 0.0f, 0.0f});
    EXPECT_EQ(state(), clean | changed | needs_restart_playback);
}

TEST_F(PlaybackPage, ApplyStoresTheSixSwitchesAndThePanel) {
    open();
    // Every switch ends up opposite to its starting value, five on and one off, so a switch that
    // apply() left out would show in the checks below.
    for (int id : {r::playback_resume, r::playback_cursor_follows, r::playback_follows_cursor,
                   r::playback_stop_after_current, r::playback_keep_display_up})
        drv.check(id, true);
    drv.check(r::playback_reset_stop_after_current, false);
    edit_panel({2, 3, -1.0f, 4.0f});
    page->apply();
    // The restart flag goes too, since the stored record now equals the one in the panel.
    EXPECT_EQ(state(), clean);
    EXPECT_EQ(cfg_resume_playback.get(), 1);
    EXPECT_EQ(tlyn::cfg_reset_stop_after_current().get(), 0);
    // The whole list is compared, so apply() may send the playback control this one call and
    // nothing else.
    EXPECT_EQ(playback->calls, std::vector<std::string>{"stop after current 1"});
    // The fallback is false here and in the next two checks, so a value that was never written
    // cannot pass as on.
    EXPECT_TRUE(config_object::g_get_data_bool(cursor_follows_playback_guid, false));
    EXPECT_TRUE(config_object::g_get_data_bool(playback_follows_cursor_guid, false));
    EXPECT_TRUE(env.store->getConfigBool("core.keepDisplayUp", false));
    EXPECT_EQ(replaygain->stored.processing_mode, 3u);
    EXPECT_FLOAT_EQ(replaygain->stored.preamp_with_rg, 4.0f);
}

TEST_F(PlaybackPage, ResetChecksOnlyTheResetOfStopAfterCurrentAndLoadsThePanelDefaults) {
    // Resume, the reset switch, the display switch and stop after current are stored opposite to
    // what reset() should show. The two follow switches are already off from the fixture.
    cfg_resume_playback.set(1);
    tlyn::cfg_reset_stop_after_current().set(0);
    env.store->setConfigBool("core.keepDisplayUp", true);
    playback->stop_after_current = true;
    open();
    page->reset();
    for (int id : {r::playback_resume, r::playback_cursor_follows, r::playback_follows_cursor,
                   r::playback_stop_after_current, r::playback_keep_display_up})
        EXPECT_FALSE(drv.checked(id)) << id;
    EXPECT_TRUE(drv.checked(r::playback_reset_stop_after_current));
    // 0 comes from the service's defaults; the stored source mode is still 1, which is why the
    // state below asks for a playback restart.
    EXPECT_EQ(replaygain->panels[panel()].source_mode, 0u);
    EXPECT_EQ(state(), clean | changed | needs_restart_playback);
    EXPECT_EQ(cfg_resume_playback.get(), 1); // nothing stored before Apply
}

TEST_F(PlaybackPage, TheTotalFollowsOnTheTimerAndItsResetLeavesPendingEditsPending) {
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds. The 60 added below make 3785, shown as
    // 1:03:05 once the timer has run.
    env.store->setConfigFloat("core.totalTimePlayed", 3725.0);
    tlyn::total_time_played_reload();
    open();
    EXPECT_EQ(drv.text(r::playback_total), "1:02:05");
    tlyn::total_time_played_add(60.0);
    drv.advance(100);
    EXPECT_EQ(drv.text(r::playback_total), "1:03:05");

    drv.check(r::playback_resume, true);
    // The total is reset at once, without apply(), while the resume switch edited just before
    // stays unapplied and keeps the page changed.
    drv.click(r::playback_total_reset);
    EXPECT_EQ(drv.text(r::playback_total), "0:00");
    EXPECT_EQ(env.store->getConfigFloat("core.totalTimePlayed", -1.0), -1.0); // deleted
    EXPECT_EQ(state(), clean | changed);
}

TEST_F(PlaybackPage, ANegativeStoredTotalShowsNothingPlayedAndRestartsFromTheNextInterval) {
    env.store->setConfigFloat("core.totalTimePlayed", -50.0);
    tlyn::total_time_played_reload();
    open();
    EXPECT_EQ(drv.text(r::playback_total), "0:00");
    // Counting goes on from zero: 7 more seconds show as 0:07, and the stored -50 is not worked
    // off first.
    tlyn::total_time_played_add(7.0);
    drv.advance(100);
    EXPECT_EQ(drv.text(r::playback_total), "0:07");
}

TEST_F(PlaybackPage, WithoutAPanelItsPlaceStaysEmpty) {
    class no_panel : public test_replaygain_settings {
    public:
        platform::window_handle create_panel(const replaygain_mode_settings&, const platform::window_handle&,
                                             int, bool) override {
            // The exception must not get out of open(); the page goes on without a panel and does
            // not count the missing one as a change.
            throw zcl::exception_not_implemented();
        }
    };
    // The fixture's service is removed first, so that the page finds the throwing one as the sole
    // service of this class.
    env.api.clear_class(replaygain_settings_manager::class_guid);
    env.api.add<replaygain_settings_manager>(
        service_ptr_t<replaygain_settings_manager>(new service_impl_t<no_panel>()));
    open();
    EXPECT_EQ(ui::GetDlgItem(ui::GetParent(drv.item(r::playback_total)), r::playback_replaygain_panel),
              nullptr);
    EXPECT_EQ(state(), clean);
    drv.lint_layout();
}

// The program's own settings service: its panel takes the placeholder's
// place, and an edit in it is the page's to apply.
TEST_F(PlaybackPage, TheSettingsServicesPanelFillsItsPlace) {
    env.api.clear_class(replaygain_settings_manager::class_guid);
    env.api.add<replaygain_settings_manager>(
        service_ptr_t<replaygain_settings_manager>(&tlyn::replaygain_settings_service()));
    // The starting record is stored before open(), because the panel takes its initial values when
    // it is created. Album gain is set explicitly so that choosing Track gain later is a real
    // change.
    replaygain_mode_settings start;
    start.source_mode = replaygain_mode_settings::source_album;
    start.processing_mode = replaygain_mode_settings::processing_apply_gain;
    tlyn::replaygain_settings_service().set_settings(start);
    open();
    ui::HWND page_window = ui::GetParent(drv.item(r::playback_total));
    ui::HWND shown = ui::GetDlgItem(page_window, r::playback_replaygain_panel);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(ui::IsWindowVisible(shown));
    ui::RECT place, area;
    // Both rectangles are in screen coordinates and can be compared directly. The top left corners
    // must match; the size is left to the layout check.
    ui::GetWindowRect(ui::GetDlgItem(page_window, r::playback_replaygain_place), &place);
    ui::GetWindowRect(shown, &area);
    EXPECT_EQ(area.left, place.left);
    EXPECT_EQ(area.top, place.top);
    EXPECT_EQ(drv.text(tlyn::res::replaygain_source_mode), "Album gain");
    drv.lint_layout();

    // The choice is made in the panel's own control, so this also tests that the panel tells the
    // page about an edit.
    drv.select(tlyn::res::replaygain_source_mode, "Track gain");
    EXPECT_EQ(state(), clean | changed | needs_restart_playback);
    page->apply();
    replaygain_mode_settings stored;
    tlyn::replaygain_settings_service().get_settings(stored);
    EXPECT_EQ(stored.source_mode, replaygain_mode_settings::source_track);
    EXPECT_EQ(state(), clean);
}

// Legacy records: the GUID, a 32-bit size and the bytes.
std::string legacy_record(const GUID& guid, const std::string& data) {
    // The GUID goes in as its 16 bytes in memory and the size in the machine's own byte order. One
    // byte of data gives a record of 16 + 4 + 1 = 21 bytes.
    std::string out(reinterpret_cast<const char*>(&guid), sizeof guid);
    const uint32_t size = static_cast<uint32_t>(data.size());
    out.append(reinterpret_cast<const char*>(&size), 4);
    return out + data;
}

std::string bytes_of(const void* p, std::size_t n) {
    return std::string(static_cast<const char*>(p), n);
}

TEST(PlaybackLegacyRecords, TheDisplaySwitchIsOnForAnyNonZeroByte) {
    struct display_case {
        std::string data;
        bool on;
    };
    // Lengths are given because the data holds zero bytes; built from a plain literal, the third
    // string would end before its first byte.
    const std::vector<display_case> cases = {
        {std::string("\x01", 1), true},
        {std::string(8, '\0'), false},
        {std::string("\0\0\x02", 3), true},
        {std::string(7, '\0') + "\x01", true},
    };
    for (const display_case& c : cases) {
        // A new environment for each case keeps a value imported by the case before from passing
        // for this one.
        shell_env env;
        const std::string stream = legacy_record(legacy_keep_display_up_guid, c.data);
        tamberlyne_io::memory_stream_reader reader(stream);
        cfg_var_import_legacy(&reader, tamberlyne_io::g_abort_dummy);
        // The fallback is the opposite of the expected value, so an import that stored nothing
        // fails for off as well as for on.
        EXPECT_EQ(env.store->getConfigBool("core.keepDisplayUp", !c.on), c.on) << c.data.size();
    }
}

TEST(PlaybackLegacyRecords, TheTotalTakesFourOrEightByteFloatsOnly) {
    // Both numbers are exact in binary, so the float widens to double without rounding and the
    // check can ask for equality.
    const float single = 12.5f;
    const double twice = 99.25;
    struct total_case {
        std::string data;
        double stored; // -1: nothing stored
    };
    const std::vector<total_case> cases = {
        {bytes_of(&single, 4), 12.5},
        {bytes_of(&twice, 8), 99.25},
        {std::string("\x10\x20", 2), -1.0},
    };
    for (const total_case& c : cases) {
        shell_env env;
        const std::string stream = legacy_record(legacy_total_time_played_guid, c.data);
        tamberlyne_io::memory_stream_reader reader(stream);
        cfg_var_import_legacy(&reader, tamberlyne_io::g_abort_dummy);
        // The fallback of -1.0 doubles as the expected value of the two-byte record, which must
        // leave the key unset.
        EXPECT_EQ(env.store->getConfigFloat("core.totalTimePlayed", -1.0), c.stored) << c.data.size();
    }
}

} // namespace

namespace {

// The page with some switches on and a total, written as UiPlaybackPage.png.
using UiPlaybackPagesDemoPlayback = PlaybackPage;

TEST_F(UiPlaybackPagesDemoPlayback, ShowsTheSwitchesAndTheTotal) {
    // Eight days are one week and one day, and the rest reads 3:25:07, so the text has every part
    // from weeks to seconds.
    env.store->setConfigFloat("core.totalTimePlayed", 8 * 86400.0 + 3 * 3600 + 25 * 60 + 7);
    tlyn::total_time_played_reload();
    open();
    drv.check(r::playback_cursor_follows, true);
    drv.check(r::playback_keep_display_up, true);
    EXPECT_EQ(drv.text(r::playback_total), "1wk 1d 3:25:07");
    EXPECT_FALSE(drv.snapshot(nullptr, "UiPlaybackPage").empty());
}

} // namespace
