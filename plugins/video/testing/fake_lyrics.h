// A stand-in for the outside lyrics component: a result sink whose entries,
// and a lyric container, record every call a source makes, one text per
// call ("<slot>:<arguments>"). The reference counts are kept so that a test
// can see them balanced. Header only; any thread (one lock per object).
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/zcl/guid.h"
#include "plugins/video/sdk/lyrics/lyric_source_base.h"

namespace fake_lyrics {

inline std::string GuidText(const GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return text;
}

// The counting every fake object shares; it never destroys itself (the
// test owns it).
template <typename Interface> class Counted : public Interface {
public:
    int release() noexcept override { return --m_count; }
    int add_ref() noexcept override { return ++m_count; }
    bool service_query(service_ptr&, const GUID&) override { return false; }
    int count() const { return m_count; }

private:
    std::atomic<int> m_count{0};
};

class Entry final : public lyrics::result_entry {
public:
    void set_carried(const std::string& a, const std::string& b, const std::string& c) override {
        Record("0:" + a + "|" + b + "|" + c);
    }
    void set_result(const std::string& title, const std::string& private_data, const GUID& source,
                    int32_t form) override {
        std::lock_guard lock(m_lock);
        this->title = title;
        this->private_data = private_data;
        calls.push_back("1:" + GuidText(source) + "|" + std::to_string(form));
    }
    void set_flag(int32_t value) override { Record("2:" + std::to_string(value)); }
    void unused_3() override { Record("3"); }
    void set_level(int32_t value) override { Record("4:" + std::to_string(value)); }
    void set_rank(int32_t value) override { Record("5:" + std::to_string(value)); }

    std::vector<std::string> Calls() {
        std::lock_guard lock(m_lock);
        return calls;
    }
    std::string title, private_data;

private:
    void Record(std::string call) {
        std::lock_guard lock(m_lock);
        calls.push_back(std::move(call));
    }
    std::mutex m_lock;
    std::vector<std::string> calls;
};

class Sink final : public Counted<lyrics::result_sink> {
public:
    lyrics::result_entry* new_entry() override {
        std::lock_guard lock(m_lock);
        return &entries.emplace_back();
    }
    std::size_t size() {
        std::lock_guard lock(m_lock);
        return entries.size();
    }
    // Stable addresses: entries are never moved.
    std::deque<Entry> entries;

private:
    std::mutex m_lock;
};

class Container final : public Counted<lyrics::lyric_container> {
public:
    explicit Container(std::string private_data = {}) : m_private(std::move(private_data)) {}
    void set_lyric(const std::string& text, int32_t handed) override {
        std::lock_guard lock(m_lock);
        lyric = text;
        calls.push_back("3:" + std::to_string(handed));
    }
    void unused_4() override { Record("4"); }
    void unused_5() override { Record("5"); }
    void get_info(std::string& first, std::string& private_data) override {
        Record("6");
        first = "unused";
        private_data = m_private;
    }
    void set_not_found() override { Record("7"); }

    std::vector<std::string> Calls() {
        std::lock_guard lock(m_lock);
        return calls;
    }
    std::string Lyric() {
        std::lock_guard lock(m_lock);
        return lyric;
    }

private:
    void Record(std::string call) {
        std::lock_guard lock(m_lock);
        calls.push_back(std::move(call));
    }
    const std::string m_private;
    std::mutex m_lock;
    std::vector<std::string> calls;
    std::string lyric;
};

// An object passed where the source takes a pointer it does not use.
class Unused final : public Counted<service_base> {};

} // namespace fake_lyrics
