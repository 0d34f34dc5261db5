// A component for the start-up tests: an input for ".tamheld" files whose
// decoder gives nothing until a file named "release" exists in the track's
// folder, then two seconds of a quiet tone. A job that decodes such a track
// is held running for as long as a test needs it; its abort still ends the
// wait. Tags written to it are taken and kept nowhere.
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "sdk/input/input.h"
#include "sdk/input/input_entry_open.h"
#include "sdk/metadb/file_info.h"
#include "sdk/playback/audio_chunk.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/component.h"
#include "sdk/service/exceptions.h"

namespace {

constexpr uint32_t rate = 44100;
constexpr uint32_t channels = 2;
constexpr std::size_t chunk_frames = 4410;
constexpr std::size_t chunks = 20;

std::string local_path(const char* path) {
    constexpr const char* scheme = "file://";
    if (std::strncmp(path, scheme, std::strlen(scheme)) == 0) return path + std::strlen(scheme);
    return path;
}

// The track's info, and its tags, which are taken and dropped.
class held_info : public input_info_writer {
public:
    uint32_t get_subsong_count() override { return 1; }
    uint32_t get_subsong(uint32_t) override { return 0; }
    void get_info(uint32_t, file_info& info, abort_callback&) override {
        info.set_duration(double(chunk_frames * chunks) / rate);
    }
    tamberlyne_io::t_filestats get_file_stats(abort_callback&) override { return {}; }
    void update_info(uint32_t, const file_info&, abort_callback&) override {}
    void commit(abort_callback&) override {}
};

class held_decoder : public input_decoder_v4 {
public:
    explicit held_decoder(const char* path)
        : m_release(std::filesystem::path(local_path(path)).parent_path() / "release") {}

    uint32_t get_subsong_count() override { return 1; }
    uint32_t get_subsong(uint32_t) override { return 0; }
    void get_info(uint32_t, file_info& info, abort_callback&) override {
        info.set_duration(double(chunk_frames * chunks) / rate);
    }
    tamberlyne_io::t_filestats get_file_stats(abort_callback&) override { return {}; }

    void initialize(uint32_t, uint32_t, abort_callback&) override { m_index = 0; }
    bool run(audio_chunk& chunk, abort_callback& abort) override {
        if (m_index == 0) {
            std::error_code ignored;
            while (!std::filesystem::exists(m_release, ignored)) abort_sleep(abort, 0.05);
        }
        if (m_index >= chunks) return false;
        std::vector<audio_sample> data(chunk_frames * channels);
        for (std::size_t i = 0; i < chunk_frames; ++i) {
            const double t = double(m_index * chunk_frames + i) / rate;
            for (uint32_t c = 0; c < channels; ++c) data[i * channels + c] = 0.25 * std::sin(2 * M_PI * 440 * t);
        }
        audio_chunk_set_data(chunk, data.data(), chunk_frames, audio_chunk_format{rate, channels, 3});
        ++m_index;
        return true;
    }
    void seek(double seconds, abort_callback&) override {
        m_index = static_cast<std::size_t>(seconds * rate) / chunk_frames;
    }
    bool can_seek() override { return true; }
    bool get_dynamic_info(file_info&, double&) override { return false; }
    bool get_dynamic_info_track(file_info&, double&) override { return false; }
    void on_idle(abort_callback&) override {}
    bool run_raw(audio_chunk& chunk, tamberlyne_io::mem_block_container&, abort_callback& abort) override {
        return run(chunk, abort);
    }
    void set_logger(const service_ptr_t<event_logger>&) override {}
    void set_pause(bool) override {}
    bool flush_on_pause() override { return false; }
    std::size_t extended_param(const GUID&, std::size_t, void*, std::size_t) override { return 0; }

private:
    std::filesystem::path m_release;
    std::size_t m_index = 0;
};

class held_input : public input_entry_opens_through_v3<input_entry_v3> {
public:
    static constexpr GUID guid = {0x3B7D2E61, 0x84C2, 0x4F0A, {0x9E, 0x13, 0x52, 0x6A, 0xD0, 0x47, 0x1B, 0xC8}};
    bool is_our_content_type(const char*) override { return false; }
    bool is_our_path(const char*, const char* extension) override { return std::strcmp(extension, "tamheld") == 0; }
    void get_extended_data(service_ptr, const GUID&, tamberlyne_io::mem_block_container&,
                           abort_callback&) override {}
    uint32_t get_flags() override { return 0; }
    GUID get_guid() override { return guid; }
    const char* get_name() override { return "Held test input"; }
    GUID get_preferences_guid() override { return zcl::guid_null; }
    bool is_low_merit() override { return false; }
    void open_v3(service_ptr& out, const GUID& cls, tamberlyne_io::file_ptr, const char* path,
                 const service_ptr_t<event_logger>&, abort_callback&) override {
        if (cls == input_decoder::class_guid)
            out = static_cast<input_decoder*>(new service_impl_t<held_decoder>(path));
        else if (cls == input_info_reader::class_guid || cls == input_info_writer::class_guid)
            out = static_cast<input_info_writer*>(new service_impl_t<held_info>());
        else
            throw tamberlyne_io::exception_io_unsupported_format();
    }
};

service_factory_single_t<held_input, input_entry> g_held_input;

} // namespace

TAM_DECLARE_COMPONENT_VERSION("Held test input", "1.0", "")
TAM_COMPONENT_ENTRY()
