// The memory mirror: a copier thread fills 1 MiB blocks from the start of the
// file while the reader reads what has been copied; a reader that runs ahead
// of the copier names the offset it needs and waits for it.
#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/zcl/containers/chunked_buffer.h"
#include "sdk/filesystem/fileReadAhead.h"
#include "sdk/filesystem/file_copies.h"

namespace tamberlyne_io {
namespace {

// The most the copier asks the file for at once.
constexpr std::size_t piece_size = 0x40000;

class mem_mirror_file : public file_v2 {
public:
    mem_mirror_file(const file_ptr& f, const completion_notify::ptr& notify, abort_callback& abort)
        : m_file(rewound(f, abort)), m_notify(notify), m_copies(f.get_ptr(), abort) {
        if (m_copies.stats.m_size == filesize_invalid) throw exception_io_no_length();
        m_size = static_cast<std::size_t>(m_copies.stats.m_size);
        zcl::chunked_buffer_resize(m_blocks, m_size);
        m_worker = std::thread([this] { copy(); });
    }

    ~mem_mirror_file() {
        m_abort.abort();
        m_worker.join();
    }

    std::size_t read(void* buffer, std::size_t bytes, abort_callback& abort) override {
        std::unique_lock g(m_lock);
        std::size_t n = std::min(m_size - m_position, bytes);
        const std::size_t end = m_position + n;
        while (m_mirrored < end && !m_done) {
            m_reached.reset();
            m_target = end;
            g.unlock();
            abort_wait_for_event(abort, m_reached, -1);
            g.lock();
        }
        m_target = no_target;
        if (m_mirrored < end) {
            // The copier stopped short: hand out what is there, and its failure
            // once nothing is.
            n = m_mirrored > m_position ? m_mirrored - m_position : 0;
            if (n == 0) {
                if (m_failure) std::rethrow_exception(m_failure);
                return 0;
            }
        }
        if (buffer != nullptr) zcl::chunked_buffer_read(m_blocks, buffer, n, m_position);
        m_position += n;
        return n;
    }
    void write(const void*, std::size_t, abort_callback&) override { throw exception_io_denied(); }
    t_filesize get_size(abort_callback&) override { return m_size; }
    t_filesize get_position(abort_callback&) override {
        std::lock_guard g(m_lock);
        return m_position;
    }
    void resize(t_filesize, abort_callback&) override { throw exception_io_denied(); }
    void seek(t_filesize position, abort_callback&) override {
        if (position > m_size) throw exception_io_seek_out_of_range();
        std::lock_guard g(m_lock);
        m_position = static_cast<std::size_t>(position);
    }
    bool can_seek() override { return true; }
    bool get_content_type(zcl::string_base& out) override { return m_copies.get_content_type(out); }
    bool is_in_memory() override { return false; }
    void on_idle(abort_callback&) override {}
    t_filetimestamp get_timestamp(abort_callback&) override { return m_copies.stats.m_timestamp; }
    void reopen(abort_callback& abort) override { seek(0, abort); }
    bool is_remote() override { return m_copies.remote; }
    service_ptr get_extra_object(abort_callback&) override { return m_copies.extra; }
    t_filestats2 get_stats2(uint32_t, abort_callback&) override { return m_copies.stats; }

private:
    static constexpr std::size_t no_target = SIZE_MAX;

    // The copy starts at the file's beginning.
    static const file_ptr& rewound(const file_ptr& f, abort_callback& abort) {
        if (f->get_position(abort) != 0) f->reopen(abort);
        return f;
    }

    void copy() {
        std::exception_ptr failure;
        try {
            // Only this thread changes m_mirrored, so it reads it unlocked; and
            // readers only ever read below it, so the bytes go straight into
            // the blocks without the lock, which only publishes them.
            while (m_mirrored < m_size) {
                const std::size_t block = m_mirrored / zcl::chunked_buffer::chunk_size;
                const std::size_t offset = m_mirrored % zcl::chunked_buffer::chunk_size;
                // Never more than the stats promised: a file that grew since
                // must not write past the blocks.
                const std::size_t want =
                    std::min({piece_size, m_size - m_mirrored, zcl::chunked_buffer::chunk_size - offset});
                const std::size_t n =
                    file::g_receive(m_file.get_ptr(), m_blocks.chunk(block) + offset, want, m_abort);
                if (n == 0) break;
                std::lock_guard g(m_lock);
                const std::size_t before = m_mirrored;
                m_mirrored += n;
                if (m_target != no_target && before < m_target && m_mirrored >= m_target) m_reached.set();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        m_file.release();
        std::size_t mirrored;
        {
            std::lock_guard g(m_lock);
            m_failure = failure;
            m_done = true;
            mirrored = m_mirrored;
            // A reader waiting for bytes that will never come must not wait on.
            m_reached.set();
        }
        if (m_notify.is_valid())
            completion_notify::g_signal_completion_async(m_notify, mirrored == m_size ? 1 : 0);
    }

    file_ptr m_file; // the copier's; released when the copy ends
    completion_notify::ptr m_notify;
    const file_copies m_copies;
    std::size_t m_size = 0;

    // Guards m_mirrored, m_target, m_position, m_done and m_failure; the
    // blocks below m_mirrored are only read.
    std::mutex m_lock;
    zcl::chunked_buffer m_blocks;
    std::size_t m_mirrored = 0; // M
    std::size_t m_target = no_target;
    std::size_t m_position = 0;
    bool m_done = false;
    std::exception_ptr m_failure;
    platform::event m_reached{true, false};

    abort_callback_impl m_abort;
    std::thread m_worker;
};

} // namespace

file_ptr file_memMirrorAsync::open(const file_ptr& f, const completion_notify::ptr& notify,
                                   abort_callback& abort) {
    service_ptr_t<file_v2> made = new service_impl_t<mem_mirror_file>(f, notify, abort);
    return made;
}

} // namespace tamberlyne_io
