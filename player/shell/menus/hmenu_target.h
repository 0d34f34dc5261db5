// The main menu built into menus of the window layer: a mainmenu_menu_target
// that appends every item to a layer HMENU (grey and check states, a radio
// mark on the one identifier, popups made with CreatePopupMenu). Main thread;
// the target does not own the menu, which outlives it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/controls/menu.h"
#include "sdk/ui/mainmenu.h"

namespace tlyn_shell {

class hmenu_target final : public mainmenu_menu_target {
public:
    explicit hmenu_target(ui::HMENU menu) : m_menu(menu) {}

    void append_separator() override;
    void append_command(uint32_t id, const char* name, uint32_t flags) override;
    mainmenu_menu_target* append_popup(const char* name, uint32_t flags) override;

    ui::HMENU menu() const { return m_menu; }

private:
    ui::HMENU m_menu;
    // The targets of the popups appended here.
    std::vector<std::unique_ptr<hmenu_target>> m_popups;
};

// Builds the menu below root (the zero GUID for the whole main menu) into a
// new popup menu with identifiers base + n below base + count; the builder
// that runs the chosen identifier is returned through builder.
ui::HMENU build_layer_menu(const GUID& root, uint32_t base, uint32_t count, uint32_t flags,
                           service_ptr_t<mainmenu_builder>& builder);

} // namespace tlyn_shell
