/*
 * Explores one page of a Data API feed. NextPage sends the list request, turns the reply's items
 * into media and hands those that still lack details to up to three lookups, one for each kind of
 * entry. The lookups fill the same media objects that the page's result list holds, so the page
 * may read them only after every lookup has ended. Items that have a URL by then are reported in
 * the reply's order, followed by an item that leads to the next page. The paging helpers at the
 * top read and write the state that travels in the feed's URL.
 */
#include "plugins/video/extractors/deridod/api/feed.h"

#include <atomic>
#include <cctype>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <vector>

#include "plugins/video/core/log/log.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/inet/media/media.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/medium_job.h"
#include "plugins/video/tasks/notification.h"
#include "plugins/video/tasks/scheduler.h"
#include "plugins/video/extractors/framework/media_utils.h"
#include "plugins/video/extractors/framework/page_helpers.h"

namespace task::extractor {

namespace deridod_api_paging {

// Reads like a lenient text-to-number call that can tell overflow apart: " -12abc" gives -12,
// "abc" gives 0 and "99999999999" gives nothing.
std::optional<int32_t> ReadCount(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    int64_t value = 0;
    // The bound is a magnitude, one larger for negative numbers, so that "-2147483648" still fits.
    const int64_t bound = negative ? -int64_t(std::numeric_limits<int32_t>::min())
                                   : int64_t(std::numeric_limits<int32_t>::max());
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        // Checking after every digit keeps value within the bound before the next multiplication,
        // so the 64-bit arithmetic cannot overflow however long the text is.
        if (value > bound) return std::nullopt;
    }
    return int32_t(negative ? -value : value);
}

// A "limit" outside the range is replaced, not clamped: with a default of 20, "limit=80" gives 20
// and not 50.
int32_t PageSize(const util::QueryParams& feed, int32_t defaultPageSize) {
    const int32_t fallback = defaultPageSize < 1 ? 50 : defaultPageSize;
    if (!feed.Contains("limit")) return fallback;
    const auto limit = ReadCount(feed.Get("limit"));
    return limit && *limit >= 1 && *limit <= 50 ? *limit : fallback;
}

util::QueryParams NextQuery(const util::QueryParams& feed, const std::string& token,
                            const std::optional<std::string>& resultsPerPage) {
    // Starting from a copy keeps the feed's other parameters, such as a search's "query" and
    // "ssc", on every later page.
    util::QueryParams next = feed;
    next.SetString("page", token);
    std::optional<int32_t> perPage;
    // IsDigits comes first because ReadCount alone would accept a sign or trailing text.
    if (resultsPerPage && IsDigits(*resultsPerPage)) perPage = ReadCount(*resultsPerPage);
    // The first page has no "pos" and counts from 0. A "pos" that is present but does not fit
    // leaves before empty, which takes the removing branch below.
    const auto before = feed.Contains("pos") ? ReadCount(feed.Get("pos")) : std::optional<int32_t>(0);
    // The sum is formed in 64 bits, so the range test cannot itself overflow. With "pos=50" and 25
    // results per page the next query gets "limit=25" and "pos=75".
    if (perPage && before && int64_t(*perPage) + *before <= std::numeric_limits<int32_t>::max() &&
        int64_t(*perPage) + *before >= std::numeric_limits<int32_t>::min()) {
        next.SetInt("limit", *perPage);
        next.SetInt("pos", *perPage + *before);
    } else {
        next.Remove("limit");
        next.Remove("pos");
    }
    return next;
}

} // namespace deridod_api_paging

namespace {

using Severity = util::log::Severity;

std::optional<std::string> String(const util::json::Value& item, const std::string& path) {
    if (!item.is_object()) return std::nullopt;
    return JsonFindText(item.get_obj(), path);
}

std::optional<std::string> Text(const util::json::Value& item, const std::string& path) {
    if (!item.is_object()) return std::nullopt;
    return JsonValueAsString(item.get_obj(), path);
}

// One details lookup of a page, run once by whichever comes first: a worker
// of the pool, or the page itself once it has started every lookup. The
// page's own job holds a worker, so under a cap of one worker (or with every
// worker busy) the lookups still run, one after another on the page's thread.
class PageLookup {
public:
    explicit PageLookup(std::function<void()> work)
        : m_work(std::move(work)), m_done(m_outcome.get_future()) {}

    // The work, unless it was taken already; never throws (the outcome goes
    // to Outcome).
    void Run() {
        // The exchange lets exactly one caller through. Worker and page may both call Run, and the
        // second one returns at once without waiting.
        if (m_taken.exchange(true)) return;
        try {
            m_work();
            m_outcome.set_value();
        } catch (...) {
            m_outcome.set_exception(std::current_exception());
        }
    }
    // Runs the work here unless it started elsewhere, then waits for its end.
    void Finish() {
        // If a worker already has the work, Run does nothing and the wait below blocks until that
        // worker has set the outcome.
        Run();
        // Outcome's get() leaves the future invalid, and PageLookups finishes every lookup once
        // more in its destructor. The check makes that second call harmless, as waiting on an
        // invalid future is undefined.
        if (m_done.valid()) m_done.wait();
    }
    // The work's exception, if it raised one; once, after Finish.
    void Outcome() { m_done.get(); }

private:
    std::function<void()> m_work;
    std::atomic<bool> m_taken{false};
    std::promise<void> m_outcome;
    // Must stay declared after m_outcome: members are initialised in this order, and the
    // constructor takes the future from the promise.
    std::future<void> m_done;
};

// The lookups of one page in start order. Leaving the scope finishes every
// lookup handed to the pool, so none outlives the page's objects, also when
// a later start or the page failed.
class PageLookups {
public:
    explicit PageLookups(deridod_page::Poster post) : m_post(std::move(post)) {}
    ~PageLookups() {
        for (auto& lookup : m_started)
            lookup->Finish();
    }
    PageLookups(const PageLookups&) = delete;
    PageLookups& operator=(const PageLookups&) = delete;

    // A failure to post passes to the caller; that lookup never runs.
    void Start(std::function<void()> work) {
        // Shared with the posted job, which may reach a worker only after the page has run the
        // lookup itself and gone. Such a late job finds the lookup taken and touches nothing of
        // the page.
        auto lookup = std::make_shared<PageLookup>(std::move(work));
        // Posting comes before the list entry, so a lookup whose post throws is not in m_started
        // and nobody waits for it or runs it.
        m_post([lookup] { lookup->Run(); });
        m_started.push_back(std::move(lookup));
    }
    std::vector<std::shared_ptr<PageLookup>>& Started() { return m_started; }

private:
    deridod_page::Poster m_post;
    std::vector<std::shared_ptr<PageLookup>> m_started;
};

// The part bits of the lookups.
constexpr deridod_api::PartBits kVideoParts = 7;             // snippet, contentDetails, statistics
constexpr deridod_api::PartBits kPlaylistItemVideoParts = 6; // the snippet came with the item
constexpr deridod_api::PartBits kChannelParts = 7;

} // namespace

deridod_api_feed::deridod_api_feed(task::Callback& analysis, ctx::MutableImplMT& options, util::Url url)
    : deridod_api(analysis, options, std::move(url)), post(deridod_page::TaskPool(analysis.GetScheduler())) {}

void deridod_api_feed::OnReply(const util::QueryParams&, const util::json::Value&) {}

void deridod_api_feed::NextPage(const util::Url& request, int32_t defaultPageSize) {
    // Two queries are in play: feed is the explored URL's own and holds the paging state, params
    // is the one sent to the API.
    const util::QueryParams feed = util::QueryParams::Parse(address.query());
    util::QueryParams params = util::QueryParams::Parse(request.query());
    const std::string key = ApiKey();
    // The key never reaches a log line, the request's own included.
    if (!key.empty()) util::log::TheLog().hide(key);
    params.SetString("key", key);
    params.SetInt("maxResults", deridod_api_paging::PageSize(feed, defaultPageSize));
    if (feed.Contains("page")) params.SetString("pageToken", feed.Get("page"));
    util::Url endpoint = request;
    endpoint.SetQuery(params.ToString());

    PageRequest page(endpoint);
    page.validator = [this](const data::provider::wrapper::Text& reply) { return CheckError(reply); };
    // Without its page the feed has nothing to give: the analysis fails
    // with the network's reason rather than ending empty.
    page.required = true;
    page.secret = key;
    util::json::Value root;
    if (!DownloadJson(*this, page, root)) return;

    // The kind of the whole reply, not of an item. It decides below which parts the video lookup
    // asks for and whether a length is reported.
    const Kind kind = ParseKind(root);
    OnReply(params, root);

    using Entries = deridod_api_items::Entries;
    // Holds the page's media in the order of the reply. The three entry lists share the same
    // objects, so what a lookup fills in shows up here without changing the order.
    sa::MediaList found;
    Entries videos, playlists, channels;
    // Lets a root that is no object read as one without members, so the page simply has no items.
    const util::json::Object noMembers;
    const auto& members = root.is_object() ? root.get_obj() : noMembers;
    if (auto items = members.find("items"); items != members.end() && items->second.is_array()) {
        const bool skipUnplayable = ctx::GetBool(*context, "yt_skip_unplayable").value_or(true);
        for (const auto& item : items->second.get_array()) {
            switch (ParseKind(item)) {
            // A search result contributes only its id here. Its medium stays empty until a lookup
            // fills it, and a result of a kind not listed, or without an id, is passed over.
            case search_result: {
                const auto type = String(item, "id/kind");
                if (!type) break;
                const char* idPath = nullptr;
                Entries* list = nullptr;
                if (*type == "deridod#video")
                    idPath = "id/videoId", list = &videos;
                else if (*type == "deridod#playlist")
                    idPath = "id/playlistId", list = &playlists;
                else if (*type == "deridod#channel")
                    idPath = "id/channelId", list = &channels;
                if (!list) break;
                auto id = String(item, idPath);
                if (!id) break;
                auto media = std::make_shared<sa::Media>();
                found.push_back(media);
                list->emplace_back(*id, media);
                break;
            }
            // A playlist listed as such is filled from the item itself, URL included, and needs no
            // lookup.
            case playlist: {
                auto id = String(item, "id");
                if (!id) break;
                auto media = std::make_shared<sa::Media>();
                media->props.Set("url", PlaylistUrl(*id));
                ReadSnippet(item, *media);
                ReadStatus(item, *media);
                ReadContentDetails(item, *media);
                found.push_back(media);
                break;
            }
            case playlist_item: {
                auto id = String(item, "snippet/resourceId/videoId");
                if (!id) break;
                auto media = std::make_shared<sa::Media>();
                ReadSnippet(item, *media);
                ReadStatus(item, *media);
                if (sa::GetUnavailableReason(*media)) {
                    // An unavailable video is not looked up, so its URL is set here. Without it
                    // the final pass would drop the medium even when the option asks to keep it.
                    media->props.Set("url", VideoUrl(*id));
                    if (!skipUnplayable)
                        found.push_back(media);
                    else
                        callback->Log(Severity::verbose) << "SKIPPED: " << task::DescribeMedium(*media);
                } else {
                    found.push_back(media);
                    videos.emplace_back(*id, media);
                }
                break;
            }
            default:
                break;
            }
        }
    }

    {
        // The block ends the lookups' lifetime before found is read again. If a later Start
        // throws, the destructor still waits for the earlier lookups, whose jobs use this object
        // through the captured pointer.
        PageLookups lookups(post);
        if (!videos.empty())
            lookups.Start(
                [this, list = std::move(videos),
                 parts = kind == playlist_item_list ? kPlaylistItemVideoParts : kVideoParts]() mutable {
                    deridod_api_videos lookup(std::move(list), parts, *callback, *context);
                    lookup.Lookup();
                });
        if (!playlists.empty())
            lookups.Start([this, list = std::move(playlists)]() mutable {
                deridod_api_playlists lookup(std::move(list), *callback, *context);
                lookup.Lookup();
            });
        if (!channels.empty())
            lookups.Start([this, list = std::move(channels)]() mutable {
                deridod_api_channels lookup(std::move(list), kChannelParts, *callback, *context);
                lookup.Lookup();
            });
        // Finish runs any lookup no worker has taken yet on this thread, so the loop makes
        // progress even when the pool is fully busy.
        for (auto& lookup : lookups.Started()) {
            lookup->Finish();
            try {
                // Rethrows here what the lookup raised on its own thread. A failure costs only
                // that lookup's unfilled entries, and the other kinds are still reported.
                lookup->Outcome();
            } catch (const std::exception& e) {
                // The entries it had not filled stay without URL and are
                // dropped below.
                callback->Log(Severity::debug) << "lookup failed: " << e.what();
            }
        }
    }
    // Tested only now, after the block has waited for the lookups. An abort leaves out the next
    // page's item and the length as well.
    if (Token().IsAborted()) return;

    sa::MediaList reported;
    for (auto& media : found) {
        if (!ctx::GetUrl(media->props)) continue;
        ctx::SetFeedItem(*media, true);
        ctx::SetSite(*media, "Deridod");
        reported.push_back(media);
    }
    callback->OnMediaFound(reported);

    if (auto token = Text(root, "nextPageToken")) {
        // Built from the feed's address and not from the request, so the reported URL carries
        // neither the added key nor the API's parameters.
        util::Url next = address;
        next.SetQuery(
            deridod_api_paging::NextQuery(feed, *token, Text(root, "pageInfo/resultsPerPage")).ToString());
        auto media = std::make_shared<sa::Media>();
        ctx::SetFeedItem(*media, true);
        ctx::SetSite(*media, "Deridod");
        media->props.Set("url", next.ToString());
        callback->OnMediaFound({media});
    }

    // Reported whether or not there is a next page; the total is the one the API gives for the
    // whole list, not the number of items found here.
    if (kind == playlist_item_list || kind == search_list)
        if (auto total = Text(root, "pageInfo/totalResults"))
            callback->AddResultLine(sa::Notification::LENGTH, *total);
}

} // namespace task::extractor
