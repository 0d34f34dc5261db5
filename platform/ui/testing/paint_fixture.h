// For tests that paint: a window class whose WM_PAINT calls a function the
// test gives, a fixture with a driver, and pixels read back from a top-level
// window's backing store as COLORREF values.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"

namespace ui::test {

using painter = std::function<void(HWND, HDC, const PAINTSTRUCT&)>;

inline std::map<HWND, painter>& painters() {
    static std::map<HWND, painter> instance;
    return instance;
}

inline LRESULT painting_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        auto it = painters().find(hwnd);
        if (it != painters().end() && it->second) {
            painter p = it->second; // the painter may destroy the window
            p(hwnd, dc, ps);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

// A class with a white (COLOR_WINDOW) background.
inline const char* painting_class() {
    static const bool registered = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = painting_proc;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
        wc.lpszClassName = "TamTestPaint";
        return RegisterClass(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return "TamTestPaint";
}

class PaintTest : public ::testing::Test {
protected:
    ~PaintTest() override { painters().clear(); }

    HWND window(int x, int y, int width, int height, DWORD style = WS_POPUP | WS_VISIBLE,
                HWND parent = nullptr, painter p = {}) {
        HWND h = CreateWindowEx(0, painting_class(), "", style, x, y, width, height, parent, nullptr, nullptr,
                                nullptr);
        EXPECT_NE(h, nullptr);
        if (p) painters()[h] = std::move(p);
        return h;
    }

    // The colour at (x, y) of a top-level window (window coordinates).
    COLORREF pixel(HWND top, int x, int y) {
        auto store = drv.backend().store(top);
        if (!store || x < 0 || y < 0 || x >= store->width || y >= store->height) return CLR_INVALID;
        const uint32_t p = store->pixels[static_cast<size_t>(y) * store->width + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }

    // Every pixel of the top-level window equal to c inside r.
    int count(HWND top, const RECT& r, COLORREF c) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x)
                n += pixel(top, x, y) == c;
        }
        return n;
    }

    Driver drv;
};

} // namespace ui::test
