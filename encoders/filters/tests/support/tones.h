// Test signals made by sox, and measurements of level and phase.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

// Mono 32-bit float samples of `sox -n ... synth <seconds> <effect>`.
inline std::vector<float> soxSynth(double rate, double seconds, const std::string& effect) {
    // The path is the same for each call in a process, so calls must not overlap.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("encoders_tone_" + std::to_string(::getpid()) + ".f32"))
            .string();
    // Raw output has no header, so the file size divided by four is the number of samples.
    const std::string command = "sox -n -r " + std::to_string(int(rate)) +
                                " -c 1 -b 32 -e floating-point -t raw " + path + " synth " +
                                std::to_string(seconds) + " " + effect + " 2>&1";
    std::vector<float> samples;
    // A failed command gives an empty vector, so callers should check the size first.
    if (std::system(command.c_str()) != 0) return samples;
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    samples.resize(size_t(in.tellg()) / sizeof(float));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
    std::filesystem::remove(path);
    return samples;
}

// One channel of interleaved frames.
inline std::vector<float> channelOf(const std::vector<float>& frames, size_t channels, size_t channel) {
    std::vector<float> out;
    for (size_t i = channel; i < frames.size(); i += channels)
        out.push_back(frames[i]);
    return out;
}

// Amplitude and phase (radians) of a sine of frequency f in x[from, to).
struct SineFit {
    double amplitude;
    double phase;
};
inline SineFit fitSine(const std::vector<float>& x, double f, double rate, size_t from, size_t to) {
    double s = 0, c = 0;
    for (size_t i = from; i < to; ++i) {
        // The angle counts from sample 0, not from the start of the range, so phases fitted to two
        // aligned signals can be compared.
        const double w = 2 * std::numbers::pi * f * double(i) / rate;
        s += x[i] * std::sin(w);
        c += x[i] * std::cos(w);
    }
    const double n = double(to - from);
    // For A * sin(w + p) over many cycles, s nears n * A * cos(p) / 2 and c nears n * A * sin(p) /
    // 2. The hypotenuse times 2 / n then gives A, and atan2(c, s) gives p.
    return {2 * std::hypot(s, c) / n, std::atan2(c, s)};
}

inline double rms(const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    // The range must not be empty, because its length is the divisor.
    return std::sqrt(sum / double(to - from));
}
