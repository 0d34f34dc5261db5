// The seek bar of a video window: SeekBarWnd, a small layered pop-up that
// floats over the bottom of the picture and shows the elapsed time, the
// track's length, the playback progress and the byte ranges of the video
// already downloaded. A click on the bar seeks the player; hovering shows
// the time under the mouse in a tool tip. The window's pop-up bars create,
// place, show, fade and destroy it; it follows the player through the play
// callbacks and the video download through the activity registry.
//
// Threads: everything on the main thread (the window's messages, the play
// callbacks and the activity notices all arrive there).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/core/types.h"
#include "platform/ui/gdi/gdi_types.h"
#include "plugins/video/feeds/activity_manager.h"
#include "sdk/metadb/metadb_handle.h"
#include "sdk/playback/play_callback.h"

class playback_control;

namespace zu::video {

class FrameCallback;

// Sent by the bars' host when settings change: the seek bar lays itself out
// again.
inline constexpr ui::UINT WM_SEEKBAR_REFRESH = 0x8000 + 364; // 33132

// What a pop-up bar is told while its host fades it: the opacity from 0
// (clear) to 255. CPopupBarsWindow::OpacityCb is this interface.
class PopupBarOpacity {
public:
    virtual ~PopupBarOpacity() = default;
    virtual void SetOpacity(ui::BYTE alpha) = 0;
};

// The bar's picture: premultiplied 0xAARRGGBB pixels, rows top down without
// padding.
struct SeekBarPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// Everything a paint of the bar reads.
struct SeekBarModel {
    // Window client coordinates.
    ui::RECT left_box{0, 0, 0, 0};
    ui::RECT right_box{0, 0, 0, 0};
    ui::RECT bar{0, 0, 0, 0};
    std::string elapsed_text;
    std::string length_text;
    // Seconds: position, track length L, referenced offset R, full media
    // length J.
    double position = 0;
    double length = 0;
    double offset = 0;
    double full_length = 0;
    // The video's total size K in bytes, and what of it is held.
    std::optional<int64_t> size;
    data::provider::TransferState transfer;
    bool transparent = true;
    ui::COLORREF text_colour = 0xFFFFFF;
    ui::COLORREF background_colour = 0;
};

// The part of the bar a held byte range covers, in pixels of the bar's own
// width w (0 at the bar's left), clipped to [0, w): nullopt when nothing of
// it shows, and always for a length L or full length J of 0 or less (a
// stopped player) or a size K of 0 or less. Any thread.
struct RangeSpan {
    int left = 0;
    int right = 0;
};
std::optional<RangeSpan> MapRange(int64_t start, int64_t range_length, int64_t size, double offset,
                                  double length, double full_length, int bar_width);

// Paints the model into picture (resized to width x height) with font for
// the texts (null: the DC's default). Main thread (the texts are measured
// and drawn through the window layer).
void PaintSeekBar(const SeekBarModel& model, ui::HFONT font, int width, int height, SeekBarPicture& picture);

// What the seek bar reaches outside itself. The defaults are the player's
// and the plug-in's; tests give fakes.
struct SeekBarEnvironment {
    // The player's playback control and play-callback registry; null when
    // there is none.
    std::function<playback_control*()> playback;
    std::function<play_callback_manager*()> play_callbacks;
    // The activity registry.
    std::function<activity::Manager*()> activities;
    // For a new track of length L: its referenced offset R and the full
    // length J of the media it is a part of, both left as they are when the
    // track is not a part of a longer item or its data cannot be read.
    std::function<void(const metadb_handle_ptr& track, double& offset, double& full_length)> track_extent;
    // Shows the picture on the layered window with its per-pixel alpha and
    // the constant alpha; false when it could not.
    std::function<bool(ui::HWND window, const SeekBarPicture& picture, ui::BYTE alpha)> update_layered;

    static SeekBarEnvironment Defaults();
};

class SeekBarWnd final : public PopupBarOpacity, public activity::Callback, public play_callback {
public:
    // The play events and the activity notices the bar follows.
    static constexpr uint32_t kPlayFlags = play_callback_flag_new_track | play_callback_flag_stop |
                                           play_callback_flag_seek | play_callback_flag_time;
    static constexpr uint32_t kActivityMask =
        activity::Video | activity::Added | activity::SizeChanged | activity::TransferChanged;

    // Makes the bar's window for the host: a hidden WS_POPUP owned by owner
    // (the video window) with WS_EX_NOACTIVATE and WS_EX_LAYERED, at the
    // rectangle given (screen coordinates; the height is the bar's own). The
    // window owns the object and deletes it when it is destroyed. Null when
    // the window cannot be made. What the environment throws while the bar
    // sets itself up passes to the caller, the window and the object gone.
    static ui::HWND Create(FrameCallback* host, ui::HWND owner, const ui::RECT& rect,
                           SeekBarEnvironment environment = SeekBarEnvironment::Defaults());
    // The object of a seek bar's window; null for any other window.
    static SeekBarWnd* FromWindow(ui::HWND window);

    // PopupBarOpacity: stores the opacity; in transparent mode the bar is
    // shown again with it, otherwise it becomes the window's layered alpha.
    void SetOpacity(ui::BYTE alpha) override;

    ui::HWND Window() const { return m_window; }
    const SeekBarModel& Model() const { return m_model; }
    // The picture the last paint made.
    const SeekBarPicture& Picture() const { return m_picture; }
    ui::BYTE Opacity() const { return m_opacity; }
    // The time the tool tip shows; -1.0 when none.
    double ShownTime() const { return m_shown_time; }
    // The time under a client point; nullopt outside the bar or without a
    // track length.
    std::optional<double> HitTest(ui::POINT point) const;

    // activity::Callback
    void OnActivity(int64_t id, uint32_t flags) override;

    // play_callback
    void on_playback_starting(int, bool) override {}
    void on_playback_new_track(const metadb_handle_ptr& track) override;
    void on_playback_stop(int reason) override;
    void on_playback_seek(double seconds) override;
    void on_playback_pause(bool) override {}
    void on_playback_edited(const metadb_handle_ptr&) override {}
    void on_playback_dynamic_info(const file_info&) override {}
    void on_playback_dynamic_info_track(const file_info&) override {}
    void on_playback_time(double seconds) override;
    void on_volume_change(float) override {}

private:
    SeekBarWnd(FrameCallback* host, SeekBarEnvironment environment);
    ~SeekBarWnd() override;
    SeekBarWnd(const SeekBarWnd&) = delete;
    SeekBarWnd& operator=(const SeekBarWnd&) = delete;

    static ui::LRESULT WindowProc(ui::HWND window, ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam);
    ui::LRESULT OnMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam);
    ui::LRESULT OnCreate();
    void OnDestroy();
    void Layout();
    void Repaint();
    void Paint(ui::HDC dc);
    void Present(ui::HDC dc);
    void ToParent(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam);
    void OnMouseMove(ui::POINT point);
    void HideTip();

    FrameCallback* m_host;
    SeekBarEnvironment m_env;
    ui::HWND m_window = nullptr;
    ui::HWND m_tooltip = nullptr;
    ui::HFONT m_font = nullptr;
    SeekBarModel m_model;
    SeekBarPicture m_picture;
    // Whether the transparent mode was ever read (the first layout sets the
    // window's style from it).
    bool m_mode_known = false;
    ui::BYTE m_opacity = 0;
    bool m_tip_shown = false;
    double m_shown_time = -1.0;
    bool m_tracking = false;
    bool m_play_registered = false;
    bool m_activity_registered = false;
};

} // namespace zu::video
