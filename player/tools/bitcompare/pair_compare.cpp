// The block comparison of two decoded tracks and the classification of a
// pair.
#include "player/tools/bitcompare/pair_compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/zcl/format.h"
#include "player/tools/bitcompare/offset_detector.h"

namespace bitcompare {

// Compares two decoded tracks sample by sample and turns the findings into report text and a
// result code. Both tracks are opened first, then one pass measures differences, peaks, silence at
// the ends and lengths while it feeds blocks to the offset vote. From the offset and the lengths
// that pass derives how many frames to drop at each end. If a nonzero offset was found and the
// tracks still overlap, a second pass runs over trimmed views of the same streams, and its outcome
// decides the code. Decoder messages gather in one log per track, shared by both passes.
void decodeProblemLog::log(unsigned severity, std::string message) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_highest = std::max(m_highest, severity);
    m_entries.emplace_back(severity, std::move(message));
}

unsigned decodeProblemLog::highestSeverity() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_highest;
}

// Returns a copy made under the lock, so the caller can walk the list while a decoder goes on
// logging.
std::vector<std::pair<unsigned, std::string>> decodeProblemLog::entries() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_entries;
}

// Index 0 is treated like a missing one and left out. Location a.flac with subsong 3 gives
// "a.flac" / index: 3, and a spec without a location gives an empty pair of quotes.
std::string describeTrackSpec(const trackSpec& track) {
    const auto location = track.find("location");
    std::string out = "\"" + (location != track.end() ? location->second : std::string()) + "\"";
    const auto subsong = track.find("subsong");
    if (subsong != track.end() && subsong->second != "0") out += " / index: " + subsong->second;
    return out;
}

// Takes 1.0 as full scale: 0.5 becomes 0.500000 (-6.02 dBFS). Zero gets no decibel part, since its
// logarithm is not finite.
std::string formatSampleValue(double x) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6f", x);
    std::string out = buffer;
    if (x > 0) {
        std::snprintf(buffer, sizeof buffer, "%+.2f", 20 * std::log10(x));
        out += std::string(" (") + buffer + " dB" + "FS)";
    }
    return out;
}

// Parts that are zero are skipped, and a channelConfig of 1 or 2 adds nothing. 48000, 6 channels
// and 0x3f give "48000Hz 6 channels 0x3f".
std::string formatAudioFormat(const audioFormat& format) {
    std::string out;
    if (format.sampleRate != 0) out = std::to_string(format.sampleRate) + "Hz";
    if (format.channels != 0) {
        if (!out.empty()) out += ' ';
        out += std::to_string(format.channels) + " channels";
    }
    if (format.channelConfig != 1 && format.channelConfig != 2) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", format.channelConfig);
        out += std::string(" ") + hex;
    }
    return out;
}

namespace {

// Absolute peak above which a track's data counts as invalid; on the scale where 1.0 is 0 dBFS
// this is about +34 dBFS. A peak of exactly 50 still passes.
constexpr double kInvalidFloatLimit = 50.0;

// A window of an open stream: starts `skip` bytes in and ends after `length`
// bytes, so the second pass leaves the dropped frames out.
class streamView final : public KV::streamInSeekable {
public:
    streamView(KV::streamInSeekable& inner, uint64_t skip, uint64_t length)
        : m_inner(inner), m_skip(skip), m_length(length) {
        // The first pass has left the inner stream somewhere behind its start, so the view
        // positions it itself. The inner stream is borrowed and must outlive the view, and nobody
        // else may move it while the view is being read.
        m_inner.seek(skip);
    }
    std::size_t read(void* buffer, std::size_t n) override {
        // m_position never exceeds m_length, because reads are capped here and seek clamps, so
        // this subtraction cannot wrap. At the end of the view left is 0 and the caller sees an
        // ordinary end of stream.
        const uint64_t left = m_length - m_position;
        const std::size_t got = m_inner.read(buffer, std::size_t(std::min<uint64_t>(n, left)));
        m_position += got;
        return got;
    }
    std::size_t readSome(void* buffer, std::size_t n) override { return read(buffer, n); }
    bool canSeek() override { return true; }
    void seek(uint64_t position) override {
        m_position = std::min(position, m_length);
        m_inner.seek(m_skip + m_position);
    }
    uint64_t tell() override { return m_position; }
    uint64_t size() override { return m_length; }

private:
    KV::streamInSeekable& m_inner;
    const uint64_t m_skip, m_length;
    uint64_t m_position = 0;
};

// Input of one pass. Streams and logs are borrowed from the caller. The offset and trim fields
// serve only the wording of a repeated comparison; the cutting itself is done by the views passed
// as streams.
struct compareRequest {
    KV::streamInSeekable* stream[2];
    decodeProblemLog* log[2];
    audioFormat format;
    double threshold = 0;
    bool detectOffset = false;
    bool recompare = false;
    int32_t offset = 0;
    uint64_t trim[4] = {}; // leading #1, trailing #1, leading #2, trailing #2
    bool trimSilent[4] = {};
};

// Outcome of one pass. Lengths, trims and framesCompared count frames, while differences counts
// single channel values, so one stereo frame can add two. The trims use the index order of
// compareRequest and describe what a second pass has to leave out.
struct compareResult {
    bool problems[2] = {};
    bool different = false;
    bool offsetFound = false;
    int32_t offset = 0;
    std::string text;
    uint64_t commonLength = 0;
    uint64_t trim[4] = {};
    bool trimSilent[4] = {};
    uint64_t framesCompared = 0;
    uint64_t totalFrames[2] = {};
    uint64_t differences = 0;
};

// Leading and trailing digital silence of one track, frame by frame.
struct silenceTracker {
    uint64_t leading = 0;
    uint64_t trailingRun = 0;
    bool sounded = false;
    // Expects the sum of absolute values of one whole frame. Frame sums 0, 0, 0.1, 0 give leading
    // 2 and trailingRun 1; in a track that is silent throughout, both equal its length.
    void frame(double absSum) {
        if (absSum == 0) {
            ++trailingRun;
            if (!sounded) ++leading;
        } else {
            sounded = true;
            trailingRun = 0;
        }
    }
};

std::string timeText(uint64_t frames, uint32_t rate) {
    return zcl::format_time_span_fraction(double(frames) / double(rate), 6).c_str();
}

// Reads, logging a read error in the track's log as the track's end.
std::size_t readLogged(KV::streamInSeekable& stream, void* buffer, std::size_t bytes, decodeProblemLog& log,
                       bool& failed) {
    try {
        // An abort must leave the comparison as an exception, so its handler stands before the
        // general one, which turns an error into a log entry and a length of 0.
        return stream.read(buffer, bytes);
    } catch (const KV::user_abort&) {
        throw;
    } catch (const std::exception& e) {
        log.log(3, e.what());
        failed = true;
        return 0;
    }
}

// Tests an offset guessed from leading silence by comparing the tracks from their start, with the
// delayed one moved ahead by |g| frames. Values must be exactly equal; the threshold plays no
// part. A track too short for the skip gives false. Both streams are left at a new position, so a
// later reader has to seek.
bool verifyOffset(KV::streamInSeekable& s1, KV::streamInSeekable& s2, const audioFormat& format, int64_t g) {
    const std::size_t chunk = 65536;
    try {
        s1.seek(0);
        s2.seek(0);
        KV::streamInSeekable& delayed = g < 0 ? s1 : s2;
        const uint64_t skipBytes = uint64_t(g < 0 ? -g : g) * format.channels * 8;
        delayed.skipExact(skipBytes);
    } catch (const KV::user_abort&) {
        throw;
    } catch (const KV::invalid_input&) {
        return false;
    }
    std::vector<double> a(chunk), b(chunk);
    // Limits the check to about ten seconds, counted in samples. Stereo at 44100 Hz gives 882000,
    // and as the count is tested after each chunk of 65536, 14 chunks are compared.
    int64_t left = int64_t(format.sampleRate) * format.channels * 10;
    for (;;) {
        const std::size_t na = s1.read(a.data(), chunk * 8) / 8;
        const std::size_t nb = s2.read(b.data(), chunk * 8) / 8;
        const std::size_t common = std::min(na, nb);
        for (std::size_t k = 0; k < common; ++k)
            if (a[k] != b[k]) return false;
        left -= int64_t(common);
        if (na < chunk || nb < chunk || left <= 0) return true;
    }
}

// Reads both streams in step, block by block, until one or both end. Everything the report needs
// is collected on the way, because the tracks are not held in memory. The steps after the loop
// build on each other: the vote or the silence guess gives the offset, and the offset gives the
// trims. Empty tracks, partial frames and a channel count of 0 end in a runtime_error.
compareResult compareParallel(const compareRequest& request, pairProgress& progress) {
    const audioFormat& format = request.format;
    const unsigned ch = format.channels;
    if (ch == 0) throw std::runtime_error("Invalid audio data format");
    const std::size_t blockSamples = ch * kBlockFrames;
    std::vector<double> buffer[2] = {std::vector<double>(blockSamples), std::vector<double>(blockSamples)};
    std::vector<double> maxDiff(ch, 0.0),
        peak[2] = {std::vector<double>(ch, 0.0), std::vector<double>(ch, 0.0)};
    silenceTracker silence[2];
    compareResult result;

    std::unique_ptr<offsetVoteSession> votes;
    uint64_t windowFrames = 0;
    if (request.detectOffset) {
        uint64_t known = UINT64_MAX;
        for (auto* s : request.stream) {
            const uint64_t size = s->size();
            if (size != KV::streamInSeekable::unknownSize) known = std::min(known, size / (8 * ch));
        }
        // Sizes the windows from the shorter known length, giving about eight per track: 26460000
        // frames make windows of 3307500. Short tracks get the minimum of 139264 frames, which is
        // two blocks. When neither length is known, each window spans one minute.
        windowFrames = known != UINT64_MAX ? std::max<uint64_t>(kMinDetectionWindowFrames, known / 8)
                                           : uint64_t(format.sampleRate) * 60;
        // Pool jobs run on other threads, so the abort object of this thread is handed over
        // explicitly.
        votes = std::make_unique<offsetVoteSession>(ch, KV::currentAbort());
    }
    uint64_t currentWindow = UINT64_MAX;
    bool blockSeen = false;

    uint64_t position = 0; // samples compared so far
    uint64_t anyDifference = 0, firstDiff = 0, lastDiff = 0, maxDiffPos = 0;
    double maxDiffAll = 0;
    int64_t lengthDifference = 0;
    bool lengthKnown = false;
    uint64_t samplesRead[2] = {};

    for (bool first = true;; first = false) {
        KV::abortCheck();
        bool failed[2] = {};
        std::size_t bytes[2];
        for (int t = 0; t < 2; ++t)
            bytes[t] = readLogged(*request.stream[t], buffer[t].data(), blockSamples * 8, *request.log[t],
                                  failed[t]);
        if (first) {
            if (bytes[0] == 0 && bytes[1] == 0) throw std::runtime_error("Both files are empty");
            if (bytes[0] == 0) throw std::runtime_error("File #1 is empty");
            if (bytes[1] == 0) throw std::runtime_error("File #2 is empty");
        }
        // Later steps rely on whole frames: the channel is k % ch, and frameSum has to be back at
        // 0 when a block ends.
        if (bytes[0] % (ch * 8) || bytes[1] % (ch * 8)) throw std::runtime_error("Invalid data returned");
        const std::size_t n[2] = {bytes[0] / 8, bytes[1] / 8};
        samplesRead[0] += n[0];
        samplesRead[1] += n[1];
        const std::size_t common = std::min(n[0], n[1]);

        double blockMax = 0;
        uint64_t blockMaxPos = 0;
        double frameSum[2] = {};
        for (std::size_t k = 0; k < common; ++k) {
            const double s1 = buffer[0][k], s2 = buffer[1][k];
            const unsigned c = unsigned(k % ch);
            const double d = std::fabs(s1 - s2);
            // Counts differences of any size, including those the threshold hides. It only selects
            // the wording when nothing exceeded the threshold.
            if (d > 0) ++anyDifference;
            if (d > request.threshold) {
                const uint64_t at = position + k;
                if (result.differences == 0) firstDiff = at;
                lastDiff = at;
                ++result.differences;
                maxDiff[c] = std::max(maxDiff[c], d);
                // The strict comparison keeps the first position among equal peaks. Only
                // differences above the threshold get here, so blockMax stays 0 for a block that
                // counts as equal.
                if (d > blockMax) {
                    blockMax = d;
                    blockMaxPos = at;
                }
            }
            peak[0][c] = std::max(peak[0][c], std::fabs(s1));
            peak[1][c] = std::max(peak[1][c], std::fabs(s2));
            frameSum[0] += std::fabs(s1);
            frameSum[1] += std::fabs(s2);
            if (c == ch - 1) {
                silence[0].frame(frameSum[0]);
                silence[1].frame(frameSum[1]);
                frameSum[0] = frameSum[1] = 0;
            }
        }
        if (blockMax > maxDiffAll) {
            maxDiffAll = blockMax;
            maxDiffPos = blockMaxPos;
        }
        if (votes && common > 0) {
            // position still points to the start of this block, as it is advanced further down.
            // With windows of 139264 frames, the blocks at 0 and 69632 fall into window 0 and the
            // one at 139264 opens window 1.
            const uint64_t window = position / ch / windowFrames;
            if (window < kDetectionWindows) {
                if (window != currentWindow) {
                    // Entering a new window sends off the snapshot of the previous one. On the
                    // very first block nothing is pending and the call does nothing.
                    votes->queueOffsetSnapshot();
                    currentWindow = window;
                }
                votes->offerBlock(buffer[0].data(), buffer[1].data(), common / ch, blockMax);
                blockSeen = true;
            }
        }
        position += common;

        if (progress.totalSeconds > 0 && progress.host) {
            const double seconds = double(position / ch) / format.sampleRate;
            // Caps the pair's own share so that a track longer than announced cannot run into the
            // share of later pairs. With 100 s done before, 60 s into this pair and 400 s in
            // total, the fraction is 0.4.
            const double fraction =
                (progress.secondsBefore + std::min(progress.pairSeconds, seconds)) / progress.totalSeconds;
            // Reports only steps of at least a thousandth. A second pass starts again at position
            // 0, and its lower fractions are held back here, so the progress never jumps back.
            if (fraction >= progress.lastReported + 0.001) {
                progress.lastReported = fraction;
                progress.host->setProgress(fraction);
            }
        }

        if (n[0] != n[1]) {
            // One track has ended: measure what is left of the other.
            const int longer = n[0] > n[1] ? 0 : 1;
            bool readFailed = false;
            // Extends peaks and silence over the part without a counterpart. frameSum lives
            // outside the lambda because a read of 1024 samples can split a frame: with 6
            // channels, 4 samples are left over for the next call.
            auto account = [&](const double* samples, std::size_t count, uint64_t base) {
                for (std::size_t k = 0; k < count; ++k) {
                    const unsigned c = unsigned((base + k) % ch);
                    peak[longer][c] = std::max(peak[longer][c], std::fabs(samples[k]));
                    frameSum[longer] += std::fabs(samples[k]);
                    if (c == ch - 1) {
                        silence[longer].frame(frameSum[longer]);
                        frameSum[longer] = 0;
                    }
                }
            };
            account(buffer[longer].data() + common, n[longer] - common, position);
            uint64_t extraBase = position + (n[longer] - common);
            std::vector<double> rest(1024);
            for (;;) {
                const std::size_t got =
                    readLogged(*request.stream[longer], rest.data(), 8192, *request.log[longer], readFailed);
                if (readFailed) break;
                if (got == 0) break;
                account(rest.data(), got / 8, extraBase);
                extraBase += got / 8;
                samplesRead[longer] += got / 8;
            }
            // After a read error the end of the longer track was not reached, so no length
            // mismatch is stated and lengthDifference stays 0.
            if (!readFailed) {
                result.totalFrames[0] = samplesRead[0] / ch;
                result.totalFrames[1] = samplesRead[1] / ch;
                // Positive when track #2 is longer, negative when track #1 is.
                lengthDifference = int64_t(result.totalFrames[1]) - int64_t(result.totalFrames[0]);
                lengthKnown = true;
                result.text += "Differences found: length mismatch - " +
                               timeText(result.totalFrames[0], format.sampleRate) + " vs " +
                               timeText(result.totalFrames[1], format.sampleRate) + ", " +
                               std::to_string(result.totalFrames[0]) + " vs " +
                               std::to_string(result.totalFrames[1]) + " samples.\n";
            }
            break;
        }
        // Both tracks delivered equally much here, so a short block means both have ended. If the
        // length is an exact multiple of the block, the next round reads 0 from both and stops
        // here.
        if (n[0] != blockSamples) break;
    }
    (void)lengthKnown;
    result.totalFrames[0] = samplesRead[0] / ch;
    result.totalFrames[1] = samplesRead[1] / ch;
    result.framesCompared = position / ch;

    // Decoders that return garbage as floats give huge values; votes on them
    // mean nothing.
    bool invalid[2] = {};
    for (int t = 0; t < 2; ++t)
        for (double p : peak[t])
            if (p > kInvalidFloatLimit) invalid[t] = true;
    std::optional<int32_t> voted;
    if (invalid[0] || invalid[1]) {
        result.text += invalid[0] && invalid[1] ? "Invalid floating-point data in both files.\n"
                       : invalid[0]             ? "Invalid floating-point data in file #1.\n"
                                                : "Invalid floating-point data in file #2.\n";
    } else if (votes && blockSeen) {
        voted = votes->tallyOffsetVotes();
    }
    // Ends the session before the streams are read again. When the vote was skipped over invalid
    // data, this drops the jobs still queued.
    votes.reset();

    for (int t = 0; t < 2; ++t)
        result.problems[t] = request.log[t]->hadProblems();

    const bool rangeWords = request.recompare || lengthDifference != 0;
    const uint32_t rate = format.sampleRate;
    auto positionTime = [&](uint64_t sample) { return timeText(sample / ch, rate); };
    if (request.recompare) {
        result.text += "Compared " + std::to_string(result.framesCompared) + " samples, with offset of " +
                       std::to_string(request.offset) + ".\n";
        const char* kinds[4] = {"leading", "trailing", "leading", "trailing"};
        for (int k = 0; k < 4; ++k) {
            if (request.trim[k] == 0) continue;
            result.text +=
                "Discarded " + std::to_string(request.trim[k]) + " " + kinds[k] + " " +
                (request.trimSilent[k] ? "silent samples" : "samples containing non-silent values") +
                " from file #" + (k < 2 ? "1" : "2") + ".\n";
        }
    } else {
        result.text += "Compared " + std::to_string(result.framesCompared) + " samples.\n";
    }
    if (lengthDifference != 0) {
        const int longer = lengthDifference > 0 ? 1 : 0;
        const uint64_t extra = uint64_t(std::llabs(lengthDifference));
        // The extra frames form the end of the longer track, so they are silent exactly when its
        // closing run of zero frames covers them: a run of 1200 covers 500 extra frames, a run of
        // 300 does not.
        const bool silent = silence[longer].trailingRun >= extra;
        result.text += "Discarded the last " + std::to_string(extra) + " " +
                       (silent ? "silent samples" : "samples containing non-silent values") +
                       " from the longer file.\n";
    }
    if (!request.recompare && (result.problems[0] || result.problems[1]))
        result.text += result.problems[0] && result.problems[1]
                           ? "Problems reported while decoding both files.\n"
                       : result.problems[0] ? "Problems reported while decoding the first file.\n"
                                            : "Problems reported while decoding the second file.\n";

    std::optional<int32_t> offset = voted;
    auto peaksLine = [&](const char* label, const std::vector<double>& values) {
        std::string line = label;
        for (double v : values)
            line += " " + formatSampleValue(v);
        return line + "\n";
    };
    if (result.differences > 0) {
        result.text +=
            std::string("Differences found") + (rangeWords ? " within the compared range" : "") + ": " +
            (result.differences == 1 ? "1 value" : std::to_string(result.differences) + " values") + ", " +
            positionTime(firstDiff) + " - " + positionTime(lastDiff) +
            ", peak: " + formatSampleValue(maxDiffAll) + " at " + positionTime(maxDiffPos) + ", " +
            std::to_string(maxDiffPos % ch + 1) + "ch\n";
        result.text += peaksLine("Peak differences per channel:", maxDiff);
        result.text += peaksLine("File #1 peaks:", peak[0]);
        result.text += peaksLine("File #2 peaks:", peak[1]);
    } else {
        result.text += std::string(anyDifference ? "Differences found in decoded data but below the threshold"
                                                 : "No differences in decoded data found") +
                       (rangeWords ? " within the compared range" : "") + ".\n";
        result.text += peaksLine("Channel peaks:", peak[0]);
        // The common part already matches unshifted and only the lengths differ, so offset 0
        // replaces whatever the vote said. The caller then skips the second pass.
        if (result.framesCompared > 0 && lengthDifference != 0) offset = 0;
    }
    // Fallback for when the vote gave no answer: compares where the sound begins. Leading silence
    // of 100 frames in #1 and 688 in #2 suggests +588, meaning #2 is delayed. The range test comes
    // before the narrowing to int32_t, and the guess counts only once verifyOffset confirms it.
    if (request.detectOffset && !offset) {
        const int64_t g = int64_t(silence[1].leading) - int64_t(silence[0].leading);
        if (g != 0 && g >= INT32_MIN && g <= INT32_MAX &&
            verifyOffset(*request.stream[0], *request.stream[1], format, g))
            offset = int32_t(g);
    }
    if (offset) {
        result.offsetFound = true;
        result.offset = *offset;
        if (result.differences > 0)
            result.text += "Detected offset: " + std::to_string(*offset) + " samples.\n";
    }

    const int64_t t1 = int64_t(result.totalFrames[0]), t2 = int64_t(result.totalFrames[1]);
    result.commonLength = uint64_t(std::min(t1, t2));
    const int64_t h = result.offsetFound ? result.offset : 0;
    // Works out the overlap of m frames after the shift; what lies outside it becomes trim. With
    // t1 = t2 = 1000 and h = 100, #2 loses its first 100 frames, m is 900 and #1 loses its last
    // 100. With h = -100 and t2 = 950, #1 loses its first 100, m is again 900 and #2 loses its
    // last 50.
    if (h != 0 || t1 != t2) {
        const int64_t a = h < 0 ? -h : h;
        int64_t m;
        if (h < 0) {
            result.trim[0] = uint64_t(std::min(a, t1));
            m = std::max<int64_t>(0, std::min(t2, t1 - a));
            result.trim[1] = uint64_t(std::max<int64_t>(0, t1 - a - m));
            result.trim[3] = uint64_t(t2 - m);
            result.trimSilent[0] = silence[0].leading >= uint64_t(a);
        } else {
            result.trim[2] = uint64_t(std::min(a, t2));
            // Clamped to 0 for a shift at least as long as track #2. commonLength is then 0, which
            // tells the caller that there is nothing to compare again.
            m = std::max<int64_t>(0, std::min(t2 - a, t1));
            result.trim[1] = uint64_t(t1 - m);
            result.trim[3] = uint64_t(std::max<int64_t>(0, t2 - m - a));
            result.trimSilent[2] = a > 0 && silence[1].leading >= uint64_t(a);
        }
        result.trimSilent[1] = result.trim[1] != 0 && silence[0].trailingRun >= result.trim[1];
        result.trimSilent[3] = result.trim[3] != 0 && silence[1].trailingRun >= result.trim[3];
        result.commonLength = uint64_t(m);
    }
    // Differences below the threshold do not count here, but a known length mismatch does, even
    // when the common part is equal.
    result.different = result.differences > 0 || lengthDifference != 0;
    return result;
}

} // namespace

// Opens both tracks, runs the first pass and, where an offset allows it, the second, then picks
// the code. Text is appended, never cleared. Tracks that fail to open or report problems are added
// to problemFiles before any exception about opening is thrown. progress.host must not be null.
pairResult bitcompare_pair(std::string& text, const trackSpec& track1, const trackSpec& track2,
                           pairProgress& progress, std::vector<trackSpec>& problemFiles) {
    bitcompare_host& host = *progress.host;
    decodeProblemLog logs[2];
    bitcompare_host::opened opened[2];
    std::string failure[2];
    const trackSpec* tracks[2] = {&track1, &track2};
    for (int t = 0; t < 2; ++t) {
        try {
            opened[t] = host.openTrack(*tracks[t], logs[t]);
        } catch (const KV::user_abort&) {
            throw;
        } catch (const std::exception& e) {
            failure[t] = e.what();
            // An empty string in failure means that the track opened, so an exception without a
            // message needs a substitute text.
            if (failure[t].empty()) failure[t] = "unknown error";
            problemFiles.push_back(*tracks[t]);
        }
    }
    if (!failure[0].empty() && !failure[1].empty())
        throw std::runtime_error("Both tracks could not be opened for decoding (" + failure[0] + ", " +
                                 failure[1] + ")");
    for (int t = 0; t < 2; ++t)
        if (!failure[t].empty())
            throw std::runtime_error("Track #" + std::to_string(t + 1) +
                                     " could not be opened for decoding (" + failure[t] + ")");

    pairResult out;
    if (!(opened[0].format == opened[1].format)) {
        text += "Audio data formats do not match: " + formatAudioFormat(opened[0].format) + " vs " +
                formatAudioFormat(opened[1].format) + "\n";
        out.code = 3;
        return out;
    }

    compareRequest request;
    for (int t = 0; t < 2; ++t) {
        request.stream[t] = opened[t].stream.get();
        request.log[t] = &logs[t];
    }
    request.format = opened[0].format;
    request.threshold = host.threshold;
    request.detectOffset = host.detectOffset;
    const compareResult first = compareParallel(request, progress);
    text += first.text;
    for (int t = 0; t < 2; ++t)
        if (first.problems[t]) problemFiles.push_back(*tracks[t]);
    // Counts the frames of the first pass only; a repeated comparison covers the same audio and
    // adds nothing.
    host.addComparedSeconds(double(first.framesCompared) / request.format.sampleRate);

    bool anyTrim = false, soundTrim = false;
    for (int k = 0; k < 4; ++k) {
        if (first.trim[k] == 0) continue;
        anyTrim = true;
        // One dropped section with sound is enough to mark the extra part as containing sound;
        // silent-only needs every nonzero trim to be silent.
        if (!first.trimSilent[k]) soundTrim = true;
    }
    out.extraContainsSound = soundTrim;
    out.extraSilentOnly = !soundTrim && anyTrim;
    if (first.offsetFound) {
        out.offsetFound = true;
        out.offset = first.offset;
    }

    if (!first.different) {
        out.code = 0;
    } else if (!first.offsetFound) {
        out.code = 3;
    } else if (first.offset == 0) {
        // Offset 0 gives 2 when the common part is equal and only the lengths differ, and 4 when
        // values differ although the tracks are aligned.
        out.code = first.framesCompared > 0 && first.differences == 0 ? 2 : 4;
    } else if (first.commonLength == 0) {
        out.code = 5;
    } else {
        text += "\nRepeating comparison after correcting the offset...\n";
        const uint64_t frameBytes = uint64_t(request.format.channels) * 8;
        // Trims are in frames and the view wants bytes: 588 stereo frames are 588 * 16 = 9408
        // bytes. Both views get the same length, which also cuts off the trailing trims.
        streamView view1(*request.stream[0], first.trim[0] * frameBytes, first.commonLength * frameBytes);
        streamView view2(*request.stream[1], first.trim[2] * frameBytes, first.commonLength * frameBytes);
        compareRequest again = request;
        again.stream[0] = &view1;
        again.stream[1] = &view2;
        // Keeps the second pass from searching for an offset again; the shift is already applied
        // by the views.
        again.detectOffset = false;
        again.recompare = true;
        again.offset = first.offset;
        std::copy(std::begin(first.trim), std::end(first.trim), again.trim);
        std::copy(std::begin(first.trimSilent), std::end(first.trimSilent), again.trimSilent);
        const compareResult second = compareParallel(again, progress);
        text += second.text;
        // Widened to 64 bits first, because the absolute value of INT32_MIN does not fit into
        // int32_t. With an offset of 588 and equal data after the shift, a tolerance of 600 gives
        // code 0 and one of 500 gives code 1.
        const bool beyondTolerance = std::abs(int64_t(first.offset)) > host.offsetTolerance;
        if (beyondTolerance)
            out.code = second.different ? 5 : 1;
        else
            out.code = second.different ? 3 : 0;
    }
    return out;
}

} // namespace bitcompare
