// The gallery of demonstration dialogs on a desktop (the test runs under
// scripts/xvfb_run.sh): tlyn-uigallery's picture of each dialog, taken from the screen,
// is the dialog as a headless session paints it, pixel for pixel; and text
// typed on the desktop reaches the search panel's edit through the
// keyboard and the input method; the search panel's grip resizes it with
// the desktop's pointer, no smaller than its minimum, and a balloon shows
// under its edit. Peers: ImageMagick's compare, xdotool.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/backend/gtk/tests/peer_output.h"
#include "platform/ui/backend/gtk/tests/screen_pixels.h"
#include "platform/ui/backend/headless/headless_backend.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/png.h"
#include "platform/ui/testing/driver.h"
#include "uilib/dialog/popup_helpers.h"
#include "uilib/gallery/gallery_demos.h"

// Last: Xlib's macros would change the names above.
#include "platform/ui/backend/gtk/tests/window_manager.h"

using namespace ui;

namespace {

// Before any text is drawn in this program.
const bool g_fonts = (test::use_dejavu_fonts(), true);

void pump() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (uilib_gallery::dialog_message(&m)) continue;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

// The dialog's client area as a headless session paints it, on a thread of
// its own (this one may have the desktop).
backing_store headless_picture(const uilib_gallery::demo& d) {
    backing_store out;
    std::thread([&] {
        platform::message_loop loop;
        detail::install_state(std::make_unique<headless_backend>(), std::make_unique<manual_clock>(0));
        register_controls();
        uilib_gallery::opened o = d.open();
        pump();
        POINT at;
        uilib_gallery::client_pixels(o.dialog, out, at);
        uilib_gallery::close(o);
        pump();
    }).join();
    return out;
}

using desktop_test::output_of;

TEST(Gallery, EachDialogTakenFromTheScreenIsItsHeadlessPicturePixelForPixel) {
    ASSERT_TRUE(g_fonts);
    const std::filesystem::path dir =
        std::filesystem::path(testing::TempDir()) / ("uigallery-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "headless");
    const std::string listed =
        output_of(std::string(TAM_UIGALLERY) + " --png '" + (dir / "screen").string() + "'");
    // The headless side paints in the colours the desktop's theme gave the
    // gallery; this program's own come back afterwards.
    std::vector<int> elements;
    std::vector<COLORREF> theirs, ours;
    if (FILE* f = std::fopen((dir / "screen" / "system-colours").c_str(), "r")) {
        unsigned value = 0;
        while (std::fscanf(f, "%x", &value) == 1) {
            elements.push_back(static_cast<int>(elements.size()));
            theirs.push_back(value);
            ours.push_back(GetSysColor(elements.back()));
        }
        std::fclose(f);
    }
    ASSERT_EQ(elements.size(), static_cast<size_t>(COLOR_MENUBAR + 1)) << "the gallery's system colours";
    ASSERT_TRUE(SetSysColors(static_cast<int>(elements.size()), elements.data(), theirs.data()));
    for (const uilib_gallery::demo& d : uilib_gallery::demos()) {
        SCOPED_TRACE(d.name);
        const std::string name = std::string(d.name) + ".png";
        const std::string screen = (dir / "screen" / name).string(),
                          headless = (dir / "headless" / name).string();
        EXPECT_NE(listed.find(screen), std::string::npos) << listed;
        const backing_store painted = headless_picture(d);
        ASSERT_GT(painted.width, 0);
        ASSERT_TRUE(detail::write_png(painted, headless.c_str()));
        // compare prints the number of differing pixels on its error output.
        const std::string differing =
            output_of("compare -metric AE '" + screen + "' '" + headless + "' null: 2>&1");
        EXPECT_EQ(differing, "0") << screen << " against " << headless;
    }
    SetSysColors(static_cast<int>(elements.size()), elements.data(), ours.data());
    std::filesystem::remove_all(dir);
}

class GalleryOnTheDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        std::unique_ptr<backend> b = gtk::open_backend(error);
        ASSERT_TRUE(b) << error;
        detail::install_state(std::move(b), std::make_unique<monotonic_clock>());
        register_controls();
    }
    template <class Done> bool pump_until(Done done, int seconds = 20) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            pump();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    // Pixels of the dialog's client area on the screen that differ from
    // what the layer painted; -1 when either cannot be read.
    static int differing(HWND dialog) {
        backing_store painted;
        POINT at;
        if (!uilib_gallery::client_pixels(dialog, painted, at)) return -1;
        return screen_pixels_differing(at.x, at.y, painted.width, painted.height, painted.pixels.data());
    }
    platform::message_loop loop;
};

TEST_F(GalleryOnTheDesktop, SearchPanelTakesTextTypedOnTheDesktop) {
    uilib_gallery::opened panel = uilib_gallery::demos().front().open();
    ASSERT_TRUE(panel.edit);
    int off = -1;
    ASSERT_TRUE(pump_until([&] { return (off = differing(panel.dialog)) == 0; })) << off << " pixels differ";
    RECT r;
    GetWindowRect(panel.edit, &r);
    const std::string centre =
        std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2);
    ASSERT_EQ(std::system(("xdotool mousemove " + centre + " click 1").c_str()), 0);
    ASSERT_TRUE(pump_until([&] { return GetFocus() == panel.edit; }));
    SetWindowText(panel.edit, "");
    // A German keyboard has each of these characters on a key.
    struct us_again {
        ~us_again() { std::system("setxkbmap us"); }
    } restore;
    ASSERT_EQ(std::system("setxkbmap de"), 0);
    ASSERT_EQ(std::system("xdotool type --delay 30 'Gr\xC3\xBC\xC3\x9F"
                          "e \xE2\x82\xAC'"),
              0);
    EXPECT_TRUE(pump_until([&] {
        return get_window_text(panel.edit) == "Gr\xC3\xBC\xC3\x9F"
                                              "e \xE2\x82\xAC";
    })) << get_window_text(panel.edit);
    EXPECT_TRUE(pump_until([&] { return (off = differing(panel.dialog)) == 0; })) << off << " pixels differ";
    uilib_gallery::close(panel);
}

// Where a child of the dialog is, in the dialog's client coordinates.
RECT in_client(HWND dialog, HWND child) {
    RECT r;
    GetWindowRect(child, &r);
    POINT origin{0, 0};
    ClientToScreen(dialog, &origin);
    return RECT{r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y};
}

HWND size_grip_of(HWND dialog) {
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        char cls[16] = {};
        GetClassName(c, cls, sizeof cls);
        if (std::string(cls) == "ScrollBar" && (GetWindowLongPtr(c, GWL_STYLE) & SBS_SIZEGRIP)) return c;
    }
    return nullptr;
}

// Presses the first button at (x, y) of the screen, moves by (dx, dy) in
// four steps, no further than the screen's top-left corner, and releases it.
int drag_on_the_desktop(int x, int y, int dx, int dy) {
    std::string command = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1";
    for (int step = 1; step <= 4; ++step)
        command += " sleep 0.05 mousemove " + std::to_string(std::max(0, x + dx * step / 4)) + " " +
                   std::to_string(std::max(0, y + dy * step / 4));
    return std::system((command + " sleep 0.05 mouseup 1").c_str());
}

TEST_F(GalleryOnTheDesktop, SearchPanelsGripResizesItDownToItsMinimumAndABalloonShowsUnderItsEdit) {
    uilib_gallery::opened panel = uilib_gallery::demos().front().open();
    HWND dlg = panel.dialog;
    int off = -1;
    ASSERT_TRUE(pump_until([&] { return (off = differing(dlg)) == 0; })) << off << " pixels differ";
    HWND grip = size_grip_of(dlg);
    ASSERT_TRUE(grip);
    HWND list = GetDlgItem(dlg, 1069), ok = GetDlgItem(dlg, IDOK);
    const RECT list0 = in_client(dlg, list), ok0 = in_client(dlg, ok);
    RECT w0, g;
    GetWindowRect(dlg, &w0);
    GetWindowRect(grip, &g);
    const POINT press{(g.left + g.right) / 2, (g.top + g.bottom) / 2};

    // Larger: the list stretches, OK moves, the grip stays in the corner,
    // and the screen shows what the layer painted.
    ASSERT_EQ(drag_on_the_desktop(press.x, press.y, 120, 80), 0);
    RECT w;
    EXPECT_TRUE(pump_until([&] {
        GetWindowRect(dlg, &w);
        return w.right - w.left == w0.right - w0.left + 120 && w.bottom - w.top == w0.bottom - w0.top + 80;
    })) << "window "
        << w.right - w.left << "x" << w.bottom - w.top;
    EXPECT_EQ(w0.left, w.left);
    EXPECT_EQ(w0.top, w.top);
    const RECT list1 = in_client(dlg, list), ok1 = in_client(dlg, ok);
    EXPECT_EQ(list0.right + 120, list1.right);
    EXPECT_EQ(list0.bottom + 80, list1.bottom);
    EXPECT_EQ(ok0.left + 120, ok1.left);
    EXPECT_EQ(ok0.top + 80, ok1.top);
    RECT c;
    GetClientRect(dlg, &c);
    EXPECT_EQ(c.right, in_client(dlg, grip).right);
    EXPECT_EQ(c.bottom, in_client(dlg, grip).bottom);
    EXPECT_TRUE(pump_until([&] { return (off = differing(dlg)) == 0; })) << off << " pixels differ";

    // Far smaller than the minimum: it stops there.
    MINMAXINFO mmi{};
    SendMessage(dlg, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    ASSERT_GT(mmi.ptMinTrackSize.x, 0);
    GetWindowRect(grip, &g);
    ASSERT_EQ(drag_on_the_desktop((g.left + g.right) / 2, (g.top + g.bottom) / 2, -w.right, -w.bottom), 0);
    EXPECT_TRUE(pump_until([&] {
        GetWindowRect(dlg, &w);
        return w.right - w.left == mmi.ptMinTrackSize.x && w.bottom - w.top == mmi.ptMinTrackSize.y;
    })) << "window "
        << w.right - w.left << "x" << w.bottom - w.top << ", minimum " << mmi.ptMinTrackSize.x << "x"
        << mmi.ptMinTrackSize.y;
    EXPECT_TRUE(pump_until([&] { return (off = differing(dlg)) == 0; })) << off << " pixels differ";

    // The balloon: a window of the desktop centred under the edit, on the
    // screen as the layer painted it.
    CTooltipBalloon balloon;
    balloon.tooltip_show("Name is taken", panel.edit);
    ASSERT_TRUE(balloon.window());
    EXPECT_TRUE(pump_until([&] {
        return IsWindowVisible(balloon.window()) && differing(balloon.window()) == 0;
    })) << differing(balloon.window())
        << " pixels of the balloon differ";
    RECT e, t;
    GetWindowRect(panel.edit, &e);
    GetWindowRect(balloon.window(), &t);
    EXPECT_NEAR((e.left + e.right) / 2, (t.left + t.right) / 2, 1);
    EXPECT_GE(t.top, e.bottom - 1);
    EXPECT_LE(t.top, e.bottom + 12);
    balloon.tooltip_show(nullptr, panel.edit);
    EXPECT_TRUE(pump_until([&] { return !IsWindowVisible(balloon.window()); }));
    uilib_gallery::close(panel);
}

TEST_F(GalleryOnTheDesktop, TabStopsAndAccessKeysOfAPageWorkFromTheDesktopsKeyboard) {
    const uilib_gallery::demo* network = nullptr;
    for (const uilib_gallery::demo& d : uilib_gallery::demos())
        if (std::string(d.name) == "UiNetworkPageDemo") network = &d;
    ASSERT_TRUE(network);
    uilib_gallery::opened page = network->open();
    int off = -1;
    ASSERT_TRUE(pump_until([&] { return (off = differing(page.dialog)) == 0; })) << off << " pixels differ";
    HWND dlg = GetParent(page.edit);
    RECT r;
    GetWindowRect(page.edit, &r);
    const std::string centre =
        std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2);
    ASSERT_EQ(std::system(("xdotool mousemove " + centre + " click 1").c_str()), 0);
    ASSERT_TRUE(pump_until([&] { return GetFocus() == page.edit; }));
    struct row {
        const char* keys;
        int focus;   // the control that has the focus after them
        int checked; // the proxy choice checked after them
    };
    const row rows[] = {
        {"Tab", 1007, 1330},       // on to the checkbox
        {"Tab", 1313, 1330},       // the link
        {"shift+Tab", 1007, 1330}, // back
        {"alt+n", 1329, 1329},     // "&No proxy"
        {"alt+s", 1331, 1331},     // "Use &system proxy settings"
    };
    for (const row& k : rows) {
        ASSERT_EQ(std::system((std::string("xdotool key ") + k.keys).c_str()), 0);
        EXPECT_TRUE(pump_until([&] {
            return GetFocus() == GetDlgItem(dlg, k.focus) &&
                   SendDlgItemMessage(dlg, k.checked, BM_GETCHECK, 0, 0) == BST_CHECKED;
        })) << k.keys
            << ": focus on " << GetDlgCtrlID(GetFocus());
    }
    uilib_gallery::close(page);
}

// Under a window manager (openbox on the test's own X server, started
// before the toolkit looks for one): the search panel wears the manager's
// frame outside the client area the layer paints, and its grip resizes it.
class SearchPanelUnderAWindowManager : public GalleryOnTheDesktop {
protected:
    static void SetUpTestSuite() { wm = desktop_test::start_window_manager(); }
    static void TearDownTestSuite() { desktop_test::stop_window_manager(wm); }
    static inline pid_t wm = -1;
};

TEST_F(SearchPanelUnderAWindowManager, WearsTheManagersFrameAndItsGripResizesIt) {
    ASSERT_TRUE(desktop_test::manager_runs()) << "openbox did not start";
    uilib_gallery::opened panel = uilib_gallery::demos().front().open();
    HWND dlg = panel.dialog;
    // The manager's frame stands where the layer keeps the frame's room, and
    // the X window is the client area.
    std::string last;
    auto frame_agrees = [&] {
        const unsigned long x = gtk::native_window(dlg);
        if (!x) return false;
        const RECT e = desktop_test::manager_extents(x);
        const RECT on_x = desktop_test::x_content(x);
        RECT wr, c;
        GetWindowRect(dlg, &wr);
        GetClientRect(dlg, &c);
        POINT o{0, 0};
        ClientToScreen(dlg, &o);
        last = "extents " + std::to_string(e.left) + "," + std::to_string(e.top) + " layer " +
               std::to_string(o.x - wr.left) + "," + std::to_string(o.y - wr.top) + " X client " +
               std::to_string(on_x.right - on_x.left) + "x" + std::to_string(on_x.bottom - on_x.top) + " layer " +
               std::to_string(c.right) + "x" + std::to_string(c.bottom);
        return e.top > 0 && o.x - wr.left == e.left && o.y - wr.top == e.top && on_x.left == o.x &&
               on_x.top == o.y && on_x.right - on_x.left == c.right && on_x.bottom - on_x.top == c.bottom;
    };
    ASSERT_TRUE(pump_until(frame_agrees)) << last;
    int off = -1;
    EXPECT_TRUE(pump_until([&] { return (off = differing(dlg)) == 0; })) << off << " pixels differ";

    HWND grip = size_grip_of(dlg);
    ASSERT_TRUE(grip);
    RECT w0, g;
    GetWindowRect(dlg, &w0);
    GetWindowRect(grip, &g);
    ASSERT_EQ(drag_on_the_desktop((g.left + g.right) / 2, (g.top + g.bottom) / 2, 120, 80), 0);
    RECT w;
    EXPECT_TRUE(pump_until([&] {
        GetWindowRect(dlg, &w);
        return w.right - w.left == w0.right - w0.left + 120 && w.bottom - w.top == w0.bottom - w0.top + 80;
    })) << "window "
        << w.right - w.left << "x" << w.bottom - w.top;
    EXPECT_TRUE(pump_until(frame_agrees)) << last;
    EXPECT_TRUE(pump_until([&] { return (off = differing(dlg)) == 0; })) << off << " pixels differ";
    uilib_gallery::close(panel);
}

} // namespace
