// Frames per second through the exclusive-mode output's render path on a
// device that takes audio as fast as it comes: the ring copy with float
// output, integer conversion, the side-to-back remap, and a volume ramp on
// every chunk; 8-channel 32-bit audio except for the remap (5.1).
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "player/playback/output/devices/output_wasapi_exclusive.h"
#include "sdk/config/config_store.h"
#include "sdk/service/core_api.h"
#include "sdk/testing/test_core_api.h"

namespace {

using namespace tlyn;

// Counts the audio it is given and asks for more at once.
struct sink_world {
    // Guards audio_frames, which the client raises in write() while the benchmark thread waits on
    // it. The accept fields are set before the layer is made and only read afterwards.
    std::mutex lock;
    std::condition_variable changed;
    uint64_t audio_frames = 0;
    // Owned by the output, which hands it over in initialize(). The client signals it to ask for
    // the next buffer.
    platform::event* event = nullptr;
    uint32_t accept_mask = 0;
    bool accept_float = true;
};

class sink_client final : public exclusive_client {
public:
    sink_client(sink_world& w, uint32_t frames) : m_world(w), m_frames(frames) {}
    uint32_t buffer_frames() override { return m_frames; }
    // Nothing is ever reported as queued, so the device always looks ready for a whole buffer.
    uint32_t padding() override { return 0; }
    // The samples are dropped unread. Silent buffers are not counted, since they would let the
    // benchmark's wait end before the real audio had arrived. Setting the event straight away
    // takes the place of a hardware clock, so the output runs at its own speed.
    void write(const void*, uint32_t frames, bool silent) override {
        {
            std::lock_guard<std::mutex> hold(m_world.lock);
            if (!silent) m_world.audio_frames += frames;
        }
        m_world.changed.notify_all();
        m_world.event->set();
    }
    // The first request has to come from here, because write() signals only after a buffer has
    // already been delivered.
    void start() override { m_world.event->set(); }
    void stop() override {}

private:
    sink_world& m_world;
    uint32_t m_frames;
};

class sink_device final : public exclusive_device {
public:
    explicit sink_device(sink_world& w) : m_world(w) {}
    std::string name() override { return "Bench sink"; }
    // In units of 100 ns: 10 ms and 3 ms.
    void periods(int64_t& d, int64_t& m) override {
        d = 100000;
        m = 30000;
    }
    // Exactly one layout and sample type is accepted, in 32-bit containers. Refusing the rest is
    // what pushes the output into the conversion or remap that a row wants to measure.
    uint32_t is_format_supported(const exclusive_format& f) override {
        return f.channel_mask == m_world.accept_mask && f.is_float == m_world.accept_float && f.container_bits == 32
                   ? 0u
                   : uint32_t{audio_error_unsupported_format};
    }
    // The event is stored before the client exists, since the client uses it from start() on.
    // Duration is in 100 ns units: 100000 at 48000 Hz gives a buffer of 480 frames.
    uint32_t initialize(const exclusive_format& f, int64_t duration, bool, platform::event* event,
                        std::unique_ptr<exclusive_client>& out, uint32_t&) override {
        m_world.event = event;
        out = std::make_unique<sink_client>(m_world, static_cast<uint32_t>(duration * 1e-7 * f.sample_rate));
        return 0;
    }

private:
    sink_world& m_world;
};

class sink_layer final : public exclusive_audio_layer {
public:
    explicit sink_layer(sink_world& w) : m_world(w) {}
    std::vector<audio_device_entry> devices() override { return {}; }
    // The id is ignored, so the empty GUID that run() passes still reaches the sink.
    std::unique_ptr<exclusive_device> activate(const GUID&) override { return std::make_unique<sink_device>(m_world); }
    std::string primary_device_id() override { return "sink"; }
    std::shared_ptr<void> watch_devices(std::function<void()>) override { return nullptr; }

private:
    sink_world& m_world;
};

struct environment {
    tam_testing::test_core_api api{service_factory_base::list_head()};
    environment() {
        api.clear_class(tlyn::configStore::class_guid); // the device rules, not overrides
        g_core_api = &api;
        services_available = true;
    }
};

void run(benchmark::State& state, uint32_t channels, uint32_t mask, uint32_t device_mask, bool is_float,
         bool ramp) {
    // Built once and shared by all rows, before the first output is created.
    static environment env;
    // Declared ahead of the layer and the output, so it is destroyed after them; both the layer
    // and the clients keep references to it.
    sink_world world;
    world.accept_mask = device_mask;
    world.accept_float = is_float;
    sink_layer layer(world);
    service_ptr_t<output_wasapi_exclusive> out =
        new service_impl_t<output_wasapi_exclusive>(GUID{}, 0.5, false, 32, layer);
    constexpr uint32_t rate = 48000;
    constexpr std::size_t piece = 4800;
    std::vector<audio_sample> samples(piece * channels);
    // A repeatable scatter of values from -1.0 to 0.999: index 0 gives -1.0 and index 1 gives 1919
    // / 1000 - 1 = 0.919.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = ((i * 7919) % 2000) / 1000.0 - 1.0;
    audio_chunk_impl chunk;
    audio_chunk_set_data(chunk, samples.data(), piece, {rate, channels, mask});
    uint64_t sent = 0;
    out->update_v2();
    for (auto _ : state) {
        // One second of audio through the device.
        const uint64_t target = sent + rate;
        while (sent < target) {
            // Neighbouring pieces get different volumes, 0.0 for even ones and -6.0 for odd ones,
            // so each piece starts a new ramp. Asking again for the same piece after a wait
            // repeats the same value.
            if (ramp) out->volume_set((sent / piece) % 2 ? -6.0 : 0.0);
            // A piece is sent only when there is room for all 4800 frames. Otherwise the loop
            // sleeps until the output signals, or for 10 ms at most, and asks again.
            if (out->update_v2() >= piece) {
                out->process_samples(chunk);
                sent += piece;
            } else {
                out->get_trigger_event()->wait_for(0.01);
            }
        }
        std::unique_lock<std::mutex> hold(world.lock);
        // Both totals run across iterations. Waiting for them to meet charges this iteration for
        // audio still held in the output; checking under the lock means a notification sent before
        // the wait is not lost.
        world.changed.wait(hold, [&] { return world.audio_frames >= sent; });
    }
    state.SetItemsProcessed(static_cast<int64_t>(sent));
}

void CopyFloat8ch(benchmark::State& state) { run(state, 8, 0x63F, 0x63F, true, false); }
// The sink refuses float here, so the output must convert to 32-bit integers.
void ConvertInt32_8ch(benchmark::State& state) { run(state, 8, 0x63F, 0x63F, false, false); }
void RampEveryChunk8ch(benchmark::State& state) { run(state, 8, 0x63F, 0x63F, true, true); }
// The masks share 0xF and differ in one pair, side (0x600) against back (0x30). The channel count
// stays at six, so the work added is the reordering.
void RemapSideToBack51(benchmark::State& state) { run(state, 6, 0x60F, 0x3F, true, false); }

BENCHMARK(CopyFloat8ch)->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertInt32_8ch)->Unit(benchmark::kMillisecond);
BENCHMARK(RampEveryChunk8ch)->Unit(benchmark::kMillisecond);
BENCHMARK(RemapSideToBack51)->Unit(benchmark::kMillisecond);

} // namespace
