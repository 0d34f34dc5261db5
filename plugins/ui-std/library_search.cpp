/*
 * Runs the library search window: a query box above a result list, made at the first showing and
 * then only hidden until close_library_search deletes it. Typing and library changes restart a
 * timer; when it fires, search() has library_search_results match and sort the library's tracks,
 * then refills the list. Row n of the list is item n of m_results, and reading the selection or
 * sending tracks to the playlist depends on that. The service and the menu command both enter
 * through show_library_search.
 */
#include "plugins/ui-std/library_search.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "foundation/zcl/utf8.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/cursor.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "player/shell/menus/main/standard_groups.h"
#include "plugins/ui-std/main_window.h"
#include "plugins/ui-std/ui_std_services.h"
#include "sdk/metadb/library_manager.h"
#include "sdk/metadb/search_filter.h"
#include "sdk/playlist/playlist.h"
#include "sdk/playlist/playlist_helpers.h"
#include "sdk/titleformat/titleformat.h"
#include "sdk/ui/library_search_ui.h"
#include "sdk/ui/mainmenu.h"
#include "sdk/ui/ui_selection.h"

namespace ui_std {

namespace {

// The query is searched again this long after the last keystroke or library
// change, so typing and a library scan do not search at every step.
constexpr ui::UINT_PTR search_timer = 1;
constexpr ui::UINT search_delay_ms = 250;
constexpr int label_height = 18;
constexpr int query_height = 22;
constexpr int margin = 6;

struct result_column {
    const char* name;
    const char* script;
    int width;
};
constexpr result_column result_columns[] = {
    {"Title", "%title%", 260},
    {"Artist", "%artist%", 180},
    {"Album", "%album%", 180},
};

// One object per window. The window's user data and the subclass data of both child controls hold
// a bare pointer to it, and so does the library manager, so it must not be copied or moved, and
// the destructor has to undo the registration.
class search_window : private library_callback_dynamic {
public:
    explicit search_window(ui::HWND owner);
    ~search_window();
    search_window(const search_window&) = delete;
    search_window& operator=(const search_window&) = delete;

    ui::HWND handle() const { return m_hwnd; }
    void show(const char* query);

private:
    void on_items_added(const metadb_handle_list_t&) override { search_later(); }
    void on_items_removed(const metadb_handle_list_t&) override { search_later(); }
    void on_items_modified(const metadb_handle_list_t&) override { search_later(); }

    // Setting a timer that already runs starts it over, so a burst ends in one search: changes at
    // 0, 100 and 200 ms lead to a single search at about 450 ms.
    void search_later() { ui::SetTimer(m_hwnd, search_timer, search_delay_ms); }
    void search();
    void lay_out();
    metadb_handle_list_t selected() const;
    void publish_selection();
    void send_to_playlist();
    // Ctrl+A selects every row. True when it took the input.
    bool on_list_input(ui::UINT msg, ui::WPARAM wparam);
    void select_rows(int first, int last);
    static ui::LRESULT proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam);
    static ui::LRESULT child_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                  ui::UINT_PTR id, ui::DWORD_PTR self);
    ui::LRESULT on_message(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam);

    ui::HWND m_hwnd = nullptr;
    ui::HWND m_label = nullptr;
    ui::HWND m_query = nullptr;
    ui::HWND m_list = nullptr;
    // The tracks in row order; selected() turns a row number straight into an index here.
    metadb_handle_list_t m_results;
    // One compiled script per entry of result_columns, in the same order.
    std::vector<service_ptr_t<titleformat_object>> m_scripts;
    service_ptr_t<ui_selection_holder> m_selection;
    // Set while the code itself changes rows, so that on_message does not publish the selection
    // once per row; whoever sets it publishes once afterwards.
    bool m_filling = false;
};

// Owned here: null before the first showing and again after close_library_search.
search_window* g_window = nullptr;

// The module's main window, which owns the search window; null before the
// module made it.
ui::HWND main_window() {
    service_ptr_t<user_interface> ui_module;
    service_enum_t<user_interface> e;
    // Other user interfaces may be registered as well; the cast picks out this module's own.
    while (e.next(ui_module))
        if (auto* standard = dynamic_cast<standard_ui*>(ui_module.get_ptr()); standard && standard->window())
            return standard->window()->handle();
    return nullptr;
}

search_window::search_window(ui::HWND owner) {
    // The static makes the class registration run once, even when the window is closed for good
    // and later made again.
    static const bool registered = [] {
        ui::register_controls();
        ui::WNDCLASS wc;
        wc.lpfnWndProc = &search_window::proc;
        wc.lpszClassName = library_search_class;
        wc.hCursor = ui::LoadCursor(nullptr, ui::IDC_ARROW);
        ui::RegisterClass(&wc);
        return true;
    }();
    (void)registered;
    // The last argument reaches proc in WM_NCCREATE, which ties the window to this object before
    // the call returns.
    m_hwnd = ui::CreateWindowEx(0, library_search_class, library_search_title,
                                ui::WS_OVERLAPPEDWINDOW | ui::WS_CLIPCHILDREN, 140, 140, 680, 460, owner,
                                nullptr, nullptr, this);
    if (!m_hwnd) throw std::runtime_error("The library search window could not be made.");
    m_label = ui::CreateWindowEx(0, "Static", "&Query:", ui::WS_CHILD | ui::WS_VISIBLE, 0, 0, 0, 0, m_hwnd,
                                 nullptr, nullptr, nullptr);
    m_query = ui::CreateWindowEx(0, "Edit", "", ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP | ui::ES_AUTOHSCROLL,
                                 0, 0, 0, 0, m_hwnd,
                                 reinterpret_cast<ui::HMENU>(static_cast<intptr_t>(library_search_query_id)),
                                 nullptr, nullptr);
    m_list = ui::CreateWindowEx(
        0, ui::WC_LISTVIEW, "Results",
        ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP | ui::LVS_REPORT | ui::LVS_SHOWSELALWAYS, 0, 0, 0, 0, m_hwnd,
        reinterpret_cast<ui::HMENU>(static_cast<intptr_t>(library_search_list_id)), nullptr, nullptr);
    // The first value is the mask and the second the new state, so other extended styles stay as
    // they are.
    ui::SendMessage(m_list, ui::LVM_SETEXTENDEDLISTVIEWSTYLE, ui::LVS_EX_FULLROWSELECT, ui::LVS_EX_FULLROWSELECT);
    // The label before the list is the query box's: a screen reader hears
    // the list by the window's caption.
    ui::com_ptr<ui::IAccPropServices> props;
    if (ui::create_acc_prop_services(props.put()) == ui::S_OK)
        props->SetHwndPropStr(m_list, static_cast<ui::DWORD>(ui::OBJID_CLIENT), ui::CHILDID_SELF,
                              ui::PROPID_ACC_NAME, library_search_title);
    auto compiler = titleformat_compiler::get();
    for (std::size_t i = 0; i < std::size(result_columns); ++i) {
        ui::LVCOLUMN column;
        column.mask = ui::LVCF_TEXT | ui::LVCF_WIDTH | ui::LVCF_SUBITEM;
        column.cx = result_columns[i].width;
        column.iSubItem = static_cast<int>(i);
        column.pszText = const_cast<char*>(result_columns[i].name);
        ui::SendMessage(m_list, ui::LVM_INSERTCOLUMN, i, reinterpret_cast<ui::LPARAM>(&column));
        service_ptr_t<titleformat_object> script;
        compiler->compile(script, result_columns[i].script);
        // Pushed even when the script did not compile, to keep the index equal to the column's;
        // search() tests for that and leaves the cell empty.
        m_scripts.push_back(script);
    }
    // The subclass sees the keys before the controls do, which is how Tab, Enter and Escape work
    // here without a dialog.
    for (ui::HWND child : {m_query, m_list})
        ui::SetWindowSubclass(child, child_proc, 0, reinterpret_cast<ui::DWORD_PTR>(this));
    m_selection = ui_selection_manager::get()->acquire_selection_holder();
    // Comes after the window and the scripts exist, because a library change from here on sets the
    // timer that leads to search().
    library_manager::get()->register_callback(this);
    // The children were made with no size, so they need placing once here, whether or not a size
    // message follows.
    lay_out();
}

search_window::~search_window() {
    // Goes first, so that no library change can set a timer on a window that is being destroyed.
    library_manager::get()->unregister_callback(this);
    // The window may be gone already, since an owned window is destroyed along with its owner.
    // Clearing the user data makes proc hand the messages of the destruction to the default
    // procedure instead of to this object.
    if (ui::IsWindow(m_hwnd)) {
        ui::SetWindowLongPtr(m_hwnd, ui::GWLP_USERDATA, 0);
        ui::DestroyWindow(m_hwnd);
    }
}

void search_window::show(const char* query) {
    ui::SetWindowText(m_query, query ? query : "");
    // Shown first: readers of the accessible tree hear the rows come only
    // from a shown window.
    ui::ShowWindow(m_hwnd, ui::SW_SHOW);
    // Setting the text above may have started the timer through EN_CHANGE; searching now stops it,
    // so the rows are there at once and are not built twice.
    search();
    ui::SetForegroundWindow(m_hwnd);
    ui::SetFocus(m_query);
    // The whole query is selected, so typing replaces it.
    ui::SendMessage(m_query, ui::EM_SETSEL, 0, -1);
}

void search_window::search() {
    // A window timer keeps firing until it is killed; without this the search would repeat every
    // 250 ms. It also drops a pending search that this one makes needless.
    ui::KillTimer(m_hwnd, search_timer);
    const int length = ui::GetWindowTextLength(m_query);
    // One character more than the text, for the null that GetWindowText writes: "abc" needs 4, and
    // the resize below takes the string back to 3.
    std::string query(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
    ui::GetWindowText(m_query, query.data(), length + 1);
    query.resize(static_cast<std::size_t>(std::max(length, 0)));
    metadb_handle_list_t all;
    library_manager::get()->get_all_items(all);
    try {
        m_results = library_search_results(query.c_str(), all);
    } catch (const std::exception&) {
        // A query being typed often does not read yet: nothing matches it.
        m_results.remove_all();
    }
    m_filling = true;
    // From the assignment of m_results to the end of the loop the list and m_results do not match,
    // so nothing may read the selection in between.
    ui::SendMessage(m_list, ui::LVM_DELETEALLITEMS, 0, 0);
    for (std::size_t row = 0; row < m_results.get_count(); ++row) {
        for (std::size_t c = 0; c < m_scripts.size(); ++c) {
            zcl::stringLite text;
            if (m_scripts[c].is_valid()) m_results[row]->format_title(nullptr, text, m_scripts[c].get_ptr(), nullptr);
            ui::LVITEM item;
            item.iItem = static_cast<int>(row);
            item.iSubItem = static_cast<int>(c);
            item.pszText = const_cast<char*>(text.c_str());
            item.mask = ui::LVIF_TEXT;
            // The first column inserts the row and the others fill in its cells, so column 0 has
            // to come first.
            ui::SendMessage(m_list, c == 0 ? ui::LVM_INSERTITEM : ui::LVM_SETITEMTEXT, row,
                            reinterpret_cast<ui::LPARAM>(&item));
        }
    }
    m_filling = false;
    // The new rows carry no selected state, so this withdraws the tracks published for the old
    // rows.
    publish_selection();
}

void search_window::lay_out() {
    ui::RECT client;
    ui::GetClientRect(m_hwnd, &client);
    // In a window narrower than its margins the width stops at zero instead of turning negative;
    // the list's height is held the same way.
    const int width = std::max(0, static_cast<int>(client.right) - 2 * margin);
    ui::SetWindowPos(m_label, nullptr, margin, margin, width, label_height, ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    const int query_top = margin + label_height;
    ui::SetWindowPos(m_query, nullptr, margin, query_top, width, query_height, ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    // The list starts at 6 + 18 + 22 + 6 = 52. In a client area 400 high it gets 400 - 52 - 6 =
    // 342.
    const int list_top = query_top + query_height + margin;
    ui::SetWindowPos(m_list, nullptr, margin, list_top, width,
                     std::max(0, static_cast<int>(client.bottom) - list_top - margin),
                     ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

metadb_handle_list_t search_window::selected() const {
    metadb_handle_list_t out;
    // The search for the next selected row begins after the given one, so -1 makes row 0 the first
    // candidate; a negative answer ends the loop.
    int row = -1;
    while ((row = static_cast<int>(ui::SendMessage(m_list, ui::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(row),
                                                   ui::LVNI_SELECTED))) >= 0) {
        // Keeps a row that m_results no longer covers from being read past its end.
        if (static_cast<std::size_t>(row) < m_results.get_count()) out.add_item(m_results[row]);
    }
    return out;
}

void search_window::publish_selection() {
    m_selection->set_selection_ex(selected(), ui_selection_type::media_library_viewer);
}

// Replaces the contents of the search playlist with the selected tracks and makes it the active
// one. With no selection it stops before touching the playlist, so a stray Enter or double click
// does not empty it.
void search_window::send_to_playlist() {
    const metadb_handle_list_t tracks = selected();
    if (tracks.get_count() == 0) return;
    playlist_manager::ptr manager = playlist_manager::get();
    const std::size_t playlist = playlist_helpers::find_or_make_by_name(*manager, library_search_playlist);
    if (playlist == SIZE_MAX) return;
    // Has to come before the removal, so that an undo brings back what the playlist held.
    manager->playlist_undo_backup(playlist);
    manager->playlist_remove_items(playlist, zcl::bit_array_true());
    manager->playlist_insert_items(playlist, 0, tracks, zcl::bit_array_range(0, 0));
    manager->set_active_playlist(playlist);
}

// Sets the state of every row, so the ones outside the range lose their selection. The ends may
// come in either order. Ctrl+A on an empty list passes 0 and -1, which is swapped to -1 and 0, and
// the loop then has no rows to visit.
void search_window::select_rows(int first, int last) {
    if (first > last) std::swap(first, last);
    const auto count = static_cast<int>(ui::SendMessage(m_list, ui::LVM_GETITEMCOUNT, 0, 0));
    m_filling = true;
    for (int row = 0; row < count; ++row) {
        ui::LVITEM state;
        // The mask limits the change to the selected bit; the focused row stays the focused one.
        state.stateMask = ui::LVIS_SELECTED;
        state.state = row >= first && row <= last ? ui::LVIS_SELECTED : 0;
        ui::SendMessage(m_list, ui::LVM_SETITEMSTATE, row, reinterpret_cast<ui::LPARAM>(&state));
    }
    m_filling = false;
    publish_selection();
}

bool search_window::on_list_input(ui::UINT msg, ui::WPARAM wparam) {
    if (msg == ui::WM_KEYDOWN && wparam == 'A' && ui::GetKeyState(ui::VK_CONTROL) < 0) {
        select_rows(0, static_cast<int>(ui::SendMessage(m_list, ui::LVM_GETITEMCOUNT, 0, 0)) - 1);
        return true;
    }
    // Shift+click ranges from the list's own mark.
    return false;
}

// Handles the keys of both controls: the ones the window uses end here with 0, and everything else
// goes on to the control's own procedure.
ui::LRESULT search_window::child_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                      ui::UINT_PTR, ui::DWORD_PTR self_data) {
    auto* self = reinterpret_cast<search_window*>(self_data);
    if (msg == ui::WM_KEYDOWN) {
        switch (wparam) {
        case ui::VK_TAB:
            // The two take turns: the box, then the list.
            ui::SetFocus(hwnd == self->m_query ? self->m_list : self->m_query);
            return 0;
        case ui::VK_RETURN:
            // Enter in the box searches at once instead of waiting for the timer; in the list it
            // sends the selected tracks to the playlist.
            if (hwnd == self->m_query)
                self->search();
            else
                self->send_to_playlist();
            return 0;
        case ui::VK_ESCAPE:
            // Posted rather than sent, so the window hides after this key has been dealt with, and
            // by the same path as its close button.
            ui::PostMessage(self->m_hwnd, ui::WM_CLOSE, 0, 0);
            return 0;
        default:
            break;
        }
    }
    if (hwnd == self->m_list && self->on_list_input(msg, wparam)) return 0;
    // A key-down handled above is still followed by its character message. Swallowing that keeps
    // the control from acting on Tab, Enter or Escape a second time.
    if (msg == ui::WM_CHAR && (wparam == '\t' || wparam == '\r' || wparam == 0x1B)) return 0;
    // The list's Ctrl+A was its select-all.
    if (msg == ui::WM_CHAR && wparam == 1 && hwnd == self->m_list) return 0;
    return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
}

ui::LRESULT search_window::proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (msg == ui::WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const ui::CREATESTRUCT*>(lparam);
        auto* self = static_cast<search_window*>(cs->lpCreateParams);
        // Messages arrive while CreateWindowEx is still running, and on_message works with m_hwnd,
        // so it is set here and not only from the return value.
        self->m_hwnd = hwnd;
        ui::SetWindowLongPtr(hwnd, ui::GWLP_USERDATA, reinterpret_cast<ui::LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<search_window*>(ui::GetWindowLongPtr(hwnd, ui::GWLP_USERDATA));
    // Covers messages sent before WM_NCCREATE and those that come after the destructor has cleared
    // the pointer.
    if (!self) return ui::DefWindowProc(hwnd, msg, wparam, lparam);
    return self->on_message(msg, wparam, lparam);
}

ui::LRESULT search_window::on_message(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    switch (msg) {
    case ui::WM_SIZE:
        lay_out();
        return 0;
    case ui::WM_TIMER:
        if (wparam == search_timer) search();
        return 0;
    case ui::WM_COMMAND:
        if (ui::LOWORD(wparam) == library_search_query_id && ui::HIWORD(wparam) == ui::EN_CHANGE) search_later();
        return 0;
    case ui::WM_NOTIFY: {
        const auto& header = *reinterpret_cast<const ui::NMHDR*>(lparam);
        if (header.hwndFrom != m_list) break;
        if (header.code == ui::LVN_ITEMCHANGED && !m_filling) {
            const auto& change = reinterpret_cast<const ui::NMLISTVIEW&>(header);
            // The exclusive or keeps only the bits that changed. When the focus moves to a row
            // that was already selected, the selected bit is equal on both sides and nothing is
            // published.
            if ((change.uChanged & ui::LVIF_STATE) && ((change.uNewState ^ change.uOldState) & ui::LVIS_SELECTED))
                publish_selection();
        } else if (header.code == ui::NM_DBLCLK) {
            send_to_playlist();
        }
        return 0;
    }
    case ui::WM_SETFOCUS:
        // When the window itself gets the focus it passes it on to the box, so the keyboard is
        // never left on the bare frame.
        ui::SetFocus(m_query);
        return 0;
    case ui::WM_CLOSE:
        // Closing only hides: the query and its results wait for the next
        // showing.
        ui::ShowWindow(m_hwnd, ui::SW_HIDE);
        // The keyboard goes back to the main window.
        if (ui::HWND owner = ui::GetWindow(m_hwnd, ui::GW_OWNER)) ui::SetForegroundWindow(owner);
        return 0;
    default:
        break;
    }
    return ui::DefWindowProc(m_hwnd, msg, wparam, lparam);
}

class search_service : public library_search_ui {
public:
    void show(const char* query) override { show_library_search(query, main_window()); }
};

constexpr GUID search_command = {0x7C1E55B2, 0x0D4A, 0x4F3E, {0xB8, 0x61, 0x2F, 0x95, 0xA3, 0x0C, 0x47, 0xD9}};

class search_commands : public mainmenu_commands {
public:
    uint32_t command_count() override { return 1; }
    GUID command_guid(uint32_t) override { return search_command; }
    void command_name(uint32_t, zcl::string_base& out) override { out.set_bounded("Search"); }
    bool command_description(uint32_t, zcl::string_base& out) override {
        out.set_bounded("Searches the media library.");
        return true;
    }
    GUID parent_group() override { return tlyn_shell::standard_groups::library; }
    uint32_t sort_priority() override { return 0; }
    bool command_display(uint32_t index, zcl::string_base& name, uint32_t& flags) override {
        command_name(index, name);
        flags = 0;
        return true;
    }
    // The menu starts afresh: the empty query clears the box, and an empty query finds nothing.
    void execute_command(uint32_t, service_ptr) override { show_library_search("", main_window()); }
};

service_factory_single_t<search_service, library_search_ui> g_search_service;
service_factory_single_t<search_commands, mainmenu_commands> g_search_commands;

} // namespace

// A null or empty query gives no tracks rather than the whole library. An exception raised for a
// query that cannot be read is left to the caller; search() turns it into an empty result.
metadb_handle_list_t library_search_results(const char* query, const metadb_handle_list_t& items) {
    metadb_handle_list_t out;
    if (!query || !*query) return out;
    search_filter::ptr filter = search_filter_manager_v2::get()->create_ex(
        query, {}, search_filter_manager_v2::flag_allow_sort | search_filter_manager_v2::flag_no_refresh);
    // The tracks' records as their handles hold them: the library's
    // tracks are all loaded.
    class handle_records : public metadb_io_callback_v2_data {
    public:
        explicit handle_records(const metadb_handle_list_t& list) : m_list(list) {}
        // The index counts within the list given to the constructor, so that must be the same list
        // that test_v4 is given. Only a reference is held, which is enough for this one call.
        metadb_v2_rec_t get(std::size_t index) override { return m_list[index]->get_record(); }

    private:
        const metadb_handle_list_t& m_list;
    } records(items);
    // The trailing parentheses set every flag to false, so a track the filter leaves unmarked
    // stays out.
    std::unique_ptr<bool[]> matched(new bool[items.get_count() + 1]());
    service_ptr_t<search_filter_v4> v4;
    tamberlyne_io::abort_callback_dummy abort;
    // The v4 test takes the records from the callback above; a filter without that interface is
    // given the handles alone.
    if (filter->service_query_t(v4))
        v4->test_v4(items, &records, matched.get(), abort);
    else
        filter->test_multi(items, matched.get());
    for (std::size_t i = 0; i < items.get_count(); ++i)
        if (matched[i]) out.add_item(items[i]);
    service_ptr_t<search_filter_v2> sorted;
    service_ptr_t<titleformat_object> script;
    int direction = 1;
    // Sorting happens only when the filter offers a sort script; otherwise the matches stay in the
    // order of items.
    if (filter->service_query_t(sorted) && sorted->get_sort_pattern(script, direction) && script.is_valid()) {
        const std::size_t count = out.get_count();
        // Each key is formatted once up front, because the sort compares the same track many
        // times.
        std::vector<std::string> keys(count);
        for (std::size_t i = 0; i < count; ++i) {
            zcl::stringLite key;
            out[i]->format_title(nullptr, key, script.get_ptr(), nullptr);
            keys[i] = key.c_str();
        }
        // Indexes are sorted instead of the tracks, so each key keeps belonging to its track
        // without moving either.
        std::vector<std::size_t> order(count);
        std::iota(order.begin(), order.end(), 0);
        // Stable both ways: tracks of equal keys keep the library's order.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const int c = zcl::compare_logical_utf8(keys[a].c_str(), keys[b].c_str());
            // Descending turns the comparison round instead of reversing the sorted list, which
            // would also reverse equal keys. Keys b, a, b come out as 0, 2, 1 when descending and
            // 1, 0, 2 when ascending.
            return direction < 0 ? c > 0 : c < 0;
        });
        metadb_handle_list_t ordered;
        for (const std::size_t k : order)
            ordered.add_item(out[k]);
        out = ordered;
    }
    return out;
}

// The owner counts only when the window is made; later calls reuse the window and its first owner.
// If the constructor throws, g_window stays null and the next call tries again.
void show_library_search(const char* query, ui::HWND owner) {
    if (!g_window) g_window = new search_window(owner);
    g_window->show(query);
}

// Also gives the handle of a hidden window, so a result that is not null does not mean the window
// is on screen.
ui::HWND library_search_window() {
    return g_window ? g_window->handle() : nullptr;
}

// Harmless when no window was made. The destructor still calls the library manager, so this has to
// run while that service is available.
void close_library_search() {
    delete g_window;
    g_window = nullptr;
}

} // namespace ui_std
