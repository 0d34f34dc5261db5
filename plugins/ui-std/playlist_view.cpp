/*
 * Shows the active playlist in a list view with columns the user chooses, and carries the list's
 * input back to the playlist manager. Manager notifications lead to refill, write_row or
 * read_states, which copy rows, selection and focus into the list; the list's own notifications
 * arrive in on_notify and go the other way. Both directions share m_reading, raised while one side
 * writes so that the echo from the other is ignored. m_columns and m_column_scripts run in
 * parallel, indexed by the list's sub-item numbers, and apply_columns rebuilds both together.
 */
#include "plugins/ui-std/playlist_view.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/utf8.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/custom_draw.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/menus/menu_bar.h"
#include "platform/ui/controls/views/header.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/exchange/data_object.h"
#include "platform/ui/core/exchange/drag_drop.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/exchange/global_memory.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "sdk/config/config_store.h"
#include "sdk/metadb/metadb.h"
#include "sdk/playlist/playlist_helpers.h"
#include "sdk/titleformat/titleformat_config.h"
#include "sdk/ui/contextmenu.h"
#include "sdk/ui/hmenu_target.h"
#include "sdk/ui/keyboard_shortcut.h"
#include "sdk/ui/menu_helpers.h"
#include "sdk/ui/ole_transfer.h"

namespace ui_std {

namespace {

// The events the base class is asked to deliver. A handler added to the view needs its flag here
// as well.
constexpr uint32_t view_events = playlist_flag_items_added | playlist_flag_items_reordered |
                                 playlist_flag_items_removed | playlist_flag_items_selection_change |
                                 playlist_flag_item_focus_change | playlist_flag_items_modified |
                                 playlist_flag_items_modified_fromplayback | playlist_flag_items_replaced |
                                 playlist_flag_item_ensure_visible | playlist_flag_playlist_activate |
                                 playlist_flag_playlists_removed | playlist_flag_playlist_renamed |
                                 playlist_flag_default_format_changed;

// Posted to the list after a header drag: the header takes its new order
// only once the drag's notification returns.
constexpr ui::UINT store_columns_message = ui::WM_APP + 0x31;
constexpr int new_column_width = 100;

// The store is absent in a bare test world; the view then keeps its set for
// the session.
tlyn::configStore::ptr config_store() {
    // Returns null instead of failing when there is no store, so callers test the pointer before
    // they use it.
    tlyn::configStore::ptr store;
    if (!std_api_try_get(store)) store.release();
    return store;
}

// The main menu's commands the list answers for its selection: Select all
// (Ctrl+A), Remove (Delete), Undo (Ctrl+Z) and the Selection popup of the
// Edit menu, whose items end the context menu.
constexpr GUID select_all_command = {
    0x03445FCC, 0x71D9, 0x4E01, {0xAE, 0x02, 0xA5, 0x57, 0xD3, 0x0B, 0x4C, 0xD7}};
constexpr GUID remove_command = {
    0xE0EEA319, 0xE282, 0x4E6C, {0x8B, 0x82, 0x4D, 0xFD, 0x42, 0xA1, 0xD4, 0xED}};
constexpr GUID undo_command = {
    0x29910B33, 0x79E9, 0x40DA, {0x99, 0x2B, 0x5A, 0x4A, 0xA4, 0x28, 0x1F, 0x78}};
constexpr GUID selection_group = {
    0x65FA047A, 0x1599, 0x4B9C, {0xB5, 0x3D, 0xC3, 0xFE, 0xB7, 0x16, 0x33, 0x9D}};
// The context menu's identifiers: the track commands' below, the Selection
// popup's from here on.
constexpr uint32_t selection_base = 0x8000;
// The popup's identifiers run from 0x8000 to 0x8FFF. context_menu tells the two kinds of command
// apart by comparing with selection_base.
constexpr uint32_t selection_count = 0x1000;

// The key code of a press: the virtual key with the modifiers held now.
uint32_t key_code(ui::UINT vk) {
    // The low byte holds the virtual key and the modifiers are added as flags. GetKeyState is
    // negative while a key is down, and it answers for the moment of the message being handled,
    // not for the keyboard as it is by now.
    uint32_t code = vk & 0xFF;
    if (ui::GetKeyState(ui::VK_SHIFT) < 0) code |= keyboard_key::shift;
    if (ui::GetKeyState(ui::VK_CONTROL) < 0) code |= keyboard_key::ctrl;
    if (ui::GetKeyState(ui::VK_MENU) < 0) code |= keyboard_key::alt;
    return code;
}

// The whole blocks the window layer's object offers, copied into the
// player's kind of object under the names the player reads them by.
data_object::ptr player_object_of(ui::IDataObject* data) {
    if (!data) return {};
    ui::IEnumFORMATETC* raw = nullptr;
    if (data->EnumFormatEtc(ui::DATADIR_GET, &raw) != ui::S_OK || !raw) return {};
    // The enumerator came with a reference of its own; attach takes that over without adding
    // another, so it is released on every way out.
    auto formats = ui::com_ptr<ui::IEnumFORMATETC>::attach(raw);
    service_ptr_t<data_object_store> out = new service_impl_t<data_object_store>();
    ui::FORMATETC format;
    ui::ULONG fetched = 0;
    while (formats->Next(1, &format, &fetched) == ui::S_OK && fetched == 1) {
        // Only entries that offer the full content, undivided, as a memory block are copied. tymed
        // is a set of bits, so an entry offering a stream as well as a block still passes.
        if (format.dwAspect != ui::DVASPECT_CONTENT || format.lindex != -1 ||
            !(format.tymed & ui::TYMED_HGLOBAL))
            continue;
        std::string name;
        if (format.cfFormat == ui::CF_HDROP) {
            name = data_format_file_list;
        } else if (format.cfFormat == ui::CF_UNICODETEXT) {
            name = data_format_unicode_text;
        } else {
            char text[256] = {};
            // The system's predefined formats have no registered name and the call returns 0 for
            // them. Apart from the two translated above they are left out.
            if (ui::GetClipboardFormatName(format.cfFormat, text, sizeof text) <= 0) continue;
            name = text;
        }
        ui::FORMATETC request = format;
        // The copy is narrowed to a memory block, so that a source offering several kinds does not
        // choose another one.
        request.tymed = ui::TYMED_HGLOBAL;
        ui::STGMEDIUM medium;
        // One format that cannot be fetched does not spoil the object; the remaining ones are
        // still tried.
        if (data->GetData(&request, &medium) != ui::S_OK) continue;
        if (medium.tymed == ui::TYMED_HGLOBAL)
            out->set_data(data_format(name), ui::global_bytes(medium.hGlobal));
        // Comes after the bytes have been handed over, and outside the test above, so a medium of
        // an unexpected kind is released too.
        ui::ReleaseStgMedium(&medium);
    }
    return out;
}

// Tracks dragged onto the list: the player's own objects are taken, as a
// copy, and land where they are dropped.
class track_drop_target final : public ui::ref_counted<track_drop_target, ui::IDropTarget> {
public:
    // Returns a raw pointer whose reference passes to the caller; the view's constructor takes it
    // with attach.
    static track_drop_target* create(std::function<bool(ui::IDataObject*, ui::POINTL)> drop) {
        auto* t = new track_drop_target();
        t->m_drop = std::move(drop);
        return t;
    }
    // The view is gone: nothing more lands.
    void forget() { m_drop = nullptr; }

    // Answers for the two interfaces it implements. COM asks that out be null on failure, and that
    // a pointer handed out carries a reference for its receiver, hence the AddRef.
    ui::HRESULT QueryInterface(ui::REFIID iid, void** out) override {
        if (!out) return ui::E_POINTER;
        if (!(iid == ui::IID_IUnknown) && !(iid == ui::IID_IDropTarget)) {
            *out = nullptr;
            return ui::E_NOINTERFACE;
        }
        AddRef();
        *out = static_cast<ui::IDropTarget*>(this);
        return ui::S_OK;
    }
    // Decides once, on entry, whether the dragged object can land, and keeps the answer in
    // m_effect for DragOver and Drop. Copying the object's blocks on each mouse move would be far
    // more work.
    ui::HRESULT DragEnter(ui::IDataObject* data, ui::DWORD, ui::POINTL, ui::DWORD* effect) override {
        m_effect = ui::DROPEFFECT_NONE;
        service_ptr_t<ole_transfer> transfer;
        const data_object::ptr object = player_object_of(data);
        uint32_t preferred = 0;
        bool native = false;
        // The order matters: transfer is filled by std_api_try_get and may be used only after that
        // succeeded, and object is dereferenced only once it is known to be valid. An empty
        // m_drop, as forget leaves it, refuses the drag.
        if (m_drop && object.is_valid() && std_api_try_get(transfer) &&
            transfer->check_dataobject(*object, preferred, native) == data_result::ok && native)
            m_effect = ui::DROPEFFECT_COPY;
        // On entry the value holds what the source allows. Masking it gives a copy where both
        // sides agree, and none for a source that allows only a move.
        if (effect) *effect &= m_effect;
        return ui::S_OK;
    }
    ui::HRESULT DragOver(ui::DWORD, ui::POINTL, ui::DWORD* effect) override {
        if (effect) *effect &= m_effect;
        return ui::S_OK;
    }
    ui::HRESULT DragLeave() override {
        m_effect = ui::DROPEFFECT_NONE;
        return ui::S_OK;
    }
    ui::HRESULT Drop(ui::IDataObject* data, ui::DWORD, ui::POINTL pt, ui::DWORD* effect) override {
        // The drop function runs only when the entry was accepted, and its result says whether
        // tracks were really inserted.
        const bool taken = (m_effect & ui::DROPEFFECT_COPY) && m_drop && m_drop(data, pt);
        m_effect = ui::DROPEFFECT_NONE;
        // The source learns what was done; a copy tells it to keep its own tracks.
        if (effect) *effect = taken ? ui::DROPEFFECT_COPY : ui::DROPEFFECT_NONE;
        return ui::S_OK;
    }

private:
    track_drop_target() = default;
    std::function<bool(ui::IDataObject*, ui::POINTL)> m_drop;
    ui::DWORD m_effect = ui::DROPEFFECT_NONE;
};

} // namespace

// Shared with the tab row. It answers false when the shortcut service or its second version is
// absent, so the key then goes on to its ordinary use.
bool offer_key_to_shortcuts(ui::UINT vk) {
    service_ptr_t<keyboard_shortcut_service> service;
    service_ptr_t<keyboard_shortcut_service_v2> v2;
    return std_api_try_get(service) && service->service_query_t(v2) && v2->process_key(key_code(vk));
}

playlist_view::playlist_view(ui::HWND parent, int id)
    : playlist_callback_impl_base(view_events), m_manager(playlist_manager::get()) {
    ui::register_controls();
    m_list = ui::CreateWindowEx(
        0, ui::WC_LISTVIEW, "",
        ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP | ui::LVS_REPORT | ui::LVS_SHOWSELALWAYS, 0, 0, 0, 0,
        parent, reinterpret_cast<ui::HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    // The first value is a mask: only the full-row bit is changed and the other extended styles
    // stay as they are.
    ui::SendMessage(m_list, ui::LVM_SETEXTENDEDLISTVIEWSTYLE, ui::LVS_EX_FULLROWSELECT,
                    ui::LVS_EX_FULLROWSELECT);
    // The header moves columns by drag.
    const ui::HWND head = header();
    // Added to the style the header already has, since setting GWL_STYLE replaces all of its bits.
    ui::SetWindowLongPtr(head, ui::GWL_STYLE, ui::GetWindowLongPtr(head, ui::GWL_STYLE) | ui::HDS_DRAGDROP);
    ui::SetWindowSubclass(m_list, list_proc, 0, reinterpret_cast<ui::DWORD_PTR>(this));

    m_selection = ui_selection_manager::get()->acquire_selection_holder();
    m_selection->set_playlist_selection_tracking();
    // Must be read before apply_columns, which looks each stored identifier up in it.
    m_available = available_columns();
    std::vector<shown_column> set = default_columns();
    if (auto store = config_store()) {
        // The default set stays in place when there is no store or when the stored text does not
        // decode.
        if (auto stored = decode_columns(store->getConfigStringText(playlist_columns_key))) set = *stored;
    }
    apply_columns(std::move(set));

    auto target = ui::com_ptr<track_drop_target>::attach(track_drop_target::create(
        [this](ui::IDataObject* data, ui::POINTL pt) { return drop_tracks(data, pt); }));
    // The target is kept only when registration succeeded, so the destructor revokes nothing that
    // was not registered.
    if (ui::RegisterDragDrop(m_list, target.get()) == ui::S_OK)
        m_drop_target = ui::com_ptr<ui::IDropTarget>(static_cast<ui::IDropTarget*>(target.get()));
}

playlist_view::~playlist_view() {
    if (m_drop_target) {
        // A drop that comes after the view, through a reference held
        // elsewhere, lands nowhere.
        static_cast<track_drop_target*>(m_drop_target.get())->forget();
        if (ui::IsWindow(m_list)) ui::RevokeDragDrop(m_list);
    }
    // Messages that reach the list after this point must not come to list_proc, which would use a
    // view already gone. A window destroyed earlier by its parent needs no removal.
    if (ui::IsWindow(m_list)) ui::RemoveWindowSubclass(m_list, list_proc, 0);
    if (m_bold) ui::DeleteObject(m_bold);
    m_selection.release();
}

// Inserts the dragged tracks into the active playlist. It returns false, with nothing inserted,
// when the object cannot be read, holds no track, or no playlist is active.
bool playlist_view::drop_tracks(ui::IDataObject* data, ui::POINTL screen) {
    service_ptr_t<ole_transfer> transfer;
    const data_object::ptr object = player_object_of(data);
    metadb_handle_list_t tracks;
    if (!object.is_valid() || !std_api_try_get(transfer) ||
        transfer->parse_tracks(*object, tracks) != data_result::ok || tracks.get_count() == 0)
        return false;
    const std::size_t active = m_manager->get_active_playlist();
    if (active == SIZE_MAX) return false;
    // Before the row under the point; after the last row elsewhere.
    ui::LVHITTESTINFO hit;
    hit.pt = ui::POINT{screen.x, screen.y};
    ui::ScreenToClient(m_list, &hit.pt);
    const auto row = ui::SendMessage(m_list, ui::LVM_HITTEST, 0, reinterpret_cast<ui::LPARAM>(&hit));
    const std::size_t count = m_manager->playlist_get_item_count(active);
    // The hit test gives -1 off the rows, which becomes the end of the playlist. With 10 entries,
    // a drop on row 3 inserts at 3 and pushes the old row 3 down; a drop below the last row
    // inserts at 10.
    const std::size_t at =
        row >= 0 && static_cast<std::size_t>(row) < count ? static_cast<std::size_t>(row) : count;
    // The empty range leaves the new entries unselected. SIZE_MAX is the manager's answer for an
    // insertion that did not take place.
    return m_manager->playlist_insert_items(active, at, tracks, zcl::bit_array_range(0, 0)) != SIZE_MAX;
}

// Splits at the first tab character: "Song\t3:45" gives "Song" and "3:45". Without a tab the whole
// text is the first part and the second stays empty; further tabs remain in the second part.
std::pair<std::string, std::string> playlist_view::columns(const std::string& formatted) {
    const size_t tab = formatted.find('\t');
    if (tab == std::string::npos) return {formatted, {}};
    return {formatted.substr(0, tab), formatted.substr(tab + 1)};
}

// The manager reports changes of other playlists too, while the list shows the active one, so the
// handlers ask this first.
bool playlist_view::is_active(std::size_t playlist) {
    return playlist == m_manager->get_active_playlist();
}

void playlist_view::refill() {
    // Clearing and filling the list can make it report item changes, and on_notify would write
    // those into the playlist as if the user had made them.
    m_reading = true;
    ui::SendMessage(m_list, ui::LVM_DELETEALLITEMS, 0, 0);
    const std::size_t active = m_manager->get_active_playlist();
    if (active != SIZE_MAX) {
        read_records(active);
        const std::size_t count = m_manager->playlist_get_item_count(active);
        for (std::size_t i = 0; i < count; ++i)
            write_row(active, i, true);
    }
    // m_reading is a plain flag, not a counter: read_states raises it for itself and leaves it
    // lowered, so it is called after this section and not inside it.
    m_reading = false;
    read_states();
    name_list();
}

void playlist_view::read_records(std::size_t playlist) {
    // The track database's records of every row in a few batched reads on
    // several threads, kept by the tracks: formatting the rows then reads
    // none, where each track's first formatting would read its own.
    service_ptr_t<metadb> base;
    service_ptr_t<metadb_v2> database;
    if (!std_api_try_get(base) || !base->service_query_t(database)) return;
    metadb_handle_list_t items;
    playlist_helpers::items_in_mask(*m_manager, playlist, items, zcl::bit_array_true());
    // The records handed to the callback are ignored; the query is made for what it leaves with
    // the tracks.
    struct kept final : metadb_query_multi_parallel_callback {
        void* prepare_context() override { return nullptr; }
        void on_record(std::size_t, const metadb_v2_rec_t&, void*) override {}
        void release_context(void*) override {}
    } records;
    database->queryMultiParallel(items, records);
}

// Gives the list the active playlist's name for screen readers. As refill ends here each time, a
// name equal to the last one returns early and costs no further call.
void playlist_view::name_list() {
    std::string name;
    zcl::stringLite text;
    const std::size_t active = m_manager->get_active_playlist();
    if (active != SIZE_MAX && m_manager->playlist_get_name(active, text)) name = text.c_str();
    if (name == m_name) return;
    ui::com_ptr<ui::IAccPropServices> props;
    if (ui::create_acc_prop_services(props.put()) != ui::S_OK) return;
    // Remembered only once the service is there, so a failure above is tried again at the next
    // refill.
    m_name = name;
    if (!name.empty()) {
        props->SetHwndPropStr(m_list, static_cast<ui::DWORD>(ui::OBJID_CLIENT), ui::CHILDID_SELF,
                              ui::PROPID_ACC_NAME, name.c_str());
        return;
    }
    // With no name to give, the override is taken off and the change is announced.
    props->ClearHwndProps(m_list, static_cast<ui::DWORD>(ui::OBJID_CLIENT), ui::CHILDID_SELF, &ui::PROPID_ACC_NAME,
                          1);
    ui::NotifyWinEvent(ui::EVENT_OBJECT_NAMECHANGE, m_list, ui::OBJID_CLIENT, ui::CHILDID_SELF);
}

// Formats one row into all shown columns, either making the row or overwriting it. With insert,
// rows must come in rising order, because each is inserted at the index it is given. Without any
// column no row is made.
void playlist_view::write_row(std::size_t playlist, std::size_t row, bool insert) {
    // Compiled on first need and then kept; once m_script is empty again, the next row written
    // compiles the pattern anew.
    if (!m_script.is_valid()) titleformat_config_get_compiled(titleformat_patterns::playlist, m_script);
    std::pair<std::string, std::string> pattern;
    bool formatted_pattern = false;
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        std::string text;
        // An empty script marks a column that takes its text from the playlist pattern instead of
        // a format of its own.
        if (m_column_scripts[c].is_valid()) {
            zcl::stringLite out;
            m_manager->playlist_item_format_title(playlist, row, out, m_column_scripts[c], nullptr, nullptr,
                                                  0);
            text = out.c_str();
        } else {
            // The pattern columns share one formatting of the row.
            if (!formatted_pattern) {
                zcl::stringLite out;
                m_manager->playlist_item_format_title(playlist, row, out, m_script, nullptr, nullptr, 0);
                pattern = columns(out.c_str());
                formatted_pattern = true;
            }
            // The length column shows what follows the tab in the pattern's output; another column
            // without a script shows what precedes it.
            text = m_columns[c].id == pattern_length_column ? pattern.second : pattern.first;
        }
        ui::LVITEM item;
        item.iItem = static_cast<int>(row);
        item.iSubItem = static_cast<int>(c);
        item.pszText = text.data();
        // The first column has to create the row: setting a text needs an existing row, and the
        // further columns then fill that one.
        if (insert && c == 0) {
            item.mask = ui::LVIF_TEXT;
            ui::SendMessage(m_list, ui::LVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
        } else {
            ui::SendMessage(m_list, ui::LVM_SETITEMTEXT, row, reinterpret_cast<ui::LPARAM>(&item));
        }
    }
}

ui::HWND playlist_view::header() const {
    return reinterpret_cast<ui::HWND>(ui::SendMessage(m_list, ui::LVM_GETHEADER, 0, 0));
}

void playlist_view::apply_columns(std::vector<shown_column> set) {
    // Deletes the first column again and again until the list reports that none is left.
    while (ui::SendMessage(m_list, ui::LVM_DELETECOLUMN, 0, 0)) {
    }
    m_columns.clear();
    m_column_scripts.clear();
    m_absent.clear();
    // The remembered sort is an index into the old columns and would point at the wrong one in the
    // new set.
    m_sorted = -1;
    auto compiler = titleformat_compiler::get();
    for (const shown_column& s : set) {
        const column_def* def = find_column(m_available, s.id);
        if (!def) {
            // A column nobody provides at present is set aside, not dropped; store_columns writes
            // it back, so its width and identifier survive until its provider returns.
            m_absent.push_back(s);
            continue;
        }
        ui::LVCOLUMN column;
        column.mask = ui::LVCF_TEXT | ui::LVCF_WIDTH | ui::LVCF_FMT | ui::LVCF_SUBITEM;
        column.fmt = def->right_aligned ? ui::LVCFMT_RIGHT : ui::LVCFMT_LEFT;
        column.cx = s.width;
        // Counts the columns really made, not the place in set. For A, an absent B and C, C gets
        // sub-item 1, which is also its index in m_columns; write_row, sort_by and shown_columns
        // rely on the two being equal.
        column.iSubItem = static_cast<int>(m_columns.size());
        column.pszText = const_cast<char*>(def->name.c_str());
        ui::SendMessage(m_list, ui::LVM_INSERTCOLUMN, m_columns.size(),
                        reinterpret_cast<ui::LPARAM>(&column));
        service_ptr_t<titleformat_object> script;
        // An empty display format leaves the script null, which write_row reads as a pattern
        // column.
        if (!def->display.empty()) compiler->compile(script, def->display.c_str());
        m_columns.push_back(*def);
        m_column_scripts.push_back(script);
    }
    // The rows were written for the old columns, so they are all made again.
    refill();
}

// Returns the columns as the user sees them, from left to right, with their present widths. The
// order array holds sub-item numbers by visual place: after the second of two columns is dragged
// to the front it reads 1, 0, and the second is listed first.
std::vector<shown_column> playlist_view::shown_columns() const {
    // Starts as 0, 1, 2 and so on, so that the order of creation remains if the list does not fill
    // it.
    std::vector<int> order(m_columns.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    if (!order.empty())
        ui::SendMessage(m_list, ui::LVM_GETCOLUMNORDERARRAY, order.size(),
                        reinterpret_cast<ui::LPARAM>(order.data()));
    std::vector<shown_column> out;
    for (const int sub : order) {
        // Numbers without an entry in m_columns are passed over instead of being used as an index.
        if (sub < 0 || static_cast<std::size_t>(sub) >= m_columns.size()) continue;
        const auto width = static_cast<int>(ui::SendMessage(m_list, ui::LVM_GETCOLUMNWIDTH, sub, 0));
        out.push_back({m_columns[static_cast<std::size_t>(sub)].id, width});
    }
    return out;
}

void playlist_view::store_columns() const {
    auto store = config_store();
    if (!store.is_valid()) return;
    std::vector<shown_column> set = shown_columns();
    // The absent columns have no visual place, so they go to the end; one whose provider returns
    // therefore appears after the others.
    set.insert(set.end(), m_absent.begin(), m_absent.end());
    // No column shown at all is stored as the default's absence.
    if (set.empty()) {
        store->deleteConfigString(playlist_columns_key);
        return;
    }
    store->setConfigString(playlist_columns_key, encode_columns(set).c_str());
}

void playlist_view::column_menu(ui::POINT screen) {
    const ui::HWND head = header();
    if (screen.x == -1 && screen.y == -1) {
        ui::RECT r{};
        ui::GetWindowRect(head, &r);
        screen = ui::POINT{r.left, r.bottom};
    }
    // Providers may have come since the start.
    m_available = available_columns();
    // Starts from what the list shows and not from m_columns, so dragged positions and changed
    // widths are carried through the rebuild below.
    const std::vector<shown_column> shown = shown_columns();
    ui::HMENU menu = ui::CreatePopupMenu();
    for (std::size_t i = 0; i < m_available.size(); ++i) {
        bool on = false;
        for (const shown_column& s : shown)
            on = on || s.id == m_available[i].id;
        // Identifiers are the index plus one, which keeps 0 free for a menu closed without a
        // choice.
        ui::AppendMenu(menu, ui::MF_STRING | (on ? ui::MF_CHECKED : 0), i + 1, m_available[i].name.c_str());
    }
    const auto chosen =
        static_cast<std::size_t>(ui::TrackPopupMenu(menu, ui::TPM_RETURNCMD | ui::TPM_RIGHTBUTTON, screen.x,
                                                    screen.y, 0, ui::GetParent(m_list), nullptr));
    ui::DestroyMenu(menu);
    if (chosen == 0 || chosen > m_available.size()) return;
    const std::string& id = m_available[chosen - 1].id;
    std::vector<shown_column> set = shown;
    const auto found =
        std::find_if(set.begin(), set.end(), [&](const shown_column& s) { return s.id == id; });
    if (found != set.end())
        set.erase(found);
    else
        set.push_back({id, new_column_width});
    // Copied into set before apply_columns clears m_absent; otherwise toggling one column would
    // lose the absent ones.
    set.insert(set.end(), m_absent.begin(), m_absent.end());
    apply_columns(set);
    // Comes after the rebuild, because store_columns reads the order and the widths back from the
    // list.
    store_columns();
}

void playlist_view::sort_by(int sub_item) {
    const std::size_t active = m_manager->get_active_playlist();
    if (active == SIZE_MAX || sub_item < 0 || static_cast<std::size_t>(sub_item) >= m_columns.size()) return;
    // A second click on the same column turns the order round and a third turns it back; a click
    // on another column starts ascending.
    const bool reverse = sub_item == m_sorted && !m_descending;
    service_ptr_t<titleformat_object> script;
    titleformat_compiler::get()->compile(script, m_columns[static_cast<std::size_t>(sub_item)].sort.c_str());
    const std::size_t count = m_manager->playlist_get_item_count(active);
    // Each entry's sort key is formatted once, up front, because the sort compares an entry many
    // times.
    std::vector<std::string> keys(count);
    for (std::size_t i = 0; i < count; ++i) {
        zcl::stringLite key;
        m_manager->playlist_item_format_title(active, i, key, script, nullptr, nullptr, 0);
        keys[i] = key.c_str();
    }
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i)
        order[i] = i;
    // Stable both ways: entries of equal keys keep their playlist order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int c = zcl::compare_logical_utf8(keys[a].c_str(), keys[b].c_str());
        // The comparison is turned round, not the finished list. Keys b, a, b give 1, 0, 2
        // ascending and 0, 2, 1 descending, whereas reversing the first result would swap the two
        // equal entries.
        return reverse ? c > 0 : c < 0;
    });
    // The sort is undone as the menu's sorts are.
    m_manager->playlist_undo_backup(active);
    // When the playlist refuses the new order, the remembered sort stays as it was and the next
    // click asks for the same direction again.
    if (!m_manager->playlist_reorder_items(active, order.data(), count)) return;
    // Set after the reorder has gone through. The refill its notification causes does not touch
    // these two; only a change of the columns resets the sort.
    m_sorted = sub_item;
    m_descending = reverse;
}

// Copies the playlist's selection and focus into the existing rows, leaving their texts alone. It
// is the whole answer to a selection or focus change and the last part of a refill.
void playlist_view::read_states() {
    const std::size_t active = m_manager->get_active_playlist();
    if (active == SIZE_MAX) return;
    // One walk of the playlist: asking entry by entry would walk it per row.
    struct selection_reader : playlist_enum_callback {
        std::vector<bool> selected;
        bool on_item(std::size_t, const metadb_handle_ptr&, bool is_selected) override {
            selected.push_back(is_selected);
            return true;
        }
    } reader;
    m_manager->playlist_enum_items(active, reader, zcl::bit_array_true());
    // SIZE_MAX, for no focus, equals no row index, so every row then loses the focus state.
    const std::size_t focus = m_manager->playlist_get_focus_item(active);
    m_reading = true;
    for (std::size_t i = 0; i < reader.selected.size(); ++i) {
        ui::LVITEM state;
        // Both bits are in the mask, so a row that is no longer selected or focused is cleared as
        // well as the others being set.
        state.stateMask = ui::LVIS_SELECTED | ui::LVIS_FOCUSED;
        state.state = (reader.selected[i] ? ui::LVIS_SELECTED : 0) | (i == focus ? ui::LVIS_FOCUSED : 0);
        ui::SendMessage(m_list, ui::LVM_SETITEMSTATE, i, reinterpret_cast<ui::LPARAM>(&state));
    }
    m_reading = false;
}

void playlist_view::on_items_added(std::size_t playlist, std::size_t, const metadb_handle_list_t&,
                                   const zcl::bit_array&) {
    // The new entries shift the rows behind them, so the whole list is made again.
    if (is_active(playlist)) refill();
}

void playlist_view::on_items_reordered(std::size_t playlist, const std::size_t*, std::size_t) {
    if (is_active(playlist)) refill();
}

void playlist_view::on_items_removed(std::size_t playlist, const zcl::bit_array&, std::size_t, std::size_t) {
    if (is_active(playlist)) refill();
}

void playlist_view::on_items_selection_change(std::size_t playlist, const zcl::bit_array&,
                                              const zcl::bit_array&) {
    // While m_reading is raised the change came from this list through on_notify, and the rows
    // already show it.
    if (is_active(playlist) && !m_reading) read_states();
}

void playlist_view::on_item_focus_change(std::size_t playlist, std::size_t, std::size_t) {
    if (is_active(playlist) && !m_reading) read_states();
}

void playlist_view::on_items_modified(std::size_t playlist, const zcl::bit_array& mask) {
    if (!is_active(playlist)) return;
    // A tag change formats only the rows it touched.
    const std::size_t count = m_manager->playlist_get_item_count(playlist);
    // Walks the marked rows: a search that finds nothing stops at its limit. With 5 rows of which
    // 1 and 3 are marked, the searches give 1, then 3, then 5, which ends the loop.
    for (std::size_t i = mask.find(true, 0, static_cast<zcl::t_ssize>(count)); i < count;
         i = mask.find(true, i + 1, static_cast<zcl::t_ssize>(count - i - 1)))
        write_row(playlist, i, false);
}

void playlist_view::on_items_modified_fromplayback(std::size_t playlist, const zcl::bit_array& mask,
                                                   uint32_t) {
    if (!is_active(playlist)) return;
    // The playing entry came or went: its row is drawn again with or
    // without the mark.
    const auto count = static_cast<std::size_t>(ui::SendMessage(m_list, ui::LVM_GETITEMCOUNT, 0, 0));
    for (std::size_t i = mask.find(true, 0, static_cast<zcl::t_ssize>(count)); i < count;
         i = mask.find(true, i + 1, static_cast<zcl::t_ssize>(count - i - 1))) {
        ui::RECT r{};
        if (ui::SendMessage(m_list, ui::LVM_GETITEMRECT, i, reinterpret_cast<ui::LPARAM>(&r)))
            ui::InvalidateRect(m_list, &r, ui::FALSE);
    }
}

// Called for the stages of a paint. The stage before painting finds the playing row once and asks
// for item stages only when there is one; the stage before an item changes colour and font; the
// stage after it puts the font back.
ui::LRESULT playlist_view::custom_draw(ui::NMLVCUSTOMDRAW& draw) {
    if (draw.nmcd.dwDrawStage == ui::CDDS_PREPAINT) {
        std::size_t playlist = SIZE_MAX;
        m_playing_row = SIZE_MAX;
        // The location may lie in another playlist, and the row number is then of no use here, so
        // it is reset.
        if (!m_manager->get_playing_item_location(&playlist, &m_playing_row) || !is_active(playlist))
            m_playing_row = SIZE_MAX;
        return m_playing_row == SIZE_MAX ? ui::CDRF_DODEFAULT : ui::CDRF_NOTIFYITEMDRAW;
    }
    if (draw.nmcd.dwDrawStage == ui::CDDS_ITEMPREPAINT && draw.nmcd.dwItemSpec == m_playing_row) {
        // The playing row: bold, and in the link colour where it is not
        // drawn highlighted.
        if (!m_bold) {
            auto base = reinterpret_cast<ui::HFONT>(ui::SendMessage(m_list, ui::WM_GETFONT, 0, 0));
            if (!base) base = static_cast<ui::HFONT>(ui::GetStockObject(ui::DEFAULT_GUI_FONT));
            ui::LOGFONT lf{};
            if (base && ui::GetObject(base, sizeof lf, &lf)) {
                lf.lfWeight = ui::FW_BOLD;
                m_bold = ui::CreateFontIndirect(&lf);
            }
        }
        if (!(draw.nmcd.uItemState & ui::CDIS_SELECTED)) draw.clrText = ui::GetSysColor(ui::COLOR_HOTLIGHT);
        // Without a bold font nothing was selected, so no stage after the item is asked for; the
        // colour has been set already.
        if (!m_bold) return ui::CDRF_DODEFAULT;
        // The old font is remembered because the same drawing context goes on to the following
        // rows, which must not turn bold.
        m_font_before = ui::SelectObject(draw.nmcd.hdc, m_bold);
        // One flag tells the list that the font was changed, the other brings the stage after the
        // item in which it is restored.
        return ui::CDRF_NEWFONT | ui::CDRF_NOTIFYPOSTPAINT;
    }
    if (draw.nmcd.dwDrawStage == ui::CDDS_ITEMPOSTPAINT && m_font_before) {
        ui::SelectObject(draw.nmcd.hdc, m_font_before);
        m_font_before = nullptr;
    }
    return ui::CDRF_DODEFAULT;
}

void playlist_view::on_items_replaced(std::size_t playlist, const zcl::bit_array&,
                                      const zcl::list_base_const_t<playlist_item_replacement>&) {
    if (is_active(playlist)) refill();
}

void playlist_view::on_item_ensure_visible(std::size_t playlist, std::size_t item) {
    // FALSE means that a row in partial view does not count as visible; the list scrolls until it
    // is wholly shown.
    if (is_active(playlist)) ui::SendMessage(m_list, ui::LVM_ENSUREVISIBLE, item, ui::FALSE);
}

// Sets the focus in the playlist, not in the list: the row takes the focus state through
// on_item_focus_change. A row beyond the playlist, or no active playlist, changes nothing.
void playlist_view::focus_row(std::size_t row) {
    const std::size_t active = m_manager->get_active_playlist();
    if (active == SIZE_MAX || row >= m_manager->playlist_get_item_count(active)) return;
    m_manager->playlist_set_focus_item(active, row);
    ui::SendMessage(m_list, ui::LVM_ENSUREVISIBLE, row, ui::FALSE);
}

bool playlist_view::on_notify(const ui::NMHDR& header, ui::LRESULT& result) {
    // The second test matters when the list has no header: a null sender would then equal the null
    // header.
    if (header.hwndFrom == this->header() && header.hwndFrom) {
        result = 0;
        if (header.code == ui::HDN_ITEMCHANGED) {
            store_columns();
            return true;
        }
        if (header.code == ui::HDN_ENDDRAG) {
            // The 0 in result lets the header place the dragged column itself, which happens after
            // this returns; the posted message stores the order once that is done.
            ui::PostMessage(m_list, store_columns_message, 0, 0);
            return true;
        }
        return false;
    }
    if (header.hwndFrom != m_list) return false;
    result = 0;
    switch (header.code) {
    case ui::LVN_COLUMNCLICK:
        sort_by(reinterpret_cast<const ui::NMLISTVIEW&>(header).iSubItem);
        return true;
    case ui::LVN_ITEMCHANGED: {
        // The change was written by refill or read_states, so the playlist has it already.
        if (m_reading) return true;
        const auto& change = reinterpret_cast<const ui::NMLISTVIEW&>(header);
        const std::size_t active = m_manager->get_active_playlist();
        if (active == SIZE_MAX || change.iItem < 0 || !(change.uChanged & ui::LVIF_STATE)) return true;
        const auto row = static_cast<std::size_t>(change.iItem);
        // The manager's notifications for the two calls below come back into this view, and with
        // the flag raised they do not make it read all the states again.
        m_reading = true;
        // The first mask names the row concerned and the second its new state. Deselecting row 4
        // passes 4 and then SIZE_MAX, which matches no row, so 4 ends unselected.
        if ((change.uNewState ^ change.uOldState) & ui::LVIS_SELECTED)
            m_manager->playlist_set_selection(
                active, zcl::bit_array_one(row),
                zcl::bit_array_one(change.uNewState & ui::LVIS_SELECTED ? row : SIZE_MAX));
        // Only gaining the focus is passed on; the row that loses it needs no call of its own.
        if ((change.uNewState & ui::LVIS_FOCUSED) && !(change.uOldState & ui::LVIS_FOCUSED))
            m_manager->playlist_set_focus_item(active, row);
        m_reading = false;
        return true;
    }
    case ui::NM_CUSTOMDRAW:
        result = custom_draw(*reinterpret_cast<ui::NMLVCUSTOMDRAW*>(const_cast<ui::NMHDR*>(&header)));
        return true;
    case ui::NM_DBLCLK:
        // A double click beside the rows brings -1, which play ignores.
        play(reinterpret_cast<const ui::NMITEMACTIVATE&>(header).iItem);
        return true;
    default:
        return false;
    }
}

// Runs the playlist's default action for the row. The action belongs to the manager's second
// version; without it nothing happens.
void playlist_view::play(int row) {
    const std::size_t active = m_manager->get_active_playlist();
    if (row < 0 || active == SIZE_MAX) return;
    service_ptr_t<playlist_manager_v2> v2;
    if (m_manager->service_query_t(v2))
        v2->playlist_execute_default_action(active, static_cast<std::size_t>(row));
}

void playlist_view::context_menu(ui::POINT screen) {
    const std::size_t active = m_manager->get_active_playlist();
    if (active == SIZE_MAX) return;
    metadb_handle_list_t selected;
    playlist_helpers::items_selected(*m_manager, active, selected);
    // The commands work on selected tracks, so without a selection no menu opens.
    if (selected.get_count() == 0) return;
    if (screen.x == -1 && screen.y == -1) {
        ui::RECT r{};
        const std::size_t focus = m_manager->playlist_get_focus_item(active);
        // From the keyboard the menu opens below the focused row, or below the first one when none
        // has the focus.
        ui::SendMessage(m_list, ui::LVM_GETITEMRECT, focus == SIZE_MAX ? 0 : focus,
                        reinterpret_cast<ui::LPARAM>(&r));
        screen = ui::POINT{r.left, r.bottom};
        ui::ClientToScreen(m_list, &screen);
    }
    service_ptr_t<contextmenu_builder> builder = contextmenu_builder::g_create();
    builder->init_for_active_playlist(contextmenu_build_flags::show_shortcuts);
    built_menu_node* root = builder->root_node();
    // Leaves before a menu is made, so there is nothing to destroy.
    if (!root) return;
    ui::HMENU menu = ui::CreatePopupMenu();
    // Identifiers are the command's plus one: 0 is a menu closed without a choice.
    append_built_menu(menu, *root, 1);
    // After the tracks' own commands, the Edit menu's for the selection.
    if (ui::GetMenuItemCount(menu) > 0) ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
    service_ptr_t<mainmenu_builder> edit = mainmenu_builder::g_create();
    edit->set_root(selection_group);
    hmenu_target target(menu);
    edit->build_menu(&target, selection_base, selection_count, mainmenu_build_flags::show_shortcuts);
    const auto chosen =
        static_cast<uint32_t>(ui::TrackPopupMenu(menu, ui::TPM_RETURNCMD | ui::TPM_RIGHTBUTTON, screen.x,
                                                 screen.y, 0, ui::GetParent(m_list), nullptr));
    // The menu is finished with before a command runs; the two builders still hold what the
    // identifiers stand for.
    ui::DestroyMenu(menu);
    if (chosen == 0) return;
    // Identifiers are turned back into commands here: 0x8003 is command 3 of the Selection popup,
    // and 5 is node 4 of the track commands.
    if (chosen >= selection_base) {
        edit->execute_command(chosen - selection_base, service_ptr());
        return;
    }
    if (built_menu_node* node = builder->node_by_id(chosen - 1)) node->execute();
}

// Returns true for a key it used, which list_proc then keeps from the list. The user's shortcuts
// come first, so one set on Ctrl+A or Delete wins over the fixed meaning below.
bool playlist_view::on_key(ui::UINT vk) {
    if (offer_key_to_shortcuts(vk)) return true;
    // Shift+F10 is left alone, since the system opens the context menu with it.
    if (vk == ui::VK_F10 && ui::GetKeyState(ui::VK_SHIFT) >= 0) {
        // F10 enters the main window's menu bar at its first item.
        ui::menu_bar_open(ui::GetParent(m_list), 0);
        return true;
    }
    // The edit keys of a list, as the Edit menu's commands: they follow the
    // playlist's locks and keep an undo point as the menu does.
    const bool shift = ui::GetKeyState(ui::VK_SHIFT) < 0;
    const bool ctrl = ui::GetKeyState(ui::VK_CONTROL) < 0;
    const bool alt = ui::GetKeyState(ui::VK_MENU) < 0;
    // Letter keys have the code of their capital letter. Alt must be up because AltGr arrives as
    // Ctrl and Alt together and is used for typing characters.
    if (vk == 'A' && ctrl && !shift && !alt) {
        run_main_command(select_all_command);
        return true;
    }
    if (vk == 'Z' && ctrl && !shift && !alt) {
        run_main_command(undo_command);
        return true;
    }
    if (vk == ui::VK_DELETE && !ctrl && !shift && !alt) {
        run_main_command(remove_command);
        return true;
    }
    // Enter plays the focused entry and counts as used even when nothing has the focus.
    if (vk == ui::VK_RETURN) {
        const std::size_t active = m_manager->get_active_playlist();
        if (active != SIZE_MAX) {
            const std::size_t focus = m_manager->playlist_get_focus_item(active);
            if (focus != SIZE_MAX) play(static_cast<int>(focus));
        }
        return true;
    }
    return false;
}

// Sees the list's messages before the list does. The order of the steps is the order of
// precedence: the view's own message, the character of a used chord, the menu bar, the keys of
// on_key and finally the list.
ui::LRESULT playlist_view::list_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                     ui::UINT_PTR, ui::DWORD_PTR self) {
    auto* view = reinterpret_cast<playlist_view*>(self);
    const ui::HWND frame = ui::GetParent(hwnd);
    if (msg == store_columns_message) {
        view->store_columns();
        return 0;
    }
    // Has to come before the menu bar's turn, which would otherwise look at the character.
    if (msg == ui::WM_SYSCHAR && view->m_key_taken) {
        // The character of an Alt chord a shortcut ran: no access key.
        view->m_key_taken = false;
        return 0;
    }
    // The menu bar first: Alt, its access keys and, while the keyboard is in
    // the bar, every key. A press in the list takes the keyboard out of it.
    if (ui::menu_bar_key(frame, msg, wparam)) return 0;
    // The press is not used up here; it goes on to the list and selects as usual.
    if (msg == ui::WM_LBUTTONDOWN || msg == ui::WM_RBUTTONDOWN) ui::menu_bar_leave(frame);
    if (msg == ui::WM_KEYDOWN || msg == ui::WM_SYSKEYDOWN) {
        // Assigned anew on every key press, so a mark left by an earlier chord that brought no
        // character does not last beyond the next key.
        view->m_key_taken = view->on_key(static_cast<ui::UINT>(wparam));
        if (view->m_key_taken) return 0;
    }
    return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
}

} // namespace ui_std
