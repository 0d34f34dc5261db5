// The start-up hooks, driven stage by stage as the player drives them.
#include <gtest/gtest.h>

#include <algorithm>

#include "plugins/video/core/log/log.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/log/tasks_log.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/service/initquit.h"
#include "sdk/testing/captured_console.h"

using namespace video_test;

namespace {

class NotAStageHook : public initquit {};

using WrongFactory = service_factory_single_t<NotAStageHook, init_stage_callback>;

void create_through_a_wrong_factory() {
    static WrongFactory wrong;
    service_ptr out;
    wrong.instance_create(out);
}

} // namespace

TEST(StartupStages, EachHookActsOnlyAtItsStages) {
    auto& api = core();
    static service_impl_single_t<tam_testing::captured_console> console;
    api.add<console_sink>(service_ptr_t<console_sink>(&console));
    services_available.store(true);
    TestDir dir;
    settings::log_path.set(dir / "zu.log");
    settings::log_core.set(util::log::Severity::debug);

    for (uint32_t stage : {0u, 10u}) run_stage(stage);
    // Before stage 20: no translations loaded, no file, the memory level
    // still info, nothing on the console.
    EXPECT_FALSE(TheMultiLanguage().IsLoaded());
    EXPECT_FALSE(util::log::TheLog().passesLevel(util::log::Record{util::log::Severity::debug, {}, {}, {}, ""}));
    util::log::Logger(util::log::Severity::info) << "before the console";
    EXPECT_TRUE(console.take().empty());
    // The task destination is there from stage 10.
    util::log::TheTasksLog().onStage(5, 0);
    util::log::TaskLogger(5, util::log::Severity::info) << "task line";
    ASSERT_EQ(util::log::TheTasksLog().entries().size(), 1u);

    run_stage(20);
    EXPECT_TRUE(TheMultiLanguage().IsLoaded());
    EXPECT_EQ(util::log::TheLog().filePath(), dir / "zu.log");
    EXPECT_TRUE(util::log::TheLog().passesLevel(util::log::Record{util::log::Severity::debug, {}, {}, {}, ""}));

    for (uint32_t stage : {30u, 40u}) run_stage(stage);
    EXPECT_TRUE(console.take().empty());
    run_stage(50);
    const auto lines = console.take();
    ASSERT_FALSE(lines.empty());
    const auto task = std::find(lines.begin(), lines.end(), "tam_deridod: #05, task line");
    EXPECT_NE(task, lines.end());
    // The outside-program members' descriptions of stage 30 come after it.
    const auto libcurl = std::find_if(task, lines.end(), [](const std::string& line) {
        return line.rfind("tam_deridod: libcurl (internal): ", 0) == 0;
    });
    EXPECT_NE(libcurl, lines.end());
    run_stage(60);

    // Stage 40 started the HTTP worker; it stops before the process ends, as
    // it does at quit.
    inet::StopManager();
    util::log::TheLog().stopFile();
    services_available.store(false);
    reset_all();
}

TEST(StartupStages, AFactoryWhoseObjectRefusesItsClassIsFatal) {
    EXPECT_DEATH(create_through_a_wrong_factory(), "forced cast failure");
}
