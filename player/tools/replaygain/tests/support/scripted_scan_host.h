// A scripted scan host for the scan job's tests: tracks decode as tones of
// a scripted length, fail or wait when told; posted calls queue until the
// test runs them; what the job shows or writes is recorded.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "player/metadb/metadb_handle_impl.h"
#include "player/tools/replaygain/scan_job.h"
#include "player/tools/replaygain/scanner_service.h"
#include "sdk/service/exceptions.h"

namespace rg_test {

// What a scripted track does when decoded.
struct script {
    double seconds = 1.0; // of a 0.5 amplitude tone, in 0.1 s chunks
    std::string fail;     // thrown after the audio when not empty
    bool slow_in_parallel = false;
    bool hold = false;   // waits for release() (or abort) before the audio
    double nominal = -1; // nominal length; -1: the audio's length
};

class scripted_host : public rg_scan_host {
public:
    unsigned threads = 4;
    std::map<std::string, script> scripts;
    std::vector<std::string> console_lines;
    int results_shown = 0, tag_updates = 0, ended = 0;
    bool shown_true_peak = false;
    std::atomic<int> live_decoders{0}; // opened and not yet destroyed
    std::vector<replaygain_track_result> shown;
    service_ptr_t<file_info_filter> filter;
    double clock = 0;

    unsigned hardware_threads() override { return threads; }
    double nominal_length(const metadb_handle_ptr& t) override {
        const auto& s = scripts.at(t->get_location().get_path());
        return s.nominal >= 0 ? s.nominal : s.seconds;
    }
    std::string display_path(const metadb_handle_ptr& t) override { return t->get_location().get_path(); }
    bool parallel_reading_slow(const metadb_handle_ptr& t) override {
        return scripts.at(t->get_location().get_path()).slow_in_parallel;
    }
    std::unique_ptr<rg_track_decoder> open(const metadb_handle_ptr& t, std::size_t,
                                           tamberlyne_io::abort_callback&) override;
    replaygain_scan_instance::ptr make_scanner() override {
        rg_meter_settings s;
        return rg_scan_instance_create(s, 3);
    }
    void post_to_main(std::function<void()> call) override {
        std::lock_guard<std::mutex> guard(lock);
        queue.push_back(std::move(call));
        wake.notify_all();
    }
    double now_seconds() override { return clock; }
    void console(const std::string& line) override { console_lines.push_back(line); }
    void show_results(const std::vector<replaygain_track_result>& r, bool, double, double,
                      bool true_peak) override {
        ++results_shown;
        shown_true_peak = true_peak;
        shown = r;
    }
    void update_tags(const std::vector<metadb_handle_ptr>&, service_ptr_t<file_info_filter> f) override {
        ++tag_updates;
        filter = f;
    }
    void job_ended() override { ++ended; }

    // Runs posted calls until the job ends (or a call count is reached).
    void pump_until_ended(std::size_t max_calls = SIZE_MAX) {
        for (std::size_t n = 0; ended == 0 && n < max_calls; ++n) {
            std::function<void()> call;
            {
                std::unique_lock<std::mutex> guard(lock);
                if (!wake.wait_for(guard, std::chrono::seconds(30), [&] { return !queue.empty(); })) return;
                call = std::move(queue.front());
                queue.erase(queue.begin());
            }
            call();
        }
    }
    // Runs the calls posted so far; their number.
    std::size_t run_pending() {
        std::vector<std::function<void()>> calls;
        {
            std::lock_guard<std::mutex> guard(lock);
            calls.swap(queue);
        }
        for (auto& call : calls)
            call();
        return calls.size();
    }
    void release(const std::string& path) {
        std::lock_guard<std::mutex> guard(lock);
        released.push_back(path);
        wake.notify_all();
    }
    void wait_released(const std::string& path, tamberlyne_io::abort_callback& abort) {
        std::unique_lock<std::mutex> guard(lock);
        while (std::find(released.begin(), released.end(), path) == released.end()) {
            if (abort.is_aborting()) throw tamberlyne_io::exception_aborted();
            wake.wait_for(guard, std::chrono::milliseconds(5));
        }
    }
    std::size_t pending() {
        std::lock_guard<std::mutex> guard(lock);
        return queue.size();
    }

    std::mutex lock;
    std::condition_variable wake;
    std::vector<std::function<void()>> queue;
    std::vector<std::string> released;
};

class scripted_decoder : public rg_track_decoder {
public:
    scripted_decoder(scripted_host& host, std::string path, script s)
        : m_host(host), m_path(std::move(path)), m_script(s) {
        ++m_host.live_decoders;
    }
    ~scripted_decoder() override { --m_host.live_decoders; }
    bool run(audio_chunk& chunk, tamberlyne_io::abort_callback& abort) override {
        if (m_script.hold && !m_waited) {
            m_waited = true;
            m_host.wait_released(m_path, abort);
        }
        const auto total = static_cast<std::size_t>(m_script.seconds * 44100);
        if (m_at >= total) {
            if (!m_script.fail.empty()) throw tamberlyne_io::exception_io_data(m_script.fail.c_str());
            return false;
        }
        const std::size_t n = std::min<std::size_t>(4410, total - m_at);
        std::vector<double> samples(n * 2);
        for (std::size_t i = 0; i < n; ++i)
            samples[2 * i] = samples[2 * i + 1] = 0.5 * std::sin(0.06 * double(m_at + i));
        audio_chunk_set_data(chunk, samples.data(), n, {44100, 2, 3});
        m_at += n;
        return true;
    }

private:
    scripted_host& m_host;
    std::string m_path;
    script m_script;
    std::size_t m_at = 0;
    bool m_waited = false;
};

inline std::unique_ptr<rg_track_decoder> scripted_host::open(const metadb_handle_ptr& t, std::size_t,
                                                      tamberlyne_io::abort_callback&) {
    return std::make_unique<scripted_decoder>(*this, t->get_location().get_path(),
                                              scripts.at(t->get_location().get_path()));
}

inline metadb_handle_ptr track(const std::string& name) {
    return metadb_handle_create(playable_location(("file:///rg-test/" + name).c_str(), 0));
}

inline rg_scan_job job_of(scripted_host& host, const std::vector<std::pair<std::string, script>>& tracks,
                   std::vector<uint8_t> album_ends = {}, bool quiet = false) {
    rg_scan_job job;
    for (const auto& [name, s] : tracks) {
        job.tracks.push_back(track(name));
        host.scripts[job.tracks.back()->get_location().get_path()] = s;
    }
    job.album_ends = std::move(album_ends);
    job.quiet = quiet;
    return job;
}

} // namespace rg_test
