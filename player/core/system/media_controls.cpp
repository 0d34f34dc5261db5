// The media-controls binding: the bridge library loaded once from the program
// folder, button presses turned into playback control calls on the main
// thread, and playback events and the playing track sent to the bridge.
#include "player/core/system/media_controls.h"

#include <dlfcn.h>

#include <string>
#include <vector>

#include "foundation/zcl/stringLite.h"
#include "foundation/zcl/utf8.h"
#include "player/core/startup/startup_state.h"
#include "sdk/config/config_store.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/service/initquit.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/playback/playback_control.h"
#include "sdk/titleformat/titleformat.h"

namespace tlyn_core {

namespace {

// Starting, new track, stop, pause and the track's dynamic info.
constexpr uint32_t play_callback_flags = play_callback_flag_starting | play_callback_flag_new_track |
                                         play_callback_flag_stop | play_callback_flag_pause |
                                         play_callback_flag_dynamic_info_track;

// Lives as long as the process, so that a button press racing the exit
// never finds it gone.
media_controls_binding& program_binding() {
    static media_controls_binding* binding = new media_controls_binding();
    return *binding;
}

class media_controls_quit : public initquit {
public:
    void on_quit() override { program_binding().release(); }
};
service_factory_single_t<media_controls_quit, initquit> g_media_controls_quit;

void console_line(const std::string& text) {
    console_broadcast(("Media controls: " + text).c_str());
}

// The script compiled once for the process.
const service_ptr_t<titleformat_object>& compiled(service_ptr_t<titleformat_object>& slot,
                                                  const char* script) {
    if (slot.is_empty()) titleformat_compiler::get()->compile(slot, script);
    return slot;
}

std::vector<char16_t> format_playing(const service_ptr_t<titleformat_object>& script) {
    zcl::stringLite text;
    // Level 2: a stream's own title and artist count, as the user sees them.
    playback_control::get()->playback_format_title(nullptr, text, script, nullptr, 2);
    return zcl::wide_array_from_utf8(text.c_str());
}

// "playback.smartStop": the first stop lets the track end, the second stops.
void stop_pressed(playback_control& playback) {
    if (tlyn::configStore::get()->getConfigBool("playback.smartStop", false) &&
        !playback.get_stop_after_current())
        playback.set_stop_after_current(true);
    else
        playback.stop();
}

void rewind_pressed(playback_control& playback) {
    if (!playback.playback_can_seek()) {
        playback.start(playback_control::track_command_prev, false);
        return;
    }
    const double position = playback.playback_get_position();
    if (position < 0) return;
    if (position >= 30)
        playback.playback_seek_delta(-30);
    else if (position >= 10)
        playback.playback_seek(0);
    else
        playback.previous_or_restart();
}

} // namespace

bool uvc_enabled() {
    return tlyn::configStore::get()->getConfigBool("core.useUVC", true);
}

bool initialize_UVC() {
    if (!uvc_enabled()) return false;
    tlyn::postToMainThread([] { program_binding().bind(g_startup_state().program_folder); });
    return true;
}

media_controls_binding::~media_controls_binding() {
    if (m_album_art.is_valid()) m_album_art->remove(this);
    if (m_play_callback_registered) play_callback_manager::get()->unregister_callback(this);
}

void media_controls_binding::bind(const std::string& folder) {
    if (core_api::is_shutting_down() || m_ran) return;
    m_ran = true;
    if (!uvc_enabled()) return;

    const std::string path = folder + "/" + media_controls_bridge::file_name;
    // Never closed: the bridge's code may still run on its own threads.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* error = ::dlerror();
        console_line("cannot load " + path + (error ? std::string(": ") + error : std::string()));
        return;
    }
    auto init = reinterpret_cast<KV_UVC_Init_v2_t>(::dlsym(library, media_controls_bridge::init_export));
    if (init == nullptr) {
        console_line(path + " has no " + media_controls_bridge::init_export);
        return;
    }
    KV::UVC::API* bridge = init(static_cast<KV::UVC::callback_t*>(this));
    if (bridge == nullptr) {
        console_line("the bridge could not attach to the desktop's media controls");
        return;
    }
    m_bridge = bridge;
    // The status of what plays now arrives at once.
    play_callback_manager::get()->register_callback(this, play_callback_flags, true);
    m_play_callback_registered = true;
    if (std_api_try_get(m_album_art)) m_album_art->add(this);
}

void media_controls_binding::release() {
    KV::UVC::API* bridge = m_bridge;
    m_bridge = nullptr;
    delete bridge;
}

void media_controls_binding::post(button pressed) {
    if (core_api::is_shutting_down()) return;
    tlyn::postToMainThread([this, pressed] { run(pressed); });
}

void media_controls_binding::run(button pressed) {
    // A press that was on its way while the program began to exit, or after
    // the bridge went, does nothing.
    if (core_api::is_shutting_down() || m_bridge == nullptr) return;
    service_ptr_t<playback_control> playback = playback_control::get();
    switch (pressed) {
    case button::play:
        if (playback->is_playing())
            playback->pause(!playback->is_paused());
        else
            playback->start(playback_control::track_command_play, false);
        break;
    case button::pause:
        if (playback->is_playing()) playback->pause(true);
        break;
    case button::stop:
        stop_pressed(*playback);
        break;
    case button::next:
        playback->start(playback_control::track_command_next, false);
        break;
    case button::previous:
        playback->previous_or_restart();
        break;
    case button::fast_forward:
        if (playback->playback_can_seek())
            playback->playback_seek_delta(30);
        else
            playback->start(playback_control::track_command_next, false);
        break;
    case button::rewind:
        rewind_pressed(*playback);
        break;
    }
}

void media_controls_binding::on_playback_starting(int, bool paused) {
    if (m_bridge) m_bridge->setPaused(paused);
}

void media_controls_binding::on_playback_new_track(const metadb_handle_ptr&) {
    update_metadata();
}

void media_controls_binding::on_playback_stop(int reason) {
    // Stopping one track to start the next is no stop to the user.
    if (m_bridge && reason != playback_control::stop_reason_starting_another) m_bridge->setStopped();
}

void media_controls_binding::on_playback_pause(bool paused) {
    if (m_bridge) m_bridge->setPaused(paused);
}

void media_controls_binding::on_playback_dynamic_info_track(const file_info&) {
    update_metadata();
}

void media_controls_binding::on_album_art(const tlyn::memBlock::ptr&) {
    update_metadata();
}

void media_controls_binding::update_metadata() {
    if (m_bridge == nullptr || !playback_control::get()->is_playing()) return;
    static service_ptr_t<titleformat_object> title_script, artist_script;
    const std::vector<char16_t> title = format_playing(compiled(title_script, "%title%"));
    const std::vector<char16_t> artist = format_playing(compiled(artist_script, "[%artist%]"));
    KV::UVC::metadata_t metadata;
    metadata.title = title.data();
    metadata.artist = artist.data();
    tlyn::memBlock::ptr picture;
    if (m_album_art.is_valid()) picture = m_album_art->current();
    if (picture.is_valid() && picture->size() > 0) {
        metadata.pictureData = picture->data();
        metadata.pictureSize = picture->size();
    }
    m_bridge->setMetadata(&metadata);
}

} // namespace tlyn_core
