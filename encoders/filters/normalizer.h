// -N: two-pass peak normalisation. The first pass (scan) reads the whole
// upstream into a temporary file and finds the largest absolute sample; the
// second (readSamples) plays the file back scaled so that the peak lands at
// 255/256 of full scale. Float output, 64-bit when the upstream carries more
// than 32 bits or integers of more than 24, else 32-bit.
#pragma once

#include "encoders/filters/filter_base.h"

#include <cstdio>
#include <memory>
#include <vector>

class Normalizer : public FilterBase {
public:
    // The store defaults to a new unnamed temporary file ("vaxe.norm").
    explicit Normalizer(std::shared_ptr<ISource> upstream, std::shared_ptr<FILE> store = nullptr);

    // One step of the first pass: returns the frames read, 0 at the end (the
    // store is then rewound).
    size_t scan(size_t count);
    double peak() const { return m_peak; }

    uint64_t length() const override { return m_framesScanned; }
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_format; }
    uint64_t getPosition() override { return m_position; }
    // The second pass. A failed read of the store throws.
    size_t readSamples(void* buffer, size_t count) override;

    static constexpr double kTargetPeak = 0.99609375; // 255/256

private:
    double m_peak = 0;
    uint64_t m_framesScanned = 0;
    uint64_t m_position = 0;
    AudioStreamBasicDescription m_format;
    std::shared_ptr<FILE> m_store;
    std::vector<uint8_t> m_buffer;
    std::vector<uint8_t> m_scratch;
};
