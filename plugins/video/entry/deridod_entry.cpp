// The entry of tam_deridod: stores the core's pointer, delivers stage 0 to
// the plug-in's own start-up hooks and hands back the plug-in's client.
#include "plugins/video/core/files.h"
#include "plugins/video/inet/plugin_constants.h"
#include "plugins/video/sdk/sdk_layer.h"
#include "plugins/video/ui/component_version.h"
#include "sdk/service/component.h"

namespace {

// The component's record in the player's list, which the loader requires,
// and the check that the plug-in was installed under its own file name.
service_factory_single_t<plugin_update::ComponentVersion> g_version;
service_factory_single_t<plugin_update::component_installation_validator_filename> g_installation_validator;

} // namespace

extern "C" __attribute__((visibility("default"))) component_client* tamberlyne_get_interface(core_api_interface* api,
                                                                                            void* /*module*/) {
    g_core_api = api;
    inet::constants::Load();
    deridod_sdk::deliver_stage_zero();
    return &deridod_sdk::the_client();
}
