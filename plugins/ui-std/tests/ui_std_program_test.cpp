// The real program with the standard user-interface module as the only one
// in its components folder: it starts it without asking, in safe mode too,
// and a second instance's /show and /exit reach it.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "player/core/tests/support/startup_test_support.h"

using namespace startup_test;

namespace {

class ui_std_box : public sandbox {
public:
    ui_std_box() {
        fs::copy_file(std::string(TAM_TEST_BINARY_DIR) + "/bin/components/tam_ui_std.so",
                      program_folder + "/components/tam_ui_std.so");
    }
};

TEST(StandardUiProgram, AloneItStartsWithoutAQuestionInSafeModeTooAndEndsWithTheProgram) {
    ui_std_box box;
    {
        child first = box.start_instance({"/hide"});
        child show = box.start({"/show"});
        EXPECT_EQ(show.exit_code(), 0) << show.output();
        EXPECT_EQ(box.stop_instance(first), 0) << first.output() << box.log();
        EXPECT_EQ(first.output().find("Your choice"), std::string::npos) << first.output();
        EXPECT_TRUE(box.log_has("User interface initialized in:")) << box.log();
    }
    {
        child safe = box.start_instance({"/safe"});
        EXPECT_EQ(box.stop_instance(safe), 0) << safe.output() << box.log();
        EXPECT_EQ(safe.output().find("No user interface component is installed."), std::string::npos)
            << safe.output();
    }
}

TEST(StandardUiProgram, ACrashReportNamesTheModuleWithItsVersion) {
    ui_std_box box;
    child first = box.start_instance({"/hide"});
    ASSERT_GT(first.pid, 0);
    ::kill(first.pid, SIGABRT);
    first.wait();
    EXPECT_TRUE(box.log_has("UI: Standard UI 2.25.10\n")) << box.log();
}

} // namespace
