// Renderer volume: the shared copy of volume, mute and range with its
// worker and event subscription, the RenderingControl and OpenHome Volume
// calls, and the output type's way to make a control for a device.
#include "plugins/upnp/output/renderer_volume.h"

#include "plugins/upnp/output/renderer_identity.h"
#include "plugins/upnp/output/upnp_settings.h"
#include "plugins/upnp/upnplib/description.h"
#include "plugins/upnp/upnplib/http_client.h"
#include "plugins/upnp/upnplib/soap.h"

#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/file_http.h"
#include "foundation/kv/stream.h"
#include "foundation/kv/thread_pool.h"
#include "foundation/kv/xml.h"
#include "platform/shared/bugcheck.h"
#include "sdk/playback/output_exceptions.h"
#include "sdk/threads/main_thread_calls.h"

#include <algorithm>
#include <cmath>

namespace tlyn::UPnP {

namespace {

// The last part of a UPnP service type is its version; the star leaves it open, so one pattern
// serves for renderers with different versions.
constexpr const char* renderingControlPattern = "urn:schemas-upnp-org:service:RenderingControl:*";
constexpr const char* openhomeVolumePattern = "urn:av-openhome-org:service:Volume:*";
// The elements of a RenderingControl LastChange document are looked up in this namespace, not in
// that of the service.
constexpr const char* lastChangeNamespace = "urn:schemas-upnp-org:metadata-1-0/RCS/";
// RenderingControl calls and its description wait at most this long; the
// OpenHome calls keep the proxy's own limit.
constexpr double renderingControlTimeout = 1.0;
constexpr std::size_t scpdLimit = 65536;

// The arguments shared by the RenderingControl calls. SetVolume and SetMute append their value to
// a copy, so the shared list stays as it is. Instance 0 is also the one whose events onProperties
// follows.
const KV::UPnP::arguments masterChannel = {{"InstanceID", "0"}, {"Channel", "Master"}};

// Throws rather than returning null, so a control for a device without a description or without
// the service fails while it is being made, and makeVolumeControl turns that into the inert
// control.
const KV::UPnP::serviceInfo& requireService(const outputDeviceDesc& device, const char* pattern) {
    const KV::UPnP::serviceInfo* service =
        device.description ? device.description->findService(pattern) : nullptr;
    if (!service) throw KV::invalid_input(std::string("renderer has no service ") + pattern);
    return *service;
}

// A new proxy for each call, so two jobs running at once on the worker share none.
KV::UPnP::serviceProxy renderingControlProxy(const KV::UPnP::serviceInfo& service) {
    KV::UPnP::serviceProxy proxy(service);
    proxy.setTimeout(renderingControlTimeout);
    return proxy;
}

// The OpenHome numbers that have a default when missing or unreadable.
int32_t numberOr(const KV::xmlElement& reply, const char* name, int32_t fallback) {
    // A missing child gives empty text, which parseVolumeNumber rejects, so absent and garbled
    // values both end in the fallback.
    try {
        return parseVolumeNumber(reply.childTextOrEmpty(std::nullopt, name));
    } catch (const std::exception&) {
        return fallback;
    }
}

} // namespace

// Ten decibels stand for a halving: 100 gives 0 dB, 50 gives -10, 25 gives -20 and 1 about -66.4.
// Zero and negative volumes have no logarithm and give the floor of -100; volumes above 100 are
// held at 0 dB.
float volumeToDecibels(int32_t volume) {
    const double fraction = double(volume) / 100.0;
    if (!(fraction > 0)) return -100;
    const double db = 10.0 * std::log2(fraction);
    return float(std::clamp(db, -100.0, 0.0));
}

// The inverse of volumeToDecibels on the 0 to 100 scale: -10 dB gives 50. The floor of -100 dB is
// a factor of 2^-10, about 0.001, which rounds to 0, so silence survives the round trip. Positive
// decibels are held at 100.
int32_t decibelsToVolume(float db) {
    const double factor = std::clamp(std::pow(2.0, double(db) / 10.0), 0.0, 1.0);
    return int32_t(std::lround(100.0 * factor));
}

// Strict on purpose of its callers' fallbacks: an optional sign and then digits only. Empty text,
// a lone sign, blanks and fractions throw, so "12.5" is an error and not 12.
int32_t parseVolumeNumber(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i == text.size()) throw KV::invalid_input("invalid number: " + text);
    int64_t n = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') throw KV::invalid_input("invalid number: " + text);
        n = n * 10 + (text[i] - '0');
        // Checked at each digit, so n cannot overflow however long the text is. The bound is one
        // above INT32_MAX to let -2147483648 through; the same digits without a minus are refused
        // after the loop.
        if (n > int64_t(INT32_MAX) + 1) throw KV::invalid_input("number out of range: " + text);
    }
    if (negative) n = -n;
    if (n > INT32_MAX) throw KV::invalid_input("number out of range: " + text);
    return int32_t(n);
}

// ---- shared part

// The event listener of a control; it hands the values to its owner.
class rendererVolumeControl::events : public KV::UPnP::eventListenerUnicast {
public:
    explicit events(rendererVolumeControl& owner) : owner_(owner) {
        logger = [](const std::string& text) { log("Volume events: " + text); };
    }
    // The listener is stopped here and not left to the base class, because by then the
    // onProperties override and owner_ would already be gone.
    ~events() override { stopEventListener(); }
    void onProperties(const KV::UPnP::eventedProperties& properties) override {
        owner_.onProperties(properties);
    }

private:
    rendererVolumeControl& owner_;
};

rendererVolumeControl::rendererVolumeControl(outputDeviceDesc device) : device_(std::move(device)) {}

rendererVolumeControl::~rendererVolumeControl() {
    stopWork();
}

// Also runs again when a renderer comes back at another address. Each run gets a new stop flag;
// the updates posted by the run before hold the old flag, which stays set, and so do nothing.
void rendererVolumeControl::startWork(const KV::UPnP::serviceInfo& service) {
    stopped_ = std::make_shared<std::atomic<bool>>(false);
    KV::threadPoolArgs args;
    args.maxThreads = 2;
    args.priority = -2;
    args.withAbort = true;
    args.name = "UPnP volume control";
    worker_ = std::make_unique<KV::threadPool>(args);
    // The flag and the worker exist before the subscription begins, because an event can arrive at
    // once and its post copies the flag.
    events_ = std::make_unique<events>(*this);
    // Without an event address nothing is subscribed, but the worker still carries the first query
    // and the set calls.
    if (service.eventSubURL.empty())
        log("Volume of " + device_.description->getField("friendlyName") + " has no events to follow");
    else
        events_->initEventListener(service.eventSubURL);
}

// The flag is set first so that updates still waiting for the main thread skip this object, then
// the event source goes, then the worker. A second call finds null pointers and does no harm,
// which lets both the subclass and the base destructor call it.
void rendererVolumeControl::stopWork() {
    if (stopped_) *stopped_ = true;
    events_.reset();
    if (worker_) worker_->shutdown(false);
    worker_.reset();
}

// With no worker, as after stopWork, the job is dropped without a word.
void rendererVolumeControl::queue(std::function<void()> job) {
    if (worker_) worker_->add(std::move(job));
}

// Brings a result from a worker or listener thread to the main thread, where the values and
// callbacks are touched. The lambda keeps its own share of the flag, so it can test it even when
// the control is gone, and reads self only if the flag is clear.
void rendererVolumeControl::post(std::function<void(rendererVolumeControl&)> update) {
    std::shared_ptr<std::atomic<bool>> stopped = stopped_;
    tlyn::postToMainThread([stopped, self = this, update = std::move(update)] {
        if (!*stopped) update(*self);
    });
}

// Adding the same callback twice keeps one entry, so it is told once per change. The pointers are
// not owned; a callback has to be removed before it dies.
void rendererVolumeControl::add_callback(output_volume_callback* callback) {
    if (std::find(callbacks_.begin(), callbacks_.end(), callback) == callbacks_.end())
        callbacks_.push_back(callback);
}

void rendererVolumeControl::remove_callback(output_volume_callback* callback) {
    std::erase(callbacks_, callback);
}

// Keeps the new value at once and leaves the network call to the worker, so the caller does not
// wait for the renderer.
void rendererVolumeControl::set_volume(int volume) {
    // The clamp needs a real range; with min_ equal to or above max_ the value passes as given.
    // With a range of 0 to 60, a request for 80 becomes 60, and nothing is sent if the volume is
    // 60 already.
    if (min_ < max_) volume = std::clamp<int>(volume, min_, max_);
    if (volume == volume_) return;
    volume_ = volume;
    performSet(volume);
}

void rendererVolumeControl::set_mute(bool mute) {
    if (mute == mute_) return;
    mute_ = mute;
    performSetMute(mute);
}

// Mute and range changes are told through the same call, which carries the volume even when that
// has not changed.
void rendererVolumeControl::notify() {
    // A callback may remove itself while told.
    for (output_volume_callback* callback : std::vector<output_volume_callback*>(callbacks_))
        callback->on_volume_changed(volume_);
}

void rendererVolumeControl::updateRange(int32_t minimum, int32_t maximum) {
    min_ = minimum;
    max_ = maximum;
    // The bounds are sorted because std::clamp is undefined when the low one is above the high
    // one, and a renderer may report them so: 100 and 0 still hold the volume within 0 to 100.
    volume_ = std::clamp(volume_, std::min(min_, max_), std::max(min_, max_));
    notify();
}

// Sets range, volume and mute together before the single notify, so callbacks do not see a new
// range with an old volume.
void rendererVolumeControl::updateAll(int32_t minimum, int32_t maximum, int32_t volume, bool mute) {
    min_ = minimum;
    max_ = maximum;
    volume_ = std::clamp(volume, std::min(min_, max_), std::max(min_, max_));
    mute_ = mute;
    notify();
}

void rendererVolumeControl::updateVolume(int32_t volume) {
    volume_ = volume;
    notify();
}

void rendererVolumeControl::updateMute(bool mute) {
    mute_ = mute;
    notify();
}

// Counts the values that came by event. A poll's mark holds the counts from before its request,
// and a differing count later shows that an event overtook the answer.
void rendererVolumeControl::noteEvent(bool volume, bool mute) {
    if (volume) ++volumeEvents_;
    if (mute) ++muteEvents_;
}

// Drops an answer older than an event. With a mark of 4, a poll reads 30 while an event brings 35
// and raises the count to 5; the 30 is then ignored and 35 stays.
void rendererVolumeControl::updatePolledVolume(const pollMark& mark, int32_t volume) {
    if (mark.volumeEvents == volumeEvents_) updateVolume(volume);
}

void rendererVolumeControl::updatePolledMute(const pollMark& mark, bool mute) {
    if (mark.muteEvents == muteEvents_) updateMute(mute);
}

void rendererVolumeControl::updatePolledAll(const pollMark& mark, int32_t minimum, int32_t maximum,
                                            int32_t volume, bool mute) {
    // The range has no events and is taken as read. Volume and mute are judged separately: one
    // that an event has overtaken keeps its current value, which is still clamped to the new
    // range.
    updateAll(minimum, maximum, mark.volumeEvents == volumeEvents_ ? volume : volume_,
              mark.muteEvents == muteEvents_ ? mute : mute_);
}

// ---- RenderingControl

volume_control_upnp::volume_control_upnp(outputDeviceDesc device)
    : rendererVolumeControl(std::move(device)), own_(isOwnRendererDescription(*device_.description)) {
    // Started before the listener is added: if the service is missing, start throws, the
    // destructor does not run, and a listener added earlier would be left pointing at a dead
    // object.
    start();
    addDeviceListListener(this);
}

volume_control_upnp::~volume_control_upnp() {
    // The listener goes first, so that a device list change cannot start the work again after it
    // was stopped.
    removeDeviceListListener(this);
    // Stopped here and not only in the base destructor, because the jobs read service_ and events
    // arrive at this class's onProperties, both gone by then.
    stopWork();
}

void volume_control_upnp::start() {
    // Set before startWork, since the worker's jobs read it.
    service_ = requireService(device_, renderingControlPattern);
    startWork(service_);
    queue([this] {
        queryRange();
        // Taken before the request, so that an event arriving while GetVolume is under way counts
        // as newer than its answer.
        const pollMark mark = markPoll();
        const int32_t volume = getVolume();
        post([mark, volume](rendererVolumeControl& c) {
            static_cast<volume_control_upnp&>(c).updatePolledVolume(mark, volume);
        });
    });
}

// Two kinds of failure differ here. If the description cannot be fetched or is not a service
// description, nothing is posted and the range stays as it was; if it merely lacks a readable
// range, 0 to 100 is posted.
void volume_control_upnp::queryRange() {
    int32_t minimum = 0, maximum = 100;
    try {
        KV::fileHttp file;
        KV::UPnP::useClientOptions(file.request());
        file.request().connection.setTimeout(renderingControlTimeout);
        file.openAtOffset(service_.SCPDURL, 0, "GET");
        const std::string text = KV::readText(file, scpdLimit);
        // A document that is no service description fails; one that only
        // lacks the range keeps the default.
        KV::xmlParser::parseDocument(text).child(KV::UPnP::serviceNamespace, "scpd");
        try {
            const KV::xmlElement range =
                KV::UPnP::readSCPD(text, "Volume").child(KV::UPnP::serviceNamespace, "allowedValueRange");
            // Both ends are parsed before either is stored, so a readable minimum of 10 with a
            // broken maximum gives 0 to 100 and not 10 to 100.
            const int32_t low = parseVolumeNumber(range.child(KV::UPnP::serviceNamespace, "minimum").text());
            const int32_t high = parseVolumeNumber(range.child(KV::UPnP::serviceNamespace, "maximum").text());
            minimum = low;
            maximum = high;
        } catch (const KV::user_abort&) {
            throw;
        } catch (const std::exception&) {
        }
    } catch (const KV::user_abort&) {
        throw;
    } catch (const std::exception& e) {
        logAlways(std::string("UPnP volume range query failure: ") + e.what());
        return;
    }
    post([minimum, maximum](rendererVolumeControl& c) {
        static_cast<volume_control_upnp&>(c).updateRange(minimum, maximum);
    });
}

// Logs a failure and throws it on, so the calling job ends before it posts a value that was not
// read.
int32_t volume_control_upnp::getVolume() {
    try {
        KV::UPnP::serviceProxy proxy = renderingControlProxy(service_);
        return parseVolumeNumber(proxy.callAction("GetVolume", masterChannel).childText("CurrentVolume"));
    } catch (const KV::user_abort&) {
        throw;
    } catch (const std::exception& e) {
        logAlways(std::string("UPnP volume get failure: ") + e.what());
        throw;
    }
}

bool volume_control_upnp::getMute() {
    KV::UPnP::serviceProxy proxy = renderingControlProxy(service_);
    return KV::UPnP::parseBool(proxy.callAction("GetMute", masterChannel).childText("CurrentMute"));
}

// set_volume has already stored the new value, so a failed call leaves the control ahead of the
// renderer. If 40 was raised to 70 and the call fails, the job reads 40 back and the callbacks are
// told. An abort is passed on without a further request.
void volume_control_upnp::performSet(int volume) {
    queue([this, volume] {
        try {
            KV::UPnP::arguments args = masterChannel;
            args.emplace_back("DesiredVolume", std::to_string(volume));
            renderingControlProxy(service_).callAction("SetVolume", args);
        } catch (const KV::user_abort&) {
            throw;
        } catch (const std::exception& e) {
            logAlways(std::string("UPnP volume set failure: ") + e.what());
            // Show what the renderer really has.
            const pollMark mark = markPoll();
            const int32_t actual = getVolume();
            post([mark, actual](rendererVolumeControl& c) {
                static_cast<volume_control_upnp&>(c).updatePolledVolume(mark, actual);
            });
        }
    });
}

void volume_control_upnp::performSetMute(bool mute) {
    queue([this, mute] {
        try {
            KV::UPnP::arguments args = masterChannel;
            args.emplace_back("DesiredMute", mute ? "1" : "0");
            renderingControlProxy(service_).callAction("SetMute", args);
        } catch (const KV::user_abort&) {
            throw;
        } catch (const std::exception& e) {
            logAlways(std::string("UPnP mute set failure: ") + e.what());
            const pollMark mark = markPoll();
            // As for the volume: the mark precedes the read, and if this read fails too, nothing
            // is posted and mute_ keeps the requested value.
            const bool actual = getMute();
            post([mark, actual](rendererVolumeControl& c) {
                static_cast<volume_control_upnp&>(c).updatePolledMute(mark, actual);
            });
        }
    });
}

// The values sit in an XML document inside the LastChange property. They are gathered first and
// posted after the loop, so a later value in the same message replaces an earlier one.
void volume_control_upnp::onProperties(const KV::UPnP::eventedProperties& properties) {
    std::optional<int32_t> volume;
    std::optional<bool> mute;
    for (const auto& [name, value] : properties) {
        if (name != "LastChange") continue;
        try {
            const KV::xmlElement event =
                KV::xmlParser::parseDocument(value).child(lastChangeNamespace, "Event");
            for (const KV::xmlElement& instance : event.children(lastChangeNamespace, "InstanceID")) {
                const auto val = instance.attributes.find("val");
                if (val == instance.attributes.end() || val->second != "0") continue;
                KV::xmlElement element;
                // Volume and mute have a try each, so an unreadable one does not cost the other. A
                // missing val attribute makes at() throw and counts as no change.
                try {
                    if (instance.findChild(lastChangeNamespace, "Volume", element))
                        volume = parseVolumeNumber(element.attributes.at("val"));
                } catch (const std::exception&) {
                }
                try {
                    if (instance.findChild(lastChangeNamespace, "Mute", element))
                        mute = KV::UPnP::parseBool(element.attributes.at("val"));
                } catch (const std::exception&) {
                }
            }
        } catch (const std::exception&) {
            // An unreadable LastChange carries nothing.
        }
    }
    // Counted before the updates are posted; the other way round, a poll's older answer could
    // still match its mark and overwrite the event's value.
    noteEvent(volume.has_value(), mute.has_value());
    if (volume)
        post([v = *volume](rendererVolumeControl& c) {
            static_cast<volume_control_upnp&>(c).updateVolume(v);
        });
    if (mute)
        post([m = *mute](rendererVolumeControl& c) { static_cast<volume_control_upnp&>(c).updateMute(m); });
}

// Follows a renderer that reappears with another description address, which the old service
// addresses no longer fit. One that has vanished, or kept its address, leaves the control as it
// is.
void volume_control_upnp::onDeviceListChanged() {
    const KV::UPnP::deviceMap renderers = collectRenderers();
    const auto found = renderers.find(device_.key);
    if (found == renderers.end() || !found->second ||
        found->second->descriptionURL == device_.description->descriptionURL)
        return;
    // The old worker and subscription end before the description and service_ are replaced,
    // because their jobs read service_.
    stopWork();
    device_.description = found->second;
    try {
        start();
    } catch (const std::exception& e) {
        logAlways(std::string("UPnP volume control restart failure: ") + e.what());
    }
}

// ---- OpenHome Volume

volume_control_openhome::volume_control_openhome(outputDeviceDesc device)
    : rendererVolumeControl(std::move(device)) {
    service_ = requireService(device_, openhomeVolumePattern);
    startWork(service_);
    queue([this] {
        try {
            KV::UPnP::serviceProxy proxy(service_);
            // One mark covers all three calls, so an event during any of them wins over the value
            // polled here.
            const pollMark mark = markPoll();
            const KV::xmlElement limits = proxy.callAction("Characteristics");
            const int32_t maximum = numberOr(limits, "VolumeMax", 100);
            const int32_t minimum = numberOr(limits, "VolumeMin", 0);
            // Unlike the limits, volume and mute have no default: if either cannot be read, the
            // whole update is skipped, range included.
            const int32_t volume = parseVolumeNumber(proxy.callAction("Volume").childText("Value"));
            const bool mute = parseVolumeNumber(proxy.callAction("Mute").childText("Value")) > 0;
            post([=](rendererVolumeControl& c) {
                static_cast<volume_control_openhome&>(c).updatePolledAll(mark, minimum, maximum, volume,
                                                                         mute);
            });
        } catch (const KV::user_abort&) {
            throw;
        } catch (const std::exception& e) {
            logAlways(std::string("UPnP volume range query failure: ") + e.what());
        }
    });
}

volume_control_openhome::~volume_control_openhome() {
    stopWork();
}

// This control works in the renderer's own whole-number steps; asking it for decibels is an error
// of the caller.
float volume_control_openhome::get_volume_db() {
    uBugCheck("volume_control_openhome: no dB scale");
}

void volume_control_openhome::set_volume_db(float) {
    uBugCheck("volume_control_openhome: no dB scale");
}

// No read-back on failure as in the RenderingControl control: the exception leaves the job, and
// volume_ keeps the requested value until an event or another set changes it.
void volume_control_openhome::performSet(int volume) {
    queue([this, volume] {
        KV::UPnP::serviceProxy(service_).callAction("SetVolume", {{"Value", std::to_string(volume)}});
    });
}

void volume_control_openhome::performSetMute(bool mute) {
    queue([this, mute] {
        KV::UPnP::serviceProxy(service_).callAction("SetMute", {{"Value", mute ? "1" : "0"}});
    });
}

// Here volume and mute are plain properties of their own, with mute as a number: "1" is muted, "0"
// is not. The try is inside the loop, so one unreadable value does not stop the rest.
void volume_control_openhome::onProperties(const KV::UPnP::eventedProperties& properties) {
    std::optional<int32_t> volume;
    std::optional<bool> mute;
    for (const auto& [name, value] : properties) {
        try {
            if (name == "Volume") volume = parseVolumeNumber(value);
            if (name == "Mute") mute = parseVolumeNumber(value) > 0;
        } catch (const std::exception&) {
        }
    }
    noteEvent(volume.has_value(), mute.has_value());
    if (volume)
        post([v = *volume](rendererVolumeControl& c) {
            static_cast<volume_control_openhome&>(c).updateVolume(v);
        });
    if (mute)
        post([m = *mute](rendererVolumeControl& c) {
            static_cast<volume_control_openhome&>(c).updateMute(m);
        });
}

// ---- making one

service_ptr_t<output_volume_control> makeVolumeControl(const GUID& device) {
    try {
        if (!startRendererDiscovery()) throw std::runtime_error("Shutdown in progress");
        outputDeviceDesc found;
        if (!findOutputDevice(device, found)) throw exception_output_device_not_found();
        if (found.OpenHome) return new service_impl_t<volume_control_openhome>(found);
        return new service_impl_t<volume_control_upnp>(found);
    } catch (const std::exception& e) {
        logAlways(std::string("UPnP volume control instantiation failure: ") + e.what());
        return new service_impl_t<volume_control_inert>();
    }
}

} // namespace tlyn::UPnP
