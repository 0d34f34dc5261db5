// The annotator's texts as a screen reader on the desktop hears them (the
// test runs under scripts/xvfb_run.sh with openbox, which it starts, and at-spi2-core's
// accessibility bus on a private session bus): a page's number box is read
// by the name the annotator gave it, and its status line as a polite live
// region. Peer: the AT-SPI reader of the window layer's bridge tests.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/backend/gtk/tests/peer_output.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/ui/annotator.h"

// Last: Xlib's macros.
#include "platform/ui/backend/gtk/tests/window_manager.h"

namespace {

using namespace ui;

HINSTANCE module() {
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

constexpr int kNumber = 301, kSpin = 302, kStatus = 303;
constexpr DialogItem kItems[] = {
    {kNumber, "Edit", "8080", 10, 10, 40, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER},
    {kSpin, "msctls_updown32", "", 50, 10, 10, 12, WS_VISIBLE},
    {kStatus, "Static", "Saved", 10, 30, 100, 10, WS_VISIBLE},
};
constexpr DialogTemplate kPage{.id = 8851,
                               .cx = 160,
                               .cy = 50,
                               .style = WS_POPUP | WS_CAPTION | WS_VISIBLE,
                               .caption = "Test page",
                               .items = kItems};

INT_PTR plain_dialog(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

class AnnotationsOnTheDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { wm = desktop_test::start_window_manager(); }
    static void TearDownTestSuite() { desktop_test::stop_window_manager(wm); }

    void SetUp() override {
        ASSERT_GT(wm, 0) << "no window manager";
        std::string error;
        std::unique_ptr<backend> b = gtk::open_backend(error);
        ASSERT_TRUE(b) << error;
        detail::install_state(std::move(b), std::make_unique<monotonic_clock>());
        register_controls();
    }

    // What the reader printed for the scenario, while the window layer's
    // loop keeps answering it.
    std::string read(const std::vector<std::string>& args) {
        std::string command = "/usr/bin/python3 '" TAM_SOURCE_DIR "/platform/ui/backend/gtk/accessibility/tests/atspi_client.py' " +
                              std::to_string(::getpid());
        for (const std::string& a : args) command += " '" + a + "'";
        std::atomic<bool> done{false};
        std::string printed;
        std::thread peer([&] {
            printed = desktop_test::output_of(command + " 2>&1");
            done = true;
        });
        while (!done) {
            MSG m;
            while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&m);
                DispatchMessage(&m);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        peer.join();
        return printed;
    }

    static inline pid_t wm = -1;
    platform::message_loop loop_;
};

TEST_F(AnnotationsOnTheDesktop, TheNumberBoxHasItsAnnotatedNameAndTheStatusIsPolite) {
    static const bool registered = register_dialog(module(), &kPage) != FALSE;
    ASSERT_TRUE(registered);
    HWND page = CreateDialogParam(module(), kPage.id, nullptr, plain_dialog, 0);
    ASSERT_NE(page, nullptr);
    ::acc::Annotator annotator;
    annotator.Add(page, ::acc::TextAnnotation{kNumber, "Port", 0, 0});
    annotator.Add(page, ::acc::LiveAnnotation{kStatus, false});
    annotator.Apply();
    const std::string printed = read({"named", "Test page", "Port", "Saved"});
    EXPECT_NE(printed.find("named Port text live=-\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("named Saved label live=polite\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("done"), std::string::npos) << printed;

    annotator.Unapply();
    const std::string after = read({"named", "Test page", "Saved"});
    EXPECT_NE(after.find("named Saved label live=-\n"), std::string::npos) << after;
    DestroyWindow(page);
}

} // namespace
