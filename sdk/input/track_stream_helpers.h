// Small helpers on byte streams, audio chunks and track handles: buffered
// reading and writing, a buffer that shrinks when memory is short, tracks
// marked by path, a power-of-two window of audio, and questions to a handle.
// (A record's extended statistics: metadb_info_container_stats2.)
#pragma once

#include "foundation/zcl/containers/alloc.h"
#include "foundation/zcl/containers/bit_array.h"
#include "sdk/playback/audio_chunk.h"
#include "sdk/filesystem/file.h"
#include "sdk/metadb/metadb.h"
#include "sdk/titleformat/titleformat.h"

#include <string>
#include <vector>

// Reads through a buffer refilled with one read of its whole size.
class buffered_stream_reader {
public:
    buffered_stream_reader(tamberlyne_io::stream_reader& inner, std::size_t buffer_size);
    // A read the buffer can serve does not check the token.
    std::size_t read(void* buffer, std::size_t bytes, tamberlyne_io::abort_callback& abort);

private:
    tamberlyne_io::stream_reader& m_inner;
    std::vector<uint8_t> m_buffer;
    std::size_t m_position = 0;
    std::size_t m_available = 0;
};

// Gathers small writes; a write at least the buffer's size goes straight
// through after what waits. flush writes what waits.
class buffered_stream_writer {
public:
    buffered_stream_writer(tamberlyne_io::stream_writer& inner, std::size_t buffer_size);
    void write(const void* buffer, std::size_t bytes, tamberlyne_io::abort_callback& abort);
    void flush(tamberlyne_io::abort_callback& abort);

private:
    tamberlyne_io::stream_writer& m_inner;
    std::vector<uint8_t> m_buffer;
    std::size_t m_waiting = 0;
};

// Resizes the block to `preferred` bytes, halving down to `minimum` while
// memory is short; a shortage at the minimum throws std::bad_alloc.
void buffer_resize_prefer(zcl::mem_block& block, std::size_t minimum, std::size_t preferred);

// Sets bit i of `out` when track i's path is in `sorted_paths` (sorted by
// byte value); returns how many were set.
std::size_t track_list_mark_in_paths(const metadb_handle_list& tracks, const std::vector<std::string>& sorted_paths,
                                     zcl::bit_array_var& out);

// A window of a power-of-two number of frames (at least 2) of `source`,
// centred on `seconds` and kept inside the chunk; a chunk shorter than the
// window is padded with silence.
void audio_chunk_window(const audio_chunk& source, audio_chunk& out, double seconds);

// The length in seconds of the handle's current info (0 without one).
double metadb_handle_get_length(const metadb_handle_ptr& handle);

// Compiles `script` and formats the handle with it; a script that does not
// compile empties `out` and answers false.
bool metadb_handle_format_from_script(const metadb_handle_ptr& handle, titleformat_hook* hook, zcl::string_base& out,
                                      const char* script, titleformat_output_filter* filter);

// Whether the handle's info is stale against the file's statistics: always
// without info; `exact` when the new time stamp is unknown; with `exact` any
// change of size or time stamp, else only a newer time stamp.
bool metadb_handle_needs_reload(const metadb_handle_ptr& handle, const tamberlyne_io::t_filestats& stats, bool exact);
