// Loading feeds and other locations into playlists as a background job of
// the player: the request, the job (its run step on the job's worker, its
// completion on the main thread) and the operations that start it.
//
// Threads: the starting operations and the completion run on the main
// thread; the run step on the job runner's worker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/video/core/setting_enums.h"
#include "plugins/video/feeds/destination.h"
#include "plugins/video/input/feed/feed_process.h"
#include "sdk/threads/threaded_process.h"

namespace zu::feed {

struct Params {
    std::vector<std::string> urls;
    ChannelAction channelAction = ChannelAction::get_uploads;
    // The destination: playlist id, rule, replace position and play token.
    Placement placement;
    // Extra fields for the name of a specific playlist.
    std::map<std::string, std::string> fields;
    // Portions to fetch after the first (0: no continuation).
    std::size_t portions = 0;
    // Called on the main thread when the job ends having placed nothing:
    // aborted, nothing collected, or no destination playlist.
    std::function<void()> placedNothing;
};

class LoadJob : public threaded_process_callback {
public:
    // Throws std::logic_error, after telling the user, when a URL is a
    // search of the video site's data API and no data-API key is set.
    explicit LoadJob(Params params);

    // Loads every URL; one that fails is logged and the others go on.
    void run(threaded_process_status& status, tamberlyne_io::abort_callback& abort) override;
    // Inserts what was collected, unless the job was aborted.
    void on_finish(platform::window_handle window, bool aborted) override;

    const Params& params() const { return m_params; }
    // The portions collected, in order.
    const std::vector<Portion>& portions() const { return m_process.portions(); }

private:
    Params m_params;
    Process m_process;
};

// The job runner's flags: detailed 405 or simple 385, and 21 or 1 while a
// screen reader is running (no delayed show, nothing hidden from it).
uint32_t JobFlags(bool detailed, bool screenReader);

// Runs the job modeless under the main window with the title "Processing...".
void StartProcess(service_ptr_t<LoadJob> job, bool detailed);

// Each builds a request and starts the job; a failure is logged as "could
// not start processing: " and its message, and no job runs.
void LoadUrls(const std::vector<std::string>& urls, const pb::Destination& destination,
              const std::map<std::string, std::string>& fields);
void LoadFeed(const std::string& url, std::size_t portions, const pb::Destination& destination);
// Replaces the entry at position of the playlist by the loaded feed; plays
// its first entry when the token's owner still holds it at the end, and
// stops playback first when it does not. notReplaced (when set) is called
// on the main thread when the entry stays: the job placed nothing, or no
// job could start.
void AddToPlaylist(const std::string& url, std::size_t playlist, std::size_t position,
                   std::weak_ptr<int32_t> playToken, std::optional<ChannelAction> action,
                   std::function<void()> notReplaced);

// Whether the user interface is adapted for a screen reader; installed by
// the window layer (none: not adapted).
void SetScreenReaderTest(std::function<bool()> test);

// Tests: how a job's process reaches the analysis and makes handles, and how
// a location is loaded through the player's loaders.
struct LoadHooks {
    std::function<void(Process&)> configure;
    std::function<void(const std::string& url, playlist_loader_callback& callback,
                       tamberlyne_io::abort_callback& abort)>
        loadThroughPlayer;
};
void SetLoadHooksForTesting(LoadHooks hooks);
// Applies the tests' configuration, when set, to a process made elsewhere.
void ConfigureProcess(Process& process);

} // namespace zu::feed
