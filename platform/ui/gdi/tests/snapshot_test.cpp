// Snapshots: what windows show, written as PNG files without a display.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/paint_fixture.h"

namespace {

using namespace ui;
using ui::test::PaintTest;

// Checks the PNG files that drv.snapshot() writes, by reading their header bytes and by running
// the external pngcheck program on them. A test creates windows, pumps the driver and takes the
// snapshot, then compares the size in the file with the area the windows cover. Pixel colours are
// read from the window through pixel() and not from the file.
struct png_header {
    uint32_t width = 0;
    uint32_t height = 0;
    int bit_depth = 0;
    int colour_type = 0;
};

// A PNG starts with an 8-byte signature, a 4-byte length and the 4-byte type IHDR, so the width
// sits at byte 16, the height at 20, the bit depth at 24 and the colour type at 25. When the file
// can't be opened, head keeps its zeros and the size checks fail on 0.
png_header read_header(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(33, '\0');
    in.read(head.data(), 33);
    auto be32 = [&](size_t at) {
        // Each byte goes through uint8_t because a signed char holding 0xC8 would widen to
        // 0xFFFFFFC8. Bytes 00 00 00 C8 give 200.
        return (uint32_t(uint8_t(head[at])) << 24) | (uint32_t(uint8_t(head[at + 1])) << 16) |
               (uint32_t(uint8_t(head[at + 2])) << 8) | uint8_t(head[at + 3]);
    };
    return png_header{be32(16), be32(20), uint8_t(head[24]), uint8_t(head[25])};
}

bool pngcheck_accepts(const std::string& path) {
    // The output is thrown away and the exit status alone decides. Where pngcheck is not installed
    // the shell returns a non-zero status, so the tests fail and are not skipped.
    const std::string command = "pngcheck -q '" + path + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

using Snapshot = PaintTest;

TEST_F(Snapshot, WindowBecomesAnRgbaPngOfItsSize) {
    HWND w = window(100, 50, 200, 100, WS_POPUP | WS_VISIBLE, nullptr, [](HWND, HDC dc, const PAINTSTRUCT&) {
        RECT r{20, 10, 60, 30};
        FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    });
    drv.pump();
    const std::string path = drv.snapshot();
    EXPECT_NE(path.find("Snapshot.WindowBecomesAnRgbaPngOfItsSize.png"), std::string::npos);
    EXPECT_TRUE(pngcheck_accepts(path));
    const png_header h = read_header(path);
    // The picture is as large as the window, 200 by 100; its position at (100, 50) adds no margin.
    EXPECT_EQ(h.width, 200u);
    EXPECT_EQ(h.height, 100u);
    EXPECT_EQ(h.bit_depth, 8);
    EXPECT_EQ(h.colour_type, 6); // RGBA
    EXPECT_EQ(pixel(w, 30, 20), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(drv.snapshot(w, "Snapshot.one"), path.substr(0, path.rfind('/')) + "/Snapshot.one.png");
}

TEST_F(Snapshot, ComposesTheVisibleWindowsAtTheirPositions) {
    window(0, 0, 50, 40, WS_POPUP | WS_VISIBLE, nullptr, [](HWND hwnd, HDC dc, const PAINTSTRUCT&) {
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
    });
    window(30, 20, 50, 40, WS_POPUP | WS_VISIBLE, nullptr, [](HWND hwnd, HDC dc, const PAINTSTRUCT&) {
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    });
    window(500, 500, 50, 40, WS_POPUP); // hidden: not in the picture
    drv.pump();
    const std::string path = drv.snapshot();
    EXPECT_TRUE(pngcheck_accepts(path));
    const png_header h = read_header(path);
    // The two windows span 0 to 50 and 30 to 80 across, 0 to 40 and 20 to 60 down, so together
    // they need 80 by 60.
    EXPECT_EQ(h.width, 80u);
    EXPECT_EQ(h.height, 60u);
}

TEST_F(Snapshot, BackingStoreFollowsTheWindowSize) {
    HWND w = window(0, 0, 40, 30);
    drv.pump();
    HDC dc = GetDC(w);
    RECT corner{0, 0, 10, 10};
    FillRect(dc, &corner, GetSysColorBrush(COLOR_HIGHLIGHT));
    ReleaseDC(w, dc);
    SetWindowPos(w, nullptr, 0, 0, 90, 70, SWP_NOMOVE | SWP_NOZORDER);
    // The store is fetched before the next pump, so the new size must not wait for messages to be
    // handled.
    auto store = drv.backend().store(w);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->width, 90);
    EXPECT_EQ(store->height, 70);
    EXPECT_EQ(pixel(w, 5, 5), GetSysColor(COLOR_HIGHLIGHT)); // kept where it still fits
    drv.pump();
    dc = GetDC(w);
    // This corner lies wholly outside the old 40 by 30 area, so it shows that the added part can
    // be drawn on.
    RECT far{80, 60, 90, 70};
    EXPECT_EQ(FillRect(dc, &far, GetSysColorBrush(COLOR_HIGHLIGHT)), 1);
    ReleaseDC(w, dc);
    EXPECT_EQ(pixel(w, 85, 65), GetSysColor(COLOR_HIGHLIGHT));
    const png_header h = read_header(drv.snapshot(w));
    EXPECT_EQ(h.width, 90u);
    EXPECT_EQ(h.height, 70u);
}

TEST_F(Snapshot, NothingToShowThrows) {
    EXPECT_THROW(drv.snapshot(), std::runtime_error);
}

} // namespace
