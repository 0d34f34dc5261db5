// The JACK driver. Its process callback runs on JACK's own thread and calls
// the host's bufferSwitch, which takes the host's session lock. The host
// holds that lock while it calls this driver, so nothing here that runs under
// the host's lock may wait for the process callback: activation happens once
// in init, before any host callback exists, and deactivation only in
// release, which the host calls without its lock. The driver's own lock
// (state_) is never held while the host is called.
#include "asio-host/drivers/jack/jack_driver.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace asiohost {
namespace {

// Plays host buffers by letting a JACK process cycle request one buffer half and copy it out in
// that same cycle. init opens the client, records the playback port names and activates;
// createBuffers makes and connects ports and publishes the buffers; start sets the flag that
// process checks. Host calls and JACK callbacks meet in the fields under state_, and generation_
// tells a cycle that the buffers changed while it was inside the host. release ends the instance
// by deleting the object itself.
class jackDriver final : public asio::driver {
public:
    asio::ASIOBool init(void*) override {
        jack_status_t status{};
        client_ = jack_client_open("asiohost32", JackNoStartServer, &status);
        if (!client_) return false;
        // Both callbacks are set before jack_activate, since JACK wants them set on an inactive
        // client. Cycles may run from activation on, but process then finds running_ false and no
        // ports, so it has nothing to do.
        jack_set_process_callback(client_, &jackDriver::processThunk, this);
        jack_set_sample_rate_callback(client_, &jackDriver::rateThunk, this);
        // To JACK a playback port is an input, as it takes data in. The names are copied before
        // jack_free gives back the array.
        if (const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                                JackPortIsPhysical | JackPortIsInput)) {
            for (const char** port = ports; *port; ++port)
                playback_.emplace_back(*port);
            jack_free(ports);
        }
        if (jack_activate(client_) != 0) return false;
        return true;
    }

    asio::ASIOError start() override {
        std::lock_guard hold(state_);
        startFrame_ = jack_frame_time(client_);
        running_ = true;
        return asio::ASE_OK;
    }

    asio::ASIOError stop() override {
        std::lock_guard hold(state_);
        // A cycle already inside bufferSwitch is not waited for; as generation_ stays the same,
        // its half is still played.
        running_ = false;
        return asio::ASE_OK;
    }

    asio::ASIOError getChannels(int32_t* inputs, int32_t* outputs) override {
        *inputs = 0;
        *outputs = static_cast<int32_t>(playback_.size());
        return asio::ASE_OK;
    }

    asio::ASIOError getBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferred,
                                  int32_t* granularity) override {
        *minSize = *maxSize = *preferred = static_cast<int32_t>(jack_get_buffer_size(client_));
        *granularity = 0;
        return asio::ASE_OK;
    }

    asio::ASIOError canSampleRate(double rate) override {
        return rate == jack_get_sample_rate(client_) ? asio::ASE_OK : asio::ASE_NoClock;
    }

    asio::ASIOError getSampleRate(double* rate) override {
        *rate = jack_get_sample_rate(client_);
        return asio::ASE_OK;
    }

    // Changes nothing: it succeeds only for the rate the server already runs at.
    asio::ASIOError setSampleRate(double rate) override { return canSampleRate(rate); }

    asio::ASIOError getSamplePosition(asio::ASIOSamples* position, asio::ASIOTimeStamp* stamp) override {
        std::lock_guard hold(state_);
        if (!running_) return asio::ASE_SPNotAdvancing;
        // Cast back to 32 bits, the difference survives a wrap of JACK's frame counter: start
        // 0xFFFFFF00 and now 0x100 give 0x200, which is 512 frames.
        const uint64_t frames = static_cast<jack_nframes_t>(jack_frame_time(client_) - startFrame_);
        // JACK's clock counts microseconds. A result of 5,000,000,000 ns is split into hi 1 and lo
        // 705032704.
        const uint64_t nanoseconds = jack_get_time() * 1000;
        *position = {static_cast<uint32_t>(frames >> 32), static_cast<uint32_t>(frames)};
        *stamp = {static_cast<uint32_t>(nanoseconds >> 32), static_cast<uint32_t>(nanoseconds)};
        return asio::ASE_OK;
    }

    asio::ASIOError getChannelInfo(asio::ASIOChannelInfo* info) override {
        if (info->isInput || info->channel < 0 || std::size_t(info->channel) >= playback_.size())
            return asio::ASE_InvalidParameter;
        info->isActive = 0;
        info->channelGroup = 0;
        info->type = 19; // Float32LSB
        std::memset(info->name, 0, sizeof info->name);
        const std::string& port = playback_[std::size_t(info->channel)];
        std::memcpy(info->name, port.data(), std::min(port.size(), sizeof info->name - 1));
        return asio::ASE_OK;
    }

    asio::ASIOError createBuffers(asio::ASIOBufferInfo* infos, int32_t count, int32_t frames,
                                  const asio::ASIOCallbacks* callbacks) override {
        if (count <= 0 || frames <= 0) return asio::ASE_InvalidParameter;
        // The entries are checked before anything changes, so a request rejected here leaves the
        // earlier buffers and connections as they were.
        for (int32_t i = 0; i < count; ++i)
            if (infos[i].isInput || infos[i].channelNum < 0 ||
                std::size_t(infos[i].channelNum) >= playback_.size())
                return asio::ASE_InvalidParameter;
        // Ports stay registered until release: unregistering one would wait
        // for the process callback. Server requests are made without state_,
        // which the process callback needs.
        std::vector<jack_port_t*> ports;
        {
            std::lock_guard hold(state_);
            ports = ports_;
        }
        // Ports from earlier calls are reused: after 2 channels, a request for 4 registers only
        // output_3 and output_4. A new port goes into ports_ at once, so those made before a
        // failure are kept for the next call.
        while (ports.size() < std::size_t(count)) {
            const std::string name = "output_" + std::to_string(ports.size() + 1);
            jack_port_t* port =
                jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            if (!port) return asio::ASE_HWMalfunction;
            ports.push_back(port);
            std::lock_guard hold(state_);
            ports_.push_back(port);
        }
        for (jack_port_t* port : ports)
            jack_port_disconnect(client_, port);
        // Port i carries entry i, whatever channel that entry names: with infos[0].channelNum 3,
        // output_1 is connected to playback_[3].
        for (int32_t i = 0; i < count; ++i)
            jack_connect(client_, jack_port_name(ports[std::size_t(i)]),
                         playback_[std::size_t(infos[i].channelNum)].c_str());

        std::lock_guard hold(state_);
        // Replaces the contents and may move the storage, so buffer pointers handed out earlier no
        // longer hold. frames_ must be set before halfOf is called, which uses it as the stride.
        halves_.assign(std::size_t(count) * 2 * std::size_t(frames), 0.0f);
        frames_ = std::size_t(frames);
        used_ = std::size_t(count);
        for (int32_t i = 0; i < count; ++i)
            for (int half = 0; half < 2; ++half)
                infos[i].buffers[half] = halfOf(std::size_t(i), half);
        // Only the pointer is kept: the table must outlive the buffers, and also a cycle that
        // copied the pointer just before disposeBuffers.
        callbacks_ = callbacks;
        nextHalf_ = 0;
        ++generation_;
        return asio::ASE_OK;
    }

    asio::ASIOError disposeBuffers() override {
        std::lock_guard hold(state_);
        running_ = false;
        callbacks_ = nullptr;
        used_ = 0;
        // A cycle that is inside bufferSwitch at this moment sees the change afterwards and writes
        // silence instead of the disposed buffers.
        ++generation_;
        return asio::ASE_OK;
    }

    asio::ASIOError controlPanel() override { return asio::ASE_OK; }
    asio::ASIOError outputReady() override { return asio::ASE_OK; }

    void release() override {
        // client_ is null when init could not connect. Deactivation comes before the close and the
        // delete, so that no process callback is still using this object.
        if (client_) {
            jack_deactivate(client_);
            jack_client_close(client_);
        }
        delete this;
    }

private:
    float* halfOf(std::size_t channel, int half) {
        // Channel 1, half 0 with 256 frames starts at (1 * 2 + 0) * 256 = 512.
        return &halves_[(channel * 2 + std::size_t(half)) * frames_];
    }

    static int processThunk(jack_nframes_t frames, void* self) {
        static_cast<jackDriver*>(self)->process(frames);
        return 0;
    }

    static int rateThunk(jack_nframes_t rate, void* self) {
        auto* driver = static_cast<jackDriver*>(self);
        const asio::ASIOCallbacks* callbacks = nullptr;
        {
            std::lock_guard hold(driver->state_);
            callbacks = driver->callbacks_;
        }
        if (callbacks) callbacks->sampleRateDidChange(rate);
        return 0;
    }

    void process(jack_nframes_t frames) {
        const asio::ASIOCallbacks* callbacks = nullptr;
        int half = 0;
        uint64_t generation = 0;
        {
            std::lock_guard hold(state_);
            // A cycle whose length differs from frames_ gets silence, as a half holds exactly
            // frames_ values.
            if (running_ && callbacks_ && frames == frames_) {
                callbacks = callbacks_;
                half = nextHalf_;
                generation = generation_;
            }
        }
        // Holding state_ here could deadlock: a host thread with the session lock may be waiting
        // for state_ while bufferSwitch waits for the session lock.
        if (callbacks) callbacks->bufferSwitch(half, 1);
        std::lock_guard hold(state_);
        const bool filled = callbacks && generation == generation_;
        // Every port in ports_ is written in each cycle, used or not, since JACK does not promise
        // a cleared output buffer and old data could be heard.
        for (std::size_t i = 0; i < ports_.size(); ++i) {
            auto* out = static_cast<float*>(jack_port_get_buffer(ports_[i], frames));
            if (filled && i < used_)
                std::memcpy(out, halfOf(i, half), frames * sizeof(float));
            else
                std::memset(out, 0, frames * sizeof(float));
        }
        // Only a played half advances the index. If createBuffers reset it to 0 in the meantime, a
        // flip here would make the new buffers start at half 1.
        if (filled) nextHalf_ ^= 1;
    }

    jack_client_t* client_ = nullptr;
    std::vector<std::string> playback_; // the server's physical playback ports, fixed at init

    // Guards what the process callback shares with the host's calls.
    std::mutex state_;
    std::vector<jack_port_t*> ports_;
    std::vector<float> halves_; // per channel two halves of frames_ values
    std::size_t frames_ = 0;
    std::size_t used_ = 0; // channels with buffers
    const asio::ASIOCallbacks* callbacks_ = nullptr;
    bool running_ = false;
    int nextHalf_ = 0;
    uint64_t generation_ = 0; // changes whenever the buffers do
    jack_nframes_t startFrame_ = 0;
};

} // namespace

asio::driver* createJackDriver() {
    return new jackDriver;
}

} // namespace asiohost
