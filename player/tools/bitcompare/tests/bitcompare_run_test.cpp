/*
 * Runs whole comparison runs over scripted pairs and checks the result, the summary at the top of
 * the report and the behaviour on an abort. scripted_host provides the tracks as samples in
 * memory, and run_pairs hands it the pairs and collects what the output callback receives. The
 * abort tests call bitcompare_run themselves, because the exception would otherwise discard the
 * collected outcome.
 */
#include "player/tools/bitcompare/bitcompare_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/tools/bitcompare/tests/sox_host.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/exceptions.h"

using namespace bitcompare;
using namespace bitcompare_test;

namespace {

// 1000 Hz, channel mask 4, one channel: 20000 samples last 20 s.
const audioFormat kMono{1000, 4, 1};

// The same seed gives the same samples on every run, so "a" is reproducible, and another seed
// gives unrelated noise. The multiplication wraps at 32 bits, which is well defined for unsigned
// values.
std::vector<double> noise(std::size_t n, uint32_t seed) {
    std::vector<double> out(n);
    for (double& v : out) {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^24 lie in [0, 1), so the samples lie in [-0.5, 0.5).
        v = double(seed >> 8) / double(1u << 24) - 0.5;
    }
    return out;
}

// Tracks in memory by name: "a" noise; "a-lead" a after 100 zero frames;
// "a-lead-diff" the same with one sample changed; "a-tail" a and 50 zero
// frames; "b" other noise.
class scripted_host : public sox_host {
public:
    scripted_host() {
        const std::vector<double> a = noise(20000, 1);
        std::vector<double> lead(100, 0.0);
        lead.insert(lead.end(), a.begin(), a.end());
        std::vector<double> leadDiff = lead;
        // Index 5000 is sample 4900 of the noise, well past the 100 zeros, so the pair still
        // differs after the shift is removed.
        leadDiff[5000] += 0.25;
        std::vector<double> tail = a;
        tail.resize(a.size() + 50, 0.0);
        memory["a"] = {kMono, a};
        memory["a-lead"] = {kMono, lead};
        memory["a-lead-diff"] = {kMono, leadDiff};
        memory["a-tail"] = {kMono, tail};
        memory["b"] = {kMono, noise(20000, 2)};
    }
    void addComparedSeconds(double seconds) override {
        sox_host::addComparedSeconds(seconds);
        // Raised from within the run, once the first pair has been compared, so the abort falls
        // between two pairs.
        if (abortAfterFirst) abort.abort();
    }
    tamberlyne_io::abort_callback_impl abort;
    bool abortAfterFirst = false;
};

struct run_outcome {
    bool result = false;
    std::string report;
    // Counts the calls, because report holds just the latest text and would hide a second output.
    int outputs = 0;
};

run_outcome run_pairs(scripted_host& host, std::vector<std::pair<std::string, std::string>> pairs) {
    host.pairs = std::move(pairs);
    run_outcome out;
    out.result = bitcompare_run(
        host,
        [&](const char* text, std::size_t length) {
            out.report.assign(text, length);
            ++out.outputs;
        },
        host.abort);
    return out;
}

TEST(BitcompareRun, OneIdenticalPairIsAllFineWithDetails) {
    scripted_host host;
    const run_outcome r = run_pairs(host, {{"a", "a"}});
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.outputs, 1);
    // rfind with position 0 can match at the start only, so this is a prefix test. The pair's
    // details follow because verbose is on by default.
    EXPECT_EQ(
        r.report.rfind("All tracks decoded fine, no differences found.\n\nComparing:\n\"a\"\n\"a\"\n", 0), 0u)
        << r.report;
}

TEST(BitcompareRun, ZeroPairsAreAllFine) {
    scripted_host host;
    const run_outcome r = run_pairs(host, {});
    EXPECT_TRUE(r.result);
    // Compared in full: without pairs, nothing follows the summary line.
    EXPECT_EQ(r.report, "All tracks decoded fine, no differences found.\n");
}

TEST(BitcompareRun, AllPairsDifferingSayAll) {
    scripted_host host;
    // The two noises are unrelated, so there is no shift worth searching for.
    host.detectOffset = false;
    const run_outcome r = run_pairs(host, {{"a", "b"}, {"b", "a"}, {"a", "b"}});
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.report.rfind("Differences found in all track pairs.\n", 0), 0u) << r.report;
}

TEST(BitcompareRun, NonZeroOffsetLineOnlyWhenMoreThanTheFixedPairs) {
    struct offset_case {
        std::vector<std::pair<std::string, std::string>> pairs; // codes
        bool line;
    };
    // In the first case three pairs have an offset and two became identical; 3 > 2, so the line
    // appears. In the second, "a-tail" differs only at its end and has no offset, which leaves 2
    // against 2 and no line.
    const offset_case cases[] = {
        {{{"a", "a-lead"}, {"a", "a-lead"}, {"a", "a-lead-diff"}, {"a", "a"}}, true},  // 1, 1, 5, 0
        {{{"a", "a-lead"}, {"a", "a-tail"}, {"a", "a-lead-diff"}, {"a", "a"}}, false}, // 1, 2, 5, 0
    };
    for (const offset_case& c : cases) {
        scripted_host host;
        const run_outcome r = run_pairs(host, c.pairs);
        EXPECT_NE(r.report.find("Differences found in 3 out of 4 track pairs, 2 of them became identical"),
                  std::string::npos)
            << r.report;
        EXPECT_EQ(r.report.find("Non-zero offset detected in 3 out of 3 non-identical track pairs.\n") !=
                      std::string::npos,
                  c.line)
            << r.report;
    }
}

TEST(BitcompareRun, UnopenableTrackIsAFailedPairWithItsFileNamed) {
    scripted_host host;
    // The failed open must not end the run: it becomes a failed pair, and the track is listed as
    // problematic.
    const run_outcome r = run_pairs(host, {{"a", "/m/unopenable"}});
    EXPECT_FALSE(r.result);
    EXPECT_EQ(
        r.report.rfind("Comparison failed.\n"
                       "The compared tracks contain obvious errors reported by the decoder; use the file "
                       "integrity verifier component for details.\n"
                       "\nProblematic files:\n\"/m/unopenable\"\n\n",
                       0),
        0u)
        << r.report;
    EXPECT_NE(r.report.find("Comparison failed: Track #2 could not be opened for decoding"),
              std::string::npos);
}

TEST(BitcompareRun, AbortAfterTheFirstPairReportsThenThrows) {
    scripted_host host;
    host.abortAfterFirst = true;
    host.pairs = {{"a", "a"}, {"a", "b"}};
    std::string report;
    // The partial report has to be delivered before the exception leaves the call, or the finished
    // pair would be lost.
    EXPECT_THROW(
        bitcompare_run(
            host, [&](const char* text, std::size_t length) { report.assign(text, length); }, host.abort),
        tamberlyne_io::exception_aborted);
    EXPECT_EQ(
        report.rfind("Operation aborted by user; results are incomplete.\n\nComparing:\n\"a\"\n\"a\"\n", 0),
        0u)
        << report;
    // The second pair was not started, so its track name must not appear.
    EXPECT_EQ(report.find("\"b\""), std::string::npos) << report;
}

TEST(BitcompareRun, AnAbortBeforeTheRunComparesNothing) {
    scripted_host host;
    // With no pair finished there is nothing to report, so the output callback is not called at
    // all.
    host.abort.abort();
    host.pairs = {{"a", "a"}};
    bool called = false;
    EXPECT_THROW(bitcompare_run(
                     host, [&](const char*, std::size_t) { called = true; }, host.abort),
                 tamberlyne_io::exception_aborted);
    EXPECT_FALSE(called);
}

} // namespace
