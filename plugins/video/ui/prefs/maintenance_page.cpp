// The Maintenance tab. The rows keep the page-local choices of the members
// until Apply; they are asked and applied from the last to the first, and
// the restart notice follows the state the host last asked for.
#include "plugins/video/ui/prefs/maintenance_page.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/theme/icons.h"
#include "platform/ui/gdi/gdi.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/extbin/binary.h"
#include "plugins/video/extbin/updates/managed.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/ui/popup_message.h"
#include "uilib/win32_utils.h"

namespace options {

using namespace ui;

std::string StatusReport(const std::vector<std::string>& statuses) {
    std::string report;
    bool first = true;
    // Each entry is a copy, because the replacement below edits it and the caller's list is const.
    for (std::string entry : statuses) {
        if (entry.empty()) continue;
        if (!first) report += '\n';
        first = false;
        // Only the first separator is split: "A: 1", "" and "B: 2: 3" give "A:", a tabbed "1",
        // "B:" and a tabbed "2: 3" on four lines, with no blank line for the empty text.
        if (const auto at = entry.find(": "); at != std::string::npos) entry.replace(at, 2, ":\n\t");
        report += entry;
    }
    return report;
}

namespace {

std::string Text(int id, const char* english) {
    return util::Tr(id, english);
}

// The row's data menu as a window menu; popups become submenus.
HMENU MakeMenu(const extbin::Menu& menu) {
    // The caller owns the returned menu and has to destroy it.
    HMENU out = CreatePopupMenu();
    for (const extbin::MenuItem& item : menu.items) {
        if (item.separator) {
            AppendMenu(out, MF_SEPARATOR, 0, nullptr);
        } else if (item.popup) {
            // The submenu is built by the same function and then belongs to its parent, so
            // destroying the top menu frees it too.
            AppendMenu(out, MF_POPUP | (item.grayed ? MF_GRAYED : 0),
                       reinterpret_cast<UINT_PTR>(MakeMenu(*item.popup)), item.text.c_str());
        } else {
            // Radio items get the same plain check mark as checked ones. The id is what
            // TrackPopupMenu later returns for the item.
            AppendMenu(out,
                       MF_STRING | (item.grayed ? MF_GRAYED : 0) |
                           (item.checked || item.radio ? MF_CHECKED : 0),
                       item.id, item.text.c_str());
        }
    }
    return out;
}

} // namespace

// Only these three options are run by Page. The language combo and the rows of programs are
// outside it, so get_state, apply and reset handle them here before or after calling Page.
MaintenancePage::MaintenancePage(service_ptr_t<preferences_page_callback> callback, ui_config_manager* config)
    : Page(std::move(callback), true, config) {
    add(std::make_unique<EnumT<AdaptForSr>>(settings::ui_adapt_for_sr, res::mt_adapt_for_sr,
                                            std::vector<int>{577, 567, 565}));
    add_bool(settings::updates_check_for_beta, res::mt_beta);
    // The key goes from the setting to a password-style box and back; it is
    // never put into any other window text.
    add(std::make_unique<String>(settings::yt_api_key, res::mt_api_key));
}

MaintenancePage::~MaintenancePage() {
    // WM_SETFONT doesn't hand the font over to the control, so the page keeps it and frees it
    // here. It stays null if the dialog was never shown or the notice's font could not be read.
    if (m_bold) DeleteObject(m_bold);
}

platform::window_handle MaintenancePage::get_wnd() {
    return detail::to_handle(m_hWnd);
}

// Gives -1 when nothing is selected, so callers test for that before they cast the index to an
// unsigned type.
int MaintenancePage::selected_language() const {
    return static_cast<int>(::ui::SendDlgItemMessage(m_hWnd, res::mt_language, CB_GETCURSEL, 0, 0));
}

LRESULT MaintenancePage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
    attach_dialog(m_hWnd);
    ::ui::SetWindowText(m_hWnd, LoadText(575).c_str());
    add_group_header(m_hWnd, res::mt_ui_group);
    add_group_header(m_hWnd, res::mt_component_group);
    add_group_header(m_hWnd, res::mt_binaries_group);

    HWND languages = ::ui::GetDlgItem(m_hWnd, res::mt_language);
    auto& service = TheMultiLanguage();
    // Names go in by the service's own order, because the combo's index is used directly as the
    // language index in CurrentIndex and Select. A combo that sorted its entries would break this.
    for (const auto& language : service.Languages())
        ::ui::SendMessage(languages, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(language.name.c_str()));
    ::ui::SendMessage(languages, CB_SETCURSEL, static_cast<WPARAM>(service.CurrentIndex()), 0);

    HWND notice = ::ui::GetDlgItem(m_hWnd, res::mt_restart_text);
    LOGFONT lf{};
    auto font = reinterpret_cast<HFONT>(::ui::SendMessage(notice, WM_GETFONT, 0, 0));
    // A control that was never given a font answers null; the stock font then serves as the base
    // for the bold copy.
    if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    if (GetObject(font, sizeof(lf), &lf) != 0) {
        // 700 is the Windows weight for bold; the other attributes stay those of the notice's own
        // font.
        lf.lfWeight = 700;
        m_bold = CreateFontIndirect(&lf);
        ::ui::SendMessage(notice, WM_SETFONT, reinterpret_cast<WPARAM>(m_bold), FALSE);
    }
    ::ui::SendDlgItemMessage(m_hWnd, res::mt_restart_icon, STM_SETICON,
                             reinterpret_cast<WPARAM>(LoadIcon(nullptr, IDI_WARNING)), 0);
    ::ui::ShowWindow(::ui::GetDlgItem(m_hWnd, res::mt_restart_icon), SW_HIDE);
    ::ui::ShowWindow(notice, SW_HIDE);

    HWND list = ::ui::GetDlgItem(m_hWnd, res::mt_list);
    ::ui::SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP,
                      LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
    listview_insert_column(list, 0, Text(11069, "Binary").c_str(), 120);
    listview_insert_column(list, 1, Text(11070, "Source").c_str(), 140);
    listview_insert_column(list, 2, Text(11071, "Found").c_str(), 50);
    service_enum_t<extbin::Binary> members;
    service_ptr_t<extbin::Binary> member;
    // Each row holds its own options object, and the edits made through the row menu go to that
    // object until Apply.
    while (members.next(member))
        m_rows.push_back(Row{member->GetName(), member->CreateOptions()});
    // Sorting must come before the rows are inserted, because from here on a list index is also an
    // index into m_rows. Names that differ only in case keep the order in which the members were
    // enumerated.
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const Row& a, const Row& b) {
        return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        listview_insert_item(list, static_cast<int>(i), m_rows[i].name.c_str());
    refresh_rows();
    handled = FALSE;
    return 0;
}

// Rewrites the source and found columns from the row objects; names don't change and are left
// alone. It is called after whatever may have altered a row's choice.
void MaintenancePage::refresh_rows() {
    HWND list = ::ui::GetDlgItem(m_hWnd, res::mt_list);
    // The test comes before the decrement, so the unsigned index can't wrap: three rows are
    // visited as 2, 1, 0, and an empty list not at all.
    for (std::size_t i = m_rows.size(); i-- > 0;) {
        const auto& options = m_rows[i].options;
        if (!options) continue;
        listview_set_item_text(list, static_cast<int>(i), 1, options->GetSourceText().c_str());
        const std::optional<bool> found = options->GetStatus();
        // No value means the status is not known, which shows as a blank cell and not as "no".
        const std::string word = !found ? "" : *found ? Text(11072, "yes") : Text(11073, "no");
        listview_set_item_text(list, static_cast<int>(i), 2, word.c_str());
    }
}

void MaintenancePage::tell_host() {
    changed();
}

// Besides giving the flags, this shows or hides the restart notice, so the notice is only as fresh
// as the last call.
uint32_t MaintenancePage::get_state() {
    uint32_t s = 0;
    bool resettable = false, change = false;
    for (std::size_t i = m_rows.size(); i-- > 0;) {
        const auto& options = m_rows[i].options;
        if (!options) continue;
        if (!resettable && options->IsResettable()) resettable = true;
        if (!change) {
            bool restart = false;
            if (options->IsChanged(restart)) {
                change = true;
                s |= kChanged;
            }
            if (restart) s |= kNeedsRestart;
        }
    }
    if (resettable) s |= kResettable;
    s |= Page::get_state();
    // The index is tested first because -1 cast to unsigned would differ from any real index and
    // look like a change. A different language counts both as changed and as needing a restart.
    if (m_hWnd && selected_language() >= 0 &&
        static_cast<uint64_t>(selected_language()) != TheMultiLanguage().CurrentIndex())
        s |= kChanged | kNeedsRestart;
    if (m_hWnd) {
        const int show = (s & kNeedsRestart) ? SW_SHOW : SW_HIDE;
        ::ui::ShowWindow(::ui::GetDlgItem(m_hWnd, res::mt_restart_icon), show);
        ::ui::ShowWindow(::ui::GetDlgItem(m_hWnd, res::mt_restart_text), show);
    }
    return s;
}

void MaintenancePage::apply() {
    // With no window or no selection the language is left as it is.
    if (m_hWnd && selected_language() >= 0)
        TheMultiLanguage().Select(static_cast<uint64_t>(selected_language()));
    for (std::size_t i = m_rows.size(); i-- > 0;)
        if (m_rows[i].options) m_rows[i].options->Apply();
    Page::apply();
}

void MaintenancePage::reset() {
    // Only moves the combo to its first entry; the language itself changes in apply. Setting the
    // selection by message sends no CBN_SELCHANGE, so OnCommand is not run by it.
    if (m_hWnd) ::ui::SendDlgItemMessage(m_hWnd, res::mt_language, CB_SETCURSEL, 0, 0);
    for (std::size_t i = m_rows.size(); i-- > 0;)
        if (m_rows[i].options) m_rows[i].options->Reset();
    // The rows' source and status may differ after their reset, and the list doesn't follow the
    // row objects by itself.
    refresh_rows();
    Page::reset();
}

// Finds the row by the member's id, so its place in the sorted list doesn't matter. If no row
// matches, nothing is started, but the list is still redrawn and the host told.
void MaintenancePage::run_request(const GUID& member) {
    for (std::size_t i = m_rows.size(); i-- > 0;)
        if (m_rows[i].options && m_rows[i].options->GetId() == member)
            m_rows[i].options->StartManagedDownload(detail::to_handle(m_hWnd));
    refresh_rows();
    tell_host();
}

void MaintenancePage::show_row_menu(int row, POINT at) {
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || !m_rows[static_cast<size_t>(row)].options)
        return;
    // A copy of the pointer, not a reference into m_rows: the menu runs its own message loop, and
    // if the dialog is destroyed meanwhile, OnDestroy clears the rows while this object is still
    // in use.
    const auto options = m_rows[static_cast<size_t>(row)].options;
    extbin::Menu data;
    // The row's ids start at 100, which keeps them clear of the page's own reset command, 99, and
    // of 0, which means that nothing was chosen.
    options->BuildMenu(data, kFirstRowCommand);
    HMENU menu = MakeMenu(data);
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu, MF_STRING | (options->IsResettable() ? 0 : MF_GRAYED), kResetCommand,
               Text(11074, "Reset").c_str());
    // The chosen id comes back as the return value instead of as a WM_COMMAND, so OnCommand never
    // sees the row's commands.
    const auto command = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, m_hWnd, nullptr));
    DestroyMenu(menu);
    // Stops when the menu was dismissed, or when the window went away while it was open; the calls
    // below need a live window.
    if (command == 0 || !::ui::IsWindow(m_hWnd)) return;
    if (command == kResetCommand)
        options->Reset();
    else
        options->OnMenuCommand(command, kFirstRowCommand, detail::to_handle(m_hWnd));
    refresh_rows();
    tell_host();
}

LRESULT MaintenancePage::OnContextMenu(UINT, WPARAM wparam, LPARAM lparam, BOOL& handled) {
    HWND list = ::ui::GetDlgItem(m_hWnd, res::mt_list);
    // Right clicks on other controls go on to Page.
    if (reinterpret_cast<HWND>(wparam) != list) {
        handled = FALSE;
        return 0;
    }
    // The menu is for the selected row, which also works for the keyboard, where there is no
    // pointer position. Searching from -1 includes row 0, and -1 comes back when nothing is
    // selected.
    const int row =
        static_cast<int>(::ui::SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (row < 0) return 0;
    // Screen coordinates are negative on a monitor left of or above the main one, so the words are
    // read as signed: 65526 becomes -10.
    POINT at{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
    // An lparam of -1 means the menu was asked for from the keyboard; it then opens at the lower
    // left corner of the selected row, turned into screen coordinates.
    if (lparam == -1) {
        RECT r{};
        // The message reads left as the kind of rectangle wanted before it fills in the result.
        r.left = 0; // LVIR_BOUNDS
        ::ui::SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
        at = POINT{r.left, r.bottom};
        ::ui::ClientToScreen(list, &at);
    }
    show_row_menu(row, at);
    return 0;
}

void MaintenancePage::show_status() {
    std::vector<std::string> statuses;
    service_enum_t<extbin::Binary> members;
    service_ptr_t<extbin::Binary> member;
    // The members are enumerated afresh, so the report follows the enumeration and not the sorted
    // rows.
    while (members.next(member))
        statuses.push_back(member->GetDescription());
    popup_message_show(StatusReport(statuses).c_str(), "Information", popup_icon::information);
}

void MaintenancePage::show_managed_menu() {
    HMENU menu = CreatePopupMenu();
    // Wiping is greyed when the cache has nothing in it. The small id can't clash with the row
    // commands, since this is a separate menu.
    AppendMenu(menu, MF_STRING | (extbin::IsManagedCacheNonEmpty() ? 0 : MF_GRAYED), kWipeCommand,
               Text(11067, "Wipe cache").c_str());
    RECT button{};
    ::ui::GetWindowRect(::ui::GetDlgItem(m_hWnd, res::mt_managed), &button);
    const auto command = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, button.left, button.bottom, 0, m_hWnd, nullptr));
    DestroyMenu(menu);
    // As in show_row_menu, the window may be gone by the time the menu closes.
    if (command != kWipeCommand || !::ui::IsWindow(m_hWnd)) return;
    // A failure is reported by the wipe itself, in an information box; the
    // page stays as it is.
    extbin::WipeManagedCache(detail::to_handle(m_hWnd));
}

LRESULT MaintenancePage::OnCommand(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
    const int id = LOWORD(wparam), code = HIWORD(wparam);
    if (id == res::mt_status && code == BN_CLICKED) {
        show_status();
    } else if (id == res::mt_managed && code == BN_CLICKED) {
        show_managed_menu();
    } else if (id == res::mt_language && code == CBN_SELCHANGE) {
        // The language combo is not one of Page's options, so its change has to be reported from
        // here.
        tell_host();
    } else {
        handled = FALSE;
    }
    return 0;
}

LRESULT MaintenancePage::OnNotify(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
    auto* header = reinterpret_cast<NMHDR*>(lparam);
    if (!header || header->code != LVN_GETINFOTIP ||
        header->hwndFrom != ::ui::GetDlgItem(m_hWnd, res::mt_list)) {
        handled = FALSE;
        return 0;
    }
    auto* tip = reinterpret_cast<NMLVGETINFOTIP*>(lparam);
    // A tip for an unknown row or without a usable buffer is left as it is, and the message counts
    // as handled.
    if (tip->iItem < 0 || tip->iItem >= static_cast<int>(m_rows.size()) || !tip->pszText ||
        tip->cchTextMax <= 0)
        return 0;
    const auto& options = m_rows[static_cast<std::size_t>(tip->iItem)].options;
    std::string description;
    // A row without options, or whose member can't be found by id, gets an empty tip.
    if (options)
        if (service_ptr_t<extbin::Binary> member = extbin::FindBinary(options->GetId()); member.is_valid())
            description = member->GetDescription();
    // cchTextMax counts the terminator as well: a buffer of 80 takes at most 79 bytes of text, and
    // the null is written right after them.
    const std::size_t n = std::min(description.size(), static_cast<std::size_t>(tip->cchTextMax - 1));
    std::memcpy(tip->pszText, description.data(), n);
    tip->pszText[n] = '\0';
    return 0;
}

LRESULT MaintenancePage::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
    // The rows live as long as the window, not the page. OnInitDialog appends to m_rows, so rows
    // left here would be doubled if the dialog were created again.
    m_rows.clear();
    handled = FALSE;
    return 0;
}

} // namespace options
