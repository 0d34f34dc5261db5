// The entry of tam_input_ffmpeg: the module's client, which reports the
// interface version the plug-in was written against, and its name and
// version (it reports no file name).
#include "sdk/service/component.h"

namespace {

// Puts a thin wrapper around the client that module_component_entry() returns. The wrapper answers
// two questions itself, the interface version and whether this is a debug build, and passes the
// service list, the configuration streams, the library path and the start-up calls on to the inner
// client. g_version registers the plug-in's name, version and about text as a service of the
// module.
constexpr int plugin_api_version = 80;

class ffmpeg_decoder_client final : public component_client {
public:
    explicit ffmpeg_decoder_client(component_client& inner) : m_inner(inner) {}
    int get_version() override { return plugin_api_version; }
    service_factory_base* get_service_list() override { return m_inner.get_service_list(); }
    void write_config(tamberlyne_io::stream_writer* stream, tamberlyne_io::abort_callback& abort) override {
        m_inner.write_config(stream, abort);
    }
    void read_config(tamberlyne_io::stream_reader* stream, tamberlyne_io::abort_callback& abort) override {
        m_inner.read_config(stream, abort);
    }
    void set_library_path(const char* path, const char* name) override {
        m_inner.set_library_path(path, name);
    }
    void services_init(bool val) override { m_inner.services_init(val); }
    bool is_debug() override { return false; }

private:
    // Held by reference and not owned: the inner client has to live as long as the static wrapper
    // does.
    component_client& m_inner;
};

class ffmpeg_decoder_version : public componentversion {
public:
    void get_file_name(zcl::string_base& out) override { out.set_bounded(""); }
    void get_component_name(zcl::string_base& out) override { out.set_bounded("External FFmpeg Decoder"); }
    void get_component_version(zcl::string_base& out) override { out.set_bounded("0.9"); }
    void get_about_message(zcl::string_base& out) override {
        out.set_bounded("Decodes the formats its presets name by running ffmpeg and ffprobe.");
    }
};

service_factory_single_t<ffmpeg_decoder_version> g_version;

} // namespace

extern "C" __attribute__((visibility("default"))) component_client*
tamberlyne_get_interface(core_api_interface* api, void* /*module*/) {
    component_client* inner = module_component_entry(api, TAM_COMPONENT_IS_DEBUG);
    // Built on the first call and bound to the inner client of that call. Later calls return the
    // same object.
    static ffmpeg_decoder_client client(*inner);
    return &client;
}
