// The optimizer job over files made here, with test optimizers, and the
// remove-tags question.
#include "player/properties/jobs/optimize_job.h"

#include "foundation/zcl/format.h"
#include "player/properties/tests/support/imaging_env.h"
#include "sdk/input/file_optimizer.h"
#include "sdk/tests/support/loader_test_services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace MultiProperties;

namespace {

metadb_handle_ptr location_track(const std::string& path, uint32_t subsong) {
    return new service_impl_t<sdk_test::location_handle>(playable_location(path.c_str(), subsong));
}

// Shrinks ".tone" files by half; fails on names holding "bad".
class halving_optimizer : public file_optimizer {
public:
    // The extension comes without its dot, and the comparison is case-sensitive.
    bool can_optimize(const char*, const char* extension) override {
        return std::string(extension) == "tone";
    }
    bool optimize(const char* path, bool, tamberlyne_io::abort_callback&) override {
        const std::string p = std::string(path).substr(7);
        if (p.find("bad") != std::string::npos) throw tamberlyne_io::exception_io_denied();
        // Truncates the file to its first half, rounding down: 2000 bytes become 1000.
        std::filesystem::resize_file(p, std::filesystem::file_size(p) / 2);
        return true;
    }
};

class OptimizeJob : public ::testing::Test {
protected:
    // Optimized files are read again through the test format.
    OptimizeJob() {
        env.api.clear_class(input_manager::class_guid);
        env.api.add<input_manager>(service_ptr_t<input_manager>(inputs.get_ptr()));
    }
    // Finishes the pool's work while inputs and env still exist.
    ~OptimizeJob() override { env.pool->join_all(); }
    // Writes exactly size bytes. The stream is a temporary that closes at the end of its
    // statement, so the file is complete on disk before its path is returned.
    std::string file(const std::string& name, std::size_t size) {
        const std::string path = env.dir + "/" + name;
        std::ofstream(path) << std::string(size, 'x');
        return "file://" + path;
    }
    CPropertiesState::ptr stateOf(const std::vector<std::string>& paths) {
        metadb_handle_list_t list;
        for (const auto& p : paths)
            list.add_item(location_track(p.c_str(), 0));
        return std::make_shared<CPropertiesState>(list, 0);
    }
    imaging_test::env env;
    service_ptr_t<sdk_test::test_input_manager> inputs = new service_impl_t<sdk_test::test_input_manager>();
};

} // namespace

TEST_F(OptimizeJob, WithoutAnOptimizerEveryFileIsNotSupported) {
    // With no optimizer registered, no file finds one that can handle it, so each gets the
    // not-supported line.
    env.api.clear_class(file_optimizer::class_guid);
    auto state = stateOf({file("a.flac", 100), file("b.flac", 200)});
    optimizeReport_t report;
    tamberlyne_io::abort_callback_impl abort;
    optimizeFiles(*state, report, nullptr, nullptr, abort);
    std::size_t lines = 0;
    for (std::size_t at = 0;
         (at = report.log.find("Not processed, cleaning up this file format is not supported.\r\n", at)) !=
         std::string::npos;
         ++at)
        ++lines;
    EXPECT_EQ(lines, 2u);
    // Files that were not processed stay out of the totals: 0 B, although the two hold 300 bytes
    // together.
    EXPECT_NE(report.log.find("Total size: 0 B >> 0 B, delta: 0 bytes\r\n"), std::string::npos) << report.log;
    EXPECT_EQ(optimizeStatusText(report), "Total file size was not reduced.");
}

TEST_F(OptimizeJob, OneFailureOfFiveIsCounted) {
    env.api.clear_class(file_optimizer::class_guid);
    env.api.add<file_optimizer>(service_ptr_t<file_optimizer>(new service_impl_t<halving_optimizer>()));
    // The failing file is the third of five, so the two after it show that the run goes on past a
    // failure.
    auto state = stateOf({file("1.tone", 2000), file("2.tone", 2000), file("bad.tone", 2000),
                          file("4.tone", 2000), file("5.tone", 2000)});
    optimizeReport_t report;
    tamberlyne_io::abort_callback_impl abort;
    optimizeFiles(*state, report, nullptr, nullptr, abort);
    // A failure takes precedence in the status, even though the other four files were reduced.
    EXPECT_EQ(optimizeStatusText(report), "1 of 5 files were not processed.");
    EXPECT_NE(report.log.find("Failed: "), std::string::npos);
    // 2000 / 1024 is 1.953, written as 1.95 KB; 1000 is below 1024 and stays in bytes.
    EXPECT_NE(report.log.find("File size: 1.95 KB >> 1000 B, delta: -1000 bytes\r\n"), std::string::npos)
        << report.log;
    // Four files of 2000 bytes; with the failed one counted it would be 10000.
    EXPECT_EQ(report.before, 8000u);
    EXPECT_EQ(report.after, 4000u);
    // Clearing the count sends the same report to the other wording. The 4000 bytes saved are
    // 3.906 KB, shown as 3.9, where rounding to two decimals would give 3.91.
    report.failed = 0;
    EXPECT_EQ(optimizeStatusText(report), "Total file size reduced by 3.9 KB");
}

TEST(SizeTexts, AsTheReportWritesThem) {
    // 1536 / 1024 is exactly 1.5 and 10 << 20 is exactly 10 MB, so these cases also show that no
    // trailing zeros are written.
    struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {{1536, "1.5 KB"}, {1000, "1000 B"}, {10u << 20, "10 MB"}};
    for (const auto& c : cases)
        EXPECT_STREQ(zcl::format_file_size(c.bytes).c_str(), c.text);
}

namespace {
class recording_host final : public properties_host {
public:
    void showProgressPanel(const std::string&) override {}
    void setProgress(int) override {}
    void hideProgressPanel() override {}
    void updateButtons() override {}
    // Records the question before answering, and answers at once, so a test can look at questions
    // as soon as the command returns.
    void ask(const question_t& q, std::function<void(answer_t)> done) override {
        questions.push_back(q);
        done(answerNo);
    }
    bool currentTabWantsAlbumArt() override { return false; }
    void closeWindow() override {}
    std::vector<question_t> questions;
};
} // namespace

TEST_F(OptimizeJob, RemoveTagsAsksYesOrNoWithNoAsTheDefault) {
    auto state = stateOf({file("a.flac", 10)});
    recording_host host;
    // RemoveTags is given the state alone; the window is what connects that state to the host.
    CPropertiesV2 window(state, host);
    RemoveTags(state);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0].buttons, (std::vector<properties_host::answer_t>{properties_host::answerYes,
                                                                                 properties_host::answerNo}));
    EXPECT_EQ(host.questions[0].defaultButton, properties_host::answerNo);
    EXPECT_EQ(host.questions[0].title, "Warning");
    EXPECT_FALSE(window.jobRunning()) << "No does nothing";
}
