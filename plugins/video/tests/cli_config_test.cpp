/*
 * Drives the command line handler that loads settings from a JSON file, in the order the host
 * uses: on_token claims the switch, add_file_argument collects paths, and end_of_file_arguments
 * does the loading. Results are read from the global settings, failures from the recorded log.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "plugins/video/core/cli_config.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/tests/support/video_test_env.h"

using namespace video_test;

namespace {

class CliConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        core();
        reset_all();
    }
    void TearDown() override { reset_all(); }

    // One command line: the switch, its arguments, the end.
    void run(const std::vector<std::string>& arguments) {
        // The handler lives on the stack, so the one reference taken here is never released. The
        // ASSERT below leaves only this helper on failure, not the test that called it.
        service_impl_t<CliConfig> handler;
        handler.add_ref();
        ASSERT_EQ(handler.on_token("/zu_load_config"), commandline_handler::collect_files);
        for (const std::string& a : arguments) handler.add_file_argument(a.c_str());
        handler.end_of_file_arguments();
    }
    std::vector<std::string> failures() {
        std::vector<std::string> out;
        for (const std::string& line : m_log.lines())
            if (line.find("failed to load config: ") != std::string::npos) out.push_back(line);
        return out;
    }

    TestDir m_dir;
    LogRecorder m_log;
};

} // namespace

TEST_F(CliConfigTest, ClaimsExactlyItsSwitch) {
    CliConfig* handler = new service_impl_t<CliConfig>();
    handler->add_ref();
    EXPECT_EQ(handler->on_token("/zu_load_config"), commandline_handler::collect_files);
    // The match is exact: another case, a longer word, a missing slash or a mere prefix must be
    // left to other handlers.
    for (const char* other : {"/ZU_LOAD_CONFIG", "/zu_load_config2", "zu_load_config", "/zu_load"})
        EXPECT_EQ(handler->on_token(other), commandline_handler::not_handled) << other;
    handler->release();
}

TEST_F(CliConfigTest, LoadsTheFirstFileInUrlForm) {
    std::ofstream(m_dir / "s.json") << R"({"net":{"proxy":{"port":70000}},"video":{"popup":{"zoom":"Custom"}}})";
    std::ofstream(m_dir / "second.json") << R"({"net":{"proxy":{"port":99}}})";
    // Two files are given and the first one counts: 70000 is clamped to 65535, whereas reading the
    // second would leave 99.
    run({"file://" + (m_dir / "s.json"), m_dir / "second.json"});
    EXPECT_EQ(settings::net_proxy_port.get(), 65535u);
    EXPECT_EQ(settings::video_popup_zoom.get(), zu::video::Zoom::custom);
    EXPECT_TRUE(failures().empty());
}

TEST_F(CliConfigTest, FailuresAreOneDebugRecordAndChangeNothing) {
    std::ofstream(m_dir / "bad.json") << R"({"net":{"proxy":{"port":5}})";
    std::ofstream(m_dir / "array.json") << "[]";
    // No argument, a missing file, JSON one brace short, a document that is no object, and a
    // directory.
    const std::vector<std::vector<std::string>> lines = {
        {}, {m_dir / "missing.json"}, {m_dir / "bad.json"}, {m_dir / "array.json"}, {m_dir.path()}};
    for (const auto& arguments : lines) {
        settings::net_proxy_port.set(1234);
        settings::net_proxy_user.set("kept");
        // The log is shared by all rounds, so each compares with the count before it and expects
        // exactly one more.
        const std::size_t before = failures().size();
        run(arguments);
        EXPECT_EQ(settings::net_proxy_port.get(), 1234u);
        EXPECT_EQ(settings::net_proxy_user.get(), "kept");
        const auto now = failures();
        ASSERT_EQ(now.size(), before + 1);
        EXPECT_EQ(now.back().rfind("tam_deridod: [debug] failed to load config: ", 0), 0u) << now.back();
    }
}
