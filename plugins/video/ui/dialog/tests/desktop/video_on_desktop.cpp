// A video window on a desktop (the program runs under scripts/xvfb_run.sh): a panel of
// the default interface plays clip.mp4, paused at 2 s. Its client area read
// back from the X screen is the picture a headless session paints of the
// same canvas, pixel for pixel (ImageMagick's compare), and it is ffmpeg's
// frame of 2 s letterboxed into the canvas.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/system/main_loop.h"
#include "platform/system/window.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/backend/gtk/tests/screen_pixels.h"
#include "platform/ui/backend/gtk/tests/screen_size.h"
#include "platform/ui/backend/headless/headless_backend.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/cursor.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/native_subwindow.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/png.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/ui/multi_monitor.h"
#include "plugins/video/input/graph/builtin_classes.h"
#include "plugins/video/input/graph/renderers/vmr7_renderer.h"
#include "plugins/video/input/player/member_filters.h"
#include "plugins/video/input/video/make_player.h"
#include "plugins/video/input/video/video_child.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/testing/empty_playlist_manager.h"
#include "sdk/testing/filter_list_loop.h"
#include "sdk/testing/holding_play_callbacks.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/recording_playback.h"
#include "sdk/threads/message_loop.h"

// Last: its macros (None, Status) would clash with names above.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include "platform/ui/backend/gtk/tests/desktop_state.h"
#include "platform/ui/backend/gtk/tests/window_manager.h"
#include "plugins/video/input/graph/renderers/shm/drawing_connection.h"

namespace {

using namespace zu::video;

service_factory_single_t<tam_testing::held_queue, main_thread_queue> g_main_queue;
// The placeholder shown on leaving full screen follows the player's events.
service_factory_single_t<tam_testing::holding_play_callbacks, play_callback_manager> g_play_callbacks;
service_factory_single_t<tam_testing::empty_playlist_manager, playlist_manager> g_playlists;

// The player's message loop's filters and dialogs, as windows register
// them; Pump runs them before a message is translated, as the player's loop
// does (the video window takes its keys there in full screen, Esc among them
// as a dialog's).
class Dialogs : public modeless_dialog_registry {
public:
    void add_modeless_dialog(platform::window_handle window) override { windows.push_back(window); }
    void remove_modeless_dialog(platform::window_handle window) override { std::erase(windows, window); }
    std::vector<platform::window_handle> windows;
};
service_factory_single_t<Dialogs> g_dialogs;

class FilterLoop : public tam_testing::filter_list_loop {
public:
    bool filtered(const ui::MSG& m) {
        platform::message message{ui::detail::to_handle(m.hwnd), m.message, m.wParam, m.lParam};
        const std::vector<message_filter*> now = filters; // a filter may remove itself
        for (message_filter* filter : now)
            if (filter->filter_message(&message)) return true;
        const std::vector<platform::window_handle> dialogs = g_dialogs.get_static_instance().windows;
        for (platform::window_handle dialog : dialogs)
            if (platform::is_dialog_message(dialog, message)) return true;
        return false;
    }
};
service_factory_single_t<FilterLoop> g_loop;

// Before any text is drawn in this program.
const bool g_fonts = (ui::test::use_dejavu_fonts(), true);

class Panel : public FrameCallback {
public:
    int Kind() override { return 2; }
    ui::HWND Parent() override { return window; }
    bool Autoplay() override { return false; }
    void SetAutoplay(bool) override {}
    bool FitToVideo() override { return false; }
    void SetFitToVideo(bool) override {}
    bool PaintParentBackground(ui::HDC, const ui::RECT&, const ui::RECT&) override { return false; }
    void VideoStateChanged() override {}
    ui::COLORREF TextColour() override { return 0xFFFFFF; }
    ui::COLORREF BackgroundColour() override { return 0; }
    ui::HWND window = nullptr;
};

void Pump() {
    ui::MSG m;
    while (ui::PeekMessage(&m, nullptr, 0, 0, ui::PM_REMOVE)) {
        if (g_loop.get_static_instance().filtered(m)) continue;
        ui::TranslateMessage(&m);
        ui::DispatchMessage(&m);
    }
}

template <class Done> bool PumpUntil(Done done, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        Pump();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// How the reference clock of a PausedClip goes: held at 2 s, or running
// from 0 as the player's does while it plays.
enum class Clock { paused_at_2s, running };

// A panel of the thread's window session playing the clip, paused at 2 s
// (or playing, by the clock given), in a 640x360 video window at (100, 100)
// on the screen.
class PausedClip {
public:
    explicit PausedClip(const std::string& clip, int width = 640, int height = 360,
                        Clock clock = Clock::paused_at_2s) {
        m_playback->paused = clock == Clock::paused_at_2s;
        ChildEnvironment env;
        env.playback = [this]() -> playback_control* { return m_playback.get_ptr(); };
        if (clock == Clock::paused_at_2s) {
            env.reference_time = [] { return int64_t{20000000}; };
        } else {
            env.reference_time = [start = std::chrono::steady_clock::now()] {
                return int64_t{(std::chrono::steady_clock::now() - start) / std::chrono::nanoseconds(100)};
            };
        }
        env.window_count = [] { return 1; };
        env.set_stat = [](const std::string&, const std::string&) {};
        DsPlayerZuParts parts = DsPlayerZuParts::Defaults();
        parts.create = [](const GUID&, const graph::CLSID& clsid, bool* is_private) -> graph::ComPtr<graph::IBaseFilter> {
            if (is_private) *is_private = false;
            auto entry = extbin::FindBuiltinClass(clsid);
            graph::ComPtr<graph::IUnknown> object;
            if (!entry || graph::FAILED(entry->create(clsid, object))) return nullptr;
            return object.As<graph::IBaseFilter>();
        };
        parts.usable = [](const GUID& member) { return member != extbin::kVsfilterId; };
        parts.now_playing = [] { return zu::ItemInfo(); };
        env.make_player = [this, parts](std::weak_ptr<graph::DsFrameMessageMap> canvas) {
            return MakePlayer(std::move(canvas), parts,
                              [this](const graph::CLSID& clsid, graph::ComPtr<graph::IBaseFilter>* out) {
                                  const graph::HRESULT hr = graph::DefaultRendererFactory()(clsid, out);
                                  // The VMR-9 slot's renderer times its pictures as the VMR-7 one.
                                  if (graph::SUCCEEDED(hr) && (clsid == graph::CLSID_VideoMixingRenderer ||
                                                               clsid == graph::CLSID_VideoMixingRenderer9 ||
                                                               clsid == graph::CLSID_EnhancedVideoRenderer)) {
                                      auto* renderer = static_cast<graph::Vmr7Renderer*>(
                                          static_cast<graph::BaseFilter*>(out->Get()));
                                      renderer->on_present = [this](graph::REFERENCE_TIME) { ++m_shown; };
                                      renderer->on_drawn = [this] { ++m_drawn; };
                                  }
                                  return hr;
                              });
        };
        env.downloaders = [](const sa::Media&) { return std::vector<provider::Video>{provider::video_s2_splitter}; };
        env.select_quality = [](sa::MediaList&) {};
        env.view_order = [](sa::MediaList&) {};
        env.describe = [](const sa::Media&, bool, const std::string&) { return std::string("clip"); };
        history::Item item;
        item.info = zu::ItemInfo("zu+file://" + clip);
        auto media = std::make_shared<sa::Media>();
        media->props.Set("url", clip);
        item.media = {media};
        m_panel.window = ui::CreateWindowEx(0, "Static", "", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100, width, height,
                                            nullptr, nullptr, nullptr, nullptr);
        m_child = std::make_shared<Child>(&m_panel, item, env);
        m_child->Create(ui::RECT{0, 0, width, height});
        ui::SetWindowPos(m_child->Window(), nullptr, 0, 0, width, height, ui::SWP_NOZORDER | ui::SWP_NOMOVE);
        ui::PostMessage(m_child->Window(), WM_VIDEO_OPEN, 1, 0);
    }
    ~PausedClip() { Close(); }
    void Close() {
        if (m_child && ui::IsWindow(m_child->Window())) ui::DestroyWindow(m_child->Window());
        m_child.reset();
        if (ui::IsWindow(m_panel.window)) ui::DestroyWindow(m_panel.window);
        Pump();
    }
    bool WaitShown() {
        return PumpUntil([&] { return !m_child->Opening() && m_shown > 0; }) && (Pump(), true);
    }
    // The canvas as the layer painted it, and where it stands on the screen.
    bool Painted(ui::backing_store& out, ui::POINT& at) {
        auto store = ui::detail::state().backend().store(m_panel.window);
        ui::RECT canvas{}, panel{};
        if (!store || !ui::GetWindowRect(m_child->Canvas(), &canvas) || !ui::GetWindowRect(m_panel.window, &panel))
            return false;
        at = ui::POINT{canvas.left, canvas.top};
        out.width = canvas.right - canvas.left;
        out.height = canvas.bottom - canvas.top;
        out.pixels.assign(std::size_t(out.width) * out.height, 0);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
                out.pixels[std::size_t(y) * out.width + x] =
                    store->pixels[std::size_t(y + canvas.top - panel.top) * store->width + (x + canvas.left - panel.left)];
        return true;
    }
    Child& child() { return *m_child; }
    ui::HWND panel() const { return m_panel.window; }
    // The pictures a desktop slot's drawing thread put on the screen (the
    // window layer's slot counts none).
    int drawn() const { return m_drawn; }
    // The panel and the video window in it at a new size.
    void Resize(int width, int height) {
        ui::SetWindowPos(m_panel.window, nullptr, 0, 0, width, height, ui::SWP_NOZORDER | ui::SWP_NOMOVE);
        ui::SetWindowPos(m_child->Window(), nullptr, 0, 0, width, height, ui::SWP_NOZORDER | ui::SWP_NOMOVE);
    }

private:
    service_ptr_t<tam_testing::recording_playback> m_playback = new service_impl_t<tam_testing::recording_playback>();
    Panel m_panel;
    std::shared_ptr<Child> m_child;
    std::atomic<int> m_shown{0};
    std::atomic<int> m_drawn{0};
};

std::string Output(const std::string& command) {
    std::string out = video_test::command_output(command);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Whether the test's X server has the shared-memory extension (a run
// under "-extension MIT-SHM" has not).
bool ServerHasShm() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    int opcode = 0, event = 0, error = 0;
    const bool has = XQueryExtension(d, "MIT-SHM", &opcode, &event, &error);
    XCloseDisplay(d);
    return has;
}

// The shared-memory segments of that size this process made that still
// exist, and their permissions as /proc writes them (octal digits read as
// a number: 1600 is mode 0600 marked for removal).
std::vector<long> OwnSegments(long of_size) {
    std::ifstream in("/proc/sysvipc/shm");
    std::string line;
    std::getline(in, line); // the heading
    std::vector<long> perms_of;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long key = 0, shmid = 0, perms = 0, size = 0, cpid = 0;
        fields >> key >> shmid >> perms >> size >> cpid;
        if (cpid == ::getpid() && size == of_size) perms_of.push_back(perms);
    }
    return perms_of;
}

// The mean and the largest difference of two pictures per channel, of 255
// (ImageMagick's MAE and PAE).
double Difference(const std::string& metric, const std::string& a, const std::string& b) {
    const std::string out = Output("compare -metric " + metric + " '" + a + "' '" + b + "' null: 2>&1");
    // "<sum> (<normalised>)".
    return std::atof(out.substr(out.find('(') + 1).c_str()) * 255;
}

TEST(VideoDesktop, APausedClipOnTheScreenIsItsHeadlessPictureAndFfmpegsFrame) {
    ASSERT_TRUE(g_fonts);
    video_test::core();
    video_test::LogRecorder log;
    video_test::TestDir dir;
    const std::string clip = dir / "clip.mp4";
    video_test::make("-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=f=1000 -t 5 -c:v libx264 "
                     "-pix_fmt yuv420p -c:a aac",
                     clip);

    // The same canvas in a headless session, on a thread of its own.
    ui::backing_store headless;
    std::thread([&] {
        platform::message_loop loop;
        ui::detail::install_state(std::make_unique<ui::headless_backend>(), std::make_unique<ui::monotonic_clock>());
        ui::register_controls();
        PausedClip played(clip);
        ASSERT_TRUE(played.WaitShown());
        ui::POINT at;
        ASSERT_TRUE(played.Painted(headless, at));
    }).join();
    ASSERT_EQ(headless.width, 640);
    EXPECT_EQ(log.count("video: added VMR7 renderer"), 1) << "headless";

    // On the desktop: the GL slot, else (no EGL vendor) the shared-memory
    // slot where the server has the extension, else the window layer's.
    const bool gl = std::getenv("__EGL_VENDOR_LIBRARY_DIRS") == nullptr;
    const bool shm = !gl && ServerHasShm();
    const int before = log.count("video: added VMR7 renderer");
    platform::message_loop loop;
    ASSERT_EQ(desktop_test::install_gtk_state(), "");
    auto played = std::make_unique<PausedClip>(clip);
    ASSERT_TRUE(played->WaitShown());
    EXPECT_EQ(log.count("video: added EVR renderer"), gl ? 1 : 0);
    EXPECT_EQ(log.count("video: added VMR9 renderer"), shm ? 1 : 0);
    EXPECT_EQ(log.count("video: added VMR7 renderer") - before, gl || shm ? 0 : 1);
    ui::backing_store painted;
    ui::POINT at;
    ASSERT_TRUE(played->Painted(painted, at));
    const std::string screen_png = dir / "screen.png", headless_png = dir / "headless.png";
    ASSERT_TRUE(ui::detail::write_png(headless, headless_png.c_str()));
    auto read_screen = [&] {
        std::vector<uint32_t> screen;
        if (!screen_pixels_read(at.x, at.y, 640, 360, screen)) return false;
        ui::backing_store shown{640, 360, screen};
        return ui::detail::write_png(shown, screen_png.c_str());
    };
    auto shows_headless = [&] {
        return read_screen() &&
               Output("compare -metric AE '" + screen_png + "' '" + headless_png + "' null: 2>&1") == "0";
    };
    const std::string bilinear = dir / "bilinear.png";
    Output("ffmpeg -nostdin -v error -y -ss 2 -i '" + clip +
           "' -frames:v 1 -vf 'scale=480:360:flags=bilinear,pad=640:360:80:0:black' '" + bilinear + "'");
    auto black = [&](int x, int y, int w, int h) {
        std::vector<uint32_t> bar;
        return screen_pixels_read(x, y, w, h, bar) &&
               std::all_of(bar.begin(), bar.end(), [](uint32_t p) { return (p & 0xFFFFFF) == 0; });
    };
    if (gl) {
        // Letterboxed to (80,0)-(560,360), the bars black exactly, the
        // picture ffmpeg's frame within the scalers' differences.
        double psnr = 0;
        EXPECT_TRUE(PumpUntil([&] {
            if (!read_screen()) return false;
            const std::string out =
                Output("compare -metric PSNR '" + screen_png + "' '" + bilinear + "' null: 2>&1");
            psnr = std::atof(out.c_str());
            return psnr >= 30 || out.rfind("inf", 0) == 0;
        })) << psnr << " dB";
        EXPECT_TRUE(black(at.x, at.y, 80, 360));
        EXPECT_TRUE(black(at.x + 560, at.y, 80, 360));
        std::vector<uint32_t> edge;
        ASSERT_TRUE(screen_pixels_read(at.x + 80, at.y, 480, 360, edge));
        EXPECT_FALSE(std::all_of(edge.begin(), edge.end(), [](uint32_t p) { return (p & 0xFFFFFF) == 0; }));
        EXPECT_NE(ui::native_subwindow_of(played->child().Canvas()), 0u);
        // Covered and uncovered, the renderer draws its newest picture
        // again on the Expose of its own connection.
        ASSERT_TRUE(read_screen());
        const std::string before_cover = dir / "before_cover.png";
        ASSERT_EQ(std::rename(screen_png.c_str(), before_cover.c_str()), 0);
        Display* d = XOpenDisplay(nullptr);
        ASSERT_TRUE(d);
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = 0xFF00FF;
        const Window cover = XCreateWindow(d, DefaultRootWindow(d), at.x + 100, at.y + 50, 300, 200, 0, CopyFromParent,
                                           InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        XMapRaised(d, cover);
        XSync(d, False);
        auto same_as_before = [&] {
            return read_screen() &&
                   Output("compare -metric AE '" + screen_png + "' '" + before_cover + "' null: 2>&1") == "0";
        };
        EXPECT_TRUE(PumpUntil([&] { return !same_as_before(); }));
        XDestroyWindow(d, cover);
        XSync(d, False);
        EXPECT_TRUE(PumpUntil(same_as_before)) << "the uncovered picture did not come back";
        XCloseDisplay(d);
        // At 800x450 the next picture fills it letterboxed: 600x450 at x 100.
        played->Resize(800, 450);
        auto letterboxed = [&] {
            std::vector<uint32_t> middle;
            return black(at.x, at.y, 100, 450) && black(at.x + 700, at.y, 100, 450) &&
                   screen_pixels_read(at.x + 100, at.y, 600, 450, middle) &&
                   !black(at.x + 100, at.y, 2, 450) && !black(at.x + 698, at.y, 2, 450) &&
                   !black(at.x + 100, at.y, 600, 2) && !black(at.x + 100, at.y + 448, 600, 2);
        };
        EXPECT_TRUE(PumpUntil(letterboxed)) << "not letterboxed in 800x450";
        played->Close();
        played.reset();
        return;
    }
    if (!shm) {
        int off = -1;
        EXPECT_TRUE(PumpUntil([&] {
            return (off = screen_pixels_differing(at.x, at.y, painted.width, painted.height, painted.pixels.data())) ==
                   0;
        })) << off << " pixels of the screen differ from what the layer painted";
    } else {
        EXPECT_NE(ui::native_subwindow_of(played->child().Canvas()), 0u);
    }
    // Both slots convert with the same scaler and flags: the screen shows
    // the headless picture exactly.
    EXPECT_TRUE(PumpUntil(shows_headless)) << "the screen is not the headless picture";

    // ffmpeg's frame of 2 s scaled to 480x360 at x 80, black bars.
    const std::string frame = dir / "frame.png";
    Output("ffmpeg -nostdin -v error -y -ss 2 -i '" + clip +
           "' -frames:v 1 -vf 'scale=480:360:flags=bicubic,pad=640:360:80:0:black' '" + frame + "'");
    const double mean = Difference("MAE", screen_png, frame);
    EXPECT_LT(mean, 1.5);
    // A wrong frame differs far more.
    const std::string next = dir / "next.png";
    Output("ffmpeg -nostdin -v error -y -ss 2.04 -i '" + clip +
           "' -frames:v 1 -vf 'scale=480:360:flags=bicubic,pad=640:360:80:0:black' '" + next + "'");
    EXPECT_GT(Difference("MAE", screen_png, next), mean * 2 + 0.5);

    if (shm) {
        // The bars are black exactly.
        std::vector<uint32_t> bar;
        ASSERT_TRUE(screen_pixels_read(at.x, at.y, 80, 360, bar));
        EXPECT_TRUE(std::all_of(bar.begin(), bar.end(), [](uint32_t p) { return (p & 0xFFFFFF) == 0; }));
        ASSERT_TRUE(screen_pixels_read(at.x + 560, at.y, 80, 360, bar));
        EXPECT_TRUE(std::all_of(bar.begin(), bar.end(), [](uint32_t p) { return (p & 0xFFFFFF) == 0; }));
        // The picture: ffmpeg's frame through the same scaler and flags,
        // converted to BGRA in the same step.
        const std::string same = dir / "same.png";
        Output("ffmpeg -nostdin -v error -y -ss 2 -i '" + clip +
               "' -frames:v 1 -vf 'scale=480:360:flags=bicubic,format=bgra,pad=640:360:80:0:black' '" + same + "'");
        EXPECT_LE(Difference("PAE", screen_png, same), 2.0);
        // The picture's segment is private to the user, and marked for
        // removal already: it goes with the process however that ends.
        EXPECT_EQ(OwnSegments(480 * 360 * 4), std::vector<long>{1600});

        const Window surface = ui::native_subwindow_of(played->child().Canvas());
        Display* d = XOpenDisplay(nullptr);
        ASSERT_TRUE(d);
        // Drawn over from outside, the canvas's WM_PAINT puts the picture
        // back through RepaintVideo.
        GC gc = XCreateGC(d, surface, 0, nullptr);
        XSetForeground(d, gc, 0xFFFFFF);
        XFillRectangle(d, surface, gc, 0, 0, 640, 360);
        XSync(d, False);
        EXPECT_TRUE(PumpUntil([&] { return read_screen() && Difference("MAE", screen_png, frame) > 50; }));
        ui::InvalidateRect(played->child().Canvas(), nullptr, ui::TRUE);
        EXPECT_TRUE(PumpUntil(shows_headless)) << "WM_PAINT did not repaint the picture";
        // Covered by another window and uncovered, the renderer draws its
        // newest picture again on the Expose of its own connection.
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = 0xFF00FF;
        const Window cover = XCreateWindow(d, DefaultRootWindow(d), at.x + 100, at.y + 50, 300, 200, 0, CopyFromParent,
                                           InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        XMapRaised(d, cover);
        XSync(d, False);
        EXPECT_TRUE(PumpUntil([&] { return read_screen() && !shows_headless(); }));
        XDestroyWindow(d, cover);
        XFreeGC(d, gc);
        XSync(d, False);
        EXPECT_TRUE(PumpUntil(shows_headless)) << "the uncovered picture did not come back";
        // A change of the display keeps it drawing.
        ui::SendMessage(played->child().Canvas(), ui::WM_DISPLAYCHANGE, 24, 0);
        EXPECT_TRUE(PumpUntil(shows_headless));
        XCloseDisplay(d);
    }
    // Closed, no shared-memory segment of the process is left.
    played->Close();
    played.reset();
    EXPECT_TRUE(PumpUntil([] { return OwnSegments(480 * 360 * 4).empty() && OwnSegments(4096).empty(); }))
        << Output("cat /proc/sysvipc/shm");
}

TEST(VideoDesktop, TheGlSlotsUnscaledPictureIsFfmpegsFrameInEveryChannel) {
    if (std::getenv("__EGL_VENDOR_LIBRARY_DIRS")) GTEST_SKIP() << "GL made unavailable in this run";
    ASSERT_TRUE(g_fonts);
    video_test::core();
    video_test::TestDir dir;
    const std::string clip = dir / "clip.mp4";
    video_test::make("-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=f=1000 -t 5 -c:v libx264 "
                     "-pix_fmt yuv420p -c:a aac",
                     clip);
    platform::message_loop loop;
    ASSERT_EQ(desktop_test::install_gtk_state(), "");
    PausedClip played(clip, 320, 240);
    ASSERT_TRUE(played.WaitShown());
    const std::string frame = dir / "frame.png", screen_png = dir / "screen.png";
    Output("ffmpeg -nostdin -v error -y -ss 2 -i '" + clip + "' -frames:v 1 '" + frame + "'");
    ui::RECT canvas{};
    ASSERT_TRUE(ui::GetWindowRect(played.child().Canvas(), &canvas));
    // Every channel within 3 of ffmpeg's BT.601 conversion: a swap of red
    // and blue, or another matrix or range, is far off.
    double peak = 255;
    EXPECT_TRUE(PumpUntil([&] {
        std::vector<uint32_t> screen;
        if (!screen_pixels_read(canvas.left, canvas.top, 320, 240, screen)) return false;
        ui::backing_store shown{320, 240, screen};
        if (!ui::detail::write_png(shown, screen_png.c_str())) return false;
        peak = Difference("PAE", screen_png, frame);
        return peak <= 3;
    })) << peak << " of 255 in the channel most off";
}

// The killed process of the next test: plays the clip it is given through
// the shared-memory slot, says so in a file, and waits to be killed.
TEST(VideoDesktop, PlaysUntilKilled) {
    const char* clip = std::getenv("TAM_VIDEO_PLAY_UNTIL_KILLED");
    if (!clip) GTEST_SKIP() << "run by the test below only";
    video_test::core();
    platform::message_loop loop;
    ASSERT_EQ(desktop_test::install_gtk_state(), "");
    PausedClip played(clip);
    ASSERT_TRUE(played.WaitShown());
    std::ofstream(std::string(clip) + ".drawing") << ::getpid();
    PumpUntil([] { return false; }, 120);
}

TEST(VideoDesktop, NoSegmentOutlivesAPlayerKilledWhileDrawing) {
    if (!std::getenv("__EGL_VENDOR_LIBRARY_DIRS") || !ServerHasShm())
        GTEST_SKIP() << "the shared-memory slot draws only without GL, on a server with the extension";
    video_test::TestDir dir;
    const std::string clip = dir / "clip.mp4";
    video_test::make("-f lavfi -i testsrc2=size=320x240:rate=25 -t 5 -c:v libx264 -pix_fmt yuv420p", clip);
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("TAM_VIDEO_PLAY_UNTIL_KILLED", clip.c_str(), 1);
        ::execl(self, self, "--gtest_filter=VideoDesktop.PlaysUntilKilled", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::string drawing = clip + ".drawing";
    auto segments_of_child = [&] {
        std::ifstream in("/proc/sysvipc/shm");
        std::string line;
        std::getline(in, line);
        int n = 0;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            long key = 0, shmid = 0, perms = 0, size = 0, cpid = 0;
            fields >> key >> shmid >> perms >> size >> cpid;
            if (cpid == child) ++n;
        }
        return n;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(drawing) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool started = std::filesystem::exists(drawing);
    const int while_drawing = segments_of_child();
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(started) << "the player did not start drawing";
    EXPECT_GE(while_drawing, 1) << "no segment while drawing";
    // The X server lets go of its attachment when it sees the client gone.
    const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (segments_of_child() > 0 && std::chrono::steady_clock::now() < gone)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(segments_of_child(), 0) << Output("cat /proc/sysvipc/shm");
}

// The shared-memory segments of one of the sizes given that ipcs lists as
// made by this process, those marked for removal among them until the last
// detach. (The toolkit's drawing keeps segments of its own.)
int IpcsSegments(std::initializer_list<long> sizes) {
    std::map<long, long> creator_of; // by id
    std::istringstream pids(Output("ipcs -m -p"));
    std::string line;
    while (std::getline(pids, line)) {
        std::istringstream fields(line);
        long shmid = 0, cpid = 0;
        std::string owner;
        if (fields >> shmid >> owner >> cpid) creator_of[shmid] = cpid;
    }
    std::istringstream segments(Output("ipcs -m"));
    int n = 0;
    while (std::getline(segments, line)) {
        std::istringstream fields(line);
        std::string key, owner, perms;
        long shmid = 0, bytes = 0;
        if (!(fields >> key >> shmid >> owner >> perms >> bytes)) continue;
        const auto creator = creator_of.find(shmid);
        if (creator != creator_of.end() && creator->second == ::getpid() &&
            std::find(sizes.begin(), sizes.end(), bytes) != sizes.end())
            ++n;
    }
    return n;
}

// What a window heard of the display: WM_DISPLAYCHANGE's parameters.
ui::LRESULT HearDisplayChanges(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                               ui::UINT_PTR, ui::DWORD_PTR heard) {
    if (msg == ui::WM_DISPLAYCHANGE)
        reinterpret_cast<std::vector<std::pair<ui::WPARAM, ui::LPARAM>>*>(heard)->emplace_back(wparam,
                                                                                               lparam);
    return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
}

// The screen made smaller, then back to its size, with xrandr from outside
// while a clip plays: the top-level window that holds the video hears
// WM_DISPLAYCHANGE with the screen's bits per pixel and new size, and new
// pictures keep reaching the screen after each change, through one
// shared-memory segment in the VMR-9 slot that goes with the window.
TEST(VideoDesktop, AScreenSizeChangedWithXrandrWhilePlayingIsHeardAndThePicturesKeepComing) {
    video_test::core();
    video_test::LogRecorder log;
    video_test::TestDir dir;
    const std::string clip = dir / "clip.mp4";
    // Long enough to be playing still however slowly the machine opens it.
    video_test::make(
        "-f lavfi -i testsrc2=size=320x240:rate=25 -t 60 -c:v libx264 -preset ultrafast -pix_fmt yuv420p",
        clip);
    const bool gl = std::getenv("__EGL_VENDOR_LIBRARY_DIRS") == nullptr;
    const bool shm = !gl && ServerHasShm();
    platform::message_loop loop;
    ASSERT_EQ(desktop_test::install_gtk_state(), "");
    ASSERT_EQ(ui::detail::state().backend().monitors().front().area, (ui::RECT{0, 0, 1920, 1080}));
    desktop_test::screen_size_restored restore(1920, 1080);
    {
        PausedClip played(clip, 640, 360, Clock::running);
        ASSERT_TRUE(played.WaitShown());
        EXPECT_EQ(log.count("video: added VMR9 renderer"), shm ? 1 : 0);
        std::vector<std::pair<ui::WPARAM, ui::LPARAM>> heard;
        ASSERT_TRUE(ui::SetWindowSubclass(played.panel(), HearDisplayChanges, 1,
                                          reinterpret_cast<ui::DWORD_PTR>(&heard)));
        ui::RECT canvas{};
        ASSERT_TRUE(ui::GetWindowRect(played.child().Canvas(), &canvas));
        ASSERT_EQ(canvas, (ui::RECT{100, 100, 740, 460}));
        auto picture = [&] {
            std::vector<uint32_t> p;
            if (!screen_pixels_read(canvas.left, canvas.top, 640, 360, p) ||
                std::all_of(p.begin(), p.end(), [](uint32_t c) { return (c & 0xFFFFFF) == 0; }))
                p.clear();
            return p;
        };
        // Two pictures of the canvas read from the screen one after the
        // other, neither black, and different: the clip moves on there.
        auto pictures_come = [&] {
            std::vector<uint32_t> first;
            return PumpUntil([&] { return !(first = picture()).empty(); }) && PumpUntil([&] {
                       const std::vector<uint32_t> next = picture();
                       return !next.empty() && next != first;
                   });
        };
        EXPECT_TRUE(pictures_come()) << "no moving picture before the change";
        struct Size {
            int width, height;
        };
        for (const Size& size : {Size{1280, 720}, Size{1920, 1080}}) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
            heard.clear();
            ASSERT_TRUE(desktop_test::set_screen_size(size.width, size.height)) << "xrandr refused the size";
            const std::pair<ui::WPARAM, ui::LPARAM> told{32, ui::MAKELPARAM(size.width, size.height)};
            ASSERT_TRUE(PumpUntil([&] { return std::find(heard.begin(), heard.end(), told) != heard.end(); }))
                << heard.size() << " WM_DISPLAYCHANGE heard, none with 32 bits and the new size";
            const int drawn = played.drawn();
            EXPECT_TRUE(pictures_come()) << "the pictures stopped after the change";
            // The drawing thread goes on putting pictures up.
            if (gl || shm)
                EXPECT_TRUE(PumpUntil([&] { return played.drawn() >= drawn + 10; }))
                    << played.drawn() - drawn;
            // Still the one segment of the picture, private and marked for
            // removal: none was made anew, none left behind.
            if (shm) EXPECT_EQ(OwnSegments(480 * 360 * 4), std::vector<long>{1600});
        }
        if (shm) EXPECT_EQ(IpcsSegments({480 * 360 * 4, 4096}), 1) << Output("ipcs -m");
        ui::RemoveWindowSubclass(played.panel(), HearDisplayChanges, 1);
        played.Close();
    }
    EXPECT_TRUE(PumpUntil([] {
        return IpcsSegments({480 * 360 * 4, 4096}) == 0;
    })) << Output("ipcs -m -p; ipcs -m");
}

// Whether the X window's manager state holds the state named.
bool HasState(Display* d, Window w, const char* state) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    bool has = false;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format, &n,
                           &after, &data) == Success &&
        data) {
        const Atom wanted = XInternAtom(d, state, False);
        for (unsigned long i = 0; i < n; ++i)
            has = has || reinterpret_cast<const Atom*>(data)[i] == wanted;
    }
    if (data) XFree(data);
    return has;
}

TEST(VideoDesktop, FullScreenUnderAWindowManagerCoversTheMonitorAndComesBackIntoItsPanel) {
    video_test::core();
    video_test::TestDir dir;
    const std::string clip = dir / "clip.mp4";
    video_test::make("-f lavfi -i testsrc2=size=320x240:rate=25 -t 5 -c:v libx264 -pix_fmt yuv420p", clip);
    pid_t wm = desktop_test::start_window_manager();
    ASSERT_GT(wm, 0) << "openbox did not start";
    {
        platform::message_loop loop;
        ASSERT_EQ(desktop_test::install_gtk_state(), "");
        PausedClip played(clip);
        ASSERT_TRUE(played.WaitShown());
        Display* d = desktop_test::xdisplay();
        played.child().SetFullScreen(true);
        const ui::HWND video = played.child().Window();
        EXPECT_TRUE(PumpUntil([&] {
            const Window x = ui::gtk::native_window(video);
            return x && HasState(d, x, "_NET_WM_STATE_FULLSCREEN") &&
                   desktop_test::x_content(x) == ui::RECT{0, 0, 1920, 1080};
        })) << "not full screen on the monitor";
        if (!std::getenv("__EGL_VENDOR_LIBRARY_DIRS")) {
            // The GL slot's picture letterboxed to 1440x1080 in the middle.
            auto black = [&](int x, int y, int w, int h) {
                std::vector<uint32_t> part;
                return screen_pixels_read(x, y, w, h, part) &&
                       std::all_of(part.begin(), part.end(), [](uint32_t p) { return (p & 0xFFFFFF) == 0; });
            };
            // The test's panel is a pop-up outside the manager, which the X
            // server keeps above managed windows: the rows below it are read.
            EXPECT_TRUE(PumpUntil([&] {
                return black(0, 500, 240, 580) && black(1680, 0, 240, 1080) && !black(240, 500, 4, 580) &&
                       !black(1676, 0, 4, 1080);
            })) << "the picture is not 1440x1080 in the middle";
        }
        played.child().SetFullScreen(false);
        EXPECT_TRUE(PumpUntil([&] {
            ui::RECT r{};
            return ui::GetParent(video) != nullptr && ui::GetWindowRect(video, &r) &&
                   r.right - r.left == 640 && r.bottom - r.top == 360;
        })) << "not back in its panel at the panel's client size";
    }
    desktop_test::stop_window_manager(wm);
}

// Whether the pointer's image, as the X server shows it now, has no pixel
// that covers anything.
bool CursorBlank(Display* d) {
    XFixesCursorImage* image = XFixesGetCursorImage(d);
    if (!image) return false;
    bool blank = true;
    for (int i = 0; i < image->width * image->height && blank; ++i)
        blank = (image->pixels[i] >> 24) == 0;
    XFree(image);
    return blank;
}

TEST(VideoWindowManager, InFullScreenThePointerHidesThreeSecondsAfterItsLastMoveAndOnlyAMoveOfHalfAnInchShowsIt) {
    video_test::core();
    video_test::TestDir dir;
    const std::string clip = dir / "clip.mp4";
    video_test::make("-f lavfi -i testsrc2=size=320x240:rate=25 -t 5 -c:v libx264 -pix_fmt yuv420p", clip);
    pid_t wm = desktop_test::start_window_manager();
    ASSERT_GT(wm, 0) << "openbox did not start";
    Display* d = desktop_test::xdisplay();
    int event_base = 0, error_base = 0;
    ASSERT_TRUE(XFixesQueryExtension(d, &event_base, &error_base)) << "the X server has no XFixes";
    const auto mode = settings::video_mouse_hide.get();
    settings::video_mouse_hide.set(MouseHide::always);
    {
        platform::message_loop loop;
        ASSERT_EQ(desktop_test::install_gtk_state(), "");
        PausedClip played(clip);
        ASSERT_TRUE(played.WaitShown());
        played.child().SetFullScreen(true);
        const ui::HWND video = played.child().Window();
        ASSERT_TRUE(PumpUntil([&] {
            const Window x = ui::gtk::native_window(video);
            return x && HasState(d, x, "_NET_WM_STATE_FULLSCREEN") &&
                   desktop_test::x_content(x) == ui::RECT{0, 0, 1920, 1080};
        })) << "not full screen on the monitor";
        // Over the picture, in the native subwindow the renderer draws in.
        ASSERT_EQ(std::system("xdotool mousemove 900 500 sleep 0.1 mousemove 960 540"), 0);
        const auto moved = std::chrono::steady_clock::now();
        ASSERT_TRUE(PumpUntil([&] { return !CursorBlank(d); })) << "the pointer is not shown after a move";
        ASSERT_TRUE(PumpUntil([&] { return CursorBlank(d); })) << "the pointer never hides";
        EXPECT_GE(std::chrono::steady_clock::now() - moved, std::chrono::milliseconds(3000))
            << "hidden before three seconds without a move";
        // More than half an inch (48 px at 96 dpi) shows it.
        ASSERT_EQ(std::system("xdotool mousemove_relative 60 0"), 0);
        EXPECT_TRUE(PumpUntil([&] { return !CursorBlank(d); })) << "a move of 60 px did not show the pointer";
        ASSERT_TRUE(PumpUntil([&] { return CursorBlank(d); })) << "the pointer never hides again";
        // Less does not: the pointer stays hidden while the move is taken.
        ASSERT_EQ(std::system("xdotool mousemove_relative 40 0"), 0);
        const auto small_move = std::chrono::steady_clock::now();
        bool shown = false;
        PumpUntil([&] {
            shown = shown || !CursorBlank(d);
            return shown || std::chrono::steady_clock::now() - small_move > std::chrono::milliseconds(1500);
        });
        EXPECT_FALSE(shown) << "a move of 40 px showed the pointer";
        played.child().SetFullScreen(false);
        Pump();
    }
    settings::video_mouse_hide.set(mode);
    desktop_test::stop_window_manager(wm);
}

// Two monitors of 1920x1080 side by side, on the X server of
// on_vnc_server.sh (whose screens a client may set), under openbox.
TEST(VideoTwoMonitors, ADoubleClickMakesTheWindowCoverTheNamedMonitorWithThePictureLetterboxedInIt) {
    const char* socket = std::getenv("TAM_VNC_SOCKET");
    if (!socket) GTEST_SKIP() << "needs the VNC server of on_vnc_server.sh";
    ASSERT_EQ(std::system(("python3 " TAM_VNC_SCREENS " '" + std::string(socket) + "' 0,0,1920,1080 1920,0,1920,1080")
                              .c_str()),
              0);
    video_test::core();
    video_test::TestDir dir;
    const std::string clip = dir / "clip.mp4";
    video_test::make("-f lavfi -i testsrc2=size=320x240:rate=25 -t 5 -c:v libx264 -pix_fmt yuv420p", clip);
    pid_t wm = desktop_test::start_window_manager();
    ASSERT_GT(wm, 0) << "openbox did not start";
    const std::string named = settings::fullscreen_monitor.get();
    {
        platform::message_loop loop;
        ASSERT_EQ(desktop_test::install_gtk_state(), "");
        // The full-screen monitor setting names the right-hand monitor.
        auto& monitors = TheMultiMonitor();
        ASSERT_TRUE(PumpUntil([&] { return monitors.Count() == 2; })) << monitors.Count() << " monitors";
        std::string second;
        for (int i = 0; i < 2; ++i) {
            const std::string name = monitors.DeviceName(i).value_or("");
            ui::RECT r{};
            monitors.MonitorRect(name, nullptr, r); // its answer is the walk's, not whether it found the name
            if (r == ui::RECT{1920, 0, 3840, 1080}) second = name;
        }
        ASSERT_FALSE(second.empty()) << "no monitor at (1920,0) 1920x1080";
        settings::fullscreen_monitor.set(second);
        PausedClip played(clip);
        ASSERT_TRUE(played.WaitShown());
        const ui::HWND video = played.child().Window();
        ui::RECT canvas{};
        ASSERT_TRUE(ui::GetWindowRect(played.child().Canvas(), &canvas));
        Display* d = desktop_test::xdisplay();
        const std::string middle =
            std::to_string((canvas.left + canvas.right) / 2) + " " + std::to_string((canvas.top + canvas.bottom) / 2);
        ASSERT_EQ(std::system(("xdotool mousemove " + middle + " click --repeat 2 --delay 80 1").c_str()), 0);
        EXPECT_TRUE(PumpUntil([&] {
            const Window x = ui::gtk::native_window(video);
            return played.child().IsFullScreen() && x && HasState(d, x, "_NET_WM_STATE_FULLSCREEN") &&
                   desktop_test::x_content(x) == ui::RECT{1920, 0, 3840, 1080};
        })) << "not full screen on the right-hand monitor";
        EXPECT_EQ(Output("xdotool getwindowgeometry " + std::to_string(ui::gtk::native_window(video)) +
                         " | sed -n 's/^ *//;2,3p' | tr '\\n' ' '"),
                  "Position: 1920,0 (screen: 0) Geometry: 1920x1080 ");
        // The 4:3 picture letterboxed to 1440x1080 in the middle of it.
        auto black = [&](int x, int y, int w, int h) {
            std::vector<uint32_t> part;
            return screen_pixels_read(x, y, w, h, part) &&
                   std::all_of(part.begin(), part.end(), [](uint32_t p) { return (p & 0xFFFFFF) == 0; });
        };
        EXPECT_TRUE(PumpUntil([&] {
            return black(1920, 0, 240, 1080) && black(3600, 0, 240, 1080) && !black(2160, 0, 4, 1080) &&
                   !black(3596, 0, 4, 1080);
        })) << "the picture is not 1440x1080 in the middle of the monitor";
        // Esc typed as the user types it, to the window the desktop focused.
        ASSERT_EQ(std::system("xdotool key Escape"), 0);
        EXPECT_TRUE(PumpUntil([&] {
            ui::RECT r{};
            return !played.child().IsFullScreen() && ui::GetParent(video) != nullptr &&
                   ui::GetWindowRect(video, &r) && r.right - r.left == 640 && r.bottom - r.top == 360;
        })) << "Esc did not bring it back into its panel at the panel's client size (active "
            << ui::GetActiveWindow() << ", focus " << ui::GetFocus() << ", the video window " << video << ")";
    }
    settings::fullscreen_monitor.set(named);
    desktop_test::stop_window_manager(wm);
}

// The process's connections to the X server: its sockets whose peer is
// the server's end of an X socket (as `ss -xa` lists them).
int XConnections() {
    std::map<std::string, std::string> peer_of, address_of; // by socket inode
    std::istringstream lines(Output("ss -xa 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string netid, state, recv, send, local, port, peer, peer_port;
        if (!(f >> netid >> state >> recv >> send >> local >> port >> peer >> peer_port)) continue;
        peer_of[port] = peer_port;
        address_of[port] = local;
    }
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code e;
        const std::string to = std::filesystem::read_symlink(entry.path(), e).string();
        if (to.rfind("socket:[", 0) != 0) continue;
        const std::string inode = to.substr(8, to.size() - 9);
        auto peer = peer_of.find(inode);
        if (peer == peer_of.end()) continue;
        auto address = address_of.find(peer->second);
        if (address != address_of.end() && address->second.find(".X11-unix") != std::string::npos) ++n;
    }
    return n;
}

TEST(VideoDesktop, ResizesAndFullScreenSwitchesEndDrawnAndLeaveNoConnectionOpen) {
    video_test::core();
    video_test::TestDir dir;
    const std::string clip = dir / "clip.mp4";
    video_test::make("-f lavfi -i testsrc2=size=320x240:rate=25 -t 5 -c:v libx264 -pix_fmt yuv420p", clip);
    platform::message_loop loop;
    ASSERT_EQ(desktop_test::install_gtk_state(), "");
    Pump();
    const int before = XConnections();
    ASSERT_GE(before, 1) << "the backend's own connection is not found";
    {
        PausedClip played(clip);
        ASSERT_TRUE(played.WaitShown());
        // A hundred sizes in a second.
        for (int i = 0; i < 100; ++i) {
            played.Resize(320 + (i % 10) * 40, 180 + (i % 7) * 30);
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Fifty switches of full screen.
        for (int i = 0; i < 50; ++i) {
            played.child().SetFullScreen(i % 2 == 0);
            Pump();
        }
        played.child().SetFullScreen(false);
        played.Resize(640, 360);
        ui::RECT canvas{};
        ASSERT_TRUE(ui::GetWindowRect(played.child().Canvas(), &canvas));
        EXPECT_EQ(canvas.right - canvas.left, 640);
        // Still drawn: the picture's middle column is not black.
        EXPECT_TRUE(PumpUntil([&] {
            std::vector<uint32_t> column;
            return screen_pixels_read(canvas.left + 320, canvas.top, 1, 360, column) &&
                   !std::all_of(column.begin(), column.end(), [](uint32_t p) { return (p & 0xFFFFFF) == 0; });
        })) << "no picture after the resizes and switches";
        // A renderer's own connection, beside the backend's.
        const int drawing = XConnections();
        if (!std::getenv("__EGL_VENDOR_LIBRARY_DIRS") || ServerHasShm()) EXPECT_GT(drawing, before);
        // Closed at once, while pictures may be on their way.
        played.Close();
    }
    EXPECT_TRUE(PumpUntil([&] { return XConnections() == before; }))
        << XConnections() << " connections to the X server against " << before << " before playing";
}

// Inputs that strain the slot: a picture twelve times the canvas, and a
// stream whose picture size changes halfway (two transport-stream parts of
// different sizes, one after the other in the file). Each is drawn, and
// once closed the process's X connections are back to their number before
// playing.
TEST(VideoDesktop, AHugePictureAndASizeChangeMidStreamAreDrawnAndLeaveNoConnectionOpen) {
    video_test::core();
    video_test::LogRecorder log;
    video_test::TestDir dir;
    const std::string huge = dir / "huge.mp4";
    video_test::make("-f lavfi -i testsrc2=size=3840x2160:rate=25 -t 3 -c:v libx264 -preset ultrafast -pix_fmt yuv420p",
                     huge);
    const std::string first = dir / "first.ts", second = dir / "second.ts", changing = dir / "changing.ts";
    // The file's clock starts at 0, and the second part's goes on from the
    // first's end. Each part has one key picture, at its start (the
    // encoder's interval is longer than a part): the start at 2 s lands
    // between key pictures, and the picture there is decoded from the
    // second part's first.
    video_test::make("-f lavfi -i testsrc2=size=320x240:rate=25 -t 1 -c:v libx264 -pix_fmt yuv420p "
                     "-muxdelay 0 -muxpreload 0 -f mpegts",
                     first);
    video_test::make("-f lavfi -i color=c=red:size=640x480:rate=25 -t 3 -c:v libx264 -pix_fmt yuv420p "
                     "-muxdelay 0 -muxpreload 0 -output_ts_offset 1 -f mpegts",
                     second);
    {
        std::ofstream out(changing, std::ios::binary);
        out << video_test::read_file(first) << video_test::read_file(second);
    }
    platform::message_loop loop;
    ASSERT_EQ(desktop_test::install_gtk_state(), "");
    Pump();
    const int before = XConnections();
    ASSERT_GE(before, 1) << "the backend's own connection is not found";
    struct Case {
        std::string clip;
        int width, height;
        ui::RECT picture; // the letterboxed picture in the canvas
        bool red;         // the picture at 2 s is the red part
    };
    for (const Case& c : {Case{huge, 320, 240, ui::RECT{0, 30, 320, 210}, false},
                          Case{changing, 640, 360, ui::RECT{80, 0, 560, 360}, true}}) {
        SCOPED_TRACE(c.clip);
        {
            PausedClip played(c.clip, c.width, c.height);
            const bool shown = played.WaitShown();
            if (!shown) {
                for (const std::string& line : log.lines())
                    if (line.find("reference") == std::string::npos) ADD_FAILURE() << line;
            }
            ASSERT_TRUE(shown) << "nothing was drawn (the log is above)";
            ui::RECT canvas{};
            ASSERT_TRUE(ui::GetWindowRect(played.child().Canvas(), &canvas));
            auto all = [&](int x, int y, int w, int h, auto&& test) {
                std::vector<uint32_t> part;
                return screen_pixels_read(canvas.left + x, canvas.top + y, w, h, part) &&
                       std::all_of(part.begin(), part.end(), test);
            };
            auto black = [](uint32_t p) { return (p & 0xFFFFFF) == 0; };
            auto red = [](uint32_t p) { return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 60 && (p & 0xFF) < 60; };
            const ui::RECT& r = c.picture;
            const int mid_x = (r.left + r.right) / 2, mid_y = (r.top + r.bottom) / 2;
            EXPECT_TRUE(PumpUntil([&] {
                const bool bars = r.left > 0 ? all(0, 0, r.left, c.height, black) : all(0, 0, c.width, r.top, black);
                const bool shown = c.red ? all(mid_x - 20, mid_y - 20, 40, 40, red)
                                         : !all(mid_x, r.top, 1, r.bottom - r.top, black);
                return bars && shown;
            })) << "the picture is not drawn letterboxed in the canvas";
            played.Close();
        }
        EXPECT_TRUE(PumpUntil([&] { return XConnections() == before; }))
            << XConnections() << " connections to the X server against " << before << " before playing";
    }
}

// Each desktop renderer opens its display connection on its drawing thread,
// and only that thread uses it. The check behind that stops the process at a
// use from any other thread; every other case of this program draws with it
// armed, so their passing says it never fired while a slot drew.
TEST(VideoDesktop, ADrawingConnectionUsedOrClosedOffItsOwnThreadStopsTheProcess) {
    ASSERT_TRUE(graph::DrawingConnection::checked()) << "the test builds check the drawing thread";
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display);
    {
        graph::DrawingConnection own("EVR", display);
        ASSERT_TRUE(own.open());
        EXPECT_NE(own.xlib(), nullptr);
        EXPECT_NE(own.xcb(), nullptr);
        own.Close();
        EXPECT_FALSE(own.open());
    }
    // The process has the toolkit's threads: the dying child starts afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* renderer;
        std::function<void(graph::DrawingConnection&)> use;
        const char* message;
    };
    const Case cases[] = {
        {"VMR9", [](graph::DrawingConnection& c) { c.xcb(); },
         "VMR9 renderer: its display connection was used on a thread"},
        {"EVR", [](graph::DrawingConnection& c) { c.xlib(); },
         "EVR renderer: its display connection was used on a thread"},
        {"EVR", [](graph::DrawingConnection& c) { c.Close(); },
         "EVR renderer: its display connection was closed on a thread"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_DEATH(
            {
                graph::DrawingConnection drawing(c.renderer, display);
                if (!drawing.open()) std::exit(0);
                std::thread([&] { c.use(drawing); }).join();
                std::exit(0);
            },
            c.message);
    }
}

} // namespace
