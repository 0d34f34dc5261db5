// What the radio panels' tests share: a shown top-level window to hold a
// panel, the end of the radio worker before the program's statics go, and
// the browse panel's station menu opened on a row. Header only.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/core/services/main_loop.h"
#include "player/filesystems/radio/radio_station_store.h"
#include "player/filesystems/tests/support/net_test_support.h"
#include "sdk/service/abort_callback.h"
#include "sdk/tests/support/sdk_test_services.h"
#include "sdk/ui_element.h"
#include "uilib/list/CListControlOwnerData.h"

namespace radiotest {

// A shown overlapped window of the size, of a class registered once.
inline ui::HWND make_frame(int width, int height) {
    static const bool registered = [] {
        ui::WNDCLASS wc;
        wc.lpfnWndProc = &ui::DefWindowProc;
        wc.lpszClassName = "radio panel test frame";
        ui::RegisterClass(&wc);
        return true;
    }();
    (void)registered;
    ui::HWND frame = ui::CreateWindowEx(0, "radio panel test frame", "host", ui::WS_OVERLAPPEDWINDOW, 0, 0, width,
                                        height, nullptr, nullptr, nullptr, nullptr);
    ui::ShowWindow(frame, ui::SW_SHOW);
    return frame;
}

// The registered UI element of the GUID; empty when none is.
inline ui_element::ptr element(const GUID& guid) {
    for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next()) {
        if (f->get_class_guid() != ui_element::class_guid) continue;
        service_ptr made;
        f->instance_create(made);
        ui_element::ptr e;
        if (made->service_query_t(e) && e->get_guid() == guid) return e;
    }
    return {};
}

// The panels' keys (Ctrl+Tab among them) come through the main loop's
// filter, as in the program.
inline void keys_through_the_main_loop(ui::test::Driver& drv) {
    drv.set_pretranslate([](ui::MSG& m) {
        platform::message msg = ui::to_message(m);
        tlyn_core::pretranslate_message(msg);
        return true;
    });
}

// The browse panel's stored choices, forgotten so that a panel starts afresh.
inline void forget_browse_choices() {
    for (const char* key : {"radio.browse.type", "radio.browse.sortColumn", "radio.browse.sortDescending"}) {
        nettest::harness().store().deleteConfigInt(key);
        nettest::harness().store().deleteConfigString(key);
    }
}

// Stops the radio worker (its shutdown token) when the tests have run, so
// that it ends before the task manager it holds a token of.
class stop_radio_worker : public ::testing::Environment {
public:
    explicit stop_radio_worker(sdk_test::counting_task_manager& tasks) : m_tasks(tasks) {}
    void TearDown() override {
        dynamic_cast<tamberlyne_io::abort_callback_impl&>(m_tasks.get_shutdown_abort()).abort();
        EXPECT_TRUE(m_tasks.wait_idle());
    }

private:
    sdk_test::counting_task_manager& m_tasks;
};

inline bool stop_radio_worker_at_end(sdk_test::counting_task_manager& tasks) {
    ::testing::AddGlobalTestEnvironment(new stop_radio_worker(tasks));
    return true;
}

// Selects the row and opens the panel's context menu over it; script acts on
// the menu.
inline void context_menu_on_row(ui::test::Driver& drv, ui::HWND panel, CListControlOwnerData& list,
                                size_t row, std::function<void(ui::test::Menu&)> script) {
    list.SelectSingle(row);
    const ui::RECT r = list.GetSubItemRect(row, 0);
    ui::POINT at{r.left + 4, (r.top + r.bottom) / 2};
    ui::ClientToScreen(list.m_hWnd, &at);
    drv.expect_menu(std::move(script));
    ui::SendMessage(panel, ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(list.m_hWnd),
                    ui::MAKELPARAM(at.x, at.y));
    drv.pump();
}

// The station menu of a station without a home page: five items, Open home
// page greyed; the script adds the station to the station list.
inline void add_station_without_home_page(ui::test::Menu& menu) {
    const auto items = menu.items();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[1].text, "Open home page");
    EXPECT_TRUE(items[1].grayed);
    menu.choose("Add to the station list");
}

inline bool station_stored(const std::string& url) {
    for (const auto& s : tlyn_radio::radio_store().list())
        if (s.URL == url) return true;
    return false;
}

} // namespace radiotest
