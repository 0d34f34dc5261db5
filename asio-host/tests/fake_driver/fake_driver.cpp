// A scripted stand-in driver for the host's tests.
//
// It pretends to be a device with a few output channels and a double buffer
// whose behaviour a test writes in $ASIO_FAKE_DIR/script, one "key value" a
// line; lines after "[XXXXXXXX]" apply only to the driver whose CLSID starts
// with those eight hex digits (its first 32-bit field). Keys, with defaults:
//   init 1            init's result
//   outputs 2         output channels; getChannelsFails 1 fails the call
//   types 16          sample types per channel, comma-separated (the last repeats)
//   channelInfoFails 0
//   rates 44100,48000 the rates canSampleRate accepts; rate 48000 the initial one
//   setRateIgnored 0  setSampleRate leaves the rate alone; getRateFails 0
//   bufferSize 8      getBufferSize's preferred size; bufferSizeFails 0
//   createFails 0, startFails 0, crashInStart 0 (a null write inside start)
//   switches 0        buffer switches its own thread makes after start
//   continuous 0      the thread keeps switching until stop
//   switchInStart 0   buffer switches made inside start, on the caller's thread
//   rateChangeAfter 0 with newRate R: after that many switches of the first
//                     start, reports a rate change to R and runs at R
//   positionFails 0, position 0, stamp 0 (nanoseconds): getSamplePosition
// It appends the name of each call to $ASIO_FAKE_DIR/calls, and after each
// switch its thread appends every channel's buffer half to
// $ASIO_FAKE_DIR/buffers, then the line "switch <half>" to calls.
#include "asio-host/driver.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string folder() {
    const char* dir = std::getenv("ASIO_FAKE_DIR");
    return dir ? dir : ".";
}

void record(const std::string& line) {
    if (FILE* file = std::fopen((folder() + "/calls").c_str(), "a")) {
        std::fputs((line + "\n").c_str(), file);
        std::fclose(file);
    }
}

std::vector<long long> numbers(const std::string& text) {
    std::vector<long long> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        out.push_back(std::stoll(item));
    return out;
}

// A real processor fault: a write to the unmapped first page, through an
// address the compiler cannot see, so that no sanitizer check or trap
// stands in for it.
__attribute__((no_sanitize_undefined, noinline)) void crash() {
    volatile uintptr_t address = 8;
    *reinterpret_cast<volatile int*>(address) = 1;
}

std::size_t containerBytes(int32_t type) {
    switch (type) {
    case 0:
    case 16:
        return 2;
    case 1:
    case 17:
        return 3;
    case 4:
    case 20:
        return 8;
    default:
        return 4;
    }
}

class fakeDriver final : public asio::driver {
public:
    explicit fakeDriver(const uint8_t* clsid) {
        char mine[9];
        std::snprintf(mine, sizeof mine, "%02X%02X%02X%02X", clsid[3], clsid[2], clsid[1], clsid[0]);
        std::ifstream script(folder() + "/script");
        std::string line;
        bool applies = true;
        while (std::getline(script, line)) {
            if (line.empty()) continue;
            if (line[0] == '[') {
                applies = strncasecmp(line.c_str() + 1, mine, 8) == 0;
                continue;
            }
            const auto space = line.find(' ');
            if (applies && space != std::string::npos) keys_[line.substr(0, space)] = line.substr(space + 1);
        }
        rate_ = double(num("rate", 48000));
    }

    asio::ASIOBool init(void*) override {
        record("init");
        return asio::ASIOBool(num("init", 1));
    }

    asio::ASIOError start() override {
        record("start");
        if (num("crashInStart", 0)) crash();
        if (num("startFails", 0)) return asio::ASE_HWMalfunction;
        if (worker_.joinable()) worker_.join();
        stopping_ = false;
        for (long long i = 0, n = num("switchInStart", 0); i < n; ++i)
            switchOnce();
        const long long switches = num("switches", 0);
        const bool continuous = num("continuous", 0) != 0;
        const long long changeAfter = starts_++ == 0 ? num("rateChangeAfter", 0) : 0;
        if (switches > 0 || continuous)
            worker_ = std::thread([this, switches, continuous, changeAfter] {
                for (long long done = 0; !stopping_ && (continuous || done < switches); ++done) {
                    if (changeAfter > 0 && done == changeAfter) {
                        rate_ = double(num("newRate", 44100));
                        callbacks_.load()->sampleRateDidChange(rate_);
                    }
                    switchOnce();
                    if (continuous) std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });
        return asio::ASE_OK;
    }

    asio::ASIOError stop() override {
        record("stop");
        stopping_ = true;
        return asio::ASE_OK;
    }

    asio::ASIOError getChannels(int32_t* inputs, int32_t* outputs) override {
        *inputs = 0;
        *outputs = int32_t(num("outputs", 2));
        return num("getChannelsFails", 0) ? asio::ASE_NotPresent : asio::ASE_OK;
    }

    asio::ASIOError getBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferred,
                                  int32_t* granularity) override {
        *minSize = 1;
        *maxSize = 4096;
        *preferred = int32_t(num("bufferSize", 8));
        *granularity = 1;
        return num("bufferSizeFails", 0) ? asio::ASE_NotPresent : asio::ASE_OK;
    }

    asio::ASIOError canSampleRate(double rate) override {
        for (long long allowed : numbers(text("rates", "44100,48000")))
            if (double(allowed) == rate) return asio::ASE_OK;
        return asio::ASE_NoClock;
    }

    asio::ASIOError getSampleRate(double* rate) override {
        *rate = rate_;
        return num("getRateFails", 0) ? asio::ASE_NotPresent : asio::ASE_OK;
    }

    asio::ASIOError setSampleRate(double rate) override {
        if (!num("setRateIgnored", 0)) rate_ = rate;
        return asio::ASE_OK;
    }

    asio::ASIOError getSamplePosition(asio::ASIOSamples* position, asio::ASIOTimeStamp* stamp) override {
        const auto at = uint64_t(num("position", 0));
        const auto ns = uint64_t(num("stamp", 0));
        *position = {uint32_t(at >> 32), uint32_t(at)};
        *stamp = {uint32_t(ns >> 32), uint32_t(ns)};
        return num("positionFails", 0) ? asio::ASE_SPNotAdvancing : asio::ASE_OK;
    }

    asio::ASIOError getChannelInfo(asio::ASIOChannelInfo* info) override {
        if (num("channelInfoFails", 0)) return asio::ASE_NotPresent;
        const auto types = numbers(text("types", "16"));
        info->type = int32_t(types[std::min<std::size_t>(std::size_t(info->channel), types.size() - 1)]);
        // The bytes after the terminator are left as a driver might leave them.
        std::memset(info->name, 'A' + info->channel, sizeof info->name);
        std::snprintf(info->name, 16, "Out %d", info->channel + 1);
        return asio::ASE_OK;
    }

    asio::ASIOError createBuffers(asio::ASIOBufferInfo* infos, int32_t count, int32_t frames,
                                  const asio::ASIOCallbacks* callbacks) override {
        record("createBuffers");
        if (num("createFails", 0)) return asio::ASE_NoMemory;
        std::lock_guard hold(buffers_);
        halves_.assign(std::size_t(count), {});
        sizes_.assign(std::size_t(count), 0);
        const auto types = numbers(text("types", "16"));
        for (int32_t i = 0; i < count; ++i) {
            const auto type =
                types[std::min<std::size_t>(std::size_t(infos[i].channelNum), types.size() - 1)];
            sizes_[std::size_t(i)] = containerBytes(int32_t(type)) * std::size_t(frames);
            halves_[std::size_t(i)].assign(2 * sizes_[std::size_t(i)], 0xEE);
            for (int half = 0; half < 2; ++half)
                infos[i].buffers[half] = halves_[std::size_t(i)].data() + half * sizes_[std::size_t(i)];
        }
        callbacks_ = callbacks;
        return asio::ASE_OK;
    }

    asio::ASIOError disposeBuffers() override {
        record("disposeBuffers");
        return asio::ASE_OK;
    }

    asio::ASIOError controlPanel() override {
        record("controlPanel");
        return asio::ASE_OK;
    }

    asio::ASIOError outputReady() override { return asio::ASE_OK; }

    void release() override {
        stopping_ = true;
        if (worker_.joinable()) worker_.join();
        record("release");
        delete this;
    }

private:
    long long num(const std::string& key, long long fallback) const {
        const auto found = keys_.find(key);
        return found == keys_.end() ? fallback : std::stoll(found->second);
    }
    std::string text(const std::string& key, const std::string& fallback) const {
        const auto found = keys_.find(key);
        return found == keys_.end() ? fallback : found->second;
    }

    void switchOnce() {
        const asio::ASIOCallbacks* callbacks = callbacks_;
        if (!callbacks) return;
        callbacks->bufferSwitch(half_, 0);
        {
            std::lock_guard hold(buffers_);
            if (FILE* file = std::fopen((folder() + "/buffers").c_str(), "ab")) {
                for (std::size_t c = 0; c < halves_.size(); ++c)
                    std::fwrite(halves_[c].data() + std::size_t(half_) * sizes_[c], 1, sizes_[c], file);
                std::fclose(file);
            }
        }
        record("switch " + std::to_string(half_));
        half_ ^= 1;
    }

    std::map<std::string, std::string> keys_;
    std::atomic<double> rate_{48000};
    std::atomic<const asio::ASIOCallbacks*> callbacks_{nullptr};
    std::atomic<bool> stopping_{false};
    std::thread worker_;
    int starts_ = 0;
    int half_ = 0;       // used by one switching thread at a time
    std::mutex buffers_; // guards halves_ and sizes_ between the host's calls and the dumps
    std::vector<std::vector<uint8_t>> halves_;
    std::vector<std::size_t> sizes_;
};

} // namespace

extern "C" __attribute__((visibility("default"))) asio::driver* asioCreateDriver(const uint8_t* clsid) {
    return new fakeDriver(clsid);
}
