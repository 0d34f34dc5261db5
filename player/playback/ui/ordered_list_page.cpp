// The ordered list page: its instance, the list's rows and checkboxes, the
// moves, the Configure cell and the context menu.
#include "player/playback/ui/ordered_list_page.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "player/playback/res/playback_dialogs.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/ui_control.h"
#include "uilib/dialog/popup_helpers.h"
#include "uilib/win32_utils.h"

namespace tlyn {

namespace {

namespace r = tlyn::res;

// Runs a preferences page over a list view whose rows mirror a vector of GUIDs, with a set beside
// it for the rows that are switched off. The source fills both before the window exists; checkbox
// clicks, keys and the context menu then edit them, and the list view is brought into line. Edits
// stay in the page and only raise its change bits until apply hands them to the source. Item index
// and position in the vector must agree at all times, because every handler goes from one to the
// other.
constexpr const char* configure_text = "Configure";

// Numbering starts at 1 because TPM_RETURNCMD yields 0 when the menu is dismissed without a
// choice.
enum menu_command : ui::UINT { command_configure = 1, command_toggle, command_move_up, command_move_down };

class ordered_list_page : public preferences_page_instance {
public:
    // Loads and describes everything up front, since WM_INITDIALOG already fills the list from
    // these members. Each name and page is asked for once and kept as long as the page lives.
    ordered_list_page(service_ptr_t<preferences_page_callback> callback,
                      std::unique_ptr<ordered_list_source> source, const ordered_list_kind& kind)
        : m_callback(std::move(callback)), m_source(std::move(source)), m_kind(kind) {
        m_source->load(m_order, m_disabled);
        for (const GUID& guid : m_order)
            m_rows.emplace(guid, m_source->describe(guid));
    }

    ~ordered_list_page() {
        // The parent may have destroyed its child windows already, hence the IsWindow check.
        if (m_window && ui::IsWindow(m_window)) {
            // With the pointer cleared first, page_proc ignores the messages that DestroyWindow
            // sends while this object is going away.
            ui::SetWindowLongPtr(m_window, ui::DWLP_USER, 0);
            ui::DestroyWindow(m_window);
        }
    }

    void create(ui::HWND parent) {
        // WM_INITDIALOG arrives inside this call, so page_proc sets m_window and runs init before
        // the function returns.
        m_window = ui::CreateDialogParam(r::module(), r::ordered_list_dialog, parent, &page_proc,
                                         reinterpret_cast<ui::LPARAM>(this));
        if (!m_window) throw std::runtime_error("The page could not be created");
    }

    // ---- preferences_page_instance ----

    uint32_t get_state() override { return m_kind.base_state | m_changes; }
    platform::window_handle get_wnd() override { return ui::detail::to_handle(m_window); }

    void apply() override {
        std::vector<GUID> disabled;
        // The set iterates in GUID byte order and may include GUIDs without a row. The other
        // branch walks the rows, so it writes only disabled GUIDs that have one.
        if (m_kind.disabled_sorted) {
            disabled.assign(m_disabled.begin(), m_disabled.end());
        } else {
            for (const GUID& guid : m_order)
                if (m_disabled.count(guid)) disabled.push_back(guid);
        }
        m_source->apply(m_order, disabled);
        // Cleared only after the source has taken the lists: when its apply throws, the page still
        // reports unsaved changes.
        m_changes = 0;
    }

    // Changes only the page's own set; the stored lists follow at the next apply. With nothing
    // disabled there is no edit to report, so the host is not notified.
    void reset() override {
        if (!m_kind.reset_enables_all || m_disabled.empty()) return;
        m_disabled.clear();
        fill();
        mark_changed();
    }

private:
    static ui::INT_PTR page_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<ordered_list_page*>(lparam);
            // Stored before init, because filling the list already sends notifications back
            // through this procedure.
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_window = hwnd;
            self->init();
            // FALSE keeps the dialog manager from moving the keyboard focus to a control of the
            // page.
            return ui::FALSE;
        }
        auto* self = reinterpret_cast<ordered_list_page*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        // Messages that come before WM_INITDIALOG, or after the destructor has cleared the
        // pointer, have no page to go to.
        if (!self) return ui::FALSE;
        switch (msg) {
        case ui::WM_NOTIFY: {
            const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
            if (header->hwndFrom != self->m_list) return ui::FALSE;
            self->on_list_notify(*header, lparam);
            return ui::TRUE;
        }
        case ui::WM_CONTEXTMENU:
            if (reinterpret_cast<ui::HWND>(wparam) != self->m_list) return ui::FALSE;
            self->context_menu(lparam);
            return ui::TRUE;
        default:
            return ui::FALSE;
        }
    }

    void init() {
        m_list = ui::GetDlgItem(m_window, r::ordered_list);
        // A mask of 0 makes the list view take the given styles as the complete set.
        ui::SendMessage(m_list, ui::LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                        ui::LVS_EX_CHECKBOXES | ui::LVS_EX_FULLROWSELECT);
        ui::SetWindowSubclass(m_list, &list_keys, 0, reinterpret_cast<ui::DWORD_PTR>(this));
        if (*m_kind.accessible_name) set_accessible_name(ui::CHILDID_SELF, m_kind.accessible_name);
        listview_insert_column(m_list, 0, "Name", 10);
        listview_insert_column(m_list, 1, configure_text, 10);
        // The Configure column is as wide as its caption; the names take the rest.
        const int configure_width = text_width(configure_text) + 16;
        ui::RECT client;
        ui::GetClientRect(m_list, &client);
        // With a client width of 300 and a caption 54 wide, Configure gets 70 and the names 230.
        // The lower bound of 0 matters in a very narrow list, where a negative width could be read
        // as one of the list view's autosize codes, -1 and -2.
        ui::SendMessage(m_list, ui::LVM_SETCOLUMNWIDTH, 0,
                        std::max(0, static_cast<int>(client.right) - configure_width));
        ui::SendMessage(m_list, ui::LVM_SETCOLUMNWIDTH, 1, configure_width);
        fill();
    }

    // Measures with the list's own font, as a fresh device context starts with the system font.
    // The earlier font has to be selected back before the context is released. Without a context
    // the result is 0.
    int text_width(const char* text) {
        ui::HDC dc = ui::GetDC(m_list);
        if (!dc) return 0;
        const auto font = reinterpret_cast<ui::HGDIOBJ>(ui::SendMessage(m_list, ui::WM_GETFONT, 0, 0));
        ui::HGDIOBJ old = font ? ui::SelectObject(dc, font) : nullptr;
        ui::SIZE size{};
        ui::GetTextExtentPoint32(dc, text, static_cast<int>(std::strlen(text)), &size);
        if (old) ui::SelectObject(dc, old);
        ui::ReleaseDC(m_list, dc);
        return size.cx;
    }

    // child is CHILDID_SELF for the list itself or a row's index plus one, since accessible
    // children count from 1. A failure is passed over silently; the page works without the
    // annotation.
    void set_accessible_name(ui::LONG child, const std::string& name) {
        ui::IAccPropServices* names = nullptr;
        if (ui::create_acc_prop_services(&names) != ui::S_OK || !names) return;
        names->SetHwndPropStr(m_list, ui::OBJID_CLIENT, static_cast<ui::DWORD>(child), ui::PROPID_ACC_NAME,
                              name.c_str());
        names->Release();
    }

    // What a screen reader says for a row: its name and whether it is on.
    void name_row(std::size_t row) {
        // The name belongs to a position and not to a GUID, so it must be set again whenever a row
        // moves or changes its state.
        const bool on = !m_disabled.count(m_order[row]);
        set_accessible_name(static_cast<ui::LONG>(row + 1),
                            m_rows[m_order[row]].name + (on ? ", enabled" : ", disabled"));
    }

    // ---- Rows ----

    void fill() {
        // A new row in a checkbox list starts unchecked, and that change is notified as well.
        // Without the flag on_list_notify would take it for a click and switch the row off.
        m_filling = true;
        ui::SendMessage(m_list, ui::LVM_DELETEALLITEMS, 0, 0);
        for (std::size_t i = 0; i < m_order.size(); ++i) {
            const ordered_list_row& row = m_rows[m_order[i]];
            const int at = listview_insert_item(m_list, static_cast<int>(i), row.name.c_str());
            listview_set_item_text(m_list, at, 1, row.configure_shown ? configure_text : "");
            set_check(at, !m_disabled.count(m_order[i]));
            name_row(i);
        }
        m_filling = false;
    }

    void set_check(int row, bool on) {
        ui::LVITEM it;
        it.stateMask = ui::LVIS_STATEIMAGEMASK;
        // The list view keeps the state image index in bits 12 to 15: 1 is the clear box (0x1000)
        // and 2 the checked one (0x2000).
        it.state = static_cast<ui::UINT>(on ? 2 : 1) << 12;
        ui::SendMessage(m_list, ui::LVM_SETITEMSTATE, static_cast<ui::WPARAM>(row),
                        reinterpret_cast<ui::LPARAM>(&it));
    }

    std::vector<bool> selection() {
        std::vector<bool> out(m_order.size(), false);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = (ui::SendMessage(m_list, ui::LVM_GETITEMSTATE, i, ui::LVIS_SELECTED) &
                      ui::LVIS_SELECTED) != 0;
        return out;
    }

    void select(const std::vector<bool>& rows, int focus) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ui::LVITEM it;
            // Both bits are in the mask for every row, so a stale selection or focus is cleared
            // too. A focus of -1 matches no row.
            it.stateMask = ui::LVIS_SELECTED | ui::LVIS_FOCUSED;
            it.state =
                (rows[i] ? ui::LVIS_SELECTED : 0) | (static_cast<int>(i) == focus ? ui::LVIS_FOCUSED : 0);
            ui::SendMessage(m_list, ui::LVM_SETITEMSTATE, i, reinterpret_cast<ui::LPARAM>(&it));
        }
    }

    int focused() {
        // Starting from -1 searches from the first row; the result is -1 when no row has the
        // focus.
        return static_cast<int>(
            ui::SendMessage(m_list, ui::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(-1), ui::LVNI_FOCUSED));
    }

    void mark_changed() {
        const uint32_t before = m_changes;
        m_changes |= m_kind.change_bits;
        // Only the first edit after a load or an apply notifies the host; further ones leave the
        // bits as they were.
        if (m_changes != before) m_callback->on_state_changed();
    }

    void set_enabled(std::size_t row, bool on) {
        const GUID& guid = m_order[row];
        // Nothing to do when the row already has the wanted state, which avoids a false change
        // notice. The checkbox itself is left to the caller.
        if (on == !m_disabled.count(guid)) return;
        if (on)
            m_disabled.erase(guid);
        else
            m_disabled.insert(guid);
        name_row(row);
        // Sent after name_row, so a client that reacts to the event reads the new name.
        ui::NotifyWinEvent(ui::EVENT_OBJECT_STATECHANGE, m_list, ui::OBJID_CLIENT,
                           static_cast<ui::LONG>(row + 1));
        mark_changed();
    }

    void toggle_selected() {
        const auto selected = selection();
        // Each selected row is flipped on its own: with row 0 on and row 1 off, the result is 0
        // off and 1 on, not one common state.
        for (std::size_t i = 0; i < selected.size(); ++i)
            if (selected[i]) set_enabled(i, m_disabled.count(m_order[i]) != 0);
        // The boxes now follow the set, and the flag keeps these changes from coming back as user
        // edits.
        m_filling = true;
        for (std::size_t i = 0; i < selected.size(); ++i)
            set_check(static_cast<int>(i), !m_disabled.count(m_order[i]));
        m_filling = false;
    }

    // Whether some selected row has an unselected one on that side.
    bool can_move(bool up) {
        const auto selected = selection();
        for (std::size_t i = 0; i < selected.size(); ++i) {
            // For row 0 going up this wraps to the largest size_t. The range test below comes
            // before the indexing, so the value is never used.
            const std::size_t other = up ? i - 1 : i + 1;
            if (selected[i] && (up ? i > 0 : i + 1 < selected.size()) && !selected[other]) return true;
        }
        return false;
    }

    // Each selected row changes places with the unselected row next to it.
    void move(bool up) {
        if (!can_move(up)) return;
        auto selected = selection();
        const int focus = focused();
        int new_focus = focus;
        const std::size_t n = selected.size();
        // Walks from the edge being moved towards, so that a selected block stays together. With A
        // B C D, B and C selected and moving up, B passes A (B A C D), then C passes A (B C A D).
        // In the opposite direction C would find B still selected above it and stay behind.
        for (std::size_t k = 1; k < n; ++k) {
            const std::size_t i = up ? k : n - 1 - k;
            const std::size_t other = up ? i - 1 : i + 1;
            // A selected neighbour at this point could not move itself, so the row behind it stays
            // as well. With A, B and D selected out of A B C D, only D moves up.
            if (!selected[i] || selected[other]) continue;
            std::swap(m_order[i], m_order[other]);
            selected[i] = false;
            selected[other] = true;
            // The focus goes along when the focused row is one of those that move.
            if (focus == static_cast<int>(i)) new_focus = static_cast<int>(other);
        }
        // selected already describes the new positions, so it can be applied as it is once the
        // rows are rebuilt.
        fill();
        select(selected, new_focus);
        mark_changed();
    }

    void configure(int row) {
        // Covers the -1 that stands for no row, from focused as well as from a click beside the
        // items.
        if (row < 0 || row >= static_cast<int>(m_order.size())) return;
        const ordered_list_row& info = m_rows[m_order[static_cast<std::size_t>(row)]];
        if (info.configure_shown) ordered_list_open_page(info.page);
    }

    // ---- Input ----

    static ui::LRESULT list_keys(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                 ui::UINT_PTR, ui::DWORD_PTR data) {
        auto* self = reinterpret_cast<ordered_list_page*>(data);
        if (msg == ui::WM_LBUTTONDOWN) {
            // A click on the Configure cell counts only when it also began there.
            ui::LVHITTESTINFO hit;
            hit.pt = {ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)};
            ui::SendMessage(hwnd, ui::LVM_HITTEST, 0, reinterpret_cast<ui::LPARAM>(&hit));
            self->m_pressed_cell = hit.iSubItem == 1 ? hit.iItem : -1;
        }
        if (msg == ui::WM_KEYDOWN) {
            // A negative GetKeyState result means that the key is down.
            const bool ctrl = ui::GetKeyState(ui::VK_CONTROL) < 0;
            const bool shift = ui::GetKeyState(ui::VK_SHIFT) < 0;
            switch (wparam) {
            case ui::VK_SPACE:
                self->toggle_selected();
                // Returning here keeps the list view's own handling from acting on the same key.
                // Arrow keys without both modifiers fall through, so they still move the focus.
                return 0;
            case ui::VK_RETURN:
                self->configure(self->focused());
                return 0;
            case ui::VK_UP:
            case ui::VK_DOWN:
                if (ctrl && shift) {
                    self->move(wparam == ui::VK_UP);
                    return 0;
                }
                break;
            default:
                break;
            }
        }
        return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
    }

    void on_list_notify(const ui::NMHDR& header, ui::LPARAM lparam) {
        switch (header.code) {
        case ui::LVN_ITEMCHANGED: {
            const auto& n = *reinterpret_cast<const ui::NMLISTVIEW*>(lparam);
            if (m_filling || n.iItem < 0 || !(n.uChanged & ui::LVIF_STATE)) return;
            // Selection and focus changes arrive here too and leave the image bits equal. Ticking
            // a box goes from 0x1000 to 0x2000: the bits differ, and the new index 2 means on.
            if (!((n.uNewState ^ n.uOldState) & ui::LVIS_STATEIMAGEMASK)) return;
            set_enabled(static_cast<std::size_t>(n.iItem),
                        ((n.uNewState & ui::LVIS_STATEIMAGEMASK) >> 12) == 2);
            return;
        }
        case ui::NM_CLICK: {
            const auto& n = *reinterpret_cast<const ui::NMITEMACTIVATE*>(lparam);
            if (n.iSubItem == 1 && n.iItem >= 0 && n.iItem == std::exchange(m_pressed_cell, -1))
                configure(n.iItem);
            return;
        }
        case ui::NM_DBLCLK:
            configure(reinterpret_cast<const ui::NMITEMACTIVATE*>(lparam)->iItem);
            return;
        default:
            return;
        }
    }

    void context_menu(ui::LPARAM lparam) {
        const auto selected = selection();
        const auto count = std::count(selected.begin(), selected.end(), true);
        if (count == 0) return;
        ui::POINT at{ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)};
        // An lParam of -1 means that the menu was opened from the keyboard, so there is no mouse
        // position. The menu then goes below the focused row, or below the first one when none has
        // the focus.
        if (lparam == -1) {
            ui::RECT rc{};
            // LVM_GETITEMRECT reads the wanted part of the item from left before it overwrites the
            // rectangle.
            rc.left = 0; // LVIR_BOUNDS
            ui::SendMessage(m_list, ui::LVM_GETITEMRECT, static_cast<ui::WPARAM>(std::max(0, focused())),
                            reinterpret_cast<ui::LPARAM>(&rc));
            at = {rc.left, rc.bottom};
            ui::ClientToScreen(m_list, &at);
        }
        ui::HMENU menu = ui::CreatePopupMenu();
        CMenuDescriptionMap descriptions(m_window);
        if (count == 1) {
            const int row =
                static_cast<int>(std::find(selected.begin(), selected.end(), true) - selected.begin());
            const ordered_list_row& info = m_rows[m_order[static_cast<std::size_t>(row)]];
            const bool has_page = info.configure_shown && info.page != zcl::guid_null;
            ui::AppendMenu(menu, ui::MF_STRING | (has_page ? 0 : ui::MF_GRAYED), command_configure,
                           "Configure\tEnter");
            if (has_page) menu_item_set_default(menu, command_configure);
            ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
            descriptions.descriptions[command_configure] = "Configures the selected item.";
        }
        ui::AppendMenu(menu, ui::MF_STRING, command_toggle, "Toggle\tSpace");
        ui::AppendMenu(menu, ui::MF_STRING | (can_move(true) ? 0 : ui::MF_GRAYED), command_move_up,
                       "Move up\tCtrl+Shift+Up");
        ui::AppendMenu(menu, ui::MF_STRING | (can_move(false) ? 0 : ui::MF_GRAYED), command_move_down,
                       "Move down\tCtrl+Shift+Down");
        descriptions.descriptions[command_toggle] = "Toggles one or more selected items.";
        descriptions.descriptions[command_move_up] = "Moves the selected items up the list.";
        descriptions.descriptions[command_move_down] = "Moves the selected items down the list.";
        const auto command = static_cast<ui::UINT>(popup_menu_clamped(
            menu, ui::TPM_RETURNCMD | ui::TPM_RIGHTBUTTON, at.x, at.y, descriptions.window()));
        ui::DestroyMenu(menu);
        switch (command) {
        case command_configure:
            configure(focused() >= 0 ? focused()
                                     : static_cast<int>(std::find(selected.begin(), selected.end(), true) -
                                                        selected.begin()));
            break;
        case command_toggle:
            toggle_selected();
            break;
        case command_move_up:
        case command_move_down:
            move(command == command_move_up);
            break;
        default:
            break;
        }
    }

    service_ptr_t<preferences_page_callback> m_callback;
    std::unique_ptr<ordered_list_source> m_source;
    const ordered_list_kind m_kind;
    // The rows in display order; the index here is the item's index in the list view.
    std::vector<GUID> m_order;
    std::set<GUID, zcl::guid_less> m_disabled;
    std::map<GUID, ordered_list_row, zcl::guid_less> m_rows;
    // The change bits raised since the last apply; get_state adds them to the fixed ones.
    uint32_t m_changes = 0;
    ui::HWND m_window = nullptr;
    ui::HWND m_list = nullptr;
    // The row whose Configure cell the left button went down on; -1 none.
    int m_pressed_cell = -1;
    // Set while the page itself sets the checkboxes.
    bool m_filling = false;
};

} // namespace

service_ptr_t<preferences_page_instance>
ordered_list_page_create(ui::HWND parent, service_ptr_t<preferences_page_callback> callback,
                         std::unique_ptr<ordered_list_source> source, const ordered_list_kind& kind) {
    // Held by the pointer before create runs, so a throw from there still releases the page.
    service_ptr_t<ordered_list_page> page =
        new service_impl_t<ordered_list_page>(std::move(callback), std::move(source), kind);
    page->create(parent);
    return page;
}

void ordered_list_open_page(const GUID& page) {
    if (page == zcl::guid_null) return;
    // The GUID is captured by value because the reference may point into a page that is gone by
    // the time the call runs.
    postToMainThread([page] {
        service_ptr_t<ui_control> control;
        if (std_api_try_get(control)) control->show_preferences(page);
    });
}

} // namespace tlyn
