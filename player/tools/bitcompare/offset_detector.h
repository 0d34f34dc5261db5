// Finds the shift between two decodings of the same recording: blocks of
// both tracks are searched for the displacement at which they match best,
// checked against the first track's match with itself, and the blocks vote.
//
// Offsets are in sample frames. A positive offset means the second track is
// delayed: its frame p + offset equals the first track's frame p.
//
// Threads: offsetVoteSession belongs to the comparison's thread; its jobs run
// on the session's pool, and the vote table is their only shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace KV {
class threadPool;
class waitable;
} // namespace KV

namespace bitcompare {

inline constexpr std::size_t kMatchWindowFrames = 4096;
inline constexpr std::size_t kMaxSearchOffset = 65536;
inline constexpr std::size_t kBlockFrames = 0x11000;
inline constexpr std::size_t kDetectionWindows = 100;
inline constexpr uint64_t kMinDetectionWindowFrames = 139264;

// Search directions of searchOffset.
inline constexpr unsigned kTryPositive = 1, kTryZero = 2, kTryNegative = 4;

// Mean of the squared differences of count floats, in single precision. With
// best >= 0 the sum is checked every 128 floats and best itself is returned
// once the candidate cannot beat it.
float meanSquaredDifference(const float* a, const float* b, std::size_t count, float best);

// The displacement at which 4096-frame windows of a and b (interleaved, equal
// length of frames) match best; ties keep the earlier candidate in the order
// 0, +1, -1, +2, -2 ... rms gets the root of the best error (0 when none).
int searchOffset(const float* a, const float* b, std::size_t frames, unsigned channels, float& rms,
                 unsigned directions);

class audioOffsetDetector {
public:
    // True with offset set when the cross match is clearly better than a's
    // match with a shifted copy of itself (self error above twice the cross
    // error). Blocks of 4096 frames or fewer decide nothing. Runs the self
    // search on a thread of its own and rethrows what it throws.
    static bool detectOffset(const float* a, const float* b, std::size_t frames, unsigned channels,
                             int& offset);
};

// The winning offset of a vote table: the leader needs more than twice the
// votes of the runner-up; an empty table or a tie gives none.
std::optional<int32_t> tallyVotes(const std::map<int32_t, uint32_t>& votes);

// One block of both tracks kept for detection.
struct offsetSnapshot {
    std::vector<float> a, b;
    std::size_t frames = 0;
    double maxDifference = 0;
};

// The detection of one pair comparison: the pending snapshot of the current
// window, the pool that examines snapshots and the vote table.
class offsetVoteSession {
public:
    // abort: the comparison's abort object (may be null); jobs that find it
    // set end without voting.
    offsetVoteSession(unsigned channels, KV::waitable* abort);
    // Drops queued jobs; running ones finish.
    ~offsetVoteSession();

    // Offers one block: it replaces the pending snapshot when its largest
    // difference is larger and it is full (or nothing is pending yet).
    void offerBlock(const double* a, const double* b, std::size_t frames, double maxDifference);
    // Queues the pending snapshot, if it holds frames, and starts a new window.
    void queueOffsetSnapshot();
    // Queues the last snapshot, waits for every job and counts the votes.
    std::optional<int32_t> tallyOffsetVotes();

private:
    void vote(const offsetSnapshot& snapshot);

    const unsigned m_channels;
    KV::waitable* const m_abort;
    std::shared_ptr<offsetSnapshot> m_pending;
    std::unique_ptr<KV::threadPool> m_pool;
    std::mutex m_lock; // guards m_votes, written by the pool's jobs
    std::map<int32_t, uint32_t> m_votes;
};

} // namespace bitcompare
