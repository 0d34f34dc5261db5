// The edit key hooks in a dialog with a default button, a single-line and a
// multi-line edit, driven by keys as a user presses them.
#include "uilib/edit/CEditKeyHooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"

namespace {

using namespace ui;

// Drives the key hooks of edit controls through a dialog whose OK and Cancel would otherwise take
// Enter and Escape. Each test starts with a new dialog and hooks on the single-line edit; the
// multi-line one gets its hooks in the test that needs them. Keys go in through the driver, and
// the outcome is read from the edit's text and selection, from callbacks, and from g_commands,
// where the dialog procedure notes the buttons that fired. That list is global, so the fixture
// empties it before opening the dialog.
constexpr int kDialog = 8803;
constexpr int kLine = 40;
constexpr int kNotes = 41;
constexpr DialogItem kItems[] = {
    {kLine, "Edit", "", 7, 7, 150, 12, WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL},
    {kNotes, "Edit", "", 7, 25, 150, 40, WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN},
    {IDOK, "Button", "OK", 7, 70, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 60, 70, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
};
constexpr DialogTemplate kTemplate{
    .id = kDialog, .cx = 170, .cy = 90, .style = WS_POPUP, .caption = "Keys", .items = kItems};

HINSTANCE module() {
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

std::vector<int> g_commands;

INT_PTR record(HWND, UINT msg, WPARAM wparam, LPARAM) {
    // Edits report their changes through WM_COMMAND as well, so just the two buttons are recorded.
    // The dialog is not ended, which lets a test go on after a button has fired.
    if (msg == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
        g_commands.push_back(LOWORD(wparam));
        return TRUE;
    }
    return FALSE;
}

class EditKeyHooks : public ::testing::Test {
protected:
    EditKeyHooks() {
        static const bool registered = register_dialog(module(), &kTemplate);
        (void)registered;
        g_commands.clear();
        dlg = drv.window({.dialog = kDialog, .module = module(), .proc = record});
        line = GetDlgItem(dlg, kLine);
        notes = GetDlgItem(dlg, kNotes);
        // The result is kept unchecked, since a fatal assertion cannot be used in a constructor;
        // the first test checks it.
        hooks = CEditKeyHooks::attach(line);
    }
    // The hooks go with their edit's final message.
    ~EditKeyHooks() override { DestroyWindow(dlg); }

    std::pair<DWORD, DWORD> selection(HWND edit) {
        DWORD start = 0, end = 0;
        // The pointers are used because the message's return value has just 16 bits for each
        // position.
        SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        return {start, end};
    }

    test::Driver drv;
    HWND dlg = nullptr;
    HWND line = nullptr;
    HWND notes = nullptr;
    CEditKeyHooks* hooks = nullptr;
};

TEST_F(EditKeyHooks, EnterAndEscapeRunTheirCallbacksOnlyAndInsertNothing) {
    ASSERT_NE(nullptr, hooks);
    int enters = 0, escapes = 0;
    hooks->onEnter = [&] { ++enters; };
    hooks->onEscape = [&] { ++escapes; };
    drv.type(kLine, "ab");
    drv.key("Enter");
    drv.key("Escape");
    EXPECT_EQ(1, enters);
    EXPECT_EQ(1, escapes);
    EXPECT_TRUE(g_commands.empty()) << "neither the default button nor cancel";
    EXPECT_EQ("ab", drv.text(kLine));
    // A handled key, then another key's character: that one is typed.
    drv.key("Enter");
    drv.type(kLine, "c");
    EXPECT_EQ("abc", drv.text(kLine));
    // With lparam 0 the question names no key, so the hooks must not claim all keys; claiming them
    // would also take Tab from the dialog.
    EXPECT_EQ(static_cast<LRESULT>(DLGC_WANTALLKEYS) & SendMessage(line, WM_GETDLGCODE, 0, 0), 0)
        << "only for Enter and Escape";
}

TEST_F(EditKeyHooks, WithoutCallbacksTheDialogGetsEnterOrEscape) {
    // With no onEnter set, this flag lets the key through to the default button.
    hooks->enterToDialog = true;
    drv.type(kLine, "x");
    drv.key("Enter");
    EXPECT_EQ((std::vector<int>{IDOK}), g_commands);
    g_commands.clear();
    CEditKeyHooks* multi = CEditKeyHooks::attach(notes);
    ASSERT_NE(nullptr, multi);
    drv.type(kNotes, "y");
    drv.key("Escape");
    EXPECT_EQ((std::vector<int>{IDCANCEL}), g_commands) << "a multi-line edit lets Escape reach the dialog";
    multi->wantAllKeys = true;
    EXPECT_EQ(static_cast<LRESULT>(DLGC_WANTALLKEYS), SendMessage(notes, WM_GETDLGCODE, 0, 0));
}

// With the caret at the end, Ctrl+Backspace removes "beta" and keeps the space before it. From
// position 0 Ctrl+Delete then removes "alpha" and leaves that space. "gamma delta" has 5 + 1 + 5 =
// 11 characters, hence the selection from 0 to 11, which the typed z replaces.
TEST_F(EditKeyHooks, CtrlKeysDeleteWordsAndSelectAllWithoutControlCharacters) {
    drv.type(kLine, "alpha beta");
    drv.key("Ctrl+Backspace");
    EXPECT_EQ("alpha ", drv.text(kLine));
    SendMessage(line, EM_SETSEL, 0, 0);
    drv.key("Ctrl+Delete");
    EXPECT_EQ(" ", drv.text(kLine));
    SetWindowText(line, "gamma delta");
    drv.key("Ctrl+A");
    EXPECT_EQ((std::pair<DWORD, DWORD>{0, 11}), selection(line));
    EXPECT_EQ("gamma delta", drv.text(kLine));
    // The next key is typed as usual.
    drv.type(kLine, "z");
    EXPECT_EQ("z", drv.text(kLine));
}

TEST_F(EditKeyHooks, CtrlASelectsAllAndScrollsToTheCaret) {
    // The length is 203: ten words of 6 characters with their space, twenty of 7, and the final 3.
    std::string long_text;
    for (int i = 0; i < 30; ++i)
        long_text += "word" + std::to_string(i) + " ";
    long_text += "END";
    SetWindowText(line, long_text.c_str());
    const auto len = static_cast<WPARAM>(long_text.size());
    // What the edit shows, read from the dialog's pixels.
    const auto view = [&] {
        drv.pump();
        RECT r, d;
        GetWindowRect(line, &r);
        GetWindowRect(dlg, &d);
        auto store = drv.backend().store(dlg);
        std::vector<uint32_t> out;
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x)
                out.push_back(store->pixels[static_cast<size_t>(y - d.top) * store->width + (x - d.left)]);
        return out;
    };
    SetFocus(line);
    // Everything selected with the caret at the start: the view stays at the start.
    SendMessage(line, EM_SETSEL, len, 0);
    const std::vector<uint32_t> at_start = view();
    // Everything selected with the caret at the end, scrolled to it.
    SendMessage(line, EM_SETSEL, 0, -1);
    SendMessage(line, EM_SCROLLCARET, 0, 0);
    const std::vector<uint32_t> at_end = view();
    ASSERT_NE(at_start, at_end) << "the text is longer than the edit";
    // Back to the start before the key is pressed; otherwise the view would already be at the end
    // and the last check would prove nothing.
    SendMessage(line, EM_SETSEL, len, 0);
    ASSERT_EQ(at_start, view());
    drv.key("Ctrl+A");
    EXPECT_EQ((std::pair<DWORD, DWORD>{0, static_cast<DWORD>(len)}), selection(line));
    EXPECT_EQ(at_end, view()) << "scrolled so the caret shows";
}

TEST_F(EditKeyHooks, DisabledHooksActOnNothing) {
    int enters = 0;
    hooks->onEnter = [&] { ++enters; };
    // The callback stays set, so a count of 0 shows that the switch overrides it.
    hooks->enabled = false;
    drv.type(kLine, "alpha beta");
    drv.key("Ctrl+Backspace");
    EXPECT_NE("alpha ", drv.text(kLine));
    drv.key("Enter");
    EXPECT_EQ(0, enters);
}

TEST_F(EditKeyHooks, ChainedMapGetsWhatTheHooksLeave) {
    std::vector<UINT> seen;
    // Returning false says the message was not handled, so the edit still inserts the q. Other
    // messages may pass through here too, which is why just WM_CHAR is noted.
    hooks->chained = [&](HWND, UINT msg, WPARAM, LPARAM, LRESULT&) {
        if (msg == WM_CHAR) seen.push_back(msg);
        return false;
    };
    hooks->onEnter = [] {};
    drv.type(kLine, "q");
    drv.key("Enter");
    EXPECT_EQ(1u, seen.size()) << "the q, not the swallowed Enter";
    EXPECT_EQ("q", drv.text(kLine));
}

} // namespace
