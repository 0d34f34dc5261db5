// Frame walk of the MPEG audio lossless gain editor.
#include "plugins/ffmpeg-decoder/mpeg_scale_editor.h"

#include "plugins/ffmpeg-decoder/aac_scale_editors.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

#include "foundation/zcl/paths.h"
#include "plugins/ffmpeg-decoder/ffmpeg_input.h"
#include "sdk/service/exceptions.h"

using tamberlyne_io::exception_io_unsupported_format;

namespace ffmpeg_decoder {
namespace {

// Frames are read in windows of this size (plus room for the last frame
// that starts inside it).
constexpr std::size_t window_bytes = 1 << 20;
// Read past window_bytes so that a frame starting near the limit is whole in the buffer. A
// 417-byte frame at offset 1048500 ends at 1048917, still inside, and the next window then starts
// at 1048917.
constexpr std::size_t max_frame_bytes = 8192;

uint32_t littleEndian32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A frame that only describes the stream (its length, seek table, encoder
// delay) and carries no audio to scale.
bool isInfoFrame(const uint8_t* frame, std::size_t size, const mpeg_audio_header& header) {
    if (header.layer != 3) return false;
    // The Xing or Info mark follows the 4-byte header, the optional 2-byte CRC and the side
    // information, whose length depends on version and channels. Stereo with version 0 and no CRC
    // gives 4 + 0 + 32 = 36, mono 21.
    std::size_t side =
        header.version == 0 ? (header.channels == 1 ? 17 : 32) : (header.channels == 1 ? 9 : 17);
    const std::size_t at = 4 + (header.hasCrc ? 2 : 0) + side;
    if (at + 4 <= size &&
        (std::memcmp(frame + at, "Xing", 4) == 0 || std::memcmp(frame + at, "Info", 4) == 0))
        return true;
    // VBRI sits at a fixed 36 bytes, whatever the channel count or CRC.
    return 36 + 4 <= size && std::memcmp(frame + 36, "VBRI", 4) == 0;
}

GUID codecOf(const mpeg_audio_header& header) {
    if (header.layer == 3) return codec_kind_mpeg_layer3;
    if (header.layer == 2) return codec_kind_mpeg_layer2;
    throw exception_io_unsupported_format();
}

} // namespace

// Narrows the whole file to the half-open range [begin, end) between the tags. Each step keeps
// begin <= end, which the unsigned subtractions below depend on.
tagged_audio find_tagged_audio(tamberlyne_io::file& file, tamberlyne_io::abort_callback& abort) {
    tagged_audio range;
    range.end = file.get_size(abort);
    uint8_t head[10];
    if (range.end >= 10) {
        file.seek(0, abort);
        file.read_object(head, 10, abort);
        if (std::memcmp(head, "ID3", 3) == 0 && head[3] != 0xFF &&
            ((head[6] | head[7] | head[8] | head[9]) & 0x80) == 0) {
            // The size has 7 bits per byte, hence the high-bit test above. Bytes 0, 0, 2, 1 give 2
            // * 128 + 1 = 257, so audio begins at 267, or at 277 when the flag announces a 10-byte
            // footer.
            const uint64_t body =
                uint64_t(head[6]) << 21 | uint64_t(head[7]) << 14 | uint64_t(head[8]) << 7 | head[9];
            range.begin = std::min<uint64_t>(range.end, 10 + body + ((head[5] & 0x10) ? 10 : 0));
        }
    }
    uint8_t tail[32];
    // ID3v1 goes first because an APEv2 tag is looked for directly before it; in the other order
    // the APE footer would be missed.
    if (range.end - range.begin >= 128) {
        file.seek(range.end - 128, abort);
        file.read_object(tail, 3, abort);
        if (std::memcmp(tail, "TAG", 3) == 0) range.end -= 128;
    }
    if (range.end - range.begin >= 32) {
        file.seek(range.end - 32, abort);
        file.read_object(tail, 32, abort);
        if (std::memcmp(tail, "APETAGEX", 8) == 0) {
            // The stored size covers the items and the footer but not the optional 32-byte header.
            // A size of 232 with a header removes 264 bytes; a size larger than the remaining
            // range removes nothing.
            const uint64_t size = littleEndian32(tail + 12);
            const bool hasHeader = (littleEndian32(tail + 20) & 0x80000000u) != 0;
            const uint64_t whole = size + (hasHeader ? 32 : 0);
            if (whole <= range.end - range.begin) range.end -= whole;
        }
    }
    return range;
}

GUID mpeg_scale_editor::get_input_guid() {
    return ffmpeg_input_entry::guid;
}

void mpeg_scale_editor::run(const char* path, tamberlyne_io::file_ptr file,
                            format_specific_scale_callback::ptr callback, uint32_t mode,
                            tamberlyne_io::abort_callback& abort) {
    const zcl::stringLite extension = zcl::file_path_ext(path);
    const char* ext = extension.c_str();
    if (strcasecmp(ext, "mp3") != 0 && strcasecmp(ext, "mp2") != 0 && strcasecmp(ext, "mpa") != 0)
        throw exception_io_unsupported_format();
    const tagged_audio range = find_tagged_audio(*file, abort);

    // Two flags, because an info frame selects the codec but does not count as the first frame.
    bool codecSelected = false;
    bool firstFrameSeen = false;
    uint64_t windowStart = range.begin;
    std::vector<uint8_t> buffer;
    while (windowStart + 4 <= range.end) {
        const std::size_t length = static_cast<std::size_t>(
            std::min<uint64_t>(window_bytes + max_frame_bytes, range.end - windowStart));
        buffer.resize(length);
        file->seek(windowStart, abort);
        file->read_object(buffer.data(), length, abort);
        const bool lastWindow = windowStart + length == range.end;

        std::size_t offset = 0;
        bool dirty = false;
        // Except in the last window, only frames that start within window_bytes are taken; the
        // bytes behind them are read again with the next window.
        while (offset + 4 <= length && (lastWindow || offset < window_bytes)) {
            mpeg_audio_header header{};
            // Refusing sizes below 4 also guarantees that offset moves forward on every pass.
            if (!mpeg_audio_parse_header(buffer.data() + offset, header) || header.frameBytes < 4) {
                ++offset; // not a frame start: look for the next sync
                continue;
            }
            if (offset + header.frameBytes > length && !lastWindow) break; // read it with the next window
            uint8_t* frame = buffer.data() + offset;
            // At the end of the range a truncated frame is still handed over, with the bytes that
            // exist as its size.
            const std::size_t size = std::min<std::size_t>(header.frameBytes, length - offset);
            offset += size;
            if (!codecSelected) {
                callback->select_codec(codecOf(header), 0, nullptr, 0);
                codecSelected = true;
            }
            if (isInfoFrame(frame, size, header)) continue;
            if (!firstFrameSeen) {
                firstFrameSeen = true;
                callback->on_first_frame(frame, size);
                // A query ends at the first audio frame, so it never reaches the write below.
                if (mode == mode_query) return;
            }
            if (callback->process_frame(frame, size)) dirty = true;
        }
        // Reached when the frame at the window's start is larger than the buffer. Without this
        // step the same window would be read forever.
        if (offset == 0) offset = 1; // a window with nothing to walk
        if (dirty) {
            file->seek(windowStart, abort);
            // Only the bytes walked are written; anything after offset belongs to the next window.
            file->write(buffer.data(), offset, abort);
        }
        windowStart += offset;
        if (mode != mode_query && range.end > range.begin)
            callback->on_progress(
                static_cast<float>(double(windowStart - range.begin) / double(range.end - range.begin)));
    }
    if (!codecSelected) throw exception_io_unsupported_format();
}

} // namespace ffmpeg_decoder
