// Captions through libass, blended onto 4:2:0 pictures.
#include "plugins/video/input/graph/filters/ass_overlay.h"

extern "C" {
#include <ass/ass.h>
}

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "platform/system/shared_library.h"
#include "plugins/video/core/log/log_core.h"

namespace graph::filters {

namespace {

// Opened when the first captions start.
struct libass_api {
    // The library is opened at run time under this name, so the program starts without libass
    // installed and only captions are lost.
    platform::shared_library library{"libass.so.9", "Video captions"};
    TAM_LIBRARY_ENTRY(ass_library_init)
    TAM_LIBRARY_ENTRY(ass_library_done)
    TAM_LIBRARY_ENTRY(ass_set_message_cb)
    TAM_LIBRARY_ENTRY(ass_set_extract_fonts)
    TAM_LIBRARY_ENTRY(ass_renderer_init)
    TAM_LIBRARY_ENTRY(ass_renderer_done)
    TAM_LIBRARY_ENTRY(ass_set_fonts)
    TAM_LIBRARY_ENTRY(ass_set_frame_size)
    TAM_LIBRARY_ENTRY(ass_set_storage_size)
    TAM_LIBRARY_ENTRY(ass_new_track)
    TAM_LIBRARY_ENTRY(ass_free_track)
    TAM_LIBRARY_ENTRY(ass_process_codec_private)
    TAM_LIBRARY_ENTRY(ass_process_chunk)
    TAM_LIBRARY_ENTRY(ass_render_frame)
};

// The static is built on the first call, once even if several threads arrive together, and then
// shared by every overlay.
const libass_api& libass() {
    static const libass_api api;
    return api;
}

// The track's style: a plain white caption with a black outline, low in the
// picture, sized from the picture's height (PlayRes follows the picture).
// The events' format is the script's own: libass reads a chunk's read order
// and layer itself and the rest by this format from its fourth field on, so
// a chunk's fields line up only with it.
std::string TrackHeader(int width, int height) {
    // One twelfth of the height, but at least 8: a height of 480 gives 40, and 72 would give 6 and
    // is raised to 8.
    const int size = std::max(8, height / 12);
    return "[Script Info]\nScriptType: v4.00+\nPlayResX: " + std::to_string(width) +
           "\nPlayResY: " + std::to_string(height) +
           "\nScaledBorderAndShadow: yes\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, "
           "SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, "
           "Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
           "Style: Default,DejaVu Sans," +
           std::to_string(size) +
           ",&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,0,2,10,10,10,1\n\n"
           "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
}

// Cue text as an event's text: line breaks become libass's hard breaks.
std::string EventText(const std::string& text) {
    // Carriage returns are dropped, so both line-ending styles give one break. Trailing breaks are
    // cut because they would push a bottom-aligned caption up: "a\r\nb\n" becomes "a\Nb".
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') continue;
        if (text[i] == '\n')
            out += "\\N";
        else
            out += text[i];
    }
    while (out.size() >= 2 && out.compare(out.size() - 2, 2, "\\N") == 0) out.resize(out.size() - 2);
    return out;
}

// libass's warnings and errors go to the log; its chatter (font choices,
// versions) does not.
void LibassMessage(int level, const char* format, va_list args, void*) {
    // Lower levels are more serious: 0 and 1 are logged as errors, 2 as a warning, the rest is
    // dropped. Text longer than the buffer is cut off.
    if (level > 2) return;
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    util::log::Logger(level < 2 ? util::log::Severity::error : util::log::Severity::warning) << "libass: " << text;
}

// Mixes by alpha out of 255, with 127 added so the division rounds to nearest. Alpha 255 gives
// exactly value and 0 leaves under; 16 under 235 at alpha 128 gives 126.
uint8_t Blend(uint8_t under, int value, int alpha) {
    return uint8_t((under * (255 - alpha) + value * alpha + 127) / 255);
}

} // namespace

std::string LibassVersion() {
    // The headers' release: the start-up names it before any caption opens
    // the library.
    const int v = LIBASS_VERSION;
    return "libass " + std::to_string((v >> 28) & 0xf) + "." + std::to_string((v >> 20) & 0xff) + "." +
           std::to_string((v >> 12) & 0xff);
}

AssOverlay::AssOverlay() = default;

AssOverlay::~AssOverlay() {
    // The track and the renderer were made from the library object, so it goes last. An overlay
    // that was never initialised makes no call here and does not cause libass to be opened.
    if (m_track) libass().ass_free_track(m_track);
    if (m_renderer) libass().ass_renderer_done(m_renderer);
    if (m_library) libass().ass_library_done(m_library);
}

bool AssOverlay::Init(int width, int height) {
    std::lock_guard lock(m_lock);
    if (width <= 0 || height <= 0) return false;
    if (!m_library) {
        // Checked before anything is called through the table, whose entries are of no use if the
        // library did not open.
        if (!libass().library.loaded()) {
            util::log::Logger(util::log::Severity::error) << libass().library.error();
            return false;
        }
        m_library = libass().ass_library_init();
        if (!m_library) return false;
        // Set before the renderer is made, so that messages from creating it and from the font
        // search already reach the log.
        libass().ass_set_message_cb(m_library, &LibassMessage, nullptr);
        libass().ass_set_extract_fonts(m_library, 0);
        m_renderer = libass().ass_renderer_init(m_library);
        if (!m_renderer) return false;
        // No font file is given, only a family to fall back on; the system's font provider is
        // picked automatically.
        libass().ass_set_fonts(m_renderer, nullptr, "DejaVu Sans", ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
    }
    m_width = width;
    m_height = height;
    libass().ass_set_frame_size(m_renderer, width, height);
    libass().ass_set_storage_size(m_renderer, width, height);
    // Calling Init again keeps the library and renderer but starts with an empty track, so earlier
    // cues are gone.
    NewTrack();
    return m_track != nullptr;
}

// Unlike Init, keeps the track and its cues. The header still names the size the track was made
// with, and libass scales from that to the new frame size. Without this call Render refuses frames
// of the new size.
bool AssOverlay::Resize(int width, int height) {
    std::lock_guard lock(m_lock);
    if (!m_renderer || width <= 0 || height <= 0) return false;
    m_width = width;
    m_height = height;
    libass().ass_set_frame_size(m_renderer, width, height);
    libass().ass_set_storage_size(m_renderer, width, height);
    return true;
}

// Replaces the track with an empty one that has just the header; the caller holds m_lock. If no
// track can be made m_track stays null, and AddCue and Render then do nothing.
void AssOverlay::NewTrack() {
    if (m_track) libass().ass_free_track(m_track);
    m_track = libass().ass_new_track(m_library);
    if (!m_track) return;
    std::string header = TrackHeader(m_width, m_height);
    libass().ass_process_codec_private(m_track, header.data(), int(header.size()));
}

void AssOverlay::AddCue(int64_t start, int64_t stop, const std::string& text) {
    std::lock_guard lock(m_lock);
    if (!m_track || stop <= start) return;
    std::string line = "0,0,Default,,0,0,0,," + EventText(text);
    // Times come in units of 100 ns and libass takes milliseconds: 15000000 becomes 1500. The last
    // argument is a duration, not an end time.
    libass().ass_process_chunk(m_track, line.data(), int(line.size()), start / 10000, (stop - start) / 10000);
}

void AssOverlay::Clear() {
    std::lock_guard lock(m_lock);
    // Before a successful start there is no library to make a track from, and nothing to clear.
    if (m_library) NewTrack();
}

void AssOverlay::SetHidden(bool hidden) {
    std::lock_guard lock(m_lock);
    m_hidden = hidden;
}

bool AssOverlay::hidden() const {
    std::lock_guard lock(m_lock);
    return m_hidden;
}

bool AssOverlay::Render(VideoFrame& frame) {
    std::lock_guard lock(m_lock);
    // The frame must have exactly the size libass lays out for, or the captions would land in the
    // wrong place.
    if (m_hidden || !m_track || frame.width != m_width || frame.height != m_height) return false;
    bool drawn = false;
    // The images belong to the renderer and last only until its next call, so m_lock is held until
    // all of them are blended.
    for (ASS_Image* image = libass().ass_render_frame(m_renderer, m_track, frame.start / 10000, nullptr);
         image; image = image->next) {
        const int r = (image->color >> 24) & 0xff, g = (image->color >> 16) & 0xff, b = (image->color >> 8) & 0xff;
        // The low byte of the colour is transparency, so it is turned round: 0 there means fully
        // opaque, 255.
        const int opacity = 255 - int(image->color & 0xff);
        // Studio-range BT.601, as the decoder's 4:2:0 pictures are.
        const int yv = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
        // White gives luma 235 and black 16, both with 128 for the two chroma values, so plain
        // captions pull the chroma towards grey.
        const int uv = ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
        const int vv = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
        for (int row = 0; row < image->h; ++row) {
            const int py = image->dst_y + row;
            // Glyph images may reach past the picture's edge; such rows and columns are skipped,
            // since writing them would go outside the planes.
            if (py < 0 || py >= frame.height) continue;
            for (int col = 0; col < image->w; ++col) {
                const int px = image->dst_x + col;
                if (px < 0 || px >= frame.width) continue;
                // Combines the glyph's coverage with the image's opacity; coverage 128 at opacity
                // 255 stays 128. Pixels that come to 0 are skipped and do not count as drawn.
                const int alpha = image->bitmap[std::ptrdiff_t(row) * image->stride + col] * opacity / 255;
                if (!alpha) continue;
                drawn = true;
                auto& luma = frame.y[std::size_t(py) * frame.width + px];
                luma = Blend(luma, yv, alpha);
                // One chroma sample covers a block of 2 by 2 pixels, so it is blended once, with
                // the alpha of the block's top left pixel. Pixel (4, 6) uses column 2 of chroma
                // row 3. Blending for all four would apply the caption's colour several times
                // over.
                if ((px & 1) == 0 && (py & 1) == 0) {
                    const std::size_t c = std::size_t(py / 2) * frame.chromaWidth() + px / 2;
                    frame.u[c] = Blend(frame.u[c], uv, alpha);
                    frame.v[c] = Blend(frame.v[c], vv, alpha);
                }
            }
        }
    }
    return drawn;
}

} // namespace graph::filters
