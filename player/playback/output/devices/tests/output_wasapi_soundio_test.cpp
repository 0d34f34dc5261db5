// The shared-mode output on the sound system's dummy device: real streams,
// real callbacks, no sound card.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <sstream>
#include <vector>

#include "player/playback/output/devices/audio_device_enum.h"
#include "player/playback/output/devices/output_wasapi_shared.h"
#include "sdk/playback/output_exceptions.h"
#include "player/playback/tests/support/playback_test_env.h"

using namespace tlyn;

namespace {

// The last argument 0 keeps a value that is already in the environment, so a run can still choose
// another backend. As a static initialiser this happens before any test body asks for the sound
// system.
const bool g_dummy_backend = [] {
    setenv("TAMBERLYNE_SOUNDIO_BACKEND", "dummy", 0);
    return true;
}();

// Interleaved 1000 Hz tone at half of full scale. The frame count is truncated: 0.05 s at 44100 Hz
// gives 2205 frames. Mono gets mask 0x4 and every other count 0x3, so the helper describes only
// one or two channels correctly.
audio_chunk_impl sine(double seconds, uint32_t rate, uint32_t channels) {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<audio_sample> data(frames * channels);
    for (std::size_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < channels; ++c)
            data[f * channels + c] = 0.5 * std::sin(2 * std::numbers::pi * 1000.0 * f / rate);
    audio_chunk_impl chunk;
    audio_chunk_set_data(chunk, data.data(), frames, {rate, channels, channels == 1 ? 0x4u : 0x3u});
    return chunk;
}

// Updates whenever the device asks, until done or a generous deadline.
bool drive_until(output_wasapi_shared& out, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        // The condition is tested before the deadline, so a condition that holds at the last
        // moment still counts as success.
        if (std::chrono::steady_clock::now() > deadline) return false;
        // The wait is bounded, so the condition and the deadline are looked at again even if the
        // event is never signalled. Without an event, as while paused, the loop goes on without
        // waiting.
        if (platform::event* e = out.get_trigger_event()) e->wait_for(0.5);
        out.update_v2();
    }
    return true;
}

TEST(OutputSharedDummy, PlaysPausesFlushesAndCloses) {
    playback_test::scope env;
    // The 0.2 is the buffer length in seconds, much less than the second of audio handed over
    // below.
    service_impl_t<output_wasapi_shared> out(GUID{}, 0.2, false, 16, soundio_shared_layer());
    EXPECT_EQ(out.get_forced_sample_rate(), 0u) << "the dummy device takes any rate";
    out.process_samples(sine(1.0, 44100, 2));
    out.update_v2();
    ASSERT_TRUE(out.is_progressing());
    EXPECT_EQ(out.device_format().sample_rate, 44100u);
    EXPECT_EQ(out.device_format().channels, 2u);
    // 44100 frames at 44100 Hz are 1.0 s. The latency must cover all of it, including what the 0.2
    // s buffer cannot hold; the margin of 0.1 allows for what the device has already taken.
    const double start = out.get_latency();
    EXPECT_GT(start, 0.9);
    EXPECT_LT(start, 1.1);

    // The device takes the audio at its pace.
    ASSERT_TRUE(drive_until(out, [&] { return out.get_latency() < 0.6; }));

    // Pausing takes effect at once and withdraws the trigger event. The update that follows checks
    // that updating alone does not restart a paused stream.
    out.pause(true);
    EXPECT_FALSE(out.is_progressing());
    EXPECT_EQ(out.get_trigger_event(), nullptr);
    out.update_v2();
    EXPECT_FALSE(out.is_progressing());

    // Playback is expected again only after an update, so the order here is unpause, update,
    // check.
    out.pause(false);
    out.update_v2();
    EXPECT_TRUE(out.is_progressing());

    // The flush must drop the audio still queued, so the latency is compared with exactly 0 and
    // not with a tolerance.
    out.flush();
    EXPECT_EQ(out.get_latency(), 0.0);
    EXPECT_FALSE(out.is_progressing());

    // A mono stream at another rate after the flush opens a new stream.
    out.process_samples(sine(0.5, 48000, 1));
    out.update_v2();
    EXPECT_EQ(out.device_format().sample_rate, 48000u);
    ASSERT_TRUE(drive_until(out, [&] { return out.get_latency() < 0.3; }));
}

// No window exists here: the device chosen is said once on the terminal,
// not again for a new stream on the same device.
TEST(OutputSharedDummy, TheDeviceOpenedIsOneLineOnStandardError) {
    playback_test::scope env;
    service_impl_t<output_wasapi_shared> out(GUID{}, 0.2, false, 16, soundio_shared_layer());
    // Capturing begins before the first update, where the device is opened, and spans both
    // streams, so a repeated line would be counted.
    testing::internal::CaptureStderr();
    out.process_samples(sine(0.2, 44100, 2));
    out.update_v2();
    out.flush();
    out.process_samples(sine(0.2, 48000, 1));
    out.update_v2();
    const std::string err = testing::internal::GetCapturedStderr();
    std::vector<std::string> ours;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("tamberlyne: Output device: ", 0) == 0) ours.push_back(line);
    // Fatal on failure, because the next check reads the first element. That check then asks that
    // some device name follows the prefix.
    ASSERT_EQ(ours.size(), 1u) << err;
    EXPECT_GT(ours[0].size(), std::string("tamberlyne: Output device: ").size()) << ours[0];
}

TEST(OutputSharedDummy, PlaysToTheEndWithForcePlay) {
    playback_test::scope env;
    service_impl_t<output_wasapi_shared> out(GUID{}, 0.5, false, 16, soundio_shared_layer());
    // A quarter of 0.5 s is 0.125 s, so 0.05 s is too little to start playback by itself.
    out.process_samples(sine(0.05, 44100, 2)); // below a quarter of the buffer
    out.update_v2();
    EXPECT_FALSE(out.is_progressing());
    // No more audio will come, so this must start the stream despite the low fill; the loop below
    // then waits until the last sample has been played.
    out.force_play();
    out.update_v2();
    EXPECT_TRUE(out.is_progressing());
    ASSERT_TRUE(drive_until(out, [&] { return out.get_latency() == 0.0; }));
}

TEST(OutputSharedDummy, AnUnknownDeviceIsNotFound) {
    playback_test::scope env;
    const GUID nowhere{0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
    service_impl_t<output_wasapi_shared> out(nowhere, 0.2, false, 16, soundio_shared_layer());
    out.process_samples(sine(0.1, 44100, 2));
    // The device is looked up at the update, not in the constructor or when samples are handed
    // over, so the exception is expected here alone.
    EXPECT_THROW(out.update_v2(), exception_output_device_not_found);
}

TEST(OutputSharedDummy, TheEntryListsThePrimaryDeviceFirst) {
    playback_test::scope env;
    service_impl_t<output_entry_wasapi_shared> entry;
    struct collect final : output_device_enum_callback {
        std::vector<std::pair<GUID, std::string>> seen;
        void on_device(const GUID& g, const char* name, std::ptrdiff_t) override {
            // The name is copied into a string, so nothing depends on the pointer after the
            // callback returns.
            seen.push_back({g, name});
        }
    } names;
    entry.enum_devices(names);
    // Fatal on failure, since the checks below read elements 0 and 1.
    ASSERT_GE(names.seen.size(), 2u);
    EXPECT_EQ(names.seen[0].first, GUID{});
    EXPECT_EQ(names.seen[0].second, "Primary Sound Driver");
    std::string list;
    EXPECT_TRUE(audio_device_names(list));
    EXPECT_EQ(list.find("Primary Sound Driver"), std::string::npos);
    // The name list leaves out the primary entry, so it has to begin with the second name
    // enumerated, at position 0.
    EXPECT_EQ(list.find(names.seen[1].second), 0u);
}

} // namespace
