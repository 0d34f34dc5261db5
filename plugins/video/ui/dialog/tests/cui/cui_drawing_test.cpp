// What the column-UI panels draw inside the fake host: the host's colours
// and frame colour or the system's, its fonts or the icon-title font, the
// video panel's own colours and its visibility poll, the Activity canvas
// following the panel, a transparent Analysis Cache over a patterned
// parent, and the four panels side by side.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/theme/theme.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/testing/cui_host.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ui/cui/cui_panels.h"

namespace {

using zu::cui::CuiPanel;

// These ids serve twice: they create the panels through the host, and they pick out a panel class
// among the colour and font clients.
constexpr GUID kActivity = {0x38C8D05C, 0x0796, 0x4BE1, {0x82, 0x7C, 0x4A, 0xF8, 0x7F, 0x0F, 0x4A, 0xC7}};
constexpr GUID kHistory = {0xFFFB8E0A, 0xAB61, 0x4B12, {0x9F, 0xA9, 0x74, 0x9D, 0xEB, 0xC2, 0x21, 0x44}};
constexpr GUID kSearch = {0x98215C2C, 0x68CB, 0x4F41, {0x80, 0xC1, 0xED, 0x10, 0x38, 0x62, 0xED, 0x4E}};
constexpr GUID kVideo = {0x0DFF6390, 0xECBE, 0x4BF9, {0x94, 0x0E, 0x7E, 0x1F, 0xC4, 0x99, 0x98, 0x6F}};

// The colours differ from one another so that a counted pixel can be put down to one source: the
// scheme, the frame or the stripes of the parent.
constexpr ui::COLORREF kText = ui::RGB(200, 20, 20);
constexpr ui::COLORREF kBack = ui::RGB(20, 160, 60);
constexpr ui::COLORREF kSelection = ui::RGB(30, 30, 200);
constexpr ui::COLORREF kFrame = ui::RGB(230, 0, 230);
constexpr ui::COLORREF kStripeA = ui::RGB(250, 220, 0);
constexpr ui::COLORREF kStripeB = ui::RGB(0, 40, 90);

// The cast is unchecked, so the pointer must be valid and the window one of this plugin's panels.
// The reference holds no count of its own and is good while the window_ptr keeps the panel alive.
CuiPanel& Panel(const uie::window_ptr& window) {
    return *static_cast<CuiPanel*>(window.get_ptr());
}

// A parent whose background is vertical stripes 8 pixels wide.
ui::LRESULT StripedProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (msg == ui::WM_ERASEBKGND) {
        auto dc = reinterpret_cast<ui::HDC>(wparam);
        ui::RECT client{};
        ui::GetClientRect(hwnd, &client);
        for (int x = 0; x < client.right; x += 8) {
            const ui::RECT r{x, 0, x + 8, client.bottom};
            // The stripe's number decides its colour: x 0 gives 0 and kStripeA, x 8 gives 1 and
            // kStripeB, x 16 is kStripeA again. Each brush is deleted after its stripe, or every
            // repaint would leak a set of them.
            ui::HBRUSH brush = ui::CreateSolidBrush((x / 8) % 2 ? kStripeB : kStripeA);
            ui::FillRect(dc, &r, brush);
            ui::DeleteObject(brush);
        }
        // A nonzero result says that the background is done.
        return 1;
    }
    return ui::DefWindowProc(hwnd, msg, wparam, lparam);
}

// Gives each test a striped parent window and a fake host whose colour and font managers are
// filled but not yet connected. A test connects the ones it needs with cui_host::install() before
// it places a panel, then reads the drawn pixels back from the frame. The managers and the cache
// belong to the fixture, so TearDown() has to unhook them from the shared core.
class CuiDrawingTest : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        ui::register_controls();
        // Null managers are the starting point, so a test that installs nothing sees the system's
        // colours and fonts.
        cui_host::install(video_test::core(), nullptr, nullptr);
        // Clearing first makes the empty cache the one history service that the panels can find.
        video_test::core().clear_class(history::History::class_guid);
        video_test::core().add(history::History::class_guid, static_cast<history::History*>(&cache));
        // A window class can be registered once per process, and a second attempt under the same
        // name would fail. The static keeps the first result for all the tests.
        static const bool registered = [] {
            ui::WNDCLASS wc;
            wc.lpfnWndProc = StripedProc;
            wc.lpszClassName = "CuiStripedFrame";
            return ui::RegisterClass(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        frame = ui::CreateWindowEx(0, "CuiStripedFrame", "Columns", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 840,
                                   300, nullptr, nullptr, nullptr, nullptr);
        // The numbers are the host's colour indices, the same ones HostColour() takes: 0 is the
        // text, 3 the background and 6 the frame. Setting them here has no effect until the
        // manager is installed.
        colours.colours = {{0, kText}, {1, ui::RGB(255, 255, 255)}, {3, kBack}, {4, kSelection}, {6, kFrame}};
    }
    void TearDown() override {
        // The setting outlives the test, and some tests switch it off, so it is put back for the
        // next one.
        settings::video_uie_stop_when_invisible.set(true);
        // The core would otherwise keep pointers to managers that end with this fixture. The cache
        // is withdrawn below for the same reason.
        cui_host::install(video_test::core(), nullptr, nullptr);
        if (ui::IsWindow(frame)) ui::DestroyWindow(frame);
        video_test::core().clear_class(history::History::class_guid);
    }

    // Creates a panel, hosts it in the frame at a place given in client coordinates, shows it and
    // lets it paint, so that Pixel() can be asked right after. Failures are reported with EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    uie::window_ptr Place(const GUID& guid, int x, int y, int width, int height) {
        uie::window_ptr panel = cui_host::create(guid);
        EXPECT_TRUE(panel.is_valid());
        // Hands the invalid pointer back instead of calling through it.
        if (!panel.is_valid()) return panel;
        ui::HWND window = panel->create_or_transfer_window(frame, &host, x, y, width, height);
        EXPECT_NE(window, nullptr);
        ui::ShowWindow(window, ui::SW_SHOWNORMAL);
        driver.pump();
        return panel;
    }

    // The frame's pixel at (x, y) of its client area.
    ui::COLORREF Pixel(int x, int y) {
        auto store = driver.backend().store(frame);
        // Points outside the frame, or a frame with no store, give CLR_INVALID. That value matches
        // no colour made by RGB(), so such pixels count as no match.
        if (!store || x < 0 || y < 0 || x >= store->width || y >= store->height) return ui::CLR_INVALID;
        // The store is row after row with red in bits 16 to 23, and the result is rebuilt as a
        // COLORREF, which has red in the lowest byte.
        const uint32_t p = store->pixels[static_cast<std::size_t>(y) * store->width + x];
        return ui::RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    // The right and bottom edges are excluded, as is usual for a RECT: from 22 to 318 makes 296
    // columns. A count equal to the area therefore means that the whole rectangle has the colour.
    int Count(const ui::RECT& r, ui::COLORREF c) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += Pixel(x, y) == c;
        return n;
    }

    ui::test::Driver driver;
    cui_host::WindowHost host;
    cui_host::ColourManager colours;
    cui_host::FontManager fonts;
    service_impl_single_t<cui_host::EmptyCache> cache;
    ui::HWND frame = nullptr;
};

TEST_F(CuiDrawingTest, TheSchemesBackgroundAndFrameColourAreDrawn) {
    // Flag 0 is what makes the panel take colour 6 for its frame. It is set before the panel is
    // placed, so the first painting already uses it.
    colours.flags = {{0, true}};
    cui_host::install(video_test::core(), &colours, nullptr);
    uie::window_ptr panel = Place(kVideo, 20, 20, 200, 150);
    EXPECT_EQ(Panel(panel).FrameColour(), kFrame);
    // The static edge is one pixel wide: the frame, then the background.
    EXPECT_EQ(Pixel(20, 20), kFrame);
    // The panel starts at 20, 20 and measures 200 by 150, so its last pixel is 219, 169. One step
    // inwards from the first corner the background begins.
    EXPECT_EQ(Pixel(219, 169), kFrame);
    EXPECT_EQ(Pixel(21, 21), kBack);
    EXPECT_EQ(Pixel(120, 90), kBack);

    colours.flags = {{0, false}};
    service_enum_t<::cui::colours::client> e;
    // Walks all registered colour clients and tells just the video panel's. The argument is a bit
    // mask, in which 1 is the bit of flag 0.
    for (service_ptr_t<::cui::colours::client> client; e.next(client);)
        if (client->get_client_guid() == kVideo) client->on_bool_changed(1);
    driver.pump();
    EXPECT_EQ(Panel(panel).FrameColour(), zu::cui::kNoFrameColour);
}

TEST_F(CuiDrawingTest, WithoutAColourManagerTheSystemsColoursStand) {
    // Set on a manager that is not installed, so the panel must not see it. Flag0() at the end
    // confirms that it reads false.
    colours.flags = {{0, true}};
    uie::window_ptr panel = Place(kVideo, 20, 20, 200, 150);
    EXPECT_EQ(Panel(panel).FrameColour(), zu::cui::kNoFrameColour);
    EXPECT_NE(Pixel(20, 20), kFrame);
    EXPECT_EQ(Pixel(120, 90), ui::GetSysColor(ui::COLOR_WINDOW));
    EXPECT_EQ(Panel(panel).HostColour(0), ui::GetSysColor(ui::COLOR_WINDOWTEXT));
    EXPECT_EQ(Panel(panel).HostColour(6), ui::GetSysColor(ui::COLOR_WINDOWFRAME));
    // An index for which the panel has no system colour gives 0.
    EXPECT_EQ(Panel(panel).HostColour(9), 0u);
    EXPECT_FALSE(Panel(panel).Flag0());
}

TEST_F(CuiDrawingTest, AColourChangeReachesEveryLivePanelOfItsClassOnce) {
    cui_host::install(video_test::core(), &colours, nullptr);
    uie::window_ptr first = Place(kActivity, 0, 0, 200, 150);
    auto notify = [] {
        service_enum_t<::cui::colours::client> e;
        // The mask has one bit per colour index, so 1u << 3 announces a change of the background
        // alone.
        for (service_ptr_t<::cui::colours::client> client; e.next(client);)
            if (client->get_client_guid() == kActivity) client->on_colour_changed(1u << 3);
    };
    // The fake manager records the class behind each request, so counting its entries shows how
    // often the panels of a class looked at the scheme.
    auto asked = [this](const GUID& guid) {
        return static_cast<int>(std::count(colours.clients.begin(), colours.clients.end(), guid));
    };
    // What one panel asks of the scheme at one change.
    colours.clients.clear();
    notify();
    // Measured and not written as a fixed number, so the test holds however many colours one panel
    // reads. It must be above 0, or the comparison below would prove nothing.
    const int per_panel = asked(kActivity);
    ASSERT_GT(per_panel, 0);

    uie::window_ptr second = Place(kActivity, 200, 0, 200, 150);
    uie::window_ptr video = Place(kVideo, 400, 0, 200, 150);
    // This panel has no window yet. If it were told as well, the count below would be three times
    // the single figure instead of twice.
    uie::window_ptr unplaced = cui_host::create(kActivity);
    colours.colours[3] = ui::RGB(90, 90, 90);
    // Placing the two panels may have asked for colours too, so the record is emptied just before
    // the notification.
    colours.clients.clear();
    notify();
    EXPECT_EQ(asked(kActivity), 2 * per_panel);
    EXPECT_EQ(asked(kVideo), 0);
    driver.pump();
    // The three points lie in the first, the second and the video panel, which are 200 pixels wide
    // and start at x 0, 200 and 400.
    EXPECT_EQ(Pixel(100, 140), ui::RGB(90, 90, 90));
    EXPECT_EQ(Pixel(300, 140), ui::RGB(90, 90, 90));
    EXPECT_EQ(Pixel(500, 140), kBack) << "another class is not told";
}

TEST_F(CuiDrawingTest, TheFontManagersFontReachesTheContent) {
    std::snprintf(fonts.font.lfFaceName, sizeof fonts.font.lfFaceName, "%s", "DejaVu Serif");
    // A negative height means the height of the characters, not of the whole cell. The sign has to
    // survive the trip to the panel.
    fonts.font.lfHeight = -19;
    cui_host::install(video_test::core(), nullptr, &fonts);
    uie::window_ptr activity = Place(kActivity, 0, 0, 200, 150);
    uie::window_ptr history = Place(kHistory, 200, 0, 200, 150);
    ui::LOGFONT got{};
    ui::GetObject(static_cast<zu::cui::CuiActivity&>(Panel(activity)).Font(), sizeof got, &got);
    EXPECT_STREQ(got.lfFaceName, "DejaVu Serif");
    EXPECT_EQ(got.lfHeight, -19);
    // The cache's tree takes the panel font in a fixed face.
    auto& cache = static_cast<zu::cui::CuiHistory&>(Panel(history));
    ASSERT_NE(cache.Tree(), nullptr);
    ui::LOGFONT tree{};
    ui::GetObject(reinterpret_cast<ui::HFONT>(ui::SendMessage(cache.Tree(), ui::WM_GETFONT, 0, 0)),
                  sizeof tree, &tree);
    EXPECT_STREQ(tree.lfFaceName, "Courier New");
    // The face is replaced but the size is the manager's, so the tree follows the host's choice of
    // size.
    EXPECT_EQ(tree.lfHeight, -19);

    // A font change: the next request makes the font anew.
    fonts.font.lfHeight = -25;
    service_enum_t<::cui::fonts::client> e;
    // The notification goes to the Activity class alone, and the font is then requested again,
    // because a handle kept from before would describe the old height.
    for (service_ptr_t<::cui::fonts::client> client; e.next(client);)
        if (client->get_client_guid() == kActivity) client->on_font_changed();
    ui::GetObject(static_cast<zu::cui::CuiActivity&>(Panel(activity)).Font(), sizeof got, &got);
    EXPECT_EQ(got.lfHeight, -25);
}

TEST_F(CuiDrawingTest, WithoutAFontManagerTheIconTitleFontIsUsed) {
    uie::window_ptr activity = Place(kActivity, 0, 0, 200, 150);
    ui::LOGFONT icon{};
    // The expected values are asked of the system, so the test does not depend on which font it
    // has configured.
    ASSERT_TRUE(ui::SystemParametersInfo(ui::SPI_GETICONTITLELOGFONT, sizeof icon, &icon, 0));
    ui::LOGFONT got{};
    ui::GetObject(static_cast<zu::cui::CuiActivity&>(Panel(activity)).Font(), sizeof got, &got);
    EXPECT_STREQ(got.lfFaceName, icon.lfFaceName);
    EXPECT_EQ(got.lfHeight, icon.lfHeight);
    EXPECT_EQ(got.lfWeight, icon.lfWeight);
}

TEST_F(CuiDrawingTest, TheVideoPanelsOwnColoursAreTheFramesSettings) {
    // With the visibility check off, the panel does not wait for a tick and is attached as soon as
    // it is placed.
    settings::video_uie_stop_when_invisible.set(false);
    cui_host::install(video_test::core(), &colours, nullptr);
    uie::window_ptr panel = Place(kVideo, 20, 20, 300, 150);
    auto& video = static_cast<zu::cui::CuiVideo&>(Panel(panel));
    EXPECT_TRUE(video.Attached());
    // Queued well ahead of show_config_popup(), which opens the menu. The colour counts in between
    // belong to the state before the choice.
    driver.expect_menu([](ui::test::Menu& menu) {
        EXPECT_TRUE(menu.items().at(2).checked);
        menu.choose("Theme-based colors for text and background");
    });
    // The panel covers 20 to 320 and 20 to 170. Two pixels are taken off each side to keep its
    // edge out of the counts.
    const ui::RECT inside{22, 22, 318, 168};
    EXPECT_GT(Count(inside, kBack), 0);
    EXPECT_GT(Count(inside, kText), 0) << "the message in the host's text colour";
    EXPECT_TRUE(panel->show_config_popup(frame));
    driver.pump();
    // Choosing the theme colours turns on the panel's own colours, which now win over the host's
    // although the manager is still installed.
    EXPECT_TRUE(video.Config().custom_colors());
    EXPECT_EQ(video.TextColour(), ui::GetSysColor(ui::COLOR_BTNTEXT));
    EXPECT_EQ(video.BackgroundColour(), ui::GetSysColor(ui::COLOR_BTNFACE));
    // Not a single pixel of the scheme may remain, which shows that background and message were
    // both drawn anew.
    EXPECT_EQ(Count(inside, kBack), 0);
    EXPECT_EQ(Count(inside, kText), 0);
    EXPECT_GT(Count(inside, ui::GetSysColor(ui::COLOR_BTNFACE)), 0);
    EXPECT_GT(Count(inside, ui::GetSysColor(ui::COLOR_BTNTEXT)), 0);
}

TEST_F(CuiDrawingTest, AHiddenVideoPanelAttachesAtTheFirstVisibleTick) {
    settings::video_uie_stop_when_invisible.set(true);
    host.visible = false;
    uie::window_ptr panel = Place(kVideo, 0, 0, 300, 150);
    auto& video = static_cast<zu::cui::CuiVideo&>(Panel(panel));
    EXPECT_FALSE(video.Attached());
    driver.advance(1000);
    // One tick has passed, and the host was asked once, about this panel's window.
    EXPECT_EQ(host.visibility_asked, std::vector<ui::HWND>{panel->get_wnd()});
    EXPECT_FALSE(video.Attached());
    host.visible = true;
    // The second tick is due at 2000 ms. These 999 ms end at 1999, and the single millisecond
    // after them reaches it.
    driver.advance(999);
    EXPECT_FALSE(video.Attached()) << "not before the tick";
    driver.advance(1);
    EXPECT_TRUE(video.Attached());
    host.visible = false;
    driver.advance(1000);
    EXPECT_FALSE(video.Attached());
    // Ticks at 1000, 2000 and 3000 ms make three questions. The panel goes on asking after it has
    // attached, which is how it notices being hidden again.
    EXPECT_EQ(host.visibility_asked.size(), 3u);
}

TEST_F(CuiDrawingTest, TheActivityCanvasFollowsThePanelsSize) {
    uie::window_ptr panel = Place(kActivity, 0, 0, 200, 150);
    ui::HWND window = panel->get_wnd();
    ui::HWND canvas = ui::GetDlgItem(window, 12011);
    ASSERT_NE(canvas, nullptr);
    auto& logic = static_cast<zu::cui::CuiActivity&>(Panel(panel));
    EXPECT_EQ(logic.Canvas(), canvas);
    EXPECT_EQ(logic.PanelWindow(), window);
    // The size message is handled inside this call, so the canvas can be measured at once without
    // pumping.
    ui::SetWindowPos(window, nullptr, 0, 0, 330, 120, ui::SWP_NOZORDER | ui::SWP_NOMOVE);
    ui::RECT client{};
    ui::GetClientRect(window, &client);
    ui::RECT size{};
    ui::GetClientRect(canvas, &size);
    EXPECT_EQ(size.right, client.right);
    EXPECT_EQ(size.bottom, client.bottom);
    // A minimized size leaves the canvas alone.
    ui::SendMessage(window, ui::WM_SIZE, ui::SIZE_MINIMIZED, ui::MAKELPARAM(10, 10));
    ui::GetClientRect(canvas, &size);
    EXPECT_EQ(size.right, client.right);
}

TEST_F(CuiDrawingTest, ATransparentCacheShowsItsParentAndRepaintsItsTree) {
    cui_host::install(video_test::core(), &colours, nullptr);
    uie::window_ptr panel = Place(kHistory, 40, 40, 300, 200);
    auto& cache = static_cast<zu::cui::CuiHistory&>(Panel(panel));
    ASSERT_NE(cache.Tree(), nullptr);
    EXPECT_EQ(ui::GetDlgCtrlID(cache.Tree()), 3201);
    EXPECT_EQ(cache.Marker(), nullptr);
    // Twenty pixels inside the panel on each side, so the stripes of the frame around it are not
    // counted.
    const ui::RECT inside{60, 60, 320, 220};
    EXPECT_EQ(Count(inside, kStripeA) + Count(inside, kStripeB), 0);
    // Option 3 switches the transparency: this call turns it on, and the same call further down
    // turns it off again.
    ASSERT_TRUE(cache.run_option(3, 1));
    driver.pump();
    EXPECT_NE(cache.Marker(), nullptr);
    // Both stripe colours have to appear. A flat fill with one of them would not be the parent
    // showing through.
    EXPECT_GT(Count(inside, kStripeA), 0);
    EXPECT_GT(Count(inside, kStripeB), 0);

    ui::HWND tree = cache.Tree();
    // The counter keeps growing, so each step below takes its own starting value and expects
    // exactly one more repaint.
    int before = cache.TreeRepaints();
    ui::TVINSERTSTRUCT in;
    char text[] = "first";
    in.item.mask = ui::TVIF_TEXT;
    in.item.pszText = text;
    auto root = reinterpret_cast<ui::HTREEITEM>(
        ui::SendMessage(tree, ui::TVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&in)));
    EXPECT_EQ(cache.TreeRepaints(), before + 1) << "an insertion";
    // The first row needs a child, or there would be nothing to expand. The counter is read again
    // afterwards so that this insertion is not counted with the expansion.
    char child[] = "second";
    in.hParent = root;
    in.item.pszText = child;
    ui::SendMessage(tree, ui::TVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&in));
    before = cache.TreeRepaints();
    ui::SendMessage(tree, ui::TVM_EXPAND, ui::TVE_EXPAND, reinterpret_cast<ui::LPARAM>(root));
    EXPECT_EQ(cache.TreeRepaints(), before + 1) << "an expansion";
    before = cache.TreeRepaints();
    // Scrolling moves pixels already drawn, and over a pattern the parent's stripes would move
    // along with them. The repaint puts them back in place.
    ui::SendMessage(tree, ui::WM_VSCROLL, ui::SB_LINEDOWN, 0);
    EXPECT_EQ(cache.TreeRepaints(), before + 1) << "a scroll";
    driver.pump();
    EXPECT_GT(Count(inside, kStripeA), 0);
    EXPECT_GT(Count(inside, kText), 0) << "the items' text in colour 0";
    driver.snapshot(frame, "CuiDrawingTest.TransparentCache");
    // Selects the window that the layout check then looks at.
    driver.use(frame);
    driver.lint_layout();

    ASSERT_TRUE(cache.run_option(3, 1));
    driver.pump();
    EXPECT_EQ(cache.Marker(), nullptr);
    EXPECT_EQ(Count(inside, kStripeA) + Count(inside, kStripeB), 0);
    before = cache.TreeRepaints();
    ui::SendMessage(tree, ui::WM_VSCROLL, ui::SB_LINEUP, 0);
    EXPECT_EQ(cache.TreeRepaints(), before) << "an opaque tree needs no help";
}

TEST_F(CuiDrawingTest, HiddenScrollBarsLeaveTheTreeScrolling) {
    uie::window_ptr panel = Place(kHistory, 40, 40, 300, 200);
    auto& cache = static_cast<zu::cui::CuiHistory&>(Panel(panel));
    ui::HWND tree = cache.Tree();
    ASSERT_NE(tree, nullptr);
    // Far more rows than a tree 200 pixels high can show, so there is something to scroll.
    for (int i = 0; i < 200; ++i) {
        ui::TVINSERTSTRUCT in;
        std::string text = "row " + std::to_string(i);
        in.item.mask = ui::TVIF_TEXT;
        // The control receives a pointer into text, which lives until the message has returned.
        in.item.pszText = text.data();
        ui::SendMessage(tree, ui::TVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&in));
    }
    driver.pump();
    // The views of the window layer show their bar as a child at the right.
    auto bar = [tree]() -> ui::HWND {
        for (ui::HWND c = ui::GetWindow(tree, ui::GW_CHILD); c; c = ui::GetWindow(c, ui::GW_HWNDNEXT)) {
            char name[16] = {};
            ui::GetClassName(c, name, sizeof name);
            if (std::string(name) == "ScrollBar" && ui::IsWindowVisible(c)) return c;
        }
        return nullptr;
    };
    ASSERT_NE(bar(), nullptr) << "200 rows show a vertical scroll bar";
    ui::RECT outer{};

    ASSERT_TRUE(cache.run_option(1, 1));
    driver.pump();
    EXPECT_TRUE(cache.Config().hide_scroll());
    // What the panel shows of the tree is the tree's client area alone.
    ui::RECT panel_client{};
    ui::GetClientRect(panel->get_wnd(), &panel_client);
    // The bar still counts as visible to the window system. It is hidden by its position and not
    // by its style, which is why scrolling goes on working.
    ASSERT_NE(bar(), nullptr) << "the bar is still there";
    ui::RECT shown{};
    ui::GetWindowRect(bar(), &shown);
    // A window rectangle is in screen coordinates. The count of 2 converts both corners of the
    // RECT as if it were two points.
    ui::MapWindowPoints(nullptr, panel->get_wnd(), reinterpret_cast<ui::POINT*>(&shown), 2);
    EXPECT_GE(shown.left, panel_client.right) << "out of sight, beyond the panel's client area";
    // No pixel of the bar reaches the screen: the rows' background fills
    // the panel's right edge.
    ui::RECT edge{};
    ui::GetClientRect(panel->get_wnd(), &edge);
    ui::MapWindowPoints(panel->get_wnd(), frame, reinterpret_cast<ui::POINT*>(&edge), 2);
    // A strip 17 pixels wide at the panel's right edge, in the frame's coordinates because Pixel()
    // reads the frame. The short row texts end well before it, so every pixel must be background:
    // the count has to equal the area.
    const ui::RECT strip{edge.right - 17, edge.top, edge.right, edge.bottom};
    EXPECT_EQ(Count(strip, ui::GetSysColor(ui::COLOR_WINDOW)), 17 * (edge.bottom - edge.top));

    // The first visible row serves as the scroll position, and a different handle means that the
    // tree has scrolled.
    auto first = [tree] { return ui::SendMessage(tree, ui::TVM_GETNEXTITEM, ui::TVGN_FIRSTVISIBLE, 0); };
    const auto top = first();
    // With the bar out of sight the wheel, the keys and the bar's own
    // messages still scroll it.
    driver.mouse_move(tree, 20, 20);
    driver.wheel(-1);
    driver.pump();
    const auto wheeled = first();
    EXPECT_NE(wheeled, top) << "the wheel still scrolls";
    driver.wheel(1);
    driver.pump();
    EXPECT_EQ(first(), top) << "and back";
    ui::SendMessage(tree, ui::WM_KEYDOWN, ui::VK_END, 0);
    const auto bottom = first();
    EXPECT_NE(bottom, top) << "the keyboard still scrolls";
    // Starts from the bottom reached by the End key, where one line up is still possible.
    ui::SendMessage(tree, ui::WM_VSCROLL, ui::SB_LINEUP, 0);
    EXPECT_NE(first(), bottom) << "the bar's messages still scroll";

    // Shown again: the tree fits the panel, its bar inside.
    ASSERT_TRUE(cache.run_option(1, 1));
    driver.pump();
    ui::GetWindowRect(tree, &outer);
    EXPECT_EQ(outer.right - outer.left, panel_client.right);
    EXPECT_EQ(outer.bottom - outer.top, panel_client.bottom);
}

TEST_F(CuiDrawingTest, TheSearchBoxLosesItsDrawnBorder) {
    uie::window_ptr panel = Place(kSearch, 0, 0, 400, 80);
    ui::HWND edit = ui::GetDlgItem(panel->get_wnd(), 3101);
    ASSERT_NE(edit, nullptr);
    ui::RECT r{};
    ui::GetWindowRect(edit, &r);
    ui::MapWindowPoints(nullptr, frame, reinterpret_cast<ui::POINT*>(&r), 2);
    const ui::COLORREF line = ui::GetSysColor(ui::COLOR_WINDOWFRAME);
    // One pixel high, and shortened by 2 pixels at each end to leave out the corners. It is
    // measured once, before the border goes, so all three counts look at the same place.
    const ui::RECT top_edge{r.left + 2, r.top, r.right - 2, r.top + 1};
    // The count equals the width, so the line is unbroken.
    EXPECT_EQ(Count(top_edge, line), top_edge.right - top_edge.left);
    ASSERT_TRUE(Panel(panel).run_option(1, 1));
    driver.pump();
    EXPECT_EQ(Count(top_edge, line), 0) << "the old border is painted over";
    ASSERT_TRUE(Panel(panel).run_option(1, 1));
    driver.pump();
    EXPECT_EQ(Count(top_edge, line), top_edge.right - top_edge.left) << "and drawn again";
}

TEST_F(CuiDrawingTest, TheFourPanelsSideBySide) {
    cui_host::install(video_test::core(), &colours, nullptr);
    std::vector<uie::window_ptr> panels;
    const GUID order[] = {kActivity, kHistory, kSearch, kVideo};
    for (int i = 0; i < 4; ++i)
        panels.push_back(Place(order[i], 10 + i * 205, 10, 200, 280));
    driver.pump();
    driver.snapshot(frame, "CuiDrawingTest.FourPanels");
    driver.use(frame);
    driver.lint_layout();
}

} // namespace
