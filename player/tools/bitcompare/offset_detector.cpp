// Offset search, the self-match guard and the vote of the bit-compare tool.
#include "player/tools/bitcompare/offset_detector.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/thread_pool.h"

namespace bitcompare {

// Finds by how many frames one block of samples is shifted against another and lets several blocks
// vote on the answer. The comparing thread offers blocks, one snapshot per window survives, and a
// pool job runs the detector on it: a cross search over both tracks beside a self search over the
// first. A job with a clear result adds one vote under the lock, and the tally accepts only a
// leader with a wide margin. Tallying shuts the pool down, so it has to be the last step of a
// session.
float meanSquaredDifference(const float* a, const float* b, std::size_t count, float best) {
    if (count == 0) return 0;
    float sum = 0;
    if (best < 0) {
        for (std::size_t k = 0; k < count; ++k) {
            const float d = a[k] - b[k];
            sum += d * d;
        }
        return sum / float(count);
    }
    const float bound = float(count) * best;
    for (std::size_t k = 0; k < count;) {
        const std::size_t stop = std::min(count, k + 128);
        for (; k < stop; ++k) {
            const float d = a[k] - b[k];
            sum += d * d;
        }
        // Partial sums never shrink, so reaching the bound settles that the mean cannot fall below
        // best. Returning best itself makes the caller's strict e < best fail, which lets the
        // earlier candidate win ties.
        if (sum >= bound) return best;
    }
    return sum / float(count);
}

int searchOffset(const float* a, const float* b, std::size_t frames, unsigned channels, float& rms,
                 unsigned directions) {
    rms = 0;
    if (frames <= kMatchWindowFrames || channels == 0) return 0;
    const std::size_t span = frames - kMatchWindowFrames;
    const std::size_t limit = std::min(span, kMaxSearchOffset);
    const std::size_t window = kMatchWindowFrames * channels;
    float best = -1;
    int result = 0;
    if (directions & kTryZero) {
        const std::size_t at = span / 2 * channels;
        best = meanSquaredDifference(a + at, b + at, window, -1);
    }
    for (std::size_t i = 1; i <= limit; ++i) {
        // Centres the pair of windows in the block and keeps f + i + 4096 within frames. With
        // 69632 frames and i = 1000, f is 32268 and the later window starts at 33268.
        const std::size_t f = (frames - i - kMatchWindowFrames) / 2;
        if (directions & kTryPositive) {
            const float e = meanSquaredDifference(a + f * channels, b + (f + i) * channels, window, best);
            if (best < 0 || e < best) {
                best = e;
                result = int(i);
            }
        }
        if (directions & kTryNegative) {
            const float e = meanSquaredDifference(a + (f + i) * channels, b + f * channels, window, best);
            if (best < 0 || e < best) {
                best = e;
                result = -int(i);
            }
        }
    }
    rms = best > 0 ? std::sqrt(best) : 0;
    return result;
}

bool audioOffsetDetector::detectOffset(const float* a, const float* b, std::size_t frames, unsigned channels,
                                       int& offset) {
    if (frames <= kMatchWindowFrames) return false;
    // Strongly periodic material matches itself shifted as well as it matches
    // the other track; the self search measures that, so it cannot vote.
    float selfRms = 0;
    std::exception_ptr selfError;
    // Shift zero is left out of this search because a block matches itself there without any
    // error.
    std::thread self([&] {
        try {
            searchOffset(a, a, frames, channels, selfRms, kTryPositive);
        } catch (...) {
            selfError = std::current_exception();
        }
    });
    float crossRms = 0;
    int cross = 0;
    try {
        cross = searchOffset(a, b, frames, channels, crossRms, kTryPositive | kTryZero | kTryNegative);
    } catch (...) {
        // Destroying a std::thread that is still joinable terminates the process, so the join
        // comes before the rethrow.
        self.join();
        throw;
    }
    self.join();
    if (selfError) std::rethrow_exception(selfError);
    // A self error of 0.10 passes against a cross error of 0.04 but not against 0.06. Digital
    // silence gives 0 on both sides and so casts no vote.
    if (!(selfRms > 2 * crossRms)) return false;
    offset = cross;
    return true;
}

std::optional<int32_t> tallyVotes(const std::map<int32_t, uint32_t>& votes) {
    if (votes.empty()) return std::nullopt;
    int32_t leader = 0;
    uint32_t leading = 0, second = 0;
    bool first = true;
    for (const auto& [offset, count] : votes) {
        if (first || count > leading) {
            if (!first) second = std::max(second, leading);
            leader = offset;
            leading = count;
            first = false;
        } else {
            second = std::max(second, count);
        }
    }
    // With 3 votes for 0 and 7 for 588 the result is 588, since 7 > 6. A single entry wins with
    // one vote because second stays 0. The 64-bit product cannot wrap.
    if (leading > 2 * uint64_t(second)) return leader;
    return std::nullopt;
}

offsetVoteSession::offsetVoteSession(unsigned channels, KV::waitable* abort)
    : m_channels(channels), m_abort(abort) {
    KV::threadPoolArgs args;
    // Each job occupies a second thread during its self search, hence half the hardware threads; a
    // reported concurrency of 0 or 1 still gives one worker.
    args.maxThreads = std::max(1u, std::thread::hardware_concurrency() / 2);
    m_pool = std::make_unique<KV::threadPool>(args);
}

offsetVoteSession::~offsetVoteSession() {
    // Jobs use m_lock and m_votes, which are declared after m_pool and therefore destroyed before
    // it, so the jobs must have ended before the members go.
    m_pool->shutdown(false);
}

void offsetVoteSession::offerBlock(const double* a, const double* b, std::size_t frames,
                                   double maxDifference) {
    // Each window keeps its first block until a full block with a larger
    // difference comes.
    if (m_pending && !(maxDifference > m_pending->maxDifference && frames == kBlockFrames)) return;
    auto snapshot = std::make_shared<offsetSnapshot>();
    const std::size_t count = frames * m_channels;
    snapshot->a.assign(a, a + count);
    snapshot->b.assign(b, b + count);
    snapshot->frames = frames;
    snapshot->maxDifference = maxDifference;
    m_pending = std::move(snapshot);
}

void offsetVoteSession::queueOffsetSnapshot() {
    std::shared_ptr<offsetSnapshot> snapshot = std::move(m_pending);
    m_pending.reset();
    if (!snapshot || snapshot->frames == 0) return;
    m_pool->add([this, snapshot] {
        if (m_abort && m_abort->isSet()) throw KV::user_abort();
        vote(*snapshot);
    });
}

void offsetVoteSession::vote(const offsetSnapshot& snapshot) {
    int offset = 0;
    if (!audioOffsetDetector::detectOffset(snapshot.a.data(), snapshot.b.data(), snapshot.frames, m_channels,
                                           offset))
        return;
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_votes[offset];
}

std::optional<int32_t> offsetVoteSession::tallyOffsetVotes() {
    queueOffsetSnapshot();
    m_pool->shutdown(true);
    std::lock_guard<std::mutex> hold(m_lock);
    return tallyVotes(m_votes);
}

} // namespace bitcompare
