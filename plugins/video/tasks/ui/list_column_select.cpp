#include "plugins/video/tasks/ui/list_column_select.h"

#include <algorithm>
#include <utility>

#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/views/header.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/theme/theme.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/ui/window_helpers.h"
#include "plugins/video/feeds/messages/list_state.h"

const std::vector<TlvColumn>& TaskListColumns() {
    // Widths in dialog units.
    static const std::vector<TlvColumn> table = {
        {10, 751, "#", 1, true, -20, false},
        {9, 752, "Title", 0, true, -160, true},
        {2, 753, "Upload Date", 0, true, -35, true},
        {0, 754, "Duration", 1, true, -30, true},
        {3, 757, "Channel Title", 0, false, -45, true},
        {13, 765, "Item Count", 1, false, -35, true},
        {8, 760, "View Count", 1, false, -35, true},
        {4, 755, "Like Count", 1, false, -25, true},
        {5, 756, "Dislike Count", 1, false, -25, true},
        {6, 758, "Rating", 1, false, -25, true},
        {7, 759, "Rating Ratio", 1, false, -25, true},
        {1, 762, "URL", 0, false, -100, true},
        {11, 763, "Channel URL", 0, false, -100, true},
        {12, 764, "Thumbnail URL", 0, false, -100, true},
    };
    return table;
}

namespace {

int screen_dpi() {
    ui::HDC dc = ui::GetDC(nullptr);
    const int dpi = ui::GetDeviceCaps(dc, ui::LOGPIXELSX);
    ui::ReleaseDC(nullptr, dc);
    return dpi > 0 ? dpi : 96;
}

ui::HWND header_of(ui::HWND list) {
    return reinterpret_cast<ui::HWND>(ui::SendMessage(list, ui::LVM_GETHEADER, 0, 0));
}

} // namespace

CListColumnSelect::CListColumnSelect(std::vector<TlvColumn> defaults, int reset_command, int all_command)
    : m_defaults(std::move(defaults)), m_columns(m_defaults), m_resetCommand(reset_command),
      m_allCommand(all_command) {
    for (TlvColumn& c : m_defaults)
        c.order = -1;
    m_columns = m_defaults;
}

CListColumnSelect::~CListColumnSelect() {
    // A view destroys its control while it is whole; here only the control
    // of a view that never did is left, and it goes without the view.
    if (m_hWnd && ui::IsWindow(m_hWnd)) {
        ui::RemoveWindowSubclass(m_hWnd, Subclass, 0);
        ui::DestroyWindow(m_hWnd);
    }
}

ui::HWND CListColumnSelect::Create(ui::HWND parent, const ui::RECT& rect, int id) {
    m_hWnd = ui::CreateWindowEx(0, ui::WC_LISTVIEW, "", kStyle, rect.left, rect.top, rect.right - rect.left,
                                rect.bottom - rect.top, parent,
                                reinterpret_cast<ui::HMENU>(static_cast<ui::UINT_PTR>(id)), nullptr, nullptr);
    if (!m_hWnd) return nullptr;
    if (parent) {
        if (auto font = ui::SendMessage(parent, ui::WM_GETFONT, 0, 0))
            ui::SendMessage(m_hWnd, ui::WM_SETFONT, static_cast<ui::WPARAM>(font), 0);
    }
    ui::SetWindowSubclass(m_hWnd, Subclass, 0, reinterpret_cast<ui::DWORD_PTR>(this));
    ui::SetWindowTheme(m_hWnd, "explorer", nullptr);
    const ui::DWORD ex = ui::LVS_EX_DOUBLEBUFFER | ui::LVS_EX_INFOTIP | ui::LVS_EX_FULLROWSELECT |
                         ui::LVS_EX_HEADERDRAGDROP;
    ui::SendMessage(m_hWnd, ui::LVM_SETEXTENDEDLISTVIEWSTYLE, ex, ex);
    LoadSettings();
    InsertShownColumns();
    Initialise();
    return m_hWnd;
}

int CListColumnSelect::DisplayPosition(std::size_t index) const {
    int position = 0;
    for (std::size_t i = 0; i < index && i < m_columns.size(); ++i)
        position += m_columns[i].visible ? 1 : 0;
    return position;
}

const TlvColumn* CListColumnSelect::ColumnById(int32_t id) const {
    for (const TlvColumn& c : m_columns) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

void CListColumnSelect::InsertColumn(int position, const TlvColumn& column) {
    std::string title = util::Tr(column.title, column.english);
    int width = column.width;
    if (width < 0) {
        DialogUnits measure;
        dpi_scale_font_measure(measure, m_hWnd, nullptr);
        width = dialog_units_to_pixels_x(measure, -width);
    }
    ui::LVCOLUMN c;
    c.mask = ui::LVCF_TEXT | ui::LVCF_FMT | ui::LVCF_WIDTH;
    c.pszText = title.data();
    c.fmt = column.format == 1 ? ui::LVCFMT_RIGHT : ui::LVCFMT_LEFT;
    c.cx = width;
    const auto at = static_cast<int>(
        ui::SendMessage(m_hWnd, ui::LVM_INSERTCOLUMN, static_cast<ui::WPARAM>(position), reinterpret_cast<ui::LPARAM>(&c)));
    if (at < 0) return;
    if (column.order >= 0) {
        ui::HDITEM item;
        item.mask = ui::HDI_ORDER;
        item.iOrder = column.order;
        ui::SendMessage(header_of(m_hWnd), ui::HDM_SETITEM, static_cast<ui::WPARAM>(at),
                        reinterpret_cast<ui::LPARAM>(&item));
    }
    const auto rows = static_cast<int>(ui::SendMessage(m_hWnd, ui::LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row)
        FillCell(row, column.id);
}

void CListColumnSelect::InsertShownColumns() {
    int position = 0;
    for (const TlvColumn& c : m_columns) {
        if (!c.visible) continue;
        InsertColumn(position++, c);
    }
}

void CListColumnSelect::SetColumnVisible(std::size_t index, bool visible) {
    if (index >= m_columns.size() || m_columns[index].visible == visible || !m_hWnd) return;
    TlvColumn& column = m_columns[index];
    const int position = DisplayPosition(index);
    column.visible = visible;
    if (visible) {
        InsertColumn(position, column);
        return;
    }
    // Kept, so that showing it again puts it back as it was.
    column.width = static_cast<int32_t>(
        ui::SendMessage(m_hWnd, ui::LVM_GETCOLUMNWIDTH, static_cast<ui::WPARAM>(position), 0));
    ui::HDITEM item;
    item.mask = ui::HDI_ORDER;
    if (ui::SendMessage(header_of(m_hWnd), ui::HDM_GETITEM, static_cast<ui::WPARAM>(position),
                        reinterpret_cast<ui::LPARAM>(&item)))
        column.order = item.iOrder;
    ui::SendMessage(m_hWnd, ui::LVM_DELETECOLUMN, static_cast<ui::WPARAM>(position), 0);
}

void CListColumnSelect::ShowAll() {
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        SetColumnVisible(i, true);
}

void CListColumnSelect::Reset() {
    if (!m_hWnd) return;
    ui::SendMessage(m_hWnd, ui::WM_SETREDRAW, ui::FALSE, 0);
    while (ui::SendMessage(m_hWnd, ui::LVM_DELETECOLUMN, 0, 0)) {
    }
    m_columns = m_defaults;
    InsertShownColumns();
    ui::SendMessage(m_hWnd, ui::WM_SETREDRAW, ui::TRUE, 0);
}

void CListColumnSelect::FillCell(int row, int column_id) {
    ui::LVITEM item;
    item.mask = ui::LVIF_PARAM;
    item.iItem = row;
    if (!ui::SendMessage(m_hWnd, ui::LVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&item)) || !item.lParam) return;
    FillTexts(row, column_id, item.lParam);
}

void CListColumnSelect::SetCell(int row, int column_id, const std::string& text) {
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].id != column_id) continue;
        if (!m_columns[i].visible) return;
        ui::LVITEM item;
        item.iSubItem = DisplayPosition(i);
        std::string copy = text;
        item.pszText = copy.data();
        ui::SendMessage(m_hWnd, ui::LVM_SETITEMTEXT, static_cast<ui::WPARAM>(row), reinterpret_cast<ui::LPARAM>(&item));
        return;
    }
}

int CListColumnSelect::AppendRecord(ui::LPARAM record) {
    ui::LVITEM item;
    item.mask = ui::LVIF_PARAM | ui::LVIF_TEXT;
    item.iItem = static_cast<int>(ui::SendMessage(m_hWnd, ui::LVM_GETITEMCOUNT, 0, 0));
    item.lParam = record;
    char empty[1] = "";
    item.pszText = empty;
    PrepareItem(item);
    return static_cast<int>(ui::SendMessage(m_hWnd, ui::LVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&item)));
}

ui::HMENU CListColumnSelect::BuildColumnMenu() const {
    ui::HMENU menu = ui::CreatePopupMenu();
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        const TlvColumn& c = m_columns[i];
        const std::string title = util::Tr(c.title, c.english);
        ui::AppendMenu(menu, ui::MF_STRING | (c.visible ? ui::MF_CHECKED : 0), i + 1, title.c_str());
    }
    if (m_allCommand || m_resetCommand) {
        ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
        const std::string all = "<" + util::Tr(kAllCommand, "All") + ">";
        const std::string reset = "<" + util::Tr(kResetCommand, "Reset") + ">";
        if (m_allCommand) ui::AppendMenu(menu, ui::MF_STRING, static_cast<ui::UINT_PTR>(m_allCommand), all.c_str());
        if (m_resetCommand)
            ui::AppendMenu(menu, ui::MF_STRING, static_cast<ui::UINT_PTR>(m_resetCommand), reset.c_str());
    }
    return menu;
}

void CListColumnSelect::RunColumnCommand(int command) {
    if (command == 0) return;
    if (command == m_allCommand) {
        ShowAll();
    } else if (command == m_resetCommand) {
        Reset();
    } else if (command >= 1 && static_cast<std::size_t>(command) <= m_columns.size()) {
        const auto index = static_cast<std::size_t>(command - 1);
        SetColumnVisible(index, !m_columns[index].visible);
    }
}

void CListColumnSelect::ShowHeaderMenu(ui::LPARAM point) {
    ui::POINT at{ui::GET_X_LPARAM(point), ui::GET_Y_LPARAM(point)};
    if (at.x == -1 && at.y == -1) {
        ui::RECT r;
        ui::GetWindowRect(header_of(m_hWnd), &r);
        at = ui::POINT{r.left, r.bottom};
    }
    at.x = util::ClampToWorkArea(at.x, at.y);
    ui::HMENU menu = BuildColumnMenu();
    const int command = ui::TrackPopupMenu(menu, ui::TPM_RETURNCMD | ui::TPM_NONOTIFY | ui::TPM_RIGHTBUTTON, at.x,
                                           at.y, 0, m_hWnd, nullptr);
    ui::DestroyMenu(menu);
    if (m_hWnd) RunColumnCommand(command);
}

void CListColumnSelect::LoadSettings() {
    std::vector<messages::LcsColumn> table;
    for (const TlvColumn& c : m_defaults)
        table.push_back({c.id, c.title, c.format, c.visible, c.width, -1});
    table = messages::LoadColumnsFile(SettingsPath(), std::move(table), screen_dpi());
    m_columns = m_defaults;
    for (std::size_t i = 0; i < m_columns.size() && i < table.size(); ++i) {
        m_columns[i].visible = table[i].shown;
        m_columns[i].width = table[i].width;
        m_columns[i].order = table[i].order;
    }
}

void CListColumnSelect::SaveSettings() {
    std::vector<messages::LcsColumn> now;
    const ui::HWND header = header_of(m_hWnd);
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        const TlvColumn& c = m_columns[i];
        messages::LcsColumn saved{c.id, c.title, c.format, c.visible, c.width, -1};
        if (c.visible) {
            const int position = DisplayPosition(i);
            ui::HDITEM item;
            item.mask = ui::HDI_ORDER | ui::HDI_WIDTH;
            if (ui::SendMessage(header, ui::HDM_GETITEM, static_cast<ui::WPARAM>(position),
                                reinterpret_cast<ui::LPARAM>(&item))) {
                saved.width = item.cxy;
                saved.order = item.iOrder;
            }
        }
        now.push_back(saved);
    }
    messages::SaveColumnsFile(SettingsPath(), now, screen_dpi()); // a failed write keeps the old choice
}

ui::LRESULT CListColumnSelect::Subclass(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                        ui::UINT_PTR, ui::DWORD_PTR data) {
    auto* self = reinterpret_cast<CListColumnSelect*>(data);
    ui::LRESULT result = 0;
    if (self->HandleMessage(msg, wparam, lparam, result)) return result;
    switch (msg) {
    case ui::WM_CONTEXTMENU:
        if (reinterpret_cast<ui::HWND>(wparam) == header_of(hwnd)) {
            self->ShowHeaderMenu(lparam);
            return 0;
        }
        break;
    case ui::LVM_INSERTITEM: {
        const ui::LRESULT at = ui::DefSubclassProc(hwnd, msg, wparam, lparam);
        if (at >= 0) self->FillCell(static_cast<int>(at), -1);
        return at;
    }
    case ui::WM_DESTROY:
        self->SaveSettings();
        break;
    case ui::WM_NCDESTROY: {
        ui::RemoveWindowSubclass(hwnd, Subclass, 0);
        self->m_hWnd = nullptr;
        return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
    }
    default:
        break;
    }
    return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
}
