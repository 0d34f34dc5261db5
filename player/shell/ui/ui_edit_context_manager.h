// The edit context manager and the playlist edit contexts: the list the Edit
// commands act on. One manager for the program, made on first use; tests
// make their own. Main thread only, no locks.
#pragma once

#include <cstdint>

#include "sdk/ui/ui_edit_context.h"

namespace tlyn_shell {

class ui_edit_context_manager_impl : public ui_edit_context_manager {
public:
    ui_edit_context_manager_impl();

    uint32_t set_context_active(ui_edit_context::ptr context) override;
    void unset_context_active(uint32_t cookie) override;
    ui_edit_context::ptr get_context() override;
    service_ptr_t<ui_edit_context_playlist> create_playlist_context(std::size_t playlist) override;
    void disable_playlist_default() override;
    uint32_t set_playlist_context_active() override;

    // Starts the counter elsewhere, to show its wrap.
    void set_counter_for_tests(uint32_t value) { m_counter = value; }

private:
    uint32_t advance();
    ui_edit_context::ptr active_playlist_context();

    ui_edit_context::ptr m_explicit;
    service_ptr_t<ui_edit_context_playlist> m_cached;
    bool m_playlist_default = true;
    bool m_explicit_playlist = false;
    ui_edit_context::ptr m_default;
    uint32_t m_counter = 0;
};

// The console line of a playlist search that could not start.
inline constexpr const char* search_failed_text = "Could not start the playlist search: ";

} // namespace tlyn_shell
