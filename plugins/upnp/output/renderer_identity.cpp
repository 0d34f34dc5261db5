/*
 * Gives the player's hosted renderer a stable device name and recognises that renderer among
 * discovered devices. The name comes from a stored GUID, created on first need, and is kept for
 * the life of the process. The USN check compares against it, while the description check uses
 * fixed identity values.
 */
#include "plugins/upnp/output/renderer_identity.h"

#include "foundation/kv/text.h"
#include "foundation/zcl/format.h"
#include "plugins/upnp/output/upnp_settings.h"
#include "plugins/upnp/upnplib/description.h"
#include "sdk/config/config_store.h"

namespace tlyn::UPnP {

std::atomic<bool> remotePlayback{false};

namespace {

std::string makeUDN() {
    auto store = configStore::get();
    GUID guid = getConfigGUID(*store, keyRendererUSN, zcl::guid_null);
    if (guid == zcl::guid_null) {
        guid = zcl::text_to_guid(KV::newGuidText().c_str());
        setConfigGUID(*store, keyRendererUSN, guid);
    }
    return std::string("uuid:") + zcl::guid_to_text(guid).c_str();
}

} // namespace

const std::string& rendererUDN() {
    static const std::string udn = makeUDN();
    return udn;
}

bool isOwnRendererUSN(const std::string& usn) {
    const std::string& udn = rendererUDN();
    // The UDN itself matches, and so does the UDN followed by "::upnp:rootdevice". A single colon
    // or other trailing text does not.
    return usn == udn || (usn.size() > udn.size() + 1 && usn.compare(0, udn.size(), udn) == 0 &&
                          usn.compare(udn.size(), 2, "::") == 0);
}

bool isOwnRendererDescription(const KV::UPnP::deviceInfo& device) {
    const auto is = [&device](const char* name, const char* value) {
        const auto it = device.fields.find(name);
        return it != device.fields.end() && it->second == value;
    };
    return is("modelName", ownModelName) && is("modelURL", ownModelURL) &&
           is("manufacturer", ownManufacturer) && is("manufacturerURL", ownManufacturerURL);
}

} // namespace tlyn::UPnP
