/*
 * Feeds generated noise, silence and tones to the offset detector and checks the sign and size of
 * the shift it reports, or that it declines to report one. A track is usually paired with a copy
 * made by delayed(), both as interleaved stereo. The last test drives the voting layer instead: it
 * offers blocks to a session, queues a snapshot after each, then tallies. The noise comes from the
 * sox command, and the tests that use it stop at a size assertion when too little arrives.
 */
#include "player/tools/bitcompare/offset_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace bitcompare;

namespace {

// Stereo pink noise made by sox, as interleaved floats.
std::vector<float> pink_noise(std::size_t frames) {
    // The "s" right after the number makes sox read the length as samples per channel, not
    // seconds.
    const std::string command =
        "sox -r 44100 -c 2 -n -t f32 - synth " + std::to_string(frames) + "s pinknoise 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<float> out(frames * 2);
    // A pipe that fails to open counts as zero floats read, and the resize below turns any
    // shortfall into a size the callers can assert on.
    const std::size_t got = pipe ? std::fread(out.data(), sizeof(float), out.size(), pipe) : 0;
    if (pipe) pclose(pipe);
    out.resize(got);
    return out;
}

// b = a delayed by `shift` frames (zeros in front), same length.
std::vector<float> delayed(const std::vector<float>& a, std::size_t shift, unsigned channels) {
    std::vector<float> b(a.size(), 0.0f);
    // The last shift * channels values of a are dropped to keep the length, so that product must
    // not exceed a.size(). With shift 100 and 2 channels, a[0] lands at b[200].
    std::copy(a.begin(), a.end() - shift * channels, b.begin() + shift * channels);
    return b;
}

constexpr std::size_t kFrames = 12000;

TEST(OffsetVotes, LeaderNeedsMoreThanTwiceTheRunnerUp) {
    struct vote_case {
        std::map<int32_t, uint32_t> votes;
        std::optional<int32_t> result;
    };
    // 3 votes against 1 win because 3 > 2 * 1, while 2 against 1 only equals the double and gives
    // nothing. A lone candidate wins with one vote.
    const vote_case cases[] = {
        {{{5, 3}, {-2, 1}}, 5},
        {{{5, 2}, {-2, 1}}, std::nullopt},
        {{{5, 2}, {7, 2}}, std::nullopt},
        {{{-2, 1}, {5, 3}}, 5},
        {{{9, 1}}, 9},
        {{}, std::nullopt},
    };
    for (const vote_case& c : cases)
        EXPECT_EQ(tallyVotes(c.votes), c.result);
}

TEST(OffsetDetector, FindsTheDelayOfEitherTrack) {
    const std::vector<float> a = pink_noise(kFrames);
    ASSERT_EQ(a.size(), kFrames * 2) << "sox did not make the noise";
    const std::vector<float> b = delayed(a, 100, 2);
    int offset = 0;
    ASSERT_TRUE(audioOffsetDetector::detectOffset(a.data(), b.data(), kFrames, 2, offset));
    EXPECT_EQ(offset, 100);
    // Swapping the tracks flips the sign: a positive offset means the second track is the later
    // one.
    ASSERT_TRUE(audioOffsetDetector::detectOffset(b.data(), a.data(), kFrames, 2, offset));
    EXPECT_EQ(offset, -100);
}

TEST(OffsetDetector, IdenticalNoiseVotesZero) {
    const std::vector<float> a = pink_noise(kFrames);
    ASSERT_EQ(a.size(), kFrames * 2);
    // Starting from 7 proves that the detector writes the 0 itself.
    int offset = 7;
    ASSERT_TRUE(audioOffsetDetector::detectOffset(a.data(), a.data(), kFrames, 2, offset));
    EXPECT_EQ(offset, 0);
}

TEST(OffsetDetector, CastsNoVoteWithoutAClearMatch) {
    int offset = 0;
    // Short blocks decide nothing.
    const std::vector<float> noise = pink_noise(kMatchWindowFrames);
    ASSERT_EQ(noise.size(), kMatchWindowFrames * 2);
    EXPECT_FALSE(
        audioOffsetDetector::detectOffset(noise.data(), noise.data(), kMatchWindowFrames, 2, offset));
    // Digital silence: every error is 0, identical blocks included.
    const std::vector<float> silence(kFrames * 2, 0.0f);
    EXPECT_FALSE(audioOffsetDetector::detectOffset(silence.data(), silence.data(), kFrames, 2, offset));
    // A tone whose period (50 frames) divides the shift matches itself as
    // well as the other track.
    std::vector<float> tone(kFrames * 2);
    for (std::size_t k = 0; k < kFrames; ++k)
        tone[2 * k] = tone[2 * k + 1] = float(std::sin(2 * M_PI * double(k % 50) / 50.0) * 0.5);
    const std::vector<float> later = delayed(tone, 100, 2);
    EXPECT_FALSE(audioOffsetDetector::detectOffset(tone.data(), later.data(), kFrames, 2, offset));
}

TEST(OffsetDetector, MeanSquaredDifferenceGivesUpOnceBeaten) {
    const std::vector<float> a(1024, 1.0f), b(1024, 0.0f);
    // A limit of -1 lets the full mean come out, (1 - 0)^2 = 1. With 0.25 the limit itself is
    // returned once reached, and a count of 0 gives 0.
    EXPECT_FLOAT_EQ(meanSquaredDifference(a.data(), b.data(), a.size(), -1), 1.0f);
    EXPECT_FLOAT_EQ(meanSquaredDifference(a.data(), b.data(), a.size(), 0.25f), 0.25f);
    EXPECT_FLOAT_EQ(meanSquaredDifference(a.data(), b.data(), 0, 0.25f), 0.0f);
}

TEST(OffsetVoteSession, BlocksOfSeveralWindowsVoteForTheShift) {
    const std::vector<float> a = pink_noise(kFrames);
    ASSERT_EQ(a.size(), kFrames * 2);
    const std::vector<float> b = delayed(a, 100, 2);
    const std::vector<double> da(a.begin(), a.end()), db(b.begin(), b.end());
    offsetVoteSession session(2, nullptr);
    for (int window = 0; window < 3; ++window) {
        session.offerBlock(da.data(), db.data(), kFrames, 0.5);
        session.queueOffsetSnapshot();
    }
    EXPECT_EQ(session.tallyOffsetVotes(), 100);
}

} // namespace
