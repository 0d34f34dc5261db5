// A component for the start-up tests: writes a console line (and so a
// crash-log line) for every switch, file argument, start or quit hook and
// play event it is given. "/probe" is its switch; "/probe-collect" takes the
// file arguments that follow.
#include <cstdio>
#include <cstring>
#include <string>

#include "sdk/service/commandline_handler.h"
#include "foundation/zcl/format.h"
#include "foundation/zcl/guid.h"
#include "sdk/service/component.h"
#include "sdk/service/console.h"
#include "sdk/ui/contextmenu.h"
#include "sdk/service/initquit.h"
#include "sdk/playback/play_callback.h"
#include "sdk/playlist/playlist.h"

namespace {

// The prefix sets these lines apart in a log that the program writes to as well; the tests search
// for it.
void say(const std::string& text) {
    console_broadcast(("probe " + text).c_str());
}

class probe_handler : public commandline_handler {
public:
    result on_token(const char* token) override {
        // Written before the token is judged, so switches the probe does not take are logged too.
        say(std::string("token: ") + token);
        if (std::strcmp(token, "/probe") == 0) return handled;
        // This answer sends the file arguments that follow to add_file_argument until the next
        // switch or the end of the line; then end_of_file_arguments is called.
        if (std::strcmp(token, "/probe-collect") == 0) return collect_files;
        // Refusing a token leaves it to the program: /help is logged here and still answered
        // there.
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

// %g drops trailing zeros, so 1.0 becomes "1" and 1.5 stays "1.5", where std::to_string would give
// "1.000000". It keeps six significant digits.
std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

// "probe play: <event> <arguments>" for each play event.
class probe_play : public play_callback_static {
public:
    // Names the events to be delivered. The callbacks that have no flag here are the ones with
    // empty bodies.
    uint32_t get_flags() override {
        return play_callback_flag_starting | play_callback_flag_new_track | play_callback_flag_stop |
               play_callback_flag_seek | play_callback_flag_pause | play_callback_flag_time;
    }
    void on_playback_starting(int command, bool paused) override {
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
    // Asks for added items only; the base class supplies the other callbacks.
    uint32_t get_flags() override { return playlist_flag_items_added; }
    void on_items_added(std::size_t, std::size_t, const metadb_handle_list_t& handles,
                        const zcl::bit_array&) override {
        // One line for each track, so a test can wait for a single file whatever else was added
        // with it.
        for (std::size_t i = 0; i < handles.get_count(); ++i)
            say(std::string("playlist: added ") + handles[i]->get_location().get_path());
    }
};

// Context-menu commands: "probe context: <name> <caller> <paths...>" for
// each run. Built as tam_bulktag, the item holds only the command that the
// core drops from a component of that name.
class probe_context : public contextmenu_item_simple {
public:
#ifdef PROBE_AS_BULKTAG
    // The two builds differ in command id and name, so both can be loaded side by side and told
    // apart in the log.
    static constexpr GUID command = {0x8F8DB4F1, 0xD687, 0x47AE, {0x99, 0x05, 0x9D, 0x26, 0xE2, 0x2B, 0x2A, 0x1F}};
    static constexpr const char* name = "Bulk";
#else
    static constexpr GUID command = {0x5EC0A1D1, 0x0F3B, 0x4C8E, {0x9A, 0x51, 0x3E, 0x11, 0x6D, 0x2C, 0x70, 0x01}};
    static constexpr const char* name = "Record";
#endif
    // One item, which is why the other methods ignore the index they are given.
    uint32_t item_count() override { return 1; }
    GUID item_guid(uint32_t) override { return command; }
    void item_name(uint32_t, zcl::string_base& out) override { out.set_bounded(name); }
    // Path and name together make "Test/Record" or "Test/Bulk", the text given to the context
    // command switches.
    void item_default_path(uint32_t, zcl::string_base& out) override { out.set_bounded("Test"); }
    bool item_description(uint32_t, zcl::string_base&) override { return false; }
    void context_command(uint32_t, const metadb_handle_list_t& tracks, const GUID& caller) override {
        // Everything goes into one line, the caller's id first and then the tracks in order, so
        // that a single search checks the whole call.
        std::string line = std::string("context: ") + name + " " + zcl::guid_to_text(caller).c_str();
        for (std::size_t i = 0; i < tracks.get_count(); ++i)
            line += std::string(" ") + tracks[i]->get_location().get_path();
        say(line);
    }
};

service_factory_single_t<probe_context> g_probe_context;
#ifndef PROBE_AS_BULKTAG
// The build as tam_bulktag registers the context item alone. Loaded next to the ordinary probe, it
// would otherwise log each switch and event a second time.
service_factory_single_t<probe_handler> g_probe_handler;
service_factory_single_t<probe_playlist> g_probe_playlist;
service_factory_single_t<probe_play> g_probe_play;
service_factory_single_t<probe_initquit> g_probe_initquit;
#endif

} // namespace

#ifdef PROBE_AS_BULKTAG
TAM_DECLARE_COMPONENT_VERSION("Obsolete tagging probe", "1.0", "")
#else
TAM_DECLARE_COMPONENT_VERSION("Start-up probe", "1.0", "")
#endif
TAM_COMPONENT_ENTRY()
