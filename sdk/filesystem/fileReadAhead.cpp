// The read-ahead wrapper: a reader on the decoder's thread and a worker on a
// thread of its own, meeting in a buffer of twice the read-ahead size.
//
// The worker appends at the fill offset W, the reader consumes from R; the
// bytes [R, W) are the data. The worker writes past W outside the lock, which
// is safe because the reader only ever touches [R, W) and only the worker
// moves data inside the buffer. A seek that the buffer cannot serve is handed
// to the worker as a pending seek, which the worker carries out before its
// next read; bytes it read meanwhile are dropped.
#include "sdk/filesystem/fileReadAhead.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/zcl/threads/threads.h"
#include "sdk/metadb/file_info.h"
#include "sdk/metadb/file_info_helpers.h"
#include "sdk/filesystem/file_copies.h"
#include "sdk/filesystem/file_dynamicinfo.h"

namespace tamberlyne_io {
namespace {

// Pieces the worker asks for at once: a network stream hands out what it has
// anyway, a disc is read in larger steps.
constexpr std::size_t remote_chunk = 0x10000;
constexpr std::size_t local_chunk = 0x40000;

constexpr int64_t no_seek = -1;
constexpr int64_t seek_reopen = -2;

struct info_item {
    file_info_impl info;
    t_filesize offset;
};

// Shared by the wrapper and its worker; whichever ends last frees it.
struct read_ahead_state {
    read_ahead_state(const file_ptr& f, std::size_t size_)
        : file(f), size(size_), low_water(std::max<std::size_t>(size_ * 3 / 4, 1)), buffer(size_ * 2) {}

    // Only the worker uses these after creation.
    const file_ptr file;
    service_ptr_t<file_dynamicinfo> dynamic; // set when the file's info changes while it plays

    const std::size_t size; // S
    // 3S/4: below it the worker is woken again. At least 1, or a read-ahead of
    // one byte would never wake its worker after the first byte.
    const std::size_t low_water;
    std::vector<uint8_t> buffer; // 2S

    // Set when data, the end of data or a failure arrives. Manual reset.
    platform::event data{true, false};

    // Whether the worker should read. Changed only while `lock` is held, so
    // the flag and the offsets always agree.
    std::mutex go_mutex;
    std::condition_variable go_cv;
    bool go = true; // guarded by go_mutex

    // Guards consumed, filled, end_of_data, failure, pending_seek and infos.
    std::mutex lock;
    std::size_t consumed = 0; // R
    std::size_t filled = 0;   // W
    bool end_of_data = false;
    std::exception_ptr failure;
    int64_t pending_seek = no_seek;
    std::deque<info_item> infos;

    // Set when the wrapper goes; the worker ends at its next check.
    abort_callback_impl abort;
    bool remote = false;

    void set_go(bool value) {
        {
            std::lock_guard g(go_mutex);
            go = value;
        }
        if (value) go_cv.notify_one();
    }
};

// Collects the stream's info that arrived with the last read.
void collect_info(read_ahead_state& s, std::vector<info_item>& out) {
    if (s.dynamic.is_empty()) return;
    service_ptr_t<file_dynamicinfo_v2> v2;
    if (s.dynamic->service_query_t(v2)) {
        for (;;) {
            info_item item;
            if (!v2->get_dynamic_info_v2(item.info, item.offset)) break;
            out.push_back(std::move(item));
        }
        return;
    }
    info_item item;
    if (s.dynamic->get_dynamic_info(item.info)) {
        item.offset = s.file->get_position(s.abort);
        out.push_back(std::move(item));
    }
}

void run_worker(const std::shared_ptr<read_ahead_state>& s) {
    zcl::set_thread_name("Tlyn Read-Ahead Thread");
    try {
        const std::size_t chunk = s->remote ? remote_chunk : local_chunk;
        std::vector<info_item> collected;
        for (;;) {
            {
                std::unique_lock g(s->go_mutex);
                s->go_cv.wait(g, [&] { return s->go; });
            }
            std::size_t start = 0;
            std::size_t room = 0;
            {
                std::lock_guard g(s->lock);
                throw_exception_aborted(s->abort);
                if (s->pending_seek != no_seek) {
                    if (s->pending_seek == seek_reopen)
                        s->file->reopen(s->abort);
                    else
                        s->file->seek(static_cast<t_filesize>(s->pending_seek), s->abort);
                    s->pending_seek = no_seek;
                    s->end_of_data = false;
                }
                // Moving the data down only once a whole read-ahead was consumed
                // keeps copies inside the buffer rare.
                if (s->consumed >= s->size) {
                    const std::size_t held = s->filled - s->consumed;
                    std::memmove(s->buffer.data(), s->buffer.data() + s->consumed, held);
                    s->consumed = 0;
                    s->filled = held;
                }
                const std::size_t held = s->filled - s->consumed;
                start = s->filled;
                room = std::min(chunk, held < s->size ? s->size - held : std::size_t{0});
            }
            std::size_t got = 0;
            if (room > 0) {
                got = file::g_receive(s->file.get_ptr(), s->buffer.data() + start, room, s->abort);
                collect_info(*s, collected);
            }
            {
                std::lock_guard g(s->lock);
                throw_exception_aborted(s->abort);
                if (s->pending_seek == no_seek) {
                    s->end_of_data = room > 0 && got == 0;
                    s->data.set();
                    s->filled += got;
                    if (s->end_of_data || s->filled - s->consumed >= s->size) s->set_go(false);
                    for (info_item& item : collected)
                        s->infos.push_back(std::move(item));
                }
                // Read before a seek arrived: these belong to the old position.
                collected.clear();
            }
        }
    } catch (...) {
        std::lock_guard g(s->lock);
        s->failure = std::current_exception();
        s->data.set();
    }
}

class read_ahead_file : public file_v2, public file_dynamicinfo_v2, public stream_receive {
public:
    using t_service_interfaces = service_interface_list<file_v2, file_dynamicinfo_v2, stream_receive>;

    read_ahead_file(const file_ptr& f, std::size_t size, abort_callback& abort)
        : m_copies(f.get_ptr(), abort), m_position(f->get_position(abort)),
          m_state(std::make_shared<read_ahead_state>(f, size)) {
        m_state->remote = m_copies.remote;
        service_ptr_t<file_dynamicinfo> dynamic;
        if (f->service_query_t(dynamic)) {
            m_has_static = dynamic->get_static_info(m_static);
            m_dynamic_enabled = dynamic->is_dynamic_info_enabled();
            if (m_dynamic_enabled) m_state->dynamic = dynamic;
        }
        tlyn::splitTask([state = m_state] { run_worker(state); });
    }

    ~read_ahead_file() {
        std::lock_guard g(m_state->lock);
        m_state->abort.abort();
        m_state->set_go(true);
    }

    std::size_t read(void* buffer, std::size_t bytes, abort_callback& abort) override {
        if (bytes == 0) return 0;
        return take(static_cast<uint8_t*>(buffer), bytes, abort, false);
    }
    std::size_t receive(void* buffer, std::size_t bytes, abort_callback& abort) override {
        if (bytes == 0) return 0;
        return take(static_cast<uint8_t*>(buffer), bytes, abort, true);
    }
    void write(const void*, std::size_t, abort_callback&) override { throw exception_io_denied(); }
    t_filesize get_size(abort_callback&) override { return m_copies.stats.m_size; }
    t_filesize get_position(abort_callback&) override { return m_position; }
    void resize(t_filesize, abort_callback&) override { throw exception_io_denied(); }

    void seek(t_filesize position, abort_callback& abort) override {
        if (!m_copies.can_seek) throw exception_io_object_not_seekable();
        if (m_copies.stats.m_size != filesize_invalid && position > m_copies.stats.m_size)
            throw exception_io_seek_out_of_range();
        const t_filesize current = m_position;
        if (position < current || position - current >= m_state->size) {
            hard_seek(static_cast<int64_t>(position));
            return;
        }
        // Ahead inside the read-ahead: the bytes are coming anyway.
        t_filesize left = position - current;
        while (left > 0) {
            const std::size_t skipped = take(nullptr, static_cast<std::size_t>(left), abort, false);
            if (skipped == 0) break;
            left -= skipped;
        }
    }
    bool can_seek() override { return m_copies.can_seek; }
    bool get_content_type(zcl::string_base& out) override { return m_copies.get_content_type(out); }
    bool is_in_memory() override { return false; }
    void on_idle(abort_callback&) override {}
    t_filetimestamp get_timestamp(abort_callback&) override { return m_copies.stats.m_timestamp; }
    void reopen(abort_callback&) override {
        if (m_position != 0) hard_seek(seek_reopen);
    }
    bool is_remote() override { return m_copies.remote; }

    service_ptr get_extra_object(abort_callback&) override { return m_copies.extra; }
    t_filestats2 get_stats2(uint32_t, abort_callback&) override { return m_copies.stats; }

    bool get_static_info(file_info& out) override {
        if (m_has_static) hand_out(out, m_static);
        return m_has_static;
    }
    bool is_dynamic_info_enabled() override { return m_dynamic_enabled; }
    bool get_dynamic_info(file_info& out) override {
        // Only the newest item matters to a caller that takes one at a time.
        bool any = false;
        t_filesize offset;
        while (get_dynamic_info_v2(out, offset))
            any = true;
        return any;
    }
    bool get_dynamic_info_v2(file_info& out, t_filesize& offset) override {
        if (!m_dynamic_enabled) return false;
        info_item item;
        {
            std::lock_guard g(m_state->lock);
            if (m_state->infos.empty()) return false;
            item = std::move(m_state->infos.front());
            m_state->infos.pop_front();
        }
        hand_out(out, item.info);
        offset = item.offset;
        return true;
    }

private:
    static void hand_out(file_info& out, const file_info& source) {
        out.copy_meta_fields_from(source);
        overwrite_info_fields_from(out, source);
    }

    // Copies (or, with a null buffer, skips) up to bytes. With any, returns
    // as soon as one byte was taken; otherwise only with all of them or at
    // the end of the data.
    std::size_t take(uint8_t* out, std::size_t bytes, abort_callback& abort, bool any) {
        read_ahead_state& s = *m_state;
        std::size_t done = 0;
        for (bool first = true;; first = false) {
            if (!first) abort_wait_for_event(abort, s.data, -1);
            throw_exception_aborted(abort);
            bool ended;
            {
                std::lock_guard g(s.lock);
                const std::size_t held = s.filled - s.consumed;
                if (held == 0) {
                    if (s.failure) {
                        // Bytes this call already copied are the caller's; the
                        // failure comes with the next call.
                        if (done > 0) return done;
                        std::rethrow_exception(s.failure);
                    }
                    if (!first) return done;
                } else {
                    const std::size_t n = std::min(bytes - done, held);
                    if (out) std::memcpy(out + done, s.buffer.data() + s.consumed, n);
                    s.consumed += n;
                    m_position += n;
                    done += n;
                    if (!s.failure) {
                        if (s.end_of_data) return done;
                        if (n == held) s.data.reset();
                        if (held - n < s.low_water && held >= s.low_water) s.set_go(true);
                    }
                }
                ended = s.end_of_data;
            }
            if (ended) return done;
            if (any ? done > 0 : done == bytes) return done;
        }
    }

    void hard_seek(int64_t target) {
        read_ahead_state& s = *m_state;
        std::lock_guard g(s.lock);
        if (s.failure) std::rethrow_exception(s.failure);
        s.consumed = 0;
        s.filled = 0;
        s.set_go(true);
        s.pending_seek = target;
        s.end_of_data = false;
        s.data.reset();
        m_position = target == seek_reopen ? 0 : static_cast<t_filesize>(target);
    }

    const file_copies m_copies;
    file_info_impl m_static;
    bool m_has_static = false;
    bool m_dynamic_enabled = false;

    t_filesize m_position; // the reader's
    std::shared_ptr<read_ahead_state> m_state;
};

} // namespace

file_ptr fileReadAhead::create(const file_ptr& f, std::size_t size, abort_callback& abort) {
    if (size == 0) return f;
    service_ptr_t<file_v2> made = new service_impl_t<read_ahead_file>(f, size, abort);
    return made;
}

} // namespace tamberlyne_io
