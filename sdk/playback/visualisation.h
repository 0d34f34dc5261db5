// What visualisations read of the audio being heard: streams that return the
// samples or a spectrum around the playback clock's current time, and the
// capture service that hands every played sample to registered callbacks.
#pragma once

#include <cstdint>

#include "sdk/playback/audio_chunk.h"
#include "sdk/service/service.h"

// One client's view of the played audio. Made by visualisation_manager; any
// thread may call it, one client thread at a time per stream.
class visualisation_stream : public service_base {
    TAM_SERVICE_INTERFACE(visualisation_stream, service_base,
                          {0xE1FD8E8B, 0x68F1, 0x4CEA, {0xA0, 0xE6, 0x61, 0x91, 0x1D, 0x14, 0x65, 0x42}})
public:
    using ptr = service_ptr_t<visualisation_stream>;
    // Position 3. The playback clock's current time in seconds; false when
    // the clock is not running (nothing played since the last stop or seek).
    virtual bool current_time(double& out) = 0;
    // Position 4. length seconds of played audio from time, in the stream's
    // channel mode; stops at a change of sample rate. False, with out empty,
    // when no recorded audio covers time or the mode keeps no channel.
    virtual bool chunk_at(audio_chunk& out, double time, double length) = 0;
    // Position 5. The spectrum of fft_size samples centred on time: fft_size
    // / 2 values per channel. Throws tamberlyne_io::exception_io_data when
    // fft_size is not a power of two of at least 2. False as chunk_at.
    virtual bool spectrum_at(audio_chunk& out, double time, uint32_t fft_size) = 0;
    // Position 6. A 100 Hz test tone (mono, 44100 Hz) whose phase follows
    // time, for drawing while nothing plays.
    virtual void fake_chunk_at(audio_chunk& out, double time, double length) = 0;
    // Position 7. A synthetic spectrum of fft_size / 2 values; throws as
    // spectrum_at.
    virtual void fake_spectrum_at(audio_chunk& out, double time, uint32_t fft_size) = 0;
};

class visualisation_stream_v2 : public visualisation_stream {
    TAM_SERVICE_INTERFACE(visualisation_stream_v2, visualisation_stream,
                          {0xEB5B35B5, 0x267B, 0x443C, {0xBE, 0x37, 0x0C, 0x25, 0x73, 0x81, 0xA8, 0x6A}})
public:
    using ptr = service_ptr_t<visualisation_stream_v2>;
    // Channel modes of set_channel_mode.
    enum {
        channel_mode_default = 0,
        channel_mode_mono = 1,
        channel_mode_frontonly = 2,
        channel_mode_backonly = 3
    };
    // Position 8. Seconds of past audio this client wants kept (at least
    // 0.5 s are kept anyway).
    virtual void set_backlog(double seconds) = 0;
    // Position 9. How recorded channels become the client's: all of them
    // unchanged, their mean as one centre channel, the front three, or the
    // back three.
    virtual void set_channel_mode(uint32_t mode) = 0;
};

class visualisation_stream_v3 : public visualisation_stream_v2 {
    TAM_SERVICE_INTERFACE(visualisation_stream_v3, visualisation_stream_v2,
                          {0x4A4B1DD8, 0x82FF, 0x4071, {0xA6, 0xE2, 0xBD, 0x04, 0x3F, 0x4C, 0x25, 0x1C}})
public:
    using ptr = service_ptr_t<visualisation_stream_v3>;
    // Position 10. The spectrum of the client's own chunk; a chunk whose
    // sample count is not a power of two is cut (or padded) to one around
    // centre, in seconds from its start. Throws std::bad_alloc.
    virtual void spectrum_of_chunk(const audio_chunk& chunk, audio_chunk& out, double centre) = 0;
};

// Makes visualisation streams. One static instance. Any thread.
class visualisation_manager : public service_base {
    TAM_SERVICE_INTERFACE(visualisation_manager, service_base,
                          {0x98B00B13, 0x8C0E, 0x49FF, {0xB1, 0x7C, 0x5E, 0x53, 0x7D, 0x3A, 0xE4, 0xB7}})
public:
    // Stream flag: spectra are plain windowed magnitudes rather than the
    // compressed, peak-relative form.
    static constexpr uint32_t KStreamFlagNewFFT = 1;
    // Position 3. A new stream; recording of the played audio runs while any
    // stream lives (and 0.5 s after the last one goes).
    virtual void create_stream(visualisation_stream::ptr& out, uint32_t flags) = 0;

    static service_ptr_t<visualisation_manager> get() { return service_get_checked<visualisation_manager>(); }
};

// Receives played audio from the capture service. Not counted: the owner
// unregisters it before it goes.
class playback_stream_capture_callback {
public:
    // The audio played since the last call, in order; main thread.
    virtual void on_chunk(const audio_chunk& chunk) = 0;

protected:
    ~playback_stream_capture_callback() = default;
};

// Hands every played sample to registered callbacks, on the main thread. One
// static instance. Every operation is main-thread only (the fatal check
// "core_api::ensure_main_thread" elsewhere) and does nothing once shut-down
// has begun.
class playback_stream_capture : public service_base {
    TAM_SERVICE_INTERFACE(playback_stream_capture, service_base,
                          {0x9423439E, 0x8CD5, 0x45D7, {0xAA, 0x6D, 0x4B, 0x98, 0x0C, 0x22, 0x93, 0x3E}})
public:
    // Position 3. Whole blocks of audio once they begin to play, every 0.2 s.
    virtual void add_callback(playback_stream_capture_callback* callback) = 0;
    // Position 4.
    virtual void remove_callback(playback_stream_capture_callback* callback) = 0;

    static service_ptr_t<playback_stream_capture> get() {
        return service_get_checked<playback_stream_capture>();
    }
};

class playback_stream_capture_v2 : public playback_stream_capture {
    TAM_SERVICE_INTERFACE(playback_stream_capture_v2, playback_stream_capture,
                          {0x801E6865, 0x6040, 0x42A6, {0x8C, 0x43, 0x57, 0x91, 0x8A, 0xDC, 0xEE, 0xB7}})
public:
    // Position 5. Registers callback, or changes its interval: every interval
    // seconds (at least 0.01, at most 0.2) it gets exactly the audio heard
    // since its last call; −1 behaves as add_callback.
    virtual void add_callback_timed(playback_stream_capture_callback* callback, double interval) = 0;
};
