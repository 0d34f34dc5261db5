// A component for end-to-end checks: one static play callback that hears
// every event and appends one line per event ("on_playback_time 2") to the
// file named by TAMBERLYNE_PLAYBACK_RECORDER. Without that variable it
// writes nothing.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sdk/service/component.h"
#include "sdk/metadb/file_info.h"
#include "sdk/playback/play_callback.h"

namespace {

void record(const std::string& line) {
    const char* path = std::getenv("TAMBERLYNE_PLAYBACK_RECORDER");
    if (path == nullptr || *path == '\0') return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

class playback_recorder : public play_callback_static {
public:
    uint32_t get_flags() override { return play_callback_flag_all; }
    void on_playback_starting(int command, bool paused) override {
        record("on_playback_starting " + std::to_string(command) + (paused ? " paused" : " playing"));
    }
    void on_playback_new_track(const metadb_handle_ptr& track) override {
        record(std::string("on_playback_new_track ") + track->get_location().get_path());
    }
    void on_playback_stop(int reason) override { record("on_playback_stop " + std::to_string(reason)); }
    void on_playback_seek(double seconds) override { record("on_playback_seek " + number(seconds)); }
    void on_playback_pause(bool paused) override { record(std::string("on_playback_pause ") + (paused ? "1" : "0")); }
    void on_playback_edited(const metadb_handle_ptr& track) override {
        record(std::string("on_playback_edited ") + track->get_location().get_path());
    }
    void on_playback_dynamic_info(const file_info&) override { record("on_playback_dynamic_info"); }
    void on_playback_dynamic_info_track(const file_info&) override { record("on_playback_dynamic_info_track"); }
    void on_playback_time(double seconds) override { record("on_playback_time " + number(seconds)); }
    void on_volume_change(float db) override { record("on_volume_change " + number(db)); }
};

service_factory_single_t<playback_recorder> g_playback_recorder;

} // namespace

TAM_DECLARE_COMPONENT_VERSION("Playback recorder", "1.0", "")
TAM_COMPONENT_ENTRY()
