// The video window: its messages, menu, keys, full screen and mouse hiding.
#include "plugins/video/input/video/video_child.h"

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/cursor.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/ui/multi_monitor.h"
#include "plugins/video/inet/media/media.h"
#include "plugins/video/input/graph/builtin_classes.h"
#include "plugins/video/input/graph/filters/subtitle_filter.h"
#include "sdk/playback/playback_control.h"

namespace zu::video {

namespace {

using util::log::Logger;
using util::log::Severity;

constexpr const char* kClassName = "zu_video_child";
// The ids below are what OnTimer compares against. Starting a timer on the same window under an id
// already in use replaces that timer, so they must stay distinct.
constexpr ui::UINT_PTR kMouseHideTimer = 1032;
constexpr ui::UINT_PTR kOpenProgressTimer = 1049;
constexpr ui::UINT_PTR kReanchorTimer = 1046;
constexpr ui::UINT_PTR kResyncTimer = 1047;

// Accelerator table 109.
const ui::ACCEL kAccelerators[] = {
    {ui::FVIRTKEY | ui::FALT, ui::VK_RETURN, kCmdFullScreen},
    {ui::FVIRTKEY, ui::VK_SPACE, kCmdPlayPause},
    {ui::FVIRTKEY, ui::VK_OEM_PERIOD, kCmdStop},
    {ui::FVIRTKEY | ui::FALT, '1', 32901},
    {ui::FVIRTKEY | ui::FALT, '2', 32902},
    {ui::FVIRTKEY | ui::FALT, '3', 32903},
    {ui::FVIRTKEY, ui::VK_DOWN, kCmdVolumeDown},
    {ui::FVIRTKEY, ui::VK_UP, kCmdVolumeUp},
    {ui::FVIRTKEY, '1', 32920},
    {ui::FVIRTKEY, '2', 32919},
    {ui::FVIRTKEY, '3', 32918},
};

// Falls back to 96 both when there is no DC and when the DC reports nothing usable, so callers can
// scale by the result without checking it.
int WindowDpi(ui::HWND window) {
    ui::HDC dc = ui::GetDC(window);
    const int dpi = dc ? ui::GetDeviceCaps(dc, ui::LOGPIXELSX) : 96;
    if (dc) ui::ReleaseDC(window, dc);
    return dpi > 0 ? dpi : 96;
}

void RegisterChildClass() {
    // The static's initialiser runs once, so later windows reuse the class. The result is not
    // passed on: if registering failed, Create sees it as a null window from CreateWindowEx.
    static const bool registered = [] {
        ui::WNDCLASS wc;
        // Without this style Windows sends no WM_LBUTTONDBLCLK, and the double click that switches
        // full screen would be lost.
        wc.style = ui::CS_DBLCLKS;
        wc.lpfnWndProc = [](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
            return ui::DefWindowProc(h, m, w, l);
        };
        wc.lpszClassName = kClassName;
        return ui::RegisterClass(&wc) != 0;
    }();
    (void)registered;
}

} // namespace

// Formats seconds with milliseconds and leaves out the leading units that are zero: 5.25 gives
// "5.250", 75.5 gives "1:15.500" and 3661.5 gives "1:01:01.500". A negative time counts as 0.
std::string ElapsedText(double seconds) {
    // Rounding to whole milliseconds comes before the split, so a carry reaches the higher units:
    // 59.9996 becomes 60000 ms and prints as "1:00.000", not as 60 seconds.
    const int64_t ms = std::llround(std::max(0.0, seconds) * 1000.0);
    const int64_t h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, f = ms % 1000;
    char text[64];
    if (h > 0)
        std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03" PRId64, h, m, s, f);
    else if (ms >= 60000)
        std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ".%03" PRId64, m, s, f);
    else
        std::snprintf(text, sizeof text, "%" PRId64 ".%03" PRId64, s, f);
    return text;
}

// Shrinks one side of the box in size until it has the video's proportions; the other side stays,
// and neither ever grows. Returns false, with size untouched, when any dimension is 0 or less.
bool FitSize(long native_width, long native_height, ui::SIZE& size) {
    // The products below are formed in 64 bits because long and LONG can be 32 bits wide.
    const int64_t w = native_width, h = native_height, W = size.cx, H = size.cy;
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return false;
    // Compares the two aspect ratios by cross-multiplying, and the division rounds up. A 1920x1080
    // video in an 800x800 box gives 1536000 > 864000, so the height becomes 450. A 640x480 video
    // in 800x450 gives 288000 against 384000, so the width becomes 600.
    if (w * H > W * h)
        size.cy = static_cast<ui::LONG>((W * h + w - 1) / w);
    else
        size.cx = static_cast<ui::LONG>((H * w + h - 1) / h);
    return true;
}

// Gives the address to hand to the downloader, or nullopt to refuse it. The scheme is compared
// without regard to case.
std::optional<std::string> UrlForDownloader(const std::string& url, provider::Video kind, bool item_is_local) {
    const bool file = url.size() >= 5 && strncasecmp(url.c_str(), "file:", 5) == 0;
    // A file address is accepted only for an item that is itself local, so a remote item cannot
    // make the player open a file on this machine.
    if (file && !item_is_local) return std::nullopt;
    if (kind == provider::video_s2_splitter && url.size() >= 7 && strncasecmp(url.c_str(), "file://", 7) == 0)
        return url.substr(7);
    return url;
}

Child::Child(FrameCallback* host, history::Item item, ChildEnvironment environment)
    : m_host(host), m_env(std::move(environment)), m_item(std::move(item)) {}

Child::~Child() {
    // Must come before the window is destroyed: it looks the window up to take the dialog handler
    // off again.
    RegisterKeyboard(false);
    // The window goes first: an opening thread waiting to report to it is
    // answered 0 then, and ends.
    if (m_window && ui::IsWindow(m_window)) {
        // With the user data cleared, WindowProc passes the destruction messages to the default
        // procedure. OnDestroy must not run from here, because it calls shared_from_this, which
        // throws once the last owner is gone.
        ui::SetWindowLongPtr(m_window, ui::GWLP_USERDATA, 0);
        ui::DestroyWindow(m_window);
    }
    // A std::thread that is still joinable ends the program when it is destroyed. Both aborts come
    // before the join so that it does not have to wait for the opening to finish by itself.
    if (m_thread.joinable()) {
        m_progress->Abort();
        m_cancel->Abort();
        m_thread.join();
    }
    if (m_accelerators) ui::DestroyAcceleratorTable(m_accelerators);
}

std::string Child::Prefix() const {
    char text[48];
    std::snprintf(text, sizeof text, "[video@%p] ", static_cast<const void*>(this));
    return text;
}

// Makes the window and runs OnCreate, returning null when either leaves no window. The object must
// already be owned by a shared_ptr, since OnCreate calls shared_from_this.
ui::HWND Child::Create(const ui::RECT& rect) {
    RegisterChildClass();
    // A host of kind 0 gets a free pop-up with a caption and sizing border, created without
    // WS_VISIBLE. Other kinds get a visible child that fills a place in the host's parent.
    const bool panel = m_host->Kind() != 0;
    const ui::DWORD style = panel ? ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPSIBLINGS | ui::WS_CLIPCHILDREN
                                  : ui::WS_POPUP | ui::WS_CLIPSIBLINGS | ui::WS_CLIPCHILDREN | ui::WS_CAPTION |
                                        ui::WS_SYSMENU | ui::WS_THICKFRAME;
    ui::HWND window = ui::CreateWindowEx(0, kClassName, "", style, rect.left, rect.top, rect.right - rect.left,
                                         rect.bottom - rect.top, panel ? m_host->Parent() : nullptr, nullptr,
                                         nullptr, nullptr);
    if (!window) return nullptr;
    // The class's procedure is a plain one; the window's own takes over here
    // and sends itself the creation it missed, so that a derived window's
    // creation follows the family's.
    m_window = window;
    // The object pointer goes in before the procedure is swapped, so the first message WindowProc
    // receives already finds its object. m_window is set earlier still because the handlers use
    // it.
    ui::SetWindowLongPtr(window, ui::GWLP_USERDATA, reinterpret_cast<ui::LONG_PTR>(this));
    ui::SetWindowLongPtr(window, ui::GWLP_WNDPROC, reinterpret_cast<ui::LONG_PTR>(&Child::WindowProc));
    ui::SendMessage(window, ui::WM_CREATE, 0, 0);
    // The handlers run by WM_CREATE may have destroyed the window, so the handle is checked before
    // it is used again.
    if (!ui::IsWindow(window)) return nullptr;
    ui::RECT client{};
    ui::GetClientRect(window, &client);
    // The resize inside OnCreate came before the menu entries and the canvas existed, so its
    // OnSize could not update them. This call fits the canvas and fills in the "Frame:" entry.
    OnSize(ui::SIZE_RESTORED, client.right, client.bottom);
    return window;
}

// A message goes on to the default procedure when there is no object or when ProcessMessage clears
// handled, even if it also acted on the message. Nothing reads self after ProcessMessage returns.
ui::LRESULT Child::WindowProc(ui::HWND window, ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
    auto* self = reinterpret_cast<Child*>(ui::GetWindowLongPtr(window, ui::GWLP_USERDATA));
    if (!self) return ui::DefWindowProc(window, message, wparam, lparam);
    bool handled = false;
    const ui::LRESULT result = self->ProcessMessage(message, wparam, lparam, handled);
    if (handled) return result;
    return ui::DefWindowProc(window, message, wparam, lparam);
}

// The order matters: the canvas must exist before the player that is made for it, and the menu
// entries before anything calls SetEntry, which changes existing entries and adds none.
ui::LRESULT Child::OnCreate() {
    // The picture pauses and resumes with the sound.
    if (m_env.follow_pause) m_pause_events = m_env.follow_pause([this](bool paused) { OnPlaybackPause(paused); });
    const int dpi = WindowDpi(m_window);
    // The starting size is 200x100 at 96 DPI, scaled to the screen: at 144 DPI it is 300x150. This
    // sends WM_SIZE while there is still no canvas, which is why OnSize checks for one.
    ui::SetWindowPos(m_window, nullptr, 0, 0, 200 * dpi / 96, 100 * dpi / 96,
                     ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    ui::RECT client{};
    ui::GetClientRect(m_window, &client);
    // A disabled child receives no mouse input. Windows gives it to the parent instead, so double
    // clicks, the wheel and pointer hiding work over the picture too.
    m_canvas_window = ui::CreateWindowEx(0, "Static", "", ui::WS_CHILD | ui::WS_DISABLED, 0, 0, client.right,
                                         client.bottom, m_window,
                                         reinterpret_cast<ui::HMENU>(uintptr_t{CCanvasWnd::kControlId}), nullptr,
                                         nullptr);
    if (m_canvas_window) m_canvas->SubclassWindow(m_canvas_window);
    m_player = m_env.make_player(m_canvas);
    // The player is given a weak pointer, so listening does not keep this window's object alive.
    // OnDestroy removes the same listener.
    m_player->AddListener(std::weak_ptr<graph::DsGraphListener>(shared_from_this()));
    // Menu 107.
    m_menu = {{kCmdFrameText, "", true},   {kCmdFitToVideo, "Fit to video", false}, {kCmdVideoText, "", true},
              {kCmdFullScreen, "Full screen", false}, {0, "", false},            {kCmdAutoplay, "Autoplay", false},
              {kCmdSyncPlayback, "Synchronize playback", false}};
    ChooseMedia();
    SetEntry(kCmdVideoText, "Video: N/A");
    m_accelerators = ui::CreateAcceleratorTable(kAccelerators, static_cast<int>(std::size(kAccelerators)));
    m_placeholder = true;
    m_look = std::make_unique<FramePlaceholder>(m_host, m_env.placeholder);
    m_look->Attach(m_window);
    m_bars = std::make_unique<CPopupBarsWindow>(m_host, m_env.bars);
    m_bars->Attach(m_window);
    RefreshBars();
    return 0;
}

void Child::RefreshBars() {
    if (m_bars) m_bars->Refresh(m_host->Kind() != 0, IsFullScreen());
    if (m_look) m_look->Refresh();
}

void Child::SetPlaceholder(bool on) {
    if (on == m_placeholder) return;
    m_placeholder = on;
    if (m_window) ui::InvalidateRect(m_window, nullptr, ui::TRUE);
    if (m_look) m_look->SetOn(on);
    if (m_bars) m_bars->Refresh(m_host->Kind() != 0, IsFullScreen());
}

void Child::SetEntry(ui::UINT id, std::string text) {
    for (auto& e : m_menu)
        if (e.id == id) e.text = std::move(text);
}

std::string Child::EntryText(ui::UINT id) const {
    for (const auto& e : m_menu)
        if (e.id == id) return e.text;
    return {};
}

playback_control* Child::Playback() { return m_env.playback ? m_env.playback() : nullptr; }

void Child::SetStat(const char* key, const std::string& text) {
    if (m_env.set_stat) m_env.set_stat(key, text);
}

// There is no separate flag: the WS_MAXIMIZE style bit, written by SetFullScreen, is the
// full-screen state. Code that rewrites the window's style must preserve that bit.
bool Child::IsFullScreen() const {
    return m_window && (ui::GetWindowLongPtr(m_window, ui::GWL_STYLE) & ui::WS_MAXIMIZE) != 0;
}

// Switches between the normal window and a topmost, borderless one that covers a monitor. Asking
// for the state already in force does nothing, so callers need not check first.
void Child::SetFullScreen(bool on) {
    if (!m_window || on == IsFullScreen()) return;
    const bool panel = m_host->Kind() != 0;
    auto style = static_cast<ui::DWORD>(ui::GetWindowLongPtr(m_window, ui::GWL_STYLE));
    if (on) {
        ui::RECT rect{};
        const std::string name = settings::fullscreen_monitor.get();
        auto& monitors = TheMultiMonitor();
        bool have = false;
        // The monitor named in the settings counts only when there is more than one. Otherwise the
        // window covers the monitor it is nearest to, and the unnamed MonitorRect lookup serves
        // when that one cannot be queried.
        if (!name.empty() && monitors.Count() > 1) {
            // Its answer is the monitor walk's, not whether the name was found.
            monitors.MonitorRect(name, nullptr, rect);
            have = true;
        }
        if (!have) {
            ui::HMONITOR nearest = ui::MonitorFromWindow(m_window, ui::MONITOR_DEFAULTTONEAREST);
            ui::MONITORINFO info{};
            info.cbSize = sizeof info;
            if (nearest && ui::GetMonitorInfo(nearest, &info))
                rect = info.rcMonitor;
            else
                monitors.MonitorRect("", nullptr, rect);
        }
        if (panel) {
            style = (style & ~ui::WS_CHILD) | ui::WS_POPUP;
            // Windows expects a window to be detached from its parent before it changes from child
            // to pop-up style. The new style is therefore written only after this call.
            ui::SetParent(m_window, nullptr);
        }
        style &= ~(ui::WS_CAPTION | ui::WS_SYSMENU | ui::WS_THICKFRAME);
        style |= ui::WS_MAXIMIZE;
        ui::SetWindowLongPtr(m_window, ui::GWL_STYLE, static_cast<ui::LONG_PTR>(style));
        const auto ex = static_cast<ui::DWORD>(ui::GetWindowLongPtr(m_window, ui::GWL_EXSTYLE));
        ui::SetWindowLongPtr(m_window, ui::GWL_EXSTYLE,
                             static_cast<ui::LONG_PTR>(ex & ~(ui::WS_EX_DLGMODALFRAME | 0x00000100u)));
        // SWP_FRAMECHANGED makes the system recompute the frame; without it the removed caption
        // and border could still take up room. This call leaves the z-order alone, and the next
        // one raises the window to topmost.
        ui::SetWindowPos(m_window, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                         ui::SWP_NOZORDER | ui::SWP_FRAMECHANGED);
        ui::SetWindowPos(m_window, ui::HWND_TOPMOST, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                         ui::SWP_NOMOVE);
        RegisterKeyboard(true);
        // Must follow the style change: the bars are told IsFullScreen(), which reads the style
        // just written.
        RefreshBars();
        if (m_bars) m_bars->SetTopmost(true);
    } else {
        RegisterKeyboard(false);
        // Topmost is a property of top-level windows, so it is dropped while the window is still a
        // pop-up.
        ui::SetWindowPos(m_window, ui::HWND_NOTOPMOST, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE);
        style = (style & ~(ui::WS_POPUP | ui::WS_MAXIMIZE)) | ui::WS_CHILD;
        // The reverse of the order used on entering: the child style is in place before the window
        // is given a parent.
        ui::SetWindowLongPtr(m_window, ui::GWL_STYLE, static_cast<ui::LONG_PTR>(style));
        const ui::HWND parent = m_host->Parent();
        ui::SetParent(m_window, parent);
        ui::RECT client{};
        ui::GetClientRect(parent, &client);
        ui::SetWindowPos(m_window, nullptr, 0, 0, client.right, client.bottom, ui::SWP_NOZORDER | ui::SWP_FRAMECHANGED);
        if (m_bars) m_bars->SetTopmost(false);
        RefreshBars();
    }
}

// Sees the messages of the whole loop, so it acts only while this window is full screen and
// active. It works on a copy of the message; true means an accelerator took it.
bool Child::filter_message(platform::message* message) {
    if (!message || !IsFullScreen() || ui::GetActiveWindow() != m_window) return false;
    ui::MSG msg = ui::to_msg(*message);
    return PreTranslateMessage(msg);
}

void Child::RegisterKeyboard(bool on) {
    // Calls must pair up, so a repeated call with the same state returns here. The flag changes
    // only once the registry has been obtained; until then a later call can try again.
    if (on == m_keyboard_registered || !m_window) return;
    service_ptr_t<message_loop_registry> loop;
    if (!std_api_try_get(loop)) return;
    m_keyboard_registered = on;
    // The registry gives its windows the dialog keys; the layer's dialog
    // manager drives only its own dialogs, so the window answers the one it
    // needs itself: Esc arrives as IDCANCEL.
    ui::detail::window* w = ui::detail::live(m_window);
    if (on) {
        loop->add_message_filter_all(this);
        if (w && w->host) {
            // The handler captures the window handle, not the object. It posts the cancel command
            // instead of acting on it: leaving full screen calls RegisterKeyboard(false), which
            // would replace this very handler while it is running.
            const ui::HWND window = m_window;
            w->host->set_dialog_handler([window](const platform::message& m) {
                if (m.id == ui::WM_KEYDOWN && m.wparam == ui::VK_ESCAPE) {
                    ui::PostMessage(window, ui::WM_COMMAND, kCmdCancel, 0);
                    return true;
                }
                return m.id == ui::WM_CHAR && m.wparam == 0x1B; // handled as its key
            });
        }
        modeless_dialog_registry::set_registered(ui::detail::to_handle(m_window), true);
    } else {
        modeless_dialog_registry::set_registered(ui::detail::to_handle(m_window), false);
        if (w && w->host) w->host->set_dialog_handler(nullptr);
        loop->remove_message_filter(this);
    }
}

bool Child::PreTranslateMessage(ui::MSG& message) {
    if (!m_window || !m_accelerators) return false;
    bool inside = false;
    // Walks up from the message's window, so keys that reach a child still count. GetParent gives
    // the owner of a pop-up, so pop-ups owned by the video window are covered as well.
    for (ui::HWND w = message.hwnd; w && !inside; w = ui::GetParent(w)) inside = w == m_window;
    if (!inside) return false;
    // A match is sent to the window as WM_COMMAND and so ends in OnCommand, the same way as a menu
    // choice.
    return ui::TranslateAccelerator(m_window, m_accelerators, &message) != 0;
}

void Child::OnSize(ui::WPARAM kind, int width, int height) {
    // A minimised window reports a size of 0x0; ignoring it keeps the canvas and the "Frame:"
    // entry at their last real size.
    if (kind == ui::SIZE_MINIMIZED) return;
    if (m_canvas_window) ui::SetWindowPos(m_canvas_window, nullptr, 0, 0, width, height, ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    SetEntry(kCmdFrameText, "Frame: " + std::to_string(width) + "x" + std::to_string(height));
    if (m_placeholder) ui::InvalidateRect(m_window, nullptr, ui::TRUE);
}

// Returns false when the video stopped at once and the window is destroyed, true when it must stay
// for now and the close is only marked as pending.
bool Child::OnClose() {
    if (StopVideo()) {
        if (IsFullScreen()) SetFullScreen(false);
        ui::DestroyWindow(m_window);
        return false;
    }
    m_close_pending = true;
    return true;
}

// Undoes OnCreate from the outside in: the pause events end first so none reaches a
// half-dismantled window, the picture is released while the player still exists, and
// window_removed is told last.
void Child::OnDestroy() {
    m_pause_events.reset();
    RegisterKeyboard(false);
    if (m_bars) m_bars->RemoveSeekBar();
    if (m_look) m_look->StopLoader();
    ui::KillTimer(m_window, kMouseHideTimer);
    if (m_player && m_player->Graph()) ReleasePicture();
    if (m_player) m_player->RemoveListener(std::weak_ptr<graph::DsGraphListener>(shared_from_this()));
    m_player.reset();
    if (m_env.window_removed) m_env.window_removed(this);
}

void Child::PlayPause() {
    playback_control* playback = Playback();
    if (!playback) return;
    if (playback->is_playing())
        playback->pause(!playback->is_paused());
    else
        playback->start(1, false);
}

void Child::OnCommand(ui::UINT command) {
    playback_control* playback = Playback();
    switch (command) {
    case kCmdCancel:
        // In full screen, cancel only leaves full screen; otherwise it asks the window to close.
        // The close is posted, so it runs after this command has returned.
        if (IsFullScreen())
            SetFullScreen(false);
        else
            ui::PostMessage(m_window, ui::WM_CLOSE, 0, 0);
        return;
    case kCmdFitToVideo:
        m_host->SetFitToVideo(!m_host->FitToVideo());
        return;
    case kCmdStopVideo:
        StopVideo();
        return;
    case kCmdFullScreen:
        SetFullScreen(!IsFullScreen());
        return;
    case kCmdPlayPause:
        PlayPause();
        return;
    case kCmdStop:
        if (playback) playback->stop();
        return;
    case kCmdVolumeUp:
        if (playback) playback->volume_up();
        return;
    case kCmdVolumeDown:
        if (playback) playback->volume_down();
        return;
    case kCmdVolumeMute:
        if (playback) playback->volume_mute_toggle();
        return;
    case kCmdSyncVideo:
        SyncVideo();
        return;
    case kCmdSyncPlayback:
        SyncPlayback();
        return;
    case kCmdAutoplay:
        m_host->SetAutoplay(!m_host->Autoplay());
        return;
    default:
        // Sources and subtitles have a range of ids each, because their entries are made while the
        // menu is built. Ids outside both ranges are ignored.
        if (command >= kCmdSourceFirst && command <= kCmdSourceLast) SelectSource(command);
        if (command >= kCmdSubtitleFirst && command <= kCmdSubtitleLast) SelectSubtitle(command);
        return;
    }
}

// Adds one entry per selectable stream, then "Configure". Returns true when no track can be
// chosen, which callers use to grey the submenu itself. If the count cannot be read, only
// "Configure" is added.
bool FillSubtitlesPopup(ui::HMENU popup, graph::filters::IAMStreamSelect& streams, bool lyrics, bool configurable) {
    long count = 0;
    if (graph::FAILED(streams.Count(&count))) count = 0;
    struct Entry {
        ui::UINT id;
        std::string name;
        bool checked;
    };
    std::vector<Entry> entries;
    // Index 0 and the last two streams are left out: with a count of 6, the streams 1 to 3 are
    // listed.
    for (long index = 1; index <= count - 3; ++index) {
        // The id is derived from the stream index, not from the entry's place in the menu. A
        // stream whose Info fails leaves a gap, and the other ids still lead SelectSubtitle to the
        // right stream.
        const ui::UINT id = kCmdSubtitleFirst - 1 + ui::UINT(index);
        if (id > kCmdSubtitleLast) break;
        std::string name;
        uint32_t flags = 0;
        if (graph::FAILED(streams.Info(index, &name, &flags))) continue;
        entries.push_back({id, std::move(name), (flags & graph::filters::AMSTREAMSELECTINFO_ENABLED) != 0});
    }
    // The subtitle source's first track is its lyrics track: without
    // lyrics it holds nothing to show.
    const bool greyed = !lyrics && entries.size() == 2;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The last entry is set apart by a separator, unless it is the only one. Without lyrics
        // the first entry is greyed; with exactly two entries the second is greyed too, while with
        // three the rest stay available.
        if (i + 1 == entries.size() && i > 0) ui::AppendMenu(popup, ui::MF_SEPARATOR, 0, nullptr);
        ui::UINT flags = ui::MF_STRING;
        if (entries[i].checked) flags |= ui::MF_CHECKED;
        if (!lyrics && (i == 0 || (greyed && i == 1))) flags |= ui::MF_GRAYED;
        ui::AppendMenu(popup, flags, entries[i].id, entries[i].name.c_str());
    }
    ui::AppendMenu(popup, ui::MF_STRING | (configurable && !greyed ? 0u : ui::MF_GRAYED), kCmdConfigure,
                   "Configure");
    return greyed;
}

namespace {

// The graph's filter of the class, or null.
graph::ComPtr<graph::IBaseFilter> FilterOfClass(graph::IFilterGraph* graph, const graph::CLSID& clsid) {
    std::vector<graph::ComPtr<graph::IBaseFilter>> filters;
    if (!graph || graph::FAILED(graph->EnumFilters(&filters))) return nullptr;
    for (auto& filter : filters) {
        graph::CLSID own{};
        // The first filter with the class wins, and one that cannot report its class is passed
        // over.
        if (graph::SUCCEEDED(filter->GetClassID(&own)) && own == clsid) return filter;
    }
    return nullptr;
}

} // namespace

// The popup is returned in every case, empty and with greyed true when there is no player, graph
// or stream selector. The caller attaches it to its menu, which then destroys it along with
// itself.
ui::HMENU Child::BuildSubtitlesPopup(bool* greyed) {
    ui::HMENU popup = ui::CreatePopupMenu();
    *greyed = true;
    graph::IFilterGraph* graph = m_player ? m_player->Graph().Get() : nullptr;
    const auto vsfilter = FilterOfClass(graph, extbin::kVsfilterClsid);
    auto streams = vsfilter ? graph::Query<graph::filters::IAMStreamSelect>(vsfilter.Get()) : nullptr;
    if (!streams) return popup;
    const auto source = FilterOfClass(graph, graph::CLSID_SubtitleFilter);
    auto tracks = source ? graph::Query<graph::ISubtitleTracks>(source.Get()) : nullptr;
    // Compared with S_OK and not tested with SUCCEEDED, because S_FALSE is also a success code.
    const bool lyrics = tracks && tracks->HasLyrics() == graph::S_OK;
    *greyed = FillSubtitlesPopup(popup, *streams.Get(), lyrics, m_env.subtitles_usable && m_env.subtitles_usable());
    return popup;
}

void Child::SelectSubtitle(ui::UINT command) {
    graph::IFilterGraph* graph = m_player ? m_player->Graph().Get() : nullptr;
    const auto source = FilterOfClass(graph, graph::CLSID_SubtitleFilter);
    const auto tracks = source ? graph::Query<graph::ISubtitleTracks>(source.Get()) : nullptr;
    if (!tracks) return;
    // The two filters number the tracks differently: the first subtitle id loads track 0 here but
    // enables stream 1 below. The track is loaded before its stream is switched on.
    tracks->LoadTrack(int32_t(command - kCmdSubtitleFirst));
    const auto vsfilter = FilterOfClass(graph, extbin::kVsfilterClsid);
    if (auto streams = vsfilter ? graph::Query<graph::filters::IAMStreamSelect>(vsfilter.Get()) : nullptr)
        streams->Enable(long(command - (kCmdSubtitleFirst - 1)), graph::filters::AMSTREAMSELECTENABLE_ENABLE);
}

// Builds the menu afresh for each opening, so ticks and texts are current. The caller destroys it.
ui::HMENU Child::BuildContextMenu() {
    ui::HMENU menu = ui::CreatePopupMenu();
    const bool panel = m_host->Kind() != 0;
    const bool full = IsFullScreen();
    const bool subtitles = m_env.subtitles_usable && m_env.subtitles_usable();
    if (subtitles && panel) {
        bool greyed = false;
        ui::HMENU popup = BuildSubtitlesPopup(&greyed);
        ui::AppendMenu(menu, ui::MF_POPUP | (greyed ? ui::MF_GRAYED : 0u), reinterpret_cast<ui::UINT_PTR>(popup),
                       "Subtitles");
        ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
    }
    int position = 0;
    for (const auto& e : m_menu) {
        if (e.id == kCmdFitToVideo && !panel) continue;
        // position counts the entries already added. In a window of kind 0 "Fit to video" is
        // skipped, so after the frame and video lines it is 2 and the submenu lands just above
        // "Full screen". Panels get it at the top instead.
        if (subtitles && !panel && position == 2) {
            bool greyed = false;
            ui::HMENU popup = BuildSubtitlesPopup(&greyed);
            ui::AppendMenu(menu, ui::MF_POPUP | (greyed ? ui::MF_GRAYED : 0u), reinterpret_cast<ui::UINT_PTR>(popup),
                           "Subtitles");
        }
        ++position;
        if (e.id == 0) {
            ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
            continue;
        }
        ui::UINT flags = ui::MF_STRING;
        if (e.disabled) flags |= ui::MF_GRAYED;
        if ((e.id == kCmdFullScreen && full) || (e.id == kCmdAutoplay && m_host->Autoplay()) ||
            (e.id == kCmdFitToVideo && m_host->FitToVideo()))
            flags |= ui::MF_CHECKED;
        ui::AppendMenu(menu, flags, e.id, e.text.c_str());
        // The hook is called with the id of the entry just added, so additions can be placed right
        // after it. Separators are skipped, and the end of the menu has its own call below.
        ExtendContextMenu(menu, e.id);
    }
    if (!m_source_texts.empty()) {
        ui::AppendMenu(menu, ui::MF_STRING, kCmdSyncVideo, "Synchronize video");
        ui::AppendMenu(menu, ui::MF_STRING, kCmdStopVideo, "Stop video");
        ui::HMENU source = ui::CreatePopupMenu();
        for (const auto& [command, text] : m_source_texts)
            ui::AppendMenu(source, ui::MF_STRING | (command == m_source_choice ? ui::MF_CHECKED : 0u), command,
                           text.c_str());
        ui::AppendMenu(menu, ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(source), "Source");
    }
    ExtendContextMenu(menu, kEndOfContextMenu);
    return menu;
}

void Child::OnContextMenu(int x, int y) {
    ui::HMENU menu = BuildContextMenu();
    // Both coordinates are -1 when the menu was asked for from the keyboard; it then opens at the
    // middle of the window.
    if (x == -1 && y == -1) {
        ui::RECT r{};
        ui::GetWindowRect(m_window, &r);
        x = (r.left + r.right) / 2;
        y = (r.top + r.bottom) / 2;
    }
    m_menu_open = true;
    // TrackPopupMenu runs its own message loop, in which the window and this object can go away.
    // The weak pointer shows that afterwards, and then no member may be touched.
    const auto weak = weak_from_this();
    ui::TrackPopupMenu(menu, ui::TPM_LEFTALIGN | ui::TPM_RIGHTBUTTON, x, y, 0, m_window, nullptr);
    if (weak.expired()) return;
    m_menu_open = false;
    ui::DestroyMenu(menu);
}

void Child::MouseMove(int x, int y) {
    // Windows reports the mouse leaving once per request, so tracking is asked for again on the
    // first move after each WM_MOUSELEAVE.
    if (!m_tracking) {
        ui::TRACKMOUSEEVENT track{};
        track.cbSize = sizeof track;
        track.dwFlags = ui::TME_LEAVE;
        track.hwndTrack = m_window;
        m_tracking = ui::TrackMouseEvent(&track) != 0;
    }
    const auto mode = settings::video_mouse_hide.get();
    const bool active = mode == MouseHide::always || (mode == MouseHide::in_fullscreen && IsFullScreen());
    if (!active) return;
    // Half an inch on the screen: 48 pixels at 96 DPI. Smaller moves around the anchor neither
    // show the pointer nor restart the timer, so a jittering mouse does not keep it visible.
    const double half = WindowDpi(m_window) / 2;
    if (std::hypot(double(x) - m_anchor.x, double(y) - m_anchor.y) <= half) return;
    m_anchor = ui::POINT{x, y};
    if (!m_pointer_visible) ui::SetCursor(ui::LoadCursor(nullptr, ui::IDC_ARROW));
    m_pointer_visible = true;
    // Setting the timer again under the same id restarts it, so the pointer hides three seconds
    // after the last move that counted.
    ui::SetTimer(m_window, kMouseHideTimer, 3000);
}

void Child::OnTimer(ui::UINT_PTR id) {
    if (id == kMouseHideTimer) {
        // Window timers repeat until killed, and hiding is needed once. The setting and the
        // full-screen state are read again because either may have changed since the timer
        // started.
        ui::KillTimer(m_window, kMouseHideTimer);
        const auto mode = settings::video_mouse_hide.get();
        if (mode == MouseHide::always || (mode == MouseHide::in_fullscreen && IsFullScreen())) {
            m_pointer_visible = false;
            ui::SetCursor(nullptr);
        }
    } else if (id == kOpenProgressTimer) {
        ShowOpenProgress();
    } else if (id == kReanchorTimer) {
        if (m_clock && m_env.reference_time) {
            const int64_t reference = m_env.reference_time();
            TraceReference(reference);
            m_clock->clock().Reanchor(reference);
        }
    } else if (id == kResyncTimer) {
        ui::KillTimer(m_window, kResyncTimer);
        bool live_hls = false;
        if (m_chosen) {
            const auto live = ctx::GetProperty(m_chosen->props, "live");
            const auto hls = ctx::GetProperty(m_chosen->props, "hls");
            const std::string url = ctx::GetStringOr(m_chosen->props, "url", "");
            // The query and fragment are cut off before the ending is tested: "a/live.m3u8?x=1" is
            // tested as "a/live.m3u8". When neither mark is present, the whole address is kept.
            std::string path = url.substr(0, url.find_first_of("?#"));
            live_hls = (live && *live == "true" && hls && *hls == "true") ||
                       (path.size() >= 5 && strcasecmp(path.c_str() + path.size() - 5, ".m3u8") == 0);
        }
        // A live HLS stream, known by its two properties or by its address, is not synchronised
        // here.
        if (!live_hls) SyncVideo();
    }
}

void Child::TraceReference(int64_t reference) {
    Logger(Severity::trace) << "video: reference " << reference << " at "
                            << std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count()
                            << " us";
}

ui::LRESULT Child::ProcessMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) {
    // The placeholder's painter and image get the frame's messages first.
    if (m_look) {
        ui::LRESULT result = 0;
        if (m_look->ProcessMessage(message, wparam, lparam, result)) {
            handled = true;
            return result;
        }
    }
    // Handled is assumed from here on; a case that also wants the default processing clears it
    // before returning.
    handled = true;
    switch (message) {
    case ui::WM_CREATE:
        return OnCreate();
    case ui::WM_DESTROY:
        OnDestroy();
        handled = false;
        return 0;
    case ui::WM_SIZE:
        OnSize(wparam, ui::LOWORD(static_cast<uintptr_t>(lparam)), ui::HIWORD(static_cast<uintptr_t>(lparam)));
        handled = false;
        return 0;
    case ui::WM_CLOSE:
        // Both outcomes answer 0 and stay handled. The default procedure would destroy the window
        // on WM_CLOSE, even while the close is still pending.
        if (OnClose()) return 0;
        return 0;
    case ui::WM_ACTIVATEAPP:
        // wparam is zero when the application loses activation. SetFullScreen(false) does nothing
        // for a window that is not full screen.
        if (!wparam && settings::video_fs_off_when_deactivated.get()) SetFullScreen(false);
        handled = false;
        return 0;
    case ui::WM_CONTEXTMENU:
        // With a host of kind 2, the parent is offered the menu first, and a non-zero answer means
        // this window shows none of its own. In full screen the window's own menu is used.
        if (m_host->Kind() == 2 && !IsFullScreen() &&
            ui::SendMessage(m_host->Parent(), kParentMenuMessage, wparam, lparam) != 0) {
            handled = false;
            return 0;
        }
        OnContextMenu(ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam));
        return 0;
    case ui::WM_COMMAND:
        // Only the low word is the command id; for an accelerator the high word is not zero.
        OnCommand(ui::LOWORD(wparam));
        return 0;
    case ui::WM_TIMER:
        OnTimer(wparam);
        return 0;
    case ui::WM_LBUTTONDBLCLK:
        SetFullScreen(!IsFullScreen());
        return 0;
    case ui::WM_MOUSEWHEEL:
        if (playback_control* playback = Playback()) {
            // The high word is a signed distance, so it must be narrowed to 16 bits: 0xFF88 is
            // -120 and turns the volume down. Each message is one step, however far the wheel
            // turned.
            if (static_cast<int16_t>(ui::HIWORD(wparam)) >= 1)
                playback->volume_up();
            else
                playback->volume_down();
        }
        return 1;
    case WM_VIDEO_OPEN:
        OnOpenMessage(wparam, lparam);
        return 1;
    case WM_VIDEO_FIT_SIZE: {
        // The size is read and changed in place through the sender's pointer, so the message must
        // be sent, not posted, from within this process. The answer is 0, with the size unchanged,
        // when there is no video size yet.
        auto* size = reinterpret_cast<ui::SIZE*>(lparam);
        long w = 0, h = 0;
        if (!size || !GetPlayer()->GetVideoSize(&w, &h)) return 0;
        return FitSize(w, h, *size) ? 1 : 0;
    }
    case ui::WM_MOUSEMOVE:
        MouseMove(ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam));
        handled = false;
        return 0;
    case ui::WM_SETCURSOR: {
        const auto mode = settings::video_mouse_hide.get();
        const bool active = mode == MouseHide::always || (mode == MouseHide::in_fullscreen && IsFullScreen());
        // Windows asks for the cursor on each mouse move and would bring the arrow back, so a
        // hidden pointer is cleared again and the message ends here. Outside the client area the
        // frame keeps its own cursors.
        if (ui::LOWORD(static_cast<uintptr_t>(lparam)) == ui::HTCLIENT && active && !m_pointer_visible) {
            ui::KillTimer(m_window, kMouseHideTimer);
            ui::SetCursor(nullptr);
            return 1;
        }
        handled = false;
        return 0;
    }
    case ui::WM_MOUSELEAVE:
        ui::KillTimer(m_window, kMouseHideTimer);
        m_tracking = false;
        // An anchor this far away makes the first move after the mouse returns exceed the
        // half-inch limit, so the pointer shows at once. MouseMove converts to double before
        // subtracting, so the difference cannot overflow.
        m_anchor = ui::POINT{INT32_MIN, INT32_MIN};
        handled = false;
        return 0;
    default:
        handled = false;
        return 0;
    }
}

} // namespace zu::video
