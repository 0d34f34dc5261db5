// The playlist manager's properties, runtime objects and the store's
// identifiers of its playlists.
#include <vector>

#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/exceptions.h"
#include "player/playlists/playlist_hooks.h"
#include "player/playlists/playlist_manager_impl.h"
#include "player/playlists/playlist_record.h"
#include "sdk/filesystem/file.h"

using namespace playlist_internal;

namespace {
// Turns an optional stream argument into a reference, throwing exception_invalid_params when it is
// null. The property setter and getter call it only when there are bytes to move, so a null stream
// is accepted for an empty property.
template <typename S> S& stream_for(S* stream) {
    if (!stream) throw zcl::exception_invalid_params();
    return *stream;
}
} // namespace

// Stores one property under the key, replacing an earlier value, first in the record and then in
// the store. An index out of range is ignored without an error.
void playlist_manager_impl::playlist_set_property(std::size_t playlist, const GUID& key,
                                                  tamberlyne_io::stream_reader* stream, std::size_t size,
                                                  tamberlyne_io::abort_callback& abort) {
    if (!valid_playlist(playlist)) return;
    record& r = access_properties(playlist);
    // Read in full before touching the entry: a stream that fails half-way
    // leaves the property, and the store, as they were.
    std::vector<uint8_t> data(size);
    // With size 0 the stream is never looked at. The property is still created, with no data, and
    // from then on counts as present.
    if (size > 0) stream_for(stream).read_object(data.data(), size, abort);
    // The map takes a copy, because the same bytes are handed to the store on the next line.
    r.properties[key] = data;
    m_store->property_changed(playlist, key, data);
}

// False means there is no such playlist or key. True with nothing written means the property
// exists but is empty, so a caller must not take an empty output for a missing property.
bool playlist_manager_impl::playlist_get_property(std::size_t playlist, const GUID& key,
                                                  tamberlyne_io::stream_writer* stream,
                                                  tamberlyne_io::abort_callback& abort) {
    if (!valid_playlist(playlist)) return false;
    const record& r = access_properties(playlist);
    const auto found = r.properties.find(key);
    if (found == r.properties.end()) return false;
    if (!found->second.empty()) stream_for(stream).write(found->second.data(), found->second.size(), abort);
    return true;
}

bool playlist_manager_impl::playlist_have_property(std::size_t playlist, const GUID& key) {
    return valid_playlist(playlist) && access_properties(playlist).properties.count(key) != 0;
}

bool playlist_manager_impl::playlist_remove_property(std::size_t playlist, const GUID& key) {
    // The order of the two tests matters: the index is checked before the record is reached. A key
    // that was not there ends here too, so the store hears only of entries that really went.
    if (!valid_playlist(playlist) || access_properties(playlist).properties.erase(key) == 0) return false;
    m_store->property_removed(playlist, key);
    return true;
}

// Runtime objects live in the record alone: unlike a property change, this makes no call to the
// store. An object already held under the key is replaced.
void playlist_manager_impl::playlist_set_runtime_object(std::size_t playlist, const GUID& key,
                                                        service_ptr object) {
    if (valid_playlist(playlist)) m_playlists[playlist]->runtime_objects[key] = std::move(object);
}

// Leaves out untouched when it returns false.
bool playlist_manager_impl::playlist_get_runtime_object(std::size_t playlist, const GUID& key,
                                                        service_ptr& out) {
    if (!valid_playlist(playlist)) return false;
    const playlist_runtime_object_map& objects = m_playlists[playlist]->runtime_objects;
    const auto found = objects.find(key);
    if (found == objects.end()) return false;
    out = found->second;
    return true;
}

bool playlist_manager_impl::playlist_have_runtime_object(std::size_t playlist, const GUID& key) {
    return valid_playlist(playlist) && m_playlists[playlist]->runtime_objects.count(key) != 0;
}

bool playlist_manager_impl::playlist_remove_runtime_object(std::size_t playlist, const GUID& key) {
    return valid_playlist(playlist) && m_playlists[playlist]->runtime_objects.erase(key) != 0;
}

void playlist_manager_impl::playlist_save_properties(std::size_t playlist, tamberlyne_io::stream_writer* stream,
                                                     tamberlyne_io::abort_callback& abort) {
    // The null check comes before the index check, so a null stream throws
    // exception_invalid_params even when the playlist index is out of range as well.
    playlist_store_properties(playlist, stream_for(stream), abort);
}

void playlist_manager_impl::playlist_store_properties(std::size_t playlist, tamberlyne_io::stream_writer& stream,
                                                      tamberlyne_io::abort_callback& abort) {
    // Here a bad index is a programming error and ends in a bug check, where the single-property
    // calls just return.
    if (!valid_playlist(playlist))
        tlyn_bug_check(TLYN_BugCheck_message("playlist_manager_impl::playlist_store_properties"));
    playlist_write_property_block(access_properties(playlist).properties, stream, abort);
}

void playlist_manager_impl::playlist_load_properties(std::size_t playlist, tamberlyne_io::stream_reader& stream,
                                                     tamberlyne_io::abort_callback& abort) {
    if (!valid_playlist(playlist))
        tlyn_bug_check(TLYN_BugCheck_message("playlist_manager_impl::playlist_load_properties"));
    // The block replaces the whole set and is not merged into it: keys missing from the block are
    // gone afterwards. If reading throws, the assignment never happens and the old set stays.
    access_properties(playlist).properties = playlist_read_property_block(stream, abort);
}

// Makes a playlist with its properties and items in one call and returns its index, or SIZE_MAX
// when it could not be created. The properties stream is optional; null gives a playlist without
// properties.
std::size_t playlist_manager_impl::create_playlist_ex(const char* name, std::size_t name_length, std::size_t index,
                                                      const metadb_handle_list_t& handles,
                                                      tamberlyne_io::stream_reader* properties,
                                                      tamberlyne_io::abort_callback& abort) {
    // Read before anything is made: a damaged block gives no properties.
    playlist_property_map read;
    if (properties) read = playlist_read_property_block(*properties, abort);
    const std::size_t created = create_with_properties(name, name_length, index, std::move(read));
    // Nothing below may run without a playlist. From here on the code uses the returned index, not
    // the requested one.
    if (created == SIZE_MAX) return SIZE_MAX;
    if (handles.get_count() > 0) playlist_insert_items(created, 0, handles, zcl::bit_array_range(0, 0));
    // Comes last, when the new playlist already has its properties and its items.
    autoplaylist_restore_from_property(created);
    return created;
}

// An index out of range gives the all-zero GUID, so callers can test for that.
GUID playlist_manager_impl::playlist_get_guid(std::size_t playlist) {
    return valid_playlist(playlist) ? m_store->guid(playlist) : GUID{};
}

std::size_t playlist_manager_impl::find_playlist_by_guid(const GUID& guid) {
    // Called for its side effect; the count is dropped. Without it a search made before anything
    // else had touched the manager would ask the store too early.
    get_playlist_count(); // the lazy start
    // The store's position is returned as the manager's index, which holds only while both list
    // the same playlists in the same order.
    return m_store->find(guid);
}
