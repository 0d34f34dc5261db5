// The player as a MediaRenderer on the local network: the player's renderer
// device, its start, restart and stop from the settings, its status, the
// device's view of playback kept by the play callback, the player side of
// the transport (the renderer's own playlist) and the volume mapping.
#pragma once

#include "plugins/upnp/renderer/media_renderer_device.h"

#include "foundation/zcl/guid.h"
#include "platform/system/main_loop.h"
#include "sdk/playback/play_callback.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tlyn::UPnP::renderer {

// The sink protocol list answered by GetProtocolInfo.
inline constexpr const char* sinkProtocolInfo =
    "http-get:*:audio/flac:*,http-get:*:audio/L16:*,http-get:*:audio/x-wav:*,http-get:*:audio/ogg:*,"
    "http-get:*:audio/x-ogg-flac:*,http-get:*:audio/mpeg:*";
inline constexpr const char* playlistName = "UPnP";
// The playlist property that marks the renderer's own playlist, so that a
// user's playlist of the same name is never emptied.
inline constexpr GUID playlistMark = {
    0x6C1D2E0B, 0x5A7F, 0x4E31, {0x9B, 0x42, 0x3D, 0x8E, 0x10, 0xA6, 0x57, 0xC4}};
inline constexpr GUID defaultOrderGuid = {
    0xBFC61179, 0x49AD, 0x4E95, {0x8D, 0x60, 0xA2, 0x27, 0x06, 0x48, 0x55, 0x05}};
inline constexpr double retrySeconds = 20.0;

// Percent (0 to 100) from the player's decibels, and back.
uint32_t percentFromDecibels(float db);
float decibelsFromPercent(uint32_t percent);

// What the renderer takes from its surroundings; tests put in their own.
// Each is optional. Main thread.
struct rendererEnvironment {
    // The bind address without port; default 0.0.0.0, every adapter.
    std::function<std::vector<uint8_t>()> preferredAddress;
    // Called on a new device before it starts (SSDP hooks, for instance).
    std::function<void(KV::UPnP::device&)> prepareDevice;
    // Asks the user whether the host may control the player; `answer` gets
    // true for Yes, on the main thread. Default: a message box.
    std::function<void(const std::string& host, std::function<void(bool)> answer)> prompt;
    // The computer's name; default gethostname.
    std::function<std::string()> hostName;
};
// Replaces the environment; returns the previous one.
rendererEnvironment setRendererEnvironment(rendererEnvironment environment);
const rendererEnvironment& currentEnvironment();

// The device's view of playback; written on the main thread.
struct rendererPlaybackState {
    std::mutex lock; // guards position, advancing, counter and volume
    double position = -1.0;
    bool advancing = false;
    bool counterValid = false;
    std::chrono::steady_clock::time_point counter;
    float volumeDb = 0;

    std::atomic<bool> playing{false};
    std::atomic<bool> trackPresent{false};
    std::atomic<bool> remoteStart{false};

    // Stores a position by the remote-playback rule.
    void storePosition(double seconds);
    double extrapolatedPosition();
    float volume();
};
rendererPlaybackState& playbackState();

// The player's renderer. Render operations queue main-thread callbacks.
class tamMediaRendererDevice : public KV::UPnP::mediaRendererDevice {
public:
    explicit tamMediaRendererDevice(const std::string& udn);
    ~tamMediaRendererDevice() override;

    void getDeviceProperties(std::vector<std::pair<std::string, std::string>>& out) override;
    void onSocketCreated(int socket) override;
    // The authorization gate in front of the device's routes.
    void onHTTPRequest(KV::httpReqContext& context) override;
    // Accepted hosts may use the workers kept for them.
    bool isPreferredPeer(const std::vector<uint8_t>& peer) override;

    void renderStop() override;
    void renderPlay() override;
    void renderPause() override;
    void renderSetURI(const std::string& uri, const std::string& metadata) override;
    void renderSetNextURI(const std::string& uri, const std::string& metadata) override;
    double renderGetPosition() override;
    bool renderIsPlaying() override;
    std::string renderGetProtocolInfo() override { return sinkProtocolInfo; }
    uint32_t renderGetVolume() override;
    bool renderGetMute() override;
    void renderSetVolume(uint32_t volume) override;
    void renderSetMute(bool mute) override;

private:
    std::mutex volumeLock_; // guards savedVolume_ and muted_
    uint32_t savedVolume_ = 0;
    bool muted_ = false;
};

// Module life cycle, main thread.
void startRenderer();
void stopRenderer();
void initRenderer();
void quitRenderer();
// The status sentence and whether "UPnP.renderer.enabled" is on.
std::pair<std::string, bool> rendererStatus();
std::string defaultRendererName();
// The window told of each start and stop with the application message
// 0x8000 (posted, so it may be rebuilt on its own thread): the open
// remote-control page. Empty clears it. Main thread.
void setStatusWindow(platform::window_handle window);
platform::window_handle statusWindow();
// The running device, or null. Main thread.
tamMediaRendererDevice* runningRenderer();

// Whether the address (an IPv4 socket block) may send actions; the user is
// asked about a new one. Any thread.
bool authorizeThis(const std::vector<uint8_t>& address);
// The same answer, without asking.
bool isAuthorized(const std::vector<uint8_t>& address);
// Forgets what this run learnt of hosts (as a restart of the program does).
void resetAuthorization();

// Player side, main thread.
void replaceAndPlay(const std::string& uri);
void appendNext(const std::string& uri);
void publishPlayingURIs(const metadb_handle_ptr& track);
// The renderer's playlist, created when `create` and missing; SIZE_MAX when
// none.
std::size_t rendererPlaylist(bool create);
void rememberURIMetadata(const std::string& uri, const std::string& metadata, bool clear);
std::string lookupURIMetadata(const std::string& uri);
// TransportState updates from playback, built on the device's pool.
void notifyPause(bool paused);
void notifyPlaybackStop();
void notifyVolumeChange(float db);

// The play callback that keeps playbackState() current.
class playbackNotify : public play_callback_static {
public:
    uint32_t get_flags() override;
    void on_playback_starting(int command, bool paused) override;
    void on_playback_new_track(const metadb_handle_ptr& track) override;
    void on_playback_stop(int reason) override;
    void on_playback_seek(double seconds) override;
    void on_playback_pause(bool paused) override;
    void on_playback_edited(const metadb_handle_ptr&) override {}
    void on_playback_dynamic_info(const file_info&) override {}
    void on_playback_dynamic_info_track(const file_info&) override {}
    void on_playback_time(double seconds) override;
    void on_volume_change(float db) override;
};

} // namespace tlyn::UPnP::renderer
