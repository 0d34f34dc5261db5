/*
 * Decodes integer and float PCM from RIFF WAV and Wave64 files into chunks of doubles.
 * pcm_read_header walks the chunks in file order up to the sample data and fills a pcm_layout,
 * which the decoder then uses for all its frame arithmetic. The header is read forwards only, so
 * the same path serves a seekable file and a pipe. After it, the file stands at the first sample
 * and run can start reading at once. The decoder tracks its place as a frame count, which run and
 * seek must keep in step with the file position.
 */
#include "plugins/input-std/pcm_file_input.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/utf8.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/input/content_types.h"
#include "sdk/input/info_filter.h"
#include "sdk/input/tag_processor.h"
#include "sdk/playback/channel_mask.h"

namespace input_std {

using tamberlyne_io::exception_io_data;
using tamberlyne_io::file;
using tamberlyne_io::file_ptr;
using tamberlyne_io::filesize_invalid;
using tamberlyne_io::t_filesize;

namespace {

// Wave64 chunk identifiers: four letters, then a tail shared by every
// identifier of the format but the outer "riff".
constexpr uint8_t w64_riff[16] = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                                  0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr uint8_t w64_tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

constexpr uint16_t format_pcm = 1;
constexpr uint16_t format_float = 3;
constexpr uint16_t format_extensible = 0xFFFE;
// A format chunk larger than this is not one.
constexpr t_filesize format_chunk_limit = 65536;
// At 44100 Hz a full chunk of 4096 frames lasts about 93 ms. The last chunk is usually shorter.
constexpr std::size_t frames_per_chunk = 4096;

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more never lands in
// the sign bit of an int.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t le64(const uint8_t* p) {
    return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32);
}

// The id must point at 16 readable bytes. Only the first four characters of letters count, so
// short names are padded with a space, as in "fmt ".
bool is_w64_id(const uint8_t* id, const char* letters) {
    return std::memcmp(id, letters, 4) == 0 && std::memcmp(id + 4, w64_tail, sizeof w64_tail) == 0;
}

// Reads the header in order, as from a stream that cannot go back.
class header_reader {
public:
    header_reader(file& f, abort_callback& abort) : m_file(f), m_abort(abort) {}

    // All or nothing: a short read throws, so callers can use the whole buffer without checking a
    // count.
    void read(void* buffer, std::size_t n) {
        if (m_file.read(buffer, n, m_abort) != n) throw exception_io_data("Header cut short");
        m_position += n;
    }
    void skip(t_filesize n) {
        if (m_file.skip(n, m_abort) != n) throw exception_io_data("Header cut short");
        m_position += n;
    }
    // Bytes consumed since the start, counted here and not asked of the file, so it also works on
    // a stream. It gives the right data_start only if the file stood at its beginning when the
    // reader was made.
    t_filesize position() const { return m_position; }

private:
    file& m_file;
    abort_callback& m_abort;
    t_filesize m_position = 0;
};

// Fills the sample fields of layout from the body of a format chunk, or throws exception_io_data.
// After it returns, channels, sample_rate and block_align are not 0, so later divisions by them
// are sound.
void parse_format(const std::vector<uint8_t>& chunk, pcm_layout& layout) {
    if (chunk.size() < 16) throw exception_io_data("Format chunk cut short");
    uint16_t tag = le16(&chunk[0]);
    layout.channels = le16(&chunk[2]);
    layout.sample_rate = le32(&chunk[4]);
    layout.block_align = le16(&chunk[12]);
    const unsigned bits = le16(&chunk[14]);
    // The extensible form keeps the real format tag in the first two bytes of its sub-format
    // identifier at offset 24, hence the larger minimum size. The tag read from there replaces the
    // outer one for the checks below.
    if (tag == format_extensible) {
        if (chunk.size() < 40) throw exception_io_data("Format chunk cut short");
        layout.channel_mask = le32(&chunk[20]);
        tag = le16(&chunk[24]);
    }
    if (layout.channels == 0) throw exception_io_data("No channels");
    if (layout.sample_rate == 0) throw exception_io_data("Sample rate of 0");
    if (layout.block_align == 0 || layout.block_align % layout.channels != 0)
        throw exception_io_data("Bad block size");
    // The stored width comes from the block size, not from the bits field, which may be smaller.
    // Stereo with a block of 6 bytes gives 6 / 2 * 8 = 24, and a bits field of 20 is then accepted
    // and decoded as 24.
    layout.bits = layout.block_align / layout.channels * 8;
    if (bits == 0 || bits > layout.bits) throw exception_io_data("Bad sample size");
    if (tag == format_pcm && layout.bits >= 8 && layout.bits <= 32) {
        layout.is_float = false;
    } else if (tag == format_float && (layout.bits == 32 || layout.bits == 64)) {
        layout.is_float = true;
    } else {
        throw exception_io_data("Unsupported sample format");
    }
    // A mask that does not name one speaker per channel is not used.
    if (std::popcount(layout.channel_mask) != static_cast<int>(layout.channels))
        layout.channel_mask = channel_config_from_count(layout.channels);
}

// The limit is tested before the allocation, so a nonsense size costs no memory. A body that is
// too small passes here and is refused by parse_format.
std::vector<uint8_t> read_format_body(header_reader& in, t_filesize size) {
    if (size > format_chunk_limit) throw exception_io_data("Format chunk too large");
    std::vector<uint8_t> body(static_cast<std::size_t>(size));
    in.read(body.data(), body.size());
    return body;
}

// Walks the chunks after the 12-byte RIFF header until "data", and returns with the file at the
// first sample. Unknown chunks are skipped. A file that ends without a data chunk leaves the loop
// through the exception of a short read.
void read_riff(header_reader& in, pcm_layout& layout) {
    bool have_format = false;
    for (;;) {
        uint8_t head[8];
        in.read(head, sizeof head);
        const uint32_t size = le32(head + 4);
        if (std::memcmp(head, "fmt ", 4) == 0) {
            parse_format(read_format_body(in, size), layout);
            have_format = true;
            // RIFF chunks start on even offsets, and the padding byte is not part of the size: a
            // body of 17 bytes takes up 18.
            if (size & 1) in.skip(1);
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (!have_format) throw exception_io_data("Data before the format");
            // All ones: written to a stream before the length was known.
            layout.data_size = size == 0xFFFFFFFFu ? filesize_invalid : size;
            return;
        } else {
            // Widened to 64 bits first, because 0xFFFFFFFF plus its padding byte would wrap to 0
            // in 32 bits.
            in.skip(t_filesize(size) + (size & 1));
        }
    }
}

// The Wave64 counterpart of read_riff. A chunk head is 24 bytes, a 16-byte identifier and a 64-bit
// size, and that size includes the head itself. A data body of 2^62 bytes or more is taken as
// unknown length.
void read_wave64(header_reader& in, pcm_layout& layout) {
    bool have_format = false;
    for (;;) {
        uint8_t head[24];
        in.read(head, sizeof head);
        const uint64_t size = le64(head + 16);
        // Without this test the subtraction below would wrap round to a huge body.
        if (size < sizeof head) throw exception_io_data("Bad chunk size");
        const uint64_t body = size - sizeof head;
        // Chunks are aligned to 8 bytes. A size of 42 gives (8 - 2) % 8 = 6 bytes of padding; for
        // a size of 40 the outer remainder turns 8 into 0.
        const uint64_t padding = (8 - size % 8) % 8;
        if (is_w64_id(head, "fmt ")) {
            parse_format(read_format_body(in, body), layout);
            have_format = true;
            in.skip(padding);
        } else if (is_w64_id(head, "data")) {
            if (!have_format) throw exception_io_data("Data before the format");
            // Sizes from 2^63 on are what a writer puts when it cannot come back.
            layout.data_size = body >= (uint64_t(1) << 62) ? filesize_invalid : body;
            return;
        } else {
            in.skip(body + padding);
        }
    }
}

// One sample format's loop: with the width known, the per-sample branches
// and the byte loop go, and the loop runs at the pace of memory.
template <bool is_float, unsigned bytes>
void convert_as(const uint8_t* in, double* out, std::size_t samples) {
    // The input may have any alignment, which is why the floats are copied out with memcpy and not
    // read through a cast pointer.
    for (std::size_t i = 0; i < samples; ++i, in += bytes) {
        if constexpr (is_float && bytes == 4) {
            float f;
            std::memcpy(&f, in, 4);
            out[i] = f;
        } else if constexpr (is_float) {
            double d;
            std::memcpy(&d, in, 8);
            out[i] = d;
        } else if constexpr (bytes == 1) {
            // 8-bit samples are unsigned with silence at 128: 0 becomes -1.0, 128 becomes 0.0 and
            // 255 becomes 127 / 128.
            out[i] = (int(in[0]) - 128) / 128.0;
        } else {
            // Little-endian, sign taken from the top byte.
            uint32_t value = 0;
            // Places the sample at the top of the 32-bit word, so one divisor serves every width.
            // For 3 bytes the shifts are 8, 16 and 24, and the sample 0x800000 becomes 0x80000000,
            // which is -1.0.
            for (unsigned b = 0; b < bytes; ++b)
                value |= uint32_t(in[b]) << (8 * (4 - bytes + b));
            out[i] = static_cast<int32_t>(value) / 2147483648.0;
        }
    }
}

// One frame's samples to doubles, full scale 1.0.
void convert(const uint8_t* in, double* out, std::size_t samples, const pcm_layout& layout) {
    // samples counts the values of all channels together, so 4096 stereo frames are 8192 samples.
    // parse_format has limited the widths to those handled below: 4 or 8 bytes for floats, 1 to 4
    // for integers.
    const unsigned bytes = layout.bits / 8;
    if (layout.is_float) {
        if (bytes == 4)
            convert_as<true, 4>(in, out, samples);
        else
            convert_as<true, 8>(in, out, samples);
        return;
    }
    switch (bytes) {
    case 1:
        return convert_as<false, 1>(in, out, samples);
    case 2:
        return convert_as<false, 2>(in, out, samples);
    case 3:
        return convert_as<false, 3>(in, out, samples);
    default:
        return convert_as<false, 4>(in, out, samples);
    }
}

// Serves both as decoder and as info reader. Decoding is a loop of run calls from wherever m_frame
// stands.
class pcm_decoder : public input_decoder {
public:
    pcm_decoder(file_ptr f, abort_callback& abort) : m_file(std::move(f)) {
        // Throws when the header is not usable, so a decoder that exists has a valid layout.
        m_layout = pcm_read_header(*m_file, abort);
        if (m_layout.data_size != filesize_invalid)
            m_total_frames = m_layout.data_size / m_layout.block_align;
    }

    uint32_t get_subsong_count() override { return 1; }
    uint32_t get_subsong(uint32_t) override { return 0; }

    void get_info(uint32_t subsong, file_info& info, abort_callback&) override {
        if (subsong != 0) throw tamberlyne_io::exception_io_bad_subsong_index();
        if (m_total_frames != filesize_invalid)
            info.set_duration(double(m_total_frames) / m_layout.sample_rate);
        info.set_info_number("samplerate", m_layout.sample_rate);
        info.set_info_number("channels", m_layout.channels);
        info.set_info_number("bitspersample", m_layout.bits);
        // Computed in 64 bits and rounded to the nearest kbit/s: 4 * 8 * 44100 = 1411200 gives
        // 1411.
        info.set_info_number("bitrate",
                             (int64_t(m_layout.block_align) * 8 * m_layout.sample_rate + 500) / 1000);
        info.replace_info_field("codec", "PCM");
        info.replace_info_field("encoding", "lossless");
        channel_mask_field_set(info, m_layout.channel_mask);
    }

    t_filestats get_file_stats(abort_callback& abort) override {
        return {m_file->get_size(abort), m_file->get_timestamp(abort)};
    }

    void initialize(uint32_t subsong, uint32_t, abort_callback& abort) override {
        if (subsong != 0) throw tamberlyne_io::exception_io_bad_subsong_index();
        // A fresh decoder already stands at the first sample and needs no seek. So a pipe can be
        // initialized once; after frames were delivered, going back to 0 throws there.
        if (m_frame != 0) seek(0, abort);
    }

    // Delivers up to frames_per_chunk frames and returns false at the end. The abort callback is
    // handed to each file read, and m_frame moves on only once the chunk is complete.
    bool run(audio_chunk& chunk, abort_callback& abort) override {
        std::size_t frames = frames_per_chunk;
        if (m_total_frames != filesize_invalid)
            frames = static_cast<std::size_t>(std::min<t_filesize>(frames, m_total_frames - m_frame));
        if (frames == 0) return false;
        m_bytes.resize(frames * m_layout.block_align);
        std::size_t got = 0;
        // A pipe hands over what it has; keep reading until whole frames came
        // or the stream ended.
        while (got < m_bytes.size()) {
            const std::size_t n = m_file->read(m_bytes.data() + got, m_bytes.size() - got, abort);
            if (n == 0) break;
            got += n;
        }
        // Whole frames only: bytes of an incomplete frame at the end of the stream are dropped.
        frames = got / m_layout.block_align;
        if (frames == 0) {
            m_total_frames = m_frame; // the stream ended: nothing more comes
            return false;
        }
        // Converted straight into the chunk's own buffer.
        const std::size_t count = frames * m_layout.channels;
        // The size has to be set before get_data is asked for the buffer that convert fills.
        chunk.set_data_size(count);
        convert(m_bytes.data(), chunk.get_data(), count, m_layout);
        chunk.set_sample_count(frames);
        chunk.set_format({m_layout.sample_rate, m_layout.channels, m_layout.channel_mask});
        m_frame += frames;
        return true;
    }

    // Rounds to the nearest frame and limits the target to the known end, where the next run
    // returns false. A stream that cannot seek can still move forward by skipping bytes, but not
    // back.
    void seek(double seconds, abort_callback& abort) override {
        t_filesize target =
            seconds <= 0 ? 0 : static_cast<t_filesize>(std::floor(seconds * m_layout.sample_rate + 0.5));
        if (m_total_frames != filesize_invalid) target = std::min(target, m_total_frames);
        if (m_file->can_seek()) {
            m_file->seek(m_layout.data_start + target * m_layout.block_align, abort);
        } else {
            if (target < m_frame) throw tamberlyne_io::exception_io_object_not_seekable();
            const t_filesize bytes = (target - m_frame) * m_layout.block_align;
            const t_filesize skipped = m_file->skip(bytes, abort);
            // The stream ended inside the skip, so the position becomes the frame really reached:
            // with a block of 4 bytes, 1002 skipped bytes advance it by 250 frames.
            if (skipped < bytes) target = m_frame + skipped / m_layout.block_align;
        }
        m_frame = target;
    }

    bool can_seek() override { return m_file->can_seek(); }
    bool get_dynamic_info(file_info&, double&) override { return false; }
    bool get_dynamic_info_track(file_info&, double&) override { return false; }
    void on_idle(abort_callback& abort) override { m_file->on_idle(abort); }

private:
    file_ptr m_file;
    pcm_layout m_layout;
    t_filesize m_total_frames = filesize_invalid; // unknown until the stream ends
    t_filesize m_frame = 0;                       // the next frame run delivers
    std::vector<uint8_t> m_bytes;
};

} // namespace

// Needs 12 bytes for RIFF and 16 for Wave64. With fewer it answers false and does not read past
// size.
bool pcm_claims_content(const void* data, std::size_t size) {
    const auto* head = static_cast<const uint8_t*>(data);
    if (size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) return true;
    return size >= sizeof w64_riff && std::memcmp(head, w64_riff, sizeof w64_riff) == 0;
}

pcm_layout pcm_read_header(file& f, abort_callback& abort) {
    header_reader in(f, abort);
    pcm_layout layout;
    uint8_t head[12];
    in.read(head, sizeof head);
    if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) {
        read_riff(in, layout);
    } else if (std::memcmp(head, w64_riff, sizeof head) == 0) {
        // The 28 bytes complete the 40-byte outer header: the last 4 of the riff identifier, the
        // 8-byte file size, which is not used, and the 16-byte "wave" identifier at offset 12.
        uint8_t rest[28];
        in.read(rest, sizeof rest);
        if (std::memcmp(rest, w64_riff + 12, 4) != 0 || !is_w64_id(rest + 12, "wave"))
            throw exception_io_data("Not a Wave64 file");
        layout.wave64 = true;
        read_wave64(in, layout);
    } else {
        throw exception_io_data("Not a WAV or Wave64 file");
    }
    // The chunk reader stopped right after the head of the data chunk. For the plainest WAV this
    // is 12 + 8 + 16 + 8 = 44.
    layout.data_start = in.position();
    const t_filesize size = f.get_size(abort);
    if (size != filesize_invalid) {
        const t_filesize available = size > layout.data_start ? size - layout.data_start : 0;
        if (layout.data_size == filesize_invalid || layout.data_size > available)
            layout.data_size = available;
    }
    // Cut to whole frames, so the frame count has no remainder: 1003 bytes with a block of 4
    // become 1000. An unknown size must stay the exact marker value and is left alone.
    if (layout.data_size != filesize_invalid) layout.data_size -= layout.data_size % layout.block_align;
    return layout;
}

// Turns the content type into an extension and lets is_our_path decide, so both accept the same
// formats.
bool pcm_file_input::is_our_content_type(const char* type) {
    return is_our_path(nullptr, audio_extension_for_content_type(type).c_str());
}

bool pcm_file_input::is_our_path(const char*, const char* extension) {
    return zcl::stricmp_ascii_equal(extension, "wav") || zcl::stricmp_ascii_equal(extension, "w64");
}

void pcm_file_input::get_extended_data(service_ptr, const GUID&, tamberlyne_io::mem_block_container&,
                                       abort_callback&) {}

// Info writers are refused with the tagging exception, and other unknown classes as not
// implemented. A hint that can seek is rewound, since the header is read from the start; one that
// cannot must still stand at its first byte.
void pcm_file_input::open_v3(service_ptr& out, const GUID& cls, file_ptr hint, const char* path,
                             const service_ptr_t<event_logger>&, abort_callback& abort) {
    if (cls == input_info_writer::class_guid) throw exception_tagging_unsupported();
    if (cls != input_decoder::class_guid && cls != input_info_reader::class_guid)
        throw zcl::exception_not_implemented();
    file_ptr f = hint;
    if (f.is_empty())
        f = tamberlyne_io::filesystem::g_open_read(path, abort);
    else if (f->can_seek())
        f->seek(0, abort);
    out = static_cast<input_decoder*>(new service_impl_t<pcm_decoder>(f, abort));
}

} // namespace input_std
