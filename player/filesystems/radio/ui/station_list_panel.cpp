// The station list panel: its rows over the station store, the URL box, the
// check box of played streams, sorting, dragging, copying and the menu.
#include "player/filesystems/radio/ui/station_list_panel.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "foundation/kv/net/url.h"
#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/utf8.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/filesystems/radio/radio_playback.h"
#include "player/filesystems/radio/radio_station_store.h"
#include "player/filesystems/radio/ui/radio_list_control.h"
#include "player/filesystems/res/dialogs.h"
#include "sdk/config/config_store.h"
#include "sdk/metadb/metadb.h"
#include "uilib/clipboard.h"
#include "uilib/dark_mode_hooks.h"
#include "uilib/dialog/CDialogAnchorResizer.h"
#include "uilib/dialog/popup_helpers.h"
#include "uilib/edit/CEditWithButtons.h"
#include "uilib/list/CListControlOwnerData.h"
#include "uilib/win32_utils.h"

namespace tlyn_radio {

namespace {

namespace r = tlyn_filesystems::res;

// The ids start at 1 because popup_menu_clamped is asked for TPM_RETURNCMD, where 0 means that the
// menu was closed without a choice.
enum menu_command : ui::UINT { command_play = 1, command_remove, command_copy };

// One player shared by all panels, made on first use, so station_list_set_player can swap it
// before or after a panel opens. Double clicks and the URL box go through it; the menu's Play does
// not, see play_selected.
station_player& player() {
    static station_player play = [](const std::string& url) { return radio_play_url(url); };
    return play;
}

class station_list_panel;

// The panels whose windows are alive: init adds one, WM_DESTROY takes it out. There is no lock, so
// it may be touched on the main thread only.
std::set<station_list_panel*>& open_panels() {
    static std::set<station_list_panel*> panels;
    return panels;
}

// The window owns its panel object. create_station_list_panel allocates it, WM_INITDIALOG ties it
// to the window and WM_NCDESTROY deletes it, so no other code may delete a panel that has a
// window. The list control keeps no station data of its own here: it asks this object for counts
// and texts by row index.
class station_list_panel final : public IListControlOwnerDataHost {
public:
    // The list is built from m_host, not from host, which has already been moved from. On a resize
    // the list grows both ways, the check box and the label follow the bottom edge, and the URL
    // box follows it and also widens.
    explicit station_list_panel(ui_element_host_callback::ptr host)
        : m_host(std::move(host)), m_list(this, m_host),
          m_resizer({anchor_packed(r::stations_list, anchor_size_x | anchor_size_y),
                     anchor_packed(r::stations_track_playing, anchor_move_y),
                     anchor_packed(r::stations_url_label, anchor_move_y),
                     anchor_packed(r::stations_url, anchor_move_y | anchor_size_x)},
                    {200, 200}, {2000, 2000}, false) {}

    // Messages that arrive before WM_INITDIALOG, such as WM_SETFONT, find no stored pointer and go
    // to the default handling.
    static ui::INT_PTR proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<station_list_panel*>(lparam);
            // Stored before init runs, because the controls that init makes and fills can already
            // send messages here, and those reach the panel through of().
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_hwnd = hwnd;
            self->init();
            // The resizer takes the controls as they stand, the list in its
            // placeholder's place.
            ui::LRESULT ignored = 0;
            self->m_resizer.ProcessWindowMessage(hwnd, msg, wparam, lparam, ignored);
            // FALSE keeps the dialog manager from moving the keyboard focus into the panel when it
            // is created.
            return ui::FALSE;
        }
        auto* self = of(hwnd);
        if (!self) return ui::FALSE;
        ui::LRESULT result = 0;
        // The resizer sees each message first; one that it consumes does not reach the switch
        // below.
        const bool consumed = self->m_resizer.ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
        // The list and its header draw themselves anew at their new size.
        if (msg == ui::WM_SIZE && self->m_list.m_hWnd)
            ui::RedrawWindow(self->m_list.m_hWnd, nullptr, nullptr,
                             ui::RDW_INVALIDATE | ui::RDW_ERASE | ui::RDW_ALLCHILDREN);
        if (consumed) return ui::TRUE;
        switch (msg) {
        case ui::WM_COMMAND:
            // Written to the configuration at once, under the same key that init reads for the
            // initial check mark.
            if (ui::LOWORD(wparam) == r::stations_track_playing && ui::HIWORD(wparam) == ui::BN_CLICKED) {
                tlyn::configStore::get()->setConfigBool(
                    "radio.trackPlaying",
                    ui::SendDlgItemMessage(hwnd, r::stations_track_playing, ui::BM_GETCHECK, 0, 0) ==
                        ui::BST_CHECKED);
                return ui::TRUE;
            }
            return ui::FALSE;
        case ui::WM_CONTEXTMENU:
            return self->context_menu(reinterpret_cast<ui::HWND>(wparam),
                                      {ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)})
                       ? ui::TRUE
                       : ui::FALSE;
        // The parent gets WM_DESTROY while its child windows still exist, so from here on a change
        // of the store no longer reloads a list that is about to go.
        case ui::WM_DESTROY:
            open_panels().erase(self);
            return ui::FALSE;
        // The last message of the window, with the child controls already destroyed. The pointer
        // is cleared first, so that of() answers null instead of a deleted panel.
        case ui::WM_NCDESTROY:
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, 0);
            delete self;
            return ui::FALSE;
        default:
            return ui::FALSE;
        }
    }

    // The dialog procedure is compared first, since another dialog's DWLP_USER could hold
    // anything. Also null before WM_INITDIALOG and after WM_NCDESTROY.
    static station_list_panel* of(ui::HWND hwnd) {
        if (!hwnd || ui::GetWindowLongPtr(hwnd, ui::DWLP_DLGPROC) != reinterpret_cast<ui::LONG_PTR>(&proc))
            return nullptr;
        return reinterpret_cast<station_list_panel*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
    }

    CListControlOwnerData& list() { return m_list; }

    // A store that cannot be read shows as an empty list, not as the old rows. The window check is
    // needed because init calls this before the list control exists.
    void reload() {
        try {
            m_records = radio_store().list();
        } catch (const std::exception&) {
            m_records.clear();
        }
        if (m_list.m_hWnd) m_list.ReloadData();
    }

    void notify(const GUID& what) {
        if (what == ui_element_notify::font_changed) m_list.apply_host_look();
        if (what == ui_element_notify::colours_changed) m_list.colours_changed();
    }

    // ---- the list's data ----

    size_t listGetItemCount(ctx_t) override { return m_records.size(); }
    // A row past the end gives an empty text, and so does an unknown column.
    std::string listGetSubItemText(ctx_t, size_t item, size_t column) override {
        return item < m_records.size() ? text_of(m_records[item], column) : std::string();
    }
    bool listCanReorderItems(ctx_t) override { return true; }
    // order[i] is the old index of the row that moves to place i: rows A, B, C with the order 2,
    // 0, 1 become C, A, B. The new rows are built aside, so a wrong count or an index out of range
    // returns false with m_records unchanged.
    bool listReorderItems(ctx_t, const size_t* order, size_t count) override {
        if (count != m_records.size()) return false;
        std::vector<radio_station_t> reordered;
        reordered.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            if (order[i] >= count) return false;
            reordered.push_back(m_records[order[i]]);
        }
        m_records = std::move(reordered);
        save_order();
        return true;
    }
    // names and urls run in parallel, one pair for each marked row. With no row marked the store
    // is not called. The reload also runs after a failed removal and then shows what the store
    // still holds.
    bool listRemoveItems(ctx_t, const zcl::bit_array& items) override {
        std::vector<std::string> names, urls;
        for (size_t i = 0; i < m_records.size(); ++i)
            if (items.get(i)) {
                names.push_back(m_records[i].name);
                urls.push_back(m_records[i].URL);
            }
        if (names.empty()) return false;
        try {
            radio_store().remove(names, urls);
        } catch (const std::exception&) {
        }
        // The store deletes every station sharing a removed name; the rows
        // follow the store, not the selection.
        reload();
        return true;
    }
    void listExecuteItem(ctx_t, size_t item) override {
        if (item < m_records.size()) player()(m_records[item].URL);
    }
    bool listKeyDown(ctx_t, ui::UINT vkey, ui::UINT, ui::UINT) override {
        // GetKeyState returns a signed value whose top bit is set while the key is down, hence the
        // test for a negative number.
        if (vkey == 'C' && ui::GetKeyState(ui::VK_CONTROL) < 0) {
            copy_selection();
            return true;
        }
        return false;
    }
    // A click on the sorted column turns the direction round; another column starts ascending. As
    // m_sort_column begins at -1, the first click is always ascending.
    void listColumnHeaderClick(ctx_t, size_t column) override {
        const int c = static_cast<int>(column);
        if (c == m_sort_column) {
            m_sort_descending = !m_sort_descending;
        } else {
            m_sort_column = c;
            m_sort_descending = false;
        }
        sort();
    }

private:
    // Both the display and the sort use this text, so rows are ordered by what is shown. The cases
    // must follow the order in which init adds the columns. An unknown bitrate, 0 or less, is
    // blank.
    static std::string text_of(const radio_station_t& station, size_t column) {
        switch (column) {
        case 0:
            return station.name;
        case 1:
            return station.codec;
        case 2:
            return station.bitrate > 0 ? std::to_string(station.bitrate) : std::string();
        case 3:
            return station.URL;
        default:
            return {};
        }
    }

    void init() {
        open_panels().insert(this);
        install_reload_hook();
        reload();
        if (!m_list.CreateInDialog(m_hwnd, r::stations_list))
            throw std::runtime_error("The station list could not be created");
        m_list.list_header_create(0x82);
        m_list.AddColumnDLU("Name", 150);
        m_list.AddColumnDLU("Codec", 30);
        m_list.AddColumnDLU("Bitrate", 30);
        ui::RECT client{};
        ui::GetClientRect(m_list.m_hWnd, &client);
        // 210 is the sum of the three fixed columns, 150 + 30 + 30 dialog units, which
        // MapDialogRect turns into pixels for this dialog's font. The URL column gets the rest:
        // with a client width of 900 and 420 pixels used it is 480 wide, and never below 0.
        ui::RECT used{0, 0, 210, 0};
        ui::MapDialogRect(m_hwnd, &used);
        m_list.list_header_add_column("URL", std::max(0, static_cast<int>(client.right - used.right)));
        m_list.apply_host_look();
        // The reload above ran without a list window, so the list learns of the loaded rows here.
        m_list.ReloadData();

        ui::HWND url = ui::GetDlgItem(m_hwnd, r::stations_url);
        // The callbacks hold this; the box is a child window and is destroyed before WM_NCDESTROY
        // deletes the panel.
        if (auto* edit = CEditWithButtons::attach(url)) {
            edit->onEnter = [this] { play_typed(); };
            edit->AddClearButton();
            // Its caption is its name; given, so that the button is measured by it.
            edit->AppendButton(
                "play", [this] { play_typed(); }, [](const std::string& text) { return station_url_playable(text); },
                "play");
        }
        m_dark = tlyn::dark_mode_hooks_attach(m_hwnd);
        ui::SendDlgItemMessage(m_hwnd, r::stations_track_playing, ui::BM_SETCHECK,
                               tlyn::configStore::get()->getConfigBool("radio.trackPlaying", true) ? ui::BST_CHECKED
                                                                                                    : 0,
                               0);
    }

    // The store tells the open lists of every change.
    static void install_reload_hook() {
        // The static initialiser runs once for all panels. The hook stays installed after the last
        // panel closes, which works because it captures no panel and goes through the set of open
        // ones.
        static const bool installed = [] {
            radio_store().on_changed = [] { radio_panels_reload_all(); };
            return true;
        }();
        (void)installed;
    }

    // Enter comes here directly, without the condition given to the button, so the text is tested
    // again.
    void play_typed() {
        const std::string text = ui::get_dlg_item_text(m_hwnd, r::stations_url);
        if (station_url_playable(text))
            player()(text);
        else
            ui::MessageBeep(0);
    }

    // An order that could not be stored stays on screen until the next reload brings back the
    // stored one.
    void save_order() {
        try {
            radio_store().save_order(m_records);
        } catch (const std::exception&) {
        }
    }

    // Sorts row indices, not the records, because the list needs the permutation too. Rows B, C, A
    // sorted ascending give the order 2, 0, 1, in the same sense as in listReorderItems. It is
    // called only after a header click has set m_sort_column, so the cast never sees -1.
    void sort() {
        if (m_records.empty()) return;
        std::vector<size_t> order(m_records.size());
        std::iota(order.begin(), order.end(), size_t{0});
        const size_t column = static_cast<size_t>(m_sort_column);
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            const std::string ta = text_of(m_records[a], column), tb = text_of(m_records[b], column);
            int c = zcl::compare_logical_utf8(ta.c_str(), tb.c_str());
            // Texts that compare as equal but differ in their bytes still get a definite order.
            if (c == 0) c = std::strcmp(ta.c_str(), tb.c_str());
            // Descending swaps the comparison instead of reversing the result, so rows with
            // identical text keep their relative order in both directions.
            return m_sort_descending ? c > 0 : c < 0;
        });
        std::vector<radio_station_t> sorted;
        sorted.reserve(order.size());
        for (size_t i : order) sorted.push_back(m_records[i]);
        m_records = std::move(sorted);
        // Called once m_records is in its new order, since the list fetches texts by the new
        // index.
        m_list.OnItemsReordered(order.data(), order.size());
        header_set_sort_indicator(m_list.GetHeaderCtrl(), m_sort_column, !m_sort_descending);
        // A header click therefore changes the stored order, not just the view.
        save_order();
    }

    // Ascending row indices, valid only until m_records changes.
    std::vector<size_t> selected() const {
        std::vector<size_t> out;
        for (size_t i = 0; i < m_records.size(); ++i)
            if (m_list.IsItemSelected(i)) out.push_back(i);
        return out;
    }

    void copy_selection() {
        std::string text;
        for (size_t i : selected()) {
            if (!text.empty()) text += "\r\n";
            text += m_records[i].URL;
        }
        try {
            // EmptyClipboard needs the clipboard open; the scope object holds it open for both
            // calls.
            clipboard_scope clipboard(m_hwnd);
            ui::EmptyClipboard();
            clipboard_set_text(text.c_str());
        } catch (...) {
            ui::MessageBeep(0);
        }
    }

    // The selected stations go to playback together as one list of handles, so the replaceable
    // player is not used. Without a metadb the list stays empty and nothing is played.
    void play_selected() {
        metadb_handle_list_t handles;
        service_ptr_t<metadb> db;
        if (std_api_try_get(db))
            for (size_t i : selected())
                handles.add_item(db->handle_create(playable_location(m_records[i].URL.c_str(), 0)));
        if (handles.get_count() > 0 && !radio_play_handles(handles)) ui::MessageBeep(0);
    }

    // False leaves the message to the default handling, true ends it here. A click on the list
    // with nothing selected counts as handled but shows no menu.
    bool context_menu(ui::HWND target, ui::POINT at) {
        if (m_host.is_valid() && m_host->is_edit_mode_enabled()) return false;
        if (target != m_list.m_hWnd || !m_list.list_context_menu_point(at)) return false;
        if (selected().empty()) return true;
        ui::HMENU menu = ui::CreatePopupMenu();
        ui::AppendMenu(menu, ui::MF_STRING, command_play, "Play");
        menu_item_set_default(menu, command_play);
        ui::AppendMenu(menu, ui::MF_STRING, command_remove, "Remove");
        ui::AppendMenu(menu, ui::MF_STRING, command_copy, "Copy");
        const auto command = static_cast<ui::UINT>(
            popup_menu_clamped(menu, ui::TPM_RETURNCMD | ui::TPM_RIGHTBUTTON, at.x, at.y, m_list.m_hWnd));
        ui::DestroyMenu(menu);
        switch (command) {
        case command_play:
            play_selected();
            break;
        case command_remove:
            m_list.RequestRemoveSelection();
            break;
        case command_copy:
            copy_selection();
            break;
        default:
            break;
        }
        return true;
    }

    ui::HWND m_hwnd = nullptr;
    // Must stay declared before m_list, whose constructor takes it: members are initialised in
    // order of declaration.
    ui_element_host_callback::ptr m_host;
    // Row i of the list is m_records[i]. Code that changes the rows must also tell the list, by
    // ReloadData or OnItemsReordered, unless the list itself asked for the change.
    std::vector<radio_station_t> m_records;
    radio_list_control m_list;
    service_ptr_t<tlyn::dark_mode_hooks> m_dark; // kept until the window is destroyed
    CDialogAnchorResizer m_resizer;
    // -1 until a header is clicked; the rows then stand as the store gave them.
    int m_sort_column = -1;
    bool m_sort_descending = false;
};

} // namespace

bool station_url_playable(const std::string& text) {
    const std::size_t end = text.find("://");
    if (end == std::string::npos) return false;
    const std::string scheme = text.substr(0, end);
    if (scheme != "http" && scheme != "https") return false;
    try {
        KV::urlParts parts;
        return KV::parseUrl(text, "", parts);
    } catch (const std::exception&) {
        return false;
    }
}

ui::HWND create_station_list_panel(ui::HWND parent, ui_element_host_callback::ptr host) {
    auto* panel = new station_list_panel(std::move(host));
    ui::HWND hwnd = ui::CreateDialogParam(r::module(), r::stations_dialog, parent, &station_list_panel::proc,
                                          reinterpret_cast<ui::LPARAM>(panel));
    if (!hwnd) {
        delete panel;
        throw std::runtime_error("The station list could not be created");
    }
    return hwnd;
}

// The list is a member of the panel, so the pointer is good only while the panel's window exists.
CListControlOwnerData* station_list_panel_list(ui::HWND panel) {
    auto* self = station_list_panel::of(panel);
    return self ? &self->list() : nullptr;
}

void radio_panels_reload_all() {
    // Works on a copy, so that a change of the set during a reload cannot break the loop. The
    // count test then skips a panel that closed in the meantime.
    const std::vector<station_list_panel*> panels(open_panels().begin(), open_panels().end());
    for (auto* panel : panels)
        if (open_panels().count(panel)) panel->reload();
}

void station_list_panel_notify(ui::HWND panel, const GUID& what) {
    if (auto* self = station_list_panel::of(panel)) self->notify(what);
}

// The new player applies to panels already open as well. It must not be empty, since it is called
// without a test.
station_player station_list_set_player(station_player play) {
    return std::exchange(player(), std::move(play));
}

} // namespace tlyn_radio
