// The list window, colour scheme and lifetime shared by the Properties tabs.
#include "player/properties/tabs/tab_list_base.h"

#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "player/properties/tabs/tab_commands.h"
#include "uilib/dialog/popup_helpers.h"

namespace MultiProperties {

namespace {

// While a tab's menu tracks, the highlighted command's description goes to
// the status area (the dialog's status bar while it is active).
class command_descriptions final : public CMenuDescriptionHost {
public:
    using CMenuDescriptionHost::CMenuDescriptionHost;
    // The text comes from the same table for each tab, so an id without a description returns
    // false and leaves out as it was.
    bool GetDescription(ui::UINT command, std::string& out) override {
        const char* text = commandDescription(command);
        if (!text) return false;
        out = text;
        return true;
    }
};

// GetKeyState reports a pressed key in the top bit of a signed 16-bit value, so down means
// negative. The low bit is only the toggle state and must not count.
bool held(int vk) {
    return ui::GetKeyState(vk) < 0;
}

ui::LRESULT context_menu_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::UINT_PTR,
                              ui::DWORD_PTR data) {
    if (msg == ui::WM_CONTEXTMENU) {
        // The cast has to name the same class that createWindow passed. The coordinate macros keep
        // the sign, so the -1, -1 of a menu opened by keyboard arrives intact.
        reinterpret_cast<CListControlTabBase*>(data)->showContextMenu(
            ui::POINT{ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)});
        return 0;
    }
    // The subclass goes with the window's last message. Procedure and id 1 together identify it,
    // so both must match the SetWindowSubclass call.
    if (msg == ui::WM_NCDESTROY) ui::RemoveWindowSubclass(hwnd, &context_menu_proc, 1);
    return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
}
} // namespace

bool ctrl_alone() {
    // Windows reports AltGr as Ctrl+Alt, so the Alt test also keeps characters typed with AltGr
    // from counting as shortcuts.
    return held(ui::VK_CONTROL) && !held(ui::VK_SHIFT) && !held(ui::VK_MENU);
}

bool ctrl_shift_alone() {
    return held(ui::VK_CONTROL) && held(ui::VK_SHIFT) && !held(ui::VK_MENU);
}

CListControlTabBase::CListControlTabBase(CPropertiesState::ptr state) : m_state(std::move(state)) {
    m_config = service_get_checked<ui_config_manager>();
    m_config->add_callback(this);
    m_scheme = read_tab_color_scheme(*m_config);
}

CListControlTabBase::~CListControlTabBase() {
    // The constructor registered a plain pointer to this object, so it has to be taken back before
    // the object goes.
    m_config->remove_callback(this);
}

void CListControlTabBase::createWindow(ui::HWND parent) {
    // Named by its tab: a reader of the dialog tells the tabs' lists apart.
    const std::string name = tabName();
    m_list.Create(parent, ui::RECT{}, name.c_str(),
                  ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPSIBLINGS | ui::WS_CLIPCHILDREN | ui::WS_VSCROLL |
                      ui::WS_HSCROLL | ui::WS_TABSTOP);
    ui::SetWindowSubclass(m_list.m_hWnd, &context_menu_proc, 1, reinterpret_cast<ui::DWORD_PTR>(this));
    // The default light scheme is not applied, so schemeChanges() stays 0 for it.
    if (m_scheme.dark || m_scheme.option) {
        m_list.SetDarkState(m_scheme.dark, m_scheme.option, m_scheme.color);
        ++m_schemeChanges;
    }
}

void CListControlTabBase::setFocusToTab() {
    // Before createWindow there is no handle, and SetFocus with null would take the keyboard focus
    // away from every window.
    if (m_list.m_hWnd) ui::SetFocus(m_list.m_hWnd);
}

void CListControlTabBase::setTabFont(ui::HFONT font) {
    if (m_list.m_hWnd)
        ui::SendMessage(m_list.m_hWnd, ui::WM_SETFONT, reinterpret_cast<ui::WPARAM>(font), ui::TRUE);
}

bool CListControlTabBase::refreshColorScheme() {
    const tabColorScheme_t scheme = read_tab_color_scheme(*m_config);
    // All three scheme fields are compared. In light mode the colour reads as 0, so a new
    // dark-mode colour alone changes nothing there.
    if (scheme == m_scheme) return false;
    m_scheme = scheme;
    if (m_list.m_hWnd) m_list.SetDarkState(scheme.dark, scheme.option, scheme.color);
    ++m_schemeChanges;
    return true;
}

void CListControlTabBase::ui_colors_changed() {
    refreshColorScheme();
    // Repaints even when the scheme is unchanged, since the notice may concern a colour that the
    // scheme does not hold.
    if (m_list.m_hWnd) ui::InvalidateRect(m_list.m_hWnd, nullptr, ui::TRUE);
}

void CListControlTabBase::showContextMenu(ui::POINT screen) {
    if (!m_list.list_context_menu_point(screen)) return;
    ui::HMENU menu = ui::CreatePopupMenu();
    if (buildContextMenu(menu)) {
        // The chosen id comes back; the description host, the menu's owner,
        // takes the highlight notices and nothing else.
        unsigned id = 0;
        {
            command_descriptions descriptions(m_list.m_hWnd);
            id = static_cast<unsigned>(ui::TrackPopupMenu(menu, ui::TPM_RETURNCMD | ui::TPM_RIGHTBUTTON, screen.x,
                                                          screen.y, 0, descriptions.window(), nullptr));
        }
        ui::DestroyMenu(menu);
        // Zero means that the menu was dismissed, which is why command ids start at 1. The command
        // runs after the description host and the menu are gone, so it may open windows of its
        // own.
        if (id != 0) runCommand(id);
        return;
    }
    ui::DestroyMenu(menu);
}

std::vector<std::size_t> CListControlTabBase::selectedRows() const {
    std::vector<std::size_t> rows;
    const std::size_t count = m_list.GetItemCount();
    for (std::size_t i = 0; i < count; ++i)
        if (m_list.IsItemSelected(i)) rows.push_back(i);
    return rows;
}

} // namespace MultiProperties
