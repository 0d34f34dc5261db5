// The list control on a desktop (the test runs under scripts/xvfb_run.sh with the GTK
// backend): the screen shows the list exactly as the layer painted it, the
// desktop's wheel scrolls it down and sideways, and the tip over a cut-off
// cell is a window of its own on the screen, laid over the cell. Peer:
// xdotool moves the pointer and turns the wheel.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/backend/gtk/tests/screen_pixels.h"
#include "uilib/list/CListControlWithSelection.h"
#include "uilib/list/middle_click_scroll.h"

using namespace ui;

namespace {

class desktop_table : public CListControlWithSelectionBase {
public:
    size_t GetItemCount() const override { return 200; }
    bool GetSubItemText(size_t item, size_t column, std::string& out) const override {
        out = column == 0   ? "Song " + std::to_string(item)
              : column == 1 ? "An artist whose name is far too long for its column " + std::to_string(item)
                            : "3:45";
        return true;
    }
    void RequestReorder(const size_t*, size_t) override {}
    void RequestRemoveSelection() override {}
    void ExecuteDefaultAction(size_t) override {}
};

void xdotool(const std::string& args) {
    ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << "xdotool " << args;
}

// How many pixels of the screen's rectangle differ from the window's
// backing store (the rectangle is the window's); -1 when the screen cannot
// be read.
int differing(HWND top) {
    RECT r;
    GetWindowRect(top, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    std::shared_ptr<backing_store> store = detail::state().backend().store(top);
    if (!store || store->width != w || store->height != h) return -1;
    return screen_pixels_differing(r.left, r.top, w, h, store->pixels.data());
}

class ListDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        std::unique_ptr<backend> b = gtk::open_backend(error);
        ASSERT_TRUE(b) << error;
        detail::install_state(std::move(b), std::make_unique<monotonic_clock>());
        register_controls();
    }
    void TearDown() override {
        if (top && IsWindow(top)) DestroyWindow(top);
    }
    // Dispatches messages (the desktop's events among them) until done says
    // so; false after a generous wait.
    template <class Done> bool pump_until(Done done, int seconds = 20) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        MSG m;
        while (std::chrono::steady_clock::now() < end) {
            while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&m);
                DispatchMessage(&m);
            }
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    platform::message_loop loop;
    HWND top = nullptr;
    desktop_table list;
};

TEST_F(ListDesktop, LooksAsPaintedScrollsByTheDesktopsWheelAndShowsTipsOverCells) {
    top = CreateWindowEx(0, "Static", "", WS_POPUP | WS_VISIBLE, 100, 100, 420, 320, nullptr, nullptr, nullptr,
                         nullptr);
    ASSERT_TRUE(top);
    HWND hwnd = list.Create(top, RECT{0, 0, 420, 320}, nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL);
    ASSERT_TRUE(hwnd);
    list.list_header_create(HDS_FULLDRAG);
    list.list_header_add_column("Title", 200);
    list.list_header_add_column("Artist", 150);
    list.list_header_add_column("Length", 200); // wider than the client: room to scroll sideways
    SetFocus(hwnd);
    int off = -1;
    ASSERT_TRUE(pump_until([&] { return (off = differing(top)) == 0; })) << off << " pixels differ";

    // The wheel over the list: one notch down is three rows.
    POINT inside{200, 150};
    ClientToScreen(hwnd, &inside);
    xdotool("mousemove " + std::to_string(inside.x) + " " + std::to_string(inside.y) + " click 5");
    const int step = 3 * list.GetItemHeight();
    ASSERT_TRUE(pump_until([&] { return list.GetOrigin().y == step; })) << list.GetOrigin().y;
    // Sideways: the list moves right, then back.
    xdotool("click 7");
    ASSERT_TRUE(pump_until([&] { return list.GetOrigin().x > 0; }));
    xdotool("click 6");
    ASSERT_TRUE(pump_until([&] { return list.GetOrigin().x == 0; })) << list.GetOrigin().x;
    EXPECT_EQ(step, list.GetOrigin().y);
    // The pointer leaves the list first: resting over a cut-off cell would
    // show a tip over the pixels compared (on a slow machine it does).
    xdotool("mousemove 10 10");
    ASSERT_TRUE(pump_until([&] { return (off = differing(top)) == 0; })) << off << " pixels differ after scrolling";

    // Resting over a cut-off artist cell shows the tip: a window of the
    // desktop, on the screen over the cell.
    const size_t row = static_cast<size_t>(list.GetOrigin().y / list.GetItemHeight()) + 2;
    const RECT cell = list.GetSubItemRect(row, 1);
    POINT over{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
    ClientToScreen(hwnd, &over);
    xdotool("mousemove " + std::to_string(over.x) + " " + std::to_string(over.y));
    HWND tip = nullptr;
    ASSERT_TRUE(pump_until([&] { return (tip = list.GetTooltipWindow()) && IsWindowVisible(tip); })) << "no tip";
    EXPECT_NE(gtk::native_window(tip), 0u) << "the tip is a window of the desktop";
    RECT tr;
    GetWindowRect(tip, &tr);
    POINT cellTopLeft{cell.left, cell.top};
    ClientToScreen(hwnd, &cellTopLeft);
    EXPECT_LE(std::abs(tr.top - cellTopLeft.y), list.GetItemHeight()) << "over the cell";
    EXPECT_LT(tr.left, over.x);
    EXPECT_GT(tr.right, over.x);
    EXPECT_TRUE(pump_until([&] { return differing(tip) == 0; })) << "the tip on the screen as painted";
    // Leaving the cell hides it.
    xdotool("mousemove " + std::to_string(inside.x) + " " + std::to_string(cellTopLeft.y - 3 * list.GetItemHeight()));
    EXPECT_TRUE(pump_until([&] { return IsWindowVisible(tip) == FALSE; })) << "the tip stays";
}

// What the screen shows over a colour-keyed popup laid on a top-level
// window: the popup's own pixels, and the window's where the popup has its
// key colour.
std::vector<uint32_t> seen_through(HWND below, HWND keyed, COLORREF key) {
    RECT b, k;
    GetWindowRect(below, &b);
    GetWindowRect(keyed, &k);
    std::shared_ptr<backing_store> under = detail::state().backend().store(below);
    std::shared_ptr<backing_store> over = detail::state().backend().store(keyed);
    const int w = k.right - k.left, h = k.bottom - k.top;
    if (!under || !over || over->width != w || over->height != h) return {};
    const uint32_t keyed_pixel = 0xFF000000u | (GetRValue(key) << 16) | (GetGValue(key) << 8) | GetBValue(key);
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t own = over->pixels[static_cast<size_t>(y) * w + x];
            const int ux = k.left + x - b.left, uy = k.top + y - b.top;
            if (own != keyed_pixel) out[static_cast<size_t>(y) * w + x] = own;
            else if (ux >= 0 && uy >= 0 && ux < under->width && uy < under->height)
                out[static_cast<size_t>(y) * w + x] = under->pixels[static_cast<size_t>(uy) * under->width + ux];
            else return {};
        }
    }
    return out;
}

TEST_F(ListDesktop, MiddleButtonMarkerShowsTheListThroughItsKeyColour) {
    top = CreateWindowEx(0, "Static", "", WS_POPUP | WS_VISIBLE, 100, 100, 420, 320, nullptr, nullptr, nullptr,
                         nullptr);
    HWND hwnd = list.Create(top, RECT{0, 0, 420, 320}, nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL);
    ASSERT_TRUE(hwnd);
    SetFocus(hwnd);
    int off = -1;
    ASSERT_TRUE(pump_until([&] { return (off = differing(top)) == 0; })) << off << " pixels differ";
    POINT press{200, 150};
    ClientToScreen(hwnd, &press);
    xdotool("mousemove " + std::to_string(press.x) + " " + std::to_string(press.y) + " mousedown 2");
    HWND marker = nullptr;
    ASSERT_TRUE(pump_until([&] {
        marker = list.MiddleClick().Marker();
        return marker && IsWindowVisible(marker) && gtk::native_window(marker) != 0;
    })) << "no marker on the desktop";
    EXPECT_TRUE(pump_until([&] {
        RECT k;
        GetWindowRect(marker, &k);
        const std::vector<uint32_t> want = seen_through(top, marker, CMiddleClickScrollMarker::colorKey);
        return !want.empty() &&
               (off = screen_pixels_differing(k.left, k.top, k.right - k.left, k.bottom - k.top, want.data())) == 0;
    })) << off << " pixels differ: the list is not seen through the marker";
    xdotool("mouseup 2");
    EXPECT_TRUE(pump_until([&] { return !list.MiddleClick().IsActive(); }));
}

} // namespace
