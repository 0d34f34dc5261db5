// The pop-up bars: making and removing the seek bar, laying the bars out
// along the frame's edges, and showing and fading them with the mouse.
#include "plugins/video/input/video/popup_bars.h"

#include <cmath>

#include "platform/ui/core/cursor.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "plugins/video/core/settings.h"

namespace zu::video {

namespace {

// Shows and fades the bars in answer to the mouse: the subclassed frame's messages reach
// OnMessage, three timers drive the fading, and one shared opacity is applied to the whole list of
// bars. A move that counts goes to ShowBars, which lays the bars out and starts the fade-in; the
// hide timer later turns the fade round. Refresh decides from the settings whether there is a seek
// bar and whether moves count. Attach has to come before Refresh, since no bar is made without a
// frame. The strips stored by Layout are also what the mouse is tested against.
constexpr ui::UINT_PTR kSubclassId = 0x7A62; // the bars' subclass of the frame
constexpr ui::UINT kHideAfterMs = 3000;
constexpr ui::UINT kFadeStepMs = 10;
// Opacity runs from 0 to 255, so fading in takes nine steps (eight of 30 reach 240, the ninth is
// cut to 255) and fading out takes 17 steps of 15.
constexpr int kFadeInStep = 30;
constexpr int kFadeOutStep = 15;

// Falls back to 96 when there is no device context or the answer is not positive, so that the
// distance derived from it cannot become 0.
int ScreenDpiX(ui::HWND window) {
    ui::HDC dc = ui::GetDC(window);
    const int dpi = dc ? ui::GetDeviceCaps(dc, ui::LOGPIXELSX) : 96;
    if (dc) ui::ReleaseDC(window, dc);
    return dpi > 0 ? dpi : 96;
}

} // namespace

PopupBarsEnvironment PopupBarsEnvironment::Defaults() {
    PopupBarsEnvironment env;
    env.make_seek_bar = [](FrameCallback* host, ui::HWND frame, const ui::RECT& rect) {
        return SeekBarWnd::Create(host, frame, rect);
    };
    env.opacity_of = [](ui::HWND bar) -> PopupBarOpacity* { return SeekBarWnd::FromWindow(bar); };
    return env;
}

CPopupBarsWindow::CPopupBarsWindow(FrameCallback* host, PopupBarsEnvironment environment)
    : m_host(host), m_env(std::move(environment)) {}

// The frame may be gone before this object, so its timers and subclass are undone only while the
// handle is still a window. The subclass holds a raw pointer to this object and must not outlive
// it.
CPopupBarsWindow::~CPopupBarsWindow() {
    if (m_frame && ui::IsWindow(m_frame)) {
        for (ui::UINT_PTR id : {kBarsFadeStartTimer, kBarsFadeStepTimer, kBarsHideTimer})
            ui::KillTimer(m_frame, id);
        ui::RemoveWindowSubclass(m_frame, &CPopupBarsWindow::SubclassProc, kSubclassId);
    }
    RemoveSeekBar();
}

void CPopupBarsWindow::Attach(ui::HWND frame) {
    m_frame = frame;
    // The object's address travels as the subclass's reference data and comes back in
    // SubclassProc, so the object has to stay where it is while attached.
    ui::SetWindowSubclass(frame, &CPopupBarsWindow::SubclassProc, kSubclassId,
                          reinterpret_cast<ui::DWORD_PTR>(this));
}

ui::HWND CPopupBarsWindow::SeekBar() const {
    for (const Bar& b : m_bars)
        if (b.kind == kSeekBar) return b.window;
    return nullptr;
}

void CPopupBarsWindow::Refresh(bool panel, bool full_screen) {
    const SeekbarShow show = settings::video_popup_seekbar_show.get();
    if ((panel && !full_screen) || show == SeekbarShow::never) {
        RemoveSeekBar();
        Disable();
        return;
    }
    if (ui::HWND bar = SeekBar()) {
        ui::SendMessage(bar, WM_SEEKBAR_REFRESH, 0, 0);
    } else if (m_frame && m_env.make_seek_bar) {
        ui::RECT client{};
        ui::GetClientRect(m_frame, &client);
        // The bar is a popup window, placed in screen coordinates, so the client corners are
        // converted first.
        ui::POINT corners[2] = {{client.left, client.top}, {client.right, client.bottom}};
        ui::MapWindowPoints(m_frame, nullptr, corners, 2);
        const ui::RECT rect{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
        if (ui::HWND made = m_env.make_seek_bar(m_host, m_frame, rect)) {
            Bar bar;
            bar.kind = kSeekBar;
            bar.edge = kEdgeBottom;
            bar.window = made;
            bar.opacity = m_env.opacity_of ? m_env.opacity_of(made) : nullptr;
            m_bars.push_back(bar);
            // A bar made while the bars already count as visible would miss the fade-in that shows
            // them, so it is brought to full opacity and shown here.
            if (m_visible) {
                if (bar.opacity)
                    bar.opacity->SetOpacity(255);
                else
                    ui::SetLayeredWindowAttributes(made, 0, 255, ui::LWA_ALPHA);
                ui::ShowWindow(made, ui::SW_SHOWNOACTIVATE);
            }
        }
    }
    // Needed for an existing bar too: the refresh may have changed its height, and SendMessage has
    // returned by now, so Layout measures the new one.
    Layout();
    m_enabled = show != SeekbarShow::never;
    m_over_bar = show == SeekbarShow::cursor_over;
}

void CPopupBarsWindow::Disable() {
    m_enabled = false;
    // m_fade_in stays true after a finished fade-in, so this covers bars fully shown as well as
    // bars still appearing. Bars already fading out go on by themselves.
    if (m_fade_in && m_visible) StartFadeOut();
    DisarmHide();
}

void CPopupBarsWindow::RemoveSeekBar() {
    for (auto it = m_bars.begin(); it != m_bars.end();) {
        if (it->kind != kSeekBar) {
            ++it;
            continue;
        }
        const ui::HWND window = it->window;
        // The entry leaves the list before the window is destroyed, because a seek bar's opacity
        // pointer is the window's own object and dies with it.
        it = m_bars.erase(it);
        if (window && ui::IsWindow(window)) ui::DestroyWindow(window);
    }
}

// Each bar takes its strip from what the bars before it left, so the order of the list decides who
// gets the corners. In a client area of 800 by 600, a bottom bar 40 high gets the rows 560 to 599,
// and a left bar after it ends at 560.
void CPopupBarsWindow::Layout() {
    if (!m_frame) return;
    ui::RECT rest{};
    ui::GetClientRect(m_frame, &rest);
    for (Bar& bar : m_bars) {
        if (!bar.window || !ui::IsWindow(bar.window)) continue;
        ui::RECT own{};
        ui::GetWindowRect(bar.window, &own);
        const int w = own.right - own.left, h = own.bottom - own.top;
        ui::RECT strip = rest;
        switch (bar.edge) {
        case kEdgeTop:
            strip.bottom = rest.top + h;
            rest.top = strip.bottom;
            break;
        case kEdgeLeft:
            strip.right = rest.left + w;
            rest.left = strip.right;
            break;
        case kEdgeRight:
            strip.left = rest.right - w;
            rest.right = strip.left;
            break;
        // The bottom edge comes here, and so does any value that is not one of the other three
        // edges.
        default:
            strip.top = rest.bottom - h;
            rest.bottom = strip.top;
            break;
        }
        // Kept in client coordinates for the mouse tests, while the window itself is placed in
        // screen coordinates.
        bar.strip = strip;
        ui::POINT at{strip.left, strip.top};
        ui::MapWindowPoints(m_frame, nullptr, &at, 1);
        ui::SetWindowPos(bar.window, nullptr, at.x, at.y, strip.right - strip.left, strip.bottom - strip.top,
                         ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    }
}

void CPopupBarsWindow::SetTopmost(bool on) {
    for (const Bar& bar : m_bars)
        if (bar.window)
            ui::SetWindowPos(bar.window, on ? ui::HWND_TOPMOST : ui::HWND_NOTOPMOST, 0, 0, 0, 0,
                             ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOACTIVATE);
}

// Right and bottom are exclusive, so a bar not laid out yet has an empty strip and matches
// nothing. Hidden bars count as well, which is how the cursor can call them up.
bool CPopupBarsWindow::OverStrip(ui::POINT client) const {
    for (const Bar& bar : m_bars)
        if (client.x >= bar.strip.left && client.x < bar.strip.right && client.y >= bar.strip.top &&
            client.y < bar.strip.bottom)
            return true;
    return false;
}

bool CPopupBarsWindow::CursorOverBar() const {
    ui::POINT cursor{};
    if (!m_frame || !ui::GetCursorPos(&cursor)) return false;
    ui::MapWindowPoints(nullptr, m_frame, &cursor, 1);
    return OverStrip(cursor);
}

// Setting a timer that is already running starts its wait afresh, so each further call puts the
// hiding off by the full three seconds.
void CPopupBarsWindow::ArmHide() {
    ui::SetTimer(m_frame, kBarsHideTimer, kHideAfterMs);
    m_hide_armed = true;
}

void CPopupBarsWindow::DisarmHide() {
    if (m_frame) ui::KillTimer(m_frame, kBarsHideTimer);
    m_hide_armed = false;
}

void CPopupBarsWindow::SetBarsOpacity() {
    for (const Bar& bar : m_bars) {
        if (!bar.window || !ui::IsWindow(bar.window)) continue;
        if (bar.opacity)
            bar.opacity->SetOpacity(m_opacity);
        else
            ui::SetLayeredWindowAttributes(bar.window, 0, m_opacity, ui::LWA_ALPHA);
    }
}

void CPopupBarsWindow::ShowBars() {
    m_visible = true;
    Layout();
    const bool fading_in = m_fade_in && m_opacity < 255 && m_opacity > 0;
    // The fade starts from opacity 0 only; bars at full opacity merely have their hiding put off.
    if (!fading_in && m_opacity == 0) ui::SetTimer(m_frame, kBarsFadeStartTimer, 0);
    ArmHide();
}

void CPopupBarsWindow::StartFadeOut() {
    m_fade_in = false;
    // A start timer still pending would set the opacity to 0 and turn the fade back to fading in.
    ui::KillTimer(m_frame, kBarsFadeStartTimer);
    ui::SetTimer(m_frame, kBarsFadeStepTimer, kFadeStepMs);
    DisarmHide();
}

void CPopupBarsWindow::OnMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) {
    switch (message) {
    case ui::WM_MOUSEMOVE: {
        if (!m_enabled) return;
        // One WM_MOUSELEAVE uses up the tracking request, so it is made again on the first move
        // afterwards. If the request fails, the flag stays false and the next move retries.
        if (!m_tracking) {
            ui::TRACKMOUSEEVENT track{};
            track.cbSize = sizeof track;
            track.dwFlags = ui::TME_LEAVE;
            track.hwndTrack = m_frame;
            m_tracking = ui::TrackMouseEvent(&track) != 0;
        }
        const ui::POINT at{ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)};
        bool show;
        if (m_over_bar) {
            ui::RECT client{};
            ui::GetClientRect(m_frame, &client);
            show = at.x >= client.left && at.x < client.right && at.y >= client.top && at.y < client.bottom &&
                   OverStrip(at);
        } else {
            // Half an inch, measured from the previous move message: at 96 dpi the limit is 48
            // pixels, so a jump of 30 across and 40 down (50 pixels) counts. m_last starts at
            // INT32_MIN, so the first move counts as well; the doubles keep that subtraction from
            // overflowing.
            const double half = ScreenDpiX(m_frame) / 2.0;
            show = std::hypot(double(at.x) - m_last.x, double(at.y) - m_last.y) > half;
        }
        if (show) ShowBars();
        m_last = at;
        return;
    }
    case ui::WM_MOUSELEAVE:
        m_tracking = false;
        if (m_enabled && m_visible) ArmHide();
        return;
    // Popups at screen positions do not follow the frame by themselves. Hidden bars can wait,
    // since ShowBars lays them out.
    case ui::WM_MOVE:
    case ui::WM_SIZE:
        if (m_enabled && m_visible) Layout();
        return;
    case ui::WM_DESTROY:
        for (ui::UINT_PTR id : {kBarsFadeStartTimer, kBarsFadeStepTimer, kBarsHideTimer})
            ui::KillTimer(m_frame, id);
        RemoveSeekBar();
        return;
    case ui::WM_TIMER:
        break;
    default:
        return;
    }
    switch (wparam) {
    case kBarsHideTimer:
        handled = true;
        if (CursorOverBar()) return; // checked again at the next tick
        if (m_visible && (m_fade_in || m_opacity > 0)) StartFadeOut();
        DisarmHide();
        return;
    case kBarsFadeStartTimer:
        handled = true;
        // Window timers repeat until killed, and the start must happen once.
        ui::KillTimer(m_frame, kBarsFadeStartTimer);
        ui::SetTimer(m_frame, kBarsFadeStepTimer, kFadeStepMs);
        m_fade_in = true;
        m_opacity = 0;
        // Opacity 0 is applied before the windows are shown; otherwise a bar would flash up at its
        // earlier opacity.
        SetBarsOpacity();
        for (const Bar& bar : m_bars)
            if (bar.window && ui::IsWindow(bar.window)) ui::ShowWindow(bar.window, ui::SW_SHOWNOACTIVATE);
        return;
    case kBarsFadeStepTimer:
        handled = true;
        if (m_fade_in) {
            const int next = m_opacity + kFadeInStep;
            m_opacity = static_cast<ui::BYTE>(std::min(next, 255));
            if (next >= 255) ui::KillTimer(m_frame, kBarsFadeStepTimer);
            SetBarsOpacity();
        } else {
            const int next = m_opacity - kFadeOutStep;
            m_opacity = static_cast<ui::BYTE>(std::max(next, 0));
            SetBarsOpacity();
            if (next <= 0) {
                ui::KillTimer(m_frame, kBarsFadeStepTimer);
                for (const Bar& bar : m_bars)
                    if (bar.window && ui::IsWindow(bar.window)) ui::ShowWindow(bar.window, ui::SW_HIDE);
                m_visible = false;
                DisarmHide();
            }
        }
        return;
    default:
        return;
    }
}

ui::LRESULT CPopupBarsWindow::SubclassProc(ui::HWND window, ui::UINT message, ui::WPARAM wparam,
                                           ui::LPARAM lparam, ui::UINT_PTR, ui::DWORD_PTR data) {
    auto* self = reinterpret_cast<CPopupBarsWindow*>(data);
    bool handled = false;
    if (self) self->OnMessage(message, wparam, lparam, handled);
    // Only the bars' own timers are marked as handled; the frame still gets the mouse, move, size
    // and destroy messages and timers with other ids.
    if (handled) return 0;
    return ui::DefSubclassProc(window, message, wparam, lparam);
}

} // namespace zu::video
