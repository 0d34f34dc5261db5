// The renderers of the local network as output devices of the type "UPnP":
// renderer discovery with its two caches in the configuration store, the
// classification of a described device, stable device GUIDs, the merged and
// sorted renderer list, the listeners told of its changes, and the output
// type the player enumerates and opens.
#pragma once

#include "plugins/upnp/upnplib/discovery.h"

#include "foundation/zcl/guid.h"
#include "sdk/playback/output.h"
#include "sdk/playback/playback_side_callback.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tlyn::UPnP {

// What the plug-in knows of one renderer.
struct outputDeviceDesc {
    // Driven through the OpenHome Playlist and Time services; else through
    // AVTransport.
    bool OpenHome = false;
    bool hasVolume = false;
    std::shared_ptr<const KV::UPnP::deviceInfo> description;
    // The USN under which the discovery lists it.
    std::string key;
};

inline constexpr GUID upnpOutputGuid{
    0x9900B4F6, 0x8431, 0x4B0A, {0x95, 0x56, 0xA7, 0xFC, 0xB9, 0x5B, 0x74, 0x03}};
inline constexpr uint32_t upnpOutputConfigFlags = 35;
inline constexpr const char* rendererSearchType = "urn:schemas-upnp-org:device:MediaRenderer:1";
inline constexpr const char* openhomeSearchType = "urn:av-openhome-org:service:Playlist:1";
inline constexpr const char* discoveryUserAgent = "tamberlyne/2.x UPnP/1.1 DLNADOC/1.50";

// Fills OpenHome and hasVolume; false when the device lacks the services of
// both kinds.
bool classifyRenderer(const KV::UPnP::deviceInfo& device, outputDeviceDesc& out);
// MD5 of the description URL's host, a TAB and the friendly name (the URL
// itself when it does not parse); the digest bytes are the GUID's bytes.
GUID outputDeviceGuid(const KV::UPnP::deviceInfo& device);

// The renderer search's devices, then the OpenHome search's (which win for a
// key both have), without the player's own hosted renderer.
KV::UPnP::deviceMap mergeRenderers(const KV::UPnP::deviceMap& renderers, const KV::UPnP::deviceMap& openhome);
// The order of friendly names in lists of renderers: natural order without
// regard to case, then with it, then by bytes.
int compareRendererNames(const std::string& a, const std::string& b);
// The devices the player is shown: without those whose quirk "hidden" is
// set, in natural order of their friendly names.
std::vector<std::pair<std::string, std::shared_ptr<const KV::UPnP::deviceInfo>>>
sortedOutputDevices(const KV::UPnP::deviceMap& merged);

// Starts renderer discovery unless the player runs in quiet mode or is
// shutting down (then false). Any thread.
bool startRendererDiscovery();
// Drops the discovery, then every stream server for good. Any thread.
void stopRendererDiscovery();
// The running discovery, shared; null when none runs. Any thread.
std::shared_ptr<KV::UPnP::discovery> runningDiscovery();
// The merged map of the running discovery; empty when none runs.
KV::UPnP::deviceMap collectRenderers();
std::vector<std::pair<std::string, std::shared_ptr<const KV::UPnP::deviceInfo>>> listOutputDevices();
// Finds a renderer by device GUID, hidden ones included; false when none
// has it or it cannot be driven.
bool findOutputDevice(const GUID& device, outputDeviceDesc& out);
// Makes the device the one remembered search entry (of the search of its
// kind) and saves the caches.
void rememberOutputDevice(const GUID& device);
// Writes both searches' state blobs to the store; failures are dropped.
void saveDiscoveryCaches();

// Told on the main thread after the renderer list changed.
class deviceListListener {
public:
    virtual void onDeviceListChanged() = 0;

protected:
    ~deviceListListener() = default;
};
// Main thread.
void addDeviceListListener(deviceListListener* listener);
void removeDeviceListListener(deviceListListener* listener);

// The player's listeners, registered through the output type; called after
// the internal ones. Main thread.
void addPlayerDeviceListener(const playback_side_callback::ptr& listener);
void removePlayerDeviceListener(const playback_side_callback::ptr& listener);

// The output type "UPnP". One object for the process.
class output_entry_upnp : public output_entry_v4 {
public:
    void instantiate(output::ptr& out, const GUID& device, double buffer_seconds, bool dither,
                     uint32_t bit_depth) override;
    void enum_devices(output_device_enum_callback& callback) override;
    GUID get_guid() override { return upnpOutputGuid; }
    const char* get_name() override { return "UPnP"; }
    void advanced_settings_popup(const core_window_handle&) override {}
    uint32_t get_config_flags() override { return upnpOutputConfigFlags; }
    bool get_volume_control(service_ptr& out, const GUID& device) override;
    bool hasVisualisation() override { return false; }
    void add_devices_listener(const playback_side_callback::ptr& listener) override;
    void remove_devices_listener(const playback_side_callback::ptr& listener) override;
    void set_pinned_device(const GUID& device) override { rememberOutputDevice(device); }
    uint32_t query_device_property(const GUID& device, const GUID& property, std::size_t arg1,
                                   std::size_t arg2, std::size_t arg3) override;
};

// Makes the discovery in place of the real one; tests feed it themselves.
// Empty: the real discovery on UDP sockets.
using discoveryFactory =
    std::function<std::shared_ptr<KV::UPnP::discovery>(const std::vector<KV::UPnP::discoveryInit_t>&)>;
void setDiscoveryFactory(discoveryFactory factory);

} // namespace tlyn::UPnP
