// The column-UI panels inside the fake column-UI host on the headless
// layer: what the host finds in the registry, what each slot answers, the
// windows it creates and transfers, the blobs it keeps (broken ones too),
// the options menus, and the host's colours and fonts reaching what the
// panels draw.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/testing/cui_host.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ui/cui/cui_panels.h"

namespace {

using zu::cui::CuiPanel;

// In memory the first three fields lie low byte first and the last eight bytes in order, so
// 0x38C8D05C opens a stored blob as 5C D0 C8 38. The byte lists spelled out in the tests below
// rely on this.
constexpr GUID kActivity = {0x38C8D05C, 0x0796, 0x4BE1, {0x82, 0x7C, 0x4A, 0xF8, 0x7F, 0x0F, 0x4A, 0xC7}};
constexpr GUID kHistory = {0xFFFB8E0A, 0xAB61, 0x4B12, {0x9F, 0xA9, 0x74, 0x9D, 0xEB, 0xC2, 0x21, 0x44}};
constexpr GUID kSearch = {0x98215C2C, 0x68CB, 0x4F41, {0x80, 0xC1, 0xED, 0x10, 0x38, 0x62, 0xED, 0x4E}};
constexpr GUID kVideo = {0x0DFF6390, 0xECBE, 0x4BF9, {0x94, 0x0E, 0x7E, 0x1F, 0xC4, 0x99, 0x98, 0x6F}};

// The cast is unchecked: the pointer must be valid and must come from one of this module's four
// panels. The reference holds no count of its own, so the window_ptr has to stay alive while it is
// used.
CuiPanel& Panel(const uie::window_ptr& window) {
    return *static_cast<CuiPanel*>(window.get_ptr());
}

// Builds a panel's stored form: 16 GUID bytes, the header, the message length, then the message. A
// four-byte message gives 16 + 4 + 4 + 4 = 28 bytes. Passing a length announces a size other than
// the real one, which the refusal cases need.
std::vector<uint8_t> Blob(const GUID& guid, uint32_t header, const std::vector<uint8_t>& message,
                          std::optional<uint32_t> length = std::nullopt) {
    std::vector<uint8_t> out(16);
    std::memcpy(out.data(), &guid, 16);
    // Writes the low byte first whatever the machine's own order: 0x71F46A3E becomes 3E 6A F4 71.
    auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    u32(header);
    u32(length.value_or(static_cast<uint32_t>(message.size())));
    out.insert(out.end(), message.begin(), message.end());
    return out;
}

// Gives each test a fresh column-UI host and a visible 800 by 400 frame to put panels in. Panels
// are locals of the test bodies, so they are released before TearDown destroys the frame.
class CuiPanelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        ui::register_controls();
        cui_host::install(video_test::core(), nullptr, nullptr);
        // A window class is registered for the whole process, while SetUp runs for each test. The
        // static runs the registration once, and later tests only read its result; as in Win32,
        // registering the same name again would fail.
        static const bool registered = [] {
            ui::WNDCLASS wc;
            wc.lpfnWndProc = ui::DefWindowProc;
            wc.lpszClassName = "CuiHostFrame";
            return ui::RegisterClass(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        frame = ui::CreateWindowEx(0, "CuiHostFrame", "Columns", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 800,
                                   400, nullptr, nullptr, nullptr, nullptr);
    }
    // Runs even when SetUp stopped at its assertion; frame is then still null, and the IsWindow
    // test skips the destruction.
    void TearDown() override {
        cui_host::install(video_test::core(), nullptr, nullptr);
        if (ui::IsWindow(frame)) ui::DestroyWindow(frame);
    }

    // A panel placed in the frame and shown, as the host does.
    uie::window_ptr Place(const GUID& guid, int x = 0, int y = 0, int width = 200, int height = 150) {
        uie::window_ptr panel = cui_host::create(guid);
        EXPECT_TRUE(panel.is_valid());
        // The function returns a value, so a fatal assertion can't be used here. The failure is
        // recorded above and the invalid pointer goes back to the caller.
        if (!panel.is_valid()) return panel;
        ui::HWND window = panel->create_or_transfer_window(frame, &host, x, y, width, height);
        EXPECT_NE(window, nullptr);
        // create_or_transfer_window leaves its window hidden, as the corner and transfer tests
        // check, so showing it is the host's part.
        ui::ShowWindow(window, ui::SW_SHOWNORMAL);
        // Lets queued messages run, so that the caller reads a settled window.
        driver.pump();
        return panel;
    }

    ui::test::Driver driver;
    // A member, so it outlives the panels a test body holds. Its refs and relinquished values tell
    // how panels hold it and leave it.
    cui_host::WindowHost host;
    ui::HWND frame = nullptr;
};

TEST_F(CuiPanelsTest, TheHostFindsTheFourPanelFactoriesAndTheirClients) {
    // The set folds duplicates together, so it can't show a factory registered twice; the count of
    // factories after it does.
    std::set<std::string> guids;
    for (service_factory_base* f : cui_host::panel_factories()) {
        service_ptr made;
        f->instance_create(made);
        uie::window_ptr window;
        ASSERT_TRUE(made.service_query_t(window));
        guids.insert(zu::cui::GuidText(window->get_extension_guid()));
    }
    EXPECT_EQ(guids, (std::set<std::string>{
                         "38C8D05C-0796-4BE1-827C-4AF87F0F4AC7", "FFFB8E0A-AB61-4B12-9FA9-749DEBC22144",
                         "98215C2C-68CB-4F41-80C1-ED103862ED4E", "0DFF6390-ECBE-4BF9-940E-7E1FC499986F"}));
    EXPECT_EQ(cui_host::panel_factories().size(), 4u);

    struct Client {
        GUID guid;
        const char* name;
        uint32_t colours;
    };
    const Client expected[] = {{kActivity, "Activity", 0x59},
                               {kHistory, "Analysis Cache", 0x5B},
                               {kSearch, "Search (Integrated)", 0x49},
                               {kVideo, "Video", 0x49}};
    for (const Client& c : expected) {
        SCOPED_TRACE(c.name);
        // The walks below pass over every registered client and skip foreign GUIDs, so these
        // counters tell a missing client (0) from a doubled one (2).
        int colours = 0, fonts = 0;
        service_enum_t<::cui::colours::client> ce;
        for (service_ptr_t<::cui::colours::client> client; ce.next(client);) {
            if (client->get_client_guid() != c.guid) continue;
            ++colours;
            std::string name;
            client->get_name(name);
            // A client carries the component's name in front, since it is listed outside the
            // panel's own category; the panel itself answers plain "Activity" to get_name.
            EXPECT_EQ(name, std::string(GetComponentName()) + " - " + c.name);
            EXPECT_EQ(client->get_supported_colours(), c.colours);
            EXPECT_EQ(client->get_supported_bools(), 1u);
            EXPECT_FALSE(client->slot7());
        }
        service_enum_t<::cui::fonts::client> fe;
        for (service_ptr_t<::cui::fonts::client> client; fe.next(client);) {
            if (client->get_client_guid() != c.guid) continue;
            ++fonts;
            std::string name;
            client->get_name(name);
            EXPECT_EQ(name, std::string(GetComponentName()) + " - " + c.name);
            EXPECT_EQ(client->get_default_font_type(), 0u);
        }
        EXPECT_EQ(colours, 1);
        EXPECT_EQ(fonts, 1);
    }
}

TEST_F(CuiPanelsTest, TheActivityPanelAnswersEachSlot) {
    uie::window_ptr panel = cui_host::create(kActivity);
    ASSERT_TRUE(panel.is_valid());
    std::string text;
    EXPECT_EQ(panel->get_extension_guid(), kActivity);
    panel->get_name(text);
    EXPECT_EQ(text, "Activity");
    EXPECT_TRUE(panel->have_config_popup());
    EXPECT_FALSE(panel->is_single_instance());
    panel->get_category(text);
    EXPECT_EQ(text, GetComponentName());
    std::string unused;
    EXPECT_FALSE(panel->slot14(unused));
    EXPECT_TRUE(panel->get_description(text));
    EXPECT_EQ(text, "Displays info about files currently opened by the component.");
    EXPECT_EQ(panel->slot16(), 1u);
    EXPECT_FALSE(panel->slot17());
    EXPECT_TRUE(panel->is_available(&host));
    // Creating the panel object makes no window; that waits for create_or_transfer_window.
    EXPECT_EQ(panel->get_wnd(), nullptr);

    // Asking for the interface the panel already has must give the same object, not a second
    // panel.
    uie::window_ptr again;
    EXPECT_TRUE(panel.service_query_t(again));
    EXPECT_EQ(again.get_ptr(), panel.get_ptr());
    service_ptr other;
    // The colour and font clients are services of their own, not further interfaces of the panel.
    // The last query passes the panel's extension GUID, which names this panel and not an
    // interface, so it is refused too.
    EXPECT_FALSE(panel->service_query(other, ::cui::colours::client::class_guid));
    EXPECT_FALSE(panel->service_query(other, ::cui::fonts::client::class_guid));
    EXPECT_FALSE(panel->service_query(other, kActivity));
    EXPECT_FALSE(other.is_valid());
}

TEST_F(CuiPanelsTest, AnEmptyPositionGivesAHiddenChildToTheCorner) {
    uie::window_ptr panel = cui_host::create(kActivity);
    // With no width or height the panel takes 200, 200 as its lower right corner, not as its size:
    // from 10, 20 the window is 190 wide and 180 high, and its right edge is at 200, not 210.
    ui::HWND window = panel->create_or_transfer_window(frame, &host, 10, 20, 0, 0);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(panel->get_wnd(), window);
    EXPECT_FALSE(ui::IsWindowVisible(window));
    EXPECT_EQ(ui::GetParent(window), frame);
    ui::RECT rect{};
    ui::GetWindowRect(window, &rect);
    // Turns the screen rectangle into frame coordinates. The RECT is passed as two points, its
    // upper left and lower right corners, hence the count of 2.
    ui::MapWindowPoints(nullptr, frame, reinterpret_cast<ui::POINT*>(&rect), 2);
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.right, 200);
    EXPECT_EQ(rect.bottom, 200);
    // The whole style is compared, so one extra bit fails the test as surely as a missing one.
    EXPECT_EQ(static_cast<ui::DWORD>(ui::GetWindowLongPtr(window, ui::GWL_STYLE)), 0x42000000u);
    EXPECT_NE(static_cast<ui::DWORD>(ui::GetWindowLongPtr(window, ui::GWL_EXSTYLE)) & ui::WS_EX_CONTROLPARENT,
              0u);
    char name[64] = {};
    ui::GetClassName(window, name, sizeof name);
    // The comparison is case-sensitive: the class name spells 4be1 in small letters, while
    // GuidText gives capitals, so one can't stand in for the other.
    EXPECT_STREQ(name, "{38C8D05C-0796-4be1-827C-4AF87F0F4AC7}");
    // The panel holds one reference on its host for as long as it has a window; destroy_window
    // gives it back, which the last check confirms.
    EXPECT_EQ(host.refs, 1);
    panel->destroy_window();
    EXPECT_FALSE(ui::IsWindow(window));
    EXPECT_EQ(panel->get_wnd(), nullptr);
    EXPECT_EQ(host.refs, 0);
}

TEST_F(CuiPanelsTest, ATransferHidesReparentsAndTellsTheOldHostOnce) {
    ui::HWND second = ui::CreateWindowEx(0, "CuiHostFrame", "Other", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 300,
                                         300, nullptr, nullptr, nullptr, nullptr);
    // Declared outside the block so that the new host outlives the panel, which is released at the
    // closing brace, before the second frame is destroyed.
    cui_host::WindowHost other;
    {
        uie::window_ptr panel = Place(kActivity, 0, 0, 120, 90);
        ui::HWND window = panel->get_wnd();
        ASSERT_TRUE(ui::IsWindowVisible(window));
        // The same handle must come back: a transfer moves the living window and doesn't build a
        // new one.
        EXPECT_EQ(panel->create_or_transfer_window(second, &other, 5, 6, 70, 80), window);
        EXPECT_FALSE(ui::IsWindowVisible(window));
        EXPECT_EQ(ui::GetParent(window), second);
        // Comparing the whole list proves one notice, for this window; a repeated notice would
        // make it longer.
        EXPECT_EQ(host.relinquished, std::vector<ui::HWND>{window});
        EXPECT_TRUE(other.relinquished.empty());
        EXPECT_EQ(host.refs, 0);
        EXPECT_EQ(other.refs, 1);
        ui::RECT rect{};
        ui::GetClientRect(window, &rect);
        ui::RECT outer{};
        ui::GetWindowRect(window, &outer);
        // The requested 70 by 80 is the outer size, so an edge drawn by the window takes its room
        // from inside it.
        EXPECT_EQ(outer.right - outer.left, 70);
        EXPECT_EQ(outer.bottom - outer.top, 80);
        panel->destroy_window();
        EXPECT_EQ(other.refs, 0);
        EXPECT_EQ(host.unexpected + other.unexpected, 0);
    }
    ui::DestroyWindow(second);
}

TEST_F(CuiPanelsTest, SizeLimitsAreOpenEachWay) {
    uie::window_ptr panel = Place(kActivity);
    uie::size_limit_t limits;
    // The minimums start at 7 so that the zeros below can only come from the call, not from the
    // structure's initial state.
    limits.min_height = limits.min_width = 7;
    panel->get_size_limits(limits);
    EXPECT_EQ(limits.min_height, 0u);
    EXPECT_EQ(limits.min_width, 0u);
    EXPECT_EQ(limits.max_height, 2147483647u);
    EXPECT_EQ(limits.max_width, 2147483647u);
}

TEST_F(CuiPanelsTest, ANewActivityPanelStoresTwentyFourBytesAndBorderChangesTheMessage) {
    uie::window_ptr panel = Place(kActivity);
    // Sixteen GUID bytes, four of header and a length of zero: a panel still at its defaults
    // stores an empty message, not a list of default values.
    EXPECT_EQ(cui_host::stored(panel),
              (std::vector<uint8_t>{0x5C, 0xD0, 0xC8, 0x38, 0x96, 0x07, 0xE1, 0x4B, 0x82, 0x7C, 0x4A, 0xF8,
                                    0x7F, 0x0F, 0x4A, 0xC7, 0x3E, 0x6A, 0xF4, 0x71, 0x00, 0x00, 0x00, 0x00}));
    ui::HWND window = panel->get_wnd();
    EXPECT_NE(static_cast<ui::DWORD>(ui::GetWindowLongPtr(window, ui::GWL_EXSTYLE)) & ui::WS_EX_STATICEDGE,
              0u);
    // The handler has to be in place before the popup opens, because it runs while
    // show_config_popup is waiting for a choice. Border starts checked, matching the static edge
    // seen above.
    driver.expect_menu([](ui::test::Menu& menu) {
        EXPECT_EQ(menu.items(),
                  (std::vector<ui::test::menu_item_state>{{"Border", false, false, true, false},
                                                          {"Transparent", false, false, false, false}}));
        menu.choose("Border");
    });
    // True reports that an item was chosen; a dismissed menu gives false, as the test of the
    // panels' own options shows. The new border must reach the existing window at once, without
    // recreating it.
    EXPECT_TRUE(panel->show_config_popup(frame));
    EXPECT_EQ(static_cast<ui::DWORD>(ui::GetWindowLongPtr(window, ui::GWL_EXSTYLE)) & ui::WS_EX_STATICEDGE,
              0u);
    // Border off is written out although its value is zero: 0A 02 opens field 1 with two bytes,
    // and 08 00 inside it sets its field 1 to false. Leaving it out would read back as the
    // default, true.
    EXPECT_EQ(cui_host::stored(panel), Blob(kActivity, 0x71F46A3E, {0x0A, 0x02, 0x08, 0x00}));
}

TEST_F(CuiPanelsTest, UnknownFieldsComeBackUnchanged) {
    uie::window_ptr panel = cui_host::create(kHistory);
    // base {border false, field 9 = 5}, hide_scroll true, field 12 = "ab".
    const auto blob =
        Blob(kHistory, 0x71F46A3E, {0x0A, 0x04, 0x08, 0x00, 0x48, 0x05, 0x18, 0x01, 0x62, 0x02, 'a', 'b'});
    // No window is needed to restore or store. A tag is the field number times 8 plus the wire
    // type: 0x48 is field 9 as a number, 0x62 is field 12 as bytes. Both must return in the same
    // places for the blobs to match.
    cui_host::restore(panel, blob);
    EXPECT_EQ(cui_host::stored(panel), blob);
    EXPECT_FALSE(Panel(panel).Border());
}

// One blob a panel has to refuse. Where the warning ends after the colon, the case leaves the
// reason's wording open.
struct RefusedBlob {
    const char* name;
    GUID panel;
    std::vector<uint8_t> blob;
    const char* warning;
};

// The GUID is checked before the header. In the default-UI case the bytes 3D 6A F4 71 are read as
// the GUID's first field, 71F46A3D, and the complaint is about the GUID although only two bytes
// follow it. The short case has 22 bytes, so its length field is cut after two of four.
TEST_F(CuiPanelsTest, RefusedBlobsAreLoggedAndKeepTheSettings) {
    const RefusedBlob cases[] = {
        {"default-UI header", kVideo, Blob(kVideo, 0x71F46A3D, {}),
         "could not set config for Video: unexpected header: 0x71f46a3d"},
        {"another panel's", kVideo, Blob(kHistory, 0x71F46A3E, {}),
         "could not set config for Video: unexpected guid: FFFB8E0A-AB61-4B12-9FA9-749DEBC22144"},
        // The standard layout's blob: its header where the GUID would stand.
        {"a default-UI blob",
         kActivity,
         {0x3D, 0x6A, 0xF4, 0x71, 0x0A, 0x02, 0x08, 0x00, 0x62, 0x06, 'a', 'b', 'c', 'd', 'e', 'f', 0x08,
          0x01},
         "could not set config for Activity: unexpected guid: 71F46A3D-020A-0008-6206-616263646566"},
        // Announces 4 GiB with 4 bytes behind it: refused as a read failure,
        // nothing of that size allocated.
        {"a length beyond the stream", kSearch,
         Blob(kSearch, 0x71F46A3E, {0x18, 0x00, 0x08, 0x01}, 0xFFFFFFFFu),
         "could not set config for Search (Integrated): "},
        {"a length beyond the cap", kSearch, Blob(kSearch, 0x71F46A3E, {0x18, 0x00}, (64u << 20) + 1),
         "could not set config for Search (Integrated): "},
        {"a short length",
         kActivity,
         {0x5C, 0xD0, 0xC8, 0x38, 0x96, 0x07, 0xE1, 0x4B, 0x82, 0x7C, 0x4A,
          0xF8, 0x7F, 0x0F, 0x4A, 0xC7, 0x3E, 0x6A, 0xF4, 0x71, 0x00, 0x00},
         "could not set config for Activity: "},
    };
    for (const RefusedBlob& c : cases) {
        SCOPED_TRACE(c.name);
        uie::window_ptr panel = cui_host::create(c.panel);
        // A setting changed first must survive the refused blob.
        Panel(panel).run_option(c.panel == kActivity ? 2 : 3, 1);
        // Transparent is command 2 on Activity, which has no item of its own, and 3 on the others.
        // Without this check a wrong number would leave the defaults in place, and a panel reset
        // by the refused blob would go unnoticed.
        ASSERT_TRUE(Panel(panel).Transparent());
        const auto before = cui_host::stored(panel);
        // Made anew for each case, so the count below covers this restore alone.
        video_test::LogRecorder log;
        cui_host::restore(panel, c.blob);
        EXPECT_EQ(log.count(c.warning), 1) << ::testing::PrintToString(log.lines());
        EXPECT_EQ(cui_host::stored(panel), before);
    }
}

TEST_F(CuiPanelsTest, BadMessageBytesAreLogged) {
    uie::window_ptr panel = cui_host::create(kVideo);
    video_test::LogRecorder log;
    // The head is sound and announces the three bytes that are there. The fault lies inside: 0A 05
    // promises five bytes for field 1 and only one follows, so the refusal comes from the parser.
    cui_host::restore(panel, Blob(kVideo, 0x71F46A3E, {0x0A, 0x05, 0x08}));
    EXPECT_EQ(log.count("could not set config for Video: failed to parse config"), 1);
}

TEST_F(CuiPanelsTest, AnEmptyMessageGivesEveryDefault) {
    uie::window_ptr search = cui_host::create(kSearch);
    uie::window_ptr video = cui_host::create(kVideo);
    // Moves both panels off their defaults first; otherwise the empty message below could be
    // ignored and the test would still pass.
    cui_host::restore(search, Blob(kSearch, 0x71F46A3E, {0x0A, 0x04, 0x08, 0x00, 0x10, 0x01, 0x18, 0x00}));
    cui_host::restore(video, Blob(kVideo, 0x71F46A3E, {0x18, 0x01}));
    ASSERT_FALSE(Panel(search).Border());
    // An empty message is a valid one, with every field absent. It replaces the settings and isn't
    // merged into them, so the border turned off above comes back on.
    cui_host::restore(search, Blob(kSearch, 0x71F46A3E, {}));
    cui_host::restore(video, Blob(kVideo, 0x71F46A3E, {}));
    auto& s = static_cast<zu::cui::CuiSearchIntegrated&>(Panel(search));
    auto& v = static_cast<zu::cui::CuiVideo&>(Panel(video));
    EXPECT_TRUE(s.Border());
    EXPECT_FALSE(s.Transparent());
    EXPECT_TRUE(s.Config().search_box_border());
    EXPECT_FALSE(v.Config().custom_colors());
    // The defaults were not written in as set fields: the panel stores a zero length again.
    EXPECT_EQ(cui_host::stored(search), Blob(kSearch, 0x71F46A3E, {}));
}

TEST_F(CuiPanelsTest, BrokenBlobsNeverCrash) {
    uie::window_ptr panel = cui_host::create(kHistory);
    // 16 + 4 + 4 + 6 = 30 bytes. The loop restores each shorter start, from 0 to 29 bytes, and
    // each must give one warning; at 29 the length still says 6 with only 5 bytes behind it.
    const auto whole = Blob(kHistory, 0x71F46A3E, {0x0A, 0x02, 0x08, 0x00, 0x18, 0x01});
    video_test::LogRecorder log;
    for (std::size_t n = 0; n < whole.size(); ++n) {
        cui_host::restore(panel, std::vector<uint8_t>(whole.begin(), whole.begin() + n));
    }
    EXPECT_EQ(log.count("could not set config for Analysis Cache: "), static_cast<int>(whole.size()));
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(200);
    std::vector<uint8_t> noise(1 << 20);
    for (uint8_t& b : noise)
        b = static_cast<uint8_t>(random());
    cui_host::restore(panel, noise);
    // Random bytes behind a good head: the message cannot parse, or its
    // length is not there.
    auto headed = Blob(kHistory, 0x71F46A3E, noise);
    // Blob writes the true length, 1048576, so the head passes and the noise itself reaches the
    // message parser.
    cui_host::restore(panel, headed);
    // A lower bound of 31: the 30 cut blobs and at least one of the two noisy ones.
    EXPECT_GE(log.count("could not set config for Analysis Cache: "), static_cast<int>(whole.size()) + 1);
}

TEST_F(CuiPanelsTest, PanelsWithAnOwnOptionPutItFirst) {
    struct Case {
        GUID guid;
        const char* own;
        bool checked;
    };
    const Case cases[] = {{kHistory, "Hide scroll", false},
                          {kSearch, "Search box border", true},
                          {kVideo, "Theme-based colors for text and background", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.own);
        uie::window_ptr panel = Place(c.guid);
        driver.expect_menu([&](ui::test::Menu& menu) {
            // The panel's own item stands last in the menu, although its command number is 1. The
            // third flag is the check mark.
            EXPECT_EQ(menu.items(),
                      (std::vector<ui::test::menu_item_state>{{"Border", false, false, true, false},
                                                              {"Transparent", false, false, false, false},
                                                              {c.own, false, false, c.checked, false}}));
            menu.dismiss();
        });
        // Dismissing the menu chooses nothing, so the popup reports false.
        EXPECT_FALSE(panel->show_config_popup(frame));
        // Command 1 is the panel's own item, 2 Border and 3 Transparent.
        const auto before = cui_host::stored(panel);
        EXPECT_TRUE(Panel(panel).run_option(2, 1));
        EXPECT_FALSE(Panel(panel).Border());
        EXPECT_TRUE(Panel(panel).run_option(3, 1));
        EXPECT_TRUE(Panel(panel).Transparent());
        // These panels have three commands, so 4 is the first number past the end and must be
        // refused.
        EXPECT_FALSE(Panel(panel).run_option(4, 1));
        EXPECT_TRUE(Panel(panel).run_option(1, 1));
        panel->destroy_window();
    }
}

TEST_F(CuiPanelsTest, TheCachePanelsContextMenuIsItsLogicsAndTheOthersHaveNone) {
    uie::window_ptr activity = Place(kActivity, 0, 0, 200, 150);
    // The keyboard's menu key: the point is the centre of the window.
    // No menu opens: the driver fails the test on an unexpected one.
    ui::SendMessage(activity->get_wnd(), ui::WM_CONTEXTMENU,
                    reinterpret_cast<ui::WPARAM>(activity->get_wnd()), ui::MAKELPARAM(-1, -1));
    driver.pump();

    // Registered below by plain pointer, so it has to outlive its registration: the class is
    // cleared at the end of the test, before this local goes.
    service_impl_single_t<cui_host::EmptyCache> cache;
    // Removes whatever was registered before, so that the panel finds this cache alone.
    video_test::core().clear_class(history::History::class_guid);
    video_test::core().add(history::History::class_guid, static_cast<history::History*>(&cache));
    uie::window_ptr history = Place(kHistory, 200, 0, 200, 150);
    ASSERT_NE(static_cast<zu::cui::CuiHistory&>(Panel(history)).Tree(), nullptr);
    // Declared outside the handler, which fills it while the menu is open, so that the list can be
    // compared after the menu has gone.
    std::vector<ui::test::menu_item_state> items;
    driver.expect_menu([&](ui::test::Menu& menu) {
        items = menu.items();
        menu.dismiss();
    });
    ui::SendMessage(history->get_wnd(), ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(history->get_wnd()),
                    ui::MAKELPARAM(-1, -1));
    driver.pump();
    // The logic's own menu, as its window shows it.
    ui::HMENU expected = ui::CreatePopupMenu();
    // Fills a bare menu straight from the panel to get the expected number of items. Only the
    // counts are compared, not the texts.
    static_cast<zu::cui::CuiHistory&>(Panel(history)).append_context_items(expected, 1);
    EXPECT_EQ(static_cast<int>(items.size()), ui::GetMenuItemCount(expected));
    // Without this, two empty menus would count as a match.
    EXPECT_FALSE(items.empty());
    ui::DestroyMenu(expected);
    // The window goes first, while the cache it shows is still registered.
    history->destroy_window();
    video_test::core().clear_class(history::History::class_guid);
}

TEST_F(CuiPanelsTest, SearchBoxBorderFollowsItsOption) {
    uie::window_ptr panel = Place(kSearch, 0, 0, 400, 60);
    ui::HWND edit = ui::GetDlgItem(panel->get_wnd(), 3101);
    ASSERT_NE(edit, nullptr);
    // Reads the edit's style afresh at each call and keeps one bit, 0x00800000, which is WS_BORDER
    // in Win32.
    auto style = [edit] {
        return static_cast<ui::DWORD>(ui::GetWindowLongPtr(edit, ui::GWL_STYLE)) & 0x00800000u;
    };
    EXPECT_NE(style(), 0u);
    driver.expect_menu([](ui::test::Menu& menu) { menu.choose("Search box border"); });
    EXPECT_TRUE(panel->show_config_popup(frame));
    EXPECT_EQ(style(), 0u);
    // Each expected menu serves one popup, so the second needs its own. The two choices take the
    // border from on to off and back, on the same edit window throughout.
    driver.expect_menu([](ui::test::Menu& menu) { menu.choose("Search box border"); });
    EXPECT_TRUE(panel->show_config_popup(frame));
    EXPECT_NE(style(), 0u);
}

} // namespace
