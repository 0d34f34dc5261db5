// A video window: zu::video::Child. It plays the picture of one item in its
// canvas (control 2001), opens the item's video on the "zu_open_video"
// thread trying the downloaders in criteria order, keeps the graph's clock in
// step with the player's position, and offers the context menu, the
// keyboard accelerators, full screen, mouse hiding and fit-to-video. It
// lives as a child window in a panel of the player's interface (host kinds
// 1 and 2) or as the pop-up (kind 0), and talks back through its host's
// FrameCallback.
//
// Threads: the main thread, except the opening thread, which works only on
// its request and reports with a sent WM_VIDEO_OPEN code 3.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/controls/accelerator.h"
#include "platform/ui/core/types.h"
#include "platform/ui/gdi/gdi_types.h"
#include "plugins/video/input/graph/filters/filter_controls.h"
#include "plugins/video/input/graph/reference_clock.h"
#include "plugins/video/input/player/ds_player_zu.h"
#include "plugins/video/input/video/canvas_window.h"
#include "plugins/video/input/video/placeholder.h"
#include "plugins/video/input/video/popup_bars.h"
#include "sdk/threads/message_loop.h"

class playback_control;

namespace zu::video {

// Private messages of the window family.
inline constexpr ui::UINT kParentMenuMessage = 0x8000 + 361; // 33129, sent to the panel
inline constexpr ui::UINT WM_VIDEO_OPEN = 0x8000 + 362;      // 33130
inline constexpr ui::UINT WM_VIDEO_FIT_SIZE = 0x8000 + 363;  // 33131

// Commands of menu 107, the accelerators and the popups.
enum Command : ui::UINT {
    kCmdCancel = 2,
    kCmdFitToVideo = 32886,
    kCmdVideoText = 32900,
    kCmdStopVideo = 32906,
    kCmdFullScreen = 32907,
    kCmdPlayPause = 32908,
    kCmdStop = 32909,
    kCmdVolumeUp = 32910,
    kCmdVolumeDown = 32911,
    kCmdVolumeMute = 32912,
    kCmdSyncVideo = 32921,
    kCmdSyncPlayback = 32922,
    kCmdConfigure = 32925,
    kCmdSubtitleFirst = 32981,
    kCmdSubtitleLast = 33200,
    kCmdAutoplay = 33208,
    kCmdFrameText = 33209,
    kCmdSourceFirst = 33301,
    kCmdSourceLast = 33600,
};

// Fills the "Subtitles" popup from the subtitle slot's stream choice:
// streams 1 to count - 3 (commands 32981 on), the enabled one checked, a
// separator before the last of them, then "Configure" (enabled when
// configurable). Without lyrics the first stream is disabled, and when
// only two are listed the second and "Configure" too; true then: the whole
// popup is to be greyed.
bool FillSubtitlesPopup(ui::HMENU popup, graph::filters::IAMStreamSelect& streams, bool lyrics, bool configurable);

// The window's host. Main thread.
class FrameCallback {
public:
    virtual ~FrameCallback() = default;
    // 0 the pop-up, 1 a panel of the outside UI host, 2 a panel of the
    // default UI.
    virtual int Kind() = 0;
    virtual ui::HWND Parent() = 0;
    virtual bool Autoplay() = 0;
    virtual void SetAutoplay(bool on) = 0;
    virtual bool FitToVideo() = 0;
    virtual void SetFitToVideo(bool on) = 0;
    virtual bool PaintParentBackground(ui::HDC dc, const ui::RECT& client, const ui::RECT& paint) = 0;
    virtual void VideoStateChanged() = 0;
    virtual ui::COLORREF TextColour() = 0;
    virtual ui::COLORREF BackgroundColour() = 0;
};

// What a window reaches outside itself. The defaults are the player's and
// the plug-in's; tests give fakes.
struct ChildEnvironment {
    // The player's playback control; null when there is none.
    std::function<playback_control*()> playback;
    // The controller's reference time: (position + video offset) x 10^7.
    std::function<int64_t()> reference_time;
    // The controller's window count (SyncPlayback needs one) and its notice
    // that a window is gone.
    std::function<int()> window_count;
    std::function<void(class Child*)> window_removed;
    // zu::video::Stats: "video_playback_state", "video_file_stats".
    std::function<void(const std::string& key, const std::string& text)> set_stat;
    // zu::video::DisplayPower: whether this window plays.
    std::function<void(class Child*, bool playing)> display_power;
    // A new player chain on the canvas.
    std::function<std::shared_ptr<DsPlayerZu>(std::weak_ptr<graph::DsFrameMessageMap> canvas)> make_player;
    // The media chosen by the quality criteria, in place (none left: no
    // match); the display order of the "Source" menu; the downloaders to try.
    std::function<void(sa::MediaList& media)> select_quality;
    std::function<void(sa::MediaList& media)> view_order;
    std::function<std::vector<provider::Video>(const sa::Media& media)> downloaders;
    // The media's description: short (entries) or full (file stats).
    std::function<std::string(const sa::Media& media, bool full, const std::string& separator)> describe;
    // Whether the subtitle renderer's outside program is usable ("Subtitles").
    std::function<bool()> subtitles_usable;
    // Follows the player's pause and resume: on_pause hears each, on the
    // main thread, while the returned holder lives; null when the player's
    // events cannot be followed.
    std::function<std::shared_ptr<void>(std::function<void(bool paused)> on_pause)> follow_pause;
    // What the placeholder and the pop-up bars reach.
    PlaceholderEnvironment placeholder = PlaceholderEnvironment::Defaults();
    PopupBarsEnvironment bars = PopupBarsEnvironment::Defaults();

    static ChildEnvironment Defaults();
};

// "%d:%02d:%02d.%03d" from an hour on, "%d:%02d.%03d" from a minute on,
// else "%d.%03d"; the milliseconds rounded.
std::string ElapsedText(double seconds);
// The given size fitted to the native picture's aspect: the height shrinks
// (rounded up) for a wider picture, else the width. False, size unchanged,
// when any of the four is 0.
bool FitSize(long native_width, long native_height, ui::SIZE& size);
// The URL as downloader kind gets it: kind 2 of a local item loses a leading
// "file://" (any letter case). nullopt when a file URL is not allowed: the
// item is not local.
std::optional<std::string> UrlForDownloader(const std::string& url, provider::Video kind, bool item_is_local);

// The controller's reference time of a position and a video offset, both in
// seconds: (position + offset) x 10^7, truncated.
int64_t ReferenceTimeOf(double position, double offset);

class Child : public graph::DsGraphListener, public message_filter, public std::enable_shared_from_this<Child> {
public:
    Child(FrameCallback* host, history::Item item, ChildEnvironment environment = ChildEnvironment::Defaults());
    ~Child() override;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Makes the window: a child of the host's parent for a panel, a pop-up
    // for kind 0. Null when it cannot be made.
    ui::HWND Create(const ui::RECT& rect);
    ui::HWND Window() const { return m_window; }
    ui::HWND Canvas() const { return m_canvas_window; }
    const std::shared_ptr<CCanvasWnd>& CanvasMap() const { return m_canvas; }

    // The window's keyboard handling (its accelerator table) for a message
    // of the window or a window inside it; true when it was taken.
    bool PreTranslateMessage(ui::MSG& message);

    // message_filter: in full screen, the keys of the active window go
    // through the accelerator table.
    bool filter_message(platform::message* message) override;

    // The placeholder and the pop-up bars; null before Create.
    FramePlaceholder* Placeholder() const { return m_look.get(); }
    CPopupBarsWindow* Bars() const { return m_bars.get(); }
    // The seek bar on or off by its setting and the window's state, then the
    // placeholder's image and text.
    void RefreshBars();

    bool IsFullScreen() const;
    virtual void SetFullScreen(bool on);
    bool PointerVisible() const { return m_pointer_visible; }

    // The text of an entry of menu 107 ("" when it has none).
    std::string EntryText(ui::UINT id) const;

    // Opening (main thread).
    void SetItem(const history::Item& item);
    bool StopVideo();
    void ChooseMedia();
    void SelectSource(ui::UINT command);
    virtual void UpdateStatus();
    std::shared_ptr<DsPlayerZu> GetPlayer();
    // 0 stopped or no graph, 1 paused, 2 running.
    int GraphState();
    bool Opening() const { return m_opening; }
    bool OpenThreadRunning() const { return m_thread.joinable(); }
    const std::shared_ptr<sa::Media>& ChosenMedia() const { return m_chosen; }
    ui::UINT SourceChoice() const { return m_source_choice; }
    const history::Item& Item() const { return m_item; }
    // The "Source" popup's entries: command and text, in order.
    std::vector<std::pair<ui::UINT, std::string>> SourceEntries() const;

    // Synchronisation (main thread).
    virtual void StartShowing();
    void SyncVideo();
    void SyncPlayback();
    void OnPlaybackPause(bool paused);
    // The player's position moved to seconds (the controller's seek job).
    void OnPlayerSeek(int64_t reference);
    graph::GraphReferenceClock* Clock() const { return m_clock.Get(); }

    // DsGraphListener
    void OnGraphEvent(long code, graph::LONG_PTR param1, graph::LONG_PTR param2) override;

    // "[video@0x…] "
    std::string Prefix() const;

protected:
    virtual ui::LRESULT ProcessMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam, bool& handled);
    // A derived window's entries of the context menu: called after each
    // entry of menu 107 with its command, and once more at the end with
    // kEndOfContextMenu.
    static constexpr ui::UINT kEndOfContextMenu = ~0u;
    virtual void ExtendContextMenu(ui::HMENU, ui::UINT /*after*/) {}
    // Full screen's registrations with the player's message loop.
    void RegisterKeyboard(bool on);

private:
    struct OpenRequest;
    struct MenuEntry {
        ui::UINT id;
        std::string text;
        bool disabled;
    };
    static ui::LRESULT WindowProc(ui::HWND window, ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam);
    ui::LRESULT OnCreate();
    void OnDestroy();
    void OnSize(ui::WPARAM kind, int width, int height);
    bool OnClose();
    void OnCommand(ui::UINT command);
    void OnContextMenu(int x, int y);
    ui::HMENU BuildContextMenu();
    ui::HMENU BuildSubtitlesPopup(bool* greyed);
    // Loads the subtitle source's track of the command, then has the
    // subtitle slot's filter show it.
    void SelectSubtitle(ui::UINT command);
    void MouseMove(int x, int y);
    void OnTimer(ui::UINT_PTR id);
    // The trace line of a reading of the player's position, with the
    // monotonic time it was taken at.
    static void TraceReference(int64_t reference);
    void SetEntry(ui::UINT id, std::string text);
    void PlayPause();
    void OnOpenMessage(ui::WPARAM code, ui::LPARAM request);
    void StartOpen();
    void ReleasePicture();
    void ShowOpenProgress();
    static void OpenVideoThread(OpenRequest* request);
    void SetStat(const char* key, const std::string& text);
    playback_control* Playback();
    // The placeholder flag; a change refreshes bars, image and text.
    void SetPlaceholder(bool on);

    FrameCallback* m_host;
    ChildEnvironment m_env;
    ui::HWND m_window = nullptr;
    ui::HWND m_canvas_window = nullptr;
    std::shared_ptr<CCanvasWnd> m_canvas = std::make_shared<CCanvasWnd>();
    ui::HACCEL m_accelerators = nullptr;
    std::vector<MenuEntry> m_menu;
    bool m_placeholder = true;
    std::unique_ptr<FramePlaceholder> m_look;
    std::unique_ptr<CPopupBarsWindow> m_bars;
    // The player's pause events, followed while the window exists.
    std::shared_ptr<void> m_pause_events;

    // Mouse hiding.
    ui::POINT m_anchor{INT32_MIN, INT32_MIN};
    bool m_pointer_visible = true;
    bool m_tracking = false;
    bool m_menu_open = false;
    bool m_keyboard_registered = false;

    // Opening.
    history::Item m_item;
    history::Item m_replaced;
    bool m_handover_posted = false;
    std::shared_ptr<sa::Media> m_chosen;
    ui::UINT m_source_choice = 0;
    std::vector<std::pair<ui::UINT, std::shared_ptr<sa::Media>>> m_sources;
    std::vector<std::pair<ui::UINT, std::string>> m_source_texts;
    std::shared_ptr<DsPlayerZu> m_player;
    std::shared_ptr<DsOpenProgress> m_progress = std::make_shared<DsOpenProgress>();
    std::shared_ptr<graph::DsStartCancel> m_cancel = std::make_shared<graph::DsStartCancel>();
    std::thread m_thread;
    std::shared_ptr<std::atomic<bool>> m_thread_done;
    int m_pending = 0;
    bool m_opening = false;
    bool m_close_pending = false;

    // Synchronisation.
    graph::ComPtr<graph::GraphReferenceClock> m_clock;
    bool m_sync_after_pause = false;
};

} // namespace zu::video
