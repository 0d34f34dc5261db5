// The helpers every dialog uses, over the core's main loop and a fresh
// configuration store: accelerator and help-key filters, placement from a
// remembered position, modeless registration, object dialogs and their
// modal entry, and drop-down histories with their menu. Driven as a user
// meets them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/controls/accelerator.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/last_error.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/core/services/main_loop.h"
#include "player/core/tests/support/cfgvar_test_support.h"
#include "player/core/ui/dropdown_history.h"
#include "sdk/config/cfg_var.h"
#include "sdk/ui/modal_dialog.h"
#include "uilib/dialog/dialog_helpers.h"
#include "uilib/dialog/message_filters.h"
#include "uilib/win32_utils.h"

using namespace cfgvar_test;

namespace {

// Tests the small helpers that dialogs share, with real windows and the core's message handling.
// The fixture registers three templates and an accelerator table once, routes the driver's
// messages through pretranslate_message, and opens dialogs that share panel_proc, which logs
// commands and system commands into globals. The message filters and the modeless registry act
// inside that routing, so a key press must go through the driver to reach them. Placement, object
// dialogs and histories are called directly. This stored string backs the history tests and is
// emptied for each test.
config_string_value g_history({0x5A1C0D3E, 0x2B4F, 0x4C6A, {0x9E, 0x11, 0x7D, 0x20, 0x3F, 0x44, 0x51, 0x0B}},
                              "");

// The address acts as a module handle of its own for the templates and the accelerator table; the
// value is not used.
int tag;
ui::HINSTANCE module() {
    return reinterpret_cast<ui::HINSTANCE>(&tag);
}

constexpr int kPanel = 901, kOther = 902, kCombo = 903, kFirst = 10, kSecond = 11, kHistoryBox = 12;
constexpr int kTableId = 950;
// The command id that Ctrl+Tab produces. No control has it, so its presence in g_commands proves
// that the accelerator ran.
constexpr ui::WORD kNextPane = 4711;

constexpr ui::DialogItem kPanelItems[] = {
    {kFirst, "Button", "First", 7, 7, 50, 14, ui::WS_VISIBLE | ui::WS_TABSTOP | ui::BS_PUSHBUTTON},
    {kSecond, "Button", "Second", 7, 25, 50, 14, ui::WS_VISIBLE | ui::WS_TABSTOP | ui::BS_PUSHBUTTON},
};
// A caption but no sizing frame: the placement test for a fixed-size dialog depends on that.
constexpr ui::DialogTemplate kPanelTemplate{.id = kPanel,
                                            .cx = 120,
                                            .cy = 60,
                                            .style = ui::WS_POPUP | ui::WS_CAPTION | ui::DS_SETFONT,
                                            .caption = "Panel",
                                            .items = kPanelItems};
// The same buttons with WS_THICKFRAME, so a remembered size can be applied to this one.
constexpr ui::DialogTemplate kOtherTemplate{.id = kOther,
                                            .cx = 120,
                                            .cy = 60,
                                            .style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_THICKFRAME |
                                                     ui::DS_SETFONT,
                                            .caption = "Other",
                                            .items = kPanelItems};
constexpr ui::DialogItem kComboItems[] = {
    {kHistoryBox, "ComboBox", "", 7, 7, 150, 80,
     ui::WS_VISIBLE | ui::WS_TABSTOP | ui::WS_VSCROLL | ui::CBS_DROPDOWN | ui::CBS_AUTOHSCROLL},
};
constexpr ui::DialogTemplate kComboTemplate{.id = kCombo,
                                            .cx = 170,
                                            .cy = 40,
                                            .style = ui::WS_POPUP | ui::WS_CAPTION | ui::DS_SETFONT,
                                            .caption = "History",
                                            .items = kComboItems};
constexpr ui::ACCEL kAccels[] = {{ui::FVIRTKEY | ui::FCONTROL, static_cast<ui::WORD>(ui::VK_TAB), kNextPane}};
constexpr ui::AcceleratorTable kTable{.id = kTableId, .entries = kAccels};

std::vector<int> g_commands;
std::vector<std::pair<ui::WPARAM, ui::LPARAM>> g_syscommands;
// The slot that modeless_dialog_registry::set_window fills for a dialog and that panel_proc has
// emptied again when that dialog is destroyed.
platform::window_handle g_registered;

ui::INT_PTR panel_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    switch (msg) {
    case ui::WM_INITDIALOG:
        return ui::TRUE;
    case ui::WM_COMMAND:
        // The low word is the id for buttons and accelerators alike, so both end up in the same
        // log.
        g_commands.push_back(ui::LOWORD(wparam));
        return ui::TRUE;
    case ui::WM_SYSCOMMAND:
        g_syscommands.emplace_back(wparam, lparam);
        return ui::TRUE;
    case ui::WM_DESTROY:
        // Several dialogs share this procedure, so the slot is emptied only by the dialog whose
        // handle it holds.
        if (g_registered == ui::detail::to_handle(hwnd))
            modeless_dialog_registry::remove_window(g_registered);
        return ui::FALSE;
    default:
        return ui::FALSE;
    }
}

class DialogHelpers : public ::testing::Test {
protected:
    DialogHelpers() {
        // The owners below are statics, made before any dialog.
        ui::register_controls();
        // Templates and accelerators stay registered for the whole process, so they are registered
        // by the first fixture and not again.
        static const bool registered = [] {
            for (const ui::DialogTemplate* t : {&kPanelTemplate, &kOtherTemplate, &kComboTemplate})
                ui::register_dialog(module(), t);
            ui::register_accelerators(module(), &kTable);
            return true;
        }();
        (void)registered;
        g_commands.clear();
        g_syscommands.clear();
        // The core's loop takes each message first, as the program's does.
        drv.set_pretranslate([](ui::MSG& m) {
            platform::message msg = ui::to_message(m);
            tlyn_core::pretranslate_message(msg);
            return true;
        });
        // The store harness is a member and therefore exists before this body runs, so the value
        // is written into this test's own store.
        g_history.set("");
    }
    ~DialogHelpers() override { drv.set_pretranslate({}); }

    ui::HWND open(int id, ui::HWND owner = nullptr) {
        ui::HWND h = drv.window({.dialog = id, .module = module(), .owner = owner, .proc = panel_proc});
        // The accelerator and help-key tests depend on which window is active, so a newly opened
        // dialog is made active explicitly.
        ui::SetActiveWindow(h);
        drv.pump();
        return h;
    }

    // Declared before the harness and the driver so that core() has run before either of them is
    // built; the comma expression just gives the member a value.
    bool m_core = (core(), true);
    storeHarness harness;
    ui::test::Driver drv;
};

TEST_F(DialogHelpers, AnAcceleratorRunsOnlyInItsActiveWindowAndGoesWithItsFilter) {
    ui::HWND panel = open(kPanel);
    ui::HWND other = open(kOther);
    {
        accelerator_filter filter(module(), kTableId);
        // The filter is tied to this one window. With the other dialog active, the same keys
        // produce no command.
        filter.set_window(panel);
        ui::SetActiveWindow(panel);
        drv.use(panel);
        drv.key("Ctrl+Tab");
        EXPECT_EQ(g_commands, (std::vector<int>{kNextPane}));
        g_commands.clear();
        ui::SetActiveWindow(other);
        drv.use(other);
        drv.key("Ctrl+Tab");
        EXPECT_TRUE(g_commands.empty());
    }
    // The panel is active again but the filter has left its scope, so the missing command shows
    // that its destructor took it out of the message path.
    ui::SetActiveWindow(panel);
    drv.use(panel);
    drv.key("Ctrl+Tab");
    EXPECT_TRUE(g_commands.empty());
    // An unknown table id is reported by the constructor with an exception, so a filter without a
    // table cannot come to exist.
    EXPECT_THROW(accelerator_filter(module(), kTableId + 1), exception_win32);
}

TEST_F(DialogHelpers, F1AsksTheActiveWindowForContextHelp) {
    ui::HWND panel = open(kPanel);
    {
        help_key_filter filter;
        filter.set_window(panel);
        drv.use(panel);
        drv.key("F2");
        // F2 shows that the filter does not react to keys in general.
        EXPECT_TRUE(g_syscommands.empty());
        drv.key("F1");
        ASSERT_EQ(g_syscommands.size(), 1u);
        EXPECT_EQ(g_syscommands[0].first, ui::SC_CONTEXTHELP);
        // The position -1 says that the request came from the keyboard and not from a point on the
        // screen.
        EXPECT_EQ(g_syscommands[0].second, -1);
    }
    drv.key("F1");
    // The count is still 1: the second F1 came after the filter's scope had ended.
    EXPECT_EQ(g_syscommands.size(), 1u);
}

TEST_F(DialogHelpers, AModelessDialogGetsTabFromTheCoresLoopUntilItIsGone) {
    ui::HWND panel = open(kPanel);
    modeless_dialog_registry::set_window(g_registered, ui::detail::to_handle(panel));
    drv.use(panel);
    ui::SetFocus(ui::GetDlgItem(panel, kFirst));
    // Tab moves the focus here because the dialog is registered and the core's loop handles dialog
    // keys for it; panel_proc does nothing with the key.
    drv.key("Tab");
    EXPECT_EQ(drv.focus(), kSecond);
    ui::DestroyWindow(panel);
    drv.pump();
    // Destroying the window ran the WM_DESTROY branch of panel_proc, which emptied the slot, so no
    // handle of a dead window remains.
    EXPECT_FALSE(g_registered);
}

// The registry as the shell keeps it, recording what enters and leaves.
class recording_registry : public modal_dialog_registry {
public:
    void enter(ui::HWND dialog) override { log.push_back("enter " + std::to_string(id_of(dialog))); }
    void leave(ui::HWND dialog) override { log.push_back("leave " + std::to_string(id_of(dialog))); }
    // Turns the window handle into a number, so that the log can still be compared after the
    // window is gone.
    static uint64_t id_of(ui::HWND dialog) { return ui::detail::to_handle(dialog).value; }
    std::vector<std::string> log;
};

// A dialog whose procedure is an object that notes each message it gets.
class noting_dialog : public dialog_proc_object {
public:
    ui::INT_PTR on_message(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM) override {
        // Noted before any decision, so messages that the dialog leaves to default handling are in
        // the list as well.
        seen.push_back(msg);
        if (msg == ui::WM_INITDIALOG) return ui::TRUE;
        if (msg == ui::WM_COMMAND && ui::LOWORD(wparam) == kFirst) {
            // Ends a modal run with kFirst as its result. The modeless part of the test clicks
            // kSecond instead, which falls through and leaves the window open.
            ui::EndDialog(m_hwnd, kFirst);
            return ui::TRUE;
        }
        return ui::FALSE;
    }
    std::vector<ui::UINT> seen;
};

TEST_F(DialogHelpers, AnObjectDialogGetsItsMessagesAndRunsModalWhileItsWindowLives) {
    service_impl_single_t<recording_registry> registry;
    core().add<modal_dialog_registry>(service_ptr_t<modal_dialog_registry>(&registry));
    // The registry is a local object that the core refers to. This guard is declared after it and
    // so destroyed before it, which removes the registration first, even when an ASSERT leaves the
    // test early.
    struct unregister {
        ~unregister() { core().clear_class(modal_dialog_registry::class_guid); }
    } unregister;

    noting_dialog object;
    ui::HWND h = drv.window({.dialog = kPanel,
                             .module = module(),
                             .proc = dialog_proc_object_thunk,
                             .param = reinterpret_cast<ui::LPARAM>(&object)});
    ASSERT_TRUE(ui::IsWindow(h));
    EXPECT_EQ(object.m_hwnd, h);
    EXPECT_EQ(ui::GetWindowLongPtr(h, ui::DWLP_USER), reinterpret_cast<ui::LONG_PTR>(&object));
    ASSERT_FALSE(object.seen.empty());
    EXPECT_EQ(object.seen.front(), static_cast<ui::UINT>(ui::WM_INITDIALOG))
        << "nothing before it reaches the object";
    const std::string id = std::to_string(recording_registry::id_of(h));
    // The entry appears as soon as the window is made, although this dialog was opened by the
    // driver and not through DialogBoxParam.
    EXPECT_EQ(registry.log, (std::vector<std::string>{"enter " + id}));
    EXPECT_TRUE(object.m_modal.registered);
    EXPECT_TRUE(object.m_modal.active);

    drv.use(h);
    drv.click(kSecond);
    EXPECT_NE(std::find(object.seen.begin(), object.seen.end(), static_cast<ui::UINT>(ui::WM_COMMAND)),
              object.seen.end());
    ui::DestroyWindow(h);
    drv.pump();
    // The object receives messages up to WM_NCDESTROY, so it has to outlive its window and not
    // just the WM_DESTROY step.
    EXPECT_EQ(object.seen.back(), static_cast<ui::UINT>(ui::WM_NCDESTROY));
    EXPECT_EQ(registry.log, (std::vector<std::string>{"enter " + id, "leave " + id}));
    EXPECT_FALSE(object.m_modal.active);

    // Run modal, the entry stands while the dialog runs and goes with it.
    noting_dialog modal;
    std::vector<std::string> during;
    // The log is copied while the dialog runs. It then holds three lines: enter and leave of the
    // first dialog and enter of this one. The fourth, its leave, is there once DialogBoxParam has
    // returned.
    drv.expect_modal(kPanel, [&](ui::test::Driver& d) {
        during = registry.log;
        d.click(kFirst);
    });
    EXPECT_EQ(ui::DialogBoxParam(module(), kPanel, nullptr, &dialog_proc_object_thunk,
                                 reinterpret_cast<ui::LPARAM>(&modal)),
              kFirst);
    ASSERT_EQ(during.size(), 3u);
    EXPECT_TRUE(during.back().starts_with("enter "));
    ASSERT_EQ(registry.log.size(), 4u);
    // "enter " has six characters, so substr(6) keeps the id, and the last line must name the same
    // window that entered.
    EXPECT_EQ(registry.log.back(), "leave " + during.back().substr(6));
}

TEST_F(DialogHelpers, PlacementFollowsTheRecordTheOwnerAndTheWorkArea) {
    ui::HWND owner = ui::CreateWindowEx(0, "Static", "Owner", ui::WS_POPUP | ui::WS_VISIBLE, 300, 200, 800,
                                        600, nullptr, nullptr, nullptr, nullptr);
    auto window_origin = [](ui::HWND h) {
        ui::RECT rc{};
        ui::GetWindowRect(h, &rc);
        return ui::POINT{rc.left, rc.top};
    };

    // Nothing remembered: the template's place (centred on the owner).
    ui::HWND first = open(kOther, owner);
    ui::RECT before{};
    ui::GetWindowRect(first, &before);
    ASSERT_TRUE(window_position_apply(window_position_t{}, first));
    ui::RECT after{};
    ui::GetWindowRect(first, &after);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    // The owner starts at 300, 200 and measures 800 by 600, so its centre is 700, 500. Halving an
    // odd size may be off by one pixel.
    EXPECT_NEAR((after.left + after.right) / 2, 300 + 400, 1);
    EXPECT_NEAR((after.top + after.bottom) / 2, 200 + 300, 1);

    // Relative to the owner: moving the owner moves where it opens.
    window_position_t remembered;
    remembered.x = 40;
    remembered.y = 30;
    remembered.width = 320;
    remembered.height = 200;
    ASSERT_TRUE(window_position_apply(remembered, first));
    ui::RECT rc{};
    // The record holds the client area's size and its place relative to the owner. Growing a 320
    // by 200 rectangle by the frame gives a negative left and top when there is a border, so
    // adding frame.left to 300 + 40 gives the window's outer edge.
    ui::RECT frame{0, 0, 320, 200};
    window_adjust_for_frame(first, frame);
    EXPECT_EQ(window_origin(first).x, 300 + 40 + frame.left);
    EXPECT_EQ(window_origin(first).y, 200 + 30 + frame.top);
    ui::RECT client{};
    ui::GetClientRect(first, &client);
    EXPECT_EQ(client.right, 320);
    ui::SetWindowPos(owner, nullptr, 100, 50, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    ASSERT_TRUE(window_position_apply(remembered, first));
    // The same record now gives 140 plus the frame offset instead of 340, because the owner has
    // moved from 300 to 100.
    EXPECT_EQ(window_origin(first).x, 100 + 40 + frame.left);

    // A second dialog at the same remembered place cascades.
    ui::HWND second = open(kOther, owner);
    ASSERT_TRUE(window_position_apply(remembered, second));
    // The first dialog already stands at that place, so the second one moves by one caption
    // height, to the right as well as down.
    EXPECT_EQ(window_origin(second).x, window_origin(first).x + ui::GetSystemMetrics(ui::SM_CYCAPTION));
    EXPECT_EQ(window_origin(second).y, window_origin(first).y + ui::GetSystemMetrics(ui::SM_CYCAPTION));

    // Off the monitor: pulled inside the work area.
    ui::MONITORINFO monitor;
    ui::GetMonitorInfo(ui::MonitorFromWindow(owner, ui::MONITOR_DEFAULTTONEAREST), &monitor);
    remembered.x = 5000;
    remembered.y = -3000;
    ASSERT_TRUE(window_position_apply(remembered, second));
    ui::GetWindowRect(second, &rc);
    // The frame's own border may reach past the work area: frame.right - 320 is its width on the
    // right, and frame.bottom - 200 in the next check is its height at the bottom.
    EXPECT_LE(rc.right, monitor.rcWork.right + frame.right - 320);
    EXPECT_GE(rc.top, monitor.rcWork.top - (frame.bottom - 200));

    // A record from another DPI is scaled; one without DPI is not.
    const ui::SIZE dpi = {96, 96};
    window_position_t at_double = remembered;
    at_double.x = 40;
    at_double.y = 30;
    at_double.dpiX = static_cast<uint32_t>(dpi.cx * 2);
    at_double.dpiY = static_cast<uint32_t>(dpi.cy * 2);
    ASSERT_TRUE(window_position_apply(at_double, first));
    ui::GetClientRect(first, &client);
    // The record claims 192 DPI and the test takes the screen as 96, so the width 320 is scaled by
    // 96 / 192 to 160.
    EXPECT_EQ(client.right, 160);
    // Destroying the owner destroys both dialogs that it owns.
    ui::DestroyWindow(owner);
}

TEST_F(DialogHelpers, WithoutOwnerAnUnsetPositionLeavesTheTemplatePlace) {
    ui::HWND alone = open(kOther);
    ui::RECT before{};
    ui::GetWindowRect(alone, &before);
    // With an owner the same empty record centres the dialog; without one there is nothing to
    // centre on, and the window must not move.
    ASSERT_TRUE(window_position_apply(window_position_t{}, alone));
    ui::RECT after{};
    ui::GetWindowRect(alone, &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right, before.right);
}

TEST_F(DialogHelpers, AFixedSizeDialogKeepsItsSize) {
    ui::HWND panel = open(kPanel);
    ui::RECT before{};
    ui::GetClientRect(panel, &before);
    window_position_t remembered;
    remembered.width = 500;
    remembered.height = 400;
    remembered.x = 10;
    remembered.y = 10;
    // The call still succeeds for a dialog without a sizing frame; the remembered 500 by 400 is
    // ignored and the client area keeps the template's size.
    ASSERT_TRUE(window_position_apply(remembered, panel));
    ui::RECT after{};
    ui::GetClientRect(panel, &after);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.bottom, before.bottom);
}

TEST_F(DialogHelpers, HeldModifiersAndHandingTheActivationBack) {
    drv.key_down(ui::VK_CONTROL);
    drv.key_down(ui::VK_SHIFT);
    drv.pump();
    EXPECT_EQ(zcl::key_modifiers(), 6u);
    drv.key_up(ui::VK_SHIFT);
    drv.key_up(ui::VK_CONTROL);
    drv.pump();
    EXPECT_EQ(zcl::key_modifiers(), 0u);

    ui::HWND owner = ui::CreateWindowEx(0, "Static", "Owner", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 300, 200,
                                        nullptr, nullptr, nullptr, nullptr);
    ui::HWND owned = open(kPanel, owner);
    ui::HWND stranger = open(kOther);
    // Someone else is active: nothing moves.
    ui::SetActiveWindow(stranger);
    // Had the activation moved here, a dialog closing in the background would have pulled its
    // owner in front of the window in use.
    zcl::activate_parent_if_active(owned);
    EXPECT_EQ(ui::GetActiveWindow(), stranger);
    ui::SetActiveWindow(owned);
    zcl::activate_parent_if_active(owned);
    EXPECT_EQ(ui::GetActiveWindow(), owner);
    ui::DestroyWindow(owner);
}

TEST_F(DialogHelpers, HistoriesKeepTheLatestFirstAndTheMenuClearsOrRemoves) {
    tlyn_core::dropdown_history history(g_history, 10);
    struct row {
        std::vector<std::string> added;
        std::string stored;
    };
    // The newest text comes first and a repeated one moves up instead of appearing twice. Newline
    // separates the stored entries, so one inside a text becomes "|"; otherwise "one\ntwo" would
    // be read back as two entries. An empty text is not stored.
    for (const row& row : {row{{"a", "b", "a"}, "a\nb"}, row{{"one\ntwo"}, "one|two"}, row{{"x", ""}, "x"}}) {
        g_history.set("");
        for (const std::string& text : row.added)
            history.add(text);
        EXPECT_EQ(g_history.get(), row.stored);
    }

    g_history.set("");
    for (const char* text : {"first", "second", "third"})
        history.add(text);
    ui::HWND dialog = drv.window({.dialog = kCombo, .module = module(), .proc = panel_proc});
    ui::HWND combo = ui::GetDlgItem(dialog, kHistoryBox);
    history.setup_combo(combo);
    EXPECT_EQ(drv.rows(kHistoryBox), (std::vector<std::string>{"third", "second", "first"}));
    EXPECT_EQ(drv.text(kHistoryBox), "third");

    // The entry shown in the box goes; the others stay.
    ui::SetWindowText(combo, "second");
    // Registered ahead of the call, because the menu waits for a choice inside
    // dropdown_history_context_menu.
    drv.expect_menu([](ui::test::Menu& menu) { menu.choose("Remove this history item"); });
    tlyn_core::dropdown_history_context_menu(history, combo, combo, -1, dialog);
    EXPECT_EQ(g_history.get(), "third\nfirst");
    EXPECT_EQ(drv.rows(kHistoryBox), (std::vector<std::string>{"third", "first"}));

    drv.expect_menu([](ui::test::Menu& menu) { menu.choose("Wipe history"); });
    tlyn_core::dropdown_history_context_menu(history, combo, combo, -1, dialog);
    EXPECT_EQ(g_history.get(), "");
    EXPECT_TRUE(drv.rows(kHistoryBox).empty());
    // The commands change the list and the stored history but leave the text in the box, which
    // still reads "second" from before.
    EXPECT_EQ(drv.text(kHistoryBox), "second");
}

TEST_F(DialogHelpers, AddingTellsWhetherTheTextWasThereAlready) {
    tlyn_core::dropdown_history history(g_history, 10);
    EXPECT_FALSE(history.add("a"));
    EXPECT_FALSE(history.add("b"));
    EXPECT_FALSE(history.add("c"));
    // The third entry moves to the top; nothing is dropped.
    EXPECT_TRUE(history.add("a"));
    EXPECT_EQ(g_history.get(), "a\nc\nb");
    // An empty text reports false, as a new one does, but leaves the history as it was.
    EXPECT_FALSE(history.add(""));
    EXPECT_EQ(g_history.get(), "a\nc\nb");

    // A stored history holding an entry twice keeps it once, on top.
    g_history.set("a\nb\na");
    // Both copies of a are taken out before it goes on top, so "a\nb\na" becomes "a\nb".
    EXPECT_TRUE(history.add("a"));
    EXPECT_EQ(g_history.get(), "a\nb");
}

TEST_F(DialogHelpers, HistoryCompletesWhatTheUserTypesInTheBox) {
    tlyn_core::dropdown_history history(g_history, 10);
    for (const char* text : {"title", "tracknumber", "artist"})
        history.add(text);
    ui::HWND dialog = drv.window({.dialog = kCombo, .module = module(), .proc = panel_proc});
    ui::HWND combo = ui::GetDlgItem(dialog, kHistoryBox);
    // Gives the box a text beforehand, so that the empty text checked below proves that attaching
    // clears it.
    ui::SetWindowText(combo, "left over");
    ASSERT_EQ(tlyn_core::edit_history_attach_autocomplete(combo, history), ui::S_OK);
    EXPECT_EQ(drv.rows(kHistoryBox), (std::vector<std::string>{"artist", "tracknumber", "title"}));
    EXPECT_EQ(drv.text(kHistoryBox), "");

    ui::COMBOBOXINFO info;
    ASSERT_TRUE(ui::SendMessage(combo, ui::CB_GETCOMBOBOXINFO, 0, reinterpret_cast<ui::LPARAM>(&info)));
    // The completion works on the edit field inside the combo box, which hwndItem names. Matches
    // must begin with the typed text, so artist is left out although it contains a t, and they
    // keep the history's order, newest first.
    drv.type(kHistoryBox, "t");
    EXPECT_EQ(ui::detail::auto_complete_items(info.hwndItem),
              (std::vector<std::string>{"tracknumber", "title"}));
    // The first match completes the text in place.
    EXPECT_EQ(drv.text(kHistoryBox), "tracknumber");

    // A box that is no combo box has no field to complete.
    ui::HWND button = drv.window({.dialog = kPanel, .module = module(), .proc = panel_proc});
    EXPECT_EQ(tlyn_core::edit_history_attach_autocomplete(ui::GetDlgItem(button, kFirst), history),
              ui::E_FAIL);
}

} // namespace
