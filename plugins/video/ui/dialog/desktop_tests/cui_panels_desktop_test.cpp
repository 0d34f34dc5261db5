// The fake column-UI host's window with the plug-in's four panels side by
// side, on a real desktop (the test runs under scripts/xvfb_run.sh with
// openbox, which it starts): its client area read from the screen is the
// layout as a headless session paints it, pixel for pixel. Peer:
// ImageMagick's compare.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/backend/gtk/tests/peer_output.h"
#include "platform/ui/backend/gtk/tests/screen_pixels.h"
#include "platform/ui/backend/headless/headless_backend.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/png.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/testing/cui_host.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ui/cui/cui_panels.h"
#include "plugins/video/ui/dialog/desktop_tests/client_area.h"

// Last: Xlib's macros.
#include "plugins/video/ui/dialog/desktop_tests/on_the_desktop.h"

namespace {

using namespace ui;

using video_desktop::client_pixels;
using video_desktop::pump;

// The host's top-level window and its four columns, in the host's colours.
struct columns {
    columns() {
        static const bool known = [] {
            video_test::core();
            // The plug-in's own cache when the program has it, else an empty one.
            static service_impl_single_t<cui_host::EmptyCache> cache;
            if (service_ptr_t<history::History> own; !std_api_try_get(own))
                video_test::core().add(history::History::class_guid, static_cast<history::History*>(&cache));
            static cui_host::ColourManager colours;
            colours.colours = {{0, RGB(20, 20, 90)},
                               {1, RGB(255, 255, 255)},
                               {3, RGB(236, 244, 228)},
                               {4, RGB(60, 110, 200)},
                               {6, RGB(120, 20, 120)}};
            colours.flags = {{0, true}};
            cui_host::install(video_test::core(), &colours, nullptr);
            return true;
        }();
        EXPECT_TRUE(known);
        WNDCLASS wc;
        wc.lpfnWndProc = DefWindowProc;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1));
        wc.lpszClassName = "CuiDesktopColumns";
        RegisterClass(&wc);
        top = CreateWindowEx(0, "CuiDesktopColumns", "Columns", WS_POPUP | WS_VISIBLE, 40, 40, 840, 320,
                             nullptr, nullptr, nullptr, nullptr);
        const GUID order[] = {zu::cui::kActivityPanel.guid, zu::cui::kHistoryPanel.guid,
                              zu::cui::kSearchPanel.guid, zu::cui::kVideoPanel.guid};
        RECT client{};
        GetClientRect(top, &client);
        for (int i = 0; i < 4; ++i) {
            panels.push_back(cui_host::create(order[i]));
            HWND window =
                panels.back()->create_or_transfer_window(top, &host, 8 + i * 206, 8, 200, client.bottom - 16);
            ShowWindow(window, SW_SHOWNORMAL);
        }
        RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    }
    ~columns() {
        for (auto& p : panels)
            p->destroy_window();
        panels.clear();
        if (IsWindow(top)) DestroyWindow(top);
    }
    cui_host::WindowHost host;
    std::vector<uie::window_ptr> panels;
    HWND dialog = nullptr;
    HWND top = nullptr;
};

// The layout's client area as a headless session paints it, on a thread of
// its own (this one has the desktop).
backing_store headless_picture() {
    backing_store out;
    video_desktop::on_a_headless_session([&] {
        {
            columns c;
            pump();
            POINT at;
            client_pixels(c.top, out, at);
        }
        pump();
    });
    return out;
}

class CuiPanelsOnTheDesktop : public video_desktop::OnTheDesktop {
protected:
    void SetUp() override {
        OnTheDesktop::SetUp();
        if (HasFatalFailure()) return;
        make_folder("video-cui");
    }
};

TEST_F(CuiPanelsOnTheDesktop, TheFourColumnsOnTheScreenAreTheHeadlessPicture) {
    const backing_store painted = headless_picture();
    ASSERT_GT(painted.width, 0);
    columns c;
    ASSERT_EQ(c.panels.size(), 4u);
    POINT at{};
    video_desktop::wait_until_screen_shows(c.top, painted, at);
    EXPECT_EQ(video_desktop::compare_screen(at, painted, (dir / "columns").string()), "0");
}

} // namespace
