/*
 * Turns a channel page's address into one reported feed item. The address is first reduced to a
 * channel id or user name, with a page download only for a handle; the matching Data API lookup
 * then fills a media object shared with the caller. The URL in that object decides whether
 * anything is reported.
 */
#include "plugins/video/extractors/deridod/api/channel.h"

#include <map>
#include <memory>

#include "plugins/video/inet/media/media.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/extractors/framework/media_utils.h"
#include "plugins/video/extractors/framework/page_helpers.h"

namespace task::extractor {

namespace {

// Every meta field the media holds.
std::map<sa::Property, std::string> MetaFields(const sa::Media& media) {
    std::map<sa::Property, std::string> fields;
    // Walks the enum by value, so a property is copied only if its enumerator lies between title
    // and item_count.
    for (int field = int(sa::Property::title); field <= int(sa::Property::item_count); ++field)
        if (auto value = sa::GetMediaProperty(media, sa::Property(field)))
            fields[sa::Property(field)] = *value;
    return fields;
}

} // namespace

std::string deridod_channel::ChannelIdFromUrl(const std::string& text) {
    util::Url url;
    url.Parse(text);
    // The exact size rejects longer paths: "/channel/abc" gives "abc", "/channel/abc/videos" gives
    // "".
    if (!url.valid() || url.path().size() != 2 || url.path()[0] != "channel") return "";
    return url.path()[1];
}

deridod_channel::Channel deridod_channel::ResolveChannel() {
    const auto& segments = address.path();
    if (segments.size() == 2 && (segments[0] == "channel" || segments[0] == "user"))
        return {segments[1], segments[0] == "user"};
    // The empty check must come before the look at the first character. A path that is no handle
    // ends here without a download.
    if (segments.size() != 1 || segments[0].empty() || segments[0][0] != '@') return {};
    std::string page;
    if (!DownloadHtml(*this, PageRequest(address), page)) return {};
    Channel found;
    if (auto data = ExtractJson(page, initial_data_pattern); data && data->is_object()) {
        const auto& root = data->get_obj();
        for (const char* path : {"metadata/channelMetadataRenderer/channelUrl",
                                 "microformat/microformatDataRenderer/urlCanonical"}) {
            // A URL of another form leaves the name empty, so the loop tries the next path and
            // then the meta tag.
            if (auto url = JsonFindText(root, path)) found.name = ChannelIdFromUrl(*url);
            if (!found.name.empty()) return found;
        }
    }
    if (auto url = RegexSearch(page, og_url_pattern, false, 1)) found.name = ChannelIdFromUrl(*url);
    return found;
}

void deridod_channel::Run() {
    const Channel channel = ResolveChannel();
    auto media = std::make_shared<sa::Media>();
    if (channel.is_user) {
        deridod_api_user lookup(channel.name, media, *callback, *context);
        lookup.Lookup();
    } else {
        deridod_api_channels lookup({{channel.name, media}}, 7, *callback, *context);
        lookup.Lookup();
    }
    // The lookup has finished by now, and a URL in the media is the sign that it found the
    // channel. Without one, neither the properties nor the item are sent.
    if (!ctx::GetUrl(media->props)) return;
    callback->SetProperties(MetaFields(*media));
    ctx::SetFeedItem(*media, true);
    ctx::SetSite(*media, "Deridod");
    callback->OnMediaFound({media});
}

} // namespace task::extractor
