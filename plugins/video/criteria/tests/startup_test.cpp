// The registry and the silent context come from the plug-in's start-up, not
// from load-time constructors.
#include <gtest/gtest.h>

#include <cstdlib>

#include "plugins/video/criteria/values/value.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

void CheckStageZeroFillsTheLists() {
    const bool empty_at_load = cr::value::FactoryHead<cr::value::Bool>() == nullptr &&
                               cr::value::FactoryHead<cr::value::Enum>() == nullptr;
    video_test::run_stage(0);
    const bool filled = cr::value::FactoryHead<cr::value::Bool>() != nullptr &&
                        cr::value::FactoryHead<cr::value::Num>() != nullptr &&
                        cr::value::FactoryHead<cr::value::Str>() != nullptr &&
                        cr::value::FactoryHead<cr::value::Enum>() != nullptr;
    std::exit(empty_at_load && filled ? 0 : 1);
}

TEST(CriteriaStartup, StageZeroFillsTheValueListsWhichAreEmptyAtLoad) {
    // A fresh process, so that no earlier test has built a criterion.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CheckStageZeroFillsTheLists(), ::testing::ExitedWithCode(0), "");
}

} // namespace
