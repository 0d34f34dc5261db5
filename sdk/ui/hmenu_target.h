// The main menu built into menus of the window layer: a mainmenu_menu_target
// that appends every item to a layer HMENU (grey and check states, a radio
// mark on the one identifier, popups made with CreatePopupMenu). Main thread;
// the target does not own the menu, which outlives it. Header only, so that
// only the modules that show menus reach the window layer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/controls/menus/menu.h"
#include "sdk/ui/contextmenu.h"
#include "sdk/ui/mainmenu.h"

class hmenu_target final : public mainmenu_menu_target {
public:
    explicit hmenu_target(ui::HMENU menu) : m_menu(menu) {}

    void append_separator() override { ui::AppendMenu(m_menu, ui::MF_SEPARATOR, 0, nullptr); }
    void append_command(uint32_t id, const char* name, uint32_t flags) override {
        ui::AppendMenu(m_menu, ui::MF_STRING | state_flags(flags), id, name);
        if (flags & mainmenu_display_flags::radiochecked)
            ui::CheckMenuRadioItem(m_menu, id, id, id, ui::MF_BYCOMMAND);
    }
    mainmenu_menu_target* append_popup(const char* name, uint32_t flags) override {
        ui::HMENU popup = ui::CreatePopupMenu();
        ui::AppendMenu(
            m_menu, ui::MF_POPUP | ui::MF_STRING | state_flags(flags & ~mainmenu_display_flags::radiochecked),
            reinterpret_cast<ui::UINT_PTR>(popup), name);
        m_popups.push_back(std::make_unique<hmenu_target>(popup));
        return m_popups.back().get();
    }

    ui::HMENU menu() const { return m_menu; }

private:
    static ui::UINT state_flags(uint32_t flags) {
        ui::UINT out = 0;
        if (flags & mainmenu_display_flags::disabled) out |= ui::MF_GRAYED | ui::MF_DISABLED;
        // A radio mark wins over a check mark.
        if ((flags & mainmenu_display_flags::checked) && !(flags & mainmenu_display_flags::radiochecked))
            out |= ui::MF_CHECKED;
        return out;
    }

    ui::HMENU m_menu;
    // The targets of the popups appended here.
    std::vector<std::unique_ptr<hmenu_target>> m_popups;
};

// Builds the menu below root (the zero GUID for the whole main menu) into a
// new popup menu with identifiers base + n below base + count; the builder
// that runs the chosen identifier is returned through builder. What the
// builder throws passes to the caller.
inline ui::HMENU build_layer_menu(const GUID& root, uint32_t base, uint32_t count, uint32_t flags,
                                  service_ptr_t<mainmenu_builder>& builder) {
    builder = mainmenu_builder::g_create();
    builder->set_root(root);
    ui::HMENU menu = ui::CreatePopupMenu();
    hmenu_target target(menu);
    builder->build_menu(&target, base, count, flags);
    return menu;
}

// Appends a built context menu's nodes to a layer menu: separators, popups
// made with CreatePopupMenu, and commands (greyed or checked as the node
// says) with the identifier first + the node's command identifier. A menu
// closed without a choice answers 0, so first is at least 1.
inline void append_built_menu(ui::HMENU menu, built_menu_node& node, uint32_t first) {
    for (std::size_t i = 0; i < node.child_count(); ++i) {
        built_menu_node* child = node.child(i);
        switch (child->node_type()) {
        case built_menu_node::type_separator:
            ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
            break;
        case built_menu_node::type_popup: {
            ui::HMENU popup = ui::CreatePopupMenu();
            append_built_menu(popup, *child, first);
            ui::AppendMenu(menu, ui::MF_POPUP | ui::MF_STRING, reinterpret_cast<ui::UINT_PTR>(popup),
                           child->node_name());
            break;
        }
        default: {
            const uint32_t flags = child->display_flags();
            ui::UINT state = 0;
            if (flags & (contextmenu_display_flags::disabled | contextmenu_display_flags::greyed))
                state |= ui::MF_GRAYED;
            if (flags & contextmenu_display_flags::checked) state |= ui::MF_CHECKED;
            ui::AppendMenu(menu, ui::MF_STRING | state, first + child->command_id(), child->node_name());
            break;
        }
        }
    }
}
