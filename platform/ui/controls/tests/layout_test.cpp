/*
 * Checks the layout lint, which finds controls that overlap or reach outside their dialog, and the
 * replacement of a placeholder list box by another control. Each template is a small case whose
 * coordinates decide the expected faults; the order of its items counts too, as it sets the
 * z-order. Most cases compare the fault texts in full, while layouts that should pass go through
 * lint_layout. The replacement test reads place and font from the placeholder, creates the new
 * control behind it and only then destroys it.
 */
#include <gtest/gtest-spi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/controls/tests/dialog_fixture.h"

namespace dialog_test {
namespace {

enum : int { kCrowded = 202, kGrouped = 203 };

// A spans 5 to 45 and B 30 to 70 across, and they share the rows 10 to 19, so they overlap. C ends
// at 120 in a dialog 100 wide. D lies exactly on A but is not visible, so it adds no fault.
constexpr DialogItem kCrowdedItems[] = {
    {1, "Button", "A", 5, 5, 40, 14, WS_VISIBLE | BS_PUSHBUTTON},
    {2, "Button", "B", 30, 10, 40, 14, WS_VISIBLE | BS_PUSHBUTTON}, // over A
    {3, "Button", "C", 80, 5, 40, 14, WS_VISIBLE | BS_PUSHBUTTON},  // past the right edge
    {4, "Button", "D", 5, 5, 40, 14, BS_PUSHBUTTON},                // hidden: may sit anywhere
};

constexpr DialogTemplate kCrowdedTemplate{
    .id = kCrowded, .cx = 100, .cy = 40, .style = WS_POPUP, .caption = "Crowded", .items = kCrowdedItems};

// The check box lies wholly inside the group box. That is how group boxes are used, so the lint
// must not call it an overlap.
constexpr DialogItem kGroupedItems[] = {
    {1, "Button", "Group", 5, 5, 90, 30, WS_VISIBLE | BS_GROUPBOX},
    {2, "Button", "In the group", 10, 15, 60, 10, WS_VISIBLE | BS_AUTOCHECKBOX},
};

constexpr DialogTemplate kGroupedTemplate{
    .id = kGrouped, .cx = 100, .cy = 40, .style = WS_POPUP, .caption = "Grouped", .items = kGroupedItems};

TEST_F(DialogTest, LintLayoutFindsOverlapsAndControlsOutside) {
    static const bool registered =
        register_dialog(module(), &kCrowdedTemplate) && register_dialog(module(), &kGroupedTemplate);
    (void)registered;
    open(kCrowded);
    EXPECT_EQ((std::vector<std::string>{"controls 1 and 2 overlap", "control 3 reaches outside its dialog"}),
              drv.layout_faults());
    open(kGrouped);
    drv.lint_layout();
    open(kDialog);
    drv.lint_layout();
}

// The grip's id 0xE820 is 59424 in decimal, which is how it appears in the fault texts.
enum : int { kGripUnder = 206, kGripOver = 207, kGripUnclipped = 208, kGripId = 0xE820 };

// A button 7 units from the corner and a 17-pixel size grip in the corner.
constexpr DialogItem kGripUnderItems[] = {
    {IDCANCEL, "Button", "Cancel", 43, 19, 50, 14, WS_VISIBLE | BS_PUSHBUTTON},
    {kGripId, "ScrollBar", "", 89, 29, 11, 11, WS_VISIBLE | WS_CLIPSIBLINGS | SBS_SIZEGRIP},
};
// The same two rectangles with the grip listed first and therefore on top of the button.
constexpr DialogItem kGripOverItems[] = {
    {kGripId, "ScrollBar", "", 89, 29, 11, 11, WS_VISIBLE | WS_CLIPSIBLINGS | SBS_SIZEGRIP},
    {IDCANCEL, "Button", "Cancel", 43, 19, 50, 14, WS_VISIBLE | BS_PUSHBUTTON},
};
// The grip is below again but lacks WS_CLIPSIBLINGS, so it would paint across the button's corner.
constexpr DialogItem kGripUnclippedItems[] = {
    {IDCANCEL, "Button", "Cancel", 43, 19, 50, 14, WS_VISIBLE | BS_PUSHBUTTON},
    {kGripId, "ScrollBar", "", 89, 29, 11, 11, WS_VISIBLE | SBS_SIZEGRIP},
};
constexpr DialogTemplate kGripTemplates[] = {
    {.id = kGripUnder, .cx = 100, .cy = 40, .style = WS_POPUP, .caption = "Grip", .items = kGripUnderItems},
    {.id = kGripOver, .cx = 100, .cy = 40, .style = WS_POPUP, .caption = "Grip", .items = kGripOverItems},
    {.id = kGripUnclipped,
     .cx = 100,
     .cy = 40,
     .style = WS_POPUP,
     .caption = "Grip",
     .items = kGripUnclippedItems},
};

// A grip under a button and clipped by it leaves the button whole; one that
// paints over the button, or lies above the button, hides its corner.
TEST_F(DialogTest, ASizeGripMayLieUnderTheControlsAboveItWhenTheyClipIt) {
    // The lambda takes the template by reference because its address is registered; a copy would
    // be gone after the call. all_of stops at the first failure, which the assertion then reports.
    static const bool registered = std::ranges::all_of(
        kGripTemplates, [](const DialogTemplate& t) { return register_dialog(module(), &t) != FALSE; });
    ASSERT_TRUE(registered);
    const struct {
        int dialog;
        std::vector<std::string> faults;
    } cases[] = {
        {kGripUnder, {}},
        {kGripOver, {"controls 59424 and 2 overlap"}},
        {kGripUnclipped, {"controls 2 and 59424 overlap"}},
    };
    for (const auto& c : cases) {
        open(c.dialog);
        EXPECT_EQ(c.faults, drv.layout_faults()) << "dialog " << c.dialog;
    }
}

enum : int { kWithList = 204, kList = 60 };

constexpr DialogItem kListItems[] = {
    {kList, "ListBox", "", 5, 5, 60, 40, WS_VISIBLE | WS_TABSTOP | WS_GROUP},
    {IDOK, "Button", "OK", 70, 5, 40, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
};

constexpr DialogTemplate kListTemplate{
    .id = kWithList, .cx = 120, .cy = 50, .style = WS_POPUP, .caption = "List", .items = kListItems};

// The replacement a module makes: its own control in the placeholder's
// place, z-order and font.
TEST_F(DialogTest, AListBoxRowHoldsThePlaceOfTheModulesControl) {
    static const bool registered = register_dialog(module(), &kListTemplate);
    (void)registered;
    HWND dlg = open(kWithList);
    HWND holder = GetDlgItem(dlg, kList);
    ASSERT_NE(nullptr, holder);
    // The item's place and size as edges: 5 + 60 = 65 and 5 + 40 = 45. MapDialogRect turns these
    // dialog units into pixels for the dialog's font.
    RECT want{5, 5, 65, 45};
    MapDialogRect(dlg, &want);
    RECT got;
    GetWindowRect(holder, &got);
    POINT origin{0, 0};
    // The window rectangle is in screen coordinates while want is relative to the client area, so
    // the client origin is subtracted before comparing.
    ClientToScreen(dlg, &origin);
    EXPECT_EQ(want,
              (RECT{got.left - origin.x, got.top - origin.y, got.right - origin.x, got.bottom - origin.y}));
    const LRESULT font = SendMessage(holder, WM_GETFONT, 0, 0);
    EXPECT_EQ(SendMessage(dlg, WM_GETFONT, 0, 0), font);
    // Uses the next id, so that looking up kList below can tell whether the placeholder is really
    // gone.
    HWND mine = CreateWindowEx(0, "Static", "mine", WS_CHILD | WS_VISIBLE | WS_TABSTOP, want.left, want.top,
                               want.right - want.left, want.bottom - want.top, dlg,
                               reinterpret_cast<HMENU>(static_cast<intptr_t>(kList + 1)), nullptr, nullptr);
    // Puts the new control directly behind the placeholder in the z-order, which is also the tab
    // order. This needs the placeholder to be alive still, so it comes before DestroyWindow.
    SetWindowPos(mine, holder, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SendMessage(mine, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
    EXPECT_TRUE(DestroyWindow(holder));
    EXPECT_EQ(nullptr, GetDlgItem(dlg, kList));
    // OK is the last tab stop, so Tab wraps round to the first one, where the new control has
    // taken over the list box's place.
    SetFocus(GetDlgItem(dlg, IDOK));
    drv.key("Tab");
    EXPECT_EQ(mine, GetFocus());
    drv.lint_layout();
}

} // namespace
} // namespace dialog_test
