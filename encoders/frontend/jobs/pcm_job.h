// The jobs that do not encode: -D writes the chain's samples as WAV to a file
// or standard output, --peak measures the largest sample and prints it.
#pragma once

#include "encoders/frontend/run_main.h"
#include "encoders/sinks/sink.h"

#include <cstdio>
#include <memory>
#include <string>

// "-" is standard input ("r" modes) or standard output, never closed by the
// last owner; any other path is opened with platform::openFile.
std::shared_ptr<FILE> openOutputStream(const std::string& path, const char* mode);

// Keeps the largest absolute sample of the blocks it is given.
class PeakSink : public ISink {
public:
    explicit PeakSink(const AudioStreamBasicDescription& format);
    void writeSamples(void* data, size_t byteCount, size_t frameCount) override;
    // Largest absolute sample relative to full scale.
    double peak() const { return m_peak / m_fullScale; }

private:
    AudioStreamBasicDescription m_format;
    double m_peak = 0.0;
    double m_fullScale;
};

// Reads the chain's last stage to its end (or to an interruption) into the
// job's sink. An error while reading or writing still finishes the output
// and then reaches the caller.
void runPcmJob(Chain& chain, const std::string& outputName, Options& opts);

// -N: appends a Normalizer to the chain and runs its first pass over the
// whole input, with its own progress line; returns the peak.
double scanNormalizePeak(Chain& chain, Options& opts);
