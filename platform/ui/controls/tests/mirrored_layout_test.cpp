// Dialogs laid out from the right (WS_EX_LAYOUTRTL): controls show
// mirrored in place, clicks find them where they show, and what they draw
// is not mirrored.
#include "platform/ui/controls/tests/dialog_fixture.h"

namespace dialog_test {
namespace {

// Opens one and the same button in a mirrored and an unmirrored dialog and checks places, hit
// tests, coordinate mapping and drawing. Most checks work in screen coordinates and count from
// d.left + client.right, the dialog's right edge, where a mirrored client area has its origin.
// Both templates share kOkItems, so the drawing test can lay any difference in pixels to the
// layout. The fixture registers both templates, and a test then opens the dialogs it needs.
enum : int { kMirrored = 212, kUnmirrored = 213 };

constexpr DialogItem kOkItems[] = {
    {IDOK, "Button", "OK", 7, 7, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
};

// A bare WS_POPUP has neither border nor title bar, so the window and client rectangles coincide.
// The tests depend on this when they add client.right to the window's left edge.
constexpr DialogTemplate kMirroredTemplate{.id = kMirrored,
                                           .cx = 200,
                                           .cy = 100,
                                           .style = WS_POPUP | DS_SETFONT,
                                           .ex_style = WS_EX_LAYOUTRTL,
                                           .caption = "Mirrored",
                                           .font = "MS Shell Dlg",
                                           .point_size = 8,
                                           .items = kOkItems};
constexpr DialogTemplate kUnmirroredTemplate{.id = kUnmirrored,
                                             .cx = 200,
                                             .cy = 100,
                                             .style = WS_POPUP | DS_SETFONT,
                                             .caption = "Unmirrored",
                                             .font = "MS Shell Dlg",
                                             .point_size = 8,
                                             .items = kOkItems};

// The fixture is built anew for each test, but the static's initializer runs once in the process,
// so the templates are registered a single time.
void register_mirrored() {
    static const bool done =
        register_dialog(module(), &kMirroredTemplate) && register_dialog(module(), &kUnmirroredTemplate);
    (void)done;
}

RECT window_rect(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return r;
}

class MirroredLayout : public DialogTest {
protected:
    MirroredLayout() { register_mirrored(); }
};

TEST_F(MirroredLayout, AControlShowsAtTheRightEdgeAndIsClickedWhereItShows) {
    HWND dlg = open(kMirrored);
    HWND ok = GetDlgItem(dlg, IDOK);
    // The template's place as edges, in dialog units: 7 + 50 = 57 and 7 + 14 = 21. MapDialogRect
    // turns them into pixels for the dialog's font.
    RECT client, units{7, 7, 57, 21};
    GetClientRect(dlg, &client);
    MapDialogRect(dlg, &units);
    POINT origin{0, 0};
    // The client origin is the right edge.
    ClientToScreen(dlg, &origin);
    const RECT d = window_rect(dlg);
    EXPECT_EQ(d.left + client.right, origin.x);
    const RECT shown = window_rect(ok);
    // Mirroring swaps the sides: the right edge of the template's place gives the shown left edge.
    // In a client area 300 wide, a button from 10 to 85 shows from 215 to 290, still 75 wide.
    EXPECT_EQ((RECT{d.left + client.right - units.right, d.top + units.top,
                    d.left + client.right - units.left, d.top + units.bottom}),
              shown)
        << "a child at x with width w shows at client width - x - w";
    // Its place in the dialog's coordinates is the one the template gave.
    POINT corners[2] = {{shown.left, shown.top}, {shown.right, shown.bottom}};
    // A count of two makes MapWindowPoints treat the points as a rectangle and put left and right
    // back in order. Mapped one by one, the shown left corner would come out as the larger x.
    MapWindowPoints(nullptr, dlg, corners, 2);
    EXPECT_EQ((RECT{units.left, units.top, units.right, units.bottom}),
              (RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y}));
    EXPECT_EQ(ok, WindowFromPoint(POINT{(shown.left + shown.right) / 2, (shown.top + shown.bottom) / 2}));
    EXPECT_EQ(dlg, WindowFromPoint(POINT{d.left + units.left + 2, d.top + units.top + 2}))
        << "nothing is left where the template's unmirrored place would be";

    g_commands.clear();
    drv.click(IDOK);
    EXPECT_EQ((std::vector<command>{{IDOK, BN_CLICKED}}), g_commands);
}

TEST_F(MirroredLayout, ChildrenTakeTheLayoutUnlessToldNot) {
    HWND dlg = open(kMirrored);
    EXPECT_TRUE(GetWindowLongPtr(GetDlgItem(dlg, IDOK), GWL_EXSTYLE) & WS_EX_LAYOUTRTL);
    HWND inheriting =
        CreateWindowEx(0, "Static", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, dlg, nullptr, nullptr, nullptr);
    // WS_EX_NOINHERITLAYOUT keeps the parent's layout from being passed on at creation; the other
    // child differs only in lacking it.
    HWND own = CreateWindowEx(WS_EX_NOINHERITLAYOUT, "Static", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, dlg,
                              nullptr, nullptr, nullptr);
    EXPECT_TRUE(GetWindowLongPtr(inheriting, GWL_EXSTYLE) & WS_EX_LAYOUTRTL);
    EXPECT_FALSE(GetWindowLongPtr(own, GWL_EXSTYLE) & WS_EX_LAYOUTRTL);
    // Both stand at the right edge of the mirrored dialog; the second's own
    // coordinates run left to right.
    const RECT d = window_rect(dlg);
    RECT client;
    GetClientRect(dlg, &client);
    // The parent's layout decides where a child stands, whatever the child's own is: x = 0 and
    // width 10 put its left edge 10 from the right.
    EXPECT_EQ(d.left + client.right - 10, window_rect(own).left);
    POINT p{0, 0};
    ClientToScreen(own, &p);
    EXPECT_EQ(window_rect(own).left, p.x);
    // ClientToScreen wrote its result into p, so the origin has to be set again.
    p = POINT{0, 0};
    ClientToScreen(inheriting, &p);
    EXPECT_EQ(window_rect(inheriting).right, p.x);
}

TEST_F(MirroredLayout, AMirroredChildInsideAMirroredChildAddsUp) {
    HWND dlg = open(kMirrored);
    HWND outer = CreateWindowEx(0, "Static", "", WS_CHILD | WS_VISIBLE, 20, 30, 100, 50, dlg, nullptr,
                                nullptr, nullptr);
    // For a child window the menu argument carries the control's id, here 77.
    HWND inner = CreateWindowEx(0, "Button", "In", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 5, 30, 20,
                                outer, reinterpret_cast<HMENU>(static_cast<uintptr_t>(77)), nullptr, nullptr);
    ASSERT_TRUE(GetWindowLongPtr(inner, GWL_EXSTYLE) & WS_EX_LAYOUTRTL);
    const RECT d = window_rect(dlg);
    RECT client;
    GetClientRect(dlg, &client);
    const RECT o = window_rect(outer);
    // x = 20 plus the width of 100 puts the left edge 120 from the dialog's right edge.
    EXPECT_EQ(d.left + client.right - 120, o.left);
    // Inside the outer one, the inner stands 10 from its right edge.
    EXPECT_EQ((RECT{o.right - 40, o.top + 5, o.right - 10, o.top + 25}), window_rect(inner));
    // Both windows count from their right edges, so the offsets add up and the two mirrorings
    // don't cancel: x runs from 20 + 10 = 30 to 20 + 40 = 60.
    POINT corners[2] = {{0, 0}, {30, 20}};
    MapWindowPoints(inner, dlg, corners, 2);
    // In the dialog's coordinates (from its right edge).
    EXPECT_EQ((RECT{20 + 10, 30 + 5, 20 + 40, 30 + 25}),
              (RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y}));
    const RECT i = window_rect(inner);
    EXPECT_EQ(inner, WindowFromPoint(POINT{(i.left + i.right) / 2, (i.top + i.bottom) / 2}));
}

TEST_F(MirroredLayout, ControlsDrawTheirTextUnmirroredInTheirMirroredPlaces) {
    // The OK button's pixels and its place from the dialog's left edge, each
    // dialog in turn the active one (so that both buttons have the focus).
    struct drawn {
        std::vector<COLORREF> pixels;
        LONG left = 0;
        int dark = 0;
    };
    // Opens a dialog, copies the button's pixels and destroys the dialog before returning, so the
    // next one opened can be active and its button focused in the same way.
    auto draw = [&](int id) {
        HWND dlg = open(id);
        drv.pump();
        drv.snapshot(dlg, id == kMirrored ? "MirroredLayout.Mirrored" : "MirroredLayout.Unmirrored");
        const RECT b = window_rect(GetDlgItem(dlg, IDOK)), d = window_rect(dlg);
        drawn out;
        out.left = b.left - d.left;
        // Pixels are taken row by row from the button's own top left corner, so equal indexes mean
        // equal places in both buttons wherever they stand.
        for (int y = b.top; y < b.bottom; ++y) {
            for (int x = b.left; x < b.right; ++x) {
                out.pixels.push_back(pixel(dlg, x - d.left, y - d.top));
                // A pixel counts as dark by its red part alone, when that is below 80.
                out.dark += GetRValue(out.pixels.back()) < 80;
            }
        }
        DestroyWindow(dlg);
        drv.pump();
        return out;
    };
    const drawn plain = draw(kUnmirrored);
    const drawn mirrored = draw(kMirrored);
    // Without this check, equal pixels could also mean that the dialog was not mirrored at all.
    EXPECT_NE(plain.left, mirrored.left) << "the button moved";
    // Keeps two blank buttons from passing as equal.
    EXPECT_GT(plain.dark, 10) << "the button's text and edge are drawn";
    // Has to stop the test on a mismatch, since the loop below indexes both vectors by the first
    // one's size.
    ASSERT_EQ(plain.pixels.size(), mirrored.pixels.size());
    int differing = 0;
    for (size_t i = 0; i < plain.pixels.size(); ++i)
        differing += plain.pixels[i] != mirrored.pixels[i];
    EXPECT_EQ(0, differing) << "the button draws as it does left to right: its text is not mirrored";
}

} // namespace
} // namespace dialog_test
