// The driver interface of the host: what a sound driver loaded into
// asiohost32 implements, the records it exchanges with the host and the C
// factory a driver module exports.
//
// A driver module is a shared object opened with dlopen(RTLD_NOW |
// RTLD_LOCAL); it exports asioCreateDriver with C linkage, which returns a new
// instance for the 16 CLSID bytes it is given (nullptr when it does not know
// them). The host calls an instance from one thread at a time, under its
// session lock; the driver calls the callbacks of createBuffers from any
// thread it likes, also from inside a call the host made. The host never
// holds its session lock while it calls release, so release may wait for
// the driver's own threads.
#pragma once

#include <cstdint>

namespace asio {

using ASIOError = int32_t;
using ASIOBool = int32_t;
using ASIOSampleType = int32_t;

// Results of the driver operations: 0 is success, the rest are failures.
inline constexpr ASIOError ASE_OK = 0;
inline constexpr ASIOError ASE_NotPresent = -1000;
inline constexpr ASIOError ASE_HWMalfunction = -999;
inline constexpr ASIOError ASE_InvalidParameter = -998;
inline constexpr ASIOError ASE_InvalidMode = -997;
inline constexpr ASIOError ASE_SPNotAdvancing = -996;
inline constexpr ASIOError ASE_NoClock = -995;
inline constexpr ASIOError ASE_NoMemory = -994;

// A 64-bit count carried as two 32-bit halves.
struct ASIOSamples {
    uint32_t hi;
    uint32_t lo;
};
// Nanoseconds, as two 32-bit halves.
struct ASIOTimeStamp {
    uint32_t hi;
    uint32_t lo;
};

struct ASIOChannelInfo {
    int32_t channel;  // in: the channel's index
    ASIOBool isInput; // in: false for an output
    ASIOBool isActive;
    int32_t channelGroup;
    ASIOSampleType type;
    char name[32];
};

// One channel's double buffer: the host fills in the first two fields, the
// driver the two halves.
struct ASIOBufferInfo {
    ASIOBool isInput;
    int32_t channelNum;
    void* buffers[2];
};

struct ASIOCallbacks {
    // Fill buffer half `index` (0 or 1) of every channel.
    void (*bufferSwitch)(int32_t index, ASIOBool directProcess);
    void (*sampleRateDidChange)(double sampleRate);
    int32_t (*asioMessage)(int32_t selector, int32_t value, void* message, double* opt);
    void* (*bufferSwitchTimeInfo)(void* params, int32_t index, ASIOBool directProcess);
};

// Operations keep this order: driver modules are built apart from the host
// and call through these positions.
class driver {
public:
    // Connects to the device; false when it cannot be used.
    virtual ASIOBool init(void* sysHandle) = 0;
    // Starts calling bufferSwitch.
    virtual ASIOError start() = 0;
    virtual ASIOError stop() = 0;
    virtual ASIOError getChannels(int32_t* numInputChannels, int32_t* numOutputChannels) = 0;
    virtual ASIOError getBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferredSize,
                                    int32_t* granularity) = 0;
    virtual ASIOError canSampleRate(double sampleRate) = 0;
    virtual ASIOError getSampleRate(double* sampleRate) = 0;
    virtual ASIOError setSampleRate(double sampleRate) = 0;
    // Frames played since start, and when the last of them was played.
    virtual ASIOError getSamplePosition(ASIOSamples* samplePosition, ASIOTimeStamp* timeStamp) = 0;
    virtual ASIOError getChannelInfo(ASIOChannelInfo* info) = 0;
    virtual ASIOError createBuffers(ASIOBufferInfo* bufferInfos, int32_t numChannels, int32_t bufferSize,
                                    const ASIOCallbacks* callbacks) = 0;
    virtual ASIOError disposeBuffers() = 0;
    virtual ASIOError controlPanel() = 0;
    virtual ASIOError outputReady() = 0;
    // Ends the instance; it must not call back afterwards.
    virtual void release() = 0;

protected:
    ~driver() = default;
};

} // namespace asio

// The factory a driver module exports.
extern "C" {
using asioCreateDriverFn = asio::driver* (*)(const uint8_t* clsid);
}
inline constexpr const char* asioCreateDriverSymbol = "asioCreateDriver";
