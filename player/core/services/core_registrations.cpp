// Services the core registers beside its start-up machinery: the start hooks
// that write the version file and test exception rethrowing, the console line
// once the media library is up, the media-controls setting, the disk wake-up
// while playing, and the configuration objects that components find by GUID
// (the core reads none of them itself).
#include <time.h>

#include <cstdio>
#include <string>

#include "player/core/components/core_identity.h"
#include "player/core/system/disk_wakeup.h"
#include "player/core/startup/startup.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/service/component.h"
#include "sdk/config/config_object.h"
#include "sdk/service/console.h"
#include "sdk/config/config_cache.h"
#include "sdk/service/core_api.h"
#include "sdk/service/initquit.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/playback/play_callback.h"
#include "sdk/playback/playback_control.h"

namespace tlyn_core {

namespace {

std::string seconds_text(double seconds) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.6f", seconds);
    return text;
}

// Leaves "version.txt" in the profile, so that tools looking at a profile can
// tell which program last ran it. Written on the shared serializer, off the
// start-up path.
class version_file_writer : public initquit {
public:
    void on_init() override {
        const char* profile = core_api::get_profile_path();
        if (profile[0] != '\0') core_identity::queue_version_file(profile);
    }
};

// Some runtimes lose the text of a rethrown exception; the user is told once
// at start, since errors carried across threads then read wrongly.
class rethrow_check : public initquit {
public:
    void on_init() override {
        core_identity::warn_rethrow_bug([](const std::string& line) { console_broadcast(line.c_str()); });
    }
};

// Stage 40 comes from the media library's start, on its own thread; the line
// is printed on the main thread with the time taken when the stage arrived.
class library_time_line : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override {
        if (stage != 40) return;
        const double seconds = seconds_since_start();
        tlyn::postToMainThread([seconds] {
            console_broadcast(("Media Library initialized in: " + seconds_text(seconds)).c_str());
        });
    }
};

service_factory_single_t<version_file_writer, initquit> g_version_file_writer;
service_factory_single_t<rethrow_check, initquit> g_rethrow_check;
service_factory_single_t<library_time_line, init_stage_callback> g_library_time_line;

// Read by the media-controls binding; a change takes effect at the next start.
advconfig_checkbox_factory
    g_use_media_controls("Integrate with the system media controls", "core.useUVC",
                         {0x1ED63E6A, 0x9DA3, 0x4573, {0x85, 0xAA, 0x26, 0xE5, 0x86, 0xFA, 0xD9, 0xA9}},
                         advconfig_branch_display, 0.0, true, 0x02);

advconfig_checkbox_factory
    g_prevent_disk_sleep("Prevent hard disk from sleeping while playing", "playback.preventDiskSleep",
                         {0x77E2B8B1, 0xCE62, 0x4E50, {0x81, 0x89, 0x07, 0x73, 0x2C, 0x8A, 0x5D, 0xAD}},
                         advconfig_branch_playback, 666.0, false);
constinit tlyn::configBoolCache g_prevent_disk_sleep_value("playback.preventDiskSleep", false);

// Hears only the playback time, once a second while playing.
class disk_wakeup_callback : public play_callback_events_ignored<play_callback_static> {
public:
    disk_wakeup_callback() : m_wakeup(hooks()) {}
    uint32_t get_flags() override { return play_callback_flag_time; }
    void on_playback_time(double) override { m_wakeup.on_playback_time(); }

private:
    static disk_wakeup::hooks hooks() {
        disk_wakeup::hooks h;
        h.now = [] {
            timespec t{};
            ::clock_gettime(CLOCK_MONOTONIC, &t);
            return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
        };
        h.enabled = [] { return g_prevent_disk_sleep_value.get(); };
        h.now_playing = [](std::string& out) {
            metadb_handle_ptr track;
            if (!playback_control::get()->get_now_playing(track) || track.is_empty()) return false;
            out = track->get_location().get_path();
            return true;
        };
        h.temp_folder = disk_wakeup::system_temp_folder;
        return h;
    }

    disk_wakeup m_wakeup;
};

service_factory_single_t<disk_wakeup_callback> g_disk_wakeup_callback;

// Playback follows cursor.
config_object_bool_factory
    g_playback_follows_cursor({0x5497FAA9, 0x690C, 0x4FB4, {0x8B, 0xC0, 0x67, 0x8C, 0xEB, 0xCB, 0xBD, 0xC4}},
                              false);
// Cursor follows playback.
config_object_bool_factory
    g_cursor_follows_playback({0x58D3E2D6, 0xDD6D, 0x48DD, {0x98, 0xEB, 0x4E, 0xAB, 0xF0, 0xAC, 0xFE, 0xB8}},
                              false);
// Stop after current.
config_object_bool_factory
    g_stop_after_current({0xB572C86F, 0x4206, 0x40A0, {0x84, 0x76, 0xC7, 0xB2, 0x7E, 0x74, 0xDB, 0x2D}},
                         false);
config_object_bool_factory
    g_config_object_2df7194d({0x2DF7194D, 0x86FC, 0x4312, {0x98, 0xDA, 0xE8, 0x20, 0xDA, 0x3E, 0x71, 0x0D}},
                             false);
// Folder of the last opened or added files.
config_object_factory
    g_last_files_folder({0xFFDFDA96, 0x699C, 0x4617, {0xA9, 0x77, 0x22, 0xDC, 0x2F, 0x03, 0x9B, 0x00}});
// Folder of the last loaded or saved playlist.
config_object_factory
    g_last_playlist_folder({0x915D3B21, 0x81CB, 0x4B96, {0x97, 0x62, 0x1C, 0x90, 0xFB, 0xF3, 0x71, 0xDF}});

} // namespace

} // namespace tlyn_core
