// The decoded-audio stream: a read-only file over a decoder's output.

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "foundation/zcl/format.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/exceptions.h"
#include "sdk/input/input_helpers.h"

namespace {

using tamberlyne_io::t_filesize;

// Presents the decoder's output as one run of bytes, 8 per channel in each frame, holding one
// decoded chunk at a time. m_position is the stream offset of the next byte and m_read_offset the
// same place inside the chunk, so their difference is where the chunk begins in the stream; seek
// and reopen rely on that. start has to run before the other calls that use m_format, since the
// first chunk sets it.
class decoded_stream : public tamberlyne_io::file {
public:
    decoded_stream(service_ptr_t<input_decoder> decoder, uint32_t subsong, uint32_t flags, bool seekable)
        : m_decoder(std::move(decoder)), m_subsong(subsong), m_flags(flags), m_seekable(seekable) {}

    // The decoder's flags: never loop, and no seeking when the stream cannot.
    uint32_t init_flags() const {
        return m_flags | input_flag_no_looping | (m_seekable ? 0u : uint32_t(input_flag_no_seeking));
    }

    // Also serves reopen. A length already asked for is kept, since the subsong stays the same.
    void start(abort_callback& abort) {
        m_decoder->initialize(m_subsong, init_flags(), abort);
        m_position = 0;
        m_at_end = false;
        next_chunk(true, abort);
    }

    audio_chunk_format format() const { return m_format; }

    std::size_t read(void* buffer, std::size_t bytes, abort_callback& abort) override {
        auto* out = static_cast<uint8_t*>(buffer);
        std::size_t total = 0;
        while (true) {
            tamberlyne_io::throw_exception_aborted(abort);
            const std::size_t take = std::min(m_buffer_bytes - m_read_offset, bytes - total);
            if (take) std::memcpy(out + total, buffer_bytes() + m_read_offset, take);
            m_read_offset += take;
            m_position += take;
            total += take;
            // A request may span several chunks; the count falls short only when the decoder has
            // no more to give. A request for zero bytes returns here without decoding.
            if (total == bytes || !next_chunk(false, abort)) return total;
        }
    }

    void write(const void*, std::size_t, abort_callback&) override {
        throw tamberlyne_io::exception_io_denied();
    }
    void resize(t_filesize, abort_callback&) override { throw tamberlyne_io::exception_io_denied(); }

    t_filesize get_size(abort_callback& abort) override {
        if (!m_length_known) {
            file_info_impl info;
            m_decoder->get_info(m_subsong, info, abort);
            m_length = info.get_duration();
            m_length_known = true;
        }
        // Rounds to whole frames before scaling to bytes: 2.5 seconds of stereo at 44100 Hz are
        // 110250 frames of 16 bytes, 1764000 in all. A duration that is not positive makes the
        // size unknown.
        if (m_length > 0)
            return t_filesize(std::llround(double(m_format.sample_rate) * m_length)) * 8 * m_format.channels;
        return tamberlyne_io::filesize_invalid;
    }

    t_filesize get_position(abort_callback&) override { return m_position; }

    void seek(t_filesize target, abort_callback& abort) override {
        if (!m_seekable) throw tamberlyne_io::exception_io_object_not_seekable();
        const t_filesize buffer_start = m_position - m_read_offset;
        // A target inside the held chunk, behind or ahead of the current place, only moves the
        // offset and leaves the decoder alone.
        if (target >= buffer_start && target - buffer_start < m_buffer_bytes) {
            m_read_offset = std::size_t(target - buffer_start);
        } else {
            const t_filesize size = get_size(abort);
            if (size != tamberlyne_io::filesize_invalid) {
                if (target > size) throw tamberlyne_io::exception_io_seek_out_of_range();
                if (target == size) {
                    // The end needs no decoding.
                    m_chunk.set_sample_count(0);
                    // While this is set next_chunk does not run the decoder, so a read from here
                    // returns 0. The emptied chunk also makes a later reopen go through start
                    // instead of rewinding.
                    m_at_end = true;
                    m_buffer_bytes = 0;
                    m_read_offset = 0;
                    m_position = target;
                    return;
                }
            }
            const t_filesize frame = 8 * t_filesize(m_format.channels);
            // The decoder is sent to the start of the frame that holds the target, and the read
            // offset makes up the rest. In stereo a frame has 16 bytes, so byte 100 lies in frame
            // 6 with 4 bytes to skip.
            const double seconds = double(target / frame) / double(m_format.sample_rate);
            m_decoder->seek(seconds, abort);
            m_at_end = false;
            if (!next_chunk(false, abort)) {
                std::string text = "Premature EOF in referenced audio file at ";
                text += zcl::format_time_span_fraction(seconds, 6).c_str();
                text += " of ";
                text += zcl::format_time_span_fraction(m_length, 6).c_str();
                throw std::runtime_error(text);
            }
            m_read_offset = std::size_t(target % frame);
            // The offset is always less than one frame, so a chunk with at least one frame passes
            // this test.
            if (m_read_offset > m_buffer_bytes) {
                m_read_offset = 0;
                throw std::runtime_error("Decoder returned invalid data after seeking");
            }
        }
        m_at_end = false;
        m_position = target;
    }

    bool can_seek() override { return m_seekable; }
    bool get_content_type(zcl::string_base&) override { return false; }
    bool is_in_memory() override { return false; }
    void on_idle(abort_callback& abort) override { m_decoder->on_idle(abort); }
    tamberlyne_io::t_filetimestamp get_timestamp(abort_callback& abort) override {
        return m_decoder->get_file_stats(abort).m_timestamp;
    }

    void reopen(abort_callback& abort) override {
        // Equal values mean that the held chunk begins at stream offset 0, so rewinding inside it
        // is enough. After 1000 bytes of the first chunk both are 1000; once a second chunk is
        // loaded they differ and the decoder has to be initialized again.
        if (m_chunk.get_sample_count() != 0 && m_position == m_read_offset) {
            m_position = m_read_offset = 0;
            m_at_end = false;
            return;
        }
        start(abort);
    }

    bool is_remote() override { return false; }

private:
    const uint8_t* buffer_bytes() const { return reinterpret_cast<const uint8_t*>(m_chunk.get_data()); }

    bool next_chunk(bool first, abort_callback& abort) {
        m_read_offset = 0;
        while (!m_at_end) {
            if (!m_decoder->run(m_chunk, abort)) break;
            if (!audio_chunk_is_valid(m_chunk)) continue;
            // The first valid chunk fixes the format and later ones must match it, because the
            // size and seek arithmetic use one frame size for the whole stream.
            if (first)
                m_format = m_chunk.get_format();
            else if (m_chunk.get_format() != m_format)
                throw std::runtime_error("Sample format change in mid stream");
            m_buffer_bytes = 8 * std::size_t(m_format.channels) * m_chunk.get_sample_count();
            return true;
        }
        if (first) throw std::runtime_error("Decoder produced no data");
        // Remembered so that further reads do not run a finished decoder again; start and a
        // successful seek elsewhere clear it.
        m_at_end = true;
        m_chunk.set_sample_count(0);
        m_buffer_bytes = 0;
        return false;
    }

    audio_chunk_impl m_chunk;
    std::size_t m_read_offset = 0;
    audio_chunk_format m_format;
    // Stays -1 until get_size has asked the decoder. m_length_known prevents a second request even
    // when the answer was not a usable length.
    double m_length = -1.0;
    bool m_length_known = false;
    service_ptr_t<input_decoder> m_decoder;
    uint32_t m_subsong;
    uint32_t m_flags;
    bool m_seekable;
    bool m_at_end = false;
    t_filesize m_position = 0;
    std::size_t m_buffer_bytes = 0;
};

} // namespace

decoded_stream_t decoded_stream_open(const playable_location& location,
                                     const input_helper::decodeOpen_t& params, abort_callback& abort) {
    service_ptr result;
    {
        service_ptr_t<input_manager> manager = service_get_checked<input_manager>();
        service_ptr_t<input_manager_v2> v2;
        service_query_forced(v2, manager);
        v2->open_v2(result, input_decoder::class_guid, params.file, location.get_path(),
                    params.passThroughFlag, params.logger, abort, nullptr);
    }
    service_ptr_t<input_decoder> decoder;
    if (result.is_empty()) throw tamberlyne_io::exception_io_unsupported_format();
    if (!result->service_query_t(decoder)) service_forced_cast_failure();
    // The caller's flag overrides what the decoder can do, and the result goes back to the decoder
    // through init_flags.
    const bool seekable = !(params.flags & input_flag_no_seeking) && decoder->can_seek();
    auto* stream =
        new service_impl_t<decoded_stream>(decoder, location.get_subsong(), params.flags, seekable);
    decoded_stream_t out;
    out.stream = stream;
    // Decodes the first chunk, so the format read below is known, and a track that yields no audio
    // fails here rather than at the first read.
    stream->start(abort);
    const audio_chunk_format format = stream->format();
    out.sample_rate = format.sample_rate;
    out.channels = format.channels;
    out.channel_config = format.channel_mask;
    return out;
}
