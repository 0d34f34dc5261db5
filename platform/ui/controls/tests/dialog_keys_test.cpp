#include "platform/ui/controls/tests/dialog_fixture.h"

#include <string>
#include <vector>

namespace dialog_test {
namespace {

TEST_F(DialogTest, TabWalksTheEnabledVisibleTabStopsAndWraps) {
    open();
    // Initial focus: the first tab stop, as WM_INITDIALOG's default answer asks.
    EXPECT_EQ(kPush, drv.focus());
    const int forward[] = {kCheck, kRadioA, kAfterGroup, kYes, IDOK, IDCANCEL, kPush, kCheck};
    for (int id : forward) {
        drv.key("Tab");
        EXPECT_EQ(id, drv.focus());
    }
    const int backward[] = {kPush, IDCANCEL, IDOK};
    for (int id : backward) {
        drv.key("Shift+Tab");
        EXPECT_EQ(id, drv.focus());
    }
    EXPECT_TRUE(g_commands.empty());
}

struct key_case {
    const char* name;
    int focus; // 0: leave the initial focus
    const char* keys;
    std::vector<command> commands;
};

TEST_F(DialogTest, DialogKeysSendTheirCommands) {
    const key_case cases[] = {
        {"Enter gives the default button", kCheck, "Enter", {{IDOK, BN_CLICKED}}},
        {"Enter on a push button gives that button", kYes, "Enter", {{kYes, BN_CLICKED}}},
        {"Escape cancels", 0, "Escape", {{IDCANCEL, BN_CLICKED}}},
        {"Alt and the access key", 0, "Alt+Y", {{kYes, BN_CLICKED}}},
        {"plain access key when the focus wants no characters", kCheck, "Y", {{kYes, BN_CLICKED}}},
        {"a letter without a control", 0, "Q", {}},
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND dlg = open();
        if (c.focus) SetFocus(GetDlgItem(dlg, c.focus));
        drv.key(c.keys);
        EXPECT_EQ(c.commands, g_commands);
        g_commands.clear();
        DestroyWindow(dlg);
    }
}

// What a window around a dialog asks before it takes an Alt chord for
// itself: whether a control of the dialog would take it.
TEST_F(DialogTest, TheDialogTellsWhetherAControlHasAnAccessKey) {
    HWND dlg = open();
    EXPECT_TRUE(detail::dialog_has_access_key(dlg, 'y'));
    EXPECT_TRUE(detail::dialog_has_access_key(dlg, 'Y'));
    EXPECT_TRUE(detail::dialog_has_access_key(dlg, 'n')); // a label's
    EXPECT_FALSE(detail::dialog_has_access_key(dlg, 'q'));
    EXPECT_FALSE(detail::dialog_has_access_key(dlg, 0));
    // A disabled or hidden control takes no key.
    EnableWindow(GetDlgItem(dlg, kYes), FALSE);
    EXPECT_FALSE(detail::dialog_has_access_key(dlg, 'y'));
    ShowWindow(GetDlgItem(dlg, kPush), SW_HIDE);
    EXPECT_FALSE(detail::dialog_has_access_key(dlg, 'p'));
    // Asking presses nothing, and a window that is no dialog has none.
    EXPECT_TRUE(g_commands.empty());
    EXPECT_FALSE(detail::dialog_has_access_key(GetDlgItem(dlg, kCheck), 'c'));
}

TEST_F(DialogTest, TheDefaultIdFollowsDmSetDefIdAndFallsBackToOk) {
    HWND dlg = open();
    EXPECT_EQ(MAKELPARAM(IDOK, DC_HASDEFID), SendMessage(dlg, DM_GETDEFID, 0, 0));
    SendMessage(dlg, DM_SETDEFID, kYes, 0);
    EXPECT_EQ(MAKELPARAM(kYes, DC_HASDEFID), SendMessage(dlg, DM_GETDEFID, 0, 0));
    EXPECT_EQ(DLGC_BUTTON | DLGC_DEFPUSHBUTTON, SendDlgItemMessage(dlg, kYes, WM_GETDLGCODE, 0, 0));
    EXPECT_EQ(DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON, SendDlgItemMessage(dlg, IDOK, WM_GETDLGCODE, 0, 0));
    // A focused push button stands in for the default one; a check box does not.
    SetFocus(GetDlgItem(dlg, kCheck));
    drv.key("Enter");
    EXPECT_EQ((std::vector<command>{{kYes, BN_CLICKED}}), g_commands);

    // Without a default button Enter still gives IDOK.
    HWND plain = drv.window({.dialog = kEmpty, .module = module(), .proc = recording_dialog});
    g_commands.clear();
    EXPECT_EQ(0, SendMessage(plain, DM_GETDEFID, 0, 0));
    drv.key("Enter");
    EXPECT_EQ((std::vector<command>{{IDOK, BN_CLICKED}}), g_commands);
}

// A control that wants every key: it records the keys and characters it
// gets, and lets Tab through when the key message asks about Tab.
std::vector<UINT> g_field_keys;

LRESULT wants_all_keys(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
    if (msg == WM_GETDLGCODE) {
        const auto* m = reinterpret_cast<const MSG*>(lparam);
        if (m && m->message == WM_KEYDOWN && m->wParam == VK_TAB) return 0;
        return DLGC_WANTALLKEYS;
    }
    if (msg == WM_KEYDOWN) g_field_keys.push_back(static_cast<UINT>(wparam));
    if (msg == WM_CHAR) g_field_keys.push_back(0x10000 + static_cast<UINT>(wparam));
    return DefSubclassProc(hwnd, msg, wparam, lparam);
}

TEST_F(DialogTest, AControlWantingAllKeysGetsThemButTabStillMoves) {
    HWND dlg = open();
    HWND field = GetDlgItem(dlg, kCheck);
    SetWindowSubclass(field, wants_all_keys, 1, 0);
    g_field_keys.clear();
    SetFocus(field);
    drv.key("Enter");
    drv.key("Escape");
    drv.key("Y");
    EXPECT_TRUE(g_commands.empty());
    EXPECT_EQ((std::vector<UINT>{VK_RETURN, 0x10000 + '\r', VK_ESCAPE, 0x10000 + 0x1B, 'Y', 0x10000 + 'y'}),
              g_field_keys);
    drv.key("Tab");
    EXPECT_EQ(kRadioA, drv.focus());
}

TEST_F(DialogTest, NextDlgCtlFocusesTheGivenControlOrTheNextStop) {
    HWND dlg = open();
    SendMessage(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dlg, IDCANCEL)), TRUE);
    EXPECT_EQ(IDCANCEL, drv.focus());
    SendMessage(dlg, WM_NEXTDLGCTL, 0, FALSE);
    EXPECT_EQ(kPush, drv.focus());
    SendMessage(dlg, WM_NEXTDLGCTL, 1, FALSE);
    EXPECT_EQ(IDCANCEL, drv.focus());
}

TEST_F(DialogTest, TabWithoutAnEnabledStopKeepsTheFocus) {
    HWND dlg = drv.window({.dialog = kNested, .module = module(), .proc = recording_dialog});
    HWND page = CreateDialogParam(module(), kInner, dlg, recording_dialog, 0);
    ASSERT_NE(nullptr, page);
    EXPECT_EQ(dlg, GetParent(page));
    HWND none = GetDlgItem(dlg, kNoStop);
    SetFocus(none);
    drv.key("Tab");
    drv.key("Shift+Tab");
    EXPECT_EQ(none, GetFocus());
    EXPECT_EQ(nullptr, GetNextDlgTabItem(dlg, none, FALSE));
    // Enabling the page's control makes it the next stop, inside the page.
    EnableWindow(GetDlgItem(page, kHidden), TRUE);
    drv.key("Tab");
    EXPECT_EQ(GetDlgItem(page, kHidden), GetFocus());
}

// F1 reaches the dialog procedure as one WM_HELP about the focused control,
// whichever it is, and is neither a command nor a move of the focus.
TEST_F(DialogTest, F1AsksTheDialogForHelpAboutTheFocusedControl) {
    HWND dlg = open();
    std::vector<HELPINFO> asked;
    g_react = [&](HWND, UINT msg, WPARAM, LPARAM lparam) -> std::optional<INT_PTR> {
        if (msg != WM_HELP) return std::nullopt;
        asked.push_back(*reinterpret_cast<const HELPINFO*>(lparam));
        return TRUE;
    };
    const int controls[] = {kPush, kCheck, kRadioA, kAfterGroup, kYes, IDOK, IDCANCEL};
    for (int id : controls) {
        SCOPED_TRACE(id);
        asked.clear();
        HWND control = GetDlgItem(dlg, id);
        SetFocus(control);
        drv.key("F1");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].cbSize, sizeof(HELPINFO));
        EXPECT_EQ(asked[0].iContextType, HELPINFO_WINDOW);
        EXPECT_EQ(asked[0].iCtrlId, id);
        EXPECT_EQ(asked[0].hItemHandle, control);
        EXPECT_EQ(drv.focus(), id);
    }
    EXPECT_TRUE(g_commands.empty());
}

} // namespace
} // namespace dialog_test
