// A stream on a libsoundio device fed through a ring: the output writes
// frames into the ring, libsoundio's write callback drains it (silence when
// it runs dry) and sets the wake event. Creating, starting and destroying
// the stream runs on the device layer's thread. Serves the shared-mode and
// the exclusive-mode output.
#pragma once

#include <soundio/soundio.h>

#include <memory>

#include "platform/system/event.h"
#include "player/playback/output/devices/output_wasapi_shared.h"

namespace tlyn {

struct soundio_stream_spec {
    SoundIoFormat format = SoundIoFormatInvalid;
    uint32_t sample_rate = 0;
    uint32_t channels = 0;
    uint32_t channel_mask = 0; // speaker bits; 0: the count's standard layout
    uint32_t sample_bytes = 0;
    int silence = 0;             // the byte of a silent sample
    uint32_t ring_frames = 0;    // at least 1
    double software_latency = 0; // seconds, asked of libsoundio
    // A raw device that fails to open is taken to be in use.
    bool exclusive = false;
};

// Throws the output's exceptions; exception_output_unsupported_stream_format
// when the device does not take the format, layout or rate.
std::unique_ptr<shared_audio_stream> make_soundio_stream(std::shared_ptr<SoundIoDevice> device,
                                                         const soundio_stream_spec& spec, platform::event& wake);

} // namespace tlyn
