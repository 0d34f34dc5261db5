#include "plugins/video/core/ui/window_helpers.h"

#include <cmath>
#include <vector>

#include "platform/ui/core/clipboard.h"
#include "platform/ui/core/geometry.h"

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
