// zu::ItemInfo: one item of the plug-in (a page, a search, a playlist, a
// channel, a local file), named by its "zu+" URL text. The record parses the
// text once, sorts its query, and derives on first use the texts the player
// and the plug-in need: the canonical URL, the "zu+" text, the display path,
// the "meta+" form, the location handed to the extractors and the identity
// key.
//
// Threads: a record is used by one thread at a time (the getters fill their
// caches without a lock, also through const access); records cross threads
// by copy.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "plugins/video/core/text/url.h"
#include "sdk/metadb/file_info.h"
#include "sdk/metadb/metadb_handle.h"

namespace zu {

class ItemInfo {
public:
    ItemInfo() = default;
    // From an item URL text ("zu+…" or the old "wexozu://" form); any other
    // text gives the invalid record.
    explicit ItemInfo(const std::string& text);

    // Any text a user or a stored list may hold. lenient: accept URLs that
    // no extractor takes (the plug-in's own stored data).
    static ItemInfo Parse(std::string text, bool lenient);
    // Item URL texts and the old form only.
    static ItemInfo FromOldUrl(const std::string& text);
    // The item whose GetKeyUrl is key (as an item file stores it), also for
    // a local item whose path holds escapes, blanks or a query mark.
    static ItemInfo FromKeyUrl(const std::string& key);
    // The item a track refers to: its "video_url" tag, its "tam_deridod-url"
    // field, its "@referenced_file" field or its path, first valid wins.
    static ItemInfo FromTrack(const metadb_handle_ptr& track, bool lenient);
    // The same over a track's info record (may be null) and path.
    static ItemInfo FromTrackInfo(const file_info* info, const std::string& path, bool lenient);

    bool valid() const { return url.valid(); }
    const util::Url& GetUrl() const { return url; }

    const std::string& GetCanonicalUrl() const;
    // "zu+" and the composed URL.
    const std::string& GetSchemeUrl() const;
    const std::string& GetDisplayPath() const;
    const std::string& GetMetaUrl() const;
    const std::string& GetLocation() const;
    const std::string& GetKeyUrl() const;

    std::string GetScheme() const { return url.scheme(); }
    // The scheme without "meta+", and whether it had it.
    std::pair<std::string, bool> BareScheme() const;

    bool IsFeed() const;
    bool HasTlynParams() const;
    static bool SameKey(const ItemInfo& a, const ItemInfo& b) { return a.GetKeyUrl() == b.GetKeyUrl(); }
    static bool IsFeedUrlText(const std::string& text);
    static bool IsItemUrlText(const std::string& text);

private:
    util::Url url;
    // Filled on first use by the const getters.
    mutable std::optional<std::string> canonical, item_url, display_path, meta_url, location, key;
};

// The URL an item URL text reads as: "wexozu://" becomes "zu+https://", a
// "zu+file://" text keeps its local path.
util::Url ReadItemUrl(const std::string& text);

// Percent escapes decoded; "+" stays.
std::string DecodePercent(const std::string& text);

} // namespace zu
