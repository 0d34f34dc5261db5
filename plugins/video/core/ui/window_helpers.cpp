#include "plugins/video/core/ui/window_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/header.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"

namespace {

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The selected font's height and average character width.
void measure_selected(ui::HDC dc, int32_t& width, int32_t& height) {
    ui::TEXTMETRIC metrics{};
    ui::SIZE extent{};
    height = ui::GetTextMetrics(dc, &metrics) ? metrics.tmHeight : 0;
    width = ui::GetTextExtentPoint32(dc, kLetters, 52, &extent) ? (extent.cx / 26 + 1) / 2 : 0;
}

} // namespace

void font_metrics_for_dialog(DialogUnits& measure, ui::HDC dc, ui::HFONT font) {
    ui::HDC screen = dc ? nullptr : ui::GetDC(nullptr);
    ui::HDC use = dc ? dc : screen;
    ui::HGDIOBJ before = ui::SelectObject(use, ui::GetStockObject(ui::DEFAULT_GUI_FONT));
    measure_selected(use, measure.gui_width, measure.gui_height);
    if (font) {
        ui::SelectObject(use, font);
        measure_selected(use, measure.font_width, measure.font_height);
    } else {
        measure.font_width = measure.gui_width;
        measure.font_height = measure.gui_height;
    }
    ui::SelectObject(use, before);
    measure.dpi = ui::GetDeviceCaps(use, ui::LOGPIXELSX);
    if (screen) ui::ReleaseDC(nullptr, screen);
}

void dpi_scale_font_measure(DialogUnits& measure, ui::HWND window, ui::HFONT font) {
    ui::HDC dc = ui::GetDC(window);
    if (!font) font = reinterpret_cast<ui::HFONT>(ui::SendMessage(window, ui::WM_GETFONT, 0, 0));
    font_metrics_for_dialog(measure, dc, font);
    ui::ReleaseDC(window, dc);
}

int dialog_units_to_pixels_x(const DialogUnits& m, double x) {
    if (m.font_width == 0 || m.gui_width == 0)
        return static_cast<int>(ui::dialog_base_units(ui::DialogTemplate{}).cx * x * 0.25);
    return static_cast<int>((2 * x * m.font_width / m.gui_width) * m.dpi / 96);
}

int dialog_units_to_pixels_y(const DialogUnits& m, double y) {
    if (m.font_height == 0 || m.gui_height == 0)
        return static_cast<int>(ui::dialog_base_units(ui::DialogTemplate{}).cy * y * 0.125);
    return static_cast<int>((2 * y * m.font_height / m.gui_height) * m.dpi / 96);
}

void context_menu_point_default(ui::HWND list, ui::POINT& point) {
    if (point.x != -1 || point.y != -1) return;
    ui::RECT client{};
    ui::GetClientRect(list, &client);
    const int focused = static_cast<int>(ui::SendMessage(list, ui::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(-1),
                                                         ui::LVNI_FOCUSED));
    if (focused >= 0) {
        ui::RECT row{};
        row.left = 0; // LVIR_BOUNDS: the whole row
        if (ui::SendMessage(list, ui::LVM_GETITEMRECT, static_cast<ui::WPARAM>(focused),
                            reinterpret_cast<ui::LPARAM>(&row))) {
            ui::RECT shown{std::max(row.left, client.left), std::max(row.top, client.top),
                           std::min(row.right, client.right), std::min(row.bottom, client.bottom)};
            if (shown.right > shown.left && shown.bottom > shown.top) {
                point = {shown.left, shown.bottom};
                ui::ClientToScreen(list, &point);
                return;
            }
        }
    }
    point = {(client.left + client.right) / 2, (client.top + client.bottom) / 2};
    ui::ClientToScreen(list, &point);
}

void CListColumnAutoSize::attach(ui::HWND list, int fill_column, bool size_now) {
    m_list = list;
    m_fill = fill_column;
    if (!size_now || !ui::IsWindow(list)) return;
    ui::SendMessage(list, ui::WM_SETREDRAW, 0, 0);
    AutoSizeColumns();
    FillColumn();
    ui::SendMessage(list, ui::WM_SETREDRAW, 1, 0);
}

int CListColumnAutoSize::column_count() const {
    ui::HWND header = reinterpret_cast<ui::HWND>(ui::SendMessage(m_list, ui::LVM_GETHEADER, 0, 0));
    return header ? static_cast<int>(ui::SendMessage(header, ui::HDM_GETITEMCOUNT, 0, 0)) : 0;
}

void CListColumnAutoSize::AutoSizeColumns() {
    const int count = column_count();
    // The last real column sizes to its contents: an empty column after it
    // takes the stretch to the edge while sizing.
    ui::LVCOLUMN dummy;
    dummy.mask = ui::LVCF_WIDTH;
    dummy.cx = 0;
    const int added = static_cast<int>(
        ui::SendMessage(m_list, ui::LVM_INSERTCOLUMN, static_cast<ui::WPARAM>(count), reinterpret_cast<ui::LPARAM>(&dummy)));
    for (int i = 0; i < count; ++i) {
        if (i == m_fill || ui::SendMessage(m_list, ui::LVM_GETCOLUMNWIDTH, static_cast<ui::WPARAM>(i), 0) == 0) continue;
        ui::SendMessage(m_list, ui::LVM_SETCOLUMNWIDTH, static_cast<ui::WPARAM>(i), ui::LVSCW_AUTOSIZE_USEHEADER);
    }
    if (added >= 0) ui::SendMessage(m_list, ui::LVM_DELETECOLUMN, static_cast<ui::WPARAM>(added), 0);
}

void CListColumnAutoSize::FillColumn() {
    ui::RECT client{};
    ui::GetClientRect(m_list, &client);
    int rest = client.right - client.left;
    const int count = column_count();
    for (int i = 0; i < count; ++i)
        if (i != m_fill) rest -= static_cast<int>(ui::SendMessage(m_list, ui::LVM_GETCOLUMNWIDTH, static_cast<ui::WPARAM>(i), 0));
    ui::SendMessage(m_list, ui::LVM_SETCOLUMNWIDTH, static_cast<ui::WPARAM>(m_fill),
                    static_cast<ui::LPARAM>(static_cast<uint16_t>(rest)));
}

namespace util {
namespace {

constexpr ui::UINT kInsert = 0x2D;
constexpr ui::UINT kF1 = 0x70, kF19 = 0x82;

double luminance(int r, int g, int b) {
    return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
}

const char* virtual_key_name(ui::UINT key) {
    switch (key) {
    case ui::VK_RETURN: return "Enter";
    case ui::VK_ESCAPE: return "Esc";
    case ui::VK_SPACE: return "Space";
    case ui::VK_PRIOR: return "PgUp";
    case ui::VK_NEXT: return "PgDown";
    case ui::VK_END: return "End";
    case ui::VK_HOME: return "Home";
    case ui::VK_LEFT: return "Left";
    case ui::VK_UP: return "Up";
    case ui::VK_RIGHT: return "Right";
    case ui::VK_DOWN: return "Down";
    case kInsert: return "Ins";
    case ui::VK_DELETE: return "Del";
    case ui::VK_OEM_PERIOD: return "Period";
    default: return nullptr;
    }
}

} // namespace

void MakeCourierFont(ui::HFONT& slot, ui::HFONT base) {
    if (slot && ui::DeleteObject(slot)) slot = nullptr;
    if (!base) return;
    ui::LOGFONT lf{};
    if (!ui::GetObject(base, sizeof lf, &lf)) return;
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", "Courier New");
    slot = ui::CreateFontIndirect(&lf);
}

void CentreOnOwner(ui::HWND dialog) {
    ui::HWND owner = ui::GetWindow(dialog, ui::GW_OWNER);
    if (!owner) return;
    ui::RECT o{}, d{};
    ui::GetWindowRect(owner, &o);
    ui::GetWindowRect(dialog, &d);
    const int x = o.left + ((o.right - o.left) - (d.right - d.left)) / 2;
    const int y = o.top + ((o.bottom - o.top) - (d.bottom - d.top)) / 2;
    ui::SetWindowPos(dialog, nullptr, x, y, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

int ClampToWorkArea(int x, int y) {
    const ui::POINT point{x, y};
    if (ui::MonitorFromPoint(point, ui::MONITOR_DEFAULTTONULL)) return x;
    ui::HMONITOR nearest = ui::MonitorFromPoint(point, ui::MONITOR_DEFAULTTONEAREST);
    ui::MONITORINFO info;
    if (!nearest || !ui::GetMonitorInfo(nearest, &info)) return x;
    if (x < info.rcWork.left) return info.rcWork.left;
    if (x > info.rcWork.right) return info.rcWork.right;
    return x;
}

ui::COLORREF ContrastColor(ui::COLORREF colour) {
    const int channel[3] = {int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF)};
    int darker[3], lighter[3];
    for (int i = 0; i < 3; ++i) {
        const int c = channel[i];
        darker[i] = c < 40 ? 0 : c >= 216 ? 175 : c - 40;
        lighter[i] = c < 40 ? 80 : c > 215 ? 255 : c + 40;
    }
    const double own = luminance(channel[0], channel[1], channel[2]);
    const bool dark = std::fabs(own - luminance(darker[0], darker[1], darker[2])) >
                      std::fabs(own - luminance(lighter[0], lighter[1], lighter[2]));
    const int* pick = dark ? darker : lighter;
    return ui::RGB(pick[0], pick[1], pick[2]);
}

std::map<ui::WORD, Accelerator> AcceleratorMap(ui::HACCEL table) {
    std::map<ui::WORD, Accelerator> map;
    const int count = table ? ui::CopyAcceleratorTable(table, nullptr, 0) : 0;
    if (count <= 0) return map;
    std::vector<ui::ACCEL> entries(static_cast<std::size_t>(count));
    if (ui::CopyAcceleratorTable(table, entries.data(), count) != count) return map;
    for (const ui::ACCEL& entry : entries)
        map[entry.cmd] = {entry.fVirt, entry.key};
    return map;
}

std::optional<std::string> AcceleratorKeyName(const Accelerator& accelerator) {
    std::string prefix;
    if (accelerator.flags & ui::FCONTROL) prefix += "Ctrl+";
    if (accelerator.flags & ui::FSHIFT) prefix += "Shift+";
    if (accelerator.flags & ui::FALT) prefix += "Alt+";
    const ui::UINT key = accelerator.key;
    std::string name;
    if (accelerator.flags & ui::FVIRTKEY) {
        if (const char* known = virtual_key_name(key))
            name = known;
        else if (key >= kF1 && key <= kF19)
            name = "F" + std::to_string(key - kF1 + 1);
    }
    if (name.empty()) {
        if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z'))
            name = std::string(1, static_cast<char>(key));
        else
            return std::nullopt;
    }
    return prefix + name;
}

} // namespace util

bool SetClipboardText(const std::string& text) {
    if (!ui::OpenClipboard(nullptr)) return false;
    if (!ui::EmptyClipboard()) {
        ui::CloseClipboard();
        return false;
    }
    const bool accepted = ui::set_clipboard_text(text) != 0;
    ui::CloseClipboard();
    return accepted;
}
