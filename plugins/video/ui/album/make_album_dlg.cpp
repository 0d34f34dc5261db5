// The album maker's window: its two pages, the release and track lists with
// their cell editors, the releases list's columns, and the four jobs (item
// facts, release search, track lookup, applying the sheet).
#include "plugins/video/ui/album/make_album_dlg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/controls/common/tooltip.h"
#include "platform/ui/controls/common/up_down.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/custom_draw.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/views/header.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "plugins/video/album/maker/album_cuesheet.h"
#include "plugins/video/album/maker/apply_cuesheet.h"
#include "plugins/video/album/maker/maker_state.h"
#include "plugins/video/album/maker/track_edits.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/program_services.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/screen_reader.h"
#include "plugins/video/core/ui/ui_update.h"
#include "plugins/video/core/ui/window_helpers.h"
#include "plugins/video/feeds/messages/list_state.h"
#include "plugins/video/feeds/settings/page_settings.h"
#include "plugins/video/inet/media/media.h"
#include "plugins/video/input/fs/item_file.h"
#include "plugins/video/sdk/ui/window_placement.h"
#include "plugins/video/ui/cfgtree/inplace_edit.h"
#include "sdk/input/input.h"
#include "sdk/metadb/file_info.h"
#include "sdk/service/core_api.h"
#include "sdk/threads/message_loop.h"
#include "sdk/threads/threaded_process.h"

namespace zu::album {

using util::log::Logger;
using util::log::Severity;

namespace {

// Timer id and rhythm of the attention signal. A flash takes two ticks, one to turn the caption
// and one to turn it back, so 6 flashes are 12 ticks of 70 ms, about 0.84 seconds.
constexpr ui::UINT_PTR kFlashTimer = 1;
constexpr int kFlashes = 6;
constexpr ui::UINT kFlashMs = 70;

// A screen reader gets a plain progress window; otherwise it may be aborted,
// shows only after a while and takes no focus.
uint32_t JobFlags() {
    return IsScreenReaderRunning()
               ? threaded_process::flag_allow_abort
               : threaded_process::flag_allow_abort | threaded_process::flag_delayed_show |
                     threaded_process::flag_no_focus;
}

// Multi-line edit controls break lines at CR LF, so a lone LF gets a CR before it while an
// existing pair stays: "a\nb\r\nc" becomes "a\r\nb\r\nc". Running it twice therefore changes
// nothing more.
std::string WithCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

// List view helpers over the layer's messages.
int RowCount(ui::HWND list) {
    return static_cast<int>(ui::SendMessage(list, ui::LVM_GETITEMCOUNT, 0, 0));
}

// Rows carry their identity in lParam, not in their position. A releases row packs release and
// medium, a tracks row adds the track, and -1 marks the summary row below the tracks.
ui::LPARAM RowKey(ui::HWND list, int row) {
    ui::LVITEM item;
    item.mask = ui::LVIF_PARAM;
    item.iItem = row;
    ui::SendMessage(list, ui::LVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
    return item.lParam;
}

// Inserts the row with its key and blank text; the cells are filled by SetCell afterwards. The
// const_cast is there because the structure's text pointer is not const, though inserting only
// reads it.
void InsertRow(ui::HWND list, int row, ui::LPARAM key) {
    ui::LVITEM item;
    item.mask = ui::LVIF_TEXT | ui::LVIF_PARAM;
    item.iItem = row;
    item.pszText = const_cast<char*>("");
    item.lParam = key;
    ui::SendMessage(list, ui::LVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
}

void SetCell(ui::HWND list, int row, int column, const std::string& text) {
    ui::LVITEM item;
    item.iSubItem = column;
    item.pszText = const_cast<char*>(text.c_str());
    ui::SendMessage(list, ui::LVM_SETITEMTEXT, static_cast<ui::WPARAM>(row),
                    reinterpret_cast<ui::LPARAM>(&item));
}

// Only the bits in mask change, so a row can get the focus without losing its selection.
void SetRowState(ui::HWND list, int row, ui::UINT state, ui::UINT mask) {
    ui::LVITEM item;
    item.state = state;
    item.stateMask = mask;
    ui::SendMessage(list, ui::LVM_SETITEMSTATE, static_cast<ui::WPARAM>(row),
                    reinterpret_cast<ui::LPARAM>(&item));
}

// Walks from selected row to selected row, starting before the first one with -1. The result is
// ascending; a reply that does not advance ends the loop, so it cannot run forever.
std::vector<int> SelectedRows(ui::HWND list) {
    std::vector<int> rows;
    for (int row = -1;;) {
        row = static_cast<int>(
            ui::SendMessage(list, ui::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(row), ui::LVNI_SELECTED));
        if (row < 0 || (!rows.empty() && row <= rows.back())) break;
        rows.push_back(row);
    }
    return rows;
}

// The list view has no direct message for this, so widths are asked until one is not positive, as
// for an index past the last column. Columns must therefore be inserted with a width of at least 1
// to be counted.
int ColumnCount(ui::HWND list) {
    int count = 0;
    while (ui::SendMessage(list, ui::LVM_GETCOLUMNWIDTH, static_cast<ui::WPARAM>(count), 0) > 0)
        ++count;
    return count;
}

// The alignment is the column table's number: 1 is right, 2 is centred, anything else is left.
void InsertColumn(ui::HWND list, int index, const std::string& title, int width, int alignment) {
    ui::LVCOLUMN column;
    column.mask = ui::LVCF_TEXT | ui::LVCF_WIDTH | ui::LVCF_FMT | ui::LVCF_SUBITEM;
    column.fmt = alignment == 1 ? ui::LVCFMT_RIGHT : alignment == 2 ? ui::LVCFMT_CENTER : ui::LVCFMT_LEFT;
    column.cx = width;
    column.pszText = const_cast<char*>(title.c_str());
    column.iSubItem = index;
    ui::SendMessage(list, ui::LVM_INSERTCOLUMN, static_cast<ui::WPARAM>(index),
                    reinterpret_cast<ui::LPARAM>(&column));
}

// The rectangle of a cell in the list's client coordinates.
ui::RECT CellRect(ui::HWND list, int row, int column) {
    ui::RECT rect{};
    ui::SendMessage(list, ui::LVM_GETITEMRECT, static_cast<ui::WPARAM>(row),
                    reinterpret_cast<ui::LPARAM>(&rect));
    int left = rect.left;
    for (int i = 0; i < column; ++i)
        left +=
            static_cast<int>(ui::SendMessage(list, ui::LVM_GETCOLUMNWIDTH, static_cast<ui::WPARAM>(i), 0));
    const int width =
        static_cast<int>(ui::SendMessage(list, ui::LVM_GETCOLUMNWIDTH, static_cast<ui::WPARAM>(column), 0));
    return ui::RECT{left, rect.top, left + width, rect.bottom};
}

// Converts horizontal dialog units to pixels of this dialog's font. MapDialogRect works on dialogs
// only, so callers pass the dialog and not one of its controls.
int DluX(ui::HWND dialog, int dlu) {
    ui::RECT unit{0, 0, dlu, 0};
    ui::MapDialogRect(dialog, &unit);
    return unit.right;
}

int DluY(ui::HWND dialog, int dlu) {
    ui::RECT unit{0, 0, 0, dlu};
    ui::MapDialogRect(dialog, &unit);
    return unit.bottom;
}

// A releases column's header.
std::string ColumnTitle(int text) {
    const char* english = "";
    switch (text) {
    case 481:
        english = "Title";
        break;
    case 482:
        english = "Date";
        break;
    case 483:
        english = "Tracks";
        break;
    case 484:
        english = "Type";
        break;
    case 485:
        english = "Area";
        break;
    case 489:
        english = "Artist";
        break;
    case 490:
        english = "Score";
        break;
    case 491:
        english = "Status";
        break;
    case 492:
        english = "Disambiguation";
        break;
    case 493:
        english = "Packaging";
        break;
    default:
        break;
    }
    return util::Tr(text, english);
}

// The up-down control's width: a vertical scroll bar's.
int ArrowsWidth(ui::HWND dialog) {
    return DluX(dialog, 10);
}

// Centres over the owner, or over the work area of the window's monitor when there is no live
// owner. For an owner from x = 100 to 1100 and a window 640 wide, x is 100 + (1000 - 640) / 2 =
// 280. Negative results become 0, so the caption does not start beyond the left or top of the
// primary screen.
void CentreOver(ui::HWND window, ui::HWND owner) {
    ui::RECT own{}, over{};
    ui::GetWindowRect(window, &own);
    if (owner && ui::IsWindow(owner)) {
        ui::GetWindowRect(owner, &over);
    } else {
        ui::MONITORINFO monitor{};
        // GetMonitorInfo fails unless the structure's size is filled in first.
        monitor.cbSize = sizeof monitor;
        if (!ui::GetMonitorInfo(ui::MonitorFromWindow(window, ui::MONITOR_DEFAULTTOPRIMARY), &monitor))
            return;
        over = monitor.rcWork;
    }
    const int w = own.right - own.left, h = own.bottom - own.top;
    const int x = over.left + ((over.right - over.left) - w) / 2,
              y = over.top + ((over.bottom - over.top) - h) / 2;
    ui::SetWindowPos(window, nullptr, std::max(0, x), std::max(0, y), 0, 0,
                     ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

// The time field of a track's length or start: a read-only box showing the
// duration with an up-down control at its left whose every step applies at
// once. Lives in the tracks list, over the cell.
class InplaceEditTime : public CInplaceEditT {
public:
    using change_callback = std::function<void(int value)>;
    InplaceEditTime(end_callback on_end, change_callback on_change)
        : CInplaceEditT(std::move(on_end)), m_on_change(std::move(on_change)) {}

    // The list is the parent of both the box and the arrows, and rect is the cell in its client
    // coordinates. The area is widened to the left for the arrows, stopping at the list's edge.
    // Returns false if the box cannot be made; without arrows it still succeeds, since the Up and
    // Down keys do the same steps.
    bool Create(ui::HWND list, ui::RECT rect, int value, TimeRange range) {
        m_range = range;
        m_value = value;
        // Room for the arrows at the left, and a little taller than the row.
        const int arrows = ArrowsWidth(ui::GetParent(list));
        rect.left -= arrows + DluX(ui::GetParent(list), 1);
        rect.left = std::max(0, static_cast<int>(rect.left));
        rect.bottom += 3;
        ui::RECT box{rect.left + arrows, rect.top, rect.right, rect.bottom};
        if (!CInplaceEditT::Create(list, box, DurationText(value),
                                   ui::WS_BORDER | ui::ES_READONLY | ui::ES_RIGHT))
            return false;
        m_up_down =
            ui::CreateWindowEx(0, ui::UPDOWN_CLASS, "", ui::WS_CHILD | ui::WS_VISIBLE, rect.left, rect.top,
                               arrows, rect.bottom - rect.top, list, nullptr, nullptr, nullptr);
        if (m_up_down) {
            // The buddy ties the arrows to the box. Range and position are set before the subclass
            // goes in, so arrows_proc finds a valid position at the first click.
            ui::SendMessage(m_up_down, ui::UDM_SETBUDDY, reinterpret_cast<ui::WPARAM>(m_hWnd), 0);
            ui::SendMessage(m_up_down, ui::UDM_SETRANGE32, static_cast<ui::WPARAM>(range.min),
                            static_cast<ui::LPARAM>(range.max));
            ui::SendMessage(m_up_down, ui::UDM_SETPOS32, 0, static_cast<ui::LPARAM>(value));
            ui::SetWindowSubclass(m_up_down, &InplaceEditTime::arrows_proc, 1,
                                  reinterpret_cast<ui::DWORD_PTR>(this));
        }
        ui::SetWindowSubclass(m_hWnd, &InplaceEditTime::keys_proc, 2, reinterpret_cast<ui::DWORD_PTR>(this));
        return true;
    }
    ui::HWND up_down() const { return m_up_down; }

protected:
    // The arrows are a child of the list, not of the box, so they do not go away with it and have
    // to be destroyed here.
    void OnFinalMessage() override {
        if (m_up_down && ui::IsWindow(m_up_down)) ui::DestroyWindow(m_up_down);
        m_up_down = nullptr;
        CInplaceEditT::OnFinalMessage();
    }

private:
    // The one way a new value gets in, from arrows or keys. It is clamped first: in a range of 10
    // to 250, 251 becomes 250. If that is already the value, no callback follows, so holding a key
    // at the limit causes no further refreshes.
    void take(int value) {
        // std::clamp requires low <= high; the inner max turns a reversed range into the single
        // value min.
        value = std::clamp(value, m_range.min, std::max(m_range.min, m_range.max));
        // Brings the arrows' own position in line, which a key step does not move by itself.
        if (m_up_down) ui::SendMessage(m_up_down, ui::UDM_SETPOS32, 0, static_cast<ui::LPARAM>(value));
        if (value == m_value) return;
        m_value = value;
        ui::SetWindowText(m_hWnd, DurationText(value).c_str());
        if (m_on_change) m_on_change(value);
    }

    static ui::LRESULT arrows_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                   ui::UINT_PTR, ui::DWORD_PTR data) {
        auto* self = reinterpret_cast<InplaceEditTime*>(data);
        // The default handling runs first because it moves the position on the button press;
        // UDM_GETPOS32 below then returns the new value.
        const ui::LRESULT result = ui::DefSubclassProc(hwnd, msg, wparam, lparam);
        if (msg == ui::WM_LBUTTONDOWN && self->m_hWnd) {
            self->take(static_cast<int>(ui::SendMessage(hwnd, ui::UDM_GETPOS32, 0, 0)));
            // The box keeps the focus, so that Enter and Escape still end it.
            ui::SetFocus(self->m_hWnd);
        }
        if (msg == ui::WM_NCDESTROY) ui::RemoveWindowSubclass(hwnd, &InplaceEditTime::arrows_proc, 1);
        return result;
    }

    static ui::LRESULT keys_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                 ui::UINT_PTR, ui::DWORD_PTR data) {
        auto* self = reinterpret_cast<InplaceEditTime*>(data);
        // Without this flag the dialog's keyboard navigation would take the arrow keys and the
        // value could not be stepped with them.
        if (msg == ui::WM_GETDLGCODE)
            return ui::DefSubclassProc(hwnd, msg, wparam, lparam) | ui::DLGC_WANTARROWS;
        if (msg == ui::WM_KEYDOWN && (wparam == ui::VK_UP || wparam == ui::VK_DOWN)) {
            self->take(self->m_value + (wparam == ui::VK_UP ? 1 : -1));
            return 0;
        }
        if (msg == ui::WM_NCDESTROY) ui::RemoveWindowSubclass(hwnd, &InplaceEditTime::keys_proc, 2);
        return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
    }

    change_callback m_on_change;
    ui::HWND m_up_down = nullptr;
    TimeRange m_range;
    int m_value = 0;
};

class Maker;
// The one open maker, or null. Job callbacks, subclass procedures and the apply owner look it up
// instead of keeping a pointer, so that after the window has gone they find null and do nothing.
// Main thread only: the jobs' worker parts do not use it.
Maker* g_maker = nullptr;

class Maker {
public:
    // The two paths are taken from the hooks once, here; a hook changed later affects only the
    // next maker.
    Maker(const ItemInfo& item, metadb_handle_ptr track)
        : m_item(item), m_track(std::move(track)),
          m_state(TheMakerHooks().search_path, TheMakerHooks().columns_path) {}

    ui::HWND wnd = nullptr;
    // Timer ticks left in the caption flash; MakeAlbumFlashing reports true while it is above 0.
    int flashes_left = 0;

    ui::INT_PTR Proc(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam);

    // What the apply job tells its owner; reached through the one maker.
    struct Owner : ApplyOwner {
        void EnableMaker(bool enable) override {
            if (g_maker) ui::EnableWindow(g_maker->wnd, enable ? ui::TRUE : ui::FALSE);
        }
        void ShowApplyFailure() override {
            if (!g_maker) return;
            TheProgramStuff().MessageBox(
                util::Tr(480,
                         "Could not apply cuesheet. Ensure that start time of all tracks is less than album "
                         "duration"),
                0x30, g_maker->wnd, nullptr);
        }
        void CloseMaker() override {
            // Posted, not sent: closing deletes the maker, and this way it happens after the job's
            // callback has returned.
            if (g_maker) ui::PostMessage(g_maker->wnd, ui::WM_COMMAND, ui::IDCANCEL, 0);
        }
    };

private:
    void Init();
    void Layout();
    void UpdatePages();
    void EnableLists(bool enable);
    void StartInfo();
    void OnInfo(const ItemFacts& facts, bool failed);
    void RestoreSearch();
    void Search();
    void OnReleases(std::vector<release_db::Release> releases);
    void RequestTracksOf(int release);
    void AddReleaseRows(int release);
    void FillReleaseRow(int row);
    void RefreshTracks(bool request, bool rebuild);
    std::string MakeSheet();
    void Next();
    void Back();
    void Finish();
    void ToggleMode();
    void EditCell(int row, int column);
    void ModifyMenu(int row);
    void ColumnsMenu();
    void InsertReleaseColumns();
    void KeepColumnWidths();
    ui::LRESULT TrackColours(ui::NMLVCUSTOMDRAW& draw) const;
    void MakeTip();
    void OnReleasesMouse(ui::POINT at);
    void HideTip();
    // The pointer over the releases list places its tip.
    static ui::LRESULT ReleaseMouse(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                    ui::UINT_PTR, ui::DWORD_PTR) {
        if (msg == ui::WM_MOUSEMOVE && g_maker)
            g_maker->OnReleasesMouse({ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)});
        if (msg == ui::WM_MOUSELEAVE && g_maker) {
            // A leave notice uses up the tracking request, so the flag is cleared for
            // OnReleasesMouse to ask again on the next move.
            g_maker->m_tipTracking = false;
            g_maker->HideTip();
        }
        if (msg == ui::WM_NCDESTROY) ui::RemoveWindowSubclass(hwnd, &Maker::ReleaseMouse, 2);
        return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
    }
    bool RefuseSelection(const ui::NMLISTVIEW& change);
    void Destroy();
    int Dpi() const;
    // F2 edits the focused track's length, with Shift its title, with Ctrl
    // its start.
    static ui::LRESULT TrackKeys(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                 ui::UINT_PTR, ui::DWORD_PTR) {
        if (msg == ui::WM_KEYDOWN && wparam == ui::VK_F2 && g_maker) {
            const bool shift = ui::GetKeyState(ui::VK_SHIFT) < 0, ctrl = ui::GetKeyState(ui::VK_CONTROL) < 0;
            // Shift is tested first, so Shift and Ctrl together edit the title.
            const int command = shift ? kCmdEditTitle : ctrl ? kCmdEditStart : kCmdEditLength;
            ui::SendMessage(g_maker->wnd, ui::WM_COMMAND, static_cast<ui::WPARAM>(command), 0);
            return 0;
        }
        if (msg == ui::WM_NCDESTROY) ui::RemoveWindowSubclass(hwnd, &Maker::TrackKeys, 1);
        return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
    }

    ui::HWND item(int id) const { return ui::GetDlgItem(wnd, id); }
    ui::HWND releases() const { return m_releases; }
    ui::HWND tracks() const { return m_tracks; }

    // Runs one of the window's jobs behind a progress window. The maker is disabled while it runs
    // and enabled again before done is called with the aborted flag.
    template <class Run, class Done> bool StartJob(int title_id, const char* title, Run run, Done done);

    ui::HWND m_releases = nullptr, m_tracks = nullptr;
    // The releases list's tip: the cell it was last placed for.
    ui::HWND m_tip = nullptr;
    int m_tipRow = -1, m_tipColumn = -1;
    bool m_tipShown = false, m_tipTracking = false;
    ItemInfo m_item;
    metadb_handle_ptr m_track;
    // Whole seconds. Stays 0 until OnInfo has accepted the item, and after that it is above 0.
    int m_itemLength = 0;
    MakerState m_state;
    // These two flags decide which controls UpdatePages shows: the page, and on page 1 whether a
    // raw query replaces artist and album.
    bool m_page2 = false;
    bool m_advanced = false;
    // Set while code fills or selects rows. The notification handler then neither refuses a
    // selection nor refreshes the tracks for each row; the caller refreshes once at the end where
    // it is needed.
    bool m_filling = false;
    // The whole column table, hidden columns included. m_shownColumns maps a list column to its
    // entry here, so the two must be rebuilt together.
    std::vector<messages::LcsColumn> m_columns;
    std::vector<int> m_shownColumns; // table positions of the list's columns
    CListColumnAutoSize m_fill;
};

// The apply job may end after the window went: the owner it is given
// outlives every maker and reaches the open one, if any.
Maker::Owner g_apply_owner;

// run happens on the job's worker and must not touch the window or the maker; results travel to
// done through shared objects that both lambdas hold. Returns false when the progress window was
// refused, which callers turn into an exception so that both kinds of failure end in the same
// handler.
template <class Run, class Done> bool Maker::StartJob(int title_id, const char* title, Run run, Done done) {
    auto job = threaded_process_callback_lambda::create(
        [](platform::window_handle) {
            if (g_maker) ui::EnableWindow(g_maker->wnd, ui::FALSE);
        },
        std::move(run),
        [done = std::move(done)](platform::window_handle, bool aborted) {
            if (!g_maker) return;
            ui::EnableWindow(g_maker->wnd, ui::TRUE);
            done(aborted);
        });
    const std::string text = util::Tr(title_id, title);
    return threaded_process::get()->run_modeless(job, JobFlags(), ui::detail::to_handle(wnd), text.c_str());
}

// Falls back to 96 when no device context or no usable value is available, so callers can scale by
// the result without testing it.
int Maker::Dpi() const {
    ui::HDC dc = ui::GetDC(wnd);
    const int dpi = dc ? ui::GetDeviceCaps(dc, ui::LOGPIXELSX) : 96;
    if (dc) ui::ReleaseDC(wnd, dc);
    return dpi > 0 ? dpi : 96;
}

// The order matters: the two list handles come first because the later steps go through releases()
// and tracks(), and StartInfo comes last because its result fills controls that must exist by
// then.
void Maker::Init() {
    m_releases = item(kReleasesList);
    m_tracks = item(kTracksList);
    modeless_dialog_registry::set_registered(ui::detail::to_handle(wnd), true);
    // The Modify menu shows the keys of its three commands.
    TheUiUpdate().AttachWindow(wnd);
    TheUiUpdate().SetShortcutText(kCmdEditTitle, "Shift+F2");
    TheUiUpdate().SetShortcutText(kCmdEditLength, "F2");
    TheUiUpdate().SetShortcutText(kCmdEditStart, "Ctrl+F2");
    ui::SendMessage(releases(), ui::LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                    ui::LVS_EX_FULLROWSELECT | ui::LVS_EX_DOUBLEBUFFER | ui::LVS_EX_LABELTIP |
                        ui::LVS_EX_HEADERDRAGDROP);
    ui::SendMessage(tracks(), ui::LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                    ui::LVS_EX_FULLROWSELECT | ui::LVS_EX_DOUBLEBUFFER);
    // Widths are asked for at the current resolution; Destroy hands them back with the resolution
    // they were measured at.
    m_columns = m_state.Columns(Dpi());
    InsertReleaseColumns();
    MakeTip();
    const struct {
        int text;
        const char* english;
        int width;
    } track_columns[] = {{488, "#", 15}, {481, "Title", 80}, {486, "Length", 25}, {487, "Start", 25}};
    int index = 0;
    for (const auto& c : track_columns) {
        // Widths are in dialog units. The columns from index 2 on, length and start, are
        // right-aligned; EditCell relies on the same order of columns.
        InsertColumn(tracks(), index, util::Tr(c.text, c.english), DluX(wnd, c.width), index >= 2 ? 1 : 0);
        ++index;
    }
    // Column 1, the title, takes the width the others leave. FillColumn has to be called again
    // after the size or the rows change, as Layout and RefreshTracks do.
    m_fill.attach(tracks(), 1, false);
    ui::SetWindowSubclass(tracks(), &Maker::TrackKeys, 1, 0);
    Layout();
    StartInfo();
}

// Rebuilds the columns from m_columns and keeps the rows, whose cells are written again at the
// end. Call KeepColumnWidths first if the widths and order on screen are to survive, since
// deleting the columns discards them.
void Maker::InsertReleaseColumns() {
    ui::HWND list = releases();
    while (ColumnCount(list) > 0)
        ui::SendMessage(list, ui::LVM_DELETECOLUMN, 0, 0);
    m_shownColumns.clear();
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        const messages::LcsColumn& c = m_columns[i];
        if (!c.shown) continue;
        // A negative width is in dialog units and is converted here, so -80 means 80 units; a
        // positive one is in pixels, as KeepColumnWidths records it.
        const int width = c.width < 0 ? DluX(wnd, -c.width) : c.width;
        const int at = static_cast<int>(m_shownColumns.size());
        InsertColumn(list, at, ColumnTitle(c.title), std::max(1, width), c.alignment);
        m_shownColumns.push_back(static_cast<int>(i));
    }
    // The display order the user dragged the columns into, where one was
    // recorded.
    const auto header = reinterpret_cast<ui::HWND>(ui::SendMessage(list, ui::LVM_GETHEADER, 0, 0));
    for (std::size_t at = 0; header && at < m_shownColumns.size(); ++at) {
        const int order = m_columns[static_cast<std::size_t>(m_shownColumns[at])].order;
        if (order < 0) continue;
        ui::HDITEM column;
        column.mask = ui::HDI_ORDER;
        column.iOrder = order;
        ui::SendMessage(header, ui::HDM_SETITEM, at, reinterpret_cast<ui::LPARAM>(&column));
    }
    for (int row = 0; row < RowCount(list); ++row)
        FillReleaseRow(row);
}

// Custom draw asks in stages: the list's reply requests a call per row, a row's reply requests one
// per cell. The summary row, known by its key -1, is coloured as a whole and needs no calls for
// its cells.
ui::LRESULT Maker::TrackColours(ui::NMLVCUSTOMDRAW& draw) const {
    // The numbers and the summary row are grey, the rest in the text colour.
    switch (draw.nmcd.dwDrawStage) {
    case ui::CDDS_PREPAINT:
        return ui::CDRF_NOTIFYITEMDRAW;
    case ui::CDDS_ITEMPREPAINT:
        if (RowKey(tracks(), static_cast<int>(draw.nmcd.dwItemSpec)) == -1) {
            draw.clrText = ui::GetSysColor(ui::COLOR_GRAYTEXT);
            return ui::CDRF_NEWFONT;
        }
        return ui::CDRF_NOTIFYSUBITEMDRAW;
    case ui::CDDS_ITEMPREPAINT | ui::CDDS_SUBITEM:
        draw.clrText = ui::GetSysColor(draw.iSubItem == 0 ? ui::COLOR_GRAYTEXT : ui::COLOR_BTNTEXT);
        return ui::CDRF_NEWFONT;
    default:
        return ui::CDRF_DODEFAULT;
    }
}

// Makes a tracking tip, which shows and moves only when told to. If it cannot be made, m_tip stays
// null, the list is not subclassed and the window works without tips.
void Maker::MakeTip() {
    m_tip = ui::CreateWindowEx(0, ui::TOOLTIPS_CLASS, "", ui::WS_POPUP | ui::TTS_NOPREFIX | ui::TTS_ALWAYSTIP, 0, 0,
                               0, 0, wnd, nullptr, nullptr, nullptr);
    if (!m_tip) return;
    ui::TOOLINFO tool;
    tool.uFlags = ui::TTF_TRACK | ui::TTF_ABSOLUTE;
    tool.hwnd = releases();
    char empty[] = "";
    tool.lpszText = empty;
    ui::SendMessage(m_tip, ui::TTM_ADDTOOL, 0, reinterpret_cast<ui::LPARAM>(&tool));
    // One event or alias a line.
    ui::SendMessage(m_tip, ui::TTM_SETMAXTIPWIDTH, 0, DluX(wnd, 300));
    ui::SetWindowSubclass(releases(), &Maker::ReleaseMouse, 2, 0);
}

// Forgets the cell as well, so that returning to the same cell places the tip again.
void Maker::HideTip() {
    if (m_tip && m_tipShown) {
        ui::TOOLINFO tool;
        tool.hwnd = releases();
        ui::SendMessage(m_tip, ui::TTM_TRACKACTIVATE, ui::FALSE, reinterpret_cast<ui::LPARAM>(&tool));
    }
    m_tipShown = false;
    m_tipRow = m_tipColumn = -1;
}

// Shows the events of a release over the column with id 9 and the artist's aliases over the one
// with id 1; other cells, empty space and releases without such entries hide the tip.
void Maker::OnReleasesMouse(ui::POINT at) {
    if (!m_tip) return;
    // Windows reports the pointer leaving only on request and once per request, so it is asked for
    // once per visit to the list.
    if (!m_tipTracking) {
        ui::TRACKMOUSEEVENT track;
        track.cbSize = sizeof(track);
        track.dwFlags = ui::TME_LEAVE;
        track.hwndTrack = releases();
        m_tipTracking = ui::TrackMouseEvent(&track) != ui::FALSE;
    }
    ui::LVHITTESTINFO hit;
    hit.pt = at;
    ui::SendMessage(releases(), ui::LVM_HITTEST, 0, reinterpret_cast<ui::LPARAM>(&hit));
    // The pointer is still in the cell the tip was placed for: returning here avoids placing it
    // again on every move.
    if (hit.iItem == m_tipRow && hit.iSubItem == m_tipColumn && m_tipShown) return;
    std::string text;
    const ui::LPARAM key = hit.iItem >= 0 ? RowKey(releases(), hit.iItem) : -1;
    const int release = static_cast<int>(key & 0xFFFF);
    const release_db::SearchResult& result = m_state.result();
    // The key and the column are checked against the current result and table before they are used
    // as indices; -1 stands for no row.
    if (key >= 0 && release < result.releases_size() && hit.iSubItem >= 0 &&
        static_cast<std::size_t>(hit.iSubItem) < m_shownColumns.size()) {
        const release_db::Release& r = result.releases(release);
        const int id = m_columns[static_cast<std::size_t>(m_shownColumns[static_cast<std::size_t>(hit.iSubItem)])].id;
        if (id == 9)
            for (const std::string& event : r.events()) text += event + "\n";
        if (id == 1)
            for (const std::string& alias : r.artist().aliases()) text += alias + "\n";
    }
    if (text.empty()) {
        HideTip();
        return;
    }
    m_tipRow = hit.iItem;
    m_tipColumn = hit.iSubItem;
    ui::TOOLINFO tool;
    tool.uFlags = ui::TTF_TRACK | ui::TTF_ABSOLUTE;
    tool.hwnd = releases();
    tool.lpszText = text.data();
    ui::SendMessage(m_tip, ui::TTM_ADDTOOL, 0, reinterpret_cast<ui::LPARAM>(&tool));
    // At the cell's bottom-left corner.
    const ui::RECT cell = CellRect(releases(), hit.iItem, hit.iSubItem);
    ui::POINT corner{cell.left, cell.bottom};
    // A cell without width gives no usable corner, so the tip goes to the pointer.
    if (cell.right <= cell.left) corner = at;
    ui::ClientToScreen(releases(), &corner);
    ui::SendMessage(m_tip, ui::TTM_TRACKPOSITION, 0, ui::MAKELPARAM(corner.x, corner.y));
    ui::SendMessage(m_tip, ui::TTM_TRACKACTIVATE, ui::TRUE, reinterpret_cast<ui::LPARAM>(&tool));
    m_tipShown = true;
}

// Copies what the user changed on screen, widths in pixels and the dragged order, into the table.
// Hidden columns have no list column and keep their recorded values.
void Maker::KeepColumnWidths() {
    const auto header = reinterpret_cast<ui::HWND>(ui::SendMessage(releases(), ui::LVM_GETHEADER, 0, 0));
    for (std::size_t at = 0; at < m_shownColumns.size(); ++at) {
        messages::LcsColumn& column = m_columns[static_cast<std::size_t>(m_shownColumns[at])];
        column.width = static_cast<int>(ui::SendMessage(releases(), ui::LVM_GETCOLUMNWIDTH, at, 0));
        ui::HDITEM item;
        item.mask = ui::HDI_ORDER;
        if (header && ui::SendMessage(header, ui::HDM_GETITEM, at, reinterpret_cast<ui::LPARAM>(&item)))
            column.order = item.iOrder;
    }
}

// Everything is derived from the client size and dialog units. The window splits into two equal
// columns; the tracks list takes two thirds of the right one and the description the rest.
// Controls of the two pages, and of the two search modes, get overlapping places, because
// UpdatePages shows one set at a time. Sizes are kept at 1 or more when the window is very small.
void Maker::Layout() {
    ui::RECT client{};
    ui::GetClientRect(wnd, &client);
    const int w = client.right, h = client.bottom;
    const int margin = DluX(wnd, 7), gap = DluX(wnd, 6), small = DluX(wnd, 4);
    const int label_h = DluY(wnd, 8), line_h = DluY(wnd, 14), button_w = DluX(wnd, 50);
    const int column_w = std::max(1, (w - 2 * margin - gap) / 2);
    const int left = margin, right = margin + column_w + gap;
    const int list_top = margin + label_h + DluY(wnd, 3);
    const int bottom_y = h - margin - line_h;
    const int labels_y = bottom_y - DluY(wnd, 10);
    const int lists_bottom = std::max(list_top + 1, labels_y - DluY(wnd, 4));
    auto place = [&](int id, int x, int y, int cx, int cy) {
        ui::SetWindowPos(item(id), nullptr, x, y, std::max(1, cx), std::max(1, cy),
                         ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    };
    place(kReleasesLabel, left, margin, column_w, label_h);
    place(kCuesheetLabel, left, margin, column_w, label_h);
    place(kReleasesList, left, list_top, column_w, lists_bottom - list_top);
    place(kCuesheetEdit, left, list_top, column_w, lists_bottom - list_top);
    const int tracks_h = (lists_bottom - list_top) * 2 / 3;
    place(kTracksLabel, right, margin, column_w, label_h);
    place(kTracksList, right, list_top, column_w, tracks_h);
    const int description_y = list_top + tracks_h + DluY(wnd, 3);
    place(kDescriptionLabel, right, description_y, column_w, label_h);
    place(kDescriptionEdit, right, description_y + label_h + DluY(wnd, 2), column_w,
          lists_bottom - (description_y + label_h + DluY(wnd, 2)));
    const int mode_w = DluX(wnd, 12);
    const int edit_w = std::max(1, (column_w - button_w - mode_w - 2 * small) / 2);
    place(kArtistLabel, left, labels_y, edit_w, label_h);
    place(kArtistEdit, left, bottom_y, edit_w, line_h);
    place(kAlbumLabel, left + edit_w + small, labels_y, edit_w, label_h);
    place(kAlbumEdit, left + edit_w + small, bottom_y, edit_w, line_h);
    place(kQueryLabel, left, labels_y, 2 * edit_w + small, label_h);
    place(kQueryEdit, left, bottom_y, 2 * edit_w + small, line_h);
    place(kSearchButton, left + 2 * edit_w + 2 * small, bottom_y, button_w, line_h);
    place(kSearchModeButton, left + 2 * edit_w + 2 * small + button_w, bottom_y, mode_w, line_h);
    // Placed from the right edge inwards, so the order on screen is Back, Next, Finish, Cancel.
    int x = w - margin - button_w;
    for (int id : {ui::IDCANCEL, kFinishButton, kNextButton, kBackButton}) {
        place(id, x, bottom_y, button_w, line_h);
        x -= button_w + small;
    }
    m_fill.FillColumn();
}

// Visibility follows the two mode flags alone. Next is enabled here by page, without looking at
// the tracks; RefreshTracks sets it by content.
void Maker::UpdatePages() {
    auto show = [&](int id, bool on) { ui::ShowWindow(item(id), on ? ui::SW_SHOW : ui::SW_HIDE); };
    const bool page1 = !m_page2;
    for (int id : {kReleasesList, kReleasesLabel, kSearchButton, kSearchModeButton})
        show(id, page1);
    for (int id : {kArtistEdit, kArtistLabel, kAlbumEdit, kAlbumLabel})
        show(id, page1 && !m_advanced);
    for (int id : {kQueryEdit, kQueryLabel})
        show(id, page1 && m_advanced);
    for (int id : {kCuesheetEdit, kCuesheetLabel})
        show(id, m_page2);
    ui::EnableWindow(item(kNextButton), page1 ? ui::TRUE : ui::FALSE);
    ui::EnableWindow(item(kBackButton), page1 ? ui::FALSE : ui::TRUE);
    char caption[64];
    // The translated text serves as the format and must keep its one %d. snprintf cuts a longer
    // caption to 63 bytes.
    std::snprintf(caption, sizeof caption, util::Tr(476, "Step %d/2").c_str(), m_page2 ? 2 : 1);
    ui::SetWindowText(wnd, caption);
}

void Maker::EnableLists(bool enable) {
    ui::EnableWindow(releases(), enable ? ui::TRUE : ui::FALSE);
    ui::EnableWindow(tracks(), enable ? ui::TRUE : ui::FALSE);
}

// The job works on a copy of the item and writes into shared objects, so it can outlast the
// window. A read error is logged and carried over as failed; an abort is passed on so that the job
// itself ends as aborted. Either way OnInfo gets failed = true.
void Maker::StartInfo() {
    auto facts = std::make_shared<ItemFacts>();
    auto failed = std::make_shared<bool>(false);
    const ItemInfo item = m_item;
    try {
        const bool started = StartJob(
            448, "Processing...",
            [facts, failed, item](threaded_process_status&, tamberlyne_io::abort_callback& abort) {
                try {
                    *facts = TheMakerHooks().read_item(item, abort);
                } catch (const tamberlyne_io::exception_aborted&) {
                    throw;
                } catch (const std::exception& e) {
                    Logger(Severity::error) << "could not read the item: " << e.what();
                    *failed = true;
                }
            },
            [facts, failed](bool aborted) {
                if (g_maker) g_maker->OnInfo(*facts, aborted || *failed);
            });
        if (!started) throw std::runtime_error("the progress window was refused");
    } catch (const std::exception& e) {
        Logger(Severity::error) << "could not initiate info retrieval: " << e.what();
        // Without the item's facts there is nothing to make a sheet for, so the window closes. The
        // message is posted because this may still be inside WM_INITDIALOG.
        ui::PostMessage(wnd, ui::WM_COMMAND, ui::IDCANCEL, 0);
    }
}

// Fills the boxes even after a failure, then closes the window if the length is unknown: the sheet
// is checked against it, so 0 cannot be accepted. Only a known length leads on to the search.
void Maker::OnInfo(const ItemFacts& facts, bool failed) {
    ui::SetDlgItemText(wnd, kDescriptionEdit, facts.description.c_str());
    ui::SetDlgItemText(wnd, kArtistEdit, facts.artist.c_str());
    ui::SetDlgItemText(wnd, kAlbumEdit, facts.album.c_str());
    if (failed || facts.length <= 0) {
        TheProgramStuff().MessageBox(
            util::Tr(423, "Track must have known duration, otherwise cuesheet cannot be embedded into it."),
            0x30, wnd, nullptr);
        ui::PostMessage(wnd, ui::WM_COMMAND, ui::IDCANCEL, 0);
        return;
    }
    m_itemLength = facts.length;
    RestoreSearch();
}

// Brings back the last search if the state holds one for this item; otherwise both lists stay
// disabled and the artist box gets the focus. The final refresh may start a track lookup, when the
// restored selection has no tracks yet.
void Maker::RestoreSearch() {
    if (m_state.Restore(m_item.GetSchemeUrl())) {
        const release_db::SearchResult& result = m_state.result();
        m_filling = true;
        for (int i = 0; i < result.releases_size(); ++i)
            AddReleaseRows(i);
        ui::SetDlgItemText(wnd, kArtistEdit, result.artist().c_str());
        ui::SetDlgItemText(wnd, kAlbumEdit, result.album().c_str());
        ui::SetDlgItemText(wnd, kQueryEdit, result.query().c_str());
        m_advanced = result.use_query();
        // ApplyState works on this plain model of the rows, which must have one entry per row
        // beforehand; the loop then carries the selection over to the list.
        messages::ListRows rows;
        rows.selected.assign(static_cast<std::size_t>(RowCount(releases())), false);
        messages::ApplyState(result.releases_view(), rows);
        for (std::size_t row = 0; row < rows.selected.size(); ++row)
            if (rows.selected[row])
                SetRowState(releases(), static_cast<int>(row), ui::LVIS_SELECTED, ui::LVIS_SELECTED);
        if (rows.focused >= 0) SetRowState(releases(), rows.focused, ui::LVIS_FOCUSED, ui::LVIS_FOCUSED);
        const int row_h =
            RowCount(releases()) > 0 ? CellRect(releases(), 0, 0).bottom - CellRect(releases(), 0, 0).top : 0;
        if (row_h > 0 && rows.scroll > 0) {
            // Scrolling to the last row first makes the second message scroll upwards, which
            // leaves the wanted row at the top. A stored offset of 95 pixels with rows 19 high
            // means row 5.
            ui::SendMessage(releases(), ui::LVM_ENSUREVISIBLE,
                            static_cast<ui::WPARAM>(RowCount(releases()) - 1), 0);
            ui::SendMessage(releases(), ui::LVM_ENSUREVISIBLE, static_cast<ui::WPARAM>(rows.scroll / row_h),
                            0);
        }
        m_filling = false;
        EnableLists(true);
        ui::SetFocus(releases());
    } else {
        EnableLists(false);
        ui::SetFocus(item(kArtistEdit));
    }
    RefreshTracks(true, true);
    UpdatePages();
}

// Does nothing without input: the advanced mode needs a query, the simple one an artist or an
// album. The old result and its rows go before the job starts, so an aborted search leaves an
// empty list.
void Maker::Search() {
    const std::string artist = ui::get_dlg_item_text(wnd, kArtistEdit);
    const std::string album = ui::get_dlg_item_text(wnd, kAlbumEdit);
    const std::string query = ui::get_dlg_item_text(wnd, kQueryEdit);
    if (m_advanced ? query.empty() : artist.empty() && album.empty()) return;
    m_state.BeginSearch(m_item.GetSchemeUrl(), artist, album, query);
    m_state.result().set_use_query(m_advanced);
    ui::SendMessage(releases(), ui::LVM_DELETEALLITEMS, 0, 0);
    // With no release row left to select, this empties the tracks and disables Next and Finish.
    RefreshTracks(false, true);
    EnableLists(false);
    const std::string text = SearchQuery(artist, album, query, m_advanced);
    // Filled by the worker and moved out by the done part. OnReleases is skipped after an abort,
    // so a partial list is not shown.
    auto found = std::make_shared<std::vector<release_db::Release>>();
    try {
        const bool started = StartJob(
            515, "Searching...",
            [found, text](threaded_process_status&, tamberlyne_io::abort_callback& abort) {
                const util::abort::Tlyn token(abort);
                MakerHooks& hooks = TheMakerHooks();
                *found = RequestAlbums(text, token, hooks.spacing ? *hooks.spacing : TheRequestSpacing(),
                                       hooks.fetch ? hooks.fetch : ReplyFetcher(FetchFromService));
            },
            [found](bool aborted) {
                if (g_maker && !aborted) g_maker->OnReleases(std::move(*found));
            });
        if (!started) throw std::runtime_error("the progress window was refused");
    } catch (const std::exception& e) {
        Logger(Severity::error) << "could not initiate albums request: " << e.what();
    }
}

// Rows are added under m_filling, and none is selected, so no track lookup starts until the user
// picks a row.
void Maker::OnReleases(std::vector<release_db::Release> releases_found) {
    EnableLists(true);
    release_db::SearchResult& result = m_state.result();
    m_filling = true;
    for (release_db::Release& release : releases_found) {
        *result.add_releases() = std::move(release);
        AddReleaseRows(result.releases_size() - 1);
    }
    m_filling = false;
}

// One row per medium, so a release with two discs gives two rows and one without media gives none.
// The key holds the release index in its low 16 bits and the medium above: release 3, second
// medium is 0x10003.
void Maker::AddReleaseRows(int release) {
    const release_db::Release& r = m_state.result().releases(release);
    for (int medium = 0; medium < r.media_size(); ++medium) {
        const int row = RowCount(releases());
        InsertRow(releases(), row, static_cast<ui::LPARAM>((release & 0xFFFF) | ((medium & 0xFFFF) << 16)));
        FillReleaseRow(row);
    }
}

// Unpacks the key and writes the shown columns; a key that no longer fits the result leaves the
// row as it is. The cases are the column ids of the table, not list positions, which change when
// columns are hidden.
void Maker::FillReleaseRow(int row) {
    const ui::LPARAM key = RowKey(releases(), row);
    const int release = static_cast<int>(key & 0xFFFF), medium = static_cast<int>((key >> 16) & 0xFFFF);
    const release_db::SearchResult& result = m_state.result();
    if (release >= result.releases_size()) return;
    const release_db::Release& r = result.releases(release);
    if (medium >= r.media_size()) return;
    for (std::size_t at = 0; at < m_shownColumns.size(); ++at) {
        std::string text;
        switch (m_columns[static_cast<std::size_t>(m_shownColumns[at])].id) {
        case 0:
            text = r.title();
            break;
        case 1:
            text = r.artist().name();
            break;
        case 2:
            text = r.score();
            break;
        case 3:
            text = r.date();
            break;
        case 4: {
            // With several media the medium's number comes first: the second medium with 9 tracks
            // shows "2.09", a single one just "9".
            const int count = r.media(medium).track_count();
            char buffer[32];
            if (r.media_size() > 1)
                std::snprintf(buffer, sizeof buffer, "%d.%02d", medium + 1, count);
            else
                std::snprintf(buffer, sizeof buffer, "%d", count);
            text = buffer;
            break;
        }
        case 5:
            text = r.type();
            break;
        case 6:
            text = r.status();
            break;
        case 7:
            text = r.disambiguation();
            break;
        case 8:
            text = r.packaging();
            break;
        case 9:
            text = r.country();
            break;
        default:
            break;
        }
        SetCell(releases(), row, static_cast<int>(at), text);
    }
}

// The lookup fills a copy, so the worker does not touch the result the window is showing.
void Maker::RequestTracksOf(int release) {
    auto copy = std::make_shared<release_db::Release>(m_state.result().releases(release));
    try {
        const bool started = StartJob(
            515, "Searching...",
            [copy](threaded_process_status&, tamberlyne_io::abort_callback& abort) {
                const util::abort::Tlyn token(abort);
                MakerHooks& hooks = TheMakerHooks();
                RequestTracks(*copy, token, hooks.spacing ? *hooks.spacing : TheRequestSpacing(),
                              hooks.fetch ? hooks.fetch : ReplyFetcher(FetchFromService));
            },
            [copy, release](bool aborted) {
                if (!g_maker) return;
                release_db::SearchResult& result = g_maker->m_state.result();
                // The result may have changed during the lookup. The copy is stored only if the
                // same index still holds a release with the same id; otherwise it is dropped.
                if (!aborted && release < result.releases_size() &&
                    result.releases(release).id() == copy->id())
                    *result.mutable_releases(release) = *copy;
                // A lookup that found nothing is not asked again until the
                // selection changes.
                g_maker->RefreshTracks(false, true);
            });
        if (!started) throw std::runtime_error("the progress window was refused");
    } catch (const std::exception& e) {
        Logger(Severity::error) << "could not initiate tracks request: " << e.what();
    }
}

// Fills the tracks list from the selected releases rows. rebuild empties and refills it; without
// it the cells are rewritten in place, which leaves rows and an open editor where they are.
// request allows one lookup for a medium without tracks. If anything is missing the loop stops,
// and after a rebuild Next and Finish stay disabled.
void Maker::RefreshTracks(bool request, bool rebuild) {
    ui::HWND list = tracks();
    // Painting is off while the rows change. Every path has to reach the end of the method, where
    // it is switched on again; the list is then invalidated because changes made meanwhile were
    // not drawn.
    ui::SendMessage(list, ui::WM_SETREDRAW, ui::FALSE, 0);
    if (rebuild) {
        ui::SendMessage(list, ui::LVM_DELETEALLITEMS, 0, 0);
        ui::EnableWindow(item(kNextButton), ui::FALSE);
        ui::EnableWindow(item(kFinishButton), ui::FALSE);
    }
    const release_db::SearchResult& result = m_state.result();
    int row = 0, end = 0;
    bool complete = true;
    for (const int selected : SelectedRows(releases())) {
        const ui::LPARAM key = RowKey(releases(), selected);
        const int release = static_cast<int>(key & 0xFFFF), medium = static_cast<int>((key >> 16) & 0xFFFF);
        // A track's key has 8 bits for the medium, so an index above 255 cannot be shown.
        if (release >= result.releases_size() || medium >= result.releases(release).media_size() ||
            medium > 255) {
            complete = false;
            break;
        }
        const release_db::Medium& m = result.releases(release).media(medium);
        if (m.tracks_size() == 0) {
            // Starts one job at most, since the loop ends here. When it is done it calls this
            // method again with request off, so a fruitless lookup does not repeat itself.
            if (request) RequestTracksOf(release);
            complete = false;
            break;
        }
        // Track keys hold the release in bits 0 to 15, the medium in 16 to 23 and the track in 24
        // to 31: release 2, medium 1, track 5 is 0x05010002. The 8 bits for the track are why a
        // medium is cut at 256 tracks.
        const ui::LPARAM row_key = key & 0xFFFFFF;
        const int count = std::min(m.tracks_size(), 256);
        for (int t = 0; t < count && complete; ++t) {
            if (rebuild) {
                // When not rebuilding, an existing row must belong to the same release and medium;
                // a mismatch ends the update before cells of another medium are overwritten.
                InsertRow(list, row, row_key | (static_cast<ui::LPARAM>(t) << 24));
            } else if (row >= RowCount(list) || (RowKey(list, row) & 0xFFFFFF) != row_key) {
                complete = false;
                break;
            }
            const release_db::Track& track = m.tracks(t);
            char number[16];
            // Numbers run on over all selected media: after a medium with 10 tracks the next one
            // starts at 11. The leading zero depends on the size of the medium being written.
            std::snprintf(number, sizeof number, m.tracks_size() > 9 ? "%02d" : "%d", row + 1);
            SetCell(list, row, 0, number);
            SetCell(list, row, 1, track.title());
            SetCell(list, row, 2, DurationText(track.length()));
            SetCell(list, row, 3, DurationText(track.offset()));
            // Overwritten by each track, so it ends up as the end of the last one, which the
            // summary row compares with the item's length.
            end = track.offset() + track.length();
            ++row;
        }
        if (!complete) break;
    }
    if (complete && row > 0) {
        // The summary row is the last one and carries the key -1, by which colouring, editing and
        // the menu recognise it. No row is added when no track is listed.
        if (rebuild) InsertRow(list, row, -1);
        if (row < RowCount(list)) {
            SetCell(list, row, 0, "");
            SetCell(list, row, 3, DurationText(end));
            // With tracks ending at 2400 seconds and an item of 2500 the row says that the origin
            // is longer, with 41:40, and marks the length column. Equal lengths clear both cells,
            // which an earlier edit may have filled.
            if (end == m_itemLength) {
                SetCell(list, row, 1, "");
                SetCell(list, row, 2, "");
            } else {
                std::string text = m_itemLength > end ? util::Tr(479, "Origin duration is longer (%s)")
                                                      : util::Tr(478, "Origin duration is shorter (%s)");
                const std::size_t at = text.find("%s");
                // Replaced by hand and not through a format function, so a translation without the
                // placeholder is shown as it is.
                if (at != std::string::npos) text.replace(at, 2, DurationText(m_itemLength));
                SetCell(list, row, 1, text);
                SetCell(list, row, 2, "(!)");
            }
        }
    }
    if (complete) {
        ui::EnableWindow(item(kNextButton), row > 0 && !m_page2 ? ui::TRUE : ui::FALSE);
        ui::EnableWindow(item(kFinishButton), row > 0 ? ui::TRUE : ui::FALSE);
        // On page 2 every complete refresh generates the sheet again and replaces the text in the
        // box.
        if (m_page2) ui::SetDlgItemText(wnd, kCuesheetEdit, MakeSheet().c_str());
    }
    ui::SendMessage(list, ui::WM_SETREDRAW, ui::TRUE, 0);
    m_fill.FillColumn();
    ui::InvalidateRect(list, nullptr, ui::TRUE);
}

// Collects (release, medium) pairs in list order, which is also the order in which RefreshTracks
// lists the tracks.
std::string Maker::MakeSheet() {
    std::vector<std::pair<int, int>> rows;
    for (const int selected : SelectedRows(releases())) {
        const ui::LPARAM key = RowKey(releases(), selected);
        rows.emplace_back(static_cast<int>(key & 0xFFFF), static_cast<int>((key >> 16) & 0xFFFF));
    }
    return WithCrLf(BuildCuesheet(m_state.result(), rows, m_itemLength));
}

void Maker::Next() {
    // One row can only be the summary, so there are no tracks. The test is needed because
    // UpdatePages enables Next without looking at the list.
    if (RowCount(tracks()) <= 1) return;
    m_page2 = true;
    UpdatePages();
    ui::SetDlgItemText(wnd, kCuesheetEdit, MakeSheet().c_str());
    ui::SetFocus(item(kBackButton));
}

// The sheet's text is not kept: going forward again generates it anew from the tracks.
void Maker::Back() {
    m_page2 = false;
    UpdatePages();
    ui::SetFocus(item(kNextButton));
}

// Hands the sheet to the apply job and leaves the window open; the job closes it through
// g_apply_owner or reports a failure there. An empty sheet is ignored.
void Maker::Finish() {
    // The sheet keeps its CR LF line ends on both pages: the text the user
    // edited on page 2 is stored as it stands.
    const std::string sheet = m_page2 ? ui::get_dlg_item_text(wnd, kCuesheetEdit) : MakeSheet();
    if (sheet.empty()) return;
    if (!StartApplyCuesheet(sheet, m_item, m_track, &g_apply_owner, ui::detail::to_handle(wnd)))
        Logger(Severity::error) << "could not apply cuesheet: the job did not start";
}

// Offers the mode as a checked menu entry under the button. TPM_RETURNCMD makes the call return
// the chosen id, 0 if the menu was dismissed, in place of sending a command.
void Maker::ToggleMode() {
    if (m_page2) return;
    ui::HMENU menu = ui::CreatePopupMenu();
    ui::AppendMenu(menu, ui::MF_STRING | (m_advanced ? ui::MF_CHECKED : 0), kCmdAdvanced,
                   util::Tr(33202, "Advanced").c_str());
    ui::RECT button{};
    ui::GetWindowRect(item(kSearchModeButton), &button);
    const int chosen = ui::TrackPopupMenu(menu, ui::TPM_RETURNCMD | ui::TPM_NONOTIFY, button.left,
                                          button.bottom, 0, wnd, nullptr);
    ui::DestroyMenu(menu);
    if (chosen != kCmdAdvanced) return;
    m_advanced = !m_advanced;
    m_state.result().set_use_query(m_advanced);
    UpdatePages();
    const std::string artist = ui::get_dlg_item_text(wnd, kArtistEdit);
    const std::string album = ui::get_dlg_item_text(wnd, kAlbumEdit);
    // On entering the advanced mode the query box is seeded with what the simple mode would search
    // for. With both boxes empty the earlier query stays.
    if (m_advanced && (!artist.empty() || !album.empty()))
        ui::SetDlgItemText(wnd, kQueryEdit, SearchQuery(artist, album, {}, false).c_str());
}

// Opens the editor over a cell: column 1 edits the title, 2 the length, 3 the start. The number
// column, the summary row and keys that do not fit the result are refused.
void Maker::EditCell(int row, int column) {
    if (row < 0 || row >= RowCount(tracks()) || column < 1 || column > 3) return;
    const ui::LPARAM key = RowKey(tracks(), row);
    if (key == -1) return;
    const int release = static_cast<int>(key & 0xFFFF), medium = static_cast<int>((key >> 16) & 0xFF),
              track = static_cast<int>((key >> 24) & 0xFF);
    release_db::SearchResult& result = m_state.result();
    if (release >= result.releases_size() || medium >= result.releases(release).media_size()) return;
    release_db::Medium* m = result.mutable_releases(release)->mutable_media(medium);
    if (track >= m->tracks_size()) return;
    const ui::RECT cell = CellRect(tracks(), row, column);
    if (column == 1) {
        CreateInplaceTextEdit(
            [m, track](ui::HWND editor, bool cancelled) {
                if (cancelled || !g_maker) return;
                if (SetTrackTitle(*m, track, ui::get_window_text(editor)))
                    g_maker->RefreshTracks(false, false);
            },
            tracks(), cell, m->tracks(track).title());
        return;
    }
    const auto field = column == 2 ? TimeEditSession::Field::length : TimeEditSession::Field::start;
    // Both callbacks share the session. A step is applied at once, so the list shows its effect
    // while the editor is open; Cancel or Commit is called when it ends.
    auto session = std::make_shared<TimeEditSession>(*m, track, field, m_itemLength);
    auto* editor = new InplaceEditTime(
        [session](ui::HWND, bool cancelled) {
            if (cancelled)
                session->Cancel();
            else
                session->Commit();
            if (g_maker) g_maker->RefreshTracks(false, false);
        },
        [session](int value) {
            session->Step(value);
            if (g_maker) g_maker->RefreshTracks(false, false);
        });
    // If the box could not be created, there is no window to end the editor's life, so it is
    // deleted here.
    if (!editor->Create(tracks(), cell, session->value(), session->range())) delete editor;
}

// Nothing is offered on the summary row or beside the rows. Column numbers passed to EditCell
// match the order in which Init inserted the columns.
void Maker::ModifyMenu(int row) {
    if (row < 0 || RowKey(tracks(), row) == -1) return;
    ui::HMENU menu = ui::CreatePopupMenu();
    ui::AppendMenu(menu, ui::MF_STRING, kCmdEditTitle, "Title");
    ui::AppendMenu(menu, ui::MF_STRING, kCmdEditLength, "Length");
    ui::AppendMenu(menu, ui::MF_STRING, kCmdEditStart, "Start");
    ui::POINT at{};
    ui::GetCursorPos(&at);
    // The window hears the menu open: the update service adds the keys.
    const int chosen = ui::TrackPopupMenu(menu, ui::TPM_RETURNCMD, at.x, at.y, 0, wnd, nullptr);
    ui::DestroyMenu(menu);
    if (chosen == kCmdEditTitle) EditCell(row, 1);
    if (chosen == kCmdEditLength) EditCell(row, 2);
    if (chosen == kCmdEditStart) EditCell(row, 3);
}

// Entries use the table index plus 1 as id, because TrackPopupMenu returns 0 when nothing was
// chosen. The ids of the two extra commands must stay outside the range of column ids.
void Maker::ColumnsMenu() {
    ui::HMENU menu = ui::CreatePopupMenu();
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        ui::AppendMenu(menu, ui::MF_STRING | (m_columns[i].shown ? ui::MF_CHECKED : 0), i + 1,
                       ColumnTitle(m_columns[i].title).c_str());
    ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
    ui::AppendMenu(menu, ui::MF_STRING, kCmdColumnsAll, ("<" + util::Tr(33204, "All") + ">").c_str());
    ui::AppendMenu(menu, ui::MF_STRING, kCmdColumnsReset, ("<" + util::Tr(33203, "Reset") + ">").c_str());
    ui::POINT at{};
    ui::GetCursorPos(&at);
    const int chosen =
        ui::TrackPopupMenu(menu, ui::TPM_RETURNCMD | ui::TPM_NONOTIFY, at.x, at.y, 0, wnd, nullptr);
    ui::DestroyMenu(menu);
    if (chosen <= 0) return;
    // Taken before any change, as InsertReleaseColumns deletes the columns on screen. A reset then
    // discards these values along with the rest of the table.
    KeepColumnWidths();
    if (chosen == kCmdColumnsReset) {
        m_columns = MakerState::DefaultColumns();
        InsertReleaseColumns();
        return;
    }
    std::vector<bool> shown;
    for (const messages::LcsColumn& c : m_columns)
        shown.push_back(c.shown);
    if (chosen == kCmdColumnsAll)
        shown.assign(shown.size(), true);
    else if (static_cast<std::size_t>(chosen) <= m_columns.size())
        shown[static_cast<std::size_t>(chosen - 1)] = !shown[static_cast<std::size_t>(chosen - 1)];
    else
        return;
    // The columns keep the order they are shown in; a hidden one leaves it,
    // and one shown again takes its place among the shown ones by the table.
    std::vector<int> sequence = m_shownColumns;
    std::stable_sort(sequence.begin(), sequence.end(), [this](int a, int b) {
        return m_columns[static_cast<std::size_t>(a)].order < m_columns[static_cast<std::size_t>(b)].order;
    });
    // Hidden columns leave the sequence first, so the places counted below refer to what remains
    // visible.
    std::erase_if(sequence, [&](int i) { return !shown[static_cast<std::size_t>(i)]; });
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        if (!shown[i] || m_columns[i].shown) continue;
        // The number of shown columns with a smaller table index is the insert position. With the
        // sequence 2, 0, 5, showing column 3 counts two smaller ones and gives 2, 0, 3, 5.
        const auto before = std::count_if(sequence.begin(), sequence.end(),
                                          [&](int j) { return static_cast<std::size_t>(j) < i; });
        sequence.insert(sequence.begin() + before, static_cast<int>(i));
    }
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        // Orders are cleared for the whole table and then numbered from 0 for the shown columns,
        // so no two of them claim the same place; -1 stays on hidden ones.
        m_columns[i].shown = shown[i];
        m_columns[i].order = -1;
    }
    for (std::size_t k = 0; k < sequence.size(); ++k)
        m_columns[static_cast<std::size_t>(sequence[k])].order = static_cast<int>(k);
    InsertReleaseColumns();
}

// Keeps a selection within one release. Several media of it may be selected together, as with keys
// 0x00002 and 0x10002, but 0x00003 is refused beside them because the low 16 bits differ.
// Deselecting, and selecting when nothing else is selected, always passes.
bool Maker::RefuseSelection(const ui::NMLISTVIEW& change) {
    if (!(change.uNewState & ui::LVIS_SELECTED) || (change.uOldState & ui::LVIS_SELECTED)) return false;
    const std::vector<int> selected = SelectedRows(releases());
    if (selected.empty()) return false;
    const int first = selected.front();
    if (first == change.iItem) return false;
    return (RowKey(releases(), first) & 0xFFFF) != (change.lParam & 0xFFFF);
}

// Runs in WM_DESTROY, when the child windows still exist, because selection, scroll position and
// column widths are read from the live list.
void Maker::Destroy() {
    if (!ui::IsWindow(releases())) return;
    messages::ListRows rows;
    const int count = RowCount(releases());
    rows.selected.assign(static_cast<std::size_t>(count), false);
    for (const int row : SelectedRows(releases()))
        if (row < count) rows.selected[static_cast<std::size_t>(row)] = true;
    rows.focused = static_cast<int>(
        ui::SendMessage(releases(), ui::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(-1), ui::LVNI_FOCUSED));
    // The height of row 0 converts the top row index to a scroll offset; an empty list has no row
    // to measure and uses 0.
    const int row_h = count > 0 ? CellRect(releases(), 0, 0).bottom - CellRect(releases(), 0, 0).top : 0;
    const int top = static_cast<int>(ui::SendMessage(releases(), ui::LVM_GETTOPINDEX, 0, 0));
    m_state.Close(messages::CaptureState(rows, top, row_h, false));
    // The widths have to be read into the table before it is stored.
    KeepColumnWidths();
    m_state.StoreColumns(m_columns, Dpi());
    try {
        deridod_sdk::cfg_window_placement_read(page_settings::album_maker_placement, wnd);
    } catch (const std::exception& e) {
        Logger(Severity::debug) << "window placement not stored: " << e.what();
    }
    modeless_dialog_registry::set_registered(ui::detail::to_handle(wnd), false);
}

ui::INT_PTR Maker::Proc(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    switch (msg) {
    case ui::WM_INITDIALOG:
        Init();
        // FALSE tells the dialog manager not to set the focus itself; RestoreSearch does that once
        // the facts are in.
        return ui::FALSE;
    case ui::WM_SIZE:
        Layout();
        return ui::FALSE;
    case ui::WM_GETMINMAXINFO: {
        // No smaller than the window whose client area is 415 x 165 dialog
        // units.
        auto* info = reinterpret_cast<ui::MINMAXINFO*>(lparam);
        ui::RECT frame{}, client{};
        if (!info || !ui::GetWindowRect(wnd, &frame) || !ui::GetClientRect(wnd, &client)) return ui::FALSE;
        // Window size minus client size is the share of frame and caption, which is added because
        // the limit applies to the whole window.
        info->ptMinTrackSize = {DluX(wnd, 415) + (frame.right - frame.left) - client.right,
                                DluY(wnd, 165) + (frame.bottom - frame.top) - client.bottom};
        return ui::TRUE;
    }
    case ui::WM_TIMER:
        // Each tick turns the caption; the twelfth leaves it plain.
        if (wparam != kFlashTimer) return ui::TRUE;
        ui::FlashWindow(wnd, ui::TRUE);
        if (--flashes_left <= 0) {
            ui::KillTimer(wnd, kFlashTimer);
            ui::FlashWindow(wnd, ui::FALSE);
        }
        return ui::TRUE;
    case ui::WM_COMMAND: {
        const int id = ui::LOWORD(wparam);
        switch (id) {
        case ui::IDCANCEL:
            // DestroyWindow delivers WM_NCDESTROY before it returns, and MakerProc deletes this
            // object then. No member may be used after the call; the same holds for WM_CLOSE
            // below.
            ui::DestroyWindow(wnd);
            return ui::TRUE;
        // Enter arrives as IDOK even though the template has no such button. It is reported as
        // handled and does not close the window.
        case ui::IDOK: {
            const ui::HWND focus = ui::GetFocus();
            if (focus == item(kArtistEdit) || focus == item(kAlbumEdit)) Search();
            return ui::TRUE;
        }
        case kSearchButton:
            Search();
            return ui::TRUE;
        case kSearchModeButton:
            ToggleMode();
            return ui::TRUE;
        case kNextButton:
            Next();
            return ui::TRUE;
        case kBackButton:
            Back();
            return ui::TRUE;
        case kFinishButton:
            Finish();
            return ui::TRUE;
        case kCmdEditTitle:
        case kCmdEditLength:
        case kCmdEditStart: {
            // The commands act on the focused row, which need not be under the pointer. Without
            // one the reply is -1, which EditCell rejects.
            const int row = static_cast<int>(ui::SendMessage(tracks(), ui::LVM_GETNEXTITEM,
                                                             static_cast<ui::WPARAM>(-1), ui::LVNI_FOCUSED));
            EditCell(row, id == kCmdEditTitle ? 1 : id == kCmdEditLength ? 2 : 3);
            return ui::TRUE;
        }
        default:
            return ui::FALSE;
        }
    }
    case ui::WM_NOTIFY: {
        const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
        if (!header) return ui::FALSE;
        if (header->hwndFrom == releases()) {
            const auto* change = reinterpret_cast<const ui::NMLISTVIEW*>(lparam);
            if (header->code == ui::LVN_ITEMCHANGING && !m_filling && RefuseSelection(*change)) {
                // A dialog procedure's return value only says that the message was handled; the
                // answer to the control goes through DWLP_MSGRESULT. TRUE there forbids the
                // change.
                ui::SetWindowLongPtr(wnd, ui::DWLP_MSGRESULT, ui::TRUE);
                return ui::TRUE;
            }
            // The notification also comes for focus changes. The exclusive or leaves the selected
            // bit set only when that bit changed, so moving the focus does not rebuild the tracks.
            if (header->code == ui::LVN_ITEMCHANGED && !m_filling &&
                ((change->uNewState ^ change->uOldState) & ui::LVIS_SELECTED))
                RefreshTracks(true, true);
            return ui::FALSE;
        }
        if (header->hwndFrom == tracks() && header->code == ui::NM_CUSTOMDRAW) {
            ui::SetWindowLongPtr(wnd, ui::DWLP_MSGRESULT,
                                 TrackColours(*reinterpret_cast<ui::NMLVCUSTOMDRAW*>(lparam)));
            return ui::TRUE;
        }
        if (header->hwndFrom == tracks()) {
            const auto* click = reinterpret_cast<const ui::NMITEMACTIVATE*>(lparam);
            if (header->code == ui::NM_CLICK) EditCell(click->iItem, click->iSubItem);
            if (header->code == ui::NM_RCLICK) ModifyMenu(click->iItem);
        }
        return ui::FALSE;
    }
    case ui::WM_CONTEXTMENU: {
        // The releases list's header offers the columns.
        const auto header = reinterpret_cast<ui::HWND>(ui::SendMessage(releases(), ui::LVM_GETHEADER, 0, 0));
        const auto from = reinterpret_cast<ui::HWND>(wparam);
        if (!header || (from != header && from != releases())) return ui::FALSE;
        ui::RECT area{};
        ui::GetWindowRect(header, &area);
        const ui::POINT at{ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)};
        // The message may name the list and not its header, so the point is also compared with the
        // header's rectangle; elsewhere in the list no menu opens.
        if (from == header ||
            (at.x >= area.left && at.x < area.right && at.y >= area.top && at.y < area.bottom))
            ColumnsMenu();
        return ui::TRUE;
    }
    case ui::WM_CLOSE:
        ui::DestroyWindow(wnd);
        return ui::TRUE;
    case ui::WM_DESTROY:
        Destroy();
        return ui::FALSE;
    default:
        return ui::FALSE;
    }
}

// Connects the window to its Maker through DWLP_USER and owns the end of its life. The object is
// deleted after WM_NCDESTROY has been handled, as no further message can need it.
ui::INT_PTR MakerProc(ui::HWND dialog, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    auto* maker = reinterpret_cast<Maker*>(ui::GetWindowLongPtr(dialog, ui::DWLP_USER));
    if (msg == ui::WM_INITDIALOG) {
        maker = reinterpret_cast<Maker*>(lparam);
        ui::SetWindowLongPtr(dialog, ui::DWLP_USER, lparam);
        maker->wnd = dialog;
    }
    // Messages such as WM_GETMINMAXINFO arrive before WM_INITDIALOG, when no maker is attached
    // yet.
    if (!maker) return ui::FALSE;
    const ui::INT_PTR result = maker->Proc(msg, wparam, lparam);
    if (msg == ui::WM_NCDESTROY) {
        ui::SetWindowLongPtr(dialog, ui::DWLP_USER, 0);
        if (g_maker == maker) g_maker = nullptr;
        delete maker;
    }
    return result;
}

} // namespace

// Negative input counts as 0. Hours appear from 3600 seconds on: 3599 gives "59:59" and 3725 gives
// "01:02:05".
std::string DurationText(int seconds) {
    seconds = std::max(0, seconds);
    char text[32];
    if (seconds < 3600)
        std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

// Text with a space is quoted to count as one phrase, with quotes and backslashes inside escaped:
// Say "Hi" now becomes "Say \"Hi\" now" in quotes. Text without a space is returned unchanged.
std::string SearchPhrase(const std::string& text) {
    if (text.find(' ') == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Runs on the job's worker and reports failure by exceptions, which StartInfo's lambda handles.
// The title stands in for a missing album. An absent tag gives an empty string, not an error.
ItemFacts ReadItemFacts(const ItemInfo& item, tamberlyne_io::abort_callback& abort) {
    const std::string& path = item.GetSchemeUrl();
    ItemFacts facts;
    service_ptr_t<input_info_reader> reader;
    input_entry::g_open_for_info_read(reader, tamberlyne_io::file_ptr(), path.c_str(), abort);
    file_info_impl info;
    reader->get_info(0, info, abort);
    auto field = [&](const char* name) {
        const char* value = info.meta_value_by_name(name);
        return std::string(value ? value : "");
    };
    facts.artist = SearchPhrase(field("artist"));
    std::string album = field("album");
    facts.album = SearchPhrase(album.empty() ? field("title") : album);
    fs::File record;
    record.Open(path, tamberlyne_io::file_ptr(), abort);
    record.EnsureLoaded();
    facts.description = WithCrLf(record.GetTechField(sa::Property::description).value_or(""));
    const double length = info.get_duration();
    // Fractions are dropped, so 0.6 seconds becomes 0, which OnInfo refuses like an unknown
    // length. The upper limit keeps the value within an int, and a NaN fails both comparisons and
    // also gives 0.
    facts.length = length > 0 && length < 1e9 ? static_cast<int>(std::floor(length)) : 0;
    return facts;
}

// One shared set for the process. The jobs read fetch and spacing when they run and use the real
// service and the common spacing where a hook is not set.
MakerHooks& TheMakerHooks() {
    static MakerHooks hooks;
    return hooks;
}

ui::HWND MakeAlbumWindow() {
    return g_maker ? g_maker->wnd : nullptr;
}

bool MakeAlbumFlashing() {
    return g_maker && g_maker->flashes_left > 0;
}

// Returns null in quiet mode, for an empty handle or when the window cannot be made. If a maker is
// already open it is brought forward and flashed, and the item and track passed in are not used.
ui::HWND OpenMakeAlbum(const ItemInfo& item, const metadb_handle_ptr& track) {
    if (core_api::is_quiet_mode()) return nullptr;
    if (!track.is_valid()) {
        Logger(Severity::error) << "provided metadb handle is empty";
        return nullptr;
    }
    if (g_maker) {
        ui::SetForegroundWindow(g_maker->wnd);
        // An opening during the flashes starts them again from a plain caption.
        ui::FlashWindow(g_maker->wnd, ui::FALSE);
        g_maker->flashes_left = 2 * kFlashes;
        ui::SetTimer(g_maker->wnd, kFlashTimer, kFlashMs);
        return g_maker->wnd;
    }
    const ui::DWORD child = ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP;
    const ui::DWORD label = ui::WS_CHILD | ui::WS_VISIBLE;
    // LVS_SHOWSELALWAYS keeps the chosen release visible while the focus is in another control.
    const ui::DWORD list = child | ui::WS_BORDER | ui::LVS_REPORT | ui::LVS_SHOWSELALWAYS;
    const ui::DWORD edit = child | ui::WS_BORDER | ui::ES_AUTOHSCROLL;
    const ui::DWORD multi = child | ui::WS_BORDER | ui::WS_VSCROLL | ui::ES_MULTILINE | ui::ES_WANTRETURN;
    const ui::DWORD button = child | ui::BS_PUSHBUTTON;
    static const char* releases_text = "Releases found in the music catalogue:";
    const std::vector<ui::DialogItem> items = {
        {kReleasesLabel, "Static", releases_text, 7, 7, 310, 8, label},
        {kReleasesList, ui::WC_LISTVIEW, "", 7, 18, 310, 150, list},
        {kCuesheetLabel, "Static", "Generated cuesheet", 7, 7, 310, 8, label & ~ui::WS_VISIBLE},
        {kCuesheetEdit, "Edit", "", 7, 18, 310, 150, multi & ~ui::WS_VISIBLE},
        {kTracksLabel, "Static", "Tracks of the selected release", 324, 7, 310, 8, label},
        {kTracksList, ui::WC_LISTVIEW, "", 324, 18, 310, 100, list | ui::LVS_SINGLESEL},
        {kDescriptionLabel, "Static", "Description", 324, 121, 310, 8, label},
        {kDescriptionEdit, "Edit", "", 324, 131, 310, 37, multi | ui::ES_READONLY},
        {kArtistLabel, "Static", "Artist", 7, 178, 120, 8, label},
        {kArtistEdit, "Edit", "", 7, 188, 120, 14, edit},
        {kAlbumLabel, "Static", "Album", 131, 178, 120, 8, label},
        {kAlbumEdit, "Edit", "", 131, 188, 120, 14, edit},
        {kQueryLabel, "Static", "Search query", 7, 178, 244, 8, label & ~ui::WS_VISIBLE},
        {kQueryEdit, "Edit", "", 7, 188, 244, 14, edit & ~ui::WS_VISIBLE},
        {kSearchButton, "Button", "Search", 255, 188, 50, 14, button},
        {kSearchModeButton, "Button", "\u25BE", 305, 188, 12, 14, button},
        {kBackButton, "Button", "Back", 422, 195, 50, 14, button},
        {kNextButton, "Button", "Next", 476, 195, 50, 14, button},
        {kFinishButton, "Button", "Finish", 530, 195, 50, 14, button},
        {ui::IDCANCEL, "Button", "Cancel", 584, 195, 50, 14, button},
    };
    const ui::DialogTemplate dialog{.cx = 641,
                                    .cy = 216,
                                    .style =
                                        ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::WS_THICKFRAME,
                                    .caption = "",
                                    .items = items};
    auto* maker = new Maker(item, track);
    // Set before the window is created: WM_INITDIALOG runs inside that call and starts the first
    // job, whose callbacks find the maker through this pointer.
    g_maker = maker;
    ui::HWND window =
        ui::CreateDialogIndirectParam(nullptr, &dialog, ui::detail::to_hwnd(core_api::get_main_window()),
                                      MakerProc, reinterpret_cast<ui::LPARAM>(maker));
    if (!window) {
        // If the failed creation already went through WM_NCDESTROY, MakerProc has deleted the
        // maker and cleared the pointer. Comparing first avoids a second delete.
        if (g_maker == maker) {
            g_maker = nullptr;
            delete maker;
        }
        return nullptr;
    }
    bool placed = false;
    try {
        placed = deridod_sdk::cfg_window_placement_apply(page_settings::album_maker_placement, window);
    } catch (const std::exception& e) {
        Logger(Severity::debug) << "window placement not applied: " << e.what();
    }
    // Used on a first opening or when the stored placement was not applied, whether it returned
    // false or threw.
    if (!placed) CentreOver(window, ui::GetWindow(window, ui::GW_OWNER));
    ui::ShowWindow(window, ui::SW_SHOW);
    return window;
}

} // namespace zu::album
