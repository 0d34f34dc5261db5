#include "plugins/ui-std/main_menu_bar.h"

#include <string>

#include "platform/ui/controls/menus/menu_bar.h"
#include "platform/ui/core/input.h"
#include "sdk/ui/hmenu_target.h"

namespace ui_std {

namespace {

// Command identifiers are base + n: WM_COMMAND carries 16 bits of them and 0
// is no command.
constexpr uint32_t command_base = 1;
constexpr uint32_t command_count = 0xF000;

// The builder doubles every "&" of a name, so no top name marks an access
// key. Each top item gets one: the first letter or digit of its name that no
// item before it took ("File": F), its own "&"s kept as shown.
void mark_top_access_keys(ui::HMENU bar) {
    std::string taken;
    const auto items = ui::detail::menu_items(bar);
    for (size_t i = 0; i < items.size(); ++i) {
        if (ui::detail::menu_access_key(items[i].text) != 0) {
            taken += ui::detail::menu_access_key(items[i].text);
            continue;
        }
        const std::string shown = ui::detail::menu_text_without_prefix(items[i].text);
        std::string text;
        bool marked = false;
        for (const char c : shown) {
            const char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            const bool letter = (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9');
            if (!marked && letter && taken.find(lower) == std::string::npos) {
                text += '&';
                taken += lower;
                marked = true;
            }
            text += c;
            if (c == '&') text += '&';
        }
        if (!marked) continue;
        ui::MENUITEMINFO info{};
        info.cbSize = sizeof(info);
        info.fMask = ui::MIIM_STRING;
        info.dwTypeData = text.data();
        ui::SetMenuItemInfo(bar, static_cast<ui::UINT>(i), ui::TRUE, &info);
    }
}

} // namespace

main_menu_bar::main_menu_bar(ui::HWND frame) : m_frame(frame) {
    // Every opening sends WM_INITMENU first, and the window builds the whole
    // menu then.
    build(mainmenu_build_flags::top_level_only);
}

main_menu_bar::~main_menu_bar() {
    if (ui::GetMenu(m_frame) == m_menu) ui::SetMenu(m_frame, nullptr);
    if (m_menu) ui::DestroyMenu(m_menu);
}

void main_menu_bar::build(uint32_t extra) {
    uint32_t flags = mainmenu_build_flags::show_shortcuts | extra;
    if (ui::GetKeyState(ui::VK_SHIFT) < 0) flags |= mainmenu_build_flags::shift_held;
    service_ptr_t<mainmenu_builder> builder;
    ui::HMENU popup = build_layer_menu(GUID{}, command_base, command_count, flags, builder);
    mark_top_access_keys(popup);
    // The bar's menu has the same items as the built popup; the model is one.
    ui::HMENU old = m_menu;
    m_menu = popup;
    m_builder = builder;
    ui::SetMenu(m_frame, m_menu);
    if (old) ui::DestroyMenu(old);
}

bool main_menu_bar::execute(ui::UINT id) {
    if (id < command_base || !m_builder.is_valid()) return false;
    // The command may rebuild the bar or close the window: the builder is
    // kept alive for the run.
    service_ptr_t<mainmenu_builder> builder = m_builder;
    return builder->execute_command(id - command_base, service_ptr());
}

} // namespace ui_std
