// The video seek bar: its layout in dialog units of its font, the picture
// (background or gradient, the two times, the held ranges, the outline and
// the progress) made in memory and shown through the layered window, the
// play and activity notices it follows, and the mouse.
#include "plugins/video/input/video/seek_bar.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/ui/controls/common/tooltip.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/cursor.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "plugins/video/core/files.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/text/html.h"
#include "plugins/video/core/ui/log_font.h"
#include "plugins/video/core/ui/window_helpers.h"
#include "plugins/video/input/video/video_child.h"
#include "plugins/video/sdk/cue/cue_parser.h"
#include "plugins/video/tasks/item_info.h"
#include "sdk/input/input.h"
#include "sdk/metadb/file_info.h"
#include "sdk/playback/playback_control.h"
#include "sdk/service/abort_callback.h"

namespace zu::video {

namespace {

using util::log::Logger;
using util::log::Severity;

// Turns a model of times, sizes and byte ranges into pixels in a layered popup window, and mouse
// positions back into times. Playback and activity notices change the model and end in Repaint;
// PaintSeekBar builds the picture, which reaches the screen through LayeredUpdate in transparent
// mode and through WM_PAINT and CopyTo otherwise. Layout places the boxes that painting and
// HitTest share. Create ties the object to its window, which owns it from then on: OnDestroy takes
// back the registrations at WM_DESTROY, and WindowProc deletes the object at WM_NCDESTROY.
constexpr const char* kClassName = "zu_video_seekbar";
// The longest a new track waits for its media to open for the full length.
constexpr auto kOpenLimit = std::chrono::milliseconds(100);

// Scales each colour part by alpha, as per-pixel blending in a layered window expects, and packs
// the result as 0xAARRGGBB. White at alpha 128 becomes 0x80808080; at alpha 255 the colour is
// unchanged. COLORREF keeps red in its lowest byte, so the parts are taken out one by one rather
// than copied whole.
uint32_t Premultiplied(ui::COLORREF colour, uint32_t alpha) {
    const uint32_t r = ui::GetRValue(colour) * alpha / 255, g = ui::GetGValue(colour) * alpha / 255,
                   b = ui::GetBValue(colour) * alpha / 255;
    return (alpha << 24) | (r << 16) | (g << 8) | b;
}

// Fills the part of rect inside the picture with a premultiplied pixel.
void Fill(SeekBarPicture& picture, ui::RECT rect, uint32_t pixel) {
    rect.left = std::clamp<int>(rect.left, 0, picture.width);
    rect.right = std::clamp<int>(rect.right, 0, picture.width);
    rect.top = std::clamp<int>(rect.top, 0, picture.height);
    rect.bottom = std::clamp<int>(rect.bottom, 0, picture.height);
    for (int y = rect.top; y < rect.bottom; ++y) {
        uint32_t* row = picture.pixels.data() + std::size_t(y) * std::size_t(picture.width);
        // The max turns a rectangle whose right lies left of its left into an empty span;
        // std::fill would otherwise run past its end. An inverted height needs no such care, since
        // the loop does not start.
        std::fill(row + rect.left, row + std::max(rect.left, rect.right), pixel);
    }
}

// Four strips one pixel thick, all inside rect. An empty rect is refused first, because its edge
// strips would still be one pixel wide and leave marks.
void Outline(SeekBarPicture& picture, const ui::RECT& rect, uint32_t pixel) {
    if (rect.right <= rect.left || rect.bottom <= rect.top) return;
    Fill(picture, {rect.left, rect.top, rect.right, rect.top + 1}, pixel);
    Fill(picture, {rect.left, rect.bottom - 1, rect.right, rect.bottom}, pixel);
    Fill(picture, {rect.left, rect.top, rect.left + 1, rect.bottom}, pixel);
    Fill(picture, {rect.right - 1, rect.top, rect.right, rect.bottom}, pixel);
}

// The text, anti-aliased, in colour over what the picture holds in box. The
// layer draws white text on black into a bitmap of the box; its grey is how
// much of each pixel the glyphs cover.
void DrawTextInto(SeekBarPicture& picture, const std::string& text, const ui::RECT& box, ui::UINT format,
                  ui::HFONT font, ui::COLORREF colour) {
    const int w = box.right - box.left, h = box.bottom - box.top;
    // Empty text is the normal state while nothing plays, so no drawing objects are made for it.
    if (text.empty() || w <= 0 || h <= 0) return;
    ui::HDC screen = ui::GetDC(nullptr);
    ui::HDC dc = ui::CreateCompatibleDC(screen);
    ui::HBITMAP bitmap = ui::CreateCompatibleBitmap(screen, w, h);
    if (dc && bitmap) {
        ui::HGDIOBJ old_bitmap = ui::SelectObject(dc, bitmap);
        ui::HGDIOBJ old_font = font ? ui::SelectObject(dc, font) : nullptr;
        ui::SetBkMode(dc, ui::TRANSPARENT);
        ui::SetTextColor(dc, ui::RGB(255, 255, 255));
        ui::RECT inside{0, 0, w, h};
        ui::DrawText(dc, text.c_str(), -1, &inside,
                     format | ui::DT_SINGLELINE | ui::DT_VCENTER | ui::DT_NOPREFIX);
        std::vector<uint32_t> mask(std::size_t(w) * std::size_t(h));
        ui::GetBitmapBits(bitmap, ui::LONG(mask.size() * sizeof(uint32_t)), mask.data());
        // The old objects go back in before the clean-up, because a bitmap still selected into a
        // context cannot be deleted. The font belongs to the caller and is left alone.
        if (old_font) ui::SelectObject(dc, old_font);
        ui::SelectObject(dc, old_bitmap);
        const uint32_t tr = ui::GetRValue(colour), tg = ui::GetGValue(colour), tb = ui::GetBValue(colour);
        for (int y = 0; y < h; ++y) {
            const int py = box.top + y;
            // The box may reach past the picture in a narrow or low window. Pixels outside are
            // skipped one by one, so the visible part of the text keeps its place.
            if (py < 0 || py >= picture.height) continue;
            for (int x = 0; x < w; ++x) {
                const int px = box.left + x;
                if (px < 0 || px >= picture.width) continue;
                const uint32_t m = mask[std::size_t(y) * std::size_t(w) + std::size_t(x)];
                // The strongest of the three channels is taken, so a glyph edge smoothed
                // differently per colour channel still yields a single coverage value.
                const uint32_t cover = std::max({(m >> 16) & 0xFF, (m >> 8) & 0xFF, m & 0xFF});
                if (cover == 0) continue;
                uint32_t& p = picture.pixels[std::size_t(py) * std::size_t(picture.width) + std::size_t(px)];
                const uint32_t rest = 255 - cover;
                // Source-over blending on premultiplied values: the text adds its share and the
                // old pixel keeps the rest. White text with cover 51 over opaque black gives 51
                // for each colour and an alpha of 51 + 255 * 204 / 255 = 255, so an opaque pixel
                // stays opaque.
                const uint32_t a = cover + ((p >> 24) & 0xFF) * rest / 255;
                const uint32_t r = tr * cover / 255 + ((p >> 16) & 0xFF) * rest / 255;
                const uint32_t g = tg * cover / 255 + ((p >> 8) & 0xFF) * rest / 255;
                const uint32_t b = tb * cover / 255 + (p & 0xFF) * rest / 255;
                p = (a << 24) | (r << 16) | (g << 8) | b;
            }
        }
    }
    if (bitmap) ui::DeleteObject(bitmap);
    if (dc) ui::DeleteDC(dc);
    ui::ReleaseDC(nullptr, screen);
}

ui::BITMAPINFO TopDown(int width, int height) {
    ui::BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(ui::BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height means the top row comes first, which is how the picture stores its rows.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = ui::BI_RGB;
    return info;
}

void CopyTo(ui::HDC dc, const SeekBarPicture& picture) {
    if (picture.width <= 0 || picture.height <= 0) return;
    const ui::BITMAPINFO info = TopDown(picture.width, picture.height);
    ui::StretchDIBits(dc, 0, 0, picture.width, picture.height, 0, 0, picture.width, picture.height,
                      picture.pixels.data(), &info, ui::DIB_RGB_COLORS, ui::SRCCOPY);
}

std::string Duration(double seconds) {
    // A time that is not a number, or past what the text holds, shows as 0.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) seconds = 0;
    // The fraction is cut off, not rounded: 59.9 seconds shows as 59. The check above also keeps
    // the conversion to an integer within range.
    return util::FormatDuration(static_cast<int64_t>(seconds));
}

// The player's token for an open that gives up after a time: a waiter
// aborts it unless the open ended first.
class OpenLimit {
public:
    explicit OpenLimit(std::chrono::milliseconds limit)
        : m_waiter([this, limit] {
              // The predicate is tested before the first wait, so an open that ends before this
              // thread gets going is not missed. wait_for returns false only when the limit passed
              // with m_finished still unset.
              std::unique_lock hold(m_lock);
              if (!m_done.wait_for(hold, limit, [this] { return m_finished; })) m_abort.abort();
          }) {}
    ~OpenLimit() {
        {
            std::lock_guard hold(m_lock);
            m_finished = true;
        }
        m_done.notify_all();
        // The thread uses the members of this object, so it has to end before they are destroyed.
        // The notice above wakes it, and the destructor does not sit out the rest of the limit.
        m_waiter.join();
    }
    tamberlyne_io::abort_callback& token() { return m_abort; }

private:
    tamberlyne_io::abort_callback_impl m_abort;
    std::mutex m_lock; // guards m_finished
    std::condition_variable m_done;
    bool m_finished = false;
    // Declared last on purpose: members are built in this order, and the thread starts using the
    // lock, the condition and the flag as soon as it is constructed.
    std::thread m_waiter;
};

// Finds where a track that is one part of a larger medium lies in it. Both results keep the
// caller's values unless every step succeeds: they are written together at the end, so a failure
// cannot leave a new offset beside an old length.
void PlayerTrackExtent(const metadb_handle_ptr& track, double& offset, double& full_length) {
    if (!track.is_valid()) return;
    const playable_location& location = track->get_location();
    // Subsong 0 is taken as the whole medium, for which the caller's own values already hold.
    if (location.get_subsong() == 0) return;
    const std::string path = location.get_path();
    if (!zu::ItemInfo::IsItemUrlText(path)) return;
    file_info_impl info;
    if (!track->get_info(info)) return;
    try {
        const std::size_t referenced = info.find_info_field("referenced_offset");
        // Without the field the caller's offset is kept. The value is held in a local until the
        // full length is known as well.
        double r = offset;
        if (referenced != field_not_found) {
            const char* time = info.info_value_at(referenced);
            r = cue_index_time_to_seconds(time, std::strlen(time));
        }
        service_ptr_t<input_info_reader> reader;
        {
            OpenLimit limit(kOpenLimit);
            input_entry::g_open_for_info_read(reader, file_ptr(), path.c_str(), limit.token());
        }
        file_info_impl whole;
        tamberlyne_io::abort_callback_dummy no_abort;
        reader->get_info(0, whole, no_abort);
        offset = r;
        full_length = whole.get_duration();
    } catch (const std::exception& e) {
        // The bar then maps the ranges over the track alone.
        Logger(Severity::debug) << "seekbar: no full length of " << path << ": " << e.what();
    }
}

// The picture, already premultiplied, becomes the window's pixels, blended
// by their own alpha and the opacity.
bool LayeredUpdate(ui::HWND window, const SeekBarPicture& picture, ui::BYTE alpha) {
    if (picture.width <= 0 || picture.height <= 0) return false;
    const ui::BITMAPINFO info = TopDown(picture.width, picture.height);
    void* bits = nullptr;
    ui::HBITMAP bitmap = ui::CreateDIBSection(nullptr, &info, ui::DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) return false;
    // Rows of 32-bit pixels need no padding, so the section and the picture have the same layout
    // and one copy does.
    std::memcpy(bits, picture.pixels.data(), picture.pixels.size() * sizeof(uint32_t));
    ui::HDC dc = ui::CreateCompatibleDC(nullptr);
    ui::HGDIOBJ old = ui::SelectObject(dc, bitmap);
    const ui::SIZE size{picture.width, picture.height};
    const ui::POINT origin{0, 0};
    ui::BLENDFUNCTION blend;
    // The constant alpha multiplies the alpha of each pixel, so a fade scales the whole picture
    // and keeps its gradient.
    blend.SourceConstantAlpha = alpha;
    blend.AlphaFormat = ui::AC_SRC_ALPHA;
    // A null position leaves the window where it is. The call copies the pixels, so the bitmap can
    // be deleted straight after it.
    const ui::BOOL done =
        ui::UpdateLayeredWindow(window, nullptr, nullptr, &size, dc, &origin, 0, &blend, ui::ULW_ALPHA);
    ui::SelectObject(dc, old);
    ui::DeleteDC(dc);
    ui::DeleteObject(bitmap);
    return done != ui::FALSE;
}

void RegisterSeekBarClass() {
    // The static makes the registration run once, however many bars are created. Its result is not
    // passed on: without the class CreateWindowEx fails, and Create returns null.
    static const bool registered = [] {
        ui::register_controls();
        ui::WNDCLASS wc;
        // Without this style the window would get a second WM_LBUTTONDOWN instead of
        // WM_LBUTTONDBLCLK.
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

// Places a byte range of the full medium on a bar that covers one track, assuming bytes spread
// evenly over time. With 1000 bytes for 200 s and a track of 100 s starting at 50 s, the range of
// 250 bytes from byte 500 covers 100 to 150 s of the medium, so 50 to 100 s of the track, and on a
// bar 400 wide the pixels 200 to 399.
std::optional<RangeSpan> MapRange(int64_t start, int64_t range_length, int64_t size, double offset,
                                  double length, double full_length, int bar_width) {
    // A stopped player leaves the length and the full length at 0 while the
    // download's data stay: nothing can be placed then.
    if (!(length > 0) || !(full_length > 0) || size <= 0 || bar_width <= 0) return std::nullopt;
    // Bytes to seconds of the full media, multiplied first: whole numbers of
    // bytes and seconds then land on whole pixels.
    const double from = double(start) * full_length / double(size) - offset;
    const double span = double(range_length) * full_length / double(size);
    const double left = double(bar_width) * from / length;
    const double right = double(bar_width) * (from + span) / length;
    if (!std::isfinite(left) || !std::isfinite(right) || !(right > left)) return std::nullopt;
    // Ranges wholly before or after the track lie outside the bar; those that overlap an end are
    // cut to it below.
    if (right <= 0 || left >= bar_width) return std::nullopt;
    // Every held range shows, however small: a part of a pixel takes the
    // whole pixel.
    const double l = std::floor(std::max(left, 0.0) + 1e-9);
    // The tiny margin absorbs rounding errors, so an end at 12.0000000001 stays at 12 and does not
    // claim pixel 12 as well. A range from 10.2 to 10.4 still becomes 10 to 11, one whole pixel.
    const double r = std::ceil(std::min(right, double(bar_width)) - 1e-9);
    if (!(r > l)) return std::nullopt;
    return RangeSpan{int(l), int(r)};
}

// Paints from back to front: background, times, bar ground, held ranges, outline, progress. The
// order matters, because the text blends with what is already there while the fills replace it.
void PaintSeekBar(const SeekBarModel& model, ui::HFONT font, int width, int height, SeekBarPicture& picture) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    picture.width = width;
    picture.height = height;
    // The picture is reused between paints, so it is cleared to fully transparent at its new size
    // first.
    picture.pixels.assign(std::size_t(width) * std::size_t(height), 0);
    if (width == 0 || height == 0) return;
    const ui::COLORREF bg = model.background_colour, fg = model.text_colour;
    if (model.transparent) {
        // The background grows denser downwards: the top row has alpha 0, and in a picture 40 high
        // row 20 has 20 * 212 / 40 = 106. The alpha stays below 212 even in the last row.
        for (int i = 0; i < height; ++i)
            Fill(picture, {0, i, width, i + 1}, Premultiplied(bg, uint32_t(int64_t(i) * 212 / height)));
    } else {
        Fill(picture, {0, 0, width, height}, Premultiplied(bg, 255));
    }
    DrawTextInto(picture, model.elapsed_text, model.left_box, ui::DT_RIGHT, font, fg);
    DrawTextInto(picture, model.length_text, model.right_box, ui::DT_LEFT, font, fg);

    // The drawn bar is thinner than the line of text beside it: a box 16 high gives an inset of 6
    // above and below, leaving 4 rows. HitTest uses the full box, so the mouse has more room than
    // the drawing shows.
    const int inset = int(0.4 * double(model.left_box.bottom - model.left_box.top));
    const ui::RECT bar{model.bar.left, model.bar.top + inset, model.bar.right, model.bar.bottom - inset};
    Fill(picture, bar, Premultiplied(bg, 255));
    const int w = bar.right - bar.left;
    if (model.size && *model.size > 0 && w > 0) {
        const uint32_t shade = Premultiplied(util::ContrastColor(bg), 255);
        for (const auto& range : model.transfer.ranges) {
            // A range with an unknown start or length cannot be placed and is left out.
            if (!range.start || !range.length) continue;
            if (const auto span = MapRange(*range.start, *range.length, *model.size, model.offset,
                                           model.length, model.full_length, w))
                Fill(picture, {bar.left + span->left, bar.top, bar.left + span->right, bar.bottom}, shade);
        }
    }
    Outline(picture, bar, Premultiplied(fg, 255));
    if (model.length > 0 && w > 0) {
        // A position past the stated length fills the bar and no more. Half of a track on a bar
        // 300 wide fills 150 pixels; a position of 0 or less draws nothing.
        const double part = std::min(model.position / model.length, 1.0);
        if (part > 0)
            Fill(picture, {bar.left, bar.top, bar.left + int(w * part), bar.bottom}, Premultiplied(fg, 255));
    }
}

SeekBarEnvironment SeekBarEnvironment::Defaults() {
    SeekBarEnvironment env;
    env.playback = []() -> playback_control* {
        // The static holds a reference to the service, so the raw pointer stays usable after the
        // call returns.
        static const service_ptr_t<playback_control> control = playback_control::get();
        return control.get_ptr();
    };
    env.play_callbacks = []() -> play_callback_manager* {
        static const play_callback_manager::ptr manager = play_callback_manager::get();
        return manager.get_ptr();
    };
    env.activities = []() -> activity::Manager* { return &activity::TheManager(); };
    env.track_extent = PlayerTrackExtent;
    env.update_layered = LayeredUpdate;
    return env;
}

SeekBarWnd::SeekBarWnd(FrameCallback* host, SeekBarEnvironment environment)
    : m_host(host), m_env(std::move(environment)) {}

SeekBarWnd::~SeekBarWnd() = default;

// The window starts with a plain procedure and no object behind it, so messages sent during
// creation cannot reach a half-built bar. On failure the object is still this function's to
// delete; once the window data is set it belongs to the window, and the caller must not delete it.
ui::HWND SeekBarWnd::Create(FrameCallback* host, ui::HWND owner, const ui::RECT& rect,
                            SeekBarEnvironment environment) {
    RegisterSeekBarClass();
    auto* self = new SeekBarWnd(host, std::move(environment));
    ui::HWND window = ui::CreateWindowEx(ui::WS_EX_NOACTIVATE | ui::WS_EX_LAYERED, kClassName, "",
                                         ui::WS_POPUP, rect.left, rect.top, rect.right - rect.left,
                                         rect.bottom - rect.top, owner, nullptr, nullptr, nullptr);
    if (!window) {
        delete self;
        return nullptr;
    }
    // The class's procedure is a plain one; the bar's own takes over here and
    // runs the creation it missed.
    self->m_window = window;
    ui::SetWindowLongPtr(window, ui::GWLP_USERDATA, reinterpret_cast<ui::LONG_PTR>(self));
    ui::SetWindowLongPtr(window, ui::GWLP_WNDPROC, reinterpret_cast<ui::LONG_PTR>(&SeekBarWnd::WindowProc));
    try {
        self->OnCreate();
    } catch (...) {
        // The window owns the object by now: destroying it undoes what the
        // creation registered and deletes the object.
        ui::DestroyWindow(window);
        throw;
    }
    return window;
}

// The user data is read only after the window procedure proves to be the bar's own; another
// window's data could be anything. Null also comes back during creation, before the procedure is
// exchanged.
SeekBarWnd* SeekBarWnd::FromWindow(ui::HWND window) {
    if (!ui::IsWindow(window)) return nullptr;
    if (ui::GetWindowLongPtr(window, ui::GWLP_WNDPROC) !=
        reinterpret_cast<ui::LONG_PTR>(&SeekBarWnd::WindowProc))
        return nullptr;
    return reinterpret_cast<SeekBarWnd*>(ui::GetWindowLongPtr(window, ui::GWLP_USERDATA));
}

ui::LRESULT SeekBarWnd::WindowProc(ui::HWND window, ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
    auto* self = reinterpret_cast<SeekBarWnd*>(ui::GetWindowLongPtr(window, ui::GWLP_USERDATA));
    if (!self) return ui::DefWindowProc(window, message, wparam, lparam);
    // The last message a window gets. The link is cleared before the delete, so that anything
    // arriving later takes the plain path above and does not touch the dead object.
    if (message == ui::WM_NCDESTROY) {
        ui::SetWindowLongPtr(window, ui::GWLP_USERDATA, 0);
        delete self;
        return ui::DefWindowProc(window, message, wparam, lparam);
    }
    return self->OnMessage(message, wparam, lparam);
}

ui::LRESULT SeekBarWnd::OnCreate() {
    // Both hosts paint through one memory picture copied in one go: the
    // window never shows a half-drawn bar.
    // A bar made while a track plays (the pop-up opens on the new track)
    // hears that track and its time at once: without its length it could
    // not seek.
    if (auto* callbacks = m_env.play_callbacks ? m_env.play_callbacks() : nullptr) {
        // The current track and time can be reported from inside this call, before Layout has made
        // the font. The drawing copes with a null font, and m_window is set already, as Repaint
        // needs it.
        callbacks->register_callback(this, kPlayFlags, true);
        m_play_registered = true;
    }
    Layout();
    m_tooltip =
        ui::CreateWindowEx(ui::WS_EX_TRANSPARENT, ui::TOOLTIPS_CLASS, "", ui::WS_POPUP | ui::TTS_NOPREFIX, 0,
                           0, 0, 0, m_window, nullptr, nullptr, nullptr);
    if (m_tooltip) {
        ui::TOOLINFO tool;
        // The tip is placed by hand at absolute positions and lets the mouse through, so showing
        // it does not take the mouse away from the bar.
        tool.uFlags = ui::TTF_TRACK | ui::TTF_ABSOLUTE | ui::TTF_TRANSPARENT;
        tool.hwnd = m_window;
        char empty[] = "";
        tool.lpszText = empty;
        ui::SendMessage(m_tooltip, ui::TTM_ADDTOOL, 0, reinterpret_cast<ui::LPARAM>(&tool));
    }
    if (auto* activities = m_env.activities ? m_env.activities() : nullptr) {
        activities->AddCallback(kActivityMask, this);
        m_activity_registered = true;
    }
    return 0;
}

void SeekBarWnd::OnDestroy() {
    // The flags record what OnCreate actually reached, so a creation that threw half way is undone
    // correctly too. The notices stop before the font goes, so that none repaints with a deleted
    // font.
    if (m_activity_registered) {
        if (auto* activities = m_env.activities()) activities->RemoveCallback(kActivityMask, this);
        m_activity_registered = false;
    }
    if (m_play_registered) {
        if (auto* callbacks = m_env.play_callbacks()) callbacks->unregister_callback(this);
        m_play_registered = false;
    }
    if (m_tooltip) ui::DestroyWindow(m_tooltip);
    m_tooltip = nullptr;
    if (m_font) ui::DeleteObject(m_font);
    m_font = nullptr;
}

// Measures everything from the font, sets the window's height and repaints. The width is left to
// the owner of the window.
void SeekBarWnd::Layout() {
    const bool transparent = settings::video_popup_seekbar_transparent.get();
    if (!m_mode_known || transparent != m_model.transparent) {
        m_mode_known = true;
        m_model.transparent = transparent;
        // The style goes and comes back, so that the window system forgets
        // the picture or the alpha of the other mode.
        const ui::LONG_PTR ex = ui::GetWindowLongPtr(m_window, ui::GWL_EXSTYLE);
        ui::SetWindowLongPtr(m_window, ui::GWL_EXSTYLE, ex & ~ui::LONG_PTR(ui::WS_EX_LAYERED));
        ui::SetWindowLongPtr(m_window, ui::GWL_EXSTYLE, ex | ui::WS_EX_LAYERED);
        // A window just made layered again shows nothing until its alpha is set. In transparent
        // mode the update in Repaint does this.
        if (!transparent) ui::SetLayeredWindowAttributes(m_window, 0, m_opacity, ui::LWA_ALPHA);
    }
    // The font setting may have changed, so the font is made anew on each layout and the old one
    // is released first.
    if (m_font) ui::DeleteObject(m_font);
    const ui::LOGFONT lf = util::ToLogFont(settings::fallback_text_font.get());
    m_font = ui::CreateFontIndirect(&lf);

    DialogUnits measure;
    dpi_scale_font_measure(measure, m_window, m_font);
    // Eight vertical dialog units are the height of one line of the font; the sizes below are
    // multiples of it.
    const int unit8 = dialog_units_to_pixels_y(measure, 8);
    const int top = int(1.2 * unit8);
    const int box = dialog_units_to_pixels_x(measure, 28);
    const int gap = dialog_units_to_pixels_x(measure, 2);
    ui::RECT client{};
    ui::GetClientRect(m_window, &client);
    const int width = client.right;
    m_model.left_box = {0, top, box, top + unit8};
    m_model.right_box = {width - box, top, width, top + unit8};
    // The bar takes what the two time boxes and the gaps leave. In a very narrow window its width
    // can become negative, which painting and HitTest both check for.
    m_model.bar = {box + gap, top, width - box - gap, top + unit8};
    const int height = dialog_units_to_pixels_y(measure, 3) + int(2.2 * unit8);
    ui::RECT rect{};
    ui::GetWindowRect(m_window, &rect);
    // A changed height sends WM_SIZE and so calls Layout again from inside this call. That ends
    // after one round, because the height depends on the font and not on the old height. The inner
    // call replaces m_font, so after this line only the member may be used, not a copy of the
    // handle.
    ui::SetWindowPos(m_window, nullptr, 0, 0, rect.right - rect.left, height,
                     ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    Repaint();
}

void SeekBarWnd::Repaint() {
    if (!m_window) return;
    // The colours are asked for at each repaint, so a change at the host shows without a notice.
    // m_host must not be null.
    m_model.text_colour = m_host->TextColour();
    m_model.background_colour = m_host->BackgroundColour();
    if (m_model.transparent) {
        // The layered picture is the window's whole content: it is shown at
        // once rather than painted.
        ui::RECT client{};
        ui::GetClientRect(m_window, &client);
        PaintSeekBar(m_model, m_font, client.right, client.bottom, m_picture);
        if (m_env.update_layered) m_env.update_layered(m_window, m_picture, m_opacity);
        // Drops any paint still pending, since the picture has just been shown.
        ui::ValidateRect(m_window, nullptr);
    } else {
        // No erasing is asked for, because the copied picture covers the whole client area.
        ui::InvalidateRect(m_window, nullptr, ui::FALSE);
    }
}

void SeekBarWnd::Paint(ui::HDC dc) {
    ui::RECT client{};
    ui::GetClientRect(m_window, &client);
    m_model.text_colour = m_host->TextColour();
    m_model.background_colour = m_host->BackgroundColour();
    PaintSeekBar(m_model, m_font, client.right, client.bottom, m_picture);
    if (m_model.transparent) {
        if (m_env.update_layered) m_env.update_layered(m_window, m_picture, m_opacity);
    } else {
        CopyTo(dc, m_picture);
    }
}

// In transparent mode the opacity is handed over together with the picture, so each fade step
// paints again. In the other mode the window system applies it to the content it already has.
void SeekBarWnd::SetOpacity(ui::BYTE alpha) {
    m_opacity = alpha;
    if (m_model.transparent)
        Repaint();
    else
        ui::SetLayeredWindowAttributes(m_window, 0, alpha, ui::LWA_ALPHA);
}

// The time under a point, or nothing when it lies off the bar or no length is known. On a bar from
// 50 to 450 with a length of 200 s, x = 250 gives 200 * 200 / 400 = 100 s. The right edge is
// exclusive, so the result stays below the length.
std::optional<double> SeekBarWnd::HitTest(ui::POINT point) const {
    const ui::RECT& bar = m_model.bar;
    const int w = bar.right - bar.left;
    if (!(m_model.length > 0) || w <= 0) return std::nullopt;
    if (point.x < bar.left || point.x >= bar.right || point.y < bar.top || point.y >= bar.bottom)
        return std::nullopt;
    return double(point.x - bar.left) * m_model.length / double(w);
}

void SeekBarWnd::OnActivity(int64_t id, uint32_t flags) {
    activity::Manager* activities = m_env.activities();
    if (!activities) return;
    // The notice brings only an id and flags; the data are fetched here. The activity may have
    // ended in between, and then the model stays as it is.
    const std::optional<activity::Info> info = activities->Get(id);
    if (!info) return;
    // Added stands in both tests, so a new activity brings its size and its ranges at once, while
    // later notices update just the part that changed.
    if (flags & (activity::Added | activity::SizeChanged)) m_model.size = info->size;
    if (flags & (activity::Added | activity::TransferChanged)) m_model.transfer = info->transfer;
    Repaint();
}

void SeekBarWnd::on_playback_new_track(const metadb_handle_ptr& track) {
    double length = 0;
    if (track.is_valid()) {
        file_info_impl info;
        if (track->get_info(info)) length = info.get_duration();
    }
    if (!std::isfinite(length) || length < 0) length = 0;
    m_model.position = 0;
    m_model.offset = 0;
    // By default the track is the whole medium, starting at 0. These values have to be set before
    // the call below, which changes them only when it finds better ones.
    m_model.length = m_model.full_length = length;
    m_model.length_text = Duration(length);
    if (m_env.track_extent) m_env.track_extent(track, m_model.offset, m_model.full_length);
    Repaint();
}

void SeekBarWnd::on_playback_stop(int) {
    // With the length at 0 HitTest finds nothing, so clicks go to the parent and neither the tip
    // nor the hand cursor appears until a track starts.
    m_model.position = m_model.length = m_model.offset = m_model.full_length = 0;
    m_model.elapsed_text.clear();
    m_model.length_text.clear();
    Repaint();
}

void SeekBarWnd::on_playback_seek(double seconds) {
    on_playback_time(seconds);
}

void SeekBarWnd::on_playback_time(double seconds) {
    m_model.position = seconds;
    m_model.elapsed_text = Duration(seconds);
    Repaint();
}

// Hands a mouse message on to the owner window, or to the parent if there is no owner. The point
// travels through screen coordinates, because each window counts from its own corner. The message
// is posted, so the receiver acts on it after the bar's own handler has returned.
void SeekBarWnd::ToParent(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
    ui::HWND parent = ui::GetWindow(m_window, ui::GW_OWNER);
    if (!parent) parent = ui::GetParent(m_window);
    if (!parent) return;
    ui::POINT point{ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)};
    ui::ClientToScreen(m_window, &point);
    ui::ScreenToClient(parent, &point);
    ui::PostMessage(parent, message, wparam, ui::MAKELPARAM(point.x, point.y));
}

void SeekBarWnd::HideTip() {
    if (m_tooltip && m_tip_shown) {
        ui::TOOLINFO tool;
        tool.hwnd = m_window;
        ui::SendMessage(m_tooltip, ui::TTM_TRACKACTIVATE, ui::FALSE, reinterpret_cast<ui::LPARAM>(&tool));
    }
    m_tip_shown = false;
}

void SeekBarWnd::OnMouseMove(ui::POINT point) {
    // One WM_MOUSELEAVE ends the tracking, so it is asked for again on the first move after the
    // mouse comes back.
    if (!m_tracking) {
        ui::TRACKMOUSEEVENT track;
        track.cbSize = sizeof(track);
        track.dwFlags = ui::TME_LEAVE;
        track.hwndTrack = m_window;
        m_tracking = ui::TrackMouseEvent(&track) != ui::FALSE;
    }
    const std::optional<double> time = HitTest(point);
    if (!time) {
        HideTip();
        // Back over the bar at the same place, the tip shows again.
        m_shown_time = -1.0;
        return;
    }
    // Moving up or down within the same pixel column gives the same time, so the tip is left alone
    // and does not flicker.
    if (*time == m_shown_time || !m_tooltip) return;
    m_shown_time = *time;
    std::string text = Duration(*time);
    ui::TOOLINFO tool;
    tool.uFlags = ui::TTF_TRACK | ui::TTF_ABSOLUTE | ui::TTF_TRANSPARENT;
    tool.hwnd = m_window;
    tool.lpszText = text.data();
    ui::SendMessage(m_tooltip, ui::TTM_ADDTOOL, 0, reinterpret_cast<ui::LPARAM>(&tool));
    ui::POINT at{point.x, m_model.bar.top};
    ui::ClientToScreen(m_window, &at);
    if (!m_tip_shown) {
        // A first position, given before the tip appears; its height for this text can be measured
        // only once it is shown.
        ui::SendMessage(m_tooltip, ui::TTM_TRACKPOSITION, 0, ui::MAKELPARAM(at.x, at.y));
        ui::SendMessage(m_tooltip, ui::TTM_TRACKACTIVATE, ui::TRUE, reinterpret_cast<ui::LPARAM>(&tool));
        m_tip_shown = true;
    }
    // Its bottom on the bar's top edge: placed once its size for the text is
    // known.
    ui::RECT tip{};
    ui::GetWindowRect(m_tooltip, &tip);
    // Screen positions count downwards, so the tip's height is subtracted: with the bar's top at
    // 700 and a tip 20 high, the tip starts at 680.
    ui::SendMessage(m_tooltip, ui::TTM_TRACKPOSITION, 0, ui::MAKELPARAM(at.x, at.y - (tip.bottom - tip.top)));
}

ui::LRESULT SeekBarWnd::OnMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
    switch (message) {
    case ui::WM_DESTROY:
        OnDestroy();
        // The default handling follows; the object itself lives on until WM_NCDESTROY.
        break;
    case ui::WM_SIZE:
        // Before the first layout there is no font, and OnCreate will lay the bar out itself.
        // After OnDestroy the font is null again, so a late size message does nothing.
        if (wparam != ui::SIZE_MINIMIZED && m_font) Layout();
        return 0;
    case WM_SEEKBAR_REFRESH:
        Layout();
        return 0;
    case ui::WM_ERASEBKGND:
        // Claims the background as erased, so the old picture stays until the new one covers it.
        return 1;
    case ui::WM_PAINT: {
        ui::PAINTSTRUCT ps;
        ui::HDC dc = ui::BeginPaint(m_window, &ps);
        if (dc) Paint(dc);
        ui::EndPaint(m_window, &ps);
        return 0;
    }
    case ui::WM_PRINTCLIENT:
        Paint(reinterpret_cast<ui::HDC>(wparam));
        return 0;
    case ui::WM_LBUTTONDOWN: {
        const ui::POINT point{ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)};
        // A click on the bar seeks, and one beside it belongs to the window below. The time counts
        // from the start of the track, not of the full medium.
        if (const std::optional<double> time = HitTest(point)) {
            if (playback_control* playback = m_env.playback ? m_env.playback() : nullptr)
                playback->playback_seek(*time);
        } else {
            ToParent(message, wparam, lparam);
        }
        return 0;
    }
    case ui::WM_LBUTTONDBLCLK:
    case ui::WM_RBUTTONDOWN:
        ToParent(message, wparam, lparam);
        return 0;
    case ui::WM_MOUSEMOVE:
        OnMouseMove({ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)});
        return 0;
    case ui::WM_MOUSELEAVE:
        m_tracking = false;
        HideTip();
        m_shown_time = -1.0;
        return 0;
    case ui::WM_SETCURSOR: {
        ui::POINT point{};
        // WM_SETCURSOR carries no position, so the cursor's place is read and converted. Off the
        // bar the default handling picks the cursor.
        ui::GetCursorPos(&point);
        ui::ScreenToClient(m_window, &point);
        if (HitTest(point)) {
            ui::SetCursor(ui::LoadCursor(nullptr, ui::IDC_HAND));
            return ui::TRUE;
        }
        break;
    }
    case ui::WM_MOUSEACTIVATE:
        // A click must not take the activation, and with it the keyboard, away from the window
        // that has it.
        return ui::MA_NOACTIVATE;
    default:
        break;
    }
    return ui::DefWindowProc(m_window, message, wparam, lparam);
}

} // namespace zu::video
