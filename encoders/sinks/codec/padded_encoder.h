// The AAC encoder used unless --no-smart-padding is given: the input is
// surrounded by audio predicted from itself (a backward continuation before
// the first frame, a forward one after the last), the packets that carry
// only padding are dropped, and the gapless information hides the rest.
#pragma once

#include "encoders/sinks/codec/coreaudio_encoder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Order-32 linear predictor of one channel of interleaved samples (m frames,
// stride channels): coefficients a[1..32] of x̂[t] = −Σ a[j] x[t−j], after
// bandwidth expansion.
std::array<float, 32> linearPredictor(const float* samples, size_t frames, size_t stride);
// Appends q predicted frames of every channel after the m frames at samples
// (interleaved, channels wide) to out.
void predictForward(const float* samples, size_t frames, uint32_t channels, size_t count, float* out);

class CoreAudioPaddedEncoder : public CoreAudioEncoder {
public:
    // priming: the priming frames to leave in an AAC-LC stream, 0 to 2112.
    CoreAudioPaddedEncoder(const AudioConverterX& converter, uint32_t priming);
    GaplessInfo getGaplessInfo() const override;

protected:
    size_t readInput(void* buffer, size_t count) override;
    void writePacket(const void* data, size_t byteCount, uint32_t frameCount) override;

private:
    size_t available() const { return (m_writePos - m_readPos) / m_channels; }
    void ensureSpace(size_t frames);
    void appendSilence(size_t frames);
    void start();
    void end();
    size_t take(void* buffer, size_t count);

    std::vector<float> m_data;
    uint32_t m_channels;
    size_t m_readPos = 0;
    size_t m_writePos = 0;
    uint32_t m_priming;
    uint32_t m_packetFrames;
    bool m_started = false;
    bool m_draining = false;
    bool m_lowComplexity;
    uint64_t m_packetCounter = 0;
    std::vector<uint8_t> m_heldPacket;
    bool m_holding = false;
};
