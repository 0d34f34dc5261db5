// The three services of a hosted renderer: their descriptions, their action
// handlers and the values they publish. Every handler checks InstanceID,
// takes the device lock and calls the device's render operations; a failure
// becomes a SOAP fault with the exception's message.
#include "plugins/upnp/renderer/media_renderer_device.h"

#include "foundation/kv/exceptions.h"
#include "plugins/upnp/upnplib/soap.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace KV::UPnP {

namespace {

stateVariableDesc variable(const char* name, const char* type, bool events = false,
                           std::vector<std::string> allowed = {}) {
    stateVariableDesc v;
    v.name = name;
    v.dataType = type;
    v.sendEvents = events;
    v.allowedValues = std::move(allowed);
    return v;
}

stateVariableDesc metadataVariable(const char* name) {
    stateVariableDesc v = variable(name, "string");
    v.maxLength = maxRendererMetadataLength;
    return v;
}

const char* const instanceArg = "A_ARG_TYPE_InstanceID";

std::shared_ptr<serviceDescription> avTransportDescription() {
    auto d = std::make_shared<serviceDescription>();
    const argumentDesc instance{"InstanceID", instanceArg};
    d->actions = {
        {"SetAVTransportURI",
         {instance, {"CurrentURI", "AVTransportURI"}, {"CurrentURIMetaData", "AVTransportURIMetaData"}},
         {}},
        {"SetNextAVTransportURI",
         {instance, {"NextURI", "NextAVTransportURI"}, {"NextURIMetaData", "NextAVTransportURIMetaData"}},
         {}},
        {"GetPositionInfo",
         {instance},
         {{"Track", "CurrentTrack"},
          {"TrackDuration", "CurrentTrackDuration"},
          {"TrackMetadata", "CurrentTrackMetaData"},
          {"TrackURI", "CurrentTrackURI"},
          {"RelTime", "RelativeTimePosition"},
          {"AbsTime", "AbsoluteTimePosition"},
          {"RelCount", "RelativeCounterPosition"},
          {"AbsCount", "AbsoluteCounterPosition"}}},
        {"GetTransportInfo",
         {instance},
         {{"CurrentTransportState", "TransportState"},
          {"CurrentTransportStatus", "TransportStatus"},
          {"CurrentSpeed", "TransportPlaySpeed"}}},
        {"Stop", {instance}, {}},
        {"Play", {instance, {"Speed", "TransportPlaySpeed"}}, {}},
        {"Pause", {instance}, {}},
        {"Seek", {instance, {"Unit", "A_ARG_TYPE_SeekMode"}, {"Target", "A_ARG_TYPE_SeekTarget"}}, {}},
        {"Next", {instance}, {}},
        {"Previous", {instance}, {}},
    };
    d->stateVariables = {
        variable("AVTransportURI", "string"),
        metadataVariable("AVTransportURIMetaData"),
        variable("NextAVTransportURI", "string"),
        metadataVariable("NextAVTransportURIMetaData"),
        variable("CurrentTrackURI", "string"),
        variable("CurrentTrackMetaData", "string"),
        variable("TransportState", "string"),
        variable("TransportStatus", "string"),
        variable("TransportPlaySpeed", "string", false, {"1"}),
        variable("RelativeTimePosition", "string"),
        variable("AbsoluteTimePosition", "string"),
        variable("RelativeCounterPosition", "i4"),
        variable("AbsoluteCounterPosition", "i4"),
        variable("CurrentTrack", "ui4"),
        variable("CurrentTrackDuration", "string"),
        variable("LastChange", "string", true),
        variable(instanceArg, "ui4"),
        variable("A_ARG_TYPE_SeekMode", "string", false, {"REL_TIME"}),
        variable("A_ARG_TYPE_SeekTarget", "string"),
    };
    return d;
}

std::shared_ptr<serviceDescription> connectionManagerDescription() {
    auto d = std::make_shared<serviceDescription>();
    d->actions = {{"GetProtocolInfo", {}, {{"Sink", "SinkProtocolInfo"}}}};
    d->stateVariables = {variable("SinkProtocolInfo", "string", true)};
    return d;
}

std::shared_ptr<serviceDescription> renderingControlDescription(const mediaRendererDevice& device) {
    auto d = std::make_shared<serviceDescription>();
    const argumentDesc instance{"InstanceID", instanceArg};
    const argumentDesc channel{"Channel", "A_ARG_TYPE_Channel"};
    d->actions = {
        {"GetVolume", {instance, channel}, {{"CurrentVolume", "Volume"}}},
        {"SetVolume", {instance, channel, {"DesiredVolume", "Volume"}}, {}},
        {"GetMute", {instance, channel}, {{"CurrentMute", "Mute"}}},
        {"SetMute", {instance, channel, {"DesiredMute", "Mute"}}, {}},
        {"ListPresets", {instance}, {{"CurrentPresetNameList", "PresetNameList"}}},
        {"SelectPreset", {instance, {"PresetName", "A_ARG_TYPE_PresetName"}}, {}},
    };
    stateVariableDesc volume = variable("Volume", "ui4");
    volume.minimum = device.volumeMin;
    volume.maximum = device.volumeMax;
    volume.step = device.volumeStep;
    d->stateVariables = {
        volume,
        variable("Mute", "boolean"),
        variable("PresetNameList", "string", false, {"FactoryDefaults"}),
        variable("LastChange", "string", true),
        variable("A_ARG_TYPE_Channel", "string", false, {"Master"}),
        variable(instanceArg, "ui4"),
        variable("A_ARG_TYPE_PresetName", "string", false, {"FactoryDefaults"}),
    };
    return d;
}

const std::string* argument(const actionRequest& request, const char* name) {
    const auto it = request.arguments.find(name);
    return it == request.arguments.end() ? nullptr : &it->second;
}

// A URI and its metadata (empty when missing); false without the URI. A URI
// the player must not open fails with invalid_input: the player opens what
// it is given with every file system it has, local files included.
bool readURIArguments(const actionRequest& request, const char* uriName, const char* metadataName,
                      std::string& uri, std::string& metadata) {
    const std::string* given = argument(request, uriName);
    if (!given) return false;
    if (!given->empty() && !isAcceptedRendererURI(*given)) throw invalid_input();
    const std::string* meta = argument(request, metadataName);
    uri = *given;
    metadata = meta ? *meta : std::string();
    return true;
}

void avTransportAction(mediaRendererDevice& device, service& self, actionOutput& out,
                       actionRequest& request) {
    checkInstanceID(request);
    std::lock_guard guard(device.deviceLock);
    const std::string& action = request.action;
    if (action == "Stop") {
        device.renderStop();
        buildLastChange(self, {{"TransportState", "STOPPED"}});
    } else if (action == "Play") {
        device.renderPlay();
        buildLastChange(self, {{"TransportState", "PLAYING"}});
    } else if (action == "Pause") {
        device.renderPause();
        buildLastChange(self, {{"TransportState", "PAUSED_PLAYBACK"}});
    } else if (action == "SetAVTransportURI") {
        std::string uri, metadata;
        if (!readURIArguments(request, "CurrentURI", "CurrentURIMetaData", uri, metadata)) return;
        device.renderSetURI(uri, metadata);
        const std::string shownURI = withoutURLCredentials(uri);
        const std::string shownMetadata = withoutURLCredentials(metadata);
        buildLastChange(self, {{"AVTransportURI", shownURI},
                               {"AVTransportURIMetaData", shownMetadata},
                               {"CurrentTrackURI", shownURI},
                               {"CurrentTrackMetaData", shownMetadata}});
    } else if (action == "SetNextAVTransportURI") {
        std::string uri, metadata;
        if (!readURIArguments(request, "NextURI", "NextURIMetaData", uri, metadata)) return;
        device.renderSetNextURI(uri, metadata);
        buildLastChange(self, {{"NextAVTransportURI", withoutURLCredentials(uri)},
                               {"NextAVTransportURIMetaData", withoutURLCredentials(metadata)}});
    } else if (action == "GetPositionInfo") {
        double position = device.renderGetPosition();
        if (position < 0) position = 0;
        const std::string time = formatSeconds(position);
        out = {{"Track", "0"},
               {"TrackDuration", self.getValue("CurrentTrackDuration")},
               {"TrackURI", self.getValue("CurrentTrackURI")},
               {"TrackMetadata", self.getValue("CurrentTrackMetaData")},
               {"RelTime", time},
               {"AbsTime", time},
               {"RelCount", "2147483647"},
               {"AbsCount", "2147483647"}};
    } else if (action == "GetTransportInfo") {
        out = {{"CurrentTransportState", self.getValue("TransportState")},
               {"CurrentTransportStatus", self.getValue("TransportStatus")},
               {"CurrentSpeed", "1"}};
    } else if (action == "Seek") {
        const std::string* target = argument(request, "Target");
        if (!target) throw invalid_input();
        const std::string* unit = argument(request, "Unit");
        device.renderSeek(*target, unit ? std::optional<std::string>(*unit) : std::nullopt);
    } else if (action == "Previous") {
        device.renderPrevious();
    } else if (action == "Next") {
        device.renderNext();
    } else {
        throw invalid_input();
    }
}

// Digits only; empty reads as 0.
uint32_t parseVolumeText(const std::string& text) {
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') throw invalid_input();
        value = value * 10 + uint64_t(c - '0');
        if (value > uint64_t(std::numeric_limits<int32_t>::max())) throw overflow();
    }
    return static_cast<uint32_t>(value);
}

void renderingControlAction(mediaRendererDevice& device, service& self, actionOutput& out,
                            actionRequest& request) {
    checkInstanceID(request);
    std::lock_guard guard(device.deviceLock);
    const std::string& action = request.action;
    if (action == "GetVolume") {
        out = {{"CurrentVolume", std::to_string(device.renderGetVolume())}};
    } else if (action == "GetMute") {
        out = {{"CurrentMute", device.renderGetMute() ? "1" : "0"}};
    } else if (action == "SetVolume") {
        const std::string* desired = argument(request, "DesiredVolume");
        if (!desired) return;
        int64_t volume = parseVolumeText(*desired);
        if (volume > device.volumeMax)
            volume = device.volumeMax;
        else if (volume < device.volumeMin)
            volume = device.volumeMin;
        device.renderSetVolume(static_cast<uint32_t>(volume));
        buildLastChangeWithAttributes(self, renderingControlState(device));
    } else if (action == "SetMute") {
        const std::string* desired = argument(request, "DesiredMute");
        if (!desired) return;
        bool mute = false;
        try {
            mute = parseBool(*desired);
        } catch (const invalid_input&) {
            throw invalid_input(); // the plain message, as for every other bad argument
        }
        device.renderSetMute(mute);
        buildLastChangeWithAttributes(self, renderingControlState(device));
    } else if (action == "ListPresets") {
        out = {{"CurrentPresetNameList", "FactoryDefaults"}};
    } else if (action == "SelectPreset") {
    } else {
        throw not_implemented();
    }
}

void connectionManagerAction(mediaRendererDevice& device, actionOutput& out, actionRequest& request) {
    checkInstanceID(request);
    std::lock_guard guard(device.deviceLock);
    if (request.action != "GetProtocolInfo") throw invalid_input();
    out = {{"Sink", device.renderGetProtocolInfo()}};
}

} // namespace

void checkInstanceID(const actionRequest& request) {
    const std::string* id = argument(request, "InstanceID");
    if (id && *id != "0") throw invalid_input();
}

bool isAcceptedRendererURI(const std::string& uri) {
    if (uri.size() > maxRendererURILength) return false;
    for (const char c : uri)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    std::size_t rest = 0;
    if (uri.size() > 7 && strncasecmp(uri.c_str(), "http://", 7) == 0)
        rest = 7;
    else if (uri.size() > 8 && strncasecmp(uri.c_str(), "https://", 8) == 0)
        rest = 8;
    else
        return false;
    // A host must follow the scheme.
    return uri[rest] != '/' && uri[rest] != '?' && uri[rest] != '#';
}

std::string withoutURLCredentials(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t scheme = text.find("://"); scheme != std::string::npos;
         scheme = text.find("://", scheme + 3)) {
        // The authority runs to the path, query or fragment, or to whatever
        // ends a URL written in text or markup.
        const std::size_t start = scheme + 3;
        const std::size_t end = std::min(text.find_first_of("/?#<>\"' \t\r\n", start), text.size());
        const std::size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
        if (at == std::string::npos || at < start || at >= end) continue;
        out.append(text, copied, start - copied);
        copied = at + 1;
    }
    out.append(text, copied, std::string::npos);
    return out;
}

mediaRendererDevice::mediaRendererDevice(const std::string& udn)
    : device(udn, mediaRendererType), udnText(udn) {}

mediaRendererDevice::~mediaRendererDevice() = default;

service& mediaRendererDevice::getService(std::size_t index) {
    if (index >= services_.size() || !services_[index]) throw invalid_input();
    return *services_[index];
}

void mediaRendererDevice::renderSetNextURI(const std::string&, const std::string&) {
    throw not_implemented();
}
void mediaRendererDevice::renderSeek(const std::string&, const std::optional<std::string>&) {
    throw not_implemented();
}
void mediaRendererDevice::renderNext() {
    throw not_implemented();
}
void mediaRendererDevice::renderPrevious() {
    throw not_implemented();
}

void mediaRendererDevice::setupServices() {
    auto make = [this](std::size_t index, const char* type, std::shared_ptr<serviceDescription> model,
                       bool checked, auto handler) {
        service::arg_t args;
        args.serviceType = type;
        args.description = writeSCPD(*model);
        args.eventing = true;
        // RenderingControl reads its own arguments: its volume is clamped
        // into the range rather than refused, and an empty one means 0.
        if (checked) args.model = model;
        args.handler = [this, index, handler](actionOutput& out, actionRequest& request) {
            handler(*this, *services_[index], out, request);
        };
        services_[index].reset();
        services_[index] = std::make_unique<service>(args);
    };
    make(avTransport, avTransportServiceType, avTransportDescription(), true, avTransportAction);
    make(connectionManager, connectionManagerServiceType, connectionManagerDescription(), true,
         [](mediaRendererDevice& d, service&, actionOutput& out, actionRequest& r) {
             connectionManagerAction(d, out, r);
         });
    make(renderingControl, renderingControlServiceType, renderingControlDescription(*this), false,
         renderingControlAction);
}

std::vector<lastChangeItem> renderingControlState(mediaRendererDevice& device) {
    return {{"Volume", {{"channel", "Master"}}, std::to_string(device.renderGetVolume())},
            {"Mute", {{"channel", "Master"}}, device.renderGetMute() ? "1" : "0"}};
}

void publishFirstValues(mediaRendererDevice& device) {
    buildLastChange(device.getService(mediaRendererDevice::avTransport), {{"AVTransportURI", ""},
                                                                          {"AVTransportURIMetaData", ""},
                                                                          {"TransportState", "STOPPED"},
                                                                          {"TransportStatus", "OK"}});
    buildLastChangeWithAttributes(device.getService(mediaRendererDevice::renderingControl),
                                  renderingControlState(device));
    device.getService(mediaRendererDevice::connectionManager)
        .setValues({{"SinkProtocolInfo", device.renderGetProtocolInfo()}});
}

} // namespace KV::UPnP
