// The real program with two user-interface modules in its components folder,
// as a user meets it: the first start asks which one to run (on the
// terminal, as there is no display), the next start runs the choice without
// asking, and safe mode without the standard module ends with a message.
// The chosen module's window becomes the program's main window. On a
// desktop (a private X server) the question is dialog 224.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/testing/private_x_server.h"
#include "player/core/tests/support/startup_test_support.h"

using namespace startup_test;

namespace {

class ui_box : public sandbox {
public:
    ui_box() {
        for (const char* name : {"tam_uitest_a.so", "tam_uitest_b.so"})
            fs::copy_file(std::string(TAM_TEST_BINARY_DIR) + "/tests/ui_plugins/" + name,
                          program_folder + "/components/" + name);
    }
    // The index of the first crash-log line holding text at or after from;
    // -1 when none does.
    long line_of(const std::string& text, long from = 0) const {
        const std::vector<std::string> lines = log_lines();
        for (long i = from; i < static_cast<long>(lines.size()); ++i)
            if (lines[static_cast<std::size_t>(i)].find(text) != std::string::npos) return i;
        return -1;
    }
    // Starts, answers the question with answer and waits for the start-up
    // to end.
    child start_answering(const std::string& answer) {
        const long before = static_cast<long>(log_lines().size());
        child c = start();
        c.send_stdin(answer);
        EXPECT_TRUE(wait_until([&] { return line_of("Startup time", before) >= 0; }, 180))
            << c.output() << log();
        return c;
    }
};

TEST(UiModuleProgram, TheFirstStartAsksTheNextRunsTheChoiceAndSafeModeRunsTheStandardModule) {
    ui_box box;
    {
        child first = box.start_answering("3\n");
        EXPECT_EQ(box.stop_instance(first), 0) << first.output();
        const std::string asked = first.output();
        // The standard module ships with every installation.
        EXPECT_NE(asked.find("1 - Standard UI"), std::string::npos) << asked;
        EXPECT_NE(asked.find("2 - UI A"), std::string::npos) << asked;
        EXPECT_NE(asked.find("3 - UI B"), std::string::npos) << asked;
        EXPECT_TRUE(box.log_has("uitest UI B init 0")) << box.log();
        EXPECT_FALSE(box.log_has("uitest UI A init")) << box.log();
        // The program's main window is the module's window of the one
        // window layer.
        EXPECT_TRUE(box.log_has("uitest UI B main window \"UI B\"")) << box.log();
    }
    {
        const long before = static_cast<long>(box.log_lines().size());
        child second = box.start_instance({"/hide"});
        EXPECT_EQ(box.stop_instance(second), 0) << second.output();
        EXPECT_EQ(second.output().find("Your choice"), std::string::npos) << second.output();
        EXPECT_GE(box.line_of("uitest UI B init 1", before), 0) << box.log();
        // The module stops once, after the quit hooks and before the
        // library goes.
        const long quit = box.line_of("probe on_quit", before);
        const long shutdown = box.line_of("uitest UI B shutdown", before);
        const long library = box.line_of("Scope ending: library_init_scope", before);
        EXPECT_GE(quit, 0) << box.log();
        EXPECT_GT(shutdown, quit) << box.log();
        EXPECT_GT(library, shutdown) << box.log();
        // Once the module is gone the program names no main window.
        const long after = box.line_of("uitest UI B after shutdown", shutdown);
        EXPECT_GT(after, shutdown) << box.log();
        EXPECT_LT(after, library) << box.log();
        EXPECT_GE(box.line_of("uitest UI B after shutdown: no main window", shutdown), 0) << box.log();
        EXPECT_LT(box.line_of("uitest UI B shutdown", shutdown + 1), 0) << box.log();
    }
    {
        // Safe mode leaves the test modules out and runs the standard one.
        const long before = static_cast<long>(box.log_lines().size());
        child safe = box.start_instance({"/safe", "/hide"});
        EXPECT_EQ(box.stop_instance(safe), 0) << safe.output();
        EXPECT_LT(box.line_of("uitest UI", before), 0) << box.log();
        EXPECT_LT(box.line_of("Critical service missing", before), 0) << box.log();
    }
}

TEST(UiModuleProgram, NoAnswerEndsTheStartQuietlyAndTheNextStartAsksAgain) {
    ui_box box;
    {
        child first = box.start();
        first.close_stdin();
        EXPECT_EQ(first.exit_code(), 0) << first.output();
        EXPECT_FALSE(box.log_has("uitest UI")) << box.log();
        EXPECT_TRUE(box.log_has("User interface aborted by the user")) << box.log();
    }
    child second = box.start_answering("2\n");
    EXPECT_EQ(box.stop_instance(second), 0);
    EXPECT_NE(second.output().find("Your choice"), std::string::npos) << second.output();
    EXPECT_TRUE(box.log_has("uitest UI A init 0")) << box.log();
}

// On a desktop the user answers in the dialog: the keyboard moves to the
// third row (UI B, after the standard module and UI A) and Enter takes it,
// and the terminal is not asked.
TEST(UiModuleProgram, OnADesktopTheQuestionIsTheDialog) {
    if (std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    ui_testing::private_x_server server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    ui_box box;
    box.extra_env.push_back("DISPLAY=" + server.display());
    const long before = static_cast<long>(box.log_lines().size());
    child first = box.start();
    // The limit guards against a hang and is no speed goal.
    const std::string xdotool = "DISPLAY=" + server.display() + " timeout 180 xdotool ";
    EXPECT_EQ(std::system((xdotool + "search --sync --onlyvisible --name 'New user interface modules found' "
                                     "windowfocus --sync")
                              .c_str()),
              0)
        << first.output();
    EXPECT_EQ(std::system((xdotool + "key Down Down Down Return").c_str()), 0);
    EXPECT_TRUE(wait_until([&] { return box.line_of("Startup time", before) >= 0; }, 180))
        << first.output() << box.log();
    EXPECT_EQ(box.stop_instance(first), 0) << first.output();
    EXPECT_TRUE(box.log_has("uitest UI B main window \"UI B\"")) << box.log();
    EXPECT_FALSE(box.log_has("uitest UI A init")) << box.log();
    EXPECT_EQ(first.output().find("Your choice"), std::string::npos) << first.output();
}

} // namespace
