// The playback settings as the settings tree sees them: every entry of the
// module found by enumeration, its value in a fresh profile, the clamp of the
// thread priority, and the readers the engine uses.
#include <gtest/gtest.h>

#include <string>

#include "player/playback/engine/playback_threads.h"
#include "player/playback/engine/playback_settings.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/playback/dsp_config_manager.h"
#include "sdk/playback/play_callback.h"
#include "sdk/playback/playback_control.h"
#include "sdk/ui/popup_message.h"
#include "sdk/playback/replaygain_settings_manager.h"
#include "player/playback/tests/support/playback_test_env.h"

using namespace playback_test;

namespace {

// Shared by the defaults table and the clamp test. Both lookups go by this value alone, so it has
// to equal the GUID the priority entry is registered under.
constexpr GUID thread_priority_guid = {
    0x3148691A, 0x4851, 0x493C, {0xAA, 0x02, 0xE6, 0x45, 0xA9, 0x28, 0xBB, 0xC9}};

// The module's own services, as the program's registry holds them.
class PlaybackSettings : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so the factories linked into this binary are added
    // again each time. env is a member and therefore already exists when this body runs.
    PlaybackSettings() { core().add_factories(service_factory_base::list_head()); }
    // The body runs before members are destroyed, so the core is reset while env still stands.
    ~PlaybackSettings() override { core().reset(); }

    // A failed lookup gives "(missing)" rather than an empty string, because empty is a legitimate
    // value: the resampler preference row expects exactly that.
    std::string text_of(const GUID& guid) {
        service_ptr_t<advconfig_string_item> entry;
        if (!advconfig_find_by_guid(guid, entry)) return "(missing)";
        zcl::stringLite out;
        entry->get_state(out);
        return out.c_str();
    }
    // Turns the flag into "on" or "off" so that the table below can hold checkboxes and text
    // entries in one value column.
    std::string check_of(const GUID& guid) {
        service_ptr_t<advconfig_checkbox_item> entry;
        if (!advconfig_find_by_guid(guid, entry)) return "(missing)";
        return entry->get_state() ? "on" : "off";
    }

    scope env;
};

TEST_F(PlaybackSettings, AFreshProfileReadsTheDefaults) {
    struct row {
        // Serves as the label of a failed row; the lookup itself goes by guid.
        const char* key;
        GUID guid;
        // Picks the reader: check_of when true, text_of when false. A row with the wrong kind asks
        // for the wrong entry type.
        bool checkbox;
        const char* value;
    };
    const row rows[] = {
        {"playback.threadPriority", thread_priority_guid, false, "7"},
        {"playback.mmcss.enabled",
         {0x4D9827B7, 0xDA40, 0x4A24, {0xB4, 0xEA, 0x81, 0x2F, 0xBB, 0x4D, 0x37, 0x12}},
         true,
         "on"},
        {"playback.mmcss.mode",
         {0x3EBAF191, 0x0643, 0x45FF, {0xA8, 0x9A, 0x2E, 0x9E, 0x1E, 0xD3, 0x90, 0xD0}},
         false,
         "Audio"},
        {"playback.volumeStepDB",
         {0x45C19D98, 0x26FB, 0x4264, {0xB1, 0xC8, 0xAC, 0x87, 0x1B, 0x9E, 0x72, 0x26}},
         false,
         "1.0"},
        {"core.resamplerPreference",
         {0xF3ECE8C4, 0xAB17, 0x4D62, {0xBD, 0xF8, 0xD2, 0xA1, 0x14, 0x35, 0x7F, 0x37}},
         false,
         ""},
        {"playback.showErrorPopups",
         {0x2603DE09, 0xF71E, 0x40F4, {0x93, 0xD2, 0xF6, 0x73, 0x3C, 0x37, 0xEA, 0xCF}},
         true,
         "on"},
        {"playback.queue.flushOnManualChange",
         {0x430526A0, 0x1070, 0x4CD5, {0x82, 0x4A, 0xB7, 0xDB, 0x5A, 0xF3, 0xCC, 0x1D}},
         true,
         "on"},
        {"playback.postprocess",
         {0xC00F443C, 0x4ED6, 0x48EE, {0x98, 0x89, 0x57, 0xFC, 0xDB, 0x8D, 0x4C, 0xA7}},
         true,
         "on"},
    };
    // EXPECT rather than ASSERT, so one wrong default does not hide the rows after it.
    for (const row& r : rows)
        EXPECT_EQ(r.checkbox ? check_of(r.guid) : text_of(r.guid), r.value) << r.key;
    // From here on the tree is bypassed and the engine's own view is read. The priority shows the
    // whole path: the stored default "7" comes back from thread_priority() and maps to time
    // critical.
    EXPECT_EQ(cfg_resume_playback.get(), 0);
    EXPECT_EQ(tlyn::playback_settings::scheduler_task(), "Audio");
    EXPECT_EQ(tlyn::playbackThreadPriority(tlyn::playback_settings::thread_priority()),
              zcl::thread_priority_time_critical);
}

TEST_F(PlaybackSettings, ThreadPriorityWrittenOutsideItsRangeIsClamped) {
    // Text written to the entry, then the number expected in the store. The range is 1 to 7: "9"
    // comes down to 7, "-40" comes up to 1, and "3" passes unchanged.
    const std::pair<const char*, int64_t> rows[] = {{"0", 1}, {"9", 7}, {"-40", 1}, {"3", 3}};
    service_ptr_t<advconfig_string_item> entry;
    // ASSERT, since the loop dereferences entry.
    ASSERT_TRUE(advconfig_find_by_guid(thread_priority_guid, entry));
    for (const auto& [written, stored] : rows) {
        entry->set_state(written);
        // The store is read directly, which proves the clamp happens on writing. The fallback of
        // -1 lies outside the range, so a value that was never stored cannot pass for a clamped
        // one.
        EXPECT_EQ(env.store->getConfigInt("playback.threadPriority", -1), stored) << written;
    }
}

TEST_F(PlaybackSettings, SchedulerTaskIsNoneWhileSwitchedOff) {
    env.store->setConfigString("playback.mmcss.mode", "Pro Audio");
    EXPECT_EQ(tlyn::playback_settings::scheduler_task(), "Pro Audio");
    // The mode is left at "Pro Audio", so the empty result below can come only from the switch,
    // which takes precedence over the stored name.
    env.store->setConfigInt("playback.mmcss.enabled", 0);
    EXPECT_EQ(tlyn::playback_settings::scheduler_task(), "");
}

TEST_F(PlaybackSettings, CrashOnPlaybackErrorLivesInMemoryOnly) {
    service_ptr_t<advconfig_checkbox_item> entry;
    ASSERT_TRUE(advconfig_find_by_guid(
        {0x401CD2BB, 0xF884, 0x4344, {0xAD, 0x36, 0x1E, 0x67, 0xD1, 0xE4, 0x8A, 0xA0}}, entry));
    EXPECT_FALSE(entry->get_state());
    entry->set_state(true);
    // The entry writes through to the atomic flag that run_crash_on_error depends on.
    EXPECT_TRUE(tlyn::crashOnPlaybackError().load());
    // Also cleans up: the flag does not belong to env, so leaving it on would carry over into
    // later tests of the same process.
    entry->reset();
    EXPECT_FALSE(tlyn::crashOnPlaybackError().load());
}

TEST_F(PlaybackSettings, PlaybackRegistersItsServicesOnce) {
    EXPECT_EQ(service_enum_t<playback_control>().count(), 1u);
    EXPECT_EQ(service_enum_t<play_callback_manager>().count(), 1u);
    // Several listeners may register for this callback, hence a lower bound instead of an exact
    // count.
    EXPECT_GE(service_enum_t<dsp_config_callback>().count(), 1u);
    EXPECT_EQ(service_enum_t<dsp_config_manager>().count(), 1u);
    EXPECT_EQ(service_enum_t<information_popup>().count(), 1u);
    // One object answers both versions of the ReplayGain settings service.
    ASSERT_EQ(service_enum_t<replaygain_settings_manager>().count(), 1u);
    service_ptr_t<replaygain_settings_manager_v2> v2;
    EXPECT_TRUE(replaygain_settings_manager::get()->service_query_t(v2));
}

} // namespace
