// The stored state of the auto-updated playlists: per playlist, the feeds it
// is bound to (an auto_feed.Storage kept in a playlist property), and the
// service that reads, checks and lists them. A playlist is bound to a feed
// by holding a feed item (an item that stands for a site playlist); the
// reader of items that tells which items are feed items lives with the item
// records, above this folder, and installs itself here.
//
// Every operation reaches the playlist manager's property extension and
// throws exception_service_extension_not_found when it is missing.
// Threads: main thread. ModifyStorage and ListStorages check it; the others
// are called from there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plugins/video/feeds/messages/auto_feed.pb.h"
#include "sdk/metadb/metadb.h"
#include "sdk/metadb/metadb_handle.h"
#include "sdk/service/service.h"

namespace zcl {
class bit_array;
}

namespace auto_feed {

inline constexpr GUID kStorageProperty{
    0x935D01CD, 0xD0A7, 0x4940, {0xB3, 0x8C, 0x6D, 0x47, 0x6F, 0x87, 0x84, 0x21}};

// Every log line of the auto-updated playlists starts with this.
inline constexpr const char* kLogPrefix = "auto-updated playlists: ";

// A playlist's storage: absent (no property) is not the same as present
// and empty.
using OptStorage = std::optional<Storage>;

// Reads playlist items for the storage.
class FeedItemReader {
public:
    // "zu+" and the item's key URL when the item stands for a site
    // playlist; none for any other item.
    virtual std::optional<std::string> FeedUrl(const metadb_handle_ptr& item) = 0;
    // The item formatted with "%title%"; none when that fails.
    virtual std::optional<std::string> Title(const metadb_handle_ptr& item) = 0;

protected:
    ~FeedItemReader() = default;
};
// Installs the reader (not owned; it outlives the storage's users). Without
// one, no item is a feed item.
void SetFeedItemReader(FeedItemReader* reader);
FeedItemReader* TheFeedItemReader();

// One feed item of a playlist.
struct Feed {
    metadb_handle_ptr item;
    std::string url;
};
using Feeds = std::vector<Feed>;

// One auto-updated playlist as ListStorages gives it.
struct PlaylistFeeds {
    int32_t id = 0;
    std::string name;
    Storage storage;
};

class Manager : public service_base {
    TAM_SERVICE_INTERFACE(Manager, service_base,
                          {0xD14914DD, 0x4BF9, 0x41E7, {0x9B, 0x19, 0xEC, 0xB9, 0xFC, 0x15, 0xBF, 0x8E}})
public:
    // 3. None when the playlist has no property, or when it cannot be parsed
    // (logged as an error at every read; the property stays).
    virtual OptStorage GetStorage(std::size_t playlist) = 0;
    // 4. Writes storage when the playlist has a storage with the same feeds,
    // in any order; false (logged) otherwise. Enabling an unscheduled feed
    // makes it due in five seconds; disabling clears a future time. storage
    // is changed in place to what was written.
    virtual bool ModifyStorage(std::size_t playlist, Storage& storage) = 0;
    // 5. The playlists with an id and a readable storage, in playlist order.
    virtual std::vector<PlaylistFeeds> ListStorages() = 0;

    static service_ptr_t<Manager> get() { return service_get_checked<Manager>(); }
};

// The same operations without the service, for this folder's own callers.
OptStorage GetStorage(std::size_t playlist);
bool ModifyStorage(std::size_t playlist, Storage& storage);
// Writes without checks; an absent storage removes the property.
void WriteStorage(std::size_t playlist, const OptStorage& storage);
// Same size, and every url of modified present in current; logs why not.
bool CheckModifiedStorage(const Storage& current, const Storage& modified);

// The feed items of the playlist within mask (all items when null), in item
// order.
Feeds CollectFeeds(std::size_t playlist, const zcl::bit_array* mask);
// The feed items among handles, in their order.
Feeds FeedsAmong(const metadb_handle_list_t& handles);

// Each changes an optional storage in place and tells whether it changed it.
// New feeds are appended (interval 3600, title when it can be formatted); an
// empty list changes nothing.
bool AddUnlistedFeeds(OptStorage& storage, const Feeds& feeds, std::size_t playlist);
// Entries without a feed item go; with no feed item left at all the storage
// becomes absent.
bool RemoveDeadFeeds(OptStorage& storage, const Feeds& feeds, std::size_t playlist);
bool UpdateFeedTitles(OptStorage& storage, const Feeds& feeds);

// The start-up pass over every playlist: storages brought in line with the
// playlists' feed items; enabled feeds that are overdue (or were cut off by
// the last exit) become due 10 to 69 seconds after now, draw(60) giving the
// extra seconds; disabled feeds lose their time.
void SanitizeAll(int64_t now, const std::function<uint32_t(uint32_t)>& draw);

// Seconds since 1970-01-01 UTC.
int64_t Now();
// Replaces Now for tests; null restores the system clock.
void SetClockForTesting(int64_t (*clock)());

} // namespace auto_feed
