// The shared helpers: errors, metrics and fonts, command lines, word
// deletion in a real edit, header arrows and list-view shortcuts on the
// layer's controls, the parent's background under a child, the system's
// description and the sleep inhibitor on a private bus.
#include "uilib/win32_utils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "foundation/zcl/exceptions.h"
#include "platform/system/os_description.h"
#include "platform/system/sleep_inhibitor.h"
#include "platform/system/tests/support/fake_logind.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/views/header.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/last_error.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/testing/paint_fixture.h"

namespace {

using namespace ui;
using ui::test::PaintTest;

class Win32Utils : public PaintTest {
protected:
    // Runs before each test body, so that the control classes the tests name, such as "Edit" and
    // the header, exist when windows are created.
    Win32Utils() { register_controls(); }

    // A visible 300 x 200 popup to hold a test's controls. A failed creation is reported here, but
    // the null handle is still returned.
    HWND top() {
        HWND w = CreateWindowEx(0, ui::test::painting_class(), "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200,
                                nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(w, nullptr);
        return w;
    }
};

TEST_F(Win32Utils, LastErrorOfAnUnknownClassIsThrownAsENOENT) {
    // Cleared first, so the error thrown below must stem from the failed CreateWindowEx.
    SetLastError(0);
    EXPECT_EQ(nullptr,
              CreateWindowEx(0, "NoSuchClassHere", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
    try {
        raise_last_win32_error();
        // Reached only if nothing was thrown; an exception of another type escapes the handler and
        // fails the test as well.
        FAIL() << "returned";
    } catch (const exception_win32& e) {
        EXPECT_EQ(ENOENT, e.code());
        EXPECT_STREQ(std::strerror(ENOENT), e.what());
    }
}

// A negative height asks for a character height, a positive one for a cell height. The caller owns
// the font and has to delete it.
HFONT font_of_height(LONG height, LONG weight = FW_NORMAL) {
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfWeight = weight;
    std::strcpy(lf.lfFaceName, "DejaVu Sans");
    return CreateFontIndirect(&lf);
}

// GetObject returns the number of bytes it wrote, so the check also catches a handle that is not a
// font.
LOGFONT logfont(HFONT f) {
    LOGFONT lf;
    EXPECT_EQ(static_cast<int>(sizeof lf), GetObject(f, sizeof lf, &lf));
    return lf;
}

TEST_F(Win32Utils, ScaledFontHeightsRoundAwayFromZeroAndNeverReachZero) {
    struct row {
        LONG height;
        double factor;
        LONG expected;
    };
    // The products are -0.12, 0.48, 0 and -16.5. The first two would round to 0 and become -1 and
    // 1 instead, a height of 0 stays 0, and the half in -16.5 goes away from zero to -17.
    for (const row& r : {row{-12, 0.01, -1}, row{12, 0.04, 1}, row{0, 5.0, 0}, row{-11, 1.5, -17}}) {
        HFONT base = font_of_height(r.height);
        HFONT scaled = font_scale_copy(base, r.factor);
        ASSERT_NE(scaled, nullptr);
        EXPECT_EQ(r.expected, logfont(scaled).lfHeight) << r.height << " x " << r.factor;
        EXPECT_EQ(FW_NORMAL, logfont(scaled).lfWeight);
        DeleteObject(scaled);
        DeleteObject(base);
    }
    EXPECT_EQ(nullptr, font_scale_copy(nullptr, 2.0));
}

TEST_F(Win32Utils, EnlargedUiFontIsTheWindowsFontBoldAndThirtyPercentHigher) {
    HWND w = top();
    HWND label =
        CreateWindowEx(0, "Static", "x", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, w, nullptr, nullptr, nullptr);
    HFONT base = font_of_height(-11);
    // The enlarged font is derived from the one the window reports, so the label must have its
    // font before the call.
    SendMessage(label, WM_SETFONT, reinterpret_cast<WPARAM>(base), FALSE);
    HFONT big = ui_font_enlarged(label);
    ASSERT_NE(big, nullptr);
    // -11 x 1.3 = -14.3, which rounds to the nearest whole height, -14.
    EXPECT_EQ(-14, logfont(big).lfHeight);
    EXPECT_EQ(700, logfont(big).lfWeight);
    // The label goes before the fonts, because it still uses base. The enlarged font is a separate
    // object that the caller deletes too.
    DestroyWindow(label);
    DeleteObject(big);
    DeleteObject(base);
}

TEST_F(Win32Utils, DragThresholdScalesTheLayersMetricAndCountsZeroAsOne) {
    EXPECT_EQ((SIZE{4, 4}), drag_threshold(SIZE{96, 96}));
    EXPECT_EQ((SIZE{8, 8}), drag_threshold(SIZE{192, 192}));
    // The metrics are passed in here, so values the system would not report can be tried. Zero
    // counts as 1, and so does the negative one: -3 at 192 dpi gives 1 x 2 = 2, not 6.
    EXPECT_EQ((SIZE{1, 1}), drag_threshold_of(0, 0, SIZE{96, 96}));
    EXPECT_EQ((SIZE{2, 2}), drag_threshold_of(0, -3, SIZE{192, 192}));
}

TEST_F(Win32Utils, DpiOfWindowsAndScreenAndFontPixels) {
    HWND w = top();
    EXPECT_EQ(96, dpi_x_of_window(w));
    EXPECT_EQ(96, dpi_y_of_screen());
    // A null window is accepted and gives the screen's value.
    EXPECT_EQ((SIZE{96, 96}), dpi_of_window(nullptr));
    drv.backend().set_dpi(192);
    EXPECT_EQ((SIZE{192, 192}), dpi_of_window(w));
    // Put back before the font is measured, so that the rest of the test runs at 96 dpi.
    drv.backend().set_dpi(96);
    HFONT f = font_of_height(-20);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, f);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    // The DC is deleted while the font is still needed, but before DeleteObject: a font must not
    // be deleted while it is selected into a DC.
    DeleteDC(dc);
    EXPECT_EQ(tm.tmHeight, font_height_pixels(f));
    EXPECT_GE(font_height_pixels(f), 20);
    DeleteObject(f);
}

TEST(CmdlineSplit, TokensQuotesAndSpaces) {
    struct row {
        const char* text;
        std::vector<std::string> tokens;
    };
    // Quotes are dropped and keep their spaces inside the token, even in mid-word, where a"b c"d
    // becomes one token. A leading space yields an empty first token, trailing spaces yield none,
    // and an unclosed quote runs to the end of the text.
    const row rows[] = {
        {"a \"b c\" d", {"a", "b c", "d"}}, {" a", {"", "a"}},    {"", {}}, {"a  ", {"a"}},
        {"a\"b c\"d", {"ab cd"}},           {"\"open", {"open"}},
    };
    for (const row& r : rows) {
        // The old entry must be gone afterwards, even for the empty text: the function replaces
        // the vector's contents and does not append.
        std::vector<std::string> out{"left over"};
        cmdline_split(r.text, out);
        EXPECT_EQ(r.tokens, out) << "[" << r.text << "]";
    }
}

// The result is the index of the first match, or -1. Index 0 is the program and never matches, the
// name is passed without its slash, and the whole argument has to match, so "/xy" is not "x".
TEST(CmdlineSwitch, NeedsTheSlashAndSkipsTheProgram) {
    EXPECT_EQ(1, cmdline_find_switch({"prog", "/x", "/x"}, "x"));
    EXPECT_EQ(-1, cmdline_find_switch({"/x", "y"}, "x"));
    EXPECT_EQ(-1, cmdline_find_switch({"prog", "x"}, "x"));
    EXPECT_EQ(-1, cmdline_find_switch({"prog", "/xy"}, "x"));
    EXPECT_EQ(-1, cmdline_find_switch({"/x"}, "x"));
    EXPECT_TRUE(cmdline_has_switch({"prog", "a", "/hide"}, "hide"));
    EXPECT_FALSE(cmdline_has_switch({"prog"}, "hide"));
}

TEST_F(Win32Utils, DeleteWordBackwardAndForward) {
    HWND w = top();
    struct row {
        const char* text;
        int caret; // -1: the end
        bool forward;
        std::vector<std::string> after; // the text after each press
    };
    // Backward, a word goes together with the punctuation and space after it, so "alpha, " takes
    // one press. Forward, the first press stops before the comma, and the second takes the comma,
    // the space and "beta". The pair "\r\n" goes as one unit, and a tab is deleted without the
    // letter behind it.
    const row rows[] = {
        {"alpha, beta", -1, false, {"alpha, ", ""}},
        {"alpha, beta", 0, true, {", beta", ""}},
        {"a\r\n", -1, false, {"a", ""}},
        {"x\tb", 1, true, {"xb"}},
    };
    for (const row& r : rows) {
        HWND edit = CreateWindowEx(0, "Edit", r.text, WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 200, 20, w,
                                   nullptr, nullptr, nullptr);
        ASSERT_NE(edit, nullptr);
        const intptr_t at = r.caret < 0 ? static_cast<intptr_t>(std::strlen(r.text)) : r.caret;
        // Equal start and end place a bare caret. A real selection would make edit_delete_word do
        // nothing, as the next test shows.
        SendMessage(edit, EM_SETSEL, static_cast<WPARAM>(at), at);
        // The presses act on the same edit, each going on from the text and caret the one before
        // left.
        for (const std::string& expected : r.after) {
            edit_delete_word(edit, r.forward);
            EXPECT_EQ(expected, get_window_text(edit)) << r.text;
        }
        DestroyWindow(edit);
    }
}

TEST_F(Win32Utils, DeleteWordLeavesReadOnlyEditsAndSelectionsAlone) {
    HWND w = top();
    HWND ro = CreateWindowEx(0, "Edit", "alpha beta", WS_CHILD | ES_READONLY, 0, 0, 200, 20, w, nullptr,
                             nullptr, nullptr);
    // Position 10 is the end of the text, where a backward deletion would have "beta" to remove if
    // the edit were writable.
    SendMessage(ro, EM_SETSEL, 10, 10);
    edit_delete_word(ro, false);
    EXPECT_EQ("alpha beta", get_window_text(ro));
    HWND sel =
        CreateWindowEx(0, "Edit", "alpha beta", WS_CHILD, 0, 30, 200, 20, w, nullptr, nullptr, nullptr);
    SendMessage(sel, EM_SETSEL, 2, 6);
    edit_delete_word(sel, true);
    edit_delete_word(sel, false);
    EXPECT_EQ("alpha beta", get_window_text(sel));
}

// Counts the HDM_SETITEM messages that reach the header.
int g_set_items = 0;
// Passes every message on after counting, so the header still carries out the change that
// sort_flags reads back.
LRESULT count_set_items(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
    if (msg == HDM_SETITEM) ++g_set_items;
    return DefSubclassProc(hwnd, msg, wparam, lparam);
}

// Expects a header with three columns. The mask strips the other format bits, such as HDF_STRING,
// and leaves 0 for a column without an arrow.
std::vector<int> sort_flags(HWND header) {
    std::vector<int> out;
    for (int i = 0; i < 3; ++i) {
        HDITEM item;
        item.mask = HDI_FORMAT;
        SendMessage(header, HDM_GETITEM, i, reinterpret_cast<LPARAM>(&item));
        out.push_back(item.fmt & (HDF_SORTUP | HDF_SORTDOWN));
    }
    return out;
}

TEST_F(Win32Utils, HeaderSortIndicatorMarksOneColumnAndWritesOnlyChanges) {
    HWND w = top();
    HWND header =
        CreateWindowEx(0, WC_HEADER, "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 20, w, nullptr, nullptr, nullptr);
    ASSERT_NE(header, nullptr);
    for (int i = 0; i < 3; ++i) {
        std::string title = "c" + std::to_string(i);
        HDITEM item;
        item.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT;
        item.pszText = title.data();
        item.cxy = 80;
        // Column 0 starts with an arrow, so the first call below has one to take away as well as
        // one to set.
        item.fmt = HDF_STRING | (i == 0 ? HDF_SORTDOWN : 0);
        SendMessage(header, HDM_INSERTITEM, i, reinterpret_cast<LPARAM>(&item));
    }
    SetWindowSubclass(header, count_set_items, 1, 0);
    g_set_items = 0;
    header_set_sort_indicator(header, 1, true);
    EXPECT_EQ((std::vector<int>{0, HDF_SORTUP, 0}), sort_flags(header));
    EXPECT_EQ(2, g_set_items); // item 0 lost its arrow, item 1 gained one
    g_set_items = 0;
    header_set_sort_indicator(header, 1, true);
    // Repeating the same column and direction must send no HDM_SETITEM at all.
    EXPECT_EQ(0, g_set_items);
    header_set_sort_indicator(header, 1, false);
    EXPECT_EQ((std::vector<int>{0, HDF_SORTDOWN, 0}), sort_flags(header));
    // Neither index names a column, which means no arrow anywhere. Column 2 gets its arrow anew in
    // each pass, so there is always one to clear.
    for (int column : {-1, 7}) {
        header_set_sort_indicator(header, 2, true);
        header_set_sort_indicator(header, column, true);
        EXPECT_EQ((std::vector<int>{0, 0, 0}), sort_flags(header)) << column;
    }
    RemoveWindowSubclass(header, count_set_items, 1);
}

TEST_F(Win32Utils, ListViewShortcuts) {
    HWND w = top();
    HWND list = CreateWindowEx(0, WC_LISTVIEW, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 300, 150, w,
                               nullptr, nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(0, listview_insert_column(list, 0, "Name", 60));
    EXPECT_EQ(60, SendMessage(list, LVM_GETCOLUMNWIDTH, 0, 0)); // no dialog: the number as pixels
    // Index -1 appends, and the result is the new item's index. The insertion at 0 further down
    // pushes "one" to index 1, which is why the text set there replaces "one".
    EXPECT_EQ(0, listview_insert_item(list, -1, "one"));
    EXPECT_EQ(1, listview_insert_item(list, -1, "two"));
    EXPECT_EQ(2, listview_insert_item(list, -1, "x"));
    EXPECT_EQ(0, listview_insert_item(list, 0, "first"));
    EXPECT_TRUE(listview_set_item_text(list, 1, 0, "uno"));
    // There are four items, so index 9 does not exist and the call reports failure.
    EXPECT_FALSE(listview_set_item_text(list, 9, 0, "nine"));
    char buffer[32] = {};
    LVITEM item;
    item.iSubItem = 0;
    item.pszText = buffer;
    item.cchTextMax = sizeof buffer;
    SendMessage(list, LVM_GETITEMTEXT, 1, reinterpret_cast<LPARAM>(&item));
    EXPECT_STREQ("uno", buffer);
}

TEST_F(Win32Utils, MenuDefaultItemKeepsTheOtherStateBits) {
    HMENU menu = CreatePopupMenu();
    AppendMenu(menu, MF_STRING, 10, "Open");
    AppendMenu(menu, MF_STRING | MF_CHECKED, 11, "Loop");
    menu_item_set_default(menu, 11);
    MENUITEMINFO info;
    info.fMask = MIIM_STATE;
    ASSERT_TRUE(GetMenuItemInfo(menu, 11, FALSE, &info));
    EXPECT_EQ(MFS_DEFAULT | MFS_CHECKED, info.fState);
    // Cleared so that the bits read for item 11 cannot pass for those of item 10.
    info.fState = 0;
    GetMenuItemInfo(menu, 10, FALSE, &info);
    EXPECT_EQ(0u, info.fState & MFS_DEFAULT);
    DestroyMenu(menu);
}

// A parent that erases with a vertical gradient over its whole client area.
LRESULT gradient_parent(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_ERASEBKGND) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        TRIVERTEX v[2];
        // Red at the top edge and blue at the bottom, so the colour depends on the height alone.
        // Pixels in one row match whatever their column, and a background drawn at the wrong
        // vertical offset shows as a different colour.
        v[0].x = rc.left;
        v[0].y = rc.top;
        v[0].Red = 0xFF00;
        v[1].x = rc.right;
        v[1].y = rc.bottom;
        v[1].Blue = 0xFF00;
        GRADIENT_RECT g{0, 1};
        GradientFill(reinterpret_cast<HDC>(wparam), v, 2, &g, 1, GRADIENT_FILL_RECT_V);
        // Tells the caller that the background is erased, so no default fill follows.
        return 1;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

TEST_F(Win32Utils, ParentBackgroundLinesUpUnderTheChildAndTheDcComesBackAsItWas) {
    WNDCLASS wc;
    wc.lpfnWndProc = gradient_parent;
    wc.lpszClassName = "UiLibGradientParent";
    RegisterClass(&wc);
    HWND parent = CreateWindowEx(0, "UiLibGradientParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 200, nullptr,
                                 nullptr, nullptr, nullptr);
    drv.pump();
    // Read before the child exists, at the point its top left corner will cover.
    const COLORREF under = pixel(parent, 10, 120);
    HWND child = window(10, 120, 30, 30, WS_CHILD | WS_VISIBLE, parent);
    drv.pump();
    HDC dc = GetDC(child);
    RECT clip_before, clip_after;
    GetClipBox(dc, &clip_before);
    // The parent paints from its own origin, so the DC has to be shifted for the call. Without the
    // shift the child's top row would get the colour of the parent's row 0 instead of row 120.
    EXPECT_EQ(1, erase_with_parent_background(child, parent, dc));
    GetClipBox(dc, &clip_after);
    EXPECT_EQ(clip_before, clip_after);
    // Logical (0, 0) mapping to device (0, 0) shows that the shift has been undone; the clip box
    // is compared for the same reason.
    POINT p{0, 0};
    LPtoDP(dc, &p, 1);
    EXPECT_EQ((POINT{0, 0}), p);
    ReleaseDC(child, dc);
    EXPECT_EQ(under, pixel(parent, 10, 120));
    EXPECT_EQ(pixel(parent, 10, 149), pixel(parent, 9, 149)); // the gradient runs on under the child
    // Row 149 is the child's last (120 + 30 - 1). Its first and last rows must differ, so a single
    // flat colour would not pass.
    EXPECT_NE(pixel(parent, 10, 120), pixel(parent, 10, 149));
}

TEST_F(Win32Utils, ParentBackgroundSubclassAnswersEraseForTheChild) {
    WNDCLASS wc;
    wc.lpfnWndProc = gradient_parent;
    wc.lpszClassName = "UiLibGradientParent";
    RegisterClass(&wc);
    HWND parent = CreateWindowEx(0, "UiLibGradientParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 200, nullptr,
                                 nullptr, nullptr, nullptr);
    HWND child = window(20, 60, 30, 30, WS_CHILD | WS_VISIBLE, parent);
    // The parent travels as the subclass's reference data, which tells the procedure whose
    // background to fetch.
    SetWindowSubclass(child, parent_background_subclass, 1, reinterpret_cast<DWORD_PTR>(parent));
    InvalidateRect(parent, nullptr, TRUE);
    drv.pump();
    // Column 19 is the last one outside the child, column 20 its first, and both pixels lie in the
    // same row of the gradient.
    const COLORREF left = pixel(parent, 19, 70);
    const COLORREF inside = pixel(parent, 20, 70);
    EXPECT_EQ(left, inside); // not the class's white
    EXPECT_NE(RGB(255, 255, 255), inside);
}

TEST(SystemDescription, NativeSystemAndTheCrashLogsLine) {
    EXPECT_FALSE(wine_detect());
    EXPECT_EQ(0xFFFFFFFFu, win10_build_number());
    // The description is appended to whatever the text already holds, so this start must survive
    // the call.
    system_description_text() = "System: ";
    os_description();
    EXPECT_EQ("System: " + platform::describe_this_os(), system_description_text());
    // The comparison above would also hold for an empty description; this one demands some text
    // after the prefix.
    EXPECT_GT(system_description_text().size(), std::string("System: ").size());
}

// Each case names the system bus it talks to. The process keeps its
// connection once opened: it is opened again from the case's address, and
// dropped at the case's end.
class PowerRequest : public ::testing::Test {
protected:
    // The variable has to be set before the connection is reopened, because the address is read
    // when connecting. In the other order the process would talk to the previous bus.
    static void use_system_bus(const std::string& address) {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        platform::reopen_system_bus();
    }
    // Only the connection is dropped; the environment variable keeps its value, so each case has
    // to call use_system_bus itself.
    ~PowerRequest() override { platform::reopen_system_bus(); }
};

TEST_F(PowerRequest, TakesOneInhibitorForTwoSetsAndLetsItGo) {
    logind_test::private_bus bus;
    ASSERT_GT(bus.pid, 0);
    logind_test::fake_logind logind(bus.address());
    ASSERT_TRUE(logind.ready);
    // The private bus and the fake service must be running by now, since the request below looks
    // for logind on this address.
    use_system_bus(bus.address());
    power_request request("tamberlyne: Converting");
    request.set(true);
    request.set(true);
    EXPECT_TRUE(request.is_on());
    // The fields are those of logind's Inhibit call: what, who, why and mode. A single entry
    // proves that the second set(true) took no further lock.
    EXPECT_EQ((std::vector<std::string>{"sleep|tamberlyne|tamberlyne: Converting|block"}), logind.calls());
    request.set(false);
    EXPECT_TRUE(logind.released(0));
}

TEST_F(PowerRequest, WithoutABusStaysSilent) {
    use_system_bus("unix:path=/nonexistent/tamberlyne-no-bus");
    // Both captures enclose the block, so output from the request's destructor would be caught as
    // well.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    {
        power_request request("tamberlyne: nothing");
        request.set(true);
        // The state tells what was asked for, not whether a lock was obtained: it is on even
        // though no bus answers.
        EXPECT_TRUE(request.is_on());
        request.set(false);
    }
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

} // namespace
