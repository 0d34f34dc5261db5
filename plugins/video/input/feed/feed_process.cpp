// The feed process: fetching portions of a feed through the site analysis.
#include "plugins/video/input/feed/feed_process.h"

#include <charconv>
#include <map>
#include <mutex>
#include <optional>

#include "foundation/zcl/containers/bit_array.h"
#include "plugins/video/core/abort.h"
#include "plugins/video/core/ctx.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/feeds/auto/schedule.h"
#include "plugins/video/feeds/feed_params.h"
#include "plugins/video/inet/media/media.h"
#include "plugins/video/input/fs/item_file.h"
#include "plugins/video/input/item_input.h"
#include "plugins/video/input/url_params.h"
#include "plugins/video/tasks/item_info.h"
#include "plugins/video/tasks/notification.h"
#include "plugins/video/tasks/scoped_task.h"
#include "sdk/metadb/file_info.h"
#include "sdk/service/exceptions.h"

namespace zu::feed {
namespace {

using util::log::Logger;
using util::log::Severity;

// What the analysis of one portion reported; written by the task's
// callbacks (one at a time), read after the run.
struct Collected {
    std::vector<std::string> items;    // entry paths, in order
    std::optional<std::string> next;   // the continuation medium's URL
    std::vector<std::string> messages; // warnings, in arrival order
    std::optional<std::string> error;  // the first error
    int64_t total = 0;
    std::string title;
};

bool IsContinuation(const util::Url& url, const std::string& kind) {
    if (url.scheme() == "playlist" && url.host() == "youtube-dl")
        return util::QueryParams::Parse(url.query()).Contains("pos");
    return url.scheme() == kind;
}

// The entry of one medium: its item URL, with the track number and the
// medium's titles as overrides when the feed numbers its items, and the
// playlist's title, address and position when the feed asks for them
// (playlistTitle not empty). Every text is percent-encoded on its way into
// the URL, so that no site text adds a parameter of its own.
std::string EntryPath(const ItemInfo& item, int32_t track, const sa::Media& medium,
                      const std::string& playlistTitle) {
    zu::fs::File::Tech tech;
    for (int p = int(sa::Property::title); p <= int(sa::Property::item_count); ++p) {
        const auto name = sa::PropertyName(sa::Property(p));
        std::string value;
        if (name && medium.props.Get(*name, value)) tech[sa::Property(p)] = value;
    }
    if (!playlistTitle.empty()) tech[sa::Property::playlist_title] = playlistTitle;
    const bool playlistMeta = !playlistTitle.empty();
    if (track == 0 && !playlistMeta) return item.GetSchemeUrl();
    file_info_impl info;
    input::FillTitleArtist(tech, info);
    input::ParamList params = input::MetaToTlynParams(info);
    if (track != 0) params.emplace_back("tlyn_tracknumber", std::to_string(track));
    if (playlistMeta)
        for (sa::Property p :
             {sa::Property::playlist_title, sa::Property::playlist_url, sa::Property::playlist_pos})
            if (const auto found = tech.find(p); found != tech.end())
                params.emplace_back("tlyn_" + *sa::PropertyName(p), found->second);
    const std::string scheme = item.GetSchemeUrl();
    const std::string text =
        scheme + (scheme.find('?') == std::string::npos ? "?" : "&") + input::ComposeParams(params);
    const ItemInfo rebuilt = ItemInfo::FromOldUrl(text);
    return rebuilt.valid() ? rebuilt.GetSchemeUrl() : text;
}

// The cached title of a playlist feed whose items are to carry it; empty
// when the feed does not ask for it or the cache has none.
std::string PlaylistTitle(const ItemInfo& feed, const util::QueryParams& params,
                          tamberlyne_io::abort_callback& abort) {
    if (!params.Contains("plmeta") || feed.GetScheme() != "playlist") return {};
    Logger(Severity::debug)
        << "loading playlist info from metadata cache (required when adding playlist meta tags)";
    try {
        zu::fs::File file;
        file.Load(feed, abort);
        if (const auto title = file.GetTechField(sa::Property::title)) return *title;
        Logger(Severity::debug) << "no playlist title found";
    } catch (const tamberlyne_io::exception_aborted&) {
        throw;
    } catch (const std::exception& e) {
        Logger(Severity::debug) << "failed to load metadata cache: " << e.what();
    }
    return {};
}

} // namespace

Process::Process(std::size_t portions) : m_portions(portions) {}

metadb_handle_ptr Process::Handle(const std::string& path) {
    if (makeHandle) return makeHandle(path);
    return metadb::get()->handle_create(playable_location(path.c_str(), 0));
}

void Process::Fetch(const std::string& url, metadb_handle_list_t& out, tamberlyne_io::abort_callback& abort) {
    Logger(Severity::debug) << "fetching content of the feed";
    const ItemInfo feed = ItemInfo::FromOldUrl(url);
    if (!feed.valid() || !feed.IsFeed()) {
        Logger(Severity::error) << "unsupported URL: " << url;
        throw tamberlyne_io::exception_io_unsupported_format();
    }
    const std::string canonical = feed.GetSchemeUrl();
    Logger(Severity::debug) << "canonical: " << canonical;
    util::Url canonicalUrl;
    canonicalUrl.Parse(canonical);
    auto params = util::QueryParams::Parse(canonicalUrl.query());
    const int32_t firstTrack = static_cast<int32_t>(NumberParam(params, "tracknum").value_or(0));
    int32_t track = firstTrack;
    Collected got;
    got.total = NumberParam(params, "total").value_or(0);
    const bool shortFeed = params.Contains(input::kL2cak);
    const std::string kind = feed.BareScheme().first;
    const std::string playlistTitle = PlaylistTitle(feed, params, abort);

    auto task = sa::ScopedTask::Create();
    task->SetOnMediaFound([&](const sa::MediaList& list) {
        for (const auto& medium : list) {
            const std::string mediumUrl = ctx::GetUrl(medium->props).value_or("");
            util::Url parsed;
            parsed.Parse(mediumUrl);
            if (parsed.valid() && IsContinuation(parsed, kind)) {
                got.next = mediumUrl;
                continue;
            }
            const ItemInfo item = ItemInfo::Parse(mediumUrl, true);
            if (!item.valid()) {
                Logger(Severity::warning) << "skipped unsupported item: " << mediumUrl;
                continue;
            }
            got.items.push_back(EntryPath(item, track, *medium, playlistTitle));
            if (track != 0) ++track;
        }
    });
    task->SetOnNotification([&](const sa::Notification& n) {
        if (n.kind == sa::Notification::WARNING) got.messages.push_back(n.text);
        if (n.kind == sa::Notification::ERROR && !got.error) got.error = n.text;
    });
    task->SetOnProperty([&](sa::Property property, const std::string& value) {
        if (property == sa::Property::item_count) {
            int64_t count = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
            if (error == std::errc() && end == value.data() + value.size()) got.total = count;
        }
        if (property == sa::Property::title || property == sa::Property::playlist_title) got.title = value;
    });
    auto context = std::make_shared<ctx::MutableImplMT>();
    if (shortFeed) context->Set("use_yt_rss", "1");
    if (m_portions != 0 && !title.empty()) context->Set("feed_title", title);

    util::Url native;
    native.Parse(feed.GetLocation());
    Logger(Severity::debug) << "native: " << native.ToString();
    AdaptOldPaging(params, native);
    task->Run(native.ToString(), context, std::make_shared<util::abort::Tlyn>(abort), analysis);
    tamberlyne_io::throw_exception_aborted(abort);
    if (got.error) throw tamberlyne_io::exception_io(JoinMessages(got.messages, *got.error));
    if (title.empty()) title = got.title;

    for (const std::string& path : got.items)
        out.add_item(Handle(path));
    if (got.next && params.Get("skip_next") != "1") {
        Logger(Severity::debug) << "preparing item for next portion";
        util::Url next;
        next.Parse(*got.next);
        if (!next.valid())
            throw tamberlyne_io::exception_io("unexpected URL for next portion: '" + *got.next + "'");
        CarryIntoNextPortion(params, util::QueryParams::Parse(next.query()), firstTrack, track, got.total,
                             shortFeed);
        util::Url continuation = canonicalUrl;
        continuation.SetQuery(params.ToString());
        out.add_item(Handle(continuation.ToString()));
    }
    Logger(Severity::debug) << "finished fetching content of the feed";
}

void Process::FetchPortions(metadb_handle_list_t current,
                            const std::function<bool(metadb_handle_list_t&)>& take,
                            tamberlyne_io::abort_callback& abort) {
    Logger(Severity::debug) << "fetching feed content (portions=" << m_portions << ")";
    for (std::size_t i = 0; i < m_portions; ++i) {
        Logger(Severity::debug) << "portion: " << i;
        std::size_t at = current.get_count();
        for (std::size_t k = 0; k < current.get_count(); ++k)
            if (IsZuScheme(current[k]->get_location().get_path())) {
                at = k;
                break;
            }
        if (at == current.get_count()) {
            Logger(Severity::debug) << "skipped: next portion item not found";
            break;
        }
        const std::string next = current[at]->get_location().get_path();
        const zcl::bit_array_one taken(at);
        current.keep_mask(zcl::bit_array_not(taken));
        if (current.get_count() != 0 && !take(current)) return;
        current.remove_all();
        Fetch(next, current, abort);
    }
    if (current.get_count() != 0) take(current);
}

} // namespace zu::feed
