/*
 * Routes the tree's messages between the control, its property items and its parent.
 * ProcessWindowMessage first deals with what concerns the tree itself, then offers the rest to the
 * items in list order, and what nobody takes goes to the control or, for a reflected message, to
 * default processing. A row's lParam holds a raw item pointer, while m_items holds the owning
 * reference and m_index tells whether such a pointer is still good, so the two must change
 * together. Deleting a row is what releases its item, even in the middle of a dispatch.
 */
#include "plugins/video/ui/cfgtree/tree_ctrl.h"

#include <algorithm>
#include <cstring>

#include "platform/ui/controls/custom_draw.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/ui/window_helpers.h"

namespace cfgtree {

namespace {

ui::HTREEITEM next_item(ui::HWND tree, ui::UINT how, ui::HTREEITEM from) {
    return reinterpret_cast<ui::HTREEITEM>(
        ui::SendMessage(tree, ui::TVM_GETNEXTITEM, how, reinterpret_cast<ui::LPARAM>(from)));
}

// Gives 0 when the row cannot be read, which ItemOf takes as a row without an item.
ui::LPARAM row_param(ui::HWND tree, ui::HTREEITEM row) {
    ui::TVITEM tv;
    tv.mask = ui::TVIF_PARAM | ui::TVIF_HANDLE;
    tv.hItem = row;
    if (!ui::SendMessage(tree, ui::TVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&tv))) return 0;
    return tv.lParam;
}

bool is_reflected(ui::UINT msg) {
    return (msg >= 0x202B && msg <= 0x202F) || msg == 0x2039 || msg == 0x204E || msg == 0x2111 ||
           msg == 0x2114 || msg == 0x2115 || (msg >= 0x2132 && msg <= 0x2138) || msg == 0x2210;
}

} // namespace

TreeCtrl::~TreeCtrl() = default;

void TreeCtrl::Init() {
    SendMessage(ui::TVM_SETEXTENDEDSTYLE, ui::TVS_EX_DOUBLEBUFFER, ui::TVS_EX_DOUBLEBUFFER);
}

ui::HTREEITEM TreeCtrl::AddItem(std::shared_ptr<prop::Base> item, ui::HTREEITEM parent, ui::HTREEITEM after) {
    if (!item) return nullptr;
    // Listed and indexed before the row exists, so a failed insertion has to undo both. Until
    // lParam is set below, ItemOf answers null for the new row.
    m_items.push_back(item);
    m_index.insert(item.get());
    ui::TVINSERTSTRUCT insert;
    insert.hParent = parent;
    insert.hInsertAfter = after;
    insert.item.mask = ui::TVIF_TEXT;
    char empty[1] = {0};
    insert.item.pszText = empty;
    auto row = reinterpret_cast<ui::HTREEITEM>(
        SendMessage(ui::TVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&insert)));
    if (!row) {
        std::erase(m_items, item);
        m_index.erase(item.get());
        return nullptr;
    }
    ui::TVITEM tv;
    tv.mask = ui::TVIF_PARAM | ui::TVIF_HANDLE;
    tv.hItem = row;
    tv.lParam = reinterpret_cast<ui::LPARAM>(item.get());
    SendMessage(ui::TVM_SETITEM, 0, reinterpret_cast<ui::LPARAM>(&tv));
    // The state image is cleared in a separate call, since the insertion passed only the text.
    tv.mask = ui::TVIF_STATE | ui::TVIF_HANDLE;
    tv.state = 0;
    tv.stateMask = ui::TVIS_STATEIMAGEMASK;
    SendMessage(ui::TVM_SETITEM, 0, reinterpret_cast<ui::LPARAM>(&tv));
    // Attach comes last because it reads and rewrites the text of a row that must already exist.
    item->Attach(m_hWnd, row);
    return row;
}

prop::Base* TreeCtrl::ItemOf(ui::HTREEITEM row) const {
    if (!row || row == ui::TVI_ROOT) return nullptr;
    const auto* item = reinterpret_cast<const prop::Base*>(row_param(m_hWnd, row));
    // The pointer is looked up before anyone dereferences it: an lParam that is not an owned item,
    // such as an editor row's, gives null here.
    if (!item || !m_index.count(item)) return nullptr;
    return const_cast<prop::Base*>(item);
}

bool TreeCtrl::ResetToDefaults(ui::HTREEITEM row, bool check_only) {
    if (row != ui::TVI_ROOT) {
        if (prop::Base* item = ItemOf(row)) {
            if (check_only) {
                if (item->DiffersFromDefault()) return true;
            } else {
                item->ResetToDefault();
            }
        }
    }
    const ui::HTREEITEM first = row == ui::TVI_ROOT ? next_item(m_hWnd, ui::TVGN_ROOT, nullptr)
                                                    : next_item(m_hWnd, ui::TVGN_CHILD, row);
    // A check stops at the first difference found. A reset visits the whole subtree and ends with
    // false, so its return value says nothing about what was reset.
    for (ui::HTREEITEM child = first; child; child = next_item(m_hWnd, ui::TVGN_NEXT, child))
        if (ResetToDefaults(child, check_only) && check_only) return true;
    return false;
}

ui::HTREEITEM TreeCtrl::ContextMenuTarget(ui::HWND tree, ui::POINT& point) {
    if (point.x == -1 && point.y == -1) {
        const ui::HTREEITEM selected = next_item(tree, ui::TVGN_CARET, nullptr);
        ui::RECT rect{};
        // TVM_GETITEMRECT reads the item handle from the start of the very rectangle it then
        // fills, hence the copy. TRUE asks for the text's rectangle only, so the menu opens at the
        // middle of the label.
        if (selected) std::memcpy(static_cast<void*>(&rect), &selected, sizeof selected);
        if (selected &&
            ui::SendMessage(tree, ui::TVM_GETITEMRECT, ui::TRUE, reinterpret_cast<ui::LPARAM>(&rect))) {
            point = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
            ui::ClientToScreen(tree, &point);
        } else {
            // With no selection, or a selected row that is not visible, the menu opens at the
            // mouse, but the selected row is still the target.
            ui::GetCursorPos(&point);
        }
        return selected;
    }
    ui::TVHITTESTINFO hit;
    hit.pt = point;
    ui::ScreenToClient(tree, &hit.pt);
    ui::SendMessage(tree, ui::TVM_HITTEST, 0, reinterpret_cast<ui::LPARAM>(&hit));
    return hit.hItem;
}

ui::LRESULT TreeCtrl::OnContextMenu(ui::LPARAM lparam) {
    // The halves are signed: 0xFFF6 is -10, on a monitor left of or above the primary one, and an
    // lparam of -1 becomes the (-1, -1) of a keyboard request.
    ui::POINT point{static_cast<int16_t>(lparam & 0xFFFF), static_cast<int16_t>((lparam >> 16) & 0xFFFF)};
    const ui::HTREEITEM target = ContextMenuTarget(m_hWnd, point);
    // Held through the menu's own loop, which may delete the row.
    std::shared_ptr<prop::Base> item;
    if (prop::Base* raw = ItemOf(target)) item = raw->shared_from_this();
    ui::HMENU menu = ui::CreatePopupMenu();
    if (m_reset_text_id != 0) {
        const bool any = ResetToDefaults(target ? target : ui::TVI_ROOT, true);
        ui::AppendMenu(menu, ui::MF_STRING | (any ? 0 : ui::MF_GRAYED | ui::MF_DISABLED), 1,
                       util::Tr(static_cast<int>(m_reset_text_id), "").c_str());
    }
    if (item) item->AppendMenuItems(menu);
    ui::UINT command = 0;
    if (ui::GetMenuItemCount(menu) > 0)
        command = static_cast<ui::UINT>(ui::TrackPopupMenuEx(menu, ui::TPM_RETURNCMD | ui::TPM_NONOTIFY,
                                                             util::ClampToWorkArea(point.x, point.y), point.y,
                                                             m_hWnd, nullptr));
    ui::DestroyMenu(menu);
    // Command 1 belongs to the reset entry while that entry exists, so an item's own entries need
    // other ids then. 0 means the menu was dismissed or never shown. A click beside the rows has
    // no target and resets the whole tree.
    if (command == 1 && m_reset_text_id != 0)
        ResetToDefaults(target ? target : ui::TVI_ROOT, false);
    else if (command != 0 && item)
        item->OnMenuCommand(command);
    return 0;
}

void TreeCtrl::confirm_state_change(ui::WPARAM wparam, ui::LPARAM lparam) {
    const auto row = reinterpret_cast<ui::HTREEITEM>(lparam);
    // Nothing is left to do if the control's own TVN_ITEMCHANGED came first and took the row out
    // of m_pending. Two announcements for one row before the first is confirmed also give one
    // notification, as the first message removes the row.
    if (!m_pending.erase(row)) return;
    ui::NMTVITEMCHANGE change;
    change.hdr.hwndFrom = m_hWnd;
    change.hdr.idFrom = static_cast<ui::UINT_PTR>(GetDlgCtrlID());
    change.hdr.code = ui::TVN_ITEMCHANGED;
    change.uChanged = 0xF000;
    change.hItem = row;
    // Zero-based indexes become the one-based image number in bits 12 to 15: new 1 and old 0 give
    // 0x2000 and 0x1000. The signed cast lets 0xFFFF stand for -1, which becomes state 0, no
    // image.
    const auto index_new = static_cast<int16_t>((wparam >> 16) & 0xFFFF);
    const auto index_old = static_cast<int16_t>(wparam & 0xFFFF);
    change.uStateNew = static_cast<ui::UINT>(index_new + 1) << 12;
    change.uStateOld = static_cast<ui::UINT>(index_old + 1) << 12;
    change.lParam = 0;
    if (ui::HWND parent = GetParent())
        ui::SendMessage(parent, ui::WM_NOTIFY, change.hdr.idFrom, reinterpret_cast<ui::LPARAM>(&change));
}

bool TreeCtrl::on_notify(ui::HWND, ui::LPARAM lparam, ui::LRESULT& result) {
    const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
    if (!header) return false;
    switch (header->code) {
    case TVN_STATEIMAGE_ANNOUNCE: {
        const auto* change = reinterpret_cast<const ui::NMTVITEMCHANGE*>(lparam);
        m_pending.insert(change->hItem);
        const ui::WPARAM indexes = ((change->uStateNew & 0xFFFF) << 16) | (change->uStateOld & 0xFFFF);
        // Posted, not sent, so that the control can finish the change and send its own
        // notification first.
        PostMessage(UWM_CFGTREE_STATE_CHANGED, indexes, reinterpret_cast<ui::LPARAM>(change->hItem));
        result = 0;
        return true;
    }
    case ui::TVN_DELETEITEM: {
        const auto* nm = reinterpret_cast<const ui::NMTREEVIEW*>(lparam);
        if (nm->itemOld.lParam) {
            const auto found = std::find_if(m_items.begin(), m_items.end(), [&](const auto& item) {
                return reinterpret_cast<ui::LPARAM>(item.get()) == nm->itemOld.lParam;
            });
            if (found != m_items.end()) {
                m_index.erase(found->get());
                // The dispatch loop walks a copy of the list and would still reach this item, so
                // it is noted for skipping. That copy also keeps the object alive, so its address
                // cannot be reused meanwhile. Outside a dispatch the erase below may destroy the
                // item.
                if (m_dispatching) m_removed.push_back(found->get());
                m_items.erase(found);
            }
        }
        return false;
    }
    case ui::TVN_ITEMCHANGED:
        m_pending.erase(reinterpret_cast<const ui::NMTVITEMCHANGE*>(lparam)->hItem);
        return false;
    case ui::NM_RCLICK:
        // GetMessagePos packs screen coordinates just as WM_CONTEXTMENU expects them. The non-zero
        // result keeps the control from its default handling of the click.
        SendMessage(ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(m_hWnd),
                    static_cast<ui::LPARAM>(ui::GetMessagePos()));
        result = 1;
        return true;
    case ui::NM_CUSTOMDRAW:
        // The tree answers the opening stage once for all rows, because without this reply no
        // per-row stages are sent. Those later stages go on to the items.
        if (reinterpret_cast<const ui::NMCUSTOMDRAW*>(lparam)->dwDrawStage != ui::CDDS_PREPAINT) return false;
        result = ui::CDRF_NOTIFYITEMDRAW;
        return true;
    default:
        return false;
    }
}

bool TreeCtrl::dispatch_to_items(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                 ui::LRESULT& result) {
    // A copy that keeps every item alive through the round: a handler may
    // delete rows, and with them items, of this very list.
    const std::vector<std::shared_ptr<prop::Base>> round = m_items;
    // Dispatches nest when a handler sends the tree another message. The removed list is emptied
    // only when the outermost one ends, since the outer loops still need it.
    struct depth {
        TreeCtrl& tree;
        explicit depth(TreeCtrl& t) : tree(t) { ++tree.m_dispatching; }
        ~depth() {
            if (--tree.m_dispatching == 0) tree.m_removed.clear();
        }
    } scope(*this);
    for (const auto& item : round) {
        // Removed by an earlier item's handling of this very message.
        if (!m_removed.empty() &&
            std::find(m_removed.begin(), m_removed.end(), item.get()) != m_removed.end())
            continue;
        if (item->ProcessWindowMessage(hwnd, msg, wparam, lparam, result, 0)) return true;
    }
    return false;
}

ui::BOOL TreeCtrl::ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                        ui::LRESULT& result, ui::DWORD) {
    switch (msg) {
    case UWM_CFGTREE_STATE_CHANGED:
        confirm_state_change(wparam, lparam);
        result = 0;
        return ui::TRUE;
    case ui::WM_CONTEXTMENU:
        // A request that comes from another window, such as a child's, is left to the items.
        if (reinterpret_cast<ui::HWND>(wparam) != m_hWnd) break;
        result = OnContextMenu(lparam);
        return ui::TRUE;
    case ui::WM_CREATE:
        // The control must have handled its creation before Init can send it a style message.
        result = DefWindowProc(msg, wparam, lparam);
        Init();
        return ui::TRUE;
    case ui::WM_DESTROY:
        // Nothing an item does while the window goes may reach the window.
        for (const auto& item : m_items)
            item->Detach();
        // The control's own handling (its rows) follows.
        return ui::FALSE;
    case ui::WM_LBUTTONDOWN:
        // Ends an open in-place editor, committing it, before the click.
        if (ui::GetFocus() != m_hWnd) ui::SetFocus(m_hWnd);
        break;
    case ui::OCM_NOTIFY:
        if (on_notify(hwnd, lparam, result)) return ui::TRUE;
        break;
    default:
        break;
    }
    if (dispatch_to_items(hwnd, msg, wparam, lparam, result)) return ui::TRUE;
    if (is_reflected(msg)) {
        // A reflected message that no item took gets the default processing of the message it was
        // made from, OCM__BASE lower, and does not reach the control under its reflected number.
        result = ui::DefWindowProc(hwnd, msg - ui::OCM__BASE, wparam, lparam);
        return ui::TRUE;
    }
    return ui::FALSE;
}

} // namespace cfgtree
