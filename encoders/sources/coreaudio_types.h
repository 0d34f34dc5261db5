// The stream-format records of the encoders. Every PCM and coded stream of the
// encoders is described by these plain records, in the field layout the codec
// back end and the CAF and MP4 containers use, so they can be copied to and
// from those formats unchanged.
#pragma once

#include <cstdint>
#include <vector>

struct AudioStreamBasicDescription {
    double mSampleRate = 0;
    uint32_t mFormatID = 0;
    uint32_t mFormatFlags = 0;
    uint32_t mBytesPerPacket = 0;
    uint32_t mFramesPerPacket = 0;
    uint32_t mBytesPerFrame = 0;
    uint32_t mChannelsPerFrame = 0;
    uint32_t mBitsPerChannel = 0;
    uint32_t mReserved = 0;
};

// Gapless information handed from the encoder to the sink.
struct AudioFilePacketTableInfo {
    int64_t mNumberValidFrames = 0;
    int32_t mPrimingFrames = 0;
    int32_t mRemainderFrames = 0;
};

// Label n stands for bit n - 1 of the WAVE channel mask.
using AudioChannelLabel = uint32_t;

enum : uint32_t {
    kAudioFormatLinearPCM = 0x6C70636D, // 'lpcm'
    kAudioFormatFlagIsFloat = 1u << 0,
    kAudioFormatFlagIsBigEndian = 1u << 1,
    kAudioFormatFlagIsSignedInteger = 1u << 2,
    kAudioFormatFlagIsPacked = 1u << 3,
    kAudioFormatFlagIsAlignedHigh = 1u << 4,
};

enum : uint32_t {
    kAudioFormatMPEG4AAC = 0x61616320,       // 'aac '
    kAudioFormatMPEG4AAC_HE = 0x61616368,    // 'aach'
    kAudioFormatMPEG4AAC_HE_V2 = 0x61616370, // 'aacp'
};

// One channel of a layout given by explicit descriptions.
struct AudioChannelDescription {
    AudioChannelLabel mChannelLabel = 0;
    uint32_t mChannelFlags = 0;
    float mCoordinates[3] = {0, 0, 0};
};

// A channel layout as the codec back end and the CAF and MP4 containers carry
// it: a tag, a bitmap (tag kAudioChannelLayoutTag_UseChannelBitmap) or
// explicit descriptions (tag kAudioChannelLayoutTag_UseChannelDescriptions).
// The stored record ends with its descriptions; here they are a vector, and
// mNumberChannelDescriptions is kept equal to its size by the code that reads
// the record.
struct AudioChannelLayout {
    uint32_t mChannelLayoutTag = 0;
    uint32_t mChannelBitmap = 0;
    uint32_t mNumberChannelDescriptions = 0;
    std::vector<AudioChannelDescription> mChannelDescriptions;
};

enum : uint32_t {
    kAudioChannelLayoutTag_UseChannelDescriptions = 0,
    kAudioChannelLayoutTag_UseChannelBitmap = 0x10000,
    kAudioChannelLayoutTag_AAC_6_1 = 0x8E0007,
    kAudioChannelLayoutTag_AAC_7_1 = 0x7F0008,
    kAudioChannelLayoutTag_AAC_7_1_B = 0xB70008,
};
