// The playback settings' entries and the resume-state variables.
#include "player/playback/engine/playback_settings.h"

#include "player/playback/engine/playback_threads.h"
#include "sdk/config/advconfig_impl.h"

namespace {

// This id is both the branch's own and the parent named by the three entries below it (priority,
// scheduler switch, scheduler task), so it has to stay the same in all of them for the entries to
// hang under the branch.
constexpr GUID thread_priority_branch = {
    0x0FC18849, 0x8F2D, 0x44E0, {0xB2, 0x13, 0x1A, 0xD5, 0x41, 0x68, 0xF7, 0x47}};

// Entries the preferences host answers with a playback restart.
constexpr uint32_t restarts_playback = 4;

// The order number 100.0 sets the branch apart from the entries placed directly under the playback
// branch, which all use 0.0.
advconfig_branch_factory g_thread_priority_branch("Thread priority", thread_priority_branch,
                                                  advconfig_branch_playback, 100.0);

// It carries no restart flag: the value is asked for when a track is changed by hand, so nothing
// in a running engine depends on it.
advconfig_checkbox_factory
    g_flush_queue("Flush playback queue when manually changing track", "playback.queue.flushOnManualChange",
                  {0x430526A0, 0x1070, 0x4CD5, {0x82, 0x4A, 0xB7, 0xDB, 0x5A, 0xF3, 0xCC, 0x1D}},
                  advconfig_branch_playback, 0.0, true);
advconfig_checkbox_factory
    g_smart_stop("Smart stop: the first stop command stops after the current track, a second one at once",
                 "playback.smartStop",
                 {0xAF713F34, 0x8E1E, 0x4145, {0x9A, 0x0B, 0xEA, 0x54, 0x00, 0x15, 0xC3, 0xC3}},
                 advconfig_branch_playback, 0.0, false);
// The value is free text, and nothing here checks that it is a number. Code that parses it has to
// cope with an empty or malformed string.
advconfig_string_factory
    g_volume_step("Volume step (dB)", "playback.volumeStepDB",
                  {0x45C19D98, 0x26FB, 0x4264, {0xB1, 0xC8, 0xAC, 0x87, 0x1B, 0x9E, 0x72, 0x26}},
                  advconfig_branch_playback, 0.0, "1.0");
// 1 to 7: idle, lowest, below normal, normal, above normal, highest, time
// critical.
advconfig_integer_range_factory
    g_thread_priority("Playback thread priority (1-7)", "playback.threadPriority",
                      {0x3148691A, 0x4851, 0x493C, {0xAA, 0x02, 0xE6, 0x45, 0xA9, 0x28, 0xBB, 0xC9}},
                      thread_priority_branch, 0.0, 7, 1, 7, restarts_playback);
// A change needs a restart because startPlaybackThread joins the task once, before it calls its
// function. A thread already running keeps the membership it started with.
advconfig_checkbox_factory
    g_mmcss_enabled("Register the playback thread with the multimedia scheduler", "playback.mmcss.enabled",
                    {0x4D9827B7, 0xDA40, 0x4A24, {0xB4, 0xEA, 0x81, 0x2F, 0xBB, 0x4D, 0x37, 0x12}},
                    thread_priority_branch, 1.0, true, restarts_playback);
// An empty name has the same effect as switching the scheduler entry off, since scheduler_task
// then returns an empty string in both cases.
advconfig_string_factory
    g_mmcss_mode("Multimedia scheduler task", "playback.mmcss.mode",
                 {0x3EBAF191, 0x0643, 0x45FF, {0xA8, 0x9A, 0x2E, 0x9E, 0x1E, 0xD3, 0x90, 0xD0}},
                 thread_priority_branch, 2.0, "Audio", 0, restarts_playback);
// The engine reads its open flags at a start, so a track already being decoded keeps the old
// choice until the restart that this flag asks for.
advconfig_checkbox_factory
    g_verify_integrity("Verify integrity of played tracks and report errors", "playback.verifyIntegrity",
                       {0x9EDF48BD, 0xF0EA, 0x46C4, {0x9D, 0x18, 0x0F, 0xEB, 0xA1, 0x12, 0x78, 0x53}},
                       advconfig_branch_playback, 0.0, false, restarts_playback);
// The engine's open flag has the opposite sense (open_flag_inaccurate_seeking), so code that turns
// this setting into flags has to invert it.
advconfig_checkbox_factory
    g_accurate_seeking("Accurate seeking (slow; has an effect for some formats only)",
                       "playback.accurateSeeking",
                       {0xC53C0595, 0x241E, 0x4386, {0xA4, 0xF1, 0x6E, 0x90, 0xC9, 0x10, 0x6A, 0x48}},
                       advconfig_branch_playback, 0.0, false, restarts_playback);
// This one is inverted as well: the setting says "decode", while the engine's flag is
// open_flag_no_postprocess.
advconfig_checkbox_factory
    g_postprocess("Decode embedded formats (DTS, HDCD and the like)", "playback.postprocess",
                  {0xC00F443C, 0x4ED6, 0x48EE, {0x98, 0x89, 0x57, 0xFC, 0xDB, 0x8D, 0x4C, 0xA7}},
                  advconfig_branch_playback, 0.0, true, restarts_playback);
advconfig_checkbox_factory
    g_fast_dsp_reset("Fast DSP reset on manual track change", "core.fastDSPReset",
                     {0x3F2A578E, 0x3551, 0x490E, {0x86, 0xAB, 0x1B, 0x23, 0x80, 0x3C, 0xF5, 0xDE}},
                     advconfig_branch_playback, 0.0, false);
// The entry sits under the tools branch, unlike the others here. The list is kept as one string,
// and splitting it at the semicolons is left to the reader.
advconfig_string_factory
    g_resampler_preference("Resampler preference (names separated by semicolons, most wanted first)",
                           "core.resamplerPreference",
                           {0xF3ECE8C4, 0xAB17, 0x4D62, {0xBD, 0xF8, 0xD2, 0xA1, 0x14, 0x35, 0x7F, 0x37}},
                           advconfig_branch_tools, 0.0, "");
advconfig_checkbox_factory
    g_show_error_popups("Show playback error popups", "playback.showErrorPopups",
                        {0x2603DE09, 0xF71E, 0x40F4, {0x93, 0xD2, 0xF6, 0x73, 0x3C, 0x37, 0xEA, 0xCF}},
                        advconfig_branch_playback, 0.0, true);

// The debugging switch the engine reads: in memory only, off at every start.
class crash_on_playback_error_entry : public advconfig_checkbox_item_v2 {
public:
    void get_name(zcl::string_base& out) override { out.set_bounded("Crash on playback error"); }
    GUID get_guid() override {
        return {0x401CD2BB, 0xF884, 0x4344, {0xAD, 0x36, 0x1E, 0x67, 0xD1, 0xE4, 0x8A, 0xA0}};
    }
    GUID get_parent() override { return advconfig_branch_debugging; }
    void reset() override { set_state(false); }
    double get_sort_priority() override { return 0.0; }
    // The state is read from the same atomic that run_crash_on_error tests. No copy is held here,
    // so the settings tree and the engine cannot disagree.
    bool get_state() override { return tlyn::crashOnPlaybackError().load(); }
    void set_state(bool state) override { tlyn::crashOnPlaybackError() = state; }
    bool is_radio() override { return false; }
    bool get_default_state() override { return false; }
    // Zero means no restart is asked for: run_crash_on_error loads the switch at each call. Work
    // already inside that function keeps the path it took on entry.
    uint32_t get_preferences_flags() override { return 0; }
};

// This entry is registered directly because it has no configuration key, which the checkbox
// factories above take as an argument.
service_factory_single_t<crash_on_playback_error_entry, advconfig_item> g_crash_on_playback_error;

} // namespace

// The variable is defined outside the unnamed namespace because the header declares it extern at
// global scope. The id identifies the stored value, so changing it would lose what users have
// saved.
config_int_value
    cfg_resume_playback({0xF29A91D8, 0x702A, 0x4E14, {0x96, 0xAA, 0xF6, 0x34, 0x6E, 0x65, 0x05, 0x73}}, 0);

namespace tlyn::playback_settings {

bool flush_queue_on_manual_change() {
    return g_flush_queue.get_static_instance().get_state();
}
bool smart_stop() {
    return g_smart_stop.get_static_instance().get_state();
}
// The text is copied into a std::string before the local zcl string goes away.
std::string volume_step_db_text() {
    zcl::stringLite text;
    g_volume_step.get_static_instance().get_state(text);
    return text.c_str();
}
// The entry declares the range 1 to 7, and playbackThreadPriority clamps once more, so a value
// outside it cannot index past the priority table.
int64_t thread_priority() {
    return g_thread_priority.get_static_instance().get_value();
}
// The switch is tested first and the stored task name is left alone, so switching the scheduler on
// again brings back the name chosen before.
std::string scheduler_task() {
    if (!g_mmcss_enabled.get_static_instance().get_state()) return {};
    zcl::stringLite text;
    g_mmcss_mode.get_static_instance().get_state(text);
    return text.c_str();
}
bool verify_integrity() {
    return g_verify_integrity.get_static_instance().get_state();
}
bool accurate_seeking() {
    return g_accurate_seeking.get_static_instance().get_state();
}
bool postprocess() {
    return g_postprocess.get_static_instance().get_state();
}
bool fast_dsp_reset() {
    return g_fast_dsp_reset.get_static_instance().get_state();
}
std::string resampler_preference() {
    zcl::stringLite text;
    g_resampler_preference.get_static_instance().get_state(text);
    return text.c_str();
}
bool show_error_popups() {
    return g_show_error_popups.get_static_instance().get_state();
}

} // namespace tlyn::playback_settings
