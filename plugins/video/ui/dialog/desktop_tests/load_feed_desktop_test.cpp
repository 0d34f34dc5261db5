// The load-feed window on a real desktop (scripts/xvfb_run.sh with openbox,
// which the suite starts): its client area read from the screen is the
// window as a headless session paints it, pixel for pixel. Peer:
// ImageMagick's compare.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/ui/core/geometry.h"
#include "platform/ui/gdi/png.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ui/dialog/desktop_tests/client_area.h"
#include "plugins/video/ui/feeds/load_feed_wnd.h"

// Last: Xlib's macros.
#include "plugins/video/ui/dialog/desktop_tests/on_the_desktop.h"

namespace {

using namespace ui;

using video_desktop::pump;

class LoadFeedOnTheDesktop : public video_desktop::OnTheDesktop {
protected:
    void SetUp() override {
        video_test::core();
        settings::ui_load_feed_portions.reset();
        OnTheDesktop::SetUp();
        if (HasFatalFailure()) return;
        make_folder("video-load-feed");
    }
};

TEST_F(LoadFeedOnTheDesktop, TheScreenShowsTheHeadlessPicture) {
    // The window as a headless session paints it as first opened.
    const backing_store painted = video_desktop::headless_picture_of(zu::feed::OpenLoadFeedWindow);
    ASSERT_GT(painted.width, 0);
    HWND window = zu::feed::OpenLoadFeedWindow();
    ASSERT_NE(window, nullptr);
    POINT at{};
    video_desktop::wait_until_screen_shows(window, painted, at);
    EXPECT_EQ(video_desktop::compare_screen(at, painted, (dir / "load-feed").string()), "0");
    // The picture the program's own window is compared with on its desktop
    // (scripts/desktop_journeys_video_cookies.sh), where it asks for it.
    if (const char* keep = std::getenv("TAM_LOAD_FEED_PICTURE")) EXPECT_TRUE(detail::write_png(painted, keep));
    DestroyWindow(window);
    pump();
}

} // namespace
