// The dialog's own live-page object around a plain child window: a page
// without instances of its own, a branch's placeholder or an error page.
// It reports its stored flags with legacy_page; apply and reset do nothing,
// since such pages save their settings themselves. Main thread.
#pragma once

#include <cstdint>

#include "sdk/preferences_page.h"

namespace tlyn_shell {

class legacy_page_wrapper : public preferences_page_instance {
public:
    legacy_page_wrapper(platform::window_handle window, uint32_t flags) : m_window(window), m_flags(flags) {}
    uint32_t get_state() override { return m_flags | preferences_state::legacy_page; }
    platform::window_handle get_wnd() override { return m_window; }
    void apply() override {}
    void reset() override {}

private:
    platform::window_handle m_window;
    uint32_t m_flags;
};

// A new counted wrapper.
service_ptr_t<preferences_page_instance> make_legacy_page(platform::window_handle window, uint32_t flags);

} // namespace tlyn_shell
