/*
 * Turns the addresses of one video site into media and feed items. On the page side, the factory
 * reduces a URL to its id, and the extractor downloads the web page and the metadata JSON side by
 * side, then reports subtitles, properties and one medium per quality. On the feed side, the
 * factory rewrites web addresses to a type and an id, Describe reads the feed's own record, and a
 * separately scheduled ListItems fetches one page of entries. Further pages come from a
 * continuation item, whose "playlist" URL carries the next page number and takes the same route
 * again.
 */
#include "plugins/video/ytdl/s2_site.h"

#include <algorithm>
#include <boost/regex.hpp>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "plugins/video/core/text/html.h"
#include "plugins/video/core/text/language.h"
#include "plugins/video/extractors/formats/stream_props.h"
#include "plugins/video/inet/http/cookies.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/inet/plugin_constants.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/conversions.h"
#include "plugins/video/core/site_constants.h"
#include "plugins/video/extractors/framework/media_utils.h"
#include "plugins/video/extractors/framework/page_helpers.h"

namespace task::extractor {

namespace json = util::json;
using util::log::Severity;

namespace {

// Any value that is not an object becomes a shared empty one, so lookups can be chained without a
// check at each level. Otherwise the result refers into the value, which must outlive it.
const json::Object& AsObject(const json::Value& value) {
    static const json::Object empty;
    return value.is_object() ? value.get_obj() : empty;
}

// Takes a pointer so that Member's null for an absent name can be passed straight in; null and
// non-arrays both give an empty array, and loops over it do nothing.
const json::Array& AsArray(const json::Value* value) {
    static const json::Array empty;
    return value && value->is_array() ? value->get_array() : empty;
}

// Null means the name is absent. The pointer leads into the object and holds only while that
// object lives unchanged.
const json::Value* Member(const json::Object& object, const std::string& name) {
    auto it = object.find(name);
    return it == object.end() ? nullptr : &it->second;
}

// An absent member and one of another type look the same to the caller: both give the empty
// object.
const json::Object& MemberObject(const json::Object& object, const std::string& name) {
    static const json::Value null;
    const json::Value* value = Member(object, name);
    return AsObject(value ? *value : null);
}

// A text that does not parse is not reported here; a caller that cares asks valid() on the result,
// as GetCanonicalUrl does.
util::Url UrlOf(const std::string& text) {
    util::Url url;
    url.Parse(text);
    return url;
}

// The whole text has to match, in either letter case.
bool Matches(const std::string& text, const char* pattern) {
    const boost::regex re(pattern, boost::regex::perl | boost::regex::icase);
    return boost::regex_match(text, re);
}

// With whole set, the pattern must cover the entire text; otherwise its first occurrence is
// enough. The pattern needs at least one group, since group 1 is what comes back.
std::optional<std::string> Group1(const std::string& text, const char* pattern, bool whole) {
    const boost::regex re(pattern, boost::regex::perl | boost::regex::icase);
    boost::smatch match;
    const bool found = whole ? boost::regex_match(text, match, re) : boost::regex_search(text, match, re);
    if (!found) return std::nullopt;
    return match[1].str();
}

// Minus the number that the text's leading digits form (an optional sign
// first); 0 without one.
double NegatedLeadingNumber(const std::string& text) {
    errno = 0;
    // Parsing stops at the first character that is no digit, so "12.7" counts as 12, and digits
    // beyond the range give its nearest end.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return -double(value);
}

// Each medium and feed item built here starts from this, with no streams and the site's name. Code
// that knows the streams adds them afterwards; feed items get none here.
std::shared_ptr<sa::Media> NewMedia() {
    auto media = std::make_shared<sa::Media>();
    ctx::SetStreamsCount(media->props, 0);
    ctx::SetSite(*media, inet::constants::S2Name());
    return media;
}

// ListItems requests these fields and reads the same names from the reply, so a member newly read
// there has to be added here too.
constexpr const char* kItemFields =
    "title,description,duration,url,created_time,thumbnail_url,likes_total,views_total,owner.url";

} // namespace

// The two path parts, "video" and the id, are the form that s2_site::Extract insists on; change
// both together.
std::string S2VideoUrl(const std::string& id) {
    return std::string("https://") + site::s2_web_host + "/video/" + id;
}

std::string S2MetadataUrl(const std::string& id) {
    return std::string("https://") + site::s2_web_host + "/player/metadata/video/" + id;
}

// Describe takes the type from the first path part and the id from the second, so this order has
// to stay.
std::string S2WebFeedUrl(const std::string& type, const std::string& id) {
    return std::string("https://") + site::s2_web_host + "/" + type + "/" + id;
}

// Stricter than strtoll alone, which skips leading blanks and ignores trailing text: "+5" and
// "-12" pass, while "", "-", " 5" and "12a" give nothing.
std::optional<int64_t> ParseWholeInt64(const std::string& text) {
    std::size_t digits = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    // Catches both the empty text and a lone sign.
    if (digits == text.size()) return std::nullopt;
    for (std::size_t i = digits; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    // strtoll sets errno only on failure, so an older ERANGE would otherwise make a good number
    // look out of range.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    // Without this test a number too large would pass as the largest long long.
    if (errno == ERANGE) return std::nullopt;
    return int64_t(value);
}

// ---- page factory ----

S2PageFactory::S2PageFactory() : FactoryImpl(inet::constants::S2Name()) {}

// Looks at the last two host labels, so sub-domains are accepted as well. On the main domain
// "/embed/video/x7abc_title" gives the id "x7abc", because the group ends at the underscore and
// the rest is matched but dropped; the short domain has the id directly after the slash. Other
// domains are refused.
std::shared_ptr<PageProvider> S2PageFactory::Create(util::Url url, bool totallySure) {
    TestPage(totallySure);
    const std::string path = url.PathString();
    const std::string domain = url.HostSuffix(2);
    std::optional<std::string> id;
    if (domain == site::s2_main_domain)
        id = Group1(path, "/(?:embed/)?video/(x[a-z0-9]+).*", true);
    else if (domain == site::s2_short_domain)
        id = Group1(path, "/(x[a-z0-9]+).*", true);
    else
        return nullptr;
    if (id) return MakeProvider(UrlOf(S2VideoUrl(*id)));
    // Without a recognised id, a caller that is totally sure gets nothing. Any other gets the URL
    // unchanged, and Extract decides: "/video/k12" still fits its path check, "/about" does not.
    if (totallySure) return nullptr;
    return MakeProvider(std::move(url));
}

std::string s2_site_hls::SiteName() {
    return inet::constants::S2Name();
}

// ---- page extractor ----

s2_site::s2_site(task::Callback& callback, ctx::MutableImplMT& context, util::Url url)
    : Extractor(callback, context, std::move(url)) {}

void s2_site::Debug(const std::string& text) const {
    callback->Log(Severity::debug) << "s2: " << text;
}

// Runs at the same time as FetchMetadata. Each writes only its own member, m_page here and
// m_metadata there, and both only read address and m_options, so they need no lock.
bool s2_site::FetchPage() {
    PageRequest request(address);
    request.options = m_options;
    return DownloadHtml(*this, request, m_page);
}

// Relies on Extract having checked that the path has two parts; the index has no check of its own.
bool s2_site::FetchMetadata() {
    PageRequest request(UrlOf(S2MetadataUrl(address.path()[1])));
    request.options = m_options;
    return DownloadJson(*this, request, m_metadata);
}

// Expects "subtitles", then "data", then an object keyed by language tag whose entries hold a
// "urls" array. An entry is skipped when its tag does not parse or when it does not have exactly
// one URL, given as a string. A missing level simply leaves the list empty.
void s2_site::ReportSubtitles(const json::Object& metadata) {
    if (ctx::GetBool(context, "no_subtitles").value_or(false)) return;
    sa::MediaList list;
    for (const auto& [tag, value] : MemberObject(MemberObject(metadata, "subtitles"), "data")) {
        // Only the validity of the tag matters here, so none of its parts are asked for.
        if (!util::ParseLanguageTag(tag, nullptr, nullptr, nullptr)) continue;
        const json::Array& urls = AsArray(Member(AsObject(value), "urls"));
        if (urls.size() != 1 || !urls[0].is_string()) continue;
        auto media = NewMedia();
        media->props.Set("url", urls[0].get_str());
        ctx::SetFormatName(media->props, "srt");
        ctx::MutableImpl& stream = sa::AddStream(*media, 3);
        stream.Set("language_tag", tag);
        list.push_back(media);
    }
    callback->OnMediaFound(list);
}

// Only a path of the wrong form or a failed download ends the work early. After that, each missing
// property is logged and passed over, with the page's own tags as a fallback for title, thumbnail
// and description.
void s2_site::Extract() {
    const auto& path = address.path();
    if (path.size() != 2 || path[0] != "video") {
        Debug("no id in url");
        return;
    }

    auto options = ctx::CreateMutableMT(nullptr);
    options->Set("custom_cookie",
                 inet::FormatCookieLine(inet::CookieFromSetCookie(site::s2_main_domain, "ff=off")));
    // Has to be set before the first launch, as both tasks read it.
    m_options = options;

    // The guard waits for both fetches before this frame unwinds, also when
    // the second launch fails.
    LaunchedTasks fetches;
    fetches.Launch([this] { return FetchPage(); });
    fetches.Launch([this] { return FetchMetadata(); });
    fetches.WaitAll();
    for (auto& fetched : fetches.Futures()) {
        // Both replies are required, and one failure stops here before anything has been reported.
        if (!fetched.get()) {
            Debug("failed to download pages");
            return;
        }
    }

    // Refers into m_metadata, which must stay unchanged from here on. A reply that is no object
    // counts as an empty one: the fallbacks still run, but no medium is found.
    const json::Object& meta = AsObject(m_metadata);
    ReportSubtitles(meta);

    using sa::Property;
    if (!SetPropertyFromJson(*this, Property::title, meta, {"title"})) {
        Debug("no meta title");
        if (!ParseOgTitle(*this, m_page, {})) Debug("no html title");
    }
    // Tries the largest poster first and stops at the first one present, so a video with only
    // "720" and "360" gets the 720 one.
    bool thumbnail = false;
    for (const char* size : {"1080", "720", "480", "360"})
        if ((thumbnail =
                 SetPropertyFromJson(*this, Property::thumbnail_url, meta, {std::string("posters/") + size})))
            break;
    if (!thumbnail) {
        Debug("no meta thumbnail");
        if (!ParseOgImage(*this, m_page, {})) Debug("no html thumbnail");
    }
    if (!SetPropertyFromJson(*this, Property::channel_title, meta, {"owner/screenname", "owner/username"}))
        Debug("no owner name");
    if (!SetPropertyFromJson(*this, Property::channel_url, meta, {"owner/url"})) Debug("no owner url");
    // An error title in the metadata takes the place of the description; the page's description is
    // read only when there is none.
    if (!SetPropertyFromJson(*this, Property::description, meta, {"error/title"}) &&
        !ParseOgDescription(*this, m_page, {}))
        Debug("no html description");

    // A time that is not a whole number is taken as missing: the video's
    // media do not depend on it.
    if (auto time = JsonValueAsString(meta, "created_time")) {
        const auto seconds = ParseWholeInt64(*time);
        const auto date = seconds ? sa::FormatDate(*seconds) : std::nullopt;
        if (date)
            callback->SetProperty(Property::upload_date, *date);
        else
            Debug("unexpected meta time: " + *time);
    } else {
        Debug("no meta time");
    }

    // Zero stands for unknown, and the media loop then sets no duration.
    double duration = 0;
    if (auto text = JsonValueAsString(meta, "duration"))
        duration = NegatedLeadingNumber(*text);
    else
        Debug("no meta duration");

    // Heights in ascending order, each with its (type, url) pairs in order.
    std::map<int32_t, std::vector<std::pair<std::string, std::string>>> qualities;
    std::string master;
    for (const auto& [name, value] : MemberObject(meta, "qualities")) {
        Debug("processing quality: " + name);
        for (const json::Value& element : AsArray(&value)) {
            const json::Object& item = AsObject(element);
            const auto type = JsonValueAsString(item, "type");
            if (!type) {
                Debug("quality has no type");
                continue;
            }
            const auto url = JsonValueAsString(item, "url");
            if (!url) {
                Debug("quality has no url");
                continue;
            }
            // The name "auto" can supply the master playlist, of which the first address is kept.
            // Names made of digits are heights and go into the map; all others are ignored.
            if (name == "auto") {
                if (*type == "application/x-mpegURL" && master.empty()) master = *url;
            } else if (IsDigits(name)) {
                const auto height = ParseWholeInt64(name);
                // The bound is checked before narrowing to 32 bits. Names of equal value, such as
                // "720" and "0720", share one entry.
                if (height && *height <= INT32_MAX) qualities[int32_t(*height)].emplace_back(*type, *url);
            }
        }
    }

    int32_t posted = 0;
    // Makes at most one medium per height. MP4 wins over HLS when both are offered, and of several
    // addresses of one type the last is used.
    for (const auto& [height, pairs] : qualities) {
        auto media = NewMedia();
        std::string mp4, hls;
        for (const auto& [type, url] : pairs) {
            if (type == "video/mp4")
                mp4 = url;
            else if (type == "application/x-mpegURL")
                hls = url;
            else
                Debug("unexpected type: " + type);
        }
        std::string mime;
        if (!mp4.empty()) {
            media->props.Set("url", mp4);
            mime = "video/mp4";
        } else if (!hls.empty()) {
            media->props.Set("url", hls);
            mime = "application/x-mpegURL";
        } else {
            // A height with neither type gives no medium and is not counted in posted.
            continue;
        }
        sa::ParseMimeType(*media, mime);
        ctx::SetCodecName(ctx::GetOrAddVideoStream(*media), "h264");
        ctx::SetCodecName(ctx::GetOrAddAudioStream(*media), "aac");
        // Height 0 is left unset, as is one for which QualityIndex has no answer; the medium is
        // still added.
        if (height > 0)
            if (auto index = sa::QualityIndex(height))
                ctx::SetHeightForQuality(ctx::GetOrAddVideoStream(*media), *index);
        if (duration != 0) sa::SetDuration(media->props, duration);
        callback->AddMedium(media);
        ++posted;
    }
    if (posted > 0) callback->SetExpectedClipsCount(posted);

    if (!master.empty()) {
        // The playlist is read within this call, with the extractor's own callback and context, so
        // its variants follow the media added above.
        s2_site_hls reader(*callback, *context, UrlOf(master));
        const auto variants = reader.Read();
        for (const auto& media : variants)
            callback->AddMedium(media);
        if (!variants.empty()) callback->SetExpectedClipsCount(int32_t(variants.size()));
    }
}

// ---- feed factory ----

S2FeedFactory::S2FeedFactory() : FactoryImpl(inet::constants::S2Name()) {}

// Any "playlist" URL of the site passes unchanged, which lets continuation items back in. A web
// address with a single path part is taken as a user: "/some-name" becomes "/user/some-name".
// Longer paths are searched for a known feed type at any position, with the id expected right
// after it.
std::shared_ptr<FeedProvider> S2FeedFactory::Create(util::Url url) {
    TestFeed();
    // Comes before the scheme tests so that "playlist" URLs of other hosts are refused too.
    if (!url.HostMatches({site::s2_main_domain})) return nullptr;
    if (url.scheme() == "playlist") return MakeProvider(std::move(url));
    if (url.scheme() != "http" && url.scheme() != "https") return nullptr;
    const auto& path = url.path();
    if (path.size() == 1) {
        if (!Matches(path[0], "[a-z0-9-]+")) return nullptr;
        return MakeProvider(UrlOf(S2WebFeedUrl("user", path[0])));
    }
    // The order of the type table decides, not the position in the path: the first type found
    // settles the result, even when no usable id follows it.
    for (const auto& [type, fields] : inet::constants::s2_feed_types()) {
        auto found = std::find(path.begin(), path.end(), type);
        if (found == path.end()) continue;
        if (found + 1 == path.end()) return nullptr;
        // A playlist id ends at the first character that is no letter or digit, other ids may
        // contain hyphens: "x5abc-my-list" gives "x5abc" after "playlist" but stays whole after
        // another type. Both must start right at the beginning of the part.
        const auto id = Group1(*(found + 1), type == "playlist" ? "^([a-z0-9]+)" : "^([a-z0-9-]+)", false);
        if (!id) return nullptr;
        return MakeProvider(UrlOf(S2WebFeedUrl(type, *id)));
    }
    return nullptr;
}

// Turns an internal address with a type and an id back into the web address of that feed. Without
// an id, or when the result is not valid, the URL is returned as it is.
util::Url S2FeedProvider::GetCanonicalUrl() {
    if (url.scheme() == "playlist") {
        const auto query = util::QueryParams::Parse(url.query());
        if (query.Contains("id")) {
            // The web address of the feed's own kind; without a known kind,
            // the playlist address.
            std::string type = query.Get("type");
            if (!inet::constants::s2_feed_types().count(type)) type = "playlist";
            util::Url canonical = UrlOf(S2WebFeedUrl(type, query.Get("id")));
            if (canonical.valid()) return canonical;
        }
    }
    return url;
}

// ---- feed extractor ----

s2_site_feed::s2_site_feed(task::Callback& callback, ctx::MutableImplMT& context, util::Url url)
    : Extractor(callback, context, std::move(url)) {}

// Lists the items in a task of its own, through a second extractor that uses the scheduler's
// callback and context instead of this one's.
void s2_site_feed::PostListing(const util::Url& internal) {
    task::Scheduler& scheduler = callback->GetScheduler();
    // The URL is copied because the task may run after the caller's has gone. The scheduler is
    // held by reference and so has to outlive the task.
    scheduler.Post([copy = internal, &scheduler] {
        s2_site_feed listing(scheduler.GetCallback(), *scheduler.Context(), copy);
        listing.ListItems();
    });
}

// A "playlist" URL only leads to its listing. A web address must be a known type and an id; it
// starts the listing and then describes the feed itself from the site's API.
void s2_site_feed::Describe() {
    if (address.scheme() == "playlist") {
        // A continuation item (or any internal feed URL) names its page.
        PostListing(address);
        return;
    }
    const auto& path = address.path();
    const auto& types = inet::constants::s2_feed_types();
    if (path.size() != 2 || !types.count(path[0])) return;
    const std::string& type = path[0];
    const std::string& id = path[1];

    // The configured search parameters are the starting point, so a "limit" or "page" given there
    // reaches ListItems. Type and id are set afterwards and therefore win over configured ones.
    auto params = util::QueryParams::Parse(ctx::GetText(context, "search_config").value_or(""));
    params.SetString("type", type);
    params.SetString("id", id);
    util::Url internal;
    internal.Parse(std::string("playlist://") + site::s2_main_domain + "?" + params.ToString());
    // Posted before the feed's own record is requested, so a failed download below costs the
    // description but not the items.
    PostListing(internal);

    util::Url object;
    object.Parse(std::string("https://") + site::s2_api_host + "/" + type + "/" + id);
    util::QueryParams query;
    // The table holds the field list for each type; at() finds its entry because the type was
    // checked above.
    query.SetString("fields", types.at(type));
    object.SetQuery(query.ToString());
    json::Value reply;
    if (!DownloadJson(*this, PageRequest(object), reply)) return;
    const json::Object& feed = AsObject(reply);

    using sa::Property;
    if (auto total = JsonValueAsString(feed, "videos_total")) callback->AddResultLine(3, *total);
    // A channel's address is the one being read; for the other types it comes from the reply, the
    // owner's before the feed's own.
    if (type == "channel")
        callback->SetProperty(Property::channel_url, address.ToString());
    else
        SetPropertyFromJson(*this, Property::channel_url, feed, {"owner.url", "url"});
    SetPropertyFromJson(*this, Property::title, feed, {"name", "screenname", "owner.screenname"});
    SetPropertyFromJson(*this, Property::channel_title, feed, {"screenname", "owner.screenname"});
    SetPropertyFromJson(*this, Property::description, feed, {"description"});
    SetPropertyFromJson(*this, Property::view_count, feed, {"views_total"});
    if (auto time = JsonValueAsString(feed, "created_time")) {
        const auto seconds = ParseWholeInt64(*time);
        if (auto date = seconds ? sa::FormatDate(*seconds) : std::nullopt)
            callback->SetProperty(Property::upload_date, *date);
        else
            callback->Log(Severity::debug) << "s2: unexpected meta time: " << *time;
    }
    SetPropertyFromJson(*this, Property::thumbnail_url, feed,
                        {"thumbnail_url", "owner.avatar_720_url", "owner.avatar_480_url",
                         "owner.avatar_360_url", "owner.avatar_240_url", "owner.cover_url", "avatar_720_url",
                         "avatar_480_url", "avatar_360_url", "avatar_240_url", "cover_url"});
}

// Fetches exactly one page. For "type=user&id=abc&page=2" it asks the API host for
// "/user/abc/videos" with page 2; the page defaults to 1, and the limit is sent only when given.
// Without a type or an id nothing is requested.
void s2_site_feed::ListItems() {
    const auto params = util::QueryParams::Parse(address.query());
    if (!params.Contains("type") || !params.Contains("id")) return;
    util::QueryParams query;
    query.SetString("fields", kItemFields);
    if (params.Contains("limit")) query.SetString("limit", params.Get("limit"));
    query.SetString("page", params.Contains("page") ? params.Get("page") : "1");
    util::Url listing;
    listing.Parse(std::string("https://") + site::s2_api_host + "/" + params.Get("type") + "/" +
                  params.Get("id") + "/videos");
    listing.SetQuery(query.ToString());
    json::Value reply;
    if (!DownloadJson(*this, PageRequest(listing), reply)) return;
    const json::Object& page = AsObject(reply);

    using sa::Property;
    sa::MediaList items;
    for (const json::Value& element : AsArray(Member(page, "list"))) {
        const json::Object& entry = AsObject(element);
        std::string url;
        // An entry without an address could not be opened later, so it is left out.
        if (!JsonFindText(entry, "url", url)) continue;
        auto item = NewMedia();
        ctx::SetFeedItem(*item, true);
        item->props.Set("url", url);
        // One buffer serves all the members below; it is used only after a lookup has succeeded,
        // so a missing member never picks up the previous text.
        std::string text;
        if (JsonFindText(entry, "title", text))
            sa::SetMediaProperty(*item, Property::title, util::HtmlToText(text, true, {}));
        if (JsonFindText(entry, "description", text))
            sa::SetMediaProperty(*item, Property::description, util::HtmlToText(text, false, {}));
        if (auto time = JsonFindInt32(entry, "created_time"))
            if (auto date = sa::FormatDate(*time)) sa::SetMediaProperty(*item, Property::upload_date, *date);
        if (auto seconds = JsonFindInt32(entry, "duration")) sa::SetDuration(item->props, double(*seconds));
        const std::pair<const char*, Property> plain[] = {{"thumbnail_url", Property::thumbnail_url},
                                                          {"likes_total", Property::like_count},
                                                          {"views_total", Property::view_count},
                                                          {"owner.url", Property::channel_url}};
        for (const auto& [member, field] : plain)
            if (JsonFindText(entry, member, text)) sa::SetMediaProperty(*item, field, text);
        items.push_back(item);
    }
    // The entries go out before the continuation item, which keeps that item at the end of the
    // page.
    callback->OnMediaFound(items);

    const auto number = JsonFindInt32(page, "page");
    const auto more = JsonFindBool(page, "has_more");
    // The reply must both name its page and say that more follow; otherwise the listing ends here.
    if (number && more && *more) {
        // Starts from the current query, so type, id and limit carry over and only the page
        // changes: a reply for page 2 leads to "page=3". With the scheme and host copied as well,
        // S2FeedFactory accepts the URL, and Describe sends it back here.
        auto next = util::QueryParams::Parse(address.query());
        next.SetInt("page", *number + 1);
        util::Url continuation = address;
        continuation.SetQuery(next.ToString());
        auto item = NewMedia();
        ctx::SetFeedItem(*item, true);
        item->props.Set("url", continuation.ToString());
        callback->OnMediaFound({item});
    }
}

} // namespace task::extractor
