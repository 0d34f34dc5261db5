// The subtitles-as-lyrics source.
#include "plugins/video/album/lyrics/lyric_source.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <random>
#include <system_error>
#include <vector>

#include "plugins/video/core/abort.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/release_hosts.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/temp_path.h"
#include "plugins/video/core/text/html.h"
#include "plugins/video/core/titleformat_track.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/criteria/criteria.h"
#include "plugins/video/criteria/mdesc/description.h"
#include "plugins/video/criteria/repo/repo.h"
#include "plugins/video/feeds/settings/page_settings.h"
#include "plugins/video/inet/media/subtitle_list.h"
#include "plugins/video/search/site_search.h"
#include "plugins/video/tasks/analysis.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/item_info.h"

namespace zu::lyrics {

namespace {

using util::log::Logger;
using util::log::Severity;

// Media type of a subtitle stream. A listing is filtered by it and load stamps it on the stream it
// builds, so both ends have to use the same value.
constexpr int kSubtitleType = 3;
// A task ends by its token at the latest; this much more is its reaction
// time before the wait gives up on it.
constexpr int32_t kReactionMs = 5000;

std::mutex g_factory_lock; // guards g_factory, g_temp_seed
SettingsDialogFactory g_factory;
std::optional<uint32_t> g_temp_seed;

// Creates the file and returns its path. The seed is copied under the lock and the generator is
// local, so loads running at once share no random state. With a test seed set, each call starts
// the same sequence again and so tries the same first name.
std::string NewTempPath() {
    std::optional<uint32_t> seed;
    {
        std::lock_guard lock(g_factory_lock);
        seed = g_temp_seed;
    }
    std::mt19937 generator(seed ? *seed : std::random_device{}());
    return util::MakeTempPath(kTempPrefix, "tmp", generator);
}

// Brings a configured time into 1 to 60 seconds: 250 becomes 1000, 90000 becomes 60000. With
// kReactionMs added, a wait in TaskRun lasts at most 65 seconds.
int32_t TimeoutMs(const cfgex::int_t<unsigned>& setting) {
    return int32_t(std::clamp<unsigned>(setting.get(), 1000, 60000));
}

// Knows the ASCII blanks, the no-break space and the ideographic space. Each is a single UTF-16
// unit and none is a surrogate, so trimming by units can't split a character.
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f' || c == 0xA0 ||
           c == 0x3000;
}

// Narrows the half-open range [first, last) from both ends. Text of blanks alone brings first up
// to last, so the second loop doesn't run and the result is empty, which prepare_search takes as
// no query.
std::u16string Trim(const std::u16string& text) {
    std::size_t first = 0, last = text.size();
    while (first < last && IsBlank(text[first]))
        ++first;
    while (last > first && IsBlank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// One task of the site analysis, waited for. Its media and its end are
// recognised by the task's number; what comes before the start call has
// returned the number is kept until it is known, so a task that ends inside
// the start call still ends the wait.
class TaskRun : public std::enable_shared_from_this<TaskRun> {
public:
    using OnMedia = std::function<void(const sa::MediaList&)>;

    // start starts the task and answers its number (0: none started). True
    // when the task ended within the token's time and its reaction time.
    static bool Run(sa::SiteAnalysis& service, const std::function<int64_t()>& start, OnMedia on_media,
                    int32_t timeout_ms) {
        // Shared, because a handler may still be running on a task's thread when Run returns. The
        // handlers hold weak pointers: one that locked in time keeps the object alive until it is
        // done, a later one finds nothing.
        auto run = std::make_shared<TaskRun>();
        run->m_onMedia = std::move(on_media);
        const std::weak_ptr<TaskRun> weak = run;
        // Both signals are connected before the start call, so nothing the task reports can be
        // missed. The scoped connections are cut on every way out, also when start throws.
        boost::signals2::scoped_connection media = service.ConnectMediaFound(
            sa::MediaFoundSignal::slot_type([weak](int64_t task, const sa::MediaList& found) {
                if (auto self = weak.lock()) self->Media(task, found);
            }));
        boost::signals2::scoped_connection finished =
            service.ConnectFinished(sa::FinishedSignal::slot_type([weak](int64_t task, sa::WorkStage) {
                if (auto self = weak.lock()) self->Finished(task);
            }));
        // m_lock must not be held here. A task that signals inside the start call enters Media or
        // Finished on this same thread and would block for good on the mutex.
        const int64_t id = start();
        std::unique_lock lock(run->m_lock);
        // The number, the flag and the replay below belong to one locked section. Handlers on
        // other threads stay out until the wait lets go of the lock, so held media are delivered
        // before newer media.
        run->m_id = id;
        run->m_known = true;
        // The signals carry a task number because other tasks may report through them too. With
        // entries held for 101 and 102 and an id of 102, only the second is delivered.
        for (const auto& [task, found] : run->m_heldMedia)
            if (task == id && id != 0) run->Deliver(found);
        run->m_heldMedia.clear();
        // An end that came early isn't signalled again. Recording it before the wait makes the
        // predicate true at the first check, so the wait returns at once.
        if (std::find(run->m_heldEnds.begin(), run->m_heldEnds.end(), id) != run->m_heldEnds.end())
            run->m_ended = true;
        run->m_heldEnds.clear();
        bool ended = false;
        if (id != 0) {
            // The token is expected to end the task first; this limit only covers a task that
            // doesn't react to it. The sum is made in 64 bits.
            const auto limit = std::chrono::milliseconds(int64_t(timeout_ms) + kReactionMs);
            // The wait gives up m_lock while it sleeps, which is what lets Media and Finished in.
            // The predicate handles spurious wake-ups, and its final value tells an end from a
            // timeout.
            ended = run->m_endSignal.wait_for(lock, limit, [&] { return run->m_ended; });
            if (!ended) Logger(Severity::warning) << "lyrics3 source: task " << id << " did not end in time";
        }
        // A handler already running on a task's thread may still come in
        // after the connections are cut: it must find nothing to deliver to.
        run->m_onMedia = {};
        return ended;
    }

private:
    // Runs on whatever thread raises the signal. Until the number is known the media are stored
    // with their task number; after that those of other tasks are dropped.
    void Media(int64_t task, const sa::MediaList& found) {
        std::lock_guard lock(m_lock);
        if (!m_known)
            m_heldMedia.emplace_back(task, found);
        else if (task == m_id)
            Deliver(found);
    }
    void Finished(int64_t task) {
        std::lock_guard lock(m_lock);
        if (!m_known) {
            m_heldEnds.push_back(task);
        } else if (task == m_id) {
            // Set under m_lock before the notification, so the waiting thread can't check the old
            // value and then sleep through the wake-up.
            m_ended = true;
            m_endSignal.notify_all();
        }
    }
    // Under m_lock.
    void Deliver(const sa::MediaList& found) {
        // Empty when the caller wants no media, as load does for a download, and again once Run
        // has finished waiting. The callback refers to locals of Run's caller, so it must not be
        // called after that.
        if (!m_onMedia) return;
        try {
            // Called with m_lock held, so calls never overlap and the vectors the callbacks fill
            // need no lock of their own. An exception stops here: it neither reaches the
            // signalling thread nor ends the wait early.
            m_onMedia(found);
        } catch (const std::exception& e) {
            Logger(Severity::warning) << "lyrics3 source: " << e.what();
        }
    }

    std::mutex m_lock; // guards everything below
    std::condition_variable m_endSignal;
    OnMedia m_onMedia;
    bool m_known = false;
    int64_t m_id = 0;
    bool m_ended = false;
    std::vector<std::pair<int64_t, sa::MediaList>> m_heldMedia;
    std::vector<int64_t> m_heldEnds;
};

// The first found video of the site search for query; empty when none came
// in time.
std::string ExternalSearch(sa::SiteAnalysis& service, const std::u16string& query) {
    pb::SiteSearch config;
    config.set_kind(pb::SITE_SEARCH_VIDEO);
    config.mutable_video()->set_caption(ssc_deridod::CAPTION_YES);
    config.mutable_video()->set_limit(1);
    util::QueryParams params;
    params.SetString("query", util::Utf16ToUtf8(query));
    util::Url url;
    // Turns the options and the query into a search address, which the site analysis then runs
    // like any other address.
    ss::SiteSearch(config).MakeItems(url, params);
    const std::string search_url = url.ToString();

    const int32_t timeout_ms = TimeoutMs(page_settings::subtitle_list_timeout);
    const util::abort::AbortPtr token = util::abort::Timeout(timeout_ms);
    std::vector<std::string> kept;
    const auto on_media = [&kept](const sa::MediaList& found) {
        for (const auto& medium : found) {
            if (!medium) continue;
            util::Url parsed;
            parsed.Parse(ctx::GetUrl(medium->props).value_or(""));
            // Results may include further search addresses, such as one for the next page. These
            // are no videos and are passed over, as are addresses that don't parse.
            if (parsed.valid() && parsed.scheme() != "search") {
                kept.push_back(parsed.ToString());
                break;
            }
        }
    };
    const bool ended = TaskRun::Run(
        service,
        [&] { return service.StartAnalysis(search_url, std::make_shared<ctx::MutableImplMT>(), token); },
        on_media, timeout_ms);
    // The token is checked as well as the end: a task that stops because its time ran out also
    // reports its end, and what it found until then isn't used. Several batches may each have kept
    // an address; the first one counts.
    if (!ended || token->IsAborted() || kept.empty()) return {};
    return kept.front();
}

// The subtitles of an item, filtered and ordered by the preset; false when
// the listing did not end in time.
bool ListSubtitles(sa::SiteAnalysis& service, const std::string& item_url, sa::MediaList& out) {
    auto context = std::make_shared<ctx::MutableImplMT>();
    ctx::SetBool(*context, "no_media", true);
    const std::string criteria_name = std::string("Lyrics3.") + page_settings::lyrics_criteria.get();
    const int32_t timeout_ms = TimeoutMs(page_settings::subtitle_list_timeout);
    const util::abort::AbortPtr token = util::abort::Timeout(timeout_ms);
    // Called once for each batch of found media. A batch is filtered and ordered by itself and
    // then appended, so the preset's order holds within a batch and batches stay in order of
    // arrival.
    const auto on_media = [&out, &criteria_name](const sa::MediaList& found) {
        cr::MediaList subtitles;
        for (const auto& medium : found)
            if (medium && sa::FirstStreamOfType(*medium, kSubtitleType)) subtitles.push_back(medium);
        // A batch without subtitles leaves before the preset is looked up, so it can't cause a
        // warning about a missing preset.
        if (subtitles.empty()) return;
        try {
            cr::CriteriaPtr criteria = cr::repo::MgrImpl::GetCriteria(criteria_name);
            if (!criteria) throw std::runtime_error("no criteria " + criteria_name);
            criteria->Apply(subtitles);
        } catch (const std::exception& e) {
            // A preset that is missing or fails costs this batch only. The list reaches out after
            // the try block, so a half-applied one is never added.
            Logger(Severity::warning) << "lyrics3 source: " << e.what();
            return;
        }
        out.insert(out.end(), subtitles.begin(), subtitles.end());
    };
    const bool ended = TaskRun::Run(
        service, [&] { return service.StartAnalysis(item_url, context, token); }, on_media, timeout_ms);
    // A listing cut off by its token counts as failed, even though out may already hold some of
    // its subtitles.
    return ended && !token->IsAborted();
}

// A given service is used as it is and holder stays empty. Otherwise holder keeps the reference to
// the registered one, so it has to live as long as the returned reference is used.
sa::SiteAnalysis& ServiceOr(sa::SiteAnalysis* service, service_ptr_t<sa::SiteAnalysis>& holder) {
    if (service) return *service;
    holder = std_api_get<sa::SiteAnalysis>();
    return *holder;
}

} // namespace

void SetSettingsDialogFactory(SettingsDialogFactory factory) {
    std::lock_guard lock(g_factory_lock);
    g_factory = std::move(factory);
}

void SetTempSeedForTest(std::optional<uint32_t> seed) {
    std::lock_guard lock(g_factory_lock);
    g_temp_seed = seed;
}

std::string LimitationsPage() {
    return std::string(extbin::kMakerSiteRoot) + "/help/limitations/";
}

std::string MissingKeyText() {
    util::TrString text(510);
    text.Arg(LimitationsPage());
    text.ApplyArgs();
    return text.Text();
}

// A null pointer is kept as null. The registered service is then looked up anew in each search and
// load, not here.
LyricSource::LyricSource(sa::SiteAnalysis* service) : m_service(service) {}

LyricSource::~LyricSource() = default;

void LyricSource::get_name(std::string& out) {
    out = GetComponentName();
}

GUID LyricSource::get_guid() {
    return kLyricSourceId;
}

std::string LyricSource::ItemUrl() {
    std::lock_guard lock(m_lock);
    return m_itemUrl;
}

std::string LyricSource::ExternalQuery() {
    std::lock_guard lock(m_lock);
    return util::Utf16ToUtf8(m_externalQuery);
}

// A single call leaves at most one text set: the item address for an own item, the query for an
// outside track. After a refusal both are empty, which makes a following search fail without
// starting a task.
bool LyricSource::prepare_search(const ::lyrics::search_record& record, service_ptr unused) {
    unused.release();
    // Nothing of an earlier preparation may steer this search.
    {
        std::lock_guard lock(m_lock);
        m_itemUrl.clear();
        m_externalQuery.clear();
    }
    const ItemInfo item = ItemInfo::Parse(record.location, false);
    if (item.valid()) {
        std::lock_guard lock(m_lock);
        // The query stays empty here, and search takes that as the sign of an own item: no site
        // search, and a higher rank for some tracks.
        m_itemUrl = item.GetSchemeUrl();
        return true;
    }
    if (!page_settings::external_lyrics_search.get() || !record.track.is_valid()) return false;
    // Checked after the setting and the track, so the warning appears only when an outside search
    // was wanted and could otherwise go on.
    if (settings::yt_api_key.get().empty()) {
        Logger(Severity::warning) << "skipped lyrics search for external track. " << MissingKeyText();
        return false;
    }
    std::string formatted;
    if (!props::TitleformatTrack(record.track, page_settings::external_search_pattern.get(), formatted))
        return false;
    const std::u16string query = Trim(util::Utf8ToUtf16(formatted));
    if (query.empty()) return false;
    std::lock_guard lock(m_lock);
    m_externalQuery = query;
    return true;
}

bool LyricSource::search(const ::lyrics::search_record& record, service_ptr unused,
                         service_ptr_t<::lyrics::result_sink> sink) {
    unused.release();
    std::string item_url;
    std::u16string query;
    {
        // Both texts are copied in one locked section and the lock is released before the tasks
        // run, which may take minutes; other calls on this source aren't held up.
        std::lock_guard lock(m_lock);
        item_url = m_itemUrl;
        query = m_externalQuery;
    }
    service_ptr_t<sa::SiteAnalysis> holder;
    sa::SiteAnalysis& service = ServiceOr(m_service, holder);
    if (!query.empty()) {
        item_url = ExternalSearch(service, query);
        if (item_url.empty()) return false;
        // Stored for ItemUrl. The query is left in place, so another search without a new
        // preparation does the site search again.
        std::lock_guard lock(m_lock);
        m_itemUrl = item_url;
    }
    if (item_url.empty() || !sink.is_valid()) return false;
    sa::MediaList subtitles;
    if (!ListSubtitles(service, item_url, subtitles) || subtitles.empty()) return false;

    // Fitted to this list on a clone, so searches running at once don't work on one shared
    // description.
    auto description = cr::mdesc::MediaSummary().Clone();
    description->Fit(subtitles);
    for (const auto& medium : subtitles) {
        ::lyrics::result_entry* entry = sink->new_entry();
        if (!entry) continue;
        const ctx::MutableImpl* stream = sa::FirstStreamOfType(*medium, kSubtitleType);
        int32_t rank = 1;
        // Rank 2 is for an own item's track whose origin is 0. Another origin, a missing one or
        // any track of an outside match keeps rank 1.
        if (query.empty() && stream && ctx::GetInt(*stream, "origin") == 0) rank = 2;
        std::string private_data = ctx::GetUrl(medium->props).value_or("") + "\n";
        if (const auto format = ctx::GetProperty(medium->props, "subs_fmt")) private_data += *format;
        entry->set_rank(rank);
        entry->set_flag(1);
        entry->set_level(0);
        entry->set_result(description->Describe(*medium, false, ", "), private_data, kLyricSourceId, 3);
        entry->set_carried(record.carried[0], record.carried[1], record.carried[2]);
    }
    return true;
}

bool LyricSource::load(service_ptr_t<::lyrics::lyric_container> container, service_ptr unused,
                       int32_t handed) {
    unused.release();
    if (!container.is_valid()) return false;
    std::string first, private_data;
    container->get_info(first, private_data);
    const std::size_t split = private_data.find('\n');
    // Such data doesn't have the form search writes. The call ends before a temporary file is made
    // or a task started.
    if (split == std::string::npos) return false;

    auto medium = std::make_shared<sa::Media>();
    // Rebuilds just enough of the listed medium for a download: the text before the first line
    // feed is the address, everything after it the format, which may be empty.
    ctx::SetUrl(medium->props, private_data.substr(0, split));
    medium->props.Set("subs_fmt", private_data.substr(split + 1));
    medium->props.Erase("streams_count");
    ctx::MutableImpl stream;
    stream.Set("media_type", std::to_string(kSubtitleType));
    medium->streams.push_back(stream);

    // Removed in every case; made exclusively, so nothing planted under a
    // name in the shared folder is ever written through.
    struct TempFile {
        std::string path;
        ~TempFile() { util::RemoveTempPath(path); }
    } file;
    std::string lrc;
    try {
        file.path = NewTempPath();
    } catch (const std::system_error& e) {
        // The path stays empty, the download is skipped and the call ends in the not-found answer
        // below.
        Logger(Severity::warning) << "lyrics3 source: " << e.what();
    }
    if (!file.path.empty()) {
        service_ptr_t<sa::SiteAnalysis> holder;
        sa::SiteAnalysis& service = ServiceOr(m_service, holder);
        const int32_t timeout_ms = TimeoutMs(page_settings::subtitle_download_timeout);
        const util::abort::AbortPtr token = util::abort::Timeout(timeout_ms);
        task::DownloadRequest request;
        request.kind = 1;
        request.target = util::Utf8ToUtf16(file.path);
        request.selected.push_back(medium);
        // A download needs no media callback; only its end matters, as the result is read from the
        // file.
        const bool ended = TaskRun::Run(
            service,
            [&] { return service.StartDownload({request}, std::make_shared<ctx::MutableImplMT>(), token); },
            {}, timeout_ms);
        SubtitleList cues;
        // The order matters: the file is read only after the task has ended within its time, so
        // one still being written is never converted. Any failed condition leaves lrc empty.
        if (ended && !token->IsAborted() && cues.LoadSrtFile(file.path) && cues.Count() > 0) cues.ToLrc(lrc);
    }
    if (lrc.empty()) {
        container->set_not_found();
        return false;
    }
    // The handed number goes back to the component unchanged along with the text.
    container->set_lyric(lrc, handed);
    return true;
}

void LyricSource::show_config(platform::window_handle parent) {
    if (!m_dialog) {
        // The factory is copied and called without the lock, so it may take its time or set
        // another factory. If none is set, m_dialog stays null and the next call tries again.
        SettingsDialogFactory factory;
        {
            std::lock_guard lock(g_factory_lock);
            factory = g_factory;
        }
        if (factory) m_dialog = factory();
    }
    if (m_dialog) m_dialog->Show(parent);
}

namespace {

// Each create makes a new source and hands out the reference its own query
// adds. The last release may come from a worker of the component: the
// source, and the settings window it may own, then go on the main thread.
class SourceFactory : public service_factory_base {
public:
    SourceFactory() noexcept : service_factory_base(::lyrics::lyric_source_base::class_guid) {}
    void instance_create(service_ptr& out) override {
        auto* source = new service_impl_main_thread_t<LyricSource>();
        // The query adds the one reference the caller receives. The new object has none before it,
        // so without a successful query nobody would own it.
        if (!source->service_query(out, ::lyrics::lyric_source_base::class_guid))
            service_forced_cast_failure();
    }
};
// Constructing this static object is what puts the factory in the list that the registry walks.
SourceFactory g_source_factory;

} // namespace

} // namespace zu::lyrics
