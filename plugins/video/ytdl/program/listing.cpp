#include "plugins/video/ytdl/program/listing.h"

#include <charconv>

#include "plugins/video/core/text/base64.h"
#include "plugins/video/feeds/messages/ssc_ytdl.pb.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/extractors/framework/page_helpers.h"
#include "plugins/video/ytdl/program/extractor.h"

namespace task::extractor {

namespace {

constexpr int32_t kPageSize = 50;

int32_t QueryNumber(const util::QueryParams& query, const char* key) {
    const std::string text = query.Get(key);
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

util::Url Compose(const char* scheme, const util::QueryParams& query) {
    util::Url url;
    url.Parse(std::string(scheme) + "://" + kYoutubeDlHost + "?" + query.ToString());
    return url;
}

// The bits every entry of a listing starts with.
sa::MediaPtr NewEntry(const std::string& site, const std::string& url, const util::json::Object& entry) {
    auto media = std::make_shared<sa::Media>();
    if (!site.empty()) media->props.Set("site", site);
    media->props.Set("feed_item", "true");
    media->props.Set("url", url);
    if (auto live = JsonFindBool(entry, "is_live")) ctx::SetBool(media->props, "live", *live);
    if (auto duration = JsonFindInt32(entry, "duration")) sa::SetDuration(media->props, double(*duration));
    return media;
}

const util::json::Object& EntryObject(const util::json::Value& value) {
    static const util::json::Object empty;
    return value.is_object() ? value.get_obj() : empty;
}

const util::json::Array& Entries(const util::json::Object& top) {
    static const util::json::Array empty;
    const auto it = top.find("entries");
    return it != top.end() && it->second.is_array() ? it->second.get_array() : empty;
}

bool Parses(const std::string& text) {
    util::Url url;
    url.Parse(text);
    return url.valid();
}

} // namespace

YoutubeDlPlaylistPage ReadPage(const util::Url& items) {
    const auto query = util::QueryParams::Parse(items.query());
    YoutubeDlPlaylistPage page{QueryNumber(query, "pos"), QueryNumber(query, "limit")};
    if (page.limit == 0) page.limit = kPageSize;
    return page;
}

util::Url PlaylistItemsUrl(const std::string& playlist) {
    util::QueryParams query;
    query.SetString("url", playlist);
    return Compose("playlist", query);
}

util::Url EntryPseudoUrl(const std::string& value, const std::string* playlistIndex) {
    util::QueryParams query;
    if (playlistIndex) query.SetString("playlist_index", *playlistIndex);
    query.SetString("url", value);
    return Compose("https", query);
}

bool IsPseudoUrl(const util::Url& url, const char* scheme) {
    return url.scheme() == scheme && url.host() == kYoutubeDlHost;
}

std::string SiteOfExtractor(const std::string& extractor) {
    return extractor.substr(0, extractor.find(':'));
}

std::vector<std::string> YoutubeDlPlaylistSwitches(const util::Url& url) {
    return {"--flat-playlist", "--yes-playlist", "--playlist-end", "1", "-J", kEndOfSwitches, url.ToString()};
}

std::vector<std::string> YoutubeDlPlaylistItemsSwitches(const util::Url& items) {
    const YoutubeDlPlaylistPage page = ReadPage(items);
    const auto query = util::QueryParams::Parse(items.query());
    return {"--flat-playlist",
            "--yes-playlist",
            "--playlist-start",
            std::to_string(int64_t(page.pos) + 1),
            "--playlist-end",
            std::to_string(int64_t(page.pos) + page.limit),
            "-J",
            kEndOfSwitches,
            query.Get("url")};
}

std::vector<std::string> YoutubeDlSearchSwitches(const util::Url& search) {
    const auto query = util::QueryParams::Parse(search.query());
    ssc_ytdl::Search settings;
    if (auto ssc = query.TryGet("ssc")) {
        // A message cut short keeps what was read before the fault.
        const std::string bytes = util::Base64UrlDecode(ssc->second);
        settings.MergeFromString(bytes);
    }
    std::string term;
    if (settings.source() == ssc_ytdl::SOURCE_S2)
        term = "scsearch";
    else if (settings.order() == ssc_ytdl::ORDER_DATE)
        term = "ytsearchdate";
    else
        term = "ytsearch";
    term += std::to_string(settings.limit()) + ":" + query.Get("query");
    return {"--flat-playlist", "-J", kEndOfSwitches, term};
}

sa::MediaPtr DescribeYoutubeDlPlaylist(const util::json::Object& top, const MetadataReader& readMetadata) {
    auto media = std::make_shared<sa::Media>();
    const std::string site = SiteOfExtractor(JsonValueAsString(top, "extractor").value_or(""));
    if (!site.empty()) media->props.Set("site", site);
    if (readMetadata) readMetadata(top, *media);
    return media;
}

YoutubeDlListing ListPlaylistItems(const util::json::Object& top, const util::Url& items,
                                   const sa::Media& playlist, const MetadataReader& readMetadata) {
    YoutubeDlListing listing;
    const std::string site = ctx::GetProperty(playlist.props, "site").value_or("");
    std::vector<std::pair<sa::Property, std::string>> inherited;
    for (const auto field : {sa::Property::channel_title, sa::Property::channel_url})
        if (auto value = sa::GetMediaProperty(playlist, field)) inherited.emplace_back(field, *value);
    if (auto title = sa::GetMediaProperty(playlist, sa::Property::title))
        inherited.emplace_back(sa::Property::playlist_title, *title);
    const auto webpage = JsonValueAsString(top, "webpage_url");
    if (webpage) inherited.emplace_back(sa::Property::playlist_url, *webpage);

    bool reportedNoUrl = false;
    const auto& entries = Entries(top);
    for (const auto& element : entries) {
        const auto& entry = EntryObject(element);
        std::string url;
        const auto type = JsonValueAsString(entry, "_type");
        if (type && (*type == "url" || *type == "url_transparent")) {
            const auto given = JsonValueAsString(entry, "url");
            if (!given) {
                listing.errors.push_back("entry with _type=" + *type + " does not have url field");
                continue;
            }
            url = Parses(*given) ? *given : EntryPseudoUrl(*given).ToString();
        } else if (type && *type == "playlist") {
            const auto given = JsonValueAsString(entry, "webpage_url");
            if (!given) {
                listing.errors.push_back("entry with _type=playlist does not have webpage_url field");
                continue;
            }
            url = PlaylistItemsUrl(*given).ToString();
        } else if (type) {
            listing.errors.push_back("unsupported entry field _type: " + *type);
            continue;
        } else {
            const auto given = JsonValueAsString(entry, "webpage_url");
            if (!given) {
                if (!reportedNoUrl)
                    listing.errors.push_back("neither _type=url nor webpage_url was found in entry");
                reportedNoUrl = true;
                continue;
            }
            url = *given;
            if (*given == webpage.value_or("")) {
                if (auto index = JsonValueAsString(entry, "playlist_index"))
                    url = EntryPseudoUrl(*given, &*index).ToString();
                else
                    listing.errors.push_back(
                        "entry url matches playlist url and there are no playlist_index field");
            }
        }
        auto media = NewEntry(site, url, entry);
        if (readMetadata) readMetadata(entry, *media);
        for (const auto& [field, value] : inherited)
            sa::SetMediaProperty(*media, field, value);
        listing.entries.push_back(media);
    }

    const YoutubeDlPlaylistPage page = ReadPage(items);
    if (entries.size() == std::size_t(page.limit) && page.limit > 0) {
        auto query = util::QueryParams::Parse(items.query());
        query.SetInt("limit", page.limit);
        query.SetString("pos", std::to_string(int64_t(page.limit) + page.pos));
        listing.nextPage = std::make_shared<sa::Media>(playlist);
        listing.nextPage->props.Set("url", Compose("playlist", query).ToString());
        listing.nextPage->props.Set("feed_item", "true");
    }
    return listing;
}

YoutubeDlListing ListSearchEntries(const util::json::Object& top, const MetadataReader& readMetadata) {
    YoutubeDlListing listing;
    const std::string site = SiteOfExtractor(JsonFindText(top, "extractor").value_or(""));
    bool reportedNoType = false;
    for (const auto& element : Entries(top)) {
        const auto& entry = EntryObject(element);
        const auto type = JsonFindText(entry, "_type");
        if (!type) {
            if (!reportedNoType) listing.errors.push_back("_type=url not found in entry");
            reportedNoType = true;
            continue;
        }
        if (*type != "url" && *type != "url_transparent") {
            listing.errors.push_back("unsupported entry field _type: " + *type);
            continue;
        }
        const auto given = JsonFindText(entry, "url");
        if (!given) {
            listing.errors.push_back("entry with _type=" + *type + " does not have url field");
            continue;
        }
        auto media = NewEntry(site, Parses(*given) ? *given : EntryPseudoUrl(*given).ToString(), entry);
        if (readMetadata) readMetadata(entry, *media);
        listing.entries.push_back(media);
    }
    return listing;
}

} // namespace task::extractor
