// Scripted decoders for the engine's tests, opened through the input manager
// for local files named "*.tdec" (their content is never read). Each path has
// a script: the format, the chunks, where it fails, whether it is live or
// lets go of its file, and counters of what it was asked. Sample values are
// the frame number / 1,000,000 so that a test can see where audio came from;
// a live stream counts on from a clock that never stops.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/zcl/stringLite.h"
#include "sdk/playback/audio_chunk.h"
#include "sdk/service/exceptions.h"
#include "sdk/metadb/file_info.h"
#include "sdk/input/input.h"
#include "sdk/input/input_entry_open.h"

namespace engine_test {

struct decoder_script {
    uint32_t rate = 44100;
    uint32_t channels = 1;
    uint32_t mask = 4;
    std::size_t chunk = 4410;
    std::size_t chunks = 10;
    // The chunk (from 0) whose run throws exception_io_data; -1 for none.
    long fail_at = -1;
    bool fail_open = false;
    // Every seek throws exception_io_data.
    bool fail_seek = false;
    bool live = false;
    bool no_file_hold = false;
    // The chunk that comes with no channels; -1 for none.
    long no_channels_at = -1;
    // From this chunk on, the format changes to format_change.
    long change_at = -1;
    audio_chunk_format format_change{};
    // The chunk after which the decoder reports a new stream info.
    long info_at = -1;
    // Further stream infos: the chunk after which each comes, with the
    // offset the decoder gives it; its title is "info <chunk>".
    std::map<long, double> stream_infos;
    // The chunk after which it reports the track's title as new track info.
    long track_info_at = -1;
    replaygain_record replaygain;
    // What the decoder reports, with its level, to the logger it was given,
    // when it decodes its first chunk.
    std::vector<std::pair<std::string, unsigned>> verify_reports;
    // Called at the start of every run with the chunk's index, on the worker.
    std::function<void(std::size_t)> before_run;

    std::atomic<int> opens{0};
    std::atomic<int> initializes{0};
    // Decoders of the script that have been let go.
    std::atomic<int> closes{0};
};

// The live clock: frames of every live stream count from it.
inline std::atomic<uint64_t>& live_clock() {
    static std::atomic<uint64_t> frames{0};
    return frames;
}

inline std::mutex& scripts_lock() {
    static std::mutex m;
    return m;
}
inline std::map<std::string, std::shared_ptr<decoder_script>>& scripts() {
    static std::map<std::string, std::shared_ptr<decoder_script>> all;
    return all;
}
inline std::shared_ptr<decoder_script> script_for(const std::string& path) {
    std::lock_guard hold(scripts_lock());
    auto it = scripts().find(path);
    return it == scripts().end() ? nullptr : it->second;
}

class scripted_decoder : public input_decoder_v4 {
public:
    scripted_decoder(std::shared_ptr<decoder_script> script, service_ptr_t<event_logger> logger)
        : m_script(std::move(script)), m_logger(std::move(logger)) {}
    ~scripted_decoder() { ++m_script->closes; }

    uint32_t get_subsong_count() override { return 2; }
    uint32_t get_subsong(uint32_t index) override { return index; }
    void get_info(uint32_t, file_info& info, abort_callback&) override {
        info.set_duration(double(m_script->chunk * m_script->chunks) / m_script->rate);
        info.store_replaygain(m_script->replaygain);
    }
    tamberlyne_io::t_filestats get_file_stats(abort_callback&) override { return {}; }
    void initialize(uint32_t, uint32_t, abort_callback&) override {
        ++m_script->initializes;
        m_index = 0;
        m_frame = m_script->live ? live_clock().load() : 0;
    }
    bool run(audio_chunk& chunk, abort_callback&) override {
        if (m_script->before_run) m_script->before_run(m_index);
        if (m_index >= m_script->chunks) return false;
        if (m_index == 0 && m_logger.is_valid())
            for (const auto& [line, level] : m_script->verify_reports)
                m_logger->log_entry(line.c_str(), level);
        if (long(m_index) == m_script->fail_at) throw tamberlyne_io::exception_io_data("scripted failure");
        audio_chunk_format format{m_script->rate, m_script->channels, m_script->mask};
        if (m_script->change_at >= 0 && long(m_index) >= m_script->change_at)
            format = m_script->format_change;
        std::vector<audio_sample> data(m_script->chunk * format.channels);
        for (std::size_t i = 0; i < m_script->chunk; ++i)
            for (uint32_t c = 0; c < format.channels; ++c)
                data[i * format.channels + c] = double(m_frame + i) / 1e6;
        audio_chunk_set_data(chunk, data.data(), m_script->chunk, format);
        if (long(m_index) == m_script->no_channels_at) chunk.set_channels(0, 0);
        m_frame += m_script->chunk;
        if (m_script->live) {
            uint64_t seen = live_clock();
            while (seen < m_frame && !live_clock().compare_exchange_weak(seen, m_frame)) {
            }
        }
        ++m_index;
        return true;
    }
    void seek(double seconds, abort_callback&) override {
        if (m_script->fail_seek) throw tamberlyne_io::exception_io_data("scripted seek failure");
        m_frame = static_cast<uint64_t>(seconds * m_script->rate + 0.5);
        m_index = m_frame / m_script->chunk;
    }
    bool can_seek() override { return !m_script->live; }
    bool get_dynamic_info(file_info& info, double& offset) override {
        const long after = long(m_index) - 1;
        if (auto it = m_script->stream_infos.find(after);
            it != m_script->stream_infos.end() && after > m_infos_sent) {
            m_infos_sent = after;
            const std::string title = "info " + std::to_string(after);
            info.replace_meta_field("title", text_zero_terminated, title.c_str(), text_zero_terminated);
            offset = it->second;
            return true;
        }
        if (m_script->info_at < 0 || long(m_index) != m_script->info_at + 1 || m_info_sent) return false;
        m_info_sent = true;
        info.replace_meta_field("title", text_zero_terminated, "new stream title", text_zero_terminated);
        offset = 0;
        return true;
    }
    bool get_dynamic_info_track(file_info& info, double& offset) override {
        if (m_script->track_info_at < 0 || long(m_index) != m_script->track_info_at + 1 || m_track_info_sent)
            return false;
        m_track_info_sent = true;
        info.replace_meta_field("title", text_zero_terminated, "track info title", text_zero_terminated);
        offset = 0;
        return true;
    }
    void on_idle(abort_callback&) override {}
    bool run_raw(audio_chunk& chunk, tamberlyne_io::mem_block_container&, abort_callback& abort) override {
        return run(chunk, abort);
    }
    void set_logger(const service_ptr_t<event_logger>& logger) override { m_logger = logger; }
    void set_pause(bool) override {}
    bool flush_on_pause() override { return m_script->live; }
    std::size_t extended_param(const GUID& type, std::size_t, void*, std::size_t) override {
        return type == input_decoder_query_no_file_hold && m_script->no_file_hold ? 1 : 0;
    }

private:
    std::shared_ptr<decoder_script> m_script;
    service_ptr_t<event_logger> m_logger;
    std::size_t m_index = 0;
    uint64_t m_frame = 0;
    bool m_info_sent = false;
    long m_infos_sent = -1;
    bool m_track_info_sent = false;
};

class scripted_input : public input_entry_opens_through_v3<input_entry_v3> {
public:
    static constexpr GUID guid = {0x7E570001, 0x0DEC, 0x4000, {1, 2, 3, 4, 5, 6, 7, 8}};
    bool is_our_content_type(const char*) override { return false; }
    bool is_our_path(const char*, const char* extension) override { return std::string(extension) == "tdec"; }
    void get_extended_data(service_ptr, const GUID&, tamberlyne_io::mem_block_container&,
                           abort_callback&) override {}
    uint32_t get_flags() override { return 0; }
    GUID get_guid() override { return guid; }
    const char* get_name() override { return "scripted decoder"; }
    GUID get_preferences_guid() override { return zcl::guid_null; }
    bool is_low_merit() override { return false; }
    void open_v3(service_ptr& out, const GUID& cls, tamberlyne_io::file_ptr, const char* path,
                 const service_ptr_t<event_logger>& logger, abort_callback&) override {
        auto script = script_for(path);
        if (!script) throw tamberlyne_io::exception_io_not_found();
        if (script->fail_open) throw tamberlyne_io::exception_io_data("scripted open failure");
        if (cls != input_decoder::class_guid) throw tamberlyne_io::exception_io_unsupported_format();
        ++script->opens;
        out = static_cast<input_decoder*>(new service_impl_t<scripted_decoder>(script, logger));
    }
};

// A gate a scripted decoder can wait at; the wait ignores every abort.
class gate {
public:
    void wait() {
        std::unique_lock hold(m_lock);
        m_reached = true;
        m_changed.notify_all();
        m_changed.wait(hold, [&] { return m_open; });
    }
    void wait_reached() {
        std::unique_lock hold(m_lock);
        m_changed.wait(hold, [&] { return m_reached; });
    }
    void open() {
        std::lock_guard hold(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_reached = false;
    bool m_open = false;
};

} // namespace engine_test
