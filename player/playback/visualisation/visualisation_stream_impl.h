// Visualisation streams and the manager that makes them. A stream reads the
// visualisation history under the visualisation lock and keeps its own
// spectrum plan, window and work chunk.
#pragma once

#include <atomic>
#include <cstdint>

#include "player/playback/visualisation/spectrum_fft.h"
#include "sdk/playback/visualisation.h"

namespace tlyn {

// One client's stream. Counted; released on the main thread, where its end
// may start the history's delayed clean-up. One client thread at a time.
class visualisation_stream_impl : public visualisation_stream_v3 {
public:
    explicit visualisation_stream_impl(uint32_t flags);
    ~visualisation_stream_impl();

    bool current_time(double& out) override;
    bool chunk_at(audio_chunk& out, double time, double length) override;
    bool spectrum_at(audio_chunk& out, double time, uint32_t fft_size) override;
    void fake_chunk_at(audio_chunk& out, double time, double length) override;
    void fake_spectrum_at(audio_chunk& out, double time, uint32_t fft_size) override;
    void set_backlog(double seconds) override;
    void set_channel_mode(uint32_t mode) override;
    void spectrum_of_chunk(const audio_chunk& chunk, audio_chunk& out, double centre) override;

    // The transform state, for tests of plan reuse.
    const spectrum_fft_plan& plan() const { return m_plan; }

private:
    bool windowed() const { return (m_flags & visualisation_manager::KStreamFlagNewFFT) != 0; }

    const uint32_t m_flags;
    spectrum_fft_plan m_plan;
    audio_chunk_impl m_work;
    audio_chunk_impl m_excerpt;
    std::atomic<uint32_t> m_channel_mode{0}; // read by readers under the lock, set without it
};

class visualisation_manager_impl : public visualisation_manager {
public:
    void create_stream(visualisation_stream::ptr& out, uint32_t flags) override;
};

// The one manager object (as its service factory registers it).
visualisation_manager& visualisation_manager_instance();

} // namespace tlyn
