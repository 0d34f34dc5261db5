// Sine tones as 32-bit float frames, one frequency per channel.
#pragma once

#include "encoders/sources/source.h"
#include "encoders/sources/stream_format.h"

#include <algorithm>
#include <cmath>
#include <vector>

class ToneSource : public ISource {
public:
    // Members are initialised in the order they are declared, so m_frequencies must stay ahead of
    // m_format, which takes its channel count from the member and not from the moved-from
    // parameter.
    ToneSource(size_t frames, std::vector<double> frequencies, double rate = 44100)
        : m_frames(frames), m_frequencies(std::move(frequencies)), m_rate(rate),
          m_format(makeLPCMDescription(rate, uint32_t(m_frequencies.size()), 32, kAudioFormatFlagIsFloat)) {}
    uint64_t length() const override { return m_frames; }
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_format; }
    const ChannelLayout* getChannels() const override { return nullptr; }
    uint64_t getPosition() override { return m_position; }
    size_t readSamples(void* buffer, size_t count) override {
        // The position advances only by what was delivered, so the subtraction cannot wrap, and a
        // read at the end returns 0.
        size_t n = std::min<size_t>(count, m_frames - m_position);
        auto* out = static_cast<float*>(buffer);
        for (size_t i = 0; i < n; ++i)
            for (double frequency : m_frequencies)
                *out++ = float(value(m_position + i, frequency));
        m_position += n;
        return n;
    }
    // Half-scale sine at frame of the tone's frequency.
    double value(uint64_t frame, double frequency) const {
        // The phase comes from the absolute frame, so block sizes do not alter the signal. At 441
        // Hz and a rate of 44100, frame 25 is a quarter period and gives 0.5.
        return 0.5 * std::sin(2 * M_PI * frequency * double(frame) / m_rate);
    }

private:
    size_t m_frames;
    std::vector<double> m_frequencies;
    double m_rate;
    uint64_t m_position = 0;
    AudioStreamBasicDescription m_format;
};
