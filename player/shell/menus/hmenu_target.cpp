/*
 * Turns a menu builder's append calls into native menu calls. Each target writes to one menu
 * handle, and a popup gets a target of its own, so nested menus fill through the same calls. The
 * layer menu function creates both builder and root menu, and hands the builder back so that the
 * caller can run commands by identifier afterwards.
 */
#include "player/shell/menus/hmenu_target.h"

namespace tlyn_shell {

namespace {

ui::UINT state_flags(uint32_t flags) {
    ui::UINT out = 0;
    if (flags & mainmenu_display_flags::disabled) out |= ui::MF_GRAYED | ui::MF_DISABLED;
    // A radio mark wins over a check mark.
    if ((flags & mainmenu_display_flags::checked) && !(flags & mainmenu_display_flags::radiochecked))
        out |= ui::MF_CHECKED;
    return out;
}

} // namespace

void hmenu_target::append_separator() {
    ui::AppendMenu(m_menu, ui::MF_SEPARATOR, 0, nullptr);
}

void hmenu_target::append_command(uint32_t id, const char* name, uint32_t flags) {
    ui::AppendMenu(m_menu, ui::MF_STRING | state_flags(flags), id, name);
    if (flags & mainmenu_display_flags::radiochecked)
        ui::CheckMenuRadioItem(m_menu, id, id, id, ui::MF_BYCOMMAND);
}

mainmenu_menu_target* hmenu_target::append_popup(const char* name, uint32_t flags) {
    ui::HMENU popup = ui::CreatePopupMenu();
    ui::AppendMenu(m_menu,
                   ui::MF_POPUP | ui::MF_STRING | state_flags(flags & ~mainmenu_display_flags::radiochecked),
                   reinterpret_cast<ui::UINT_PTR>(popup), name);
    // This target owns the child target, so the raw pointer returned below is good only while this
    // one lives.
    m_popups.push_back(std::make_unique<hmenu_target>(popup));
    return m_popups.back().get();
}

ui::HMENU build_layer_menu(const GUID& root, uint32_t base, uint32_t count, uint32_t flags,
                           service_ptr_t<mainmenu_builder>& builder) {
    builder = mainmenu_builder::g_create();
    builder->set_root(root);
    ui::HMENU menu = ui::CreatePopupMenu();
    hmenu_target target(menu);
    builder->build_menu(&target, base, count, flags);
    return menu;
}

} // namespace tlyn_shell
