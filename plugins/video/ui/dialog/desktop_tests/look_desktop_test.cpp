// A test page of the plug-in on a real desktop (the test runs under xvfb-run
// with openbox, which it starts), light and then dark through the plug-in's
// dark-mode hooks: its client area read from the screen is the page as a
// headless session paints it, pixel for pixel. Peer: ImageMagick's compare.
#include <gtest/gtest.h>

#include <chrono>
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
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/png.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/sdk/ui/dark_mode_hooks.h"
#include "uilib/tests/support/dark_hooks_fakes.h"

// Last: Xlib's macros.
#include "platform/ui/backend/gtk/tests/window_manager.h"

namespace {

using namespace ui;

// Before any text is drawn in this program.
const bool g_fonts = (test::use_dejavu_fonts(), true);

HINSTANCE module() {
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DialogItem kItems[] = {
    {401, "Button", "Restart when changed", 10, 16, 100, 10, kChild | WS_TABSTOP | BS_AUTOCHECKBOX},
    {400, "Button", "Network", 4, 4, 120, 60, kChild | BS_GROUPBOX},
    {402, "Static", "Port:", 10, 32, 24, 10, kChild},
    {403, "Edit", "8080", 36, 30, 40, 12, kChild | WS_BORDER | WS_TABSTOP},
    {404, "msctls_updown32", "", 76, 30, 10, 12, kChild},
    {405, "Button", "Use a proxy", 10, 46, 100, 10, kChild | WS_TABSTOP | BS_AUTORADIOBUTTON},
    {406, "ComboBox", "", 130, 4, 80, 60, kChild | WS_TABSTOP | CBS_DROPDOWNLIST},
    {407, "SysTreeView32", "", 130, 22, 80, 42, kChild | WS_BORDER | TVS_HASLINES | TVS_LINESATROOT},
};
constexpr DialogTemplate kPage{.id = 8861,
                               .cx = 216,
                               .cy = 70,
                               .style = WS_POPUP | WS_CAPTION | WS_VISIBLE,
                               .caption = "Look of a page",
                               .items = kItems};

INT_PTR plain_dialog(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

void pump() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

// The page with its hooks, dark or light as the configuration says.
struct page {
    explicit page(dark_test::switchable_config& config) {
        static const bool registered = register_dialog(module(), &kPage) != FALSE;
        EXPECT_TRUE(registered);
        dialog = CreateDialogParam(module(), kPage.id, nullptr, plain_dialog, 0);
        HWND combo = GetDlgItem(dialog, 406);
        SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Automatic"));
        SendMessage(combo, CB_SETCURSEL, 0, 0);
        TVINSERTSTRUCT insert{};
        insert.hParent = TVI_ROOT;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT;
        insert.item.pszText = const_cast<char*>("Sites");
        SendMessage(GetDlgItem(dialog, 407), TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&insert));
        hooks = new service_impl_t<deridod_sdk::CDarkModeHooks>(&config);
        hooks->attach_dialog(dialog);
        RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
    ~page() {
        hooks.release();
        if (IsWindow(dialog)) DestroyWindow(dialog);
    }
    HWND dialog = nullptr;
    service_ptr_t<tlyn::dark_mode_hooks> hooks;
};

// The client area as the layer painted it, and where it is on the screen.
bool client_pixels(HWND top, backing_store& out, POINT& at) {
    std::shared_ptr<backing_store> store = detail::state().backend().store(top);
    RECT window, client;
    if (!store || !GetWindowRect(top, &window) || !GetClientRect(top, &client)) return false;
    at = POINT{0, 0};
    ClientToScreen(top, &at);
    const int dx = at.x - window.left, dy = at.y - window.top;
    if (dx < 0 || dy < 0 || dx + client.right > store->width || dy + client.bottom > store->height) return false;
    out.width = client.right;
    out.height = client.bottom;
    out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
    for (int y = 0; y < out.height; ++y) {
        const uint32_t* from = store->pixels.data() + static_cast<size_t>(y + dy) * store->width + dx;
        std::copy(from, from + out.width, out.pixels.begin() + static_cast<size_t>(y) * out.width);
    }
    return true;
}

// The page's client area as a headless session paints it, on a thread of its
// own (this one has the desktop).
backing_store headless_picture(bool dark) {
    backing_store out;
    std::thread([&] {
        platform::message_loop loop;
        detail::install_state(std::make_unique<headless_backend>(), std::make_unique<manual_clock>(0));
        register_controls();
        dark_test::switchable_config config;
        config.dark = dark;
        {
            page p(config);
            pump();
            POINT at;
            client_pixels(p.dialog, out, at);
        }
        pump();
    }).join();
    return out;
}

class PageLookOnTheDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { wm = desktop_test::start_window_manager(); }
    static void TearDownTestSuite() { desktop_test::stop_window_manager(wm); }

    void SetUp() override {
        ASSERT_TRUE(g_fonts);
        ASSERT_GT(wm, 0) << "no window manager";
        std::string error;
        std::unique_ptr<backend> b = gtk::open_backend(error);
        ASSERT_TRUE(b) << error;
        detail::install_state(std::move(b), std::make_unique<monotonic_clock>());
        register_controls();
        dir = std::filesystem::path(testing::TempDir()) / ("video-look-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Waits until the screen shows the page as the headless session paints
    // it, then writes both pictures and has compare count the pixels that
    // differ.
    std::string differing(HWND dialog, bool dark) {
        const backing_store painted = headless_picture(dark);
        EXPECT_GT(painted.width, 0);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        POINT at{};
        backing_store shown;
        do {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!client_pixels(dialog, shown, at)) continue;
            if (shown.width == painted.width && shown.height == painted.height &&
                screen_pixels_differing(at.x, at.y, painted.width, painted.height, painted.pixels.data()) == 0)
                break;
        } while (std::chrono::steady_clock::now() < end);
        backing_store screen{painted.width, painted.height, {}};
        EXPECT_TRUE(screen_pixels_read(at.x, at.y, painted.width, painted.height, screen.pixels));
        const std::string name = dark ? "dark" : "light";
        const std::string on_screen = (dir / (name + "-screen.png")).string(),
                          headless = (dir / (name + "-headless.png")).string();
        EXPECT_TRUE(detail::write_png(screen, on_screen.c_str()));
        EXPECT_TRUE(detail::write_png(painted, headless.c_str()));
        return desktop_test::output_of("compare -metric AE '" + on_screen + "' '" + headless + "' null: 2>&1");
    }

    static inline pid_t wm = -1;
    std::filesystem::path dir;
    platform::message_loop loop_;
};

TEST_F(PageLookOnTheDesktop, LightThenDarkTheScreenShowsTheHeadlessPicture) {
    dark_test::switchable_config config;
    page p(config);
    ASSERT_NE(p.dialog, nullptr);
    EXPECT_EQ(differing(p.dialog, false), "0") << "light";
    config.set(true);
    EXPECT_EQ(differing(p.dialog, true), "0") << "dark";
}

} // namespace
