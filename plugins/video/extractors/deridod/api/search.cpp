/*
 * Turns search criteria into a Data API search request and explores the reply as a feed page. Each
 * Run reads the criteria message and the query text from the search URL, writes them into a
 * parameter list and passes it to StartSearch, which calls the feed's NextPage. That in turn calls
 * OnReply with the parameters sent, from which the title is taken before any item is reported.
 * Numbered criteria go through Pick, so the last entry of each table is its default.
 */
#include "plugins/video/extractors/deridod/api/search.h"

#include <boost/date_time/gregorian/gregorian.hpp>

#include "plugins/video/extractors/deridod/api/search_provider.h"
#include "plugins/video/extractors/deridod/api/utc_time.h"
#include "plugins/video/feeds/messages/site_search.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/core/site_constants.h"

namespace task::extractor {

namespace {

// The value of kind in values, or the last one for any other number.
template <size_t N> const char* Pick(int32_t kind, const char* const (&values)[N], int32_t first = 1) {
    // Widened to 64 bits so that subtracting first from the smallest kind cannot overflow. With
    // four values and first 1, kind 2 gives index 1, while kinds 0, 4 and 9 all give the last
    // entry. A new value therefore belongs before the last one, and its position is its number.
    const int64_t index = int64_t(kind) - first;
    return index >= 0 && index < int64_t(N) - 1 ? values[index] : values[N - 1];
}

void SetIfNotEmpty(const char* key, const std::string& text, util::QueryParams& list) {
    if (!text.empty()) list.SetString(key, text);
}

// Seconds since 1970 as a time of the 1601 count.
std::string UnixTimeText(int64_t seconds) {
    int64_t units = 0;
    // Checked arithmetic, as the seconds come from the search URL: anything above 922337203685
    // already overflows the multiplication. Throwing the calendar's own year error gives callers
    // one kind of failure for bounds that are out of range.
    if (__builtin_mul_overflow(seconds, int64_t(10000000), &units) ||
        __builtin_add_overflow(units, util::utc_epoch_shift, &units))
        throw boost::gregorian::bad_year(); // far beyond the calendar

    return util::FormatUtcTime(units);
}

// The same number means two things: in a relative window it is an age counted back from now,
// otherwise a point in seconds since 1970.
std::string BoundText(bool relative, int64_t bound) {
    return relative ? util::FormatUtcTimeAgo(bound) : UnixTimeText(bound);
}

} // namespace

void deridod_api_search::SetVideoDuration(int32_t kind, util::QueryParams& list) {
    static const char* const values[] = {"short", "medium", "long", "any"};
    list.SetString("videoDuration", Pick(kind, values));
}

void deridod_api_search::SetOrder(int32_t kind, util::QueryParams& list) {
    static const char* const values[] = {"date", "viewCount", "rating", "title", "relevance"};
    list.SetString("order", Pick(kind, values));
}

void deridod_api_search::SetSafeSearch(int32_t kind, util::QueryParams& list) {
    static const char* const values[] = {"none", "strict", "moderate"};
    list.SetString("safeSearch", Pick(kind, values));
}

void deridod_api_search::SetPublished(const ssc_deridod::Published& window, util::QueryParams& list) {
    const auto [lower, upper] = messages::OrderedBounds(window);
    // Zero stands for an open end, so a window with only an upper bound sends "publishedBefore"
    // alone. In an absolute window the first second of 1970 therefore cannot be used as a bound.
    if (lower != 0) list.SetString("publishedAfter", BoundText(window.relative(), lower));
    if (upper != 0) list.SetString("publishedBefore", BoundText(window.relative(), upper));
}

void deridod_api_search::SetRegionCode(const std::string& code, util::QueryParams& list) {
    SetIfNotEmpty("regionCode", code, list);
}

void deridod_api_search::SetRelevanceLanguage(const std::string& language, util::QueryParams& list) {
    SetIfNotEmpty("relevanceLanguage", language, list);
}

void deridod_api_search::SetTopicId(const std::string& topic, util::QueryParams& list) {
    SetIfNotEmpty("topicId", topic, list);
}

void deridod_api_search::StartSearch(util::QueryParams& list, uint32_t defaultPageSize) {
    // Ids are enough here, because NextPage fetches the details of each result through its
    // lookups.
    list.SetString("part", "id");
    util::Url request;
    request.Parse(site::data_api_search_url);
    request.SetQuery(list.ToString());
    // NextPage adds the key, the page size and the page token to this query. A default above
    // 2147483647 turns negative in the cast, which PageSize treats like 0 and replaces with 50.
    NextPage(request, int32_t(defaultPageSize));
    // Reached only when NextPage returns; if it throws, list keeps its parameters.
    list = util::QueryParams();
}

void deridod_api_search::OnReply(const util::QueryParams& request, const util::json::Value&) {
    // The request is the list that Run built, so this is the text from the search URL, set again
    // on every page of the search.
    callback->SetProperty(sa::Property::title, request.Get("q"));
}

// Replaces the base version because a related search sends no "q", which would leave it without a
// usable title.
void deridod_api_search_related::OnReply(const util::QueryParams& request, const util::json::Value&) {
    const std::string id = request.Get("relatedToVideoId");
    if (!id.empty()) callback->SetProperty(sa::Property::title, id);
}

// The body is visible only in this source file, so M can be a new message type only for code that
// is here too; a use elsewhere would not link.
template <typename M> M deridod_api_search::Criteria() const {
    return messages::ReadSsc<M>(util::QueryParams::Parse(address.query()));
}

std::string deridod_api_search::QueryText() const {
    return util::QueryParams::Parse(address.query()).Get("query");
}

void deridod_api_search_mixed::CriteriaParams(const ssc_deridod::Mixed& criteria, util::QueryParams& list) {
    static const int64_t ages[] = {3600, 86400, 604800, 2629746, 31556952};
    const int32_t period = criteria.uploaded();
    // The period counts from 1: period 3 reads ages[2], which is 604800. Any other number sets no
    // "publishedAfter", and the range test also guards the array access.
    if (period >= 1 && period <= 5) list.SetString("publishedAfter", util::FormatUtcTimeAgo(ages[period - 1]));
    const int32_t type = criteria.type();
    switch (type) {
    case 1: list.SetString("type", "video"); break;
    case 2: list.SetString("type", "channel"); break;
    case 3: list.SetString("type", "playlist"); break;
    // Types 4 and 5 are not types of the request itself but narrower forms of "video" and
    // "channel", so each sets two parameters.
    case 4:
        list.SetString("type", "video");
        list.SetString("videoType", "movie");
        break;
    case 5:
        list.SetString("type", "channel");
        list.SetString("channelType", "show");
        break;
    default: break;
    }
    // Video features: for videos and for searches of no particular type.
    if (type != 2 && type != 3 && type != 5) {
        SetVideoDuration(criteria.duration(), list);
        if (criteria.live()) list.SetString("eventType", "live");
        if (criteria.hd()) list.SetString("videoDefinition", "high");
        if (criteria.subtitles()) list.SetString("videoCaption", "closedCaption");
        if (criteria.creative_commons()) list.SetString("videoLicense", "creativeCommon");
        if (criteria.three_d()) list.SetString("videoDimension", "3d");
        // With type 0 the video features above have been written too, "videoDuration" in every
        // case, so the search is narrowed to videos.
        if (type == 0) list.SetString("type", "video");
    }
    SetOrder(criteria.order(), list);
}

void deridod_api_search_mixed::Run() {
    const auto criteria = Criteria<ssc_deridod::Mixed>();
    util::QueryParams list;
    list.SetString("q", QueryText());
    CriteriaParams(criteria, list);
    StartSearch(list, uint32_t(criteria.limit()));
}

void deridod_api_search_video::CriteriaParams(const ssc_deridod::Video& criteria, util::QueryParams& list) {
    static const char* const events[] = {"completed", "live", "upcoming", ""};
    static const char* const captions[] = {"closedCaption", "none", "any"};
    static const char* const definitions[] = {"high", "standard", "any"};
    static const char* const dimensions[] = {"2d", "3d", "any"};
    static const char* const licences[] = {"creativeCommon", "deridod", "any"};
    static const char* const types[] = {"episode", "movie", "any"};
    SetIfNotEmpty("channelId", criteria.channel_id(), list);
    SetIfNotEmpty("eventType", Pick(criteria.event_type(), events), list);
    const auto& location = criteria.location();
    // The two location parameters go out together or not at all; coordinates without a radius are
    // ignored.
    if (!location.coordinates().empty() && !location.radius().empty()) {
        list.SetString("location", location.coordinates());
        list.SetString("locationRadius", location.radius());
    }
    SetOrder(criteria.order(), list);
    // May throw for a bound outside the calendar. Run has not called StartSearch at that point, so
    // no request is sent.
    SetPublished(criteria.published(), list);
    SetRegionCode(criteria.region_code(), list);
    SetRelevanceLanguage(criteria.relevance_language(), list);
    SetSafeSearch(criteria.safe_search(), list);
    SetTopicId(criteria.topic_id(), list);
    list.SetString("videoCaption", Pick(criteria.caption(), captions));
    if (criteria.category_id() != 0) list.SetString("videoCategoryId", std::to_string(criteria.category_id()));
    list.SetString("videoDefinition", Pick(criteria.definition(), definitions));
    list.SetString("videoDimension", Pick(criteria.dimension(), dimensions));
    SetVideoDuration(criteria.duration(), list);
    // This flag and "videoSyndicated" only ever narrow the search: false leaves the parameter out
    // instead of asking for the opposite.
    if (criteria.embeddable()) list.SetString("videoEmbeddable", "true");
    list.SetString("videoLicense", Pick(criteria.license(), licences));
    if (criteria.syndicated()) list.SetString("videoSyndicated", "true");
    list.SetString("videoType", Pick(criteria.video_type(), types));
}

void deridod_api_search_video::Run() {
    const auto criteria = Criteria<ssc_deridod::Video>();
    util::QueryParams list;
    list.SetString("type", "video");
    list.SetString("q", QueryText());
    CriteriaParams(criteria, list);
    StartSearch(list, uint32_t(criteria.limit()));
}

void deridod_api_search_playlist::Run() {
    const auto criteria = Criteria<ssc_deridod::Playlist>();
    util::QueryParams list;
    list.SetString("type", "playlist");
    list.SetString("q", QueryText());
    SetOrder(criteria.order(), list);
    SetPublished(criteria.published(), list);
    SetRegionCode(criteria.region_code(), list);
    SetRelevanceLanguage(criteria.relevance_language(), list);
    SetSafeSearch(criteria.safe_search(), list);
    SetTopicId(criteria.topic_id(), list);
    StartSearch(list, uint32_t(criteria.limit()));
}

void deridod_api_search_channel::Run() {
    // Channels have an order of their own: number 5 is "videoCount" here, while the shared
    // SetOrder turns 5 into "relevance". That is why this method does not call SetOrder.
    static const char* const orders[] = {"date", "viewCount", "rating", "title", "videoCount", "relevance"};
    const auto criteria = Criteria<ssc_deridod::Channel>();
    util::QueryParams list;
    list.SetString("type", "channel");
    list.SetString("q", QueryText());
    list.SetString("channelType", criteria.channel_type() == 1 ? "show" : "any");
    list.SetString("order", Pick(criteria.order(), orders));
    SetPublished(criteria.published(), list);
    SetRegionCode(criteria.region_code(), list);
    SetRelevanceLanguage(criteria.relevance_language(), list);
    SetSafeSearch(criteria.safe_search(), list);
    SetTopicId(criteria.topic_id(), list);
    StartSearch(list, uint32_t(criteria.limit()));
}

void deridod_api_search_related::Run() {
    const auto criteria = Criteria<ssc_deridod::Related>();
    util::QueryParams list;
    list.SetString("type", "video");
    // For this kind the URL's "query" holds the id of the starting video, not words to search for.
    list.SetString("relatedToVideoId", QueryText());
    SetRegionCode(criteria.region_code(), list);
    SetRelevanceLanguage(criteria.relevance_language(), list);
    SetSafeSearch(criteria.safe_search(), list);
    StartSearch(list, uint32_t(criteria.limit()));
}

util::Url SearchWebUrl(const util::Url& search) {
    // Only a missing "query" returns the search URL unchanged; one that is present but empty still
    // leads to the results page.
    const auto query = util::QueryParams::Parse(search.query()).TryGet("query");
    if (!query) return search;
    util::QueryParams only;
    // Criteria and paging are left behind: a search with "query=cats", "ssc" and "page" becomes
    // the results page with "search_query=cats" alone.
    only.SetString("search_query", query->second);
    util::Url web;
    web.Parse(site::site_results_url);
    web.SetQuery(only.ToString());
    return web;
}

} // namespace task::extractor
