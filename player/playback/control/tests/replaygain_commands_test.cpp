// The ReplayGain menu commands over the real settings service and store:
// what each command stores and hands to playback, their check marks, and the
// menu-state listeners that follow changes made anywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/playback/control/replaygain_settings.h"
#include "sdk/ui/mainmenu.h"
#include "sdk/playback/replaygain_settings_manager.h"
#include "player/playback/tests/support/playback_test_env.h"

using namespace playback_test;

namespace {

// Finds the ReplayGain commands among the registered menu commands by their parent group and runs
// them against the real settings manager. A changed source mode goes from there to the engine sink
// and to the menu-state listeners, and the tests record both. The fixture collects the source
// modes given to the sink in `engine`, which a test clears after its own setup so that just the
// step under test is seen.
const GUID popup = {0x1632170C, 0x4DE3, 0x4BEF, {0x90, 0x49, 0x70, 0x30, 0x05, 0xE9, 0x86, 0x24}};
// The order is part of the test: a command's index is also the source mode it stores, and
// listeners hear the commands in this order.
const GUID commands[] = {
    {0x8D2D808E, 0x6AA2, 0x455B, {0xA2, 0xF1, 0xCD, 0xB0, 0x19, 0x32, 0x81, 0x40}},
    {0xC26F1955, 0x5753, 0x4836, {0x88, 0x7F, 0x84, 0xA5, 0x63, 0xDD, 0x6D, 0xD9}},
    {0x2DF17F25, 0x80B9, 0x4A43, {0xB2, 0x1D, 0x62, 0x04, 0x58, 0xFD, 0xDE, 0x1E}},
    {0x17D95800, 0xD2B6, 0x4160, {0xA2, 0x27, 0x7E, 0x57, 0xA8, 0x06, 0x96, 0x19}},
};

class state_journal : public mainmenu_state_listener {
public:
    std::vector<GUID> heard;
    void state_changed(const GUID& command, const GUID&) override { heard.push_back(command); }
};

class ReplayGainCommands : public ::testing::Test {
protected:
    ReplayGainCommands() {
        core().add_factories(service_factory_base::list_head());
        manager = replaygain_settings_manager::get();
        // If no group matches, `set` stays empty, which is why each test first asserts that it is
        // valid.
        service_enum_t<mainmenu_commands> e;
        service_ptr_t<mainmenu_commands> candidate;
        while (e.next(candidate))
            if (candidate->parent_group() == popup) candidate->service_query_t(set);
        tlyn::replaygain_settings_set_engine_sink(
            [this](const replaygain_mode_settings& s) { engine.push_back(s.source_mode); });
    }
    ~ReplayGainCommands() override {
        // The sink's lambda writes to `engine` through `this`, so it is taken out before the
        // fixture goes.
        tlyn::replaygain_settings_set_engine_sink({});
        core().reset();
    }
    uint32_t source_mode() {
        replaygain_mode_settings s;
        manager->get_settings(s);
        return s.source_mode;
    }
    uint32_t flags(uint32_t index) {
        zcl::stringLite name;
        uint32_t out = 0;
        EXPECT_TRUE(set->command_display(index, name, out));
        return out;
    }

    scope env;
    service_ptr_t<replaygain_settings_manager> manager;
    service_ptr_t<mainmenu_commands_v3> set;
    std::vector<uint32_t> engine;
};

TEST_F(ReplayGainCommands, ACommandStoresItsSourceModeAndHandsTheRecordToPlayback) {
    ASSERT_TRUE(set.is_valid());
    ASSERT_EQ(set->command_count(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(set->command_guid(i), commands[i]) << i;
    replaygain_mode_settings before;
    before.source_mode = 1;
    before.processing_mode = 2;
    // The preamp and the processing mode get values of their own, to show that a command replaces
    // the source mode and keeps the rest of the record.
    before.preamp_with_rg = 3.5f;
    manager->set_settings(before);
    engine.clear();

    set->execute_command(2, {});
    replaygain_mode_settings after;
    manager->get_settings(after);
    EXPECT_EQ(after.source_mode, 2u);
    EXPECT_EQ(after.processing_mode, 2u);
    EXPECT_EQ(after.preamp_with_rg, 3.5f);
    EXPECT_EQ(engine, std::vector<uint32_t>{2});
    // All four entries carry the 8; the added 2 is the check mark of the stored mode, here index
    // 2.
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(flags(i), i == 2 ? 8u + 2u : 8u) << i;
}

TEST_F(ReplayGainCommands, TheStoredModesCommandChangesNothingAndTellsNobody) {
    ASSERT_TRUE(set.is_valid());
    set->execute_command(source_mode(), {});
    state_journal journal;
    set->add_state_listener(&journal);
    engine.clear();
    set->execute_command(source_mode(), {});
    EXPECT_TRUE(engine.empty());
    EXPECT_TRUE(journal.heard.empty());
    // The journal is a local object, so it must be unregistered before it goes out of scope.
    set->remove_state_listener(&journal);
}

TEST_F(ReplayGainCommands, StateListenersHearAllFourCommandsAfterAChangeFromElsewhere) {
    ASSERT_TRUE(set.is_valid());
    EXPECT_EQ(set->state_kind(), mainmenu_commands_v3::state_checked);
    state_journal journal;
    set->add_state_listener(&journal);
    replaygain_mode_settings s;
    manager->get_settings(s);
    s.source_mode = 3;
    manager->set_settings(s);
    // A single change makes all four commands be announced, once each, not just those whose check
    // mark moved.
    EXPECT_EQ(journal.heard, std::vector<GUID>(std::begin(commands), std::end(commands)));
    EXPECT_EQ(flags(3), 10u);
    set->remove_state_listener(&journal);
    journal.heard.clear();
    manager->set_settings(s);
    EXPECT_TRUE(journal.heard.empty());
}

TEST_F(ReplayGainCommands, AnIndexPastTheFourIsTheFatalCheck) {
    ASSERT_TRUE(set.is_valid());
    // Valid indexes are 0 to 3, so 4 is the first one past the end. The death test runs the call
    // in a child process and looks for the message in its standard error.
    EXPECT_DEATH(set->execute_command(4, {}), "ReplayGain commands: index out of range");
}

} // namespace
