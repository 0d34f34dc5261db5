// The limit and period dialogs of the search options on a real desktop (the
// test runs under scripts/xvfb_run.sh with openbox, which it starts): each
// client area read from the screen is the dialog as a headless session
// paints it; the limit dialog shows as a window titled "Limit", and a
// person who types 51 and presses Enter there gets the largest limit, 50; a
// screen reader finds its box named "Limit" while it is open and nothing of
// that name after it closed. Peers: xdotool finds the window by its title
// and types; ImageMagick's compare; the AT-SPI reader.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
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
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/png.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/search/dialogs/search_dialogs.h"
#include "plugins/video/ui/dialog/desktop_tests/client_area.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/threads/main_thread_calls.h"

// Last: Xlib's macros.
#include "plugins/video/ui/dialog/desktop_tests/on_the_desktop.h"

namespace {

using desktop_test::output_of;
using video_desktop::client_pixels;
using video_desktop::pump;

// The dialogs are made from templates in memory, which have no number.
constexpr int kTemplate = 0;

// The dialogs under test, each opened modally on the calling thread.
struct Opened {
    const char* name;
    std::function<void()> open;
};
const Opened kDialogs[] = {
    {"limit", [] { ss::LimitDlg(nullptr, 20, 50); }},
    {"period",
     [] {
         ssc_deridod::NamedPublished item;
         item.mutable_published()->set_relative(true);
         item.mutable_published()->set_start(1209600);
         item.mutable_published()->set_end(604800);
         ss::PeriodDlg(nullptr, item);
     }},
};

// The dialog as a headless session paints it, on a thread of its own.
ui::backing_store headless_picture(const Opened& dialog) {
    ui::backing_store out;
    video_desktop::on_a_headless_session([&] {
        ui::test::Driver drv;
        drv.expect_modal(kTemplate, [&](ui::test::Driver& d) {
            pump();
            ui::POINT at;
            client_pixels(d.current(), out, at);
            d.click(ui::IDCANCEL);
        });
        dialog.open();
    });
    return out;
}

class SearchLimitOnTheDesktop : public video_desktop::OnTheDesktop {
protected:
    void SetUp() override {
        video_test::core();
        OnTheDesktop::SetUp();
    }
};

// Runs a check every 50 ms on this thread, also while a modal dialog's loop
// runs (the timer of a message-only window), until it returns true.
class Ticker {
public:
    explicit Ticker(std::function<bool()> check) {
        static const bool registered = [] {
            ui::WNDCLASS wc;
            wc.lpfnWndProc = [](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
                if (m == ui::WM_TIMER && s_check && s_check()) ui::KillTimer(h, 1);
                return ui::DefWindowProc(h, m, w, l);
            };
            wc.lpszClassName = "search_dialogs_desktop_ticker";
            return ui::RegisterClass(&wc) != 0;
        }();
        EXPECT_TRUE(registered);
        s_check = std::move(check);
        m_window = ui::CreateWindowEx(0, "search_dialogs_desktop_ticker", "", 0, 0, 0, 0, 0, ui::HWND_MESSAGE,
                                      nullptr, nullptr, nullptr);
        ui::SetTimer(m_window, 1, 50);
    }
    ~Ticker() {
        ui::DestroyWindow(m_window);
        s_check = nullptr;
    }

private:
    static inline std::function<bool()> s_check;
    ui::HWND m_window = nullptr;
};

// The visible dialog of this thread, or null.
ui::HWND open_dialog() {
    ui::HWND found = nullptr;
    ui::EnumThreadWindows(
        0,
        [](ui::HWND w, ui::LPARAM p) -> ui::BOOL {
            char name[16] = {};
            ui::GetClassName(w, name, sizeof name);
            if (std::string(name) != "#32770" || !ui::IsWindowVisible(w)) return 1;
            *reinterpret_cast<ui::HWND*>(p) = w;
            return 0;
        },
        reinterpret_cast<ui::LPARAM>(&found));
    return found;
}

TEST_F(SearchLimitOnTheDesktop, EachDialogOnTheScreenIsItsHeadlessPicture) {
    make_folder("video-search-dialogs", true);
    for (const Opened& dialog : kDialogs) {
        const ui::backing_store painted = headless_picture(dialog);
        ASSERT_GT(painted.width, 0) << dialog.name;
        std::string compared = "the dialog never showed";
        // Read once the window manager has mapped it and the server holds
        // the layer's pixels; then cancelled.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        Ticker ticker([&] {
            ui::HWND shown_dialog = open_dialog();
            if (!shown_dialog) return std::chrono::steady_clock::now() >= end;
            ui::POINT at{};
            if (!video_desktop::screen_shows(shown_dialog, painted, at) && std::chrono::steady_clock::now() < end)
                return false;
            compared = video_desktop::compare_screen(at, painted, (dir / dialog.name).string());
            ui::PostMessage(shown_dialog, ui::WM_COMMAND, ui::MAKEWPARAM(ui::IDCANCEL, ui::BN_CLICKED), 0);
            return true;
        });
        dialog.open();
        EXPECT_EQ(compared, "0") << dialog.name;
    }
}

TEST_F(SearchLimitOnTheDesktop, TypingFiftyOneAndEnterStoresFifty) {
    std::string printed;
    std::thread peer([&] {
        printed = output_of("w=; for try in $(seq 1 240); do "
                            "w=$(xdotool search --onlyvisible --name '^Limit$' 2>/dev/null | head -1); "
                            "[ -n \"$w\" ] && break; sleep 0.25; done; "
                            "[ -n \"$w\" ] || { echo 'peer: no dialog on the desktop'; exit 1; }; "
                            "xdotool windowactivate --sync $w && sleep 0.3 && xdotool key ctrl+a && "
                            "xdotool type 51 && xdotool key Return || echo 'peer: failed'");
    });
    const std::optional<int> stored = ss::LimitDlg(nullptr, 20, 50);
    peer.join();
    EXPECT_EQ(printed, "");
    EXPECT_EQ(stored, 50);
}

// The same dialog as a screen reader meets it (on the ScreenReader run's
// accessibility bus): the box is read by the name "Limit" while the dialog
// is open, and nothing is named so once it closed. Peer: the AT-SPI reader
// of the window layer's bridge tests, then xdotool, which closes the dialog
// with Escape.
TEST_F(SearchLimitOnTheDesktop, ReaderFindsTheBoxNamedLimitWhileOpenAndNothingSoNamedAfter) {
    std::string printed, closed;
    std::thread peer([&] {
        printed = output_of(video_desktop::reader_command("named_inside Limit Limit"));
        closed = output_of("w=$(xdotool search --onlyvisible --name '^Limit$' 2>/dev/null | head -1); "
                           "[ -n \"$w\" ] && xdotool windowactivate --sync $w && xdotool key Escape || "
                           "echo 'peer: no dialog to close'");
    });
    const std::optional<int> stored = ss::LimitDlg(nullptr, 20, 50);
    peer.join();
    EXPECT_EQ(closed, "");
    EXPECT_FALSE(stored) << "Escape cancels";
    EXPECT_NE(printed.find("named Limit combo box"), std::string::npos) << printed;

    // Closed, the name is gone from the program's tree (the bridge answers
    // on this thread, which runs its messages meanwhile).
    const std::string after = video_desktop::peer_while_pumping(video_desktop::reader_command("named_nowhere Limit"));
    EXPECT_EQ(after, "nowhere Limit\ndone\n");
}

} // namespace
