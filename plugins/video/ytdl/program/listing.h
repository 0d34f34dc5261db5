// Playlists and searches of the extractor program as feed entries: the
// switches that ask for a playlist, one page of its entries or a search, the
// pseudo-URLs that carry a playlist page ("playlist://youtube-dl?url=...")
// and an entry without a URL of its own ("https://youtube-dl?url=..."), and
// the entries of one answer with the error lines of those left out. Pure
// functions; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plugins/video/core/json/json.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/tasks/analysis.h"

namespace task::extractor {

// The metadata mapping of the program's members onto a description.
using MetadataReader = std::function<void(const util::json::Object&, sa::Media&)>;

// The entries of one answer in answer order, the error lines of the entries
// left out, and (for a full page of a playlist) the item of the next page.
struct YoutubeDlListing {
    sa::MediaList entries;
    std::vector<std::string> errors;
    sa::MediaPtr nextPage;
};

// One page of a playlist: the entries already listed and the page size.
struct YoutubeDlPlaylistPage {
    int32_t pos = 0;
    int32_t limit = 50;
};

// "pos" and "limit" of a playlist-items URL's query; a missing or
// non-numeric value counts as 0, and a limit of 0 is 50.
YoutubeDlPlaylistPage ReadPage(const util::Url& items);

// "playlist://youtube-dl?url=<playlist>".
util::Url PlaylistItemsUrl(const std::string& playlist);
// "https://youtube-dl?url=<value>", with "playlist_index" in front when given.
util::Url EntryPseudoUrl(const std::string& value, const std::string* playlistIndex = nullptr);
// Whether url is the pseudo-URL of scheme on the pseudo-host, both exact.
bool IsPseudoUrl(const util::Url& url, const char* scheme);

// The extractor name of an answer up to its first ":".
std::string SiteOfExtractor(const std::string& extractor);

// After the common switches: the playlist's own description only.
std::vector<std::string> YoutubeDlPlaylistSwitches(const util::Url& url);
// After the common switches: the page of entries that the items URL names.
std::vector<std::string> YoutubeDlPlaylistItemsSwitches(const util::Url& items);
// After the common switches: the search that the "search://youtube-dl" URL
// names ("query", and "ssc", the settings in the URL-safe base64).
std::vector<std::string> YoutubeDlSearchSwitches(const util::Url& search);

// The playlist's description: "site" and the metadata of top.
sa::MediaPtr DescribeYoutubeDlPlaylist(const util::json::Object& top, const MetadataReader& readMetadata);
// The entries of one page of a playlist (top's "entries"), each with the
// playlist's channel, title and address, and the next page's item when the
// page is full. playlist is the playlist's description.
YoutubeDlListing ListPlaylistItems(const util::json::Object& top, const util::Url& items,
                                   const sa::Media& playlist, const MetadataReader& readMetadata);
// The entries of a search answer.
YoutubeDlListing ListSearchEntries(const util::json::Object& top, const MetadataReader& readMetadata);

} // namespace task::extractor
