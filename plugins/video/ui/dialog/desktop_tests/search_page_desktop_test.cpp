// "Search on Site" on a real desktop (scripts/xvfb_run.sh with openbox, which
// the suite starts): with three stored rows and "...get more", its client
// area read from the screen is the window as a headless session paints it,
// pixel for pixel. Peer: ImageMagick's compare.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/png.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/files.h"
#include "plugins/video/feeds/messages/task_list_feed.pb.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ui/dialog/desktop_tests/client_area.h"
#include "plugins/video/ui/search/search_page.h"

// Last: Xlib's macros.
#include "platform/ui/backend/gtk/tests/window_manager.h"

namespace {

using namespace ui;

const bool g_fonts = (test::use_dejavu_fonts(), true);

using video_desktop::client_pixels;
using video_desktop::pump;

void write_results() {
    pb::TaskListFeed feed;
    feed.set_query("x");
    for (const char* title : {"one", "two", "three"}) {
        auto* task = feed.mutable_tasks()->add_tasks();
        task->set_location(std::string("https://www.deridod.test/watch?v=") + title);
        auto* p = task->add_properties();
        p->set_id(0);
        p->set_value(title);
    }
    feed.mutable_tasks()->add_tasks()->set_location("search://deridod.web?query=x&pos=3");
    std::ofstream(util::GetProfileSubfolder() + "/" + zu::search::kResultsFile, std::ios::binary)
        << feed.SerializeAsString();
}

// No focus in the window: neither the box's blinking caret nor a focus
// mark, so both pictures show the same.
void without_focus() {
    SetFocus(nullptr);
}

backing_store headless_picture() {
    backing_store out;
    std::thread([&] {
        platform::message_loop loop;
        detail::install_state(std::make_unique<headless_backend>(), std::make_unique<manual_clock>(0));
        register_controls();
        HWND window = zu::search::ShowPage(true);
        if (window) without_focus();
        pump();
        POINT at;
        if (window) client_pixels(window, out, at);
        zu::search::ClosePage();
        pump();
    }).join();
    return out;
}

class SearchPageOnTheDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { wm = desktop_test::start_window_manager(); }
    static void TearDownTestSuite() { desktop_test::stop_window_manager(wm); }

    void SetUp() override {
        ASSERT_TRUE(g_fonts);
        ASSERT_GT(wm, 0) << "no window manager";
        video_test::core();
        // The desktop's colours are the process's from here on, the headless
        // picture's too.
        std::string error;
        std::unique_ptr<backend> b = gtk::open_backend(error);
        ASSERT_TRUE(b) << error;
        detail::install_state(std::move(b), std::make_unique<monotonic_clock>());
        register_controls();
        write_results();
        dir = std::filesystem::path(testing::TempDir()) / ("video-search-page-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        // Kept beside the test's output when the pictures differ.
        if (!HasFailure()) std::filesystem::remove_all(dir);
    }

    static inline pid_t wm = -1;
    std::filesystem::path dir;
    platform::message_loop loop_;
};

TEST_F(SearchPageOnTheDesktop, TheScreenShowsTheHeadlessPictureOfTheThreeRows) {
    const backing_store painted = headless_picture();
    ASSERT_GT(painted.width, 0);
    write_results();
    HWND window = zu::search::ShowPage(true);
    ASSERT_NE(window, nullptr);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    POINT at{};
    backing_store shown;
    do {
        pump();
        without_focus();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!client_pixels(window, shown, at)) continue;
        if (shown.width == painted.width && shown.height == painted.height &&
            screen_pixels_differing(at.x, at.y, painted.width, painted.height, painted.pixels.data()) == 0)
            break;
    } while (std::chrono::steady_clock::now() < end);
    backing_store screen{painted.width, painted.height, {}};
    ASSERT_TRUE(screen_pixels_read(at.x, at.y, painted.width, painted.height, screen.pixels));
    const std::string on_screen = (dir / "screen.png").string(), headless = (dir / "headless.png").string();
    ASSERT_TRUE(detail::write_png(screen, on_screen.c_str()));
    ASSERT_TRUE(detail::write_png(painted, headless.c_str()));
    EXPECT_EQ(desktop_test::output_of("compare -metric AE '" + on_screen + "' '" + headless + "' null: 2>&1"),
              "0");
    zu::search::ClosePage();
    pump();
}

} // namespace
