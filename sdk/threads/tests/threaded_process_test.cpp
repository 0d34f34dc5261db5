/*
 * Checks the conveniences for long jobs without starting a worker thread or a window. The progress
 * and item-line cases hand a recording status to the free functions and compare the whole list of
 * calls, so a missing, extra or misordered report fails as well as a wrong text. The item-line
 * cases share a fixture whose test core lives as long as the case. The job cases call start, run
 * and finish directly, in the order a runner would, and then check who owns the captured state.
 */
#include "sdk/testing/test_core_api.h"
#include "sdk/threads/threaded_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Keeps every report as one line: "progress 2500", "path /a", "item a".
class recording_status final : public threaded_process_status_progress_only {
public:
    std::vector<std::string> calls;
    void report_progress(uint32_t value) override { calls.push_back("progress " + std::to_string(value)); }
    // The code under test leaves length at its SIZE_MAX default, so the minimum picks the string's
    // own length. strlen runs either way, so text has to be zero-terminated even when a length is
    // given.
    void show_item(const char* text, std::size_t length) override {
        calls.push_back("item " + std::string(text, std::min(length, std::strlen(text))));
    }
    void show_item_path(const char* text, std::size_t length) override {
        calls.push_back("path " + std::string(text, std::min(length, std::strlen(text))));
    }
};

TEST(ProgressFraction, MapsOntoTheBarAndClampsWhatLiesOutside) {
    struct {
        double fraction;
        uint32_t value;
    } cases[] = {
        {0.5, 2500},     {1.2, 5000},       {-0.1, 0},      {0, 0},           {1, 5000},
        {0.99999, 4999}, {std::nan(""), 0}, {-INFINITY, 0}, {INFINITY, 5000},
    };
    for (const auto& c : cases) {
        // A fresh recorder for each fraction keeps earlier reports out of the comparison.
        recording_status status;
        threaded_process_status_set_progress_fraction(status, c.fraction);
        // 0.99999 x 5000 is 4999.95 and must come out as 4999: the full bar is kept for fractions
        // of 1 or more.
        EXPECT_EQ(status.calls, (std::vector<std::string>{"progress " + std::to_string(c.value)}))
            << c.fraction;
    }
}

class ItemLine : public ::testing::Test {
protected:
    // No file system is registered: names are what follows the last "/".
    tam_testing::scoped_test_core_api core;

    std::vector<std::string> line_for(const std::vector<std::string>& paths) {
        recording_status status;
        threaded_process_status_set_items(status, paths);
        return status.calls;
    }
};

TEST_F(ItemLine, NamesTheFilesSeparatedByCommas) {
    EXPECT_EQ(line_for({"/m/one.flac", "/m/two.flac", "/n/three.mp3"}),
              (std::vector<std::string>{"item one.flac, two.flac, three.mp3"}));
}

TEST_F(ItemLine, CutsWithTheCountOfTheRestOnceTheLineWouldPassEightyBytes) {
    // 36 letters plus ".mp3" make the 40 bytes.
    const std::string forty(36, 'a');
    // Names of 40 bytes: the line so far plus the second name is 80, not
    // beyond the limit, so it is added; the third name is not.
    const std::vector<std::string> paths = {"/x/" + forty + ".mp3", "/y/" + forty + ".mp3", "/z/short.mp3",
                                            "/z/more.mp3"};
    // After two names the line holds 40 + 2 + 40 = 82 bytes, so "short.mp3" at index 2 is refused
    // and 4 - 2 = 2 paths are counted as the rest.
    EXPECT_EQ(line_for(paths),
              (std::vector<std::string>{"item " + forty + ".mp3, " + forty + ".mp3 and 2 more"}));
    const std::string fortyone(37, 'b');
    // One byte longer tips it: 40 + 41 = 81 is over 80, so the second name becomes the count.
    EXPECT_EQ(line_for({"/x/" + forty + ".mp3", "/y/" + fortyone + ".mp3"}),
              (std::vector<std::string>{"item " + forty + ".mp3 and 1 more"}));
}

TEST_F(ItemLine, TheFirstNameIsShownHoweverLong) {
    const std::string hundred(100, 'c');
    // The limit is not tested for index 0, so all 100 bytes go in; the one-byte name after it is
    // then refused.
    EXPECT_EQ(line_for({"/x/" + hundred, "/y/d"}),
              (std::vector<std::string>{"item " + hundred + " and 1 more"}));
}

TEST_F(ItemLine, OnePathIsShownAsPathThenByItsName) {
    EXPECT_EQ(line_for({"/music/album/track.flac"}),
              (std::vector<std::string>{"path /music/album/track.flac", "item track.flac"}));
    EXPECT_TRUE(line_for({}).empty());
}

TEST(LambdaJob, RunsTheGivenFunctionsAndToleratesMissingEnds) {
    std::vector<std::string> seen;
    auto job = threaded_process_callback_lambda::create(
        [&](platform::window_handle w) { seen.push_back("init " + std::to_string(w.value)); },
        [&](threaded_process_status& status, tamberlyne_io::abort_callback&) {
            status.report_progress(1);
            seen.push_back("run");
        },
        [&](platform::window_handle w, bool aborted) {
            seen.push_back("done " + std::to_string(w.value) + (aborted ? " aborted" : ""));
        });
    recording_status status;
    tamberlyne_io::abort_callback_dummy abort;
    job->on_start(platform::window_handle{4});
    job->run(status, abort);
    job->on_finish(platform::window_handle{4}, true);
    EXPECT_EQ(seen, (std::vector<std::string>{"init 4", "run", "done 4 aborted"}));

    // Empty braces become empty std::function objects; start and finish must skip them silently.
    auto bare = threaded_process_callback_lambda::create({}, {}, {});
    bare->on_start({});
    bare->on_finish({}, false);
    EXPECT_THROW(bare->run(status, abort), std::bad_function_call);
}

TEST(LambdaJob, TakesTheFunctionsOver) {
    auto token = std::make_shared<int>(1);
    std::weak_ptr<int> watch = token;
    {
        // The token moves into the lambda and with it into the job, which leaves the job as its
        // only owner. The weak pointer therefore shows whether the job still holds its functions.
        auto job = threaded_process_callback_lambda::create(
            {}, [held = std::move(token)](threaded_process_status&, tamberlyne_io::abort_callback&) {}, {});
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
}

} // namespace
