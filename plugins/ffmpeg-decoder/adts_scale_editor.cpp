// Frame walk of the ADTS lossless gain editor.
#include <cstring>

#include "plugins/ffmpeg-decoder/aac_scale_editors.h"
#include "sdk/service/exceptions.h"

using tamberlyne_io::exception_io_unsupported_format;

namespace ffmpeg_decoder {
namespace {

constexpr std::size_t header_bytes = 7;
constexpr std::size_t window_bytes = 1 << 20;

bool isSync(const uint8_t* p) {
    return p[0] == 0xFF && (p[1] & 0xF6) == 0xF0; // 12 sync bits, layer 0
}

uint32_t frameLength(const uint8_t* p) {
    return uint32_t(p[3] & 0x03) << 11 | uint32_t(p[4]) << 3 | uint32_t(p[5]) >> 5;
}

// The fields every frame of one stream must share: profile, sampling index,
// channel configuration.
uint32_t fixedFields(const uint8_t* p) {
    return (uint32_t(p[2]) << 8 | p[3]) & 0xFDC0;
}

} // namespace

void adts_scale_editor::run(const char*, tamberlyne_io::file_ptr file,
                            format_specific_scale_callback::ptr callback, uint32_t mode,
                            tamberlyne_io::abort_callback& abort) {
    const tagged_audio range = find_tagged_audio(*file, abort);
    std::vector<scale_frame> frames;
    uint8_t firstHeader[header_bytes] = {};
    std::vector<uint8_t> window;
    uint64_t windowStart = 0;
    // Bytes at position, from the window (read again when they lie outside).
    const auto bytesAt = [&](uint64_t position, std::size_t n) -> const uint8_t* {
        if (position + n > range.end) return nullptr;
        if (window.empty() || position < windowStart || position + n > windowStart + window.size()) {
            windowStart = position;
            window.resize(static_cast<std::size_t>(std::min<uint64_t>(window_bytes, range.end - position)));
            file->seek(windowStart, abort);
            file->read_object(window.data(), window.size(), abort);
        }
        return window.data() + (position - windowStart);
    };

    for (uint64_t at = range.begin;;) {
        const uint8_t* h = bytesAt(at, header_bytes);
        if (h == nullptr) break;
        const uint32_t length = frameLength(h);
        if (!isSync(h) || length <= header_bytes ||
            (!frames.empty() && fixedFields(h) != fixedFields(firstHeader))) {
            ++at; // not a frame start: look for the next sync
            continue;
        }
        if (at + length > range.end) break; // a cut last frame stays as it is
        if (frames.empty()) {
            // Two bytes that look like a sync are no stream yet: the first
            // frame must end where the next begins (or the audio ends).
            const uint8_t* next = bytesAt(at + length, 2);
            if (next != nullptr && !isSync(next)) {
                ++at;
                continue;
            }
            h = bytesAt(at, header_bytes);
            std::memcpy(firstHeader, h, header_bytes);
        }
        // A CRC would go stale once a global_gain changes, and several raw
        // data blocks in a frame have no bounds without it.
        if ((h[1] & 0x01) == 0 || (h[6] & 0x03) != 0) throw exception_io_unsupported_format();

        frames.push_back({at + header_bytes, length - static_cast<uint32_t>(header_bytes)});
        at += length;
        if (mode == mode_query) break;
    }
    if (frames.empty()) throw exception_io_unsupported_format();
    callback->select_codec(codec_kind_adts, 0, firstHeader, header_bytes);
    scale_frames(*file, std::move(frames), *callback, mode, abort);
}

} // namespace ffmpeg_decoder
