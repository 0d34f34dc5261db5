// The playback engine on the exclusive-mode output: when the render thread
// cannot open its device, the failure reaches the engine's report instead
// of stalling playback; on a device that plays in real time, a track in
// another format is heard before the engine decodes far ahead.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "player/playback/output/devices/output_wasapi_exclusive.h"
#include "player/playback/tests/support/shared_output_engine.h"

using namespace playback_test;

namespace {

using ExclusiveOutputEngine = SharedOutputEngine;

// A device that plays what it was given at its rate, by the wall clock, and
// signals every period while started.
class timed_client final : public tlyn::exclusive_client {
public:
    timed_client(uint32_t frames, uint32_t rate, platform::event* ready)
        : m_frames(frames), m_rate(rate), m_ready(ready) {}
    ~timed_client() override { stop(); }
    uint32_t buffer_frames() override { return m_frames; }
    uint32_t padding() override {
        std::lock_guard hold(m_lock);
        catch_up();
        return static_cast<uint32_t>(m_written - m_played);
    }
    void write(const void*, uint32_t frames, bool) override {
        std::lock_guard hold(m_lock);
        catch_up();
        m_written += frames;
    }
    void start() override {
        {
            std::lock_guard hold(m_lock);
            m_last = std::chrono::steady_clock::now();
            m_running = true;
        }
        m_ticker = std::thread([this] {
            const auto period = std::chrono::microseconds(uint64_t(m_frames) * 1000000 / m_rate);
            while (m_running) {
                std::this_thread::sleep_for(period);
                if (m_ready) m_ready->set();
            }
        });
    }
    void stop() override {
        m_running = false;
        if (m_ticker.joinable()) m_ticker.join();
    }

private:
    // What the time since the last look has played.
    void catch_up() {
        const auto now = std::chrono::steady_clock::now();
        if (!m_running) {
            m_last = now;
            return;
        }
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - m_last).count();
        const uint64_t n = uint64_t(us) * m_rate / 1000000;
        if (n == 0) return;
        m_played = std::min(m_written, m_played + n);
        m_last += std::chrono::microseconds(n * 1000000 / m_rate);
    }

    const uint32_t m_frames, m_rate;
    platform::event* m_ready;
    std::mutex m_lock;
    uint64_t m_written = 0, m_played = 0;
    std::chrono::steady_clock::time_point m_last;
    std::atomic<bool> m_running{false};
    std::thread m_ticker;
};

class timed_device final : public tlyn::exclusive_device {
public:
    std::string name() override { return "Timed card"; }
    void periods(int64_t& default_period, int64_t& minimum_period) override {
        default_period = 100000; // 10 ms
        minimum_period = 30000;
    }
    uint32_t is_format_supported(const tlyn::exclusive_format&) override { return 0; }
    uint32_t initialize(const tlyn::exclusive_format& format, int64_t duration, bool, platform::event* ready,
                        std::unique_ptr<tlyn::exclusive_client>& out, uint32_t&) override {
        const auto frames = static_cast<uint32_t>(std::llround(duration * 1e-7 * format.sample_rate));
        out = std::make_unique<timed_client>(frames, format.sample_rate, ready);
        return 0;
    }
};

class timed_layer final : public tlyn::exclusive_audio_layer {
public:
    std::vector<tlyn::audio_device_entry> devices() override { return {}; }
    std::unique_ptr<tlyn::exclusive_device> activate(const GUID&) override {
        return std::make_unique<timed_device>();
    }
    std::string primary_device_id() override { return "timed"; }
    std::shared_ptr<void> watch_devices(std::function<void()>) override {
        return std::shared_ptr<void>(nullptr, [](void*) {});
    }
};

TEST_F(ExclusiveOutputEngine, ATrackInAnotherFormatIsHeardBeforeTheEngineDecodesFarAhead) {
    // A second of mono, then ten seconds of stereo. The device must play
    // the mono out before it reopens in stereo; meanwhile the output holds
    // the stereo back and may take no more, or the engine decodes on and
    // the stereo is told to have begun only after all of it.
    timed_layer layer;
    core().clear_class(output_entry::class_guid);
    core().add<output_entry>(
        service_ptr_t<output_entry>(new service_impl_t<tlyn::output_entry_wasapi_exclusive>(layer)));
    env.store->setConfigString("core.output.mode",
                               zcl::guid_to_text(tlyn::output_entry_wasapi_exclusive_guid).c_str());
    const std::string mono = env.folder + "/mono.wav";
    ASSERT_EQ(run_program({"sox", "-D", "-n", "-r", "44100", "-c", "1", "-b", "16", mono, "synth", "1", "sine",
                           "440", "vol", "0.5"}),
              0);
    const std::string stereo = wav("stereo.wav", 10.0, 1000, 0.5);
    ASSERT_TRUE(engine->start(false));
    const int32_t first = queue(mono);
    const int32_t second = queue(stereo);
    engine->end_of_queue();
    calls.wait_for([&] { return calls.changes.size() >= 2 || !calls.fatal.empty() || calls.finished > 0; });
    {
        std::lock_guard hold(calls.lock);
        ASSERT_TRUE(calls.fatal.empty()) << calls.fatal.front();
        EXPECT_TRUE(calls.errors.empty()) << calls.errors.front();
        ASSERT_EQ(calls.changes, (std::vector<int32_t>{first, second}));
        // What the output held of the stereo when its start was told: the
        // ring of about a second and a chunk waiting, never the whole track.
        const double ahead = double(calls.frames_at_changes[1] - 44100) / 44100;
        EXPECT_LT(ahead, 3.0) << "seconds of the next track taken before its turn";
    }
    engine->stop();
}

TEST_F(ExclusiveOutputEngine, ADeviceTheRenderThreadCannotOpenIsReported) {
    // The dummy backend has no raw device: the render thread's first call
    // fails.
    setenv("TAMBERLYNE_SOUNDIO_BACKEND", "dummy", 1);
    core().add<output_entry>(
        service_ptr_t<output_entry>(new service_impl_t<tlyn::output_entry_wasapi_exclusive>()));
    env.store->setConfigString("core.output.mode",
                               zcl::guid_to_text(tlyn::output_entry_wasapi_exclusive_guid).c_str());
    const std::string song = wav("sine.wav", 2.0, 1000, 0.5);
    ASSERT_TRUE(engine->start(false));
    queue(song);
    engine->end_of_queue();
    calls.wait_for([&] { return !calls.fatal.empty() || !calls.errors.empty() || calls.finished > 0; });
    std::vector<std::string> reported = calls.fatal;
    reported.insert(reported.end(), calls.errors.begin(), calls.errors.end());
    ASSERT_FALSE(reported.empty()) << "playback finished without a word";
    EXPECT_EQ(reported.front(), "The audio device was not found");
    engine->stop();
}

} // namespace
