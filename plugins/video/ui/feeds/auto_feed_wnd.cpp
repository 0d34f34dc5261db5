/*
 * Lists the feeds of auto-updated playlists in a modeless window and opens two modal boxes from
 * it, one to change a feed's interval and one to read its statistics. The dialog procedure finds
 * its Window record in DWLP_USER and hands it to the helpers. Data comes in once a second, when a
 * timer compares the manager's storages with the Row copies that the list items point to. Edits go
 * the other way: a handler changes the Row first, then the playlist's rows are written back
 * together as one storage. Modal boxes and menus run their own message loop, in which that timer
 * can delete rows or the window can close, so row pointers must not be used across them.
 */
#include "plugins/video/ui/feeds/auto_feed_wnd.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/views/header.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "plugins/video/core/cfgex_legacy.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/release_hosts.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/ui/message_box.h"
#include "plugins/video/core/ui/window_helpers.h"
#include "plugins/video/feeds/auto/duration_text.h"
#include "plugins/video/feeds/auto/storage.h"
#include "plugins/video/feeds/playlist_ids.h"
#include "plugins/video/feeds/settings/page_settings.h"
#include "plugins/video/inet/ui/dialog_helpers.h"
#include "plugins/video/inet/ui/window_size_store.h"
#include "plugins/video/sdk/ui/window_placement.h"
#include "plugins/video/sdk/window_records.h"
#include "plugins/video/ui/menus/context_menu.h"
#include "sdk/net/web_address_opener.h"
#include "sdk/playlist/playlist.h"
#include "sdk/playlist/playlist_helpers.h"
#include "sdk/service/core_api.h"
#include "sdk/service/initquit.h"
#include "sdk/threads/message_loop.h"
#include "sdk/ui/modal_dialog.h"

namespace auto_feed {

namespace {

// {B0EABA3E-0A40-48F0-90C5-D461C0912DEE}
cfg_var_legacy::cfg_bool
    g_open({0xB0EABA3E, 0x0A40, 0x48F0, {0x90, 0xC5, 0xD4, 0x61, 0xC0, 0x91, 0x2D, 0xEE}}, false);
// {31F3A12E-C14F-40C7-9395-B43E374AD179}
page_settings::cfg_window_placement g_position(GUID{
    0x31F3A12E, 0xC14F, 0x40C7, {0x93, 0x95, 0xB4, 0x3E, 0x37, 0x4A, 0xD1, 0x79}});
// {6D02336C-6E64-4259-B4C1-94798FF032C9}
deridod_sdk::cfg_window_size
    g_stats_size({0x6D02336C, 0x6E64, 0x4259, {0xB4, 0xC1, 0x94, 0x79, 0x8F, 0xF0, 0x32, 0xC9}});

// Posted by the window to itself, so that it is destroyed from a fresh message and not inside the
// handler that asked for the close.
constexpr ui::UINT kCloseLater = ui::WM_APP + 1;
// The number of columns doubles as the record of the current mode: five with the Destination
// column in front, four without it. Code that addresses a column has to ask for the count first.
constexpr int kGroupedColumns = 4;
constexpr int kUngroupedColumns = 5;
// The "Copy" submenu's commands are numbered from here.
constexpr uint32_t kFirstCopyCommand = 10;

// One row: the feed's destination and a copy of its stored entry.
struct Row {
    // The playlist's id, which also serves as the id of the row's group in the list.
    int32_t id = 0;
    std::string name;
    Info info;
};

// State of one open window. ShowAutoFeedWnd allocates it, the dialog carries the pointer in
// DWLP_USER, and WM_NCDESTROY deletes it.
struct Window {
    ui::HWND list = nullptr;
    // Held by unique_ptr because the list items store the raw addresses, which must not move when
    // the vector grows.
    std::vector<std::unique_ptr<Row>> rows;              // the records the list's rows point to
    // Mirrors the list's groups at the same indexes, so that removed and renamed playlists can be
    // recognised by comparison.
    std::vector<std::pair<int32_t, std::string>> groups; // the list's groups, in order
    // The list reports a changed check box while the setting call is still running; this flag lets
    // on_check tell fill's changes from the user's.
    bool updating = false;                               // the window itself sets a check box
};

// At most one window exists. The handle is assigned only after creation has returned, so code
// running during WM_INITDIALOG must use the handle it is given.
ui::HWND g_window = nullptr;

// The plug-in's help page on auto-updated playlists, at a section or at
// its top.
void open_help(ui::HWND parent, const char* section) {
    const std::string address =
        std::string(extbin::kMakerSiteRoot) + "/help/auto_updated_playlists/" + section;
    service_ptr_t<web_address_opener> opener;
    if (!std_api_try_get(opener)) {
        util::log::Logger(util::log::Severity::error)
            << kLogPrefix << "no web address opener for the help page";
        return;
    }
    opener->open(ui::detail::to_handle(parent), address.c_str());
}

// F1 and the caption's help button.
bool is_help(ui::UINT msg, ui::WPARAM wparam) {
    // The system uses the low four bits of a WM_SYSCOMMAND parameter itself, so they are masked
    // off before the comparison.
    return msg == ui::WM_HELP || (msg == ui::WM_SYSCOMMAND && (wparam & 0xFFF0) == ui::SC_CONTEXTHELP);
}

Window* window_of(ui::HWND dialog) {
    // Null until WM_INITDIALOG has stored the pointer and again from WM_NCDESTROY on. Messages
    // such as WM_SIZE can arrive before that, so callers test the result.
    return reinterpret_cast<Window*>(ui::GetWindowLongPtr(dialog, ui::DWLP_USER));
}

bool local_day(int64_t time, std::tm& out) {
    const auto t = static_cast<std::time_t>(time);
    // False when the time cannot be expressed as a calendar date; out must not be read then.
    return ::localtime_r(&t, &out) != nullptr;
}

bool same_fields(const Info& a, const Info& b) {
    // The statistics are not part of the comparison. A run that changes last_run as well still
    // brings them along, since refresh then copies the whole Info.
    return a.enabled() == b.enabled() && a.url() == b.url() && a.top_url() == b.top_url() &&
           a.title() == b.title() && a.last_run() == b.last_run() && a.next_run() == b.next_run() &&
           a.interval() == b.interval();
}

int column_count(const Window& w) {
    return static_cast<int>(
        ui::SendMessage(reinterpret_cast<ui::HWND>(ui::SendMessage(w.list, ui::LVM_GETHEADER, 0, 0)),
                        ui::HDM_GETITEMCOUNT, 0, 0));
}

int row_count(const Window& w) {
    return static_cast<int>(ui::SendMessage(w.list, ui::LVM_GETITEMCOUNT, 0, 0));
}

Row* row_at(const Window& w, int index) {
    ui::LVITEM item;
    item.mask = ui::LVIF_PARAM;
    item.iItem = index;
    // An index without an item, including the -1 that selected_index returns for no selection,
    // makes this fail and gives null. Callers pass such an index on and only test the row.
    if (!ui::SendMessage(w.list, ui::LVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&item))) return nullptr;
    return reinterpret_cast<Row*>(item.lParam);
}

int selected_index(const Window& w) {
    // Starting from -1 searches from the first item. The list allows a single selection, so the
    // first hit is the only one.
    return static_cast<int>(
        ui::SendMessage(w.list, ui::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(-1), ui::LVNI_SELECTED));
}

void set_cell(const Window& w, int index, int column, const std::string& text) {
    ui::LVITEM item;
    item.iSubItem = column;
    // The structure wants a writable pointer, but setting a text only reads from it.
    item.pszText = const_cast<char*>(text.c_str());
    ui::SendMessage(w.list, ui::LVM_SETITEMTEXT, static_cast<ui::WPARAM>(index),
                    reinterpret_cast<ui::LPARAM>(&item));
}

// Writes a row's cells and check box from its record. It changes the display only; the record has
// to be up to date before the call.
void fill(Window& w, int index) {
    const Row* row = row_at(w, index);
    if (!row) return;
    const int64_t now = Now();
    int column = 0;
    // The running column number makes the same code serve both modes: Playlist is cell 1 behind a
    // Destination column and cell 0 without one.
    if (column_count(w) == kUngroupedColumns) set_cell(w, index, column++, row->name);
    set_cell(w, index, column++, row->info.title());
    set_cell(w, index, column++, NextRunText(row->info, now, settings::auto_feed_countdown.get()));
    // A last run of 0 means the feed has not run, which shows as an empty cell rather than a date
    // in 1970.
    set_cell(w, index, column++,
             row->info.last_run() == 0 ? std::string() : FormatDateTime(row->info.last_run(), now));
    set_cell(w, index, column, DurationToText(row->info.interval()));
    ui::LVITEM check;
    // State image 1 is the empty check box and 2 the ticked one; on_check reads them back the same
    // way.
    check.state = ui::INDEXTOSTATEIMAGEMASK(row->info.enabled() ? 2 : 1);
    check.stateMask = ui::LVIS_STATEIMAGEMASK;
    // Without the flag on_check would take this change for a click and write the playlist to its
    // storage.
    w.updating = true;
    ui::SendMessage(w.list, ui::LVM_SETITEMSTATE, static_cast<ui::WPARAM>(index),
                    reinterpret_cast<ui::LPARAM>(&check));
    w.updating = false;
}

void fill_all(Window& w) {
    for (int i = 0; i < row_count(w); ++i)
        fill(w, i);
}

int text_width(ui::HWND list, const std::string& text) {
    ui::HDC dc = ui::GetDC(list);
    // The list's font has to be selected, since a fresh device context measures with its default
    // font. The old one is put back before the context is released.
    const ui::HGDIOBJ old =
        ui::SelectObject(dc, reinterpret_cast<ui::HFONT>(ui::SendMessage(list, ui::WM_GETFONT, 0, 0)));
    ui::SIZE size{};
    ui::GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ui::SelectObject(dc, old);
    ui::ReleaseDC(list, dc);
    return size.cx;
}

void insert_column(const Window& w, int at, const std::string& text, int format) {
    ui::LVCOLUMN column;
    column.mask = ui::LVCF_TEXT | ui::LVCF_WIDTH | ui::LVCF_FMT;
    column.fmt = format;
    // Room for the heading plus 15 pixels of margin.
    column.cx = text_width(w.list, text) + 15;
    column.pszText = const_cast<char*>(text.c_str());
    ui::SendMessage(w.list, ui::LVM_INSERTCOLUMN, static_cast<ui::WPARAM>(at),
                    reinterpret_cast<ui::LPARAM>(&column));
}

// The Playlist column takes what the others leave of the list's width.
void size_playlist_column(const Window& w) {
    const int count = column_count(w);
    if (count == 0) return;
    // The Playlist column is second when Destination is shown and first when it is not.
    const int playlist = count == kUngroupedColumns ? 1 : 0;
    ui::RECT client{};
    ui::GetClientRect(w.list, &client);
    int others = 0;
    for (int i = 0; i < count; ++i) {
        if (i != playlist)
            others += static_cast<int>(
                ui::SendMessage(w.list, ui::LVM_GETCOLUMNWIDTH, static_cast<ui::WPARAM>(i), 0));
    }
    const int least = text_width(w.list, util::Tr(596, "Playlist")) + 15;
    // With a client width of 600 and 420 taken by the others the column gets 180. If the others
    // take 590 only 10 would be left, and the width of its own heading plus 15 applies instead.
    ui::SendMessage(
        w.list, ui::LVM_SETCOLUMNWIDTH, static_cast<ui::WPARAM>(playlist),
        ui::MAKELPARAM(static_cast<ui::WORD>(std::max(least, static_cast<int>(client.right) - others)), 0));
}

// Brings the list to the mode in the settings. The column change is skipped when the count already
// fits, so calling it again is harmless; init relies on it to turn the five starting columns into
// four.
void apply_group_mode(Window& w) {
    const bool grouped = settings::auto_feed_group_view.get();
    if (column_count(w) != (grouped ? kGroupedColumns : kUngroupedColumns)) {
        // Painting is held back while the columns shift, so the half-changed table is not drawn.
        ui::SendMessage(w.list, ui::WM_SETREDRAW, ui::FALSE, 0);
        if (grouped)
            ui::SendMessage(w.list, ui::LVM_DELETECOLUMN, 0, 0);
        else
            insert_column(w, 0, util::Tr(512, "Destination"), ui::LVCFMT_LEFT);
        // Cell numbers move by one when the first column comes or goes, so each row is written
        // again before the widths are worked out.
        fill_all(w);
        size_playlist_column(w);
        ui::SendMessage(w.list, ui::WM_SETREDRAW, ui::TRUE, 0);
    }
    // Sent in both cases: at the start in ungrouped mode the columns already match, yet the list
    // still has to be told.
    ui::SendMessage(w.list, ui::LVM_ENABLEGROUPVIEW, grouped ? ui::TRUE : ui::FALSE, 0);
}

// Adds the group to the list and to w.groups at the same place; the two must stay in step, because
// places found in the vector are used as places in the list.
void insert_group(Window& w, std::size_t place, int32_t id, const std::string& name) {
    ui::LVGROUP group;
    group.mask = ui::LVGF_GROUPID | ui::LVGF_HEADER;
    group.iGroupId = id;
    group.pszHeader = const_cast<char*>(name.c_str());
    ui::SendMessage(w.list, ui::LVM_INSERTGROUP, place, reinterpret_cast<ui::LPARAM>(&group));
    w.groups.insert(w.groups.begin() + static_cast<std::ptrdiff_t>(place), {id, name});
}

void put_in_group(const Window& w, int index, int32_t id) {
    ui::LVITEM item;
    item.mask = ui::LVIF_GROUPID;
    item.iItem = index;
    item.iGroupId = id;
    ui::SendMessage(w.list, ui::LVM_SETITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
}

// Makes the groups match the listed playlists: first drops those that are gone, then adds new ones
// at the end and renames in place. It has to run before rows are inserted, as a new row names its
// group by id.
void bring_groups_in_line(Window& w, const std::vector<PlaylistFeeds>& listed) {
    auto is_listed = [&](int32_t id) {
        return std::any_of(listed.begin(), listed.end(), [id](const PlaylistFeeds& p) { return p.id == id; });
    };
    // Walks backwards, so erasing an entry does not shift the ones still to be looked at.
    for (std::size_t i = w.groups.size(); i-- > 0;) {
        if (is_listed(w.groups[i].first)) continue;
        ui::SendMessage(w.list, ui::LVM_REMOVEGROUP, static_cast<ui::WPARAM>(w.groups[i].first), 0);
        w.groups.erase(w.groups.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (const PlaylistFeeds& playlist : listed) {
        const auto found = std::find_if(w.groups.begin(), w.groups.end(),
                                        [&](const auto& g) { return g.first == playlist.id; });
        if (found == w.groups.end()) {
            insert_group(w, w.groups.size(), playlist.id, playlist.name);
            continue;
        }
        if (found->second == playlist.name) continue;
        // Renamed: the group comes again in its place under the new name,
        // with its rows.
        const auto place = static_cast<std::size_t>(found - w.groups.begin());
        ui::SendMessage(w.list, ui::LVM_REMOVEGROUP, static_cast<ui::WPARAM>(playlist.id), 0);
        // This invalidates found, which is why its place was worked out beforehand.
        w.groups.erase(found);
        insert_group(w, place, playlist.id, playlist.name);
        for (int i = 0; i < row_count(w); ++i) {
            if (const Row* row = row_at(w, i); row && row->id == playlist.id) put_in_group(w, i, playlist.id);
        }
    }
}

void insert_row(Window& w, int at, int32_t id, const std::string& name, const Info& info) {
    // Made before the item, because the item carries the record's address. If the insertion fails
    // the local pointer frees it again.
    auto row = std::make_unique<Row>(Row{id, name, info});
    ui::LVITEM item;
    item.mask = ui::LVIF_TEXT | ui::LVIF_PARAM | ui::LVIF_GROUPID;
    item.iItem = at;
    item.pszText = const_cast<char*>("");
    item.lParam = reinterpret_cast<ui::LPARAM>(row.get());
    item.iGroupId = id;
    const auto index =
        static_cast<int>(ui::SendMessage(w.list, ui::LVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&item)));
    if (index < 0) return;
    // Moving the pointer into the vector leaves the record's address as it is, so the item's
    // lParam stays valid.
    w.rows.push_back(std::move(row));
    fill(w, index);
}

void delete_row(Window& w, int index) {
    // The record is looked up before the item goes, as its address can only be read from the item.
    // The item is then deleted before the record, so no item is left pointing to freed memory.
    Row* row = row_at(w, index);
    ui::SendMessage(w.list, ui::LVM_DELETEITEM, static_cast<ui::WPARAM>(index), 0);
    std::erase_if(w.rows, [row](const std::unique_ptr<Row>& r) { return r.get() == row; });
}

std::vector<PlaylistFeeds> listed_feeds() {
    service_ptr_t<Manager> manager;
    // Without a manager the result is empty, and refresh then removes the rows and groups shown so
    // far.
    if (!std_api_try_get(manager)) return {};
    return manager->ListStorages();
}

// Merges the stored feeds into the list instead of rebuilding it, so rows that remain keep their
// selection. A row is matched by playlist id and feed URL; other differences are copied into the
// existing row.
void refresh(Window& w) {
    const std::vector<PlaylistFeeds> listed = listed_feeds();
    bring_groups_in_line(w, listed);
    const bool countdown = settings::auto_feed_countdown.get();
    for (const PlaylistFeeds& playlist : listed) {
        for (const Info& info : playlist.storage.info()) {
            // found is the row of this feed and last_of_playlist the last row of its playlist,
            // both -1 if there is none.
            int found = -1, last_of_playlist = -1;
            for (int i = 0; i < row_count(w); ++i) {
                const Row* row = row_at(w, i);
                if (!row || row->id != playlist.id) continue;
                last_of_playlist = i;
                if (row->info.url() == info.url()) found = i;
            }
            if (found < 0) {
                // A new feed goes behind its playlist's last row, or to the end of the list. With
                // playlist 7 in rows 0 and 1 and playlist 9 in row 2, a new feed of 7 is inserted
                // at 2 and the row of 9 moves to 3.
                const int at = last_of_playlist >= 0 ? last_of_playlist + 1 : row_count(w);
                insert_row(w, at, playlist.id, playlist.name, info);
                continue;
            }
            Row* row = row_at(w, found);
            // An unchanged row is not written again, which saves repainting it every second.
            if (row->name == playlist.name && same_fields(row->info, info)) {
                // The countdown moves every second.
                if (countdown && info.next_run() != 0) fill(w, found);
                continue;
            }
            row->name = playlist.name;
            row->info = info;
            fill(w, found);
        }
    }
    // Removes rows whose playlist or feed URL is no longer stored, from the end, since each
    // deletion renumbers the rows below it. A row without a record counts as not kept.
    for (int i = row_count(w); i-- > 0;) {
        const Row* row = row_at(w, i);
        const auto playlist = std::find_if(listed.begin(), listed.end(),
                                           [&](const PlaylistFeeds& p) { return row && p.id == row->id; });
        const bool kept = playlist != listed.end() &&
                          std::any_of(playlist->storage.info().begin(), playlist->storage.info().end(),
                                      [&](const Info& info) { return info.url() == row->info.url(); });
        if (!kept) delete_row(w, i);
    }
}

// Writes the rows of one playlist as its storage; a refusal of the manager
// is shown, and the next refresh shows what is stored.
void store_playlist(ui::HWND dialog, Window& w, int32_t id) {
    // The new storage is built from nothing but the rows, in list order, and replaces the
    // playlist's storage as a whole. A handler therefore edits the Row and then calls this, rather
    // than passing on the single change.
    Storage storage;
    for (int i = 0; i < row_count(w); ++i) {
        if (const Row* row = row_at(w, i); row && row->id == id) *storage.add_info() = row->info;
    }
    // Ids stay with a playlist while its index changes as playlists move, so the index is looked
    // up right before use. If the playlist is gone nothing is written.
    const std::optional<std::size_t> index = zu::feed::FindPlaylistById(id);
    if (!index) return;
    service_ptr_t<Manager> manager;
    if (!std_api_try_get(manager)) return;
    if (!manager->ModifyStorage(*index, storage)) {
        deridod_ui::RunMessageBox(
            util::Tr(599, "Something has changed since this window was opened. Re-open it and try again."),
            0x30, dialog, GetComponentName());
        return;
    }
    // The rows show what was written at once: the refresh leaves rows alone
    // that equal the stored entries, and these records do now.
    int written = 0;
    // Entries were added in list order, so counting the playlist's rows in the same order pairs
    // the first row with entry 0, the second with entry 1 and so on.
    for (int i = 0; i < row_count(w) && written < storage.info_size(); ++i) {
        Row* row = row_at(w, i);
        if (!row || row->id != id) continue;
        row->info = storage.info(written++);
        fill(w, i);
    }
}

void on_check(ui::HWND dialog, Window& w, const ui::NMLISTVIEW& change) {
    // Skips changes made by fill and notifications that are not about an item's state.
    if (w.updating || !(change.uChanged & ui::LVIF_STATE)) return;
    // The check box is an image number in bits 12 to 15 of the state: 0x1000 gives 1, unticked,
    // and 0x2000 gives 2, ticked.
    const ui::UINT old_image = (change.uOldState & ui::LVIS_STATEIMAGEMASK) >> 12;
    const ui::UINT new_image = (change.uNewState & ui::LVIS_STATEIMAGEMASK) >> 12;
    // Image 0 means the item had no check box yet, as while it is being inserted. Equal images
    // mean that something else changed, such as the selection or the focus.
    if (old_image == 0 || new_image == 0 || old_image == new_image) return;
    Row* row = row_at(w, change.iItem);
    if (!row) return;
    // The record changes first, because store_playlist collects its data from the records.
    row->info.set_enabled(new_image == 2);
    store_playlist(dialog, w, row->id);
}

void update_now(ui::HWND dialog, Window& w) {
    Row* row = row_at(w, selected_index(w));
    // A next run of -1 marks a feed that is running, for which there is nothing to bring forward.
    if (!row || row->info.next_run() == -1) return;
    // Does not fetch anything itself: the present moment is stored as the next run, which makes
    // the feed due.
    row->info.set_next_run(Now());
    store_playlist(dialog, w, row->id);
}

void set_interval(ui::HWND dialog, Window& w) {
    // Only one modal dialog may be open at a time; if there is one already, attention is drawn to
    // it and the command ends.
    if (!modal_dialog_can_create_new()) {
        modal_dialog_poke_existing();
        return;
    }
    const Row* row = row_at(w, selected_index(w));
    if (!row) return;
    // Copied, because the timer goes on running while the box is open and refresh may delete this
    // row and its record.
    const int32_t id = row->id;
    const std::string url = row->info.url();
    const std::optional<int64_t> interval = SetUpdateIntervalDlg(dialog, row->info.interval());
    // The list window can be closed while the box is open, and w is deleted with it. This test has
    // to come before any further use of w.
    if (!interval || !ui::IsWindow(dialog)) return;
    // The rows may have moved while the dialog was open.
    for (int i = 0; i < row_count(w); ++i) {
        Row* now = row_at(w, i);
        // The feed is found again by playlist id and URL, since the old index and pointer may
        // belong to another row or to none.
        if (!now || now->id != id || now->info.url() != url) continue;
        now->info.set_interval(*interval);
        store_playlist(dialog, w, id);
        return;
    }
    // The feed was removed while the box was open; the entered interval is dropped.
    util::log::Logger(util::log::Severity::warning) << "could not find feed to apply new update interval";
}

void show_stats(ui::HWND dialog, Window& w) {
    if (!modal_dialog_can_create_new()) {
        modal_dialog_poke_existing();
        return;
    }
    const Row* row = row_at(w, selected_index(w));
    if (!row || row->info.stats().line_size() == 0) return;
    // A copy, since refresh may overwrite or delete the row while the box is open.
    const Stats stats = row->info.stats();
    AutoFeedStatsDlg(dialog, stats);
}

// The playlist item of the row's feed: the first item of the row's playlist
// whose feed URL is the row's; an empty list when none is.
metadb_handle_list_t feed_item_of(const Row& row) {
    metadb_handle_list_t out;
    const std::optional<std::size_t> index = zu::feed::FindPlaylistById(row.id);
    service_ptr_t<playlist_manager> playlists;
    FeedItemReader* reader = TheFeedItemReader();
    // Without the playlist, the reader or the playlist service the result is empty, so the Copy
    // submenu is built for no items.
    if (!index || !reader || !std_api_try_get(playlists)) return out;
    const std::size_t count = playlists->playlist_get_item_count(*index);
    for (std::size_t i = 0; i < count; ++i) {
        metadb_handle_ptr item;
        if (!playlist_helpers::item_handle_at(*playlists, *index, i, item)) continue;
        if (reader->FeedUrl(item) == row.info.url()) {
            out.add_item(item);
            break;
        }
    }
    return out;
}

void context_menu(ui::HWND dialog, Window& w, ui::LPARAM lparam) {
    // These macros keep the sign; screens to the left of or above the main one have negative
    // coordinates, which plain word extraction would turn into large positive ones.
    ui::POINT at{ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)};
    // A context menu opened from the keyboard carries -1 instead of a position.
    if (lparam == -1) {
        // From the keyboard: below the focused row when it shows, else the
        // middle of the list.
        ui::RECT client{};
        ui::GetClientRect(w.list, &client);
        at = ui::POINT{client.right / 2, client.bottom / 2};
        const int focused = static_cast<int>(
            ui::SendMessage(w.list, ui::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(-1), ui::LVNI_FOCUSED));
        ui::RECT r{};
        // The row must lie wholly inside the list's client area; scrolled out or cut off, it
        // leaves the point in the middle. Both points are in list coordinates and are converted to
        // screen coordinates below.
        if (focused >= 0 &&
            ui::SendMessage(w.list, ui::LVM_GETITEMRECT, static_cast<ui::WPARAM>(focused),
                            reinterpret_cast<ui::LPARAM>(&r)) &&
            r.bottom > r.top && r.top >= 0 && r.bottom <= client.bottom)
            at = ui::POINT{r.left, r.bottom};
        ui::ClientToScreen(w.list, &at);
    }
    // This pointer may be used only until the menu opens. While the menu tracks, the timer can
    // delete the row, so everything that depends on it is settled beforehand.
    const Row* row = row_at(w, selected_index(w));
    const ui::UINT no_row = row ? 0 : ui::MF_GRAYED;
    const ui::UINT no_stats = row && row->info.stats().line_size() > 0 ? 0 : ui::MF_GRAYED;
    ui::HMENU menu = ui::CreatePopupMenu();
    ui::AppendMenu(menu, ui::MF_STRING | no_row, kUpdateNow, "Update");
    ui::AppendMenu(menu, ui::MF_STRING | no_row, kSetUpdateInterval, "Set update interval");
    ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
    ui::AppendMenu(menu, ui::MF_STRING | (settings::auto_feed_group_view.get() ? ui::MF_CHECKED : 0),
                   kGroupByDestination, "Group by destination");
    ui::AppendMenu(menu, ui::MF_STRING | (settings::auto_feed_countdown.get() ? ui::MF_CHECKED : 0),
                   kCountdown, "Countdown");
    ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
    ui::AppendMenu(menu, ui::MF_STRING | no_stats, kStatistics, "Statistics");
    // Has to live until after tracking, as Run below is asked whether the chosen command belongs
    // to the submenu.
    zu::menus::CopyNodePopup copy(row ? feed_item_of(*row) : metadb_handle_list_t());
    ui::AppendMenu(menu, ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(copy.Build(kFirstCopyCommand)),
                   util::Tr(420, "Copy").c_str());
    // With TPM_RETURNCMD the choice comes back as the return value instead of a WM_COMMAND
    // message, and 0 means the menu was dismissed. That gives the Copy submenu the first look at
    // it.
    const auto command = static_cast<ui::UINT>(ui::TrackPopupMenu(
        menu, ui::TPM_RETURNCMD | ui::TPM_NONOTIFY | ui::TPM_RIGHTBUTTON, at.x, at.y, 0, dialog, nullptr));
    ui::DestroyMenu(menu);
    if (command == 0 || copy.Run(command)) return;
    // Handed to the dialog procedure as an ordinary command, after this handler has finished. The
    // window may have closed while the menu was open.
    if (ui::IsWindow(dialog)) ui::PostMessage(dialog, ui::WM_COMMAND, command, 0);
}

void layout(ui::HWND dialog, Window& w) {
    ui::RECT client{};
    ui::GetClientRect(dialog, &client);
    ui::SetWindowPos(w.list, nullptr, 0, 0, client.right, client.bottom, ui::SWP_NOZORDER);
    size_playlist_column(w);
}

// Sets the window up in a fixed order: record, list, columns, mode, rows, layout, placement,
// timer. Filling a row depends on the column count, so the columns and the mode have to come
// before the first refresh.
void init(ui::HWND dialog, Window* w) {
    // Stored first, since the messages sent to the list below produce notifications that come back
    // to proc, which looks the record up here.
    ui::SetWindowLongPtr(dialog, ui::DWLP_USER, reinterpret_cast<ui::LONG_PTR>(w));
    modeless_dialog_registry::set_registered(ui::detail::to_handle(dialog), true);
    w->list = ui::GetDlgItem(dialog, kAutoFeedList);
    ui::SendMessage(w->list, ui::LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                    ui::LVS_EX_CHECKBOXES | ui::LVS_EX_DOUBLEBUFFER | ui::LVS_EX_INFOTIP |
                        ui::LVS_EX_FULLROWSELECT);
    // The full set of five is inserted whatever the mode; apply_group_mode then takes Destination
    // away again if the list is grouped.
    insert_column(*w, 0, util::Tr(512, "Destination"), ui::LVCFMT_LEFT);
    insert_column(*w, 1, util::Tr(596, "Playlist"), ui::LVCFMT_LEFT);
    insert_column(*w, 2, util::Tr(589, "Next Run"), ui::LVCFMT_RIGHT);
    insert_column(*w, 3, util::Tr(588, "Last Run"), ui::LVCFMT_RIGHT);
    insert_column(*w, 4, util::Tr(594, "Interval"), ui::LVCFMT_RIGHT);
    apply_group_mode(*w);
    refresh(*w);
    layout(dialog, *w);
    // Asking the player whether to remember positions can throw. The window then keeps the place
    // it was created at, and the exception does not leave through the dialog procedure.
    try {
        deridod_sdk::cfg_window_placement_apply(g_position, dialog);
    } catch (const std::exception& e) {
        util::log::Logger(util::log::Severity::debug) << "window placement not applied: " << e.what();
    }
    // Once a second, which drives both the comparison with the stored feeds and the countdown.
    ui::SetTimer(dialog, kRefreshTimer, 1000);
}

// Called on WM_DESTROY, when the list still exists and can take messages. The window's handle is
// still valid too, which the placement needs.
void destroy(ui::HWND dialog, Window& w) {
    ui::KillTimer(dialog, kRefreshTimer);
    // The items go before the records they point to.
    ui::SendMessage(w.list, ui::LVM_DELETEALLITEMS, 0, 0);
    ui::SendMessage(w.list, ui::LVM_REMOVEALLGROUPS, 0, 0);
    w.rows.clear();
    w.groups.clear();
    modeless_dialog_registry::set_registered(ui::detail::to_handle(dialog), false);
    try {
        deridod_sdk::cfg_window_placement_read(g_position, dialog);
    } catch (const std::exception& e) {
        util::log::Logger(util::log::Severity::debug) << "window placement not stored: " << e.what();
    }
}

// The window's smallest size: 80 by 50 dialog units, both in the
// horizontal unit of its font.
void limit_size(ui::HWND dialog, ui::MINMAXINFO& limits) {
    // MapDialogRect converts left and right by the horizontal unit, so both lengths are put there.
    // If 4 units are 6 pixels wide, 80 becomes 120 and 50 becomes 75.
    ui::RECT across{0, 0, 80, 0}, down{0, 0, 50, 0};
    ui::MapDialogRect(dialog, &across);
    ui::MapDialogRect(dialog, &down);
    limits.ptMinTrackSize.x = across.right;
    limits.ptMinTrackSize.y = down.right;
}

ui::INT_PTR proc(ui::HWND dialog, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    // Null in the first messages, before WM_INITDIALOG, so the branches that need the record check
    // it.
    Window* w = window_of(dialog);
    if (is_help(msg, wparam)) {
        open_help(dialog, "");
        return ui::TRUE;
    }
    switch (msg) {
    case ui::WM_INITDIALOG:
        init(dialog, reinterpret_cast<Window*>(lparam));
        return ui::FALSE; // the focus comes with the activation
    case ui::WM_ACTIVATE:
        if (w && ui::LOWORD(wparam) != ui::WA_INACTIVE) ui::SetFocus(w->list);
        return ui::FALSE;
    case ui::WM_SIZE:
        // A minimized window has no useful client area, and laying out for it would squeeze the
        // list and its column.
        if (w && wparam != ui::SIZE_MINIMIZED) layout(dialog, *w);
        return ui::FALSE;
    case ui::WM_GETMINMAXINFO:
        // Works without the record, because this message can come while the window is still being
        // created.
        limit_size(dialog, *reinterpret_cast<ui::MINMAXINFO*>(lparam));
        return ui::TRUE;
    case ui::WM_TIMER:
        if (w && wparam == kRefreshTimer) refresh(*w);
        return ui::TRUE;
    case ui::WM_NOTIFY: {
        const auto* n = reinterpret_cast<const ui::NMHDR*>(lparam);
        if (w && n->idFrom == static_cast<ui::UINT_PTR>(kAutoFeedList) && n->code == ui::LVN_ITEMCHANGED)
            on_check(dialog, *w, *reinterpret_cast<const ui::NMLISTVIEW*>(lparam));
        return ui::FALSE;
    }
    case ui::WM_CONTEXTMENU:
        // Right clicks elsewhere, for instance on the caption, keep their usual handling.
        if (w && reinterpret_cast<ui::HWND>(wparam) == w->list) {
            context_menu(dialog, *w, lparam);
            return ui::TRUE;
        }
        return ui::FALSE;
    case ui::WM_COMMAND: {
        if (!w) return ui::FALSE;
        const int id = ui::LOWORD(wparam);
        switch (id) {
        case kUpdateNow:
            update_now(dialog, *w);
            return ui::TRUE;
        case kSetUpdateInterval:
            set_interval(dialog, *w);
            return ui::TRUE;
        case kGroupByDestination:
            // The setting is switched first, as apply_group_mode reads the mode from it.
            settings::auto_feed_group_view.set(!settings::auto_feed_group_view.get());
            apply_group_mode(*w);
            return ui::TRUE;
        case kCountdown:
            settings::auto_feed_countdown.set(!settings::auto_feed_countdown.get());
            // Shows the change at once instead of with a later refresh.
            fill_all(*w);
            return ui::TRUE;
        case kStatistics:
            show_stats(dialog, *w);
            return ui::TRUE;
        default:
            break;
        }
        // Escape arrives as IDCANCEL, which is 2, and closes the window. IDOK, which is 1 and is
        // what Enter sends, is left out and so does not close it.
        if (id >= 2 && id <= 7) {
            ui::PostMessage(dialog, kCloseLater, 0, 0);
            return ui::TRUE;
        }
        return ui::FALSE;
    }
    case ui::WM_CLOSE:
        ui::PostMessage(dialog, kCloseLater, 0, 0);
        return ui::TRUE;
    case kCloseLater:
        // Cleared only when the window is closed on purpose. If it is destroyed along with its
        // owner this message does not come, the setting stays true and on_init opens the window
        // again at the next start.
        g_open.set(false);
        ui::DestroyWindow(dialog);
        return ui::TRUE;
    case ui::WM_DESTROY:
        if (w) destroy(dialog, *w);
        return ui::FALSE;
    case ui::WM_NCDESTROY:
        // The last message a window gets, so the record can be freed here; the pointer is cleared
        // first so that window_of cannot return a dead one.
        ui::SetWindowLongPtr(dialog, ui::DWLP_USER, 0);
        if (g_window == dialog) g_window = nullptr;
        delete w;
        return ui::FALSE;
    default:
        return ui::FALSE;
    }
}

// The statistics box: focus leaves its text unselected.
ui::LRESULT no_initial_select(ui::HWND edit, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                              ui::UINT_PTR id, ui::DWORD_PTR) {
    // This flag is what makes the dialog manager select the whole text when the edit gets the
    // focus, so it is taken out of the edit's answer.
    if (msg == ui::WM_GETDLGCODE) return ui::DefSubclassProc(edit, msg, wparam, lparam) & ~ui::DLGC_HASSETSEL;
    // The subclass has to be removed before the window is gone; the message itself still goes on
    // to the edit.
    if (msg == ui::WM_NCDESTROY) ui::RemoveWindowSubclass(edit, no_initial_select, id);
    return ui::DefSubclassProc(edit, msg, wparam, lparam);
}

// A host without the player's window records keeps no size.
class StoredStatsSize : public inet::WindowSizeStore {
public:
    // The exception ends here because the frame calls this while a window message is being
    // handled. The box then keeps its template size.
    void Restore(ui::HWND window) override {
        try {
            deridod_sdk::cfg_window_size_check(g_stats_size, window);
        } catch (const std::exception& e) {
            util::log::Logger(util::log::Severity::debug) << "statistics size not applied: " << e.what();
        }
    }
    void Keep(ui::HWND window) override {
        try {
            deridod_sdk::cfg_window_size_read(g_stats_size, window);
        } catch (const std::exception& e) {
            util::log::Logger(util::log::Severity::debug) << "statistics size not stored: " << e.what();
        }
    }
};

// The edit grows with the box in both directions; the entry with -1 ends the table.
constexpr ui::_AtlDlgResizeMap kStatsResize[] = {
    {kStatsEdit, ui::DLSZ_SIZE_X | ui::DLSZ_SIZE_Y},
    {-1, 0},
};

// Lives on AutoFeedStatsDlg's stack for as long as the box runs. frame keeps a pointer to sizes,
// so sizes has to be declared before it to be built first and destroyed last.
struct StatsRun {
    std::string text;
    // Optional because it needs the dialog's handle, which exists only from WM_INITDIALOG on. It
    // is released when the run ends.
    std::optional<modal_dialog_switch> modal;
    StoredStatsSize sizes;
    inet::SizableDialogFrame frame{kStatsResize, &sizes};
};

ui::INT_PTR stats_proc(ui::HWND dialog, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    auto* run = reinterpret_cast<StatsRun*>(ui::GetWindowLongPtr(dialog, ui::DWLP_USER));
    if (msg == ui::WM_INITDIALOG) {
        run = reinterpret_cast<StatsRun*>(lparam);
        ui::SetWindowLongPtr(dialog, ui::DWLP_USER, lparam);
        run->modal.emplace(dialog);
        run->frame.Init(dialog);
        ui::HWND edit = ui::GetDlgItem(dialog, kStatsEdit);
        // Installed before the function returns TRUE, since that return lets the dialog manager
        // give the edit its first focus and ask for the codes.
        ui::SetWindowSubclass(edit, no_initial_select, 1, 0);
        ui::SetWindowText(edit, run->text.c_str());
        return ui::TRUE;
    }
    // Messages that come before WM_INITDIALOG find no run yet.
    if (!run) return ui::FALSE;
    if (is_help(msg, wparam)) {
        open_help(dialog, "#Statistics");
        return ui::TRUE;
    }
    // The frame sees each remaining message before the box acts on it, closing included. Its
    // answer is not used.
    run->frame.Handle(dialog, msg, wparam, lparam);
    if (msg == ui::WM_COMMAND && ui::LOWORD(wparam) >= 1 && ui::LOWORD(wparam) <= 7) {
        ui::EndDialog(dialog, ui::LOWORD(wparam));
        return ui::TRUE;
    }
    if (msg == ui::WM_CLOSE) {
        ui::EndDialog(dialog, ui::IDCANCEL);
        return ui::TRUE;
    }
    return ui::FALSE;
}

// Carries the interval both ways: the current one for display on the way in, the accepted one on
// the way out. It is written only on OK.
struct IntervalRun {
    int64_t interval = 0;
    std::optional<modal_dialog_switch> modal;
};

ui::INT_PTR interval_proc(ui::HWND dialog, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    auto* run = reinterpret_cast<IntervalRun*>(ui::GetWindowLongPtr(dialog, ui::DWLP_USER));
    if (is_help(msg, wparam)) {
        open_help(dialog, "#Update_interval");
        return ui::TRUE;
    }
    switch (msg) {
    case ui::WM_INITDIALOG:
        ui::SetWindowLongPtr(dialog, ui::DWLP_USER, lparam);
        reinterpret_cast<IntervalRun*>(lparam)->modal.emplace(dialog);
        util::CentreOnOwner(dialog);
        // Setting the text raises EN_CHANGE, which runs the check below, so the OK button starts
        // in the state that suits the first text.
        ui::SetDlgItemText(dialog, kIntervalEdit,
                           DurationToText(reinterpret_cast<IntervalRun*>(lparam)->interval).c_str());
        return ui::TRUE;
    case ui::WM_COMMAND: {
        const int id = ui::LOWORD(wparam);
        if (id == kIntervalEdit && ui::HIWORD(wparam) == ui::EN_CHANGE) {
            // Parses after each keystroke and offers OK only while the text is a valid interval.
            const bool accepted = IntervalFromText(ui::get_dlg_item_text(dialog, kIntervalEdit)).has_value();
            ui::EnableWindow(ui::GetDlgItem(dialog, ui::IDOK), accepted ? ui::TRUE : ui::FALSE);
            return ui::TRUE;
        }
        if (id == ui::IDOK && run) {
            const std::optional<int64_t> value =
                IntervalFromText(ui::get_dlg_item_text(dialog, kIntervalEdit));
            // Text that does not parse leaves the box open.
            if (!value) return ui::TRUE;
            run->interval = *value;
            ui::EndDialog(dialog, ui::IDOK);
            return ui::TRUE;
        }
        if (id == ui::IDCANCEL) {
            ui::EndDialog(dialog, ui::IDCANCEL);
            return ui::TRUE;
        }
        return ui::FALSE;
    }
    default:
        return ui::FALSE;
    }
}

service_factory_single_t<AutoFeedWndInit> g_init;

} // namespace

void AutoFeedWndInit::on_init() {
    // The window was open when the setting was last stored; it comes back without taking the
    // activation.
    if (g_open.get()) ShowAutoFeedWnd(false);
}

// Gives the time alone for a moment on the same local day as now, else date and time. The result
// is empty if the time cannot be converted or the text does not fit the buffer.
std::string FormatDateTime(int64_t time, int64_t now) {
    std::tm at{}, today{};
    if (!local_day(time, at)) return {};
    // Both year and day of the year are needed, since day 40 occurs in every year.
    const bool same_day = local_day(now, today) && at.tm_year == today.tm_year && at.tm_yday == today.tm_yday;
    char text[128];
    if (std::strftime(text, sizeof text, same_day ? "%X" : "%x %X", &at) == 0) return {};
    return text;
}

std::string NextRunText(const Info& info, int64_t now, bool countdown) {
    const int64_t next = info.next_run();
    // 0 means no run is planned and -1 that one is going on; anything else is a time in seconds.
    if (next == 0) return {};
    // Zero to three dots, changing with each second. The remainder can be negative, so 4 is added
    // before the second one: now = 10 gives 2, and now = -1 gives -1 + 4 = 3.
    const std::string dots(static_cast<std::size_t>(((now % 4) + 4) % 4), '.');
    if (next == -1) return util::Tr(598, "running") + dots;
    // With next = 130 and now = 100 this shows the text for 30 seconds. Once the time has come
    // only the dots are left until the run starts.
    if (countdown) return next - now > 0 ? DurationToText(next - now) : dots;
    return FormatDateTime(next, now);
}

std::string StatsText(const Stats& stats, int64_t now) {
    std::string text;
    for (const Line& line : stats.line()) {
        const std::string time = FormatDateTime(line.time(), now);
        // A line whose time cannot be formatted is kept, just without the time in front.
        if (!time.empty()) text += time + ", ";
        // A multi-line edit breaks lines only at a carriage return followed by a line feed.
        text += line.text() + "\r\n";
    }
    return text;
}

std::optional<int64_t> IntervalFromText(const std::string& text) {
    if (const std::optional<int64_t> duration = DurationFromText(text)) return duration;
    // A number of seconds alone.
    int64_t seconds = 0;
    // "90" gives 90. The end must be reached, so digits with something behind them fail, as does a
    // number too large for 64 bits. A minus sign is read by from_chars, hence the separate test
    // for values below zero.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || seconds < 0)
        return std::nullopt;
    return seconds;
}

// Returns the new interval in seconds, or nothing if the box was cancelled or could not be made.
// It blocks until the box closes but lets other windows' messages run.
std::optional<int64_t> SetUpdateIntervalDlg(ui::HWND owner, int64_t interval) {
    const ui::DWORD child = ui::WS_CHILD | ui::WS_VISIBLE;
    const std::string caption = "Set update interval";
    const ui::DialogItem items[] = {
        {-1, "Static", "Interval", 7, 9, 40, 8, child | ui::SS_LEFT},
        {kIntervalEdit, "Edit", "", 50, 7, 110, 14,
         child | ui::WS_TABSTOP | ui::WS_BORDER | ui::ES_AUTOHSCROLL},
        {ui::IDOK, "Button", "OK", 164, 7, 50, 14, child | ui::WS_TABSTOP | ui::BS_DEFPUSHBUTTON},
        {ui::IDCANCEL, "Button", "Cancel", 164, 24, 50, 14, child | ui::WS_TABSTOP | ui::BS_PUSHBUTTON},
        {-1, "Static", "d - days, h - hours, m - minutes, s - seconds; example: 7d30m", 7, 44, 207, 8,
         child | ui::SS_LEFT},
    };
    const ui::DialogTemplate dialog{
        .id = kIntervalDialog,
        .cx = 221,
        .cy = 59,
        .style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::DS_MODALFRAME | ui::DS_SETFONT,
        .ex_style = ui::WS_EX_CONTEXTHELP | (util::RightToLeft() ? ui::WS_EX_LAYOUTRTL : 0),
        .caption = caption.c_str(),
        .font = "MS Shell Dlg",
        .point_size = 8,
        .items = items};
    IntervalRun run;
    run.interval = interval;
    // The template, its items, the caption and run are locals that the box points to; they last
    // because this call returns only after the box has closed.
    if (ui::DialogBoxIndirectParam(nullptr, &dialog, owner, interval_proc,
                                   reinterpret_cast<ui::LPARAM>(&run)) != ui::IDOK)
        return std::nullopt;
    return run.interval;
}

void AutoFeedStatsDlg(ui::HWND owner, const Stats& stats) {
    const ui::DialogItem items[] = {
        {kStatsEdit, "Edit", "", 0, 0, 300, 150,
         ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP | ui::WS_VSCROLL | ui::ES_MULTILINE |
             ui::ES_READONLY},
    };
    const std::string caption = "Statistics"; // the template keeps a pointer to it
    ui::DialogTemplate dialog = inet::SizableDialogTemplate(kStatsDialog, 300, 150, caption, items);
    // The font name and size below count only with this style set.
    dialog.style |= ui::DS_SETFONT;
    dialog.ex_style |= ui::WS_EX_CONTEXTHELP;
    dialog.font = "MS Shell Dlg";
    dialog.point_size = 8;
    StatsRun run;
    // Built once with the present time, so the box shows a fixed text that does not change while
    // it is open.
    run.text = StatsText(stats, Now());
    ui::DialogBoxIndirectParam(nullptr, &dialog, owner, stats_proc, reinterpret_cast<ui::LPARAM>(&run));
}

ui::HWND AutoFeedWindow() {
    // Checks the handle as well, so a window that no longer exists counts as closed.
    return g_window && ui::IsWindow(g_window) ? g_window : nullptr;
}

bool AutoFeedWndOpenSetting() {
    // The stored setting, which can differ from whether a window exists at the moment, for example
    // before on_init has run.
    return g_open.get();
}

ui::HWND ShowAutoFeedWnd(bool activate) {
    // In quiet mode no window is made, and the setting keeps its value for the next normal start.
    if (core_api::is_quiet_mode()) return nullptr;
    // A window that is already open is returned as it is; activate has no effect on it.
    if (ui::HWND open = AutoFeedWindow()) return open;
    const ui::DialogItem items[] = {
        {kAutoFeedList, ui::WC_LISTVIEW, "", 0, 0, 300, 150,
         ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP | ui::LVS_REPORT | ui::LVS_SINGLESEL |
             ui::LVS_SHOWSELALWAYS},
    };
    const std::string caption = util::Tr(590, "Auto-updated Playlists");
    const ui::DialogTemplate dialog{.cx = 300,
                                    .cy = 150,
                                    .style = ui::WS_POPUP | ui::WS_CLIPCHILDREN | ui::WS_CAPTION |
                                             ui::WS_SYSMENU | ui::WS_THICKFRAME | ui::WS_MAXIMIZEBOX |
                                             ui::DS_SETFONT,
                                    .ex_style = ui::WS_EX_NOACTIVATE,
                                    .caption = caption.c_str(),
                                    .font = "MS Shell Dlg",
                                    .point_size = 8,
                                    .items = items};
    // From here the record passes to the dialog through lparam, and WM_NCDESTROY frees it.
    auto* window = new Window;
    ui::HWND owner = ui::detail::to_hwnd(core_api::get_main_window());
    g_window =
        ui::CreateDialogIndirectParam(nullptr, &dialog, owner, proc, reinterpret_cast<ui::LPARAM>(window));
    if (!g_window) {
        delete window;
        g_open.set(false);
        return nullptr;
    }
    // Made not to take the activation, so that the desktop does not give it
    // the focus as it first shows it; once shown it may take it like any
    // window. Asked to activate, it may from the start.
    const auto may_activate = [] {
        ui::SetWindowLongPtr(g_window, ui::GWL_EXSTYLE,
                             ui::GetWindowLongPtr(g_window, ui::GWL_EXSTYLE) &
                                 ~static_cast<ui::LONG_PTR>(ui::WS_EX_NOACTIVATE));
    };
    if (activate) may_activate();
    ui::ShowWindow(g_window, activate ? ui::SW_SHOWNORMAL : ui::SW_SHOWNOACTIVATE);
    if (!activate) may_activate();
    // Asks again rather than setting true, since showing the window runs its messages and it may
    // no longer exist.
    g_open.set(AutoFeedWindow() != nullptr);
    return g_window;
}

void CloseAutoFeedWnd() {
    g_open.set(false);
    // Destroys the window right away instead of posting kCloseLater, so it is gone when the
    // function returns. WM_NCDESTROY has then cleared g_window.
    if (ui::HWND open = AutoFeedWindow()) ui::DestroyWindow(open);
}

} // namespace auto_feed
