// The auto-updated playlists' storages: reading and writing the playlist
// property, the checked modification, the listing, and keeping each storage
// in line with the feed items of its playlist.
#include "plugins/video/feeds/auto/storage.h"

#include <algorithm>
#include <chrono>

#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/stringLite.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/feeds/playlist_ids.h"
#include "sdk/filesystem/stream_ops.h"
#include "sdk/playlist/playlist.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"

namespace auto_feed {
namespace {

using util::log::Logger;
using util::log::Severity;

FeedItemReader* g_reader = nullptr;
int64_t (*g_clock)() = nullptr;

class StringWriter final : public tamberlyne_io::stream_writer {
public:
    void write(const void* buffer, std::size_t bytes, tamberlyne_io::abort_callback& abort) override {
        tamberlyne_io::throw_exception_aborted(abort);
        text.append(static_cast<const char*>(buffer), bytes);
    }
    std::string text;
};

service_ptr_t<playlist_manager_v3> Properties() {
    service_ptr_t<playlist_manager_v3> v3;
    if (!playlist_manager::get()->service_query_t(v3)) throw exception_service_extension_not_found();
    return v3;
}

class ManagerImpl : public Manager {
public:
    OptStorage GetStorage(std::size_t playlist) override { return auto_feed::GetStorage(playlist); }
    bool ModifyStorage(std::size_t playlist, Storage& storage) override {
        return auto_feed::ModifyStorage(playlist, storage);
    }
    std::vector<PlaylistFeeds> ListStorages() override {
        core_api::ensure_main_thread();
        auto v3 = Properties();
        std::vector<PlaylistFeeds> out;
        const std::size_t count = v3->get_playlist_count();
        for (std::size_t i = 0; i < count; ++i) {
            if (!v3->playlist_have_property(i, kStorageProperty)) continue;
            const auto id = zu::feed::GetPlaylistId(i);
            if (!id) continue;
            auto storage = auto_feed::GetStorage(i);
            if (!storage) continue;
            zcl::stringLite name;
            v3->playlist_get_name(i, name);
            out.push_back({*id, name.c_str(), std::move(*storage)});
        }
        return out;
    }
};

service_factory_single_t<ManagerImpl> g_manager;

class EnumFeeds : public playlist_enum_callback {
public:
    bool on_item(std::size_t, const metadb_handle_ptr& handle, bool) override {
        if (!g_reader) return false;
        if (auto url = g_reader->FeedUrl(handle)) feeds.push_back({handle, std::move(*url)});
        return true;
    }
    Feeds feeds;
};

bool Listed(const Storage& storage, const std::string& url) {
    return std::any_of(storage.info().begin(), storage.info().end(),
                       [&](const Info& info) { return info.url() == url; });
}

} // namespace

void SetFeedItemReader(FeedItemReader* reader) {
    g_reader = reader;
}

FeedItemReader* TheFeedItemReader() {
    return g_reader;
}

int64_t Now() {
    if (g_clock) return g_clock();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void SetClockForTesting(int64_t (*clock)()) {
    g_clock = clock;
}

OptStorage GetStorage(std::size_t playlist) {
    auto v3 = Properties();
    StringWriter bytes;
    if (!v3->playlist_get_property(playlist, kStorageProperty, &bytes, tamberlyne_io::g_abort_dummy))
        return std::nullopt;
    Storage storage;
    if (storage.ParseFromString(bytes.text)) return storage;
    Logger(Severity::error) << kLogPrefix << "could not parse playlist property of playlist " << playlist;
    return std::nullopt;
}

void WriteStorage(std::size_t playlist, const OptStorage& storage) {
    auto v3 = Properties();
    if (!storage) {
        v3->playlist_remove_property(playlist, kStorageProperty);
        return;
    }
    const std::string bytes = storage->SerializeAsString();
    tamberlyne_io::memory_stream_reader reader(bytes);
    v3->playlist_set_property(playlist, kStorageProperty, &reader, bytes.size(),
                              tamberlyne_io::g_abort_dummy);
}

bool CheckModifiedStorage(const Storage& current, const Storage& modified) {
    if (current.info_size() != modified.info_size()) {
        Logger(Severity::warning)
            << kLogPrefix << "could not modify storage: original and modified storages have different sizes ("
            << current.info_size() << "!=" << modified.info_size() << ")";
        return false;
    }
    for (const Info& info : modified.info()) {
        if (Listed(current, info.url())) continue;
        Logger(Severity::warning) << kLogPrefix
                                  << "could not modify storage: original storage does not have feed "
                                  << info.url();
        return false;
    }
    return true;
}

bool ModifyStorage(std::size_t playlist, Storage& storage) {
    core_api::ensure_main_thread();
    const auto current = GetStorage(playlist);
    if (!current) {
        Logger(Severity::warning) << kLogPrefix << "could not get storage for playlist with id=" << playlist;
        return false;
    }
    if (!CheckModifiedStorage(*current, storage)) return false;
    const int64_t now = Now();
    for (Info& info : *storage.mutable_info()) {
        if (info.enabled() && info.next_run() == 0)
            info.set_next_run(now + 5);
        else if (!info.enabled() && info.next_run() != -1 && info.next_run() > now)
            info.set_next_run(0);
    }
    WriteStorage(playlist, storage);
    return true;
}

Feeds CollectFeeds(std::size_t playlist, const zcl::bit_array* mask) {
    EnumFeeds feeds;
    zcl::bit_array_true all;
    playlist_manager::get()->playlist_enum_items(playlist, feeds, mask ? *mask : all);
    return std::move(feeds.feeds);
}

Feeds FeedsAmong(const metadb_handle_list_t& handles) {
    Feeds feeds;
    if (!g_reader) return feeds;
    for (std::size_t i = 0; i < handles.get_count(); ++i)
        if (auto url = g_reader->FeedUrl(handles[i])) feeds.push_back({handles[i], std::move(*url)});
    return feeds;
}

bool AddUnlistedFeeds(OptStorage& storage, const Feeds& feeds, std::size_t playlist) {
    if (feeds.empty()) return false;
    if (!storage) storage.emplace();
    bool added = false;
    for (const Feed& feed : feeds) {
        if (Listed(*storage, feed.url)) continue;
        Info& info = *storage->add_info();
        info.set_url(feed.url);
        info.set_interval(3600);
        if (g_reader)
            if (auto title = g_reader->Title(feed.item)) info.set_title(*title);
        Logger(Severity::debug) << kLogPrefix << "added unlisted feed " << feed.url << " to playlist #"
                                << playlist;
        added = true;
    }
    return added;
}

bool RemoveDeadFeeds(OptStorage& storage, const Feeds& feeds, std::size_t playlist) {
    if (!storage) return false;
    std::vector<int> dead;
    for (int i = storage->info_size(); i-- > 0;) {
        const std::string& url = storage->info(i).url();
        const bool alive =
            std::any_of(feeds.begin(), feeds.end(), [&](const Feed& f) { return f.url == url; });
        if (alive) continue;
        Logger(Severity::debug) << kLogPrefix << "removed dead feed " << url << " from playlist #"
                                << playlist;
        dead.push_back(i);
    }
    if (feeds.empty()) {
        storage.reset();
        return true;
    }
    if (dead.empty()) return false;
    // Highest positions first, so the others keep theirs while removing.
    for (int i : dead)
        storage->mutable_info()->DeleteSubrange(i, 1);
    return true;
}

bool UpdateFeedTitles(OptStorage& storage, const Feeds& feeds) {
    if (!storage || !g_reader) return false;
    bool changed = false;
    for (const Feed& feed : feeds) {
        const auto title = g_reader->Title(feed.item);
        if (!title) continue;
        for (Info& info : *storage->mutable_info()) {
            if (info.url() != feed.url) continue;
            if (info.title() != *title) {
                info.set_title(*title);
                changed = true;
            }
            break;
        }
    }
    return changed;
}

void SanitizeAll(int64_t now, const std::function<uint32_t(uint32_t)>& draw) {
    const std::size_t count = playlist_manager::get()->get_playlist_count();
    for (std::size_t i = 0; i < count; ++i) {
        const Feeds feeds = CollectFeeds(i, nullptr);
        OptStorage storage = GetStorage(i);
        bool changed = AddUnlistedFeeds(storage, feeds, i);
        changed = RemoveDeadFeeds(storage, feeds, i) || changed;
        changed = UpdateFeedTitles(storage, feeds) || changed;
        if (storage) {
            for (Info& info : *storage->mutable_info()) {
                if (info.enabled() && info.next_run() < now) {
                    info.set_next_run(now + 10 + draw(60));
                    changed = true;
                } else if (!info.enabled() && info.next_run() != 0) {
                    info.set_next_run(0);
                    changed = true;
                }
            }
        }
        if (changed) WriteStorage(i, storage);
    }
}

} // namespace auto_feed
