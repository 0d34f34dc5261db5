// The main window: one top-level frame of class "tamberlyne:main" with the
// menu bar across its top, the playlist tabs below it, the active playlist
// filling the rest beside the panel area (on the right, behind a splitter
// the mouse drags, while a panel is shown) and the status bar along its
// bottom. The keyboard walks its parts (see frame_keys). Every message of
// the frame goes to the core's hook
// first; a message the hook takes gets the hook's answer and nothing else.
// The close box runs the Exit command. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/core/types.h"
#include "sdk/ui/user_interface.h"

namespace ui_std {

class config_manager;
class frame_keys;
class main_menu_bar;
class panel_host;
class playlist_tabs;
class playlist_view;
class status_area;

inline constexpr const char* main_window_class = "tamberlyne:main";
// The frame's title while nothing plays: the core's identity. While a track
// plays the title is that track formatted with the stored main-window title
// pattern.
inline constexpr const char* core_full_version = "tamberlyne v" TAM_CORE_VERSION;
// The list's control id.
inline constexpr int playlist_view_id = 1001;
inline constexpr int playlist_tabs_id = 1002;

class main_window {
public:
    // Makes the frame and its parts; shows it unless flags hold
    // user_interface_flags::hide. Throws std::runtime_error when the window
    // cannot be made.
    main_window(user_interface_hook hook, uint32_t flags, config_manager& config);
    // Destroys the frame (once) and lets go of the builders and callbacks.
    ~main_window();
    main_window(const main_window&) = delete;
    main_window& operator=(const main_window&) = delete;

    ui::HWND handle() const { return m_hwnd; }
    void activate();
    void hide();
    bool is_visible() const;
    void override_status(const std::string& text);
    void revert_status();
    // Activates the window; when the active playlist holds the playing
    // entry, focuses its row and scrolls it into view.
    void show_now_playing();

    playlist_view* list() const { return m_list.get(); }
    playlist_tabs* tabs() const { return m_tabs.get(); }
    status_area* status() const { return m_status.get(); }
    panel_host* panels() const { return m_panels.get(); }

private:
    class title_follower;
    static void register_class();
    static ui::LRESULT proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam);
    ui::LRESULT on_message(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam);
    void lay_out();
    // The splitter's band between the list and the panels, in client
    // coordinates; empty while no panel is shown.
    ui::RECT splitter() const;
    // The parts go with the frame's children.
    void release_parts();

    ui::HWND m_hwnd = nullptr;
    user_interface_hook m_hook;
    config_manager& m_config;
    std::unique_ptr<main_menu_bar> m_bar;
    std::unique_ptr<playlist_tabs> m_tabs;
    std::unique_ptr<playlist_view> m_list;
    std::unique_ptr<status_area> m_status;
    std::unique_ptr<title_follower> m_title;
    std::unique_ptr<panel_host> m_panels;
    std::unique_ptr<frame_keys> m_keys;
    // While the splitter is dragged: the pointer's offset into the band.
    int m_drag = -1;
};

} // namespace ui_std
