// The feed entries' inputs and the play callback that tells them where the
// playing entry sits.
#include "plugins/video/input/feed/feed_input.h"

#include <cstring>
#include <strings.h>

#include "foundation/zcl/stringLite.h"
#include "plugins/video/core/abort.h"
#include "plugins/video/core/ctx.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/feeds/feed_params.h"
#include "plugins/video/input/feed/feed_loading.h"
#include "plugins/video/input/feed/feed_numbers.h"
#include "plugins/video/input/url_params.h"
#include "plugins/video/search/site_search.h"
#include "plugins/video/tasks/analysis.h"
#include "plugins/video/tasks/notification.h"
#include "plugins/video/tasks/scoped_task.h"
#include "sdk/filesystem/win32_errors.h"
#include "sdk/playback/audio_chunk.h"
#include "sdk/playback/playback_control.h"
#include "sdk/playlist/playlist.h"
#include "sdk/playlist/playlist_helpers.h"
#include "sdk/service/exceptions.h"
#include "sdk/threads/main_thread_calls.h"

namespace zu::input {
namespace {

using util::log::Logger;
using util::log::Severity;

// A player start that reaches its first decode sooner than this after the
// user picked the entry stops and lets the feed replace it; later (playback
// reached it by itself) the first new entry plays.
constexpr std::chrono::nanoseconds kPickedStartWindow{1'001'000'000};

// Empty outside tests, and decode_run then posts through tlyn::postToMainThread. The decoding
// thread reads it without a lock, so it must not change once an input decodes.
std::function<void(std::function<void()>)> g_poster; // set by tests before any decode

// Everything that sets the three kinds apart as data. open compares kind with the bare scheme of
// the loaded item, g_is_our_path compares scheme with the scheme of the whole path, and nameText
// with english forms the pair given to util::Tr.
struct KindInfo {
    const char* kind;
    const char* scheme;
    const char* contentType;
    int nameText;
    const char* english;
    GUID guid;
    const char* openLine;
};

// The primary template has no body. A new FeedKind therefore needs its own specialization here
// before FeedInput can be linked for it.
template <FeedKind K> const KindInfo& Info();
template <> const KindInfo& Info<FeedKind::search>() {
    // A function-local static is built once, on the first call, even when several threads make
    // that call together. The returned reference and the strings in it stay valid while the module
    // runs.
    static const KindInfo info{"search",
                               "zu+search",
                               "application/tam_deridod-search",
                               410,
                               "Search",
                               {0x4516231C, 0x6844, 0x4959, {0xA0, 0x3B, 0x96, 0x29, 0xCD, 0xED, 0x65, 0x26}},
                               "[is.o] input search: opening "};
    return info;
}
template <> const KindInfo& Info<FeedKind::channel>() {
    static const KindInfo info{"channel",
                               "zu+channel",
                               "application/tam_deridod-channel",
                               597,
                               "Channel",
                               {0xF2ECAA4E, 0xF7FC, 0x4893, {0x8E, 0x8D, 0xB8, 0x45, 0x80, 0x7A, 0xF7, 0x6B}},
                               "input channel: opening "};
    return info;
}
template <> const KindInfo& Info<FeedKind::playlist>() {
    static const KindInfo info{"playlist",
                               "zu+playlist",
                               "application/tam_deridod-playlist",
                               596,
                               "Playlist",
                               {0xB933B163, 0x8B0C, 0x4FED, {0xB9, 0x75, 0x5F, 0x9B, 0x89, 0xC7, 0xDB, 0xDF}},
                               "[ip.o] input playlist: opening "};
    return info;
}

void SetMeta(file_info& info, const char* name, const std::string& value) {
    info.replace_meta_field(name, value.c_str());
}

// A missing field, text that does not start with a number and a number too big for int64_t all
// give 0. std::stoll stops at the first character that is no digit, so "12 items" gives 12.
int64_t TechNumber(const zu::fs::File& file, sa::Property field) {
    const auto text = file.GetTechField(field);
    if (!text) return 0;
    try {
        return std::stoll(*text);
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

// The callbacks gather properties, warnings and the error in locals while the task runs. The file
// is touched only after the abort and error checks have passed, so a failed or cancelled analysis
// leaves its cached data as it was.
void AnalyzeFeedItem(zu::fs::File& file, tamberlyne_io::abort_callback& abort, sa::SiteAnalysis* service) {
    Logger(Severity::debug) << "analyzing feed";
    std::string url = file.GetItem().GetLocation();
    sa::SiteAnalysis* analysis = service;
    service_ptr_t<sa::SiteAnalysis> registered;
    // registered holds the service reference until the function returns. The raw pointer in
    // analysis would not keep the service alive by itself.
    if (!analysis) {
        registered = service_get_checked<sa::SiteAnalysis>();
        analysis = registered.get_ptr();
    }
    if (!analysis->CanonicalFeedUrl(url)) throw tamberlyne_io::exception_io_invalid_path_syntax();
    std::vector<std::string> messages;
    std::optional<std::string> error;
    zu::fs::File::Tech properties;
    auto task = sa::ScopedTask::Create();
    // A later error replaces an earlier one. A warning is dropped only when it equals the one just
    // before it, so the warnings a, a, b, a are kept as a, b, a. They are used solely as part of
    // the exception text when an error came too.
    task->SetOnNotification([&](const sa::Notification& n) {
        if (n.kind == sa::Notification::ERROR) error = n.text;
        if (n.kind == sa::Notification::WARNING && (messages.empty() || messages.back() != n.text))
            messages.push_back(n.text);
    });
    task->SetOnProperty(
        [&](sa::Property property, const std::string& value) { properties[property] = value; });
    auto options = std::make_shared<ctx::MutableImplMT>();
    options->Set("is_feed_url", "1");
    task->Run(url, options, std::make_shared<util::abort::Tlyn>(abort), analysis);
    // Checked before error, so that a cancelled analysis which also reported an error leaves as an
    // abort and not as exception_io.
    tamberlyne_io::throw_exception_aborted(abort);
    if (error) throw tamberlyne_io::exception_io(zu::feed::JoinMessages(messages, *error));
    Logger(Severity::debug) << "updating meta cache";
    file.MergeTech(properties, true);
    file.Save(abort);
    Logger(Severity::debug) << "finished fetching content of the feed";
}

// Until a track is picked the clock runs from the construction of this object, so an entry decoded
// within the first 1.001 seconds after it counts as a picked start too.
Source::Source() : m_start(std::chrono::steady_clock::now()) {}

// Only the command for a picked track restarts the timer; with other commands the old start time
// stays, which lets TurnOf see that playback arrived by itself. Dropping the position means no
// input can take a turn until on_playback_new_track has found the new one.
void Source::on_playback_starting(int command, bool) {
    if (command != playback_control::track_command_settrack) return;
    Logger(Severity::debug) << "feed entry: a picked start";
    std::lock_guard lock(m_lock);
    m_start = std::chrono::steady_clock::now();
    m_playlist = m_item = SIZE_MAX;
}

// Works in two locked steps with the playlist search between them, outside the lock. The first
// step forgets the old turn at once, so an input that asks during the search gets none. Each early
// return leaves the position unknown, which is right for tracks that are no feed entries.
void Source::on_playback_new_track(const metadb_handle_ptr& track) {
    {
        std::lock_guard lock(m_lock);
        m_playlist = m_item = SIZE_MAX;
        // An empty m_loadLeftEntry is what marks a turn as not yet taken. Without this reset an
        // entry that plays a second time would join its old, finished load and queue no new one.
        m_loadLeftEntry.reset();
        m_playToken.reset();
    }
    if (track.is_empty() || !zu::feed::IsZuScheme(track->get_location().get_path())) return;
    auto manager = playlist_manager::get();
    const std::size_t playlist = manager->get_playing_playlist();
    std::size_t item = 0;
    if (playlist == SIZE_MAX || !playlist_helpers::find_entry(*manager, playlist, track, item)) {
        Logger(Severity::debug) << "feed entry playing, but not found in the playing playlist";
        return;
    }
    Logger(Severity::debug) << "feed entry playing: playlist " << playlist << ", item " << item;
    std::lock_guard lock(m_lock);
    // Playlist, item and path change under one lock, so a reader never pairs the new position with
    // the path of the entry before.
    m_playlist = playlist;
    m_item = item;
    m_path = track->get_location().get_path();
}

std::optional<std::pair<std::size_t, std::size_t>> Source::Position() {
    std::lock_guard lock(m_lock);
    if (m_playlist == SIZE_MAX || m_item == SIZE_MAX) return std::nullopt;
    return std::make_pair(m_playlist, m_item);
}

std::optional<std::pair<std::size_t, std::size_t>> Source::PositionOf(const std::string& path) {
    std::lock_guard lock(m_lock);
    // m_path is not cleared together with the position, so the two SIZE_MAX checks are needed to
    // keep the path of a past entry from matching.
    if (m_playlist == SIZE_MAX || m_item == SIZE_MAX || m_path != path) return std::nullopt;
    return std::make_pair(m_playlist, m_item);
}

// Testing and filling m_loadLeftEntry happen under the same lock, so exactly one caller per turn
// gets first set, even if two inputs ask at the same moment. All callers of the turn receive the
// same flag object.
std::optional<Source::Turn> Source::TurnOf(const std::string& path) {
    std::lock_guard lock(m_lock);
    if (m_playlist == SIZE_MAX || m_item == SIZE_MAX || m_path != path) return std::nullopt;
    Turn turn;
    turn.position = std::make_pair(m_playlist, m_item);
    if (!m_loadLeftEntry) {
        turn.first = true;
        m_loadLeftEntry = std::make_shared<std::atomic<bool>>(false);
        // Decides between a picked start and one that playback reached. With a pick at 0 s, a
        // first decode at 0.3 s gets no token, while one at 5 s gets a new token. Source keeps
        // just a weak reference, so the token dies with the last input that holds it.
        if (std::chrono::steady_clock::now() - m_start >= kPickedStartWindow) {
            turn.playToken = std::make_shared<int32_t>(0);
            m_playToken = turn.playToken;
        }
    } else {
        // Gives null both for a turn that was started without a token and for one whose holders
        // have all gone.
        turn.playToken = m_playToken.lock();
    }
    turn.loadLeftEntry = m_loadLeftEntry;
    return turn;
}

std::chrono::nanoseconds Source::Elapsed() {
    std::lock_guard lock(m_lock);
    return std::chrono::steady_clock::now() - m_start;
}

namespace {
service_factory_single_t<Source> g_source;
} // namespace

Source& TheSource() {
    // This is the same object the player calls through the service factory, which is how the
    // decoding inputs see what the play callbacks recorded.
    return g_source.get_static_instance();
}

void SetFeedInputPosterForTesting(std::function<void(std::function<void()>)> post) {
    g_poster = std::move(post);
}

// The comparison is exact, including case; a null type is never ours.
template <FeedKind K> bool FeedInput<K>::g_is_our_content_type(const char* type) {
    return type && std::strcmp(type, Info<K>().contentType) == 0;
}

// A null path counts as empty and matches no scheme. The extension test ignores case and is open
// to channel and playlist alike, so both claim such a file; open then checks the loaded item and
// rejects the wrong kind.
template <FeedKind K> bool FeedInput<K>::g_is_our_path(const char* path, const char* extension) {
    if (util::UrlScheme(path ? path : "") == Info<K>().scheme) return true;
    return K != FeedKind::search && extension && *extension && strcasecmp(extension, "tam_deridod") == 0;
}

template <FeedKind K> GUID FeedInput<K>::g_get_guid() {
    return Info<K>().guid;
}

template <FeedKind K> const char* FeedInput<K>::g_get_name() {
    // Built on the first call and kept, since the caller receives a bare pointer into the string.
    // The translation found at that first call stays in use.
    static const std::string name =
        std::string(GetComponentName()) + " (" + util::Tr(Info<K>().nameText, Info<K>().english) + ")";
    return name.c_str();
}

// Removes the instruction keys from the query before the file is opened, so the item is looked up
// by its plain location. m_path keeps the text as given, keys included, because decode_run
// compares it with the path the player reports.
template <FeedKind K>
void FeedInput<K>::open(file_ptr hint, const char* path, deridod_sdk::input_open_reason,
                        abort_callback& abort) {
    Logger(Severity::debug) << Info<K>().openLine << path;
    m_path = path;
    std::string location = path;
    bool skipAnalysis = false;
    util::Url url;
    url.Parse(location);
    if (url.valid()) {
        auto params = util::QueryParams::Parse(url.query());
        bool removed = false;
        if (params.Contains(kSkipAnalysis)) {
            params.Remove(kSkipAnalysis);
            Logger(Severity::debug) << "skip analysis";
            removed = skipAnalysis = true;
        }
        // This key changes nothing in how the input opens; it is just taken out of the location.
        if (params.Contains(kAnalyzeUnsupported)) {
            params.Remove(kAnalyzeUnsupported);
            removed = true;
        }
        // The URL is rebuilt only if a key was removed. Otherwise the location is passed on
        // exactly as it came, without a round trip through the query parser.
        if (removed) {
            url.SetQuery(params.ToString());
            location = url.ToString();
        }
    }
    m_file.Open(location, hint, abort);
    m_file.EnsureLoaded();
    // The kind is checked after loading because a path accepted by its extension does not show
    // what kind of item the file holds.
    if (m_file.GetItem().BareScheme().first != Info<K>().kind) {
        if (K == FeedKind::search)
            Logger(Severity::debug) << "unexpected scheme";
        else
            Logger(Severity::debug) << "unexpected scheme, url: " << m_file.GetItem().GetSchemeUrl();
        throw tamberlyne_io::exception_io_unsupported_format();
    }
    // A timestamp of 0 makes a channel or playlist fetch its properties here, while opening. The
    // skip key prevents that, and a search is never analyzed.
    if (K != FeedKind::search && !skipAnalysis && m_file.timestamp == 0) {
        Logger(Severity::debug) << "timestamp is invalid so performing analysis";
        AnalyzeFeedItem(m_file, abort);
    }
}

// Saved meta fields win: if GetInfo brought any, the numbers, title and album of a channel or
// playlist are left alone. The duration is set in both cases. A search drops all fields first, so
// its tags are built anew from the query each time.
template <FeedKind K> void FeedInput<K>::get_info(uint32_t subsong, file_info& info, abort_callback&) {
    if (subsong != 0) throw tamberlyne_io::exception_io_bad_subsong_index("Unexpected subsong index");
    util::Url url;
    url.Parse(m_file.GetItem().GetSchemeUrl());
    const auto query = util::QueryParams::Parse(url.query());
    if (K == FeedKind::search) {
        info.remove_meta_fields(zcl::bit_array_true());
    } else {
        m_file.GetInfo(info);
    }
    // Must be read before the first SetMeta below, or the fields written there would count as
    // saved ones and the title and album would be left out.
    const bool hasMeta = info.count_meta_fields() != 0;
    // Without "limit" a page holds what the source named by the host gives.
    const FeedNumbers n = ComputeFeedNumbers(query, ss::SourcePageSize(m_file.GetItem().GetSchemeUrl()),
                                             TechNumber(m_file, sa::Property::item_count));
    if (!hasMeta) {
        if (n.totalTracks) SetMeta(info, "totaltracks", std::to_string(*n.totalTracks));
        SetMeta(info, "tracknumber", std::to_string(n.track));
        SetMeta(info, "discnumber", std::to_string(n.disc));
        if (n.totalDiscs) SetMeta(info, "totaldiscs", std::to_string(*n.totalDiscs));
    }
    if (n.lengthSeconds) info.set_duration(double(*n.lengthSeconds));
    if (K == FeedKind::search) {
        if (query.Contains("query")) SetMeta(info, "title", query.Get("query"));
        SetMeta(info, "album", util::Tr(410, "Search"));
    } else if (!hasMeta) {
        if (auto title = m_file.GetTechField(sa::Property::title)) SetMeta(info, "title", *title);
        if (K == FeedKind::playlist) {
            if (auto artist = m_file.GetTechField(sa::Property::channel_title))
                SetMeta(info, "album artist", *artist);
            SetMeta(info, "album", util::Tr(596, "Playlist"));
        } else {
            SetMeta(info, "album", util::Tr(597, "Channel"));
        }
    }
}

template <FeedKind K> t_filestats FeedInput<K>::get_file_stats(abort_callback&) {
    t_filestats stats;
    // All bits set stands for an unknown size, as a feed has no byte length to report.
    stats.m_size = ~tamberlyne_io::t_filesize(0);
    stats.m_timestamp = m_file.timestamp;
    return stats;
}

template <FeedKind K>
void FeedInput<K>::decode_initialize_subsong(uint32_t subsong, uint32_t, abort_callback&) {
    if (subsong != 0) throw tamberlyne_io::exception_io_bad_subsong_index("Unexpected subsong index");
    Logger(Severity::debug) << "feed entry: decoding " << m_path;
    m_waitLogged = false;
    // Forgetting the flag makes the next decode_run see the flag of its turn as a different one
    // and adopt it again, together with its token.
    m_loadLeftEntry.reset();
}

// Each call first looks for a turn and queues the load if this input is the one that took it, then
// either ends or hands out one more silent chunk. The load itself runs elsewhere, so the call does
// not wait for it.
template <FeedKind K> bool FeedInput<K>::decode_run(audio_chunk& chunk, abort_callback&) {
    {
        // The entry's own turn: opened ahead of it, the position known is
        // the track's before. Asked at every call: the player may decode a
        // later turn of the entry with this same input.
        auto turn = TheSource().TurnOf(m_path);
        // The player may know the entry by its plain item URL while m_path still carries the
        // instruction keys, so the second form is tried too.
        if (!turn) turn = TheSource().TurnOf(m_file.GetItem().GetSchemeUrl());
        if (!turn && !m_waitLogged) {
            m_waitLogged = true;
            Logger(Severity::debug) << "feed entry: no turn to take yet";
        }
        // The address of the shared flag identifies the turn: a different pointer means another
        // turn, whatever the flag's value is.
        if (turn && turn->loadLeftEntry != m_loadLeftEntry) {
            m_waitLogged = true;
            m_loadLeftEntry = turn->loadLeftEntry;
            m_playToken = turn->playToken;
            if (!turn->first) Logger(Severity::debug) << "feed entry: joins the load its turn queued";
        }
        if (turn && turn->first) {
            const auto position = turn->position;
            Logger(Severity::debug) << "feed entry: loading into playlist " << position.first << ", item "
                                    << position.second;
            std::weak_ptr<int32_t> token = m_playToken;
            // The job copies all it needs and does not capture this, because the input may be gone
            // before the job runs. The token goes along as a weak pointer, so a waiting job does
            // not keep it alive after the inputs let go. The flag is shared, so setting it is
            // harmless even when no input is left to read it.
            auto job = [url = m_file.GetItem().GetSchemeUrl(), position, token, left = m_loadLeftEntry] {
                zu::feed::AddToPlaylist(url, position.first, position.second, token, std::nullopt,
                                        [left] { *left = true; });
            };
            if (g_poster)
                g_poster(std::move(job));
            else
                tlyn::postToMainThread(std::move(job));
        }
    }
    // Stands outside the turn lookup, so the input still ends when Source has already forgotten
    // the turn.
    if (m_loadLeftEntry && *m_loadLeftEntry) {
        Logger(Severity::debug) << "feed entry: its load left it in place; the entry ends";
        return false;
    }
    audio_chunk_format format;
    format.sample_rate = 44100;
    format.channels = 2;
    format.channel_mask = 3;
    // Each chunk is 1024 / 44100 s, about 23 ms, so the load flag is looked at roughly 43 times
    // per second of played silence. Channel mask 3 is front left plus front right.
    audio_chunk_set_data(chunk, nullptr, 1024, format);
    return true;
}

template <FeedKind K>
bool FeedInput<K>::decode_run_raw(audio_chunk&, tamberlyne_io::mem_block_container&, abort_callback&) {
    throw zcl::exception_not_implemented();
}

template <FeedKind K>
void FeedInput<K>::retag_set_info(uint32_t subsong, const file_info& info, abort_callback& abort) {
    if (subsong != 0) throw tamberlyne_io::exception_io_bad_subsong_index("Unexpected subsong index");
    m_file.SetMeta(info);
    // Saved at once, because retag_commit does nothing.
    m_file.Save(abort);
}

template <FeedKind K> void FeedInput<K>::remove_tags(abort_callback& abort) {
    m_file.ClearMeta();
    m_file.Save(abort);
}

// The member functions are defined in this source file, so other sources can link against these
// three kinds alone.
template class FeedInput<FeedKind::search>;
template class FeedInput<FeedKind::channel>;
template class FeedInput<FeedKind::playlist>;

namespace {
deridod_sdk::input_factory_ex_t<Search> g_searchInput;
deridod_sdk::input_factory_ex_t<Channel> g_channelInput;
deridod_sdk::input_factory_ex_t<Playlist> g_playlistInput;
} // namespace

} // namespace zu::input
