// The placeholder of a video window: image layout and animation, the
// background loader, the text and the two painters.
#include "plugins/video/input/video/placeholder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <codecvt>
#include <filesystem>
#include <locale>
#include <stdexcept>
#include <system_error>

#include "foundation/zcl/containers/bit_array.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdiplus.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/theme/theme.h"
#include "plugins/video/core/titleformat_track.h"
#include "plugins/video/core/files.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/input/video/video_child.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/playback/play_callback.h"
#include "sdk/playback/playback_control.h"
#include "sdk/playlist/playlist.h"
#include "sdk/service/abort_callback.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/ui/album_art.h"
#include "sdk/ui/album_art_manager.h"

namespace zu::video {

namespace {

using util::log::Logger;
using util::log::Severity;
namespace gp = ui::Gdiplus;

// The length check keeps size() - 4 from wrapping around. Case does not matter: "A.GIF" counts,
// "gif" does not.
bool EndsWithGif(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".gif";
}

// For blank text first ends at end() and last at begin(), so the comparison fails and the result
// is empty instead of a reversed range. "  a b " gives "a b".
std::string Trim(const std::string& text) {
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    auto first = std::find_if_not(text.begin(), text.end(), blank);
    auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    return first < last ? std::string(first, last) : std::string();
}

std::string TooLarge(uint64_t size) {
    return "file is too large (" + std::to_string(size) + " bytes)";
}

void LogLoadFailure(const std::string& reason) {
    Logger(Severity::debug) << "could not load album art: " << reason;
}

// The decoded image of the bytes; null (and logged) when they are no
// picture the layer reads.
std::shared_ptr<gp::Image> Decode(const std::vector<uint8_t>& bytes) {
    std::shared_ptr<gp::Image> image(gp::Image::FromBytes(bytes.data(), bytes.size()));
    // FromBytes reports bad data through the image's status, so the object has to be asked before
    // it is used.
    if (image->GetLastStatus() == gp::Ok) return image;
    LogLoadFailure("the image cannot be decoded (status " + std::to_string(image->GetLastStatus()) + ")");
    return nullptr;
}

// Presents one track as the list the album art manager expects. It keeps a handle of its own, so
// the caller's may go away; the index is ignored because there is just item 0.
class OneTrack final : public zcl::list_base_const_t<metadb_handle_ptr> {
public:
    explicit OneTrack(const metadb_handle_ptr& track) : m_track(track) {}
    std::size_t get_count() const override { return 1; }
    void get_item(metadb_handle_ptr& out, std::size_t) const override { out = m_track; }

private:
    metadb_handle_ptr m_track;
};

// The matching one-entry list of wanted picture kinds: the front cover.
class FrontCover final : public zcl::list_base_const_t<GUID> {
public:
    std::size_t get_count() const override { return 1; }
    void get_item(GUID& out, std::size_t) const override { out = album_art_ids::cover_front; }
};

// Finds the track the placeholder speaks for: the one playing now, else the focused item of the
// active playlist, else that of the first other playlist with items. If playlist 1 is active but
// empty, 0 is empty and 2 has five items without a focus, the result is item 0 of playlist 2. The
// handle is invalid when there is nothing to show.
metadb_handle_ptr PickDisplayedTrack() {
    metadb_handle_ptr track;
    service_ptr_t<playback_control> playback;
    if (std_api_try_get(playback) && playback->get_now_playing(track)) return track;
    service_ptr_t<playlist_manager> playlists;
    if (!std_api_try_get(playlists)) return {};
    const std::size_t count = playlists->get_playlist_count();
    const std::size_t active = playlists->get_active_playlist();
    auto first_of = [&](std::size_t playlist) -> bool {
        const std::size_t items = playlists->playlist_get_item_count(playlist);
        if (items == 0) return false;
        std::size_t focus = playlists->playlist_get_focus_item(playlist);
        // A playlist without a focused item reports an index outside its range; its first item
        // stands in.
        if (focus >= items) focus = 0;
        struct take final : playlist_enum_callback {
            metadb_handle_ptr& out;
            explicit take(metadb_handle_ptr& o) : out(o) {}
            bool on_item(std::size_t, const metadb_handle_ptr& handle, bool) override {
                out = handle;
                // One item is enough, so the enumeration stops here.
                return false;
            }
        } one(track);
        playlists->playlist_enum_items(playlist, one, zcl::bit_array_one(focus));
        return track.is_valid();
    };
    // The comparison with count also covers the case of no active playlist, whose index is no
    // valid one.
    if (active < count && first_of(active)) return track;
    for (std::size_t p = 0; p < count; ++p)
        if (p != active && first_of(p)) return track;
    return {};
}

// The player's and the playlists' events that change what the placeholder
// shows.
class PlayerEvents final : public play_callback_impl_base, public playlist_callback_impl_base {
public:
    // The two masks name the same events as the overrides below; keep both in step when an event
    // is added or dropped.
    static constexpr uint32_t kPlayFlags = play_callback_flag_starting | play_callback_flag_new_track |
                                           play_callback_flag_stop | play_callback_flag_pause |
                                           play_callback_flag_edited | play_callback_flag_dynamic_info_track;
    static constexpr uint32_t kPlaylistFlags =
        playlist_flag_item_focus_change | playlist_flag_playlist_activate;

    explicit PlayerEvents(std::function<void()> on_event)
        : play_callback_impl_base(kPlayFlags), playlist_callback_impl_base(kPlaylistFlags),
          m_on_event(std::move(on_event)) {}
    ~PlayerEvents() override = default;

    // Each event leads to the same callback without its arguments, since the placeholder looks up
    // the current track afresh at every refresh.
    void on_playback_starting(int, bool) override { m_on_event(); }
    void on_playback_new_track(const metadb_handle_ptr&) override { m_on_event(); }
    void on_playback_stop(int) override { m_on_event(); }
    void on_playback_pause(bool) override { m_on_event(); }
    void on_playback_edited(const metadb_handle_ptr&) override { m_on_event(); }
    void on_playback_dynamic_info_track(const file_info&) override { m_on_event(); }
    void on_item_focus_change(std::size_t, std::size_t, std::size_t) override { m_on_event(); }
    void on_playlist_activate(std::size_t, std::size_t) override { m_on_event(); }

private:
    std::function<void()> m_on_event;
};

// Builds the font from the setting; the caller owns the handle and has to delete it.
ui::HFONT MakeTextFont() {
    const settings::LogFont f = settings::fallback_text_font.get();
    ui::LOGFONT lf;
    std::string face;
    for (char16_t c : f.face_name) {
        // The name is a fixed array, which ends at its first zero or, when full, at its last
        // element.
        if (!c) break;
        // Font names of the desktop are ASCII; anything else stays out.
        if (c < 0x80) face += static_cast<char>(c);
    }
    if (f.height == 0 && face.empty()) {
        // No font chosen yet: the desktop's icon-title font, a third larger.
        ui::SystemParametersInfo(ui::SPI_GETICONTITLELOGFONT, sizeof lf, &lf, 0);
        // Works for either sign of the height, as lround rounds halves away from zero: -12 becomes
        // -15.6 and then -16.
        lf.lfHeight = static_cast<ui::LONG>(std::lround(lf.lfHeight * 1.3));
        return ui::CreateFontIndirect(&lf);
    }
    lf.lfHeight = f.height;
    lf.lfWidth = f.width;
    lf.lfEscapement = f.escapement;
    lf.lfOrientation = f.orientation;
    lf.lfWeight = f.weight;
    lf.lfItalic = f.italic;
    lf.lfUnderline = f.underline;
    lf.lfStrikeOut = f.strike_out;
    lf.lfCharSet = f.char_set;
    // Cuts a name that is too long and still ends it with a zero.
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", face.c_str());
    return ui::CreateFontIndirect(&lf);
}

} // namespace

// Translates the two settings into the bits ImageLayout reads: one size bit, plus an alignment bit
// for each axis that is not centred. Alignment::left thus fixes x and leaves y centred, and the
// centre position adds no bit at all.
uint32_t DrawFlagsOf(BgImageSize size, Alignment alignment) {
    uint32_t flags = size == BgImageSize::original ? kSizeNatural
                     : size == BgImageSize::inside ? kSizeInside
                                                   : kSizeOutside;
    switch (alignment) {
    case Alignment::left:
        return flags | kAlignLeft;
    case Alignment::top:
        return flags | kAlignTop;
    case Alignment::right:
        return flags | kAlignRight;
    case Alignment::bottom:
        return flags | kAlignBottom;
    case Alignment::top_left:
        return flags | kAlignLeft | kAlignTop;
    case Alignment::top_right:
        return flags | kAlignTop | kAlignRight;
    case Alignment::bottom_left:
        return flags | kAlignLeft | kAlignBottom;
    case Alignment::bottom_right:
        return flags | kAlignRight | kAlignBottom;
    default:
        return flags;
    }
}

// Places a w by h image in r and returns its rectangle, which may reach beyond r. For a 200x100
// image in a 400x300 area, inside compares 400*100 with 300*200, takes the full width and gives
// 400x200 at (0, 50); outside takes the full height and gives 600x300 at (-100, 0). The size bits
// are tested in the order fill, natural, outside, shrink; with none of these the image is fitted
// inside.
ui::RECT ImageLayout(const ui::RECT& r, int w, int h, uint32_t flags) {
    // Fill stretches to the area, so neither proportions nor alignment matter.
    if (flags & kSizeFill) return r;
    // 64 bits, because the products below can exceed 32 bits for large pictures.
    const int64_t rw = r.right - r.left, rh = r.bottom - r.top;
    int64_t width = w, height = h;
    const auto fit = [&] {
        // Avoids dividing by zero; such an image keeps its given size.
        if (w <= 0 || h <= 0) return;
        // Compares rw / rh with w / h by cross-multiplying, so no fraction is lost. An area wider
        // in shape than the image is limited by its height.
        if (rw * h > rh * w) {
            height = rh;
            width = rh * w / h;
        } else {
            width = rw;
            height = rw * h / w;
        }
    };
    if (flags & kSizeNatural) {
    } else if (flags & kSizeOutside) {
        if (w > 0 && h > 0) {
            // The opposite test to the one in fit: the side that would leave a gap is now the one
            // that decides, so the image covers the area and the rest hangs over.
            if (rw * h < rh * w) {
                height = rh;
                width = rh * w / h;
            } else {
                width = rw;
                height = rw * h / w;
            }
        }
    } else if (flags & kSizeShrink) {
        // Shrink reduces an image too large for the area and leaves a smaller one at its own size.
        if (w > rw || h > rh) fit();
    } else {
        fit();
    }
    // Left wins over right and top over bottom if both bits are set. The centred case gives a
    // negative offset when the image is larger than the area.
    int64_t x, y;
    if (flags & kAlignLeft)
        x = r.left;
    else if (flags & kAlignRight)
        x = r.right - width;
    else
        x = (r.right - width - r.left) / 2 + r.left;
    if (flags & kAlignTop)
        y = r.top;
    else if (flags & kAlignBottom)
        y = r.bottom - height;
    else
        y = (r.bottom - height - r.top) / 2 + r.top;
    return ui::RECT{static_cast<ui::LONG>(x), static_cast<ui::LONG>(y), static_cast<ui::LONG>(x + width),
                    static_cast<ui::LONG>(y + height)};
}

// Converts hundredths of a second to timer intervals. The values 0, 4, 5 and 10 become 100, 100,
// 50 and 100 ms: 40 ms is below the limit of 50, which itself is kept. The result has as many
// entries as the input, and OnTimer relies on that when it indexes by frame.
std::vector<int> FrameDelaysMs(const std::vector<ui::LONG>& hundredths) {
    std::vector<int> out;
    out.reserve(hundredths.size());
    for (ui::LONG d : hundredths) {
        // Widened before multiplying, so a damaged, huge delay is capped below rather than
        // overflowing.
        const int64_t ms = int64_t(d) * 10;
        // Delays this short are files that want "as fast as sensible".
        out.push_back(ms < 50 ? 100 : static_cast<int>(std::min<int64_t>(ms, INT32_MAX)));
    }
    return out;
}

// ---- CAnimatedImpl ----

CAnimatedImpl::CAnimatedImpl() = default;
CAnimatedImpl::~CAnimatedImpl() = default;

// Replaces the image along with all animation state and asks for a repaint. A null image means no
// image. Without a window the image is still taken over, but no timer runs.
void CAnimatedImpl::SetImage(ui::HWND window, std::shared_ptr<gp::Image> image, uint32_t flags) {
    // The old timer goes before the delays it depends on are cleared.
    if (window) ui::KillTimer(window, kAnimationTimer);
    m_image = std::move(image);
    m_flags = flags;
    m_frame = 0;
    m_frame_count = m_image ? 1 : 0;
    m_time_animation = false;
    m_delays.clear();
    // A picture counts as animated when its single frame dimension is time and it has at least two
    // frames. Pages of a multi-page file are another dimension, so such a file stays a still
    // image.
    if (m_image && !(flags & kNoAnimation) && m_image->GetFrameDimensionsCount() == 1) {
        gp::GUID dimension{};
        m_image->GetFrameDimensionsList(&dimension, 1);
        const unsigned count = dimension == gp::FrameDimensionTime ? m_image->GetFrameCount(&dimension) : 0;
        if (count >= 2) {
            // Frames for which the file gives no delay stay at 0, which FrameDelaysMs turns into
            // 100 ms.
            std::vector<ui::LONG> hundredths(count, 0);
            if (const unsigned size = m_image->GetPropertyItemSize(gp::PropertyTagFrameDelay)) {
                // GetPropertyItem writes the header and the values it points to into one block,
                // which therefore needs size bytes and suitable alignment. The extra element makes
                // up for the division rounding down.
                std::vector<std::max_align_t> room(size / sizeof(std::max_align_t) + 1);
                auto* item = reinterpret_cast<gp::PropertyItem*>(room.data());
                if (m_image->GetPropertyItem(gp::PropertyTagFrameDelay, size, item) == gp::Ok) {
                    const auto* values = static_cast<const ui::LONG*>(item->value);
                    // The table may be shorter or longer than the frame count: with 10 frames and
                    // 6 delays, six are copied and the other four stay 0.
                    const std::size_t n = std::min<std::size_t>(count, item->length / sizeof(ui::LONG));
                    std::copy_n(values, n, hundredths.begin());
                }
            }
            m_frame_count = count;
            m_time_animation = true;
            m_delays = FrameDelaysMs(hundredths);
            m_image->SelectActiveFrame(&gp::FrameDimensionTime, 0);
            if (window) ui::SetTimer(window, kAnimationTimer, static_cast<ui::UINT>(m_delays[0]));
        }
    }
    if (window) ui::InvalidateRect(window, nullptr, ui::FALSE);
}

void CAnimatedImpl::ClearImage(ui::HWND window) {
    const bool had = m_image != nullptr;
    // Going through SetImage also stops a running animation and resets the frame state.
    SetImage(window, nullptr, 0);
    if (!had && window) ui::ValidateRect(window, nullptr);
}

// Returns whether the timer was the animation's, so that the caller can pass other ids on.
bool CAnimatedImpl::OnTimer(ui::HWND window, ui::UINT_PTR id) {
    if (id != kAnimationTimer) return false;
    // A tick already queued when the image was replaced can still arrive; it is taken, and the
    // timer is stopped.
    if (!m_image || !m_time_animation || m_frame_count < 2) {
        ui::KillTimer(window, kAnimationTimer);
        return true;
    }
    // Wraps around: with three frames the order is 0, 1, 2, 0. The animation repeats without end.
    m_frame = (m_frame + 1) % m_frame_count;
    m_image->SelectActiveFrame(&gp::FrameDimensionTime, m_frame);
    // Setting the same id again replaces the interval, which gives each frame its own duration.
    ui::SetTimer(window, kAnimationTimer, static_cast<ui::UINT>(m_delays[m_frame]));
    ui::InvalidateRect(window, nullptr, ui::FALSE);
    return true;
}

void CAnimatedImpl::Draw(ui::HDC dc, const ui::RECT& client) const {
    if (!m_image) return;
    const int w = static_cast<int>(m_image->GetWidth()), h = static_cast<int>(m_image->GetHeight());
    if (w <= 0 || h <= 0) return;
    // Laid out anew at every paint, so a change of the window's size needs no extra step here.
    const ui::RECT at = ImageLayout(client, w, h, m_flags);
    if (at.right <= at.left || at.bottom <= at.top) return;
    gp::Graphics graphics(dc);
    // gp::Rect takes width and height where RECT has right and bottom.
    const gp::Rect dest{at.left, at.top, at.right - at.left, at.bottom - at.top};
    if (m_transparency == 0) {
        graphics.DrawImage(m_image.get(), dest, 0, 0, w, h, gp::UnitPixel);
        return;
    }
    // An identity matrix whose fourth diagonal entry scales alpha. The transparency is a
    // percentage: 30 gives a factor of 0.7, and 100 makes the image invisible.
    gp::ColorMatrix matrix{};
    for (int i = 0; i < 5; ++i)
        matrix.m[i][i] = 1;
    matrix.m[3][3] = static_cast<gp::REAL>(100 - m_transparency) / 100;
    gp::ImageAttributes attributes;
    attributes.SetColorMatrix(&matrix);
    graphics.DrawImage(m_image.get(), dest, 0, 0, w, h, gp::UnitPixel, &attributes);
}

// ---- the environment ----

PlaceholderEnvironment PlaceholderEnvironment::Defaults() {
    // The real services behind the placeholder. Each is a function object, so another environment
    // can be passed to the constructor. Apart from post_to_main and follow_player they are called
    // while loading or formatting, some of them on the loader thread.
    PlaceholderEnvironment env;
    env.displayed_track = PickDisplayedTrack;
    env.format_text = [](const std::string& script) -> std::optional<std::string> {
        std::string out;
        // Picks the track itself and does not go through env.displayed_track, so replacing that
        // member alone leaves the text's track unchanged.
        if (zu::props::TitleformatTrack(PickDisplayedTrack(), script, out)) return out;
        return std::nullopt;
    };
    env.expand_path = util::ExpandPathVariables;
    env.file_exists = [](const std::string& path) {
        // With an error code, a path that cannot be examined counts as no file instead of
        // throwing.
        std::error_code ec;
        return std::filesystem::is_regular_file(path, ec);
    };
    env.file_size = [](const std::string& path, tamberlyne_io::abort_callback& abort) -> uint64_t {
        return tamberlyne_io::filesystem::g_open_read(path.c_str(), abort)->get_size_ex(abort);
    };
    env.read_file = [](const std::string& path, uint64_t size, tamberlyne_io::abort_callback& abort) {
        auto file = tamberlyne_io::filesystem::g_open_read(path.c_str(), abort);
        std::vector<uint8_t> data(static_cast<std::size_t>(size));
        // An empty vector may have no storage to read into.
        if (!data.empty()) file->read_object(data.data(), data.size(), abort);
        return data;
    };
    env.front_cover = [](const metadb_handle_ptr& track,
                         tamberlyne_io::abort_callback& abort) -> std::optional<std::vector<uint8_t>> {
        // A missing cover is an ordinary answer and becomes nullopt. Other exceptions pass through
        // to LoadImageThread, which logs them unless the load was aborted.
        try {
            auto art =
                service_get_checked<album_art_manager_v2>()->open(OneTrack(track), FrontCover(), abort);
            tlyn::memBlock::ptr block = art->query(album_art_ids::cover_front, abort);
            if (block.is_empty()) return std::nullopt;
            const auto* bytes = static_cast<const uint8_t*>(block->data());
            // Copied out, so the result does not depend on how long the block lives.
            return std::vector<uint8_t>(bytes, bytes + block->size());
        } catch (const exception_album_art_not_found&) {
            return std::nullopt;
        }
    };
    env.post_to_main = [](std::function<void()> fn) { tlyn::postToMainThread(std::move(fn)); };
    env.follow_player = [](std::function<void()> on_event) -> std::shared_ptr<void> {
        try {
            // The shared_ptr<void> still destroys a PlayerEvents, so the holder ends the
            // subscription by dropping the pointer.
            return std::make_shared<PlayerEvents>(std::move(on_event));
        } catch (const std::exception& e) {
            // A host without the player's services (a test program) shows a
            // placeholder that does not follow it.
            Logger(Severity::debug) << "placeholder: the player's events are not followed: " << e.what();
            return nullptr;
        }
    };
    return env;
}

// ---- FramePlaceholder ----

FramePlaceholder::FramePlaceholder(FrameCallback* host, PlaceholderEnvironment environment)
    : m_host(host), m_env(std::move(environment)) {}

FramePlaceholder::~FramePlaceholder() {
    // The events go first, because their callback holds this. Then the loader is joined, and the
    // font goes last.
    m_following.reset();
    StopLoader();
    if (m_font) ui::DeleteObject(m_font);
}

// The loader receives m_window by value when it starts, so Attach has to come before a load whose
// image is to reach the window.
void FramePlaceholder::Attach(ui::HWND window) {
    m_window = window;
    m_buffered = m_host && m_host->Kind() == 0;
    if (m_env.follow_player) m_following = m_env.follow_player([this] { ScheduleRefresh(); });
}

void FramePlaceholder::SetOn(bool on) {
    if (on == m_on) return;
    m_on = on;
    if (m_window) ui::InvalidateRect(m_window, nullptr, ui::TRUE);
    // Needed for switching off as well: with m_on false, LoadBackground clears the image and
    // UpdateText empties the text.
    Refresh();
}

void FramePlaceholder::Refresh() {
    LoadBackground();
    UpdateText();
}

void FramePlaceholder::ScheduleRefresh() {
    // Setting the timer again restarts its 200 ms, so a burst of events ends in one refresh:
    // events at 0, 50 and 120 ms lead to a single one at about 320 ms.
    if (m_window && ui::IsWindow(m_window)) ui::SetTimer(m_window, kFrameRefreshTimer, 200);
}

// Cancels the current load and waits for its thread. Afterwards m_loader may be assigned again,
// and an image the load has already posted is dropped.
void FramePlaceholder::StopLoader() {
    // Done even when the thread has finished, since its posted result may still be waiting and
    // checks this flag. The thread and the posted call share ownership of the object, so resetting
    // the pointer here does not take it from them.
    if (m_abort) {
        m_abort->abort();
        m_abort.reset();
    }
    if (!m_loader.joinable()) return;
    // A thread cannot join itself; the case is reported as an exception.
    if (m_loader.get_id() == std::this_thread::get_id())
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    m_loader.join();
}

// Picks the source from the settings. No source, or a placeholder that is off, clears the image; a
// GIF file is shown before this returns; other files and album art go to the loader thread, and
// the image changes when WM_FRAME_IMAGE arrives.
void FramePlaceholder::LoadBackground() {
    const BgImageSource source = settings::background_image_source.get();
    if (!m_on || source == BgImageSource::none) {
        m_image.ClearImage(m_window);
        StopLoader();
        return;
    }
    // The old load has to end before anything new is shown, or its late result would replace the
    // newer image. It also leaves m_loader free for StartLoader.
    StopLoader();
    m_image.SetTransparency(settings::background_transparency.get());
    if (source == BgImageSource::external) {
        const std::string path = m_env.expand_path(settings::background_image_path.get());
        // A GIF path that names no file falls through to the loader, which reports the failure and
        // has the image cleared.
        if (EndsWithGif(path) && m_env.file_exists(path)) {
            // A GIF is read at once, with the loader's cap: a larger file
            // would hold up the window and take its size in memory.
            try {
                // The dummy abort object means this read cannot be cancelled.
                const uint64_t size = m_env.file_size(path, tamberlyne_io::g_abort_dummy);
                if (size > kMaxImageFileSize) throw std::runtime_error(TooLarge(size));
                std::shared_ptr<gp::Image> image =
                    Decode(m_env.read_file(path, size, tamberlyne_io::g_abort_dummy));
                if (!image) {
                    m_image.ClearImage(m_window);
                    return;
                }
                m_image.SetImage(m_window, std::move(image),
                                 DrawFlagsOf(settings::background_image_size.get(),
                                             settings::background_image_position.get()) |
                                     kUseAsLoaded);
            } catch (const std::exception& e) {
                LogLoadFailure(e.what());
                m_image.ClearImage(m_window);
            }
            return;
        }
        StartLoader(path, {}, true);
        return;
    }
    metadb_handle_ptr track = m_env.displayed_track ? m_env.displayed_track() : metadb_handle_ptr();
    if (!track.is_valid()) return; // the image stays
    StartLoader(track->get_location().get_path(), track, false);
}

// Needs a preceding StopLoader: assigning to a std::thread that is still joinable ends the
// process.
void FramePlaceholder::StartLoader(std::string path, metadb_handle_ptr track, bool from_file) {
    // A new object per load, so aborting an old load cannot affect the next one.
    m_abort = std::make_shared<tamberlyne_io::abort_callback_impl>();
    // The thread function is static and gets copies of the window handle, the abort object and the
    // environment, so it shares no member of the placeholder.
    m_loader = std::thread(&FramePlaceholder::LoadImageThread, m_window, m_abort, std::move(path),
                           std::move(track), from_file, m_env);
}

void FramePlaceholder::LoadImageThread(ui::HWND window,
                                       std::shared_ptr<tamberlyne_io::abort_callback_impl> abort,
                                       std::string path, metadb_handle_ptr track, bool from_file,
                                       PlaceholderEnvironment env) {
    // Stays null when there is no cover or the load fails. That is posted too, and OnImage answers
    // it by clearing the image.
    std::shared_ptr<std::vector<uint8_t>> data;
    try {
        if (from_file) {
            const uint64_t size = env.file_size(path, *abort);
            if (size > kMaxImageFileSize) throw std::runtime_error(TooLarge(size));
            data = std::make_shared<std::vector<uint8_t>>(env.read_file(path, size, *abort));
        } else if (auto cover = env.front_cover(track, *abort)) {
            data = std::make_shared<std::vector<uint8_t>>(std::move(*cover));
        }
    } catch (const std::exception& e) {
        // The exception is then most likely the cancellation itself, so it is neither logged nor
        // posted.
        if (abort->is_aborting()) return;
        LogLoadFailure(e.what());
        data.reset();
    }
    if (abort->is_aborting()) return;
    // The call owns the bytes through data, and SendMessage returns after the window has handled
    // them; the raw pointer in lparam is valid for just that time.
    env.post_to_main([window, abort, data] {
        // Checked again because StopLoader may have run between posting and this call. On
        // WM_DESTROY it does, which keeps the message from going to a window that is gone.
        if (abort->is_aborting()) return;
        ui::SendMessage(window, WM_FRAME_IMAGE, 0, reinterpret_cast<ui::LPARAM>(data.get()));
    });
}

// The bytes are borrowed from the sender and decoded here, in the window's message handling, not
// on the loader thread.
void FramePlaceholder::OnImage(std::vector<uint8_t>* data) {
    if (!data || data->empty()) {
        m_image.ClearImage(m_window);
        return;
    }
    std::shared_ptr<gp::Image> image = Decode(*data);
    if (!image) {
        m_image.ClearImage(m_window);
        return;
    }
    // Size and position are read on arrival, so a change made while the image was loading counts.
    m_image.SetImage(
        m_window, std::move(image),
        DrawFlagsOf(settings::background_image_size.get(), settings::background_image_position.get()));
}

// Starts from an empty text, which stays if the placeholder is off, has no window or no pattern,
// or if formatting fails.
void FramePlaceholder::UpdateText() {
    std::string text;
    const std::string script = settings::fallback_text_pattern.get();
    if (m_window && ui::IsWindow(m_window) && m_on && !script.empty() && m_env.format_text) {
        if (auto formatted = m_env.format_text(script)) text = Trim(*formatted);
    }
    // Many events leave the text as it was; then no repaint is asked for.
    if (text == m_text) return;
    m_text = std::move(text);
    if (m_window) ui::InvalidateRect(m_window, nullptr, ui::FALSE);
}

ui::HFONT FramePlaceholder::Font() {
    // Created at the first text painted and then reused; the destructor deletes it.
    if (!m_font) m_font = MakeTextFont();
    return m_font;
}

void FramePlaceholder::Paint(ui::HDC dc, const ui::RECT& client, const ui::RECT& paint) {
    // The background: the panel's own where the host asks for it and there
    // is one, else the host's colour.
    bool parent_drawn = false;
    const ui::HWND parent = m_window ? ui::GetParent(m_window) : nullptr;
    const ui::HWND grandparent = parent ? ui::GetParent(parent) : nullptr;
    // The panel is the window two levels up. Without one the host is not even asked, and the
    // colour is used.
    if (m_host && grandparent && m_host->PaintParentBackground(dc, client, paint)) {
        ui::POINT at{0, 0};
        ui::MapWindowPoints(m_window, grandparent, &at, 1);
        ui::POINT old{};
        ui::SetViewportOrgEx(dc, -at.x, -at.y, &old);
        parent_drawn =
            ui::SendMessage(grandparent, ui::WM_ERASEBKGND, reinterpret_cast<ui::WPARAM>(dc), 0) != 0;
        // The image and the text below are drawn in the caller's coordinates, so the old origin
        // has to be back.
        ui::SetViewportOrgEx(dc, old.x, old.y, nullptr);
    }
    // Also reached when the panel answers zero, meaning it erased nothing. Without a host the
    // colour is black.
    if (!parent_drawn) {
        ui::HBRUSH brush = ui::CreateSolidBrush(m_host ? m_host->BackgroundColour() : ui::RGB(0, 0, 0));
        ui::FillRect(dc, &client, brush);
        ui::DeleteObject(brush);
    }
    m_image.Draw(dc, client);
    if (!m_text.empty()) DrawText(dc, client);
}

void FramePlaceholder::DrawText(ui::HDC dc, const ui::RECT& client) {
    const int dpi_x = std::max(1, ui::GetDeviceCaps(dc, ui::LOGPIXELSX));
    const int dpi_y = std::max(1, ui::GetDeviceCaps(dc, ui::LOGPIXELSY));
    // The margins are stored for 96 dpi and scaled to the device: 10 becomes 15 at 144 dpi. Each
    // is applied on both sides.
    const int mx = ui::MulDiv(static_cast<int>(settings::fallback_text_x.get()), dpi_x, 96);
    const int my = ui::MulDiv(static_cast<int>(settings::fallback_text_y.get()), dpi_y, 96);
    const ui::RECT box{client.left + mx, client.top + my, client.right - mx, client.bottom - my};
    // Margins wider than the window leave no room, and the text is omitted.
    if (box.right <= box.left || box.bottom <= box.top) return;
    const Alignment a = settings::fallback_text_position.get();
    const bool left = a == Alignment::left || a == Alignment::top_left || a == Alignment::bottom_left;
    const bool right = a == Alignment::right || a == Alignment::top_right || a == Alignment::bottom_right;
    const bool top = a == Alignment::top || a == Alignment::top_left || a == Alignment::top_right;
    const bool bottom = a == Alignment::bottom || a == Alignment::bottom_left || a == Alignment::bottom_right;
    // Neither left nor right means centred; the same holds for top and bottom further down.
    const ui::UINT horizontal = left ? ui::DT_LEFT : right ? ui::DT_RIGHT : ui::DT_CENTER;
    ui::HGDIOBJ old_font = ui::SelectObject(dc, Font());
    ui::SetTextColor(dc, m_host ? m_host->TextColour() : ui::RGB(255, 255, 255));
    ui::SetBkMode(dc, ui::TRANSPARENT);
    // DT_CALCRECT wraps at the width passed in and overwrites the rectangle with the space needed,
    // so it works on a copy of box.
    ui::RECT measured = box;
    ui::DrawText(dc, m_text.c_str(), -1, &measured,
                 ui::DT_CALCRECT | ui::DT_WORDBREAK | ui::DT_NOPREFIX | horizontal);
    // A single long word or many lines can need more than the box; the size is cut to it.
    const int width = std::min(measured.right - measured.left, box.right - box.left);
    const int height = std::min(measured.bottom - measured.top, box.bottom - box.top);
    ui::RECT at;
    // The block is placed by hand because DrawText centres vertically for single-line text alone.
    // A text 120 wide in a box from 10 to 310 starts at 10 + (300 - 120) / 2 = 100.
    at.left = left ? box.left : right ? box.right - width : box.left + (box.right - box.left - width) / 2;
    at.top = top ? box.top : bottom ? box.bottom - height : box.top + (box.bottom - box.top - height) / 2;
    at.right = at.left + width;
    at.bottom = at.top + height;
    ui::DrawText(dc, m_text.c_str(), -1, &at, ui::DT_WORDBREAK | ui::DT_NOPREFIX | horizontal);
    // The font has to be out of the device context before the destructor can delete it.
    ui::SelectObject(dc, old_font);
}

void FramePlaceholder::PaintMessage(ui::HDC given) {
    ui::RECT client{};
    ui::GetClientRect(m_window, &client);
    // A context handed in, as for WM_PRINTCLIENT, is painted directly and in full, without
    // BeginPaint or a bitmap.
    if (given) {
        Paint(given, client, client);
        return;
    }
    ui::PAINTSTRUCT ps;
    ui::HDC dc = ui::BeginPaint(m_window, &ps);
    // The legacy painter paints the whole client area into memory; the
    // buffered one only the part to update. Either copies the result in
    // one go, so nothing shows half drawn.
    const ui::RECT area = m_buffered ? ps.rcPaint : client;
    const int width = area.right - area.left, height = area.bottom - area.top;
    if (dc && width > 0 && height > 0) {
        ui::HDC memory = ui::CreateCompatibleDC(dc);
        ui::HBITMAP bitmap = ui::CreateCompatibleBitmap(dc, width, height);
        ui::HGDIOBJ old = ui::SelectObject(memory, bitmap);
        // The bitmap is as large as area, while Paint works in client coordinates. With area
        // starting at (40, 30), the client point (40, 30) lands on the bitmap's (0, 0).
        ui::SetViewportOrgEx(memory, -area.left, -area.top, nullptr);
        Paint(memory, client, ps.rcPaint);
        // BitBlt reads its source position through the origin too, so (0, 0) has to mean the
        // bitmap's corner again.
        ui::SetViewportOrgEx(memory, 0, 0, nullptr);
        ui::BitBlt(dc, area.left, area.top, width, height, memory, 0, 0, ui::SRCCOPY);
        // A bitmap cannot be deleted while it is selected, hence the old one goes back first.
        ui::SelectObject(memory, old);
        ui::DeleteObject(bitmap);
        ui::DeleteDC(memory);
    }
    // Runs even if nothing was drawn: it closes BeginPaint, which marked the area as up to date.
    ui::EndPaint(m_window, &ps);
}

// True means the message is finished and result is its answer. False leaves it to the caller, also
// in cases where something was done here, such as WM_ENABLE and WM_DESTROY.
bool FramePlaceholder::ProcessMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam,
                                      ui::LRESULT& result) {
    switch (message) {
    case ui::WM_ERASEBKGND:
        result = 1; // the paint covers everything
        return true;
    case ui::WM_PAINT:
        PaintMessage(nullptr);
        result = 0;
        return true;
    case ui::WM_PRINTCLIENT:
        // The legacy painter does not answer this message itself.
        if (!m_buffered) return false;
        PaintMessage(reinterpret_cast<ui::HDC>(wparam));
        result = 0;
        return true;
    case ui::WM_TIMER:
        if (wparam == kFrameRefreshTimer) {
            // Window timers repeat; stopping it makes ScheduleRefresh a one-time delay.
            ui::KillTimer(m_window, kFrameRefreshTimer);
            // An external file does not depend on the track, so a player event reloads album art
            // alone. The text is formatted anew in either case.
            if (settings::background_image_source.get() == BgImageSource::album_art) LoadBackground();
            UpdateText();
            result = 0;
            return true;
        }
        if (m_image.OnTimer(m_window, wparam)) {
            result = 0;
            return true;
        }
        return false;
    case WM_FRAME_IMAGE:
        OnImage(reinterpret_cast<std::vector<uint8_t>*>(lparam));
        result = 0;
        return true;
    case ui::WM_ENABLE:
        ui::InvalidateRect(m_window, nullptr, ui::FALSE);
        return false;
    case ui::WM_DESTROY:
        // Ends the load while the window handle it carries is still valid, and marks a result
        // already posted as stale.
        StopLoader();
        ui::KillTimer(m_window, kFrameRefreshTimer);
        ui::KillTimer(m_window, kAnimationTimer);
        return false;
    default:
        return false;
    }
}

} // namespace zu::video
