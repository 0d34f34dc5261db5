/*
 * Opens a dialog of five edits in different states and a default button, drives it with simulated
 * input or direct messages, and checks the resulting text, selection, notifications, clipboard,
 * caret and painted pixels. The fixture registers the template once and opens a dialog for each
 * test. Command notifications collect in g_commands, which tests clear to count from a chosen
 * moment, while g_react lets a test answer the dialog's messages itself. Messages that go to an
 * edit and not to the dialog are caught by subclass procedures, which record into g_edit_seen and
 * pass them on.
 */
#include <cstring>
#include <functional>
#include <string>

#include "platform/ui/controls/tests/dialog_fixture.h"
#include "platform/ui/core/caret.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/gdi/text.h"

namespace dialog_test {
namespace {

enum : int { kEdits = 110, kName = 30, kNotes = 31, kShown = 32, kNumber = 33, kOff = 34 };

// The order matters: it is the tab order, and one test tabs from kShown straight into kNumber.
// Only kNotes has ES_WANTRETURN, so Enter in kName goes to the default button.
constexpr DialogItem kEditItems[] = {
    {kName, "Edit", "", 7, 7, 150, 12, WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_STATICEDGE},
    {kNotes, "Edit", "", 7, 25, 150, 40, WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN},
    {kShown, "Edit", "read only", 7, 70, 150, 12, WS_VISIBLE | WS_TABSTOP | ES_READONLY},
    {kNumber, "Edit", "", 7, 86, 50, 12, WS_VISIBLE | WS_TABSTOP | ES_NUMBER},
    {kOff, "Edit", "disabled", 7, 102, 50, 12, WS_VISIBLE | WS_DISABLED | WS_TABSTOP},
    {IDOK, "Button", "OK", 170, 7, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
};

constexpr DialogTemplate kEditTemplate{
    .id = kEdits, .cx = 230, .cy = 120, .style = WS_POPUP, .caption = "Edits", .items = kEditItems};

class EditTest : public DialogTest {
protected:
    EditTest() {
        static const bool registered = register_dialog(module(), &kEditTemplate);
        (void)registered;
        dlg = open(kEdits);
    }

    // Picks the EN_CHANGE entries of one control out of g_commands. The elements are just the id
    // repeated, so callers look at the size, which counts from the last time g_commands was
    // cleared.
    std::vector<int> changes(int id) const {
        std::vector<int> out;
        for (const command& c : g_commands) {
            if (c.id == id && c.code == EN_CHANGE) out.push_back(c.id);
        }
        return out;
    }

    // EM_GETSEL writes both ends through the pointers. They are byte offsets, and equal values
    // mean a caret without a selection.
    std::pair<DWORD, DWORD> selection(int id) {
        DWORD start = 0;
        DWORD end = 0;
        SendDlgItemMessage(dlg, id, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                           reinterpret_cast<LPARAM>(&end));
        return {start, end};
    }

    static std::string clipboard() {
        OpenClipboard(nullptr);
        std::string text = get_clipboard_text().value_or("<none>");
        CloseClipboard();
        return text;
    }

    HWND dlg = nullptr;
};

TEST_F(EditTest, TypingSendsAChangePerCharacterAndSetTextOne) {
    drv.type(kName, "abc");
    EXPECT_EQ("abc", drv.text(kName));
    EXPECT_EQ(3u, changes(kName).size());
    g_commands.clear();
    SetDlgItemText(dlg, kName, "hello");
    EXPECT_EQ(1u, changes(kName).size());
    SetDlgItemText(dlg, kName, "hello"); // the same text changes nothing
    EXPECT_EQ(1u, changes(kName).size());
    // Puts the caret behind "hello". A new text leaves it at the start, where Backspace would find
    // nothing to delete.
    SendDlgItemMessage(dlg, kName, EM_SETSEL, 5, 5);
    drv.key("Backspace");
    EXPECT_EQ("hell", drv.text(kName));
    // One change from setting "hello" and one from Backspace, since g_commands was last cleared
    // before the text was set.
    EXPECT_EQ(2u, changes(kName).size());
}

TEST_F(EditTest, AHandlerSettingTheSameTextFromChangeEnds) {
    int calls = 0;
    // Typing "a" sends the first EN_CHANGE; the handler sets "A", which sends a second one from
    // inside the first. That one sets "A" again, nothing changes, and the recursion stops at two
    // calls.
    g_react = [&](HWND d, UINT msg, WPARAM wparam, LPARAM) -> std::optional<INT_PTR> {
        if (msg == WM_COMMAND && LOWORD(wparam) == kName && HIWORD(wparam) == EN_CHANGE) {
            ++calls;
            // Upper-cases what was typed: once the text is upper case the
            // next set changes nothing and notifies nothing.
            std::string text = get_dlg_item_text(d, kName);
            for (char& c : text)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            SetDlgItemText(d, kName, text.c_str());
            return TRUE;
        }
        return std::nullopt;
    };
    drv.type(kName, "a");
    EXPECT_EQ("A", drv.text(kName));
    EXPECT_EQ(2, calls);
}

TEST_F(EditTest, SelectionsAreByteOffsetsAtCharacterStarts) {
    SetDlgItemText(dlg, kName, "0123456");
    SetFocus(GetDlgItem(dlg, kName));
    // Selects bytes 2 to 5, which are "234". The typed "x" replaces them, giving "01" + "x" + "56"
    // with the caret behind it at 3.
    SendDlgItemMessage(dlg, kName, EM_SETSEL, 2, 5);
    drv.chr("x");
    drv.pump();
    EXPECT_EQ("01x56", drv.text(kName));
    EXPECT_EQ((std::pair<DWORD, DWORD>{3, 3}), selection(kName));

    // start and end are signed so that a case can pass -1 for the end of the text; the wanted
    // values are what EM_GETSEL reports, already moved to the start of a character.
    struct sel_case {
        const char* text;
        intptr_t start;
        intptr_t end;
        DWORD want_start;
        DWORD want_end;
    };
    const sel_case cases[] = {
        {"äb", 0, 2, 0, 2},  // "ä" is two bytes
        {"äb", 0, 1, 0, 0},  // inside "ä": back to its start
        {"äb", 1, 3, 0, 3},  // both ends snapped
        {"äb", 0, -1, 0, 3}, // to the end
        {"ab", 5, 9, 2, 2},  // past the end
        {"😀x", 0, 4, 0, 4},  // a four-byte character
    };
    for (const sel_case& c : cases) {
        SCOPED_TRACE(c.text);
        SetDlgItemText(dlg, kName, c.text);
        SendDlgItemMessage(dlg, kName, EM_SETSEL, static_cast<WPARAM>(c.start), c.end);
        EXPECT_EQ((std::pair<DWORD, DWORD>{c.want_start, c.want_end}), selection(kName));
    }
    SetDlgItemText(dlg, kName, "äb");
    // Bytes 0 to 2 hold the whole two-byte "ä", so copying yields one intact character and
    // deleting leaves just "b".
    SendDlgItemMessage(dlg, kName, EM_SETSEL, 0, 2);
    drv.key("Ctrl+C");
    EXPECT_EQ("ä", clipboard());
    drv.key("Delete");
    EXPECT_EQ("b", drv.text(kName));
}

// Shared by the two subclass procedures below: one stores message numbers, the other command ids.
// It outlives a single test, so each user clears it before acting.
std::vector<UINT> g_edit_seen;

// Records the message before handing it to DefSubclassProc, so the edit still does the actual work
// and the test sees both the route and the result.
LRESULT watch_clipboard(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
    if (msg == WM_CUT || msg == WM_PASTE || msg == WM_COPY) g_edit_seen.push_back(msg);
    return DefSubclassProc(hwnd, msg, wparam, lparam);
}

TEST_F(EditTest, HomeAndEndGoToTheLinesEndsAndShiftSelects) {
    // Offsets in this text: "ab" at 0 and 1, CR LF at 2 and 3, "cde" from 4 to 6, CR LF at 7 and
    // 8, "f" at 9, end at 10. The middle line therefore runs from 4 to 7.
    SetDlgItemText(dlg, kNotes, "ab\r\ncde\r\nf");
    const struct {
        const char* what;
        int caret;
        const char* key;
        std::pair<DWORD, DWORD> selection;
    } cases[] = {
        {"Home in the middle line", 6, "Home", {4, 4}},
        {"End in the middle line stops before CR LF", 5, "End", {7, 7}},
        {"End in the last line", 9, "End", {10, 10}},
        {"Home in the first line", 1, "Home", {0, 0}},
        {"Home right after a line break", 4, "Home", {4, 4}},
        {"Shift+Home selects back to the line start", 6, "Shift+Home", {4, 6}},
        {"Shift+End selects to the line end", 4, "Shift+End", {4, 7}},
    };
    SetFocus(GetDlgItem(dlg, kNotes));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Start and end are equal, so each case begins with a bare caret. For the Shift cases that
        // position is the fixed end of the selection.
        SendDlgItemMessage(dlg, kNotes, EM_SETSEL, static_cast<WPARAM>(c.caret), c.caret);
        drv.key(c.key);
        EXPECT_EQ(selection(kNotes), c.selection);
    }
}

TEST_F(EditTest, CutAndPasteGoThroughTheirMessagesAndTheClipboard) {
    HWND name = GetDlgItem(dlg, kName);
    // The subclass sits on the edit itself, because WM_CUT and WM_PASTE are sent to it and would
    // not show up among the dialog's commands.
    SetWindowSubclass(name, watch_clipboard, 1, 0);
    g_edit_seen.clear();
    SetDlgItemText(dlg, kName, "cut me");
    SetFocus(name);
    SendMessage(name, EM_SETSEL, 0, 3);
    drv.key("Ctrl+X");
    EXPECT_EQ(" me", drv.text(kName));
    EXPECT_EQ("cut", clipboard());
    // After the cut " me" is three bytes long, so 3 is its end and the paste appends.
    SendMessage(name, EM_SETSEL, 3, 3);
    drv.key("Ctrl+V");
    EXPECT_EQ(" mecut", drv.text(kName));
    // Checks the route as well as the outcome: an edit that handled Ctrl+X and Ctrl+V directly
    // would produce the same text but leave this list empty.
    EXPECT_EQ((std::vector<UINT>{WM_CUT, WM_PASTE}), g_edit_seen);

    // A single line keeps the first line of what is pasted; a read-only edit
    // takes nothing.
    OpenClipboard(nullptr);
    EmptyClipboard();
    set_clipboard_text("one\r\ntwo");
    CloseClipboard();
    SetDlgItemText(dlg, kName, "");
    SendMessage(name, WM_PASTE, 0, 0);
    EXPECT_EQ("one", drv.text(kName));
    SendDlgItemMessage(dlg, kShown, WM_PASTE, 0, 0);
    // Selects everything before the cut, since a cut without a selection would leave the text
    // alone in a writable edit too and prove nothing.
    SendDlgItemMessage(dlg, kShown, EM_SETSEL, 0, -1);
    SendDlgItemMessage(dlg, kShown, WM_CUT, 0, 0);
    EXPECT_EQ("read only", drv.text(kShown));
}

TEST_F(EditTest, EnterBreaksALineOnlyWhereTheEditWantsReturn) {
    drv.type(kNotes, "one");
    drv.key("Enter");
    drv.type(kNotes, "two");
    EXPECT_EQ("one\r\ntwo", drv.text(kNotes));
    EXPECT_EQ(5, SendDlgItemMessage(dlg, kNotes, EM_LINEINDEX, 1, 0));
    EXPECT_EQ(5, SendDlgItemMessage(dlg, kNotes, EM_LINEINDEX, static_cast<WPARAM>(-1), 0));
    EXPECT_EQ(-1, SendDlgItemMessage(dlg, kNotes, EM_LINEINDEX, 2, 0));
    for (const command& c : g_commands) EXPECT_NE(IDOK, c.id) << "Enter pressed no button";
    g_commands.clear();
    drv.type(kName, "x");
    drv.key("Enter");
    EXPECT_EQ("x", drv.text(kName));
    // back() needs a non-empty list. The typed "x" has already put an EN_CHANGE there, so a
    // missing button press shows as a wrong id and not as an access to an empty vector.
    EXPECT_EQ(IDOK, g_commands.back().id);
}

TEST_F(EditTest, FocusMovesAreAnnouncedToTheParent) {
    SetFocus(GetDlgItem(dlg, kName));
    // Drops what the first focus change reported, so that the list holds just the move from kName
    // to kNotes.
    g_commands.clear();
    SetFocus(GetDlgItem(dlg, kNotes));
    drv.pump();
    std::vector<std::pair<int, int>> seen;
    for (const command& c : g_commands)
        if (c.code == EN_SETFOCUS || c.code == EN_KILLFOCUS) seen.emplace_back(c.id, c.code);
    // Comparing the whole list also fixes the order: the edit losing the focus reports before the
    // one gaining it.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{kName, EN_KILLFOCUS}, {kNotes, EN_SETFOCUS}}), seen);
}

TEST_F(EditTest, TabIntoAnEditSelectsItsTextAndNumbersRefuseLetters) {
    SetDlgItemText(dlg, kNumber, "12");
    SetFocus(GetDlgItem(dlg, kShown));
    drv.key("Tab");
    EXPECT_EQ(kNumber, drv.focus());
    EXPECT_EQ((std::pair<DWORD, DWORD>{0, 2}), selection(kNumber));
    // With TRUE in lParam, wParam is the window to focus and not a direction. Moving this way
    // selects the text as Tab does: "read only" has 9 bytes, so 0 to 9.
    SendMessage(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dlg, kShown)), TRUE);
    EXPECT_EQ((std::pair<DWORD, DWORD>{0, 9}), selection(kShown));
    // The beep counter keeps running between uses, so it is reset before counting. Of "4a5" the
    // digits are taken behind "12" and the "a" beeps once.
    detail::reset_beeps();
    drv.type(kNumber, "4a5");
    EXPECT_EQ("1245", drv.text(kNumber));
    EXPECT_EQ(1, detail::beep_count());
}

// Colours: writable edits ask with WM_CTLCOLOREDIT, read-only and disabled
// ones with WM_CTLCOLORSTATIC; the answer's brush and text colour are used.
TEST_F(EditTest, ColourRequestsFollowTheState) {
    std::vector<std::pair<UINT, int>> asked;
    HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
    // Returning nullopt leaves a message unanswered by the test. For the colour requests wParam is
    // the device context to set up, lParam the control that asks, and the result the background
    // brush.
    g_react = [&](HWND, UINT msg, WPARAM wparam, LPARAM lparam) -> std::optional<INT_PTR> {
        if (msg != WM_CTLCOLOREDIT && msg != WM_CTLCOLORSTATIC) return std::nullopt;
        const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lparam));
        asked.emplace_back(msg, id);
        SetTextColor(reinterpret_cast<HDC>(wparam), RGB(255, 0, 0));
        return reinterpret_cast<INT_PTR>(yellow);
    };
    SetDlgItemText(dlg, kName, "WWWW MMMM WWWW");
    RedrawWindow(dlg, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    const std::pair<UINT, int> want[] = {{WM_CTLCOLOREDIT, kName},
                                         {WM_CTLCOLOREDIT, kNotes},
                                         {WM_CTLCOLORSTATIC, kShown},
                                         {WM_CTLCOLOREDIT, kNumber},
                                         {WM_CTLCOLORSTATIC, kOff}};
    for (const auto& w : want) {
        SCOPED_TRACE(w.second);
        // Looks each pair up and does not compare whole lists, as neither the order of painting
        // nor the number of requests matters here.
        EXPECT_NE(asked.end(), std::find(asked.begin(), asked.end(), w));
    }
    RECT r;
    GetWindowRect(GetDlgItem(dlg, kName), &r);
    RECT d;
    GetWindowRect(dlg, &d);
    int yellow_pixels = 0;
    int red_pixels = 0;
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            const COLORREF c = pixel(dlg, x - d.left, y - d.top);
            yellow_pixels += c == RGB(255, 255, 0);
            // Red is judged with a tolerance because glyph edges may be blended with the yellow. A
            // pixel 60 % red has a green of about 102 and counts; at half it is about 128 and does
            // not.
            red_pixels += GetRValue(c) > 200 && GetGValue(c) < 120 && GetBValue(c) < 120;
        }
    }
    EXPECT_GT(yellow_pixels, 100);
    EXPECT_GT(red_pixels, 5);
    // The handler hands out the brush and holds references to locals of this test, so it is
    // removed before the brush is deleted.
    g_react = nullptr;
    DeleteObject(yellow);
}

// A button inside the edit's right margin: text stays out of it, the button
// stays clickable.
LRESULT watch_commands(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
    if (msg == WM_COMMAND) g_edit_seen.push_back(LOWORD(wparam));
    return DefSubclassProc(hwnd, msg, wparam, lparam);
}

TEST_F(EditTest, TheRightMarginKeepsTextAwayAndAChildButtonClickable) {
    HWND name = GetDlgItem(dlg, kName);
    SetWindowSubclass(name, watch_commands, 2, 0);
    g_edit_seen.clear();
    // The flag says that only the right margin is set; its width of 20 pixels travels in the high
    // word of lParam.
    SendMessage(name, EM_SETMARGINS, EC_RIGHTMARGIN, MAKELPARAM(0, 20));
    RECT rc;
    GetClientRect(name, &rc);
    // Starts 18 pixels from the right and is 16 wide, so it ends 2 pixels short of the edge and
    // lies within the 20-pixel margin. For a child window the menu argument is the control id,
    // here 77.
    HWND inner = CreateWindowEx(0, "Button", "x", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, rc.right - 18, 1, 16,
                                rc.bottom - 2, name, reinterpret_cast<HMENU>(77), nullptr, nullptr);
    ASSERT_NE(nullptr, inner);
    drv.type(kName, "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM");
    ShowWindow(inner, SW_HIDE); // look at what the edit itself paints there
    RedrawWindow(name, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    RECT r;
    GetWindowRect(name, &r);
    POINT origin{0, 0};
    // Pixels are counted in client coordinates, and the static edge of kName shifts the client
    // area inside the window. Mapping the client origin to the screen takes that into account.
    ClientToScreen(name, &origin);
    RECT d;
    GetWindowRect(dlg, &d);
    int dark = 0;
    for (int y = 0; y < rc.bottom; ++y) {
        for (int x = rc.right - 20; x < rc.right; ++x) {
            const COLORREF c = pixel(dlg, origin.x - d.left + x, origin.y - d.top + y);
            // Counts every pixel that is not plain background, so a single stray glyph edge in the
            // margin fails the test.
            dark += c != GetSysColor(COLOR_WINDOW);
        }
    }
    EXPECT_EQ(0, dark);
    // Some text (and the caret) sits left of the margin.
    int ink = 0;
    // One row through the middle is enough to show that the long text was painted at all;
    // otherwise an empty edit would pass the margin check above.
    for (int x = 0; x < rc.right - 20; ++x)
        ink +=
            pixel(dlg, origin.x - d.left + x, origin.y - d.top + rc.bottom / 2) != GetSysColor(COLOR_WINDOW);
    EXPECT_GT(ink, 10);
    // The button was hidden for the pixel check and must be visible again to receive the click.
    ShowWindow(inner, SW_SHOW);
    drv.pump();
    drv.mouse_move(inner, 8, 4);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ((std::vector<UINT>{77}), g_edit_seen);
    drv.snapshot(dlg);
}

// The width of text in an edit's font.
int text_width(HWND edit, const char* text) {
    HDC dc = GetDC(edit);
    SelectObject(dc, reinterpret_cast<HFONT>(SendMessage(edit, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32(dc, text, static_cast<int>(std::strlen(text)), &size);
    ReleaseDC(edit, dc);
    return size.cx;
}

// The caret stands where the edit draws its bar: one pixel right of the
// margin's start for each character's width, on the caret's line; the
// backend hears it in screen coordinates.
TEST_F(EditTest, TheCaretFollowsTypingClicksAndTheFocus) {
    HWND name = GetDlgItem(dlg, kName);
    // Reads the position afresh at each use. It checks with EXPECT because gtest's ASSERT macros
    // cannot be used in a function that returns a value.
    auto caret = [] {
        POINT p{-1, -1};
        EXPECT_TRUE(GetCaretPos(&p));
        return p;
    };
    drv.type(kName, "ab");
    ASSERT_EQ(detail::caret().window, name);
    EXPECT_TRUE(detail::caret().shown);
    EXPECT_EQ(caret(), (POINT{1 + text_width(name, "ab"), 0}));

    // The bar is painted there, and the backend was told the same place.
    RedrawWindow(name, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    POINT on_screen = caret();
    ClientToScreen(name, &on_screen);
    RECT d;
    GetWindowRect(dlg, &d);
    // Samples 3 pixels below the caret's top, which is inside the bar and away from its end.
    EXPECT_EQ(pixel(dlg, on_screen.x - d.left, on_screen.y - d.top + 3), GetSysColor(COLOR_WINDOWTEXT));
    const RECT heard = drv.backend().caret().second;
    EXPECT_EQ(drv.backend().caret().first, name);
    EXPECT_EQ((POINT{heard.left, heard.top}), on_screen);
    EXPECT_GT(heard.bottom - heard.top, 8) << "as high as a line";

    drv.key("Left");
    EXPECT_EQ(caret().x, 1 + text_width(name, "a"));

    // A click just right of "abc" puts the caret after it.
    SetDlgItemText(dlg, kName, "abcdef");
    EXPECT_EQ(caret().x, 1) << "a new text puts the caret first";
    // The first 1 is the margin's start and the last puts the click one pixel past the boundary
    // after "c". That is nearest to offset 3, which the selection then confirms.
    drv.mouse_move(name, 1 + text_width(name, "abc") + 1, 4);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ(selection(kName), (std::pair<DWORD, DWORD>{3, 3}));
    EXPECT_EQ(caret().x, 1 + text_width(name, "abc"));

    // In a multi-line edit the caret goes down a line per line break.
    HWND notes = GetDlgItem(dlg, kNotes);
    SetFocus(notes);
    SetDlgItemText(dlg, kNotes, "ab\r\ncd");
    // Offset 6 is the end of the text: "ab" is 2 bytes, CR LF 2 and "cd" 2.
    SendMessage(notes, EM_SETSEL, 6, 6);
    ASSERT_EQ(detail::caret().window, notes) << "the caret went with the focus";
    TEXTMETRIC tm;
    HDC dc = GetDC(notes);
    SelectObject(dc, reinterpret_cast<HFONT>(SendMessage(notes, WM_GETFONT, 0, 0)));
    GetTextMetrics(dc, &tm);
    ReleaseDC(notes, dc);
    // Only "cd" counts for x, because each line starts again at the margin; y is one line height
    // down.
    EXPECT_EQ(caret(), (POINT{1 + text_width(notes, "cd"), tm.tmHeight}));

    // A button with the focus has no caret; the edit's bar is hidden with it.
    SetFocus(GetDlgItem(dlg, IDOK));
    POINT p;
    EXPECT_FALSE(GetCaretPos(&p));
    // An empty rectangle is how the backend learns that there is no caret any more.
    EXPECT_EQ(drv.backend().caret().second, (RECT{0, 0, 0, 0}));
}

// One step of undo: Ctrl+Z takes back the last change with its selection,
// and a second Ctrl+Z does it again.
TEST_F(EditTest, CtrlZTakesBackTheLastChangeAndASecondDoesItAgain) {
    HWND name = GetDlgItem(dlg, kName);
    // Each row sets a text, makes a change and names the text and selection expected after undoing
    // it. The changes are callables since some need several steps; they run in the loop while name
    // is still in scope.
    const struct {
        const char* what;
        const char* before;
        std::function<void()> change;
        const char* after;
        std::pair<DWORD, DWORD> undone_selection;
        const char* undone = nullptr; // the text before the change when null
    } cases[] = {
        {"a typed word is one step", "", [&] { drv.type(kName, "abc"); }, "abc", {0, 0}},
        {"typing over a selection",
         "hello",
         [&] {
             // Selects the whole "hello", so undo must bring back the text together with its
             // selection 0 to 5.
             SendMessage(name, EM_SETSEL, 0, -1);
             drv.chr("x");
             drv.pump();
         },
         "x",
         {0, 5}},
        {"typing elsewhere starts a step",
         "abc",
         [&] {
             // The "d" at 3 gives "abcd" and the "x" at 1 gives "axbcd". Moving the caret in
             // between splits the steps, so undo removes only the "x" and the result is not the
             // text before the change.
             SendMessage(name, EM_SETSEL, 3, 3);
             drv.chr("d");
             drv.pump();
             SendMessage(name, EM_SETSEL, 1, 1);
             drv.chr("x");
             drv.pump();
         },
         "axbcd",
         {1, 1},
         "abcd"},
        {"backspace",
         "abc",
         [&] {
             SendMessage(name, EM_SETSEL, 3, 3);
             drv.key("Backspace");
         },
         "ab",
         {3, 3}},
        {"paste",
         "ab",
         [&] {
             OpenClipboard(nullptr);
             EmptyClipboard();
             set_clipboard_text("12");
             CloseClipboard();
             SendMessage(name, EM_SETSEL, 2, 2);
             drv.key("Ctrl+V");
         },
         "ab12",
         {2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetFocus(name);
        // Setting the text also drops the undo step left by the previous row, so the rows do not
        // depend on each other.
        SetDlgItemText(dlg, kName, c.before);
        EXPECT_FALSE(SendMessage(name, EM_CANUNDO, 0, 0)) << "a new text leaves nothing to undo";
        c.change();
        ASSERT_EQ(drv.text(kName), c.after);
        EXPECT_TRUE(SendMessage(name, EM_CANUNDO, 0, 0));
        // Clears the notifications of the change itself; the count below is then the one EN_CHANGE
        // of the undo.
        g_commands.clear();
        drv.key("Ctrl+Z");
        EXPECT_EQ(drv.text(kName), c.undone ? c.undone : c.before);
        EXPECT_EQ(selection(kName), c.undone_selection);
        EXPECT_EQ(changes(kName).size(), 1u);
        drv.key("Ctrl+Z");
        EXPECT_EQ(drv.text(kName), c.after) << "undone again";
    }

    // Nothing to undo: a new text, a change that cannot be taken back, a
    // read-only edit.
    SetDlgItemText(dlg, kName, "kept");
    drv.key("Ctrl+Z");
    EXPECT_EQ(drv.text(kName), "kept");
    SendMessage(name, EM_SETSEL, 4, 4);
    drv.chr("s");
    drv.pump();
    // FALSE marks the replacement as one that cannot be undone. The step for the typed "s" is lost
    // with it, as undoing that against the changed text would no longer fit.
    SendMessage(name, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("!"));
    EXPECT_FALSE(SendMessage(name, EM_UNDO, 0, 0));
    EXPECT_EQ(drv.text(kName), "kepts!");
    SendDlgItemMessage(dlg, kShown, EM_SETSEL, 0, -1);
    SendDlgItemMessage(dlg, kShown, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("x"));
    EXPECT_FALSE(SendDlgItemMessage(dlg, kShown, EM_UNDO, 0, 0));
}

TEST_F(EditTest, TheCueShowsInGreyWhileTheFieldIsEmptyEnabledAndUnfocused) {
    HWND name = GetDlgItem(dlg, kName);
    // Counts the pixels in exactly the grey text colour within the edit's window rectangle, after
    // pumping so that pending painting is done.
    auto grey = [&](HWND edit) {
        drv.pump();
        RECT er, dr;
        GetWindowRect(edit, &er);
        GetWindowRect(dlg, &dr);
        int n = 0;
        for (int y = er.top; y < er.bottom; ++y)
            for (int x = er.left; x < er.right; ++x)
                n += pixel(dlg, x - dr.left, y - dr.top) == GetSysColor(COLOR_GRAYTEXT);
        return n;
    };
    SetFocus(GetDlgItem(dlg, IDOK));
    // The later counts are compared with this baseline and not with zero, so that the same grey in
    // the edit's frame would do no harm.
    const int plain = grey(name);
    // wParam is the flag for showing the cue while the edit has the focus; FALSE hides it then,
    // TRUE keeps it until there is text.
    ASSERT_TRUE(SendMessage(name, EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>("URL")));
    char back[16] = {};
    ASSERT_TRUE(SendMessage(name, EM_GETCUEBANNER, reinterpret_cast<WPARAM>(back), sizeof back));
    EXPECT_STREQ(back, "URL");
    EXPECT_GT(grey(name), plain) << "empty, unfocused and enabled: the cue";
    drv.type(kName, "a");
    EXPECT_EQ(grey(name), plain) << "typing hides it (and the flag is off while focused)";
    SetFocus(GetDlgItem(dlg, IDOK));
    EXPECT_EQ(grey(name), plain);
    SetFocus(name);
    drv.key("Backspace");
    SetFocus(GetDlgItem(dlg, IDOK));
    EXPECT_GT(grey(name), plain) << "the last character gone: the cue again";
    SetFocus(name);
    EXPECT_EQ(grey(name), plain) << "not while focused with the flag off";
    SendMessage(name, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>("URL"));
    EXPECT_GT(grey(name), plain) << "shown while focused with the flag on";

    HWND off = GetDlgItem(dlg, kOff);
    // Removes the text from the template first; otherwise the cue would be absent because of the
    // text and not because the field is disabled.
    SetWindowText(off, "");
    const int disabled = grey(off);
    SendMessage(off, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>("URL"));
    EXPECT_EQ(grey(off), disabled) << "a disabled field shows no cue";
    // A null cue takes the banner away, after which EM_GETCUEBANNER reports failure.
    SendMessage(name, EM_SETCUEBANNER, FALSE, 0);
    EXPECT_FALSE(SendMessage(name, EM_GETCUEBANNER, reinterpret_cast<WPARAM>(back), sizeof back));
}

} // namespace
} // namespace dialog_test
