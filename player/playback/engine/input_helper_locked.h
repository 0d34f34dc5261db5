// The decoder of one playing track, opened under an interruptible read lock
// on its file: a writer that asks for the file (a tag writer) makes it close
// the decoder, and the next decoding pass opens it again and resumes at the
// same sample. Another subsong of the file that is open reuses the decoder.
//
// Owned by one decoding worker. Every call is made under lock(), which the
// file-lock hook takes on the writer's thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "player/playback/engine/duration_counter.h"
#include "sdk/input/input_helpers.h"
#include "sdk/metadb/metadb_handle.h"

namespace tlyn {

class input_helper_locked {
public:
    input_helper_locked();
    ~input_helper_locked();
    input_helper_locked(const input_helper_locked&) = delete;
    input_helper_locked& operator=(const input_helper_locked&) = delete;

    // The lock every decoder call is made under.
    std::mutex& lock();

    // Takes over the open decoder of a worker that has ended, so that another
    // subsong of its file needs no new open. Called before open.
    void adopt(input_helper_locked& ended);

    // Opens the location for decoding from its start (see the class comment
    // for reuse). Sharing violations are retried for a second; other
    // failures pass on.
    void open(const playable_location& location, tamberlyne_io::abort_callback& abort,
              const input_helper::decodeOpen_t& params);
    // When a writer closed the decoder: opens it again (exception_io_not_found
    // when the file is gone) and seeks back to where decoding stood, and sets
    // the reopened mark. Before the first open, a closed decoder that was
    // adopted is only let go.
    void reopen_if_invalidated(tamberlyne_io::abort_callback& abort);
    void seek(double seconds, tamberlyne_io::abort_callback& abort);
    void close();

    // The decoder's next chunk, counted into the decode position; false at
    // the end.
    bool run(audio_chunk& chunk, tamberlyne_io::abort_callback& abort);
    // Seconds decoded since the open or the last seek.
    double decode_position() const { return m_base + m_decoded.seconds(); }

    // Whether the decoder was opened again since the last call; clears it.
    bool take_reopened() { return std::exchange(m_reopened, false); }
    // Whether the decoder lets go of its file between calls, so that writers
    // never need to close it.
    bool keeps_open() const;
    bool is_open() const;

    // The open decoder; empty while closed.
    input_helper& decoder();

private:
    struct holder;
    struct cell;
    class lock_hook;
    void open_fresh(tamberlyne_io::abort_callback& abort);

    std::shared_ptr<cell> m_cell;
    playable_location m_location;
    input_helper::decodeOpen_t m_params;
    double m_base = 0;
    duration_counter m_decoded;
    bool m_reopened = false;
    // Whether open was called: until then the location is not this one's.
    bool m_opened = false;
};

} // namespace tlyn
