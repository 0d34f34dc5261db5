// The status bar: parts, their texts and rectangles, the size grip, and
// following the parent's size.
#include "platform/ui/controls/common/status_bar.h"
#include "platform/ui/controls/tests/dialog_fixture.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/theme/icons.h"

namespace dialog_test {
namespace {

// Checks a status bar created from a dialog template through the messages a program sends it: the
// parts and their texts, the window text, its size and its icons. The fixture opens the dialog and
// keeps the bar's handle; rect_of asks the bar for a part's rectangle in the bar's client
// coordinates. Drawing is checked by turning such a rectangle into dialog coordinates and looking
// for text pixels in it, which needs a pump after the texts are set.
constexpr int kStatusDialog = 131;
constexpr int kStatus = 50;

// The item has no size or place of its own: the bar works them out from its parent. SBARS_SIZEGRIP
// makes the last part end before the grip.
constexpr DialogItem kStatusItems[] = {
    {kStatus, STATUSCLASSNAME, "", 0, 0, 0, 0, WS_VISIBLE | SBARS_SIZEGRIP},
};
constexpr DialogTemplate kStatusTemplate{.id = kStatusDialog,
                                         .cx = 240,
                                         .cy = 100,
                                         .style = WS_POPUP | WS_THICKFRAME,
                                         .caption = "Status",
                                         .items = kStatusItems};

class StatusBarTest : public DialogTest {
protected:
    StatusBarTest() {
        register_dialog(module(), &kStatusTemplate);
        dlg = open(kStatusDialog);
        bar = GetDlgItem(dlg, kStatus);
    }
    RECT rect_of(int part) {
        RECT r{};
        // A refused part fails the test here, and the zeroed rectangle is returned, so that
        // callers do not read garbage.
        EXPECT_TRUE(SendMessage(bar, SB_GETRECT, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(&r)));
        return r;
    }
    HWND dlg = nullptr;
    HWND bar = nullptr;
};

TEST_F(StatusBarTest, PartsHoldTheirTextsInTheirRectangles) {
    // These are right edges, not widths: the parts span 0 to 100, 100 to 200, and 200 to the end,
    // which -1 stands for.
    const int edges[] = {100, 200, -1};
    ASSERT_TRUE(SendMessage(bar, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges)));
    const char* texts[] = {"Playing", "44.1 kHz", "3:12"};
    for (int i = 0; i < 3; ++i)
        SendMessage(bar, SB_SETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(texts[i]));
    drv.pump();
    RECT client;
    GetClientRect(bar, &client);
    EXPECT_EQ(rect_of(0).left, 0);
    EXPECT_EQ(rect_of(0).right, 100);
    EXPECT_EQ(rect_of(1).left, 100);
    EXPECT_EQ(rect_of(1).right, 200);
    EXPECT_EQ(rect_of(2).left, 200);
    // The last part stops short of the grip.
    EXPECT_EQ(rect_of(2).right, client.right - client.bottom);
    // pixel reads from the dialog, while the parts are relative to the bar, so the offset between
    // the two windows is added to each sample.
    RECT b;
    GetWindowRect(bar, &b);
    RECT d;
    GetWindowRect(dlg, &d);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(drv.status_text(kStatus, i), texts[i]);
        // Some text pixel inside the part's rectangle.
        const RECT r = rect_of(i);
        const COLORREF face = GetSysColor(COLOR_BTNFACE);
        bool ink = false;
        // Looks at up to 37 columns from the part's left and stops at the first hit. The 3 pixels
        // kept off the edges, and the shadow and highlight colours ruled out below, keep a part's
        // border from passing for text.
        for (int x = r.left + 3; x < r.left + 40 && !ink; ++x) {
            for (int y = r.top + 3; y < r.bottom - 3 && !ink; ++y)
                ink = pixel(dlg, b.left - d.left + x, b.top - d.top + y) != face &&
                      pixel(dlg, b.left - d.left + x, b.top - d.top + y) != GetSysColor(COLOR_BTNSHADOW) &&
                      pixel(dlg, b.left - d.left + x, b.top - d.top + y) != GetSysColor(COLOR_BTNHIGHLIGHT);
        }
        EXPECT_TRUE(ink);
    }
    // Three parts take the indexes 0 to 2, so 3 is the first one refused.
    EXPECT_FALSE(SendMessage(bar, SB_SETTEXT, 3, reinterpret_cast<LPARAM>("none")));
}

// The window's text is the first part's: at creation and when set, and a
// new text raises the name change a reader follows; the same text raises none.
TEST_F(StatusBarTest, TheWindowTextIsTheFirstPartsText) {
    // A second bar is made directly, since the one from the template starts with an empty text and
    // could not show that a creation text reaches part 0.
    HWND made = CreateWindowEx(0, STATUSCLASSNAME, "Ready", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, dlg, nullptr,
                               nullptr, nullptr);
    ASSERT_TRUE(made);
    char text[32] = {};
    SendMessage(made, SB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, "Ready");
    // Empties the event queue, so that events raised by creating the bar do not count below.
    acc::take_events();
    SetWindowText(made, "Loaded 3 files");
    SetWindowText(made, "Loaded 3 files");
    SendMessage(made, SB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, "Loaded 3 files");
    std::vector<acc::win_event> named;
    // Other windows may raise events as well; only those of the new bar are kept.
    for (const acc::win_event& e : acc::take_events())
        if (e.hwnd == made) named.push_back(e);
    // Two SetWindowText calls with the same text must leave exactly one event, from the first
    // call.
    EXPECT_EQ(named, (std::vector<acc::win_event>{{EVENT_OBJECT_NAMECHANGE, made, OBJID_CLIENT, CHILDID_SELF}}));
    DestroyWindow(made);
}

TEST_F(StatusBarTest, TheBarFollowsItsParentsSizeAlongTheBottom) {
    SetWindowPos(dlg, nullptr, 0, 0, 500, 300, SWP_NOMOVE | SWP_NOZORDER);
    RECT client;
    GetClientRect(dlg, &client);
    // The bar realigns itself on WM_SIZE, so the test sends it as a parent does from its own size
    // handler.
    SendMessage(bar, WM_SIZE, 0, MAKELPARAM(client.right, client.bottom));
    RECT b;
    GetWindowRect(bar, &b);
    POINT bottom_right{b.right, b.bottom};
    // The bar's corner is in screen coordinates and the expected values are in the dialog's client
    // area, so it is converted before the comparison.
    ScreenToClient(dlg, &bottom_right);
    EXPECT_EQ(bottom_right.x, client.right);
    EXPECT_EQ(bottom_right.y, client.bottom);
    EXPECT_EQ(b.right - b.left, client.right);
}

TEST_F(StatusBarTest, IconsSetAndRead) {
    HICON icon = LoadIcon(nullptr, IDI_ASTERISK);
    EXPECT_TRUE(SendMessage(bar, SB_SETICON, 0, reinterpret_cast<LPARAM>(icon)));
    // The very handle that was set comes back. LoadIcon gives a shared system icon, which must not
    // be destroyed, so the test frees nothing.
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessage(bar, SB_GETICON, 0, 0)), icon);
    // No parts were set in this test, so index 5 is out of range and gives a null icon.
    EXPECT_EQ(SendMessage(bar, SB_GETICON, 5, 0), 0);
}

} // namespace
} // namespace dialog_test
