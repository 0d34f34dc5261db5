/*
 * Keeps the playlists with their items, selection, focus and playback cursor, tells registered
 * listeners about changes, and picks the track to play next. A typical change refuses while
 * listeners are being called, checks the index, asks the playlist's lock, edits the record, shifts
 * the indices kept elsewhere (active, playing, now playing, shuffle, queue) and then notifies.
 * Records are filled from the store on first access, and the manager starts itself when first
 * asked for the playlist count. get_next_item serves the queue or moves a playlist's cursor
 * through call_flow_control, while set_playing_item and the notify_playback methods record what is
 * playing and have its row redrawn. SIZE_MAX stands for "no playlist" or "no item" throughout.
 */
#include "player/playlists/playlist_manager_impl.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/format.h"
#include "foundation/zcl/stringLite.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/titleformat_chain_hook.h"
#include "player/playlists/playlist_fields.h"
#include "player/playlists/playlist_hooks.h"
#include "player/playlists/playlist_record.h"
#include "sdk/config/config_object.h"
#include "sdk/config/config_store.h"
#include "sdk/filesystem/file.h"
#include "sdk/playback/playback_control.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/titleformat/titleformat_config.h"

namespace {

// When on, get_next_item plays from the active playlist, and call_flow_control lets a focus moved
// since the last request decide where playback goes on.
const GUID guid_playback_follows_cursor = {
    0x5497FAA9, 0x690C, 0x4FB4, {0x8B, 0xC0, 0x67, 0x8C, 0xEB, 0xCB, 0xBD, 0xC4}};
// When on, get_next_item answers false to a command_default request that is not a look-ahead.
// Other commands and look-ahead requests pass this setting by.
const GUID guid_stop_after_current = {
    0xB572C86F, 0x4206, 0x40A0, {0x84, 0x76, 0xC7, 0xB2, 0x7E, 0x74, 0xDB, 0x2D}};

// Read once, in start, to choose the playlist that is active at first.
constexpr const char* key_active_playlist = "core.activePlaylistIndex";
// Read by active_order when its cache is unset and written by playback_order_set_active, as a GUID
// in braces.
constexpr const char* key_playback_order = "core.playbackOrderID";

// The text up to the first zero byte within length.
std::string bounded_name(const char* name, std::size_t length) {
    // A null name counts as an empty one, whatever the length says.
    if (!name) return {};
    std::size_t n = 0;
    // The length is tested before the byte is read, so a name that fills its buffer without a zero
    // byte is not read past its end. A caller with a zero-terminated string may pass a very large
    // length.
    while (n < length && name[n] != 0)
        ++n;
    return std::string(name, n);
}

// With count slots, no value out of range and no value twice, each index must occur exactly once.
// For count 3, {2,0,1} passes, {0,0,2} fails at k = 1 as a repeat, and {0,1,3} fails on the range.
// The range test must come first because it guards the index into seen. An empty order passes.
bool is_permutation(const std::size_t* order, std::size_t count) {
    std::vector<bool> seen(count, false);
    for (std::size_t k = 0; k < count; ++k) {
        if (order[k] >= count || seen[order[k]]) return false;
        seen[order[k]] = true;
    }
    return true;
}

// New position of old index i under a permutation (order[k] = old index now at k).
std::size_t moved_to(std::size_t i, const std::size_t* order, std::size_t count) {
    // "None" stays "none" and costs no search. Otherwise, with order {2,0,1}, old index 0 is found
    // at k = 1, so it moves to 1.
    if (i == SIZE_MAX) return i;
    for (std::size_t k = 0; k < count; ++k)
        if (order[k] == i) return k;
    // Under a valid permutation this is reached just for an index of count or more, which is
    // handed back unchanged.
    return i;
}

// An absent setting counts as off. The value is looked up at each call and not cached, so a change
// takes effect at the next request for an item.
bool setting(const GUID& guid) {
    return config_object::g_get_data_bool(guid, false);
}

// The result may be empty when no store service is there, so callers test is_valid and fall back
// to defaults.
tlyn::configStore::ptr find_store() {
    tlyn::configStore::ptr store;
    std_api_try_get(store);
    return store;
}

// A draw in 0 .. bound-1 from the shuffle's generator.
std::size_t draw_index(mersenne_twister_state& random, std::size_t bound) {
    // The 32-bit draw serves each playlist of up to UINT32_MAX items. Above that, two draws are
    // joined into one 64-bit number, the first as the upper half, and reduced by the remainder.
    if (bound <= UINT32_MAX) return mersenne_twister_draw(random, uint32_t(bound));
    const uint64_t high = mersenne_twister_next(random), low = mersenne_twister_next(random);
    return std::size_t(((high << 32) | low) % bound);
}

// The first position of the mask at or after `from` and below `size`, else
// `size`. The mask's own search skips what it leaves out: a mask of one
// position costs a step, not a walk of the whole playlist.
std::size_t next_in_mask(const zcl::bit_array& mask, std::size_t from, std::size_t size) {
    // When from has reached size there is nothing to search, and returning size ends the callers'
    // loops, which run while the position is below size. It also keeps size - from from wrapping
    // below zero.
    return from >= size ? size : mask.find(true, from, zcl::t_ssize(size - from));
}

} // namespace

using namespace playlist_internal;

// Marks a dispatch for its length: changes are refused, registrations are
// fatal. Restores what it found, so dispatches nest.
class playlist_manager_impl::dispatch_scope {
public:
    // The flags found are saved before they are set. In a nested dispatch both are already true,
    // and the inner scope must give back true, not false.
    explicit dispatch_scope(playlist_manager_impl& owner)
        : m_owner(owner), m_in_callback(owner.m_in_callback), m_dispatching(owner.m_dispatching) {
        owner.m_in_callback = true;
        owner.m_dispatching = true;
        core_api::ensure_main_thread();
    }
    // Leaving an inner scope puts true back, so the outer dispatch goes on refusing changes. Only
    // when the outermost scope ends do the flags return to what they were before the first
    // listener was called.
    ~dispatch_scope() {
        m_owner.m_in_callback = m_in_callback;
        m_owner.m_dispatching = m_dispatching;
    }
    // A copy would restore the flags a second time, at the wrong moment.
    dispatch_scope(const dispatch_scope&) = delete;
    dispatch_scope& operator=(const dispatch_scope&) = delete;

private:
    playlist_manager_impl& m_owner;
    bool m_in_callback;
    bool m_dispatching;
};

// Without a store the manager runs on one held in memory. The two generators serve different uses:
// m_order_random feeds the plain playback orders, m_shuffle_random the shuffling of a playlist's
// items. Nothing is read from the store here; that waits for start.
playlist_manager_impl::playlist_manager_impl(std::unique_ptr<playlist_store_index> store)
    : m_store(store ? std::move(store) : std::make_unique<memory_playlist_store>()) {
    mersenne_twister_seed(m_order_random);
    mersenne_twister_seed(m_shuffle_random);
}

playlist_manager_impl::~playlist_manager_impl() = default;

// Sets both generators and the shuffle to one value, so that the same calls afterwards give the
// same draws.
void playlist_manager_impl::seed_random(uint32_t value) {
    mersenne_twister_seed(m_order_random, value);
    mersenne_twister_seed(m_shuffle_random, value);
    m_shuffle.seed(value);
}

// ---- start and access

void playlist_manager_impl::start() {
    // Starting over existing records would append the stored playlists a second time and put the
    // indices out of step with the store.
    if (!m_playlists.empty()) tlyn_bug_check(TLYN_BugCheck_message("playlist manager started twice"));
    const std::size_t count = m_store->count();
    for (std::size_t i = 0; i < count; ++i) {
        auto r = std::make_unique<record>();
        r->name = m_store->name(i);
        // Names are read at once, while items and properties wait for the first access. A playlist
        // that nobody looks into costs no loading.
        r->items_pending = r->properties_pending = true;
        m_playlists.push_back(std::move(r));
    }
    if (count > 0) {
        int64_t active = 0;
        if (tlyn::configStore::ptr store = find_store(); store.is_valid())
            active = store->getConfigInt(key_active_playlist, 0);
        // The stored index may be out of date, so one outside the list falls back to the first
        // playlist: with 3 playlists a stored 7 or -1 gives 0. The sign is tested before the cast,
        // which would turn -1 into a huge number.
        m_active = active < 0 || uint64_t(active) >= count ? 0 : std::size_t(active);
    }
    m_shuffle.reset(count);
    // Static listeners may ask the manager for its playlists while they are made.
    m_started = true;
    // This has to follow m_started: a listener that asks for the playlist count while it is being
    // created would otherwise run start again from within start and hit the bug check at its top.
    enumerate_static_callbacks();
    m_callback_active = m_active;
}

// Loads the properties and focus of one playlist on first use, without its items. The index is not
// checked here; callers pass it through valid_playlist or a bounded loop first. The record lives
// behind a unique_ptr, so the reference stays good when m_playlists grows or is reordered, but not
// once the playlist is removed.
playlist_manager_impl::record& playlist_manager_impl::access_properties(std::size_t playlist) {
    record& r = *m_playlists[playlist];
    if (r.properties_pending) {
        // Cleared before loading, so a call that comes back here during the load does not start a
        // second one.
        r.properties_pending = false;
        playlist_marker_map markers;
        m_store->load_properties(playlist, r.properties, markers);
        const auto marker = markers.find("focus");
        // A missing or negative marker means no focus. The upper limit cannot be tested yet, since
        // the items may not be loaded; access does that.
        r.focus = marker != markers.end() && marker->second >= 0 ? std::size_t(marker->second) : SIZE_MAX;
    }
    return r;
}

// Completes the record with its items. The properties come first because they bring the focus,
// which is then checked against the number of items loaded. Code that touches items, selection,
// focus or cursor goes through here, while code that needs just the name or lock reads m_playlists
// directly.
playlist_manager_impl::record& playlist_manager_impl::access(std::size_t playlist) {
    record& r = access_properties(playlist);
    if (r.items_pending) {
        r.items_pending = false;
        metadb_handle_list_t loaded;
        m_store->load_items(playlist, loaded);
        r.items.clear();
        for (std::size_t k = 0; k < loaded.get_count(); ++k)
            r.items.push_back(loaded[k]);
        // selection runs parallel to items, one entry for each, and insert, remove and reorder
        // keep the two the same length. Loaded items start unselected.
        r.selection.assign(r.items.size(), 0);
        // The marker was stored with the items it pointed into; when fewer
        // items came back, it points nowhere.
        if (r.focus != SIZE_MAX && r.focus >= r.items.size()) r.focus = SIZE_MAX;
    }
    return r;
}

// Asking for the count starts the manager if needed, so this test may load the playlist list.
// SIZE_MAX is turned away first and does not cause a start.
bool playlist_manager_impl::valid_playlist(std::size_t playlist) {
    return playlist != SIZE_MAX && playlist < get_playlist_count();
}

// m_callback_active decides whether the active-playlist listeners hear of an item change. When
// playlists are created, removed or reordered it is brought up to date after the broadcast about
// the change, later than m_active.
void playlist_manager_impl::refresh_callback_active() {
    m_callback_active = get_active_playlist();
}

// ---- listeners

void playlist_manager_impl::enumerate_static_callbacks() {
    m_registry.reserve(m_registry.size() + 64);
    {
        service_enum_t<playlist_callback_static> e;
        service_ptr_t<playlist_callback_static> s;
        while (e.next(s)) {
            if (s.is_empty())
                tlyn_bug_check(TLYN_BugCheck_message("a static playlist callback could not be created"));
            // The registration keeps the service pointer itself in its last field, which holds the
            // listener alive as long as it is registered. Listeners registered at run time leave
            // that field empty, so their owner must unregister them before destroying them.
            m_registry.push_back({s.get_ptr(), nullptr, s->get_flags(), metadb_get_service_priority(*s), s});
        }
    }
    {
        service_enum_t<active_playlist_callback_static> e;
        service_ptr_t<active_playlist_callback_static> s;
        while (e.next(s)) {
            if (s.is_empty())
                tlyn_bug_check(TLYN_BugCheck_message("a static playlist callback could not be created"));
            m_registry.push_back({nullptr, s.get_ptr(), s->get_flags(), metadb_get_service_priority(*s), s});
        }
    }
    sort_registry();
}

// Higher priorities are called first. The sort must be stable so that listeners of equal priority
// keep their order of registration.
void playlist_manager_impl::sort_registry() {
    std::stable_sort(m_registry.begin(), m_registry.end(),
                     [](const registration& a, const registration& b) { return a.priority > b.priority; });
}

// Calls each listener of the all-playlists kind whose flags include this event. Flags are read as
// the loop reaches a listener, so modify_callback_flags called from a listener still counts for
// those further on.
template <typename F> void playlist_manager_impl::notify_all(uint32_t flag, F&& call) {
    dispatch_scope scope(*this);
    for (std::size_t k = 0; k < m_registry.size(); ++k)
        if (m_registry[k].all && (m_registry[k].flags & flag)) call(*m_registry[k].all);
}

// The counterpart for listeners that follow the active playlist. It does not check which playlist
// changed; callers compare with m_callback_active first.
template <typename F> void playlist_manager_impl::notify_active(uint32_t flag, F&& call) {
    dispatch_scope scope(*this);
    for (std::size_t k = 0; k < m_registry.size(); ++k)
        if (m_registry[k].active && (m_registry[k].flags & flag)) call(*m_registry[k].active);
}

// Sends one item event to both kinds of listener, the second kind just when the playlist is the
// active one. The same flag value is used for both, so events whose active-playlist flag has a
// name of its own, such as renaming and locking, write out the two passes themselves.
template <typename F, typename G>
void playlist_manager_impl::notify_item(std::size_t playlist, uint32_t flag, F&& call, G&& active_call) {
    const bool saved = m_in_callback;
    // Holds the refusal over both passes. The scope inside notify_all restores what it found, and
    // without this line that would be false between the two.
    m_in_callback = true;
    notify_all(flag, call);
    if (playlist == m_callback_active) notify_active(flag, active_call);
    m_in_callback = saved;
}

void playlist_manager_impl::send_focus_change(std::size_t playlist, std::size_t from, std::size_t to) {
    notify_item(
        playlist, playlist_flag_item_focus_change,
        [&](playlist_callback& c) { c.on_item_focus_change(playlist, from, to); },
        [&](active_playlist_callback& c) { c.on_item_focus_change(from, to); });
}

// Written out in two passes because the active-playlist listeners have a flag of their own for
// this event. The saved value is put back at the end, so the method may also run inside another
// dispatch.
void playlist_manager_impl::send_locked(std::size_t playlist, bool locked) {
    const bool saved = m_in_callback;
    m_in_callback = true;
    notify_all(playlist_flag_playlist_locked,
               [&](playlist_callback& c) { c.on_playlist_locked(playlist, locked); });
    if (playlist == m_callback_active)
        notify_active(active_playlist_flag_playlist_locked,
                      [&](active_playlist_callback& c) { c.on_playlist_locked(locked); });
    m_in_callback = saved;
}

// Reacts to one setting, the default display format of playlists, and ignores the rest. A call
// from another thread is dropped, because listeners are called on the main thread.
void playlist_manager_impl::on_setting_changed(const GUID& setting) {
    if (setting != titleformat_patterns::playlist) return;
    if (!core_api::assert_main_thread()) return;
    const bool saved = m_in_callback;
    m_in_callback = true;
    notify_all(playlist_flag_default_format_changed,
               [](playlist_callback& c) { c.on_default_format_changed(); });
    notify_active(active_playlist_flag_default_format_changed,
                  [](active_playlist_callback& c) { c.on_default_format_changed(); });
    m_in_callback = saved;
}

void playlist_manager_impl::send_items_modified(std::size_t playlist, const zcl::bit_array& mask) {
    notify_item(
        playlist, playlist_flag_items_modified,
        [&](playlist_callback& c) { c.on_items_modified(playlist, mask); },
        [&](active_playlist_callback& c) { c.on_items_modified(mask); });
}

void playlist_manager_impl::send_items_replaced(
    std::size_t playlist, const zcl::bit_array& mask,
    const zcl::list_base_const_t<playlist_item_replacement>& data) {
    notify_item(
        playlist, playlist_flag_items_replaced,
        [&](playlist_callback& c) { c.on_items_replaced(playlist, mask, data); },
        [&](active_playlist_callback& c) { c.on_items_replaced(mask, data); });
}

// Tells listeners that one row looks different because of playback, with no change to the
// playlist's content. The reason lets them tell progress, track information and playing state
// apart.
void playlist_manager_impl::send_modified_fromplayback(std::size_t playlist, std::size_t item,
                                                       uint32_t reason) {
    const zcl::bit_array_one mask(item);
    notify_item(
        playlist, playlist_flag_items_modified_fromplayback,
        [&](playlist_callback& c) { c.on_items_modified_fromplayback(playlist, mask, reason); },
        [&](active_playlist_callback& c) { c.on_items_modified_fromplayback(mask, reason); });
}

namespace {
// Changing the registry during a dispatch would upset the index loops in notify_all and
// notify_active: if listener 2 removed itself while being called, listener 3 would move into its
// place and be skipped. Hence a bug check and not a quiet refusal.
void check_registration(bool dispatching) {
    if (!core_api::is_main_thread() || dispatching)
        tlyn_bug_check(TLYN_BugCheck_message(
            "playlist callbacks register and unregister on the main thread, outside notifications"));
}
} // namespace

// The listener joins at the end with priority 0 and no sort takes place.
// set_active_playlist_callback_priority gives it another place.
void playlist_manager_impl::register_active_playlist_callback(active_playlist_callback* callback,
                                                              uint32_t flags) {
    check_registration(m_dispatching);
    m_registry.push_back({nullptr, callback, flags, 0.0, {}});
}

void playlist_manager_impl::register_callback(playlist_callback* callback, uint32_t flags) {
    check_registration(m_dispatching);
    m_registry.push_back({callback, nullptr, flags, 0.0, {}});
}

// Removes each registration of this listener, should it have been registered more than once. An
// unknown listener changes nothing.
void playlist_manager_impl::unregister_active_playlist_callback(active_playlist_callback* callback) {
    check_registration(m_dispatching);
    std::erase_if(m_registry, [&](const registration& r) { return r.active == callback; });
}

void playlist_manager_impl::unregister_callback(playlist_callback* callback) {
    check_registration(m_dispatching);
    std::erase_if(m_registry, [&](const registration& r) { return r.all == callback; });
}

// Allowed during a dispatch, unlike registering, since it changes one field and neither the size
// nor the order of the registry. The first matching registration is the one changed.
void playlist_manager_impl::modify_active_playlist_callback_flags(active_playlist_callback* callback,
                                                                  uint32_t flags) {
    core_api::ensure_main_thread();
    for (registration& r : m_registry)
        if (r.active == callback) {
            r.flags = flags;
            return;
        }
}

void playlist_manager_impl::modify_callback_flags(playlist_callback* callback, uint32_t flags) {
    core_api::ensure_main_thread();
    for (registration& r : m_registry)
        if (r.all == callback) {
            r.flags = flags;
            return;
        }
}

// An unchanged priority returns early and saves the sort. After a real change the whole registry
// is sorted, which also places listeners that were appended without a sort.
void playlist_manager_impl::set_active_playlist_callback_priority(active_playlist_callback* callback,
                                                                  double priority) {
    for (registration& r : m_registry)
        if (r.active == callback) {
            if (r.priority == priority) return;
            r.priority = priority;
            sort_registry();
            return;
        }
}

void playlist_manager_impl::set_callback_priority(playlist_callback* callback, double priority) {
    for (registration& r : m_registry)
        if (r.all == callback) {
            if (r.priority == priority) return;
            r.priority = priority;
            sort_registry();
            return;
        }
}

// ---- playlists

std::size_t playlist_manager_impl::get_playlist_count() {
    if (!m_started)
        start();
    else if (m_playlists.size() != m_store->count())
        tlyn_bug_check(
            TLYN_BugCheck_message("the playlist manager and the playlist store count different playlists"));
    return m_playlists.size();
}

std::size_t playlist_manager_impl::get_active_playlist() {
    get_playlist_count();
    return m_active;
}

// Accepts SIZE_MAX for "no active playlist" and ignores other indices out of range. Choosing the
// playlist that is already active sends no events but still lets the shuffle prepare for it.
void playlist_manager_impl::set_active_playlist(std::size_t playlist) {
    if (refused()) return;
    if (playlist != SIZE_MAX && playlist >= get_playlist_count()) return;
    // For SIZE_MAX the test above ends before it asks for the count, so this call makes sure the
    // manager has started and m_active is loaded before the comparison.
    get_playlist_count();
    if (playlist != m_active) {
        const std::size_t old = m_active;
        m_active = playlist;
        // Set before the listeners are called, so an item event sent during this dispatch already
        // goes by the new active playlist.
        m_callback_active = playlist;
        notify_all(playlist_flag_playlist_activate,
                   [&](playlist_callback& c) { c.on_playlist_activate(old, playlist); });
        notify_active(active_playlist_flag_playlist_switch,
                      [](active_playlist_callback& c) { c.on_playlist_switch(); });
    }
    order_playlist_activated(playlist);
}

std::size_t playlist_manager_impl::get_playing_playlist() {
    return m_playing;
}

// The index is stored as given. call_flow_control and get_next_item put it through valid_playlist
// before they use it. While changes are refused the old value is returned, so the caller can see
// that nothing happened.
std::size_t playlist_manager_impl::set_playing_playlist(std::size_t playlist) {
    if (refused()) return m_playing;
    m_playing = playlist;
    return m_playing;
}

std::size_t playlist_manager_impl::create_playlist(const char* name, std::size_t name_length,
                                                   std::size_t index) {
    return create_with_properties(name, name_length, index, {});
}

// Inserts an empty playlist and returns where it ended up, or SIZE_MAX when refused or when the
// program is shutting down. The new record is not marked as pending, so nothing is loaded from the
// store for it.
std::size_t playlist_manager_impl::create_with_properties(const char* name, std::size_t name_length,
                                                          std::size_t index,
                                                          playlist_property_map properties) {
    if (refused() || core_api::is_shutting_down()) return SIZE_MAX;
    const std::string text = bounded_name(name, name_length);
    const std::size_t count = get_playlist_count();
    // An index past the end means append, so SIZE_MAX puts the playlist last.
    if (index > count) index = count;
    auto r = std::make_unique<record>();
    r->name = text;
    r->properties = std::move(properties);
    m_playlists.insert(m_playlists.begin() + std::ptrdiff_t(index), std::move(r));
    // Indices at or after the insertion point move up by one. With playlist 2 active, inserting at
    // 1 or at 2 makes it 3, and inserting at 3 leaves it at 2.
    for (std::size_t* i : {&m_active, &m_playing, &m_now_playing_playlist})
        if (*i != SIZE_MAX && *i >= index) ++*i;
    // The new playlist has no lock yet, and those before it keep their index, so the locks
    // concerned start at index + 1.
    tell_locks_from(index + 1);
    m_shuffle.insert(index);
    m_queue.playlist_inserted(index);
    // From here on the store counts the same playlists as the manager again, which must hold
    // before a listener can ask for the count.
    m_store->on_created(index, text);
    notify_all(playlist_flag_playlist_created,
               [&](playlist_callback& c) { c.on_playlist_created(index, text.c_str(), text.size()); });
    refresh_callback_active();
    // A new playlist has nothing stored yet, so only a playlist that came
    // with properties has any to hand over.
    if (valid_playlist(index) && !m_playlists[index]->properties.empty())
        m_store->properties_changed(index, m_playlists[index]->properties);
    return index;
}

bool playlist_manager_impl::remove_playlists(const zcl::bit_array& mask) {
    return remove_playlists_asking(mask, false);
}

bool playlist_manager_impl::remove_playlists_forced(const zcl::bit_array& mask) {
    return remove_playlists_asking(mask, true);
}

// Removes the masked playlists in one step. All locks concerned are asked before anything changes,
// so a single refusal leaves the list whole; a forced removal does not ask. An empty mask succeeds
// without events.
bool playlist_manager_impl::remove_playlists_asking(const zcl::bit_array& mask, bool forced) {
    if (refused()) return false;
    const std::size_t old_count = get_playlist_count();
    std::size_t removing = 0, first_removed = SIZE_MAX;
    for (std::size_t k = 0; k < old_count; ++k)
        if (mask.get(k)) {
            ++removing;
            if (first_removed == SIZE_MAX) first_removed = k;
            const auto& lock = m_playlists[k]->lock;
            if (!forced && lock.is_valid() && !lock->query_playlist_remove()) return false;
        }
    if (removing == 0) return true;
    const std::size_t new_count = old_count - removing;

    // The successor is worked out while the old numbering still holds, but it is an index into the
    // shortened list. It may therefore be applied only after the removal, at the end.
    const bool active_removed = m_active != SIZE_MAX && mask.get(m_active);
    const std::size_t next_active =
        active_removed ? playlist_removal_remap(m_active, mask, old_count) : SIZE_MAX;
    // Listeners see the active playlist go to none before it disappears, so during the removal no
    // active index points at a playlist that is going away.
    if (active_removed) set_active_playlist(SIZE_MAX);

    // The playlists still exist during this event, so listeners can read what is about to go.
    notify_all(playlist_flag_playlists_removing,
               [&](playlist_callback& c) { c.on_playlists_removing(mask, old_count, new_count); });

    if (!core_api::is_shutting_down())
        for (std::size_t k = 0; k < old_count; ++k)
            if (mask.get(k)) {
                static uint32_t g_recycled_id = 0;
                // access loads items that were not needed until now, so the recycler gets the full
                // content. It must happen before the store drops the playlists, since the store is
                // asked by the old index.
                record& r = access(k);
                // Each removed playlist goes to the front, so the newest comes first: removing 1
                // and 3 leaves 3 before 1. Ids start at 1 and go up with each playlist recycled.
                // During shutdown the recycler is left as it is.
                m_recycler.insert(m_recycler.begin(), {r.items, r.name, ++g_recycled_id, r.properties});
            }

    for (std::size_t* i : {&m_active, &m_playing, &m_now_playing_playlist})
        *i = playlist_remap_kept(*i, mask, old_count);
    std::vector<std::unique_ptr<record>> kept;
    for (std::size_t k = 0; k < old_count; ++k)
        if (!mask.get(k)) kept.push_back(std::move(m_playlists[k]));
    // The removed records go here, and their locks hear of it.
    m_playlists = std::move(kept);
    // Playlists before the first removed one keep their index, so their locks have nothing to
    // hear.
    tell_locks_from(first_removed);
    m_shuffle.remove(mask, old_count);
    m_queue.playlists_removed(mask, old_count);
    // Brings the store's count back in line with m_playlists before listeners or valid_playlist
    // can compare the two.
    m_store->on_removed(mask, old_count);

    notify_all(playlist_flag_playlists_removed,
               [&](playlist_callback& c) { c.on_playlists_removed(mask, old_count, new_count); });
    refresh_callback_active();
    if (active_removed) set_active_playlist(next_active);
    return true;
}

// order[k] names the old index of the playlist that ends up at k. It must be a full permutation of
// the current list: the records are moved out one by one, and a repeated index would leave an
// empty pointer behind.
bool playlist_manager_impl::reorder_playlists(const std::size_t* order, std::size_t count) {
    if (refused() || count != get_playlist_count() || !is_permutation(order, count)) return false;
    std::vector<std::unique_ptr<record>> moved(count);
    for (std::size_t k = 0; k < count; ++k)
        moved[k] = std::move(m_playlists[order[k]]);
    m_playlists = std::move(moved);
    // Locks of playlists that really moved are told their new index; the others are passed over.
    for (std::size_t k = 0; k < count; ++k)
        if (order[k] != k && m_playlists[k]->lock.is_valid())
            m_playlists[k]->lock->on_playlist_index_change(k);
    // Each stored index follows its playlist. With order {2,0,1} and playlist 2 active, moved_to
    // finds 2 at position 0, so the active index becomes 0.
    for (std::size_t* i : {&m_active, &m_playing, &m_now_playing_playlist})
        *i = moved_to(*i, order, count);
    m_shuffle.reorder(order, count);
    m_queue.playlists_reordered(order, count);
    m_store->on_reordered(order, count);
    notify_all(playlist_flag_playlists_reorder,
               [&](playlist_callback& c) { c.on_playlists_reorder(order, count); });
    refresh_callback_active();
    return true;
}

// The name is cut to its real length first, so the lock, the store and the listeners are given the
// same text. A lock that says no leaves the name as it was and nobody is told.
bool playlist_manager_impl::playlist_rename(std::size_t playlist, const char* name, std::size_t name_length) {
    if (refused() || !valid_playlist(playlist)) return false;
    const std::string text = bounded_name(name, name_length);
    if (const auto& lock = m_playlists[playlist]->lock;
        lock.is_valid() && !lock->query_playlist_rename(text.c_str(), text.size()))
        return false;
    m_playlists[playlist]->name = text;
    m_store->on_renamed(playlist, text);
    const bool saved = m_in_callback;
    m_in_callback = true;
    notify_all(playlist_flag_playlist_renamed,
               [&](playlist_callback& c) { c.on_playlist_renamed(playlist, text.c_str(), text.size()); });
    if (playlist == m_callback_active)
        notify_active(active_playlist_flag_playlist_renamed,
                      [&](active_playlist_callback& c) { c.on_playlist_renamed(text.c_str(), text.size()); });
    m_in_callback = saved;
    return true;
}

// Reads the name straight from the record, so showing a list of playlists does not load their
// items.
bool playlist_manager_impl::playlist_get_name(std::size_t playlist, zcl::string_base& out) {
    if (!valid_playlist(playlist)) return false;
    const std::string& name = m_playlists[playlist]->name;
    out.set_bounded(name.c_str(), name.size());
    return true;
}

// ---- items

std::size_t playlist_manager_impl::playlist_get_item_count(std::size_t playlist) {
    return valid_playlist(playlist) ? access(playlist).items.size() : 0;
}

// Visits the masked items in ascending order until the callback returns false. Stepping through
// next_in_mask keeps a sparse mask cheap in a long playlist.
void playlist_manager_impl::playlist_enum_items(std::size_t playlist, playlist_enum_callback& callback,
                                                const zcl::bit_array& mask) {
    if (!valid_playlist(playlist)) return;
    const record& r = access(playlist);
    for (std::size_t k = next_in_mask(mask, 0, r.items.size()); k < r.items.size();
         k = next_in_mask(mask, k + 1, r.items.size()))
        if (!callback.on_item(k, r.items[k], r.selection[k] != 0)) return;
}

std::size_t playlist_manager_impl::playlist_get_focus_item(std::size_t playlist) {
    return valid_playlist(playlist) ? access(playlist).focus : SIZE_MAX;
}

// Moves items and selection by the same permutation and lets focus, cursor, now-playing position
// and queue entries follow their items. With order {2,0,1}, the item at 2 comes to the front, and
// a focus on 2 becomes 0.
bool playlist_manager_impl::playlist_reorder_items(std::size_t playlist, const std::size_t* order,
                                                   std::size_t count) {
    if (refused() || !valid_playlist(playlist)) return false;
    record& r = access(playlist);
    if (count != r.items.size() || !is_permutation(order, count)) return false;
    if (r.lock.is_valid() && !r.lock->query_items_reorder(order, count)) return false;
    // Built in separate vectors because a later k may still need an old position that has been
    // filled already.
    std::vector<metadb_handle_ptr> items(count);
    std::vector<uint8_t> selection(count);
    for (std::size_t k = 0; k < count; ++k) {
        items[k] = r.items[order[k]];
        selection[k] = r.selection[order[k]];
    }
    r.items = std::move(items);
    r.selection = std::move(selection);
    const std::size_t old_focus = r.focus;
    r.focus = moved_to(r.focus, order, count);
    // A cursor at or past the end points at no item that could have moved, so it is left alone.
    if (r.cursor.index < count) r.cursor.index = moved_to(r.cursor.index, order, count);
    if (playlist == m_now_playing_playlist) m_now_playing_item = moved_to(m_now_playing_item, order, count);
    m_queue.items_reordered(playlist, order, count);
    notify_item(
        playlist, playlist_flag_items_reordered,
        [&](playlist_callback& c) { c.on_items_reordered(playlist, order, count); },
        [&](active_playlist_callback& c) { c.on_items_reordered(order, count); });
    // No focus change is sent, since the focus is still on the same item. Listeners are just asked
    // to show its new row.
    if (r.focus != old_focus) send_ensure_visible(playlist, r.focus);
    return true;
}

void playlist_manager_impl::send_ensure_visible(std::size_t playlist, std::size_t item) {
    notify_item(
        playlist, playlist_flag_item_ensure_visible,
        [&](playlist_callback& c) { c.on_item_ensure_visible(playlist, item); },
        [&](active_playlist_callback& c) { c.on_item_ensure_visible(item); });
}

// affected says which positions to set, state what to set them to; both count positions in the
// playlist. Positions outside affected keep their selection, and nothing is sent when no value
// really changes.
void playlist_manager_impl::playlist_set_selection(std::size_t playlist, const zcl::bit_array& affected,
                                                   const zcl::bit_array& state) {
    if (refused() || !valid_playlist(playlist)) return;
    record& r = access(playlist);
    const std::size_t size = r.items.size();
    std::vector<std::size_t> changed_positions;
    std::size_t affected_count = 0;
    for (std::size_t k = next_in_mask(affected, 0, size); k < size; k = next_in_mask(affected, k + 1, size)) {
        ++affected_count;
        const uint8_t wanted = state.get(k) ? 1 : 0;
        if (r.selection[k] == wanted) continue;
        r.selection[k] = wanted;
        changed_positions.push_back(k);
    }
    if (changed_positions.empty()) return;
    // The listeners hear of the affected positions when every one changed,
    // else of the changed ones alone.
    zcl::bit_array_bytes changed;
    // If positions 1, 2 and 3 are affected and 2 already has the wanted value, this builds a mask
    // of 1 and 3. The extra mask is allocated just in such a case.
    if (changed_positions.size() != affected_count) {
        changed.resize(size);
        for (const std::size_t k : changed_positions)
            changed.set(k, true);
    }
    const zcl::bit_array& mask = changed_positions.size() == affected_count ? affected : changed;
    notify_item(
        playlist, playlist_flag_items_selection_change,
        [&](playlist_callback& c) { c.on_items_selection_change(playlist, mask, state); },
        [&](active_playlist_callback& c) { c.on_items_selection_change(mask, state); });
}

// SIZE_MAX clears the focus; other positions past the end are ignored. Setting the focus where it
// already is sends no focus change but still asks listeners to bring the item into view.
void playlist_manager_impl::playlist_set_focus_item(std::size_t playlist, std::size_t item) {
    if (refused() || !valid_playlist(playlist)) return;
    record& r = access(playlist);
    if (item != SIZE_MAX && item >= r.items.size()) return;
    if (item != r.focus) {
        const std::size_t old = r.focus;
        r.focus = item;
        // Remembered for call_flow_control, where a focus moved since the last request can
        // redirect playback. set_playing_item clears it again when the move came from playback
        // itself.
        r.focus_moved = true;
        send_focus_change(playlist, old, item);
    }
    if (item != SIZE_MAX) send_ensure_visible(playlist, item);
}

void playlist_manager_impl::playlist_ensure_visible(std::size_t playlist, std::size_t item) {
    if (refused() || !valid_playlist(playlist)) return;
    send_ensure_visible(playlist, item);
}

bool playlist_manager_impl::playlist_remove_items(std::size_t playlist, const zcl::bit_array& mask) {
    if (refused() || !valid_playlist(playlist)) return false;
    return remove_items(playlist, mask, false);
}

// Does the work behind playlist_remove_items. Listeners hear in this order: the focus leaves a
// doomed item, items are about to go, items are gone, the focus lands on its successor. The caller
// has to check the index and whether changes are refused.
bool playlist_manager_impl::remove_items(std::size_t playlist, const zcl::bit_array& mask, bool forced) {
    record& r = access(playlist);
    const std::size_t old_count = r.items.size();
    std::size_t removing = 0;
    for (std::size_t k = 0; k < old_count; ++k)
        if (mask.get(k)) ++removing;
    if (removing == 0) return true;
    // The lock is asked even for a forced removal and is told that it is forced, but its refusal
    // then has no effect.
    if (r.lock.is_valid() && !r.lock->query_items_remove(mask, forced) && !forced) return false;
    const std::size_t new_count = old_count - removing;

    const bool focus_removed = r.focus != SIZE_MAX && mask.get(r.focus);
    // Computed with the old positions still in place. The result counts in the shortened list, so
    // it is kept back until the items are gone.
    const std::size_t next_focus =
        focus_removed ? playlist_removal_remap(r.focus, mask, old_count) : SIZE_MAX;
    if (focus_removed) {
        // The record is changed before the event goes out, so a listener that asks for the focus
        // gets the same answer as the event gives.
        const std::size_t old = r.focus;
        r.focus = SIZE_MAX;
        r.focus_moved = true;
        send_focus_change(playlist, old, SIZE_MAX);
    }
    notify_item(
        playlist, playlist_flag_items_removing,
        [&](playlist_callback& c) { c.on_items_removing(playlist, mask, old_count, new_count); },
        [&](active_playlist_callback& c) { c.on_items_removing(mask, old_count, new_count); });

    if (new_count == 0) {
        // An emptied playlist has no place left for the cursor to wait at.
        r.cursor = {SIZE_MAX, false};
    } else if (r.cursor.index != SIZE_MAX) {
        const std::size_t i = r.cursor.index;
        const bool survives = i < old_count && !mask.get(i);
        // The cursor moves down by the number of removed items before it. If its own item goes, it
        // keeps the place but turns invalid: with the cursor on 4 and items 1 and 4 removed, it
        // becomes 3 and invalid, which is where the old item 5 now stands.
        r.cursor = {i - playlist_removed_before(i, mask, old_count), r.cursor.valid && survives};
    }
    if (r.focus != SIZE_MAX) r.focus -= playlist_removed_before(r.focus, mask, old_count);
    // This index may end up on a different track when the playing item itself was removed.
    // get_playing_item_location compares the handle as well, so such a position is not reported as
    // the playing one.
    if (playlist == m_now_playing_playlist)
        m_now_playing_item = playlist_removal_remap(m_now_playing_item, mask, old_count);

    std::vector<metadb_handle_ptr> items;
    std::vector<uint8_t> selection;
    items.reserve(new_count);
    selection.reserve(new_count);
    for (std::size_t k = 0; k < old_count; ++k)
        if (!mask.get(k)) {
            items.push_back(std::move(r.items[k]));
            selection.push_back(r.selection[k]);
        }
    r.items = std::move(items);
    r.selection = std::move(selection);
    // The queue adjusts its entries before the event below, so a listener that reads it finds
    // positions that match the new items.
    m_queue.items_removed(playlist, mask, old_count);

    notify_item(
        playlist, playlist_flag_items_removed,
        [&](playlist_callback& c) { c.on_items_removed(playlist, mask, old_count, new_count); },
        [&](active_playlist_callback& c) { c.on_items_removed(mask, old_count, new_count); });
    // The focus is now set in the new numbering, and reported as coming from none, because its
    // loss was already reported above.
    if (focus_removed && next_focus != SIZE_MAX) {
        r.focus = next_focus;
        r.focus_moved = true;
        send_focus_change(playlist, SIZE_MAX, next_focus);
    }
    return true;
}

std::size_t playlist_manager_impl::playlist_insert_items(std::size_t playlist, std::size_t base,
                                                         const metadb_handle_list_t& handles,
                                                         const zcl::bit_array& selection) {
    if (refused() || !valid_playlist(playlist)) return SIZE_MAX;
    return insert_items(playlist, base, handles, selection, true);
}

// Returns the position really used, which is the end of the playlist when base lies past it, or
// SIZE_MAX when the lock refuses. An empty list of handles succeeds without asking the lock or
// telling anyone. ask_lock lets an internal caller insert without the question.
std::size_t playlist_manager_impl::insert_items(std::size_t playlist, std::size_t base,
                                                const metadb_handle_list_t& handles,
                                                const zcl::bit_array& selection, bool ask_lock) {
    record& r = access(playlist);
    if (base > r.items.size()) base = r.items.size();
    const std::size_t n = handles.get_count();
    if (n == 0) return base;
    if (ask_lock && r.lock.is_valid() && !r.lock->query_items_add(base, handles, selection)) return SIZE_MAX;
    // An item at the insertion point is pushed back, so its focus goes along: with focus on 5,
    // inserting 3 items at 5 makes it 8.
    if (r.focus != SIZE_MAX && r.focus >= base) r.focus += n;
    // A valid cursor follows its item, so it also moves when it stands exactly at base. An invalid
    // one marks a place, not an item, and stays when items are inserted right there: at 3,
    // inserting 2 items at 3 moves a valid cursor to 5 and leaves an invalid one on the first new
    // item.
    if (r.cursor.index != SIZE_MAX &&
        ((r.cursor.valid && r.cursor.index >= base) || (!r.cursor.valid && r.cursor.index > base)))
        r.cursor.index += n;
    if (playlist == m_now_playing_playlist && m_now_playing_item != SIZE_MAX && m_now_playing_item >= base)
        m_now_playing_item += n;
    std::vector<metadb_handle_ptr> added;
    std::vector<uint8_t> added_selection;
    for (std::size_t k = 0; k < n; ++k) {
        added.push_back(handles[k]);
        // selection counts positions within handles, from 0, not positions in the playlist.
        added_selection.push_back(selection.get(k) ? 1 : 0);
    }
    r.items.insert(r.items.begin() + std::ptrdiff_t(base), added.begin(), added.end());
    r.selection.insert(r.selection.begin() + std::ptrdiff_t(base), added_selection.begin(),
                       added_selection.end());
    m_queue.items_inserted(playlist, base, n);
    notify_item(
        playlist, playlist_flag_items_added,
        [&](playlist_callback& c) { c.on_items_added(playlist, base, handles, selection); },
        [&](active_playlist_callback& c) { c.on_items_added(base, handles, selection); });
    return base;
}

// Swaps the track at one position; selection, focus and cursor stay, since the position does not
// change. Replacing a track by itself succeeds without asking the lock or sending an event.
bool playlist_manager_impl::playlist_replace_item(std::size_t playlist, std::size_t item,
                                                  const metadb_handle_ptr& handle) {
    if (refused() || !valid_playlist(playlist)) return false;
    record& r = access(playlist);
    if (item >= r.items.size() || handle.is_empty()) return false;
    if (r.items[item] == handle) return true;
    if (r.lock.is_valid() && !r.lock->query_item_replace(item, r.items[item], handle)) return false;
    zcl::list_t<playlist_item_replacement> data;
    // Taken before the assignment below, as the listeners are given the old handle next to the new
    // one.
    data.add_item({item, r.items[item], handle});
    r.items[item] = handle;
    const zcl::bit_array_one mask(item);
    notify_item(
        playlist, playlist_flag_items_replaced,
        [&](playlist_callback& c) { c.on_items_replaced(playlist, mask, data); },
        [&](active_playlist_callback& c) { c.on_items_replaced(mask, data); });
    return true;
}

bool playlist_manager_impl::playlist_sort_by_format(std::size_t playlist, const char* pattern,
                                                    bool selection_only) {
    if (refused() || !valid_playlist(playlist)) return false;
    // Sorting by a title-formatting pattern needs the item formatting, which
    // comes later; only the shuffle (no pattern) is here.
    if (pattern) return false;
    record& r = access(playlist);
    // The positions that take part. The others map to themselves, so in a shuffle of the selection
    // the unselected items stay where they are.
    std::vector<std::size_t> picked;
    for (std::size_t k = 0; k < r.items.size(); ++k)
        if (!selection_only || r.selection[k]) picked.push_back(k);
    std::vector<std::size_t> order(picked.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    // Fisher-Yates: every order of the items is equally likely.
    for (std::size_t k = 0; k + 1 < order.size(); ++k)
        std::swap(order[k], order[k + draw_index(m_shuffle_random, order.size() - k)]);
    std::vector<std::size_t> full(r.items.size());
    for (std::size_t k = 0; k < full.size(); ++k)
        full[k] = k;
    // Turns the shuffled list of picks into an order for the whole playlist. With picks {1,4,6}
    // and order {2,0,1}, position 1 receives item 6, position 4 item 1 and position 6 item 4.
    for (std::size_t k = 0; k < picked.size(); ++k)
        full[picked[k]] = picked[order[k]];
    // The regular reorder asks the lock, moves focus and cursor along and informs the listeners.
    return playlist_reorder_items(playlist, full.data(), full.size());
}

// The stored position counts only if the playing track is still found there, since the items may
// have changed in the meantime. Either output may be null, and both are left untouched on false.
bool playlist_manager_impl::get_playing_item_location(std::size_t* playlist, std::size_t* item) {
    if (m_now_playing.is_empty() || !valid_playlist(m_now_playing_playlist)) return false;
    const record& r = access(m_now_playing_playlist);
    if (m_now_playing_item >= r.items.size() || r.items[m_now_playing_item] != m_now_playing) return false;
    if (playlist) *playlist = m_now_playing_playlist;
    if (item) *item = m_now_playing_item;
    return true;
}

// Without a script of the caller's, the stored default display format is
// used (and handed back through script); without that either, the text says
// so.
void playlist_manager_impl::playlist_item_format_title(std::size_t playlist, std::size_t item,
                                                       zcl::string_base& out,
                                                       service_ptr_t<titleformat_object>& script,
                                                       titleformat_hook* hook,
                                                       titleformat_output_filter* filter, uint32_t level) {
    if (!valid_playlist(playlist) || item >= access(playlist).items.size()) {
        out.set_bounded("NEIN");
        return;
    }
    if (script.is_empty() && !titleformat_config_get_compiled(titleformat_patterns::playlist, script)) {
        out.set_bounded("NJET");
        return;
    }
    const record& r = access(playlist);
    // The local handle is what the fields and the final formatting work with.
    const metadb_handle_ptr handle = r.items[item];
    service_impl_single_t<playlist_fields> entry_fields(*this, handle, r.items.size(), level);
    playlist_fields_hook fields(&entry_fields, playlist, item);
    titleformat_chain_hook chain;
    // The caller's hook is added before the playlist's own fields, so the order in the chain is
    // part of what this method promises.
    chain.add(hook);
    chain.add(&fields);
    // For the row that is playing, the playback service is tried first. If it is missing or
    // declines, the text comes from the track itself below, with the same chain and script.
    if (level > 0 && m_now_playing_playlist == playlist && m_now_playing_item == item &&
        m_now_playing == handle) {
        if (service_ptr_t<playback_control> playback;
            std_api_try_get(playback) &&
            playback->playback_format_title(&chain, out, script, filter, static_cast<int>(level)))
            return;
    }
    handle->format_title(&chain, out, script.get_ptr(), filter);
}

// ---- playback orders

std::size_t playlist_manager_impl::playback_order_get_count() {
    return playback_order_table::count;
}

const char* playlist_manager_impl::playback_order_get_name(std::size_t index) {
    return playback_order_table::name(index);
}

GUID playlist_manager_impl::playback_order_get_guid(std::size_t index) {
    return playback_order_table::guid(index);
}

// Returns the table index of the current order. The stored choice is read once, while the cache
// still has its initial value, and the table's default order takes its place when no store or no
// entry exists. get_next_item also calls this just to have m_order_cache filled.
std::size_t playlist_manager_impl::active_order() {
    if (m_order_cache == GUID{}) {
        const GUID fallback = playback_order_table::guid(playback_order_table::default_order);
        tlyn::configStore::ptr store = find_store();
        m_order_cache =
            store.is_valid() ? tlyn::getConfigGUID(*store, key_playback_order, fallback) : fallback;
    }
    return playback_order_table::find(m_order_cache);
}

std::size_t playlist_manager_impl::playback_order_get_active() {
    return active_order();
}

// The choice takes effect through the cache at once and is saved if there is a store, so it holds
// for this run even without one. Afterwards the active playlist is activated anew, because a
// shuffle chosen now has prepared nothing for it yet.
void playlist_manager_impl::playback_order_set_active(std::size_t index) {
    if (!core_api::assert_main_thread() || index >= playback_order_table::count) return;
    m_order_cache = playback_order_table::guid(index);
    if (tlyn::configStore::ptr store = find_store(); store.is_valid())
        store->setConfigString(key_playback_order,
                               ("{" + std::string(zcl::guid_to_text(m_order_cache).c_str()) + "}").c_str());
    notify_all(playlist_flag_playback_order_changed,
               [&](playlist_callback& c) { c.on_playback_order_changed(index); });
    notify_active(active_playlist_flag_playback_order_changed,
                  [&](active_playlist_callback& c) { c.on_playback_order_changed(index); });
    refresh_callback_active();
    order_playlist_activated(get_active_playlist());
}

// Only the shuffles prepare a sequence per playlist; the plain orders walk
// the cursor and keep no state.
void playlist_manager_impl::order_playlist_activated(std::size_t playlist) {
    shuffle_mode mode;
    if (shuffle_table::mode_of(active_order(), mode) && valid_playlist(playlist))
        m_shuffle.on_playlist_activated(playlist, mode, access(playlist).items);
}

// Tells a shuffle that playback was sent to an item by choice and not by its own sequence. The
// second parameter has no name because the item is not passed on.
void playlist_manager_impl::order_item_chosen(std::size_t playlist, std::size_t) {
    shuffle_mode mode;
    if (shuffle_table::mode_of(active_order(), mode) && valid_playlist(playlist))
        m_shuffle.on_item_chosen(playlist, mode, access(playlist).items);
}

void playlist_manager_impl::on_init() {
    order_playlist_activated(get_active_playlist());
}

// ---- the queue

void playlist_manager_impl::queue_notify(uint32_t reason) {
    service_enum_t<playback_queue_callback> e;
    service_ptr_t<playback_queue_callback> s;
    while (e.next(s))
        s->on_queue_changed(reason);
}

// Groups the rows by playlist so that each playlist gets one event: entries at 0/3, 0/7 and 2/1
// give two events, the first with rows 3 and 7. Entries without a playlist, or whose position now
// holds another track, have no row to redraw and are dropped.
void playlist_manager_impl::queue_redraw(const std::vector<playlist_queue_entry>& entries) {
    std::map<std::size_t, std::vector<std::size_t>> rows;
    for (const playlist_queue_entry& e : entries) {
        if (!valid_playlist(e.playlist)) continue;
        const record& r = access(e.playlist);
        if (e.item < r.items.size() && r.items[e.item] == e.handle) rows[e.playlist].push_back(e.item);
    }
    for (const auto& [index, items] : rows) {
        const std::size_t playlist = index; // clang 14 cannot capture a structured binding
        zcl::bit_array_bytes mask(access(playlist).items.size());
        for (std::size_t item : items)
            mask.set(item, true);
        notify_item(
            playlist, playlist_flag_items_modified_fromplayback,
            [&](playlist_callback& c) {
                c.on_items_modified_fromplayback(playlist, mask, fromplayback_playing);
            },
            [&](active_playlist_callback& c) {
                c.on_items_modified_fromplayback(mask, fromplayback_playing);
            });
    }
}

// The queue hands back the entries whose rows need redrawing. Nothing is sent when nothing was
// added. Queue listeners are told before the playlist rows are redrawn.
void playlist_manager_impl::queue_add(const std::vector<playlist_queue_entry>& entries) {
    bool added = false;
    const std::vector<playlist_queue_entry> redraw = m_queue.add(entries, added);
    if (!added) return;
    queue_notify(playback_queue::reason_added);
    queue_redraw(redraw);
}

void playlist_manager_impl::queue_remove_by_mask(const zcl::bit_array& mask) {
    if (refused()) return;
    bool removed = false;
    const std::vector<playlist_queue_entry> redraw = m_queue.remove_by_mask(mask, removed);
    if (!removed) return;
    queue_notify(playback_queue::reason_removed);
    queue_redraw(redraw);
}

// Queues the track together with its place, so that the row can be marked and playback can go on
// from there later.
void playlist_manager_impl::queue_add_playlist_item(std::size_t playlist, std::size_t item) {
    if (refused() || !valid_playlist(playlist)) return;
    const record& r = access(playlist);
    if (item >= r.items.size()) return;
    queue_add({{r.items[item], playlist, item}});
}

// SIZE_MAX for playlist and item marks an entry that is tied to no row.
void playlist_manager_impl::queue_add_handle(const metadb_handle_ptr& handle) {
    if (refused() || handle.is_empty()) return;
    queue_add({{handle, SIZE_MAX, SIZE_MAX}});
}

std::size_t playlist_manager_impl::queue_count() {
    return m_queue.count();
}

void playlist_manager_impl::queue_get_items(zcl::list_base_t<playlist_queue_entry>& out) {
    if (refused()) return;
    // Keeping an empty range clears the caller's list, so the result holds the queue alone. While
    // changes are refused, the list comes back as it was passed in.
    out.keep_mask(zcl::bit_array_range(0, 0));
    zcl::list_t<playlist_queue_entry> all;
    for (const playlist_queue_entry& e : m_queue.items())
        all.add_item(e);
    out.insert_items(all, 0);
}

std::size_t playlist_manager_impl::queue_find(const playlist_queue_entry& entry) {
    return m_queue.find(entry);
}

// ---- flow control

std::size_t playlist_manager_impl::playlist_get_cursor(std::size_t playlist) {
    if (!valid_playlist(playlist)) return SIZE_MAX;
    const playlist_cursor& c = access(playlist).cursor;
    return c.valid ? c.index : SIZE_MAX;
}

// A position past the end, SIZE_MAX included, resets the cursor.
void playlist_manager_impl::playlist_set_cursor(std::size_t playlist, std::size_t item) {
    if (refused() || !valid_playlist(playlist)) return;
    record& r = access(playlist);
    r.cursor = item < r.items.size() ? playlist_cursor{item, true} : playlist_cursor{SIZE_MAX, false};
}

// Moves the cursor of the playing playlist by the active order or shuffle. If peeked holds a value
// on entry, the call is a look-ahead: the new cursor goes into peeked and the record keeps its
// own. The result is false when the order is unknown or has no further item.
bool playlist_manager_impl::call_flow_control(int direction, bool user, bool random,
                                              std::optional<playlist_cursor>& peeked) {
    const bool peek = peeked.has_value();
    const std::size_t order = active_order();
    if (order == SIZE_MAX) return false;
    // True here does not mean that an item was found. get_next_item tests the playing playlist
    // again and turns this case into false.
    if (!valid_playlist(m_playing)) return true;
    record& r = access(m_playing);
    const bool follow = r.focus_moved && setting(guid_playback_follows_cursor);
    // A moved focus is used up by one real request. A look-ahead leaves it standing, so the
    // request after it is led by the same focus.
    if (!peek) r.focus_moved = false;
    // The orders work on a copy, which is then stored in one of two places below.
    playlist_cursor cursor = r.cursor;
    const playback_order_view view{r.items.size(), r.focus};
    shuffle_mode mode;
    bool ok;
    if (shuffle_table::mode_of(order, mode))
        ok = random ? m_shuffle.get_random(m_playing, mode, r.items, cursor)
                    : m_shuffle.get_next(m_playing, mode, r.items, r.focus, cursor, direction, follow);
    else
        ok = random ? playback_order_table::get_random(order, view, cursor, m_order_random)
                    : playback_order_table::get_next(order, view, cursor, direction, follow, user,
                                                     m_order_random);
    // A look-ahead answers from where the cursor would go and leaves it, so
    // the request that follows gets the same item rather than the one after.
    if (peek) {
        peeked = cursor;
    } else {
        r.cursor = cursor;
    }
    return ok;
}

// Answers which track comes next. For command_cursor the cursor is read as it stands; for other
// commands the settings, the queue and then the playback order get their say. On true, handle is
// set, while playlist and item may be SIZE_MAX for a queued track without a row. order is filled
// in even when the answer is false.
bool playlist_manager_impl::get_next_item(metadb_handle_ptr& handle, int command, std::size_t& playlist,
                                          std::size_t& item, bool peek, GUID& order) {
    active_order();
    order = m_order_cache;
    std::optional<playlist_cursor> peeked;
    if (command != command_cursor) {
        if (command == command_default && !peek && setting(guid_stop_after_current)) return false;
        // Playback moves to the active playlist when it follows the cursor or when its own
        // playlist is gone. If there is no active one either, m_playing stays as it is and the
        // test near the end returns false.
        if (setting(guid_playback_follows_cursor) || !valid_playlist(m_playing))
            if (valid_playlist(get_active_playlist())) m_playing = m_active;

        // Going back, playing a chosen track and jumping at random pass the queue by, and its
        // entries wait for a later request.
        const bool queue_first =
            command != command_previous && command != command_settrack && command != command_random;
        if (queue_first)
            if (const std::optional<playlist_queue_entry> e = m_queue.take_next(peek)) {
                handle = e->handle;
                // Assume no position first. The entry's place is used only if its track is still
                // there; otherwise the queued track plays all the same, without a row.
                playlist = item = SIZE_MAX;
                if (valid_playlist(e->playlist)) {
                    record& r = access(e->playlist);
                    if (e->item < r.items.size() && r.items[e->item] == e->handle) {
                        playlist = e->playlist;
                        item = e->item;
                        if (!peek) {
                            // Playback continues from the queued row once the queue is empty, in
                            // the playlist that the row belongs to. A look-ahead must not cause
                            // that move.
                            r.cursor = {item, true};
                            m_playing = playlist;
                        }
                    }
                }
                return true;
            }

        if (command == command_settrack) {
            m_playing = get_active_playlist();
            if (valid_playlist(m_playing)) {
                record& r = access(m_playing);
                // The chosen track is the focused one of the active playlist. Without a focus the
                // cursor turns invalid, and the check at the end answers false.
                r.cursor =
                    r.focus != SIZE_MAX ? playlist_cursor{r.focus, true} : playlist_cursor{SIZE_MAX, false};
                order_item_chosen(m_playing, r.focus);
            }
        } else {
            // Direction 0 starts playing, 1 goes forward and -1 back. user is false for commands
            // not listed here, such as command_default, so an order can tell a request by the user
            // from the normal end of a track. For command_random the direction is not used.
            int direction = 1;
            bool user = true;
            switch (command) {
            case command_play:
                direction = 0;
                break;
            case command_next:
                break;
            case command_previous:
                direction = -1;
                break;
            case command_random:
                break;
            default:
                user = false;
                break;
            }
            // Giving peeked a value is what makes call_flow_control treat this as a look-ahead.
            if (peek) peeked.emplace();
            if (!call_flow_control(direction, user, command == command_random, peeked)) return false;
        }
    }
    if (!valid_playlist(m_playing)) return false;
    const record& r = access(m_playing);
    // After a look-ahead the answer lies in peeked, since the record's cursor was not moved.
    const playlist_cursor cursor = peeked ? *peeked : r.cursor;
    if (!cursor.valid || cursor.index >= r.items.size()) return false;
    playlist = m_playing;
    item = cursor.index;
    handle = r.items[item];
    return true;
}

// Records the track that has started and finds its row. A given position that still holds the
// track is used as it is; if it does not, the playlist is searched and the track accepted just
// when it occurs once. With two matches there is no telling which one plays, so no row is
// recorded.
void playlist_manager_impl::set_playing_item(const metadb_handle_ptr& handle, std::size_t playlist,
                                             std::size_t item, bool set_focus, bool select) {
    if (refused()) return;
    const std::size_t old_playlist = m_now_playing_playlist, old_item = m_now_playing_item;
    std::size_t new_playlist = SIZE_MAX, new_item = SIZE_MAX;
    if (valid_playlist(playlist)) {
        record& r = access(playlist);
        if (item < r.items.size() && r.items[item] == handle) {
            if (set_focus) {
                playlist_set_focus_item(playlist, item);
                // Setting the focus marked it as moved. That mark is taken back, or
                // call_flow_control would take playback's own move for a wish to play from there.
                r.focus_moved = false;
                // All positions are affected but one is wanted, so the playing item becomes the
                // whole selection.
                if (select) playlist_set_selection(playlist, zcl::bit_array_true(), zcl::bit_array_one(item));
            }
            new_playlist = playlist;
            new_item = item;
        } else {
            std::size_t found = SIZE_MAX, matches = 0;
            for (std::size_t k = 0; k < r.items.size(); ++k)
                if (r.items[k] == handle) {
                    found = k;
                    ++matches;
                }
            if (matches == 1) {
                new_playlist = playlist;
                new_item = found;
            }
        }
    }
    // The new state is complete before the first event, so a listener that asks for the playing
    // item while redrawing the old row learns of the new one.
    m_now_playing = handle;
    m_now_playing_playlist = new_playlist;
    m_now_playing_item = new_item;
    // The old row is redrawn when playback has left it. If the position is the same, the event for
    // the new row covers it.
    if ((old_playlist != new_playlist || old_item != new_item) && valid_playlist(old_playlist))
        send_modified_fromplayback(old_playlist, old_item, fromplayback_playing);
    if (valid_playlist(new_playlist))
        send_modified_fromplayback(new_playlist, new_item, fromplayback_playing);

    bool head_left = false;
    // The queue is given the playlist and item as passed in, not the row found by the search
    // above.
    const std::vector<playlist_queue_entry> redraw =
        m_queue.on_item_started({handle, playlist, item}, head_left);
    if (head_left) queue_notify(playback_queue::reason_started);
    queue_redraw(redraw);
}

// Forgets the playing track and has its row redrawn. The location must be read first, because
// get_playing_item_location needs the handle that is released next. Unless reason is 1, the cursor
// is left on the track that was playing, so playback can resume from there.
void playlist_manager_impl::notify_playback_stop(uint32_t reason) {
    std::size_t playlist = SIZE_MAX, item = SIZE_MAX;
    if (reason != 1 && get_playing_item_location(&playlist, &item)) access(playlist).cursor = {item, true};
    m_now_playing.release();
    const std::size_t old_playlist = m_now_playing_playlist, old_item = m_now_playing_item;
    // Cleared before the event goes out, so that the row is drawn as not playing. The old position
    // is kept in locals for that event.
    m_now_playing_playlist = m_now_playing_item = SIZE_MAX;
    if (valid_playlist(old_playlist) && old_item != SIZE_MAX)
        send_modified_fromplayback(old_playlist, old_item, fromplayback_playing);
    m_queue.reset_read_position();
}

// Sends a progress event for the playing row. Dynamic information and the passing of time use the
// same path. If the row can't be confirmed, nothing is sent.
void playlist_manager_impl::notify_playback_seek() {
    std::size_t playlist, item;
    if (get_playing_item_location(&playlist, &item))
        send_modified_fromplayback(playlist, item, fromplayback_progress);
}

void playlist_manager_impl::notify_playback_pause() {
    std::size_t playlist, item;
    if (get_playing_item_location(&playlist, &item))
        send_modified_fromplayback(playlist, item, fromplayback_playing);
}

void playlist_manager_impl::notify_playback_dynamic_info() {
    notify_playback_seek();
}

void playlist_manager_impl::notify_playback_dynamic_info_track() {
    std::size_t playlist, item;
    if (get_playing_item_location(&playlist, &item))
        send_modified_fromplayback(playlist, item, fromplayback_track_info);
}

void playlist_manager_impl::notify_playback_time() {
    notify_playback_seek();
}

// ---- the queue's commands

const GUID playlist_manager_impl::caller_active_playlist_selection = {
    0x47502BA1, 0x816D, 0x4A3E, {0xAD, 0xE5, 0xA7, 0xA9, 0x86, 0x0A, 0x67, 0xDB}};

// Leaves out untouched when the queue has no text for the entry.
bool playlist_manager_impl::queue_positions_text(const playlist_queue_entry& entry, zcl::string_base& out) {
    std::string text;
    if (!m_queue.positions_text(entry, text)) return false;
    out.set_bounded(text.c_str(), text.size());
    return true;
}

// For the active playlist's selection, handles is ignored and each selected row must itself be
// queued: with rows 2 and 5 selected and just 2 queued, the answer is false. For other callers the
// track counts, whatever row it was queued from. An empty selection gives false, an empty list of
// handles true.
bool playlist_manager_impl::queue_is_all_queued(const metadb_handle_list_t& handles, const GUID& caller) {
    const std::vector<playlist_queue_entry> queued = m_queue.items();
    if (caller == caller_active_playlist_selection) {
        const std::size_t active = get_active_playlist();
        if (!valid_playlist(active)) return false;
        const record& r = access(active);
        std::vector<bool> rows(r.items.size(), false);
        for (const playlist_queue_entry& e : queued)
            if (e.playlist == active && e.item < r.items.size() && r.items[e.item] == e.handle)
                rows[e.item] = true;
        bool any = false;
        for (std::size_t k = 0; k < r.items.size(); ++k) {
            if (!r.selection[k]) continue;
            if (!rows[k]) return false;
            any = true;
        }
        return any;
    }
    std::vector<const metadb_handle*> set;
    for (const playlist_queue_entry& e : queued)
        set.push_back(e.handle.get_ptr());
    // Sorted by address for the binary search, so that a long list does not walk the queue for
    // each handle.
    std::sort(set.begin(), set.end());
    for (std::size_t k = 0; k < handles.get_count(); ++k)
        if (!std::binary_search(set.begin(), set.end(), handles[k].get_ptr())) return false;
    return true;
}

// Queues the selected rows of the active playlist with their positions, or, for other callers, the
// given handles, each paired with a row of the active playlist where one can be found.
void playlist_manager_impl::queue_add_tracks(const metadb_handle_list_t& handles, const GUID& caller) {
    if (refused()) return;
    const std::size_t active = get_active_playlist();
    std::vector<playlist_queue_entry> entries;
    if (caller == caller_active_playlist_selection) {
        if (!valid_playlist(active)) return;
        const record& r = access(active);
        for (std::size_t k = 0; k < r.items.size() && entries.size() < playback_queue::capacity; ++k)
            if (r.selection[k]) entries.push_back({r.items[k], active, k});
        queue_add(entries);
        return;
    }
    // Handles beyond the free space are cut off here, so no rows are looked up for them. The min
    // keeps the subtraction from going below zero.
    const std::size_t room = playback_queue::capacity - std::min(m_queue.count(), playback_queue::capacity);
    const std::size_t n = std::min(handles.get_count(), room);
    if (n == 0) return;
    // Each queued track takes a row of the active playlist that holds it when
    // there is one: selected rows first, then any.
    std::map<const metadb_handle*, std::size_t> wanted;
    // Counts how often each track is asked for, so that a track given twice can take two different
    // rows.
    for (std::size_t k = 0; k < n; ++k)
        ++wanted[handles[k].get_ptr()];
    std::map<const metadb_handle*, std::vector<std::size_t>> rows;
    if (valid_playlist(active)) {
        const record& r = access(active);
        for (std::size_t k = 0; k < r.items.size(); ++k) {
            if (!r.selection[k]) continue;
            const auto w = wanted.find(r.items[k].get_ptr());
            if (w != wanted.end() && rows[w->first].size() < w->second) rows[w->first].push_back(k);
        }
        bool some_without = false;
        for (const auto& [handle, count] : wanted) {
            std::vector<std::size_t>& found = rows[handle];
            if (found.empty())
                some_without = true;
            else
                found.resize(count, found.back());
        }
        if (some_without)
            for (std::size_t k = 0; k < r.items.size(); ++k) {
                if (r.selection[k]) continue;
                const auto w = wanted.find(r.items[k].get_ptr());
                if (w != wanted.end() && rows[w->first].size() < w->second) rows[w->first].push_back(k);
            }
    }
    // How many rows of each track are used up, so repeated handles take their rows one after the
    // other, in the order given.
    std::map<const metadb_handle*, std::size_t> taken;
    for (std::size_t k = 0; k < n; ++k) {
        const metadb_handle* h = handles[k].get_ptr();
        const std::vector<std::size_t>& found = rows[h];
        std::size_t& next = taken[h];
        if (next < found.size())
            entries.push_back({handles[k], active, found[next++]});
        else
            entries.push_back({handles[k], SIZE_MAX, SIZE_MAX});
    }
    queue_add(entries);
}

// For the active playlist's selection, only entries queued from a selected row go, and the same
// track queued from elsewhere stays. For other callers, each entry of the given tracks goes,
// whatever its playlist.
void playlist_manager_impl::queue_remove_tracks(const metadb_handle_list_t& handles, const GUID& caller) {
    if (refused()) return;
    bool removed = false;
    std::vector<playlist_queue_entry> redraw;
    if (caller == caller_active_playlist_selection) {
        const std::size_t active = get_active_playlist();
        if (!valid_playlist(active)) return;
        const record& r = access(active);
        redraw = m_queue.remove_if(
            [&](std::size_t, const playlist_queue_entry& e) {
                return e.playlist == active && e.item < r.items.size() && r.selection[e.item] &&
                       r.items[e.item] == e.handle;
            },
            removed);
    } else {
        std::vector<const metadb_handle*> set;
        for (std::size_t k = 0; k < handles.get_count(); ++k)
            set.push_back(handles[k].get_ptr());
        std::sort(set.begin(), set.end());
        redraw = m_queue.remove_if(
            [&](std::size_t, const playlist_queue_entry& e) {
                return std::binary_search(set.begin(), set.end(), e.handle.get_ptr());
            },
            removed);
    }
    // If nothing matched, neither the queue listeners nor the playlist rows are disturbed.
    if (!removed) return;
    queue_notify(playback_queue::reason_removed);
    queue_redraw(redraw);
}
