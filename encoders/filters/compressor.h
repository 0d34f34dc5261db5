// --drc: a feed-forward compressor. Levels above the threshold are reduced
// by the ratio with a soft knee; the peak detector looks ahead by the attack
// time (a running maximum over the next frames), and the reduction in dB is
// smoothed with the attack and release times. Optionally writes the gain of
// every frame as a mono 32-bit float WAV. 32-bit float output.
#pragma once

#include "encoders/filters/filter_base.h"
#include "encoders/filters/sample_fifo.h"

#include <cstdio>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

class WaveSink;

class Compressor : public FilterBase {
public:
    // threshold and knee width in dB, attack and release in ms.
    Compressor(std::shared_ptr<ISource> upstream, double threshold, double ratio, double kneeWidth,
               double attack, double release, std::shared_ptr<FILE> gainLog);
    ~Compressor() override;
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_format; }
    size_t readSamples(void* buffer, size_t count) override;

    // The look-ahead in frames.
    size_t lookAhead() const;
    // The reduction in dB for a level in dB, before smoothing.
    double reduction(double level) const;

private:
    float framePeak(const float* frame) const;

    double m_threshold;
    double m_slope;
    double m_attack;
    double m_release;
    double m_kneeStart;
    double m_kneeEnd;
    double m_kneeCoefficient;
    double m_y1;
    double m_y;
    bool m_ended = false;
    uint64_t m_position = 0;
    SampleFifo<float> m_fifo;
    std::deque<std::pair<uint64_t, float>> m_peaks;
    AudioStreamBasicDescription m_format;
    std::shared_ptr<FILE> m_logFile;
    std::unique_ptr<WaveSink> m_log;
    bool m_logFinished = false;
    std::vector<float> m_gains;
    std::vector<uint8_t> m_scratch;
};
