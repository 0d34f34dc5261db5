// A test page of the plug-in on a real desktop (the test runs under scripts/xvfb_run.sh
// with openbox, which it starts), light and then dark through the plug-in's
// dark-mode hooks: its client area read from the screen is the page as a
// headless session paints it, pixel for pixel. Peer: ImageMagick's compare.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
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
#include "platform/ui/wtl/CDialogImpl.h"
#include "platform/ui/wtl/message_map.h"
#include "plugins/video/sdk/ui/dark_mode_hooks.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ui/dialog/desktop_tests/client_area.h"
#include "plugins/video/ui/options/alignment_ctrl.h"
#include "plugins/video/ui/options/options.h"
#include "uilib/tests/support/dark_hooks_fakes.h"

// Named before Xlib's macros take the word.
using RestartBox = options::OptionNeedsRestart<options::Bool>;

// Last: Xlib's macros.
#include "plugins/video/ui/dialog/desktop_tests/on_the_desktop.h"

namespace {

using namespace ui;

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

using video_desktop::client_pixels;
using video_desktop::pump;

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

// An options page made as the plug-in makes its pages: settings bound to a
// restart check box, a number box and an enumeration drop-down, two headers
// and the 3 x 3 picker; the texts of the drop-down are built-in ones.
enum : int { kHeaderA = 450, kRestart, kPort, kPortSpin, kMode, kHeaderB, kPicker };
constexpr DialogItem kOptionItems[] = {
    {kHeaderA, "Button", "Playback", 4, 2, 150, 60, kChild | BS_GROUPBOX},
    {kRestart, "Button", "Hardware decoding", 10, 14, 100, 10, kChild | WS_TABSTOP | BS_AUTOCHECKBOX},
    {kPort, "Edit", "", 10, 28, 40, 12, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
    {kPortSpin, "msctls_updown32", "", 50, 28, 10, 12, kChild},
    {kMode, "ComboBox", "", 10, 44, 90, 60, kChild | WS_TABSTOP | CBS_DROPDOWNLIST},
    {kHeaderB, "Button", "Placement", 4, 66, 150, 50, kChild | BS_GROUPBOX},
    {kPicker, "Button", "", 10, 78, 34, 34, kChild | BS_PUSHBUTTON},
};
constexpr int kOptionsPageId = 8862;
constexpr DialogTemplate kOptionsPage{.id = kOptionsPageId,
                                      .cx = 160,
                                      .cy = 120,
                                      .style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_SETFONT,
                                      .caption = "Options page",
                                      .items = kOptionItems};

enum Panel { panel_activity = 0, panel_cache = 1, panel_search = 2 };
constexpr const char* kPanelNames[] = {"activity", "cache", "search"};
cfgex::int_t<bool> g_restart("test.desktop.restart", {0x7a1c0301, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8}}, false,
                             false, true);
cfgex::int_t<unsigned> g_port("test.desktop.port", {0x7a1c0302, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8}}, 8080u, 1u,
                              65535u);
cfgex::enum_t<Panel> g_panel("test.desktop.panel", {0x7a1c0303, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8}}, panel_cache,
                             kPanelNames);

class no_host : public preferences_page_callback {
public:
    void on_state_changed() override {}
};

class DesktopOptionsPage : public CDialogImpl<DesktopOptionsPage>, public options::Page {
public:
    enum { IDD = kOptionsPageId };
    DesktopOptionsPage(service_ptr_t<preferences_page_callback> host, ui_config_manager* config)
        : Page(std::move(host), false, config) {
        add(std::make_unique<RestartBox>(g_restart, kRestart));
        add_int(g_port, kPort, kPortSpin);
        add(std::make_unique<options::EnumT<Panel>>(g_panel, kMode, std::vector<int>{442, 424, 425}));
    }
    platform::window_handle get_wnd() override { return detail::to_handle(m_hWnd); }

    BEGIN_MSG_MAP(DesktopOptionsPage)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    CHAIN_MSG_MAP(options::Page)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
        attach_dialog(m_hWnd);
        add_group_header(m_hWnd, kHeaderA);
        add_group_header(m_hWnd, kHeaderB);
        m_picker.Attach(::ui::GetDlgItem(m_hWnd, kPicker));
        m_picker.selected = options::top_right;
        handled = FALSE;
        return 0;
    }

private:
    options::AlignmentCtrl m_picker;
};

struct options_page {
    explicit options_page(dark_test::switchable_config& config) {
        static const bool registered = register_dialog(resource_instance(), &kOptionsPage) != FALSE;
        EXPECT_TRUE(registered);
        impl = std::make_unique<DesktopOptionsPage>(
            service_ptr_t<preferences_page_callback>(new service_impl_t<no_host>()), &config);
        dialog = impl->Create(nullptr);
        RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
    ~options_page() {
        if (IsWindow(dialog)) DestroyWindow(dialog);
    }
    std::unique_ptr<DesktopOptionsPage> impl;
    HWND dialog = nullptr;
};

// The client area as the layer painted it, and where it is on the screen.
// The page's client area as a headless session paints it, on a thread of its
// own (this one has the desktop).
template <typename Page> backing_store headless_picture(bool dark) {
    backing_store out;
    video_desktop::on_a_headless_session([&] {
        dark_test::switchable_config config;
        config.dark = dark;
        {
            Page p(config);
            pump();
            POINT at;
            client_pixels(p.dialog, out, at);
        }
        pump();
    });
    return out;
}

class PageLookOnTheDesktop : public video_desktop::OnTheDesktop {
protected:
    void SetUp() override {
        OnTheDesktop::SetUp();
        if (HasFatalFailure()) return;
        make_folder("video-look");
    }

    // Waits until the screen shows the page as the headless session paints
    // it, then writes both pictures and has compare count the pixels that
    // differ.
    template <typename Page = page> std::string differing(HWND dialog, bool dark) {
        const backing_store painted = headless_picture<Page>(dark);
        EXPECT_GT(painted.width, 0);
        POINT at{};
        video_desktop::wait_until_screen_shows(dialog, painted, at);
        const std::string name = std::string(typeid(Page).name()) + (dark ? "-dark" : "-light");
        return video_desktop::compare_screen(at, painted, (dir / name).string());
    }
};

TEST_F(PageLookOnTheDesktop, LightThenDarkTheScreenShowsTheHeadlessPicture) {
    dark_test::switchable_config config;
    page p(config);
    ASSERT_NE(p.dialog, nullptr);
    EXPECT_EQ(differing(p.dialog, false), "0") << "light";
    config.set(true);
    EXPECT_EQ(differing(p.dialog, true), "0") << "dark";
}

// The page is painted by the options framework's page, its headers and its
// picker over the dark hooks: the screen shows what the headless session
// paints.
TEST_F(PageLookOnTheDesktop, AnOptionsPageLightThenDarkShowsTheHeadlessPicture) {
    video_test::core();
    dark_test::switchable_config config;
    options_page p(config);
    ASSERT_NE(p.dialog, nullptr);
    EXPECT_EQ(differing<options_page>(p.dialog, false), "0") << "light";
    config.set(true);
    EXPECT_EQ(differing<options_page>(p.dialog, true), "0") << "dark";
}

} // namespace
