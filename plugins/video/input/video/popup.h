// The pop-up video window and the hosts of video windows.
//
// zu::video::Popup is the video window (zu::video::Child, host kind 0) as a
// free-standing top-level window: a client size chosen by its zoom, a frame
// chosen by its border, a stay-on-top rule, a remembered centre and size,
// snapping to the work area's edges while moved, resizing by its edges
// without a frame, following the main window at a fixed offset, and the
// zoom and window commands in its context menu. zu::video::ShowPopup opens
// it through the controller with the one PopupVideoFrameCallback host.
// PanelVideoHost carries what the two panel kinds do with their video
// window: create it through the controller, lay it out, paint the reason
// when there is none.
//
// Threads: everything here belongs to the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/core/types.h"
#include "plugins/video/core/setting_enums.h"
#include "plugins/video/input/video/video_child.h"

namespace zu::video {

// Commands of menus 109 and 110.
enum PopupCommand : ui::UINT {
    kCmdZoom50 = 32901,
    kCmdZoom100 = 32902,
    kCmdZoom200 = 32903,
    kCmdZoomAuto = 32904,
    kCmdZoomFixed = 32905,
    kCmdOnTopNever = 32913,
    kCmdOnTopAlways = 32914,
    kCmdOnTopWhilePlaying = 32915,
    kCmdStickToEdge = 32916,
    kCmdSeparate = 32917,
    kCmdShowCaption = 32918,
    kCmdShowFrame = 32919,
    kCmdShowVideoOnly = 32920,
    kCmdActivateWhenShowing = 32923,
    kCmdLockToMain = 32924,
};

// The lock timer: it follows the main window while locking is on.
inline constexpr ui::UINT_PTR kLockTimer = 1048;

// The maker's help page for video.
std::string PopupHelpAddress();
// Hands an http or https address to the player's web_address_opener once;
// any other address (or none) opens nothing and logs why. Main thread.
void OpenHelpAddress(ui::HWND parent, const std::string& address);

// What ShowPopup and the panels reach of the controller, and the status
// field they set. The controller fills the first two when it starts;
// until then there is no controller (reason empty).
struct PopupEnvironment {
    // Whether a controller exists; when none, the reason text is written
    // to reason (when it is not null).
    std::function<bool(std::string* reason)> controller;
    // The controller's CreateWindowFor: a new window for the host, or null
    // (a second pop-up, say).
    std::function<std::shared_ptr<Child>(FrameCallback* host)> create_window_for;
    // zu::video::Stats' fields ("video_popup_status").
    std::function<void(const std::string& key, const std::string& text)> set_stat;
};
PopupEnvironment& ThePopupEnvironment();

// Opens the pop-up: nothing in quiet mode; without a controller its reason
// in a message titled "Information"; else a window for the pop-up host, and
// "video_popup_status" "visible" when one was made. restoring: the start-up
// restore, which does not take the focus.
void ShowPopup(bool restoring);

// The pop-up's host: kind 0, the player's main window as parent, the
// "video.popup.autoplay" setting, no fit to video, the pop-up's colours.
class PopupVideoFrameCallback : public FrameCallback {
public:
    static PopupVideoFrameCallback& Instance();
    int Kind() override { return 0; }
    ui::HWND Parent() override;
    bool Autoplay() override;
    void SetAutoplay(bool on) override;
    bool FitToVideo() override { return false; }
    void SetFitToVideo(bool) override {}
    bool PaintParentBackground(ui::HDC, const ui::RECT&, const ui::RECT&) override { return false; }
    void VideoStateChanged() override {}
    ui::COLORREF TextColour() override;
    ui::COLORREF BackgroundColour() override;
};

// Set between the pop-up's WM_CREATE and its WM_DESTROY: the toggle command
// closes it then instead of opening one.
bool PopupWindowExists();

class Popup : public Child {
public:
    // Clears the pop-up-closed flag. The window comes with Create (the
    // family's), owned by the host's parent.
    Popup(FrameCallback* host, history::Item item,
          ChildEnvironment environment = ChildEnvironment::Defaults());
    ~Popup() override;

    // Re-applies the on-top rule (outside full screen), then the family's.
    void UpdateStatus() override;
    // Ignored within 100 ms of the last switch. Leaving comes back to the
    // border, on-top rule and zoom of the pop-up.
    void SetFullScreen(bool on) override;
    // The video's size is known: an "auto" window sizes by it.
    void StartShowing() override;
    // message_filter: the keys of the pop-up's windows go through its
    // accelerator table (in full screen, those of the active window).
    bool filter_message(platform::message* message) override;

    // Sizes the client area by the mode ("custom" with percentage > 0: that
    // percentage of the video) around the stored centre, inside the work
    // area; the zoom setting becomes the mode.
    void ApplyZoom(Zoom mode, int percentage = 0);
    // The frame styles of the border setting, the title "Video"; with
    // resize, then sized by the zoom unless it is "custom".
    void ApplyBorder(bool resize);
    // Topmost, with its bars, when the rule says so: "always", or
    // "while_playing" while the graph runs.
    void ApplyOnTop();
    // Owned by the main window, or by the desktop with a task-bar entry of
    // its own ("separate"); hidden and shown again.
    void ApplyOwnership();
    // On: the offset to the main window is taken and the lock timer starts
    // at 500 ms. Off: the timer stops.
    void SetLocking(bool on);
    // One tick of the lock timer.
    void LockStep();
    unsigned LockPeriod() const { return m_lock_period; }
    // The enabled in-place resizing edges: 255 with border "none", else 0.
    unsigned ResizeEdges() const { return m_resize_edges; }

protected:
    ui::LRESULT ProcessMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam,
                               bool& handled) override;
    void ExtendContextMenu(ui::HMENU menu, ui::UINT after) override;
    // The native video size of the window's graph; false without a graph
    // or a picture. Whether the graph runs (state 2).
    virtual bool VideoSize(long* width, long* height);
    virtual bool GraphRunning();

private:
    void OnPopupCreate();
    void OnPopupDestroy();
    bool OnPopupCommand(ui::UINT command);
    void UpdateMenuStates();
    void UpdateZoomMarks();
    void StoreCentre();
    void CentreOverOwner();
    // Full screen's styles undone, without the gap check or a new size.
    void LeaveFullScreen();
    void OpenHelp();
    // Edge snapping.
    bool SnapMoving(ui::UINT message, ui::LPARAM lparam);
    // In-place resizing.
    unsigned HitZones(ui::POINT screen) const;
    ui::LRESULT ResizeMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam, bool& handled);

    FrameCallback* m_host;
    // Snapping: moving, and the cursor's offset from the top-left corner.
    bool m_snap_moving = false;
    // In-place resizing.
    bool m_resize_handled = false;
    unsigned m_resize_drag = 0;
    int m_min_width = 20, m_min_height = 20;
    ui::POINT m_resize_offset{0, 0};
    ui::RECT m_resize_rect{0, 0, 0, 0};
    ui::SIZE m_edge_zone{4, 4};
    unsigned m_resize_edges = 0;
    // A sizing arrow is shown.
    bool m_sizing_shape = false;
    // True until WM_CREATE ends, and again from WM_DESTROY on.
    bool m_creating = true;
    unsigned m_lock_period = 500;
    uint32_t m_last_switch = 0;
    bool m_switched = false;
};

// What a panel (the outside UI host's or the default UI's) does with its
// video window. The panel is the FrameCallback; this keeps its window.
class PanelVideoHost {
public:
    explicit PanelVideoHost(FrameCallback& host) : m_host(host) {}
    // The panel's window is made: its title "Video", then a video window
    // through the controller (or the reason kept), laid out.
    void OnCreate(ui::HWND panel);
    // The panel goes: its video window too.
    void OnDestroy();
    // The video window fills the client area, or with fit to video the
    // fitted size centred in it.
    void Layout();
    // Without a video window: the background colour and the reason (or
    // "No video frame instance") centred in the text colour.
    void Paint(ui::HDC dc);
    // Fit to video changed: laid out again.
    void FitToVideoChanged() { Layout(); }
    // The video-state notice: laid out again while fit to video is on.
    void VideoStateChanged();
    std::shared_ptr<Child> Window() const { return m_window.lock(); }
    const std::string& Reason() const { return m_reason; }

private:
    FrameCallback& m_host;
    ui::HWND m_panel = nullptr;
    std::weak_ptr<Child> m_window;
    std::string m_reason;
};

} // namespace zu::video
