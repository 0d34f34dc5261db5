/*
 * Tests for the exclusive-mode output, run mostly against a fake device and a clock that moves on
 * command. The test feeds chunks to the output and calls update_v2(); the output's render thread
 * then opens the fake layer, device and client, which record what they receive in a fake_world.
 * The test plays frames on that world, waits for the refill and checks the recorded bytes,
 * counters and formats. Because two threads meet there, a test waits on a condition before it
 * reads a result. The format, channel, buffer and latency rules are tested as plain functions, and
 * a last test plays through a real card if one is listed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "player/playback/output/devices/audio_device_enum.h"
#include "player/playback/output/output_manager_impl.h"
#include "player/playback/output/devices/output_wasapi_exclusive.h"
#include "player/playback/output/devices/wasapi_output.h"
#include "sdk/playback/output_exceptions.h"
#include "player/playback/tests/support/playback_test_env.h"
#include "player/playback/tests/support/sound_card_test_helpers.h"

using namespace tlyn;
using playback_test::float_at;
using playback_test::make_chunk;
using playback_test::serve;

namespace {

// Runs during static initialization, before main() and so before a test can open a backend. The
// last argument of setenv is 0, so a value already in the environment wins over "dummy".
const bool g_dummy_backend = [] {
    setenv("TAMBERLYNE_SOUNDIO_BACKEND", "dummy", 0);
    return true;
}();

// ---- A device that the test drives ----

// What the fake device takes, and everything it was given. One lock guards
// it: the render thread and the test both reach it.
struct fake_world {
    // Not recursive: code that holds it must not call play(), wait() or a fake's locking methods.
    // Several tests close a block around their checks for this reason before they play on.
    std::mutex lock;
    std::condition_variable changed;
    std::string name = "Card A";
    // Periods and durations are in units of 100 ns, so 100000 is 10 ms, or 480 frames at 48 kHz,
    // and the minimum of 30000 is 3 ms.
    int64_t default_period = 100000; // 10 ms
    int64_t minimum_period = 30000;
    // Answers 0 to take a format or an error code to refuse it. The default takes whatever comes
    // first, so a test that leaves it alone gets the first candidate format.
    std::function<uint32_t(const exclusive_format&)> accepts = [](const exclusive_format&) { return 0u; };
    std::function<void()> on_activate; // may throw
    uint32_t misaligned_frames = 0;    // the first initialize reports this size as the aligned one
    std::string primary_id = "hw:0,0";
    std::function<void()> watcher; // the primary device's watch
    int activations = 0;
    int initializations = 0;
    std::vector<int64_t> durations;
    // The open client.
    exclusive_format format;
    bool use_event = true;
    platform::event* device_event = nullptr;
    bool signalling = true;
    uint32_t frames = 0;
    // written and played count frames since the last successful initialize, which sets both to 0.
    // Their difference is what the device still holds, as padding() reports. In contrast starts,
    // stops, chunks and silent keep growing over several opens.
    uint64_t written = 0;
    uint64_t played = 0;
    bool running = false;
    int starts = 0;
    int stops = 0;
    // One entry per write() call, with the flag of the same index in silent. Leading silence is
    // recorded too, so without preroll the first audio is at index 2.
    std::vector<std::vector<uint8_t>> chunks;
    std::vector<bool> silent;

    // The device plays n frames of what it holds and asks for more.
    void play(uint64_t n) {
        // played is capped at written, so a device asked to play more than it holds runs dry
        // instead of going negative. The event is set even then. Nothing is notified through
        // changed here: a waiting test is woken by the write that follows.
        std::lock_guard<std::mutex> hold(lock);
        played = std::min(written, played + n);
        if (use_event && signalling && device_event) device_event->set();
    }
    // Waits until pred holds (under the lock); false after 10 s.
    bool wait(const std::function<bool()>& pred) {
        // pred runs with the lock held, so it reads the fields directly and must not call a method
        // that locks. The long limit matters only when a test fails; a passing wait ends with the
        // notification from write(), start() or stop().
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(10), pred);
    }
    // Bytes per frame: 2 channels in 16-bit containers give 2 * 16 / 8 = 4. It uses the container
    // size, so 24 valid bits in 32 count as 4 bytes per sample.
    uint32_t block_align() const { return format.channels * format.container_bits / 8; }
};

// The open stream as the render thread sees it. It holds no state of its own: everything goes to
// the shared world, so the test can still read the record after the client is gone.
class fake_client final : public exclusive_client {
public:
    explicit fake_client(fake_world& w) : m_world(w) {}
    uint32_t buffer_frames() override { return m_world.frames; }
    uint32_t padding() override {
        std::lock_guard<std::mutex> hold(m_world.lock);
        return static_cast<uint32_t>(m_world.written - m_world.played);
    }
    void write(const void* data, uint32_t frames, bool silent) override {
        std::lock_guard<std::mutex> hold(m_world.lock);
        const auto* bytes = static_cast<const uint8_t*>(data);
        // The bytes are copied even when the silent flag is set, so data must point to a full
        // chunk in that case too. This lets a test check that a chunk flagged silent also holds
        // zeros.
        m_world.chunks.emplace_back(bytes, bytes + std::size_t(frames) * m_world.block_align());
        m_world.silent.push_back(silent);
        m_world.written += frames;
        m_world.changed.notify_all();
    }
    void start() override {
        std::lock_guard<std::mutex> hold(m_world.lock);
        m_world.running = true;
        ++m_world.starts;
        m_world.changed.notify_all();
    }
    void stop() override {
        std::lock_guard<std::mutex> hold(m_world.lock);
        m_world.running = false;
        ++m_world.stops;
        m_world.changed.notify_all();
    }

private:
    fake_world& m_world;
};

// Stands for one activated device. Its settings come from the world at the time of the call, so a
// test can change the name or the accepted formats between two opens of the same output.
class fake_device final : public exclusive_device {
public:
    explicit fake_device(fake_world& w) : m_world(w) {}
    std::string name() override { return m_world.name; }
    void periods(int64_t& d, int64_t& m) override {
        d = m_world.default_period;
        m = m_world.minimum_period;
    }
    uint32_t is_format_supported(const exclusive_format& f) override { return m_world.accepts(f); }
    uint32_t initialize(const exclusive_format& f, int64_t duration, bool use_event, platform::event* event,
                        std::unique_ptr<exclusive_client>& out, uint32_t& aligned) override {
        std::lock_guard<std::mutex> hold(m_world.lock);
        ++m_world.initializations;
        m_world.durations.push_back(duration);
        if (m_world.misaligned_frames) {
            // The exchange clears the field, so the refusal happens once and the next initialize
            // succeeds. out stays untouched and the format is not recorded, but the attempt and
            // its duration are already counted, which the realignment test relies on.
            aligned = std::exchange(m_world.misaligned_frames, 0);
            return audio_error_buffer_size_not_aligned;
        }
        m_world.format = f;
        m_world.use_event = use_event;
        m_world.device_event = event;
        // Turns the duration back into frames, rounded to the nearest: 100000 at 48 kHz is 480,
        // and 104167 gives 500.0016, so 500. Truncation could lose a frame where a duration was
        // rounded down.
        m_world.frames = static_cast<uint32_t>(std::llround(duration * 1e-7 * f.sample_rate));
        m_world.written = m_world.played = 0;
        out = std::make_unique<fake_client>(m_world);
        return 0;
    }

private:
    fake_world& m_world;
};

class fake_layer final : public exclusive_audio_layer {
public:
    explicit fake_layer(fake_world& w) : m_world(w) {}
    std::vector<audio_device_entry> devices() override { return {}; }
    std::unique_ptr<exclusive_device> activate(const GUID&) override {
        {
            // The attempt is counted before the hook runs, so an activation that throws counts as
            // well. The block ends first so that the hook runs without the lock.
            std::lock_guard<std::mutex> hold(m_world.lock);
            ++m_world.activations;
        }
        if (m_world.on_activate) m_world.on_activate();
        return std::make_unique<fake_device>(m_world);
    }
    std::string primary_device_id() override {
        std::lock_guard<std::mutex> hold(m_world.lock);
        return m_world.primary_id;
    }
    std::shared_ptr<void> watch_devices(std::function<void()> fn) override {
        std::lock_guard<std::mutex> hold(m_world.lock);
        m_world.watcher = std::move(fn);
        // A shared_ptr runs its deleter even when it holds a null pointer, so dropping the last
        // copy of this handle removes the watcher. The deleter uses this layer, which must
        // therefore outlive the handle.
        return std::shared_ptr<void>(nullptr, [this](void*) {
            std::lock_guard<std::mutex> hold(m_world.lock);
            m_world.watcher = nullptr;
        });
    }

private:
    fake_world& m_world;
};

// Time that moves only when the test says. Each advance wakes a waiting
// render thread once; a wait ends with a time-out when the time it was given
// has passed.
class test_clock final : public exclusive_clock {
public:
    uint32_t now_ms() override { return m_now; }
    wait_result wait(platform::event& device, platform::event& abort, double seconds) override {
        m_last_wait = seconds;
        // The start is read before the wait is announced below. A test that returns from
        // wait_for_waits() and then advances the clock thus has its whole advance counted; in the
        // other order the advance could fall before the start and be lost.
        const uint32_t start = m_now;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            ++m_waits;
            m_changed.notify_all();
        }
        for (;;) {
            // The abort event comes first, so it has index 0, which is the answer tested first.
            // The wait itself has no limit: without a tick, a device signal or an abort, the
            // thread stays here.
            platform::event* events[] = {&abort, &device, &m_tick};
            const int which = platform::wait_multiple(events, 3, -1);
            if (which == 0) return aborted;
            if (which == 1) return signalled;
            // A tick that comes too early goes round the loop again. For a wait of 2 s begun at
            // 5000, a clock at 6999 gives 1999 and waits on, and 7000 gives 2000 and times out.
            // The unsigned difference also holds when the clock wraps.
            if (m_now - start >= seconds * 1000) return timed_out;
        }
    }
    // Unlike wait(), this ends at the first tick, however small the advance was. False means the
    // abort event ended it, true that the clock moved.
    bool sleep(platform::event& abort, double seconds) override {
        m_last_wait = seconds;
        platform::event* events[] = {&abort, &m_tick};
        return platform::wait_multiple(events, 2, -1) != 0;
    }
    void advance(uint32_t ms) {
        // The time moves before the event is set, so a thread woken by the tick already reads the
        // new time.
        m_now += ms;
        m_tick.set();
    }
    double last_wait() const { return m_last_wait; }
    // Waits until the render thread has begun n waits for its device.
    bool wait_for_waits(int n) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(10), [&] { return m_waits >= n; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_waits = 0;
    // Both are atomic because the test and the render thread reach them without m_lock, which
    // guards just the count of waits.
    std::atomic<uint32_t> m_now{5000};
    std::atomic<double> m_last_wait{0};
    platform::event m_tick{false, false};
};

bool all_zero(const std::vector<uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// The world, layer and clock are declared in the order they depend on each other and outlive an
// output made in a test body, whose render thread uses them until it is closed. The nonzero device
// GUID means a chosen device; GUID{} would mean the primary one.
struct OutputExclusive : ::testing::Test {
    playback_test::scope env;
    fake_world world;
    fake_layer layer{world};
    test_clock clock;
    GUID device{0x51111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};

    OutputExclusive() { serve(audio_postprocessor::class_guid); }

    // buffer is the ring's length in seconds: 0.1 at 48 kHz is 4800 frames, so playback begins
    // once 2400 are held. The hardware buffer is a separate matter, decided by the device name or
    // by overrides().
    service_ptr_t<output_wasapi_exclusive> make(uint32_t bits = 32, double buffer = 0.1) {
        return new service_impl_t<output_wasapi_exclusive>(device, buffer, false, bits, layer, clock);
    }
    // The values go to the configuration store and not to an output. They can be changed while one
    // exists and take effect when the device is next opened, as the test of polled devices shows.
    void overrides(int64_t buffer_ms, bool use_event, int64_t preroll_ms) {
        env.store->setConfigInt("output.exclusive.overrides.enabled", 1);
        env.store->setConfigInt("output.exclusive.overrides.hardwareBufferMS", buffer_ms);
        env.store->setConfigInt("output.exclusive.overrides.useEvent", use_event ? 1 : 0);
        env.store->setConfigInt("output.exclusive.overrides.prerollMS", preroll_ms);
    }
    // Hands chunks over until the ring is half full, so the device opens.
    void feed_until_started(output_wasapi_exclusive& out, const audio_chunk& chunk) {
        out.update_v2();
        // With a 4800-frame ring and 480-frame chunks the fifth chunk brings 2400 frames, and the
        // update after it starts the thread. Tests rely on that amount being in the ring. The
        // limit of 100 ends the loop when the output never starts.
        for (int i = 0; i < 100 && !out.render_thread_running(); ++i) {
            out.process_samples(chunk);
            out.update_v2();
        }
        ASSERT_TRUE(out.render_thread_running());
    }
    // Updates until the render thread's failure comes out; the trigger
    // event is set when the thread leaves one.
    static void expect_update_throws(output_v4& out) {
        // The exception leaves through update_v2() and is the wanted result; returning normally
        // means that none came, and callers treat that as a failure. The event is reset before the
        // update, not after it, so a failure that arrives between the two steps sets it again and
        // is not missed.
        for (int i = 0; i < 50; ++i) {
            out.get_trigger_event()->reset();
            out.update_v2();
            ASSERT_TRUE(out.get_trigger_event()->wait_for(10));
        }
    }
};

// ---- The pure rules ----

TEST(ExclusiveRules, CandidateFormatsInOrder) {
    using F = exclusive_format;
    // Just the start of the list is compared, format by format, while count fixes its whole
    // length. For stereo the 10 entries are five layouts with two sample types each; for mono at
    // 16 bits they are six layouts with one.
    struct row {
        audio_chunk_format spec;
        uint32_t bits;
        std::vector<F> expected_prefix;
        std::size_t count;
    };
    const std::vector<row> rows = {
        // 24 bits: 24-in-24 before 24-in-32, layout by layout.
        {{48000, 2, 0x3}, 24, {{48000, 2, 0x3, 24, 24, false}, {48000, 2, 0x3, 32, 24, false},
                               {48000, 4, 0x33, 24, 24, false}, {48000, 4, 0x33, 32, 24, false}}, 10},
        // 32 bits: float before integer.
        {{44100, 2, 0x3}, 32, {{44100, 2, 0x3, 32, 32, true}, {44100, 2, 0x3, 32, 32, false}}, 10},
        // Mono centre takes every layout.
        {{44100, 1, 0x4}, 16, {{44100, 1, 0x4, 16, 16, false}, {44100, 2, 0x3, 16, 16, false},
                               {44100, 4, 0x33, 16, 16, false}, {44100, 6, 0x3F, 16, 16, false}}, 6},
        // Side 5.1: itself, the 7.1 that holds it, then back 5.1 from the second pass.
        {{48000, 6, 0x60F}, 16, {{48000, 6, 0x60F, 16, 16, false}, {48000, 8, 0x63F, 16, 16, false},
                                 {48000, 6, 0x3F, 16, 16, false}}, 3},
        // No mask: the count's default one.
        {{48000, 6, 0}, 16, {{48000, 6, 0x3F, 16, 16, false}, {48000, 8, 0x63F, 16, 16, false},
                             {48000, 6, 0x60F, 16, 16, false}}, 3},
    };
    for (const auto& r : rows) {
        const auto got = exclusive_candidate_formats(r.spec, r.bits);
        SCOPED_TRACE(r.spec.channel_mask);
        // Checked fatally before the loop, because indexing got with the prefix would run past its
        // end if the list came back too short.
        ASSERT_EQ(got.size(), r.count);
        for (std::size_t i = 0; i < r.expected_prefix.size(); ++i) EXPECT_EQ(got[i], r.expected_prefix[i]) << i;
    }
}

TEST(ExclusiveRules, ChannelMaps) {
    // map has one entry per device channel and gives the stream channel to play there, or -1 for
    // silence. Channels are numbered by rising mask bit: in 0x60F the two side speakers are 4 and
    // 5, the same places the back speakers have in 0x3F.
    struct row {
        uint32_t stream, device, channels;
        std::vector<int> map;
    };
    const std::vector<row> rows = {
        {0x60F, 0x3F, 6, {0, 1, 2, 3, 4, 5}}, // side left → back left, side right → back right
        {0x3F, 0x60F, 6, {0, 1, 2, 3, 4, 5}},
        {0x4, 0x3, 2, {0, 0}},                // mono centre on both fronts
        {0x4, 0x33, 4, {0, 0, -1, -1}},
        {0x4, 0x30, 2, {0, 0}},               // no fronts: everywhere
        {0x3, 0x3F, 6, {0, 1, -1, -1, -1, -1}},
        {0x63F, 0x3F, 6, {0, 1, 2, 3, 4, 5}}, // back speakers present: no substitute
        {0x3F, 0x63F, 8, {0, 1, 2, 3, 4, 5, -1, -1}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(exclusive_channel_map(r.stream, r.device, r.channels), r.map) << std::hex << r.stream << " on " << r.device;
}

TEST(ExclusiveRules, BufferByDeviceNameAndOverrides) {
    // The call below passes a default period of 10 ms and a minimum of 3 ms. Without overrides the
    // name chooses between these outcomes: 100 ms polled, 50 ms with events, or the default period
    // with events. Enabled overrides replace the name's rule entirely: 20 ms becomes 200000, and a
    // preroll of 40 ms becomes 0.04 s.
    struct row {
        const char* name;
        exclusive_overrides overrides;
        int64_t duration;
        bool use_event;
        double preroll;
    };
    const exclusive_overrides off;
    const exclusive_overrides zero{true, 0, false, 40};
    const exclusive_overrides on{true, 20, true, 0};
    const std::vector<row> rows = {
        {"Speakers (Intel SST Audio Device)", off, 1000000, false, 0.1},
        {"RME ADI-2 Pro FS", off, 1000000, false, 0.1},
        {"FOSTEX HP-A4", off, 500000, true, 0.1},
        {"rme adi-2 pro", off, 100000, true, 0.1}, // case matters
        {"HDA Intel PCH", off, 100000, true, 0.1},
        {"RME ADI-2 Pro", zero, 30000, false, 0.04}, // hardware buffer 0: the shortest period
        {"RME ADI-2 Pro", on, 200000, true, 0.0},
    };
    for (const auto& r : rows) {
        const auto got = exclusive_buffer_for(r.name, 100000, 30000, r.overrides);
        EXPECT_EQ(got.duration, r.duration) << r.name;
        EXPECT_EQ(got.use_event, r.use_event) << r.name;
        EXPECT_DOUBLE_EQ(got.preroll, r.preroll) << r.name;
    }
}

TEST(ExclusiveRules, LatencyFromTheStamp) {
    // A stamp holds the frames in the device, the time in ms, the ring's write position at that
    // moment and the frames of silence that end what was held. Row one: 5 ms at 48 kHz is 240
    // frames, and 480 - 240 = 240. Row two adds 1100 - 100 from the ring and gives 1240. Row five
    // leaves out the closing silence: 480 - 200 - 240 = 40.
    struct row {
        const char* what;
        exclusive_stamp stamp;
        uint32_t now_ms;
        uint64_t write_pos;
        uint64_t expected;
    };
    const row rows[] = {
        {"480 frames held at 48 kHz, 5 ms later: 240 left", {480, 1000, 100}, 1005, 100, 240},
        {"plus what the ring holds beyond the stamp", {480, 1000, 100}, 1005, 1100, 1240},
        {"silence held before more audio plays first", {480, 1000, 100, 40}, 1005, 1100, 1240},
        {"silence that ends what was held is not waited for", {480, 1000, 100, 200}, 1000, 100, 280},
        {"... nor once part of it was played", {480, 1000, 100, 200}, 1005, 100, 40},
        {"no stamp yet: the ring alone", {}, 1005, 300, 300},
        {"a clock behind the stamp: the ring alone", {480, 1000, 0}, 999, 0, 0},
        {"never negative", {10, 1000, 0, 500}, 2000, 0, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(exclusive_latency_frames(r.stamp, r.now_ms, 48000, r.write_pos), r.expected) << r.what;
}

// ---- The render path on the fake device ----

TEST_F(OutputExclusive, SixteenBitPcmFromAWavArrivesBitExact) {
    const std::string wav = env.folder + "/tone.wav";
    const std::string raw = env.folder + "/tone.raw";
    ASSERT_EQ(playback_test::run_program({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed-integer",
                                          wav, "synth", "0.3", "sine", "440", "sine", "1000", "gain", "-1"}),
              0);
    ASSERT_EQ(playback_test::run_program({"sox", wav, "-t", "raw", raw}), 0);
    const std::string pcm = playback_test::file_content(raw);
    // Two channels of 16 bits make 4 bytes per frame.
    const std::size_t frames = pcm.size() / 4;
    std::vector<int16_t> samples(frames * 2);
    std::memcpy(samples.data(), pcm.data(), pcm.size());

    overrides(10, true, 0);
    // Refusing other containers forces 16-bit output. A sample divided by 32768 is exact in
    // floating point, so converting it back must give the same integer, and the comparison at the
    // end can be bytewise.
    world.accepts = [](const exclusive_format& f) {
        return f.container_bits == 16 ? 0u : uint32_t{audio_error_unsupported_format};
    };
    // The ring holds the whole file: no gap while the device plays it.
    auto out = make(16, 0.5);
    std::size_t given = 0;
    out->update_v2();
    while (given < frames) {
        const std::size_t n = std::min<std::size_t>(441, frames - given);
        out->process_samples(make_chunk(n, 44100, 2, 0x3, [&](std::size_t f, uint32_t c) {
            return samples[(given + f) * 2 + c] / 32768.0;
        }));
        given += n;
        out->update_v2();
    }
    out->force_play();
    out->update_v2();
    ASSERT_TRUE(world.wait([&] { return world.starts == 1; }));
    const std::size_t needed = frames + 2 * world.frames; // after two silent chunks
    while (true) {
        {
            std::lock_guard<std::mutex> hold(world.lock);
            if (world.written >= needed) break;
        }
        world.play(world.frames);
        // The device is kept two chunks ahead. Playing one leaves one, so holding two again shows
        // that the render thread has answered. Without this wait the test could play faster than
        // the thread writes and run the device dry.
        ASSERT_TRUE(world.wait([&] { return world.written - world.played >= 2 * world.frames; }));
    }
    std::vector<uint8_t> heard;
    {
        std::lock_guard<std::mutex> hold(world.lock);
        EXPECT_EQ(world.format, (exclusive_format{44100, 2, 0x3, 16, 16, false}));
        EXPECT_TRUE(world.silent[0] && world.silent[1] && !world.silent[2]);
        for (std::size_t k = 2; k < world.chunks.size(); ++k)
            heard.insert(heard.end(), world.chunks[k].begin(), world.chunks[k].end());
    }
    // The last chunk may be filled up beyond the end of the tone, so more bytes than the file has
    // are fine; just the file's length is compared.
    ASSERT_GE(heard.size(), pcm.size());
    EXPECT_EQ(std::memcmp(heard.data(), pcm.data(), pcm.size()), 0);
}

TEST_F(OutputExclusive, TwelveSilentChunksPrecedeTheAudioWithATenthOfASecondOfPreroll) {
    // A preroll of 100 ms in 10 ms chunks is ten silent chunks, and the two that fill the device
    // at the start make twelve.
    overrides(10, true, 100);
    auto out = make();
    feed_until_started(*out, make_chunk(480, 48000, 2, 0x3));
    ASSERT_TRUE(world.wait([&] { return world.starts == 1; }));
    EXPECT_EQ(world.frames, 480u); // 10 ms chunks
    // Two chunks are written at the start and one after each play, so 13 plays give 15. That is
    // enough to hold index 12, the first with audio.
    for (int i = 0; i < 13; ++i) {
        world.play(world.frames);
        ASSERT_TRUE(world.wait([&] { return world.written - world.played >= 2 * world.frames; }));
    }
    std::lock_guard<std::mutex> hold(world.lock);
    ASSERT_GE(world.chunks.size(), 14u);
    for (std::size_t k = 0; k < 12; ++k) EXPECT_TRUE(world.silent[k] && all_zero(world.chunks[k])) << k;
    EXPECT_FALSE(world.silent[12]);
    EXPECT_FLOAT_EQ(float_at(world.chunks[12], 0), 0.25f);
}

TEST_F(OutputExclusive, AVolumeChangeRampsOverOneChunkButNotTheFirstAfterAStart) {
    overrides(10, true, 0);
    auto out = make(32, 0.5);
    // -20 dB is a factor of 0.1, so the source value of 0.25 arrives as 0.025. Both ends of the
    // first audio chunk are checked, since a ramp from full volume would show at its beginning.
    out->volume_set(-20); // before the start: applied flat
    feed_until_started(*out, make_chunk(4800, 48000, 1, 0x4));
    ASSERT_TRUE(world.wait([&] { return world.starts == 1; }));
    auto play_one = [&] {
        world.play(world.frames);
        ASSERT_TRUE(world.wait([&] { return world.written - world.played >= 2 * world.frames; }));
    };
    play_one(); // two silent chunks, then the first audio
    std::size_t first_audio;
    {
        std::lock_guard<std::mutex> hold(world.lock);
        // After one play the newest chunk is the third, index 2. The lock is released at the end
        // of this block because play_one() takes it again.
        first_audio = world.chunks.size() - 1;
        ASSERT_FALSE(world.silent[first_audio]);
        EXPECT_EQ(world.format.channels, 1u);
        const auto& c = world.chunks[first_audio];
        EXPECT_FLOAT_EQ(float_at(c, 0), 0.025f);
        EXPECT_FLOAT_EQ(float_at(c, world.frames - 1), 0.025f);
    }
    out->volume_set(0);
    play_one();
    play_one();
    std::lock_guard<std::mutex> hold(world.lock);
    const auto& ramp = world.chunks[first_audio + 1];
    const auto& after = world.chunks[first_audio + 2];
    const uint32_t n = world.frames;
    EXPECT_NEAR(float_at(ramp, 0), 0.025f, 1e-6);
    // Halfway through the ramp the gain is the mean of 0.1 and 1.0, so 0.55, and the sample is
    // about 0.1375. The tolerance allows for the gain moving in steps of one frame, about 0.0005
    // per sample here.
    EXPECT_NEAR(float_at(ramp, n / 2), 0.25f * (0.1f + 1.0f) / 2, 1e-3);
    EXPECT_NEAR(float_at(ramp, n - 1), 0.25f, 1e-3);
    for (uint32_t k = 1; k < n; ++k) EXPECT_GE(float_at(ramp, k), float_at(ramp, k - 1)) << k;
    EXPECT_FLOAT_EQ(float_at(after, 0), 0.25f);
    EXPECT_FLOAT_EQ(float_at(after, n - 1), 0.25f);
}

TEST_F(OutputExclusive, SideSpeakersPlayOnBackSpeakersAndMonoOnBothFronts) {
    struct row {
        uint32_t channels, mask, device_mask;
        std::vector<float> expected; // per device channel, sources carry 0.1 × (index + 1)
    };
    const std::vector<row> rows = {
        {6, 0x60F, 0x3F, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}},
        {1, 0x4, 0x3, {0.1f, 0.1f}},
    };
    overrides(10, true, 0);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.mask);
        // A world of its own for each row, so index 2 is that row's first audio chunk and the
        // start count begins at 0. The output is declared after the world and the layer and is
        // therefore destroyed before them.
        fake_world w;
        fake_layer l{w};
        w.accepts = [&](const exclusive_format& f) {
            return f.channel_mask == r.device_mask && f.is_float ? 0u : uint32_t{audio_error_unsupported_format};
        };
        service_ptr_t<output_wasapi_exclusive> out =
            new service_impl_t<output_wasapi_exclusive>(device, 0.1, false, 32, l, clock);
        feed_until_started(*out, make_chunk(480, 48000, r.channels, r.mask, [](std::size_t, uint32_t c) {
            return 0.1 * (c + 1);
        }));
        ASSERT_TRUE(w.wait([&] { return w.starts == 1; }));
        w.play(w.frames);
        ASSERT_TRUE(w.wait([&] { return w.chunks.size() >= 3; }));
        // Declared after the output and thus released before the output is destroyed. Closing the
        // stream calls stop(), which takes the same lock.
        std::lock_guard<std::mutex> hold(w.lock);
        ASSERT_EQ(w.format.channel_mask, r.device_mask);
        for (std::size_t c = 0; c < r.expected.size(); ++c) EXPECT_FLOAT_EQ(float_at(w.chunks[2], c), r.expected[c]) << c;
    }
}

TEST_F(OutputExclusive, PausingClosesTheDeviceAndResumingWaitsForHalfTheRingOrForcePlay) {
    overrides(10, true, 0);
    auto out = make(32, 0.1); // a ring of 4800 frames
    feed_until_started(*out, make_chunk(480, 48000, 2, 0x3));
    ASSERT_TRUE(world.wait([&] { return world.starts == 1; }));
    out->pause(true);
    // pause() returns with the thread ended and the client stopped, so these fields can be read
    // without a wait or the lock.
    EXPECT_FALSE(out->render_thread_running());
    EXPECT_FALSE(world.running);
    EXPECT_EQ(world.stops, 1);
    out->pause(false);
    out->update_v2();
    EXPECT_TRUE(out->render_thread_running()); // the ring is still half full

    // flush() empties the ring as well as closing the device. The 960 frames that follow are then
    // all it holds, less than the 2400 needed, and it takes force_play() to start with so little.
    out->flush();
    EXPECT_FALSE(out->render_thread_running());
    out->process_samples(make_chunk(960, 48000, 2, 0x3));
    out->update_v2();
    EXPECT_FALSE(out->render_thread_running()); // a fifth of the ring
    out->force_play();
    out->update_v2();
    EXPECT_TRUE(out->render_thread_running());
    // Each start opened the device anew: the first, the resume, this one.
    ASSERT_TRUE(world.wait([&] { return world.starts == 3; }));
    EXPECT_EQ(world.activations, 3);
}

// ---- A change of format ----

// The device plays and the render thread refills it (step); then the output
// is updated. Repeats until an update gives room, and answers the updates
// that gave none.
int play_until_room(output_v4& out, uint64_t& room, const std::function<bool()>& step) {
    int waited = 0;
    // The update comes first, so room found at once gives 0 and no step is taken. A step that
    // fails or 200 steps without room end the loop with room still 0, which the callers check.
    while ((room = out.update_v2()) == 0 && waited < 200) {
        ++waited;
        if (!step()) break;
    }
    return waited;
}

// Event-driven: the device plays one chunk and signals for the next.
std::function<bool()> play_a_chunk(fake_world& w) {
    return [&w] {
        w.play(w.frames);
        return w.wait([&] { return w.written - w.played >= 2 * w.frames; });
    };
}

// The frames written to the device up to its last one of real audio.
uint64_t frames_to_last_audio(fake_world& w) {
    // The caller holds the world's lock. A frame counts as audio if one of its bytes is not zero.
    // Leading silence counts towards the position, so the result compares directly with played:
    // two silent chunks of 480 and 2400 frames of audio give 3360. It fits a world opened once,
    // because chunks are kept over a reopening while played begins again.
    uint64_t at = 0, end = 0;
    const uint32_t align = w.block_align();
    for (const auto& c : w.chunks) {
        for (std::size_t f = 0; f * align < c.size(); ++f)
            if (!std::all_of(c.begin() + f * align, c.begin() + (f + 1) * align, [](uint8_t b) { return b == 0; }))
                end = at + f + 1;
        at += c.size() / align;
    }
    return end;
}

TEST_F(OutputExclusive, WhileANewFormatWaitsItHasNoRoom) {
    // The engine hands over audio while the output has room. Audio of
    // another format waits until the old stream has been heard; until then
    // there must be none, or the engine decodes on without bound and the
    // new format is heard only after all of it.
    overrides(10, true, 0);
    auto out = make(32, 0.1); // a ring of 4800 frames
    feed_until_started(*out, make_chunk(480, 48000, 1, 0x4));
    ASSERT_TRUE(world.wait([&] { return world.starts == 1; }));
    out->process_samples(make_chunk(960, 48000, 2, 0x3));
    uint64_t room = 0;
    const int waited = play_until_room(*out, room, play_a_chunk(world));
    // The ring holds 2400 mono frames, which is five chunks of 480, and two silent chunks play
    // before them. Room after fewer than five steps would mean that it was offered with mono still
    // to play.
    EXPECT_GE(waited, 5) << "room while the mono still played";
    // The mono was heard: the stream closed, the ring was opened anew in
    // stereo and took what waited.
    EXPECT_EQ(room, 4800u - 960u);
    EXPECT_EQ(world.stops, 1);
    // The 960 waiting frames are below half of the new ring, so the output has closed and does not
    // reopen by itself. That keeps stops at 1 and leaves the second start to force_play().
    EXPECT_FALSE(out->render_thread_running());
    out->force_play();
    out->update_v2();
    ASSERT_TRUE(world.wait([&] { return world.starts == 2; }));
    std::lock_guard<std::mutex> hold(world.lock);
    EXPECT_EQ(world.format.channels, 2u);
}

TEST_F(OutputExclusive, TheOldFormatIsHeardToItsLastFrameBeforeTheDeviceReopens) {
    // Closing the stream drops what the device has not played yet: the
    // output may reopen only once the old audio's last frame was heard,
    // whether the ring ran dry on a chunk's edge or within a chunk, on a
    // device that signals and on one that is polled.
    struct row {
        bool use_event;
        std::size_t tail; // mono frames after whole device chunks
    };
    // 2400 mono frames are in the ring before the tail. With events a chunk has 480 frames, so 0
    // ends on an edge, 100 early in a chunk and 479 one frame short of an edge. Polling looks
    // every 1200 frames, so 2400 ends on an edge and 700 more do not.
    for (const row r : {row{true, 0}, row{true, 100}, row{true, 479}, row{false, 0}, row{false, 700}}) {
        SCOPED_TRACE(testing::Message() << (r.use_event ? "event " : "polled ") << r.tail);
        // Polled: a 100 ms device buffer looked at every 25 ms, 1200 frames.
        if (r.use_event)
            overrides(10, true, 0);
        else
            overrides(100, false, 0);
        fake_world w;
        fake_layer l{w};
        service_ptr_t<output_wasapi_exclusive> out =
            new service_impl_t<output_wasapi_exclusive>(device, 0.1, false, 32, l, clock);
        feed_until_started(*out, make_chunk(480, 48000, 1, 0x4));
        ASSERT_TRUE(w.wait([&] { return w.starts == 1; }));
        if (r.tail) out->process_samples(make_chunk(r.tail, 48000, 1, 0x4));
        // Stereo after mono is what makes the output finish the old stream. With just 960 frames
        // it stays below half the ring, so the device is not opened again and played still belongs
        // to the mono when it is checked.
        out->process_samples(make_chunk(960, 48000, 2, 0x3));
        std::function<bool()> step = play_a_chunk(w);
        if (!r.use_event) {
            ASSERT_FALSE(w.use_event);
            ASSERT_EQ(w.frames, 4800u);
            // A poll's worth played; the thread looks and tops the device up.
            step = [&] {
                w.play(1200);
                clock.advance(25);
                return w.wait([&] { return w.written - w.played >= w.frames; });
            };
        }
        uint64_t room = 0;
        play_until_room(*out, room, step);
        ASSERT_GT(room, 0u);
        std::lock_guard<std::mutex> hold(w.lock);
        EXPECT_EQ(w.stops, 1);
        const uint64_t last = frames_to_last_audio(w);
        // The leading silence puts the last mono frame beyond 2400. This guards the next check,
        // which would pass with nothing proven if no audio had been recorded.
        EXPECT_GT(last, 2400u);
        EXPECT_GE(w.played, last) << "closed with " << last - w.played << " frames of the old audio unheard";
    }
}

TEST_F(OutputExclusive, TheTriggerWakesTheEngineOnceTheOldFormatWasHeard) {
    // While audio of a new format waits, the engine sleeps on the trigger
    // event between updates. The event must be set once the old audio was
    // heard, or the new format begins only when the engine's sleep ends.
    overrides(10, true, 0);
    auto out = make(32, 0.1);
    feed_until_started(*out, make_chunk(480, 48000, 1, 0x4));
    ASSERT_TRUE(world.wait([&] { return world.starts == 1; }));
    out->process_samples(make_chunk(100, 48000, 1, 0x4));
    out->process_samples(make_chunk(960, 48000, 2, 0x3));
    platform::event& trigger = *out->get_trigger_event();
    bool woken = false;
    uint64_t room = 0;
    play_until_room(*out, room, [&] {
        const bool played = play_a_chunk(world)();
        // Overwritten in each step, so what remains is the answer from the last step before the
        // update that gave room. A time of 0 looks at the event without sleeping.
        woken = trigger.wait_for(0);
        return played;
    });
    ASSERT_GT(room, 0u);
    EXPECT_TRUE(woken) << "the engine was left asleep with the old audio heard";
}

TEST_F(OutputExclusive, AnUnalignedBufferIsRealignedWithANewClient) {
    world.misaligned_frames = 500;
    auto out = make();
    feed_until_started(*out, make_chunk(480, 48000, 2, 0x3));
    ASSERT_TRUE(world.wait([&] { return world.starts == 1; }));
    std::lock_guard<std::mutex> hold(world.lock);
    // The refused client is not used again: the second initialize runs on a newly activated
    // device. Its duration is 500 / 48000 s, or 104166.67 units, rounded to 104167.
    EXPECT_EQ(world.activations, 2);
    ASSERT_EQ(world.durations.size(), 2u);
    EXPECT_EQ(world.durations[1], 104167); // 500 frames at 48 kHz
    EXPECT_EQ(world.frames, 500u);
}

TEST_F(OutputExclusive, ADeviceThatStopsSignallingTimesOutAfterTwoSeconds) {
    auto out = make();
    feed_until_started(*out, make_chunk(480, 48000, 2, 0x3));
    ASSERT_TRUE(world.wait([&] { return world.starts == 1; }));
    world.signalling = false;
    // The render thread must have begun its wait before the clock moves, or the 1999 ms would not
    // count towards it.
    ASSERT_TRUE(clock.wait_for_waits(1));
    out->get_trigger_event()->reset();
    clock.advance(1999);
    // One millisecond short of the limit nothing may be reported. This can only be shown by
    // waiting a little real time; the step to 2000 ms then brings the failure.
    EXPECT_FALSE(out->get_trigger_event()->wait_for(0.05));
    clock.advance(1);
    try {
        expect_update_throws(*out);
        FAIL() << "no time-out";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Waiting for hardware timed out");
    }
    EXPECT_DOUBLE_EQ(clock.last_wait(), 2.0);
    ASSERT_TRUE(world.wait([&] { return world.stops == 1; }));
}

TEST_F(OutputExclusive, QuirkDevicesArePolledUnlessOverridden) {
    world.name = "RME ADI-2 Pro FS R";
    auto out = make();
    feed_until_started(*out, make_chunk(480, 48000, 2, 0x3));
    ASSERT_TRUE(world.wait([&] { return world.starts == 1; }));
    {
        std::lock_guard<std::mutex> hold(world.lock);
        EXPECT_FALSE(world.use_event);
        EXPECT_EQ(world.durations.back(), 1000000);
    }
    // One poll after a quarter of the buffer fills the room left.
    clock.advance(25);
    ASSERT_TRUE(world.wait([&] { return world.chunks.size() >= 4; }));
    // A quarter of the 100 ms buffer, the time the thread asked the clock for.
    EXPECT_DOUBLE_EQ(clock.last_wait(), 0.025);
    out->flush();

    // Set on the existing output after flush() has closed the device. The next start uses events
    // although the name still asks for polling, and a hardware buffer of 0 becomes the shortest
    // period.
    overrides(0, true, 100);
    feed_until_started(*out, make_chunk(480, 48000, 2, 0x3));
    ASSERT_TRUE(world.wait([&] { return world.starts == 2; }));
    std::lock_guard<std::mutex> hold(world.lock);
    EXPECT_TRUE(world.use_event);
    EXPECT_EQ(world.durations.back(), world.minimum_period);
}

TEST_F(OutputExclusive, OnThePrimaryDeviceAnotherFirstDeviceInvalidatesTheOutput) {
    service_ptr_t<output_wasapi_exclusive> out =
        new service_impl_t<output_wasapi_exclusive>(GUID{}, 0.1, false, 16, layer, clock);
    // The watch is set up by the constructor, before audio or an update. The watcher is called
    // here without the lock, which primary_device_id() takes for itself.
    ASSERT_TRUE(world.watcher);
    world.watcher(); // a device came that is not the first
    EXPECT_NO_THROW(out->update_v2());
    world.primary_id = "hw:1,0";
    world.watcher();
    EXPECT_THROW(out->update_v2(), exception_output_invalidated);
    // Unlike a failure of the render thread, which is reported once, this state stays.
    EXPECT_THROW(out->update_v2(), exception_output_invalidated); // until reopened
    out.release();
    EXPECT_FALSE(world.watcher);
    // A chosen device has no watch.
    auto chosen = make();
    EXPECT_FALSE(world.watcher);
}

// ---- Failures reach the output's thread ----

TEST_F(OutputExclusive, NoAcceptableFormatIsTheUnsupportedFormatError) {
    world.accepts = [](const exclusive_format&) { return uint32_t{audio_error_unsupported_format}; };
    auto out = make(16);
    feed_until_started(*out, make_chunk(441, 44100, 2, 0x3));
    try {
        expect_update_throws(*out);
        FAIL() << "no error";
    } catch (const exception_output_unsupported_stream_format& e) {
        EXPECT_STREQ(e.what(), "Unsupported stream format: 44100 Hz / 16-bit / 2 channels (0x3)");
    }
    // The formats are refused at the support question, so no initialize is tried. The message
    // names the stream's own format with the output's bit depth, not a candidate.
    EXPECT_EQ(world.initializations, 0);
}

TEST_F(OutputExclusive, AFailureOfTheRenderThreadsFirstCallIsReportedAtTheNextUpdate) {
    const std::vector<std::function<void()>> failures = {
        [] { throw exception_output_device_not_found(); },
        [] { wasapi_check(audio_error_device_in_use); },
    };
    int index = 0;
    for (const auto& fail : failures) {
        SCOPED_TRACE(index++);
        // Set while no render thread exists: the output of the previous pass was destroyed at the
        // end of that pass.
        world.on_activate = fail;
        auto out = make();
        feed_until_started(*out, make_chunk(480, 48000, 2, 0x3));
        // SCOPED_TRACE has already raised index, so 1 here means the first failure of the list.
        if (index == 1) {
            EXPECT_THROW(expect_update_throws(*out), exception_output_device_not_found);
        } else {
            EXPECT_THROW(expect_update_throws(*out), exception_output_device_in_use);
        }
        // Reported once; the output can start again.
        EXPECT_NO_THROW(out->update_v2());
    }
}

TEST_F(OutputExclusive, TheEntryNamesDevicesAndAnswersBitDepths) {
    service_ptr_t<output_entry_wasapi_exclusive> entry = new service_impl_t<output_entry_wasapi_exclusive>(layer);
    EXPECT_EQ(entry->get_config_flags(), 67u);
    EXPECT_EQ(entry->get_guid(), output_entry_wasapi_exclusive_guid);
    service_ptr any;
    EXPECT_TRUE(entry->service_query(any, output_entry_v4::class_guid));
    // The program registers both sound-card types once each.
    serve(output_entry::class_guid);
    int shared = 0, exclusive = 0;
    service_enum_t<output_entry> entries;
    output_entry::ptr each;
    while (entries.next(each)) {
        shared += each->get_guid() == output_type_default;
        exclusive += each->get_guid() == output_entry_wasapi_exclusive_guid;
    }
    EXPECT_EQ(shared, 1);
    EXPECT_EQ(exclusive, 1);
    const GUID choice{0xA4A263B8, 0x12E9, 0x4A20, {0xAC, 0x4C, 0xAE, 0xDA, 0x00, 0x4D, 0x80, 0x53}};
    const GUID highest{0x56B5F87D, 0xCDFD, 0x4F36, {0xBE, 0xF5, 0xF7, 0xD1, 0x87, 0xFC, 0x1B, 0x69}};
    EXPECT_EQ(entry->query_device_property(device, choice, 0, 0, 0), 1u);
    EXPECT_EQ(entry->query_device_property(device, highest, 0, 0, 0), 32u);
    // The device GUID stands in the place of a property that the entry does not know, and the
    // answer is 0.
    EXPECT_EQ(entry->query_device_property(device, device, 0, 0, 0), 0u);

    // The answers are kept for the process: a device of its own per run.
    static uint32_t runs = 0;
    device.Data1 = 0x60000000 + runs++;
    // Nothing accepted: 16, asked again next time.
    world.accepts = [](const exclusive_format&) { return uint32_t{audio_error_unsupported_format}; };
    EXPECT_EQ(entry->query_device_property(device, output_device_property_bit_depth, 0, 0, 0), 16u);
    EXPECT_EQ(entry->query_device_property(device, output_device_property_bit_depth, 0, 0, 0), 16u);
    // Two questions, two activations: the fallback answer of 16 is not kept. The next pair adds
    // just one, since its second answer comes from the kept value.
    EXPECT_EQ(world.activations, 2);
    // 24 in 32 only: 24, kept.
    world.accepts = [](const exclusive_format& f) {
        return f.container_bits == 32 && f.valid_bits == 24 && !f.is_float ? 0u
                                                                             : uint32_t{audio_error_unsupported_format};
    };
    EXPECT_EQ(entry->query_device_property(device, output_device_property_bit_depth, 0, 0, 0), 24u);
    EXPECT_EQ(entry->query_device_property(device, output_device_property_bit_depth, 0, 0, 0), 24u);
    EXPECT_EQ(world.activations, 3);

    // A short buffer is raised to 0.05 s: a ring of 2400 frames at 48 kHz.
    output::ptr out;
    entry->instantiate(out, device, 0.01, false, 16);
    out->process_samples(make_chunk(10, 48000, 2, 0x3));
    service_ptr_t<output_v4> v4;
    ASSERT_TRUE(out->service_query_t(v4));
    EXPECT_EQ(v4->update_v2(), 2400u - 10u);
}

// ---- The device layer ----

struct listed_backend final : audio_device_backend {
    snapshot snap;
    snapshot output_devices() override { return snap; }
};

TEST(ExclusiveDevices, RawDevicesAreListedUnderNameBasedGuids) {
    listed_backend backend;
    backend.snap.backend_name = "ALSA";
    // The third value marks a raw device. The two raw ones and the primary entry, which has GUID{}
    // and leads to the first raw device, make the three entries expected below; the shared default
    // is left out.
    backend.snap.outputs = {{"default", "Default", false, nullptr},
                            {"hw:0,0", "HDA Intel PCH: ALC892 Analog", true, nullptr},
                            {"hw:1,0", "USB DAC", true, nullptr}};
    const auto raw = audio_device_list_raw(backend);
    ASSERT_EQ(raw.size(), 3u);
    EXPECT_EQ(raw[0].guid, GUID{});
    EXPECT_EQ(raw[1].guid, audio_device_guid("ALSA", "hw:0,0"));
    EXPECT_EQ(raw[2].name, "USB DAC");
    EXPECT_EQ(audio_device_find_raw(GUID{}, backend).id, "hw:0,0");
    EXPECT_EQ(audio_device_find_raw(raw[2].guid, backend).id, "hw:1,0");
    // The shared list keeps to shared devices.
    EXPECT_EQ(audio_device_list(backend).size(), 2u);
    // A device gone between the listing and the open.
    backend.snap.outputs.pop_back();
    // The GUID was taken while the device was listed, so this is a lookup of a known device that
    // has since gone. With no raw device left, the primary entry disappears as well.
    EXPECT_THROW(audio_device_find_raw(raw[2].guid, backend), exception_output_device_not_found);
    backend.snap.outputs = {{"default", "Default", false, nullptr}};
    EXPECT_TRUE(audio_device_list_raw(backend).empty());
}

TEST(ExclusiveDevices, TheDummyBackendListsNoExclusiveDevice) {
    playback_test::scope env;
    // Made without a layer, so the entry uses its own, which asks the backend named in the
    // environment instead of a fake.
    service_ptr_t<output_entry_wasapi_exclusive> entry = new service_impl_t<output_entry_wasapi_exclusive>();
    struct collect final : output_device_enum_callback {
        int count = 0;
        void on_device(const GUID&, const char*, std::ptrdiff_t) override { ++count; }
    } got;
    entry->enum_devices(got);
    EXPECT_EQ(got.count, 0);
    output::ptr out;
    entry->instantiate(out, GUID{}, 0.1, false, 16);
    out->process_samples(make_chunk(4800, 48000, 2, 0x3));
    service_ptr_t<output_v4> v4;
    ASSERT_TRUE(out->service_query_t(v4));
    v4->update_v2(); // the ring is full
    // Opening happens on the render thread, so the missing device shows up in a later update and
    // not in instantiate().
    EXPECT_THROW(OutputExclusive::expect_update_throws(*v4), exception_output_device_not_found);
}

// ---- A real card, where there is one ----

TEST(ExclusiveHardware, ASineThroughTheCardsRawDevice) {
    std::FILE* pipe = popen("aplay -l 2>/dev/null | grep -c '^card'", "r");
    int cards = 0;
    if (pipe) {
        // grep prints a count even when it is 0. Output that does not parse is treated as no card,
        // so the test is skipped and does not fail.
        if (std::fscanf(pipe, "%d", &cards) != 1) cards = 0;
        pclose(pipe);
    }
    if (cards == 0) GTEST_SKIP() << "aplay -l lists no sound card: the real-card test needs one";
    playback_test::scope env;
    // The last argument is 1 here, so this replaces the "dummy" set when the program was loaded.
    setenv("TAMBERLYNE_SOUNDIO_BACKEND", "alsa", 1);
    service_ptr_t<output_entry_wasapi_exclusive> entry = new service_impl_t<output_entry_wasapi_exclusive>();
    output::ptr out;
    entry->instantiate(out, GUID{}, 0.2, false, 16);
    service_ptr_t<output_v4> v4;
    ASSERT_TRUE(out->service_query_t(v4));
    std::size_t sent = 0;
    while (sent < 44100) {
        // Room of 441 frames is required before a chunk is given, so the ring of 8820 frames is
        // not overrun. Otherwise the loop sleeps until the trigger or 0.1 s, and a failure of the
        // render thread leaves the test as an exception from update_v2().
        if (v4->update_v2() >= 441) {
            out->process_samples(make_chunk(441, 44100, 2, 0x3, [&](std::size_t f, uint32_t) {
                // sent carries the phase from chunk to chunk; with f alone it would rest on a
                // chunk holding whole periods, which 441 frames of 440 Hz do not.
                return 0.2 * std::sin(2 * M_PI * 440 * double(sent + f) / 44100);
            }));
            sent += 441;
        } else {
            v4->get_trigger_event()->wait_for(0.1);
        }
    }
    out->force_play();
    // Releasing the output drops what the card has not played, so the latency must reach 0 first.
    // The updates go on meanwhile, so that a failure still comes out.
    while (v4->get_latency() > 0) {
        v4->update_v2();
        v4->get_trigger_event()->wait_for(0.1);
    }
    out.release();
}

} // namespace
