// The criteria dialog on a real desktop (scripts/xvfb_run.sh with openbox,
// which the suite starts), with a chain of three members: its client area
// read from the screen is the dialog as a headless session paints it, pixel
// for pixel; a screen reader reads its rows as the sentences they show; and
// Ctrl+C on the selected row puts the criterion on the desktop's clipboard
// under the criteria format, the same bytes as its text; a row dragged with
// the mouse shows its picture under the pointer. Peers: ImageMagick's
// compare, the AT-SPI reader of the window layer's bridge tests, xdotool and
// xclip.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/backend/gtk/tests/peer_output.h"
#include "platform/ui/backend/gtk/tests/screen_pixels.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/image_list.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/png.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/json/json.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ui/criteria/criteria_dlg.h"
#include "plugins/video/ui/dialog/desktop_tests/client_area.h"
#include "sdk/config/config_object.h"

// Last: Xlib's macros.
#include "plugins/video/ui/dialog/desktop_tests/on_the_desktop.h"

namespace {

using namespace ui;

using video_desktop::client_pixels;
using video_desktop::pump;

// The player's switch that window sizes are remembered, which the player
// publishes: off, so that both sessions open the dialog at its first size
// (one session's size kept in the other's would be a window rectangle of
// another backend's frame).
class remember_sizes : public config_object {
public:
    GUID get_guid() override {
        return {0xE91F618C, 0x5741, 0x470F, {0xA1, 0x78, 0x21, 0x27, 0x2C, 0x3E, 0xCA, 0x90}};
    }
    void get_data(tamberlyne_io::stream_writer* stream, tamberlyne_io::abort_callback& abort) override {
        const unsigned char off = 0;
        stream->write(&off, 1, abort);
    }
    void set_data(tamberlyne_io::stream_reader*, tamberlyne_io::abort_callback&, bool) override {}
};
service_factory_single_t<remember_sizes> g_remember_sizes;

const std::string kFourRows =
    R"({"type":"chain","condition":"AND","chain":[)"
    R"({"type":"numeric","mapping":"property","source":"video","property":"height","condition":"is_equal_to",)"
    R"("value":720,"threshold":10},)"
    R"({"type":"boolean","mapping":"media.live"},)"
    R"({"type":"textual","mapping":"property","source":"container","property":"title","condition":"contains",)"
    R"("value":"live"}]})";

std::unique_ptr<cr::repo::CriteriaDlg> four_rows() {
    auto dlg = std::make_unique<cr::repo::CriteriaDlg>("Video Quality", "Best", util::json::read(kFourRows),
                                                       cr::repo::Templates{}, nullptr);
    dlg->Tree().SetNameSource([] { return std::vector<std::string>{"Best", "Worst"}; });
    return dlg;
}

// The dialog as a headless session paints it, on a thread of its own.
backing_store headless_picture() {
    backing_store out;
    std::thread([&] {
        test::Driver drv;
        video_test::core();
        register_controls();
        auto dlg = four_rows();
        drv.expect_modal(0, [&](test::Driver& d) {
            POINT at;
            client_pixels(d.current(), out, at);
            d.click(IDCANCEL);
        });
        dlg->DoModal(nullptr);
    }).join();
    return out;
}

// Runs step on the dialog every 50 ms while it is modal (on its thread,
// from its loop), until step returns true; then the dialog is cancelled.
class Stepper {
public:
    Stepper(cr::repo::CriteriaDlg& dlg, std::function<bool(HWND)> step)
        : m_dlg(dlg), m_step(std::move(step)) {
        WNDCLASS wc{};
        wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) -> LRESULT {
            auto* self = reinterpret_cast<Stepper*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
            if (msg != WM_TIMER || !self) return DefWindowProc(hwnd, msg, wparam, lparam);
            HWND dialog = self->m_dlg.Window();
            if (dialog && IsWindow(dialog) && self->m_step(dialog)) {
                KillTimer(hwnd, 1);
                PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
            }
            return 0;
        };
        wc.lpszClassName = "CriteriaDesktopStepper";
        RegisterClass(&wc);
        owner = CreateWindowEx(0, wc.lpszClassName, "Owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
        SetWindowLongPtr(owner, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetTimer(owner, 1, 50);
    }
    ~Stepper() { DestroyWindow(owner); }
    Stepper(const Stepper&) = delete;
    Stepper& operator=(const Stepper&) = delete;

    HWND owner = nullptr;

private:
    cr::repo::CriteriaDlg& m_dlg;
    std::function<bool(HWND)> m_step;
};

class CriteriaDialogOnTheDesktop : public video_desktop::OnTheDesktop {
protected:
    void SetUp() override {
        video_test::core();
        OnTheDesktop::SetUp();
        if (HasFatalFailure()) return;
        make_folder("video-criteria");
    }
};

TEST_F(CriteriaDialogOnTheDesktop, TheScreenShowsTheHeadlessPicture) {
    const backing_store painted = headless_picture();
    ASSERT_GT(painted.width, 0);
    auto dlg = four_rows();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    POINT at{};
    bool same = false;
    Stepper stepper(*dlg, [&](HWND dialog) {
        same = same || video_desktop::screen_shows(dialog, painted, at);
        return same || std::chrono::steady_clock::now() >= end;
    });
    dlg->DoModal(stepper.owner);
    EXPECT_TRUE(same) << "the screen never showed the headless picture of " << painted.width << "x"
                      << painted.height;
    EXPECT_EQ(video_desktop::compare_screen(at, painted, (dir / "criteria").string()), "0");
}

// The same dialog as a screen reader meets it (on the ScreenReader run's
// accessibility bus): the tree's items, in order, are the sentences the rows
// show. Peer: the AT-SPI reader of the window layer's bridge tests.
TEST_F(CriteriaDialogOnTheDesktop, ReaderListsTheRowsAsTheirSentences) {
    auto dlg = four_rows();
    std::string printed;
    std::atomic<bool> read{false};
    std::thread peer;
    Stepper stepper(*dlg, [&](HWND) {
        if (!peer.joinable())
            peer = std::thread([&] {
                printed = desktop_test::output_of(video_desktop::reader_command("tree_items Best"));
                read = true;
            });
        return read.load();
    });
    dlg->DoModal(stepper.owner);
    peer.join();
    EXPECT_EQ(printed, "item AND\n"
                       "item video.height is equal to 720\xC2\xB1"
                       "10%\n"
                       "item media is live\n"
                       "item container.title contains live\n"
                       "done\n");
}

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Ctrl+C pressed on the desktop with a member row selected: another program
// reads the criterion under the criteria format and under text, the same
// bytes, the row's criterion as the dialog writes it. Peers: xdotool, xclip.
TEST_F(CriteriaDialogOnTheDesktop, CtrlCPutsTheRowOnTheDesktopsClipboard) {
    auto dlg = four_rows();
    std::string printed;
    std::string expected;
    std::atomic<bool> pasted{false};
    std::thread peer;
    const std::string criteria = (dir / "criteria.bin").string(), text = (dir / "text.bin").string();
    Stepper stepper(*dlg, [&](HWND) {
        if (!peer.joinable()) {
            cr::repo::PropsTree& tree = dlg->Tree();
            const auto root = reinterpret_cast<HTREEITEM>(tree.SendMessage(TVM_GETNEXTITEM, TVGN_ROOT, 0));
            const auto member = reinterpret_cast<HTREEITEM>(
                tree.SendMessage(TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(root)));
            if (!member) return false;
            tree.SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(member));
            SetFocus(tree.m_hWnd);
            expected = tree.ItemJsonText(member);
            peer = std::thread([&] {
                printed = desktop_test::output_of(
                    "w=; for try in $(seq 1 240); do "
                    "w=$(xdotool search --onlyvisible --name '^Best$' 2>/dev/null | head -1); "
                    "[ -n \"$w\" ] && break; sleep 0.25; done; "
                    "[ -n \"$w\" ] || { echo 'peer: no dialog on the desktop'; exit 1; }; "
                    "xdotool windowactivate --sync $w && sleep 0.3 && xdotool key ctrl+c && sleep 0.3 && "
                    "xclip -o -selection clipboard -t application/x-tamberlyne-WEXO.criteria.1.0 > '" +
                    criteria + "' && xclip -o -selection clipboard -t UTF8_STRING > '" + text +
                    "' || echo 'peer: failed'");
                pasted = true;
            });
        }
        return pasted.load();
    });
    dlg->DoModal(stepper.owner);
    peer.join();
    EXPECT_EQ(printed, "");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(file_bytes(criteria), expected);
    EXPECT_EQ(file_bytes(text), expected);
}

// A member row dragged with the mouse on the desktop: while the button is
// held, the screen shows the drag image the tree made of the row, with the
// pointer inside it, above the dialog. Peer: xdotool.
TEST_F(CriteriaDialogOnTheDesktop, ADraggedRowShowsItsPictureUnderThePointer) {
    auto dlg = four_rows();
    std::atomic<bool> pressed{false}, seen{false}, released{false};
    std::string printed;
    std::thread peer;
    POINT pointer{0, 0};
    detail::drag_image_info shown_image;
    int differing = -2;
    Stepper stepper(*dlg, [&](HWND) {
        cr::repo::PropsTree& tree = dlg->Tree();
        if (!peer.joinable()) {
            const auto root = reinterpret_cast<HTREEITEM>(tree.SendMessage(TVM_GETNEXTITEM, TVGN_ROOT, 0));
            const auto member = reinterpret_cast<HTREEITEM>(
                tree.SendMessage(TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(root)));
            if (!member) return false;
            RECT row{};
            *reinterpret_cast<HTREEITEM*>(&row) = member;
            if (!tree.SendMessage(TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&row))) return false;
            POINT from{row.left + 8, (row.top + row.bottom) / 2};
            ClientToScreen(tree.m_hWnd, &from);
            // Down and to the right, below the rows, where the tree shows
            // only its background.
            RECT client;
            GetClientRect(tree.m_hWnd, &client);
            pointer = POINT{client.right / 3, client.bottom - 30};
            ClientToScreen(tree.m_hWnd, &pointer);
            const std::string at = std::to_string(from.x) + " " + std::to_string(from.y);
            const std::string to = std::to_string(pointer.x) + " " + std::to_string(pointer.y);
            peer = std::thread([&, at, to] {
                printed = desktop_test::output_of("xdotool mousemove " + at + " && sleep 0.3 && xdotool mousedown 1 "
                                                  "&& sleep 0.2 && xdotool mousemove_relative 12 12 && sleep 0.2 "
                                                  "&& xdotool mousemove " + to + " || echo 'peer: failed'");
                pressed = true;
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (!seen && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                printed += desktop_test::output_of("xdotool mouseup 1 || echo 'peer: no release'");
                released = true;
            });
            return false;
        }
        if (pressed && !seen) {
            const detail::drag_image_info image = detail::drag_image();
            if (image.shown && image.cx > 0) {
                RECT lock;
                GetWindowRect(image.lock, &lock);
                std::vector<uint32_t> opaque(image.pixels);
                for (uint32_t& p : opaque)
                    p |= 0xFF000000u;
                differing = screen_pixels_differing(lock.left + image.at.x, lock.top + image.at.y, image.cx,
                                                    image.cy, opaque.data());
                shown_image = image;
                shown_image.at = POINT{lock.left + image.at.x, lock.top + image.at.y};
                if (differing == 0) seen = true;
            }
        }
        return released.load();
    });
    dlg->DoModal(stepper.owner);
    peer.join();
    EXPECT_EQ(printed, "");
    ASSERT_TRUE(shown_image.dragging) << "the tree began no drag";
    EXPECT_EQ(differing, 0) << "pixels of the drag image not on the screen at " << shown_image.at.x << ","
                            << shown_image.at.y;
    EXPECT_TRUE(seen.load());
    EXPECT_TRUE(pointer.x >= shown_image.at.x && pointer.x < shown_image.at.x + shown_image.cx &&
                pointer.y >= shown_image.at.y && pointer.y < shown_image.at.y + shown_image.cy)
        << "the pointer is inside the picture, where it took the row";
    const bool drawn = std::any_of(shown_image.pixels.begin(), shown_image.pixels.end(),
                                   [&](uint32_t p) { return p != shown_image.pixels.front(); });
    EXPECT_TRUE(drawn) << "the picture shows the row's text, not its background alone";
}

} // namespace
