/*
 * Reads an Atom feed and hands its contents to the analysis. Post queues a job that builds the
 * feed URL from a kind and an id and runs a reader on it; Run downloads the document, offers the
 * feed's own title, author and channel, then turns the entries into media through EntryItem.
 * Elements and attributes that are absent or malformed are left out one by one, so an entry needs
 * nothing but its video id to be reported.
 */
#include "plugins/video/extractors/deridod/rss.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <strings.h>

#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/tasks/conversions.h"
#include "plugins/video/core/site_constants.h"
#include "plugins/video/extractors/framework/page_helpers.h"

namespace task::extractor {
namespace {

// The text of the element at path, when it exists.
std::optional<std::string> ElementText(const util::XmlNode& node, const std::string& path) {
    // An element that exists but is empty gives an empty string, not nullopt.
    const util::XmlNode* found = node.Find(path);
    if (!found) return std::nullopt;
    return found->text;
}

std::optional<int64_t> IntegerAttribute(const util::XmlNode& node, const std::string& reference) {
    std::string text;
    if (!node.GetAttribute(reference, text)) return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be a number: "12a", an empty text and a value beyond int64_t all give
    // none.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> NumberAttribute(const util::XmlNode& node, const std::string& reference) {
    std::string text;
    // The empty text is refused here because strtod would stop at its start, which is also its
    // end, and the check below would accept it as 0.
    if (!node.GetAttribute(reference, text) || text.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan" and turns an overflow into infinity; isfinite refuses
    // these.
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The channel address of a feed or an entry: the channel id's page, else
// the author's own address.
std::optional<std::string> ChannelUrl(const util::XmlNode& node) {
    if (const auto id = ElementText(node, "yt:channelId")) return site::site_channel_url + *id;
    return ElementText(node, "author/uri");
}

sa::MediaPtr EntryItem(const util::XmlNode& entry) {
    const auto videoId = ElementText(entry, "yt:videoId");
    // Without a video id there is no watch address to point at; Run skips the null result.
    if (!videoId) return nullptr;
    auto media = std::make_shared<sa::Media>();
    media->props.Set("streams_count", "0");
    media->props.Set("url", site::site_watch_url + "?v=" + *videoId);
    media->props.Set("feed_item", "true");
    media->props.Set("site", "Deridod");
    // An absent value leaves its property unset instead of storing an empty one.
    auto set = [&](sa::Property field, const std::optional<std::string>& value) {
        if (value) sa::SetMediaProperty(*media, field, *value);
    };
    auto title = ElementText(entry, "title");
    set(sa::Property::title, title ? title : ElementText(entry, "media:group/media:title"));
    set(sa::Property::description, ElementText(entry, "media:group/media:description"));
    set(sa::Property::channel_title, ElementText(entry, "author/name"));
    set(sa::Property::channel_url, ChannelUrl(entry));
    if (const auto views = IntegerAttribute(entry, "media:group/media:community/media:statistics?views"))
        set(sa::Property::view_count, std::to_string(*views));
    std::string thumbnail;
    if (entry.GetAttribute("media:group/media:thumbnail?url", thumbnail)) set(sa::Property::thumbnail_url, thumbnail);
    if (const auto published = ElementText(entry, "published")) set(sa::Property::upload_date, sa::ParseDate(*published));
    const std::string rating = "media:group/media:community/media:starRating";
    const auto count = IntegerAttribute(entry, rating + "?count");
    const auto average = NumberAttribute(entry, rating + "?average");
    // The average lies on a scale from 1 to 5 and is split as if the votes were only ones and
    // fives. A count of 100 with an average of 4.6 gives 3.6 * 100 / 4 = 90 likes and 0.4 * 100 /
    // 4 = 10 dislikes. The range check keeps both from going negative. Each is rounded by itself,
    // so their sum can differ from the count by one.
    if (count && *count >= 1 && average && *average >= 1 && *average <= 5) {
        const double c = double(*count);
        set(sa::Property::like_count, std::to_string(std::llround((*average - 1) * c * 0.25)));
        set(sa::Property::dislike_count, std::to_string(std::llround((5 - *average) * c * 0.25)));
    }
    return media;
}

} // namespace

util::Url deridod_rss::FeedUrl(int kind, const std::string& id) {
    util::QueryParams query;
    switch (kind) {
    case playlist: query.SetString("playlist_id", id); break;
    case channel: query.SetString("channel_id", id); break;
    case user: query.SetString("user", id); break;
    // The kind arrives as a plain int, so values outside the enumeration can reach this point.
    default: throw std::logic_error("unknown RSS type: " + std::to_string(kind));
    }
    util::Url url;
    url.Parse(site::site_feed_url + "?" + query.ToString());
    return url;
}

void deridod_rss::Run() {
    util::XmlNode feed;
    if (!DownloadXml(*this, PageRequest(address), feed)) return;
    if (const auto title = ElementText(feed, "title")) callback->SetProperty(sa::Property::title, *title);
    if (const auto author = ElementText(feed, "author/name"))
        callback->SetProperty(sa::Property::channel_title, *author);
    if (const auto channel = ChannelUrl(feed)) callback->SetProperty(sa::Property::channel_url, *channel);
    sa::MediaList items;
    for (const util::XmlNode& child : feed.children) {
        // The element name is compared without regard to case; other children, such as the feed's
        // title, are passed over.
        if (::strcasecmp(child.name.c_str(), "entry") != 0) continue;
        if (auto item = EntryItem(child)) items.push_back(std::move(item));
    }
    callback->OnMediaFound(items);
}

void deridod_rss::Post(task::Scheduler& scheduler, int kind, const std::string& id) {
    // The id is copied because Post returns before the job need have run; the scheduler is held by
    // reference and must outlive the job. FeedUrl runs inside the job, so an unknown kind throws
    // there and not in the caller of Post.
    scheduler.Post([&scheduler, kind, id] {
        deridod_rss reader(scheduler.GetCallback(), *scheduler.Context(), FeedUrl(kind, id));
        reader.Run();
    });
}

} // namespace task::extractor
