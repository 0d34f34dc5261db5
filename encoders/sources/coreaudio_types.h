// The stream-format records of the encoders. Every PCM and coded stream of the
// encoders is described by these plain records, in the field layout the codec
// back end and the CAF and MP4 containers use, so they can be copied to and
// from those formats unchanged.
#pragma once

#include <cstdint>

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
