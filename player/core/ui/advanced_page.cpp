// The Advanced page: its instance, dialog procedure, tree filling, recorded
// changes, the text editor child and the context menu.
#include "player/core/ui/advanced_page.h"

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/zcl/guid.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "player/core/config/advconfig_tree.h"
#include "player/core/res/core_dialogs.h"
#include "sdk/service/console.h"
#include "uilib/dialog/popup_helpers.h"
#include "uilib/edit/CEditWithButtons.h"

namespace tlyn_core {

namespace {

namespace r = tlyn_core::res;
using namespace preferences_state;

// The filter is applied this long after the last keystroke.
constexpr ui::UINT_PTR filter_timer = 666;
constexpr ui::UINT filter_delay_ms = 200;
// Posted with an item: open the text editor on it.
constexpr ui::UINT message_edit_item = ui::WM_APP;
constexpr ui::UINT vk_f2 = 0x71;
// Values longer than this many characters are cut in the item's label.
constexpr std::size_t label_value_limit = 50;

// Indexes into the tree's state images. They are stored in bits 12 to 15 of an item's state, so
// image_radio_on (4) becomes 0x4000 there; 0 shows no image.
enum state_image : int {
    image_none = 0,
    image_off = 1,
    image_on = 2,
    image_radio_off = 3,
    image_radio_on = 4
};

// Numbered from 1 because the menu call returns 0 when it is closed without a choice.
enum menu_command : ui::UINT {
    command_reset = 1,
    command_reset_branch,
    command_expand_branch,
    command_collapse_branch,
    command_expand_all,
    command_collapse_all,
};

using zcl::guid_less;

// Shared by all page instances and kept after a page is gone, so a reopened page shows the same
// branches closed. It holds the closed branches, not the open ones: one it does not know is shown
// expanded.
std::set<GUID, guid_less>& collapsed_branches() {
    static std::set<GUID, guid_less> set;
    return set;
}

class advanced_page;
// The page that advconfig_page_show_entry acts on; it does not own the page. Set at the end of
// init, and cleared only by the page it points to, so an older page that closes late does not
// clear a newer one.
advanced_page* g_current_page = nullptr;

std::string name_of(advconfig_item& entry) {
    zcl::stringLite name;
    entry.get_name(name);
    return name.c_str();
}

// The first limit code points of text, and whether that cut anything or
// the text had exactly limit of them.
std::string cut_value(const std::string& text) {
    // Counts code points by skipping UTF-8 continuation bytes (10xxxxxx), so a cut always falls
    // before a whole character. With 60 two-byte letters the 51st starts at offset 100, and the
    // first 100 bytes are kept. Text of 49 code points is returned unchanged; text of exactly 50
    // keeps them all and still gets the dots.
    std::size_t points = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (points == label_value_limit) return text.substr(0, i) + "...";
        ++points;
    }
    return points == label_value_limit ? text + "..." : text;
}

// Edits work on pending values: the handlers record them in m_bools and m_texts by GUID, the tree
// is drawn from them through shown_bool and shown_text, and only apply writes them to the entries.
// Since the records are not tied to tree items, they survive a rebuild for a new filter. Each
// change made by the user ends in on_state_changed, which tells the host that get_state may answer
// differently. Code that changes the tree itself clears m_ready first, so that the resulting
// notifications are not taken for the user's.
class advanced_page : public preferences_page_instance {
public:
    // The entries are collected once here, so the tree, apply and reset all work on the same list
    // for the life of the page.
    explicit advanced_page(service_ptr_t<preferences_page_callback> callback)
        : m_callback(std::move(callback)), m_list(advconfig_entry_list::collect()),
          m_plain(ui::acc::client_object_requested()) {}

    // The user data is cleared before the window is destroyed, so page_proc finds no page and does
    // not call into an object that is being destroyed. Its WM_DESTROY branch is skipped too, which
    // is why g_current_page is cleared here as well. IsWindow covers a window that has already
    // been destroyed, for example along with its parent.
    ~advanced_page() {
        if (m_window && ui::IsWindow(m_window)) {
            ui::SetWindowLongPtr(m_window, ui::DWLP_USER, 0);
            ui::DestroyWindow(m_window);
        }
        if (g_current_page == this) g_current_page = nullptr;
    }

    // page_proc receives this object with WM_INITDIALOG and runs init before CreateDialogParam
    // returns, so the tree is already filled when the window handle is stored here.
    void create(ui::HWND parent) {
        m_window = ui::CreateDialogParam(r::module(), r::advanced_page_dialog, parent, &page_proc,
                                         reinterpret_cast<ui::LPARAM>(this));
        if (!m_window) throw std::runtime_error("The Advanced page could not be created");
    }

    // ---- preferences_page_instance ----

    uint32_t get_state() override {
        uint32_t state = resettable | preferences_state::dark_mode_supported;
        // Without pending values the flags of the entries play no part, so an untouched page is
        // only resettable.
        if (m_bools.empty() && m_texts.empty()) return state;
        state |= changed;
        for (const auto& record : m_list.records()) {
            const bool pending = m_bools.count(record.guid) || m_texts.count(record.guid);
            // Collects the flags of entries with a pending value only, and of those only the bits
            // in 0x26: an entry with 0x0A adds 0x02.
            if (pending) state |= preferences_flags(*record.entry) & 0x26;
        }
        return state;
    }

    platform::window_handle get_wnd() override { return ui::detail::to_handle(m_window); }

    void apply() override {
        // Walks the list rather than the maps because the maps hold only GUIDs, while the records
        // give access to the entries. An entry gets its pending state or its pending text, never
        // both.
        for (const auto& record : m_list.records()) {
            service_ptr_t<advconfig_checkbox_item> checkbox;
            service_ptr_t<advconfig_string_item> text;
            if (auto b = m_bools.find(record.guid);
                b != m_bools.end() && record.entry->service_query_t(checkbox))
                checkbox->set_state(b->second);
            else if (auto t = m_texts.find(record.guid);
                     t != m_texts.end() && record.entry->service_query_t(text))
                text->set_state(t->second.c_str(), SIZE_MAX);
        }
        // With both maps empty, get_state no longer reports a change and the items show what the
        // entries hold.
        m_bools.clear();
        m_texts.clear();
    }

    void reset() override {
        // Goes through the whole list, so entries hidden by the filter are reset as well. The
        // defaults are only recorded here and take effect with apply.
        for (const auto& record : m_list.records())
            record_default(*record.entry);
        redraw_all(ui::TVI_ROOT);
        m_callback->on_state_changed();
    }

    // ---- advconfig_page_show_entry ----

    void show_entry(const GUID& guid) {
        // The window and its controls may already be going away, so nothing may be looked up in
        // them.
        if (m_destroying) return;
        ui::HTREEITEM found = find_item(ui::TVI_ROOT, guid);
        // The entry may be missing only because the filter hides it, so the filter is removed and
        // the search repeated once. A GUID that is still not found leaves the selection as it is.
        if (!found && !m_filter.empty()) {
            m_filter.clear();
            m_ready = false;
            ui::SetWindowText(ui::GetDlgItem(m_window, r::advanced_filter), "");
            m_ready = true;
            // Emptying the box sends EN_CHANGE, which starts the filter timer. The tree is rebuilt
            // right here, so that timer is not needed.
            ui::KillTimer(m_window, filter_timer);
            build_tree();
            found = find_item(ui::TVI_ROOT, guid);
        }
        if (!found) return;
        send(ui::TVM_EXPAND, ui::TVE_EXPAND, found);
        send(ui::TVM_SELECTITEM, ui::TVGN_CARET, found);
        send(ui::TVM_SELECTITEM, ui::TVGN_FIRSTVISIBLE, found);
        ui::SetFocus(m_tree);
    }

private:
    static ui::INT_PTR page_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<advanced_page*>(lparam);
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            // Stored here because init needs the handle and create gets it only after
            // CreateDialogParam has returned.
            self->m_window = hwnd;
            self->init();
            // FALSE tells the dialog manager not to set the default focus.
            return ui::FALSE;
        }
        auto* self = reinterpret_cast<advanced_page*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        // Messages that come before WM_INITDIALOG, or after the destructor has cleared the user
        // data, have no page to go to.
        if (!self) return ui::FALSE;
        switch (msg) {
        case ui::WM_COMMAND:
            // Setting a timer that is already running under the same id restarts it, so every
            // further keystroke pushes the rebuild back.
            if (ui::LOWORD(wparam) == r::advanced_filter && ui::HIWORD(wparam) == ui::EN_CHANGE &&
                !self->m_destroying)
                ui::SetTimer(hwnd, filter_timer, filter_delay_ms);
            return ui::TRUE;
        case ui::WM_TIMER:
            if (wparam != filter_timer) return ui::FALSE;
            self->on_filter_timer();
            return ui::TRUE;
        case ui::WM_NOTIFY: {
            const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
            if (header->hwndFrom != self->m_tree) return ui::FALSE;
            const ui::LRESULT answer = self->on_tree_notify(*header, lparam);
            // A dialog procedure returns only whether it handled the message; the answer itself
            // goes into DWLP_MSGRESULT. Without this line the tree would not learn that
            // item_changing refused a change.
            ui::SetWindowLongPtr(hwnd, ui::DWLP_MSGRESULT, answer);
            return ui::TRUE;
        }
        case message_edit_item:
            self->open_editor(reinterpret_cast<ui::HTREEITEM>(lparam));
            return ui::TRUE;
        case ui::WM_CONTEXTMENU:
            if (reinterpret_cast<ui::HWND>(wparam) != self->m_tree) return ui::FALSE;
            self->context_menu(lparam);
            return ui::TRUE;
        case ui::WM_DESTROY:
            // Set before the child controls are destroyed, so later edit notifications, posted
            // editor requests and show_entry calls do nothing.
            self->m_destroying = true;
            if (g_current_page == self) g_current_page = nullptr;
            ui::KillTimer(hwnd, filter_timer);
            return ui::FALSE;
        default:
            return ui::FALSE;
        }
    }

    void init() {
        ui::HWND filter = ui::GetDlgItem(m_window, r::advanced_filter);
        if (auto* box = CEditWithButtons::attach(filter)) box->AddClearButton();
        m_tree = ui::GetDlgItem(m_window, r::advanced_tree);
        const auto style = static_cast<ui::DWORD>(ui::GetWindowLongPtr(m_tree, ui::GWL_STYLE));
        // The check box style is added before build_tree inserts the first item, since the state
        // images the items refer to come with it.
        ui::SetWindowLongPtr(m_tree, ui::GWL_STYLE, static_cast<ui::LONG_PTR>(style | ui::TVS_CHECKBOXES));
        build_tree();
        g_current_page = this;
        m_ready = true;
    }

    ui::LRESULT send(ui::UINT msg, ui::WPARAM wparam, ui::HTREEITEM item) {
        return ui::SendMessage(m_tree, msg, wparam, reinterpret_cast<ui::LPARAM>(item));
    }

    // ---- Entries ----

    static advconfig_item* entry_of_param(ui::LPARAM param) {
        // The item holds a plain pointer without a reference of its own. It is valid because
        // m_list keeps the entries for as long as the page exists.
        return reinterpret_cast<advconfig_item*>(param);
    }

    // Returns null for no item, for a failed query and for items without an entry, such as the
    // editor child and the "no match" line. Callers must test for it.
    advconfig_item* entry_of(ui::HTREEITEM item) {
        if (!item) return nullptr;
        ui::TVITEM it;
        it.mask = ui::TVIF_PARAM | ui::TVIF_HANDLE;
        it.hItem = item;
        if (!ui::SendMessage(m_tree, ui::TVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&it))) return nullptr;
        return entry_of_param(it.lParam);
    }

    // Only the v2 interfaces have these flags; an older entry or a branch counts as having none.
    static uint32_t preferences_flags(advconfig_item& entry) {
        service_ptr_t<advconfig_checkbox_item_v2> checkbox;
        if (entry.service_query_t(checkbox)) return checkbox->get_preferences_flags();
        service_ptr_t<advconfig_string_item_v2> text;
        if (entry.service_query_t(text)) return text->get_preferences_flags();
        return 0;
    }

    static bool is_branch(advconfig_item& entry) {
        service_ptr_t<advconfig_branch_item> branch;
        return entry.service_query_t(branch);
    }

    static bool is_radio(advconfig_item& entry) {
        service_ptr_t<advconfig_checkbox_item> checkbox;
        return entry.service_query_t(checkbox) && checkbox->is_radio();
    }

    // A pending value wins over the one the entry holds. The tree must read states through this
    // method and texts through shown_text, or recorded edits would disappear from view when items
    // are redrawn.
    bool shown_bool(advconfig_checkbox_item& entry) {
        auto it = m_bools.find(entry.get_guid());
        return it != m_bools.end() ? it->second : entry.get_state();
    }

    std::string shown_text(advconfig_string_item& entry) {
        auto it = m_texts.find(entry.get_guid());
        if (it != m_texts.end()) return it->second;
        zcl::stringLite value;
        entry.get_state(value);
        return value.c_str();
    }

    // A value equal to what the entry holds is no change.
    void record_bool(advconfig_checkbox_item& entry, bool value) {
        // For an entry that holds true, switching off records false and switching on again erases
        // the record, so the page no longer counts as changed by it.
        if (value == entry.get_state())
            m_bools.erase(entry.get_guid());
        else
            m_bools[entry.get_guid()] = value;
    }

    // Records the default as a pending value and leaves the entry alone until apply. Branches are
    // neither kind of item and are passed over, so callers need not filter them out.
    void record_default(advconfig_item& entry) {
        service_ptr_t<advconfig_checkbox_item> checkbox;
        service_ptr_t<advconfig_string_item> text;
        if (entry.service_query_t(checkbox)) {
            m_bools[entry.get_guid()] = advconfig_default_state(*checkbox);
        } else if (entry.service_query_t(text)) {
            zcl::stringLite value;
            advconfig_default_state(*text, value);
            m_texts[entry.get_guid()] = value.c_str();
        }
    }

    // Only text entries show a value after the name. It is the pending one if there is one, with a
    // fixed text in place of an empty value, so the item never ends in a bare colon.
    std::string label_of(advconfig_item& entry) {
        std::string label = name_of(entry);
        service_ptr_t<advconfig_string_item> text;
        if (!entry.service_query_t(text)) return label;
        const std::string value = shown_text(*text);
        return label + " : " + (value.empty() ? std::string(r::advanced_empty_value) : cut_value(value));
    }

    // With m_plain set, radio items use the check box images, so "on" is image 2 for both kinds.
    // item_changing has to make the same choice, or it would refuse the image shown here.
    int image_of(advconfig_item& entry) {
        service_ptr_t<advconfig_checkbox_item> checkbox;
        if (!entry.service_query_t(checkbox)) return image_none;
        const bool on = shown_bool(*checkbox);
        if (checkbox->is_radio() && !m_plain) return on ? image_radio_on : image_radio_off;
        return on ? image_on : image_off;
    }

    // ---- The tree ----

    void build_tree() {
        // Deleting and inserting items can send change and expand notifications. With m_ready
        // clear they neither record values nor alter the set of collapsed branches.
        m_ready = false;
        send(ui::TVM_DELETEITEM, 0, ui::TVI_ROOT);
        // The node tree lives only until the end of this method. The items keep pointers to the
        // entries, not to the nodes.
        const auto root = advconfig_tree_build(m_list, m_filter.c_str());
        // An empty result without a filter leaves the tree empty; only a filter that matches
        // nothing gets the message line.
        if (!root->children().empty() || m_filter.empty()) {
            for (const auto& child : root->children())
                insert(*child, ui::TVI_ROOT);
        } else {
            // No entry is put on this line, so the handlers find nothing there to check, edit or
            // reset.
            const std::string line = r::advanced_no_match + m_filter;
            ui::TVINSERTSTRUCT in;
            in.hParent = ui::TVI_ROOT;
            in.item.mask = ui::TVIF_TEXT | ui::TVIF_PARAM | ui::TVIF_STATE;
            in.item.pszText = const_cast<char*>(line.c_str());
            in.item.stateMask = ui::TVIS_STATEIMAGEMASK;
            ui::SendMessage(m_tree, ui::TVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&in));
        }
        m_ready = true;
    }

    void insert(const advconfig_tree_node& node, ui::HTREEITEM parent) {
        advconfig_item& entry = node.entry();
        const std::string label = label_of(entry);
        ui::TVINSERTSTRUCT in;
        in.hParent = parent;
        in.item.mask = ui::TVIF_TEXT | ui::TVIF_PARAM | ui::TVIF_STATE;
        in.item.pszText = const_cast<char*>(label.c_str());
        in.item.lParam = reinterpret_cast<ui::LPARAM>(&entry);
        // Both masks are needed, since the state carries the image and the expanded bit together.
        in.item.stateMask = ui::TVIS_STATEIMAGEMASK | ui::TVIS_EXPANDED;
        in.item.state = static_cast<ui::UINT>(image_of(entry)) << 12;
        // The expanded bit is given at insertion because the item has no children yet that an
        // expand message could show.
        if (!collapsed_branches().count(entry.get_guid())) in.item.state |= ui::TVIS_EXPANDED;
        const auto item = reinterpret_cast<ui::HTREEITEM>(
            ui::SendMessage(m_tree, ui::TVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&in)));
        // Without a handle for the parent the children have no place to go, so the whole subtree
        // is left out.
        if (!item) return;
        for (const auto& child : node.children())
            insert(*child, item);
    }

    void set_image(ui::HTREEITEM item, int image) {
        ui::TVITEM it;
        it.mask = ui::TVIF_STATE | ui::TVIF_HANDLE;
        it.hItem = item;
        it.state = static_cast<ui::UINT>(image) << 12;
        // Limits the change to the image bits, so the item stays selected or expanded as it was.
        it.stateMask = ui::TVIS_STATEIMAGEMASK;
        ui::SendMessage(m_tree, ui::TVM_SETITEM, 0, reinterpret_cast<ui::LPARAM>(&it));
    }

    void set_text(ui::HTREEITEM item, const std::string& text) {
        ui::TVITEM it;
        it.mask = ui::TVIF_TEXT | ui::TVIF_HANDLE;
        it.hItem = item;
        it.pszText = const_cast<char*>(text.c_str());
        ui::SendMessage(m_tree, ui::TVM_SETITEM, 0, reinterpret_cast<ui::LPARAM>(&it));
    }

    // Shows the item's text and state image again, as the page's own change.
    void redraw(ui::HTREEITEM item) {
        advconfig_item* entry = entry_of(item);
        if (!entry) return;
        // Puts back the former value instead of setting true, because redraw may be called while a
        // caller has already cleared m_ready.
        const bool was_ready = std::exchange(m_ready, false);
        set_text(item, label_of(*entry));
        // Branches and text entries have no state image, so their state is left untouched.
        if (const int image = image_of(*entry); image != image_none) set_image(item, image);
        m_ready = was_ready;
    }

    ui::HTREEITEM next(ui::UINT code, ui::HTREEITEM from) {
        return reinterpret_cast<ui::HTREEITEM>(
            ui::SendMessage(m_tree, ui::TVM_GETNEXTITEM, code, reinterpret_cast<ui::LPARAM>(from)));
    }

    // The item's children, or the top-level items for TVI_ROOT.
    std::vector<ui::HTREEITEM> children(ui::HTREEITEM item) {
        // The handles are collected before the caller sees them, so changing the items in a loop
        // does not disturb the walk.
        std::vector<ui::HTREEITEM> out;
        ui::HTREEITEM c = item == ui::TVI_ROOT ? next(ui::TVGN_ROOT, nullptr) : next(ui::TVGN_CHILD, item);
        for (; c; c = next(ui::TVGN_NEXT, c))
            out.push_back(c);
        return out;
    }

    // Redraws everything below from, but not from itself, which lets reset pass TVI_ROOT.
    void redraw_all(ui::HTREEITEM from) {
        for (ui::HTREEITEM c : children(from)) {
            redraw(c);
            redraw_all(c);
        }
    }

    // Searches depth first and returns the first item with the GUID, or null. It sees only items
    // now in the tree, not entries hidden by the filter.
    ui::HTREEITEM find_item(ui::HTREEITEM from, const GUID& guid) {
        for (ui::HTREEITEM c : children(from)) {
            if (advconfig_item* entry = entry_of(c); entry && entry->get_guid() == guid) return c;
            if (ui::HTREEITEM hit = find_item(c, guid)) return hit;
        }
        return nullptr;
    }

    void on_filter_timer() {
        // A window timer repeats until it is stopped, and one run per pause in typing is enough.
        ui::KillTimer(m_window, filter_timer);
        if (m_destroying) return;
        char text[4096];
        ui::GetWindowText(ui::GetDlgItem(m_window, r::advanced_filter), text, sizeof text);
        // Text that was changed and changed back needs no rebuild, which would lose the selection
        // and scroll position.
        if (m_filter == text) return;
        m_filter = text;
        build_tree();
    }

    // ---- Notifications ----

    ui::LRESULT on_tree_notify(const ui::NMHDR& header, ui::LPARAM lparam) {
        // The meaning of the answer depends on the notification: TRUE refuses a state change or a
        // label edit, and for clicks and keys it stops the tree's own handling.
        switch (header.code) {
        case ui::TVN_ITEMCHANGING:
            return m_ready ? item_changing(*reinterpret_cast<const ui::NMTVITEMCHANGE*>(lparam)) : ui::FALSE;
        case ui::TVN_ITEMCHANGED:
            if (m_ready) item_changed(*reinterpret_cast<const ui::NMTVITEMCHANGE*>(lparam));
            return 0;
        case ui::TVN_ITEMEXPANDED: {
            const auto& n = *reinterpret_cast<const ui::NMTREEVIEW*>(lparam);
            // Only the user's own expanding and collapsing is remembered. Opening a text entry to
            // show its editor child runs with m_ready clear and so leaves no trace in the set.
            if (advconfig_item* entry = m_ready ? entry_of_param(n.itemNew.lParam) : nullptr) {
                if (n.itemNew.state & ui::TVIS_EXPANDED)
                    collapsed_branches().erase(entry->get_guid());
                else
                    collapsed_branches().insert(entry->get_guid());
            }
            return 0;
        }
        case ui::NM_CLICK:
        case ui::NM_DBLCLK: {
            ui::POINT pt;
            // The click notification carries no position, so the item is found from the cursor.
            ui::GetCursorPos(&pt);
            ui::ScreenToClient(m_tree, &pt);
            ui::TVHITTESTINFO hit;
            hit.pt = pt;
            ui::SendMessage(m_tree, ui::TVM_HITTEST, 0, reinterpret_cast<ui::LPARAM>(&hit));
            // Clicks on the expand button, the indent or the empty area beside a label must not
            // open an editor.
            if (!(hit.flags & (ui::TVHT_ONITEMLABEL | ui::TVHT_ONITEMSTATEICON))) return 0;
            return ask_edit(hit.hItem) ? ui::TRUE : ui::FALSE;
        }
        case ui::TVN_KEYDOWN: {
            const auto& k = *reinterpret_cast<const ui::NMTVKEYDOWN*>(lparam);
            // Space and F2 edit a text entry. For other entries ask_edit returns false and the
            // tree handles the key itself, so space still toggles a check box.
            if (k.wVKey != ui::VK_SPACE && k.wVKey != vk_f2) return 0;
            return ask_edit(next(ui::TVGN_CARET, nullptr)) ? ui::TRUE : ui::FALSE;
        }
        case ui::TVN_BEGINLABELEDIT: {
            const auto& d = *reinterpret_cast<const ui::NMTVDISPINFO*>(lparam);
            // Only the temporary child below a text entry may be edited, so the labels of real
            // entries cannot be renamed.
            return editing_entry(d.item.hItem) ? ui::FALSE : ui::TRUE;
        }
        case ui::TVN_ENDLABELEDIT:
            end_edit(*reinterpret_cast<const ui::NMTVDISPINFO*>(lparam));
            return ui::FALSE;
        default:
            return 0;
        }
    }

    // The tree proposes the next image without knowing what kind of entry it is, so the right
    // image is worked out here. If a box that is on (2) is offered 3, wanted is 1: the proposal is
    // refused, image 1 is set and the value recorded. If a box that is off (1) is offered 2, that
    // is already right; it is let through and item_changed records it.
    ui::LRESULT item_changing(const ui::NMTVITEMCHANGE& change) {
        const int before = static_cast<int>((change.uStateOld & ui::TVIS_STATEIMAGEMASK) >> 12);
        const int proposed = static_cast<int>((change.uStateNew & ui::TVIS_STATEIMAGEMASK) >> 12);
        if (before == proposed) return ui::FALSE;
        advconfig_item* entry = entry_of_param(change.lParam);
        // Items that are not check boxes keep this value, so any other image proposed for them is
        // refused.
        int wanted = before;
        service_ptr_t<advconfig_checkbox_item> checkbox;
        if (entry && entry->service_query_t(checkbox))
            wanted = checkbox->is_radio() ? (m_plain ? image_on : image_radio_on)
                                          : (before == image_on ? image_off : image_on);
        if (proposed == wanted) return ui::FALSE;
        // Reached by a radio item that is already on: choosing it again must not switch it off,
        // and there is nothing to record.
        if (before == wanted) return ui::TRUE;
        // set_image makes the tree ask again. With m_ready clear that request passes and is not
        // recorded, so record_image is called explicitly afterwards.
        m_ready = false;
        set_image(change.hItem, wanted);
        m_ready = true;
        record_image(change.hItem, wanted);
        return ui::TRUE;
    }

    void item_changed(const ui::NMTVITEMCHANGE& change) {
        const int before = static_cast<int>((change.uStateOld & ui::TVIS_STATEIMAGEMASK) >> 12);
        const int now = static_cast<int>((change.uStateNew & ui::TVIS_STATEIMAGEMASK) >> 12);
        if (before != now) record_image(change.hItem, now);
    }

    void record_image(ui::HTREEITEM item, int image) {
        advconfig_item* entry = entry_of(item);
        service_ptr_t<advconfig_checkbox_item> checkbox;
        if (!entry || !entry->service_query_t(checkbox)) return;
        // Choosing a radio item switches off the other radio items under the same parent, so each
        // of them gets a record and a redraw. The image is not looked at, because a radio item
        // only gets here by being switched on. Check boxes and texts in the same branch are
        // skipped.
        if (checkbox->is_radio()) {
            const ui::HTREEITEM parent = next(ui::TVGN_PARENT, item);
            for (ui::HTREEITEM sibling : children(parent ? parent : ui::TVI_ROOT)) {
                advconfig_item* other = entry_of(sibling);
                service_ptr_t<advconfig_checkbox_item> radio;
                if (!other || !other->service_query_t(radio) || !radio->is_radio()) continue;
                record_bool(*radio, sibling == item);
                redraw(sibling);
            }
        } else {
            record_bool(*checkbox, image == image_on || image == image_radio_on);
        }
        m_callback->on_state_changed();
    }

    // ---- The text editor ----

    bool ask_edit(ui::HTREEITEM item) {
        advconfig_item* entry = entry_of(item);
        service_ptr_t<advconfig_string_item> text;
        if (!entry || !entry->service_query_t(text)) return false;
        // Posted, not called, so the tree finishes handling the click or key before an item is
        // inserted and a label edit begins. open_editor checks the item again, as things may have
        // changed by then.
        ui::PostMessage(m_window, message_edit_item, 0, reinterpret_cast<ui::LPARAM>(item));
        return true;
    }

    // The text entry of the editing child's parent item.
    advconfig_string_item* editing_entry(ui::HTREEITEM child) {
        advconfig_item* entry = entry_of(next(ui::TVGN_PARENT, child));
        service_ptr_t<advconfig_string_item> text;
        // The child must have no entry of its own, which tells the temporary editor item from a
        // real entry placed below another one.
        if (!entry || entry_of(child) || !entry->service_query_t(text)) return nullptr;
        // The local reference ends with this method; the pointer stays valid through the one
        // m_list holds.
        return text.get_ptr();
    }

    void open_editor(ui::HTREEITEM item) {
        // The selection may have moved since the message was posted. The editor opens only on the
        // item that is still selected.
        if (m_destroying || !item || next(ui::TVGN_CARET, nullptr) != item) return;
        advconfig_item* entry = entry_of(item);
        service_ptr_t<advconfig_string_item> text;
        if (!entry || !entry->service_query_t(text)) return;
        // Everything up to the end of this method is the page's own change, so both ways out have
        // to set m_ready again.
        m_ready = false;
        ui::TVINSERTSTRUCT in;
        in.hParent = item;
        in.hInsertAfter = ui::TVI_FIRST;
        // No entry pointer is given, and editing_entry relies on that to recognise the child.
        in.item.mask = ui::TVIF_TEXT | ui::TVIF_STATE;
        in.item.pszText = const_cast<char*>("");
        in.item.stateMask = ui::TVIS_STATEIMAGEMASK;
        const auto child = reinterpret_cast<ui::HTREEITEM>(
            ui::SendMessage(m_tree, ui::TVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&in)));
        // The child has to be visible before its label can be edited.
        send(ui::TVM_EXPAND, ui::TVE_EXPAND, item);
        const auto editor = reinterpret_cast<ui::HWND>(send(ui::TVM_EDITLABEL, 0, child));
        // If the edit is refused, the empty child must go, or it would stay in the tree as a blank
        // line.
        if (!editor) {
            send(ui::TVM_DELETEITEM, 0, child);
            m_ready = true;
            return;
        }
        // While the editor is open the parent shows only the name, because the value is in the
        // editor below. The redraw in end_edit brings back the "name : value" label.
        set_text(item, name_of(*entry));
        // Puts in the full pending value; the item's label may hold only its first 50 characters.
        ui::SetWindowText(editor, shown_text(*text).c_str());
        ui::SendMessage(editor, ui::EM_SETSEL, 0, -1);
        // Plain digits only: a numeric value that may be neither signed nor
        // decimal.
        if ((text->get_flags() & 0x13) == advconfig_string_item::flag_is_numeric) {
            const auto style = static_cast<ui::DWORD>(ui::GetWindowLongPtr(editor, ui::GWL_STYLE));
            ui::SetWindowLongPtr(editor, ui::GWL_STYLE, static_cast<ui::LONG_PTR>(style | ui::ES_NUMBER));
        }
        m_ready = true;
    }

    void end_edit(const ui::NMTVDISPINFO& d) {
        const ui::HTREEITEM child = d.item.hItem;
        const ui::HTREEITEM item = next(ui::TVGN_PARENT, child);
        // Looked up before the child is deleted, as it is found through the child's parent.
        advconfig_string_item* text = editing_entry(child);
        if (!text) return;
        // A null text means the edit was cancelled. Text equal to the value already shown is not
        // recorded either, so opening and closing the editor changes nothing.
        if (d.item.pszText && shown_text(*text) != d.item.pszText) {
            std::string value = d.item.pszText;
            service_ptr_t<advconfig_string_item_v2> v2;
            if (text->service_query_t(v2)) {
                // A v2 entry may correct the input, and the corrected text is what gets recorded
                // and shown. Other entries take the text as typed.
                zcl::stringLite corrected;
                v2->validate(value.c_str(), corrected);
                value = corrected.c_str();
            }
            m_texts[text->get_guid()] = value;
            m_callback->on_state_changed();
        }
        // Accepted or cancelled, the child goes and the entry's item shows
        // its value again; the child's own label is never set.
        const bool was_ready = std::exchange(m_ready, false);
        send(ui::TVM_DELETEITEM, 0, child);
        m_ready = was_ready;
        // Runs after the record is stored, so the label shows the new value.
        redraw(item);
    }

private:
    // ---- The context menu ----

    // Whether an entry that is not a branch sits anywhere below guid.
    bool subtree_has_leaf(const GUID& guid, std::set<GUID, guid_less>& seen) {
        // Each GUID is visited once, so branches that name each other as parent cannot cause
        // endless recursion.
        if (!seen.insert(guid).second) return false;
        // Asks the list and not the tree, so the answer does not depend on the filter.
        auto [first, last] = m_list.children_of(guid);
        for (auto* rec = first; rec != last; ++rec) {
            if (!is_branch(*rec->entry)) return true;
            if (subtree_has_leaf(rec->guid, seen)) return true;
        }
        return false;
    }

    void context_menu(ui::LPARAM lparam) {
        ui::HTREEITEM item = nullptr;
        ui::POINT at{};
        // A position of -1 means the menu was opened from the keyboard. It then belongs to the
        // selected item and appears at the middle of its label: a label from 20 to 120 across and
        // 40 to 56 down gives (70, 48), turned into screen coordinates.
        if (lparam == -1) {
            item = next(ui::TVGN_CARET, nullptr);
            if (!item) return;
            // TVM_GETITEMRECT reads the item's handle from the start of the same rectangle it
            // fills in, so the handle is written there first.
            ui::RECT rc{};
            *reinterpret_cast<ui::HTREEITEM*>(&rc) = item;
            if (!ui::SendMessage(m_tree, ui::TVM_GETITEMRECT, ui::TRUE, reinterpret_cast<ui::LPARAM>(&rc)))
                return;
            at = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
            ui::ClientToScreen(m_tree, &at);
        } else {
            at = {ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)};
            ui::TVHITTESTINFO hit;
            // at stays in screen coordinates for the menu; only the copy is converted for the hit
            // test.
            hit.pt = at;
            ui::ScreenToClient(m_tree, &hit.pt);
            ui::SendMessage(m_tree, ui::TVM_HITTEST, 0, reinterpret_cast<ui::LPARAM>(&hit));
            if (!hit.hItem || !(hit.flags & (ui::TVHT_ONITEMLABEL | ui::TVHT_ONITEMSTATEICON))) return;
            item = hit.hItem;
            // Selects the item that was clicked, so the user sees what the commands will act on.
            send(ui::TVM_SELECTITEM, ui::TVGN_CARET, item);
        }
        advconfig_item* entry = entry_of(item);
        if (!entry) return;
        // Stops an exception from passing through the window procedure into the code that
        // dispatches messages; it is reported on the console instead.
        try {
            run_menu(item, *entry, at);
        } catch (const std::exception& e) {
            console_broadcast_labelled(r::advanced_menu_error, e.what());
        }
    }

    void run_menu(ui::HTREEITEM item, advconfig_item& entry, ui::POINT at) {
        const bool branch = is_branch(entry);
        std::set<GUID, guid_less> seen;
        // Decides whether "Reset branch" is offered: a branch holding nothing but empty branches
        // has nothing to reset.
        const bool has_leaves = subtree_has_leaf(entry.get_guid(), seen);
        ui::HMENU menu = ui::CreatePopupMenu();
        CMenuDescriptionMap descriptions(m_window);
        if (!branch) {
            ui::AppendMenu(menu, ui::MF_STRING, command_reset, "&Reset");
            descriptions.descriptions[command_reset] = "Resets the selected setting to its default value.";
        }
        if (has_leaves) {
            ui::AppendMenu(menu, ui::MF_STRING, command_reset_branch, "Reset &branch");
            descriptions.descriptions[command_reset_branch] =
                "Resets all settings of the selected branch to their default values.";
        }
        // The separator is left out for a branch without settings, where it would be the first
        // line of the menu.
        if (!branch || has_leaves) ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
        if (branch) {
            ui::AppendMenu(menu, ui::MF_STRING, command_expand_branch, "Expand branch");
            ui::AppendMenu(menu, ui::MF_STRING, command_collapse_branch, "Collapse branch");
            ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
            descriptions.descriptions[command_expand_branch] =
                "Expands the selected branch and all its sub-branches.";
            descriptions.descriptions[command_collapse_branch] =
                "Collapses the selected branch and all its sub-branches.";
        }
        ui::AppendMenu(menu, ui::MF_STRING, command_expand_all, "Expand all branches");
        ui::AppendMenu(menu, ui::MF_STRING, command_collapse_all, "Collapse all branches");
        descriptions.descriptions[command_expand_all] = "Expands all branches.";
        descriptions.descriptions[command_collapse_all] = "Collapses all branches.";
        // With TPM_RETURNCMD the chosen id is returned and not sent as WM_COMMAND, so page_proc
        // needs no menu handling.
        const auto command = static_cast<ui::UINT>(popup_menu_clamped(
            menu, ui::TPM_RETURNCMD | ui::TPM_RIGHTBUTTON, at.x, at.y, descriptions.window()));
        ui::DestroyMenu(menu);
        switch (command) {
        case command_reset:
            // A radio group is reset as a whole. Resetting only the selected item could leave two
            // items on, or none.
            if (is_radio(entry)) {
                const ui::HTREEITEM parent = next(ui::TVGN_PARENT, item);
                for (ui::HTREEITEM sibling : children(parent ? parent : ui::TVI_ROOT))
                    if (advconfig_item* other = entry_of(sibling); other && is_radio(*other)) {
                        record_default(*other);
                        redraw(sibling);
                    }
            } else {
                record_default(entry);
                redraw(item);
            }
            m_callback->on_state_changed();
            break;
        case command_reset_branch:
            reset_subtree(item);
            m_callback->on_state_changed();
            break;
        case command_expand_branch:
        case command_collapse_branch:
            expand_subtree(item, command == command_expand_branch);
            break;
        case command_expand_all:
        case command_collapse_all:
            for (ui::HTREEITEM c : children(ui::TVI_ROOT))
                expand_subtree(c, command == command_expand_all);
            break;
        default:
            break;
        }
    }

    void reset_subtree(ui::HTREEITEM item) {
        // For a branch this records nothing, but the walk goes on to its children.
        if (advconfig_item* entry = entry_of(item)) record_default(*entry);
        redraw(item);
        for (ui::HTREEITEM c : children(item))
            reset_subtree(c);
    }

    void expand_subtree(ui::HTREEITEM item, bool open) {
        // The set is updated directly, so it is right whether or not the tree sends a notification
        // for the expand message below.
        if (advconfig_item* entry = entry_of(item); entry && is_branch(*entry)) {
            if (open)
                collapsed_branches().erase(entry->get_guid());
            else
                collapsed_branches().insert(entry->get_guid());
        }
        send(ui::TVM_EXPAND, open ? ui::TVE_EXPAND : ui::TVE_COLLAPSE, item);
        // Sub-branches are closed as well when collapsing, so opening the branch later shows them
        // closed.
        for (ui::HTREEITEM c : children(item))
            expand_subtree(c, open);
    }

    service_ptr_t<preferences_page_callback> m_callback;
    advconfig_entry_list m_list;
    // Read once in the constructor, so the images cannot change style while the page is open.
    const bool m_plain;
    // Pending states by entry GUID. An entry without a record shows its own state; m_texts works
    // the same way for texts.
    std::map<GUID, bool, guid_less> m_bools;
    std::map<GUID, std::string, guid_less> m_texts;
    // The filter the tree was last built with, which can lag behind the edit box until the timer
    // fires.
    std::string m_filter;
    ui::HWND m_window = nullptr;
    ui::HWND m_tree = nullptr;
    // Clear while the page itself changes the tree.
    bool m_ready = false;
    bool m_destroying = false;
};

} // namespace

const char* advanced_page_service::get_name() {
    return r::advanced_page_name;
}

service_ptr_t<preferences_page_instance>
advanced_page_service::instantiate(platform::window_handle parent,
                                   service_ptr_t<preferences_page_callback> callback) {
    // Held by a service pointer before create is called, so the page is released if create throws.
    service_ptr_t<advanced_page> page = new service_impl_t<advanced_page>(std::move(callback));
    page->create(ui::detail::to_hwnd(parent));
    return page;
}

void advconfig_page_show_entry(const GUID& entry) {
    // Without an open page the request is dropped, not kept for the next one.
    if (g_current_page) g_current_page->show_entry(entry);
}

bool advanced_page_branch_collapsed(const GUID& branch) {
    return collapsed_branches().count(branch) != 0;
}

void advanced_page_forget_collapsed() {
    collapsed_branches().clear();
}

namespace {
service_factory_single_t<advanced_page_service, preferences_page> g_advanced_page;
} // namespace

} // namespace tlyn_core
