// A component for the start-up tests: writes a console line (and so a
// crash-log line) for every switch, file argument, start or quit hook and
// play event it is given. "/probe" is its switch; "/probe-collect" takes the
// file arguments that follow.
#include <cstdio>
#include <cstring>
#include <string>

#include "sdk/commandline_handler.h"
#include "sdk/component.h"
#include "sdk/console.h"
#include "sdk/initquit.h"
#include "sdk/play_callback.h"
#include "sdk/playlist.h"

namespace {

// Every line the component writes passes through here and gets the same prefix, so say("on_init")
// prints "probe on_init". Tests that match on these lines depend on the exact wording.
void say(const std::string& text) {
    console_broadcast(("probe " + text).c_str());
}

class probe_handler : public commandline_handler {
public:
    // The token is logged before it is compared, so switches meant for other handlers are recorded
    // too. The comparison is exact and case-sensitive: "/probe" is handled, while "/Probe" is
    // logged and returned as not_handled.
    result on_token(const char* token) override {
        say(std::string("token: ") + token);
        if (std::strcmp(token, "/probe") == 0) return handled;
        // This result asks for the file arguments that follow, which arrive through
        // add_file_argument, with end_of_file_arguments closing the list.
        if (std::strcmp(token, "/probe-collect") == 0) return collect_files;
        return not_handled;
    }
    void add_file_argument(const char* path) override { say(std::string("file: ") + path); }
    void end_of_file_arguments() override { say("files done"); }
    bool takes_folders() override { return false; }
};

class probe_initquit : public initquit {
public:
    void on_init() override { say("on_init"); }
    void on_quit() override { say("on_quit"); }
};

// %g keeps six significant digits and drops trailing zeros: 12.50 gives "12.5", 3.0 gives "3" and
// 1234567 gives "1.23457e+06". Even the longest such text is far below 64 characters.
std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

// "probe play: <event> <arguments>" for each play event.
class probe_play : public play_callback_static {
public:
    // The mask names the events that have a logging body below. The overrides with empty bodies
    // have no flag here, so logging one of them takes both a flag and a body.
    uint32_t get_flags() override {
        return play_callback_flag_starting | play_callback_flag_new_track | play_callback_flag_stop |
               play_callback_flag_seek | play_callback_flag_pause | play_callback_flag_time;
    }
    void on_playback_starting(int command, bool paused) override {
        // The command is printed as its number, and " paused" is added only when the flag is set:
        // command 2 gives "probe play: starting 2 paused" or "probe play: starting 2".
        say("play: starting " + std::to_string(command) + (paused ? " paused" : ""));
    }
    void on_playback_new_track(const metadb_handle_ptr& track) override {
        say(std::string("play: new track ") + track->get_location().get_path());
    }
    void on_playback_stop(int reason) override { say("play: stop " + std::to_string(reason)); }
    void on_playback_seek(double seconds) override { say("play: seek " + number(seconds)); }
    void on_playback_pause(bool paused) override { say(std::string("play: pause ") + (paused ? "1" : "0")); }
    void on_playback_edited(const metadb_handle_ptr&) override {}
    void on_playback_dynamic_info(const file_info&) override {}
    void on_playback_dynamic_info_track(const file_info&) override {}
    void on_playback_time(double seconds) override { say("play: time " + number(seconds)); }
    void on_volume_change(float) override {}
};

// "probe playlist: added <path>" for each track added to any playlist.
class probe_playlist : public playlist_callback_empty<playlist_callback_static> {
public:
    // Only additions are requested; the other playlist callbacks keep the bodies inherited from
    // playlist_callback_empty.
    uint32_t get_flags() override { return playlist_flag_items_added; }
    void on_items_added(std::size_t, std::size_t, const metadb_handle_list_t& handles,
                        const zcl::bit_array&) override {
        // Writes one line per handle in list order, without the playlist or position, so a track
        // added twice in one call gives two equal lines.
        for (std::size_t i = 0; i < handles.get_count(); ++i)
            say(std::string("playlist: added ") + handles[i]->get_location().get_path());
    }
};

// These static objects register the four classes as services when the component is loaded. A class
// without such an object would compile but never be called.
service_factory_single_t<probe_handler> g_probe_handler;
service_factory_single_t<probe_playlist> g_probe_playlist;
service_factory_single_t<probe_play> g_probe_play;
service_factory_single_t<probe_initquit> g_probe_initquit;

} // namespace

TAM_DECLARE_COMPONENT_VERSION("Start-up probe", "1.0", "")
TAM_COMPONENT_ENTRY()
