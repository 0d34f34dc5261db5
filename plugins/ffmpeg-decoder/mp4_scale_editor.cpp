// Sample walk of the MP4 lossless gain editor: the movie box read whole, the
// first sound track's sample description (object type and decoder-specific
// information) and sample table (sizes, chunk offsets, samples per chunk).
#include <cstring>
#include <optional>
#include <string_view>

#include "plugins/ffmpeg-decoder/aac_scale_editors.h"
#include "sdk/service/exceptions.h"

using tamberlyne_io::exception_io_data;
using tamberlyne_io::exception_io_unsupported_format;

namespace ffmpeg_decoder {
namespace {

// A movie box larger than this is no audio file's.
constexpr uint64_t max_movie_bytes = 64 << 20;
// An AAC access unit is at most 6144 bits per channel; anything near this is
// a broken table.
constexpr uint32_t max_sample_bytes = 1 << 20;

uint32_t be16(const uint8_t* p) {
    return uint32_t(p[0]) << 8 | p[1];
}
// Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint64_t be64(const uint8_t* p) {
    return uint64_t(be32(p)) << 32 | be32(p + 4);
}

// The payload of a box inside a parent's payload.
struct bytes_view {
    // Borrowed from the buffer that holds the movie box, which must outlive every view. A null
    // pointer means "not found"; a box found with an empty payload is valid with size 0.
    const uint8_t* data = nullptr;
    std::size_t size = 0;
    bool valid() const { return data != nullptr; }
};

// The payload of the first child box of the given type, or an invalid view.
bytes_view child(bytes_view parent, std::string_view type, std::size_t skip = 0) {
    // skip steps over the fixed fields that some boxes have before their children.
    std::size_t at = skip;
    while (parent.valid() && at + 8 <= parent.size) {
        const uint8_t* p = parent.data + at;
        // The size counts the box's own header. A value of 1 means that a 64-bit size follows the
        // type, and 0 means that the box fills the rest of its parent.
        uint64_t size = be32(p);
        std::size_t header = 8;
        if (size == 1) {
            if (at + 16 > parent.size) break;
            size = be64(p + 8);
            header = 16;
        } else if (size == 0) {
            size = parent.size - at;
        }
        // A size below the header's would stall or misplace the walk, and one beyond the parent
        // would lead outside the buffer.
        if (size < header || size > parent.size - at) break;
        if (std::memcmp(p + 4, type.data(), 4) == 0)
            return {p + header, static_cast<std::size_t>(size - header)};
        at += static_cast<std::size_t>(size);
    }
    return {};
}

bytes_view path(bytes_view box, std::initializer_list<std::string_view> types) {
    // A missing box gives an invalid view, which child passes through, so callers check just the
    // final result.
    for (const auto type : types)
        box = child(box, type);
    return box;
}

// The length of an MPEG-4 descriptor, at most four bytes of seven bits.
bool descriptor(bytes_view& in, uint8_t& tag, bytes_view& body) {
    // On success, in moves past the descriptor, so repeated calls walk a list of siblings. On
    // failure it stays where it was.
    if (in.size < 2) return false;
    tag = in.data[0];
    std::size_t at = 1;
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) {
        if (at >= in.size) return false;
        const uint8_t b = in.data[at++];
        // Each byte adds seven bits, and its top bit says that another follows: 81 00 is 128, and
        // the padded form 80 80 80 22 is 34.
        length = length << 7 | (b & 0x7F);
        if ((b & 0x80) == 0) break;
    }
    if (length > in.size - at) return false;
    body = {in.data + at, length};
    in = {in.data + at + length, in.size - at - length};
    return true;
}

struct sound_track {
    uint32_t object_type = 0;
    std::vector<uint8_t> config;
    std::vector<scale_frame> samples;
};

// The object type indication and decoder-specific information of an esds
// payload.
bool readEsds(bytes_view esds, sound_track& out) {
    // The first four bytes are the box's version and flags; the descriptors come after them.
    if (esds.size < 4) return false;
    bytes_view in{esds.data + 4, esds.size - 4};
    uint8_t tag = 0;
    bytes_view es;
    if (!descriptor(in, tag, es) || tag != 0x03 || es.size < 3) return false;
    const uint8_t flags = es.data[2];
    // Three bytes (a two-byte id and the flags) are always there. The flags add optional fields:
    // 0x80 two bytes, 0x40 a text with a length byte before it, 0x20 two more. Flags of 0
    // therefore skip just 3.
    std::size_t skip = 3 + ((flags & 0x80) ? 2 : 0);
    if (flags & 0x40) {
        if (skip >= es.size) return false;
        skip += 1 + es.data[skip];
    }
    if (flags & 0x20) skip += 2;
    // Checked before the subtraction on the next line, which would otherwise wrap.
    if (skip > es.size) return false;
    bytes_view rest{es.data + skip, es.size - skip};
    bytes_view config;
    while (descriptor(rest, tag, config))
        if (tag == 0x04) break;
    // The decoder configuration has 13 fixed bytes, the object type first, and its nested
    // descriptors follow.
    if (tag != 0x04 || config.size < 13) return false;
    out.object_type = config.data[0];
    bytes_view specific{config.data + 13, config.size - 13};
    bytes_view info;
    // Decoder-specific information is optional here: without it, config stays empty and the result
    // is still true.
    while (descriptor(specific, tag, info))
        if (tag == 0x05) {
            out.config.assign(info.data, info.data + info.size);
            break;
        }
    return true;
}

// The sample entry's esds, after the audio sample entry fields (whose length
// depends on the entry's version) and possibly inside a 'wave' box.
bytes_view esdsOf(bytes_view entry) {
    if (entry.size < 28) return {};
    const uint32_t version = be16(entry.data + 8);
    // The fields take 28 bytes in version 0, 44 in version 1 and 64 in version 2. A wrong start
    // would make child read field bytes as box headers.
    const std::size_t fields = 28 + (version == 1 ? 16 : version == 2 ? 36 : 0);
    if (fields > entry.size) return {};
    bytes_view esds = child(entry, "esds", fields);
    // QuickTime files may put the esds inside a "wave" box, so that is tried second.
    if (!esds.valid()) esds = child(child(entry, "wave", fields), "esds");
    return esds;
}

// Offsets and sizes of every sample, from the sample table.
std::vector<scale_frame> samplesOf(bytes_view stbl, uint64_t fileSize) {
    std::vector<uint32_t> sizes;
    if (const bytes_view stsz = child(stbl, "stsz"); stsz.valid()) {
        if (stsz.size < 12) throw exception_io_data();
        const uint32_t fixed = be32(stsz.data + 4), count = be32(stsz.data + 8);
        // The count comes from the file, so it is checked against the table's real length, or for
        // a fixed size against the file's size, before the vector is sized by it.
        if (fixed == 0 && (stsz.size - 12) / 4 < count) throw exception_io_data();
        if (fixed != 0 && uint64_t(fixed) * count > fileSize) throw exception_io_data();
        sizes.resize(count);
        for (uint32_t i = 0; i < count; ++i)
            sizes[i] = fixed != 0 ? fixed : be32(stsz.data + 12 + 4 * std::size_t(i));
    } else if (const bytes_view stz2 = child(stbl, "stz2"); stz2.valid()) {
        if (stz2.size < 12) throw exception_io_data();
        // The compact table stores each size in 4, 8 or 16 bits.
        const unsigned field = stz2.data[7];
        const uint32_t count = be32(stz2.data + 8);
        if ((field != 4 && field != 8 && field != 16) || (uint64_t(stz2.size - 12) * 8) / field < count)
            throw exception_io_data();
        sizes.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* p = stz2.data + 12;
            // Two 4-bit sizes share a byte, high half first: 0x5A gives 5, then 10.
            sizes[i] = field == 16  ? be16(p + 2 * std::size_t(i))
                       : field == 8 ? p[i]
                                    : (i % 2 == 0 ? p[i / 2] >> 4 : p[i / 2] & 0x0F);
        }
    } else {
        throw exception_io_data();
    }

    std::vector<uint64_t> chunks;
    if (const bytes_view stco = child(stbl, "stco"); stco.valid()) {
        // The division keeps the comparison free of overflow, whatever count the table states.
        if (stco.size < 8 || (stco.size - 8) / 4 < be32(stco.data + 4)) throw exception_io_data();
        for (uint32_t i = 0; i < be32(stco.data + 4); ++i)
            chunks.push_back(be32(stco.data + 8 + 4 * std::size_t(i)));
    } else if (const bytes_view co64 = child(stbl, "co64"); co64.valid()) {
        if (co64.size < 8 || (co64.size - 8) / 8 < be32(co64.data + 4)) throw exception_io_data();
        for (uint32_t i = 0; i < be32(co64.data + 4); ++i)
            chunks.push_back(be64(co64.data + 8 + 8 * std::size_t(i)));
    } else {
        throw exception_io_data();
    }

    const bytes_view stsc = child(stbl, "stsc");
    // Each run takes 12 bytes: first chunk, samples per chunk and description index.
    if (!stsc.valid() || stsc.size < 8 || (stsc.size - 8) / 12 < be32(stsc.data + 4))
        throw exception_io_data();
    const uint32_t runs = be32(stsc.data + 4);
    std::vector<scale_frame> out;
    out.reserve(sizes.size());
    std::size_t sample = 0;
    for (uint32_t r = 0; r < runs; ++r) {
        const uint8_t* run = stsc.data + 8 + 12 * std::size_t(r);
        const uint64_t firstChunk = be32(run), perChunk = be32(run + 4);
        // Every sample must use the one description read.
        if (be32(run + 8) != 1) throw exception_io_unsupported_format();
        // A run lasts until the next one's first chunk, and the last run to the end. With 5 chunks
        // and runs starting at 1 (4 samples each) and 4 (2 each), chunks 1 to 3 hold 12 samples
        // and chunks 4 and 5 hold 4. lastChunk itself is not included.
        const uint64_t lastChunk = r + 1 < runs ? be32(run + 12) : chunks.size() + 1;
        if (firstChunk == 0 || lastChunk < firstChunk || lastChunk > chunks.size() + 1)
            throw exception_io_data();
        for (uint64_t c = firstChunk; c < lastChunk; ++c) {
            // Chunk numbers count from 1, which is why a firstChunk of 0 is refused above.
            uint64_t offset = chunks[c - 1];
            for (uint64_t k = 0; k < perChunk; ++k) {
                // This also bounds the loop: a huge samples-per-chunk value fails as soon as the
                // sizes run out.
                if (sample >= sizes.size()) throw exception_io_data();
                const uint32_t size = sizes[sample++];
                // The offset is compared first, so that fileSize - offset cannot wrap.
                if (size > max_sample_bytes || offset > fileSize || size > fileSize - offset)
                    throw exception_io_data();
                if (size != 0) out.push_back({offset, size});
                offset += size;
            }
        }
    }
    // The chunks must use up all the sizes; a remainder means that the tables disagree and the
    // offsets cannot be relied on.
    if (sample != sizes.size()) throw exception_io_data();
    return out;
}

// The movie box's payload, read whole.
std::vector<uint8_t> readMovie(tamberlyne_io::file& file, uint64_t fileSize,
                               tamberlyne_io::abort_callback& abort) {
    std::optional<std::vector<uint8_t>> movie;
    // The walk goes on after the movie box is found, so that a fragment later in the file is
    // noticed too. A box with an impossible size ends it without an error.
    for (uint64_t at = 0; at + 8 <= fileSize;) {
        uint8_t h[16];
        file.seek(at, abort);
        file.read_object(h, 8, abort);
        uint64_t size = be32(h);
        uint64_t header = 8;
        if (size == 1) {
            if (at + 16 > fileSize) break;
            file.read_object(h + 8, 8, abort);
            size = be64(h + 8);
            header = 16;
        } else if (size == 0) {
            size = fileSize - at;
        }
        if (size < header || size > fileSize - at) break;
        // Fragments hold samples no sample table lists.
        if (std::memcmp(h + 4, "moof", 4) == 0) throw exception_io_unsupported_format();
        if (std::memcmp(h + 4, "moov", 4) == 0 && !movie) {
            if (size - header > max_movie_bytes) throw exception_io_unsupported_format();
            movie.emplace(static_cast<std::size_t>(size - header));
            // No seek is needed: the header reads have left the file exactly at the payload.
            file.read_object(movie->data(), movie->size(), abort);
        }
        at += size;
    }
    if (!movie) throw exception_io_unsupported_format();
    return std::move(*movie);
}

} // namespace

void mp4_scale_editor::run(const char*, tamberlyne_io::file_ptr file,
                           format_specific_scale_callback::ptr callback, uint32_t mode,
                           tamberlyne_io::abort_callback& abort) {
    const uint64_t fileSize = file->get_size(abort);
    // The views below point into this buffer, so it has to live until the end of the method.
    const std::vector<uint8_t> movieBytes = readMovie(*file, fileSize, abort);
    const bytes_view movie{movieBytes.data(), movieBytes.size()};
    // An "mvex" box announces fragments, so the sample table would not be the whole story.
    if (child(movie, "mvex").valid()) throw exception_io_unsupported_format();

    // The first sound track.
    for (std::size_t at = 0;;) {
        const bytes_view trak = child({movie.data + at, movie.size - at}, "trak");
        if (!trak.valid()) break;
        // Moves to the end of this track, so that the next search starts behind it when the track
        // is not a sound track.
        at = static_cast<std::size_t>(trak.data + trak.size - movie.data);
        const bytes_view hdlr = path(trak, {"mdia", "hdlr"});
        // The handler type follows four bytes of version and flags and four of another field.
        if (!hdlr.valid() || hdlr.size < 12 || std::memcmp(hdlr.data + 8, "soun", 4) != 0) continue;
        const bytes_view stbl = path(trak, {"mdia", "minf", "stbl"});
        const bytes_view stsd = child(stbl, "stsd");
        if (!stsd.valid() || stsd.size < 16 || be32(stsd.data + 4) == 0) throw exception_io_data();
        const bytes_view entries{stsd.data + 8, stsd.size - 8};
        // Only MPEG-4 audio carries the description a scaler can use.
        const bytes_view mp4a = child(entries, "mp4a");
        // The mp4a entry must be the first one, because samplesOf accepts only description 1. The
        // 8 is the length of a plain box header.
        if (!mp4a.valid() || mp4a.data != entries.data + 8) throw exception_io_unsupported_format();
        sound_track track;
        if (!readEsds(esdsOf(mp4a), track)) throw exception_io_data();
        // Read before the callback is called, so a broken table throws with no codec chosen and no
        // sample touched.
        track.samples = samplesOf(stbl, fileSize);
        callback->select_codec(codec_kind_mp4, track.object_type, track.config.data(), track.config.size());
        scale_frames(*file, std::move(track.samples), *callback, mode, abort);
        // Only the first sound track is handled; later ones are left alone.
        return;
    }
    throw exception_io_unsupported_format();
}

} // namespace ffmpeg_decoder
