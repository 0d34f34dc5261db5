/*
 * Shows a preferences page with a check-box tree of context-menu commands and popups, where the
 * user chooses what is shown. Opening the page fills the tree from a full-view model and records
 * each row's default and current value. Clicks and reset change just the page's working copy;
 * apply hands that copy to contextmenu_state_replace, which stores it. While the page updates the
 * tree itself, m_filling keeps the resulting notifications from counting as clicks.
 */
#include "player/shell/menus/context/contextmenu_page.h"

#include <deque>
#include <map>
#include <stdexcept>

#include "platform/shared/bugcheck.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/image_list.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/shell/menus/command_locator.h"
#include "player/shell/menus/context/contextmenu_groups.h"
#include "player/shell/menus/context/contextmenu_model.h"
#include "player/shell/preferences/preferences_dialog.h"
#include "player/shell/res/keyboard_dialogs.h"
#include "sdk/service/core_api.h"
#include "uilib/dark_mode.h"
#include "uilib/dark_mode_hooks.h"

namespace tlyn_shell {

namespace {

namespace r = tlyn_shell::res;
using namespace preferences_state;

// State images count from 1; index 0 means that the row has no box.
constexpr ui::UINT image_unchecked = 1;
constexpr ui::UINT image_checked = 2;

// The state image index sits in bits 12 to 15 of an item's state, so 0x2000 gives 2, a checked
// box.
ui::UINT state_image(ui::UINT state) { return (state & ui::TVIS_STATEIMAGEMASK) >> 12; }

class contextmenu_page : public preferences_page_instance {
public:
    explicit contextmenu_page(service_ptr_t<preferences_page_callback> callback) : m_callback(std::move(callback)) {}
    // The window's pointer to the page is cleared first, so that messages sent while the window is
    // destroyed find no page and are ignored by page_proc.
    ~contextmenu_page() {
        if (m_window && ui::IsWindow(m_window)) {
            ui::SetWindowLongPtr(m_window, ui::DWLP_USER, 0);
            ui::DestroyWindow(m_window);
        }
        // The last set of check-box images goes with the page.
        if (m_images) ui::ImageList_Destroy(m_images);
    }

    void create(ui::HWND parent) {
        // The page passes itself along; WM_INITDIALOG arrives before this call returns, so init
        // has already filled the tree by then.
        m_window = ui::CreateDialogParam(r::keyboard_module(), r::contextmenu_page_dialog, parent, &page_proc,
                                         reinterpret_cast<ui::LPARAM>(this));
        if (!m_window) throw std::runtime_error("The Context Menu page could not be created");
    }

    uint32_t get_state() override {
        return resettable | preferences_state::dark_mode_supported | (m_changed ? changed : 0);
    }
    platform::window_handle get_wnd() override { return ui::detail::to_handle(m_window); }

    void apply() override {
        // The working copy has an entry for every row, so rows at their default are stored as
        // explicit choices as well.
        contextmenu_state_replace(m_working);
        m_changed = false;
    }

    // Puts the defaults in the working copy and sets the boxes to match; nothing is stored until
    // apply. The page is marked changed even if no box moved.
    void reset() override {
        m_working = m_defaults;
        m_filling = true;
        set_images(ui::GetDlgItem(m_window, r::contextmenu_tree),
                   next_item(ui::GetDlgItem(m_window, r::contextmenu_tree), nullptr, ui::TVGN_ROOT));
        m_filling = false;
        mark_changed();
    }

private:
    static ui::INT_PTR page_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<contextmenu_page*>(lparam);
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_window = hwnd;
            self->init();
            return ui::FALSE;
        }
        auto* self = reinterpret_cast<contextmenu_page*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        // Null for messages that come before WM_INITDIALOG and after the destructor has cleared
        // the pointer.
        if (!self) return ui::FALSE;
        if (msg == ui::WM_NOTIFY) return self->notify(*reinterpret_cast<const ui::NMHDR*>(lparam));
        if (msg == ui::WM_THEMECHANGED) self->set_check_images();
        return ui::FALSE;
    }

    static ui::HTREEITEM next_item(ui::HWND tree, ui::HTREEITEM at, ui::UINT how) {
        return reinterpret_cast<ui::HTREEITEM>(
            ui::SendMessage(tree, ui::TVM_GETNEXTITEM, how, reinterpret_cast<ui::LPARAM>(at)));
    }

    // The order matters: set_check_images reads m_dark, and the check-box style must be on the
    // tree before rows with box states go in.
    void init() {
        m_dark = tlyn::dark_mode_hooks_attach(m_window);
        contextmenu_state_load();
        ui::HWND tree = ui::GetDlgItem(m_window, r::contextmenu_tree);
        const auto style = ui::GetWindowLongPtr(tree, ui::GWL_STYLE);
        if (!(style & ui::TVS_CHECKBOXES)) ui::SetWindowLongPtr(tree, ui::GWL_STYLE, style | ui::TVS_CHECKBOXES);
        set_check_images();
        // Full view, so that entries the user switched off are listed and can be switched on
        // again.
        const contextmenu_model model = contextmenu_model_build(true, false);
        m_filling = true;
        fill(model, tree, ui::TVI_ROOT, contextmenu_groups::root, 0);
        m_filling = false;
    }

    // The check boxes in the look the hooks follow now; where the dark look
    // cannot be had the tree keeps the boxes it draws itself.
    void set_check_images() {
        if (!::dark_mode_supported()) return;
        ui::HWND tree = ui::GetDlgItem(m_window, r::contextmenu_tree);
        if (::tree_view_set_check_images(tree, m_dark && m_dark->is_dark()))
            m_images = reinterpret_cast<ui::HIMAGELIST>(ui::SendMessage(tree, ui::TVM_GETIMAGELIST, ui::TVSIL_STATE, 0));
    }

    void fill(const contextmenu_model& model, ui::HWND tree, ui::HTREEITEM parent, const GUID& group, int depth) {
        // ordered_children starts a new walk for each popup and so cannot notice popups that name
        // each other as parents in a loop; the depth bound ends such a descent. With the root at
        // 0, a popup at depth 65 gets a row but no children.
        if (depth > 64) return;
        std::vector<contextmenu_entry> entries;
        ordered_children(model, group, entries);
        for (const contextmenu_entry& e : entries) {
            if (e.kind == contextmenu_entry::popup) {
                zcl::stringLite name;
                contextmenu_group_display_name(e.guid, name);
                // Popups default to shown, the same fallback ordered_children uses for them.
                ui::HTREEITEM at = insert(tree, parent, e.guid, name.c_str(), true);
                fill(model, tree, at, e.guid, depth + 1);
            } else if (e.kind == contextmenu_entry::command) {
                service_ptr_t<contextmenu_item> item;
                uint32_t index = 0;
                // A command the locator cannot find gets no row and so no entry in the working
                // copy either.
                if (!command_locator_impl::program().find_context_command(e.guid, item, index)) continue;
                const uint32_t state = item->item_state(index);
                if (state == 0 || state > 2) continue;
                zcl::stringLite name;
                item->item_name(index, name);
                insert(tree, parent, e.guid, name.c_str(), state == contextmenu_item::state_default_on);
            }
        }
    }

    // Each row enters its GUID in both maps before it goes into the tree. The row's lParam points
    // at the copy in m_guids, which is how notify and set_images get from a row back to its entry.
    ui::HTREEITEM insert(ui::HWND tree, ui::HTREEITEM parent, const GUID& guid, const char* label, bool fallback) {
        m_defaults[guid] = fallback;
        const bool current = stored_visibility(guid, fallback);
        m_working[guid] = current;
        m_guids.push_back(guid);
        ui::TVINSERTSTRUCT insert;
        insert.hParent = parent;
        insert.hInsertAfter = ui::TVI_LAST;
        insert.item.mask = ui::TVIF_TEXT | ui::TVIF_PARAM | ui::TVIF_STATE;
        insert.item.pszText = const_cast<char*>(label);
        insert.item.lParam = reinterpret_cast<ui::LPARAM>(&m_guids.back());
        insert.item.stateMask = ui::TVIS_STATEIMAGEMASK;
        insert.item.state = (current ? image_checked : image_unchecked) << 12;
        return reinterpret_cast<ui::HTREEITEM>(
            ui::SendMessage(tree, ui::TVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&insert)));
    }

    // Goes along the siblings in the loop and down to the children by recursion; a null item, as
    // for a row without children, ends it at once.
    void set_images(ui::HWND tree, ui::HTREEITEM at) {
        for (; at; at = next_item(tree, at, ui::TVGN_NEXT)) {
            ui::TVITEM tv;
            tv.mask = ui::TVIF_PARAM | ui::TVIF_HANDLE;
            tv.hItem = at;
            ui::SendMessage(tree, ui::TVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&tv));
            if (const auto* guid = reinterpret_cast<const GUID*>(tv.lParam)) {
                auto found = m_working.find(*guid);
                if (found != m_working.end()) {
                    ui::TVITEM set;
                    set.mask = ui::TVIF_STATE | ui::TVIF_HANDLE;
                    set.hItem = at;
                    set.stateMask = ui::TVIS_STATEIMAGEMASK;
                    set.state = (found->second ? image_checked : image_unchecked) << 12;
                    ui::SendMessage(tree, ui::TVM_SETITEM, 0, reinterpret_cast<ui::LPARAM>(&set));
                }
            }
            set_images(tree, next_item(tree, at, ui::TVGN_CHILD));
        }
    }

    ui::INT_PTR notify(const ui::NMHDR& header) {
        if (header.idFrom != static_cast<ui::UINT_PTR>(r::contextmenu_tree)) return ui::FALSE;
        if (header.code == ui::TVN_ITEMCHANGED) {
            const auto& nm = reinterpret_cast<const ui::NMTVITEMCHANGE&>(header);
            // A change the page makes itself while filling or resetting must not count as the
            // user's.
            if (m_filling || !(nm.uChanged & ui::TVIF_STATE) || !nm.lParam) return ui::TRUE;
            const ui::UINT before = state_image(nm.uStateOld);
            const ui::UINT after = state_image(nm.uStateNew);
            // Selecting or expanding a row changes its state too, so just a change of the box
            // image counts: from 0x1000 to 0x2000 stores true.
            if (before != after) {
                m_working[*reinterpret_cast<const GUID*>(nm.lParam)] = after == image_checked;
                mark_changed();
            }
            return ui::TRUE;
        }
        if (header.code == ui::TVN_SELCHANGED) {
            const auto& nm = reinterpret_cast<const ui::NMTREEVIEW&>(header);
            zcl::stringLite text;
            if (const auto* guid = reinterpret_cast<const GUID*>(nm.itemNew.lParam)) {
                service_ptr_t<contextmenu_item> item;
                uint32_t index = 0;
                // The description is asked for only once the lookup has set item. If either fails,
                // as for a GUID that is no command, the text is emptied so that the previous
                // selection's description does not stay.
                if (!command_locator_impl::program().find_context_command(*guid, item, index) ||
                    !item->item_description(index, text))
                    text.set_bounded("");
            }
            ui::SetDlgItemText(m_window, r::contextmenu_description, text.c_str());
            return ui::TRUE;
        }
        return ui::FALSE;
    }

    void mark_changed() {
        if (m_changed) return;
        // Set before the callback, so that a get_state made from inside it already reports the
        // change. The flag also limits the callback to one call until apply clears it.
        m_changed = true;
        m_callback->on_state_changed();
    }

    service_ptr_t<preferences_page_callback> m_callback;
    std::map<GUID, bool, zcl::guid_less> m_working;
    std::map<GUID, bool, zcl::guid_less> m_defaults;
    // Tree items point at these; a deque keeps them where they are.
    std::deque<GUID> m_guids;
    bool m_changed = false;
    bool m_filling = false;
    ui::HWND m_window = nullptr;
    service_ptr_t<tlyn::dark_mode_hooks> m_dark; // kept until the window goes
    ui::HIMAGELIST m_images = nullptr;           // the tree's state images, the page's to destroy
};

service_impl_single_t<contextmenu_preferences_page_service> g_page;
service_factory_single_ref_t<preferences_page> g_page_factory(g_page);

} // namespace

GUID contextmenu_preferences_page_service::get_parent_guid() { return display_preferences_page; }

// Not the way to open this page: instantiate is, and a call here ends in uBugCheck.
platform::window_handle contextmenu_preferences_page_service::create(platform::window_handle) {
    uBugCheck("contextmenu_preferences_page_service::create");
}

service_ptr_t<preferences_page_instance>
contextmenu_preferences_page_service::instantiate(platform::window_handle parent,
                                                  service_ptr_t<preferences_page_callback> callback) {
    core_api::ensure_main_thread();
    // Owned before create runs, so that a throw from create releases the page.
    service_ptr_t<contextmenu_page> page = new service_impl_t<contextmenu_page>(std::move(callback));
    page->create(ui::detail::to_hwnd(parent));
    return page;
}

contextmenu_preferences_page_service& contextmenu_page_service() { return g_page; }

} // namespace tlyn_shell
