// Windows of a program without a display: painted as ever, their pixels kept
// nowhere.
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/testing/paint_fixture.h"

namespace {

using namespace ui;

class Displayless : public ::testing::Test {
protected:
    ~Displayless() override { test::painters().clear(); }
    test::Driver drv{1'000'000, false};
};

TEST_F(Displayless, WindowsArePaintedAndMeasureTextButKeepNoPixels) {
    HWND w = CreateWindowEx(0, test::painting_class(), "", WS_POPUP | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                            nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    int paints = 0;
    test::painters()[w] = [&paints](HWND, HDC dc, const PAINTSTRUCT&) {
        ++paints;
        RECT band{0, 0, 50, 20};
        FillRect(dc, &band, GetSysColorBrush(COLOR_HIGHLIGHT));
        RECT text{0, 20, 200, 40};
        DrawText(dc, "Now playing", -1, &text, DT_LEFT | DT_SINGLELINE);
        // Double-buffered, as the views paint: the bitmap holds pixels of
        // its own, and copying it onto the window copies nothing.
        HDC mem = CreateCompatibleDC(dc);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, 20, 10);
        HGDIOBJ old = SelectObject(mem, bitmap);
        RECT all{0, 0, 20, 10};
        FillRect(mem, &all, GetSysColorBrush(COLOR_BTNFACE));
        BitBlt(dc, 60, 0, 20, 10, mem, 0, 0, SRCCOPY);
        BitBlt(mem, 0, 0, 20, 10, dc, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteObject(bitmap);
        DeleteDC(mem);
    };
    drv.pump();
    EXPECT_EQ(paints, 1);
    const headless_backend::shown* shown = drv.backend().find(w);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->visible);
    EXPECT_EQ(shown->rect, (RECT{10, 10, 210, 110}));
    EXPECT_EQ(shown->pixels, nullptr);

    SetWindowPos(w, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
    drv.pump();
    EXPECT_GT(paints, 1) << "the uncovered part is painted";
    EXPECT_EQ(drv.backend().store(w), nullptr);

    HDC dc = GetDC(w);
    SIZE size{};
    EXPECT_TRUE(GetTextExtentPoint32(dc, "Now playing", 11, &size));
    EXPECT_GT(size.cx, 0);
    EXPECT_GT(size.cy, 0);
    ReleaseDC(w, dc);
    DestroyWindow(w);
}

} // namespace
