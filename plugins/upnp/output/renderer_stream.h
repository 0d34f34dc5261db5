// One continuous audio stream from the player to one renderer, for one audio
// format: the PCM goes into a multi-reader pipe that the stream server serves,
// the container is chosen from the renderer's protocol list and the device's
// quirks, and a position clock fed by the renderer's time reports answers the
// output's latency. The subclasses drive the renderer (AVTransport or
// OpenHome) on threads of their own.
#pragma once

#include "plugins/upnp/output/device_quirks.h"
#include "plugins/upnp/output/multi_read_pipe.h"
#include "plugins/upnp/output/output_devices.h"
#include "plugins/upnp/output/stream_encodings.h"

#include "sdk/playback/audio_chunk.h"
#include "sdk/service/service.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tlyn::UPnP {

// What the output hands a new stream.
struct rendererStreamArg_t {
    uint32_t sampleRate = 44100;
    uint32_t bitsPerSample = 16;
    uint32_t channels = 2;
    uint32_t channelMask = 0x3;
    bool floatSamples = false;
    bool dither = false;
    double bufferSeconds = 2.0;
    outputDeviceDesc device;
    KV::UPnP::deviceQuirks quirks;
};

// Bytes written and not yet fetched above which the renderer counts as stalled.
inline constexpr uint64_t rendererStallBytes = 0x4000000;

// "16-bit 44100Hz 2ch".
std::string describeStreamFormat(uint32_t bitsPerSample, uint32_t sampleRate, uint32_t channels);

// The renderer's playing position, advanced by a monotonic clock between
// reports and held between 0 and a maximum.
class positionClock {
public:
    explicit positionClock(std::function<double()> now);
    double position() const;
    void sync(double position);
    void setMaximum(double maximum) { maximum_ = maximum; }
    double maximum() const { return maximum_; }

private:
    std::function<double()> now_;
    double base_ = 0;
    double atSync_ = 0;
    double maximum_ = 0;
};

class rendererStream {
public:
    struct matchProtocol_t {
        std::string path;
        std::string protocolInfo;
    };

    explicit rendererStream(const rendererStreamArg_t& arg);
    virtual ~rendererStream();
    rendererStream(const rendererStream&) = delete;
    rendererStream& operator=(const rendererStream&) = delete;

    // The pipe position where a new reader of the stream server starts; -1
    // for the oldest retained audio.
    virtual int64_t playingBytePosition();

    // Output side; every operation locks.
    void write(const audio_chunk& chunk, bool silence);
    double bufferedSeconds();
    // (latency, written) in seconds.
    std::pair<double, double> getLatency();
    // Rethrows a pending error (connection failures as
    // exception_output_device_not_found); starts playback when enough is
    // buffered.
    void check();
    void startPlayback();
    void pausePlayback();
    void forcePlay();
    bool isPlaying();
    bool paused();
    void setPaused(bool paused);

    // The container for a protocolInfo list. KV::invalid_input when none
    // fits or a forced one is not possible.
    matchProtocol_t matchProtocol(const std::string& protocolInfo);
    // The DIDL-Lite document that goes to the renderer with the stream URL.
    std::string makeDIDL(const std::string& url, const std::string& protocolInfo);

    // For the stream server.
    KV::UPnP::pcmFormat format() const;
    std::shared_ptr<KV::multiReadPipeImpl> pipe() const { return pipe_; }
    KV::UPnP::deviceQuirks quirks() const { return quirks_; }

    // For the pollers and tasks of the subclasses.
    void onTimeReport(double seconds);
    void discardPlayed(double seconds);
    void setTransportState(const std::string& state);
    std::string transportState();
    void setPendingError(std::exception_ptr error);
    bool hasListenAddress();
    void setListenAddress(std::vector<uint8_t> address);
    // The local address through which the renderer of the description URL is
    // reached, port 0.
    static std::vector<uint8_t> resolveListenAddress(const std::string& descriptionURL);
    // Registers with the stream server and sends the renderer the address;
    // once until unpublished.
    void publishStream();
    void unpublish();
    bool published();
    // The address last sent to the renderer; empty before.
    std::string streamURL();
    // Clock position and written seconds, under the lock.
    double clockPosition();
    double writtenSeconds();
    // For the pollers of renderers that report no time: discard what lies a
    // second behind the clock and let the clock run up to what was written.
    void advanceWithoutReport();
    // The resume offset in effect (seconds).
    double resumeOffset();

    // Tests drive the clock.
    void setClockSource(std::function<double()> now);

    const outputDeviceDesc& device() const { return device_; }

protected:
    virtual void performPlay() = 0;
    virtual void performPause() = 0;
    virtual void performStop() = 0;
    virtual std::string queryProtocolInfo() = 0;
    virtual void setStreamURI(const std::string& url, const std::string& protocolInfo) = 0;

    // The stream's fields are guarded by this lock.
    std::recursive_mutex lock_;

private:
    std::string deviceProtocolInfo();
    uint64_t frameSize() const { return uint64_t(bitsPerSample_ / 8) * channels_; }
    uint64_t bytePosition(double seconds) const;
    double writtenLocked() const { return double(samplesWritten_) / sampleRate_; }
    std::pair<double, double> latencyLocked();
    void sendTrailingSilence();

    const uint32_t sampleRate_, bitsPerSample_, channels_, channelMask_;
    const bool floatSamples_, dither_;
    const double bufferSeconds_;
    const KV::UPnP::deviceQuirks quirks_;
    const outputDeviceDesc device_;
    std::shared_ptr<KV::multiReadPipeImpl> pipe_;
    // The integer converter (an audio_postprocessor), for integer samples.
    service_ptr converter_;
    std::string protocolInfoCache_;
    std::vector<uint8_t> listenAddress_;
    bool playing_ = false;
    bool forcePlay_ = false;
    bool paused_ = false;
    positionClock clock_;
    uint64_t samplesWritten_ = 0;
    uint64_t silenceWritten_ = 0;
    double resumeOffset_ = 0;
    uint64_t firstRetainedByte_ = 0;
    std::string transportState_;
    bool published_ = false;
    std::string streamURL_;
    std::exception_ptr pendingError_;
};

// The SOAP time-out of an action: 5 s for Play, else 2 s.
double soapTimeoutFor(const std::string& action);
// A number with six fraction digits, as the log lines give times.
std::string decimalSix(double value);

} // namespace tlyn::UPnP
