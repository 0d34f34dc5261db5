// The in-place edit box over a 200x20 rectangle of a test window: how each
// way of leaving it ends, the number filters, and its failures.
#include "uilib/edit/InPlaceEdit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "platform/ui/controls/auto_complete.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/paint_fixture.h"
#include "platform/ui/theme/theme.h"
#include "uilib/win32_utils.h"

namespace {

using namespace ui;
using namespace InPlaceEdit;

// Opens editors over a cell of one window, with a second top-level window to take the activation
// away. The callback appends its code to ends, so comparing the whole vector checks the number of
// reports as well as their values. Input goes through the driver, and pump lets the windows handle
// it before a test looks at the result.
class InPlace : public ui::test::PaintTest {
protected:
    void SetUp() override {
        register_controls();
        top = window(50, 50, 400, 200);
        other = window(600, 50, 200, 100);
        drv.pump();
        text = std::make_shared<std::string>("value");
    }
    HWND open(uint32_t flags = 0, RECT cell = RECT{10, 10, 210, 30}) {
        // The callback keeps a pointer to the fixture, so an editor must not report after its test
        // is over.
        HWND e = startEditor(top, cell, flags, text, [this](uint32_t c) { ends.push_back(c); });
        drv.pump();
        return e;
    }
    void type_chars(const std::string& s) {
        for (char c : s) {
            if (c == '-')
                drv.chr("-");
            else
                drv.chr(std::string(1, c));
            // Pumping after each character lets the filter and the completion see the text as it
            // stands before the next one arrives.
            drv.pump();
        }
    }

    HWND top = nullptr;
    HWND other = nullptr;
    // Shared with the editor, which starts from this string and writes the accepted text back into
    // it. A test that opens several editors resets it where the starting text matters.
    std::shared_ptr<std::string> text;
    std::vector<uint32_t> ends;
};

TEST_F(InPlace, KeysEndWithTheirCodes) {
    struct row {
        const char* name;
        std::function<void(ui::test::Driver&)> act;
        uint32_t expected;
    };
    // The Tab row types nothing and so expects endNext without endModified, while typing before
    // Enter adds that bit. The Enter row has to stay last, because the check after the loop reads
    // the text it left.
    const row rows[] = {
        {"Escape after typing",
         [](ui::test::Driver& d) {
             d.chr("x");
             d.key("Escape");
         },
         endCancel},
        {"Tab unchanged", [](ui::test::Driver& d) { d.key("Tab"); }, endNext},
        {"Shift+Tab", [](ui::test::Driver& d) { d.key("Shift+Tab"); }, endPrevious},
        {"Enter after typing",
         [](ui::test::Driver& d) {
             d.chr("y");
             d.key("Enter");
         },
         endAccept | endModified},
    };
    for (const row& r : rows) {
        ends.clear();
        *text = "value";
        ASSERT_NE(nullptr, open());
        r.act(drv);
        drv.pump();
        // A vector of one element also rules out a second report, for instance from the focus lost
        // while the editor closes.
        EXPECT_EQ((std::vector<uint32_t>{r.expected}), ends) << r.name;
        EXPECT_EQ(0u, InPlaceEdit::detail::open_editors()) << r.name;
    }
    EXPECT_EQ("y", *text) << "the typed text replaced the selected value";
    // The hook must go with the last editor, not stay on the thread.
    EXPECT_FALSE(InPlaceEdit::detail::hook_installed());
}

TEST_F(InPlace, CtrlEnterBreaksTheLineAndTwoTabsReportOnce) {
    HWND e = open(editFlagMultiLine, RECT{10, 10, 210, 70});
    ASSERT_NE(nullptr, e);
    EXPECT_TRUE(GetWindowLongPtr(e, GWL_STYLE) & ES_MULTILINE);
    EXPECT_TRUE(GetWindowLongPtr(e, GWL_STYLE) & WS_VSCROLL);
    // Ctrl+Enter breaks the line where Enter alone would accept.
    type_chars("a");
    drv.key("Ctrl+Enter");
    type_chars("b");
    EXPECT_TRUE(ends.empty());
    char shown[16] = {};
    GetWindowText(e, shown, sizeof shown);
    EXPECT_STREQ("a\r\nb", shown);
    // Both presses are sent with no pump between them, so the second can reach an editor that is
    // already ending. It must not add a second report.
    drv.key_down(VK_TAB);
    drv.key_down(VK_TAB);
    drv.pump();
    drv.key_up(VK_TAB);
    drv.pump();
    EXPECT_EQ((std::vector<uint32_t>{endNext | endModified}), ends);
    // The accepted text keeps the two-character line break, carriage return and line feed.
    EXPECT_EQ("a\r\nb", *text);
}

TEST_F(InPlace, FocusClicksAndWheelsElsewhere) {
    // Focus to another window of the thread.
    HWND sibling = window(250, 150, 100, 30, WS_CHILD | WS_VISIBLE, top);
    open();
    SetFocus(sibling);
    drv.pump();
    EXPECT_EQ((std::vector<uint32_t>{endLostFocus}), ends);
    // A click in another top-level window activates it, which takes the
    // focus from the editor: that ends it.
    ends.clear();
    HWND e = open();
    drv.mouse_move(other, 50, 50);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ(other, GetActiveWindow());
    EXPECT_EQ((std::vector<uint32_t>{endLostFocus}), ends);
    EXPECT_FALSE(IsWindow(e));
    // A click elsewhere in its own window ends it.
    ends.clear();
    e = open();
    // The point (300, 100) lies outside the cell, which ends at 210 by 30, and above the sibling,
    // which starts at y = 150. The click therefore lands on the parent itself.
    drv.mouse_move(top, 300, 100);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ((std::vector<uint32_t>{endLostFocus}), ends);
    // The wheel over the editor itself leaves it; over the parent ends it.
    ends.clear();
    e = open();
    drv.mouse_move(e, 5, 5);
    drv.wheel(1);
    drv.pump();
    EXPECT_TRUE(ends.empty());
    // The editor is still the one opened above, since the wheel over it ended nothing.
    drv.mouse_move(top, 300, 100);
    drv.wheel(1);
    drv.pump();
    EXPECT_EQ((std::vector<uint32_t>{endLostFocus}), ends);
}

TEST_F(InPlace, FlagsGiveTheEditsStyles) {
    struct row {
        uint32_t flags;
        DWORD style;
    };
    for (const row& r : {row{editFlagReadOnly, ES_READONLY}, row{editFlagAlignCenter, ES_CENTER},
                         row{editFlagAlignRight, ES_RIGHT}}) {
        HWND e = open(r.flags);
        // The mask leaves the one style bit under test, so other styles of the edit do not matter.
        EXPECT_EQ(r.style, GetWindowLongPtr(e, GWL_STYLE) & r.style) << r.flags;
        drv.key("Escape");
    }
    HWND dark = open(editFlagDark);
    ASSERT_NE(nullptr, ui::detail::window_theme_name(dark));
    EXPECT_STREQ("DarkMode_Explorer", ui::detail::window_theme_name(dark));
    drv.key("Escape");
}

// The filter looks at the text that would result, not at the typed character alone. With "12"
// selected, "-" replaces it and leaves "-", which is allowed as the start of a number. With the
// caret after "12" the result would be "12-", so the character is refused.
TEST_F(InPlace, NumberFiltersJudgeTheTextAfterTheSelection) {

    struct row {
        uint32_t flags;
        const char* start; // the editor opens with it all selected
        bool select_none;  // caret at the end instead
        const char* typed;
        const char* pasted; // null: no paste
        const char* expected;
    };
    // Typed characters are judged one by one, so "a7" leaves "7". A paste is taken or refused
    // whole: "12a" leaves nothing, not "12". Pasting "-12" after "5" would give "5-12" and is
    // refused as well.
    const row rows[] = {
        {editFlagNumber, "", false, "a7", nullptr, "7"},
        {editFlagSignedNumber, "", false, "-", nullptr, "-"},
        {editFlagSignedNumber, "5", true, "-", nullptr, "5"},
        {editFlagSignedNumber, "5", true, "", "-12", "5"},
        {editFlagSignedNumber, "", false, "", "-12", "-12"},
        {editFlagSignedNumber, "", false, "", "12a", ""},
        {editFlagSignedNumber, "12", false, "-", nullptr, "-"},
        {editFlagSignedNumber, "12", false, "", "-5", "-5"},
        {editFlagSignedNumber, "12", true, "-", nullptr, "12"},
        {editFlagSignedNumber, "12", true, "", "-5", "12"},
    };
    for (const row& r : rows) {
        *text = r.start;
        HWND e = open(r.flags);
        // Both positions lie past the end of the text, so the edit puts the caret at the end with
        // nothing selected.
        if (r.select_none) SendMessage(e, EM_SETSEL, 100, 100);
        type_chars(r.typed);
        if (r.pasted) {
            drv.set_clipboard({clipboard_format{CF_UNICODETEXT, "", unicode_text_bytes(r.pasted)}});
            SendMessage(e, WM_PASTE, 0, 0);
        }
        // The window is read instead of the shared string, because the Escape below cancels and
        // the text is not accepted.
        EXPECT_EQ(r.expected, get_window_text(e))
            << r.start << " + " << r.typed << " / " << (r.pasted ? r.pasted : "");
        drv.key("Escape");
    }
    // A refused character beeps; a clipboard without text lets the paste go.
    const int beeps = ui::detail::beep_count();
    *text = "";
    HWND e = open(editFlagNumber);
    drv.chr("a");
    drv.pump();
    // The counter runs on across the refusals above, so the test compares it with the value taken
    // just before.
    EXPECT_EQ(beeps + 1, ui::detail::beep_count());
    drv.set_clipboard({clipboard_format{CF_TEXT, "", {'x', 0}}});
    SendMessage(e, WM_PASTE, 0, 0);
    drv.key("Escape");
}

TEST_F(InPlace, HostHasAOnePixelBorderRoundTheCell) {
    HWND e = open();
    ASSERT_NE(nullptr, e);
    HWND host = GetParent(e);
    EXPECT_TRUE(GetWindowLongPtr(host, GWL_STYLE) & WS_BORDER);
    RECT w;
    GetWindowRect(host, &w);
    POINT a{w.left, w.top}, b{w.right, w.bottom};
    // GetWindowRect answers in screen coordinates, while the cell was given in the parent's client
    // coordinates, so the corners are converted before comparing.
    ScreenToClient(top, &a);
    ScreenToClient(top, &b);
    // The cell 10,10 to 210,30 grows by one pixel on each side. The border lies outside it, so the
    // edit keeps the full 200 by 20.
    EXPECT_EQ((RECT{9, 9, 211, 31}), (RECT{a.x, a.y, b.x, b.y}));
    RECT inside;
    GetWindowRect(e, &inside);
    POINT c{inside.left, inside.top};
    ScreenToClient(top, &c);
    EXPECT_EQ((POINT{10, 10}), c) << "the edit covers the cell exactly";
    EXPECT_EQ(200, inside.right - inside.left);
    EXPECT_EQ(20, inside.bottom - inside.top);
    drv.key("Escape");
}

TEST_F(InPlace, AutoCompleteSourceSuggestsAndCompletes) {
    auto_complete_strings* source = auto_complete_strings_from_list({"Rock", "Rockabilly", "Jazz"});
    // Calls startEditor directly because open has no way to pass a suggestion source.
    HWND e = startEditor(
        top, RECT{10, 10, 210, 30}, 0, text, [this](uint32_t c) { ends.push_back(c); }, source,
        ACO_AUTOSUGGEST | ACO_AUTOAPPEND);
    drv.pump();
    ASSERT_NE(nullptr, e);
    type_chars("ro");
    // The match ignores case and keeps what was typed: "ro" finds "Rock", and only "ck" is
    // appended.
    EXPECT_EQ("rock", get_window_text(e)) << "completed inline over the selected value";
    DWORD start = 0, end = 0;
    SendMessage(e, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // The appended part, positions 2 to 4, stays selected so that the next character typed would
    // replace it.
    EXPECT_EQ(2u, start);
    EXPECT_EQ(4u, end);
    EXPECT_EQ((std::vector<std::string>{"Rock", "Rockabilly"}), ui::detail::auto_complete_items(e));
    EXPECT_TRUE(ends.empty()) << "the suggestions do not end the editor";
    drv.key("Tab");
    drv.pump();
    // Tab accepts the completed word, including the part that was still selected.
    EXPECT_EQ((std::vector<uint32_t>{endNext | endModified}), ends);
    EXPECT_EQ("rock", *text);
    // The test gives up its own reference after the editor has ended.
    source->Release();
}

TEST_F(InPlace, ParentGoneCallbackChainsAndNoHost) {
    // The parent destroyed while the editor is open.
    HWND parent = window(0, 300, 300, 100);
    drv.pump();
    startEditor(parent, RECT{0, 0, 100, 20}, 0, text, [this](uint32_t c) { ends.push_back(c); });
    drv.pump();
    DestroyWindow(parent);
    drv.pump();
    // One report or none is accepted when the parent goes. What must hold is that no editor and no
    // hook stay behind.
    ASSERT_LE(ends.size(), 1u);
    EXPECT_EQ(0u, InPlaceEdit::detail::open_editors());
    EXPECT_FALSE(InPlaceEdit::detail::hook_installed());

    // A callback that opens the next editor at once.
    ends.clear();
    HWND first = nullptr, second = nullptr;
    // The second editor opens while the first is still ending, so the first must finish closing
    // without touching the state or the focus of the new one. The lambdas refer to local
    // variables, so both editors have to end inside this test.
    first = startEditor(top, RECT{10, 10, 210, 30}, 0, text, [&](uint32_t c) {
        ends.push_back(c);
        second = startEditor(top, RECT{10, 40, 210, 60}, 0, text, [&](uint32_t d) { ends.push_back(d); });
    });
    drv.pump();
    drv.key("Tab");
    drv.pump();
    EXPECT_FALSE(IsWindow(first));
    ASSERT_TRUE(IsWindow(second));
    // Closing the first editor must not hand the focus back to the parent, which would end the
    // second with endLostFocus.
    EXPECT_EQ(second, GetFocus());
    drv.key("Escape");
    EXPECT_EQ((std::vector<uint32_t>{endNext, endCancel}), ends);

    // No host: the callback gets a cancel at once.
    ends.clear();
    HWND gone = window(0, 0, 10, 10);
    DestroyWindow(gone);
    EXPECT_EQ(nullptr,
              startEditor(gone, RECT{0, 0, 5, 5}, 0, text, [this](uint32_t c) { ends.push_back(c); }));
    // There is no pump here: the callback has already run when startEditor returns null. A caller
    // can therefore be called back before it has a handle.
    EXPECT_EQ((std::vector<uint32_t>{endCancel}), ends);
}

} // namespace

namespace {

using namespace ui;
using namespace InPlaceEdit;

// Does for the combo box what the fixture above does for the edit. The list opens on index 1 of
// three entries, and the callback gives an end code together with the selected index, kept here as
// a pair.
class InPlaceCombo : public ui::test::PaintTest {
protected:
    void SetUp() override {
        register_controls();
        top = window(50, 50, 400, 300);
        drv.pump();
    }
    HWND open(uint32_t flags = 0) {
        HWND c = startCombo(top, RECT{10, 10, 160, 30}, flags, {"MP3", "AAC", "FLAC"}, 1,
                            [this](uint32_t code, uint32_t selection) {
                                ends.push_back({code, selection});
                            });
        drv.pump();
        return c;
    }
    HWND top = nullptr;
    std::vector<std::pair<uint32_t, uint32_t>> ends;
};

TEST_F(InPlaceCombo, OpensOnTheSelectionAndAChoiceEndsWithIt) {
    HWND c = open();
    ASSERT_NE(nullptr, c);
    // The list is already dropped down, so a single click is enough to choose.
    EXPECT_TRUE(SendMessage(c, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(1, SendMessage(c, CB_GETCURSEL, 0, 0));
    COMBOBOXINFO info;
    ASSERT_TRUE(SendMessage(c, CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(&info)));
    RECT list;
    GetClientRect(info.hwndList, &list);
    // One pixel at the top and one at the bottom are left out, and three rows share the rest. The
    // click goes to the middle of the third row: with rows of 16 pixels, y is 1 + 32 + 8 = 41.
    const int row = (list.bottom - 2) / 3;
    drv.mouse_move(info.hwndList, 10, 1 + 2 * row + row / 2);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    // A choice is reported as endLostFocus with the new index, not as endAccept, so callers have
    // to look at the selection and not just at the code.
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{endLostFocus, 2}}), ends);
    EXPECT_EQ(0u, InPlaceEdit::detail::open_combos());
}

TEST_F(InPlaceCombo, DarkFlagThemesTheComboAndItsList) {
    HWND c = open(editFlagDark);
    ASSERT_NE(nullptr, c);
    COMBOBOXINFO info;
    ASSERT_TRUE(SendMessage(c, CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(&info)));
    // The combo and its list are separate windows with different theme names, so both are checked.
    ASSERT_NE(nullptr, ui::detail::window_theme_name(c));
    EXPECT_STREQ("DarkMode_CFD", ui::detail::window_theme_name(c));
    ASSERT_NE(nullptr, ui::detail::window_theme_name(info.hwndList));
    EXPECT_STREQ("DarkMode_Explorer", ui::detail::window_theme_name(info.hwndList));
    drv.key("Escape");
    // Without the flag neither is themed.
    c = open();
    // The new combo has a list window of its own, so the handle from the first one cannot be used
    // again.
    ASSERT_TRUE(SendMessage(c, CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(&info)));
    EXPECT_EQ(nullptr, ui::detail::window_theme_name(c));
    EXPECT_EQ(nullptr, ui::detail::window_theme_name(info.hwndList));
    drv.key("Escape");
}

TEST_F(InPlaceCombo, AHostThatCannotBeMadeThrows) {
    HWND gone = window(0, 0, 10, 10);
    DestroyWindow(gone);
    bool called = false;
    // Unlike startEditor, which reports a cancel and returns null, startCombo throws when there is
    // no host and leaves the callback uncalled.
    EXPECT_THROW(startCombo(gone, RECT{0, 0, 5, 5}, 0, {"MP3"}, 0, [&](uint32_t, uint32_t) { called = true; }),
                 exception_win32);
    EXPECT_FALSE(called);
    EXPECT_EQ(0u, InPlaceEdit::detail::open_combos());
}

TEST_F(InPlaceCombo, KeysEndWithTheirCodesAndEnterGoesToTheCombo) {
    struct row {
        const char* keys;
        uint32_t code;
    };
    for (const row& r : {row{"Escape", endCancel}, row{"Tab", endNext}, row{"Shift+Tab", endPrevious}}) {
        ends.clear();
        HWND c = open();
        ASSERT_NE(nullptr, c);
        drv.key(r.keys);
        drv.pump();
        // These keys change no selection, so the index is still the 1 the combo opened with.
        EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{r.code, 1}}), ends) << r.keys;
    }
    ends.clear();
    HWND c = open();
    // Moves the selection from 1 to 2, which is the index expected below.
    drv.key("Down");
    drv.key("Enter"); // the combo box takes the choice and closes its list: that ends the editor
    drv.pump();
    // Exactly one report must be there before its parts are read by index.
    ASSERT_EQ(1u, ends.size());
    EXPECT_EQ(endLostFocus, ends[0].first);
    EXPECT_EQ(2u, ends[0].second);
    (void)c;
}

} // namespace
