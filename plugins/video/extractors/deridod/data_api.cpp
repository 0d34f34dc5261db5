/*
 * Fills media items from replies of the site's Data API. Lookup builds one request for all
 * entries, has CheckError look at the reply, finds the media for each returned item by id and runs
 * the Read methods chosen by the part bits. The classes for videos, playlists, channels and users
 * differ in endpoint, part bits and how entries are named and matched. The Read methods write only
 * what the reply holds in usable form, so other properties of the media stay as they were. The
 * unavailable reason is stored as a pair of properties.
 */
#include "plugins/video/extractors/deridod/data_api.h"

#include "plugins/video/core/log/log.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/text/html.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/conversions.h"
#include "plugins/video/tasks/notification.h"
#include "plugins/video/core/site_constants.h"
#include "plugins/video/extractors/framework/page_helpers.h"

namespace task::extractor {

namespace {

// Anything but an object is read as an empty one, so a path lookup finds nothing instead of
// failing on a wrong type. The empty object is static because a reference to it is returned.
const util::json::Object& ObjectOf(const util::json::Value& value) {
    static const util::json::Object empty;
    return value.is_object() ? value.get_obj() : empty;
}

// A member as text (a string as it stands, a number in decimal).
std::optional<std::string> Text(const util::json::Value& item, const std::string& path) {
    return JsonValueAsString(ObjectOf(item), path);
}

// A string member only.
std::optional<std::string> String(const util::json::Value& item, const std::string& path) {
    return JsonFindText(ObjectOf(item), path);
}

// The calendar date of an ISO 8601 date-time ("2024-05-06T07:08:09Z").
std::optional<std::string> DateOf(std::string text) {
    // Rewrites the text into the form passed to ParseDate: "2024-05-06T07:08:09Z" becomes
    // "2024-05-06 07:08:09". Index 10 is the place right after a ten-character date; a numeric
    // zone offset is left in the text.
    if (text.size() > 10 && (text[10] == 'T' || text[10] == 't')) text[10] = ' ';
    if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) text.pop_back();
    return sa::ParseDate(text);
}

// scheme://site_domain with the one parameter "id".
std::string ItemUrl(const char* scheme, const std::string& id) {
    // The id goes through QueryParams, so characters with a meaning in URLs stay inside the one
    // value.
    util::QueryParams query;
    query.SetString("id", id);
    util::Url url;
    url.SetScheme(scheme);
    url.SetHost(site::site_domain);
    url.SetQuery(query.ToString());
    return url.ToString();
}

} // namespace

// Read from the context at each call, so a changed key is used by the next Lookup. Empty when none
// is set.
std::string deridod_api::ApiKey() const {
    return ctx::GetStringOr(*context, "yk", "");
}

std::string deridod_api::ChannelUrl(const std::string& id) {
    return ItemUrl("channel", id);
}

std::string deridod_api::PlaylistUrl(const std::string& id) {
    return ItemUrl("playlist", id);
}

std::string deridod_api::VideoUrl(const std::string& id) {
    // The id comes from a reply: encoded, so that "&", "#" or "]" in it stay
    // part of the one value instead of adding parameters or a fragment.
    util::QueryParams query;
    query.SetString("v", id);
    return std::string(site::site_web_origin) + "/watch?" + query.ToString();
}

void deridod_api::ReadSnippet(const util::json::Value& item, sa::Media& media) {
    const Kind kind = ParseKind(item);
    if (auto title = Text(item, "snippet/title")) sa::SetMediaProperty(media, sa::Property::title, *title);
    if (auto description = Text(item, "snippet/description"))
        sa::SetMediaProperty(media, sa::Property::description, *description);
    // The date 1970-01-01 is taken as no date and not stored.
    if (auto published = Text(item, "snippet/publishedAt"))
        if (auto date = DateOf(*published); date && *date != "1970-01-01")
            sa::SetMediaProperty(media, sa::Property::upload_date, *date);
    if (auto channel = Text(item, "snippet/channelTitle"))
        sa::SetMediaProperty(media, sa::Property::channel_title, *channel);
    const std::string web = site::site_web_origin;
    // The optional named channel above ends with its if statement, so here channel is the kind
    // again.
    if (kind == channel)
        if (auto custom = Text(item, "snippet/customUrl"))
            sa::SetMediaProperty(media, sa::Property::channel_url, web + "/" + *custom);
    // Runs after the custom address and only fills a gap, so a channel_url already on the media,
    // from above or from before the call, is kept.
    if (!sa::GetMediaProperty(media, sa::Property::channel_url))
        if (auto id = Text(item, "snippet/channelId"))
            sa::SetMediaProperty(media, sa::Property::channel_url, web + "/channel/" + *id);
    if (kind == playlist_item) {
        if (auto list = Text(item, "snippet/playlistId"))
            sa::SetMediaProperty(media, sa::Property::playlist_url, web + "/playlist?list=" + *list);
        if (auto position = Text(item, "snippet/position"); position && IsDigits(*position))
            sa::SetMediaProperty(media, sa::Property::playlist_pos, *position);
    }
    // Sizes are tried from the largest down and the first one present is taken.
    for (const char* size : {"maxres", "standard", "high", "medium", "default"})
        if (auto url = Text(item, std::string("snippet/thumbnails/") + size + "/url")) {
            sa::SetMediaProperty(media, sa::Property::thumbnail_url, *url);
            break;
        }
}

void deridod_api::ReadContentDetails(const util::json::Value& item, sa::Media& media) {
    const Kind kind = ParseKind(item);
    if (kind == video) {
        // The duration is parsed in milliseconds and stored in seconds, which keeps fractions:
        // "PT1M30S" gives 90000 and is stored as 90.0. Text that does not parse leaves the
        // duration unset.
        if (auto duration = Text(item, "contentDetails/duration"))
            if (auto ms = sa::ParseIsoDuration(*duration, 1000)) sa::SetDuration(media.props, double(*ms) / 1000);
    } else if (kind == playlist) {
        if (auto count = Text(item, "contentDetails/itemCount"); count && IsDigits(*count))
            sa::SetMediaProperty(media, sa::Property::item_count, *count);
    }
}

void deridod_api::ReadStatistics(const util::json::Value& item, sa::Media& media) {
    if (auto views = Text(item, "statistics/viewCount"); views && IsDigits(*views))
        sa::SetMediaProperty(media, sa::Property::view_count, *views);
    if (auto videos = Text(item, "statistics/videoCount"); videos && IsDigits(*videos))
        sa::SetMediaProperty(media, sa::Property::item_count, *videos);
    // Likes and dislikes are stored as a pair; if one is missing or not a plain number, neither is
    // set.
    auto likes = Text(item, "statistics/likeCount");
    auto dislikes = Text(item, "statistics/dislikeCount");
    if (likes && dislikes && IsDigits(*likes) && IsDigits(*dislikes)) {
        sa::SetMediaProperty(media, sa::Property::like_count, *likes);
        sa::SetMediaProperty(media, sa::Property::dislike_count, *dislikes);
    }
}

void deridod_api::ReadStatus(const util::json::Value& item, sa::Media& media) {
    // A missing status gives an empty reason, "private" gives that word, and any other status sets
    // nothing. The title serves as the description, and is empty when the reply has no snippet
    // title.
    auto privacy = String(item, "status/privacyStatus");
    const std::string title = String(item, "snippet/title").value_or("");
    if (!privacy)
        sa::SetUnavailableReason(media, "", title); // removed: the reply gives no reason
    else if (*privacy == "private")
        sa::SetUnavailableReason(media, "private", title);
}

// True when the reply holds an error message, which has then been reported. A body that is not
// JSON, or has no such message, gives false and reports nothing.
bool deridod_api::CheckError(const data::provider::wrapper::Text& reply) {
    util::json::Value root;
    try {
        root = util::json::read(reply.body);
    } catch (const std::exception&) {
        return false;
    }
    auto message = String(root, "error/message");
    if (!message) return false;
    const auto& error = ObjectOf(root);
    // The code is added when there is one: "Not found" with 404 becomes "Not found (code: 404)".
    if (auto code = JsonFindInt(error, "error/code")) *message += " (code: " + std::to_string(*code) + ")";
    // The message may contain HTML, so it is turned into one line of text, with the API
    // documentation's address as the base for its links.
    util::Url docs;
    docs.Parse(site::api_docs_origin);
    const std::string text = util::HtmlToText(*message, true, docs);
    if (auto errorObject = error.find("error"); errorObject != error.end() && errorObject->second.is_object())
        if (auto errors = errorObject->second.get_obj().find("errors");
            errors != errorObject->second.get_obj().end() && errors->second.is_array())
            for (const auto& element : errors->second.get_array()) {
                // Each element of the error list becomes one debug line such as "domain: global,
                // reason: notFound", leaving out members that are missing or empty. The user sees
                // only the main message.
                std::string line;
                for (const char* member : {"domain", "reason", "message", "locationType", "location"}) {
                    auto value = Text(element, member);
                    if (!value || value->empty()) continue;
                    if (!line.empty()) line += ", ";
                    line += std::string(member) + ": " + *value;
                }
                callback->Log(util::log::Severity::debug) << util::HtmlToText(line, true, docs);
            }
    callback->AddResultLine(sa::Notification::ERROR, text);
    return true;
}

// All entries go into one request as a comma-separated list, "a,b,c", in the order of entries.
void deridod_api_items::SetIdsParam(util::QueryParams& params) {
    std::string ids;
    for (const auto& [id, media] : entries) ids += (ids.empty() ? "" : ",") + id;
    params.SetString("id", ids);
}

// If an id occurs twice in entries, the first one's media is returned.
std::shared_ptr<sa::Media> deridod_api_items::FindById(const std::string& id) {
    for (const auto& [entry, media] : entries)
        if (entry == id) return media;
    return nullptr;
}

void deridod_api_items::Lookup() {
    // With no entries there is nothing to ask for, and deridod_api_user's methods rely on a first
    // entry being there.
    if (entries.empty()) return;
    // Parameters already in the address are kept, and the new query is set on a copy, so address
    // stays unchanged and Lookup can run again.
    util::QueryParams params = util::QueryParams::Parse(address.query());
    SetIdsParam(params);
    const std::string key = ApiKey();
    // The key never reaches a log line, the request's own included.
    if (!key.empty()) util::log::TheLog().hide(key);
    params.SetString("key", key);
    params.SetString("part", PartList(parts));
    util::Url endpoint = address;
    endpoint.SetQuery(params.ToString());
    PageRequest request(endpoint);
    // The validator holds this object's pointer, so the request must not be kept beyond the
    // object; here it is local to the call.
    request.validator = [this](const data::provider::wrapper::Text& reply) { return CheckError(reply); };
    request.secret = key;
    request.required = required;
    util::json::Value reply;
    // After a failed download no media has been touched.
    if (!DownloadJson(*this, request, reply)) return;
    const auto& root = ObjectOf(reply);
    auto items = root.find("items");
    if (items == root.end() || !items->second.is_array()) return;
    // Items are matched by id and not by position, so a reply may leave out or reorder entries. An
    // item without a string id or without a matching entry is skipped.
    for (const auto& item : items->second.get_array()) {
        auto id = String(item, "id");
        if (!id) continue;
        auto media = FindById(*id);
        if (!media) continue;
        media->props.Set("url", UrlForId(*id));
        // The bits are 1 for the snippet, 2 for content details, 4 for statistics and 8 for
        // status, so 3 reads the first two and 7 all but the status.
        if (parts & 1) ReadSnippet(item, *media);
        if (parts & 2) ReadContentDetails(item, *media);
        if (parts & 4) ReadStatistics(item, *media);
        if (parts & 8) ReadStatus(item, *media);
    }
}

namespace {
util::Url Endpoint(const char* path) {
    util::Url url;
    url.Parse(std::string(site::data_api_origin) + path);
    return url;
}
} // namespace

deridod_api_videos::deridod_api_videos(Entries entries, PartBits parts, task::Callback& analysis,
                                       ctx::MutableImplMT& options)
    : deridod_api_items(std::move(entries), parts, Endpoint(data_api_videos_path), analysis, options) {}

// Part bits are fixed at 3: snippet and content details, which hold a playlist's title and item
// count.
deridod_api_playlists::deridod_api_playlists(Entries entries, task::Callback& analysis, ctx::MutableImplMT& options)
    : deridod_api_items(std::move(entries), 3, Endpoint(data_api_playlists_path), analysis, options) {}

deridod_api_channels::deridod_api_channels(Entries entries, PartBits parts, task::Callback& analysis,
                                           ctx::MutableImplMT& options)
    : deridod_api_items(std::move(entries), parts, Endpoint(data_api_channels_path), analysis, options) {}

// For a channel, playlist_url names the list of its uploads. The general reader runs afterwards
// and handles only videos and playlists itself.
void deridod_api_channels::ReadContentDetails(const util::json::Value& item, sa::Media& media) {
    if (auto uploads = Text(item, "contentDetails/relatedPlaylists/uploads"))
        sa::SetMediaProperty(media, sa::Property::playlist_url,
                             std::string(site::site_web_origin) + "/playlist?list=" + *uploads);
    deridod_api::ReadContentDetails(item, media);
}

// The user name takes the place of the id in a single entry. Part bits 7 leave out the status.
deridod_api_user::deridod_api_user(const std::string& user, std::shared_ptr<sa::Media> media,
                                   task::Callback& analysis, ctx::MutableImplMT& options)
    : deridod_api_channels(Entries{{user, std::move(media)}}, 7, analysis, options) {}

// Sends the name as "forUsername" instead of the id list; the constructor guarantees the one
// entry.
void deridod_api_user::SetIdsParam(util::QueryParams& params) {
    params.SetString("forUsername", entries.front().first);
}

// The reply carries the channel's id, which is not the name stored in the entry, so comparing them
// would find nothing. The one entry's media is returned for whatever id comes back, and Lookup
// then builds the URL from that id.
std::shared_ptr<sa::Media> deridod_api_user::FindById(const std::string&) {
    return entries.front().second;
}

} // namespace task::extractor

namespace sa {

// Both properties are set together, even when empty, because GetUnavailableReason needs both to be
// present.
void SetUnavailableReason(Media& media, const std::string& reason, const std::string& description) {
    media.props.Set("unavailable_reason", reason);
    media.props.Set("unavailable_description", description);
}

std::optional<std::pair<std::string, std::string>> GetUnavailableReason(const Media& media) {
    auto reason = ctx::GetProperty(media.props, "unavailable_reason");
    auto description = ctx::GetProperty(media.props, "unavailable_description");
    // Tests presence, not content: an empty reason, as ReadStatus sets for a missing status, still
    // yields a pair and differs from no reason at all.
    if (!reason || !description) return std::nullopt;
    return std::make_pair(*reason, *description);
}

} // namespace sa
