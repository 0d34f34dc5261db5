// The placeholder of a video window: what it shows while no picture runs. A
// background colour (or the panel's own background), an optional image (a
// custom file or the album art of the played track, an animated GIF
// running frame by frame) laid out by its size mode and alignment, and a
// title-formatted text. The image is read on a loader thread and handed to
// the window as WM_FRAME_IMAGE; the text follows the player through the
// window's 200 ms refresh (timer 1054).
//
// Threads: the main thread, except LoadImageThread, which only reads a file
// or album art and posts its result.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/core/types.h"
#include "platform/ui/gdi/gdi_types.h"
#include "plugins/video/core/setting_enums.h"
#include "sdk/metadb/metadb_handle.h"

namespace ui::Gdiplus {
class Image;
}
namespace tamberlyne_io {
class abort_callback;
class abort_callback_impl;
} // namespace tamberlyne_io

namespace zu::video {

class FrameCallback;

// Sent to the frame by the loader's main-thread job: lParam is a
// std::vector<uint8_t>* of the image's bytes (the receiver takes it), or
// null to clear the image.
inline constexpr ui::UINT WM_FRAME_IMAGE = 0x8000 + 364; // 33132

// Timers of the frame: the next frame of an animated image, and the
// refresh after play and playlist events.
inline constexpr ui::UINT_PTR kAnimationTimer = 1024;
inline constexpr ui::UINT_PTR kFrameRefreshTimer = 1054;

// The largest image file the placeholder reads.
inline constexpr uint64_t kMaxImageFileSize = 104857600; // 100 MiB

// Draw flags of an image: alignment bits (none: centred both ways), one size
// mode, and two switches.
enum DrawFlag : uint32_t {
    kAlignLeft = 1,
    kAlignTop = 2,
    kAlignRight = 4,
    kAlignBottom = 8,
    kSizeNatural = 16,
    kSizeInside = 32,
    kSizeShrink = 64,
    kSizeOutside = 128,
    kSizeFill = 256,
    kNoAnimation = 0x1000,
    kUseAsLoaded = 0x2000,
};

// The draw flags of the image size and alignment settings.
uint32_t DrawFlagsOf(BgImageSize size, Alignment alignment);
// Where an image of width x height goes inside r under the flags (integer
// arithmetic; may overflow r for kSizeOutside and kSizeNatural).
ui::RECT ImageLayout(const ui::RECT& r, int width, int height, uint32_t flags);
// Frame delays in milliseconds of a GIF's delays in hundredths: each x 10,
// and one under 50 ms becomes 100 ms.
std::vector<int> FrameDelaysMs(const std::vector<ui::LONG>& hundredths);

// The image state of a frame: the current image and its frames. Main thread.
class CAnimatedImpl {
public:
    CAnimatedImpl();
    ~CAnimatedImpl();
    CAnimatedImpl(const CAnimatedImpl&) = delete;
    CAnimatedImpl& operator=(const CAnimatedImpl&) = delete;

    // Sets the image drawn (window repainted); an image with a time
    // dimension of two frames or more animates on timer 1024 unless
    // kNoAnimation. transparency is in percent, clamped to 0..100.
    void SetImage(ui::HWND window, std::shared_ptr<ui::Gdiplus::Image> image, uint32_t flags);
    void SetTransparency(unsigned percent) { m_transparency = percent > 100 ? 100 : percent; }
    void ClearImage(ui::HWND window);
    // Timer 1024: the next frame. True when the timer was this one.
    bool OnTimer(ui::HWND window, ui::UINT_PTR id);
    // Draws the image (its current frame) laid out inside client.
    void Draw(ui::HDC dc, const ui::RECT& client) const;

    const ui::Gdiplus::Image* Image() const { return m_image.get(); }
    uint32_t Flags() const { return m_flags; }
    unsigned Frame() const { return m_frame; }
    unsigned FrameCount() const { return m_frame_count; }
    bool TimeAnimation() const { return m_time_animation; }
    const std::vector<int>& Delays() const { return m_delays; }
    unsigned Transparency() const { return m_transparency; }

private:
    std::shared_ptr<ui::Gdiplus::Image> m_image;
    uint32_t m_flags = 0;
    unsigned m_frame = 0;
    unsigned m_frame_count = 0;
    bool m_time_animation = false;
    std::vector<int> m_delays;
    unsigned m_transparency = 0;
};

// What the placeholder reaches outside itself. The defaults are the
// player's; tests give fakes.
struct PlaceholderEnvironment {
    // The track to display: now playing, else a track of the playlists
    // (focus of the active one first); null when none. Main thread.
    std::function<metadb_handle_ptr()> displayed_track;
    // The text of the script: formatted for the playing track, else for
    // displayed_track; nullopt when neither could be. Main thread.
    std::function<std::optional<std::string>(const std::string& script)> format_text;
    // The image path with the plug-in's path variables expanded.
    std::function<std::string(const std::string& path)> expand_path;
    // Whether a file exists (the ".gif" shortcut). Main thread.
    std::function<bool(const std::string& path)> file_exists;
    // The size of a file, then its first size bytes; throw std::exception
    // when they cannot be read. Loader thread; may block, honours abort.
    std::function<uint64_t(const std::string& path, tamberlyne_io::abort_callback& abort)> file_size;
    std::function<std::vector<uint8_t>(const std::string& path, uint64_t size,
                                       tamberlyne_io::abort_callback& abort)>
        read_file;
    // The front cover of the track; nullopt when it has none; throws
    // std::exception for other failures. Loader thread; may block.
    std::function<std::optional<std::vector<uint8_t>>(const metadb_handle_ptr& track,
                                                      tamberlyne_io::abort_callback& abort)>
        front_cover;
    // Runs fn on the main thread later. Any thread.
    std::function<void(std::function<void()> fn)> post_to_main;
    // Calls on_event for the player's start, new track, stop, pause, edit
    // and dynamic info of the track, and for the playlists' focus change and
    // activation, for as long as the object it gives lives; null when
    // nothing is followed. Main thread.
    std::function<std::shared_ptr<void>(std::function<void()> on_event)> follow_player;

    static PlaceholderEnvironment Defaults();
};

// The placeholder of one frame window: its settings, the loader, the text
// and the two painters. Owned by the frame. Main thread.
class FramePlaceholder {
public:
    explicit FramePlaceholder(FrameCallback* host,
                              PlaceholderEnvironment environment = PlaceholderEnvironment::Defaults());
    ~FramePlaceholder();
    FramePlaceholder(const FramePlaceholder&) = delete;
    FramePlaceholder& operator=(const FramePlaceholder&) = delete;

    // The frame window made (its WM_CREATE): the painter of its kind is
    // chosen (buffered for the pop-up, the legacy one for panels).
    void Attach(ui::HWND window);
    // The placeholder flag: on while no picture shows. Turning it on or off
    // loads the background and updates the text.
    void SetOn(bool on);
    bool On() const { return m_on; }
    // The image, then the text.
    void Refresh();
    void LoadBackground();
    void UpdateText();
    // Starts timer 1054 with 200 ms, so that bursts of events refresh once.
    void ScheduleRefresh();
    // Stops a running loader and waits for it.
    void StopLoader();

    // The frame's messages, before its own: the painter's, timer 1054,
    // WM_FRAME_IMAGE, the animation's timer 1024 and WM_ENABLE, and
    // WM_DESTROY (which stops the loader). True when taken (result set).
    bool ProcessMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result);

    // Paints background, image and text into dc for the client rectangle.
    void Paint(ui::HDC dc, const ui::RECT& client, const ui::RECT& paint);

    const std::string& Text() const { return m_text; }
    CAnimatedImpl& Animated() { return m_image; }
    bool LoaderRunning() const { return m_loader.joinable(); }
    bool Buffered() const { return m_buffered; }

    // The loader: reads the file (from_file) or the track's front cover, then
    // posts a job that sends WM_FRAME_IMAGE to window unless abort was set
    // meanwhile. Failures are logged at debug level.
    static void LoadImageThread(ui::HWND window, std::shared_ptr<tamberlyne_io::abort_callback_impl> abort,
                                std::string path, metadb_handle_ptr track, bool from_file,
                                PlaceholderEnvironment environment);

private:
    void StartLoader(std::string path, metadb_handle_ptr track, bool from_file);
    void OnImage(std::vector<uint8_t>* data);
    void PaintMessage(ui::HDC given);
    void DrawText(ui::HDC dc, const ui::RECT& client);
    ui::HFONT Font();

    FrameCallback* m_host;
    PlaceholderEnvironment m_env;
    ui::HWND m_window = nullptr;
    bool m_on = true;
    bool m_buffered = false;
    std::string m_text;
    CAnimatedImpl m_image;
    std::thread m_loader;
    std::shared_ptr<tamberlyne_io::abort_callback_impl> m_abort;
    ui::HFONT m_font = nullptr;
    std::shared_ptr<void> m_following;
};

} // namespace zu::video
