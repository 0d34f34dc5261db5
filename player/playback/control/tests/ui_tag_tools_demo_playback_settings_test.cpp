// For the reviewer: the ReplayGain playback settings dialog over a record
// with a preamp set, written as a picture, its layout checked.
#include <gtest/gtest.h>

#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/playback/control/replaygain_settings_ui.h"
#include "player/playback/tests/support/playback_test_env.h"
#include "sdk/playback/replaygain_settings_manager.h"

using namespace playback_test;

namespace {

TEST(UiTagToolsDemo, PlaybackSettingsDialog675) {
    scope world;
    core().add_factories(service_factory_base::list_head());
    ui::test::Driver drv;
    replaygain_mode_settings s;
    s.source_mode = replaygain_mode_settings::source_track;
    s.processing_mode = replaygain_mode_settings::processing_apply_gain_and_prevent_clipping;
    s.preamp_with_rg = 3.5f;
    s.preamp_without_rg = -6.0f;
    drv.expect_modal(tlyn::res::replaygain_settings_dialog, [](ui::test::Driver& d) {
        d.lint_layout();
        d.snapshot(nullptr, "UiTagToolsDemo.PlaybackSettingsDialog675");
        d.click(ui::IDOK);
    });
    EXPECT_TRUE(replaygain_settings_manager::get()->run_dialog(s, {}, "Living room"));
    EXPECT_EQ(s.source_mode, 1u);
}

} // namespace
