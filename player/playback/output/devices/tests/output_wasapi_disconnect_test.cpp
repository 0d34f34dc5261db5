// The shared-mode output when the sound server goes away under it: the
// backend's disconnect fails the stream and the next update gives the
// output up. Skipped where the server is not installed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <vector>

#include "platform/system/event.h"
#include "player/playback/output/devices/audio_device_enum.h"
#include "player/playback/output/devices/output_wasapi_shared.h"
#include "sdk/playback/output_exceptions.h"
#include "player/playback/tests/support/playback_test_env.h"
#include "player/playback/tests/support/private_sound_server.h"
#include "player/playback/tests/support/shared_output_drive.h"

using namespace tlyn;
using namespace playback_test;

namespace {

audio_chunk_impl tone(double seconds) {
    const auto frames = static_cast<std::size_t>(seconds * 44100);
    std::vector<audio_sample> data(frames * 2);
    for (std::size_t f = 0; f < frames; ++f)
        data[f * 2] = data[f * 2 + 1] = 0.5 * std::sin(2 * std::numbers::pi * 1000.0 * f / 44100);
    audio_chunk_impl chunk;
    audio_chunk_set_data(chunk, data.data(), frames, {44100, 2, 0x3});
    return chunk;
}

TEST(OutputSharedDisconnect, ALostServerInvalidatesAnOutputOnANamedDevice) {
    if (!installed("pulseaudio") || !installed("pactl")) GTEST_SKIP() << "pulseaudio is not installed";
    auto server = std::make_unique<private_sound_server>();
    ASSERT_TRUE(server->ready) << "the private sound server did not start";
    setenv("TAMBERLYNE_SOUNDIO_BACKEND", "pulseaudio", 1);
    scope env;

    // A device named by its GUID: the default-device watch plays no part.
    GUID sink{};
    for (const auto& device : audio_device_list())
        if (device.id == "first") sink = device.guid;
    ASSERT_NE(sink, GUID{}) << "the server's first sink is not listed";

    service_impl_t<output_wasapi_shared> out(sink, 0.5, false, 16, soundio_shared_layer());
    out.process_samples(tone(5.0));
    out.force_play();
    out.update_v2();
    ASSERT_TRUE(out.is_progressing());

    // The layer's thread tells its listeners after each disconnect.
    const uint64_t disconnects = soundio_backend_disconnects();
    platform::event heard;
    auto watch = soundio_subscribe_device_changes([&] {
        if (soundio_backend_disconnects() > disconnects) heard.set();
    });
    server->kill_now();
    EXPECT_TRUE(drive_until_invalidated(out));
    // Once the output has given up, nothing wakes the layer but what the
    // output did then: the layer heard of the disconnect all the same, and
    // an output that asks again is told so.
    EXPECT_TRUE(heard.wait_for(20)) << "the layer's listeners never heard that the server went away";
    watch.reset();
    EXPECT_GT(soundio_backend_disconnects(), disconnects);
    EXPECT_THROW(out.update_v2(), exception_output_invalidated);
}

} // namespace
