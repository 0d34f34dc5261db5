// The main window's menu bar: the whole main menu (every top-level group)
// built with its shortcut texts, built afresh each time the bar opens a
// popup so that states and check marks are current, and the chosen item run
// through the builder of that build. Until the first opening the bar holds
// the top level only: what the popups list (the output devices among it)
// is not asked for before someone looks. Main thread.
#pragma once

#include <cstdint>

#include "platform/ui/core/types.h"
#include "sdk/ui/mainmenu.h"

namespace ui_std {

class main_menu_bar {
public:
    // Builds the menu and gives it to the frame's bar.
    explicit main_menu_bar(ui::HWND frame);
    // Takes the menu off the bar and destroys it.
    ~main_menu_bar();
    main_menu_bar(const main_menu_bar&) = delete;
    main_menu_bar& operator=(const main_menu_bar&) = delete;

    // Builds the menu again (Shift held now: with the Shift-only items).
    void rebuild() { build(0); }
    // Runs the command of a WM_COMMAND from the bar; false for an id that is
    // not one of the menu's.
    bool execute(ui::UINT id);

private:
    // extra: build flags beside the shortcut texts and the Shift state.
    void build(uint32_t extra);

    ui::HWND m_frame;
    ui::HMENU m_menu = nullptr;
    service_ptr_t<mainmenu_builder> m_builder;
};

} // namespace ui_std
