/*
 * Builds the preset menu from a manager with known presets and inspects its nodes: order, check
 * mark, identity, description and effect. The menu reads its presets and the active chain from the
 * manager, and executing a preset node changes that manager's chain.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/zcl/digests/md5.h"
#include "player/playback/dsp/dsp_config_manager_impl.h"
#include "player/playback/dsp/dsp_preset_menu.h"
#include "player/playback/tests/support/playback_test_env.h"

using namespace playback_test;

namespace {

const GUID owner = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

dsp_chain_config_impl chain_of(const std::string& data) {
    dsp_chain_config_impl chain;
    chain.add_item(dsp_preset(owner, data.data(), data.size()));
    return chain;
}

class DspPresetMenu : public ::testing::Test {
protected:
    ~DspPresetMenu() override { core().reset(); }
    scope env;
    // Built from env.folder, so env has to be declared first.
    service_impl_single_t<tlyn::dsp_config_manager_impl> manager{env.folder};
};

TEST_F(DspPresetMenu, ListsPresetsThenASeparatorAndPreferences) {
    manager.save_preset("Bass", chain_of("b"));
    manager.save_preset("Treble", chain_of("t"));
    // Makes the active chain equal to Treble's, which is what gives that node its check mark
    // below.
    manager.set_chain(chain_of("t"));
    auto root = tlyn::dsp_preset_menu_build(manager);
    ASSERT_EQ(root->child_count(), 4u);
    EXPECT_EQ(root->child(2)->node_type(), mainmenu_node::type_separator);
    EXPECT_EQ(root->child(3)->node_guid(), tlyn::dsp_menu_preferences_guid);

    zcl::stringLite name;
    // A value neither node should report, so node_display has to write the flags even when they
    // are 0.
    uint32_t flags = 99;
    root->child(1)->node_display(name, flags);
    EXPECT_STREQ(name.c_str(), "Treble");
    EXPECT_EQ(flags, 6u) << "the active preset is checked";
    root->child(0)->node_display(name, flags);
    EXPECT_EQ(flags, 0u);

    // The node's GUID is the 16 raw MD5 bytes of the name without its terminator, so it follows
    // the name and not the position in the list.
    const zcl::md5_digest digest = zcl::md5_of("Bass", 4);
    const GUID expected_guid = root->child(0)->node_guid();
    EXPECT_EQ(std::memcmp(&expected_guid, digest.data(), 16), 0);
    zcl::stringLite description;
    ASSERT_TRUE(root->child(0)->node_description(description));
    EXPECT_STREQ(description.c_str(), "Change the DSP preset to \"Bass\".");

    root->child(0)->execute({});
    dsp_chain_config_impl active;
    manager.get_chain(active);
    EXPECT_TRUE(active.equals(chain_of("b")));
}

TEST_F(DspPresetMenu, WithoutPresetsOnlyPreferencesRemain) {
    auto root = tlyn::dsp_preset_menu_build(manager);
    // The separator goes too when there are no presets to divide from the preferences entry.
    ASSERT_EQ(root->child_count(), 1u);
    EXPECT_EQ(root->child(0)->node_guid(), tlyn::dsp_menu_preferences_guid);
}

} // namespace
