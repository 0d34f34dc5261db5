// The inputs of feed entries (a search, a channel or a playlist of the video
// site in a playlist): they show the page a feed entry stands for as a
// numbered track, and when played they give silence while asking the feed
// loading to replace the entry by the feed's entries. zu::input::Source
// follows the play events to know where the playing feed entry sits.
//
// Threads: Source's position is written on the main thread and read by the
// decoding thread under its mutex; an input object is used by one thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "plugins/video/input/fs/item_file.h"
#include "plugins/video/sdk/input/input_impl.h"
#include "sdk/playback/play_callback.h"

namespace sa {
class SiteAnalysis;
}

namespace zu::input {

class Source : public play_callback_events_ignored<play_callback_static> {
public:
    Source();
    uint32_t get_flags() override { return play_callback_flag_starting | play_callback_flag_new_track; }
    // A track the user picked (command 4) restarts the timer.
    void on_playback_starting(int command, bool paused) override;
    void on_playback_new_track(const metadb_handle_ptr& track) override;

    // The playlist and item of the playing feed entry; none while unknown.
    std::optional<std::pair<std::size_t, std::size_t>> Position();
    // The same, only while the playing entry is the one of path: the player
    // opens the next track ahead of its turn, while the one before still
    // plays.
    std::optional<std::pair<std::size_t, std::size_t>> PositionOf(const std::string& path);
    // What an input decoding a turn of the playing entry shares with the
    // turn's other inputs.
    struct Turn {
        std::pair<std::size_t, std::size_t> position;
        bool first = false; // this input takes the turn: it queues the load
        // Set on the main thread when the turn's load ended leaving the
        // entry in place.
        std::shared_ptr<std::atomic<bool>> loadLeftEntry;
        // The turn's play token while an input holds it; none for a start
        // the user picked within the window.
        std::shared_ptr<int32_t> playToken;
    };
    // The turn of the entry of path while it plays. The first input to ask
    // takes it and queues the entry's replacement. Another input of the same
    // turn (the player opened the entry again) joins it: it sees the load's
    // end and holds its play token. A later turn of the entry is taken
    // again, by an input that decoded an earlier one too.
    std::optional<Turn> TurnOf(const std::string& path);
    // Since the module loaded or the last picked track.
    std::chrono::nanoseconds Elapsed();

private:
    std::mutex m_lock; // guards all below
    std::size_t m_playlist = SIZE_MAX;
    std::size_t m_item = SIZE_MAX;
    std::string m_path; // of the playing entry
    // Of the taken turn; none before an input took it.
    std::shared_ptr<std::atomic<bool>> m_loadLeftEntry;
    std::weak_ptr<int32_t> m_playToken;
    std::chrono::steady_clock::time_point m_start;
};
Source& TheSource();

// Refreshes a channel's or playlist's cached properties from an analysis of
// its location. Throws exception_io_invalid_path_syntax when no extractor
// takes the location, exception_aborted when abort fires, exception_io with
// the analysis's joined messages when it reported an error. service: the
// registered analysis when null.
void AnalyzeFeedItem(zu::fs::File& file, tamberlyne_io::abort_callback& abort,
                     sa::SiteAnalysis* service = nullptr);

enum class FeedKind { search, channel, playlist };

// The input of one kind of feed entry.
template <FeedKind Kind> class FeedInput {
public:
    static bool g_is_our_content_type(const char* type);
    static bool g_is_our_path(const char* path, const char* extension);
    static GUID g_get_guid();
    static const char* g_get_name();
    static GUID g_get_preferences_guid() { return GUID{}; }
    static bool g_is_low_merit() { return false; }

    void set_logger(const service_ptr_t<event_logger>&) {}
    // exception_io_unsupported_format for an item of another kind.
    void open(file_ptr hint, const char* path, deridod_sdk::input_open_reason reason, abort_callback& abort);

    uint32_t get_subsong_count() { return 1; }
    uint32_t get_subsong(uint32_t) { return 0; }
    void get_info(uint32_t subsong, file_info& info, abort_callback& abort);
    t_filestats get_file_stats(abort_callback& abort);

    void decode_initialize_subsong(uint32_t subsong, uint32_t flags, abort_callback& abort);
    // 1024 frames of silence, 2 channels at 44100 Hz; the first call of the
    // entry's turn that knows its position asks for the feed to replace it.
    // Ends (false) once that load has ended leaving the entry in place, so
    // that playback goes on as after any track.
    bool decode_run(audio_chunk& chunk, abort_callback& abort);
    bool decode_run_raw(audio_chunk&, tamberlyne_io::mem_block_container&, abort_callback&);
    void decode_seek(double, abort_callback&) {}
    bool decode_can_seek() { return false; }
    bool decode_get_dynamic_info(file_info&, double&) { return false; }
    bool decode_get_dynamic_info_track(file_info&, double&) { return false; }
    void decode_on_idle(abort_callback&) {}

    void retag_set_info(uint32_t subsong, const file_info& info, abort_callback& abort);
    void retag_commit(abort_callback&) {}
    void remove_tags(abort_callback& abort);

    zu::fs::File& file() { return m_file; }

private:
    zu::fs::File m_file;
    std::string m_path; // as opened
    bool m_waitLogged = false;
    // Of the decoded turn (Source::Turn).
    std::shared_ptr<int32_t> m_playToken;
    std::shared_ptr<std::atomic<bool>> m_loadLeftEntry;
};

// Tests: how a feed input queues its replacement for the main thread (null:
// the player's main-thread queue).
void SetFeedInputPosterForTesting(std::function<void(std::function<void()>)> post);

using Search = FeedInput<FeedKind::search>;
using Channel = FeedInput<FeedKind::channel>;
using Playlist = FeedInput<FeedKind::playlist>;

} // namespace zu::input
