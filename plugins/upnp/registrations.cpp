// The plug-in's registration sheet. The factories are built in this order
// when the library loads and undone in reverse when it unloads.
#include "plugins/upnp/registrations.h"

#include "foundation/zcl/paths.h"
#include "platform/shared/crash_info.h"
#include "plugins/upnp/output/output_devices.h"
#include "plugins/upnp/output/upnp_settings.h"
#include "plugins/upnp/renderer/hosted_renderer.h"
#include "plugins/upnp/ui/preferences_pages.h"
#include "sdk/playback/play_callback.h"
#include "sdk/service/initquit.h"

#include <string>

namespace tlyn::UPnP {

void upnp_componentversion::get_file_name(zcl::string_base& out) {
    out.set_bounded(module_component_client::library_name().c_str());
}

bool upnp_installation_validator::is_installed_correctly() {
    const std::string& path = module_component_client::library_path();
    const char* name = path.c_str() + zcl::file_path_name_offset(path.c_str());
    if (std::string(name) == expectedFileName) return true;
    const std::string event =
        std::string("Component found under a changed file name: ") + expectedFileName + " >> " + name;
    uPrintCrashInfo_OnEvent(event.c_str(), -1);
    return false;
}

namespace {

service_factory_single_t<output_entry_upnp, output_entry> g_output_entry;
// Discovery starts with the player, so that renderers are known by the time
// the output menu is opened.
service_factory_single_t<initquit_from_functions, initquit>
    g_output_initquit([] { startRendererDiscovery(); }, [] {
        stopRendererDiscovery();
        stopFollowingLogging();
    });
service_factory_single_t<upnp_componentversion> g_componentversion;
service_factory_single_t<upnp_installation_validator> g_installation_validator;
preferences_branch_factory g_preferences_branch(upnpBranchGuid, upnpBranchParentGuid, "UPnP");
service_factory_single_t<streamingPageService, preferences_page> g_streaming_page;
service_factory_single_t<remotePageService, preferences_page> g_remote_page;
service_factory_single_t<renderer::playbackNotify> g_hosted_renderer_play_callback;
// The hosted renderer device runs while its setting is on.
service_factory_single_t<initquit_from_functions, initquit>
    g_hosted_renderer_initquit(renderer::initRenderer, renderer::quitRenderer);

} // namespace

} // namespace tlyn::UPnP
