// The Search tab: the template list's working copy and its commands, the
// list that shows it, and the three options below it.
#include "plugins/video/ui/prefs/search_page.h"

#include <algorithm>
#include <utility>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/views/list_view_tiles.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/screen_reader.h"
#include "plugins/video/feeds/messages/site_search.h"
#include "plugins/video/feeds/messages/stored_state.h"
#include "plugins/video/search/dialogs/search_dialogs.h"
#include "plugins/video/search/site_search_ex.h"
#include "plugins/video/search/ui/options_popup.h"
#include "uilib/win32_utils.h"

namespace options {

using namespace ui;

namespace {

// The search's own options menu, at the row; the submenu layout for a
// screen reader or with Shift held, as in the search dialogs.
bool ShowOptionsMenu(HWND owner, pb::SearchIntegrated& settings, POINT at, bool screen_reader) {
    ss::SearchIntegrated search(settings);
    const bool inline_lists = screen_reader || GetKeyState(VK_SHIFT) < 0;
    return ss::ShowOptionsMenu(search, owner, inline_lists, at);
}

SearchSettingsEditor& Editor() {
    static SearchSettingsEditor editor = ShowOptionsMenu;
    return editor;
}

QueryDialog& Query() {
    static QueryDialog dialog = [](HWND owner, const std::string& caption, const std::string& label,
                                   const std::string& value) {
        return ss::StrDlg(owner, caption, label, value);
    };
    return dialog;
}

// The last selected template, for the next opening in this process.
int g_remembered = 0;

std::string Bytes(const pb::SearchContextMenu& menu) {
    return menu.SerializeAsString();
}

// The template's search settings in one line; a template without settings
// gets the defaults Configure would open it with.
std::string Description(const pb::SearchContextMenuItem& item) {
    pb::SearchIntegrated settings = item.has_search() ? item.search() : pb::SearchIntegrated();
    std::string text;
    ss::SearchIntegrated(settings).Describe(text, true);
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}

// The notification code of the command that fits the tiles again.
constexpr WORD kFitTilesCode = 1538;

// The list's keys and the commands they send to the page.
struct Accelerator {
    UINT key;
    bool ctrl, shift;
    int command;
};
constexpr UINT kF4 = 0x73, kN = 0x4E;
constexpr Accelerator kAccelerators[] = {
    {kF4, false, false, SearchPage::cmd_enter_query},  {VK_SPACE, false, false, SearchPage::cmd_configure},
    {VK_F2, false, false, SearchPage::cmd_rename},     {kN, true, false, SearchPage::cmd_add},
    {VK_DELETE, false, false, SearchPage::cmd_remove}, {VK_UP, true, true, SearchPage::cmd_move_up},
    {VK_DOWN, true, true, SearchPage::cmd_move_down},  {VK_HOME, true, true, SearchPage::cmd_move_top},
    {VK_END, true, true, SearchPage::cmd_move_bottom},
};

bool Down(UINT key) {
    return (GetKeyState(static_cast<int>(key)) & 0x8000) != 0;
}

LRESULT ListKeys(HWND list, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
    if (msg == WM_KEYDOWN && !Down(VK_MENU)) {
        const bool ctrl = Down(VK_CONTROL), shift = Down(VK_SHIFT);
        for (const Accelerator& a : kAccelerators)
            if (a.key == static_cast<UINT>(wparam) && a.ctrl == ctrl && a.shift == shift) {
                ::ui::SendMessage(::ui::GetParent(list), WM_COMMAND, static_cast<WPARAM>(a.command), 0);
                return 0;
            }
    }
    return DefSubclassProc(list, msg, wparam, lparam);
}

} // namespace

void SetSearchSettingsEditor(SearchSettingsEditor editor) {
    Editor() = editor ? std::move(editor) : SearchSettingsEditor(ShowOptionsMenu);
}

void SetSearchQueryDialog(QueryDialog dialog) {
    if (dialog)
        Query() = std::move(dialog);
    else
        Query() = [](HWND owner, const std::string& caption, const std::string& label,
                     const std::string& value) { return ss::StrDlg(owner, caption, label, value); };
}

SearchPage::SearchPage(service_ptr_t<preferences_page_callback> callback, ui_config_manager* config)
    : Page(std::move(callback), true, config) {
    using namespace settings;
    add(std::make_unique<String>(search_replacement_pattern, res::sr_replacement));
    add_bool(search_autocomplete, res::sr_autocomplete);
    add_bool(ui_break_search_menu, res::sr_break_menu);
}

platform::window_handle SearchPage::get_wnd() {
    return detail::to_handle(m_hWnd);
}

HWND SearchPage::list() const {
    return m_hWnd ? ::ui::GetDlgItem(m_hWnd, res::sr_list) : nullptr;
}

int SearchPage::selection() const {
    HWND l = list();
    if (!l) return -1;
    return static_cast<int>(::ui::SendMessage(l, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

bool SearchPage::command_enabled(int command) const {
    const int sel = selection();
    const int last = m_working.items_size() - 1;
    switch (command) {
    case cmd_add:
        return true;
    case cmd_move_up:
    case cmd_move_top:
        return sel > 0;
    case cmd_move_down:
    case cmd_move_bottom:
        return sel >= 0 && sel < last;
    default:
        return sel >= 0;
    }
}

uint32_t SearchPage::get_state() {
    uint32_t state = Page::get_state();
    const std::string working = Bytes(m_working);
    if (working != Bytes(stored::search_context_menu.get())) state |= kChanged;
    if (working != Bytes(messages::DefaultSearchContextMenu())) state |= kResettable;
    return state;
}

void SearchPage::apply() {
    stored::search_context_menu.set(m_working);
    Page::apply();
}

void SearchPage::reset() {
    m_working = messages::DefaultSearchContextMenu();
    refill();
    fit_tiles();
    Page::reset();
}

void SearchPage::refresh_row(int row) {
    HWND l = list();
    if (!l || row < 0 || row >= m_working.items_size()) return;
    const pb::SearchContextMenuItem& item = m_working.items(row);
    listview_set_item_text(l, row, 0, messages::TemplateCaption(item.caption()).c_str());
    listview_set_item_text(l, row, 1, item.query_pattern().c_str());
    listview_set_item_text(l, row, 2, Description(item).c_str());
    UINT lines[] = {1, 2};
    LVTILEINFO tile;
    tile.iItem = row;
    tile.cColumns = 2;
    tile.puColumns = lines;
    ::ui::SendMessage(l, LVM_SETTILEINFO, 0, reinterpret_cast<LPARAM>(&tile));
}

void SearchPage::fit_tiles() {
    m_fit_posted = false;
    HWND l = list();
    if (!l) return;
    RECT client{};
    ::ui::GetClientRect(l, &client);
    LVTILEVIEWINFO tiles;
    tiles.dwMask = LVTVIM_TILESIZE | LVTVIM_COLUMNS;
    tiles.dwFlags = LVTVIF_FIXEDWIDTH;
    tiles.sizeTile.cx = client.right;
    tiles.cLines = 2;
    ::ui::SendMessage(l, LVM_SETTILEVIEWINFO, 0, reinterpret_cast<LPARAM>(&tiles));
}

void SearchPage::refill() {
    HWND l = list();
    if (!l) return;
    const bool visible = ::ui::IsWindowVisible(l);
    if (visible) ::ui::SendMessage(l, WM_SETREDRAW, FALSE, 0);
    ::ui::SendMessage(l, LVM_DELETEALLITEMS, 0, 0);
    for (int i = 0; i < m_working.items_size(); ++i) {
        listview_insert_item(l, i, messages::TemplateCaption(m_working.items(i).caption()).c_str());
        refresh_row(i);
    }
    if (m_working.items_size() > 0) {
        if (g_remembered >= m_working.items_size()) g_remembered = 0;
        LVITEM clear;
        clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        ::ui::SendMessage(l, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&clear));
        if (g_remembered >= 0) {
            LVITEM chosen;
            chosen.state = chosen.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            ::ui::SendMessage(l, LVM_SETITEMSTATE, static_cast<WPARAM>(g_remembered),
                              reinterpret_cast<LPARAM>(&chosen));
            ::ui::SendMessage(l, LVM_SETSELECTIONMARK, 0, g_remembered);
            ::ui::SendMessage(l, LVM_ENSUREVISIBLE, static_cast<WPARAM>(g_remembered), FALSE);
        }
    }
    if (visible) {
        ::ui::SendMessage(l, WM_SETREDRAW, TRUE, 0);
        ::ui::InvalidateRect(l, nullptr, TRUE);
    }
}

void SearchPage::tell_host() {
    changed();
}

void SearchPage::add_template() {
    const int sel = selection();
    const int at = sel >= 0 ? sel + 1 : m_working.items_size();
    m_working.add_items();
    for (int i = m_working.items_size() - 1; i > at; --i)
        m_working.mutable_items()->SwapElements(i, i - 1);
    g_remembered = at;
    refill();
    ::ui::PostMessage(m_hWnd, WM_COMMAND, cmd_rename, 0);
}

void SearchPage::rename() {
    const int sel = selection();
    if (sel < 0) return;
    ::ui::SetFocus(list());
    ::ui::SendMessage(list(), LVM_EDITLABEL, static_cast<WPARAM>(sel), 0);
}

void SearchPage::enter_query() {
    const int sel = selection();
    if (sel < 0) return;
    pb::SearchContextMenuItem& item = *m_working.mutable_items(sel);
    const std::optional<std::string> text =
        Query()(m_hWnd, LoadText(cmd_enter_query), LoadText(561), item.query_pattern());
    ::ui::SetFocus(list());
    if (text) {
        m_working.mutable_items(sel)->set_query_pattern(*text);
        refresh_row(sel);
        tell_host();
    } else if (m_working.items(sel).query_pattern().empty()) {
        ::ui::PostMessage(m_hWnd, kQueuedRemove, 0, 0);
    }
}

void SearchPage::configure() {
    const int sel = selection();
    if (sel < 0 || !Editor()) return;
    // The editor works on a copy (the defaults for a template without
    // settings): a menu left without a choice leaves the template as it was.
    const pb::SearchContextMenuItem& item = m_working.items(sel);
    pb::SearchIntegrated settings = item.has_search() ? item.search() : pb::SearchIntegrated();
    RECT row{};
    ::ui::SendMessage(list(), LVM_GETITEMRECT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(&row));
    POINT at{row.left, row.bottom};
    ::ui::ClientToScreen(list(), &at);
    if (Editor()(m_hWnd, settings, at, IsScreenReaderRunning()) && sel < m_working.items_size()) {
        *m_working.mutable_items(sel)->mutable_search() = std::move(settings);
        refresh_row(sel);
        tell_host();
    }
}

void SearchPage::move(int command) {
    const int sel = selection();
    const int last = m_working.items_size() - 1;
    if (sel < 0) return;
    int target = sel;
    switch (command) {
    case cmd_move_up:
        target = sel - 1;
        break;
    case cmd_move_down:
        target = sel + 1;
        break;
    case cmd_move_top:
        target = 0;
        break;
    case cmd_move_bottom:
        target = last;
        break;
    default:
        return;
    }
    if (target < 0 || target > last || target == sel) return;
    m_working.mutable_items()->SwapElements(sel, target);
    g_remembered = target;
    refill();
    tell_host();
}

void SearchPage::remove(bool previous) {
    const int sel = selection();
    if (sel < 0) return;
    m_working.mutable_items()->DeleteSubrange(sel, 1);
    const int count = m_working.items_size();
    g_remembered = previous || sel >= count ? std::max(sel - 1, 0) : sel;
    refill();
    tell_host();
}

void SearchPage::run(int command) {
    switch (command) {
    case cmd_add:
        add_template();
        break;
    case cmd_rename:
        rename();
        break;
    case cmd_enter_query:
        enter_query();
        break;
    case cmd_configure:
        configure();
        break;
    case cmd_remove:
        remove(false);
        break;
    case cmd_move_up:
    case cmd_move_down:
    case cmd_move_top:
    case cmd_move_bottom:
        move(command);
        break;
    default:
        break;
    }
}

LRESULT SearchPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
    attach_dialog(m_hWnd);
    ::ui::SetWindowText(m_hWnd, LoadText(410).c_str());
    add_group_header(m_hWnd, res::sr_menu_group);
    add_group_header(m_hWnd, res::sr_misc_group);
    HWND l = list();
    ::ui::SetWindowSubclass(l, ListKeys, 1, 0);
    constexpr DWORD kStyles = LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP | LVS_EX_DOUBLEBUFFER;
    ::ui::SendMessage(l, LVM_SETEXTENDEDLISTVIEWSTYLE, kStyles, kStyles);
    listview_insert_column(l, 0, LoadText(481).c_str(), 100);
    listview_insert_column(l, 1, LoadText(561).c_str(), 200);
    listview_insert_column(l, 2, LoadText(761).c_str(), 200);
    ::ui::SendMessage(l, LVM_SETVIEW, LV_VIEW_TILE, 0);
    fit_tiles();
    m_working = stored::search_context_menu.get();
    refill();
    fit_tiles();
    handled = FALSE;
    return 0;
}

LRESULT SearchPage::OnCommand(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
    const int id = LOWORD(wparam);
    if (id == res::sr_fit_tiles && HIWORD(wparam) == kFitTilesCode) {
        fit_tiles();
        return 0;
    }
    if (HIWORD(wparam) == 0 && id >= cmd_configure && id <= cmd_enter_query && id != 32896) {
        run(id);
        return 0;
    }
    handled = FALSE;
    return 0;
}

LRESULT SearchPage::OnNotify(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
    const auto* header = reinterpret_cast<const NMHDR*>(lparam);
    if (!header || header->idFrom != static_cast<UINT_PTR>(res::sr_list)) {
        handled = FALSE;
        return 0;
    }
    switch (header->code) {
    case LVN_ENDLABELEDIT: {
        const auto* info = reinterpret_cast<const NMLVDISPINFO*>(lparam);
        const int row = info->item.iItem;
        if (row < 0 || row >= m_working.items_size()) return FALSE;
        const char* text = info->item.pszText;
        if (text && *text) {
            m_working.mutable_items(row)->set_caption(text);
            refresh_row(row);
            if (m_working.items(row).query_pattern().empty()) ::ui::PostMessage(m_hWnd, kQueuedQuery, 0, 0);
            return TRUE;
        }
        if (messages::TemplateCaption(m_working.items(row).caption()).empty())
            ::ui::PostMessage(m_hWnd, kQueuedRemove, 0, 0);
        return FALSE;
    }
    case LVN_GETINFOTIP: {
        auto* tip = reinterpret_cast<NMLVGETINFOTIP*>(lparam);
        if (tip->iItem >= 0 && tip->iItem < m_working.items_size() && tip->pszText && tip->cchTextMax > 0) {
            const std::string& pattern = m_working.items(tip->iItem).query_pattern();
            const std::size_t n = std::min(pattern.size(), static_cast<std::size_t>(tip->cchTextMax - 1));
            std::copy_n(pattern.data(), n, tip->pszText);
            tip->pszText[n] = '\0';
        }
        return 0;
    }
    case NM_DBLCLK:
        ::ui::PostMessage(m_hWnd, WM_COMMAND, cmd_configure, 0);
        return 0;
    case LVN_INSERTITEM:
    case LVN_DELETEITEM:
    case LVN_DELETEALLITEMS:
        // A scroll bar may have come or gone; one fit after a refill's
        // thousands of rows is as good as one per row.
        if (!m_fit_posted)
            m_fit_posted = ::ui::PostMessage(m_hWnd, WM_COMMAND, MAKEWPARAM(res::sr_fit_tiles, kFitTilesCode), 0);
        return 0;
    default:
        handled = FALSE;
        return 0;
    }
}

LRESULT SearchPage::OnContextMenu(UINT, WPARAM wparam, LPARAM lparam, BOOL& handled) {
    if (reinterpret_cast<HWND>(wparam) != list()) {
        handled = FALSE;
        return 0;
    }
    POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    if (at.x == -1 && at.y == -1) {
        RECT row{};
        const int focused = std::max(selection(), 0);
        ::ui::SendMessage(list(), LVM_GETITEMRECT, static_cast<WPARAM>(focused),
                          reinterpret_cast<LPARAM>(&row));
        at = POINT{row.left, row.bottom};
        ::ui::ClientToScreen(list(), &at);
    }
    HMENU menu = CreatePopupMenu();
    const int commands[] = {
        cmd_enter_query, cmd_configure,  0, cmd_add, cmd_rename, cmd_remove, 0, cmd_move_up, cmd_move_down,
        cmd_move_top,    cmd_move_bottom};
    for (int command : commands) {
        if (command == 0) {
            AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        AppendMenu(menu, MF_STRING | (command_enabled(command) ? 0 : MF_GRAYED),
                   static_cast<UINT_PTR>(command), LoadText(command).c_str());
    }
    const int chosen = static_cast<int>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, m_hWnd, nullptr));
    DestroyMenu(menu);
    if (chosen) run(chosen);
    return 0;
}

LRESULT SearchPage::OnQueuedRemove(UINT, WPARAM, LPARAM, BOOL&) {
    remove(true);
    return 0;
}

LRESULT SearchPage::OnQueuedQuery(UINT, WPARAM, LPARAM, BOOL&) {
    enter_query();
    return 0;
}

LRESULT SearchPage::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
    g_remembered = selection();
    if (HWND l = list()) ::ui::RemoveWindowSubclass(l, ListKeys, 1);
    handled = FALSE;
    return 0;
}

} // namespace options
