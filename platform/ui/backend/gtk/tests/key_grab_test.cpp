// Keys grabbed on the desktop through the GTK backend on a real X server
// (under scripts/xvfb_run.sh): the passive grabs another client sees, presses sent by
// xdotool while another client has the focus, and a key another client
// holds already.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"

using namespace ui;

namespace {

int g_x_errors = 0;
int count_errors(Display*, XErrorEvent*) {
    ++g_x_errors;
    return 0;
}

// A client of its own, as another program on the desktop.
class other_client {
public:
    other_client() : x(XOpenDisplay(nullptr)) {}
    ~other_client() {
        if (x) XCloseDisplay(x);
    }
    // Whether this client may grab the key with the modifiers: false while
    // someone else holds the grab.
    bool can_grab(KeySym sym, unsigned mask) {
        const int code = XKeysymToKeycode(x, sym);
        g_x_errors = 0;
        XErrorHandler old = XSetErrorHandler(count_errors);
        XGrabKey(x, code, mask, DefaultRootWindow(x), False, GrabModeAsync, GrabModeAsync);
        XSync(x, False);
        const bool ok = g_x_errors == 0;
        if (ok) XUngrabKey(x, code, mask, DefaultRootWindow(x));
        XSync(x, False);
        XSetErrorHandler(old);
        return ok;
    }
    void hold(KeySym sym, unsigned mask) {
        XGrabKey(x, XKeysymToKeycode(x, sym), mask, DefaultRootWindow(x), False, GrabModeAsync, GrabModeAsync);
        XSync(x, False);
    }
    // A mapped window of this client with the input focus.
    void take_focus() {
        Window w = XCreateSimpleWindow(x, DefaultRootWindow(x), 10, 10, 100, 100, 0, 0, 0xFFFFFF);
        XMapRaised(x, w);
        XSync(x, False);
        XSetInputFocus(x, w, RevertToParent, CurrentTime);
        XSync(x, False);
    }

    Display* x;
};

class KeyGrab : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        std::unique_ptr<backend> b = gtk::open_backend(error);
        ASSERT_TRUE(b) << error;
        detail::install_state(std::move(b), std::make_unique<monotonic_clock>());
        ASSERT_NE(other.x, nullptr);
    }
    backend& back() { return detail::state().backend(); }
    template <class Done> bool pump_until(Done done, int seconds = 20) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        MSG m;
        while (std::chrono::steady_clock::now() < end) {
            while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessage(&m);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    platform::message_loop loop;
    other_client other;
};

TEST_F(KeyGrab, AGrabHoldsTheKeyWithEveryLockVariantAndWinIsMod4) {
    ASSERT_TRUE(back().grab_key('P', grab_control | grab_alt, [] {}));
    for (unsigned lock : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
        EXPECT_FALSE(other.can_grab(XK_p, ControlMask | Mod1Mask | lock)) << lock;
    // Only that combination.
    EXPECT_TRUE(other.can_grab(XK_p, ControlMask));
    ASSERT_TRUE(back().grab_key(0x74, grab_win, [] {}));
    EXPECT_FALSE(other.can_grab(XK_F5, Mod4Mask));
    back().release_key('P', grab_control | grab_alt);
    EXPECT_TRUE(other.can_grab(XK_p, ControlMask | Mod1Mask));
}

TEST_F(KeyGrab, APressWhileAnotherClientHasTheFocusRunsTheHandlerOnce) {
    std::atomic<int> presses{0};
    ASSERT_TRUE(back().grab_key('P', grab_control | grab_alt, [&] { ++presses; }));
    other.take_focus();
    std::atomic<bool> sent{false};
    std::thread t([&] {
        EXPECT_EQ(std::system("xdotool key ctrl+alt+p"), 0);
        sent = true;
    });
    EXPECT_TRUE(pump_until([&] { return sent && presses > 0; }));
    t.join();
    pump_until([] { return false; }, 1);
    EXPECT_EQ(presses, 1);
}

TEST_F(KeyGrab, AKeyAnotherClientHoldsIsRefusedWithoutAnXError) {
    other.hold(XK_s, ControlMask | Mod1Mask);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(back().grab_key('S', grab_control | grab_alt, [] {}));
    pump_until([] { return false; }, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Still usable afterwards.
    EXPECT_TRUE(back().grab_key('Q', grab_control | grab_alt, [] {}));
}

} // namespace
