// Renderer discovery and the device list built from it.
#include "plugins/upnp/output/output_devices.h"
#include "plugins/upnp/output/renderer_volume.h"
#include "plugins/upnp/output/output_upnp.h"

#include "foundation/kv/net/url.h"
#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/utf8.h"
#include "plugins/upnp/output/device_config_file.h"
#include "plugins/upnp/output/renderer_identity.h"
#include "plugins/upnp/output/stream_server.h"
#include "plugins/upnp/output/upnp_settings.h"
#include "sdk/config/config_store.h"
#include "sdk/playback/output_exceptions.h"
#include "sdk/service/core_api.h"
#include "sdk/service/md5_hasher.h"
#include "sdk/threads/main_thread_calls.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace tlyn::UPnP {

namespace {

// Guards g_discovery and g_factory.
std::mutex g_discoveryLock;
// Shared ownership lets a caller go on using the discovery after stopRendererDiscovery has emptied
// this pointer. Null means that none runs.
std::shared_ptr<KV::UPnP::discovery> g_discovery;
discoveryFactory g_factory;

// Main thread only.
std::vector<playback_side_callback::ptr>& playerListeners() {
    // A function-local static is built on first use, so the list exists whenever the first
    // registration comes, even during static initialisation.
    static std::vector<playback_side_callback::ptr> listeners;
    return listeners;
}

// Walks a copy of the list, so a callback may add or remove listeners without invalidating the
// iteration. A listener removed meanwhile is still called in this round.
void notifyPlayerListeners() {
    for (const playback_side_callback::ptr& listener :
         std::vector<playback_side_callback::ptr>(playerListeners()))
        listener->call();
}

// Main thread only.
std::vector<deviceListListener*>& internalListeners() {
    static std::vector<deviceListListener*> listeners;
    return listeners;
}

// Index 0 is the renderer search, index 1 the OpenHome search. The requests, the saved blobs and
// the clients of the discovery use the same two indices, so the order can only change in all of
// them together.
const char* const cacheKeys[2] = {keyRendererDiscoveryData, keyOpenhomeDiscoveryData};

// A missing entry and an empty one both give an empty vector, with which the search starts without
// remembered state. The bytes are copied, so the result does not depend on the blob's lifetime.
std::vector<uint8_t> readCache(const char* key) {
    const memBlock::ptr blob = configStore::get()->getConfigBlob(key, memBlock::ptr());
    if (!blob.is_valid() || blob->size() == 0) return {};
    const auto* bytes = static_cast<const uint8_t*>(blob->data());
    return std::vector<uint8_t>(bytes, bytes + blob->size());
}

void notifyListeners() {
    saveDiscoveryCaches();
    for (deviceListListener* listener : std::vector<deviceListListener*>(internalListeners()))
        listener->onDeviceListChanged();
    notifyPlayerListeners();
}

// The listener lists belong to the main thread, so a report from the discovery is only posted
// there. No lock is taken here, which lets a report arrive even while startRendererDiscovery still
// holds g_discoveryLock.
void onDiscoveryChanged() {
    postToMainThread(notifyListeners);
}

std::shared_ptr<KV::UPnP::discovery> currentDiscovery() {
    std::lock_guard guard(g_discoveryLock);
    return g_discovery;
}

// The first pass that finds a difference decides. "Room 2" precedes "Room 10" by number; "room"
// and "Room" tie in the first pass and are parted by the second. With strcmp last, 0 comes only
// for identical names.
int compareNames(const std::string& a, const std::string& b) {
    if (const int r = zcl::compare_natural(a.c_str(), b.c_str(), true)) return r;
    if (const int r = zcl::compare_natural(a.c_str(), b.c_str(), false)) return r;
    return std::strcmp(a.c_str(), b.c_str());
}

} // namespace

int compareRendererNames(const std::string& a, const std::string& b) {
    return compareNames(a, b);
}

// The OpenHome test comes first, so a device offering both sets of services is driven as OpenHome.
// One that has Playlist but lacks Volume or Time can still pass as an AVTransport renderer. out is
// written only on success, and its description and key are left to the caller.
bool classifyRenderer(const KV::UPnP::deviceInfo& device, outputDeviceDesc& out) {
    if (device.findService("urn:av-openhome-org:service:Playlist:*") &&
        device.findService("urn:av-openhome-org:service:Volume:*") &&
        device.findService("urn:av-openhome-org:service:Time:*")) {
        out.OpenHome = true;
        out.hasVolume = true;
        return true;
    }
    if (device.findService("urn:schemas-upnp-org:service:AVTransport:*") &&
        device.findService("urn:schemas-upnp-org:service:ConnectionManager:*")) {
        out.OpenHome = false;
        // Volume is optional for this kind: without RenderingControl the renderer can still play.
        out.hasVolume = device.findService("urn:schemas-upnp-org:service:RenderingControl:*") != nullptr;
        return true;
    }
    return false;
}

// The GUID is computed afresh at each use and has to come out the same each time, because
// findOutputDevice compares it with the one the player stored. Renaming a renderer therefore makes
// it a new device to the player.
GUID outputDeviceGuid(const KV::UPnP::deviceInfo& device) {
    std::string identity;
    KV::urlParts parts;
    bool parsed = false;
    try {
        parsed = KV::parseUrl(device.descriptionURL, {}, parts);
    } catch (const KV::invalid_input&) {
    }
    // parts itself is not used; the parse only decides whether the URL is good enough to take a
    // host from. A false result and a thrown invalid_input lead to the same fallback.
    identity = parsed ? device.host() + "\t" + device.getField("friendlyName") : device.descriptionURL;
    const md5_hasher_result digest =
        service_get_checked<md5_hasher>()->process_single(identity.data(), identity.size());
    GUID guid;
    static_assert(sizeof guid == 16);
    std::memcpy(&guid, digest.data(), sizeof guid);
    return guid;
}

KV::UPnP::deviceMap mergeRenderers(const KV::UPnP::deviceMap& renderers,
                                   const KV::UPnP::deviceMap& openhome) {
    KV::UPnP::deviceMap merged = renderers;
    for (const auto& [key, device] : openhome)
        merged[key] = device;
    // Runs after both maps are joined, so the player's own renderer is dropped whichever search
    // found it. erase returns the next iterator, so the loop advances only when it keeps an entry.
    for (auto it = merged.begin(); it != merged.end();)
        it = isOwnRendererUSN(it->first) ? merged.erase(it) : std::next(it);
    return merged;
}

std::vector<std::pair<std::string, std::shared_ptr<const KV::UPnP::deviceInfo>>>
sortedOutputDevices(const KV::UPnP::deviceMap& merged) {
    std::vector<std::pair<std::string, std::shared_ptr<const KV::UPnP::deviceInfo>>> list;
    {
        // The lock covers both loading the configuration and reading the quirks from it. The sort
        // needs neither and runs after the release.
        std::lock_guard guard(quirkLock());
        loadDeviceConfig();
        for (const auto& entry : merged)
            if (!KV::UPnP::getQuirkBool(quirksFor(*entry.second), "hidden", false)) list.push_back(entry);
    }
    // Devices with identical names keep the order they had in merged, so equal entries do not swap
    // places between two calls on the same map.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return compareNames(a.second->getField("friendlyName"), b.second->getField("friendlyName")) < 0;
    });
    return list;
}

void setDiscoveryFactory(discoveryFactory factory) {
    std::lock_guard guard(g_discoveryLock);
    g_factory = std::move(factory);
}

// The quiet and shutdown test comes first, so the answer is then false even if a discovery already
// runs. The lock is held until g_discovery is set, so two threads starting at once get one
// discovery between them.
bool startRendererDiscovery() {
    if (core_api::is_quiet_mode() || core_api::is_shutting_down()) return false;
    std::lock_guard guard(g_discoveryLock);
    if (g_discovery) return true;
    std::vector<KV::UPnP::discoveryInit_t> requests(2);
    const char* const types[2] = {rendererSearchType, openhomeSearchType};
    for (int i = 0; i < 2; ++i) {
        requests[i].type = types[i];
        requests[i].userAgent = discoveryUserAgent;
        requests[i].cachedState = readCache(cacheKeys[i]);
        requests[i].onChange = onDiscoveryChanged;
    }
    // The factory is called with g_discoveryLock held, so it must not call runningDiscovery,
    // setDiscoveryFactory or anything else that takes that lock.
    g_discovery = g_factory ? g_factory(requests) : std::make_shared<KV::UPnP::discovery>(requests);
    return true;
}

std::shared_ptr<KV::UPnP::discovery> runningDiscovery() { return currentDiscovery(); }

void stopRendererDiscovery() {
    std::shared_ptr<KV::UPnP::discovery> last;
    {
        std::lock_guard guard(g_discoveryLock);
        // Moving leaves g_discovery null, so a later start makes a new discovery, and a save that
        // comes meanwhile returns without touching the store.
        last = std::move(g_discovery);
    }
    // The discovery's thread joins outside the lock: a change it reports
    // meanwhile takes the lock to save the caches.
    last.reset();
    shutdownStreamServers();
}

// Without a running discovery nothing is written, and the caches stored earlier stay as they are.
// The caller must not hold g_discoveryLock, which is not recursive.
void saveDiscoveryCaches() {
    try {
        std::vector<uint8_t> blobs[2];
        {
            std::lock_guard guard(g_discoveryLock);
            if (!g_discovery) return;
            for (int i = 0; i < 2; ++i)
                blobs[i] = (*g_discovery)[i].saveState();
        }
        // Both states have been taken by now, so the store is written without holding up other
        // users of the discovery. If either saveState throws, neither entry is changed.
        auto store = configStore::get();
        for (int i = 0; i < 2; ++i)
            store->setConfigBlob(cacheKeys[i], blobs[i].data(), blobs[i].size());
    } catch (const std::exception& e) {
        log(std::string("saving the discovery caches failed: ") + e.what());
    }
}

KV::UPnP::deviceMap collectRenderers() {
    // The local share keeps the discovery alive through both getDevices calls, even when another
    // thread stops it in between.
    const auto discovery = currentDiscovery();
    if (!discovery) return {};
    return mergeRenderers((*discovery)[0].getDevices(), (*discovery)[1].getDevices());
}

std::vector<std::pair<std::string, std::shared_ptr<const KV::UPnP::deviceInfo>>> listOutputDevices() {
    return sortedOutputDevices(collectRenderers());
}

// Starts the discovery if needed, then compares the GUID of each renderer in the merged map. The
// first match settles the answer: if it cannot be driven, the search ends with false. out changes
// only on success.
bool findOutputDevice(const GUID& device, outputDeviceDesc& out) {
    if (!startRendererDiscovery()) return false;
    for (const auto& [key, description] : collectRenderers()) {
        if (!(outputDeviceGuid(*description) == device)) continue;
        outputDeviceDesc found;
        if (!classifyRenderer(*description, found)) return false;
        found.description = description;
        found.key = key;
        out = std::move(found);
        return true;
    }
    return false;
}

// The device is looked up before the lock is taken, since findOutputDevice locks g_discoveryLock
// itself. When it is not found, both searches forget what they remembered.
void rememberOutputDevice(const GUID& device) {
    outputDeviceDesc found;
    const bool have = findOutputDevice(device, found);
    {
        std::lock_guard guard(g_discoveryLock);
        if (g_discovery) {
            for (std::size_t i = 0; i < 2; ++i) {
                KV::UPnP::discoveryClient& client = (*g_discovery)[i];
                // An OpenHome device belongs to search 1, the others to search 0. For an
                // AVTransport renderer, client 0 gets its key as the single entry and client 1 is
                // cleared.
                if (have && i == (found.OpenHome ? 1u : 0u)) {
                    std::lock_guard clientGuard(client.lock());
                    client.remembered() = {found.key};
                } else {
                    client.clearRemembered();
                }
            }
        }
    }
    // Called after the block above has released the lock, which saveDiscoveryCaches takes again.
    saveDiscoveryCaches();
}

void addDeviceListListener(deviceListListener* listener) {
    internalListeners().push_back(listener);
}

void removeDeviceListListener(deviceListListener* listener) {
    auto& listeners = internalListeners();
    // Removes every entry for this listener, so one call undoes repeated registrations; an unknown
    // pointer changes nothing.
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

void addPlayerDeviceListener(const playback_side_callback::ptr& listener) {
    playerListeners().push_back(listener);
}

void removePlayerDeviceListener(const playback_side_callback::ptr& listener) {
    auto& listeners = playerListeners();
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

void output_entry_upnp::instantiate(output::ptr& out, const GUID& device, double buffer_seconds, bool dither,
                                    uint32_t bit_depth) {
    // The constructor throws when the device cannot be found or opened; out then keeps its former
    // value.
    out = new service_impl_t<output_upnp>(device, buffer_seconds, dither, bit_depth);
}

void output_entry_upnp::enum_devices(output_device_enum_callback& callback) {
    if (!startRendererDiscovery()) return;
    log("Enumerating devices...");
    for (const auto& [key, device] : listOutputDevices()) {
        const std::string name = device->getField("friendlyName");
        log("UPnP device: " + name + " :: " + key);
        // This GUID is what the player later hands to instantiate, get_volume_control and
        // set_pinned_device, so it must come from the same function that findOutputDevice uses.
        const GUID guid = outputDeviceGuid(*device);
        callback.on_device(guid, name.c_str(), static_cast<std::ptrdiff_t>(name.size()));
    }
    log("Device enumeration done");
}

bool output_entry_upnp::get_volume_control(service_ptr& out, const GUID& device) {
    // Every device answers with a control, the inert one when the renderer's
    // cannot be made.
    out = makeVolumeControl(device);
    return true;
}

void output_entry_upnp::add_devices_listener(const playback_side_callback::ptr& listener) {
    addPlayerDeviceListener(listener);
}

void output_entry_upnp::remove_devices_listener(const playback_side_callback::ptr& listener) {
    removePlayerDeviceListener(listener);
}

// The device is not looked at: the answers are the same for every renderer, and an unknown
// property gives 0.
uint32_t output_entry_upnp::query_device_property(const GUID&, const GUID& property, std::size_t, std::size_t,
                                                  std::size_t) {
    static constexpr GUID property16{
        0x39FBF29B, 0xB095, 0x41D7, {0x89, 0x69, 0x58, 0xB2, 0xB6, 0x45, 0x55, 0xCF}};
    static constexpr GUID property32{
        0x56B5F87D, 0xCDFD, 0x4F36, {0xBE, 0xF5, 0xF7, 0xD1, 0x87, 0xFC, 0x1B, 0x69}};
    static constexpr GUID property1{
        0xA4A263B8, 0x12E9, 0x4A20, {0xAC, 0x4C, 0xAE, 0xDA, 0x00, 0x4D, 0x80, 0x53}};
    if (property == property16) return 16;
    if (property == property32) return 32;
    if (property == property1) return 1;
    return 0;
}

} // namespace tlyn::UPnP
