// The entry of tam_deridod: stores the core's pointer, delivers stage 0 to
// the plug-in's own start-up hooks and hands back the plug-in's client.
#include "plugins/video/core/files.h"
#include "plugins/video/sdk/sdk_layer.h"
#include "sdk/service/component.h"

namespace {

// The component's record in the player's list, which the loader requires.
class deridod_version : public componentversion {
public:
    void get_file_name(zcl::string_base& out) override { out.set_bounded("tam_deridod"); }
    void get_component_name(zcl::string_base& out) override { out.set_bounded("Deridod"); }
    void get_component_version(zcl::string_base& out) override {
        out.set_bounded(util::kPluginVersion.ToString(" beta ").c_str());
    }
    void get_about_message(zcl::string_base& out) override { out.set_bounded("Play Deridod videos and playlists"); }
};

service_factory_single_t<deridod_version> g_version;

} // namespace

extern "C" __attribute__((visibility("default"))) component_client* tamberlyne_get_interface(core_api_interface* api,
                                                                                            void* /*module*/) {
    g_core_api = api;
    deridod_sdk::deliver_stage_zero();
    return &deridod_sdk::the_client();
}
