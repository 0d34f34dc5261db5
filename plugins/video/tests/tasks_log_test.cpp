#include <gtest/gtest.h>

#include "plugins/video/core/settings.h"
#include "plugins/video/core/log/tasks_log.h"
#include "plugins/video/tests/support/video_test_env.h"

using namespace video_test;
using util::log::Severity;

namespace {

struct FreshTasks {
    service_impl_single_t<util::log::TasksLogImpl> log;
};

std::vector<std::string> titles(util::log::TasksLogImpl& log) {
    std::vector<std::string> out;
    for (const auto& e : log.entries()) out.push_back(e.title);
    return out;
}

} // namespace

TEST(TasksLog, KeepsTheLastTenTasks) {
    core();
    FreshTasks a;
    for (int id = 1; id <= 10; ++id) {
        a.log.onStage(id, 0);
        a.log.addLine(id, "task " + std::to_string(id));
    }
    a.log.onStage(11, 0);
    auto kept = titles(a.log);
    ASSERT_EQ(kept.size(), 10u);
    EXPECT_EQ(kept.front(), "task 2");
    EXPECT_EQ(kept.back(), "");

    FreshTasks b;
    for (int id = 1; id <= 10; ++id) b.log.onStage(id, 0);
    b.log.onStage(5, 1);
    EXPECT_EQ(b.log.entries().size(), 9u);
    b.log.addLine(1, "dropped");
    b.log.addLine(42, "never signalled");
    for (const auto& e : b.log.entries()) EXPECT_TRUE(e.text.empty());
}

TEST(TasksLog, LinesAndCounts) {
    core();
    FreshTasks t;
    EXPECT_TRUE(t.log.entries().empty());
    t.log.onStage(3, 0);
    t.log.addLine(3, "first");
    t.log.addLine(3, "second");
    t.log.onNotification(3, 0);
    t.log.onNotification(3, 1);
    t.log.onNotification(3, 1);
    t.log.onNotification(3, 2);
    t.log.onNotification(4, 1);
    const auto entries = t.log.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].title, "first");
    EXPECT_EQ(entries[0].text, "first\nsecond");
    EXPECT_EQ(entries[0].warnings, 1);
    EXPECT_EQ(entries[0].errors, 2);
}

TEST(TasksLog, TakesTaskRecordsUpToVerboseMasked) {
    core();
    run_stage(0);
    run_stage(10);
    auto& tasks = util::log::TheTasksLog();
    tasks.onStage(77, 0);
    settings::yt_api_key.set("TASKKEY");
    util::log::TaskLogger(77, Severity::verbose) << "kept TASKKEY";
    util::log::TaskLogger(77, Severity::debug) << "debug is not kept";
    util::log::Logger(Severity::error) << "global records are not kept";
    util::log::ChannelLogger("ffmpeg") << "nor channel records";
    std::string text;
    for (const auto& e : tasks.entries())
        if (!e.text.empty()) text = e.text;
    EXPECT_EQ(text, "kept >>removed<<");
    settings::yt_api_key.reset();
}
