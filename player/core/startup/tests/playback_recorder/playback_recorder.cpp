// A component for end-to-end checks: one static play callback that hears
// every event and appends one line per event ("on_playback_time 2") to the
// file named by TAMBERLYNE_PLAYBACK_RECORDER. Without that variable it
// writes nothing. With TAMBERLYNE_PLAYBACK_FIELDS set, each time event is
// followed by that title-formatting script applied to the playing track
// ("on_playback_fields T|U" for "%title%|%artist%"). With
// TAMBERLYNE_PLAYBACK_SAMPLES set, every sample heard is appended to that
// file as it is handed on: 64-bit floats, channels interleaved.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/zcl/stringLite.h"
#include "sdk/metadb/file_info.h"
#include "sdk/metadb/metadb_handle.h"
#include "sdk/playback/audio_chunk.h"
#include "sdk/playback/play_callback.h"
#include "sdk/playback/visualisation.h"
#include "sdk/service/component.h"
#include "sdk/service/initquit.h"
#include "sdk/titleformat/titleformat.h"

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

class sample_recorder : public playback_stream_capture_callback {
public:
    void on_chunk(const audio_chunk& chunk) override {
        const char* path = std::getenv("TAMBERLYNE_PLAYBACK_SAMPLES");
        if (path == nullptr || *path == '\0') return;
        if (FILE* f = std::fopen(path, "ab")) {
            std::fwrite(chunk.get_data(), sizeof(audio_sample), chunk.get_sample_count() * chunk.get_channels(), f);
            std::fclose(f);
        }
    }
};

sample_recorder g_samples;

void start_samples() {
    const char* path = std::getenv("TAMBERLYNE_PLAYBACK_SAMPLES");
    if (path != nullptr && *path != '\0') playback_stream_capture::get()->add_callback(&g_samples);
}

void stop_samples() {
    const char* path = std::getenv("TAMBERLYNE_PLAYBACK_SAMPLES");
    if (path != nullptr && *path != '\0') playback_stream_capture::get()->remove_callback(&g_samples);
}

service_factory_single_t<initquit_from_functions> g_sample_hooks(start_samples, stop_samples);

class playback_recorder : public play_callback_static {
public:
    uint32_t get_flags() override { return play_callback_flag_all; }
    void on_playback_starting(int command, bool paused) override {
        record("on_playback_starting " + std::to_string(command) + (paused ? " paused" : " playing"));
    }
    void on_playback_new_track(const metadb_handle_ptr& track) override {
        record(std::string("on_playback_new_track ") + track->get_location().get_path());
        m_track = track;
    }
    void on_playback_stop(int reason) override {
        m_track.release();
        m_fields.release();
        record("on_playback_stop " + std::to_string(reason));
    }
    void on_playback_seek(double seconds) override { record("on_playback_seek " + number(seconds)); }
    void on_playback_pause(bool paused) override { record(std::string("on_playback_pause ") + (paused ? "1" : "0")); }
    void on_playback_edited(const metadb_handle_ptr& track) override {
        record(std::string("on_playback_edited ") + track->get_location().get_path());
    }
    void on_playback_dynamic_info(const file_info&) override { record("on_playback_dynamic_info"); }
    void on_playback_dynamic_info_track(const file_info&) override { record("on_playback_dynamic_info_track"); }
    void on_playback_time(double seconds) override {
        record("on_playback_time " + number(seconds));
        const char* script = std::getenv("TAMBERLYNE_PLAYBACK_FIELDS");
        if (m_track.is_empty() || script == nullptr || *script == '\0') return;
        if (m_fields.is_empty()) titleformat_compiler::get()->compile(m_fields, script);
        zcl::stringLite fields;
        m_track->format_title(nullptr, fields, m_fields.get_ptr(), nullptr);
        record(std::string("on_playback_fields ") + fields.c_str());
    }
    void on_volume_change(float db) override { record("on_volume_change " + number(db)); }

private:
    metadb_handle_ptr m_track;
    service_ptr_t<titleformat_object> m_fields;
};

service_factory_single_t<playback_recorder> g_playback_recorder;

} // namespace

TAM_DECLARE_COMPONENT_VERSION("Playback recorder", "1.0", "")
TAM_COMPONENT_ENTRY()
