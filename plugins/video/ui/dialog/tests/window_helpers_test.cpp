// The shared window helpers on the headless backend: dialog units, the x
// clamp over two monitors, contrasting colours, a keyboard context menu's
// place over a list, column sizing, the fixed-pitch font, accelerator names
// and maps, and clipboard text with the clipboard free and held elsewhere.
#include <gtest/gtest.h>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/header.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/ui/window_dpi.h"
#include "plugins/video/core/ui/window_helpers.h"

namespace {

using ui::RECT;

// Works on windows made through the headless driver. The list is a child of the owner, so
// destroying the owner in TearDown takes the list with it.
class WindowHelpers : public ::testing::Test {
protected:
    // A report list at (100,100) on the screen, 300x200, columns of the
    // widths given, rows named by their index.
    ui::HWND list(std::initializer_list<int> widths, int rows) {
        // Both registrations come first, since creating a window needs its class; the list view
        // has one of its own.
        ui::register_controls();
        ui::detail::register_list_view();
        owner = ui::CreateWindowEx(0, "Static", "", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100, 300, 200, nullptr,
                                   nullptr, nullptr, nullptr);
        ui::HWND l = ui::CreateWindowEx(0, "SysListView32", "", ui::WS_CHILD | ui::WS_VISIBLE | ui::LVS_REPORT, 0, 0,
                                        300, 200, owner, nullptr, nullptr, nullptr);
        int i = 0;
        for (int w : widths) {
            ui::LVCOLUMN c;
            // The mask names the fields the list reads; a width or text without its flag would be
            // ignored.
            c.mask = ui::LVCF_WIDTH | ui::LVCF_TEXT;
            c.cx = w;
            // The column points into this string, so it has to live until SendMessage returns.
            std::string title = "C" + std::to_string(i);
            c.pszText = title.data();
            ui::SendMessage(l, ui::LVM_INSERTCOLUMN, static_cast<ui::WPARAM>(i++), reinterpret_cast<ui::LPARAM>(&c));
        }
        for (int r = 0; r < rows; ++r) {
            ui::LVITEM item;
            item.mask = ui::LVIF_TEXT;
            item.iItem = r;
            std::string text = "row " + std::to_string(r);
            item.pszText = text.data();
            ui::SendMessage(l, ui::LVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
        }
        drv.pump();
        return l;
    }
    int width(ui::HWND l, int column) {
        return static_cast<int>(ui::SendMessage(l, ui::LVM_GETCOLUMNWIDTH, static_cast<ui::WPARAM>(column), 0));
    }
    void TearDown() override {
        if (owner) ui::DestroyWindow(owner);
        // Back to 96 dpi, because the resolution test leaves other values behind when it stops
        // early.
        drv.backend().set_dpi(96);
    }

    ui::test::Driver drv;
    // Null unless the test made a window, in which case TearDown has nothing to destroy.
    ui::HWND owner = nullptr;
};

TEST_F(WindowHelpers, DialogUnitsFollowTheFontAndTheResolution) {
    // At 96 dpi a unit is two pixels times the ratio of the font's width to the GUI font's: 10 * 2
    // * 7 / 7 = 20. At 144 dpi this grows by 144 / 96 to 30, and a font twice as wide gives 40.
    DialogUnits equal{7, 14, 7, 14, 96};
    EXPECT_EQ(dialog_units_to_pixels_x(equal, 10), 20);
    EXPECT_EQ(dialog_units_to_pixels_y(equal, 8), 16);
    equal.dpi = 144;
    EXPECT_EQ(dialog_units_to_pixels_x(equal, 10), 30);
    const DialogUnits wider{7, 14, 14, 14, 96};
    EXPECT_EQ(dialog_units_to_pixels_x(wider, 10), 40);
    // No font widths: the system's dialog base units.
    const ui::SIZE base = ui::dialog_base_units(ui::DialogTemplate{});
    // Zero widths cannot form a ratio, so the base units serve instead: a quarter of their width
    // for a horizontal unit and an eighth of their height for a vertical one.
    const DialogUnits unread{0, 0, 0, 0, 96};
    EXPECT_EQ(dialog_units_to_pixels_x(unread, 10), static_cast<int>(base.cx * 10 * 0.25));
    EXPECT_EQ(dialog_units_to_pixels_y(unread, 8), static_cast<int>(base.cy * 8 * 0.125));

    DialogUnits measured;
    font_metrics_for_dialog(measured, nullptr, nullptr);
    EXPECT_GT(measured.gui_width, 0);
    EXPECT_EQ(measured.font_width, measured.gui_width) << "without a font the GUI font's";
    EXPECT_EQ(measured.dpi, 96);
    // The two widths are equal and their ratio is 1, so the result is 20 whatever the GUI font
    // measures.
    EXPECT_EQ(dialog_units_to_pixels_x(measured, 10), 20);
}

TEST_F(WindowHelpers, AKeyboardMenuOpensAtTheFocusedRowOrTheListsCentre) {
    ui::HWND l = list({100, 100}, 3);
    // (-1,-1) is what WM_CONTEXTMENU carries when the menu is opened from the keyboard.
    ui::POINT p{-1, -1};
    context_menu_point_default(l, p);
    // Half of the 300x200 list, in client coordinates; on the screen that is (250,200).
    ui::POINT centre{150, 100};
    ui::ClientToScreen(l, &centre);
    EXPECT_EQ(p.x, centre.x) << "no focused row";
    EXPECT_EQ(p.y, centre.y);

    ui::LVITEM focus;
    focus.stateMask = ui::LVIS_FOCUSED;
    focus.state = ui::LVIS_FOCUSED;
    ui::SendMessage(l, ui::LVM_SETITEMSTATE, 1, reinterpret_cast<ui::LPARAM>(&focus));
    // LVM_GETITEMRECT reads the wanted part from the left field, and 0 asks for the bounds of the
    // whole row.
    ui::RECT row{};
    ui::SendMessage(l, ui::LVM_GETITEMRECT, 1, reinterpret_cast<ui::LPARAM>(&row));
    // The call above has overwritten the point, so the keyboard mark is set again.
    p = {-1, -1};
    context_menu_point_default(l, p);
    // The lower left corner of the row, so the menu opens below it and does not cover it.
    ui::POINT corner{row.left, row.bottom};
    ui::ClientToScreen(l, &corner);
    EXPECT_EQ(p.x, corner.x);
    EXPECT_EQ(p.y, corner.y);

    ui::POINT mouse{500, 400};
    context_menu_point_default(l, mouse);
    EXPECT_EQ(mouse.x, 500) << "a point of the mouse stays";
}

TEST_F(WindowHelpers, ColumnsSizeToTheirContentAndTheFillColumnTakesTheRest) {
    ui::HWND l = list({200, 0, 30}, 2);
    CListColumnAutoSize sizing;
    sizing.attach(l, 0, false);
    EXPECT_EQ(width(l, 0), 200) << "nothing until asked";
    sizing.AutoSizeColumns();
    EXPECT_EQ(width(l, 1), 0) << "a hidden column stays hidden";
    // Sizing a last column to its header normally stretches it over the space left. With only
    // short texts in it, a width under 150 shows that this did not happen.
    EXPECT_LT(width(l, 2), 150) << "the last column is not stretched to the edge";
    EXPECT_GT(width(l, 2), 0);
    sizing.FillColumn();
    ui::RECT client{};
    ui::GetClientRect(l, &client);
    // The widths add up to exactly the client width, with the hidden column still counting as 0.
    EXPECT_EQ(width(l, 0) + width(l, 1) + width(l, 2), client.right);
}

TEST_F(WindowHelpers, TheFixedPitchFontIsACourierCopyOfTheBase) {
    ui::LOGFONT lf{};
    lf.lfHeight = -13;
    ui::HFONT base = ui::CreateFontIndirect(&lf);
    ui::HFONT slot = nullptr;
    util::MakeCourierFont(slot, base);
    ASSERT_NE(slot, nullptr);
    ui::LOGFONT got{};
    ASSERT_TRUE(ui::GetObject(slot, sizeof got, &got));
    EXPECT_STREQ(got.lfFaceName, "Courier New");
    EXPECT_EQ(got.lfHeight, -13);
    // The slot is an in and out parameter: it gives up the font it holds before a new one is
    // stored, and without a base it ends as null.
    util::MakeCourierFont(slot, nullptr);
    EXPECT_EQ(slot, nullptr) << "the old font deleted, nothing new";
    // The base font is only copied from and still belongs to the test.
    ui::DeleteObject(base);
}

TEST_F(WindowHelpers, TheClampKeepsXOnAMonitorAndElseTakesTheNearestWorkArea) {
    // Two monitors side by side, each with a work area 40 pixels shorter than the screen.
    drv.backend().set_monitors({ui::monitor{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, 96},
                                ui::monitor{RECT{1920, 0, 3200, 1024}, RECT{1920, 0, 3200, 984}, 96}});
    EXPECT_EQ(util::ClampToWorkArea(2500, 500), 2500) << "on the second monitor";
    EXPECT_EQ(util::ClampToWorkArea(-300, 500), 0) << "left of every monitor";
    // Beyond the last monitor the result is the right edge of its work area itself, 3200.
    EXPECT_EQ(util::ClampToWorkArea(3500, 100), 3200);
}

TEST_F(WindowHelpers, AnOwnedWindowIsCentredOnItsOwnerAndAnUnownedOneStays) {
    ui::register_controls();
    owner = ui::CreateWindowEx(0, "Static", "", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100, 300, 200, nullptr,
                               nullptr, nullptr, nullptr);
    const auto placed = [](ui::HWND w) {
        RECT r{};
        ui::GetWindowRect(w, &r);
        return r;
    };
    // For 100x50 the offset is half of what is left: 100 + (300 - 100) / 2 = 200 and 100 + (200 -
    // 50) / 2 = 175. For 500x400 it is negative, 100 - 100 = 0. Without an owner the window stays
    // at (7,9), where it was created.
    struct Case {
        ui::HWND owner;
        int cx, cy;
        RECT want;
    };
    const Case cases[] = {
        {owner, 100, 50, RECT{200, 175, 300, 225}},
        {owner, 301, 201, RECT{100, 100, 401, 301}}, // a pixel wider: the odd pixel goes right and down
        {owner, 500, 400, RECT{0, 0, 500, 400}},     // larger than its owner
        {nullptr, 100, 50, RECT{7, 9, 107, 59}},
    };
    for (const Case& c : cases) {
        ui::HWND w = ui::CreateWindowEx(0, "Static", "", ui::WS_POPUP, 7, 9, c.cx, c.cy, c.owner, nullptr,
                                        nullptr, nullptr);
        util::CentreOnOwner(w);
        EXPECT_EQ(placed(w), c.want) << c.cx << "x" << c.cy;
        ui::DestroyWindow(w);
    }
}

TEST_F(WindowHelpers, ContrastColours) {
    struct Case {
        ui::COLORREF in, out;
    };
    // White gets darker by 80 and black lighter by 80. The channels of the third colour rise by
    // 80, 40 and 40, so the step is not the same for every channel.
    const Case cases[] = {
        {ui::RGB(255, 255, 255), ui::RGB(175, 175, 175)},
        {ui::RGB(0, 0, 0), ui::RGB(80, 80, 80)},
        {ui::RGB(0, 120, 215), ui::RGB(80, 160, 255)},
    };
    for (const Case& c : cases) EXPECT_EQ(util::ContrastColor(c.in), c.out) << std::hex << c.in;
}

TEST_F(WindowHelpers, AcceleratorKeyNames) {
    struct Case {
        ui::BYTE flags;
        ui::WORD key;
        std::optional<std::string> name;
    };
    // F1 is virtual key 0x70, so 0x74 is F5 and 0x82 is F19. A key without a name gives no text at
    // all, not the modifiers alone, and without FVIRTKEY the key is taken as a character.
    const Case cases[] = {
        {ui::FVIRTKEY | ui::FCONTROL | ui::FSHIFT, 0x74, "Ctrl+Shift+F5"},
        {ui::FVIRTKEY | ui::FALT, static_cast<ui::WORD>(ui::VK_OEM_PERIOD), "Alt+Period"},
        {ui::FVIRTKEY | ui::FCONTROL, 'K', "Ctrl+K"},
        {ui::FVIRTKEY, static_cast<ui::WORD>(ui::VK_NEXT), "PgDown"},
        {ui::FVIRTKEY, 0x82, "F19"},
        {ui::FVIRTKEY | ui::FCONTROL, '/', std::nullopt},
        {ui::FCONTROL, '/', std::nullopt},
        {0, '7', "7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(util::AcceleratorKeyName({c.flags, c.key}), c.name) << c.key;
}

TEST_F(WindowHelpers, TheMapKeepsTheLaterEntryOfACommand) {
    const ui::ACCEL entries[] = {{ui::FVIRTKEY | ui::FCONTROL, 'O', 40},
                                 {ui::FVIRTKEY | ui::FCONTROL, 'S', 41},
                                 {ui::FVIRTKEY | ui::FALT, 'X', 40}};
    ui::HACCEL table = ui::CreateAcceleratorTable(entries, 3);
    ASSERT_NE(table, nullptr);
    // Command 40 occurs twice, so three entries give a map of two, in which Alt+X has replaced
    // Ctrl+O.
    const auto map = util::AcceleratorMap(table);
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at(40), (util::Accelerator{ui::FVIRTKEY | ui::FALT, 'X'}));
    EXPECT_EQ(map.at(41).key, 'S');
    ui::DestroyAcceleratorTable(table);
    // The handle for a table without entries may be null, hence the check before it is destroyed.
    // The map is empty in both cases.
    ui::HACCEL empty = ui::CreateAcceleratorTable(entries, 0);
    EXPECT_TRUE(util::AcceleratorMap(empty).empty());
    if (empty) ui::DestroyAcceleratorTable(empty);
    EXPECT_TRUE(util::AcceleratorMap(nullptr).empty());
}

TEST_F(WindowHelpers, ClipboardTextGoesOnUnlessTheClipboardIsHeld) {
    ASSERT_TRUE(SetClipboardText("ab"));
    // The clipboard has to be open for reading, and closed again before anyone else can open it.
    ASSERT_TRUE(ui::OpenClipboard(nullptr));
    EXPECT_EQ(ui::get_clipboard_text(), "ab");
    ui::CloseClipboard();

    ui::register_controls();
    ui::HWND holder = ui::CreateWindowEx(0, "Static", "", ui::WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                         nullptr);
    // While this window holds the clipboard the helper cannot open it. It answers false and leaves
    // the old text in place, as the read below shows.
    ASSERT_TRUE(ui::OpenClipboard(holder));
    EXPECT_FALSE(SetClipboardText("cd"));
    ui::CloseClipboard();
    ASSERT_TRUE(ui::OpenClipboard(nullptr));
    EXPECT_EQ(ui::get_clipboard_text(), "ab");
    ui::CloseClipboard();
    ui::DestroyWindow(holder);
}

// The resolution is read on the first call and then kept for ten seconds: a
// change shows only once more than 10 000 ms passed since the read.
TEST_F(WindowHelpers, TheResolutionIsReadAgainOnlyAfterTenSeconds) {
    // Made only for its owner window, whose resolution is asked for.
    list({100}, 0);
    WindowDpi dpi;
    drv.backend().set_dpi(120);
    EXPECT_EQ(dpi.Get(owner), 120) << "the first call reads";
    drv.backend().set_dpi(144);
    // Exactly 10,000 ms after the read the old value still holds; one more millisecond is needed.
    drv.advance(10000);
    EXPECT_EQ(dpi.Get(owner), 120) << "not again within 10 s";
    drv.advance(1);
    EXPECT_EQ(dpi.Get(owner), 144) << "again after 10,001 ms";
    drv.backend().set_dpi(96);
    drv.advance(5000);
    // Only 5,000 ms have passed since the second read, so the kept value is given even though the
    // call names no window.
    EXPECT_EQ(dpi.Get(nullptr), 144) << "the time counts from the last read";
    // 5,000 + 5,001 = 10,001 ms since the last read. The call in between did not start the time
    // again.
    drv.advance(5001);
    EXPECT_EQ(dpi.Get(nullptr), 96) << "a call without a window reads the screen's";
}

} // namespace
