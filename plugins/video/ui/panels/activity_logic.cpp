// The Activity panel's drawing: blocks of text lines and a bar per activity,
// painted with 1-pixel fills so that a line's end point stays unpainted.
#include "plugins/video/ui/panels/activity_logic.h"

#include <string>

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/translation.h"

namespace zu::panels {

namespace {

constexpr const char* kCanvasClass = "DeridodActivityCanvas";

// Right and bottom are exclusive. An empty or inverted rectangle paints nothing, so a range too
// short to reach the next pixel leaves no mark.
void Fill(ui::HDC dc, int left, int top, int right, int bottom, ui::COLORREF colour) {
    if (right <= left || bottom <= top) return;
    const ui::RECT r{left, top, right, bottom};
    ui::HBRUSH brush = ui::CreateSolidBrush(colour);
    ui::FillRect(dc, &r, brush);
    ui::DeleteObject(brush);
}

// A 1-pixel line from (x, top) down to bottom, bottom not painted.
void VerticalLine(ui::HDC dc, int x, int top, int bottom, ui::COLORREF colour) {
    Fill(dc, x, top, x + 1, bottom, colour);
}

// A dotted 1-pixel line, every other pixel from left.
void DottedLine(ui::HDC dc, int left, int right, int y, ui::COLORREF colour) {
    // One brush serves the whole line; left 10 and right 15 paint the pixels 10, 12 and 14.
    ui::HBRUSH brush = ui::CreateSolidBrush(colour);
    for (int x = left; x < right; x += 2) {
        const ui::RECT r{x, y, x + 1, y + 1};
        ui::FillRect(dc, &r, brush);
    }
    ui::DeleteObject(brush);
}

// rect is a copy, so the caller's layout rectangle stays put. DT_NOPREFIX keeps an ampersand in a
// name from turning into an underline.
void Text(ui::HDC dc, const std::string& text, ui::RECT rect, ui::UINT format, ui::COLORREF colour) {
    ui::SetTextColor(dc, colour);
    ui::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &rect,
                 format | ui::DT_NOPREFIX | ui::DT_SINGLELINE);
}

// DT_CALCRECT draws nothing: it keeps left and top and moves right and bottom to fit the text,
// even past from's right edge. The result depends on the font selected into dc, so Paint selects
// it first.
ui::RECT Measure(ui::HDC dc, const std::string& text, const ui::RECT& from) {
    ui::RECT rect = from;
    ui::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &rect,
                 ui::DT_CALCRECT | ui::DT_NOPREFIX | ui::DT_SINGLELINE);
    return rect;
}

ui::LRESULT CanvasProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    auto* logic = reinterpret_cast<ActivityLogic*>(ui::GetWindowLongPtr(hwnd, ui::GWLP_USERDATA));
    switch (msg) {
    case ui::WM_NCCREATE: {
        const auto* create = reinterpret_cast<const ui::CREATESTRUCT*>(lparam);
        // Stores the ActivityLogic that CreateCanvas passed as the last argument; until then logic
        // is null. The message still goes on to DefWindowProc, whose non-zero answer lets the
        // creation continue.
        ui::SetWindowLongPtr(hwnd, ui::GWLP_USERDATA, reinterpret_cast<ui::LONG_PTR>(create->lpCreateParams));
        break;
    }
    case ui::WM_ERASEBKGND:
        // Skips the erase, since Paint fills the whole client area itself; erasing first would
        // flicker.
        return 1;
    case ui::WM_PAINT: {
        ui::PAINTSTRUCT ps{};
        // BeginPaint and EndPaint run even without a logic, because an area left invalid would
        // bring WM_PAINT back again and again.
        ui::HDC dc = ui::BeginPaint(hwnd, &ps);
        if (logic && dc) {
            ui::RECT client{};
            ui::GetClientRect(hwnd, &client);
            logic->Paint(dc, client);
        }
        ui::EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        break;
    }
    return ui::DefWindowProc(hwnd, msg, wparam, lparam);
}

void RegisterCanvas() {
    static const bool registered = [] {
        ui::WNDCLASS wc;
        wc.lpfnWndProc = CanvasProc;
        wc.lpszClassName = kCanvasClass;
        return ui::RegisterClass(&wc) != 0;
    }();
    (void)registered;
}

} // namespace

// Rounds a positive height up to the next 4k + 1: 8 gives 9, and 10 goes over 11 to 13. Such a
// height has a true middle row and lets DrawActivity place its inner band evenly around it.
int BarHeight(int eight_units) {
    int h = eight_units;
    if (h % 2 == 0) ++h;
    while ((h - 1) % 4 != 0)
        h += 2;
    return h;
}

ActivityLogic::ActivityLogic() = default;

ActivityLogic::~ActivityLogic() {
    // The timer runs only while m_pending is set.
    if (m_panel && m_pending) ui::KillTimer(m_panel, kRepaintTimer);
}

// Gathers a burst of activity into one repaint: the first call starts the timer, and later ones
// return at once until HandleMessage clears m_pending.
void ActivityLogic::OnActivity(int64_t, uint32_t) {
    if (m_pending || !m_panel) return;
    m_pending = true;
    ui::SetTimer(m_panel, kRepaintTimer, kRepaintMs);
}

// Draws nothing here. DrawActivity calls it after the readers and before the workers, with the
// whole bar as the first rectangle and its inner band as the second.
void ActivityLogic::DrawExtraMarks(ui::HDC, const activity::Info&, const ui::RECT&, const ui::RECT&) {}

ui::HWND ActivityLogic::CreateCanvas() {
    RegisterCanvas();
    ui::RECT client{};
    if (m_panel) ui::GetClientRect(m_panel, &client);
    m_canvas = ui::CreateWindowEx(0, kCanvasClass, "", ui::WS_CHILD | ui::WS_VISIBLE, 0, 0,
                                  client.right - client.left, client.bottom - client.top, m_panel, nullptr,
                                  nullptr, this);
    // Fills m_units, which Paint needs for its margins and gaps.
    OnFontChanged();
    return m_canvas;
}

void ActivityLogic::OnFontChanged() {
    if (m_panel) dpi_scale_font_measure(m_units, m_panel, Font());
}

int ActivityLogic::UnitsY(double units) const {
    return dialog_units_to_pixels_y(m_units, units);
}

int ActivityLogic::UnitsX(double units) const {
    return dialog_units_to_pixels_x(m_units, units);
}

void ActivityLogic::Paint(ui::HDC dc, const ui::RECT& client) {
    Fill(dc, client.left, client.top, client.right, client.bottom, Colour(kBackground));
    ui::SetBkMode(dc, ui::TRANSPARENT);
    ui::SetBkColor(dc, Colour(kBackground));
    ui::HGDIOBJ old_font = ui::SelectObject(dc, Font());
    // rect is the running layout: DrawActivity gets it by reference and moves its top below each
    // block.
    ui::RECT rect = client;
    rect.left += UnitsX(1);
    rect.right -= UnitsX(1);
    rect.top += UnitsY(1);
    rect.bottom -= UnitsY(1);
    service_ptr_t<activity::Manager> manager;
    if (std_api_try_get(manager)) {
        const int count = manager->GetCount();
        // Stops once a block would start below the client area; one that is only partly visible is
        // still drawn.
        for (int i = 0; i < count && rect.top < client.bottom; ++i) {
            // The count may shrink under us when a listener removes an
            // activity while the list is drawn: the rest is drawn next time.
            std::pair<int64_t, activity::Info> entry;
            try {
                entry = manager->GetAt(i);
            } catch (const std::out_of_range& e) {
                util::log::Logger(util::log::Severity::debug) << e.what();
                break;
            }
            DrawActivity(dc, entry.first, entry.second, rect);
        }
    }
    // The canvas font must not stay selected in a device context that goes back to the system.
    ui::SelectObject(dc, old_font);
}

void ActivityLogic::DrawActivity(ui::HDC dc, int64_t id, const activity::Info& info, ui::RECT& rect) {
    // Line 1: the id at the right, the name at the left.
    Text(dc, "#" + std::to_string(id), rect, ui::DT_RIGHT, Colour(kIdText));
    const std::string name = info.name.empty() ? "?" : info.name;
    const ui::RECT name_rect = Measure(dc, name, rect);
    Text(dc, name, name_rect, ui::DT_LEFT, Colour(kNameText));
    rect.top = name_rect.bottom + UnitsY(1);

    // Line 2: the information text and the kinds as one line, the speed at
    // the right.
    const std::string kinds = activity::KindsText(info.owners);
    const std::string line = info.info.empty() ? kinds : info.info + "  " + kinds;
    // The joined line is measured once; drawing the information at its left end and the kinds at
    // its right end makes one line in two colours.
    const ui::RECT line_rect = Measure(dc, line, rect);
    if (!info.info.empty()) Text(dc, info.info, line_rect, ui::DT_LEFT, Colour(kInfoText));
    Text(dc, kinds, line_rect, ui::DT_RIGHT, Colour(kIdText));
    if (info.speed) {
        const std::string speed = " " + TheMultiLanguage().FormatRate(*info.speed, false);
        // Uses rect, not line_rect, so the speed ends at the panel's right margin.
        Text(dc, speed, rect, ui::DT_RIGHT, Colour(kIdText));
    }
    rect.top = line_rect.bottom + UnitsY(1);

    // Without a positive size, positions have no scale and x_of would divide by zero; the block
    // then ends after its text lines.
    if (!info.size || *info.size <= 0) return;
    const int64_t size = *info.size;
    const int h = BarHeight(UnitsY(8));
    const int t = rect.top, b = rect.top + h;
    // With t = 0 and h = 13, mid is 6, upper 3 and lower 10: the inner band covers rows 3 to 9,
    // three on each side of the axis.
    const int mid = (t + b) / 2, upper = (t + mid) / 2, lower = (b + mid) / 2 + 1;
    const int64_t width = rect.right - rect.left;
    // width is 64-bit so that the product is too. With a width of 200 and a size of 1000, position
    // 250 lands 50 pixels from the left, and a position equal to size on rect.right.
    auto x_of = [&](int64_t position) { return static_cast<int>(rect.left + (width * position) / size); };

    for (const auto& range : info.transfer.ranges)
        if (range.start && range.length)
            Fill(dc, x_of(*range.start), upper, x_of(*range.start + *range.length), lower, Colour(kRanges));
    DottedLine(dc, rect.left, rect.right, mid, Colour(kAxis));
    // Readers reach from the bar's top to the inner band's end, workers from the band's start to
    // the bar's bottom, so the two stick out on opposite sides.
    for (const auto& reader : info.readers)
        if (reader.position) VerticalLine(dc, x_of(*reader.position), t, lower, Colour(kReaders));
    DrawExtraMarks(dc, info, ui::RECT{rect.left, t, rect.right, b},
                   ui::RECT{rect.left, upper, rect.right, lower});
    for (const auto& worker : info.transfer.workers) {
        if (!worker.position) continue;
        const int x = x_of(*worker.position);
        VerticalLine(dc, x, upper, b, Colour(kConnections));
        // A flagged worker gets a foot of two 5-pixel strokes centred on its line, in rows b - 2
        // and b. Row b lies just below the bar, in the gap left before the next block.
        if (worker.flag) {
            Fill(dc, x - 2, b, x + 3, b + 1, Colour(kConnections));
            Fill(dc, x - 2, b - 2, x + 3, b - 1, Colour(kConnections));
        }
    }
    rect.top = b + UnitsY(3);
}

bool ActivityLogic::HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam,
                                  ui::LRESULT& result) {
    result = 0;
    if (message == ui::WM_SIZE) {
        // Minimizing reports a size of zero, so the canvas keeps its last size.
        if (wparam != ui::SIZE_MINIMIZED && m_canvas)
            ui::SetWindowPos(m_canvas, nullptr, 0, 0, ui::LOWORD(lparam), ui::HIWORD(lparam),
                             ui::SWP_NOZORDER | ui::SWP_NOMOVE | ui::SWP_NOACTIVATE);
        return false;
    }
    if (message == ui::WM_TIMER && wparam == kRepaintTimer) {
        // A window timer repeats until it is killed. Clearing m_pending afterwards lets the next
        // OnActivity start it again.
        if (m_panel) ui::KillTimer(m_panel, kRepaintTimer);
        m_pending = false;
        if (m_canvas) ui::InvalidateRect(m_canvas, nullptr, ui::FALSE);
        return true;
    }
    return false;
}

} // namespace zu::panels
