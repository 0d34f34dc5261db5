#include "player/playback/engine/input_helper_locked.h"

#include <string>

#include "platform/shared/crash_info.h"
#include "sdk/service/exceptions.h"
#include "sdk/filesystem/file_lock.h"
#include "sdk/filesystem/filesystem.h"

namespace tlyn {

using namespace tamberlyne_io;

// One open of a file: its decoder, the read lock and what a writer did.
struct input_helper_locked::holder {
    input_helper decoder;
    std::string path; // of the open decoder
    service_ptr read_lock;
    // Set by a writer that closed the decoder.
    std::atomic<bool> invalidated{false};
    // The decoder does not hold the file; writers leave it alone.
    std::atomic<bool> keep_open{false};
};

// What the worker and the writer's hook share: the lock and the holder of
// the moment. Passed on to the next worker with the decoder it holds.
struct input_helper_locked::cell {
    std::mutex lock;
    std::shared_ptr<holder> current;
};

class input_helper_locked::lock_hook : public file_lock_interrupt {
public:
    lock_hook(std::weak_ptr<cell> c, std::weak_ptr<holder> h)
        : m_cell(std::move(c)), m_holder(std::move(h)) {}

    void interrupt(abort_callback&) override {
        std::shared_ptr<cell> c = m_cell.lock();
        std::shared_ptr<holder> h = m_holder.lock();
        // Checked before the lock is taken: a worker that is reopening holds
        // the lock while it waits for this very writer to finish.
        if (!c || !h || h->keep_open || h->invalidated) return;
        std::lock_guard hold(c->lock);
        if (h->keep_open || h->invalidated) return;
        h->invalidated = true;
        h->decoder.close();
    }

private:
    std::weak_ptr<cell> m_cell;
    std::weak_ptr<holder> m_holder;
};

input_helper_locked::input_helper_locked() : m_cell(std::make_shared<cell>()) {}

input_helper_locked::~input_helper_locked() = default;

std::mutex& input_helper_locked::lock() {
    return m_cell->lock;
}

void input_helper_locked::adopt(input_helper_locked& ended) {
    std::swap(m_cell, ended.m_cell);
}

bool input_helper_locked::keeps_open() const {
    return m_cell->current && m_cell->current->keep_open;
}

bool input_helper_locked::is_open() const {
    return m_cell->current && m_cell->current->decoder.is_open();
}

input_helper& input_helper_locked::decoder() {
    return m_cell->current->decoder;
}

void input_helper_locked::open(const playable_location& location, abort_callback& abort,
                               const input_helper::decodeOpen_t& params) {
    m_location = location;
    m_params = params;
    m_opened = true;
    const std::shared_ptr<holder> h = m_cell->current;
    if (h && !h->invalidated && h->decoder.is_open() && h->path == location.get_path()) {
        // Another subsong of the open file: the decoder starts it afresh.
        h->decoder.open(location, abort, params);
    } else {
        open_fresh(abort);
    }
    m_base = 0;
    m_decoded.reset();
}

void input_helper_locked::open_fresh(abort_callback& abort) {
    close();
    auto h = std::make_shared<holder>();
    h->path = m_location.get_path();
    // The hook is registered before the decoder opens, so that no writer can
    // slip in between.
    service_ptr_t<file_lock_manager> manager;
    service_ptr_t<file_lock_manager_v2> manager_v2;
    if (std_api_try_get(manager) && manager->service_query_t(manager_v2)) {
        file_lock_interrupt::ptr hook = new service_impl_t<lock_hook>(m_cell, h);
        h->read_lock = manager_v2->acquire_read_v2(m_location.get_path(), hook, abort);
    }
    filesystem::g_retry_on_sharing_violation(1.0, abort,
                                             [&] { h->decoder.open(m_location, abort, m_params); });
    bool no_hold = h->decoder.file_in_memory();
    if (!no_hold) {
        no_hold = h->decoder.extended_call(input_decoder_query_no_file_hold, 0, nullptr, 0) != 0;
    }
    if (no_hold) {
        h->read_lock.release();
        h->keep_open = true;
    }
    m_cell->current = std::move(h);
}

void input_helper_locked::reopen_if_invalidated(abort_callback& abort) {
    const std::shared_ptr<holder> h = m_cell->current;
    if (!h || !h->invalidated) return;
    m_cell->current.reset();
    // A decoder taken over from an ended worker and closed by a writer
    // before this one opened anything: the open that follows opens its own
    // location; there is nothing here to go back to.
    if (!m_opened) return;
    const double resume = decode_position();
    open_fresh(abort);
    if (resume > 0 && decoder().can_seek()) {
        uCallStackTracker label("input_decoder::seek");
        decoder().seek(resume, abort);
    }
    m_base = resume;
    m_decoded.reset();
    m_reopened = true;
}

void input_helper_locked::seek(double seconds, abort_callback& abort) {
    {
        uCallStackTracker label("input_decoder::seek");
        decoder().seek(seconds, abort);
    }
    m_base = seconds;
    m_decoded.reset();
}

void input_helper_locked::close() {
    m_cell->current.reset();
}

bool input_helper_locked::run(audio_chunk& chunk, abort_callback& abort) {
    if (!decoder().run(chunk, abort)) return false;
    m_decoded.add(chunk);
    return true;
}

} // namespace tlyn
