// Sample-by-sample comparison of two decoded tracks: differences, lengths,
// leading and trailing silence, peaks, invalid float data, decoder problems
// and the shift between the tracks, with a second pass once a shift is
// found.
//
// Decoded audio comes as byte streams of interleaved 64-bit floats (full
// scale 1.0).
//
// Threads: everything runs on the calling (tool worker) thread, except the
// offset detection's pool; a decodeProblemLog may be written from a
// decoder's threads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/kv/stream.h"

namespace bitcompare {

struct audioFormat {
    uint32_t sampleRate = 0;
    uint32_t channelConfig = 0; // channel bit mask
    uint32_t channels = 0;
    bool operator==(const audioFormat&) const = default;
};

// "location" (required) and "subsong" (decimal, present when not 0).
using trackSpec = std::map<std::string, std::string>;

// What a decoder reported while one track was decoded: information 1,
// warning 2, error 3.
class decodeProblemLog {
public:
    void log(unsigned severity, std::string message);
    unsigned highestSeverity() const;
    bool hadProblems() const { return highestSeverity() > 1; }
    std::vector<std::pair<unsigned, std::string>> entries() const;

private:
    mutable std::mutex m_lock; // guards both members
    unsigned m_highest = 0;
    std::vector<std::pair<unsigned, std::string>> m_entries;
};

// The tool side of a comparison run. Operations keep this order.
class bitcompare_host {
public:
    struct opened {
        std::unique_ptr<KV::streamInSeekable> stream;
        audioFormat format;
    };

    virtual std::size_t pairCount() = 0;
    // Seconds; negative counts as 0.
    virtual double pairLength(std::size_t i) = 0;
    virtual void trackA(trackSpec& out, std::size_t i) = 0;
    virtual void trackB(trackSpec& out, std::size_t i) = 0;
    virtual void beginPair(std::size_t i) = 0;
    virtual void addComparedSeconds(double seconds) = 0;
    virtual void describeTrack(std::string& out, const trackSpec& track) = 0;
    virtual void reportOffset(std::size_t i, int32_t offset) = 0;
    // Opens a track for decoding; the decoder's messages go to problems.
    // Throws on failure (KV::user_abort on a cancel).
    virtual opened openTrack(const trackSpec& track, decodeProblemLog& problems) = 0;
    virtual void setProgress(double fraction) = 0;

    double threshold = 0.0; // a sample difference counts when strictly greater
    bool verbose = true;    // keep the details of identical pairs too
    bool detectOffset = true;
    int32_t offsetTolerance = 0;

protected:
    ~bitcompare_host() = default;
};

// The display text of a track: its location between double quotes, then
// " / index: " and the subsong when it is not 0.
std::string describeTrackSpec(const trackSpec& track);

struct pairProgress {
    double secondsBefore = 0; // of the pairs finished before
    double pairSeconds = 0;
    double totalSeconds = 0;
    double lastReported = -1;
    bitcompare_host* host = nullptr;
};

struct pairResult {
    int32_t code = 0;
    bool extraContainsSound = false;
    bool extraSilentOnly = false;
    int32_t offset = 0;
    bool offsetFound = false;
};

// Compares one pair; appends its text and the tracks with problems. Throws
// std::runtime_error when a track cannot be opened, KV::user_abort on a
// cancel (the calling thread's abort object).
pairResult bitcompare_pair(std::string& text, const trackSpec& track1, const trackSpec& track2,
                           pairProgress& progress, std::vector<trackSpec>& problemFiles);

// x with six decimals; for x > 0 also " (" and its level in dBFS with two
// decimals and a sign before positive values: 0.5 gives "0.500000 (-6.02 dBFS)".
std::string formatSampleValue(double x);
// "44100Hz 2 channels 0x3": the rate, the channel count and the channel mask
// when it is neither 1 nor 2.
std::string formatAudioFormat(const audioFormat& format);

} // namespace bitcompare
