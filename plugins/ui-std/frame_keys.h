// The main window's keyboard across its parts, ahead of the parts and of the
// panels' dialogs: Tab and Shift+Tab walk the tab stops of the whole frame
// (the playlist tabs, the list, the panels' controls) and wrap; F6 and
// Shift+F6 move between its areas (tabs, list, panels); Ctrl+Tab and
// Ctrl+Page Down activate the next playlist, Ctrl+Shift+Tab and Ctrl+Page Up
// the previous, both wrapping. A control that asks for Tab keeps it; while
// the keyboard is in the menu bar every key is the bar's. Registered with the
// main loop's filters for the frame's lifetime (none in a world without
// them). Main thread.
#pragma once

#include "platform/ui/core/types.h"
#include "sdk/threads/message_loop.h"

namespace ui_std {

class main_window;

class frame_keys final : public message_filter {
public:
    explicit frame_keys(main_window& window);
    ~frame_keys();
    frame_keys(const frame_keys&) = delete;
    frame_keys& operator=(const frame_keys&) = delete;

    bool filter_message(platform::message* msg) override;

    // The next (or previous) tab stop of the frame after the control or
    // the window inside it; null when the frame has none.
    static ui::HWND next_tab_stop(ui::HWND frame, ui::HWND from, bool previous);

private:
    bool on_key(ui::HWND target, ui::UINT vk);
    void next_area(ui::HWND focus, bool previous);
    void next_playlist(bool previous);

    main_window& m_window;
    bool m_registered = false;
};

} // namespace ui_std
