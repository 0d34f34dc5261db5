// Play-callback registry, event dispatch, status forwarding and the merge of
// dynamic information.
#include "player/playback/control/play_callback_manager_impl.h"

#include <algorithm>
#include <cmath>

#include "foundation/zcl/format.h"
#include "platform/shared/bugcheck.h"
#include "player/core/services/main_loop.h"
#include "player/playback/output/output_manager_impl.h"
#include "sdk/config/config_store.h"
#include "sdk/metadb/file_info_delta.h"
#include "sdk/metadb/metadb.h"
#include "sdk/playback/output.h"
#include "sdk/service/core_api.h"
#include "sdk/ui/album_art.h"

namespace tlyn {

namespace {

// The factory wraps the same object that instance() returns, so a service lookup and a direct call
// reach one registry. Its initializer is what builds the registry, while statics are still being
// set up.
service_factory_single_ref_t<play_callback_manager> g_manager_factory(play_callback_manager_impl::instance());

// Sets a flag for the life of the scope and puts the old value back.
class flag_scope {
public:
    // Saving the old value is what makes nesting work: when an event is sent from inside another,
    // the inner scope puts back true and the outer one still counts as running. Being a
    // destructor's work, the restore also happens when a callback throws.
    explicit flag_scope(bool& flag) : m_flag(flag), m_saved(flag) { flag = true; }
    ~flag_scope() { m_flag = m_saved; }
    flag_scope(const flag_scope&) = delete;
    flag_scope& operator=(const flag_scope&) = delete;

private:
    bool& m_flag;
    bool m_saved;
};

} // namespace

// On false, type and device are left unwritten, so callers must test the result before they build
// a key from them. An output manager without the v2 interface counts as no configuration too.
bool configured_output(GUID& type, GUID& device) {
    service_ptr_t<output_manager> manager;
    if (!std_api_try_get(manager)) return false;
    service_ptr_t<output_manager_v2> v2;
    if (!manager->service_query_t(v2)) return false;
    output_core_config config{};
    v2->getCoreConfig(&config, sizeof(config));
    type = config.output;
    device = config.device;
    return true;
}

// The store is read anew at each call, so the answer follows the device configured at that moment.
// A device that has no stored value yet gives 0 dB, full volume.
float output_device_volume() {
    GUID type, device;
    service_ptr_t<configStore> store;
    if (!configured_output(type, device) || !std_api_try_get(store)) return 0;
    return static_cast<float>(store->getConfigFloat(output_device_key(type, device, "volume").c_str(), 0.0));
}

// Without a configured output or a store the value is dropped silently.
void output_device_volume_set(float db) {
    GUID type, device;
    service_ptr_t<configStore> store;
    if (!configured_output(type, device) || !std_api_try_get(store)) return;
    store->setConfigFloat(output_device_key(type, device, "volume").c_str(), db);
}

// The counter goes up even when the same source is set again. The check runs last, so that it
// finds both the new source and the new count.
void now_playing_album_art::set_source(const service_ptr& art) {
    source = art;
    ++changes;
    if (change_check) change_check();
}

play_callback_manager_impl& play_callback_manager_impl::instance() {
    // Never destroyed: the registry holds the static callbacks, which are
    // statics of other files, and the order in which statics of different
    // files are destroyed at exit is not ours to choose. A registry torn down
    // after them would release objects that no longer exist.
    static service_impl_single_t<play_callback_manager_impl>& one =
        *new service_impl_single_t<play_callback_manager_impl>;
    return one;
}

// Assigning an empty album-art holder drops its change check along with the picture and sets the
// counter back to 0. With the collected flag off, the next start or volume event gathers the
// static callbacks again.
void play_callback_manager_impl::reset() {
    m_entries.clear();
    m_static.clear();
    m_output_listener.release();
    m_in_dispatch = false;
    m_static_collected = false;
    m_playing = m_paused = false;
    m_time = 0;
    m_custom_volume = false;
    m_custom_volume_value = 0;
    m_switches_reported_elsewhere = false;
    m_current.release();
    forget_dynamic_info();
    m_album_art = {};
}

// Registration changes from inside an event would change the array the
// dispatch walks.
void play_callback_manager_impl::check_registry_call() {
    core_api::ensure_main_thread();
    if (m_in_dispatch) uBugCheck("play_callback_manager: registry change during dispatch");
}

// Duplicates are not looked for: a callback registered twice has two entries and hears each event
// it asked for twice.
void play_callback_manager_impl::register_callback(play_callback* callback, uint32_t flags, bool forward) {
    check_registry_call();
    m_entries.push_back({callback, flags, 0.0});
    // The reference points into the array. It stays good while the status is forwarded because
    // call_one raises the dispatch flag, and check_registry_call then refuses anything that could
    // move the entries.
    if (forward) forward_status(m_entries.back());
}

// Removes each entry of the callback, so one call undoes a double registration. An unknown
// callback changes nothing.
void play_callback_manager_impl::unregister_callback(play_callback* callback) {
    check_registry_call();
    std::erase_if(m_entries, [callback](const entry& e) { return e.callback == callback; });
}

// Only the first entry of a callback registered twice is moved. An unknown callback is ignored.
void play_callback_manager_impl::set_callback_priority(play_callback* callback, double priority) {
    check_registry_call();
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [callback](const entry& e) { return e.callback == callback; });
    // A comparison with NaN is false either way: such a priority counts as
    // equal and changes nothing.
    if (it == m_entries.end() || !(it->priority < priority || it->priority > priority)) return;
    it->priority = priority;
    sort_registry();
}

// The sort has to be stable: callbacks of equal priority keep the order they had. Priorities 0, 5,
// 0 become 5, 0, 0 with the two zeros in their former order.
void play_callback_manager_impl::sort_registry() {
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const entry& a, const entry& b) { return a.priority > b.priority; });
}

// Runs once, at the first start or volume event, and must come before that event's dispatch so
// that the static callbacks hear it. Callbacks registered earlier by hand are sorted in among
// them.
void play_callback_manager_impl::collect_static_callbacks() {
    if (m_static_collected) return;
    if (m_entries.capacity() < 64) m_entries.reserve(64);
    service_class_enum all(play_callback_static::class_guid);
    service_ptr found;
    while (all.next(found)) {
        service_ptr_t<play_callback_static> one(static_cast<play_callback_static*>(found.get_ptr()));
        // The entry holds a plain pointer. This reference keeps the object behind it alive.
        m_static.push_back(one);
        m_entries.push_back({static_cast<play_callback*>(one.get_ptr()), one->get_flags(),
                             metadb_get_service_priority(*one)});
    }
    sort_registry();
    // Without an output manager there is no output configuration to follow.
    service_ptr_t<output_manager> manager;
    if (std_api_try_get(manager)) {
        m_output_listener = output_manager_v2::addCallback([this] {
            // Playback control, once running, tells of the new device's
            // volume itself: it may be the device's own.
            if (m_switches_reported_elsewhere) return;
            // The volume is read when the configuration changes, not when the listener is added,
            // so it is the newly configured device's value.
            const float db = output_device_volume();
            dispatch(play_callback_flag_volume_change, [db](play_callback& c) { c.on_volume_change(db); });
        });
    }
    m_static_collected = true;
}

// The flag and the ban on modal operations cover one call at a time. Both are set even for an
// entry that did not ask for the event.
void play_callback_manager_impl::call_one(const entry& e, uint32_t bit,
                                          const std::function<void(play_callback&)>& fn) {
    core_api::ensure_main_thread();
    tlyn_core::no_modal_ops_scope no_modal;
    flag_scope dispatching(m_in_dispatch);
    if (e.flags & bit) fn(*e.callback);
}

void play_callback_manager_impl::dispatch(uint32_t bit, const std::function<void(play_callback&)>& fn) {
    // Registration is refused while this runs, so the array stays put.
    for (std::size_t i = 0, n = m_entries.size(); i < n; ++i)
        call_one(m_entries[i], bit, fn);
}

// The new callback hears what it would have heard had it been there: no
// pause event, the paused state rides on the start.
void play_callback_manager_impl::forward_status(const entry& e) {
    // Volume goes first and is sent even when nothing plays. A custom volume is never in the
    // store, so it has to come from the kept value.
    const float volume = m_custom_volume ? m_custom_volume_value : output_device_volume();
    call_one(e, play_callback_flag_volume_change, [volume](play_callback& c) { c.on_volume_change(volume); });
    if (!m_playing) return;
    const bool paused = m_paused;
    // The command that really started playback is not kept, so a late callback is given this fixed
    // one.
    call_one(e, play_callback_flag_starting,
             [paused](play_callback& c) { c.on_playback_starting(6, paused); });
    // Between the start and the first reported track there is no current track, and the start is
    // all there is to tell.
    if (!m_current.is_valid()) return;
    // The local copy holds its own reference to the track for as long as the callbacks run.
    const metadb_handle_ptr track = m_current;
    const double time = m_time;
    call_one(e, play_callback_flag_new_track, [&track](play_callback& c) { c.on_playback_new_track(track); });
    call_one(e, play_callback_flag_time, [time](play_callback& c) { c.on_playback_time(time); });
    if (m_track_info_valid)
        call_one(e, play_callback_flag_dynamic_info_track,
                 [this](play_callback& c) { c.on_playback_dynamic_info_track(m_track_info); });
    if (m_info_valid)
        call_one(e, play_callback_flag_dynamic_info,
                 [this](play_callback& c) { c.on_playback_dynamic_info(m_info); });
}

// The merged records keep their old contents and only the flags go down, so a record may be read
// only while its flag is set. Dropping the sources keeps on_playback_edited from applying an old
// track's changes to a new one.
void play_callback_manager_impl::forget_dynamic_info() {
    m_track_info_valid = m_info_valid = false;
    m_track_info_source.release();
    m_info_source.release();
}

void play_callback_manager_impl::on_playback_starting(int command, bool paused) {
    // Must precede the dispatch below, or the static callbacks would miss the very first start.
    collect_static_callbacks();
    m_paused = paused;
    m_playing = true;
    m_time = 0;
    dispatch(play_callback_flag_starting, [=](play_callback& c) { c.on_playback_starting(command, paused); });
}

void play_callback_manager_impl::on_playback_new_track(const metadb_handle_ptr& track) {
    // Here and in the other events the status changes before the dispatch, so a callback that asks
    // for it sees the new state.
    m_current = track;
    forget_dynamic_info();
    dispatch(play_callback_flag_new_track, [&track](play_callback& c) { c.on_playback_new_track(track); });
}

// The paused state and the time keep their last values. forward_status does not send them while
// nothing plays, and the next start overwrites both.
void play_callback_manager_impl::on_playback_stop(int reason) {
    m_playing = false;
    forget_dynamic_info();
    m_current.release();
    dispatch(play_callback_flag_stop, [reason](play_callback& c) { c.on_playback_stop(reason); });
}

// Dynamic information belonged to the place that was left. After a seek it is invalid until the
// engine hands over a new object.
void play_callback_manager_impl::on_playback_seek(double seconds) {
    m_time = seconds;
    forget_dynamic_info();
    dispatch(play_callback_flag_seek, [seconds](play_callback& c) { c.on_playback_seek(seconds); });
}

void play_callback_manager_impl::on_playback_pause(bool paused) {
    m_paused = paused;
    dispatch(play_callback_flag_pause, [paused](play_callback& c) { c.on_playback_pause(paused); });
}

void play_callback_manager_impl::on_playback_time(double seconds) {
    m_time = seconds;
    dispatch(play_callback_flag_time, [seconds](play_callback& c) { c.on_playback_time(seconds); });
}

// With a custom volume the stored one is left alone: if the store holds -10 and the device reports
// -25, -25 is kept here and -10 is still there when soft volume returns. Otherwise the store is
// written before the dispatch, so callbacks reading it find the new value.
void play_callback_manager_impl::on_volume_change(float db, bool custom) {
    collect_static_callbacks();
    m_custom_volume = custom;
    if (custom)
        m_custom_volume_value = db;
    else
        output_device_volume_set(db);
    dispatch(play_callback_flag_volume_change, [db](play_callback& c) { c.on_volume_change(db); });
}

// Nothing is written to the store, as db is the value already stored for the chosen device.
void play_callback_manager_impl::on_soft_volume_selected(float db) {
    collect_static_callbacks();
    m_custom_volume = false;
    dispatch(play_callback_flag_volume_change, [db](play_callback& c) { c.on_volume_change(db); });
}

// Sends the record whether or not it is valid. The poll tests dynamic_info_valid() before it calls
// this.
void play_callback_manager_impl::on_playback_dynamic_info() {
    dispatch(play_callback_flag_dynamic_info,
             [this](play_callback& c) { c.on_playback_dynamic_info(m_info); });
}

void play_callback_manager_impl::on_playback_dynamic_info_track() {
    dispatch(play_callback_flag_dynamic_info_track,
             [this](play_callback& c) { c.on_playback_dynamic_info_track(m_track_info); });
}

// Gives only the track's own stored information, the base on which callers apply their changes.
// Without a current track the record comes out empty, and the result is true either way.
bool play_callback_manager_impl::track_info_with(file_info_impl& out) {
    out = file_info_impl();
    if (m_current.is_valid()) m_current->get_info(out);
    return true;
}

void play_callback_manager_impl::on_playback_edited(const metadb_handle_ptr& track, bool from_hook) {
    // Changes are applied to a fresh copy of the database's record, so edited fields show through
    // wherever no source overrides them. With from_hook the merged records stay as they were.
    if (!from_hook) {
        file_info_impl info;
        track->get_info(info);
        service_ptr_t<file_info_change> change;
        if (m_track_info_source.is_valid() && m_track_info_source->service_query_t(change)) {
            change->apply(info);
            m_track_info = info;
            m_track_info_valid = true;
        }
        // info already carries the track's change here, so the stream's lands on top. If the track
        // change sets a title and the stream change a bitrate, m_track_info has the title and
        // m_info has both.
        if (m_info_source.is_valid() && m_info_source->service_query_t(change)) {
            change->apply(info);
            m_info = info;
            m_info_valid = true;
        }
    }
    dispatch(play_callback_flag_edited, [&track](play_callback& c) { c.on_playback_edited(track); });
}

void play_callback_manager_impl::dynamic_track_info(const service_ptr& object) {
    if (!m_current.is_valid() || !object.is_valid()) return;
    service_ptr_t<file_info_change> change;
    if (object->service_query_t(change)) {
        // Kept so that a later edit of the track can apply the change again. Only the latest
        // object is held: a new one replaces the former instead of adding to it.
        m_track_info_source = object;
        file_info_impl info;
        track_info_with(info);
        change->apply(info);
        m_track_info = info;
        m_track_info_valid = true;
        // The stream's record was built on the previous track record, so it is built again on the
        // new one. Otherwise the two would disagree until the next stream change.
        service_ptr_t<file_info_change> stream;
        if (m_info_source.is_valid() && m_info_source->service_query_t(stream)) {
            stream->apply(info);
            m_info = info;
            m_info_valid = true;
        }
    }
    // Asked separately from the info change, because one object may answer both interfaces or only
    // one.
    service_ptr_t<album_art_extractor_instance> art;
    if (object->service_query_t(art)) m_album_art.set_source(object);
}

void play_callback_manager_impl::dynamic_info(const service_ptr& object) {
    if (!m_current.is_valid() || !object.is_valid()) return;
    service_ptr_t<file_info_change> change;
    if (!object->service_query_t(change)) return;
    m_info_source = object;
    file_info_impl info;
    // The track's merged record is the base when there is one. Starting from the database's record
    // then would lose the changes handed over for the track.
    if (m_track_info_valid)
        info = m_track_info;
    else
        track_info_with(info);
    change->apply(info);
    m_info = info;
    m_info_valid = true;
}

} // namespace tlyn
