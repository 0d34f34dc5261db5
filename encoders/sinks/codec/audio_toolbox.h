// The codec back end of the encoders: converters between stream formats with
// the call surface the encoder is written against (status codes, properties,
// an input procedure that the converter pulls from). PCM-to-PCM conversion,
// rate changes included, runs on libswresample.
//
// AAC ('aac ') runs on libavcodec's encoder: 1024 frames per packet, 1088
// frames of silence put ahead of the encoder's own 1024-frame delay, so the
// priming is 2112 frames; the magic cookie is an esds with 4-byte sizes.
// TVBR quality 0 to 127 maps onto the encoder's quality scale 0.1 to 2;
// CBR, ABR and CVBR set its bit rate; codec quality 96 and above choose its
// best coder, lower values the fast one. Applicable bit rates: 16 to 160
// kbit/s per channel in the steps of aacBitRatesPerChannel, up to six bits
// per sample and channel.
//
// Sample-rate converter settings: complexity 'line' is linear interpolation
// between the filter's phases with a short filter; 'norm' and 'bats' use
// libswresample's windowed-sinc filter, 'bats' a longer one. The quality,
// 0 to 127, lengthens the filter: 'line' 4 + q/32 taps, 'norm' 16 + q/8,
// 'bats' 32 + q/4 (libswresample's filter_size).
#pragma once

#include "encoders/sources/coreaudio_types.h"
#include "encoders/sources/stream_format.h"

#include <cstdint>
#include <string>

using OSStatus = int32_t;

struct AudioBuffer {
    uint32_t mNumberChannels = 0;
    uint32_t mDataByteSize = 0;
    void* mData = nullptr;
};

struct AudioBufferList {
    uint32_t mNumberBuffers = 0;
    AudioBuffer mBuffers[1];
};

struct AudioStreamPacketDescription {
    int64_t mStartOffset = 0;
    uint32_t mVariableFramesInPacket = 0;
    uint32_t mDataByteSize = 0;
};

struct AudioConverterPrimeInfo {
    uint32_t leadingFrames = 0;
    uint32_t trailingFrames = 0;
};

typedef struct OpaqueAudioConverter* AudioConverterRef;

// Asked for *ioNumberDataPackets packets: sets it to what it supplies (0 at
// the end of the input) and points ioData's buffers at them.
using AudioConverterComplexInputDataProc =
    OSStatus (*)(AudioConverterRef converter, uint32_t* ioNumberDataPackets, AudioBufferList* ioData,
                 AudioStreamPacketDescription** outDataPacketDescription, void* inUserData);

enum : uint32_t {
    kAudioConverterSampleRateConverterComplexity = fourcc("srca"),
    kAudioConverterSampleRateConverterQuality = fourcc("srcq"),
    kAudioConverterCurrentInputStreamDescription = fourcc("acid"),
    kAudioConverterCurrentOutputStreamDescription = fourcc("acod"),
    kAudioConverterPrimeInfo = fourcc("prim"),
    kAudioConverterPropertyMaximumOutputPacketSize = fourcc("xops"),
    kAudioFormatProperty_FormatIsExternallyFramed = fourcc("fexf"),
    kAudioCodecPropertyBitRateControlMode = fourcc("acbf"),
    kAudioConverterEncodeBitRate = fourcc("brat"),
    kAudioConverterCodecQuality = fourcc("cdqu"),
    kAudioCodecPropertySoundQualityForVBR = fourcc("vbrq"),
    kAudioConverterApplicableEncodeBitRates = fourcc("aebr"),
    kAudioConverterCompressionMagicCookie = fourcc("cmgc"),
    kAudioConverterDecompressionMagicCookie = fourcc("dmgc"),
    // Channel layouts as stored records: tag, bitmap and description count
    // (32-bit each), then 20 bytes per description (label, flags, three
    // float coordinates); at least 32 bytes, as with one description.
    kAudioConverterInputChannelLayout = fourcc("icl "),
    kAudioConverterOutputChannelLayout = fourcc("ocl "),
};

// An encode bit-rate range in bits per second.
struct AudioValueRange {
    double mMinimum = 0;
    double mMaximum = 0;
};

enum : uint32_t {
    kAudioConverterSampleRateConverterComplexity_Linear = fourcc("line"),
    kAudioConverterSampleRateConverterComplexity_Normal = fourcc("norm"),
    kAudioConverterSampleRateConverterComplexity_Mastering = fourcc("bats"),
};

// Statuses besides 0 (success).
enum : OSStatus {
    kAudioFormatUnsupportedDataFormatError = OSStatus(fourcc("fmt?")),
    kAudioConverterErr_PropertyNotSupported = OSStatus(fourcc("pty?")),
    kAudioConverterErr_BadPropertySizeError = OSStatus(fourcc("!siz")),
    kAudioConverterErr_InvalidInputSize = OSStatus(fourcc("insz")),
    kAudio_ParamError = -50,
};

// Decoders: AAC ('aac ', and 'aach'/'aacp' whose configuration signals the
// extension), MPEG audio ('.mp1', '.mp2', '.mp3') and ALAC run on
// libavcodec's decoders, into 32-bit float (AAC, MPEG) or integer (ALAC)
// PCM of the input's rate and channels. The configuration comes as the
// decompression magic cookie (an esds or an AudioSpecificConfig for AAC, the
// ALAC configuration with or without its 'frma' and 'alac' atoms). A decoder
// takes every packet its input procedure offers until the procedure offers
// none: with status 0 that is the end of the input, and what the decoder
// still holds comes out; with kAudioConverterErr_NoDataNow it only ends this
// call's input, which the fill then returns with the frames it has. Decoded
// frames beyond the request wait for the next fill.
enum : OSStatus {
    kAudioConverterErr_NoDataNow = OSStatus(fourcc("!dat")),
};

OSStatus AudioConverterNew(const AudioStreamBasicDescription* input,
                           const AudioStreamBasicDescription* output, AudioConverterRef* converter);
OSStatus AudioConverterDispose(AudioConverterRef converter);
// Drops what the converter holds, so the next fill starts afresh.
OSStatus AudioConverterReset(AudioConverterRef converter);
OSStatus AudioConverterGetPropertyInfo(AudioConverterRef converter, uint32_t property, uint32_t* size,
                                       bool* writable);
OSStatus AudioConverterGetProperty(AudioConverterRef converter, uint32_t property, uint32_t* size,
                                   void* data);
OSStatus AudioConverterSetProperty(AudioConverterRef converter, uint32_t property, uint32_t size,
                                   const void* data);
// Produces up to *ioOutputDataPacketSize packets into outOutputData and sets
// the count to what it made; 0 once the input has ended and all is out.
OSStatus AudioConverterFillComplexBuffer(AudioConverterRef converter, AudioConverterComplexInputDataProc proc,
                                         void* userData, uint32_t* ioOutputDataPacketSize,
                                         AudioBufferList* outOutputData,
                                         AudioStreamPacketDescription* outPacketDescription);
// kAudioFormatProperty_FormatIsExternallyFramed of a 40-byte description: a
// 32-bit flag, 0 for PCM.
OSStatus AudioFormatGetProperty(uint32_t property, uint32_t specifierSize, const void* specifier,
                                uint32_t* ioDataSize, void* outData);

// Encoder components: type 'aenc', subtype the codec code. The back end
// offers 'aac ' for 1 to 6 and 8 channels (the AAC layouts the encoder codes).
struct AudioComponentDescription {
    uint32_t componentType = 0;
    uint32_t componentSubType = 0;
    uint32_t componentManufacturer = 0; // any maker matches
    uint32_t componentFlags = 0;
    uint32_t componentFlagsMask = 0;
};
typedef const struct OpaqueAudioComponent* AudioComponent;

enum : uint32_t {
    kAudioEncoderComponentType = fourcc("aenc"),
    kAudioCodecPropertyAvailableOutputChannelLayoutTags = fourcc("aocl"),
    kAudioCodecPropertyAvailableOutputSampleRates = fourcc("aosr"),
};

// The next component after `after` (none: from the start) that fits, or none.
AudioComponent AudioComponentFindNext(AudioComponent after, const AudioComponentDescription* description);
// "libavcodec <major>.<minor>.<micro>", for the program's banner.
std::string codecBackendVersion();
// The back end's version, libavcodec's version number.
OSStatus AudioComponentGetVersion(AudioComponent component, uint32_t* version);
// 'aocl': 32-bit layout tags; 'aosr': AudioValueRange rates.
OSStatus AudioCodecGetPropertyInfo(AudioComponent component, uint32_t property, uint32_t* size,
                                   bool* writable);
OSStatus AudioCodecGetProperty(AudioComponent component, uint32_t property, uint32_t* size, void* data);
