// What the ALAC encoder and decoder share: the configuration record (the
// 24-byte magic cookie), the element layout per channel count, the adaptive
// predictor in both directions and the adaptive Golomb coding of residuals.
#pragma once

#include "encoders/alac/codec/alac_bits.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace alac {

enum : int32_t {
    kALAC_NoError = 0,
    kALAC_ParamError = -50,
    kALAC_MemFullError = -108,
};

enum ElementType : uint32_t {
    ID_SCE = 0,
    ID_CPE = 1,
    ID_CCE = 2,
    ID_LFE = 3,
    ID_DSE = 4,
    ID_PCE = 5,
    ID_FIL = 6,
    ID_END = 7
};

inline constexpr uint32_t kDefaultFrameLength = 4096;
inline constexpr uint32_t kMaxFrameLength = 65536;
inline constexpr uint32_t kMaxChannels = 8;
inline constexpr uint8_t kDefaultPb = 40;
inline constexpr uint8_t kDefaultMb = 10;
inline constexpr uint8_t kDefaultKb = 14;
inline constexpr uint16_t kDefaultMaxRun = 255;
inline constexpr uint32_t kDenShift = 9;
inline constexpr uint32_t kMixBits = 2;
inline constexpr size_t kConfigSize = 24;
inline constexpr size_t kChannelLayoutAtomSize = 24;

struct ALACSpecificConfig {
    uint32_t frameLength = kDefaultFrameLength;
    uint8_t compatibleVersion = 0;
    uint8_t bitDepth = 16;
    uint8_t pb = kDefaultPb;
    uint8_t mb = kDefaultMb;
    uint8_t kb = kDefaultKb;
    uint8_t numChannels = 2;
    uint16_t maxRun = kDefaultMaxRun;
    uint32_t maxFrameBytes = 0;
    uint32_t avgBitRate = 0;
    uint32_t sampleRate = 44100;
};

void writeConfig(const ALACSpecificConfig& config, uint8_t* out);
// Reads the record after optional 'frma' and 'alac' atom headers (12 bytes
// each). False when the bytes end early or a field is outside what the
// decoder handles: 1 to 8 channels, a depth of 16, 20, 24 or 32 bits, 1 to
// 65536 frames per packet, a Rice limit of 1 to 24 bits.
bool readConfig(const uint8_t* data, size_t size, ALACSpecificConfig* config);

// The elements carrying channelCount channels, in stream order: a single
// channel element for C (and LFE or a lone surround), pairs for the rest.
const std::vector<ElementType>& channelElements(uint32_t channelCount);

// The 24-byte 'chan' atom naming the layout of more than two channels.
void writeChannelLayoutAtom(uint32_t layoutTag, uint8_t* out);

// Bytes per sample of the interleaved buffers the codec reads and writes.
inline uint32_t bytesPerSample(uint32_t bitDepth) {
    return (bitDepth + 7) / 8;
}
int32_t readSample(const uint8_t* p, uint32_t bitDepth);
void writeSample(uint8_t* p, int32_t value, uint32_t bitDepth);

// Sign-extends the low bits of value.
inline int32_t wrapToBits(int64_t value, uint32_t bits) {
    const uint32_t shift = 32 - bits;
    return int32_t(uint32_t(uint64_t(value)) << shift) >> shift;
}

// Forward and inverse adaptive prediction. coefs (order of them) adapt in
// place; both directions adapt identically so the decoder follows the
// encoder.
void predict(const int32_t* in, int32_t* residual, size_t count, int16_t* coefs, uint32_t order,
             uint32_t chanBits, uint32_t denShift);
void unpredict(const int32_t* residual, int32_t* out, size_t count, int16_t* coefs, uint32_t order,
               uint32_t chanBits, uint32_t denShift);

struct GolombParams {
    uint32_t mb0;
    uint32_t pb;
    uint32_t kb;
    uint32_t maxBits; // bits of an escaped value
};

void encodeResiduals(const GolombParams& params, const int32_t* residual, size_t count, BitWriter* out);
// False on a damaged stream (run past count, bits past the end).
bool decodeResiduals(const GolombParams& params, BitBuffer* in, int32_t* residual, size_t count);

} // namespace alac
