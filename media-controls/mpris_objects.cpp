// The MPRIS interfaces of the bridge: property reads from the shared state,
// and method calls turned into the core's button callbacks.
#include "media-controls/mpris_objects.h"

#include <climits>
#include <exception>
#include <string>
#include <vector>

#include "platform/system/bus_library.h"
#include "sdk/playback/media_controls_bridge.h"

// The vtables' first entries point here to mark the format they were built
// in. The bridge opens libsystemd at run time, so it carries the mark of the
// header it was built with.
const unsigned sd_bus_object_vtable_format = 242;

namespace KV::UVC {

using platform::bus_library;

namespace {

// Stem of the mpris:trackid value; get_metadata appends the decimal track id, so track 3 becomes
// /org/tamberlyne/track/3. Digits are legal in an object path, which type "o" requires.
constexpr const char* track_path_prefix = "/org/tamberlyne/track/";

// sd-bus hands back, untyped, the pointer given to add_mpris_objects. The cast holds because both
// vtables are registered with an mpris_target and every property in them has offset 0, which
// leaves that pointer unshifted.
mpris_target& target_of(void* userdata) {
    return *static_cast<mpris_target*>(userdata);
}

// The words are fixed by MPRIS and clients compare them literally. The stopped case shares the
// final return, so a value outside the enum also reads as "Stopped".
const char* status_text(playback_status status) {
    switch (status) {
    case playback_status::playing:
        return "Playing";
    case playback_status::paused:
        return "Paused";
    case playback_status::stopped:
        break;
    }
    return "Stopped";
}

// ---- Properties ----

int get_true(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    // Type "b" takes an int from the variadic arguments, hence 1 here and 0 in get_false.
    return bus_library().sd_bus_message_append(reply, "b", 1);
}

int get_false(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return bus_library().sd_bus_message_append(reply, "b", 0);
}

int get_identity(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                 sd_bus_error*) {
    return bus_library().sd_bus_message_append(reply, "s", "Tamberlyne");
}

// The player opens nothing it is sent over the bus.
int get_empty_list(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                   sd_bus_error*) {
    // An array goes in as its element count followed by the elements; with a count of 0 no string
    // may follow.
    return bus_library().sd_bus_message_append(reply, "as", 0);
}

// The controls never change the speed.
int get_rate(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    // The literal has to be a double: "d" fetches a double from the variadic arguments, and an int
    // 1 would be fetched wrongly.
    return bus_library().sd_bus_message_append(reply, "d", 1.0);
}

int get_status(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
               sd_bus_error*) {
    // Read under the state's lock when sd-bus asks, which is also the moment it builds a
    // PropertiesChanged signal.
    return bus_library().sd_bus_message_append(reply, "s", status_text(target_of(userdata).state->status()));
}

// One entry of the metadata's a{sv}.
template <typename... Values>
int append_entry(sd_bus_message* reply, const char* key, const char* signature, Values... values) {
    // An entry is a key string followed by a variant that holds the value. Each step runs only if
    // the one before succeeded, so the first error is what the caller gets. The two closing calls
    // undo the opening ones in reverse: the variant, then the entry.
    int r = bus_library().sd_bus_message_open_container(reply, 'e', "sv");
    if (r >= 0) r = bus_library().sd_bus_message_append(reply, "s", key);
    if (r >= 0) r = bus_library().sd_bus_message_open_container(reply, 'v', signature);
    if (r >= 0) r = bus_library().sd_bus_message_append(reply, signature, values...);
    if (r >= 0) r = bus_library().sd_bus_message_close_container(reply);
    if (r >= 0) r = bus_library().sd_bus_message_close_container(reply);
    return r;
}

int append_text(sd_bus_message* reply, const char* key, const std::string& text) {
    // 0 counts as success in get_metadata's chain, so an empty text leaves its key out instead of
    // showing an empty string.
    return text.empty() ? 0 : append_entry(reply, key, "s", text.c_str());
}

// Artists are lists on the bus; the core sends one name.
int append_names(sd_bus_message* reply, const char* key, const std::string& name) {
    // The 1 is the element count that "as" expects before its strings.
    return name.empty() ? 0 : append_entry(reply, key, "as", 1, name.c_str());
}

int get_metadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                 sd_bus_error*) {
    // One copy under one lock, so all fields belong to the same record even if the caller's thread
    // applies the next one meanwhile. The c_str pointers used below point into this copy.
    const track_display track = target_of(userdata).state->track();
    int r = bus_library().sd_bus_message_open_container(reply, 'a', "{sv}");
    // Id 0 means no record yet, or a closed state. The array must still be closed, so that the
    // reply is a valid, empty a{sv}.
    if (r < 0 || track.track_id == 0) return r < 0 ? r : bus_library().sd_bus_message_close_container(reply);
    const std::string track_path = track_path_prefix + std::to_string(track.track_id);
    r = append_entry(reply, "mpris:trackid", "o", track_path.c_str());
    if (r >= 0) r = append_text(reply, "xesam:title", track.title);
    if (r >= 0) r = append_names(reply, "xesam:artist", track.artist);
    if (r >= 0) r = append_names(reply, "xesam:albumArtist", track.album_artist);
    if (r >= 0) r = append_text(reply, "xesam:album", track.album);
    if (r >= 0 && track.track_number != 0) {
        // The bus field is a signed 32-bit integer while the stored number is unsigned. 3000000000
        // is shown as 2147483647 instead of turning negative.
        const int32_t number =
            track.track_number > INT32_MAX ? INT32_MAX : static_cast<int32_t>(track.track_number);
        r = append_entry(reply, "xesam:trackNumber", "i", number);
    }
    if (r >= 0) r = append_text(reply, "mpris:artUrl", track.art_url);
    if (r >= 0) r = bus_library().sd_bus_message_close_container(reply);
    return r;
}

// ---- Methods ----

// Runs one button of the core and answers the call. The core's callbacks
// only post their work, so the bus thread is back at once.
int press(sd_bus_message* call, void* userdata, sd_bus_error* error, void (callback_t::*button)()) {
    // The caller is sd-bus, a C library, so a std::exception from a callback is turned into a bus
    // error here rather than unwinding through its frames.
    try {
        // A null button is a Seek by 0: no callback runs, yet the call is answered as a success.
        if (button != nullptr) (target_of(userdata).callbacks->*button)();
    } catch (const std::exception& e) {
        // The text is copied into the error, so it may outlive the exception. The returned value
        // is negative, which makes sd-bus send the error as the answer.
        return bus_library().sd_bus_error_set(error, SD_BUS_ERROR_FAILED, e.what());
    }
    // Sent after the callback has returned, so a client that holds its answer knows the button has
    // run.
    return bus_library().sd_bus_reply_method_return(call, "");
}

int method_nothing(sd_bus_message* call, void*, sd_bus_error*) {
    return bus_library().sd_bus_reply_method_return(call, "");
}

int method_play(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    return press(call, userdata, error, &callback_t::onPlay);
}

int method_pause(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    return press(call, userdata, error, &callback_t::onPause);
}

int method_play_pause(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    // Only playing leads to onPause; both paused and stopped lead to onPlay. The press itself does
    // not change the status, which moves when the state is next set.
    const bool playing = target_of(userdata).state->status() == playback_status::playing;
    return press(call, userdata, error, playing ? &callback_t::onPause : &callback_t::onPlay);
}

int method_stop(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    return press(call, userdata, error, &callback_t::onStop);
}

int method_next(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    return press(call, userdata, error, &callback_t::onNext);
}

int method_previous(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    return press(call, userdata, error, &callback_t::onPrevious);
}

// The direction of a relative seek is all the core hears: forward is fast
// forward, backward is rewind. The controls do not offer seeking (CanSeek
// is false), but a client that seeks anyway still reaches the two buttons.
int method_seek(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    int64_t offset = 0;
    // MPRIS gives the offset in microseconds, signed. A read error is returned as it is and
    // becomes the client's error reply.
    const int r = bus_library().sd_bus_message_read(call, "x", &offset);
    if (r < 0) return r;
    // Stays null for an offset of 0. For example, 5000000 picks onFastForward and -5000000 picks
    // onRewind; the size is dropped.
    void (callback_t::*button)() = nullptr;
    if (offset > 0) button = &callback_t::onFastForward;
    if (offset < 0) button = &callback_t::onRewind;
    return press(call, userdata, error, button);
}

// sd-bus keeps a pointer to the table rather than a copy, so it needs static storage. The
// signatures are checked before a handler runs, which is why method_nothing can ignore its
// arguments.
const sd_bus_vtable root_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", method_nothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Quit", "", "", method_nothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("CanQuit", "b", get_false, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanRaise", "b", get_false, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("HasTrackList", "b", get_false, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Identity", "s", get_identity, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", get_empty_list, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", get_empty_list, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END};

// PlaybackStatus and Metadata carry the emits-change flag because emit_player_changes names them;
// sd-bus refuses to announce a property marked constant. A property that starts to vary needs its
// flag changed here and its name added there.
const sd_bus_vtable player_vtable[] = {
    SD_BUS_VTABLE_START(0), SD_BUS_METHOD("Next", "", "", method_next, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Previous", "", "", method_previous, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Pause", "", "", method_pause, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PlayPause", "", "", method_play_pause, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Stop", "", "", method_stop, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Play", "", "", method_play, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Seek", "x", "", method_seek, SD_BUS_VTABLE_UNPRIVILEGED),
    // The core has no position to set and opens nothing it is sent.
    SD_BUS_METHOD("SetPosition", "ox", "", method_nothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("OpenUri", "s", "", method_nothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("PlaybackStatus", "s", get_status, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Metadata", "a{sv}", get_metadata, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Rate", "d", get_rate, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("MinimumRate", "d", get_rate, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("MaximumRate", "d", get_rate, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanGoNext", "b", get_true, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanGoPrevious", "b", get_true, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanPlay", "b", get_true, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanPause", "b", get_true, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    // Fast forward and rewind are not offered on the controls.
    SD_BUS_PROPERTY("CanSeek", "b", get_false, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanControl", "b", get_true, 0, SD_BUS_VTABLE_PROPERTY_CONST), SD_BUS_VTABLE_END};

} // namespace

// The slots keep the target pointer, not a copy of it. If the second call fails, the root slot is
// already filled and stays the caller's to release.
int add_mpris_objects(sd_bus* bus, mpris_target* target, sd_bus_slot** root_slot, sd_bus_slot** player_slot) {
    int r = bus_library().sd_bus_add_object_vtable(bus, root_slot, mpris_path, mpris_root_interface,
                                                   root_vtable, target);
    if (r >= 0)
        r = bus_library().sd_bus_add_object_vtable(bus, player_slot, mpris_path, mpris_player_interface,
                                                   player_vtable, target);
    return r;
}

// Passes names only: sd-bus calls get_status and get_metadata to fill in the values, so the signal
// carries the state at sending time. A change that has only closing set names no property and
// sends nothing.
int emit_player_changes(sd_bus* bus, const state_changes& changes) {
    std::vector<char*> names;
    if (changes.status) names.push_back(const_cast<char*>("PlaybackStatus"));
    if (changes.metadata) names.push_back(const_cast<char*>("Metadata"));
    if (names.empty()) return 0;
    // The call takes a null-ended list; a status change alone gives {"PlaybackStatus", nullptr}.
    names.push_back(nullptr);
    return bus_library().sd_bus_emit_properties_changed_strv(bus, mpris_path, mpris_player_interface,
                                                             names.data());
}

} // namespace KV::UVC
