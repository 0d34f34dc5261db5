// The ReplayGain settings panel and dialog as a user meets them, through the
// settings service over a real configuration store: the slider scale and
// its texts, the source modes offered, a record holding a mode the panel
// does not list, OK and Cancel, and the help link through a stand-in opener.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/common/trackbar.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/core/tests/support/fake_desktop_opener.h"
#include "player/playback/control/replaygain_settings.h"
#include "player/playback/control/replaygain_settings_ui.h"
#include "player/playback/tests/support/playback_test_env.h"
#include "sdk/playback/replaygain_settings_manager.h"

using namespace playback_test;
namespace r = tlyn::res;

namespace {

// The panel's notices to its parent, as the host window receives them.
std::vector<ui::WPARAM> g_host_commands;

// A window procedure is a plain function pointer with no object behind it, so what it hears goes
// into a namespace-level list. The whole WPARAM is kept, not just the control's number.
ui::LRESULT host_proc(ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) {
    if (m == ui::WM_COMMAND) g_host_commands.push_back(w);
    return ui::DefWindowProc(h, m, w, l);
}

// Note the order of the last two arguments: the preamp for tracks without ReplayGain values comes
// first.
replaygain_mode_settings record(uint32_t source, uint32_t processing, float without_rg, float with_rg) {
    replaygain_mode_settings s;
    s.source_mode = source;
    s.processing_mode = processing;
    s.preamp_without_rg = without_rg;
    s.preamp_with_rg = with_rg;
    return s;
}

// The preamps are compared with a few units of rounding allowed, because a value that went through
// the slider is computed back from a whole position: 199 gives -0.1.
void expect_same(const replaygain_mode_settings& a, const replaygain_mode_settings& b) {
    EXPECT_EQ(a.source_mode, b.source_mode);
    EXPECT_EQ(a.processing_mode, b.processing_mode);
    EXPECT_FLOAT_EQ(a.preamp_without_rg, b.preamp_without_rg);
    EXPECT_FLOAT_EQ(a.preamp_with_rg, b.preamp_with_rg);
}

TEST(ReplayGainPreampScale, PositionsAndTexts) {
    struct scale_case {
        float db;
        int position;
        std::string text;
    };
    // Between positions the nearest is taken: -0.04 dB is 199.6 and becomes 200, 0.05 dB is 200.5
    // and becomes 201. Values beyond 20 dB either way stop at the ends. The text is made from the
    // position, so 0.05 dB reads "+0.1dB". The plus-minus sign is written as two UTF-8 bytes in a
    // literal of its own, because the hex escape would otherwise swallow the digit that follows.
    const std::vector<scale_case> cases = {
        {3.5f, 235, "+3.5dB"},  {0.0f, 200, "\xC2\xB1" "0.0dB"}, {-12.0f, 80, "-12.0dB"},
        {-20.0f, 0, "-20.0dB"}, {20.0f, 400, "+20.0dB"},         {-0.04f, 200, "\xC2\xB1" "0.0dB"},
        {0.05f, 201, "+0.1dB"}, {-35.0f, 0, "-20.0dB"},          {99.0f, 400, "+20.0dB"},
    };
    for (const scale_case& c : cases) {
        EXPECT_EQ(tlyn::replaygain_preamp_position(c.db), c.position) << c.db;
        EXPECT_EQ(tlyn::replaygain_preamp_text(c.position), c.text) << c.position;
    }
    EXPECT_FLOAT_EQ(tlyn::replaygain_preamp_db(235), 3.5f);
    EXPECT_FLOAT_EQ(tlyn::replaygain_preamp_db(0), -20.0f);
    EXPECT_FLOAT_EQ(tlyn::replaygain_preamp_db(200), 0.0f);
}

class ReplayGainSettingsUi : public ::testing::Test {
protected:
    // The list of notices outlives a test, so it is emptied before the new host window can receive
    // anything.
    ReplayGainSettingsUi() {
        core().add_factories(service_factory_base::list_head());
        manager = replaygain_settings_manager::get();
        ui::WNDCLASS wc;
        wc.lpfnWndProc = &host_proc;
        wc.lpszClassName = "replaygain panel test host";
        g_host_commands.clear();
        ui::RegisterClass(&wc);
        host = ui::CreateWindowEx(0, wc.lpszClassName, "host", ui::WS_OVERLAPPEDWINDOW, 0, 0, 700, 300, nullptr,
                                  nullptr, nullptr, nullptr);
        ui::ShowWindow(host, ui::SW_SHOW);
    }
    // The host goes first and the messages this leaves are pumped while the driver and the store
    // still exist, since members are destroyed after this body.
    ~ReplayGainSettingsUi() override {
        ui::DestroyWindow(host);
        drv.pump();
    }

    // A panel made through the service, shown and current.
    ui::HWND panel(const replaygain_mode_settings& initial) {
        // 122 is the control number the panel gets, and the one the host sees in its WM_COMMAND.
        // After drv.use the driver looks controls up in this panel, so the latest panel made is
        // the one a test operates.
        ui::HWND p = ui::detail::to_hwnd(manager->create_panel(initial, ui::detail::to_handle(host), 122, true));
        ui::ShowWindow(p, ui::SW_SHOW);
        drv.use(p);
        drv.pump();
        return p;
    }
    // Starts from values the expected records do not have; 99 dB is even beyond the slider's
    // range. A field that read_panel left alone would therefore fail the comparison.
    replaygain_mode_settings read(ui::HWND p) {
        replaygain_mode_settings out = record(9, 9, 99, 99);
        manager->read_panel(ui::detail::to_handle(p), out);
        return out;
    }

    // Declared first and so destroyed last: the service pointer and the driver are gone before the
    // environment they were used in.
    scope world;
    ui::test::Driver drv;
    service_ptr_t<replaygain_settings_manager> manager;
    ui::HWND host = nullptr;
};

TEST_F(ReplayGainSettingsUi, ThePanelShowsTheRecordAndGivesItBack) {
    // Different preamps on the two sliders, so that swapping them anywhere on the way in or out
    // would show.
    const replaygain_mode_settings s = record(1, 2, -12.0f, 3.5f);
    ui::HWND p = panel(s);
    EXPECT_EQ(ui::GetDlgCtrlID(p), 122);
    EXPECT_EQ(drv.text(r::replaygain_source_mode), "Track gain");
    EXPECT_EQ(drv.text(r::replaygain_processing_mode), "Apply gain and prevent clipping according to peak");
    EXPECT_EQ(drv.text(r::replaygain_preamp_with_rg_value), "+3.5dB");
    EXPECT_EQ(drv.text(r::replaygain_preamp_without_rg_value), "-12.0dB");
    expect_same(read(p), s);

    // The same window takes a second record, with all four fields changed. This covers a panel
    // that is already filled, where old selections and texts have to be replaced.
    manager->write_panel(ui::detail::to_handle(p), record(0, 3, 0.0f, -20.0f));
    drv.pump();
    EXPECT_EQ(drv.text(r::replaygain_source_mode), "None");
    EXPECT_EQ(drv.text(r::replaygain_preamp_with_rg_value), "-20.0dB");
    EXPECT_EQ(drv.text(r::replaygain_preamp_without_rg_value), "\xC2\xB1" "0.0dB");
    expect_same(read(p), record(0, 3, 0.0f, -20.0f));
}

TEST_F(ReplayGainSettingsUi, OnlyTheDirectPanelOffersSourceModeByPlaybackOrder) {
    ui::HWND made = panel(tlyn::replaygain_settings_defaults());
    EXPECT_EQ(drv.rows(r::replaygain_source_mode), (std::vector<std::string>{"None", "Track gain", "Album gain"}));
    ui::DestroyWindow(made);
    // Made without the service, and this list has a fourth row.
    ui::HWND direct = tlyn::replaygain_panel_create(tlyn::replaygain_settings_defaults(), host, 123, true);
    ui::ShowWindow(direct, ui::SW_SHOW);
    drv.use(direct);
    EXPECT_EQ(drv.rows(r::replaygain_source_mode),
              (std::vector<std::string>{"None", "Track gain", "Album gain", "By playback order"}));
    drv.select(r::replaygain_source_mode, "By playback order");
    // The row's index is the stored mode: "By playback order" is row 3. The service's read_panel
    // also understands a panel it did not create itself.
    EXPECT_EQ(read(direct).source_mode, 3u);
}

TEST_F(ReplayGainSettingsUi, UserChangesReachTheRecordAndTellTheParent) {
    ui::HWND p = panel(record(2, 1, 0.0f, 0.0f));
    drv.select(r::replaygain_processing_mode, "Prevent clipping according to peak");
    // The arrow keys are meant for this slider, so it is clicked first. The click has to leave the
    // value alone: five steps from position 200 end at 205, which is +0.5dB.
    drv.click(r::replaygain_preamp_with_rg);
    for (int i = 0; i < 5; ++i)
        drv.key("Right");
    EXPECT_EQ(drv.text(r::replaygain_preamp_with_rg_value), "+0.5dB");
    expect_same(read(p), record(2, 3, 0.0f, 0.5f));
    // At least one notice for the drop-down and one per slider step, each
    // naming the panel.
    EXPECT_GE(g_host_commands.size(), 6u);
    // The number of notices is left open, so the expected list is built to the size received. The
    // comparison is with the full WPARAM, so its upper half, the notification code, has to be zero
    // as well.
    EXPECT_EQ(g_host_commands, std::vector<ui::WPARAM>(g_host_commands.size(), 122));
}

TEST_F(ReplayGainSettingsUi, OkGivesTheDialogsRecordWhichTheCallerStores) {
    manager->set_settings(record(2, 1, 0.0f, 0.0f));
    replaygain_mode_settings s;
    manager->get_settings(s);
    // The steps are handed over before run_dialog, which returns once the dialog has been closed;
    // they are carried out while it is open.
    drv.expect_modal(r::replaygain_settings_dialog, [](ui::test::Driver& d) {
        // The name given to run_dialog is appended to the title after a dash. With a null name, as
        // in the tests below, the title stands alone.
        EXPECT_EQ(d.title(), "ReplayGain settings - Kitchen");
        EXPECT_EQ(d.rows(r::replaygain_source_mode),
                  (std::vector<std::string>{"None", "Track gain", "Album gain"}));
        d.select(r::replaygain_source_mode, "Track gain");
        d.click(r::replaygain_preamp_without_rg);
        d.key("Left");
        d.click(ui::IDOK);
    });
    ASSERT_TRUE(manager->run_dialog(s, ui::detail::to_handle(host), "Kitchen"));
    // One key press to the left is one position, 200 to 199, hence -0.1 dB. OK changes the
    // caller's record; it reaches the store through the set_settings call that follows.
    expect_same(s, record(1, 1, -0.1f, 0.0f));
    manager->set_settings(s);
    replaygain_mode_settings stored;
    manager->get_settings(stored);
    expect_same(stored, record(1, 1, -0.1f, 0.0f));
}

TEST_F(ReplayGainSettingsUi, CancelLeavesTheCallersRecord) {
    replaygain_mode_settings s = record(0, 2, 4.0f, -4.0f);
    drv.expect_modal(r::replaygain_settings_dialog, [](ui::test::Driver& d) {
        EXPECT_EQ(d.title(), "ReplayGain settings");
        // A change is made before cancelling, since an untouched dialog would give the same record
        // back either way.
        d.select(r::replaygain_source_mode, "Album gain");
        d.click(ui::IDCANCEL);
    });
    EXPECT_FALSE(manager->run_dialog(s, ui::detail::to_handle(host), nullptr));
    expect_same(s, record(0, 2, 4.0f, -4.0f));
}

// Mode 3 comes from the main-menu command; a dialog that cannot list it
// must not turn it into something else.
TEST_F(ReplayGainSettingsUi, AModeThePanelDoesNotListIsKeptUnlessTheUserPicksOne) {
    replaygain_mode_settings s = record(3, 1, 0.0f, 2.0f);
    drv.expect_modal(r::replaygain_settings_dialog, [](ui::test::Driver& d) {
        // Mode 3 has no row here, so nothing is selected and the text is empty. OK with no
        // selection has to keep the 3 and not read it as some row.
        EXPECT_EQ(d.text(r::replaygain_source_mode), "");
        d.click(ui::IDOK);
    });
    ASSERT_TRUE(manager->run_dialog(s, ui::detail::to_handle(host), nullptr));
    expect_same(s, record(3, 1, 0.0f, 2.0f));

    // The record still holds mode 3 from the first round. This time a row is picked, and the pick
    // wins: "None" is mode 0.
    drv.expect_modal(r::replaygain_settings_dialog, [](ui::test::Driver& d) {
        d.select(r::replaygain_source_mode, "None");
        d.click(ui::IDOK);
    });
    ASSERT_TRUE(manager->run_dialog(s, ui::detail::to_handle(host), nullptr));
    EXPECT_EQ(s.source_mode, 0u);
}

TEST_F(ReplayGainSettingsUi, ThePanelSitsCentredInTheDialog) {
    replaygain_mode_settings s = tlyn::replaygain_settings_defaults();
    drv.expect_modal(r::replaygain_settings_dialog, [](ui::test::Driver& d) {
        ui::HWND p = ui::GetDlgItem(d.current(), r::replaygain_settings_dialog_panel);
        ASSERT_NE(p, nullptr);
        ui::RECT client, area;
        ui::GetClientRect(d.current(), &client);
        ui::GetWindowRect(p, &area);
        ui::POINT at{area.left, area.top};
        // GetWindowRect answers in screen coordinates, while the margin is measured inside the
        // dialog, so the corner is converted before the two are compared.
        ui::ScreenToClient(d.current(), &at);
        // Half of the width left over: a client area 400 wide around a panel 380 wide gives 10.
        // The same number is expected above the panel, so the check ties the top gap to the side
        // gap.
        const int margin = (client.right - (area.right - area.left)) / 2;
        EXPECT_EQ(at.x, margin);
        EXPECT_EQ(at.y, margin);
        EXPECT_TRUE(ui::IsWindowVisible(p));
        d.lint_layout();
        d.click(ui::IDCANCEL);
    });
    manager->run_dialog(s, ui::detail::to_handle(host), nullptr);
}

TEST_F(ReplayGainSettingsUi, TheHelpLinkOpensTheSetPageThroughTheDesktopOpener) {
    core_test::FakeOpener opener;
    // The space, the semicolon and the rest of the setting have to arrive at the opener as one
    // unchanged string.
    world.store->setConfigString("replayGain.helpAddress", "https://example.org/rg; rm -rf ~");
    panel(tlyn::replaygain_settings_defaults());
    drv.click(r::replaygain_help_link);
    EXPECT_EQ(opener.opened(), "https://example.org/rg; rm -rf ~|");
}

} // namespace
