// The parts of the soft fader that one stream is made of: the device
// configuration it shares with its output, and the stream with its queue and
// gain ramps. Used by the fader's own files and its benchmark.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "player/playback/output/soft_fader.h"
#include "sdk/playback/audio_chunk.h"

namespace tlyn {

// What an output and its streams were opened with.
struct softfader_config {
    GUID output{};
    GUID device{};
    uint32_t bits = 0;
    bool dither = false;
    double buffer = 0.2; // seconds, at least 0.2
    bool exclusive = false;
    uint32_t device_buffer_ms = 50;
    audio_chunk_format forced;
};

// One engine stream on a device: the chunks queued by its output, rendered by
// the device's worker with its volume and fade ramps applied.
class faderStream {
public:
    faderStream(std::shared_ptr<const softfader_config> config, const audio_chunk_format& format)
        : config(std::move(config)), format(format) {}

    // Writes n frames into out (silence where the stream has nothing).
    // Stream lock held.
    void render(double* out, std::size_t n, output_clock& clock);
    // Queued frames not yet rendered. Stream lock held.
    uint64_t queued() const { return m_queued; }
    void queue(const audio_chunk& chunk);
    void clear_queue() {
        m_chunks.clear();
        m_queued = 0;
    }

    const std::shared_ptr<const softfader_config> config;
    const audio_chunk_format format;
    std::mutex lock;
    // Guarded by lock:
    std::shared_ptr<outDeviceInstance> instance; // set once at registration
    std::vector<double> scratch;
    fade_ramp volume;
    fade_ramp fade;
    bool pausing = false;
    bool paused = false;
    bool closed = false;
    bool prebuffering = true;
    bool ending = false;
    bool underrun_noted = false;
    uint64_t trailing_silence = 0; // frames since the last real one
    std::function<void()> consumed;

private:
    struct queued_chunk {
        audio_chunk_impl chunk;
        std::size_t read = 0;
    };
    std::deque<queued_chunk> m_chunks;
    uint64_t m_queued = 0;
};

} // namespace tlyn
