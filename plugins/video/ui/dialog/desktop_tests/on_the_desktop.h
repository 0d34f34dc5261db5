// What every desktop case of the plug-in starts from: openbox on the test's
// own X server for the length of a suite, the DejaVu fonts, this thread's
// windows on that server through the desktop backend, and a folder of the
// case's own; a headless session on a thread of its own, for the picture the
// screen is compared with; and the peers run while this thread's windows
// keep answering them (the screen reader's among them). Include it last:
// it brings Xlib's macros.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/tests/desktop_state.h"
#include "platform/ui/backend/gtk/tests/peer_output.h"
#include "platform/ui/backend/headless/headless_backend.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/state.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/ui/dialog/desktop_tests/client_area.h"

// Last: Xlib's macros.
#include "platform/ui/backend/gtk/tests/window_manager.h"

namespace video_desktop {

// Before any text is drawn in the program.
inline const bool fonts_chosen = (ui::test::use_dejavu_fonts(), true);

class OnTheDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { wm = desktop_test::start_window_manager(); }
    static void TearDownTestSuite() { desktop_test::stop_window_manager(wm); }

    // A case with more to set up calls this, after what must come before
    // the desktop, and returns when it failed (HasFatalFailure).
    void SetUp() override {
        ASSERT_TRUE(fonts_chosen);
        ASSERT_GT(wm, 0) << "no window manager";
        ASSERT_EQ(desktop_test::install_gtk_state(), "");
    }
    void TearDown() override {
        if (!dir.empty() && !(keep_failed_folder && HasFailure())) std::filesystem::remove_all(dir);
    }

    // The case's folder, stem and this process's number under the tests'
    // temporary folder, removed at its end; kept_if_failed: kept beside the
    // test's output when the case failed.
    void make_folder(const std::string& stem, bool kept_if_failed = false) {
        dir = std::filesystem::path(testing::TempDir()) / (stem + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        keep_failed_folder = kept_if_failed;
    }

    static inline pid_t wm = -1;
    std::filesystem::path dir;
    bool keep_failed_folder = false;
    platform::message_loop loop_;
};

// Runs paint on a thread of its own, on a headless session whose clock
// stands still (this thread has the desktop), and waits for it.
template <class Paint> void on_a_headless_session(Paint&& paint) {
    std::thread([&] {
        platform::message_loop loop;
        ui::detail::install_state(std::make_unique<ui::headless_backend>(),
                                  std::make_unique<ui::manual_clock>(0));
        ui::register_controls();
        paint();
    }).join();
}

// The top-level window that open makes, as a headless session paints it
// (as above) once the waiting messages have run: empty when open makes
// none. The window goes after.
template <class Open> ui::backing_store headless_picture_of(Open&& open) {
    ui::backing_store out;
    on_a_headless_session([&] {
        ui::HWND window = open();
        // The caret blinks on its own clock: the comparison is of the
        // window without the focus mark.
        pump();
        ui::POINT at;
        if (window) client_pixels(window, out, at);
        if (window) ui::DestroyWindow(window);
        pump();
    });
    return out;
}

// What command printed, run on a thread of its own while this thread's
// windows keep answering (a reader asks them over the accessibility bus).
inline std::string peer_while_pumping(const std::string& command) {
    std::atomic<bool> done{false};
    std::string printed;
    std::thread peer([&] {
        printed = desktop_test::output_of(command);
        done = true;
    });
    while (!done) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    peer.join();
    return printed;
}

// The command of the window layer's AT-SPI reader on this program, with its
// arguments as the shell is to read them, its errors in what it prints.
inline std::string reader_command(const std::string& args) {
    return "/usr/bin/python3 '" TAM_SOURCE_DIR
           "/platform/ui/backend/gtk/accessibility/tests/atspi_client.py' " +
           std::to_string(::getpid()) + " " + args + " 2>&1";
}

} // namespace video_desktop
