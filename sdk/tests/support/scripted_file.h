// A file whose behaviour a test scripts: bytes from memory, served in pieces
// of a chosen size, optionally one read at a time as the test lets them
// through, failing after a chosen byte count, reporting a size other than
// its real one, and carrying stream titles at chosen offsets. It counts the
// seeks and reopens it sees. Header only.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sdk/metadb/file_info.h"
#include "sdk/filesystem/file.h"
#include "sdk/filesystem/file_dynamicinfo.h"

namespace sdk_test {

using namespace tamberlyne_io;

// Lets reads through one by one. Open (unlimited) unless closed.
class read_gate {
public:
    void close() {
        std::lock_guard g(m_lock);
        m_open = false;
        m_permits = 0;
    }
    void open() {
        {
            std::lock_guard g(m_lock);
            m_open = true;
        }
        m_cv.notify_all();
    }
    // Lets n more reads through.
    void allow(int n) {
        {
            std::lock_guard g(m_lock);
            m_permits += n;
        }
        m_cv.notify_all();
    }
    // Waits for a permit; throws exception_aborted when abort is set meanwhile.
    void pass(abort_callback& abort) {
        std::unique_lock g(m_lock);
        for (;;) {
            if (m_open) return;
            if (m_permits > 0) {
                --m_permits;
                return;
            }
            throw_exception_aborted(abort);
            // Woken by allow/open; polls the token now and then, as the token's
            // event cannot be waited on together with the condition.
            m_cv.wait_for(g, std::chrono::milliseconds(5));
        }
    }

private:
    std::mutex m_lock; // guards the fields below
    std::condition_variable m_cv;
    bool m_open = true;
    int m_permits = 0;
};

struct file_script {
    std::string content;
    std::size_t piece = SIZE_MAX;                // most bytes one read hands out
    std::size_t fail_after = SIZE_MAX;           // a read reaching past this throws
    t_filesize reported_size = filesize_invalid; // size claimed; the content's when unset
    bool remote = false;
    bool seekable = true;
    std::string content_type;
    std::vector<std::pair<t_filesize, std::string>> titles; // stream titles by offset
    std::string station;                                    // static info, when not empty
    read_gate* gate = nullptr;
};

// Base is file_v2, file_dynamicinfo or file_dynamicinfo_v2.
template <typename Base> class scripted_file_t : public Base {
public:
    explicit scripted_file_t(file_script script) : m_script(std::move(script)) {}

    std::size_t read(void* buffer, std::size_t bytes, abort_callback& abort) override {
        throw_exception_aborted(abort);
        if (m_script.gate) m_script.gate->pass(abort);
        std::lock_guard g(m_lock);
        if (m_position >= m_script.fail_after) throw exception_io_data("scripted failure");
        std::size_t n = std::min({bytes, m_script.piece, m_script.content.size() - m_position});
        n = std::min(n, m_script.fail_after - m_position);
        if (buffer) std::memcpy(buffer, m_script.content.data() + m_position, n);
        for (const auto& [offset, title] : m_script.titles)
            if (offset >= m_position && offset < m_position + n) m_titles.push_back({offset, title});
        m_position += n;
        return n;
    }
    void write(const void*, std::size_t, abort_callback&) override { throw exception_io_denied(); }
    t_filesize get_size(abort_callback&) override {
        return m_script.reported_size != filesize_invalid ? m_script.reported_size : m_script.content.size();
    }
    t_filesize get_position(abort_callback&) override {
        std::lock_guard g(m_lock);
        return m_position;
    }
    void resize(t_filesize, abort_callback&) override { throw exception_io_denied(); }
    void seek(t_filesize position, abort_callback&) override {
        if (!m_script.seekable) throw exception_io_object_not_seekable();
        std::lock_guard g(m_lock);
        if (position > m_script.content.size()) throw exception_io_seek_out_of_range();
        m_position = static_cast<std::size_t>(position);
        ++seeks;
    }
    bool can_seek() override { return m_script.seekable; }
    bool get_content_type(zcl::string_base& out) override {
        if (m_script.content_type.empty()) return false;
        out.set_bounded(m_script.content_type.c_str());
        return true;
    }
    t_filetimestamp get_timestamp(abort_callback&) override { return 1234; }
    void reopen(abort_callback&) override {
        std::lock_guard g(m_lock);
        m_position = 0;
        ++reopens;
    }
    bool is_remote() override { return m_script.remote; }

    // file_v2
    t_filestats2 get_stats2(uint32_t, abort_callback& abort) {
        t_filestats2 stats;
        stats.m_size = get_size(abort);
        stats.m_timestamp = 1234;
        stats.set_attrib(attr_remote, m_script.remote);
        return stats;
    }

    // file_dynamicinfo
    bool get_static_info(file_info& out) {
        if (m_script.station.empty()) return false;
        out.replace_meta_field("station", m_script.station.c_str());
        return true;
    }
    bool is_dynamic_info_enabled() { return !m_script.titles.empty(); }
    bool get_dynamic_info(file_info& out) {
        std::lock_guard g(m_lock);
        if (m_titles.empty()) return false;
        out.replace_meta_field("title", m_titles.back().second.c_str());
        m_titles.clear();
        return true;
    }
    // file_dynamicinfo_v2
    bool get_dynamic_info_v2(file_info& out, t_filesize& offset) {
        std::lock_guard g(m_lock);
        if (m_titles.empty()) return false;
        out.replace_meta_field("title", m_titles.front().second.c_str());
        offset = m_titles.front().first;
        m_titles.pop_front();
        return true;
    }

    std::atomic<int> seeks{0};
    std::atomic<int> reopens{0};

private:
    file_script m_script;
    std::mutex m_lock; // guards m_position and m_titles: the reader and the test may look at once
    std::size_t m_position = 0;
    std::deque<std::pair<t_filesize, std::string>> m_titles;
};

using scripted_file = scripted_file_t<file_v2>;
using scripted_stream = scripted_file_t<file_dynamicinfo_v2>;
using scripted_stream_v1 = scripted_file_t<file_dynamicinfo>;

// Bytes that differ from position to position, so a misplaced byte shows.
inline std::string pattern(std::size_t size, unsigned seed = 1) {
    std::string out(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        out[i] = static_cast<char>(x >> 24);
    }
    return out;
}

} // namespace sdk_test
