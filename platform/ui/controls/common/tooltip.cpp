// Tooltips: each tool's window is watched through a subclass for the
// pointer resting on it and leaving it; the tip is this control's own popup
// window, sized to its text.
#include "platform/ui/controls/common/tooltip.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/controls/control_class.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"

namespace ui {

namespace {

using tool_key = std::pair<HWND, UINT_PTR>;

// What TTM_ADDTOOL passed in, with the text copied so that the caller's buffer may go away
// afterwards. hwnd receives the notices, and hwnd with id is the key that is unique within a tip.
struct tool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    // Used for hover tools without TTF_IDISHWND, in client coordinates of hwnd.
    RECT rect;
    std::string text;
    bool callback = false;
    LPARAM param = 0;

    tool_key key() const { return {hwnd, id}; }
    // The window whose pointer moves show the tool.
    HWND watched() const { return (flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(id) : hwnd; }
};

// State of one tooltip window. A hover tool goes from pending to shown when initial_timer fires,
// and back to neither on pop_timer or when the pointer leaves; a tracked tool goes straight to
// shown. Both fields hold keys and not pointers, because tools may move or vanish while a message
// is being handled.
struct tip {
    std::vector<tool> tools;
    // Zero or less means no limit; a positive value also turns on word wrapping.
    int max_width = -1;
    POINT track{};
    std::optional<tool_key> shown;
    std::optional<tool_key> pending;
    HFONT font = nullptr; // WM_SETFONT; null: the system's
};

// Per thread, as the windows are.
thread_local std::map<HWND, tip> tips;

constexpr UINT_PTR initial_timer = 1;
constexpr UINT_PTR pop_timer = 2;
constexpr int padding = 4;

DWORD style_of(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
}

// The pointer holds only until tools is next changed, and sending a notice can lead to that.
tool* find_tool(tip& t, tool_key key) {
    for (tool& x : t.tools) {
        if (x.key() == key) return &x;
    }
    return nullptr;
}

// The receiver runs before this returns and may send messages back to the tooltip.
void notify(HWND tooltip, const tool& x, UINT code) {
    NMHDR h;
    h.hwndFrom = tooltip;
    h.idFrom = x.id;
    h.code = code;
    SendMessage(x.hwnd, WM_NOTIFY, x.id, reinterpret_cast<LPARAM>(&h));
}

std::string text_of(HWND tooltip, const tool& x) {
    if (!x.callback) return x.text;
    NMTTDISPINFO info;
    info.hdr.hwndFrom = tooltip;
    info.hdr.idFrom = x.id;
    info.hdr.code = TTN_GETDISPINFO;
    info.uFlags = x.flags;
    info.lParam = x.param;
    SendMessage(x.hwnd, WM_NOTIFY, x.id, reinterpret_cast<LPARAM>(&info));
    // The handler may point lpszText at its own string or fill szText. A null pointer or the
    // untouched callback marker means the second. Either way the text is copied before info goes
    // away.
    if (info.lpszText && info.lpszText != LPSTR_TEXTCALLBACK) return info.lpszText;
    return info.szText;
}

// Used both for measuring in show and for drawing in paint, so that lines break at the same places
// in both.
UINT text_format(HWND tooltip, const tip& t) {
    UINT format = DT_LEFT;
    if (t.max_width > 0) format |= DT_WORDBREAK;
    if (style_of(tooltip) & TTS_NOPREFIX) format |= DT_NOPREFIX;
    return format;
}

void hide(HWND tooltip) {
    tip& t = tips[tooltip];
    KillTimer(tooltip, initial_timer);
    KillTimer(tooltip, pop_timer);
    // A tool still waiting out its delay is dropped too, even when no tip is on screen.
    t.pending.reset();
    if (!t.shown) return;
    const tool_key key = *t.shown;
    // Cleared before the window is hidden and the owner told, so a handler that leads back here
    // finds nothing shown and TTN_POP goes out once.
    t.shown.reset();
    ShowWindow(tooltip, SW_HIDE);
    if (const tool* x = find_tool(t, key)) notify(tooltip, *x, TTN_POP);
}

// Shows the tool's text with the tip's top at the point (centred on it with
// TTF_CENTERTIP), inside the work area there.
void show(HWND tooltip, tool_key key, POINT at) {
    tip& t = tips[tooltip];
    tool* x = find_tool(t, key);
    if (!x) return;
    // A copy, because asking a callback tool for its text runs the owner's code, which may add or
    // delete tools and leave x dangling.
    const tool shown_tool = *x;
    const std::string text = text_of(tooltip, shown_tool);
    // The same code may have destroyed the tooltip, and its entry in tips with it.
    if (!IsWindow(tooltip)) return;
    HDC dc = GetDC(nullptr);
    // Measured in the font the tip draws with (WM_SETFONT), if any.
    const auto font = reinterpret_cast<HFONT>(SendMessage(tooltip, WM_GETFONT, 0, 0));
    const HGDIOBJ old_font = font ? SelectObject(dc, font) : nullptr;
    // DrawText with DT_CALCRECT takes the width here as the wrapping limit and replaces right and
    // bottom with what the text needs.
    RECT size{0, 0, t.max_width > 0 ? t.max_width : 0, 0};
    DrawText(dc, text.c_str(), -1, &size, text_format(tooltip, t) | DT_CALCRECT);
    if (font) SelectObject(dc, old_font);
    ReleaseDC(nullptr, dc);
    // A text of 100 by 13 gives a window of 108 by 21.
    const int w = size.right + 2 * padding;
    const int h = size.bottom + 2 * padding;
    int x0 = (shown_tool.flags & TTF_CENTERTIP) ? at.x - w / 2 : at.x;
    int y0 = at.y;
    MONITORINFO info;
    if (GetMonitorInfo(MonitorFromWindow(tooltip, MONITOR_DEFAULTTOPRIMARY), &info)) {
        // The left and top limits are applied last, so a tip larger than the work area keeps its
        // beginning visible. With a right edge of 1920 and a width of 108, a point at 1915 is
        // pulled back to 1812.
        x0 = std::max<int>(info.rcWork.left, std::min<int>(x0, info.rcWork.right - w));
        y0 = std::max<int>(info.rcWork.top, std::min<int>(y0, info.rcWork.bottom - h));
    }
    // The window text is what paint draws, so a repaint does not ask a callback tool again.
    SetWindowText(tooltip, text.c_str());
    SetWindowPos(tooltip, HWND_TOP, x0, y0, w, h, SWP_NOACTIVATE);
    tips[tooltip].shown = key;
    ShowWindow(tooltip, SW_SHOWNOACTIVATE);
    // A new text may need the same size at the same place, which by itself would not cause a
    // repaint.
    InvalidateRect(tooltip, nullptr, TRUE);
    notify(tooltip, shown_tool, TTN_SHOW);
}

POINT cursor() {
    return detail::state().backend().cursor_pos();
}

// The hover tool of the window under the point (client coordinates).
std::optional<tool_key> tool_under(const tip& t, HWND window, POINT client) {
    // The first match in the order of adding wins where rectangles overlap.
    for (const tool& x : t.tools) {
        if ((x.flags & TTF_TRACK) || x.watched() != window) continue;
        if (x.flags & TTF_IDISHWND) return x.key();
        // Left and top belong to the tool, right and bottom do not: from 10 to 20 covers 10 up to
        // 19.
        if (client.x >= x.rect.left && client.x < x.rect.right && client.y >= x.rect.top &&
            client.y < x.rect.bottom)
            return x.key();
    }
    return std::nullopt;
}

// Subclass procedure of the watched windows. The subclass id carries the tooltip's handle, so a
// window can be watched for several tooltips side by side. The message is passed on in every case;
// the watching only listens.
LRESULT watch(HWND window, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR) {
    const auto tooltip = reinterpret_cast<HWND>(id);
    // The subclass can outlive the tooltip. Looking with count first keeps the index below from
    // creating an entry for a window that is gone.
    if (IsWindow(tooltip) && tips.count(tooltip)) {
        tip& t = tips[tooltip];
        if (msg == WM_MOUSEMOVE) {
            const std::optional<tool_key> under =
                tool_under(t, window, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
            if (!under) {
                // The pointer can leave a tool's rectangle without leaving the window, and then no
                // WM_MOUSELEAVE comes.
                if (t.shown || t.pending) hide(tooltip);
            } else if (under != t.shown && under != t.pending) {
                // Reached only on entering another tool, or one whose tip has already popped.
                // Moves within a pending tool do not come here, so they do not restart the delay.
                hide(tooltip);
                tips[tooltip].pending = under;
                SetTimer(tooltip, initial_timer, tooltip_initial_ms);
                // WM_MOUSELEAVE is sent once per request, so it is asked for again with each new
                // tool.
                TRACKMOUSEEVENT track;
                track.dwFlags = TME_LEAVE;
                track.hwndTrack = window;
                TrackMouseEvent(&track);
            }
        } else if (msg == WM_MOUSELEAVE) {
            hide(tooltip);
        }
    }
    // A subclass has to be removed before its window is gone, and this is the last message the
    // window gets.
    if (msg == WM_NCDESTROY) RemoveWindowSubclass(window, watch, id);
    return DefSubclassProc(window, msg, wparam, lparam);
}

void paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    RECT rc;
    GetClientRect(hwnd, &rc);
    FillRect(dc, &rc, GetSysColorBrush(COLOR_INFOBK));
    FrameRect(dc, &rc, GetSysColorBrush(COLOR_INFOTEXT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
    // Takes off the padding that show added, which leaves the measured size of the text.
    RECT text{rc.left + padding, rc.top + padding, rc.right - padding, rc.bottom - padding};
    const std::string s = get_window_text(hwnd);
    if (const auto font = reinterpret_cast<HFONT>(SendMessage(hwnd, WM_GETFONT, 0, 0))) SelectObject(dc, font);
    DrawText(dc, s.c_str(), -1, &text, text_format(hwnd, tips[hwnd]));
    EndPaint(hwnd, &ps);
}

LRESULT tooltip_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    // The first message to a window creates its entry, with the default state.
    tip& t = tips[hwnd];
    switch (msg) {
    // A click in it leaves the window it belongs to active.
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case TTM_ADDTOOL: {
        const auto* info = reinterpret_cast<const TOOLINFO*>(lparam);
        if (!info || !IsWindow(info->hwnd)) return FALSE;
        tool x;
        x.flags = info->uFlags;
        x.hwnd = info->hwnd;
        x.id = info->uId;
        x.rect = info->rect;
        // The marker is not a pointer to a string, so it must be recognised before the text is
        // copied.
        x.callback = info->lpszText == LPSTR_TEXTCALLBACK;
        if (!x.callback && info->lpszText) x.text = info->lpszText;
        x.param = info->lParam;
        // A tracked tool is shown only when asked: it watches no window.
        if (!(x.flags & TTF_TRACK) && !IsWindow(x.watched())) return FALSE;
        // Adding a known key again replaces that tool in place, which keeps keys unique. A tip
        // already on screen is not redrawn by this.
        if (tool* old = find_tool(t, x.key()))
            *old = x;
        else
            t.tools.push_back(x);
        if (!(x.flags & TTF_TRACK))
            SetWindowSubclass(x.watched(), watch, reinterpret_cast<UINT_PTR>(hwnd), 0);
        return TRUE;
    }
    case TTM_DELTOOL: {
        const auto* info = reinterpret_cast<const TOOLINFO*>(lparam);
        if (!info) return 0;
        const tool_key key{info->hwnd, info->uId};
        if (!find_tool(t, key)) return 0;
        // Done while the tool is still in the list, since hide has to find it there to send
        // TTN_POP.
        if (t.shown == key || t.pending == key) hide(hwnd);
        std::erase_if(tips[hwnd].tools, [&](const tool& x) { return x.key() == key; });
        return 0;
    }
    case TTM_TRACKPOSITION:
        t.track = POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        if (t.shown) {
            // Only a tracked tip follows the point; a hover tip on screen stays where it is.
            if (const tool* x = find_tool(t, *t.shown); x && (x->flags & TTF_TRACK)) {
                const tool_key key = *t.shown;
                const POINT at = (x->flags & TTF_ABSOLUTE) ? t.track : POINT{t.track.x, t.track.y + 16};
                // Goes through the whole of show again, so a callback tool is asked for its text
                // and TTN_SHOW is sent on each move.
                show(hwnd, key, at);
            }
        }
        return 0;
    case TTM_TRACKACTIVATE: {
        const auto* info = reinterpret_cast<const TOOLINFO*>(lparam);
        if (!info) return 0;
        const tool_key key{info->hwnd, info->uId};
        const tool* x = find_tool(t, key);
        if (!x || !(x->flags & TTF_TRACK)) return 0;
        if (wparam) {
            // Without TTF_ABSOLUTE the tip hangs 16 pixels below the point: (300, 400) puts its
            // top at 416. This is worked out before hide, whose notice could make x invalid.
            const POINT at = (x->flags & TTF_ABSOLUTE) ? t.track : POINT{t.track.x, t.track.y + 16};
            // Takes down whatever is shown, including this same tool, and cancels a pending hover,
            // so that one tip window shows one tool at a time.
            hide(hwnd);
            show(hwnd, key, at);
        } else if (t.shown == key) {
            hide(hwnd);
        }
        return 0;
    }
    case TTM_SETMAXTIPWIDTH: {
        const int old = t.max_width;
        t.max_width = static_cast<int>(lparam);
        return old;
    }
    case TTM_GETMAXTIPWIDTH:
        return t.max_width;
    case WM_TIMER:
        if (wparam == initial_timer) {
            // Timers repeat until killed, and this one is meant to fire once per wait.
            KillTimer(hwnd, initial_timer);
            if (t.pending) {
                const tool_key key = *t.pending;
                t.pending.reset();
                // Taken now and not when the pointer entered, as it may have moved within the tool
                // during the delay.
                const POINT p = cursor();
                show(hwnd, key, POINT{p.x, p.y + 20});
                // Only hover tips get this timer; a tracked one stays until it is deactivated or
                // its tool goes away.
                SetTimer(hwnd, pop_timer, tooltip_pop_ms);
            }
        } else if (wparam == pop_timer) {
            hide(hwnd);
        }
        return 0;
    default:
        return detail::control_default(hwnd, msg, wparam, lparam, &t.font, [&] { paint(hwnd); });
    }
}

} // namespace

namespace detail {

void register_tooltip() {
    register_control_class(TOOLTIPS_CLASS, tooltip_proc, [](HWND gone) {
        // The window may be a tooltip, a tool's window or neither; erasing an unknown key does
        // nothing.
        tips.erase(gone);
        // A tool whose window is gone is dropped, and never shown.
        for (auto& [tooltip, t] : tips) {
            // Worked out before the tools are erased. The second half of the key is compared as a
            // handle because a TTF_IDISHWND tool keeps its window there.
            const bool shown_gone =
                t.shown && (t.shown->first == gone || reinterpret_cast<HWND>(t.shown->second) == gone);
            std::erase_if(t.tools, [&](const tool& x) { return x.hwnd == gone || x.watched() == gone; });
            if (t.pending && !find_tool(t, *t.pending)) t.pending.reset();
            if (shown_gone || (t.shown && !find_tool(t, *t.shown))) {
                // Unlike hide, this sends no TTN_POP: the tool that names the receiver has just
                // been erased.
                t.shown.reset();
                ShowWindow(tooltip, SW_HIDE);
            }
        }
    });
}

} // namespace detail

} // namespace ui
