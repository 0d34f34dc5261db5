// The Help menu's commands, run as the menus run them: the title-formatting
// reference handed to a recording xdg-open, the popup when that fails, and
// the FAQ address setting's refusals. (Opening the FAQ page itself goes
// through the file-system module; the shell's tests cover it.)
#include "player/core/startup/help_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "foundation/zcl/exceptions.h"
#include "player/core/services/main_thread_callback.h"
#include "player/core/startup/startup_state.h"
#include "player/core/tests/support/cfgvar_test_support.h"
#include "player/core/tests/support/core_commands_test_support.h"
#include "player/core/tests/support/fake_desktop_opener.h"
#include "sdk/config/config_store.h"
#include "sdk/ui/mainmenu.h"
#include "sdk/net/web_address_opener.h"

using namespace cfgvar_test;
using namespace core_commands_test;
using core_test::FakeOpener;

namespace {

// Records the addresses it is asked to open.
class recording_web_opener : public web_address_opener {
public:
    // Keeps the address as its own string, so a test can compare it after the command has
    // returned.
    void open(platform::window_handle, const char* url) override { opened.push_back(url); }
    std::vector<std::string> opened;
};
// One static instance serves the whole program, so what it recorded outlives a test; the fixture's
// constructor empties it.
service_factory_single_t<recording_web_opener> g_web_opener;

class HelpCommands : public ::testing::Test {
protected:
    // Console lines, popups and opened addresses are shared between tests and are cleared here.
    // The program folder is saved because some tests overwrite it.
    HelpCommands() {
        core();
        services_available = true;
        console().lines.clear();
        popups().shown.clear();
        g_web_opener.get_static_instance().opened.clear();
        saved_folder = tlyn_core::g_startup_state().program_folder;
    }
    // The queue is drained once more so that a callback left by this test does not run inside the
    // next one.
    ~HelpCommands() override {
        tlyn_core::g_startup_state().program_folder = saved_folder;
        tlyn_core::run_main_thread_callbacks(true);
    }

    // Runs the main thread's queue until a popup was shown or ten seconds
    // have passed.
    bool wait_for_popup() {
        // 1000 rounds of 10 ms make the ten seconds. The second check skips the sleep once the
        // callback has shown its popup.
        for (int i = 0; i < 1000 && popups().shown.empty(); ++i) {
            tlyn_core::run_main_thread_callbacks(true);
            if (popups().shown.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return !popups().shown.empty();
    }

    storeHarness harness;
    std::string saved_folder;
};

TEST_F(HelpCommands, TwoCommandsInTheHelpGroupAtTheLowestPriority) {
    const command_ref faq = find_command(tlyn_core::guid_command_faq);
    const command_ref help = find_command(tlyn_core::guid_command_titleformat_help);
    ASSERT_TRUE(faq.set.is_valid());
    ASSERT_TRUE(help.set.is_valid());
    // Both commands must come from one object, since the checks below use its indexes 0 and 1.
    EXPECT_EQ(faq.set.get_ptr(), help.set.get_ptr());
    mainmenu_commands& set = *faq.set;
    EXPECT_EQ(set.command_count(), 2u);
    EXPECT_EQ(faq.index, 0u);
    EXPECT_EQ(help.index, 1u);
    EXPECT_EQ(set.parent_group(), tlyn_core::guid_group_help);
    // The cast compares the priority as a signed number: INT32_MIN is the bit pattern 0x80000000.
    EXPECT_EQ(static_cast<int32_t>(set.sort_priority()), INT32_MIN);
    for (uint32_t i = 0; i < 2; ++i) {
        zcl::stringLite name, description;
        // Starts at a value other than 0, so the check for 0 proves that the call wrote it.
        uint32_t flags = 99;
        EXPECT_TRUE(set.command_display(i, name, flags));
        EXPECT_EQ(flags, 0u);
        EXPECT_GT(name.length(), 0u);
        EXPECT_TRUE(set.command_description(i, description));
    }
    zcl::stringLite text;
    // Index 2 is the first past the end. A bad index must throw rather than return an empty text.
    EXPECT_THROW(set.command_guid(2), zcl::exception_invalid_params);
    EXPECT_THROW(set.command_name(7, text), zcl::exception_invalid_params);
    EXPECT_THROW(set.command_description(2, text), zcl::exception_invalid_params);
    EXPECT_THROW(set.execute_command(2, {}), zcl::exception_invalid_params);
}

TEST_F(HelpCommands, TitleFormattingHelpHandsThePageToTheDesktopAsOneArgument) {
    FakeOpener opener;
    // Spaces, both kinds of quote and a semicolon would be split or altered if the path went
    // through a shell unquoted.
    tlyn_core::g_startup_state().program_folder = "/tmp/a \"program\" folder; 'x'";
    run_command(tlyn_core::guid_command_titleformat_help);
    EXPECT_EQ(opener.opened(), "/tmp/a \"program\" folder; 'x'/doc/titleformat_help.html|");
    // A failure popup arrives through the main thread's queue, so the queue is run before checking
    // that there is none.
    tlyn_core::run_main_thread_callbacks(true);
    EXPECT_TRUE(popups().shown.empty());
}

TEST_F(HelpCommands, TitleFormattingHelpTellsTheUserWhenTheDesktopCannotOpenIt) {
    // The first round leaves no xdg-open to be found on PATH; the second finds one that starts and
    // then reports failure. Both must end in the same popup.
    for (const bool can_start : {false, true}) {
        popups().shown.clear();
        const char* path = std::getenv("PATH");
        // Copied, because the pointer from getenv may no longer be valid after setenv.
        const std::string saved = path ? path : "";
        std::unique_ptr<FakeOpener> failing;
        if (can_start)
            failing = std::make_unique<FakeOpener>(4); // started, but failed
        else
            ::setenv("PATH", "/nonexistent-tam-bin", 1);
        run_command(tlyn_core::guid_command_titleformat_help);
        ASSERT_TRUE(wait_for_popup()) << can_start;
        // Released before PATH is written back, so the saved value is the last one set.
        failing.reset();
        ::setenv("PATH", saved.c_str(), 1);
        ASSERT_EQ(popups().shown.size(), 1u);
        EXPECT_EQ(popups().shown[0].title, "Information");
        EXPECT_EQ(popups().shown[0].icon, popup_icon::information);
        EXPECT_NE(popups().shown[0].message.find("cannot be opened"), std::string::npos);
    }
}

TEST_F(HelpCommands, FaqOpensOnlyASetHttpsAddress) {
    // The second and fourth addresses both name the local machine with a port and differ in
    // scheme, so a refusal cannot be blamed on the host.
    const struct {
        const char* address;
        bool opened;
    } cases[] = {
        {"", false},
        {"http://127.0.0.1:8080/faq", false},
        {"file:///etc/passwd", false},
        {"https://127.0.0.1:4443/faq", true},
    };
    auto& opener = g_web_opener.get_static_instance();
    for (const auto& c : cases) {
        console().lines.clear();
        opener.opened.clear();
        harness.store().setConfigString("core.help.faqAddress", c.address);
        run_command(tlyn_core::guid_command_faq);
        if (c.opened) {
            EXPECT_EQ(opener.opened, std::vector<std::string>{c.address});
            EXPECT_TRUE(console().lines.empty());
        } else {
            EXPECT_TRUE(opener.opened.empty()) << c.address;
            // A refusal is reported as exactly one console line, while a successful open prints
            // nothing.
            EXPECT_EQ(console().lines.size(), 1u) << c.address;
        }
    }
    // Empty is the default.
    harness.store().deleteConfigString("core.help.faqAddress");
    // The last row opened an address, so both records are emptied before the default is tried.
    console().lines.clear();
    opener.opened.clear();
    run_command(tlyn_core::guid_command_faq);
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_EQ(console().lines.size(), 1u);
}

} // namespace
