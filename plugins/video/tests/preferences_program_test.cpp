// The plug-in's preferences pages in the real program, as a user finds
// them: a second start with "/command:Preferences" opens the dialog, and
// the plug-in's main page and its "Video" page can be shown from the tree.
// The dialog is read through the shell tests' probe component.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plugins/ui-std/tests/support/preferences_box.h"

using namespace startup_test;

namespace {

TEST(PreferencesProgram, TheMainPageAndItsVideoPageShowInThePlayersPreferences) {
    preferences_box box;
    const std::string built = std::string(TAM_TEST_BINARY_DIR) + "/bin/components/";
    fs::create_hard_link(built + "tam_deridod.so", box.program_folder + "/components/tam_deridod.so");
    child first = box.start_instance({"/hide"});
    EXPECT_EQ(box.start({"/command:Preferences"}).exit_code(), 0);
    EXPECT_EQ(box.ask_probe("/prefsprobe-open:Deridod", "opened"), "Deridod") << box.log();
    EXPECT_EQ(box.ask_probe("/prefsprobe-page", "page"), "EC1C0FB5-3AB3-458C-8285-3FB91096C692 Deridod")
        << box.log();
    // The page's window is shown with its tab control (1001): the probe
    // finds it, and reads no list rows from a tab control ("failed" would
    // mean no shown page holds one).
    EXPECT_EQ(box.ask_probe("/prefsprobe-rows:1001", "rows"), "none") << box.log();
    EXPECT_EQ(box.ask_probe("/prefsprobe-tabs:1001", "tabs"),
              "Decoding | Metadata | Search | Playlist | Network | Maintenance")
        << box.log();
    EXPECT_EQ(box.ask_probe("/prefsprobe-open:Video", "opened"), "Video") << box.log();
    EXPECT_EQ(box.ask_probe("/prefsprobe-page", "page"), "EE34C9CA-4FBA-4C3E-A1F7-54558EF5EED7 Video")
        << box.log();
    EXPECT_EQ(box.ask_probe("/prefsprobe-rows:1001", "rows"), "none") << box.log();
    EXPECT_EQ(box.ask_probe("/prefsprobe-tabs:1001", "tabs"), "Playback | Window") << box.log();
    EXPECT_EQ(box.stop_instance(first), 0) << first.output() << box.log();
}

TEST(PreferencesProgram, TheMaintenanceTabDescribesEveryMemberAndTheSourcesThatCannotBeHere) {
    preferences_box box;
    const std::string built = std::string(TAM_TEST_BINARY_DIR) + "/bin/components/";
    fs::create_hard_link(built + "tam_deridod.so", box.program_folder + "/components/tam_deridod.so");
    // The managed node download is one of the sources this system lacks.
    write_file(box.work + "/settings.json", R"({"js":{"source":"managed.node"}})");
    {
        child loading = box.start_instance({"/hide", "/zu_load_config", box.work + "/settings.json"});
        ASSERT_EQ(box.stop_instance(loading), 0) << box.log();
    }
    child first = box.start_instance({"/hide"});
    EXPECT_EQ(box.start({"/command:Preferences"}).exit_code(), 0);
    EXPECT_EQ(box.ask_probe("/prefsprobe-open:Deridod", "opened"), "Deridod") << box.log();
    EXPECT_EQ(box.ask_probe("/prefsprobe-tab:1001:5", "tab"), "5") << box.log();
    const std::string tips = box.ask_probe("/prefsprobe-tips:1662", "tips");
    EXPECT_NE(tips.find("JavaScript (managed.node): not available on this system"), std::string::npos)
        << tips;
    EXPECT_NE(tips.find("LAV Filters (system)"), std::string::npos) << tips;
    const std::string rows = box.ask_probe("/prefsprobe-rows:1662", "rows");
    EXPECT_NE(rows.find("JavaScript"), std::string::npos) << rows;
    EXPECT_EQ(box.stop_instance(first), 0) << first.output() << box.log();
}

} // namespace
