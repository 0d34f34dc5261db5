// Block walk of the Matroska lossless gain editor: the segment's top-level
// elements, the first audio track of the track list, and the frames of its
// blocks in every cluster, laced or not.
#include <cstring>
#include <string>

#include "plugins/ffmpeg-decoder/aac_scale_editors.h"
#include "sdk/service/exceptions.h"

using tamberlyne_io::exception_io_data;
using tamberlyne_io::exception_io_unsupported_format;

namespace ffmpeg_decoder {
namespace {

// Ids keep their length marker bits, as readElement delivers them. With the marker removed, 0xAE
// would read as 0x2E and match nothing here.
enum : uint32_t {
    id_ebml = 0x1A45DFA3,
    id_doc_type = 0x4282,
    id_segment = 0x18538067,
    id_tracks = 0x1654AE6B,
    id_track_entry = 0xAE,
    id_track_number = 0xD7,
    id_track_type = 0x83,
    id_codec_id = 0x86,
    id_codec_private = 0x63A2,
    id_content_encodings = 0x6D80,
    id_cluster = 0x1F43B675,
    id_simple_block = 0xA3,
    id_block_group = 0xA0,
    id_block = 0xA1,
};

// Element lists read whole; a cluster or track list beyond this is no
// audio file's.
constexpr uint64_t max_element_bytes = 64 << 20;

// header counts the bytes of the id and the size field together, so the payload starts that many
// bytes after the element and the next element follows at header + size.
struct element {
    uint32_t id = 0;
    uint64_t size = 0;
    bool unknown_size = false;
    unsigned header = 0;
};

// A variable-length number of at most max bytes; false when it does not fit.
bool readVint(const uint8_t* p, std::size_t avail, unsigned max, bool keepMarker, uint64_t& value,
              unsigned& length, bool* allOnes = nullptr) {
    // A zero first byte has no marker bit, and the loop below would never find one to stop at.
    if (avail == 0 || p[0] == 0) return false;
    length = 1;
    // The zeros before the first set bit give the length: 0x80 and above is one byte, 0x40 to 0x7F
    // two, 0x01 eight.
    while ((p[0] & (0x80 >> (length - 1))) == 0)
        ++length;
    if (length > max || length > avail) return false;
    // For the bytes 42 86, keeping the marker gives 0x4286; dropping it gives 0x0286.
    value = keepMarker ? p[0] : p[0] & (0xFF >> length);
    // Fills in the marker and the bits above it, so that only the data bits decide. FF and 7F FF
    // both count as all ones.
    bool ones = ((p[0] | (0xFF << (8 - length))) & 0xFF) == 0xFF;
    for (unsigned i = 1; i < length; ++i) {
        value = value << 8 | p[i];
        ones = ones && p[i] == 0xFF;
    }
    if (allOnes) *allOnes = ones;
    return true;
}

bool readElement(const uint8_t* p, std::size_t avail, element& out) {
    uint64_t id = 0;
    unsigned idLength = 0, sizeLength = 0;
    if (!readVint(p, avail, 4, true, id, idLength)) return false;
    bool unknown = false;
    // A size whose data bits are all ones means "unknown". out.size then holds just those ones and
    // must not be used as a length.
    if (!readVint(p + idLength, avail - idLength, 8, false, out.size, sizeLength, &unknown)) return false;
    out.id = static_cast<uint32_t>(id);
    out.unknown_size = unknown;
    out.header = idLength + sizeLength;
    return true;
}

// Children of an element held in memory: calls visit(element, payload) for
// each; stops at the first child that does not fit.
template <typename Visit> void forChildren(const uint8_t* data, std::size_t size, Visit&& visit) {
    for (std::size_t at = 0; at < size;) {
        element e;
        // readElement succeeds only when the header fits in the remaining bytes, so the
        // subtraction cannot wrap below zero.
        if (!readElement(data + at, size - at, e) || e.unknown_size || e.size > size - at - e.header) return;
        visit(e, data + at + e.header);
        at += e.header + static_cast<std::size_t>(e.size);
    }
}

uint64_t readUnsigned(const uint8_t* p, uint64_t size) {
    uint64_t value = 0;
    // An empty payload gives 0, and bytes after the eighth are ignored because the value has no
    // room for them.
    for (uint64_t i = 0; i < size && i < 8; ++i)
        value = value << 8 | p[i];
    return value;
}

struct audio_track {
    uint64_t number = 0;
    std::string codec_id;
    std::vector<uint8_t> codec_private;
    bool encoded = false;
};

// Fills out only when an audio entry is found. forChildren cannot be stopped by its visitor, so
// the found flag makes the later entries pass without effect.
bool firstAudioTrack(const uint8_t* data, std::size_t size, audio_track& out) {
    bool found = false;
    forChildren(data, size, [&](const element& entry, const uint8_t* body) {
        if (found || entry.id != id_track_entry) return;
        audio_track track;
        uint64_t type = 0;
        forChildren(body, static_cast<std::size_t>(entry.size), [&](const element& e, const uint8_t* p) {
            if (e.id == id_track_number) track.number = readUnsigned(p, e.size);
            if (e.id == id_track_type) type = readUnsigned(p, e.size);
            if (e.id == id_codec_id) track.codec_id.assign(reinterpret_cast<const char*>(p), e.size);
            if (e.id == id_codec_private) track.codec_private.assign(p, p + e.size);
            if (e.id == id_content_encodings) track.encoded = true;
        });
        // Matroska's track type 2 is audio. The check waits until all children are read, because
        // the type may come after the other fields.
        if (type != 2) return;
        // The id may carry padding zeros.
        track.codec_id.resize(std::strlen(track.codec_id.c_str()));
        out = std::move(track);
        found = true;
    });
    return found;
}

// The frames of one block of the track; offsets count from the file's start.
void blockFrames(const uint8_t* p, std::size_t size, uint64_t fileOffset, uint64_t trackNumber,
                 std::vector<scale_frame>& out) {
    // A block starts with its track number as a variable-length number, then two bytes of timecode
    // and one of flags. Blocks of other tracks are left before anything else in them is examined.
    uint64_t track = 0;
    unsigned length = 0;
    if (!readVint(p, size, 8, false, track, length)) throw exception_io_data();
    if (track != trackNumber) return;
    std::size_t at = length + 3; // timecode, flags
    if (at > size) throw exception_io_data();
    // Bits 1 and 2 of the flags hold the lacing: 0 none, 1 Xiph, 2 fixed, 3 EBML. Flags of 0x06
    // give 3.
    const unsigned lacing = (p[length + 2] >> 1) & 3;
    std::vector<uint64_t> sizes;
    if (lacing != 0) {
        if (at >= size) throw exception_io_data();
        // The stored byte is the frame count less one, so 0 stands for one frame and 255 for 256.
        const std::size_t count = std::size_t(p[at++]) + 1;
        if (lacing == 1) { // Xiph: each size as a run of bytes, 255 going on
            for (std::size_t i = 0; i + 1 < count; ++i) {
                uint64_t s = 0;
                // The bytes 255, 255, 10 add up to 520. A size of exactly 255 is written as 255,
                // 0, as only a smaller byte ends the run.
                for (;;) {
                    if (at >= size) throw exception_io_data();
                    const uint8_t b = p[at++];
                    s += b;
                    if (b != 255) break;
                }
                sizes.push_back(s);
            }
        } else if (lacing == 3) { // EBML: the first size, then signed differences
            uint64_t first = 0;
            if (!readVint(p + at, size - at, 8, false, first, length)) throw exception_io_data();
            at += length;
            // The last frame's size is never kept from the lace header, and with a single frame
            // the first is also the last.
            if (count > 1) sizes.push_back(first);
            int64_t previous = static_cast<int64_t>(first);
            for (std::size_t i = 1; i + 1 < count; ++i) {
                uint64_t raw = 0;
                if (!readVint(p + at, size - at, 8, false, raw, length)) throw exception_io_data();
                at += length;
                // Differences are stored with an offset that depends on their length. One byte has
                // a bias of 63, so 0xBF (63) means no change and 0x80 (0) means 63 less; two bytes
                // have a bias of 8191.
                const int64_t bias = (int64_t(1) << (7 * length - 1)) - 1;
                previous += static_cast<int64_t>(raw) - bias;
                if (previous < 0) throw exception_io_data();
                sizes.push_back(static_cast<uint64_t>(previous));
            }
        } else { // fixed: equal parts
            // With 300 bytes left and three frames, two sizes of 100 are stored here and the third
            // comes from the remainder below.
            if ((size - at) % count != 0) throw exception_io_data();
            sizes.assign(count - 1, (size - at) / count);
        }
        uint64_t laced = 0;
        for (const uint64_t s : sizes)
            laced += s;
        if (laced > size - at) throw exception_io_data();
        // The last frame takes what the others leave: of 1000 bytes, after frames of 300 and 320,
        // it gets 380. The check above keeps this from wrapping.
        sizes.push_back(size - at - laced);
    } else {
        sizes.push_back(size - at);
    }
    for (const uint64_t s : sizes) {
        // Here at has passed the lace header and points to the first frame's data. Empty frames
        // are not listed.
        if (s != 0) out.push_back({fileOffset + at, static_cast<uint32_t>(s)});
        at += static_cast<std::size_t>(s);
    }
}

} // namespace

// Checks the file's header, finds the audio track, then collects its frames cluster by cluster.
// The frames are handed on in one list at the end, so a malformed block throws before the callback
// is called.
void matroska_scale_editor::run(const char*, tamberlyne_io::file_ptr file,
                                format_specific_scale_callback::ptr callback, uint32_t mode,
                                tamberlyne_io::abort_callback& abort) {
    const uint64_t fileSize = file->get_size(abort);
    // The header of the element at a position, read from the file.
    const auto elementAt = [&](uint64_t at, element& e) {
        // Twelve bytes hold the longest header readElement accepts: four for the id and eight for
        // the size. Near the file's end fewer are read.
        uint8_t h[12];
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(sizeof h, fileSize - at));
        file->seek(at, abort);
        file->read_object(h, n, abort);
        return readElement(h, n, e);
    };
    const auto readBody = [&](uint64_t at, uint64_t size) {
        // Checked before the buffer is allocated, so a huge stated size costs no memory.
        if (size > max_element_bytes) throw exception_io_unsupported_format();
        std::vector<uint8_t> body(static_cast<std::size_t>(size));
        file->seek(at, abort);
        file->read_object(body.data(), body.size(), abort);
        return body;
    };

    element e;
    if (fileSize < 8 || !elementAt(0, e) || e.id != id_ebml || e.unknown_size || e.size > fileSize - e.header)
        throw exception_io_unsupported_format();
    std::string docType;
    const auto header = readBody(e.header, e.size);
    forChildren(header.data(), header.size(), [&](const element& c, const uint8_t* p) {
        if (c.id == id_doc_type) docType.assign(reinterpret_cast<const char*>(p), c.size);
    });
    docType.resize(std::strlen(docType.c_str()));
    if (docType != "matroska" && docType != "webm") throw exception_io_unsupported_format();

    uint64_t at = e.header + e.size;
    if (at >= fileSize || !elementAt(at, e) || e.id != id_segment) throw exception_io_unsupported_format();
    // A segment of unknown size runs to the file's end, and a stated size that goes past the end
    // is cut to it.
    const uint64_t segmentEnd =
        e.unknown_size ? fileSize : std::min<uint64_t>(fileSize, at + e.header + e.size);
    at += e.header;

    audio_track track;
    bool haveTrack = false;
    std::vector<scale_frame> frames;
    while (at < segmentEnd && elementAt(at, e)) {
        const uint64_t body = at + e.header;
        if (e.unknown_size) {
            // Without a size nothing says where the frames end.
            throw exception_io_unsupported_format();
        }
        // A cluster cut off by the end of the file is shortened to what is there; forChildren then
        // stops at the first block that does not fit. The inner min keeps the subtraction from
        // wrapping when the header itself reaches past the segment's end.
        const uint64_t size = std::min<uint64_t>(e.size, segmentEnd - std::min(body, segmentEnd));
        if (e.id == id_tracks && !haveTrack) {
            const auto list = readBody(body, size);
            if (!firstAudioTrack(list.data(), list.size(), track)) throw exception_io_unsupported_format();
            // Compressed or encrypted frames are not the codec's own bytes.
            if (track.encoded) throw exception_io_unsupported_format();
            // Blocks can be matched only once the track's number is known, so clusters count from
            // here on.
            haveTrack = true;
        } else if (e.id == id_cluster && haveTrack) {
            const auto cluster = readBody(body, size);
            forChildren(cluster.data(), cluster.size(), [&](const element& c, const uint8_t* p) {
                // The payload pointer still points into the cluster's buffer, so its distance from
                // the start plus body is the position in the file. The same holds for the nested
                // blocks below.
                const uint64_t offset = body + static_cast<uint64_t>(p - cluster.data());
                if (c.id == id_simple_block)
                    blockFrames(p, static_cast<std::size_t>(c.size), offset, track.number, frames);
                if (c.id == id_block_group)
                    forChildren(p, static_cast<std::size_t>(c.size), [&](const element& b, const uint8_t* q) {
                        if (b.id == id_block)
                            blockFrames(q, static_cast<std::size_t>(b.size),
                                        body + static_cast<uint64_t>(q - cluster.data()), track.number,
                                        frames);
                    });
            });
            // A query needs no more than the first cluster that holds frames of the track; the
            // other modes collect them all.
            if (mode == mode_query && !frames.empty()) break;
        }
        at = body + size;
    }
    if (!haveTrack) throw exception_io_unsupported_format();

    // The setup only points into track, which therefore has to stay alive and unchanged while the
    // callback uses it.
    matroska_aac_setup setup{};
    setup.codec_id = track.codec_id.c_str();
    setup.codec_private_size = track.codec_private.size();
    setup.codec_private = track.codec_private.data();
    // The codec is chosen before any frame is passed to the callback.
    callback->select_codec(codec_kind_matroska, 0, &setup, sizeof setup);
    scale_frames(*file, std::move(frames), *callback, mode, abort);
}

} // namespace ffmpeg_decoder
