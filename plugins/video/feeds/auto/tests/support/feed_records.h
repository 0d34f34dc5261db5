// What a feed job hands on, written down: hint lists that keep what they
// are given and count their commits, a track-database I/O service that
// makes a new one for each request, and a job progress sink that keeps the
// progress and the items it is shown. Header only.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/input/input.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/testing/test_metadb_io.h"
#include "sdk/threads/threaded_process.h"

namespace feed_test {

class RecordingHints : public metadb_hint_list {
public:
    struct Hint {
        metadb_handle_ptr handle;
        std::string title; // the first "title" value; empty without one
        double length = 0;
    };
    void add_hint(const metadb_handle_ptr& handle, const file_info& info, const tamberlyne_io::t_filestats2&,
                  bool) override {
        const char* title = info.meta_value_by_name("title");
        std::lock_guard lock(m_lock);
        m_hints.push_back({handle, title ? title : "", info.get_duration()});
    }
    void add_hint_reader(const char*, input_info_reader*, tamberlyne_io::abort_callback&) override {}
    void on_done() override {
        {
            std::lock_guard lock(m_lock);
            ++m_commits;
        }
        if (onDone) onDone();
    }
    std::vector<Hint> hints() {
        std::lock_guard lock(m_lock);
        return m_hints;
    }
    int commits() {
        std::lock_guard lock(m_lock);
        return m_commits;
    }
    // Runs at each commit, after it is counted.
    std::function<void()> onDone;

private:
    std::mutex m_lock; // guards m_hints, m_commits
    std::vector<Hint> m_hints;
    int m_commits = 0;
};

class HintListsIo : public tam_testing::test_metadb_io {
public:
    service_ptr_t<metadb_hint_list> create_hint_list() override {
        service_ptr_t<RecordingHints> made = new service_impl_t<RecordingHints>();
        std::lock_guard lock(m_lock);
        m_made.push_back(made);
        return made;
    }
    // Every list made, in order.
    std::vector<service_ptr_t<RecordingHints>> made() {
        std::lock_guard lock(m_lock);
        return m_made;
    }

private:
    std::mutex m_lock; // guards m_made
    std::vector<service_ptr_t<RecordingHints>> m_made;
};

class RecordingStatus : public threaded_process_status {
public:
    void report_progress(uint32_t value) override {
        std::lock_guard lock(m_lock);
        m_progress.push_back(value);
    }
    void report_secondary_progress(uint32_t) override {}
    void show_item(const char* text, std::size_t length) override { Keep(text, length); }
    void show_item_path(const char* text, std::size_t length) override { Keep(text, length); }
    void show_title(const char*, std::size_t) override {}
    void refresh_now() override {}
    bool paused() override { return false; }
    bool wait_while_paused() override { return true; }

    std::vector<uint32_t> progress() {
        std::lock_guard lock(m_lock);
        return m_progress;
    }
    std::vector<std::string> items() {
        std::lock_guard lock(m_lock);
        return m_items;
    }

private:
    void Keep(const char* text, std::size_t length) {
        std::string item(text);
        if (length < item.size()) item.resize(length);
        std::lock_guard lock(m_lock);
        m_items.push_back(item);
    }
    std::mutex m_lock; // guards m_progress, m_items
    std::vector<uint32_t> m_progress;
    std::vector<std::string> m_items;
};

} // namespace feed_test
