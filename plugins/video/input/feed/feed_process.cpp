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
#include "plugins/video/input/feed/feed_loader.h"
#include "plugins/video/input/fs/item_file.h"
#include "plugins/video/input/item_input.h"
#include "plugins/video/input/url_params.h"
#include "plugins/video/sdk/sdk_layer.h"
#include "plugins/video/tasks/item_info.h"
#include "plugins/video/tasks/notification.h"
#include "plugins/video/tasks/scoped_task.h"
#include "sdk/filesystem/win32_errors.h"
#include "sdk/metadb/file_info.h"
#include "sdk/playlist/playlist_loader.h"
#include "sdk/service/exceptions.h"

namespace zu::feed {
namespace {

using util::log::Logger;
using util::log::Severity;

// One medium of the feed: its item, the site's fields and length, and the
// path of its entry.
struct Result {
    // The cache file is loaded by this item, while path may carry overrides on top of it, so the
    // two can differ for the same medium.
    ItemInfo item;
    zu::fs::File::Tech tech;
    // In seconds; 0 or less counts as unknown and is not written to the cache.
    double length = 0;
    std::string path;
};

// What the analysis of one portion reported; written by the task's
// callbacks (one at a time), read after the run.
struct Collected {
    std::vector<Result> items;         // in order
    // A later continuation in the same run replaces an earlier one.
    std::optional<std::string> next;   // the continuation medium's URL
    std::vector<std::string> messages; // warnings, in arrival order
    std::optional<std::string> error;  // the first error
    // Starts as the feed URL's "total" and gives way to the analysis's item count when that
    // parses; 0 when neither is known.
    int64_t total = 0;
    std::string title;
};

// Tells the medium that stands for the next portion from a real item. With kind "playlist", a
// "playlist" URL counts as the continuation and an "https" one does not. The host "youtube-dl" is
// the exception: its playlist URLs count only when they carry "pos", whatever kind is.
bool IsContinuation(const util::Url& url, const std::string& kind) {
    if (url.scheme() == "playlist" && url.host() == "youtube-dl")
        return util::QueryParams::Parse(url.query()).Contains("pos");
    return url.scheme() == kind;
}

// The site's fields of one medium, as the site analysis stores them.
zu::fs::File::Tech SiteFields(const sa::Media& medium) {
    zu::fs::File::Tech tech;
    // Walks the enumerators from title to item_count by value, so a property declared outside that
    // range is not collected. Empty values are dropped, which leaves a missing key as the only
    // sign of an absent field.
    for (int p = int(sa::Property::title); p <= int(sa::Property::item_count); ++p)
        if (auto value = sa::GetMediaProperty(medium, sa::Property(p)); value && !value->empty())
            tech[sa::Property(p)] = std::move(*value);
    return tech;
}

// The entry of one medium: its item URL, with the track number and the
// medium's titles as overrides when the feed numbers its items, and the
// playlist's title, address and position when the feed asks for them
// (playlistTitle not empty). Every text is percent-encoded on its way into
// the URL, so that no site text adds a parameter of its own.
std::string EntryPath(const ItemInfo& item, int32_t track, zu::fs::File::Tech tech,
                      const std::string& playlistTitle) {
    // tech is this function's own copy, so the feed's title reaches the entry's URL but not the
    // fields that CacheResult stores for the medium.
    if (!playlistTitle.empty()) tech[sa::Property::playlist_title] = playlistTitle;
    const bool playlistMeta = !playlistTitle.empty();
    // Track 0 means the feed does not number its items. With no playlist title either, the plain
    // item URL is enough and no title overrides are added.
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
    // An item URL that already has a query, such as one ending in "watch?v=v1", is continued with
    // "&"; for track 7 the added parameters then include tlyn_tracknumber with the value 7.
    const std::string text =
        scheme + (scheme.find('?') == std::string::npos ? "?" : "&") + input::ComposeParams(params);
    // Parsing the composed text again gives the entry the same canonical form as other item URLs.
    // If it does not parse, the composed text itself is used, so the medium is not lost.
    const ItemInfo rebuilt = ItemInfo::FromOldUrl(text);
    return rebuilt.valid() ? rebuilt.GetSchemeUrl() : text;
}

// Keeps the site's fields and length in the medium's cached file, where the
// item input reads an entry's information from, without replacing what the
// cache already knows. Returns the cached state; a cache that cannot be
// written is logged and the entry goes on without it.
zu::fs::File CacheResult(const Result& result, tamberlyne_io::abort_callback& abort) {
    zu::fs::File file;
    try {
        file.Load(result.item, abort);
        file.MergeTech(result.tech, false);
        // Fills only a gap: a cached length of 0 with a reported 212.5 becomes 212.5, while a
        // cached 200 stays 200.
        if (file.length <= 0 && result.length > 0) {
            file.length = result.length;
            file.techModified = true;
        }
        file.Save(abort);
    } catch (const tamberlyne_io::exception_aborted&) {
        // An abort must leave here before the general handler below, which logs and carries on,
        // can take it.
        throw;
    } catch (const std::exception& e) {
        Logger(Severity::warning) << "could not cache the information of " << result.path << ": " << e.what();
    }
    // After a logged failure this is the state reached so far, perhaps without the site's fields.
    // Fetch still passes it to the item input when readInfo is set.
    return file;
}

// The cached title of a playlist feed whose items are to carry it; empty
// when the feed does not ask for it or the cache has none.
std::string PlaylistTitle(const ItemInfo& feed, const util::QueryParams& params,
                          tamberlyne_io::abort_callback& abort) {
    // Only the presence of "plmeta" matters, not its value. An empty result makes EntryPath leave
    // out all three playlist parameters.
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

constexpr auto kEntryType = playlist_loader_callback::entry_from_playlist;

} // namespace

Process::Process(std::size_t portions) : m_count(portions) {}

metadb_handle_ptr Process::Handle(const std::string& path) {
    if (makeHandle) return makeHandle(path);
    return metadb::get()->handle_create(playable_location(path.c_str(), 0));
}

// An override may return false, on which FetchPortions returns at once and fetches nothing more.
bool Process::AppendPortion(Portion portion) {
    m_fetched.push_back(std::move(portion));
    return true;
}

// Works in two phases. While the analysis runs, its callbacks only collect into a local Collected;
// once it has ended without abort or error, the entries are cached and handed to callback in
// order. A failed analysis therefore delivers no entries at all.
void Process::Fetch(const std::string& url, playlist_loader_callback& callback,
                    tamberlyne_io::abort_callback& abort) {
    Logger(Severity::debug) << "fetching content of the feed";
    const ItemInfo feed = ItemInfo::FromOldUrl(url);
    if (!feed.valid() || !feed.IsFeed()) {
        Logger(Severity::error) << "unsupported URL: " << url;
        throw tamberlyne_io::exception_io_unsupported_format();
    }
    const std::string canonical = feed.GetSchemeUrl();
    Logger(Severity::debug) << "canonical: " << canonical;
    callback.on_progress(DisplayText(canonical).first.c_str());
    util::Url canonicalUrl;
    canonicalUrl.Parse(canonical);
    auto params = util::QueryParams::Parse(canonicalUrl.query());
    // 0, also used when "tracknum" is absent, turns numbering off. The first number is kept apart
    // from the running one because the next portion's parameters are computed from both.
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
            // Must come before the item parse below, or the continuation would be treated as an
            // ordinary medium and become an entry or be skipped.
            if (parsed.valid() && IsContinuation(parsed, kind)) {
                got.next = mediumUrl;
                continue;
            }
            const ItemInfo item = ItemInfo::Parse(mediumUrl, true);
            if (!item.valid()) {
                Logger(Severity::warning) << "skipped unsupported item: " << mediumUrl;
                continue;
            }
            Result result;
            result.item = item;
            result.tech = SiteFields(*medium);
            result.length = sa::MediaDuration(*medium);
            result.path = EntryPath(item, track, result.tech, playlistTitle);
            got.items.push_back(std::move(result));
            // Only accepted items use up a number: starting at 21, three media with an unsupported
            // one in the middle get 21 and 22, and track ends at 23.
            if (track != 0) ++track;
        }
    });
    task->SetOnNotification([&](const sa::Notification& n) {
        if (n.kind == sa::Notification::WARNING) got.messages.push_back(n.text);
        // Later errors are dropped; warnings are kept in full and joined with this one in the
        // exception's message.
        if (n.kind == sa::Notification::ERROR && !got.error) got.error = n.text;
    });
    task->SetOnProperty([&](sa::Property property, const std::string& value) {
        if (property == sa::Property::item_count) {
            int64_t count = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
            // The whole text must be a number: "120" sets the total to 120, while "120 items" or
            // an empty value leaves the one from the feed URL.
            if (error == std::errc() && end == value.data() + value.size()) got.total = count;
        }
        if (property == sa::Property::title || property == sa::Property::playlist_title) got.title = value;
    });
    auto context = std::make_shared<ctx::MutableImplMT>();
    if (shortFeed) context->Set("use_yt_rss", "1");
    // The title can be known here from an earlier portion, since the process keeps it between
    // calls to Fetch.
    if (m_count != 0 && !title.empty()) context->Set("feed_title", title);

    util::Url native;
    native.Parse(feed.GetLocation());
    Logger(Severity::debug) << "native: " << native.ToString();
    AdaptOldPaging(params, native);
    task->Run(native.ToString(), context, std::make_shared<util::abort::Tlyn>(abort), analysis);
    // Checked before the error, so that a cancelled run ends as an abort even if the analysis
    // reported an error on its way out.
    tamberlyne_io::throw_exception_aborted(abort);
    if (got.error) throw tamberlyne_io::exception_io(JoinMessages(got.messages, *got.error));
    // A title set earlier, by a previous portion or by the caller, is kept.
    if (title.empty()) title = got.title;

    for (const Result& result : got.items) {
        const zu::fs::File cached = CacheResult(result, abort);
        const ItemInfo entry = ItemInfo::FromOldUrl(result.path);
        // Without readInfo the entry goes out bare, with empty file stats and no information; the
        // site's fields have already been offered to the cache by then.
        if (!readInfo || !entry.valid()) {
            callback.on_entry(Handle(result.path), kEntryType, {}, false);
            continue;
        }
        zu::fs::File file = cached;
        try {
            CreateItemHandle(entry, true, true, file.AsFile(), callback, abort);
        } catch (const deridod_sdk::ExceptionFeedRedirect&) {
            // An entry that turns out to redirect to a feed is still added, just without
            // information. Other exceptions are not caught here and end the fetch.
            callback.on_entry(Handle(result.path), kEntryType, {}, false);
        }
    }
    if (got.next && params.Get("skip_next") != "1") {
        Logger(Severity::debug) << "preparing item for next portion";
        util::Url next;
        next.Parse(*got.next);
        if (!next.valid())
            throw tamberlyne_io::exception_io("unexpected URL for next portion: '" + *got.next + "'");
        // Updates params in place, which is why it must run before the query is written out below.
        CarryIntoNextPortion(params, util::QueryParams::Parse(next.query()), firstTrack, track, got.total,
                             shortFeed);
        // The feed's own canonical URL is reused and only its query changes, so the next portion
        // keeps the scheme and host of this one.
        util::Url continuation = canonicalUrl;
        continuation.SetQuery(params.ToString());
        callback.on_entry(Handle(continuation.ToString()), kEntryType, {}, false);
    }
    Logger(Severity::debug) << "finished fetching content of the feed";
}

void Process::FetchPortions(Portion portion, threaded_process_status& status,
                            tamberlyne_io::abort_callback& abort) {
    Logger(Severity::debug) << "fetching feed content (portions=" << m_count << ")";
    // The condition only guards a count of 0; otherwise the loop ends when no continuation is
    // found, when a portion is refused, or after portion m_count - 1.
    for (std::size_t i = 0; m_count != 0; ++i) {
        Logger(Severity::debug) << "portion: " << i;
        // With 3 portions the steps are 2/5, 3/5 and 4/5 of the maximum. Multiplying before
        // dividing matters, as the integer quotient alone would be 0.
        status.report_progress(uint32_t((i + 2) * threaded_process_status::progress_max / (m_count + 2)));
        metadb_handle_list_t& handles = portion.handles;
        std::size_t at = handles.get_count();
        for (std::size_t k = 0; k < handles.get_count(); ++k)
            if (IsZuScheme(handles[k]->get_location().get_path())) {
                at = k;
                break;
            }
        if (at == handles.get_count()) {
            Logger(Severity::debug) << "skipped: next portion item not found";
            break;
        }
        // Copied into a string because the next statement removes the handle that the path was
        // read from.
        const std::string next = handles[at]->get_location().get_path();
        handles.keep_mask(zcl::bit_array_not(zcl::bit_array_one(at)));
        // A portion that held nothing but its continuation is not stored.
        if (handles.get_count() != 0 && !AppendPortion(std::move(portion))) return;
        // The old portion may have been moved from, so it is replaced by a fresh one before
        // anything is filled in.
        portion = Portion();
        portion.url.Parse(next);
        if (!portion.url.valid()) throw tamberlyne_io::exception_io_invalid_path_syntax();
        portion.hints = NewHintList();
        // Holds references to status, portion and this process, so it must not outlive them; a new
        // one is made for each portion.
        service_impl_t<Callback> callback(status, portion, *this);
        // If this throws, the portions appended before stay in the process, but the one being
        // filled is lost.
        Fetch(next, callback, abort);
        if (i + 1 == m_count) break;
    }
    // Reached with the last fetched portion, whose continuation entry is still in place for a
    // later load to follow.
    if (portion.handles.get_count() != 0) AppendPortion(std::move(portion));
}

Callback::Callback(threaded_process_status& status, Portion& portion, Process& process)
    : m_status(status), m_portion(portion), m_process(process) {}

void Callback::on_progress(const char* path) {
    m_status.show_item_path(path);
}

void Callback::on_entry(const metadb_handle_ptr& handle, t_entry_type, const tamberlyne_io::t_filestats&,
                        bool) {
    m_portion.handles.add_item(handle);
}

// Accepts every offer of information, as on_entry_info needs it for the title and the hints.
bool Callback::want_info(const metadb_handle_ptr&, t_entry_type, const tamberlyne_io::t_filestats&, bool) {
    return true;
}

void Callback::on_entry_info(const metadb_handle_ptr& handle, t_entry_type,
                             const tamberlyne_io::t_filestats& stats, const file_info& info, bool fresh) {
    // The first feed entry's title wins over plain entries' titles, and once
    // taken from a feed entry it stays.
    const bool feed = ItemInfo::IsFeedUrlText(handle->get_location().get_path());
    if (m_process.title.empty() || (!m_titleFromFeed && feed)) {
        const std::size_t field = info.find_meta_field("title");
        // An entry without a title changes neither the title nor the flag, so a later entry can
        // still supply one. For example, a plain entry "A" followed by a feed entry "B" ends in
        // "B", and a further feed entry "C" in the same portion changes nothing.
        if (field != field_not_found && info.count_meta_values(field) != 0) {
            m_process.title = info.meta_value_at(field, 0);
            m_titleFromFeed = feed;
        }
    }
    m_portion.handles.add_item(handle);
    // The hint list is optional: without one the handle is still added and only the information is
    // dropped.
    if (m_portion.hints.is_valid())
        m_portion.hints->add_hint(handle, info, tamberlyne_io::t_filestats2::from_legacy(stats), fresh);
}

void Callback::handle_create(metadb_handle_ptr& out, const playable_location& location) {
    // Goes through the process so that makeHandle, when set, applies to these handles too.
    out = m_process.Handle(location.get_path());
}

bool Callback::is_path_wanted(const char*, t_entry_type) {
    return true;
}

bool Callback::want_browse_info() {
    return false;
}

void Callback::on_browse_info(const metadb_handle_ptr&, const file_info&, tamberlyne_io::t_filetimestamp) {}

} // namespace zu::feed
