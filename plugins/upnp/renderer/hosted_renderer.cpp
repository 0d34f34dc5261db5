// The player's renderer device and its life cycle: start from the settings,
// retry after a failure, restart when the enabled flag, port or name change,
// the address check after a start, the status for the preferences, and the
// play callback that keeps the device's view of playback.
#include "plugins/upnp/renderer/hosted_renderer.h"

#include "foundation/kv/exceptions.h"
#include "plugins/upnp/output/renderer_identity.h"
#include "plugins/upnp/output/upnp_settings.h"
#include "plugins/upnp/upnplib/local_addresses.h"
#include "sdk/config/config_store.h"
#include "sdk/playback/playback_control.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/main_thread_timer.h"
#include "platform/system/window.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tlyn::UPnP::renderer {

namespace {

// Module state; main thread.
struct moduleState {
    std::unique_ptr<tamMediaRendererDevice> device;
    bool restartPending = false;
    std::string lastFailure;
    std::vector<uint8_t> chosenAddress;
    service_ptr timer;
    std::vector<std::unique_ptr<config_change_listener_adapter>> watchers;
    rendererEnvironment environment;
    platform::window_handle statusWindow;
};

moduleState& module() {
    static moduleState state;
    return state;
}

void print(const std::string& text) {
    console_broadcast(("[UPnP] " + text).c_str());
}

// The bind address without port: every adapter, so that control points on
// each network the machine is on, and its other programs on loopback, reach
// the renderer; each SSDP answer and announcement names the address of the
// network it goes to.
std::vector<uint8_t> preferredAddress() {
    const auto& env = module().environment;
    if (env.preferredAddress) return env.preferredAddress();
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&any);
    return {bytes, bytes + sizeof any};
}

// One call of fn after the delay; the handle is the module's timer.
void armTimer(std::function<void()> fn) {
    module().timer = tlyn::registerTimer(retrySeconds, [fn = std::move(fn)] {
        // A one-shot: the handle goes before the work, which may arm anew.
        // Releasing it may destroy this function object, so the work is
        // copied out first.
        const std::function<void()> work = fn;
        module().timer.release();
        work();
    });
}

void checkRendererAddress();

// The page rebuilds its status line when it takes the message.
void notifyStatusWindow() {
    constexpr uint32_t applicationMessage = 0x8000;
    if (module().statusWindow) platform::post_message(module().statusWindow, applicationMessage, 0, 0);
}

void scheduleRendererRestart() {
    if (module().restartPending) return;
    module().restartPending = true;
    tlyn::postToMainThread([] { startRenderer(); });
}

} // namespace

rendererEnvironment setRendererEnvironment(rendererEnvironment environment) {
    return std::exchange(module().environment, std::move(environment));
}

const rendererEnvironment& currentEnvironment() {
    return module().environment;
}

uint32_t percentFromDecibels(float db) {
    double gain = std::pow(2.0, double(db) / 10.0);
    gain = std::clamp(gain, 0.0, 1.0);
    return static_cast<uint32_t>(std::floor(gain * 100 + 0.5));
}

float decibelsFromPercent(uint32_t percent) {
    const float x = float(percent) * 0.01f;
    if (!(x > 0)) return -100.0f;
    const double d = std::log(double(x)) * 14.426950408889635;
    if (d < -100) return -100.0f;
    if (d >= 0) return 0.0f;
    return static_cast<float>(d);
}

// ---- the device's view of playback ------------------------------------------

rendererPlaybackState& playbackState() {
    static rendererPlaybackState state;
    return state;
}

void rendererPlaybackState::storePosition(double seconds) {
    std::lock_guard guard(lock);
    if (!remotePlayback || seconds < 0) {
        position = -1.0;
        advancing = false;
        counterValid = false;
        return;
    }
    position = seconds;
    advancing = false;
    counterValid = false;
    if (playing && trackPresent) {
        advancing = true;
        counter = std::chrono::steady_clock::now();
        counterValid = true;
    }
}

double rendererPlaybackState::extrapolatedPosition() {
    std::lock_guard guard(lock);
    if (position >= 0 && counterValid)
        return position + std::chrono::duration<double>(std::chrono::steady_clock::now() - counter).count();
    return position;
}

float rendererPlaybackState::volume() {
    std::lock_guard guard(lock);
    return volumeDb;
}

// ---- the device ---------------------------------------------------------------

tamMediaRendererDevice::tamMediaRendererDevice(const std::string& udn) : mediaRendererDevice(udn) {
    setupServices();
}

tamMediaRendererDevice::~tamMediaRendererDevice() {
    stopDevice();
}

void tamMediaRendererDevice::getDeviceProperties(std::vector<std::pair<std::string, std::string>>& out) {
    std::string name = configStore::get()->getConfigStringText(keyRendererName);
    if (name.empty()) name = defaultRendererName();
    out.emplace_back("friendlyName", name);
    out.emplace_back("modelName", ownModelName);
    out.emplace_back("modelURL", ownModelURL);
    out.emplace_back("manufacturer", ownManufacturer);
    out.emplace_back("manufacturerURL", ownManufacturerURL);
}

void tamMediaRendererDevice::onSocketCreated(int socket) {
    // Linux never lets two listeners share the port through this option; it
    // only allows a quick rebind after a restart.
    const int on = 1;
    if (::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) throw KV::network_error();
}

void tamMediaRendererDevice::renderStop() {
    tlyn::postToMainThread([] { playback_control::get()->stop(); });
}

void tamMediaRendererDevice::renderPlay() {
    tlyn::postToMainThread([] {
        auto control = playback_control::get();
        if (control->is_playing())
            control->pause(false);
        else
            control->start(playback_control::track_command_play, false);
    });
}

void tamMediaRendererDevice::renderPause() {
    tlyn::postToMainThread([] { playback_control::get()->pause(true); });
}

void tamMediaRendererDevice::renderSetURI(const std::string& uri, const std::string& metadata) {
    rememberURIMetadata(uri, metadata, true);
    tlyn::postToMainThread([uri] { replaceAndPlay(uri); });
}

void tamMediaRendererDevice::renderSetNextURI(const std::string& uri, const std::string& metadata) {
    rememberURIMetadata(uri, metadata, false);
    tlyn::postToMainThread([uri] { appendNext(uri); });
}

double tamMediaRendererDevice::renderGetPosition() {
    return playbackState().extrapolatedPosition();
}

bool tamMediaRendererDevice::renderIsPlaying() {
    std::lock_guard guard(playbackState().lock);
    return playbackState().advancing;
}

uint32_t tamMediaRendererDevice::renderGetVolume() {
    std::lock_guard guard(volumeLock_);
    if (muted_) return savedVolume_;
    return percentFromDecibels(playbackState().volume());
}

bool tamMediaRendererDevice::renderGetMute() {
    std::lock_guard guard(volumeLock_);
    return muted_;
}

namespace {
void setPlayerVolume(uint32_t percent) {
    const float db = decibelsFromPercent(percent);
    tlyn::postToMainThread([db] { playback_control::get()->set_volume(db); });
}
} // namespace

void tamMediaRendererDevice::renderSetVolume(uint32_t volume) {
    std::lock_guard guard(volumeLock_);
    if (muted_) {
        savedVolume_ = volume;
        return;
    }
    setPlayerVolume(volume);
}

void tamMediaRendererDevice::renderSetMute(bool mute) {
    std::lock_guard guard(volumeLock_);
    if (mute == muted_) return;
    if (mute) {
        savedVolume_ = percentFromDecibels(playbackState().volume());
        muted_ = true;
        setPlayerVolume(0);
    } else {
        muted_ = false;
        setPlayerVolume(savedVolume_);
    }
}

// ---- life cycle -----------------------------------------------------------------

tamMediaRendererDevice* runningRenderer() {
    return module().device.get();
}

std::string defaultRendererName() {
    std::string name;
    const auto& env = module().environment;
    if (env.hostName) {
        name = env.hostName();
    } else {
        char buffer[256] = {};
        if (::gethostname(buffer, sizeof buffer - 1) == 0) name = buffer;
    }
    // The short host name, as the machine's network name is kept short.
    name = name.substr(0, name.find('.'));
    if (name.size() > 15) name.resize(15);
    if (name.empty()) name = "Computer";
    return "tamberlyne on " + name;
}

void stopRenderer() {
    moduleState& m = module();
    if (m.device) {
        m.device->stopDevice();
        m.device.reset();
    }
    m.timer.release();
    m.chosenAddress.clear();
    notifyStatusWindow();
}

void startRenderer() {
    moduleState& m = module();
    m.restartPending = false;
    stopRenderer();
    if (core_api::is_shutting_down() || core_api::is_quiet_mode()) return;
    if (configStore::get()->getConfigInt(keyRendererEnabled, defaultRendererEnabled) == 0) return;
    struct notifyAtEnd {
        ~notifyAtEnd() { notifyStatusWindow(); }
    } notify;
    try {
        print("Starting the UPnP renderer");
        const std::string udn = rendererUDN();
        m.device = std::make_unique<tamMediaRendererDevice>(udn);
        if (m.environment.prepareDevice) m.environment.prepareDevice(*m.device);
        std::vector<uint8_t> address = preferredAddress();
        m.chosenAddress = address;
        KV::setAddressPort(address, static_cast<unsigned>(configStore::get()->getConfigInt(
                                        keyRendererPort, defaultRendererPort)));
        KV::UPnP::publishFirstValues(*m.device);
        m.device->startDevice(address);
        armTimer(checkRendererAddress);
        print("UPnP renderer initialised at: " + KV::addressToString(m.device->listenAddress()));
    } catch (const std::exception& e) {
        if (m.device) {
            m.device->stopDevice();
            m.device.reset();
        }
        m.lastFailure = e.what();
        print(std::string("Starting the UPnP renderer failed: ") + e.what());
        armTimer(startRenderer);
    }
}

namespace {
void checkRendererAddress() {
    std::vector<uint8_t> now;
    try {
        now = preferredAddress();
    } catch (const std::exception& e) {
        log(std::string("Renderer address check failed: ") + e.what());
        return;
    }
    if (now != module().chosenAddress) startRenderer();
}
} // namespace

void initRenderer() {
    auto control = playback_control::get();
    rendererPlaybackState& state = playbackState();
    metadb_handle_ptr track;
    state.trackPresent = control->get_now_playing(track);
    state.playing = control->is_playing() && !control->is_paused();
    state.storePosition(control->playback_get_position());
    {
        std::lock_guard guard(state.lock);
        state.volumeDb = control->get_volume();
    }
    moduleState& m = module();
    m.watchers.clear();
    for (const char* key : {keyRendererEnabled, keyRendererPort, keyRendererName})
        m.watchers.push_back(configStore_addNotifyFunction(key, scheduleRendererRestart));
    startRenderer();
}

void quitRenderer() {
    stopRenderer();
    module().watchers.clear();
}

void setStatusWindow(platform::window_handle window) {
    module().statusWindow = window;
}

platform::window_handle statusWindow() {
    return module().statusWindow;
}

std::pair<std::string, bool> rendererStatus() {
    const bool enabled = configStore::get()->getConfigInt(keyRendererEnabled, defaultRendererEnabled) != 0;
    const moduleState& m = module();
    if (m.device) return {"Remote control is enabled and active.", enabled};
    if (!m.lastFailure.empty()) return {"Remote control failed: " + m.lastFailure, enabled};
    return {"Remote control is disabled.", enabled};
}

// ---- the play callback ----------------------------------------------------------

uint32_t playbackNotify::get_flags() {
    return play_callback_flag_starting | play_callback_flag_new_track | play_callback_flag_stop |
           play_callback_flag_seek | play_callback_flag_pause | play_callback_flag_time |
           play_callback_flag_volume_change;
}

void playbackNotify::on_playback_starting(int, bool paused) {
    rendererPlaybackState& state = playbackState();
    state.trackPresent = false;
    state.playing = !paused;
    remotePlayback = state.remoteStart.load();
    if (remotePlayback) {
        state.storePosition(0);
        notifyPause(paused);
    }
}

void playbackNotify::on_playback_new_track(const metadb_handle_ptr& track) {
    playbackState().trackPresent = true;
    playbackState().storePosition(0);
    tlyn::postToMainThread([track] { publishPlayingURIs(track); });
}

void playbackNotify::on_playback_stop(int) {
    rendererPlaybackState& state = playbackState();
    const bool wasRemote = remotePlayback;
    remotePlayback = false;
    state.playing = false;
    state.trackPresent = false;
    if (wasRemote) {
        state.storePosition(0);
        notifyPlaybackStop();
    }
}

void playbackNotify::on_playback_seek(double seconds) {
    playbackState().storePosition(seconds);
}

void playbackNotify::on_playback_pause(bool paused) {
    playbackState().playing = !paused;
    if (remotePlayback) notifyPause(paused);
}

void playbackNotify::on_playback_time(double seconds) {
    playbackState().storePosition(seconds);
}

void playbackNotify::on_volume_change(float db) {
    {
        std::lock_guard guard(playbackState().lock);
        playbackState().volumeDb = db;
    }
    notifyVolumeChange(db);
}

// The LastChange sends only queue the events for the services' senders, so
// they are made here rather than on a pool of their own.
void notifyPause(bool paused) {
    if (auto* device = runningRenderer())
        KV::UPnP::buildLastChange(device->getService(KV::UPnP::mediaRendererDevice::avTransport),
                                  {{"TransportState", paused ? "PAUSED_PLAYBACK" : "PLAYING"}});
}

void notifyPlaybackStop() {
    if (auto* device = runningRenderer())
        KV::UPnP::buildLastChange(device->getService(KV::UPnP::mediaRendererDevice::avTransport),
                                  {{"TransportState", "STOPPED"}});
}

void notifyVolumeChange(float) {
    if (auto* device = runningRenderer())
        KV::UPnP::buildLastChangeWithAttributes(
            device->getService(KV::UPnP::mediaRendererDevice::renderingControl),
            KV::UPnP::renderingControlState(*device));
}

} // namespace tlyn::UPnP::renderer
