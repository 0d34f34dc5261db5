// A shown top-level window holding one preferences page instance, with the
// driver's current dialog set to the page. Header only.
#pragma once

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "sdk/preferences_page.h"
#include "sdk/testing/counting_page_callback.h"

namespace shell_test {

using tam_testing::counting_page_callback;

// Registers a window class, shows a host window, has the service make its page inside it and hands
// the page's window to the driver. open() pumps once before it returns, so messages from the
// page's creation are handled by then. close() drops the page before its parent window is
// destroyed, and the destructor calls it too.
class page_host {
public:
    explicit page_host(ui::test::Driver& drv) : m_drv(drv) {}
    ~page_host() { close(); }

    service_ptr_t<preferences_page_instance> open(preferences_page_v3& service) {
        ui::WNDCLASS wc;
        wc.lpfnWndProc = &ui::DefWindowProc;
        wc.lpszClassName = "preferences page test host";
        ui::RegisterClass(&wc);
        m_host = ui::CreateWindowEx(0, wc.lpszClassName, "host", ui::WS_OVERLAPPEDWINDOW, 0, 0, 700, 700, nullptr,
                                    nullptr, nullptr, nullptr);
        ui::ShowWindow(m_host, ui::SW_SHOW);
        page = service.instantiate(ui::detail::to_handle(m_host), callback);
        ui::HWND window = ui::detail::to_hwnd(page->get_wnd());
        ui::ShowWindow(window, ui::SW_SHOW);
        m_drv.use(window);
        m_drv.pump();
        return page;
    }
    void close() {
        // Only this object's reference goes here; one that the caller kept from open() still holds
        // the instance.
        page.release();
        // After an explicit close() the destructor comes here again with a null m_host and
        // destroys nothing.
        if (m_host) ui::DestroyWindow(m_host);
        m_host = nullptr;
        m_drv.pump();
    }

    service_ptr_t<counting_page_callback> callback = new service_impl_t<counting_page_callback>();
    service_ptr_t<preferences_page_instance> page;

private:
    ui::test::Driver& m_drv;
    ui::HWND m_host = nullptr;
};

} // namespace shell_test
