// Handles that name nothing, objects still in use, DCs that have ended, and
// calls from the wrong thread: each gets its failure value and draws nothing.
#include <future>
#include <stdexcept>
#include <thread>

#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdiplus.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/testing/paint_fixture.h"

namespace {

using namespace ui;
using ui::test::PaintTest;

// Runs one battery of GDI calls against DCs that are null, deleted, ended or of the wrong kind,
// and checks return values and window pixels together. The tests differ in how they come by a dead
// handle: deleting it, keeping it past the end of a paint, releasing it, or destroying its window.
// Others try objects that are gone or still selected, bad save levels and calls from a second
// thread. The last test needs no window and checks the rounding and overflow of MulDiv.
constexpr COLORREF white = RGB(255, 255, 255);

class BadGdiInput : public PaintTest {
protected:
    // The pump lets the window finish its first paint, so that pixels counted later come from the
    // calls under test.
    void SetUp() override {
        w = window(0, 0, 40, 40);
        drv.pump();
    }
    // Every drawing and query call with dc; true when all failed and the
    // window is still white.
    void expect_refused(HDC dc, const char* what) {
        // The arguments here are valid in themselves, leaving dc as the one reason for a call to
        // fail.
        RECT r{0, 0, 40, 40};
        RECT text_rect = r;
        SIZE size{};
        TEXTMETRIC tm;
        TRIVERTEX v[2];
        v[1].x = 40;
        v[1].y = 40;
        GRADIENT_RECT g{0, 1};
        HBRUSH brush = GetSysColorBrush(COLOR_HIGHLIGHT);
        EXPECT_EQ(FillRect(dc, &r, brush), 0) << what;
        EXPECT_EQ(FrameRect(dc, &r, brush), 0) << what;
        EXPECT_FALSE(DrawFocusRect(dc, &r)) << what;
        EXPECT_FALSE(GradientFill(dc, v, 2, &g, 1, GRADIENT_FILL_RECT_V)) << what;
        EXPECT_EQ(DrawText(dc, "x", -1, &text_rect, DT_SINGLELINE), 0) << what;
        EXPECT_FALSE(ExtTextOut(dc, 0, 0, ETO_OPAQUE, &r, "x", 1, nullptr)) << what;
        EXPECT_FALSE(GetTextExtentPoint32(dc, "x", 1, &size)) << what;
        EXPECT_FALSE(GetTextMetrics(dc, &tm)) << what;
        EXPECT_EQ(SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT)), nullptr) << what;
        EXPECT_EQ(SetTextColor(dc, 0), CLR_INVALID) << what;
        EXPECT_EQ(SetBkColor(dc, 0), CLR_INVALID) << what;
        EXPECT_EQ(SetBkMode(dc, TRANSPARENT), 0) << what;
        EXPECT_EQ(SaveDC(dc), 0) << what;
        EXPECT_FALSE(RestoreDC(dc, -1)) << what;
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 0) << what;
        // With null this call succeeds by design, so the null row has to skip it.
        if (dc) { // null: compatible with the screen
            EXPECT_EQ(CreateCompatibleDC(dc), nullptr) << what;
        }
        EXPECT_EQ(CreateCompatibleBitmap(dc, 4, 4), nullptr) << what;
        // The source is a live DC, so a refusal must come from the destination. Making it now also
        // matters for the deleted handle: if its value were given out again here, dc would name a
        // living DC.
        HDC mem = CreateCompatibleDC(nullptr);
        EXPECT_FALSE(BitBlt(dc, 0, 0, 4, 4, mem, 0, 0, SRCCOPY)) << what;
        DeleteDC(mem);
        Gdiplus::Graphics g_plus(dc);
        Gdiplus::Pen pen(Gdiplus::Color(255, 0, 0), 1.5f);
        // A constructor returns no status, so a Graphics made on a dead DC shows its failure at
        // the first drawing call.
        EXPECT_NE(g_plus.DrawLine(&pen, 0, 0, 20, 10), Gdiplus::Ok) << what;
        // 1600 is 40 by 40, the whole client area; a single changed pixel fails the test.
        EXPECT_EQ(count(w, RECT{0, 0, 40, 40}, white), 1600) << what;
    }

    HWND w = nullptr;
};

TEST_F(BadGdiInput, DcsThatNameNothingAreRefused) {
    HDC deleted = CreateCompatibleDC(nullptr);
    DeleteDC(deleted);
    // The rows cover different ways to be wrong: no handle, one that was valid once, one that no
    // call returned, and a live handle to another kind of object.
    const std::pair<HDC, const char*> rows[] = {
        {nullptr, "null"},
        {deleted, "deleted"},
        {reinterpret_cast<HDC>(static_cast<uintptr_t>(0x7777770001)), "never issued"},
        {reinterpret_cast<HDC>(GetStockObject(DEFAULT_GUI_FONT)), "a font as a DC"},
    };
    for (const auto& [dc, what] : rows)
        expect_refused(dc, what);
}

// The painter only stores its DC and draws nothing, so the window is still white when the checks
// count pixels. The second ReleaseDC of the same handle must report 0, as the first one already
// ended it.
TEST_F(BadGdiInput, PaintDcAfterEndPaintAndWindowDcAfterReleaseAreRefused) {
    HDC kept = nullptr;
    ui::test::painters()[w] = [&](HWND, HDC dc, const PAINTSTRUCT&) { kept = dc; };
    InvalidateRect(w, nullptr, FALSE);
    drv.pump();
    // Shows that the painter ran; otherwise the next check would merely repeat the null case.
    ASSERT_NE(kept, nullptr);
    expect_refused(kept, "after EndPaint");
    HDC dc = GetDC(w);
    EXPECT_EQ(ReleaseDC(w, dc), 1);
    expect_refused(dc, "after ReleaseDC");
    EXPECT_EQ(ReleaseDC(w, dc), 0);
}

// Objects are created and deleted first, so the handles were once valid. The DC is live
// throughout, which makes the object the reason for each refusal up to the bitmap checks.
TEST_F(BadGdiInput, ObjectsThatNameNothingAreRefused) {
    HBRUSH gone_brush = CreateSolidBrush(RGB(255, 0, 0));
    DeleteObject(gone_brush);
    HFONT gone_font;
    {
        LOGFONT lf;
        lf.lfHeight = -11;
        gone_font = CreateFontIndirect(&lf);
        DeleteObject(gone_font);
    }
    HPEN gone_pen = CreatePen(PS_SOLID, 1, 0);
    DeleteObject(gone_pen);
    HDC dc = GetDC(w);
    RECT r{0, 0, 40, 40};
    EXPECT_EQ(FillRect(dc, &r, nullptr), 0);
    EXPECT_EQ(FillRect(dc, &r, gone_brush), 0);
    EXPECT_EQ(FrameRect(dc, &r, gone_brush), 0);
    EXPECT_EQ(FillRect(dc, &r, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(0x5555550003))), 0);
    // A live handle is not enough: the kind of object has to match the call.
    EXPECT_EQ(FillRect(dc, &r, reinterpret_cast<HBRUSH>(GetStockObject(DEFAULT_GUI_FONT))), 0);
    for (HGDIOBJ o : {static_cast<HGDIOBJ>(gone_font), static_cast<HGDIOBJ>(gone_pen),
                      static_cast<HGDIOBJ>(gone_brush), static_cast<HGDIOBJ>(nullptr)}) {
        EXPECT_EQ(SelectObject(dc, o), nullptr);
        EXPECT_FALSE(DeleteObject(o));
    }
    LOGFONT lf;
    EXPECT_EQ(GetObject(gone_font, sizeof lf, &lf), 0);
    HBITMAP gone_bitmap = CreateCompatibleBitmap(dc, 2, 2);
    DeleteObject(gone_bitmap);
    // The deleted bitmap is tried on a memory DC, since a window DC refuses a living bitmap too
    // and would prove nothing.
    HDC mem = CreateCompatibleDC(dc);
    EXPECT_EQ(SelectObject(mem, gone_bitmap), nullptr);
    // A bitmap goes into memory DCs only.
    HBITMAP bmp = CreateCompatibleBitmap(dc, 2, 2);
    EXPECT_EQ(SelectObject(dc, bmp), nullptr);
    DeleteObject(bmp);
    DeleteDC(mem);
    EXPECT_EQ(CreateCompatibleBitmap(dc, -1, 5), nullptr);
    // The product is 2 to the power 40 pixels, which a 32-bit size would wrap to 0, so the size
    // has to be judged before it is cut down.
    EXPECT_EQ(CreateCompatibleBitmap(dc, 1 << 20, 1 << 20), nullptr);
    ReleaseDC(w, dc);
    EXPECT_EQ(count(w, RECT{0, 0, 40, 40}, white), 1600);
}

// A font can be deleted only when neither the current state nor a saved state of a DC holds it.
// Each half of the test sees the deletion refused, takes the font out of use and then sees it
// succeed.
TEST_F(BadGdiInput, SelectedObjectIsNotDeletedAndStillDraws) {
    HDC dc = GetDC(w);
    LOGFONT lf;
    lf.lfHeight = -30;
    HFONT big = CreateFontIndirect(&lf);
    HGDIOBJ old = SelectObject(dc, big);
    EXPECT_FALSE(DeleteObject(big));
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    // A negative height asks for an em of 30 pixels, and the cell adds room above and below. A
    // fallback to a small default font would fall short of 30.
    EXPECT_GE(tm.tmHeight, 30);
    SelectObject(dc, old);
    EXPECT_TRUE(DeleteObject(big));
    // A font kept by a saved state is in use too.
    HFONT kept = CreateFontIndirect(&lf);
    SelectObject(dc, kept);
    SaveDC(dc);
    // The current state no longer holds the font, so only the saved one can be what blocks the
    // deletion.
    SelectObject(dc, old);
    EXPECT_FALSE(DeleteObject(kept));
    RestoreDC(dc, -1);
    // The restore made the font current again, so it has to be selected out once more before it
    // can go.
    SelectObject(dc, old);
    EXPECT_TRUE(DeleteObject(kept));
    ReleaseDC(w, dc);
}

// Positive levels count from 1 and negative ones count back from the newest, so 0 is never a
// level. With one state saved, 1 and -1 are in range while 2 and -2 are not.
TEST_F(BadGdiInput, RestoreToALevelNeverSavedChangesNothing) {
    HDC dc = GetDC(w);
    SetTextColor(dc, RGB(1, 2, 3));
    EXPECT_FALSE(RestoreDC(dc, 1));
    EXPECT_FALSE(RestoreDC(dc, -1));
    EXPECT_FALSE(RestoreDC(dc, 0));
    EXPECT_EQ(SaveDC(dc), 1);
    EXPECT_FALSE(RestoreDC(dc, 2));
    EXPECT_FALSE(RestoreDC(dc, -2));
    EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
    // Succeeds only if the refused calls before it left the saved state in place.
    EXPECT_TRUE(RestoreDC(dc, 1));
    ReleaseDC(w, dc);
}

// The DC is taken before the window goes, so this checks that destruction ends DCs already handed
// out as well as refusing new ones.
TEST_F(BadGdiInput, DestroyedWindowGivesNoDcAndItsDcsEnd) {
    HWND other = window(50, 0, 20, 20);
    HDC dc = GetDC(other);
    DestroyWindow(other);
    EXPECT_EQ(GetDC(other), nullptr);
    EXPECT_EQ(GetTextColor(dc), CLR_INVALID);
    EXPECT_EQ(ReleaseDC(other, dc), 0);
}

// The first fill runs on a live DC; after DestroyWindow the same handle has to fail, and the paint
// in progress still has to finish once the painter returns.
TEST_F(BadGdiInput, WindowDestroyedInsideItsOwnPaintEndsThePaintCleanly) {
    HWND victim =
        window(50, 0, 20, 20, WS_POPUP | WS_VISIBLE, nullptr, [](HWND hwnd, HDC dc, const PAINTSTRUCT&) {
            RECT r{0, 0, 20, 20};
            FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
            DestroyWindow(hwnd);
            // The DC went with the window.
            EXPECT_EQ(FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT)), 0);
            EXPECT_EQ(SetTextColor(dc, 0), CLR_INVALID);
        });
    drv.pump();
    // Also proves that the painter ran, as nothing else in the test destroys this window.
    EXPECT_FALSE(IsWindow(victim));
}

TEST_F(BadGdiInput, ObjectsBelongToTheirThread) {
    HDC dc = GetDC(w);
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    // The explicit launch policy forces a second thread; a deferred task would run on this one
    // inside get() and nothing would throw.
    auto from_other = std::async(std::launch::async, [&] {
        int thrown = 0;
        RECT r{0, 0, 4, 4};
        try {
            // The brush is a system one, usable from any thread, so the exception can only be
            // about the DC.
            FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
        } catch (const std::logic_error&) {
            ++thrown;
        }
        try {
            DeleteObject(brush);
        } catch (const std::logic_error&) {
            ++thrown;
        }
        // Stock objects and system colours serve every thread.
        LOGFONT lf;
        const bool stock_ok = GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf) != 0;
        return std::make_pair(thrown, stock_ok);
    });
    // Waits for the other thread to finish, so the brush is not deleted here while that thread is
    // still trying it.
    const auto [thrown, stock_ok] = from_other.get();
    EXPECT_EQ(thrown, 2);
    EXPECT_TRUE(stock_ok);
    EXPECT_TRUE(DeleteObject(brush)); // still here: the other thread changed nothing
    ReleaseDC(w, dc);
}

TEST(GdiNumbers, MulDivRoundsHalfAwayFromZero) {
    struct row {
        int a, b, c, expected;
    };
    // 5 * 1 / 2 is 2.5 and gives 3, with the sign mirrored for -5; 8 * 96 / 72 is 10.67 and gives
    // 11. A zero divisor or a result outside int gives -1. 0x7FFFFFFF * 2 / 2 fits again, so the
    // product needs more than 32 bits. The lowest int divided by -1 would be 2147483648, one too
    // many.
    const row rows[] = {
        {5, 1, 2, 3},
        {-5, 1, 2, -3},
        {5, -1, 2, -3},
        {-5, -1, 2, 3},
        {7, 3, 4, 5},
        {8, 96, 72, 11},
        {9, 96, 72, 12},
        {10, 1, 0, -1},
        {0, 5, 0, -1},
        {0x7FFFFFFF, 2, 1, -1},
        {0x7FFFFFFF, 2, 2, 0x7FFFFFFF},
        {-2147483647 - 1, 1, -1, -1},
    };
    for (const row& r : rows)
        EXPECT_EQ(MulDiv(r.a, r.b, r.c), r.expected) << r.a << " " << r.b << " " << r.c;
}

} // namespace
