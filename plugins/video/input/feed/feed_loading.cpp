// Feed jobs: the request's run over its URLs and the placement of the
// collected entries.
#include "plugins/video/input/feed/feed_loading.h"

#include <algorithm>
#include <stdexcept>

#include "foundation/zcl/containers/bit_array.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/core/release_hosts.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/feeds/feed_params.h"
#include "plugins/video/feeds/playlist_ids.h"
#include "plugins/video/search/site_search.h"
#include "sdk/filesystem/win32_errors.h"
#include "sdk/playback/playback_control.h"
#include "sdk/playlist/playlist.h"
#include "sdk/playlist/playlist_loader.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/ui/popup_message.h"

namespace zu::feed {
namespace {

using util::log::Logger;
using util::log::Severity;

std::function<bool()> g_screenReader; // main thread
// Read without a lock: on the worker in LoadThroughPlayer, and in ConfigureProcess when a job is
// built. That is why it must not change once a job exists.
LoadHooks g_hooks;                    // set by tests before any job

// Whatever this throws reaches the per-URL catch in LoadJob::run, so a location that no loader
// accepts costs only its own URL.
void LoadThroughPlayer(const std::string& url, playlist_loader_callback& callback,
                       tamberlyne_io::abort_callback& abort) {
    if (g_hooks.loadThroughPlayer) return g_hooks.loadThroughPlayer(url, callback, abort);
    playlist_loader::g_try_open_or_process(url.c_str(), callback, abort,
                                           playlist_loader_callback::entry_user_requested);
}

// The searches of the sources that read the video site's data API (kinds 1
// to 5) need its key: without one the user is told so and no job is made.
void CheckApiKey(const std::vector<std::string>& urls) {
    // With a key set, no URL needs checking.
    if (!settings::yt_api_key.get().empty()) return;
    for (const std::string& url : urls) {
        for (int kind = 1; kind <= 5; ++kind) {
            const std::string name = ss::KindName(kind);
            if (name.empty() || url.rfind("zu+search://" + name, 0) != 0) continue;
            util::TrString text(510);
            text.Arg(std::string(extbin::kMakerSiteRoot) + "/help/limitations/").ApplyArgs();
            popup_message_show(text.Text().c_str(), GetComponentName(), popup_icon::warning);
            // Leaves through LoadJob's constructor, so no job exists afterwards. Start and
            // AddToPlaylist catch it and log the same text the user has just seen.
            throw std::logic_error(text.Text());
        }
    }
}

// Building the job is inside the try because the constructor can throw. A failure here ends in the
// log only and placedNothing is not called; AddToPlaylist, which must report back, has its own
// try.
void Start(Params params, bool detailed) {
    try {
        service_ptr_t<LoadJob> job = new service_impl_t<LoadJob>(std::move(params));
        StartProcess(job, detailed);
    } catch (const std::exception& e) {
        Logger(Severity::error) << "could not start processing: " << e.what();
    }
}

} // namespace

// m_process is initialised from m_params, not from the moved-from argument, so m_params must stay
// declared before m_process in the class.
LoadJob::LoadJob(Params params) : m_params(std::move(params)), m_process(m_params.portions) {
    CheckApiKey(m_params.urls);
    m_process.readInfo = true;
    // Comes after readInfo is set, so a test's configuration has the last word.
    ConfigureProcess(m_process);
}

void ConfigureProcess(Process& process) {
    if (g_hooks.configure) g_hooks.configure(process);
}

void LoadJob::run(threaded_process_status& status, tamberlyne_io::abort_callback& abort) {
    const std::size_t count = m_params.urls.size();
    Logger(Severity::debug) << "[tp.l] threaded process: loading " << count << " url"
                            << (count == 1 ? "" : "s");
    // A single URL with continuation counts its later portions as steps: with 4 portions steps is
    // 5, and the first report is 1/6 of the maximum, leaving the rest for FetchPortions. Three
    // URLs report 1/4, 2/4 and 3/4.
    const std::size_t steps = count == 1 && m_params.portions != 0 ? m_params.portions + 1 : count;
    for (std::size_t k = 1; k <= count; ++k) {
        const std::string& url = m_params.urls[k - 1];
        status.report_progress(uint32_t(k * threaded_process_status::progress_max / (steps + 1)));
        // One try per URL, so that a failure keeps the portions already collected and the loop
        // goes on.
        try {
            Portion portion;
            portion.url.Parse(url);
            if (!portion.url.valid()) throw tamberlyne_io::exception_io_invalid_path_syntax();
            portion.hints = NewHintList();
            {
                // The inner block ends the callback's life before the portion it was built on is
                // continued or moved away below.
                service_impl_t<Callback> callback(status, portion, m_process);
                // Only a request without continuation takes the direct path; with portions to
                // follow, even the plug-in's own URLs go through the player's loaders.
                if (IsZuScheme(url) && m_params.portions == 0)
                    m_process.Fetch(url, callback, abort);
                else
                    LoadThroughPlayer(url, callback, abort);
            }
            if (m_params.portions != 0)
                m_process.FetchPortions(portion, status, abort);
            else
                m_process.AppendPortion(std::move(portion));
        } catch (const std::exception& e) {
            const auto [text, search] = DisplayText(url);
            if (search)
                Logger(Severity::error) << "could not perform search for '" << text << "': " << e.what();
            else
                Logger(Severity::error) << "could not process '" << url << "': " << e.what();
        }
    }
}

// Each path that places nothing calls placedNothing once: aborted, no entries, or PlaceEntries
// returning false. Successful placement doesn't call it.
void LoadJob::on_finish(platform::window_handle, bool aborted) {
    const auto nothing = [this] {
        if (m_params.placedNothing) m_params.placedNothing();
    };
    if (aborted || !AnyEntries(m_process.portions())) return nothing();
    // The rows show the results' titles and lengths from the first paint.
    CommitHints(m_process.portions());
    std::string name = m_params.placement.destination.playlist_name();
    if (!PlaceEntries(m_params.placement, name, m_process.title, m_process.portions())) nothing();
}

uint32_t JobFlags(bool detailed, bool screenReader) {
    // In both modes detailed adds 20 (1 to 21, 385 to 405); a screen reader takes off 384.
    if (screenReader) return detailed ? 21 : 1;
    return detailed ? 405 : 385;
}

void StartProcess(service_ptr_t<LoadJob> job, bool detailed) {
    // The test may be unset, and calling an empty std::function throws, hence the check first.
    const bool reader = g_screenReader && g_screenReader();
    const std::string title = util::Tr(448, "Processing...");
    threaded_process::get()->run_modeless(job, JobFlags(detailed, reader), core_api::get_main_window(),
                                          title.c_str(), title.size());
}

void LoadUrls(const std::vector<std::string>& urls, const pb::Destination& destination,
              const std::map<std::string, std::string>& fields) {
    Params params;
    params.urls = urls;
    params.placement.destination = destination;
    params.fields = fields;
    // Detailed progress only from two URLs on; LoadFeed below asks for it when portions follow the
    // first.
    Start(std::move(params), urls.size() >= 2);
}

void LoadFeed(const std::string& url, std::size_t portions, const pb::Destination& destination) {
    Params params;
    params.urls = {url};
    params.portions = portions;
    params.placement.destination = destination;
    Start(std::move(params), portions != 0);
}

void AddToPlaylist(const std::string& url, std::size_t playlist, std::size_t position,
                   std::weak_ptr<int32_t> playToken, std::optional<ChannelAction> action,
                   std::function<void()> notReplaced) {
    try {
        const auto id = GetPlaylistId(playlist);
        if (!id) throw std::runtime_error("no id for playlist " + std::to_string(playlist));
        // Must precede the move of playToken into the request. SIZE_MAX stands for no position,
        // and playback then goes on.
        if (playToken.expired() && position != SIZE_MAX) playback_control::get()->stop();
        Params params;
        params.urls = {url};
        params.channelAction = action.value_or(settings::feed_channel_action.get());
        params.placement.playlistId = id;
        params.placement.position = position;
        params.placement.replace = true;
        params.placement.playToken = std::move(playToken);
        // Copied, not moved: the catch below still needs notReplaced if the job cannot start.
        params.placedNothing = notReplaced;
        metadb_handle_ptr entry;
        service_ptr_t<playlist_manager> manager = playlist_manager::get();
        // A position at or past the end, SIZE_MAX included, leaves replaced unset: with 10
        // entries, 9 is looked up and 10 is not.
        if (position < manager->playlist_get_item_count(playlist)) {
            // The entry itself, so that an edit made while the job runs
            // cannot make it replace another item.
            struct At : playlist_enum_callback {
                metadb_handle_ptr found;
                bool on_item(std::size_t, const metadb_handle_ptr& handle, bool) override {
                    found = handle;
                    // Ends the enumeration; the mask selects just the one position.
                    return false;
                }
            } at;
            manager->playlist_enum_items(playlist, at, zcl::bit_array_one(position));
            params.placement.replaced = at.found;
        }
        service_ptr_t<LoadJob> job = new service_impl_t<LoadJob>(std::move(params));
        StartProcess(job, false);
    } catch (const std::exception& e) {
        Logger(Severity::error) << "could not start processing: " << e.what();
        // Reached only when starting failed; once the job runs, on_finish reports through
        // placedNothing instead.
        if (notReplaced) notReplaced();
    }
}

// Passing an empty function removes the test, and jobs started later use the ordinary flags.
void SetScreenReaderTest(std::function<bool()> test) {
    g_screenReader = std::move(test);
}

void SetLoadHooksForTesting(LoadHooks hooks) {
    g_hooks = std::move(hooks);
}

} // namespace zu::feed
