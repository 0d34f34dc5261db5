#include "player/shell/keyboard/keyboard_page.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/format.h"
#include "platform/shared/bugcheck.h"
#include "platform/shared/text.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/header.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/shell/keyboard/action_tree.h"
#include "player/shell/keyboard/key_capture_field.h"
#include "player/shell/keyboard/key_text.h"
#include "player/shell/keyboard/shortcut_table.h"
#include "player/shell/res/keyboard_dialogs.h"
#include "sdk/service/core_api.h"
#include "uilib/dark_mode_hooks.h"
#include "uilib/edit/CEditWithButtons.h"
#include "uilib/list/CListControlOwnerData.h"
#include "uilib/separator.h"
#include "uilib/win32_utils.h"

namespace tlyn_shell {

namespace {

namespace r = tlyn_shell::res;
using namespace preferences_state;

constexpr uint32_t global_flag = 0x10000;
constexpr const char* not_set_text = "<not set>";

shortcut_action action_of(const shortcut_record& e) { return {e.type, e.command, e.subcommand}; }

std::string modifier_text(uint32_t key) {
    std::string out;
    const std::pair<uint32_t, const char*> parts[] = {{0x100, "Shift"}, {0x200, "Ctrl"}, {0x400, "Alt"}, {0x800, "Win"}};
    for (const auto& [bit, name] : parts)
        if (key & bit) {
            if (!out.empty()) out += "+";
            out += name;
        }
    return out;
}

std::string key_name(uint32_t key) {
    zcl::stringLite text;
    format_key_text(key & 0xFF, text);
    return text.c_str();
}

// The list of shortcuts; after the list's own removal (Delete) the page
// picks the entry to select.
class shortcut_list_control : public CListControlOwnerData {
public:
    shortcut_list_control(IListControlOwnerDataHost* host, std::function<void()> removed)
        : CListControlOwnerData(host), m_removed(std::move(removed)) {}
    void RequestRemoveSelection() override {
        const size_t before = GetItemCount();
        CListControlOwnerData::RequestRemoveSelection();
        if (GetItemCount() != before) m_removed();
    }

private:
    std::function<void()> m_removed;
};

class keyboard_page : public preferences_page_instance, private IListControlOwnerDataHost {
public:
    explicit keyboard_page(service_ptr_t<preferences_page_callback> callback)
        : m_callback(std::move(callback)), m_list(this, [this] { after_list_removal(); }) {
        m_root = action_tree_service().build_action_tree(action_tree_all);
        m_names = action_tree_service().create_action_name_table();
    }
    ~keyboard_page() {
        if (m_window && ui::IsWindow(m_window)) {
            ui::SetWindowLongPtr(m_window, ui::DWLP_USER, 0);
            ui::DestroyWindow(m_window);
        }
        if (m_caption_font) ui::DeleteObject(m_caption_font);
    }

    void create(ui::HWND parent) {
        uilib::register_separator_class();
        m_window = ui::CreateDialogParam(r::keyboard_module(), r::keyboard_page_dialog, parent, &page_proc,
                                         reinterpret_cast<ui::LPARAM>(this));
        if (!m_window) throw std::runtime_error("The Keyboard Shortcuts page could not be created");
    }

    uint32_t get_state() override { return preferences_state::dark_mode_supported | resettable | (m_changed ? changed : 0); }
    platform::window_handle get_wnd() override { return ui::detail::to_handle(m_window); }

    void apply() override {
        keyboard_shortcuts_store(m_table);
        m_changed = false;
    }

    void reset() override {
        m_table = shortcut_defaults();
        reload_list(-1);
        update_conflicts();
        mark_changed();
    }

    // The list of a window this page made; null for any other window.
    static CListControlOwnerData* list_of(ui::HWND hwnd) {
        if (!hwnd || ui::GetWindowLongPtr(hwnd, ui::DWLP_DLGPROC) != reinterpret_cast<ui::LONG_PTR>(&page_proc))
            return nullptr;
        auto* self = reinterpret_cast<keyboard_page*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        return self ? &self->m_list : nullptr;
    }

private:
    static ui::INT_PTR page_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<keyboard_page*>(lparam);
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_window = hwnd;
            self->init();
            return ui::FALSE;
        }
        auto* self = reinterpret_cast<keyboard_page*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        if (!self) return ui::FALSE;
        if (msg == ui::WM_COMMAND) return self->command(ui::LOWORD(wparam), ui::HIWORD(wparam));
        if (msg == ui::WM_NOTIFY) return self->notify(*reinterpret_cast<const ui::NMHDR*>(lparam));
        return ui::FALSE;
    }

    ui::HWND item(int id) const { return ui::GetDlgItem(m_window, id); }

    void init() {
        auto font = reinterpret_cast<ui::HFONT>(ui::SendMessage(m_window, ui::WM_GETFONT, 0, 0));
        if (font) m_caption_font = font_scale_bold(font, 1.3);
        for (int id : {r::keyboard_assigned_caption, r::keyboard_action_caption, r::keyboard_key_caption})
            if (m_caption_font)
                ui::SendDlgItemMessage(m_window, id, ui::WM_SETFONT, reinterpret_cast<ui::WPARAM>(m_caption_font),
                                       ui::TRUE);
        if (!m_list.CreateInDialog(m_window, r::keyboard_list))
            throw std::runtime_error("The list of shortcuts could not be created");
        m_field.attach(item(r::keyboard_key));
        if (auto* edit = CEditWithButtons::attach(item(r::keyboard_filter))) edit->AddClearButton();
        m_dark = tlyn::dark_mode_hooks_attach(m_window);
        keyboard_shortcuts_load();
        m_table = keyboard_shortcuts();
        fill_tree("");
        const struct {
            const char* header;
            int width;
        } columns[] = {{"Key", 40}, {"Modifiers", 40}, {"Global", 30}, {"Type", 60}, {"Action", 130}};
        m_list.list_header_create(ui::HDS_FULLDRAG | ui::HDS_BUTTONS);
        for (const auto& c : columns)
            m_list.AddColumnDLU(c.header, c.width);
        reload_list(-1);
        update_conflicts();
    }

    // ---- The list ----

    std::string cell(const shortcut_record& e, int column) {
        switch (column) {
        case 0: return (e.key & 0xFFFF) == 0 ? not_set_text : key_name(e.key);
        case 1: return modifier_text(e.key);
        case 2: return (e.key & global_flag) ? "yes" : "no";
        case 3:
            if (e.command == zcl::guid_null || e.type > 3) return not_set_text;
            return get_shortcut_type_text(e.type);
        default: {
            if (e.command == zcl::guid_null) return not_set_text;
            if (const char* name = action_name(e)) return name;
            return std::string("action not found (") + zcl::guid_to_text(e.command).c_str() + ")";
        }
        }
    }

    // The name table's name, or null; null too for types it has no list for.
    const char* action_name(const shortcut_record& e) {
        if (e.type > 3) return nullptr;
        return m_names->find_action_name(action_of(e));
    }

    // The list's questions and notifications.
    size_t listGetItemCount(ctx_t) override { return m_table.size(); }
    std::string listGetSubItemText(ctx_t, size_t row, size_t column) override {
        if (row >= m_table.size()) return {};
        return cell(m_table[row], static_cast<int>(column));
    }
    bool listRemoveItems(ctx_t, const zcl::bit_array& rows) override {
        shortcut_list kept;
        std::size_t first = m_table.size();
        for (std::size_t i = 0; i < m_table.size(); ++i) {
            if (!rows.get(i))
                kept.push_back(m_table[i]);
            else if (first == m_table.size())
                first = i;
        }
        if (first == m_table.size()) return false;
        m_table = std::move(kept);
        m_removed_at = static_cast<int>(first);
        return true;
    }
    void listColumnHeaderClick(ctx_t, size_t column) override {
        if (column < 5) sort_by(static_cast<int>(column));
    }
    void listSelChanged(ctx_t) override {
        if (m_reloading) return;
        const int now = single_selection();
        if (now != m_selected) selection_changed(now);
    }

    // The rows are gone from the table and the list; the selection goes to
    // the entry now at the first removed index.
    void after_list_removal() {
        const int at = m_removed_at;
        m_removed_at = -1;
        if (at < 0) return;
        reselect_after_removal(at);
    }

    void update_row(int row) { m_list.ReloadItems(zcl::bit_array_one(static_cast<std::size_t>(row))); }

    void reload_list(int select) {
        m_reloading = true;
        m_list.ReloadData();
        if (select >= 0) {
            m_list.SelectSingle(static_cast<std::size_t>(select));
            m_list.EnsureItemVisible(static_cast<std::size_t>(select));
        } else {
            m_list.SelectNone();
        }
        m_reloading = false;
        selection_changed(select);
    }

    int single_selection() const {
        const std::size_t at = m_list.list_single_selection();
        return at == CListControlOwnerData::npos ? -1 : static_cast<int>(at);
    }

    void selection_changed(int index) {
        m_selected = index;
        if (index != -1) {
            if (index < 0 || static_cast<std::size_t>(index) >= m_table.size())
                uBugCheck("CPreferencesKeyboard::on_assigned_selection_change");
            const shortcut_record& e = m_table[static_cast<std::size_t>(index)];
            m_filling = true;
            reveal_action(action_of(e));
            m_filling = false;
            m_field.set_key(e.key & 0xFFFF);
            m_field.hide_warning();
            ui::SendDlgItemMessage(m_window, r::keyboard_global, ui::BM_SETCHECK,
                                   (e.key & global_flag) ? ui::BST_CHECKED : ui::BST_UNCHECKED, 0);
        }
        const bool on = index != -1;
        for (int id : {r::keyboard_tree, r::keyboard_key, r::keyboard_filter, r::keyboard_global,
                       r::keyboard_filter_label, r::keyboard_remove})
            ui::EnableWindow(item(id), on);
    }

    // ---- The tree ----

    ui::HTREEITEM find_tree_item(ui::HWND tree, ui::HTREEITEM at, shortcut_action_node* node) {
        for (; at; at = next_item(tree, at, ui::TVGN_NEXT)) {
            ui::TVITEM tv;
            tv.mask = ui::TVIF_PARAM | ui::TVIF_HANDLE;
            tv.hItem = at;
            ui::SendMessage(tree, ui::TVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&tv));
            if (reinterpret_cast<shortcut_action_node*>(tv.lParam) == node) return at;
            if (auto inner = find_tree_item(tree, next_item(tree, at, ui::TVGN_CHILD), node)) return inner;
        }
        return nullptr;
    }
    static ui::HTREEITEM next_item(ui::HWND tree, ui::HTREEITEM at, ui::UINT how) {
        return reinterpret_cast<ui::HTREEITEM>(
            ui::SendMessage(tree, ui::TVM_GETNEXTITEM, how, reinterpret_cast<ui::LPARAM>(at)));
    }

    void reveal_action(const shortcut_action& action) {
        ui::HWND tree = item(r::keyboard_tree);
        auto leaf = find_action_leaf(*m_root, action);
        ui::HTREEITEM found = nullptr;
        if (leaf.is_valid()) {
            found = find_tree_item(tree, next_item(tree, nullptr, ui::TVGN_ROOT), leaf.get_ptr());
            if (!found && ui::GetWindowTextLength(item(r::keyboard_filter)) > 0) {
                ui::SetWindowText(item(r::keyboard_filter), "");
                fill_tree("");
                found = find_tree_item(tree, next_item(tree, nullptr, ui::TVGN_ROOT), leaf.get_ptr());
            }
        }
        if (found) {
            ui::SendMessage(tree, ui::TVM_SELECTITEM, ui::TVGN_FIRSTVISIBLE, reinterpret_cast<ui::LPARAM>(found));
            ui::SendMessage(tree, ui::TVM_SELECTITEM, ui::TVGN_CARET, reinterpret_cast<ui::LPARAM>(found));
        } else {
            ui::SendMessage(tree, ui::TVM_SELECTITEM, ui::TVGN_CARET, 0);
        }
    }

    // Inserts the node's children under parent in node order; whether any
    // was inserted.
    bool insert_children(ui::HWND tree, ui::HTREEITEM parent, shortcut_action_node& node, const std::string& prefix,
                         const std::vector<std::string>& words) {
        bool any = false;
        for (std::size_t i = node.child_count(); i-- > 0;) {
            auto child = node.get_child(i);
            const std::string full = prefix.empty() ? std::string(child->get_name()) : prefix + " " + child->get_name();
            ui::TVINSERTSTRUCT insert;
            insert.hParent = parent;
            insert.hInsertAfter = ui::TVI_FIRST;
            insert.item.mask = ui::TVIF_TEXT | ui::TVIF_PARAM;
            insert.item.pszText = const_cast<char*>(child->get_name());
            insert.item.lParam = reinterpret_cast<ui::LPARAM>(child.get_ptr());
            if (child->is_leaf()) {
                const std::string lower = uStringLower(full.c_str());
                bool all = true;
                for (const std::string& w : words)
                    if (lower.find(w) == std::string::npos) {
                        all = false;
                        break;
                    }
                if (!all) continue;
                ui::SendMessage(tree, ui::TVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&insert));
                any = true;
                continue;
            }
            insert.item.mask |= ui::TVIF_STATE;
            insert.item.state = insert.item.stateMask = ui::TVIS_EXPANDED;
            auto at = reinterpret_cast<ui::HTREEITEM>(
                ui::SendMessage(tree, ui::TVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&insert)));
            if (insert_children(tree, at, *child, full, words)) {
                ui::SendMessage(tree, ui::TVM_EXPAND, ui::TVE_EXPAND, reinterpret_cast<ui::LPARAM>(at));
                any = true;
            } else {
                ui::SendMessage(tree, ui::TVM_DELETEITEM, 0, reinterpret_cast<ui::LPARAM>(at));
            }
        }
        return any;
    }

    void fill_tree(const std::string& filter) {
        if (m_root->is_leaf()) uBugCheck("treeview_generation_state::run");
        std::vector<std::string> words;
        const std::string lower = uStringLower(filter.c_str());
        std::size_t at = 0;
        while (at < lower.size()) {
            const std::size_t end = std::min(lower.find(' ', at), lower.size());
            if (end > at) words.push_back(lower.substr(at, end - at));
            at = end + 1;
        }
        ui::HWND tree = item(r::keyboard_tree);
        const bool was_filling = m_filling;
        m_filling = true;
        ui::SendMessage(tree, ui::TVM_DELETEITEM, 0, reinterpret_cast<ui::LPARAM>(ui::TVI_ROOT));
        insert_children(tree, ui::TVI_ROOT, *m_root, "", words);
        m_filling = was_filling;
    }

    void tree_selected(const ui::NMTREEVIEW& nm) {
        auto* node = reinterpret_cast<shortcut_action_node*>(nm.itemNew.lParam);
        if (!nm.itemNew.hItem || !node) {
            ui::SetDlgItemText(m_window, r::keyboard_description, "");
            return;
        }
        ui::SetDlgItemText(m_window, r::keyboard_description, node->get_description());
        if (m_filling || m_selected < 0 || !node->is_leaf()) return;
        const shortcut_action action = node->query_action();
        shortcut_record& e = m_table[static_cast<std::size_t>(m_selected)];
        e.type = action.type;
        e.command = action.command;
        e.subcommand = action.subcommand;
        update_row(m_selected);
        mark_changed();
    }

    // ---- Commands ----

    ui::INT_PTR command(int id, int code) {
        if (id == r::keyboard_global && code == ui::BN_CLICKED) {
            if (m_selected < 0) return ui::TRUE;
            if (static_cast<std::size_t>(m_selected) >= m_table.size()) uBugCheck("CPreferencesKeyboard::OnCommand");
            shortcut_record& e = m_table[static_cast<std::size_t>(m_selected)];
            const bool on = ui::SendDlgItemMessage(m_window, r::keyboard_global, ui::BM_GETCHECK, 0, 0) == ui::BST_CHECKED;
            e.key = on ? (e.key | global_flag) : (e.key & ~global_flag);
            update_row(m_selected);
            mark_changed();
            return ui::TRUE;
        }
        if (id == r::keyboard_key && code == ui::EN_CHANGE) {
            if (m_selected < 0) return ui::TRUE;
            if (static_cast<std::size_t>(m_selected) >= m_table.size())
                uBugCheck("CPreferencesKeyboard::OnHotkeyChanged");
            shortcut_record& e = m_table[static_cast<std::size_t>(m_selected)];
            const uint32_t key = (e.key & ~0xFFFFu) | (m_field.get_key() & 0xFFFF);
            if (key != e.key) {
                e.key = key;
                update_row(m_selected);
                mark_changed();
                update_conflicts();
            }
            return ui::TRUE;
        }
        if (id == r::keyboard_filter && code == ui::EN_CHANGE) {
            char text[512] = {};
            ui::GetWindowText(item(r::keyboard_filter), text, sizeof(text));
            fill_tree(text);
            return ui::TRUE;
        }
        if (id == r::keyboard_add && code == ui::BN_CLICKED) {
            m_table.push_back(shortcut_record{});
            mark_changed();
            reload_list(static_cast<int>(m_table.size()) - 1);
            return ui::TRUE;
        }
        if (id == r::keyboard_remove && code == ui::BN_CLICKED) {
            if (m_selected >= 0 && static_cast<std::size_t>(m_selected) < m_table.size()) remove_at(m_selected);
            return ui::TRUE;
        }
        return ui::FALSE;
    }

    void remove_at(int index) {
        m_table.erase(m_table.begin() + index);
        reselect_after_removal(index);
    }

    void reselect_after_removal(int index) {
        const int next = m_table.empty() ? -1 : std::min(index, static_cast<int>(m_table.size()) - 1);
        reload_list(next);
        update_conflicts();
        mark_changed();
    }

    ui::INT_PTR notify(const ui::NMHDR& header) {
        if (header.idFrom == static_cast<ui::UINT_PTR>(r::keyboard_tree) && header.code == ui::TVN_SELCHANGED) {
            tree_selected(reinterpret_cast<const ui::NMTREEVIEW&>(header));
            return ui::TRUE;
        }
        return ui::FALSE;
    }

    // ---- Sorting ----

    std::string sort_name(const shortcut_record& e) {
        const char* name = action_name(e);
        return name ? name : "";
    }

    void sort_by(int column) {
        m_direction = column == m_sort_column ? -m_direction : 1;
        m_sort_column = column;
        const bool had_selection = m_selected >= 0;
        const shortcut_record remembered = had_selection ? m_table[static_cast<std::size_t>(m_selected)] : shortcut_record{};
        std::vector<std::pair<std::string, shortcut_record>> keyed;
        for (const auto& e : m_table)
            keyed.emplace_back(column == 4 ? sort_name(e) : std::string(), e);
        auto compare = [column](const std::pair<std::string, shortcut_record>& x,
                                const std::pair<std::string, shortcut_record>& y) -> int {
            const shortcut_record& a = x.second;
            const shortcut_record& b = y.second;
            auto three = [](uint32_t p, uint32_t q) { return p < q ? -1 : (p > q ? 1 : 0); };
            switch (column) {
            case 0: {
                const int c = three(a.key & 0xFF, b.key & 0xFF);
                return c ? c : three(a.key & 0xFF00, b.key & 0xFF00);
            }
            case 1: {
                const int c = three(a.key & 0xFF00, b.key & 0xFF00);
                return c ? c : three(a.key & 0xFF, b.key & 0xFF);
            }
            // Entries with the flag first.
            case 2: return three(b.key & global_flag ? 1 : 0, a.key & global_flag ? 1 : 0);
            case 3: return three(a.type, b.type);
            default: return uStringCompare(x.first.c_str(), y.first.c_str());
            }
        };
        const int direction = m_direction;
        std::stable_sort(keyed.begin(), keyed.end(),
                         [&](const auto& x, const auto& y) { return compare(x, y) * direction < 0; });
        for (std::size_t i = 0; i < keyed.size(); ++i)
            m_table[i] = keyed[i].second;
        mark_changed();
        int select = -1;
        if (had_selection)
            for (std::size_t i = 0; i < m_table.size(); ++i)
                if (m_table[i] == remembered) {
                    select = static_cast<int>(i);
                    break;
                }
        reload_list(select);
        header_set_sort_indicator(m_list.GetHeaderCtrl(), column, m_direction > 0);
    }

    // ---- State ----

    void update_conflicts() {
        std::vector<uint32_t> keys;
        for (const auto& e : m_table)
            keys.push_back(e.key & 0xFFFF);
        std::sort(keys.begin(), keys.end());
        std::string text;
        for (std::size_t i = 0; i < keys.size();) {
            std::size_t j = i;
            while (j < keys.size() && keys[j] == keys[i])
                ++j;
            if (j - i >= 2 && keys[i] != 0) {
                zcl::stringLite name;
                format_key_text(keys[i], name);
                text += text.empty() ? "Conflicts: " : ", ";
                text += name.c_str();
            }
            i = j;
        }
        ui::SetDlgItemText(m_window, r::keyboard_conflicts, text.c_str());
    }

    void mark_changed() {
        if (m_changed) return;
        m_changed = true;
        m_callback->on_state_changed();
    }

    service_ptr_t<preferences_page_callback> m_callback;
    service_ptr_t<tlyn::dark_mode_hooks> m_dark; // kept until the window goes
    service_ptr_t<shortcut_action_node> m_root;
    service_ptr_t<shortcut_action_names> m_names;
    shortcut_list m_table;
    int m_selected = -1;
    bool m_changed = false;
    bool m_filling = false;
    bool m_reloading = false;
    int m_sort_column = -1;
    int m_direction = 1;
    int m_removed_at = -1;
    shortcut_list_control m_list;
    key_capture_field m_field;
    ui::HWND m_window = nullptr;
    ui::HFONT m_caption_font = nullptr;
};

service_impl_single_t<keyboard_preferences_page_service> g_page;
service_factory_single_ref_t<preferences_page> g_page_factory(g_page);

} // namespace

platform::window_handle keyboard_preferences_page_service::create(platform::window_handle) {
    uBugCheck("keyboard_preferences_page_service::create");
}

service_ptr_t<preferences_page_instance>
keyboard_preferences_page_service::instantiate(platform::window_handle parent,
                                               service_ptr_t<preferences_page_callback> callback) {
    core_api::ensure_main_thread();
    service_ptr_t<keyboard_page> page = new service_impl_t<keyboard_page>(std::move(callback));
    page->create(ui::detail::to_hwnd(parent));
    return page;
}

keyboard_preferences_page_service& keyboard_page_service() { return g_page; }

CListControlOwnerData* keyboard_page_list(platform::window_handle page) {
    return keyboard_page::list_of(ui::detail::to_hwnd(page));
}

} // namespace tlyn_shell
