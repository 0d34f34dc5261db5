// The configuration record, element layouts, adaptive predictor and residual
// coding shared by the ALAC encoder and decoder.
#include "encoders/alac/codec/alac_format.h"

#include <algorithm>
#include <cstring>

namespace alac {
namespace {

// Two shared cores keep encoder and decoder in step. predict and unpredict both call prediction
// and adapt, so their coefficients change alike, and encodeResiduals and decodeResiduals both run
// through walkResiduals, so the running mean does too. Encoding goes from readSample through
// predict to encodeResiduals, and decoding goes back through decodeResiduals and unpredict to
// writeSample. Besides the constant tables nothing lives between calls: the coefficients belong to
// the caller and the mean restarts from params.mb0. A change to a shared core changes the stream
// format in both directions.
void putBE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

uint32_t getBE32(const uint8_t* p) {
    // The casts come before the shifts because a byte of 0x80 or more shifted by 24 as a plain int
    // would reach the sign bit.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

int32_t signOf(int32_t v) {
    return (v > 0) - (v < 0);
}

// Leading zero bits of a 32-bit value; 32 for zero.
uint32_t leadingZeros(uint32_t v) {
    // __builtin_clz is undefined for zero, and runParameter does pass zero, as the mean is reset
    // to 0 after each run.
    return v ? uint32_t(__builtin_clz(v)) : 32;
}

// floor(log2(v + 3)), the Golomb parameter for a mean of v.
uint32_t lg3a(uint32_t v) {
    // The 3 keeps the result at 1 or more: v = 0 gives 1, v = 5 gives 3.
    return 31 - leadingZeros(v + 3);
}

// The running mean is fixed point with nine fraction bits, so kQb stands for a mean of 1.
constexpr uint32_t kQbShift = 9;
constexpr uint32_t kQb = 1u << kQbShift;
constexpr uint32_t kMmulShift = 2;
// Works out to 6, which makes kMoff 16.
constexpr uint32_t kMdenShift = kQbShift - kMmulShift - 1;
constexpr uint32_t kMoff = 1u << (kMdenShift - 2);
constexpr uint32_t kBitOff = 24;
// Nine ones are an escape with no closing zero, so an ordinary code has at most eight ones.
constexpr uint32_t kMaxPrefix = 9;
constexpr uint32_t kRunEscapeBits = 16;
constexpr uint32_t kMaxRunLength = 65535;
constexpr uint32_t kMeanClamp = 0xffff;

// Runs of zeros are coded when the running mean has fallen this low.
bool zeroRunMode(uint32_t mb) {
    // True for mb below 128, a mean under a quarter. This bound also keeps leadingZeros(mb) at 25
    // or more, so runParameter cannot wrap below zero.
    return (mb << kMmulShift) < kQb;
}

uint32_t runParameter(uint32_t mb) {
    // The lower the mean, the longer the expected run and the larger the parameter: mb = 0 gives
    // 32 - 24 + 0 = 8, mb = 127 gives 25 - 24 + 2 = 3.
    return leadingZeros(mb) - kBitOff + ((mb + kMoff) >> kMdenShift);
}

// A value as q ones, a zero and k bits of remainder (k - 1 when the remainder
// is 0); from kMaxPrefix ones on, the value follows in escapeBits bits.
void writeCode(BitWriter* out, uint32_t value, uint32_t m, uint32_t k, uint32_t escapeBits) {
    // m is normally 2^k - 1, not 2^k, which frees a bit pattern for the short zero remainder. With
    // k = 3 and m = 7, value 17 has q = 2 and r = 3 and is written as 110, then 100 (r + 1).
    const uint32_t q = value / m;
    const uint32_t r = value % m;
    if (q >= kMaxPrefix) {
        out->write((1u << kMaxPrefix) - 1, kMaxPrefix);
        out->write(value, escapeBits);
        return;
    }
    out->write(((1u << q) - 1) << 1, q + 1);
    // With k = 1 the divisor is 1, so the remainder is zero and the ones alone carry the value.
    if (k == 1) return;
    if (r == 0)
        out->write(0, k - 1);
    else
        out->write(r + 1, k);
}

uint32_t readCode(BitBuffer* in, uint32_t m, uint32_t k, uint32_t escapeBits) {
    uint32_t prefix = 0;
    // Stops at the first zero, at nine ones, or at the end of the data, so damaged input cannot
    // keep it looping.
    while (prefix < kMaxPrefix && BitBufferPeek(in, 1) == 1 && !in->overrun) {
        BitBufferAdvance(in, 1);
        ++prefix;
        if (in->bitIndex >= in->bitSize) break;
    }
    if (prefix >= kMaxPrefix) return BitBufferRead(in, escapeBits);
    BitBufferAdvance(in, 1);
    if (k == 1) return prefix;
    // Peeks k bits before knowing whether the remainder took k or k - 1. For 110 100 with k = 3
    // the prefix is 2 and v is 4, so the result is 2 * 7 + 3 = 17.
    const uint32_t v = BitBufferPeek(in, k);
    uint32_t result = prefix * m;
    if (v >= 2) {
        result += v - 1;
        BitBufferAdvance(in, k);
    } else {
        // v of 0 or 1 means k - 1 zero bits, a zero remainder. The last bit peeked belongs to the
        // next code and must stay unread.
        BitBufferAdvance(in, k - 1);
    }
    return result;
}

// Row n - 1 serves n channels, and the channels of its elements (one per ID_SCE, two per ID_CPE)
// add up to n.
const std::vector<ElementType> kElements[kMaxChannels] = {
    {ID_SCE},
    {ID_CPE},
    {ID_SCE, ID_CPE},
    {ID_SCE, ID_CPE, ID_SCE},
    {ID_SCE, ID_CPE, ID_CPE},
    {ID_SCE, ID_CPE, ID_CPE, ID_SCE},
    {ID_SCE, ID_CPE, ID_CPE, ID_SCE, ID_SCE},
    {ID_SCE, ID_CPE, ID_CPE, ID_CPE, ID_SCE},
};

} // namespace

void writeConfig(const ALACSpecificConfig& config, uint8_t* out) {
    putBE32(out, config.frameLength);
    out[4] = config.compatibleVersion;
    out[5] = config.bitDepth;
    out[6] = config.pb;
    out[7] = config.mb;
    out[8] = config.kb;
    out[9] = config.numChannels;
    out[10] = uint8_t(config.maxRun >> 8);
    out[11] = uint8_t(config.maxRun);
    putBE32(out + 12, config.maxFrameBytes);
    putBE32(out + 16, config.avgBitRate);
    putBE32(out + 20, config.sampleRate);
}

bool readConfig(const uint8_t* data, size_t size, ALACSpecificConfig* config) {
    size_t at = 0;
    // A valid bare record cannot be mistaken for a header: its byte 5 is the depth, and the 'r' of
    // "frma" (114) or the 'l' of "alac" (108) is no accepted depth.
    if (size >= at + 12 && std::memcmp(data + at + 4, "frma", 4) == 0) at += 12;
    if (size >= at + 12 && std::memcmp(data + at + 4, "alac", 4) == 0) at += 12;
    if (size < at + kConfigSize) return false;
    const uint8_t* p = data + at;
    // Filled as a local copy so that *config keeps its old contents when a check fails.
    ALACSpecificConfig c;
    c.frameLength = getBE32(p);
    c.compatibleVersion = p[4];
    c.bitDepth = p[5];
    c.pb = p[6];
    c.mb = p[7];
    c.kb = p[8];
    c.numChannels = p[9];
    c.maxRun = uint16_t(p[10] << 8 | p[11]);
    c.maxFrameBytes = getBE32(p + 12);
    c.avgBitRate = getBE32(p + 16);
    c.sampleRate = getBE32(p + 20);
    if (c.numChannels < 1 || c.numChannels > kMaxChannels) return false;
    if (c.bitDepth != 16 && c.bitDepth != 20 && c.bitDepth != 24 && c.bitDepth != 32) return false;
    if (c.frameLength < 1 || c.frameLength > kMaxFrameLength) return false;
    // A limit of 0 would make the divisor m zero and let k - 1 wrap in readCode.
    if (c.kb < 1 || c.kb > 24) return false;
    *config = c;
    return true;
}

const std::vector<ElementType>& channelElements(uint32_t channelCount) {
    // channelCount must be 1 to 8. It is not checked here, and 0 would wrap to a huge index.
    return kElements[channelCount - 1];
}

void writeChannelLayoutAtom(uint32_t layoutTag, uint8_t* out) {
    putBE32(out, uint32_t(kChannelLayoutAtomSize));
    std::memcpy(out + 4, "chan", 4);
    putBE32(out + 8, 0);
    putBE32(out + 12, layoutTag);
    putBE32(out + 16, 0);
    putBE32(out + 20, 0);
}

int32_t readSample(const uint8_t* p, uint32_t bitDepth) {
    switch (bitDepth) {
    case 16:
        return int16_t(uint16_t(p[0] | p[1] << 8));
    case 20:
        // Moves the sample to the top of the word, then shifts back arithmetically, which extends
        // the sign and drops the four unused low bits. Bytes 00 00 80 give -524288.
        return int32_t(uint32_t(p[0] | p[1] << 8 | p[2] << 16) << 8) >> 12;
    case 24:
        return int32_t(uint32_t(p[0] | p[1] << 8 | p[2] << 16) << 8) >> 8;
    default:
        return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    }
}

void writeSample(uint8_t* p, int32_t value, uint32_t bitDepth) {
    // 20-bit samples sit in the high bits of their three bytes.
    const uint32_t v = bitDepth == 20 ? uint32_t(value) << 4 : uint32_t(value);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    if (bitDepth == 16) return;
    p[2] = uint8_t(v >> 16);
    if (bitDepth == 32) p[3] = uint8_t(v >> 24);
}

namespace {

// The shared step of both directions at sample j (order + 1 samples of
// history in out): the prediction, then the coefficient adaptation driven by
// the residual's sign.
int32_t prediction(const int32_t* history, int32_t top, const int16_t* coefs, uint32_t order,
                   uint32_t denShift) {
    int64_t sum = 0;
    for (uint32_t k = 0; k < order; ++k)
        sum += int64_t(coefs[k]) * (int64_t(history[-int64_t(k)]) - top);
    // Adds half a unit before the shift, so the result is rounded. With denShift 9 a coefficient
    // of 512 means 1.0: a difference of 10 gives (5120 + 256) >> 9 = 10.
    const int32_t rounded = int32_t(uint32_t(uint64_t(sum) + (1u << (denShift - 1))));
    return rounded >> denShift;
}

void adapt(const int32_t* history, int32_t top, int16_t* coefs, uint32_t order, uint32_t denShift,
           int32_t residual) {
    int64_t remaining = residual;
    const int32_t sg = signOf(residual);
    if (sg == 0) return;
    // Runs from the oldest sample to the newest and stops once the residual is used up. With order
    // 4, denShift 9, residual 3 and differences of 1024, the steps leave 1, then -3, so the two
    // newest coefficients stay as they are.
    for (int32_t k = int32_t(order) - 1; k >= 0; --k) {
        const int64_t dd = int64_t(top) - history[-k];
        const int32_t sgn = sg > 0 ? (dd > 0) - (dd < 0) : (dd < 0) - (dd > 0);
        coefs[k] = int16_t(coefs[k] - sgn);
        // The shift rounds towards minus infinity, so a small difference still counts when the
        // residual is negative but not when it is positive. Both directions depend on exactly this
        // rounding.
        remaining -= int64_t(int32_t(order) - k) * ((int64_t(sgn) * dd) >> denShift);
        if (sg > 0 ? remaining <= 0 : remaining >= 0) break;
    }
}

} // namespace

void predict(const int32_t* in, int32_t* residual, size_t count, int16_t* coefs, uint32_t order,
             uint32_t chanBits, uint32_t denShift) {
    if (count == 0) return;
    residual[0] = in[0];
    if (order == 0) {
        std::copy(in + 1, in + count, residual + 1);
        return;
    }
    // The first samples lack the order + 1 predecessors that prediction needs, so they are coded
    // as differences from their neighbour.
    const size_t warmUp = std::min<size_t>(order, count - 1);
    for (size_t j = 1; j <= warmUp; ++j)
        residual[j] = wrapToBits(int64_t(in[j]) - in[j - 1], chanBits);
    for (size_t j = order + 1; j < count; ++j) {
        const int32_t* history = in + j - 1;
        const int32_t top = in[j - order - 1];
        const int32_t predicted = prediction(history, top, coefs, order, denShift);
        // Wrapping loses nothing while samples fit chanBits, as unpredict wraps its sum too. At 16
        // bits, 32767 after a prediction of -32768 gives 65535, stored as -1, and -32768 - 1 wraps
        // back to 32767.
        residual[j] = wrapToBits(int64_t(in[j]) - top - predicted, chanBits);
        adapt(history, top, coefs, order, denShift, residual[j]);
    }
}

void unpredict(const int32_t* residual, int32_t* out, size_t count, int16_t* coefs, uint32_t order,
               uint32_t chanBits, uint32_t denShift) {
    if (count == 0) return;
    out[0] = residual[0];
    if (order == 0) {
        std::copy(residual + 1, residual + count, out + 1);
        return;
    }
    if (order == 31) {
        for (size_t j = 1; j < count; ++j)
            out[j] = wrapToBits(int64_t(residual[j]) + out[j - 1], chanBits);
        return;
    }
    const size_t warmUp = std::min<size_t>(order, count - 1);
    for (size_t j = 1; j <= warmUp; ++j)
        out[j] = wrapToBits(int64_t(residual[j]) + out[j - 1], chanBits);
    for (size_t j = order + 1; j < count; ++j) {
        const int32_t* history = out + j - 1;
        const int32_t top = out[j - order - 1];
        const int32_t predicted = prediction(history, top, coefs, order, denShift);
        out[j] = wrapToBits(int64_t(residual[j]) + top + predicted, chanBits);
        // Reads residual[j] after out[j] is written, so the two buffers must not overlap.
        adapt(history, top, coefs, order, denShift, residual[j]);
    }
}

namespace {

// The adaptive state both directions walk through: the Golomb parameter from
// the running mean of the folded values, and a run of zeros whenever the mean
// has fallen low. value and run code one value or run at position c and
// report it; false from either ends the walk.
template <typename ValueStep, typename RunStep>
bool walkResiduals(const GolombParams& params, size_t count, ValueStep value, RunStep run) {
    const uint32_t wb = (1u << params.kb) - 1;
    uint32_t mb = params.mb0;
    uint32_t zmode = 0;
    size_t c = 0;
    while (c < count) {
        const uint32_t k = std::min(lg3a(mb >> kQbShift), params.kb);
        uint32_t code = 0;
        if (!value(c, (1u << k) - 1, k, zmode, &code)) return false;
        ++c;
        // Moves the mean towards the folded value by pb / 512. With pb = 40 and mb = 0, a folded
        // value of 100 gives mb = 4000, a mean of 7, and the next k is 3.
        mb = params.pb * (code + zmode) + mb - ((params.pb * mb) >> kQbShift);
        if (code > kMeanClamp) mb = kMeanClamp;
        zmode = 0;
        // A run code follows whenever the mean is low, even for a run of length zero, but not
        // after the last value.
        if (zeroRunMode(mb) && c < count) {
            const uint32_t rk = runParameter(mb);
            uint32_t length = 0;
            if (!run(c, ((1u << rk) - 1) & wb, rk, &length)) return false;
            c += length;
            // After a run the next value is known not to be zero, unless the
            // run stopped at its longest.
            zmode = length < kMaxRunLength ? 1 : 0;
            // The value after a run is therefore coded with k = 1.
            mb = 0;
        }
    }
    return true;
}

} // namespace

void encodeResiduals(const GolombParams& params, const int32_t* residual, size_t count, BitWriter* out) {
    walkResiduals(
        params, count,
        [&](size_t c, uint32_t m, uint32_t k, uint32_t zmode, uint32_t* code) {
            const int32_t x = residual[c];
            // Interleaves the signs: 0, -1, 1, -2 become 0, 1, 2, 3. The 64-bit step keeps the
            // most negative value from overflowing.
            const uint32_t folded = x >= 0 ? uint32_t(x) << 1 : ((uint32_t(-(int64_t(x) + 1))) << 1) | 1;
            *code = folded - zmode;
            writeCode(out, *code, m, k, params.maxBits);
            return true;
        },
        [&](size_t c, uint32_t m, uint32_t k, uint32_t* length) {
            uint32_t zeros = 0;
            // The cap keeps the length within its 16 escape bits. A longer run goes on after an
            // ordinary value code with no offset.
            while (c + zeros < count && zeros < kMaxRunLength && residual[c + zeros] == 0)
                ++zeros;
            writeCode(out, zeros, m, k, kRunEscapeBits);
            *length = zeros;
            return true;
        });
}

bool decodeResiduals(const GolombParams& params, BitBuffer* in, int32_t* residual, size_t count) {
    const bool complete = walkResiduals(
        params, count,
        [&](size_t c, uint32_t m, uint32_t k, uint32_t zmode, uint32_t* code) {
            *code = readCode(in, m, k, params.maxBits);
            const uint32_t folded = *code + zmode;
            // Undoes the folding: 3 gives -2, 4 gives 2. Done in 64 bits because folded + 1 can
            // exceed 32.
            const int64_t magnitude = (int64_t(folded) + 1) >> 1;
            residual[c] = int32_t(uint32_t(uint64_t(folded & 1 ? -magnitude : magnitude)));
            return !in->overrun;
        },
        [&](size_t c, uint32_t m, uint32_t k, uint32_t* length) {
            *length = readCode(in, m, k, kRunEscapeBits);
            // Must come before the fill, which would otherwise write past the buffer. c is below
            // count here, so the subtraction cannot wrap.
            if (*length > count - c) return false;
            std::fill(residual + c, residual + c + *length, 0);
            return !in->overrun;
        });
    // With a count of 0 the walk reads nothing, and this still reports an overrun left by earlier
    // reads.
    return complete && !in->overrun;
}

} // namespace alac
