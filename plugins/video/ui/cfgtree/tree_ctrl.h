// The property tree: a tree view that owns its property items, attaches
// each to its row, hands every message and reflected notification to them
// in turn, drops an item when its row is deleted, makes sure its parent
// hears once of every state-image change, turns right clicks into
// context-menu requests and offers a default context menu.
//
// The owner takes over an existing tree control (SubclassWindow), calls
// Init, and reflects the tree's notifications back to it. Main thread (the
// tree's).
#pragma once

#include <memory>
#include <set>
#include <unordered_set>
#include <vector>

#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/wtl/CWindowImpl.h"
#include "plugins/video/ui/cfgtree/prop.h"

namespace cfgtree {

// The announcement of a state-image change: an NMTVITEMCHANGE with the
// zero-based new and old indexes in the low 16 bits of its state fields.
inline constexpr ui::UINT TVN_STATEIMAGE_ANNOUNCE = static_cast<ui::UINT>(-500);

class TreeCtrl : public ui::CWindowImpl<TreeCtrl, ui::CWindow, ui::CWinTraits<0x50000037, 0x20000>> {
public:
    TreeCtrl() = default;
    ~TreeCtrl() override;

    ui::BOOL ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                  ui::LRESULT& result, ui::DWORD map_id) override;
    // Double buffering; an owner that takes over a control calls it at once.
    virtual void Init();

    // Takes ownership of item, inserts its row (empty text, no state image)
    // under parent after the sibling and attaches the item to it. The caller
    // then binds the item and posts UWM_CFGTREE_CHANGED. Null when the row
    // cannot be made (the item is released).
    ui::HTREEITEM AddItem(std::shared_ptr<prop::Base> item, ui::HTREEITEM parent, ui::HTREEITEM after);
    // Resets the item (TVI_ROOT: every row) and its descendants; with
    // check_only resets nothing and answers whether any of them differs from
    // its default.
    bool ResetToDefaults(ui::HTREEITEM item, bool check_only);
    // The row a context menu at point (screen; (-1, -1) from the keyboard)
    // is for, and the point it opens at.
    static ui::HTREEITEM ContextMenuTarget(ui::HWND tree, ui::POINT& point);
    // The property item of a row; null for an editor row.
    prop::Base* ItemOf(ui::HTREEITEM row) const;

    const std::vector<std::shared_ptr<prop::Base>>& items() const { return m_items; }
    std::vector<std::shared_ptr<prop::Base>>& items() { return m_items; }

protected:
    // The default context menu of a request for this tree.
    ui::LRESULT OnContextMenu(ui::LPARAM lparam);
    // Hands the message to the items in order until one handles it; an item
    // removed by an earlier one's handling is not visited.
    bool dispatch_to_items(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                           ui::LRESULT& result);

    std::vector<std::shared_ptr<prop::Base>> m_items;
    // String id of the default menu's reset entry; 0: no such entry.
    ui::UINT m_reset_text_id = 0;
    // Rows whose state-image change was announced and not yet confirmed.
    std::set<ui::HTREEITEM> m_pending;
    // The items of the list, for finding a row's item at once.
    std::unordered_set<const prop::Base*> m_index;
    // Items removed while a dispatch runs (depth > 0), which it skips.
    int m_dispatching = 0;
    std::vector<const prop::Base*> m_removed;

private:
    bool on_notify(ui::HWND hwnd, ui::LPARAM lparam, ui::LRESULT& result);
    void confirm_state_change(ui::WPARAM wparam, ui::LPARAM lparam);
};

} // namespace cfgtree
