// Sample representation changes with optional triangular dither.
#include "encoders/filters/quantizer.h"

#include "encoders/frontend/jobs/sample_convert.h"
#include "encoders/sources/stream_format.h"

#include <cmath>
#include <cstring>

// Converts samples to float or to integers held in the high bits of 32-bit words. The constructor
// picks one path from the input format and the wanted depth, and readSamples follows it for every
// block. Float input is scaled, clamped and rounded by quantizeOne, while integers losing depth go
// through requantize. Both draw dither from one generator whose state runs on across samples,
// channels and calls.
Quantizer::Quantizer(std::shared_ptr<ISource> upstream, uint32_t bits, bool noDither, bool isFloat)
    : FilterBase(std::move(upstream)), m_bits(bits), m_dither(!noDither && bits <= 18) {
    const AudioStreamBasicDescription& in = m_upstream->getSampleFormat();
    m_format = makeLPCMDescriptionEx(in.mSampleRate, in.mChannelsPerFrame, bits, 32,
                                     isFloat ? kAudioFormatFlagIsFloat : kAudioFormatFlagIsSignedInteger,
                                     kAudioFormatFlagIsAlignedHigh);
    if (isFloat)
        m_path = Path::ToFloat;
    else if (in.mFormatFlags & kAudioFormatFlagIsSignedInteger)
        m_path = bits >= in.mBitsPerChannel ? Path::PassThrough : Path::Requantize;
    else if (in.mBitsPerChannel == 16)
        m_path = Path::HalfFloat;
    else
        m_path = in.mBitsPerChannel > 32 ? Path::WideFloat : Path::NarrowFloat;
}

uint32_t Quantizer::nextRandom() {
    // Unsigned arithmetic wraps modulo 2^32, which keeps the overflow defined.
    m_random = m_random * 1103515245u + 24691u;
    return m_random;
}

template <typename T> int32_t Quantizer::quantizeOne(T sample) {
    const double scale = std::ldexp(1.0, int(m_bits) - 1);
    double v = double(sample) * scale;
    if (m_dither) {
        // Two uniform draws add up to triangular noise of up to one output step either way.
        double r1 = nextRandom() / 4294967296.0;
        double r2 = nextRandom() / 4294967296.0;
        v += (r1 - 0.5) + (r2 - 0.5);
    }
    // Clamping comes after the dither, which can push a value out of range. At 16 bits 1.0 scales
    // to 32768 and is held at 32767, while -1.0 fits as -32768.
    if (v > scale - 1) v = scale - 1;
    if (v < -scale) v = -scale;
    // Shifting as unsigned keeps the negative values' bit pattern defined.
    return static_cast<int32_t>(static_cast<uint32_t>(std::lrint(v)) << (32 - m_bits));
}

void Quantizer::floatToInteger(const float* in, int32_t* out, size_t count) {
    // Often in place: each value is copied out before its word is replaced.
    for (size_t i = 0; i < count; ++i) {
        float value;
        std::memcpy(&value, in + i, sizeof value);
        int32_t word = quantizeOne(value);
        std::memcpy(out + i, &word, sizeof word);
    }
}

void Quantizer::floatToInteger(const double* in, int32_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i)
        out[i] = quantizeOne(in[i]);
}

void Quantizer::requantize(int32_t* samples, size_t count) {
    // Worked at half scale so that rounding up cannot overflow.
    const int64_t step = int64_t(1) << (31 - m_bits);
    const int64_t mask = ~(step - 1);
    const int64_t top = (int64_t(1) << 30) - 1;
    const int64_t bottom = -(int64_t(1) << 30);
    for (size_t i = 0; i < count; ++i) {
        int64_t half = samples[i] >> 1;
        int64_t r;
        if (m_dither) {
            int64_t noise =
                int64_t(nextRandom() >> (m_bits + 1)) + int64_t(nextRandom() >> (m_bits + 1)) - step;
            r = (half + noise + step / 2) & mask;
            r = r > top ? top : r < bottom ? bottom : r;
        } else {
            r = (half + step / 2) & mask;
            // Without noise only the top can be passed: rounding may reach 2^30, which doubled
            // would not fit an int32_t.
            if (r > top) r = top;
        }
        samples[i] = static_cast<int32_t>(r * 2);
    }
}

size_t Quantizer::readSamples(void* buffer, size_t count) {
    const size_t channels = m_format.mChannelsPerFrame;
    switch (m_path) {
    case Path::ToFloat:
        return readSamplesAsFloat(m_upstream.get(), &m_scratch, static_cast<float*>(buffer), count);
    case Path::PassThrough:
        return m_upstream->readSamples(buffer, count);
    case Path::Requantize: {
        size_t n = m_upstream->readSamples(buffer, count);
        requantize(static_cast<int32_t*>(buffer), n * channels);
        return n;
    }
    case Path::HalfFloat:
    case Path::NarrowFloat: {
        size_t n = m_path == Path::HalfFloat
                       ? readSamplesAsFloat(m_upstream.get(), &m_scratch, static_cast<float*>(buffer), count)
                       : m_upstream->readSamples(buffer, count);
        // Input and output words are both four bytes, so the caller's buffer serves for both.
        floatToInteger(static_cast<const float*>(buffer), static_cast<int32_t*>(buffer), n * channels);
        return n;
    }
    case Path::WideFloat: {
        // Doubles take twice the room of the output words, so they are read into scratch memory
        // instead of the caller's buffer.
        size_t bytes = count * m_upstream->getSampleFormat().mBytesPerFrame;
        if (m_scratch.size() < bytes) m_scratch.resize(bytes);
        size_t n = m_upstream->readSamples(m_scratch.data(), count);
        floatToInteger(reinterpret_cast<const double*>(m_scratch.data()), static_cast<int32_t*>(buffer),
                       n * channels);
        return n;
    }
    }
    return 0;
}
