// The hosted MediaRenderer: the device class with its three services
// (AVTransport, ConnectionManager, RenderingControl), the operations a
// renderer implements for them, and the player's own renderer, which turns
// them into main-thread work on the player. The services' descriptions and
// action handlers are in renderer_services.cpp, the authorization gate in
// renderer_authorization.cpp.
#pragma once

#include "plugins/upnp/upnplib/hosted_device.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace KV::UPnP {

inline constexpr const char* mediaRendererType = "urn:schemas-upnp-org:device:MediaRenderer:1";
inline constexpr const char* avTransportServiceType = "urn:schemas-upnp-org:service:AVTransport:1";
inline constexpr const char* connectionManagerServiceType =
    "urn:schemas-upnp-org:service:ConnectionManager:1";
inline constexpr const char* renderingControlServiceType = "urn:schemas-upnp-org:service:RenderingControl:1";

// A renderer device. Its action handlers run on the HTTP server's workers,
// each under the device lock; the render operations below are called there.
class mediaRendererDevice : public device {
public:
    enum serviceIndex : std::size_t { avTransport = 0, connectionManager = 1, renderingControl = 2 };

    explicit mediaRendererDevice(const std::string& udn);
    ~mediaRendererDevice() override;

    std::size_t serviceCount() override { return 3; }
    // Throws invalid_input for an index above 2 or a slot not built yet.
    service& getService(std::size_t index) override;

    // Each returns at once; the player's part is left to the player's thread.
    virtual void renderStop() = 0;
    virtual void renderPlay() = 0;
    virtual void renderPause() = 0;
    virtual void renderSetURI(const std::string& uri, const std::string& metadata) = 0;
    // Default: not_implemented.
    virtual void renderSetNextURI(const std::string& uri, const std::string& metadata);
    // Seconds; -1 when there is no position.
    virtual double renderGetPosition() = 0;
    virtual bool renderIsPlaying() = 0;
    virtual std::string renderGetProtocolInfo() = 0;
    // 0 to 100.
    virtual uint32_t renderGetVolume() = 0;
    virtual bool renderGetMute() = 0;
    virtual void renderSetVolume(uint32_t volume) = 0;
    virtual void renderSetMute(bool mute) = 0;
    // Defaults: not_implemented.
    virtual void renderSeek(const std::string& target, const std::optional<std::string>& unit);
    virtual void renderNext();
    virtual void renderPrevious();

    // Builds (or rebuilds) the three services from their descriptions.
    void setupServices();

    // Taken by every action handler for the whole action.
    std::mutex deviceLock;
    const std::string udnText;
    int32_t volumeMin = 0, volumeMax = 100, volumeStep = 0;

private:
    std::array<std::unique_ptr<service>, 3> services_;
};

// Fails with invalid_input when the arguments hold an InstanceID other than
// exactly "0"; an absent one is accepted.
void checkInstanceID(const actionRequest& request);

// The RenderingControl evented pair (Volume and Mute on channel Master).
std::vector<lastChangeItem> renderingControlState(mediaRendererDevice& device);

// The first values of the three services, published at every start.
void publishFirstValues(mediaRendererDevice& device);

// Whether a control point's URI may be handed to the player: http:// or
// https:// (any case) followed by a host, no control characters, at most
// maxRendererURILength bytes. An empty URI is not a URI to play and is
// checked by the caller.
inline constexpr std::size_t maxRendererURILength = 8192;
bool isAcceptedRendererURI(const std::string& uri);
// The longest metadata taken with a URI: longer is refused with UPnP error
// 402 (Invalid Args). The renderer keeps the metadata of a bounded number
// of URIs, and each event that carries it goes to every subscriber.
inline constexpr std::size_t maxRendererMetadataLength = 65536;

// The text with the user name and password taken out of every URL in it
// ("http://user:secret@host/a" becomes "http://host/a"), for URLs and
// metadata that go into events: subscribers see what other control points
// set, while the player keeps the URL as it was given.
std::string withoutURLCredentials(const std::string& text);

} // namespace KV::UPnP
