/*
 * Implements the buffers around byte streams and the helpers for audio windows and track handles.
 * The reader and writer keep only a reference to the inner stream, which must outlive them, and a
 * buffer whose size stays fixed after construction. The reader tracks unread bytes by position and
 * count, the writer only how many wait at the front. The remaining functions keep no state between
 * calls.
 */
#include "sdk/input/track_stream_helpers.h"

#include "sdk/service/exceptions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// A size of 0 is raised to 1, since a refill of 0 bytes would look like the end of the stream.
buffered_stream_reader::buffered_stream_reader(tamberlyne_io::stream_reader& inner, std::size_t buffer_size)
    : m_inner(inner), m_buffer(std::max<std::size_t>(buffer_size, 1)) {}

std::size_t buffered_stream_reader::read(void* buffer, std::size_t bytes, tamberlyne_io::abort_callback& abort) {
    auto* out = static_cast<uint8_t*>(buffer);
    // A read of 0 bytes also ends here, without a token check or a refill.
    if (m_available >= bytes) {
        std::memcpy(out, m_buffer.data() + m_position, bytes);
        m_position += bytes;
        m_available -= bytes;
        return bytes;
    }
    tamberlyne_io::throw_exception_aborted(abort);
    std::size_t done = 0;
    while (done < bytes) {
        if (m_available == 0) {
            m_position = 0;
            m_available = m_inner.read(m_buffer.data(), m_buffer.size(), abort);
            // Only a refill of 0 bytes ends the loop; a short one is used up and followed by
            // another. A result below `bytes` thus means the inner stream ended.
            if (m_available == 0) break;
        }
        const std::size_t step = std::min(bytes - done, m_available);
        std::memcpy(out + done, m_buffer.data() + m_position, step);
        m_position += step;
        m_available -= step;
        done += step;
    }
    return done;
}

buffered_stream_writer::buffered_stream_writer(tamberlyne_io::stream_writer& inner, std::size_t buffer_size)
    : m_inner(inner), m_buffer(std::max<std::size_t>(buffer_size, 1)) {}

void buffered_stream_writer::write(const void* buffer, std::size_t bytes, tamberlyne_io::abort_callback& abort) {
    tamberlyne_io::throw_exception_aborted(abort);
    const auto* in = static_cast<const uint8_t*>(buffer);
    if (bytes < m_buffer.size()) {
        // The test is >= so that a buffer filled exactly is written at once, and m_waiting stays
        // below the buffer size between calls. With a size of 8, 6 waiting and 5 new bytes, top is
        // 2: 8 bytes go out and 3 wait.
        if (m_waiting + bytes >= m_buffer.size()) {
            const std::size_t top = m_buffer.size() - m_waiting;
            std::memcpy(m_buffer.data() + m_waiting, in, top);
            m_inner.write(m_buffer.data(), m_buffer.size(), abort);
            m_waiting = 0;
            in += top;
            bytes -= top;
        }
        std::memcpy(m_buffer.data() + m_waiting, in, bytes);
        m_waiting += bytes;
        return;
    }
    // Waiting bytes are older and must go out first, or the stream would be out of order.
    flush(abort);
    m_inner.write(in, bytes, abort);
}

// The class has no destructor that writes, so the owner must call this after the last write or the
// waiting bytes are lost.
void buffered_stream_writer::flush(tamberlyne_io::abort_callback& abort) {
    if (m_waiting == 0) return;
    m_inner.write(m_buffer.data(), m_waiting, abort);
    // Cleared only after the inner write returns; if that throws, the bytes still count as
    // waiting.
    m_waiting = 0;
}

void buffer_resize_prefer(zcl::mem_block& block, std::size_t minimum, std::size_t preferred) {
    if (minimum >= preferred) {
        zcl::mem_block_resize(block, minimum);
        return;
    }
    // Clamping to the minimum makes the last try land on it exactly, which the equality test below
    // relies on. For 1000 and 5000 the tries are 5000, 2500, 1250 and 1000.
    for (std::size_t size = preferred;; size = std::max(size / 2, minimum)) {
        try {
            zcl::mem_block_resize(block, size);
            return;
        } catch (const std::bad_alloc&) {
            if (size == minimum) throw;
        }
    }
}

std::size_t track_list_mark_in_paths(const metadb_handle_list& tracks, const std::vector<std::string>& sorted_paths,
                                     zcl::bit_array_var& out) {
    std::size_t marked = 0;
    for (std::size_t i = 0; i < tracks.get_count(); ++i) {
        // std::string orders by unsigned byte value.
        const bool found =
            std::binary_search(sorted_paths.begin(), sorted_paths.end(), std::string(tracks[i]->get_location().get_path()));
        // Bits are written for misses too, so `out` needs no clearing beforehand. Tracks that
        // share a path are each marked and counted.
        out.set(i, found);
        if (found) ++marked;
    }
    return marked;
}

void audio_chunk_window(const audio_chunk& source, audio_chunk& out, double seconds) {
    const uint32_t rate = source.get_sample_rate();
    if (rate == 0) tlyn_bug_check("audio_chunk_window: sample rate 0");
    const uint32_t channels = source.get_channels();
    out.set_sample_rate(rate);
    out.set_channels(channels, source.get_channel_config());
    const std::size_t frames = source.get_sample_count();
    // Chunks of 0, 1 or 2 frames get a window of 2; longer ones the largest power of two that
    // fits, such as 512 for 1000 frames.
    std::size_t length = 2;
    if (frames > 2) {
        length = 1;
        while (length * 2 <= frames) length *= 2;
    }
    out.set_data_size(length * channels);
    out.set_sample_count(length);
    audio_sample* to = out.get_data();
    const audio_sample* from = source.get_data();
    if (length < frames) {
        // The start is held at 0 before the conversion to an unsigned index, which could not hold
        // a negative time. The cap on the next line then keeps the end inside: at 0.99 s of 1000
        // frames at rate 1000, 734 becomes 488.
        const double start = std::max(seconds - static_cast<double>(length) * 0.5 / rate, 0.0) * rate;
        const std::size_t first = std::min(static_cast<std::size_t>(std::llround(start)), frames - length);
        std::copy_n(from + first * channels, length * channels, to);
    } else {
        if (frames > 0) std::copy_n(from, frames * channels, to);
        // Fills something only for chunks of 0 or 1 frames; otherwise the range is empty.
        std::fill(to + frames * channels, to + length * channels, audio_sample(0));
    }
}

double metadb_handle_get_length(const metadb_handle_ptr& handle) {
    return handle->info_or_empty()->info().get_duration();
}

// The script is compiled anew on each call, and false can also come from format_title.
bool metadb_handle_format_from_script(const metadb_handle_ptr& handle, titleformat_hook* hook, zcl::string_base& out,
                                      const char* script, titleformat_output_filter* filter) {
    service_ptr_t<titleformat_object> compiled;
    if (!titleformat_compiler::get()->compile(compiled, script)) {
        out.set_bounded("");
        return false;
    }
    return handle->format_title(hook, out, compiled.get_ptr(), filter);
}

bool metadb_handle_needs_reload(const metadb_handle_ptr& handle, const tamberlyne_io::t_filestats& stats, bool exact) {
    if (!handle->has_info()) return true;
    const tamberlyne_io::t_filestats cached = handle->get_file_stats();
    // This must come before the comparisons, which would otherwise treat the invalid marker as a
    // real time.
    if (stats.m_timestamp == tamberlyne_io::filetimestamp_invalid) return exact;
    if (exact) return cached.m_size != stats.m_size || cached.m_timestamp != stats.m_timestamp;
    // Size is not looked at here, so a file that changed size under the same time stamp is noticed
    // only with `exact`.
    return cached.m_timestamp < stats.m_timestamp;
}
