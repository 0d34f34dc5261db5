/*
 * Turns a search address into a request for the site's results page and turns the data embedded in
 * that page into feed entries. The base class runs a fixed sequence: it asks the virtual
 * GetRequestUrl for the address, loads the page, extracts the data and hands it to the virtual
 * ParseData, which the search class overrides. The filters travel as one encoded message, decoded
 * just where an order needs a type or the offset has to move on. A full page also yields an entry
 * holding the next search address, which the factory at the end accepts like a first search. An
 * item without an id is skipped, while a missing optional text leaves its property unset.
 */
#include "plugins/video/ytdl/sites/web_search.h"

#include <cstdlib>
#include <vector>

#include "plugins/video/core/text/base64.h"
#include "plugins/video/core/json/json_path.h"
#include "plugins/video/extractors/deridod/deridod_page.h"
#include "plugins/video/extractors/deridod/stream_formats_page.h"
#include "plugins/video/feeds/messages/ssc_deridod_web.pb.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/core/site_constants.h"
#include "plugins/video/extractors/framework/media_utils.h"
#include "plugins/video/extractors/framework/page_helpers.h"
#include "plugins/video/ytdl/program/listing.h"

namespace task::extractor {

namespace json = util::json;

namespace {

// NextPageUrl writes this host and IsSearchFor compares against it; if the two differed,
// continuation entries could not be opened again.
constexpr const char* kSearchHost = "deridod.web";
constexpr int kPageStep = 20;

util::Url UrlOf(const std::string& text) {
    util::Url url;
    url.Parse(text);
    return url;
}

// The filters of "ssc" in either base64 alphabet; text that is not base64
// reads as an empty message. False when the bytes do not parse.
bool ReadFilters(const std::string& text, ssc_deridod::Web& filters) {
    return filters.ParseFromString(util::Base64UrlDecode(text));
}

// The text of a text object (its runs or simple text), or of a plain
// string at key.
std::optional<std::string> TextOf(const json::Object& object, const std::string& key) {
    // Text runs are tried first; the plain string at the key is the fallback.
    if (auto text = deridod_page::RunsToText(object, key)) return text;
    return JsonFindText(object, key);
}

void SetText(sa::Media& media, sa::Property field, const std::optional<std::string>& text) {
    // An absent text leaves the property unset, so it stays distinguishable from an empty one.
    if (text) sa::SetMediaProperty(media, field, *text);
}

std::shared_ptr<sa::Media> NewEntry() {
    auto media = std::make_shared<sa::Media>();
    ctx::SetFeedItem(*media, true);
    ctx::SetSite(*media, deridod_page::site_name);
    return media;
}

util::Url ResultsUrl(const util::QueryParams& query) {
    return UrlOf(site::site_results_url + "?" + query.ToString());
}

} // namespace

// ---- the page and its data ----

util::Url deridod_web::GetRequestUrl() {
    return address;
}

void deridod_web::ParseData(const json::Object&) {}

std::optional<json::Value> deridod_web::InitialData(const std::string& page) {
    // Both patterns end on the opening brace, so an assignment of anything but an object does not
    // match and the next form is tried.
    if (auto data = ExtractJson(page, R"(window\["ytInitialData"\]\s*=\s*({))")) return data;
    return ExtractJson(page, R"(\bvar\s+ytInitialData\s*=\s*({))");
}

std::optional<json::Value> deridod_web::FetchInitialData() {
    std::string page;
    if (!DownloadHtml(*this, PageRequest(GetRequestUrl()), page)) return std::nullopt;
    return InitialData(page);
}

void deridod_web::Search() {
    const auto data = FetchInitialData();
    if (!data) return;
    // Data that is not an object is passed on as an empty one, so ParseData still runs. For a
    // search that means the title and an empty list are reported. Without data at all, nothing is.
    ParseData(data->is_object() ? data->get_obj() : json::EmptyObject());
}

std::optional<std::string> deridod_web::BestThumbnail(const json::Object& object, const std::string& member) {
    std::optional<std::string> result;
    int64_t best = 0;
    for (const auto& element : json::JsonGetArray(object, member + "/thumbnails")) {
        const json::Object& thumbnail = element.is_object() ? element.get_obj() : json::EmptyObject();
        const auto height = JsonFindInt(thumbnail, "height");
        const auto url = JsonFindText(thumbnail, "url");
        // This return discards a taller thumbnail found earlier: after heights 90 and 180, an
        // element without a height gives its own URL, or none if it lacks one.
        if (!height) return url;
        // A tall element without a URL does not raise best, so it cannot hide a smaller usable
        // one. With heights 180, 360 and 360 the second wins, as the comparison is strict.
        if (*height > best && url) {
            result = url;
            best = *height;
        }
    }
    return result;
}

std::optional<int64_t> deridod_web::ParseDurationText(const std::string& text) {
    return DurationToSeconds(text);
}

// ---- the search ----

util::Url deridod_web_search::CanonicalUrl(const util::Url& search) {
    const auto given = util::QueryParams::Parse(search.query());
    util::QueryParams query;
    // The item URL's names are mapped to the site's: "query" becomes "search_query" and "ssc"
    // becomes "sp". GetRequestUrl does the same mapping but may rewrite the filters.
    query.SetString("search_query", given.Get("query"));
    query.SetString("sp", given.Get("ssc"));
    return ResultsUrl(query);
}

util::Url deridod_web_search::GetRequestUrl() {
    const auto given = util::QueryParams::Parse(address.query());
    util::QueryParams query;
    query.SetString("search_query", given.Get("query"));
    std::string filtersText = given.Get("ssc");
    ssc_deridod::Web filters;
    // The filter text changes when it is present, parses, has an order and names no type. In the
    // other cases it goes out exactly as given, including text that does not parse.
    if (given.Contains("ssc") && ReadFilters(filtersText, filters) && filters.order() != 0 &&
        (!filters.has_filter() || filters.filter().type() == 0)) {
        // An order alone would also list channels and playlists.
        filters.mutable_filter()->set_type(ssc_deridod::TYPE_VIDEO);
        filtersText = util::Base64Encode(filters.SerializeAsString());
    }
    query.SetString("sp", filtersText);
    deridod_page::SetLanguageParam(query);
    return ResultsUrl(query);
}

std::optional<util::Url> deridod_web_search::NextPageUrl(const util::Url& search) {
    const auto given = util::QueryParams::Parse(search.query());
    ssc_deridod::Web filters;
    // Without "ssc" the filters stay at their defaults, so the offset starts from 0 and the next
    // page is at 20. Filters that do not parse end the paging, since their offset is unknown.
    if (given.Contains("ssc") && !ReadFilters(given.Get("ssc"), filters)) return std::nullopt;
    // The step adds to the offset already inside the filters: 20 becomes 40. GetRequestUrl sends
    // this message on as "sp", which is how the new offset reaches the site.
    filters.set_offset(filters.offset() + kPageStep);
    util::QueryParams query;
    query.SetString("ssc", util::Base64Encode(filters.SerializeAsString()));
    query.SetInt("pos", filters.offset());
    query.SetString("query", given.Get("query"));
    query.SetInt("limit", kPageStep);
    return UrlOf(std::string("search://") + kSearchHost + "?" + query.ToString());
}

bool deridod_web_search::OpensThroughYoutubeDl() const {
    return util::QueryParams::Parse(address.query()).Get("tf") == "ytdl";
}

void deridod_web_search::ParseData(const json::Object& data) {
    const auto given = util::QueryParams::Parse(address.query());
    // The title is the query itself and is reported before the items are read, so it is set even
    // when the page lists none.
    callback->SetProperty(sa::Property::title, given.Get("query"));

    sa::MediaList entries;
    const auto& sections =
        json::JsonGetArray(data, "contents/twoColumnSearchResultsRenderer/primaryContents/sectionListRenderer/contents");
    for (const auto& section : sections) {
        const json::Object& sectionObject = section.is_object() ? section.get_obj() : json::EmptyObject();
        for (const auto& item : json::JsonGetArray(sectionObject, "itemSectionRenderer/contents")) {
            // An empty object must be skipped here, because the next step dereferences its first
            // member.
            if (!item.is_object() || item.get_obj().empty()) continue;
            // The name of the first member tells the kind of the item, and its value holds the
            // fields; further members are not looked at.
            const auto& [name, value] = *item.get_obj().begin();
            const json::Object& renderer = value.is_object() ? value.get_obj() : json::EmptyObject();
            std::shared_ptr<sa::Media> entry;
            if (name == "videoRenderer")
                entry = MakeVideoItem(renderer);
            else if (name == "playlistRenderer" || name == "radioRenderer")
                entry = MakePlaylistItem(renderer);
            else if (name == "channelRenderer")
                entry = MakeChannelItem(renderer);
            // The entry is null for an unknown kind and for an item without an id, and such items
            // are dropped.
            if (entry) entries.push_back(std::move(entry));
        }
    }
    // Entries made are counted, not items on the page. Twelve entries lead to a continuation 20
    // results on; nine end the listing.
    const bool full = entries.size() >= 10;
    callback->OnMediaFound(entries);
    if (full) {
        if (const auto next = NextPageUrl(address)) {
            auto more = std::make_shared<sa::Media>();
            ctx::SetFeedItem(*more, true);
            more->props.Set("url", next->ToString());
            // The continuation goes out in a list of its own, after the results. It carries an
            // address but no title or site.
            callback->OnMediaFound({more});
        }
    }
    if (const auto estimated = JsonFindText(data, "estimatedResults"))
        callback->AddResultLine(sa::Notification::LENGTH, *estimated);
}

std::shared_ptr<sa::Media> deridod_web_search::MakeVideoItem(const json::Object& renderer) const {
    const auto id = JsonFindText(renderer, "videoId");
    if (!id) return nullptr;
    auto media = NewEntry();
    media->props.Set("url", site::site_watch_url + "?v=" + util::UrlEncode(*id));
    SetText(*media, sa::Property::title, TextOf(renderer, "title"));
    SetText(*media, sa::Property::description, TextOf(renderer, "descriptionSnippet"));
    // The number of seconds takes precedence; the clock text is read when that field is absent.
    if (const auto seconds = JsonFindText(renderer, "lengthSeconds")) {
        char* end = nullptr;
        const double value = std::strtod(seconds->c_str(), &end);
        // strtod leaves end at the start when it converts nothing. The duration then stays unset,
        // and the clock text is not tried.
        if (end != seconds->c_str()) sa::SetDuration(media->props, value);
    } else if (const auto clock = JsonFindText(renderer, "lengthText/simpleText")) {
        if (const auto value = ParseDurationText(*clock)) sa::SetDuration(media->props, double(*value));
    }
    SetText(*media, sa::Property::channel_title, TextOf(renderer, "ownerText"));
    auto channelPath = JsonFindText(renderer, "ownerText/runs[]/navigationEndpoint/browseEndpoint/canonicalBaseUrl");
    // The owner's short address is preferred and the link's own target is the fallback. The site's
    // origin is put in front of either, so both are taken as paths.
    if (!channelPath)
        channelPath = JsonFindText(renderer, "ownerText/runs[]/navigationEndpoint/commandMetadata/webCommandMetadata/url");
    if (channelPath) sa::SetMediaProperty(*media, sa::Property::channel_url, site::site_web_origin + *channelPath);
    SetText(*media, sa::Property::thumbnail_url, BestThumbnail(renderer, "thumbnail"));
    SetText(*media, sa::Property::view_count, JsonFindText(renderer, "shortViewCountText/simpleText"));
    SetText(*media, sa::Property::upload_date, JsonFindText(renderer, "publishedTimeText/simpleText"));
    return media;
}

std::shared_ptr<sa::Media> deridod_web_search::MakePlaylistItem(const json::Object& renderer) const {
    const auto id = JsonFindText(renderer, "playlistId");
    if (!id) return nullptr;
    auto media = NewEntry();
    util::QueryParams query;
    if (OpensThroughYoutubeDl()) {
        query.SetString("list", *id);
        media->props.Set("url", PlaylistItemsUrl(site::site_playlist_url + "?" + query.ToString()).ToString());
    } else {
        query.SetString("id", *id);
        media->props.Set("url", std::string("playlist://") + site::site_domain + "?" + query.ToString());
    }
    SetText(*media, sa::Property::title, TextOf(renderer, "title"));
    SetText(*media, sa::Property::thumbnail_url, BestThumbnail(renderer, "thumbnail"));
    auto count = TextOf(renderer, "videoCount");
    // The first of the three count texts that is present wins.
    if (!count) count = TextOf(renderer, "videoCountShortText");
    if (!count) count = TextOf(renderer, "videoCountText");
    SetText(*media, sa::Property::item_count, count);
    return media;
}

std::shared_ptr<sa::Media> deridod_web_search::MakeChannelItem(const json::Object& renderer) const {
    const auto id = JsonFindText(renderer, "channelId");
    if (!id) return nullptr;
    auto media = NewEntry();
    std::string url;
    if (OpensThroughYoutubeDl()) {
        url = PlaylistItemsUrl(site::site_channel_url + util::UrlEncode(*id)).ToString();
    } else {
        util::QueryParams query;
        query.SetString("id", *id);
        url = std::string("channel://") + site::site_domain + "?" + query.ToString();
    }
    media->props.Set("url", url);
    sa::SetMediaProperty(*media, sa::Property::channel_url, url);
    SetText(*media, sa::Property::title, TextOf(renderer, "title"));
    SetText(*media, sa::Property::description, TextOf(renderer, "descriptionSnippet"));
    SetText(*media, sa::Property::thumbnail_url, BestThumbnail(renderer, "thumbnail"));
    SetText(*media, sa::Property::item_count, TextOf(renderer, "videoCountText"));
    return media;
}

// ---- factory ----

DeridodWebSearchFactory::DeridodWebSearchFactory() : FactoryImpl("Deridod: Search (WEB)") {}

bool DeridodWebSearchFactory::IsSearchFor(const util::Url& url) const {
    return url.scheme() == "search" && url.host() == kSearchHost;
}

std::shared_ptr<FeedProvider> DeridodWebSearchFactory::Create(util::Url url) {
    TestFeed();
    // Any other address gives null, and the address is moved into the provider after this check
    // has read it.
    if (!IsSearchFor(url)) return nullptr;
    return MakeProvider(std::move(url));
}

} // namespace task::extractor
