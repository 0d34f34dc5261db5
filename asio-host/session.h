// The driver session: the open driver, its double buffers for the channels
// in use, the queue of interleaved samples written ahead by the component,
// and the buffer switch that moves them, scaled and converted, into the
// driver's buffers.
//
// There is one session per process (session::instance). Every operation and
// both driver callbacks run under its lock, a recursive one so that a driver
// calling back from inside an operation on the same thread gets through.
// Operations throw command_error with the text the component receives, or
// std::bad_alloc.
#pragma once

#include "asio-host/driver.h"
#include "asio-host/driver_list.h"
#include "asio-host/sample_format.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace asiohost {

using bytes = std::span<const uint8_t>;

// The most samples a queue holds: start output refuses a queue larger than
// this ("Invalid argument"), so a request cannot make the host reserve more
// than 64 MiB of samples. At 8 channels and 192 kHz that is over 5 s ahead,
// far past what an output writes ahead.
inline constexpr std::size_t queueSampleLimit = std::size_t(1) << 23;

class session {
public:
    static session& instance();

    // Guards every member below; held by each command for its whole run and
    // by each callback from the driver.
    std::recursive_mutex& lock() { return lock_; }

    // The commands; each reads its payload and appends its result to `reply`.
    void listDrivers(bytes payload, std::vector<uint8_t>& reply);
    void showControlPanel(bytes payload);
    void openDriver(bytes payload);
    void listChannels(std::vector<uint8_t>& reply);
    void setGain(bytes payload);
    void startOutput(bytes payload);
    void startNoise(bytes payload);
    void queryFree(std::vector<uint8_t>& reply);
    void writeSamples(bytes payload);
    void start();
    void stop();
    void queryPosition(std::vector<uint8_t>& reply);
    void reset();

    // Stops playback, disposes of the buffers and clears the session; then
    // hands over the driver, which the caller releases without the lock held.
    std::unique_ptr<driverHandle> closeAndTakeDriver();

    // The driver callbacks.
    void bufferSwitch(int32_t half);
    void sampleRateChanged(double rate);

private:
    struct channel {
        asio::ASIOBufferInfo info;
        const sampleFormat* format;
    };

    void closeSession();
    void clearSession();
    void stopIfRunning();
    void createBuffers(const std::vector<uint32_t>& indices, int32_t outputs);
    void releaseUnlocked(std::unique_ptr<driverHandle> old);
    void fillNoise(std::size_t frames);
    asio::driver& drv() const { return driver_->get(); }
    uint64_t queuedFrames() const { return channels_.empty() ? 0 : queued_ / channels_.size(); }

    std::recursive_mutex lock_;
    std::unique_ptr<driverHandle> driver_;
    bool isRunning_ = false;
    bool noiseMode_ = false; // once set, for the rest of the process
    float gain_ = 1.0f;
    double requestedRate_ = 0;
    double currentRate_ = 0;
    std::vector<channel> channels_;
    uint32_t bufferFrames_ = 0;
    std::vector<double> scratch_;  // bufferFrames_ values, shared by the channels of one switch
    std::vector<double> queue_;    // the ring, a whole number of frames
    std::size_t readPosition_ = 0; // sample index into queue_
    std::size_t queued_ = 0;       // samples
    uint64_t bufferCount_ = 0;     // switches served since start
    uint64_t silentFrames_ = 0;    // silence written since the last switch with queued frames
};

} // namespace asiohost
