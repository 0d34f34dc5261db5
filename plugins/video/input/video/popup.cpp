// The pop-up video window: zoom, border, on top, ownership, locking to the
// main window, edge snapping, in-place resizing, full screen, its menus and
// help; ShowPopup and the pop-up's host; the panels' hosting.
#include "plugins/video/input/video/popup.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/cursor.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/program_services.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/ui/ui_update.h"
#include "plugins/video/core/release_hosts.h"
#include "plugins/video/input/video_settings.h"
#include "sdk/net/web_address_opener.h"
#include "sdk/service/core_api.h"
#include "sdk/threads/main_thread_calls.h"

namespace zu::video {

namespace {

using util::log::Logger;
using util::log::Severity;

constexpr ui::DWORD kExWindowEdge = 0x00000100;
// The extended-style bits that ApplyBorder sets together for a framed window and clears together
// for a bare one.
constexpr ui::DWORD kExFrames = kExWindowEdge | ui::WS_EX_DLGMODALFRAME;
// WS_CAPTION and WS_THICKFRAME; WS_CAPTION and WS_SYSMENU.
constexpr ui::DWORD kCaptionAndFrame = 0x00CC0000;
// ApplyBorder clears these bits for the frame-only border, then adds the sizing frame back by
// itself, which leaves a frame with neither title bar nor system menu.
constexpr ui::DWORD kCaptionAndMenu = 0x00C80000;
// The snapping distance to a work-area edge, in pixels.
constexpr int kSnapDistance = 16;
// Full-screen switches closer together than this are one.
constexpr uint32_t kSwitchGapMs = 100;
// LockStep moves the lock timer between these two periods. A step that moved the pop-up asks for
// 10 ms, and each idle step doubles the wait: 10, 20, 40, 80, 160, 320, then 500, where it stays.
constexpr unsigned kLockPeriodMax = 500;
constexpr unsigned kLockPeriodMoving = 10;

// In-place resizing zones.
enum Zone : unsigned {
    // Each zone is one bit, so that m_resize_edges can mask them: 255 is the sum of all eight and
    // allows every zone, 0 allows none. HitZones yields at most one bit; a corner has its own bit
    // and is not left plus top.
    kLeft = 1,
    kRight = 2,
    kTop = 4,
    kBottom = 8,
    kBottomRight = 16,
    kTopRight = 32,
    kTopLeft = 64,
    kBottomLeft = 128,
};

// True from the middle of OnPopupCreate until OnPopupDestroy; PopupWindowExists hands it out.
bool g_popup_exists = false;
// Stays true once set, so the shortcut texts are loaded by the first pop-up of the process and not
// again by later ones.
bool g_accelerators_registered = false;

// With Alt the digits 1 to 3 set the zoom, without it the border. OnPopupCreate turns this into a
// temporary accelerator table from which the update service reads its shortcut texts.
const ui::ACCEL kPopupAccelerators[] = {
    {ui::FVIRTKEY | ui::FALT, '1', kCmdZoom50},  {ui::FVIRTKEY | ui::FALT, '2', kCmdZoom100},
    {ui::FVIRTKEY | ui::FALT, '3', kCmdZoom200}, {ui::FVIRTKEY, '1', kCmdShowVideoOnly},
    {ui::FVIRTKEY, '2', kCmdShowFrame},          {ui::FVIRTKEY, '3', kCmdShowCaption},
};

// Every command of menus 109 and 110 whose state the update service keeps.
const ui::UINT kStateCommands[] = {kCmdZoomAuto,    kCmdZoomFixed,         kCmdOnTopNever,
                                   kCmdOnTopAlways, kCmdOnTopWhilePlaying, kCmdActivateWhenShowing,
                                   kCmdLockToMain,  kCmdSeparate,          kCmdStickToEdge,
                                   kCmdShowCaption, kCmdShowFrame,         kCmdShowVideoOnly};
// Those disabled in full screen.
const ui::UINT kWindowedCommands[] = {kCmdOnTopNever,          kCmdOnTopAlways, kCmdOnTopWhilePlaying,
                                      kCmdActivateWhenShowing, kCmdLockToMain,  kCmdSeparate,
                                      kCmdStickToEdge,         kCmdShowCaption, kCmdShowFrame,
                                      kCmdShowVideoOnly,       kCmdZoomFixed};

// Falls back to 96, the unscaled value, when there is no device context or it reports nothing
// useful, so callers can divide by or scale with the result.
int DpiOf(ui::HWND window) {
    ui::HDC dc = ui::GetDC(window);
    const int dpi = dc ? ui::GetDeviceCaps(dc, ui::LOGPIXELSX) : 96;
    if (dc) ui::ReleaseDC(window, dc);
    return dpi > 0 ? dpi : 96;
}

ui::RECT WindowRect(ui::HWND window) {
    ui::RECT r{};
    ui::GetWindowRect(window, &r);
    return r;
}

// A client rectangle starts at 0,0, so its right and bottom are the width and height; adding them
// to the converted origin gives the screen rectangle.
ui::RECT ClientOnScreen(ui::HWND window) {
    ui::RECT r{};
    ui::GetClientRect(window, &r);
    ui::POINT origin{0, 0};
    ui::ClientToScreen(window, &origin);
    return ui::RECT{origin.x, origin.y, origin.x + r.right, origin.y + r.bottom};
}

// The work area of the monitor nearest to the rectangle; the primary
// monitor's when none answers.
ui::RECT WorkAreaNear(const ui::RECT& rect) {
    ui::MONITORINFO info{};
    info.cbSize = sizeof info;
    ui::HMONITOR monitor = ui::MonitorFromRect(&rect, ui::MONITOR_DEFAULTTONEAREST);
    if (monitor && ui::GetMonitorInfo(monitor, &info)) return info.rcWork;
    monitor = ui::MonitorFromPoint(ui::POINT{0, 0}, ui::MONITOR_DEFAULTTOPRIMARY);
    if (monitor && ui::GetMonitorInfo(monitor, &info)) return info.rcMonitor;
    return ui::RECT{0, 0, 0, 0};
}

// The rectangle moved inside the area: right and bottom edges first, then
// left and top, so that a rectangle larger than the area keeps its top-left
// corner on it.
ui::RECT MovedInside(ui::RECT r, const ui::RECT& area) {
    // The size is taken before an edge moves, and right and bottom are rebuilt from it at the end,
    // so the rectangle shifts but keeps its size. In an area from 0 to 1920, a window from 1800 to
    // 2100 is 300 wide and comes back as 1620 to 1920.
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (r.right > area.right) r.left = area.right - w;
    if (r.bottom > area.bottom) r.top = area.bottom - h;
    if (r.left < area.left) r.left = area.left;
    if (r.top < area.top) r.top = area.top;
    return ui::RECT{r.left, r.top, r.left + w, r.top + h};
}

ui::DWORD Style(ui::HWND window) {
    return static_cast<ui::DWORD>(ui::GetWindowLongPtr(window, ui::GWL_STYLE));
}
ui::DWORD ExStyle(ui::HWND window) {
    return static_cast<ui::DWORD>(ui::GetWindowLongPtr(window, ui::GWL_EXSTYLE));
}

// Windows keeps its cached frame after a style change until SWP_FRAMECHANGED makes it calculate
// the frame again. The other flags leave place, size, stacking and activation alone.
void SetStyles(ui::HWND window, ui::DWORD style, ui::DWORD ex) {
    ui::SetWindowLongPtr(window, ui::GWL_STYLE, static_cast<ui::LONG_PTR>(style));
    ui::SetWindowLongPtr(window, ui::GWL_EXSTYLE, static_cast<ui::LONG_PTR>(ex));
    ui::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                     ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE |
                         ui::SWP_FRAMECHANGED);
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

} // namespace

std::string PopupHelpAddress() {
    return std::string(extbin::kMakerSiteRoot) + "/help/video/";
}

// Passes the address to the player's opener if it is an http or https address without control
// characters. A refused address or a missing opener ends in an error log entry, and the user sees
// no message.
void OpenHelpAddress(ui::HWND parent, const std::string& address) {
    const bool web = StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://");
    // The cast matters where char is signed: without it the bytes of UTF-8 text from 0x80 up would
    // be negative, fall below 0x20 and be refused as control characters.
    const bool clean = std::none_of(address.begin(), address.end(),
                                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    if (!web || !clean) {
        Logger(Severity::error) << "video: help address refused, not a web address: " << address;
        return;
    }
    service_ptr_t<web_address_opener> opener;
    if (!std_api_try_get(opener)) {
        Logger(Severity::error) << "video: no web address opener for the help page";
        return;
    }
    opener->open(ui::detail::to_handle(parent), address.c_str());
}

// One environment for the whole process, handed out by reference, so a function put into it takes
// effect for the pop-up and the panels alike. ShowPopup and PanelVideoHost::OnCreate test its
// functions before they call them.
PopupEnvironment& ThePopupEnvironment() {
    static PopupEnvironment environment;
    return environment;
}

// Opens the pop-up through the environment: nothing in quiet mode, a message with the controller's
// reason when there is no controller, otherwise a window made for the one pop-up host.
void ShowPopup(bool restoring) {
    if (core_api::is_quiet_mode()) return;
    PopupEnvironment& env = ThePopupEnvironment();
    std::string reason;
    if (!env.controller || !env.controller(&reason)) {
        popup_message_show(reason.c_str(), "Information", 1);
        return;
    }
    // A restored pop-up must not take the focus. Creating the window reads this setting in
    // ApplyOwnership and OnPopupCreate, so it is switched off for just that call and put back
    // afterwards, also when the creation throws; otherwise the user's choice would be lost.
    const bool activate = popup_activate_when_showing.get();
    if (restoring) popup_activate_when_showing.set(false);
    std::shared_ptr<Child> window;
    try {
        if (env.create_window_for) window = env.create_window_for(&PopupVideoFrameCallback::Instance());
    } catch (...) {
        if (restoring) popup_activate_when_showing.set(activate);
        throw;
    }
    if (restoring) popup_activate_when_showing.set(activate);
    // The status field changes only when a window really came back; a null result leaves it as it
    // was.
    if (window && env.set_stat) env.set_stat("video_popup_status", "visible");
}

PopupVideoFrameCallback& PopupVideoFrameCallback::Instance() {
    static PopupVideoFrameCallback host;
    return host;
}

ui::HWND PopupVideoFrameCallback::Parent() {
    return ui::detail::to_hwnd(core_api::get_main_window());
}
bool PopupVideoFrameCallback::Autoplay() {
    return settings::video_popup_autoplay.get();
}
void PopupVideoFrameCallback::SetAutoplay(bool on) {
    settings::video_popup_autoplay.set(on);
}

// A setting with all bits set stands for no colour of its own and gives the system's button text
// colour. A real COLORREF leaves its top byte zero, so no colour the user can pick collides with
// this value.
ui::COLORREF PopupVideoFrameCallback::TextColour() {
    const unsigned colour = settings::fallback_text_color.get();
    return colour == 0xFFFFFFFFu ? ui::GetSysColor(ui::COLOR_BTNTEXT) : colour;
}

ui::COLORREF PopupVideoFrameCallback::BackgroundColour() {
    const unsigned colour = settings::background_color.get();
    return colour == 0xFFFFFFFFu ? ui::GetSysColor(ui::COLOR_BTNFACE) : colour;
}

bool PopupWindowExists() {
    return g_popup_exists;
}

// Opening a pop-up clears the closed mark. WM_CLOSE sets it again once the window is gone, while a
// window destroyed without WM_CLOSE leaves it clear, so the setting tells a user's closing from
// other ends.
Popup::Popup(FrameCallback* host, history::Item item, ChildEnvironment environment)
    : Child(host, std::move(item), std::move(environment)), m_host(host) {
    popup_closed.set(false);
}

Popup::~Popup() = default;

// False while there is no player or no graph. The outputs are then left untouched here, which is
// why ApplyZoom starts them at zero and tests them as well.
bool Popup::VideoSize(long* width, long* height) {
    auto player = GetPlayer();
    return player && player->Graph() && player->GetVideoSize(width, height);
}

bool Popup::GraphRunning() {
    return GraphState() == 2;
}

// Takes the pop-up's own messages first (help, its commands, the lock timer, closing, in-place
// resizing), passes the rest to Child, and then adds the pop-up's reactions to what the family has
// done.
ui::LRESULT Popup::ProcessMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) {
    // The family's WM_DESTROY tells the controller, which may let go of this
    // window: it stays alive until the message is done.
    const auto keep = weak_from_this().lock();
    // The handle is copied because the family may destroy the window while it handles a message;
    // the IsWindow tests below need the old value to notice that.
    const ui::HWND window = Window();

    // The system uses the low four bits of a WM_SYSCOMMAND parameter for itself, so they are
    // masked off before the comparison.
    if ((message == ui::WM_SYSCOMMAND && (wparam & 0xFFF0) == ui::SC_CONTEXTHELP) || message == ui::WM_HELP) {
        OpenHelp();
        handled = true;
        return 1;
    }
    // The pop-up's own commands and timer, which the family would take and
    // drop.
    if (message == ui::WM_COMMAND && OnPopupCommand(ui::LOWORD(wparam))) {
        handled = true;
        return 0;
    }
    if (message == ui::WM_TIMER && wparam == kLockTimer) {
        LockStep();
        handled = true;
        return 0;
    }

    if (message == ui::WM_CLOSE) {
        const ui::LRESULT result = Child::ProcessMessage(message, wparam, lparam, handled);
        // Closed by the user only when the family really let it go.
        if (!ui::IsWindow(window)) popup_closed.set(true);
        return result;
    }

    // In-place resizing takes the mouse before the family.
    if (message == ui::WM_SETCURSOR || message == ui::WM_LBUTTONDOWN || message == ui::WM_MOUSEMOVE ||
        message == ui::WM_LBUTTONUP || message == ui::WM_CAPTURECHANGED) {
        // ResizeMessage clears its flag on entry, so it gets one of its own. When it does not take
        // the message, the caller's handled flag reaches the family unchanged.
        bool taken = false;
        const ui::LRESULT result = ResizeMessage(message, wparam, lparam, taken);
        if (taken) {
            handled = true;
            return result;
        }
    }

    ui::LRESULT result = Child::ProcessMessage(message, wparam, lparam, handled);
    // When the family has destroyed the window, nothing below may run, since all of it works on a
    // live window.
    if (!ui::IsWindow(window)) return result;

    switch (message) {
    case ui::WM_CREATE:
        OnPopupCreate();
        break;
    case ui::WM_DESTROY:
        OnPopupDestroy();
        break;
    case ui::WM_SIZE:
        // Only sizes that a normal window has are kept: a minimised, full-screen or still
        // unfinished window would overwrite the stored size that Fixed zoom and the return from
        // full screen rely on. The parameter carries the client size, which is also what ApplyZoom
        // expects.
        if (wparam != ui::SIZE_MINIMIZED && !m_creating && !IsFullScreen()) {
            popup_width.set(ui::LOWORD(static_cast<uintptr_t>(lparam)));
            popup_height.set(ui::HIWORD(static_cast<uintptr_t>(lparam)));
        }
        break;
    case ui::WM_MOVE:
        // The same guard as for the size: places passed through during creation or full screen
        // must not replace the stored centre.
        if (!m_creating && !IsFullScreen()) StoreCentre();
        break;
    case ui::WM_SIZING:
        // Once the user drags the border, automatic fitting has to give way, or the next
        // StartShowing would undo the new size. Fixed zoom stays as it is; the dragged size
        // becomes the new fixed size through WM_SIZE.
        if (!m_creating && settings::video_popup_zoom.get() == Zoom::auto_) {
            settings::video_popup_zoom.set(Zoom::custom);
            UpdateZoomMarks();
        }
        break;
    case ui::WM_LBUTTONDOWN:
        if (!IsFullScreen()) {
            // A press on the picture moves the window as the caption would.
            ui::POINT at{ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)};
            // The button message carries client coordinates, while its non-client counterpart
            // expects screen coordinates. The system then runs its usual caption drag.
            ui::ClientToScreen(window, &at);
            ui::SendMessage(window, ui::WM_NCLBUTTONDOWN, ui::HTCAPTION, ui::MAKELPARAM(at.x, at.y));
            handled = true;
            result = 0;
        }
        break;
    case ui::WM_ENTERSIZEMOVE:
        // Without this the next LockStep would pull the window back to its old offset in the
        // middle of the user's drag. WM_EXITSIZEMOVE starts the timer again.
        if (popup_lock_relative.get()) ui::KillTimer(window, kLockTimer);
        break;
    case ui::WM_EXITSIZEMOVE:
        m_snap_moving = false;
        if (popup_lock_relative.get()) {
            // The offset is taken again where the user left the window.
            SetLocking(false);
            SetLocking(true);
        }
        break;
    default:
        break;
    }
    // Stands outside the switch because WM_ENTERSIZEMOVE has its own case above and still has to
    // arm the snapping. For WM_MOVING the result 1 tells the move loop that the rectangle was
    // dealt with.
    if (message == ui::WM_ENTERSIZEMOVE || message == ui::WM_MOVING) {
        if (SnapMoving(message, lparam)) {
            handled = true;
            result = 1;
        }
    }
    return result;
}

// Brings a new window into the state the settings ask for. The order counts: the border comes
// before the size, since ApplyZoom adds the frame of the current styles, and both come before
// ApplyOwnership, which shows the window. Until m_creating is cleared, the moves and sizes caused
// here are not stored by the message handler.
void Popup::OnPopupCreate() {
    const ui::HWND window = Window();
    RegisterKeyboard(true);
    auto& update = TheUiUpdate();
    if (!g_accelerators_registered) {
        ui::HACCEL table =
            ui::CreateAcceleratorTable(kPopupAccelerators, static_cast<int>(std::size(kPopupAccelerators)));
        update.LoadShortcutTexts(table);
        ui::DestroyAcceleratorTable(table);
        g_accelerators_registered = true;
    }
    // The update service keeps check marks and the enabled state for these ids, so they have to be
    // registered before UpdateMenuStates sets them.
    for (ui::UINT id : kStateCommands)
        update.AddUpdateElement(static_cast<ui::WORD>(id), UPDUI_MENUPOPUP);
    update.AttachWindow(window);
    const int dpi = DpiOf(window);
    // Four pixels at 96 dpi, scaled in whole numbers: 120 dpi gives 5 and 144 dpi gives 6.
    m_edge_zone = ui::SIZE{4 * dpi / 96, 4 * dpi / 96};
    // The caption's help button.
    ui::SetWindowLongPtr(window, ui::GWL_EXSTYLE,
                         static_cast<ui::LONG_PTR>(ExStyle(window) | ui::WS_EX_CONTEXTHELP));
    // False because the size is settled a few lines below; here only the styles and the resizing
    // zones are wanted.
    ApplyBorder(false);
    // A percentage or a size dragged by hand belongs to the window it was chosen in, so a new
    // pop-up goes back to automatic fitting.
    if (settings::video_popup_zoom.get() == Zoom::custom) settings::video_popup_zoom.set(Zoom::auto_);
    if (!PopupHasPosition())
        CentreOverOwner();
    else
        ApplyZoom(settings::video_popup_zoom.get());
    ApplyOwnership();
    g_popup_exists = true;
    ApplyOnTop();
    UpdateMenuStates();
    // When ApplyZoom placed the window, it has already taken the offset from the new place and
    // this step finds nothing to move. After CentreOverOwner the stored offset still stands, and
    // the step brings the window there at once without waiting for the timer.
    if (popup_lock_relative.get()) {
        ui::SetTimer(window, kLockTimer, m_lock_period);
        LockStep();
    }
    // From here on, moves and sizes count as the user's and are stored.
    m_creating = false;
    if (popup_activate_when_showing.get()) ui::SetFocus(window);
    // Posted and not called, so the switch runs only after WM_CREATE has finished. OnPopupCommand
    // does not know this command, so the family carries it out.
    if (settings::video_popup_auto_fs.get()) ui::PostMessage(window, ui::WM_COMMAND, kCmdFullScreen, 0);
}

// The centre is stored while the window still has a place; m_creating is then set again so that
// late move or size messages no longer touch the stored geometry.
void Popup::OnPopupDestroy() {
    const ui::HWND window = Window();
    RegisterKeyboard(false);
    ui::KillTimer(window, kLockTimer);
    StoreCentre();
    m_creating = true;
    g_popup_exists = false;
}

// Keeps the centre of the client area, not of the outer frame. ApplyZoom places the client area
// around the same point, so the picture stays where it was when the border or the zoom changes.
void Popup::StoreCentre() {
    const ui::HWND window = Window();
    if (!window || IsFullScreen()) return;
    const ui::RECT client = ClientOnScreen(window);
    popup_center_x.set(client.left + (client.right - client.left) / 2);
    popup_center_y.set(client.top + (client.bottom - client.top) / 2);
}

// Places the window, at its present size, over the middle of its owner, or of the work area when
// there is no owner. With an owner from 200 to 1000 and a window 400 wide, left becomes 200 + (800
// - 400) / 2 = 400. A window larger than its owner hangs over evenly before it is moved inside the
// work area.
void Popup::CentreOverOwner() {
    const ui::HWND window = Window();
    const ui::HWND owner = m_host->Parent();
    ui::RECT over{};
    if (owner && ui::IsWindow(owner))
        over = WindowRect(owner);
    else
        over = WorkAreaNear(WindowRect(window));
    const ui::RECT own = WindowRect(window);
    const int w = own.right - own.left, h = own.bottom - own.top;
    ui::RECT placed{over.left + (over.right - over.left - w) / 2, over.top + (over.bottom - over.top - h) / 2,
                    0, 0};
    placed.right = placed.left + w;
    placed.bottom = placed.top + h;
    placed = MovedInside(placed, WorkAreaNear(placed));
    ui::SetWindowPos(window, nullptr, placed.left, placed.top, 0, 0,
                     ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    // Called directly because the WM_MOVE of the line before is ignored while m_creating is set.
    StoreCentre();
}

// Sizes the client area around the stored centre and records the mode. A percentage above zero
// scales the video and counts as custom whatever the mode; auto takes the video size, held to half
// the work area; fixed, and custom without a percentage, use the stored size. The stored size also
// serves while no video size is known.
void Popup::ApplyZoom(Zoom mode, int percentage) {
    const ui::HWND window = Window();
    if (!window) return;
    // The maximised style has to go first, because the frame is calculated from the current styles
    // further down.
    if (IsFullScreen()) LeaveFullScreen();
    long width = popup_width.get(), height = popup_height.get();
    const bool saved = mode == Zoom::fixed || (mode == Zoom::custom && percentage <= 0);
    long video_width = 0, video_height = 0;
    if (!saved && VideoSize(&video_width, &video_height) && video_width > 0 && video_height > 0) {
        if (percentage > 0) {
            // Multiplied in 64 bits so that large sizes cannot overflow before the division. 50%
            // of 1280 x 720 gives 640 x 360.
            width = static_cast<long>(int64_t{percentage} * video_width / 100);
            height = static_cast<long>(int64_t{percentage} * video_height / 100);
        } else {
            const ui::RECT work = WorkAreaNear(WindowRect(window));
            int64_t w = video_width, h = video_height;
            // The second test works on the result of the first, so both limits hold and the
            // proportions survive apart from rounding. On a work area of 1920 x 1040 the limits
            // are 960 x 520: a 3840 x 2160 video first becomes 960 x 540, then 924 x 520. A limit
            // of zero, from an empty work area, is skipped.
            const int64_t half_width = (work.right - work.left) / 2,
                          half_height = (work.bottom - work.top) / 2;
            if (w > half_width && half_width > 0) {
                h = h * half_width / w;
                w = half_width;
            }
            if (h > half_height && half_height > 0) {
                w = w * half_height / h;
                h = half_height;
            }
            width = static_cast<long>(w);
            height = static_cast<long>(h);
        }
    }
    // With no usable size from the settings or the video, the window keeps the client size it has.
    if (width < 1 || height < 1) {
        ui::RECT client{};
        ui::GetClientRect(window, &client);
        width = client.right;
        height = client.bottom;
    }
    int32_t cx = popup_center_x.get(), cy = popup_center_y.get();
    // Without a stored position the window grows or shrinks around its present centre.
    if (!PopupHasPosition()) {
        const ui::RECT client = ClientOnScreen(window);
        cx = client.left + (client.right - client.left) / 2;
        cy = client.top + (client.bottom - client.top) / 2;
    }
    // The rectangle first describes the client area. AdjustWindowRectEx then adds the frame around
    // it, so the picture gets exactly the wanted size, and the outer rectangle is the one kept
    // inside the work area.
    ui::RECT r{static_cast<ui::LONG>(cx - width / 2), static_cast<ui::LONG>(cy - height / 2), 0, 0};
    r.right = r.left + width;
    r.bottom = r.top + height;
    ui::AdjustWindowRectEx(&r, Style(window), ui::FALSE, ExStyle(window));
    r = MovedInside(r, WorkAreaNear(r));
    ui::SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    // A new size usually shifts the top-left corner, from which the lock offset is measured.
    // Taking the offset again keeps LockStep from dragging the window back.
    if (popup_lock_relative.get()) {
        SetLocking(false);
        SetLocking(true);
    }
    settings::video_popup_zoom.set(percentage > 0 ? Zoom::custom : mode);
    UpdateZoomMarks();
}

// Translates the border setting into window styles and decides who does the resizing: the system's
// sizing frame where there is one, otherwise the in-place zones of ResizeMessage. With resize set,
// the client size is worked out again for the new frame.
void Popup::ApplyBorder(bool resize) {
    const ui::HWND window = Window();
    if (!window) return;
    ui::DWORD style = Style(window), ex = ExStyle(window);
    switch (settings::video_border.get()) {
    case Border::none:
        ex &= ~kExFrames;
        style &= ~kCaptionAndFrame;
        // Without a frame there is nothing for the system to grab, so all eight zones are switched
        // on.
        m_resize_edges = 255;
        break;
    case Border::frame:
        ex |= kExFrames;
        // The mask also removes the caption and system menu left over from the caption border, so
        // the result is the same whichever border was set before.
        style = (style & ~kCaptionAndMenu) | ui::WS_THICKFRAME;
        m_resize_edges = 0;
        break;
    case Border::caption:
        ex |= kExFrames;
        style |= kCaptionAndFrame;
        m_resize_edges = 0;
        break;
    }
    SetStyles(window, style, ex);
    ui::SetWindowText(window, "Video");
    // Changing the frame keeps the outer rectangle, so the client area would differ by the frame's
    // width without this. A custom size is left alone: ApplyZoom has no percentage for it here and
    // would fall back to the stored size.
    if (resize && settings::video_popup_zoom.get() != Zoom::custom)
        ApplyZoom(settings::video_popup_zoom.get());
}

void Popup::ApplyOnTop() {
    const ui::HWND window = Window();
    if (!window) return;
    const OnTop rule = settings::video_on_top.get();
    // The while-playing rule depends on the graph at this moment, which is why UpdateStatus calls
    // this method again outside full screen.
    const bool top = rule == OnTop::always || (rule == OnTop::while_playing && GraphRunning());
    const ui::HWND after = top ? ui::HWND_TOPMOST : ui::HWND_NOTOPMOST;
    constexpr ui::UINT kKeep = ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOACTIVATE;
    ui::SetWindowPos(window, after, 0, 0, 0, 0, kKeep);
    // The bars above the picture take the same band.
    if (CPopupBarsWindow* bars = Bars()) bars->SetTopmost(top);
}

// Switches between a window owned by the main window and a separate one with its own task-bar
// entry. The pop-up is visible at the end in either case, even if it was hidden before.
void Popup::ApplyOwnership() {
    const ui::HWND window = Window();
    if (!window) return;
    ui::DWORD ex = ExStyle(window);
    if (popup_separate.get()) {
        // Owned by the desktop: no owner, a task-bar entry of its own.
        ui::detail::set_owner(window, nullptr);
        ex |= ui::WS_EX_APPWINDOW;
    } else {
        ui::detail::set_owner(window, m_host->Parent());
        ex &= ~ui::WS_EX_APPWINDOW;
    }
    ui::SetWindowLongPtr(window, ui::GWL_EXSTYLE, static_cast<ui::LONG_PTR>(ex));
    // The task bar takes notice of the changed style when a window is shown, hence the hiding and
    // showing. Visibility is read first: a window that was visible is shown with activation, a
    // hidden one only if the setting asks for activation.
    const bool visible = ui::IsWindowVisible(window) != 0;
    ui::ShowWindow(window, ui::SW_HIDE);
    ui::ShowWindow(window,
                   visible || popup_activate_when_showing.get() ? ui::SW_SHOW : ui::SW_SHOWNOACTIVATE);
}

// Switching off only stops the timer and keeps the offset. Switching on measures it anew, so a
// call with false followed by true means "stay where you are now". With the main window at 100 and
// the pop-up at 900, the horizontal offset is 800.
void Popup::SetLocking(bool on) {
    const ui::HWND window = Window();
    if (!window) return;
    if (!on) {
        ui::KillTimer(window, kLockTimer);
        return;
    }
    const ui::HWND main = m_host->Parent();
    if (main && ui::IsWindow(main)) {
        const ui::RECT own = WindowRect(window), theirs = WindowRect(main);
        popup_offset_x.set(own.left - theirs.left);
        popup_offset_y.set(own.top - theirs.top);
    }
    // Starts at the slow pace; the first step that has to move the pop-up switches to the fast
    // one.
    m_lock_period = kLockPeriodMax;
    ui::SetTimer(window, kLockTimer, m_lock_period);
}

// One tick of the lock timer: puts the pop-up at the main window's corner plus the stored offset,
// then picks the next period, so that it follows closely while the main window moves and costs
// little while it rests.
void Popup::LockStep() {
    const ui::HWND window = Window();
    const ui::HWND main = m_host->Parent();
    if (!window) return;
    bool moved = false;
    // Windows parks a minimised window far outside the screen, so following it would take the
    // pop-up along. While the main window is minimised or hidden, the pop-up stays where it is.
    if (main && ui::IsWindow(main) && !ui::IsIconic(main) && ui::IsWindowVisible(main)) {
        const ui::RECT own = WindowRect(window), theirs = WindowRect(main);
        const int x = theirs.left + popup_offset_x.get(), y = theirs.top + popup_offset_y.get();
        if (own.left != x || own.top != y) {
            ui::SetWindowPos(window, nullptr, x, y, 0, 0,
                             ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
            moved = true;
            // No monitor at all under the window means that the main window's move pushed it out
            // of sight. It is brought back to the nearest work area and the offset is replaced by
            // the new distance, or the next tick would push it out again.
            if (!ui::MonitorFromWindow(window, ui::MONITOR_DEFAULTTONULL)) {
                const ui::RECT now = WindowRect(window);
                const ui::RECT inside = MovedInside(now, WorkAreaNear(now));
                ui::SetWindowPos(window, nullptr, inside.left, inside.top, 0, 0,
                                 ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
                popup_offset_x.set(inside.left - theirs.left);
                popup_offset_y.set(inside.top - theirs.top);
            }
        }
    }
    const unsigned period = moved ? kLockPeriodMoving : std::min(m_lock_period * 2, kLockPeriodMax);
    // SetTimer with the same id replaces the running timer, so it is called only for a changed
    // period. In full screen or with the lock switched off it is not started again, so a late tick
    // cannot revive it.
    if (period != m_lock_period && popup_lock_relative.get() && !IsFullScreen()) {
        m_lock_period = period;
        ui::SetTimer(window, kLockTimer, m_lock_period);
    }
    m_lock_period = period;
}

void Popup::UpdateStatus() {
    // In full screen the user's on-top rule does not apply; a rule of never would take the window
    // out of the topmost band.
    if (!IsFullScreen()) ApplyOnTop();
    Child::UpdateStatus();
}

bool Popup::filter_message(platform::message* message) {
    if (!message || !Window()) return false;
    if (IsFullScreen()) return Child::filter_message(message);
    // Outside full screen the keys of the pop-up's own windows go through
    // its table: the pop-up is a window of its own, not part of a panel.
    ui::MSG msg = ui::to_msg(*message);
    return PreTranslateMessage(msg);
}

// Takes away the full-screen state but sets no size: ApplyZoom, which runs after it or calls it,
// does that. Hence also the false for ApplyBorder; with true, ApplyZoom would be entered again
// from within itself.
void Popup::LeaveFullScreen() {
    const ui::HWND window = Window();
    // The loop's registrations stay while the pop-up exists.
    ui::SetWindowPos(window, ui::HWND_NOTOPMOST, 0, 0, 0, 0,
                     ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOACTIVATE);
    ui::SetWindowLongPtr(window, ui::GWL_STYLE, static_cast<ui::LONG_PTR>(Style(window) & ~ui::WS_MAXIMIZE));
    RefreshBars();
    ApplyOnTop();
    ApplyBorder(false);
}

void Popup::SetFullScreen(bool on) {
    const ui::HWND window = Window();
    if (!window || on == IsFullScreen()) return;
    const uint32_t now = ui::GetTickCount();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to
    // 0x00000010 it gives 32 ms, and the switch is ignored. m_switched lets the very first switch
    // through, when there is no earlier time to compare with.
    if (m_switched && now - m_last_switch < kSwitchGapMs) return;
    service_ptr_t<BaseProgramStuff> stuff;
    // Asks for the window to be cloaked for 50 ms around the switch. The service is optional, and
    // the switch goes on without it.
    if (std_api_try_get(stuff)) stuff->CloakWindow(window, std::chrono::microseconds(50000));
    if (on) {
        Child::SetFullScreen(true);
        // A running lock timer would move the full-screen window to its offset. On the way back
        // ApplyZoom starts the timer again if the lock is on.
        ui::KillTimer(window, kLockTimer);
    } else {
        LeaveFullScreen();
        // The stored size and centre were not touched during full screen, so the window returns to
        // its former middle.
        ApplyZoom(settings::video_popup_zoom.get());
    }
    UpdateZoomMarks();
    UpdateMenuStates();
    // The time was taken when the switch began, and ignored switches do not change it, so a rapid
    // series of requests does not extend the pause.
    m_last_switch = now;
    m_switched = true;
}

// Fits the window to the picture before the family starts showing. In full screen only the marks
// are refreshed, because ApplyZoom would end full screen whenever a new video starts.
void Popup::StartShowing() {
    if (settings::video_popup_zoom.get() == Zoom::auto_) {
        if (IsFullScreen())
            UpdateZoomMarks();
        else
            ApplyZoom(Zoom::auto_);
    }
    Child::StartShowing();
}

void Popup::UpdateZoomMarks() {
    auto& update = TheUiUpdate();
    const Zoom zoom = settings::video_popup_zoom.get();
    // Id 0 lies outside the pair, so neither Auto fit nor Fixed is marked while the size follows
    // neither of them.
    if (IsFullScreen() || zoom == Zoom::custom)
        update.SetRadio(0, kCmdZoomAuto, kCmdZoomFixed, false);
    else
        update.SetRadio(zoom == Zoom::auto_ ? kCmdZoomAuto : kCmdZoomFixed, kCmdZoomAuto, kCmdZoomFixed,
                        false);
}

// Copies the settings into the marks and enabled states of the menu entries. It runs after
// creation, after each of the pop-up's own commands and after a full-screen switch, so a new
// setting with a menu entry needs its line here.
void Popup::UpdateMenuStates() {
    auto& update = TheUiUpdate();
    const OnTop top = settings::video_on_top.get();
    // The last two ids are the ends of the radio group, so the group's command ids have to be
    // consecutive with never first and while playing last. The border group below has the same
    // need.
    update.SetRadio(top == OnTop::never    ? kCmdOnTopNever
                    : top == OnTop::always ? kCmdOnTopAlways
                                           : kCmdOnTopWhilePlaying,
                    kCmdOnTopNever, kCmdOnTopWhilePlaying, false);
    const Border border = settings::video_border.get();
    update.SetRadio(border == Border::caption ? kCmdShowCaption
                    : border == Border::frame ? kCmdShowFrame
                                              : kCmdShowVideoOnly,
                    kCmdShowCaption, kCmdShowVideoOnly, false);
    update.SetCheck(kCmdActivateWhenShowing, popup_activate_when_showing.get(), false);
    update.SetCheck(kCmdLockToMain, popup_lock_relative.get(), false);
    update.SetCheck(kCmdSeparate, popup_separate.get(), false);
    update.SetCheck(kCmdStickToEdge, popup_stick_to_edge.get(), false);
    UpdateZoomMarks();
    const bool windowed = !IsFullScreen();
    // The zoom entries other than Fixed are not in this list and stay usable in full screen;
    // choosing one leaves full screen through ApplyZoom.
    for (ui::UINT id : kWindowedCommands)
        update.Enable(static_cast<ui::WORD>(id), windowed, false);
}

// Changes the setting first and then applies it, since the Apply methods read the settings and
// take no value for them. False for a command that is not the pop-up's own lets ProcessMessage
// pass it on to the family.
bool Popup::OnPopupCommand(ui::UINT command) {
    switch (command) {
    case kCmdZoom50:
    case kCmdZoom100:
    case kCmdZoom200:
        ApplyZoom(Zoom::custom, command == kCmdZoom50 ? 50 : command == kCmdZoom100 ? 100 : 200);
        break;
    case kCmdZoomAuto:
        ApplyZoom(Zoom::auto_);
        break;
    case kCmdZoomFixed:
        ApplyZoom(Zoom::fixed);
        break;
    case kCmdOnTopNever:
    case kCmdOnTopAlways:
    case kCmdOnTopWhilePlaying:
        // The distance from the first id is used directly as the enum value, so the three command
        // ids and the values of OnTop must keep the same order.
        settings::video_on_top.set(static_cast<OnTop>(command - kCmdOnTopNever));
        ApplyOnTop();
        break;
    case kCmdActivateWhenShowing:
        // Has no effect on the open window by itself; the value is read when a pop-up is created
        // or its ownership is applied.
        popup_activate_when_showing.set(!popup_activate_when_showing.get());
        break;
    case kCmdLockToMain:
        popup_lock_relative.set(!popup_lock_relative.get());
        SetLocking(popup_lock_relative.get());
        break;
    case kCmdSeparate:
        popup_separate.set(!popup_separate.get());
        ApplyOwnership();
        break;
    case kCmdStickToEdge:
        // SnapMoving reads the setting at each step of a move, so nothing needs applying here.
        popup_stick_to_edge.set(!popup_stick_to_edge.get());
        break;
    case kCmdShowVideoOnly:
    case kCmdShowFrame:
    case kCmdShowCaption:
        settings::video_border.set(command == kCmdShowVideoOnly ? Border::none
                                   : command == kCmdShowFrame   ? Border::frame
                                                                : Border::caption);
        ApplyBorder(true);
        break;
    default:
        return false;
    }
    UpdateMenuStates();
    return true;
}

// Called with the place reached while the context menu is being built: the zoom submenu goes in
// after the video text entry, the window entries at the end. Any other place adds nothing.
void Popup::ExtendContextMenu(ui::HMENU menu, ui::UINT after) {
    if (after == kCmdVideoText) {
        // Menu 110, the zoom.
        ui::HMENU zoom = ui::CreatePopupMenu();
        ui::AppendMenu(zoom, ui::MF_STRING, kCmdZoom50, "50%");
        ui::AppendMenu(zoom, ui::MF_STRING, kCmdZoom100, "100%");
        ui::AppendMenu(zoom, ui::MF_STRING, kCmdZoom200, "200%");
        ui::AppendMenu(zoom, ui::MF_SEPARATOR, 0, nullptr);
        ui::AppendMenu(zoom, ui::MF_STRING, kCmdZoomAuto, "Auto fit");
        ui::AppendMenu(zoom, ui::MF_STRING, kCmdZoomFixed, "Fixed");
        // A submenu attached this way belongs to its parent menu and is destroyed with it, so it
        // is not destroyed here.
        ui::AppendMenu(menu, ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(zoom), "Zoom");
    } else if (after == kEndOfContextMenu) {
        // Menu 109.
        ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
        ui::HMENU top = ui::CreatePopupMenu();
        ui::AppendMenu(top, ui::MF_STRING, kCmdOnTopNever, "Never");
        ui::AppendMenu(top, ui::MF_STRING, kCmdOnTopAlways, "Always");
        ui::AppendMenu(top, ui::MF_STRING, kCmdOnTopWhilePlaying, "While playing");
        ui::AppendMenu(menu, ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(top), "On top");
        ui::AppendMenu(menu, ui::MF_STRING, kCmdActivateWhenShowing, "Activate when showing");
        ui::AppendMenu(menu, ui::MF_STRING, kCmdLockToMain, "Lock relative to main window");
        ui::AppendMenu(menu, ui::MF_STRING, kCmdSeparate, "Separate with main window");
        ui::AppendMenu(menu, ui::MF_STRING, kCmdStickToEdge, "Stick to screen edge");
        ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
        ui::AppendMenu(menu, ui::MF_STRING, kCmdShowVideoOnly, "Show video only");
        ui::AppendMenu(menu, ui::MF_STRING, kCmdShowFrame, "Show window frame");
        ui::AppendMenu(menu, ui::MF_STRING, kCmdShowCaption, "Show caption");
    }
}

void Popup::OpenHelp() {
    OpenHelpAddress(Window(), PopupHelpAddress());
}

// Corrects the rectangle the system's move loop proposes so that edges near the work area stick to
// it. WM_ENTERSIZEMOVE only arms this and reports false, so the message counts as not handled.
bool Popup::SnapMoving(ui::UINT message, ui::LPARAM lparam) {
    if (message == ui::WM_ENTERSIZEMOVE) {
        m_snap_moving = true;
        return false;
    }
    if (!m_snap_moving || !popup_stick_to_edge.get() || !lparam) return false;
    // The place the loop proposes is where the pointer of this step puts the
    // window. The pointer's position now may be that of a later move still
    // queued: measured from it, a window whose moves lag stays where it was.
    auto* proposed = reinterpret_cast<ui::RECT*>(lparam);
    // The size is kept and written back with the new corner, so snapping shifts the window and
    // cannot stretch it.
    const int w = proposed->right - proposed->left, h = proposed->bottom - proposed->top;
    ui::RECT r = *proposed;
    const ui::RECT work = WorkAreaNear(r);
    // The near edge wins when both are within 16 pixels. On a work area from 0 to 1920 a window
    // 800 wide proposed at 12 goes to 0; proposed at 1110 its right edge would be at 1910, so it
    // goes to 1120. The vertical test below is independent, so a window can stick in a corner.
    if (std::abs(r.left - work.left) <= kSnapDistance)
        r.left = work.left;
    else if (std::abs(r.right - work.right) <= kSnapDistance)
        r.left = work.right - w;
    if (std::abs(r.top - work.top) <= kSnapDistance)
        r.top = work.top;
    else if (std::abs(r.bottom - work.bottom) <= kSnapDistance)
        r.top = work.bottom - h;
    *proposed = ui::RECT{r.left, r.top, r.left + w, r.top + h};
    return true;
}

// Returns the resizing zone under a screen point, or 0 when there is none, when the border leaves
// resizing to the system, or in full screen.
unsigned Popup::HitZones(ui::POINT screen) const {
    const ui::HWND window = Window();
    if (!window || !m_resize_edges || IsFullScreen()) return 0;
    // A point covered by another window, a child window included, is no edge of this one, even if
    // it lies within the rectangle.
    if (ui::WindowFromPoint(screen) != window) return 0;
    const ui::RECT r = WindowRect(window);
    const int zx = m_edge_zone.cx, zy = m_edge_zone.cy;
    // Right and bottom of a window rectangle are exclusive. With a zone of 4 and a window from 100
    // to 500, the left zone covers 100 to 103 and the right one 496 to 499.
    const bool left = screen.x >= r.left && screen.x < r.left + zx;
    const bool right = screen.x < r.right && screen.x >= r.right - zx;
    const bool top = screen.y >= r.top && screen.y < r.top + zy;
    const bool bottom = screen.y < r.bottom && screen.y >= r.bottom - zy;
    unsigned zone = 0;
    // Corners are tested first, because a corner point also meets the tests for its two single
    // edges.
    if (bottom && right)
        zone = kBottomRight;
    else if (top && right)
        zone = kTopRight;
    else if (top && left)
        zone = kTopLeft;
    else if (bottom && left)
        zone = kBottomLeft;
    else if (left)
        zone = kLeft;
    else if (right)
        zone = kRight;
    else if (top)
        zone = kTop;
    else if (bottom)
        zone = kBottom;
    return zone & m_resize_edges;
}

namespace {

// The dragged edges of a zone: left, right, top, bottom.
struct Edges {
    bool left, right, top, bottom;
};

// A corner zone yields two edges, a side zone one; the resizing code then treats each edge by
// itself without telling corners from sides.
Edges EdgesOf(unsigned zone) {
    return Edges{
        (zone & (kLeft | kTopLeft | kBottomLeft)) != 0, (zone & (kRight | kTopRight | kBottomRight)) != 0,
        (zone & (kTop | kTopLeft | kTopRight)) != 0, (zone & (kBottom | kBottomLeft | kBottomRight)) != 0};
}

// Pointer shapes of the zones.
const char* CursorOf(unsigned zone) {
    // Opposite corners share a diagonal arrow. What is left after the corners and the top and
    // bottom edges is left or right alone.
    const Edges e = EdgesOf(zone);
    if ((e.top && e.left) || (e.bottom && e.right)) return ui::IDC_SIZENWSE;
    if ((e.top && e.right) || (e.bottom && e.left)) return ui::IDC_SIZENESW;
    if (e.top || e.bottom) return ui::IDC_SIZENS;
    return ui::IDC_SIZEWE;
}

} // namespace

// Resizes a frameless window by hand. The button press on an edge starts the drag and captures the
// mouse, each move sets a new rectangle, and the loss of the capture ends it. Messages outside a
// zone or a drag return with handled false, so ProcessMessage goes on with them.
ui::LRESULT Popup::ResizeMessage(ui::UINT message, ui::WPARAM, ui::LPARAM lparam, bool& handled) {
    const ui::HWND window = Window();
    handled = false;
    switch (message) {
    case ui::WM_SETCURSOR: {
        // During a drag the pointer can run ahead of the edge or leave the window; taking the
        // message keeps the sizing arrow chosen at the start.
        if (m_resize_drag) {
            handled = true;
            return 1;
        }
        ui::POINT cursor{};
        ui::GetCursorPos(&cursor);
        const unsigned zone = HitZones(cursor);
        if (!zone) {
            // Off the edges the arrow comes back: the class has no cursor
            // that would replace a sizing arrow shown here before.
            if (m_sizing_shape) ui::SetCursor(ui::LoadCursor(nullptr, ui::IDC_ARROW));
            m_sizing_shape = false;
            return 0;
        }
        ui::SetCursor(ui::LoadCursor(nullptr, CursorOf(zone)));
        m_sizing_shape = true;
        handled = true;
        return 1;
    }
    case ui::WM_LBUTTONDOWN: {
        ui::POINT cursor{ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)};
        ui::ClientToScreen(window, &cursor);
        const unsigned zone = HitZones(cursor);
        if (!zone) return 0;
        ui::SetCapture(window);
        // The system's own resizing loop is not running, so its start message is sent by hand.
        // ProcessMessage then stops the lock timer, and the matching WM_EXITSIZEMOVE at the end
        // starts it again.
        ui::SendMessage(window, ui::WM_ENTERSIZEMOVE, 0, 0);
        ui::MINMAXINFO limits{};
        ui::SendMessage(window, ui::WM_GETMINMAXINFO, 0, reinterpret_cast<ui::LPARAM>(&limits));
        // The limits start at zero, so when nobody fills them in, the minimum is 20 pixels each
        // way.
        m_min_width = std::max<int>(20, limits.ptMinTrackSize.x);
        m_min_height = std::max<int>(20, limits.ptMinTrackSize.y);
        m_resize_rect = WindowRect(window);
        const Edges e = EdgesOf(zone);
        // The distance from the dragged edge to the pointer, so that the edge does not jump under
        // it on the first move. Right edge at 500 and press at 498 give -2; with the pointer at
        // 548 the edge goes to 548 + 2 = 550.
        m_resize_offset = ui::POINT{cursor.x - (e.left ? m_resize_rect.left : m_resize_rect.right),
                                    cursor.y - (e.top ? m_resize_rect.top : m_resize_rect.bottom)};
        m_resize_drag = zone;
        m_resize_handled = true;
        handled = true;
        return 0;
    }
    case ui::WM_MOUSEMOVE: {
        if (!m_resize_drag) return 0;
        ui::POINT cursor{ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)};
        ui::ClientToScreen(window, &cursor);
        const Edges e = EdgesOf(m_resize_drag);
        ui::RECT r = m_resize_rect;
        const int x = cursor.x - m_resize_offset.x, y = cursor.y - m_resize_offset.y;
        // Only the dragged edge moves, and it stops at the minimum size, so the opposite edge
        // stays put. With the right edge at 500 and a minimum of 200, the left edge goes no
        // further than 300.
        if (e.left) r.left = std::min<int>(x, r.right - m_min_width);
        if (e.right) r.right = std::max<int>(x, r.left + m_min_width);
        if (e.top) r.top = std::min<int>(y, r.bottom - m_min_height);
        if (e.bottom) r.bottom = std::max<int>(y, r.top + m_min_height);
        // Drags of the right or bottom edge leave the corner alone; SWP_NOMOVE then makes the call
        // a pure resize.
        const bool corner_stays = r.left == m_resize_rect.left && r.top == m_resize_rect.top;
        m_resize_rect = r;
        ui::SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         ui::SWP_NOZORDER | ui::SWP_NOACTIVATE | (corner_stays ? ui::SWP_NOMOVE : 0u));
        ui::RedrawWindow(window, nullptr, nullptr, ui::RDW_INVALIDATE | ui::RDW_ALLCHILDREN | ui::RDW_ERASE);
        handled = true;
        return 0;
    }
    case ui::WM_LBUTTONUP:
        if (!m_resize_drag) return 0;
        // Windows sends WM_CAPTURECHANGED from within this call, and that case ends the drag.
        // Clearing m_resize_drag here beforehand would make it return early and skip
        // WM_EXITSIZEMOVE.
        ui::ReleaseCapture();
        handled = true;
        return 0;
    case ui::WM_CAPTURECHANGED:
        if (!m_resize_drag) return 0;
        // The single end of a drag, reached by releasing the button as well as when another window
        // takes the capture. The state is cleared before the message goes out, so its handlers
        // already find the drag finished.
        m_resize_drag = 0;
        m_resize_handled = false;
        ui::SendMessage(window, ui::WM_EXITSIZEMOVE, 0, 0);
        handled = true;
        return 0;
    default:
        return 0;
    }
}

// Gives the panel its video window unless a living one exists. The panel holds the window only
// weakly. Without a controller the reason is kept for Paint; it is cleared first so that an old
// one does not linger.
void PanelVideoHost::OnCreate(ui::HWND panel) {
    m_panel = panel;
    if (auto window = m_window.lock(); window && ui::IsWindow(window->Window())) return;
    ui::SetWindowText(panel, "Video");
    PopupEnvironment& env = ThePopupEnvironment();
    m_reason.clear();
    if (env.controller && env.controller(&m_reason)) {
        if (env.create_window_for) m_window = env.create_window_for(&m_host);
    }
    Layout();
    ui::InvalidateRect(panel, nullptr, ui::TRUE);
}

// The locked pointer keeps the window object alive until DestroyWindow has returned, even if
// others let go of it while it is being destroyed.
void PanelVideoHost::OnDestroy() {
    if (auto window = m_window.lock(); window && ui::IsWindow(window->Window()))
        ui::DestroyWindow(window->Window());
}

// Fills the panel with the video window, or centres it at the size the window itself proposes when
// the host wants it fitted to the video.
void PanelVideoHost::Layout() {
    auto window = m_window.lock();
    if (!window || !m_panel || !ui::IsWindow(window->Window())) return;
    const ui::HWND video = window->Window();
    // A maximised video window is in full screen, and laying out the panel must not pull it back
    // into it.
    if (Style(video) & ui::WS_MAXIMIZE) return;
    ui::RECT client{};
    ui::GetClientRect(m_panel, &client);
    int left = 0, top = 0, width = client.right, height = client.bottom;
    if (m_host.FitToVideo()) {
        ui::SIZE fitted{client.right, client.bottom};
        // The window receives the panel's size and may change it in place; an answer other than 1
        // leaves the whole panel to the video. In a panel of 800 x 600, a fitted size of 800 x 450
        // gives a top of (600 - 450) / 2 = 75. A proposed size larger than the panel is not used
        // for that direction.
        if (ui::SendMessage(video, WM_VIDEO_FIT_SIZE, 0, reinterpret_cast<ui::LPARAM>(&fitted)) == 1 &&
            (fitted.cx != client.right || fitted.cy != client.bottom)) {
            if (fitted.cx < client.right) {
                left = (client.right - fitted.cx - 1) / 2;
                width = fitted.cx;
            }
            if (fitted.cy < client.bottom) {
                top = (client.bottom - fitted.cy) / 2;
                height = fitted.cy;
            }
        }
    }
    ui::SetWindowPos(video, nullptr, left, top, width, height, ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

// Draws the panel's background and, in the middle, the reason why there is no controller, or a
// general text when no reason is known.
void PanelVideoHost::Paint(ui::HDC dc) {
    if (!m_panel) return;
    ui::RECT client{};
    ui::GetClientRect(m_panel, &client);
    ui::HBRUSH brush = ui::CreateSolidBrush(m_host.BackgroundColour());
    ui::FillRect(dc, &client, brush);
    ui::DeleteObject(brush);
    const std::string text = m_reason.empty() ? "No video frame instance" : m_reason;
    ui::SetTextColor(dc, m_host.TextColour());
    ui::SetBkMode(dc, ui::TRANSPARENT);
    // Vertical centring with word breaks: the text's height first.
    ui::RECT measure = client;
    // DT_CALCRECT only measures and draws nothing. DrawText centres vertically for single lines
    // alone, so the top is worked out here: text 32 high in a panel of 200 starts at 84. Text
    // taller than the panel starts at its top.
    ui::DrawText(dc, text.c_str(), -1, &measure, ui::DT_CENTER | ui::DT_WORDBREAK | ui::DT_CALCRECT);
    const int h = measure.bottom - measure.top;
    ui::RECT place = client;
    place.top = client.top + std::max(0, (client.bottom - client.top - h) / 2);
    ui::DrawText(dc, text.c_str(), -1, &place, ui::DT_CENTER | ui::DT_WORDBREAK);
}

// Only a fitted layout depends on the video's size; otherwise the window fills the panel whatever
// is playing.
void PanelVideoHost::VideoStateChanged() {
    if (m_host.FitToVideo()) Layout();
}

} // namespace zu::video
