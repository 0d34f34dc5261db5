// Output types and outputs that record every call, with the thread it came
// from, for the output manager, helper and shims tests.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "player/playback/output/output_threads.h"
#include "sdk/playback/audio_chunk.h"
#include "sdk/playback/output.h"
#include "sdk/playback/output_exceptions.h"
#include "sdk/service/service.h"

namespace output_fakes {

// Time moves only when the test says so; the wait polls the queue so that
// both a command and a moved clock end it.
class manual_clock final : public tlyn::output_clock {
public:
    uint64_t now_ms() override { return m_now.load(); }
    bool wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadline_ms,
                    const std::function<bool()>& done) override {
        // The predicate is tested before the clock, so a command that arrives together with the
        // deadline wins and yields true. The caller holds the lock; wait_for releases it for up to
        // a millisecond, which lets other threads queue work. That short wait is also what notices
        // advance(), since advance() does not notify the condition variable.
        for (;;) {
            if (done()) return true;
            if (m_now.load() >= deadline_ms) return false;
            cv.wait_for(lock, std::chrono::milliseconds(1));
        }
    }
    void advance(uint64_t ms) { m_now += ms; }

private:
    // Time starts at 1000, so a deadline of 1500 is reached after advance(500). Atomic because the
    // test moves it while another thread may be waiting.
    std::atomic<uint64_t> m_now{1000};
};

inline constexpr GUID type_a = {0xA0000001, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr GUID type_b = {0xB0000002, 0x0002, 0x0002, {1, 2, 3, 4, 5, 6, 7, 9}};
inline constexpr GUID device_1 = {0xD0000001, 0x00AB, 0x00CD, {0xEF, 1, 2, 3, 4, 5, 6, 7}};
inline constexpr GUID device_2 = {0xD0000002, 0x00AB, 0x00CD, {0xEF, 1, 2, 3, 4, 5, 6, 8}};

// samples frames of a constant level in the format given.
inline audio_chunk_impl chunk_of(std::size_t samples, uint32_t rate = 44100, uint32_t mask = 0x3) {
    audio_chunk_impl chunk;
    // One channel for each bit set in the mask: 0x3 gives 2, 0x3F gives 6. With the default mask,
    // 100 frames therefore need 200 values.
    const auto channels = static_cast<uint32_t>(__builtin_popcount(mask));
    std::vector<audio_sample> data(samples * channels, audio_sample{0.25});
    audio_chunk_set_data(chunk, data.data(), samples, {rate, channels, mask});
    return chunk;
}

// The thread id lets a test check which thread made a call, not only that it was made.
struct call {
    std::string name;
    std::thread::id thread;
};

// An output with every extension; what it answers is set by the test.
class fake_output : public output_v8 {
public:
    double get_latency() override {
        note("get_latency");
        return latency;
    }
    // note() runs first and may throw, so a call listed in lost_on is recorded but leaves samples
    // and rates unchanged.
    void process_samples(const audio_chunk& chunk) override {
        note("process_samples");
        samples += chunk.get_sample_count();
        rates.push_back(chunk.get_sample_rate());
    }
    void update(bool& ready_out) override {
        note("update");
        ready_out = ready;
    }
    void pause(bool) override { note("pause"); }
    void flush() override { note("flush"); }
    void force_play() override { note("force_play"); }
    void volume_set(double db) override {
        note("volume_set");
        volume = db;
    }
    // Not recorded, like the other methods here that do not call note(). Such calls are missing
    // from calls() and cannot be made to throw through lost_on.
    bool want_track_marks() override { return false; }
    void on_track_mark() override { note("on_track_mark"); }
    void enable_fading(bool) override { note("enable_fading"); }
    void flush_changing_track() override { note("flush_changing_track"); }
    unsigned get_forced_sample_rate() override { return forced_rate; }
    void get_injected_dsps(dsp_chain_config&) override {}
    platform::event* get_trigger_event() override { return nullptr; }
    bool is_progressing() override {
        note("is_progressing");
        return progressing;
    }
    // Returns the largest 64-bit value while ready is set and 0 otherwise. It bypasses note(), so
    // a count of "update" covers only the older method.
    uint64_t update_v2() override { return ready ? ~uint64_t{0} : 0; }
    uint32_t get_forced_channel_mask() override { return forced_mask; }
    // Reports the whole chunk as taken; a partial acceptance is never simulated.
    std::size_t process_samples_v2(const audio_chunk& chunk) override {
        note("process_samples_v2");
        samples += chunk.get_sample_count();
        rates.push_back(chunk.get_sample_rate());
        return chunk.get_sample_count();
    }
    void hint_source(const service_ptr&) override {}
    void get_latency_pair(double& l, double& p) override {
        note("get_latency_pair");
        l = latency;
        p = progressing_latency;
    }

    // Returns a copy made under the lock, so a test can walk through it while other threads go on
    // adding calls.
    std::vector<call> calls() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_calls;
    }
    // Names must match exactly: counting "process_samples" leaves out "process_samples_v2".
    std::size_t count(const std::string& name) {
        std::lock_guard<std::mutex> hold(m_lock);
        std::size_t n = 0;
        for (const auto& c : m_calls)
            n += c.name == name;
        return n;
    }

    // The lock covers only the call list. These public fields are plain, so a test has to set them
    // before the using thread starts, or otherwise order its access with that thread.
    double latency = 0;
    double progressing_latency = 0;
    bool progressing = true;
    std::vector<uint32_t> rates; // of every chunk received
    bool ready = true;
    unsigned forced_rate = 0;
    uint32_t forced_mask = 0;
    double volume = 0;
    std::size_t samples = 0;
    std::set<std::string> lost_on; // calls that throw exception_output_invalidated

private:
    // Records first and throws second, so a failing call still shows up in the list. The inner
    // scope releases the lock before the exception leaves.
    void note(const char* name) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_calls.push_back({name, std::this_thread::get_id()});
        }
        if (lost_on.count(name)) throw exception_output_invalidated();
    }
    std::mutex m_lock;
    std::vector<call> m_calls;
};

struct fake_device {
    GUID guid;
    std::string name;
};

// An output type with the devices given; records what it is told and opens
// fake outputs.
class fake_entry : public output_entry_v4 {
public:
    fake_entry(GUID guid, std::string name, std::vector<fake_device> devices, uint32_t flags = 0)
        : m_guid(guid), m_name(std::move(name)), m_devices(std::move(devices)), m_flags(flags) {}

    // The attempt is stored before anything can fail, so opened counts failures as well while
    // outputs holds only successes. Two attempts of which the first throws leave opened with 2
    // entries and outputs with 1.
    void instantiate(output::ptr& out, const GUID& device, double buffer, bool dither,
                     uint32_t bits) override {
        opened.push_back({device, buffer, dither, bits, std::this_thread::get_id()});
        // The hook makes opening fail by throwing, which leaves out untouched. If it returns
        // normally, opening carries on.
        if (open_failure) open_failure();
        service_ptr_t<fake_output> made = new service_impl_t<fake_output>();
        // Runs before the output is handed over, so the caller never sees it without the settings
        // the test wants.
        if (prepare) prepare(*made);
        // This extra reference keeps the fake alive after its user has released it, so a test can
        // still inspect the calls afterwards.
        outputs.push_back(made);
        out = made;
    }
    void enum_devices(output_device_enum_callback& callback) override {
        // Throws before the first callback, so a failed enumeration reports no devices at all, not
        // a partial list.
        if (enum_failure) throw tamberlyne_io::exception_io("no devices here");
        for (const auto& d : m_devices)
            callback.on_device(d.guid, d.name.c_str(), -1);
    }
    GUID get_guid() override { return m_guid; }
    const char* get_name() override { return m_name.c_str(); }
    void advanced_settings_popup(const core_window_handle&) override {}
    uint32_t get_config_flags() override { return m_flags; }
    bool get_volume_control(service_ptr&, const GUID&) override { return false; }
    bool hasVisualisation() override { return false; }
    void add_devices_listener(const playback_side_callback::ptr&) override {}
    void remove_devices_listener(const playback_side_callback::ptr&) override {}
    void set_pinned_device(const GUID& device) override { pinned.push_back(device); }
    // Ignores which device and property are asked for; each query gets the same preferred_bits.
    uint32_t query_device_property(const GUID&, const GUID&, std::size_t, std::size_t, std::size_t) override {
        return preferred_bits;
    }

    // The arguments of one instantiate call as they came in, plus the calling thread.
    struct open_call {
        GUID device;
        double buffer;
        bool dither;
        uint32_t bits;
        std::thread::id thread;
    };
    std::vector<open_call> opened;
    std::vector<service_ptr_t<fake_output>> outputs;
    std::vector<GUID> pinned;
    uint32_t preferred_bits = 0;
    bool enum_failure = false;
    std::function<void()> open_failure;        // runs before an output is made
    std::function<void(fake_output&)> prepare; // shapes each new output

private:
    GUID m_guid;
    std::string m_name;
    std::vector<fake_device> m_devices;
    uint32_t m_flags;
};

} // namespace output_fakes
