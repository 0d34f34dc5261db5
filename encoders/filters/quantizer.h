// Changes how samples are represented, never the rate, channels or frame
// count: float to integer of a bit depth (dithered at 18 bits or fewer unless
// told not to), integer to a narrower integer, or anything to 32-bit float.
// Integer output stays in left-aligned 32-bit words.
#pragma once

#include "encoders/filters/filter_base.h"

#include <cstdint>
#include <vector>

class Quantizer : public FilterBase {
public:
    Quantizer(std::shared_ptr<ISource> upstream, uint32_t bits, bool noDither, bool isFloat);
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_format; }
    // buffer holds count × channels × 4 bytes.
    size_t readSamples(void* buffer, size_t count) override;

private:
    enum class Path { ToFloat, PassThrough, Requantize, HalfFloat, WideFloat, NarrowFloat };
    uint32_t nextRandom();
    void floatToInteger(const float* in, int32_t* out, size_t count);
    void floatToInteger(const double* in, int32_t* out, size_t count);
    template <typename T> int32_t quantizeOne(T value);
    void requantize(int32_t* samples, size_t count);

    AudioStreamBasicDescription m_format;
    uint32_t m_bits;
    bool m_dither;
    Path m_path;
    uint32_t m_random = 0;
    std::vector<uint8_t> m_scratch;
};
