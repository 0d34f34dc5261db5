// Ogg files of the Ogg reader tests, made by the codecs' own tools, and the
// helpers that read an Ogg source or a decoder's output as samples.
#pragma once

#include "encoders/sources/ogg/ogg_source.h"
#include "test_files.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Recomputes the checksum of the page at offset after a test changed it.
inline void fixPageChecksum(std::vector<uint8_t>& bytes, size_t offset) {
    uint8_t* header = bytes.data() + offset;
    const size_t headerLength = 27 + header[26];
    long bodyLength = 0;
    for (size_t i = 0; i < header[26]; ++i)
        bodyLength += header[27 + i];
    ogg_page page{header, long(headerLength), header + headerLength, bodyLength};
    ogg_page_checksum_set(&page);
}

// Every chain of the file at path, scanned.
inline std::shared_ptr<OggChainList> scanOgg(const std::shared_ptr<IInputStream>& stream) {
    auto chains = std::make_shared<OggChainList>();
    OggSource::scanChains(*stream, chains.get());
    return chains;
}

// The source of one chain of a file.
inline std::unique_ptr<OggSource> openChain(const std::string& path, size_t chain = 0) {
    auto stream = fileStream(path);
    auto chains = scanOgg(stream);
    return std::make_unique<OggSource>(stream, chains, chain);
}

inline std::vector<float> floatsOf(const std::vector<uint8_t>& bytes) {
    std::vector<float> samples(bytes.size() / 4);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

// Little-endian 16-bit samples scaled to -1..1.
inline std::vector<float> s16Of(const std::vector<uint8_t>& bytes) {
    std::vector<float> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(int16_t(le16(bytes, 2 * i))) / 32768.0f;
    return samples;
}

// The largest difference between two runs of samples of equal length.
inline double maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double worst = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::fabs(double(a[i]) - double(b[i])));
    return worst;
}

// A shell command that writes name: channels channels of 16-bit sine, channel
// k (from 0) at 100 + 40 * k Hz (low enough for an LFE channel to keep it),
// so that each decoded channel tells where it came from.
inline std::string taggedChannelsCommand(int channels, int rate, const std::string& name) {
    std::string command, inputs;
    for (int k = 0; k < channels; ++k) {
        const std::string file = "ch" + std::to_string(k) + ".wav";
        command += "sox -n -r " + std::to_string(rate) + " -b 16 -c 1 " + file + " synth 0.5 sine " +
                   std::to_string(100 + 40 * k) + " vol 0.3 && ";
        inputs += " " + file;
    }
    return command + "sox -M" + inputs + " " + name;
}

// For each channel of interleaved float frames, the k whose tone
// (taggedChannelsCommand) is strongest in it.
inline std::vector<int> channelTones(const std::vector<float>& samples, int channels, double rate) {
    std::vector<int> tones;
    const size_t frames = samples.size() / size_t(channels);
    for (int c = 0; c < channels; ++c) {
        int best = -1;
        double bestPower = 0;
        for (int k = 0; k < channels; ++k) {
            const double w = 2 * M_PI * (100 + 40 * k) / rate;
            double re = 0, im = 0;
            for (size_t i = 0; i < frames; ++i) {
                re += samples[i * size_t(channels) + size_t(c)] * std::cos(w * double(i));
                im += samples[i * size_t(channels) + size_t(c)] * std::sin(w * double(i));
            }
            if (re * re + im * im > bestPower) bestPower = re * re + im * im, best = k;
        }
        tones.push_back(best);
    }
    return tones;
}

// Whether every decoded channel of source carries the tone of the input
// channel at its own position (taggedChannelsCommand).
inline void expectChannelsInInputOrder(ISource& source, int channels) {
    std::vector<int> inOrder(static_cast<size_t>(channels), 0);
    for (int k = 0; k < channels; ++k)
        inOrder[size_t(k)] = k;
    EXPECT_EQ(channelTones(floatsOf(readAllBytes(source)), channels, source.getSampleFormat().mSampleRate),
              inOrder);
}
