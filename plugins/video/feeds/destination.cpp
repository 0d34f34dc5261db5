// Placing a feed job's entries into their destination playlist.
#include "plugins/video/feeds/destination.h"

#include <unicode/utf8.h>

#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/stringLite.h"
#include "platform/system/icu_library.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/feeds/playlist_ids.h"
#include "sdk/playlist/playlist.h"
#include "sdk/playlist/playlist_helpers.h"

namespace zu::feed {
namespace {

using util::log::Logger;
using util::log::Severity;

// Both sides of a name comparison go through here, so they are compared as code points, not bytes.
// Each code point folds to exactly one other, so lengths in code points never change and "ß" does
// not match "ss".
std::u32string Folded(const std::string& text) {
    const platform::icu_common_api* icu = platform::icu_common();
    std::u32string out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        // U8_NEXT moves i past the sequence it reads, which is why the loop header has no
        // increment. Ill-formed UTF-8 comes back negative and becomes U+FFFD, so a damaged name
        // still yields a comparable string.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) c = 0xFFFD;
        if (icu)
            c = icu->u_foldCase(c, U_FOLD_CASE_DEFAULT);
        else if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

// Scans in playlist order, so of several playlists with equal folded names the one with the lowest
// index wins. SIZE_MAX means none matched.
std::size_t FindByName(playlist_manager& manager, const std::string& name) {
    const std::u32string wanted = Folded(name);
    const std::size_t count = manager.get_playlist_count();
    for (std::size_t i = 0; i < count; ++i) {
        zcl::stringLite text;
        if (manager.playlist_get_name(i, text) && Folded(text.c_str()) == wanted) return i;
    }
    return SIZE_MAX;
}

std::size_t MakeNew(playlist_manager& manager, const std::string& title) {
    if (title.empty()) return playlist_helpers::make_with_default_name(manager);
    return manager.create_playlist(title.c_str(), title.size(), SIZE_MAX);
}

// An id takes precedence over the destination rule. The id path changes neither the mode nor the
// active playlist, while the rule path may do both, which is why request is not const.
std::optional<std::size_t> Resolve(playlist_manager& manager, Placement& request, const std::string& name,
                                   const std::string& title) {
    if (request.playlistId) {
        const auto index = FindPlaylistById(*request.playlistId);
        // An unknown id ends the job's placement instead of falling back to the rule, so entries
        // never land in a playlist that was not asked for.
        if (!index) Logger(Severity::warning) << "could not find destination playlist";
        return index;
    }
    auto& destination = request.destination;
    switch (destination.mode()) {
    case pb::DESTINATION_SPECIFIC_PLAYLIST: {
        const std::size_t found = FindByName(manager, name);
        // A locked playlist counts as not found: a new one with the same name is made beside it.
        if (found != SIZE_MAX && !manager.playlist_lock_is_present(found)) {
            manager.set_active_playlist(found);
            return found;
        }
        const std::size_t made = manager.create_playlist(name.c_str(), name.size(), SIZE_MAX);
        // PlaceEntries reads this mode afterwards: a playlist that was just made gets no undo
        // backup.
        destination.set_mode(pb::DESTINATION_NEW_PLAYLIST);
        if (made == SIZE_MAX) return std::nullopt;
        manager.set_active_playlist(made);
        return made;
    }
    case pb::DESTINATION_NEW_PLAYLIST: {
        const std::size_t made = MakeNew(manager, title);
        if (made == SIZE_MAX) return std::nullopt;
        manager.set_active_playlist(made);
        return made;
    }
    // Takes the active playlist's mode and any value not handled above. A missing active playlist
    // and a locked one both lead to a new playlist, but only the locked one passes on its active
    // state.
    default: {
        const std::size_t active = manager.get_active_playlist();
        if (active != SIZE_MAX && !manager.playlist_lock_is_present(active)) return active;
        const std::size_t made = MakeNew(manager, title);
        destination.set_mode(pb::DESTINATION_NEW_PLAYLIST);
        if (made == SIZE_MAX) return std::nullopt;
        // A locked active playlist hands its place over to the new one.
        if (active != SIZE_MAX) manager.set_active_playlist(made);
        return made;
    }
    }
}

// Where the feed entry stands now: a background job lets the user edit the
// playlist meanwhile, so the position the request was made for may hold
// another item.
std::optional<std::size_t> FindReplaced(playlist_manager& manager, std::size_t playlist,
                                        const Placement& request) {
    // Without a handle to compare, the position is taken as it is.
    if (request.replaced.is_empty()) return request.position;
    metadb_handle_ptr there;
    // The recorded position is tried before the search because the same item may be in the
    // playlist twice. With copies at 2 and 5 and a request for 5, a search alone could replace the
    // wrong one.
    if (playlist_helpers::item_handle_at(manager, playlist, request.position, there) &&
        there == request.replaced)
        return request.position;
    std::size_t found = 0;
    if (playlist_helpers::find_entry(manager, playlist, request.replaced, found)) return found;
    return std::nullopt;
}

} // namespace

bool SamePlaylistName(const std::string& a, const std::string& b) {
    return Folded(a) == Folded(b);
}

// Resolve comes first because it may rewrite the mode that the undo check reads. The backup then
// has to precede every removal and insertion, so that it holds the playlist as the user last saw
// it.
std::optional<std::size_t> PlaceEntries(Placement& request, const std::string& name, const std::string& title,
                                        const std::vector<Portion>& portions) {
    auto manager = playlist_manager::get();
    const auto index = Resolve(*manager, request, name, title);
    if (!index) return std::nullopt;
    const std::size_t p = *index;
    if (request.destination.mode() != pb::DESTINATION_NEW_PLAYLIST) manager->playlist_undo_backup(p);
    zcl::bit_array_true selected;
    if (request.replace) {
        // The portions are joined into one list so that a single insertion puts them all, in
        // order, where the feed entry stood.
        metadb_handle_list_t handles;
        for (const auto& portion : portions)
            handles.insert_items(portion.handles, handles.get_count());
        // Used when the feed entry is gone from the playlist: nothing is removed and the entries
        // go to the old position, or to the end if the playlist has shrunk. Position 7 with 5
        // items left gives 5.
        std::size_t at = std::min(request.position, manager->playlist_get_item_count(p));
        if (const auto entry = FindReplaced(*manager, p, request)) {
            at = *entry;
            manager->playlist_remove_items(p, zcl::bit_array_one(at));
        }
        manager->playlist_insert_items(p, at, handles, selected);
        // An expired token means the playing input no longer waits, so the entries are placed
        // without starting playback. Otherwise the item now at the feed entry's place is played.
        if (!request.playToken.expired()) {
            if (manager->get_active_playlist() != p) manager->set_active_playlist(p);
            service_ptr_t<playlist_manager_v2> v2;
            if (manager->service_query_t(v2)) v2->playlist_execute_default_action(p, at);
        }
        return p;
    }
    // Reached only outside replace mode, which returns above and so ignores both the wipe and the
    // in-front setting.
    if (request.destination.wipe_before_add()) manager->playlist_remove_items(p, zcl::bit_array_true());
    std::size_t base = 0;
    for (const auto& portion : portions) {
        if (portion.handles.get_count() == 0) continue;
        if (request.destination.insert_in_front()) {
            manager->playlist_insert_items(p, base, portion.handles, selected);
            // Moving base on keeps the portions in order at the front: portions of 3 and 2 handles
            // go in at 0 and 3. Inserting each at 0 would reverse them.
            base += portion.handles.get_count();
        } else {
            manager->playlist_insert_items(p, SIZE_MAX, portion.handles, selected);
        }
    }
    return p;
}

} // namespace zu::feed
