/*
 * Runs the one modeless window that searches a site, lists the results and hands chosen rows to
 * the player. ShowPage creates the window with a heap-allocated Page, which the window owns until
 * WM_NCDESTROY. The text of the query box starts a job of the feed, the feed fills the list view,
 * and Enter, a double click, the context menu or a drag turns the selected rows into tracks
 * through SelectionTracks. The namespace variables are stored settings that outlive the window,
 * while options and rows are read back in init and written in destroy. It all runs on the thread
 * that owns the window.
 */
#include "plugins/video/ui/search/search_page.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/system/file_replace.h"
#include "platform/ui/controls/common/sys_link.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/com.h"
#include "platform/ui/core/exchange/data_object.h"
#include "platform/ui/core/exchange/drag_drop.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "plugins/video/core/cfgex_legacy.h"
#include "plugins/video/core/files.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/screen_reader.h"
#include "plugins/video/feeds/messages/stored_state.h"
#include "plugins/video/feeds/messages/task_list_feed.pb.h"
#include "plugins/video/feeds/settings/page_settings.h"
#include "plugins/video/sdk/dropdown_history.h"
#include "plugins/video/sdk/ui/window_placement.h"
#include "plugins/video/search/dialogs/history_combo_box.h"
#include "plugins/video/search/site_search_ex.h"
#include "plugins/video/search/ui/options_popup.h"
#include "plugins/video/search/ui/search_autocomplete.h"
#include "plugins/video/tasks/feed/task_list_feed.h"
#include "plugins/video/tasks/item_info.h"
#include "plugins/video/tasks/ui/task_list_view.h"
#include "sdk/metadb/file_info.h"
#include "sdk/metadb/metadb.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/playback/playback_control.h"
#include "sdk/playlist/playlist.h"
#include "sdk/playlist/playlist_helpers.h"
#include "sdk/service/core_api.h"
#include "sdk/ui/contextmenu.h"
#include "sdk/ui/hmenu_target.h"
#include "sdk/ui/data_object.h"
#include "sdk/ui/ole_transfer.h"
#include "sdk/ui/keyboard_shortcut.h"
#include "sdk/service/initquit.h"
#include "sdk/threads/message_loop.h"

namespace zu::search {

namespace {

cfg_dropdown_history g_history(GUID{0x70E28CB8, 0x8B08, 0x403F, {0x9B, 0x16, 0x3A, 0x3E, 0xCD, 0x80, 0x42, 0x30}}, 10);
// What Enter and a double click on a row do. It starts as send and play, and changes when a
// command is picked from the context menu with Ctrl held.
cfg_var_legacy::cfg_int_t<uint32_t> g_default_action(
    {0x520AC6A2, 0xE696, 0x4968, {0x94, 0xDD, 0xEC, 0xA4, 0xFE, 0xA9, 0x1D, 0x90}}, kSendPlay);
// Whether the query box, rather than the list, had the focus last. It decides where the focus goes
// in a new window, which has nothing remembered yet.
cfg_var_legacy::cfg_bool g_query_focused({0x903B03A6, 0xAA7B, 0x4C42, {0x9B, 0x60, 0x45, 0xE7, 0x7E, 0xF6, 0xB3, 0x7B}},
                                         true);
// When set, the first focus of each new window goes to the query box, whatever g_query_focused
// says.
cfg_var_legacy::cfg_bool g_focus_query({0x0C90AA1F, 0xB1B1, 0x4E8B, {0x8A, 0x6E, 0x88, 0x6B, 0xC3, 0xAF, 0x90, 0x7D}},
                                       false);
// Set by ShowPage and cleared when the user closes the window or ClosePage runs. WM_DESTROY leaves
// it alone, so a window that is still open as the player quits counts as open at the next start.
cfg_var_legacy::cfg_bool g_visible({0x31B179BA, 0xABC0, 0x4846, {0xA5, 0x72, 0xEF, 0xC3, 0xB5, 0x2A, 0x26, 0xAB}},
                                   false);
page_settings::cfg_window_placement g_position(GUID{
    0xE063ADED, 0xB215, 0x4C4E, {0xA6, 0x1E, 0x74, 0x50, 0x8C, 0x1D, 0x0F, 0xF8}});

constexpr uint32_t kFocusQueryCommand = 32896;
constexpr uint32_t kMenuColumns = 1;   // submenu items of the column menu keep their numbers
constexpr uint32_t kPlayerFirst = 60001;

// State of one window, reached through DWLP_USER. Members are destroyed in reverse order, so
// connections, the last one, cuts the feed's callbacks before the view and feed they use go away.
struct Page {
    FeedListView view;
    std::shared_ptr<TaskListFeed> feed = TaskListFeed::Create();
    ss::HistoryComboBox box{g_history, true};
    std::unique_ptr<ss::SearchAutocomplete> suggestions;
    pb::SiteSearchEx options;
    std::unique_ptr<ss::SiteSearchEx> search;
    // Sampled once, because it decides whether kOptions is created as a drop-down or as a link.
    // Later code sends messages for that kind of control, so the value must not change while the
    // window lives.
    bool screen_reader = IsScreenReaderRunning();
    bool first_focus = true;
    // Whether the list had no rows when the current job started; read when the job ends.
    bool was_empty = true;
    // Id of the control to focus on the next activation, kQueryBox or kResults; 0 until one of
    // them has had the focus.
    int remembered_focus = 0;
    std::vector<boost::signals2::scoped_connection> connections;
};

ui::HWND g_window = nullptr;

// Null before WM_INITDIALOG has stored the pointer and after WM_NCDESTROY has cleared it, so
// message handlers test it before use.
Page* page_of(ui::HWND window) {
    return reinterpret_cast<Page*>(ui::GetWindowLongPtr(window, ui::DWLP_USER));
}

std::string results_path() {
    return util::GetProfileSubfolder() + "/" + kResultsFile;
}

// u(x): x dialog units of the window's font.
int units(ui::HWND dialog, int x) {
    // MapDialogRect scales left and right by a quarter of the font's average character width. With
    // 8 pixel characters, units(dialog, 2) gives 2 * 8 / 4 = 4 pixels. Layout uses this same
    // horizontal scale for its vertical gaps too.
    ui::RECT r{0, 0, x, 0};
    ui::MapDialogRect(dialog, &r);
    return r.right;
}

// The edit control inside the combo box, which is the window that takes the focus, the cue text
// and the suggestions. Null when the combo gives no information.
ui::HWND edit_of(ui::HWND combo) {
    ui::COMBOBOXINFO info;
    if (!ui::SendMessage(combo, ui::CB_GETCOMBOBOXINFO, 0, reinterpret_cast<ui::LPARAM>(&info))) return nullptr;
    return info.hwndItem;
}

// Stacks the box, the options and the list from top to bottom; the list takes what height is left.
// With the link form page->search must already exist, so init creates it before the first call and
// before the stored placement can resize the window.
void layout(ui::HWND dialog) {
    Page* page = page_of(dialog);
    if (!page) return;
    ui::RECT client{};
    ui::GetClientRect(dialog, &client);
    const int w = client.right;
    // The closed box keeps its own height; the list drops below it.
    ui::RECT box{};
    ui::GetWindowRect(ui::GetDlgItem(dialog, kQueryBox), &box);
    const int box_h = box.bottom - box.top;
    ui::SetWindowPos(ui::GetDlgItem(dialog, kQueryBox), nullptr, 0, 0, w, box_h, ui::SWP_NOZORDER);
    int top = box_h + units(dialog, 2);
    ui::HWND options = ui::GetDlgItem(dialog, kOptions);
    if (page->screen_reader) {
        ui::RECT r{};
        ui::GetWindowRect(options, &r);
        ui::SetWindowPos(options, nullptr, 0, top, w, r.bottom - r.top, ui::SWP_NOZORDER);
        top += r.bottom - r.top + units(dialog, 2);
    } else {
        // Asks for the form of the text that the drop-down shows, since DrawText would measure any
        // link markup as visible characters.
        std::string text;
        page->search->Describe(text, true);
        ui::HDC dc = ui::GetDC(options);
        // A DC from GetDC starts with the system font, so the control's own font has to be
        // selected or the measured height would not match what the link draws.
        ui::HGDIOBJ old = ui::SelectObject(dc, reinterpret_cast<ui::HFONT>(ui::SendMessage(options, ui::WM_GETFONT, 0, 0)));
        // The width stays at least 1 even in a very narrow window. DT_CALCRECT with DT_WORDBREAK
        // keeps that width and grows the bottom edge to fit the wrapped lines.
        ui::RECT measure{0, 0, std::max(1, w - units(dialog, 3)), 0};
        ui::DrawText(dc, text.c_str(), -1, &measure, ui::DT_CALCRECT | ui::DT_WORDBREAK);
        ui::SelectObject(dc, old);
        ui::ReleaseDC(options, dc);
        // An empty description still gets a strip of 4 units.
        const int h = std::max<int>(measure.bottom, units(dialog, 4));
        ui::SetWindowPos(options, nullptr, units(dialog, 1), top, w - units(dialog, 3), h, ui::SWP_NOZORDER);
        top += h + units(dialog, 1);
    }
    // In a window too short for the upper controls, client.bottom - top is negative, and the list
    // gets height 0 instead.
    ui::SetWindowPos(page->view.window(), nullptr, 0, top, w, std::max(0, client.bottom - top), ui::SWP_NOZORDER);
}

// Shows the current options in whichever control the window has. The drop-down holds a single
// selected item that serves as its label. The link's text may wrap to another number of lines, so
// its change needs a new layout, which moves the list as well.
void update_options_text(ui::HWND dialog) {
    Page* page = page_of(dialog);
    std::string text;
    page->search->Describe(text, page->screen_reader);
    ui::HWND options = ui::GetDlgItem(dialog, kOptions);
    if (page->screen_reader) {
        ui::SendMessage(options, ui::CB_RESETCONTENT, 0, 0);
        ui::SendMessage(options, ui::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(text.c_str()));
        ui::SendMessage(options, ui::CB_SETCURSEL, 0, 0);
    } else {
        ui::SetWindowText(options, text.c_str());
        layout(dialog);
    }
}

// Row of the entry that stands for further results, or -1. Each row's lParam points to its
// SaTaskContext; rows without one are passed over. The search runs from the end, so the last such
// row wins.
int placeholder_row(const FeedListView& view) {
    const auto rows = static_cast<int>(ui::SendMessage(view.window(), ui::LVM_GETITEMCOUNT, 0, 0));
    for (int row = rows - 1; row >= 0; --row) {
        ui::LVITEM item;
        item.mask = ui::LVIF_PARAM;
        item.iItem = row;
        if (ui::SendMessage(view.window(), ui::LVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&item)) && item.lParam &&
            TaskListFeed::IsContinuable(*reinterpret_cast<const SaTaskContext*>(item.lParam)))
            return row;
    }
    return -1;
}

std::vector<int> selected_rows(const FeedListView& view) {
    std::vector<int> rows;
    // LVM_GETNEXTITEM looks after the given row, so -1 starts at the top. With rows 2 and 5
    // selected the calls return 2, 5 and then -1, which ends the loop.
    for (int row = -1;;) {
        row = static_cast<int>(
            ui::SendMessage(view.window(), ui::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(row), ui::LVNI_SELECTED));
        if (row < 0) break;
        rows.push_back(row);
    }
    return rows;
}

// The selection as tracks: rows in order, the placeholder left out.
void selection(const Page& page, TaskRecords& records, std::vector<int>& rows) {
    // Records and row numbers are paired by position, so this relies on SelectedRecords listing
    // the selection from top to bottom, as selected_rows does. The two outputs stay parallel:
    // records[i] comes from row rows[i].
    const int placeholder = placeholder_row(page.view);
    const TaskRecords all = page.view.SelectedRecords();
    const std::vector<int> at = selected_rows(page.view);
    for (std::size_t i = 0; i < at.size() && i < all.size(); ++i) {
        if (at[i] == placeholder) continue;
        records.push_back(all[i]);
        rows.push_back(at[i]);
    }
}

constexpr ui::UINT kCloseLater = ui::WM_APP + 1;

void close_page(ui::HWND dialog) {
    // Later, from the thread's loop: a command of the window itself may
    // still be on the stack.
    ui::PostMessage(dialog, kCloseLater, 0, 0);
}

void run_on_selection(ui::HWND dialog, uint32_t action) {
    Page* page = page_of(dialog);
    TaskRecords records;
    std::vector<int> rows;
    selection(*page, records, rows);
    if (records.empty()) return;
    // Shift is read before the action, so releasing the key while the action runs makes no
    // difference. The window then closes whatever RunAction returns.
    const bool shift = ui::GetKeyState(ui::VK_SHIFT) < 0;
    RunAction(action, records, rows, page->options.add_track_number(), page->options.add_playlist_meta());
    if (shift) close_page(dialog);
}

// Starts a job for the text in the box. Empty text does nothing and leaves the present rows. Text
// that IsFeedUrlText recognises is passed as an address, anything else as a query with the current
// site options.
void run_search(ui::HWND dialog) {
    Page* page = page_of(dialog);
    const std::string text = ui::get_window_text(ui::GetDlgItem(dialog, kQueryBox));
    if (text.empty()) return;
    const bool is_query = !ItemInfo::IsFeedUrlText(text);
    page->feed->Start(ui::detail::to_handle(dialog), is_query, text, page->options.site_search());
}

// Fetches more results when the placeholder is the one selected row, and tells the caller so that
// it does not run an action as well. Selected rows are 0 or higher, so a missing placeholder, -1,
// never matches.
bool get_more_if_placeholder(ui::HWND dialog) {
    Page* page = page_of(dialog);
    const std::vector<int> rows = selected_rows(page->view);
    if (rows.size() != 1 || rows[0] != placeholder_row(page->view)) return false;
    page->feed->GetMore(ui::detail::to_handle(dialog));
    return true;
}

void select_all_but_placeholder(const Page& page) {
    ui::LVITEM all;
    all.state = all.stateMask = ui::LVIS_SELECTED;
    // An item index of -1 applies the state to every row, the placeholder included, which is why
    // that row is cleared again below.
    ui::SendMessage(page.view.window(), ui::LVM_SETITEMSTATE, static_cast<ui::WPARAM>(-1),
                    reinterpret_cast<ui::LPARAM>(&all));
    const int placeholder = placeholder_row(page.view);
    if (placeholder < 0) return;
    ui::LVITEM none;
    none.stateMask = ui::LVIS_SELECTED;
    ui::SendMessage(page.view.window(), ui::LVM_SETITEMSTATE, static_cast<ui::WPARAM>(placeholder),
                    reinterpret_cast<ui::LPARAM>(&none));
}

std::string action_text(uint32_t id) {
    switch (id) {
    case kSend:
        return util::Tr(kSend, "Send to current playlist");
    case kAdd:
        return util::Tr(kAdd, "Add to current playlist");
    case kSendNew:
        return util::Tr(kSendNew, "Send to new playlist");
    case kSendPlay:
    case kAddPlay:
    case kSendNewPlay: {
        const std::string format = util::Tr(403, "%s and play");
        // Each "and play" id must directly follow its plain id. For kSendPlay, id - 1 is kSend, so
        // the default texts give "Send to current playlist" + " and play".
        const std::string base = action_text(id - 1);
        const auto at = format.find("%s");
        // The text is spliced by hand, not used as a printf format, so other percent signs in a
        // translation do no harm. A translation without %s is shown as it stands.
        return at == std::string::npos ? format : format.substr(0, at) + base + format.substr(at + 2);
    }
    case kQueue:
        return util::Tr(kQueue, "Add to playback queue");
    case kPlay:
        return util::Tr(kPlay, "Play");
    default:
        return {};
    }
}

// A drag of rows: dropped where the button is released, ended by Escape.
class RowsDropSource : public ui::ref_counted<RowsDropSource, ui::IDropSource> {
public:
    // The new object's first reference belongs to the caller, who takes it over with attach.
    static RowsDropSource* create() { return new RowsDropSource(); }
    ui::HRESULT QueryInterface(ui::REFIID iid, void** out) override {
        if (!out) return ui::E_POINTER;
        *out = nullptr;
        if (!(iid == ui::IID_IUnknown) && !(iid == ui::IID_IDropSource)) return ui::E_NOINTERFACE;
        AddRef();
        *out = static_cast<ui::IDropSource*>(this);
        return ui::S_OK;
    }
    ui::HRESULT QueryContinueDrag(ui::BOOL escape_pressed, ui::DWORD key_state) override {
        // Escape is tested first, so it cancels even if the button was released at the same
        // moment.
        if (escape_pressed) return ui::DRAGDROP_S_CANCEL;
        if (!(key_state & ui::MK_LBUTTON)) return ui::DRAGDROP_S_DROP;
        return ui::S_OK;
    }
    // Leaves the cursors to OLE, which picks them from the effect the target reports.
    ui::HRESULT GiveFeedback(ui::DWORD) override { return ui::DRAGDROP_S_USEDEFAULTCURSORS; }

private:
    RowsDropSource() = default;
};

// The player's data object as the window layer carries it: each whole
// block it offers, copied, the standard file list and text under their
// numbers and the others under their registered names.
ui::com_ptr<ui::IDataObject> layer_data_object(data_object& object) {
    // Builds the copy in an object of its own, so the player's object is not asked again during
    // the drag. A null result means that the formats could not be listed.
    auto held = ui::com_ptr<ui::memory_data_object>::attach(ui::memory_data_object::create());
    std::vector<data_format> formats;
    if (!data_succeeded(object.enum_formats(formats))) return {};
    for (const data_format& format : formats) {
        if (format.index != -1 || format.aspect != data_aspect_content) continue;
        std::vector<uint8_t> bytes;
        // A format whose data cannot be had is left out; the others are still offered.
        if (!data_succeeded(object.get_data(data_format(format.name), bytes))) continue;
        // File lists and text need the predefined clipboard numbers, since registering their names
        // would give numbers other programs do not look for. RegisterClipboardFormat returns 0
        // when it fails, and such a block is dropped.
        ui::CLIPFORMAT number = 0;
        if (format.name == data_format_file_list)
            number = ui::CF_HDROP;
        else if (format.name == data_format_unicode_text)
            number = ui::CF_UNICODETEXT;
        else
            number = static_cast<ui::CLIPFORMAT>(ui::RegisterClipboardFormat(format.name.c_str()));
        if (number) held->set(number, bytes);
    }
    ui::com_ptr<ui::IDataObject> out(static_cast<ui::IDataObject*>(held.get()));
    return out;
}

// The rows' drag: the selection's tracks as the player's data object, with
// the copy effect.
void drag_rows(ui::HWND dialog) {
    Page* page = page_of(dialog);
    TaskRecords records;
    std::vector<int> rows;
    selection(*page, records, rows);
    if (records.empty()) return;
    service_ptr_t<ole_transfer> transfer;
    if (!std_api_try_get(transfer)) return;
    // This also gives the track database the rows' properties before the data object is made. A
    // selection of just the placeholder has already returned above.
    const metadb_handle_list_t tracks = SelectionTracks(records, rows, page->options.add_track_number(),
                                                        page->options.add_playlist_meta());
    if (tracks.get_count() == 0) return;
    const data_object::ptr object = transfer->create_tracks_dataobject(tracks);
    if (!object.is_valid()) return;
    ui::com_ptr<ui::IDataObject> data = layer_data_object(*object);
    if (!data) return;
    auto source = ui::com_ptr<RowsDropSource>::attach(RowsDropSource::create());
    ui::DWORD effect = ui::DROPEFFECT_NONE;
    // Runs a message loop of its own until the drop or the cancel, so data and source must live
    // through the call. The resulting effect is not needed, as the rows stay in the list either
    // way.
    ui::DoDragDrop(data.get(), source.get(), ui::DROPEFFECT_COPY, &effect);
}

// The player's context menu for tracks, its commands numbered from here.
constexpr uint32_t kPlayerMenuFirst = 60001;


// Builds the menu, waits for a choice and runs it. Without selected tracks only the column and
// copy submenus appear.
void context_menu(ui::HWND dialog, ui::LPARAM lparam) {
    Page* page = page_of(dialog);
    TaskRecords records;
    std::vector<int> rows;
    selection(*page, records, rows);
    ui::POINT at{ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)};
    // Both coordinates are -1 when the menu is opened from the keyboard; it then opens at the
    // mouse pointer.
    if (at.x == -1 && at.y == -1) ui::GetCursorPos(&at);
    ui::HMENU menu = ui::CreatePopupMenu();
    if (!records.empty()) {
        for (uint32_t id : {kSend, kSendPlay, kAdd, kAddPlay, kSendNew, kSendNewPlay}) {
            ui::AppendMenu(menu, ui::MF_STRING, id, action_text(id).c_str());
            if (id == kAddPlay) ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
        }
        ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
        ui::AppendMenu(menu, ui::MF_STRING, kQueue, action_text(kQueue).c_str());
        ui::AppendMenu(menu, ui::MF_STRING, kPlay, action_text(kPlay).c_str());
        ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
        // The two grey lines are hints and cannot be chosen; the keys they describe are read after
        // the choice, here and in run_on_selection.
        ui::AppendMenu(menu, ui::MF_STRING | ui::MF_GRAYED, 32857,
                       util::Tr(32857, "Hold CTRL key to set it as default").c_str());
        ui::AppendMenu(menu, ui::MF_STRING | ui::MF_GRAYED, 32858,
                       util::Tr(32858, "Hold SHIFT key to close window").c_str());
        ui::MENUITEMINFO bold;
        bold.fMask = ui::MIIM_STATE;
        bold.fState = ui::MFS_DEFAULT;
        // Marks the command that Enter and a double click run. FALSE makes the number a command
        // id, not a position in the menu.
        ui::SetMenuItemInfo(menu, g_default_action.get(), ui::FALSE, &bold);
        ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
    }
    // The player's own menu for the selection's tracks, under its name.
    service_ptr_t<contextmenu_builder> player;
    if (!records.empty() && std_api_try_get(player)) {
        const metadb_handle_list_t tracks = SelectionTracks(records, rows, page->options.add_track_number(),
                                                            page->options.add_playlist_meta());
        built_menu_node* root = nullptr;
        if (tracks.get_count() > 0) {
            player->init_for_tracks(tracks, 0);
            root = player->root_node();
        }
        if (root) {
            ui::HMENU own = ui::CreatePopupMenu();
            append_built_menu(own, *root, kPlayerMenuFirst);
            ui::AppendMenu(menu, ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(own), "tamberlyne");
            ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
        } else {
            // Without a root nothing was added to the menu, and releasing the builder makes the
            // is_valid test after the choice fail.
            player.release();
        }
    }
    ui::HMENU columns = page->view.BuildColumnMenu();
    ui::AppendMenu(menu, ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(columns), util::Tr(419, "Columns").c_str());
    ui::HMENU copy = ui::CreatePopupMenu();
    page->view.AppendCopyItems(copy);
    ui::AppendMenu(menu, ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(copy), util::Tr(420, "Copy").c_str());
    // TPM_RETURNCMD hands back the id here and sends no WM_COMMAND, where ids 2 to 7 would close
    // the window.
    const auto command = static_cast<uint32_t>(ui::TrackPopupMenu(
        menu, ui::TPM_RETURNCMD | ui::TPM_NONOTIFY | ui::TPM_RIGHTBUTTON, at.x, at.y, 0, dialog, nullptr));
    // Destroys the attached submenus too, so they need no calls of their own.
    ui::DestroyMenu(menu);
    if (command == 0) return;
    if (player.is_valid() && command >= kPlayerMenuFirst) {
        // Node ids were shifted by kPlayerMenuFirst when the menu was built: command 60004 is node
        // 3.
        if (built_menu_node* node = player->node_by_id(command - kPlayerMenuFirst)) node->execute();
        return;
    }
    // The menu and the player's commands run other code, and the window can be destroyed while the
    // menu is open. The page would be gone with it, so this test comes before its next use.
    if (!ui::IsWindow(dialog)) return;
    // The range test relies on the ids from kSend to kSendNewPlay having no foreign id between
    // them.
    if ((command >= kSend && command <= kSendNewPlay) || command == kQueue || command == kPlay) {
        if (ui::GetKeyState(ui::VK_CONTROL) < 0) g_default_action.set(command);
        run_on_selection(dialog, command);
    } else if (!page->view.HandleCopyCommand(static_cast<int>(command))) {
        // What is no copy command goes to the columns. With kMenuColumns at 1 the number arrives
        // unchanged: 7 - 1 + 1 = 7.
        page->view.RunColumnCommand(static_cast<int>(command) - static_cast<int>(kMenuColumns) + 1);
    }
}

void show_options_menu(ui::HWND dialog) {
    Page* page = page_of(dialog);
    // Screen reader users, and others who hold Shift, get the lists inside the menu itself.
    const bool inline_lists = page->screen_reader || ui::GetKeyState(ui::VK_SHIFT) < 0;
    if (ss::ShowOptionsMenu(*page->search, ui::GetDlgItem(dialog, kOptions), inline_lists, ui::POINT{-1, -1}))
        update_options_text(dialog);
}

// Picks the focus on creation and on every activation. The order is the g_focus_query setting, for
// the first time only, then the control remembered by this window, then the stored
// g_query_focused.
void focus_first(ui::HWND dialog) {
    Page* page = page_of(dialog);
    int target = page->remembered_focus;
    if (page->first_focus && g_focus_query.get()) target = kQueryBox;
    if (!target) target = g_query_focused.get() ? kQueryBox : kResults;
    page->first_focus = false;
    ui::HWND control = target == kResults ? page->view.window() : ui::GetDlgItem(dialog, target);
    // The focus goes to the edit inside the combo, and to the combo itself only when there is no
    // edit.
    if (target == kQueryBox) control = edit_of(control) ? edit_of(control) : control;
    ui::SetFocus(control);
}

// The player's shortcuts for a key pressed on the rows; true when one ran.
bool shortcut_key(ui::HWND dialog, ui::WPARAM vk) {
    Page* page = page_of(dialog);
    // A modifier pressed alone is no shortcut, so it returns before any tracks are built.
    if (!page || vk == ui::VK_SHIFT || vk == ui::VK_CONTROL || vk == ui::VK_MENU) return false;
    TaskRecords records;
    std::vector<int> rows;
    selection(*page, records, rows);
    // TracksOf is used here and not SelectionTracks, so a key press does not write the rows'
    // properties to the track database.
    const metadb_handle_list_t tracks = TracksOf(records);
    if (tracks.get_count() == 0) return false;
    service_ptr_t<keyboard_shortcut_service> shortcuts;
    if (!std_api_try_get(shortcuts)) return false;
    const auto held = [](int key) { return ui::GetKeyState(key) < 0; };
    const uint32_t key = ShortcutKeyCode(static_cast<uint32_t>(vk), held(ui::VK_SHIFT), held(ui::VK_CONTROL),
                                         held(ui::VK_MENU), held(ui::VK_LWIN) || held(ui::VK_RWIN));
    return shortcuts->process_key_for_type(keyboard_shortcut_type::context, tracks, key);
}

// Keys of the result list before the list's own handling.
ui::LRESULT list_keys(ui::HWND list, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::UINT_PTR,
                      ui::DWORD_PTR data) {
    auto dialog = reinterpret_cast<ui::HWND>(data);
    // Without this the dialog manager would keep Enter for itself and the list would never see it
    // as WM_KEYDOWN.
    if (msg == ui::WM_GETDLGCODE) return ui::DLGC_WANTALLKEYS | ui::DefSubclassProc(list, msg, wparam, lparam);
    if (msg == ui::WM_SETFOCUS) {
        if (Page* page = page_of(dialog)) page->remembered_focus = kResults;
        g_query_focused.set(false);
    }
    if (msg == ui::WM_KEYDOWN) {
        Page* page = page_of(dialog);
        if (wparam == ui::VK_RETURN && page) {
            // The placeholder comes first: Enter on it loads more rows instead of running the
            // default action.
            if (!get_more_if_placeholder(dialog)) run_on_selection(dialog, g_default_action.get());
            return 0;
        }
        if (wparam == 'A' && ui::GetKeyState(ui::VK_CONTROL) < 0 && page) {
            select_all_but_placeholder(*page);
            return 0;
        }
        if (shortcut_key(dialog, wparam)) return 0;
    }
    // Combinations with Alt arrive as WM_SYSKEYDOWN. One that no shortcut takes goes on to the
    // list, so the system's own Alt keys keep working.
    if (msg == ui::WM_SYSKEYDOWN && shortcut_key(dialog, wparam)) return 0;
    // The id, 2 here and 3 for the edit, must match the one given to SetWindowSubclass in init, or
    // the procedure is not removed.
    if (msg == ui::WM_NCDESTROY) ui::RemoveWindowSubclass(list, list_keys, 2);
    return ui::DefSubclassProc(list, msg, wparam, lparam);
}

// The counterpart of the focus part of list_keys: records that the query box has the focus, both
// for this window and in the stored setting.
ui::LRESULT edit_focus(ui::HWND edit, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::UINT_PTR,
                       ui::DWORD_PTR data) {
    if (msg == ui::WM_SETFOCUS) {
        if (Page* page = page_of(reinterpret_cast<ui::HWND>(data))) page->remembered_focus = kQueryBox;
        g_query_focused.set(true);
    }
    if (msg == ui::WM_NCDESTROY) ui::RemoveWindowSubclass(edit, edit_focus, 3);
    return ui::DefSubclassProc(edit, msg, wparam, lparam);
}

void init(ui::HWND dialog, Page* page) {
    // Comes first, because page_of is how the later steps and the messages they cause find the
    // page.
    ui::SetWindowLongPtr(dialog, ui::DWLP_USER, reinterpret_cast<ui::LONG_PTR>(page));
    modeless_dialog_registry::set_registered(ui::detail::to_handle(dialog), true);
    ui::HWND combo = ui::GetDlgItem(dialog, kQueryBox);
    page->box.SubclassWindow(combo);
    ui::HWND edit = edit_of(combo);
    if (edit) {
        const std::string cue = util::Tr(441, "Type a search query and press Enter");
        ui::SendMessage(edit, ui::EM_SETCUEBANNER, ui::TRUE, reinterpret_cast<ui::LPARAM>(cue.c_str()));
        ui::SetWindowSubclass(edit, edit_focus, 3, reinterpret_cast<ui::DWORD_PTR>(dialog));
    }
    // The feed tells the page of its jobs on the main thread.
    page->connections.emplace_back(page->feed->ConnectJobStarted([page] {
        // Has to be noted at the start, since by the end of the job the list may already hold its
        // rows.
        page->was_empty = ui::SendMessage(page->view.window(), ui::LVM_GETITEMCOUNT, 0, 0) == 0;
    }));
    page->connections.emplace_back(page->feed->ConnectJobFinished([page](bool) {
        const ui::HWND list = page->view.window();
        const auto rows = ui::SendMessage(list, ui::LVM_GETITEMCOUNT, 0, 0);
        // Selects the first row only when the job filled an empty list. When more rows are added
        // to existing ones, the user's selection and scroll position stay.
        if (page->was_empty && rows > 0) {
            ui::LVITEM none;
            none.stateMask = ui::LVIS_SELECTED;
            ui::SendMessage(list, ui::LVM_SETITEMSTATE, static_cast<ui::WPARAM>(-1), reinterpret_cast<ui::LPARAM>(&none));
            ui::LVITEM first;
            first.state = first.stateMask = ui::LVIS_SELECTED | ui::LVIS_FOCUSED;
            ui::SendMessage(list, ui::LVM_SETITEMSTATE, 0, reinterpret_cast<ui::LPARAM>(&first));
            ui::SendMessage(list, ui::LVM_SETSELECTIONMARK, 0, 0);
            ui::SendMessage(list, ui::LVM_ENSUREVISIBLE, 0, ui::FALSE);
        }
        if (rows > 0) {
            // Moves no focus now; it makes the list the target the next time the window is
            // activated.
            page->remembered_focus = kResults;
            g_query_focused.set(false);
        }
    }));
    std::string stored;
    // If the file cannot be read, the page starts with an empty feed. The rows are loaded before
    // the view gets the feed.
    if (util::ReadWholeFile(stored, results_path(), 64u << 20) == 0) page->feed->Load(stored);
    // The rectangle is provisional; layout gives the list its real place at the end of init.
    page->view.Create(dialog, ui::RECT{0, 0, 100, 100}, kResults);
    ui::SetWindowSubclass(page->view.window(), list_keys, 2, reinterpret_cast<ui::DWORD_PTR>(dialog));
    page->view.SetFeed(page->feed);
    if (edit) {
        page->suggestions = std::make_unique<ss::SearchAutocomplete>(
            edit, [] { return settings::search_autocomplete.get(); });
        // The query is kept inside the saved feed, so the box shows the text that the restored
        // rows came from. It is selected whole, so typing replaces it.
        pb::TaskListFeed saved;
        if (saved.ParseFromString(page->feed->Save())) {
            ui::SetWindowText(edit, saved.query().c_str());
            ui::SendMessage(edit, ui::EM_SETSEL, 0, -1);
        }
    }
    // The order matters: the search object is built from the options, and update_options_text
    // needs the search object to describe them.
    page->options = stored::site_search_ex.get();
    page->search = std::make_unique<ss::SiteSearchEx>(page->options);
    update_options_text(dialog);
    layout(dialog);
    try {
        // Last, because a restored size sends WM_SIZE, and the layout it triggers needs every
        // control in place. On an exception the window simply keeps its present position and size.
        deridod_sdk::cfg_window_placement_apply(g_position, dialog);
    } catch (const std::exception& e) {
        util::log::Logger(util::log::Severity::debug) << "window placement not applied: " << e.what();
    }
}

// Turns of the thread's loop until the feed's job has ended; its rows reach
// the list through messages sent to this thread meanwhile.
void wait_for_job(const std::shared_ptr<TaskListFeed>& feed) {
    bool idle_ran = false;
    // Blocking here instead would hang: the job would wait for its message to be handled while
    // this thread waited for the job.
    while (feed->JobRunning()) {
        ui::MSG m;
        // Any turn that yields no message ends the wait, even if the job is still running.
        if (ui::detail::modal_next(m, {}, idle_ran) != ui::detail::modal_turn::message) break;
        ui::TranslateMessage(&m);
        ui::DispatchMessage(&m);
    }
}

// Saves and takes down the page while the dialog and its children still exist; the Page itself is
// deleted later, in WM_NCDESTROY.
void destroy(ui::HWND dialog, Page* page) {
    stored::site_search_ex.set(page->options);
    // The page's job ends before the rows are written, so that the file
    // holds whole pages only.
    page->feed->StopJob();
    wait_for_job(page->feed);
    page->view.SetFeed(nullptr);
    // A temporary file renamed over the old one: a crash while writing leaves
    // the old rows.
    platform::replace_file_contents(results_path(), page->feed->Save(), 0644);
    // WM_DESTROY reaches the dialog before its child windows are destroyed, so the edit that the
    // suggestions are attached to is still there.
    page->suggestions.reset();
    try {
        deridod_sdk::cfg_window_placement_read(g_position, dialog);
    } catch (const std::exception& e) {
        util::log::Logger(util::log::Severity::debug) << "window placement not stored: " << e.what();
    }
    modeless_dialog_registry::set_registered(ui::detail::to_handle(dialog), false);
}

ui::INT_PTR page_proc(ui::HWND dialog, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    Page* page = page_of(dialog);
    switch (msg) {
    case ui::WM_INITDIALOG:
        init(dialog, reinterpret_cast<Page*>(lparam));
        focus_first(dialog);
        // FALSE tells the dialog manager that the focus has been set, so it does not move it to
        // the first control.
        return ui::FALSE;
    case ui::WM_SIZE:
        // A minimized window has no useful client area, so its layout is left as it was.
        if (page && wparam != ui::SIZE_MINIMIZED) layout(dialog);
        return ui::FALSE;
    case ui::WM_ACTIVATE:
        if (page && ui::LOWORD(wparam) != ui::WA_INACTIVE) focus_first(dialog);
        return ui::FALSE;
    case ui::WM_COMMAND: {
        if (!page) return ui::FALSE;
        const int id = ui::LOWORD(wparam);
        const int code = ui::HIWORD(wparam);
        if (id == kQueryBox && code == ss::kHistoryCommit) {
            run_search(dialog);
            return ui::TRUE;
        }
        if (id == kQueryBox && code == ui::CBN_EDITCHANGE) {
            // There are no suggestions if the combo had no edit when init ran.
            if (page->suggestions) page->suggestions->Request();
            return ui::TRUE;
        }
        // Opening the drop-down is how its user asks for the options menu; the one item in its
        // list is just the label.
        if (id == kOptions && code == ui::CBN_DROPDOWN && page->screen_reader) {
            show_options_menu(dialog);
            return ui::TRUE;
        }
        // Escape reaches a dialog as WM_COMMAND with IDCANCEL, which is 2, so it closes the window
        // from here.
        if (id >= 2 && id <= 7) {
            close_page(dialog);
            return ui::TRUE;
        }
        return ui::FALSE;
    }
    case ui::WM_NOTIFY: {
        if (!page) return ui::FALSE;
        const auto* n = reinterpret_cast<const ui::NMHDR*>(lparam);
        if (n->idFrom == static_cast<ui::UINT_PTR>(kOptions) && (n->code == ui::NM_CLICK || n->code == ui::NM_RETURN)) {
            show_options_menu(dialog);
            return ui::TRUE;
        }
        if (n->idFrom != static_cast<ui::UINT_PTR>(kResults)) return ui::FALSE;
        if (n->code == ui::LVN_BEGINDRAG) {
            drag_rows(dialog);
            return ui::TRUE;
        }
        if (n->code == ui::NM_CLICK) get_more_if_placeholder(dialog);
        // The placeholder is tried first, so a double click on it never runs the default action.
        if (n->code == ui::NM_DBLCLK && !get_more_if_placeholder(dialog))
            run_on_selection(dialog, g_default_action.get());
        return ui::FALSE;
    }
    case ui::WM_CONTEXTMENU:
        if (page && reinterpret_cast<ui::HWND>(wparam) == page->view.window()) {
            context_menu(dialog, lparam);
            return ui::TRUE;
        }
        return ui::FALSE;
    case ui::WM_CLOSE:
        close_page(dialog);
        return ui::TRUE;
    case kCloseLater:
        // The user's own closing passes through here, which is what keeps the window from coming
        // back at the next start.
        g_visible.set(false);
        ui::DestroyWindow(dialog);
        return ui::TRUE;
    case ui::WM_DESTROY:
        if (page) destroy(dialog, page);
        return ui::FALSE;
    case ui::WM_NCDESTROY:
        // Cleared before the delete, so that page_of gives null and not a dangling pointer. This
        // is the window's last message, and nothing may use the page after it.
        ui::SetWindowLongPtr(dialog, ui::DWLP_USER, 0);
        if (g_window == dialog) g_window = nullptr;
        delete page;
        return ui::FALSE;
    default:
        return ui::FALSE;
    }
}

// The window comes back at start when it was open as the player quit.
class SearchPageInit : public initquit {
public:
    void on_init() override {
        // Opened without activation, so the player's own window keeps the focus at start.
        if (g_visible.get()) ShowPage(false);
    }
};
// Registers the object with the player; without it on_init would never be called.
service_factory_single_t<SearchPageInit> g_init;

} // namespace

uint32_t ShortcutKeyCode(uint32_t vk, bool shift, bool ctrl, bool alt, bool super) {
    // Virtual key codes fit in the low byte, so the modifier bits cannot collide with them.
    // Ctrl+Shift+A is 0x41 | 0x100 | 0x200 = 0x341.
    return vk | (shift ? 0x100u : 0) | (ctrl ? 0x200u : 0) | (alt ? 0x400u : 0) | (super ? 0x800u : 0);
}

// One track for each record that is not a placeholder, in the same order and with duplicates kept.
// The result can therefore be shorter than the records. It is empty when the track database is not
// available.
metadb_handle_list_t TracksOf(const TaskRecords& records) {
    metadb_handle_list_t tracks;
    service_ptr_t<metadb> database;
    if (!std_api_try_get(database)) return tracks;
    for (const SaTaskContextPtr& record : records) {
        if (TaskListFeed::IsContinuable(*record)) continue;
        // Adds the prefix once: "abc" becomes "zu+abc", while "zu+abc" stays as it is.
        const std::string path = record->url.rfind("zu+", 0) == 0 ? record->url : "zu+" + record->url;
        tracks.add_item(database->handle_create(path.c_str(), 0));
    }
    return tracks;
}

namespace {

bool is_playlist_meta(sa::Property kind) {
    return kind == sa::Property::playlist_title || kind == sa::Property::playlist_url ||
           kind == sa::Property::playlist_pos;
}

// The rows' stored properties, the row numbers as track numbers when asked
// and the playlist's title, address and position when asked and the row
// knows its playlist's title, go to the track database with the tracks, in
// one batch.
void register_infos(const TaskRecords& records, const std::vector<int>& rows, const metadb_handle_list_t& tracks,
                    bool number_tracks, bool playlist_meta) {
    service_ptr_t<metadb_io> io;
    if (!std_api_try_get(io)) return;
    const service_ptr_t<metadb_hint_list> hints = io->create_hint_list();
    if (!hints.is_valid()) return;
    tamberlyne_io::t_filestats2 stats;
    // Counts tracks separately from records, because TracksOf skips placeholders. For the records
    // A, placeholder, B the tracks are A and B, so B at i = 2 belongs to tracks[1].
    std::size_t at = 0;
    for (std::size_t i = 0; i < records.size() && at < tracks.get_count(); ++i) {
        const SaTaskContext& record = *records[i];
        if (TaskListFeed::IsContinuable(record)) continue;
        const auto title = record.properties.find(sa::Property::playlist_title);
        const bool with_playlist = playlist_meta && title != record.properties.end() && !title->second.empty();
        file_info_impl info;
        for (const auto& [kind, text] : record.properties) {
            // Empty values are left out, and so are all three playlist fields unless the title is
            // wanted and known.
            if (text.empty() || (is_playlist_meta(kind) && !with_playlist)) continue;
            if (const auto name = sa::PropertyName(kind)) info.replace_meta_field(name->c_str(), text.c_str());
        }
        // Set after the stored properties, so it replaces a track number found among them. The
        // number is the row's place in the whole list: rows 4 and 7 become 5 and 8, not 1 and 2.
        if (number_tracks && i < rows.size())
            info.replace_meta_field("tracknumber", std::to_string(rows[i] + 1).c_str());
        // An unknown length, 0, is not passed on.
        if (record.length > 0) info.set_duration(record.length);
        hints->add_hint(tracks[at++], info, stats, true);
    }
    hints->on_done();
}

} // namespace

// The common way from rows to tracks for playlists, drags and the player's menu. The properties
// are registered before the caller gets the handles.
metadb_handle_list_t SelectionTracks(const TaskRecords& records, const std::vector<int>& rows, bool number_tracks,
                                     bool playlist_meta) {
    const metadb_handle_list_t tracks = TracksOf(records);
    if (tracks.get_count() > 0) register_infos(records, rows, tracks, number_tracks, playlist_meta);
    return tracks;
}

// Puts the tracks into the queue or a playlist and starts playback for the actions that ask for
// it. True means the tracks were placed; it does not say that playback began.
bool RunAction(uint32_t action, const TaskRecords& records, const std::vector<int>& rows, bool number_tracks,
               bool playlist_meta) {
    service_ptr_t<playlist_manager> manager;
    if (!std_api_try_get(manager)) return false;
    const metadb_handle_list_t tracks = SelectionTracks(records, rows, number_tracks, playlist_meta);
    // Tested before anything is changed, so a send without usable tracks does not empty the
    // playlist.
    if (tracks.get_count() == 0) return false;
    if (action == kQueue || action == kPlay) {
        // Play empties the queue first, so it holds just these tracks, in order, when playback
        // starts. The queue action adds behind what is already there.
        if (action == kPlay) manager->queue_remove_by_mask(zcl::bit_array_true());
        for (std::size_t i = 0; i < tracks.get_count(); ++i)
            manager->queue_add_handle(tracks[i]);
        if (action == kPlay) {
            service_ptr_t<playback_control> playback;
            if (std_api_try_get(playback)) playback->start(playback_control::track_command_play, false);
        }
        return true;
    }
    std::size_t playlist = manager->get_active_playlist();
    uint32_t kind = action;
    // SIZE_MAX means that no playlist is active. Send and add then fall back to a new playlist,
    // and the variants with play keep playing.
    if (playlist == SIZE_MAX && (kind == kSend || kind == kAdd)) kind = kSendNew;
    if (playlist == SIZE_MAX && (kind == kSendPlay || kind == kAddPlay)) kind = kSendNewPlay;
    std::size_t first = 0;
    if (kind == kSendNew || kind == kSendNewPlay) {
        playlist = playlist_helpers::make_with_default_name(*manager);
        if (playlist == SIZE_MAX) return false;
        manager->set_active_playlist(playlist);
    } else {
        // The backup must precede the removal, or undo would bring back an empty playlist.
        manager->playlist_undo_backup(playlist);
        if (kind == kSend || kind == kSendPlay)
            manager->playlist_remove_items(playlist, zcl::bit_array_true());
        // Counted after the removal, so it is the index of the first new track: 0 after a send, 12
        // after an add to a playlist of 12.
        first = manager->playlist_get_item_count(playlist);
    }
    // SIZE_MAX as the position appends at the end; as the return value it reports failure.
    const std::size_t at =
        manager->playlist_insert_items(playlist, SIZE_MAX, tracks, zcl::bit_array_true());
    if (at == SIZE_MAX) return false;
    if (kind == kSendPlay || kind == kAddPlay || kind == kSendNewPlay) {
        if (manager->get_playing_playlist() != playlist) manager->set_playing_playlist(playlist);
        service_ptr_t<playlist_manager_v2> v2;
        // Plays the first new track. Only kAddPlay has older items in front of it; after a send or
        // in a new playlist that track is at 0.
        if (std_api_try_get(v2)) v2->playlist_execute_default_action(playlist, kind == kAddPlay ? first : 0);
    }
    return true;
}

// Callers get null, not a stale handle, once the window has been destroyed.
ui::HWND PageWindow() {
    return g_window && ui::IsWindow(g_window) ? g_window : nullptr;
}

// The stored setting, not the state of a window: after a start it can be true before the window
// has been created.
bool PageVisibleSetting() {
    return g_visible.get();
}

// The pointer is into the Page, so it must not be kept beyond the life of the window.
FeedListView* PageList() {
    Page* page = PageWindow() ? page_of(g_window) : nullptr;
    return page ? &page->view : nullptr;
}

// The caller shares ownership, so unlike the list the feed stays valid after the window has
// closed.
std::shared_ptr<TaskListFeed> PageFeed() {
    Page* page = PageWindow() ? page_of(g_window) : nullptr;
    return page ? page->feed : nullptr;
}

ui::HWND ShowPage(bool activate) {
    // In quiet mode no window may be shown, so callers have to expect null.
    if (core_api::is_quiet_mode()) return nullptr;
    if (ui::HWND open = PageWindow()) {
        if (activate) ui::SetForegroundWindow(open);
        return open;
    }
    auto* page = new Page;
    const ui::DWORD child = ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP;
    std::vector<ui::DialogItem> items;
    items.push_back({kQueryBox, "ComboBox", "", 0, 0, 300, 13, child | ui::CBS_DROPDOWN | ui::CBS_AUTOHSCROLL | ui::WS_VSCROLL});
    // Both kinds of control carry the id kOptions, so the rest of the code finds the control the
    // same way and asks page->screen_reader which kind it is.
    if (page->screen_reader)
        items.push_back({kOptions, "ComboBox", "", 0, 16, 300, 13, child | ui::CBS_DROPDOWNLIST | ui::CBS_SORT | ui::WS_VSCROLL});
    else
        items.push_back({kOptions, ui::WC_LINK, "", 2, 16, 296, 10, child});
    const std::string caption = util::Tr(426, "Search on Site");
    // The style has no WS_VISIBLE, so the window stays hidden until its controls are laid out and
    // its placement is restored.
    const ui::DialogTemplate dialog{.cx = 305,
                                    .cy = 175,
                                    .style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::WS_THICKFRAME |
                                             ui::WS_MAXIMIZEBOX | ui::WS_CLIPCHILDREN,
                                    .caption = caption.c_str(),
                                    .items = items};
    ui::HWND owner = ui::detail::to_hwnd(core_api::get_main_window());
    // The page travels as the lParam of WM_INITDIALOG, which runs inside this call. During init
    // g_window is still null, so PageWindow, PageList and PageFeed report no page yet.
    g_window = ui::CreateDialogIndirectParam(nullptr, &dialog, owner, page_proc, reinterpret_cast<ui::LPARAM>(page));
    if (!g_window) {
        delete page;
        return nullptr;
    }
    ui::ShowWindow(g_window, activate ? ui::SW_SHOWNORMAL : ui::SW_SHOWNOACTIVATE);
    g_visible.set(true);
    return g_window;
}

// Destroys the window at once instead of posting as close_page does, so it must not be called from
// a command of the window itself. It returns after destroy has waited for the job and written the
// rows.
void ClosePage() {
    g_visible.set(false);
    if (ui::HWND open = PageWindow()) ui::DestroyWindow(open);
}

} // namespace zu::search
