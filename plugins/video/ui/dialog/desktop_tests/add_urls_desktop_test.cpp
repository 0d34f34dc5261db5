// The add-URLs window on a real desktop (scripts/xvfb_run.sh with openbox, which the
// suite starts): its client area read from the screen is the window as a
// headless session paints it, pixel for pixel. Peer: ImageMagick's compare.
// The headless picture stays in the tests' output folder as
// AddUrlsOnTheDesktop.headless.png: the desktop journey of the add-URLs
// window holds the real player's window against it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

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
#include "plugins/video/ui/add/add_windows.h"
#include "plugins/video/ui/dialog/desktop_tests/client_area.h"

// Last: Xlib's macros.
#include "plugins/video/ui/dialog/desktop_tests/on_the_desktop.h"

namespace {

using namespace ui;

using video_desktop::pump;

// The tests' output folder (TAM_TEST_OUTPUT_DIR names another).
std::filesystem::path output_folder() {
    if (const char* named = std::getenv("TAM_TEST_OUTPUT_DIR"); named && *named) return named;
    return std::filesystem::path(TAM_TEST_BINARY_DIR) / "test-output";
}

class AddUrlsOnTheDesktop : public video_desktop::OnTheDesktop {
protected:
    void SetUp() override {
        OnTheDesktop::SetUp();
        if (HasFatalFailure()) return;
        make_folder("video-add-urls");
    }
};

TEST_F(AddUrlsOnTheDesktop, TheScreenShowsTheHeadlessPicture) {
    const backing_store painted =
        video_desktop::headless_picture_of([] { return zu::add::OpenAddUrls(nullptr); });
    ASSERT_GT(painted.width, 0);
    std::filesystem::create_directories(output_folder());
    const std::filesystem::path kept = output_folder() / "AddUrlsOnTheDesktop.headless.png";
    EXPECT_TRUE(ui::detail::write_png(painted, kept.c_str())) << kept;
    HWND window = zu::add::OpenAddUrls(nullptr);
    ASSERT_NE(window, nullptr);
    POINT at{};
    video_desktop::wait_until_screen_shows(window, painted, at);
    EXPECT_EQ(video_desktop::compare_screen(at, painted, (dir / "add-urls").string()), "0");
    DestroyWindow(window);
    pump();
}

} // namespace
