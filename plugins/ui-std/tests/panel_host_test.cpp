// The panel area: its stored layout (and what damaged text gives), showing
// and hiding an element's panel, the layout and each element's
// configuration across a restart, what the host answers its instances, and
// the menu bar's keys from inside a panel.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>

#include "foundation/zcl/format.h"
#include "platform/ui/controls/common/tab_control.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/menus/menu_bar.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"
#include "plugins/ui-std/tests/support/temp_config_store.h"
#include "plugins/ui-std/config_manager.h"
#include "plugins/ui-std/panel_host.h"
#include "plugins/ui-std/panel_layout.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/threads/message_loop.h"

namespace {

using ui_std::panel_layout;

constexpr GUID first_guid = {0x9A000001, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID second_guid = {0x9A000002, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID absent_guid = {0x9A0000FF, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST(PanelLayout, AStoredLayoutReadsBackWithItsOrderFrontTabAndWidth) {
    const panel_layout layouts[] = {
        {},
        {{second_guid, first_guid}, 1, 333},
        {{absent_guid}, 0, ui_std::panel_min_width},
    };
    for (const panel_layout& layout : layouts)
        EXPECT_EQ(ui_std::decode_panel_layout(ui_std::encode_panel_layout(layout)), layout)
            << ui_std::encode_panel_layout(layout);
}

TEST(PanelLayout, DamagedOrTruncatedTextIsNoLayout) {
    const std::string g = zcl::guid_to_text(first_guid).c_str();
    const std::string h = zcl::guid_to_text(second_guid).c_str();
    const std::string damaged[] = {
        "",                                                 // nothing stored
        "width=280\n",                                      // no front tab
        "width=280\nactive=0",                              // cut off in a line
        "width=280\nactive=0\n" + g,                        // a GUID without its end
        "width=280\nactive=0\n" + g.substr(0, 20) + "\n",   // a GUID cut short
        "width=280\nactive=0\n" + g + "x\n",                // a GUID with more
        "width=280\nactive=0\n{" + g + "}\n",               // another GUID form
        "width=280\nactive=0\nZZ" + g.substr(2) + "\n",     // not hexadecimal
        "width=280\nactive=0\n" + g + "\n" + g + "\n",      // a panel twice
        "width=280\nactive=2\n" + g + "\n" + h + "\n",      // a front tab beyond them
        "width=280\nactive=-1\n" + g + "\n",                // a negative front tab
        "width=280\nactive=1\n",                            // a front tab of nothing
        "width=12\nactive=0\n",                             // narrower than the least
        "width=99999\nactive=0\n",                          // wider than any screen
        "width=2x0\nactive=0\n",                            // not a number
        "active=0\nwidth=280\n",                            // lines swapped
        "width=280\nactive=0\n\n",                          // an empty line
    };
    for (const std::string& text : damaged)
        EXPECT_EQ(ui_std::decode_panel_layout(text), std::nullopt) << '"' << text << '"';
}

// An instance: a plain child window, its configuration as given, and what
// the host told it.
class test_instance : public ui_element_instance {
public:
    test_instance(const GUID& guid, ui::HWND parent, ui_element_config::ptr config,
                  ui_element_host_callback::ptr host)
        : m_guid(guid), m_config(std::move(config)), host(std::move(host)) {
        m_hwnd = ui::CreateWindowEx(0, "Static", "panel", ui::WS_CHILD | ui::WS_VISIBLE, 0, 0, 10, 10, parent,
                                    nullptr, nullptr, nullptr);
    }
    ~test_instance() {
        if (ui::IsWindow(m_hwnd)) ui::DestroyWindow(m_hwnd);
    }
    ui::HWND get_wnd() override { return m_hwnd; }
    void set_configuration(ui_element_config::ptr config) override { m_config = std::move(config); }
    ui_element_config::ptr get_configuration() override { return m_config; }
    GUID get_guid() override { return m_guid; }
    GUID get_subclass() override { return ui_element_subclass::utility; }
    void notify(const GUID& what, std::size_t param, const void*, std::size_t) override {
        if (what == ui_element_notify::visibility_changed)
            visibility.push_back(param != 0);
        else
            heard.push_back(what);
    }

    std::string data() const {
        return std::string(static_cast<const char*>(m_config->get_data()), m_config->get_data_size());
    }

    GUID m_guid;
    ui::HWND m_hwnd = nullptr;
    ui_element_config::ptr m_config;
    ui_element_host_callback::ptr host;
    std::vector<GUID> heard;
    std::vector<bool> visibility;
};

class test_element : public ui_element {
public:
    test_element(const GUID& guid, const char* name) : m_guid(guid), m_name(name) {}
    GUID get_guid() override { return m_guid; }
    GUID get_subclass() override { return ui_element_subclass::utility; }
    std::string get_name() override { return m_name; }
    std::string get_description() override { return {}; }
    ui_element_instance::ptr instantiate(ui::HWND parent, ui_element_config::ptr config,
                                         ui_element_host_callback::ptr callback) override {
        service_ptr_t<test_instance> made = new service_impl_t<test_instance>(m_guid, parent, config, callback);
        last = made;
        return made;
    }
    ui_element_config::ptr get_default_configuration() override {
        return ui_element_config::g_create(m_guid, "default", 7);
    }
    service_ptr_t<test_instance> last;

private:
    GUID m_guid;
    const char* m_name;
};

// The main loop's filters, run by the test's driver as the main loop runs
// them: in order of registration, each for its range of messages.
class test_loops : public message_loop_registry_v2 {
public:
    void add_message_filter_all(message_filter* filter) override { add_message_filter(filter, 0, 0xFFFFFFFF); }
    void remove_message_filter(message_filter* filter) override {
        std::erase_if(filters, [&](const entry& e) { return e.filter == filter; });
    }
    void add_idle_handler(idle_hook*) override {}
    void remove_idle_handler(idle_hook*) override {}
    void add_message_filter(message_filter* filter, uint32_t lowest, uint32_t highest) override {
        filters.push_back({filter, lowest, highest});
    }
    bool run(ui::MSG& m) {
        platform::message msg = ui::to_message(m);
        for (const entry& e : std::vector<entry>(filters))
            if (msg.id >= e.lowest && msg.id <= e.highest && e.filter->filter_message(&msg)) return true;
        return false;
    }

    struct entry {
        message_filter* filter;
        uint32_t lowest, highest;
    };
    std::vector<entry> filters;
};

class PanelHost : public ::testing::Test {
protected:
    PanelHost() {
        core.add<ui_element>(&first);
        core.add<ui_element>(&second);
        core.add<message_loop_registry>(&loops);
        drv.set_pretranslate([this](ui::MSG& m) { return loops.run(m); });
        ui::register_controls();
        frame = ui::CreateWindowEx(0, "Static", "frame", ui::WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, nullptr,
                                   nullptr, nullptr, nullptr);
        ui::ShowWindow(frame, ui::SW_SHOW);
    }
    ~PanelHost() override {
        host.reset();
        first.last.release();
        second.last.release();
        ui::DestroyWindow(frame);
        drv.pump();
    }
    void start() {
        host = std::make_unique<ui_std::panel_host>(frame, *config, [this] { ++relayouts; });
        drv.pump();
    }
    // Ends the host and reads the store again from its files.
    void restart() {
        host.reset();
        stored.store->flushPendingWrites();
        stored.reopen();
        start();
    }
    std::vector<std::string> tabs() {
        std::vector<std::string> out;
        // The tab row is the area's first child.
        ui::HWND row = ui::GetWindow(host->handle(), ui::GW_CHILD);
        const auto count = ui::SendMessage(row, ui::TCM_GETITEMCOUNT, 0, 0);
        for (int i = 0; i < count; ++i) {
            char text[64] = {};
            ui::TCITEM item;
            item.mask = ui::TCIF_TEXT;
            item.pszText = text;
            item.cchTextMax = sizeof(text);
            ui::SendMessage(row, ui::TCM_GETITEM, i, reinterpret_cast<ui::LPARAM>(&item));
            out.emplace_back(text);
        }
        return out;
    }

    // The elements outlive the registry that names them.
    service_impl_single_t<test_loops> loops;
    service_impl_single_t<test_element> first{first_guid, "First panel"};
    service_impl_single_t<test_element> second{second_guid, "Second panel"};
    tam_testing::scoped_test_core_api core;
    ui::test::Driver drv;
    ui_std_test::temp_config_store stored{core};
    service_ptr_t<ui_std::config_manager> config = new service_impl_t<ui_std::config_manager>(true);
    ui::HWND frame = nullptr;
    std::unique_ptr<ui_std::panel_host> host;
    int relayouts = 0;
};

TEST_F(PanelHost, ChoosingAnElementShowsItsPanelInFrontAndChoosingItAgainHidesIt) {
    start();
    EXPECT_FALSE(host->visible());
    ASSERT_TRUE(host->toggle(first_guid));
    ASSERT_TRUE(host->toggle(second_guid));
    EXPECT_TRUE(host->visible());
    // Each panel hears when its tab comes to the front and when it leaves.
    EXPECT_EQ(first.last->visibility, (std::vector<bool>{true, false}));
    EXPECT_EQ(second.last->visibility, (std::vector<bool>{true}));
    EXPECT_TRUE(ui::IsWindowVisible(host->handle()));
    EXPECT_EQ(tabs(), (std::vector<std::string>{"First panel", "Second panel"}));
    EXPECT_TRUE(ui::IsWindowVisible(second.last->get_wnd()));
    EXPECT_FALSE(ui::IsWindowVisible(first.last->get_wnd()));
    EXPECT_EQ(first.last->data(), "default");
    EXPECT_EQ(relayouts, 2);
    EXPECT_FALSE(host->toggle(absent_guid));

    ASSERT_TRUE(host->toggle(second_guid));
    EXPECT_EQ(tabs(), (std::vector<std::string>{"First panel"}));
    EXPECT_TRUE(ui::IsWindowVisible(first.last->get_wnd()));
    ASSERT_TRUE(host->toggle(first_guid));
    EXPECT_FALSE(host->visible());
    EXPECT_FALSE(ui::IsWindowVisible(host->handle()));
    EXPECT_EQ(relayouts, 4);
}

TEST_F(PanelHost, ThePanelsTheirOrderTheFrontTabTheWidthAndEachConfigurationComeBack) {
    start();
    host->toggle(second_guid);
    host->toggle(first_guid);
    host->set_width(5); // clamped to the least
    host->set_width(321);
    ASSERT_TRUE(second.last->host->request_activation(second.last));
    first.last->set_configuration(ui_element_config::g_create(first_guid, "mine", 4));
    restart();
    EXPECT_EQ(host->layout(), (panel_layout{{second_guid, first_guid}, 0, 321}));
    EXPECT_EQ(tabs(), (std::vector<std::string>{"Second panel", "First panel"}));
    EXPECT_TRUE(ui::IsWindowVisible(second.last->get_wnd()));
    EXPECT_EQ(first.last->data(), "mine");
    EXPECT_EQ(second.last->data(), "default");
}

TEST_F(PanelHost, ADamagedLayoutGivesTheDefaultAndKeepsEveryElementsConfiguration) {
    start();
    host->toggle(first_guid);
    first.last->set_configuration(ui_element_config::g_create(first_guid, "kept", 4));
    host.reset();
    stored.store->setConfigString(ui_std::panel_layout_key,
                           ("width=300\nactive=0\n" + std::string(zcl::guid_to_text(first_guid).c_str())).c_str());
    restart();
    EXPECT_EQ(host->layout(), ui_std::default_panel_layout());
    EXPECT_FALSE(host->visible());
    host->toggle(first_guid);
    EXPECT_EQ(first.last->data(), "kept");
}

TEST_F(PanelHost, AStoredPanelNoComponentRegistersNowStaysInTheLayout) {
    stored.store->setConfigString(ui_std::panel_layout_key,
                           ui_std::encode_panel_layout({{absent_guid, first_guid}, 1, 250}).c_str());
    start();
    EXPECT_EQ(tabs(), (std::vector<std::string>{"First panel"}));
    restart();
    EXPECT_EQ(host->layout(), (panel_layout{{absent_guid, first_guid}, 1, 250}));
}

TEST_F(PanelHost, TheHostAnswersFromTheModulesColoursAndFontsAndTellsOfAThemeChange) {
    start();
    host->toggle(first_guid);
    host->toggle(second_guid);
    ui_element_host_callback::ptr callback = first.last->host;
    ui::COLORREF colour = 7;
    // The module started light only: never dark, and no colour of its own.
    ASSERT_TRUE(callback->query_color(ui_element_look::colour_dark_mode, colour));
    EXPECT_EQ(colour, 0xFFFFFFu);
    EXPECT_FALSE(ui_element_is_dark_mode(callback.get_ptr()));
    EXPECT_FALSE(callback->query_color(ui_element_look::colour_text, colour));
    EXPECT_EQ(ui_element_query_color(callback.get_ptr(), 8), ui::GetSysColor(8));
    EXPECT_EQ(callback->query_font(ui_element_look::font_lists), config->query_font(ui_element_look::font_lists));
    EXPECT_FALSE(callback->is_edit_mode_enabled());
    // Activation brings the tab forward.
    EXPECT_TRUE(callback->request_activation(first.last));
    EXPECT_TRUE(ui::IsWindowVisible(first.last->get_wnd()));
    EXPECT_FALSE(ui::IsWindowVisible(second.last->get_wnd()));
    EXPECT_FALSE(callback->request_activation(ui_element_instance::ptr()));

    config->theme_changed();
    EXPECT_EQ(first.last->heard, (std::vector<GUID>{ui_element_notify::colours_changed}));
    EXPECT_EQ(second.last->heard, (std::vector<GUID>{ui_element_notify::colours_changed}));

    // An instance that outlives its host asks in vain.
    service_ptr_t<test_instance> kept = first.last;
    host.reset();
    EXPECT_FALSE(kept->host->query_color(ui_element_look::colour_dark_mode, colour));
    EXPECT_FALSE(kept->host->request_activation(kept));
    EXPECT_EQ(config->callback_count(), 0u);
}

// With the keyboard in a panel, the main window's menu bar still has its
// access keys and Alt alone, as it has in the playlist; other keys stay the
// panel's. Without the host the panels' keys go nowhere near the bar.
TEST_F(PanelHost, TheMenuBarsAccessKeysReachTheBarFromAPanel) {
    ui::HMENU view = ui::CreatePopupMenu();
    ui::AppendMenu(view, ui::MF_STRING, 11, "&Item");
    ui::HMENU bar = ui::CreateMenu();
    ui::AppendMenu(bar, ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(view), "&View");
    ui::SetMenu(frame, bar);
    start();
    ASSERT_TRUE(host->toggle(first_guid));
    drv.pump();
    ui::SetActiveWindow(frame);
    ui::SetFocus(first.last->get_wnd());
    ASSERT_EQ(ui::GetFocus(), first.last->get_wnd());

    std::vector<std::string> opened;
    drv.expect_menu([&](ui::test::Menu& m) {
        opened.push_back(m.items().front().text);
        m.dismiss();
    });
    drv.key("Alt+V");
    EXPECT_EQ(opened, std::vector<std::string>{"&Item"});

    // Escape in the popup left the keyboard in the bar, and Escape takes it
    // out; Alt alone puts it in again, and Escape out.
    EXPECT_EQ(ui::detail::menu_bar_hot_index(frame), 0);
    drv.key("Escape");
    EXPECT_EQ(ui::detail::menu_bar_hot_index(frame), -1);
    drv.key_down(ui::VK_MENU);
    drv.key_up(ui::VK_MENU);
    drv.pump();
    EXPECT_EQ(ui::detail::menu_bar_hot_index(frame), 0);
    drv.key("Escape");
    EXPECT_EQ(ui::detail::menu_bar_hot_index(frame), -1);
    // A letter without Alt, and Alt with a letter no top item marks, open
    // nothing.
    drv.key("V");
    drv.key("Alt+Q");
    EXPECT_EQ(opened.size(), 1u);

    host.reset();
    EXPECT_TRUE(loops.filters.empty());
    ui::SetMenu(frame, nullptr);
    ui::DestroyMenu(bar);
}

} // namespace
