// The pop-up bars of a video window: small layered windows along its edges
// (the seek bar at the bottom) that fade in when the mouse moves over the
// window and fade out three seconds after it rests. CPopupBarsWindow
// subclasses the frame window to see its mouse, move, size and timer
// messages (timers 1026 fade start, 1027 fade step, 1039 hide).
//
// Threads: the main thread.
#pragma once

#include <functional>
#include <vector>

#include "platform/ui/core/types.h"
#include "plugins/video/input/video/seek_bar.h"

namespace zu::video {

class FrameCallback;

inline constexpr ui::UINT_PTR kBarsFadeStartTimer = 1026;
inline constexpr ui::UINT_PTR kBarsFadeStepTimer = 1027;
inline constexpr ui::UINT_PTR kBarsHideTimer = 1039;

// What the bars reach outside themselves. The defaults make the plug-in's
// seek bar; tests give fakes.
struct PopupBarsEnvironment {
    // A new seek bar for the host, owned by the frame, placed at rect
    // (screen coordinates; its height is the bar's own); null when it
    // cannot be made.
    std::function<ui::HWND(FrameCallback* host, ui::HWND frame, const ui::RECT& rect)> make_seek_bar;
    // The opacity callback of a bar window; null when it has none (its
    // layered alpha is set instead).
    std::function<PopupBarOpacity*(ui::HWND bar)> opacity_of;

    static PopupBarsEnvironment Defaults();
};

class CPopupBarsWindow {
public:
    using OpacityCb = PopupBarOpacity;
    // The kinds and edges of a bar.
    static constexpr int kSeekBar = 1;
    static constexpr int kEdgeTop = 16, kEdgeLeft = 32, kEdgeBottom = 64, kEdgeRight = 128;
    struct Bar {
        int kind = kSeekBar;
        int edge = kEdgeBottom;
        ui::HWND window = nullptr;
        OpacityCb* opacity = nullptr;
        ui::RECT strip{0, 0, 0, 0}; // frame client coordinates, from the last layout
    };

    explicit CPopupBarsWindow(FrameCallback* host,
                              PopupBarsEnvironment environment = PopupBarsEnvironment::Defaults());
    ~CPopupBarsWindow();
    CPopupBarsWindow(const CPopupBarsWindow&) = delete;
    CPopupBarsWindow& operator=(const CPopupBarsWindow&) = delete;

    // Subclasses the frame window.
    void Attach(ui::HWND frame);
    // The seek bar's part of a refresh: "video.popup.seekbar.show" 0, or a
    // panel window out of full screen, removes it and disables the bars;
    // otherwise it is told to refresh or made, and the bars are laid out.
    void Refresh(bool panel, bool full_screen);
    // Destroys the seek bar and drops it from the bars.
    void RemoveSeekBar();
    // Moves each bar to its strip along its edge of the client area.
    void Layout();
    // In full screen the bars stand in the topmost band with the window.
    void SetTopmost(bool on);

    ui::BYTE Opacity() const { return m_opacity; }
    bool Enabled() const { return m_enabled; }
    bool Visible() const { return m_visible; }
    bool FadingIn() const { return m_fade_in; }
    bool OverBarMode() const { return m_over_bar; }
    bool HideArmed() const { return m_hide_armed; }
    const std::vector<Bar>& Bars() const { return m_bars; }
    ui::HWND SeekBar() const;

private:
    static ui::LRESULT SubclassProc(ui::HWND window, ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam,
                                    ui::UINT_PTR id, ui::DWORD_PTR data);
    void OnMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam, bool& handled);
    void Disable();
    void ShowBars();
    void StartFadeOut();
    void ArmHide();
    void DisarmHide();
    void SetBarsOpacity();
    bool CursorOverBar() const;
    bool OverStrip(ui::POINT client) const;

    FrameCallback* m_host;
    PopupBarsEnvironment m_env;
    ui::HWND m_frame = nullptr;
    ui::BYTE m_opacity = 0;
    bool m_fade_in = false;
    std::vector<Bar> m_bars;
    ui::POINT m_last{INT32_MIN, INT32_MIN};
    bool m_enabled = false;
    bool m_visible = false;
    bool m_tracking = false;
    bool m_hide_armed = false;
    bool m_over_bar = false;
};

} // namespace zu::video
