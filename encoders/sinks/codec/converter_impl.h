// The converters behind AudioConverterRef: one kind per pair of formats.
#pragma once

#include "encoders/sinks/codec/audio_toolbox.h"

#include <cstring>
#include <memory>
#include <vector>

struct OpaqueAudioConverter {
    AudioStreamBasicDescription input;
    AudioStreamBasicDescription output;
    // The layout records set on the converter, answered by every kind alike;
    // empty until set. The encoders take their channels in a fixed order per
    // count, so the records describe rather than steer.
    std::vector<uint8_t> inputLayout;
    std::vector<uint8_t> outputLayout;
    // Kept for AudioConverterX: the layout tag its setters replaced (AAC 7.1
    // with side and rear pairs, set as AAC 7.1), 0 when none.
    uint32_t replacedLayoutTag = 0;

    virtual ~OpaqueAudioConverter() = default;
    // size 0 and writable false for a property the converter lacks
    // (kAudioConverterErr_PropertyNotSupported).
    virtual OSStatus getPropertyInfo(uint32_t property, uint32_t* size, bool* writable) = 0;
    virtual OSStatus getProperty(uint32_t property, uint32_t* size, void* data) = 0;
    virtual OSStatus setProperty(uint32_t property, uint32_t size, const void* data) = 0;
    virtual OSStatus fill(AudioConverterComplexInputDataProc proc, void* userData, uint32_t* packets,
                          AudioBufferList* output, AudioStreamPacketDescription* descriptions) = 0;
    virtual void reset() = 0;
};

template <typename T> OSStatus putValue(uint32_t* size, void* data, const T& value) {
    if (*size < sizeof(T)) return kAudioConverterErr_BadPropertySizeError;
    std::memcpy(data, &value, sizeof(T));
    *size = sizeof(T);
    return 0;
}

// A property made of several values: all of them, or the size error.
template <typename T> OSStatus putList(uint32_t* size, void* data, const std::vector<T>& list) {
    const uint32_t bytes = uint32_t(list.size() * sizeof(T));
    if (*size < bytes) return kAudioConverterErr_BadPropertySizeError;
    std::memcpy(data, list.data(), bytes);
    *size = bytes;
    return 0;
}

template <typename T> OSStatus takeValue(uint32_t size, const void* data, T* value) {
    if (size != sizeof(T)) return kAudioConverterErr_BadPropertySizeError;
    std::memcpy(value, data, sizeof(T));
    return 0;
}

// The sizes of the read-only properties every converter has; false for any
// other property.
inline bool commonPropertySize(uint32_t property, uint32_t* size) {
    switch (property) {
    case kAudioConverterPropertyMaximumOutputPacketSize:
        *size = 4;
        return true;
    case kAudioConverterCurrentInputStreamDescription:
    case kAudioConverterCurrentOutputStreamDescription:
        *size = sizeof(AudioStreamBasicDescription);
        return true;
    case kAudioConverterPrimeInfo:
        *size = sizeof(AudioConverterPrimeInfo);
        return true;
    default:
        return false;
    }
}

// Null when the formats are not PCM the back end reads.
std::unique_ptr<OpaqueAudioConverter> makePcmConverter(const AudioStreamBasicDescription& input,
                                                       const AudioStreamBasicDescription& output);
// Null unless input is 32-bit float PCM and output 'aac ' at a supported
// rate and channel count.
std::unique_ptr<OpaqueAudioConverter> makeAacConverter(const AudioStreamBasicDescription& input,
                                                       const AudioStreamBasicDescription& output);

// Null unless input is little-endian integer PCM of the output's depth (16,
// 20, 24 or 32 bits, packed or in the high bytes of wider containers) and
// output 'alac' of the same rate and 1 to 8 channels.
std::unique_ptr<OpaqueAudioConverter> makeAlacConverter(const AudioStreamBasicDescription& input,
                                                        const AudioStreamBasicDescription& output);

// Null unless input is a coded format the back end decodes (see
// audio_toolbox.h) and output is the PCM it decodes to, of the same rate and
// channels.
std::unique_ptr<OpaqueAudioConverter> makeDecoderConverter(const AudioStreamBasicDescription& input,
                                                           const AudioStreamBasicDescription& output);

struct AVFrame;
// Appends a decoded frame's samples interleaved: signed integers high in
// 32-bit words, or floats of width bytes (4 or 8). False for a sample type
// or width it does not convert.
bool appendFrameSamples(const AVFrame* frame, bool wantFloat, unsigned width, std::vector<uint8_t>* out);

// The 24-byte ALAC configuration of a cookie that holds it alone or after
// 'frma' and 'alac' atom headers; empty when there is none.
std::vector<uint8_t> alacConfigOfCookie(const std::vector<uint8_t>& cookie);

// A maker of converters the back end lacks (tests put fakes here); asked
// after the built-in kinds, none when null.
using ConverterFactory = std::unique_ptr<OpaqueAudioConverter> (*)(const AudioStreamBasicDescription& input,
                                                                   const AudioStreamBasicDescription& output);
void setExtraConverterFactory(ConverterFactory factory);
