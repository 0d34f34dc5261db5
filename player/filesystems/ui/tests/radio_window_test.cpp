// The radio panels in the fake column-UI host: the three panel factories,
// the element instance made inside the host's window and moved between
// windows, the host callback's answers with and without the host's colour
// and font managers, and the change notifications that reach the lists.
#include "player/filesystems/radio/ui/radio_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"
#include "player/core/services/main_loop.h"
#include "player/filesystems/radio/ui/browse_panel.h"
#include "player/filesystems/radio/ui/radio_elements.h"
#include "player/filesystems/radio/ui/station_list_panel.h"
#include "player/filesystems/tests/support/net_test_support.h"
#include "player/filesystems/ui/tests/support/radio_ui_support.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/panel_host.h"
#include "sdk/tests/support/sdk_test_services.h"
#include "uilib/list/CListControlOwnerData.h"

namespace {

// Objects at namespace scope in one source file are initialised in the order they are defined,
// before main runs the tests. The store is therefore registered ahead of the queue and the task
// manager below.
const bool registered = nettest::registerStore();
// Holds the queue without registering a factory for it; the fixture adds it to the core by hand.
// The accessor has the same name as the one on a service factory, so callers read alike.
struct held_main_queue {
    service_impl_single_t<tam_testing::held_queue> queue;
    tam_testing::held_queue& get_static_instance() { return queue; }
} g_main_queue;
service_factory_single_t<sdk_test::counting_task_manager, async_task_manager> g_tasks;
// Must stay below g_tasks, whose instance it takes by reference. It installs a gtest environment,
// whose TearDown runs after the last test, when g_tasks is still alive.
const bool worker_stops = radiotest::stop_radio_worker_at_end(g_tasks.get_static_instance());

// An element that keeps the host callback and configuration its instance got.
class recording_element : public ui_element {
public:
    // A plain child window with a configuration and a log of notifications. It is reference
    // counted, and the element's last field also holds it, so a test can still read it after the
    // panel has destroyed its window.
    class instance : public ui_element_instance {
    public:
        instance(ui::HWND parent, ui_element_config::ptr config) : m_config(std::move(config)) {
            // A function-local static runs once per process, so later instances skip the
            // registration; a window class name can't be registered twice by one module.
            static const bool registered = [] {
                ui::WNDCLASS wc;
                wc.lpfnWndProc = &ui::DefWindowProc;
                wc.lpszClassName = "recording element";
                return ui::RegisterClass(&wc) != 0;
            }();
            (void)registered;
            m_hwnd = ui::CreateWindowEx(0, "recording element", "", ui::WS_CHILD, 0, 0, 10, 10, parent, nullptr,
                                        nullptr, nullptr);
        }
        ~instance() {
            // Destroying a parent window destroys its children too, so the window may be gone
            // before the last reference to the instance is.
            if (ui::IsWindow(m_hwnd)) ui::DestroyWindow(m_hwnd);
        }
        ui::HWND get_wnd() override { return m_hwnd; }
        void set_configuration(ui_element_config::ptr config) override { m_config = std::move(config); }
        ui_element_config::ptr get_configuration() override { return m_config; }
        GUID get_guid() override { return guid; }
        GUID get_subclass() override { return ui_element_subclass::utility; }
        // Keeps the GUID alone, in order of arrival; the other arguments are dropped. The test
        // compares the whole list, so an extra or repeated notification fails it.
        void notify(const GUID& what, std::size_t, const void*, std::size_t) override { told.push_back(what); }

        std::vector<GUID> told;

    private:
        ui::HWND m_hwnd = nullptr;
        ui_element_config::ptr m_config;
    };

    static constexpr GUID guid = {0x1A2B3C4D, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
    GUID get_guid() override { return guid; }
    GUID get_subclass() override { return subclass; }
    std::string get_name() override { return "Recorder"; }
    std::string get_description() override { return "Records."; }
    ui_element_instance::ptr instantiate(ui::HWND parent, ui_element_config::ptr config,
                                         ui_element_host_callback::ptr callback) override {
        // Throws before host and last are assigned, so a failed attempt leaves both as they were.
        if (fail) throw std::runtime_error("no window");
        // This reference outlives the window, which lets a test call the host callback after
        // destroy_window.
        host = callback;
        // The new instance is built before the assignment releases the old one, so two may exist
        // for a moment.
        last = new service_impl_t<instance>(parent, config);
        return last;
    }
    // Two bytes that differ from the {1, 2, 3} and {9} used later, so a test can tell the default
    // from a configuration that was set or restored.
    ui_element_config::ptr get_default_configuration() override {
        const uint8_t data[] = {7, 7};
        return ui_element_config::g_create(guid, data, sizeof data);
    }

    // Writable, so one panel can be asked for its category under several subclasses. The
    // instance's own get_subclass doesn't follow it.
    GUID subclass = ui_element_subclass::utility;
    bool fail = false;
    ui_element_host_callback::ptr host;
    service_ptr_t<instance> last;
};

std::vector<uint8_t> config_of(const uie::window_ptr& panel) { return cui_host::stored(panel); }

class RadioWindow : public ::testing::Test {
protected:
    RadioWindow() {
        services_available = true;
        // The core outlives the fixture, and this constructor runs again for the next test.
        // Clearing the class first keeps the queue from being added a second time.
        cfgvar_test::core().clear_class(main_thread_queue::class_guid);
        cfgvar_test::core().add<main_thread_queue>(service_ptr_t<main_thread_queue>(&g_main_queue.queue));
        // Lists and searches come back empty and play reports success, so a panel has no stations
        // to show from here. The directory it replaces is kept and put back in the destructor.
        tlyn_radio::radio_directory quiet;
        quiet.list_values = [](int) { return std::vector<std::string>{}; };
        quiet.search = [](int, const std::string&) { return std::vector<radioBrowser::stream_t>{}; };
        quiet.play = [](const radioBrowser::stream_t&) { return true; };
        previous = tlyn_radio::radio_browse_set_directory(quiet);
        radiotest::forget_browse_choices();
        radiotest::keys_through_the_main_loop(drv);
        frame = radiotest::make_frame(760, 560);
        other = radiotest::make_frame(400, 300);
        // The fixture's own reference. It makes 1 the resting count, which is what the tests
        // compare host.refs with once a panel has let go.
        host.add_ref();
    }
    ~RadioWindow() override {
        // The panel goes first, while the frame that holds its window still exists; the pump then
        // delivers what its going has posted.
        panel.release();
        drv.pump();
        drv.set_pretranslate(nullptr);
        for (ui::HWND f : {frame, other})
            if (ui::IsWindow(f)) ui::DestroyWindow(f);
        drv.pump();
        // A callback may queue another one, so a single pass might leave work behind. The fixed
        // count lets several passes run and still ends if something keeps queueing itself.
        for (int i = 0; i < 5; ++i) g_main_queue.get_static_instance().run_all();
        // The managers are members of this fixture and the core is not, so pointers left installed
        // would dangle into the next test. The directory is restored after the queue has run, so
        // late callbacks still meet the quiet one.
        cui_host::install(cfgvar_test::core(), nullptr, nullptr);
        tlyn_radio::radio_browse_set_directory(previous);
    }

    // Makes a panel if there is none and otherwise moves the one it has, in which case guid is
    // ignored. To get a fresh panel, release the field first. The position 5, 6 and the size 600
    // by 400 are checked by the test that moves the panel.
    ui::HWND place(const GUID& guid, ui::HWND parent) {
        if (!panel.is_valid()) panel = cui_host::create(guid);
        EXPECT_TRUE(panel.is_valid());
        ui::HWND window = panel->create_or_transfer_window(parent, &host, 5, 6, 600, 400);
        ui::ShowWindow(window, ui::SW_SHOW);
        drv.use(window);
        drv.pump();
        return window;
    }

    // Members are destroyed in reverse order, so the panel and the element go before the host and
    // the managers they may still refer to. Keep these three at the top.
    cui_host::WindowHost host;
    cui_host::ColourManager colours;
    cui_host::FontManager fonts;
    tlyn_radio::radio_directory previous;
    ui::test::Driver drv;
    ui::HWND frame = nullptr;
    ui::HWND other = nullptr;
    service_impl_single_t<recording_element> element;
    uie::window_ptr panel;
};

} // namespace

TEST_F(RadioWindow, EachElementHasAPanelFactoryMakingANewPanelEachTime) {
    const struct {
        GUID guid;
        const char* name;
    } cases[] = {
        {tlyn_radio::radio_tabs_element_guid, "Internet radio"},
        {tlyn_radio::radio_list_element_guid, "Internet radio list"},
        {tlyn_radio::radio_search_element_guid, "Internet radio search"},
    };
    for (const auto& c : cases) {
        // Both are held at once, so equal addresses could not come from one panel being freed and
        // its memory reused.
        uie::window_ptr a = cui_host::create(c.guid), b = cui_host::create(c.guid);
        ASSERT_TRUE(a.is_valid()) << c.name;
        EXPECT_NE(a.get_ptr(), b.get_ptr()) << "a new panel for every request";
        std::string text;
        a->get_name(text);
        EXPECT_EQ(text, c.name);
        a->get_category(text);
        EXPECT_EQ(text, "Panels");
        EXPECT_FALSE(a->get_description(text));
        EXPECT_FALSE(a->have_config_popup());
        EXPECT_FALSE(a->is_single_instance());
        EXPECT_EQ(a->slot16(), 1u);
        EXPECT_TRUE(a->is_available(uie::window_host_ptr()));
        // A panel has no window until create_or_transfer_window is called.
        EXPECT_EQ(a->get_wnd(), nullptr);
        EXPECT_TRUE(config_of(a).empty()) << "the radio elements keep no data";
    }

    // Each element's factory is followed by its panel's (the list runs from
    // the last registered).
    std::vector<std::pair<GUID, GUID>> order;
    // The comparison at the end is exact, so another element or panel factory linked into this
    // program, or a change in registration order, fails here. The recording element has no factory
    // and doesn't show up.
    for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next()) {
        if (f->get_class_guid() != ui_element::class_guid && f->get_class_guid() != uie::window::class_guid)
            continue;
        service_ptr made;
        f->instance_create(made);
        ui_element::ptr e;
        uie::window_ptr w;
        // The two interfaces carry their GUID under different names. An object that answers to
        // neither is left out, which then shows as a missing entry.
        if (made->service_query_t(e)) {
            order.emplace_back(f->get_class_guid(), e->get_guid());
        } else if (made->service_query_t(w)) {
            order.emplace_back(f->get_class_guid(), w->get_extension_guid());
        }
    }
    std::reverse(order.begin(), order.end());
    const std::vector<std::pair<GUID, GUID>> expected = {
        {ui_element::class_guid, tlyn_radio::radio_tabs_element_guid},
        {uie::window::class_guid, tlyn_radio::radio_tabs_element_guid},
        {ui_element::class_guid, tlyn_radio::radio_list_element_guid},
        {uie::window::class_guid, tlyn_radio::radio_list_element_guid},
        {ui_element::class_guid, tlyn_radio::radio_search_element_guid},
        {uie::window::class_guid, tlyn_radio::radio_search_element_guid},
    };
    EXPECT_EQ(order, expected);
}

TEST_F(RadioWindow, ThePanelLivesInTheHostsWindowAndMovesToAnother) {
    ui::HWND window = place(tlyn_radio::radio_tabs_element_guid, frame);
    ASSERT_TRUE(window);
    EXPECT_EQ(ui::GetParent(window), frame);
    EXPECT_EQ(panel->get_wnd(), window);
    ui::RECT rc{};
    ui::GetWindowRect(window, &rc);
    // GetWindowRect gives screen coordinates, while the position asked for is relative to the
    // frame's client area. The size needs no such conversion.
    ui::POINT tl{rc.left, rc.top};
    ui::ScreenToClient(frame, &tl);
    EXPECT_EQ(tl.x, 5);
    EXPECT_EQ(tl.y, 6);
    EXPECT_EQ(rc.right - rc.left, 600);
    EXPECT_EQ(rc.bottom - rc.top, 400);
    EXPECT_TRUE(tlyn_radio::radio_tabs_page(window, 0)) << "the tabbed panel's first page";
    EXPECT_GT(host.refs.load(), 1) << "the panel keeps the window host";

    // The same panel goes to the second frame. Its window is not given a new parent: the old one
    // is destroyed and another is made.
    ui::HWND moved = place(tlyn_radio::radio_tabs_element_guid, other);
    ASSERT_TRUE(moved);
    EXPECT_FALSE(ui::IsWindow(window)) << "the old window went";
    EXPECT_EQ(ui::GetParent(moved), other);

    uie::size_limit_t limits;
    panel->get_size_limits(limits);
    EXPECT_EQ(limits.min_width, 0u);
    // 2147483647 is 2^31 - 1, the largest signed 32-bit value, so there is no practical upper
    // limit.
    EXPECT_EQ(limits.max_width, 2147483647u);
    EXPECT_EQ(limits.max_height, 2147483647u);

    panel->destroy_window();
    EXPECT_FALSE(ui::IsWindow(moved));
    EXPECT_EQ(panel->get_wnd(), nullptr);
    EXPECT_EQ(host.refs.load(), 1) << "the window host is let go";
    EXPECT_EQ(host.unexpected, 0);
}

TEST_F(RadioWindow, WithoutTheHostsManagersTheListsShowSystemColoursAndTheGuiFont) {
    ui::HWND window = place(tlyn_radio::radio_list_element_guid, frame);
    auto* list = tlyn_radio::station_list_panel_list(window);
    ASSERT_TRUE(list);
    // The same three indexes carry the host's text (8), background (5) and selection (13) colours
    // in the next test. With no managers installed they fall back to the system's.
    for (int index : {8, 5, 13}) EXPECT_EQ(list->GetSysColorHook(index), ui::GetSysColor(index)) << index;
    EXPECT_FALSE(list->IsDark());
    EXPECT_EQ(list->GetFont(), static_cast<ui::HFONT>(ui::GetStockObject(ui::DEFAULT_GUI_FONT)));
}

TEST_F(RadioWindow, TheHostsSchemeAndFontsReachTheListsAndFollowTheirChanges) {
    // Entry 0 comes back for index 8, entry 3 for index 5 and entry 4 for index 13. The three
    // values differ, so a mix-up between them would show.
    colours.colours = {{0, 0x0000FF}, {3, 0x202020}, {4, 0x00FF00}};
    colours.flags = {{1, false}};
    ui::LOGFONT items{};
    // A negative height asks for the character height rather than the cell height, here 21 pixels.
    // GetObject gives the same number back, which identifies the font.
    items.lfHeight = -21;
    fonts.common[0] = items;
    cui_host::install(cfgvar_test::core(), &colours, &fonts);

    ui::HWND window = place(tlyn_radio::radio_search_element_guid, frame);
    auto* list = tlyn_radio::browse_panel_list(window);
    ASSERT_TRUE(list);
    ASSERT_EQ(colours.clients.size(), 1u);
    EXPECT_EQ(colours.clients[0], GUID{}) << "the host's common scheme";
    EXPECT_EQ(list->GetSysColorHook(8), 0x0000FFu);
    EXPECT_EQ(list->GetSysColorHook(5), 0x202020u);
    EXPECT_EQ(list->GetSysColorHook(13), 0x00FF00u);
    EXPECT_FALSE(list->IsDark());
    // The handle is kept so that its deletion can be seen: GetObject returns 0 for a handle that
    // no longer names an object.
    ui::HFONT first = list->GetFont();
    ui::LOGFONT got{};
    ASSERT_NE(ui::GetObject(first, sizeof got, &got), 0);
    EXPECT_EQ(got.lfHeight, -21);
    EXPECT_EQ(fonts.kinds_asked.front(), 0u) << "the items font for the list";

    // A font change empties the cache, deleting the old font, and the list
    // takes the new one at once.
    fonts.common[0].lfHeight = -30;
    // Writing to fonts.common alone tells nobody. This call reaches the listeners, and the list
    // has the new font by the next line, with no pump in between.
    fonts.changed();
    EXPECT_EQ(ui::GetObject(first, sizeof got, &got), 0) << "the old font is deleted";
    ASSERT_NE(ui::GetObject(list->GetFont(), sizeof got, &got), 0);
    EXPECT_EQ(got.lfHeight, -30);

    // The scheme's flag 1 is dark mode; a colour change tells the panel.
    panel.release();
    colours.flags = {{1, true}};
    // With the field released, place makes a second panel, which finds the changed flag as it is
    // created.
    window = place(tlyn_radio::radio_search_element_guid, frame);
    list = tlyn_radio::browse_panel_list(window);
    EXPECT_TRUE(list->IsDark());
    ASSERT_EQ(colours.listeners.size(), 1u) << "the first panel went with its listener";
    ASSERT_EQ(fonts.listeners.size(), 1u);
    // Releasing the last reference is enough to drop both listeners; destroy_window isn't called
    // first.
    panel.release();
    EXPECT_TRUE(colours.listeners.empty());
    EXPECT_TRUE(fonts.listeners.empty());
}

TEST_F(RadioWindow, TheHostCallbackAnswersFromTheHostsServices) {
    colours.colours = {{0, 0x010203}, {3, 0x040506}, {4, 0x070809}};
    fonts.common[1].lfHeight = -9;
    cui_host::install(cfgvar_test::core(), &colours, &fonts);
    // Wraps the fixture's element directly instead of going through a registered factory, so the
    // test can see what the panel hands to it.
    panel = tlyn_radio::radio_window_create(&element);
    ui::HWND window = panel->create_or_transfer_window(frame, &host, 0, 0, 50, 50);
    ASSERT_TRUE(window);
    ASSERT_TRUE(element.host.is_valid());
    ui_element_host_callback::ptr callback = element.host;

    // Text, background and selection come from entries 0, 3 and 4. No flag is set in this test,
    // yet the dark mode query is answered, with 0xFFFFFF. Highlight is refused.
    const struct {
        GUID what;
        bool answered;
        ui::COLORREF colour;
    } cases[] = {
        {ui_element_look::colour_text, true, 0x010203},
        {ui_element_look::colour_background, true, 0x040506},
        {ui_element_look::colour_selection, true, 0x070809},
        {ui_element_look::colour_dark_mode, true, 0xFFFFFF},
        {ui_element_look::colour_highlight, false, 0},
    };
    for (const auto& c : cases) {
        // A value that no row expects, so a write by a refused query would be noticed.
        ui::COLORREF out = 0x123456;
        EXPECT_EQ(callback->query_color(c.what, out), c.answered);
        EXPECT_EQ(out, c.answered ? c.colour : 0x123456u) << "untouched when not answered";
    }
    EXPECT_FALSE(callback->is_edit_mode_enabled());
    EXPECT_FALSE(callback->request_activation(element.last));

    // Labels for any other GUID; each font made once and kept.
    const GUID labels = {0x99, 0x1, 0x2, {0, 0, 0, 0, 0, 0, 0, 1}};
    // The made-up GUID gets common font 1, the one given height -9. The second query returns the
    // same handle and leaves a single entry in kinds_asked, so the manager was asked once.
    ui::HFONT font = callback->query_font(labels);
    ui::LOGFONT got{};
    ASSERT_NE(ui::GetObject(font, sizeof got, &got), 0);
    EXPECT_EQ(got.lfHeight, -9);
    EXPECT_EQ(callback->query_font(labels), font);
    EXPECT_EQ(fonts.kinds_asked, std::vector<unsigned>{1});

    callback->on_min_max_info_change();
    ASSERT_EQ(host.limits_changed.size(), 1u);
    EXPECT_EQ(host.limits_changed[0], std::make_pair(window, 15u));

    // The instance hears of both changes through notify, in the order they were made.
    colours.changed(1);
    fonts.changed();
    EXPECT_EQ(element.last->told,
              (std::vector<GUID>{ui_element_notify::colours_changed, ui_element_notify::font_changed}));

    // The configuration goes with the window and comes back with the next.
    EXPECT_EQ(config_of(panel), (std::vector<uint8_t>{7, 7}));
    const uint8_t data[] = {1, 2, 3};
    // Set on the instance, behind the panel's back, so the panel has to ask the instance for its
    // configuration when the window goes.
    element.last->set_configuration(ui_element_config::g_create(recording_element::guid, data, sizeof data));
    panel->destroy_window();
    EXPECT_EQ(config_of(panel), (std::vector<uint8_t>{1, 2, 3}));
    panel->create_or_transfer_window(other, &host, 0, 0, 50, 50);
    EXPECT_EQ(config_of(panel), (std::vector<uint8_t>{1, 2, 3})) << "the new instance got it";
    // Unlike the transfer above, this arrives while an instance is live. The one byte must reach
    // that instance at once, not wait for the next window.
    cui_host::restore(panel, {9});
    EXPECT_EQ(element.last->get_configuration()->get_data_size(), 1u) << "handed to the live instance";
    panel->destroy_window();
    // The callback is still held here although its window is gone. The call must do nothing, so
    // the count stays at 1.
    callback->on_min_max_info_change();
    EXPECT_EQ(host.limits_changed.size(), 1u) << "no window: nothing to tell";

    // A visualisation or playlist view is named by its category.
    std::string category;
    // The category is worked out from the element on each request, so the existing panel follows
    // the change, even without a window.
    element.subclass = ui_element_subclass::playback_visualization;
    panel->get_category(category);
    EXPECT_EQ(category, "Visualisation");
    element.subclass = ui_element_subclass::playlist_renderers;
    panel->get_category(category);
    EXPECT_EQ(category, "Playlist views");
}

TEST_F(RadioWindow, AnElementThatCannotMakeItsWindowGivesTheHostNone) {
    element.fail = true;
    panel = tlyn_radio::radio_window_create(&element);
    // The exception thrown by instantiate doesn't reach the host; the caller gets a null window
    // and the host's count returns to 1.
    EXPECT_EQ(panel->create_or_transfer_window(frame, &host, 0, 0, 50, 50), nullptr);
    EXPECT_EQ(panel->get_wnd(), nullptr);
    EXPECT_EQ(host.refs.load(), 1) << "the window host is not kept";
    element.fail = false;
    // The same panel is used again, so the failure must have left no half-made state in it.
    EXPECT_TRUE(panel->create_or_transfer_window(frame, &host, 0, 0, 50, 50)) << "a later try may succeed";
}
