// The Activity panel's knowledge of what plays: on the bar of the stream the
// playing item comes from, the playback position and, for a file of several
// tracks, a mark at the start of each track. It starts and stops the
// activity drawing with the panel window.
//
// Threads: the main thread (play callbacks, timers and drawing).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plugins/video/tasks/item_info.h"
#include "plugins/video/ui/panels/activity_logic.h"
#include "sdk/playback/play_callback.h"

namespace zu::panels {

// The canvas' control id and the play callbacks the panel asks for: new
// track, stop, seek and time.
inline constexpr int kCanvasId = 12011;
inline constexpr uint32_t kPlayCallbackFlags = 0x10E;

// A cue-sheet time "mm:ss:ff" (75 frames a second) in seconds; none for any
// other text.
std::optional<double> ParseCueTime(const std::string& text);

// One track of the playing file: its "referenced_offset" text and length.
struct TrackEntry {
    std::optional<std::string> referenced_offset;
    double length = 0;
};
// The track starts and the summed length of the file's tracks; a start that
// does not read as a cue time ends the walk, keeping what came before.
void ReadTrackStarts(const std::vector<TrackEntry>& tracks, std::vector<double>& starts, double& total);

// The x of a time on a bar of left..right for a stream of size bytes: the
// time is turned into a byte position first, so that marks line up with
// the byte ranges drawn on the same bar.
int MarkX(double seconds, double total, int64_t size, int left, int right);

class PlaybackActivityLogic : public ActivityLogic, public play_callback {
public:
    // The tracks of the playing track's file, for a track of a multi-track
    // file; each read is given 100 ms.
    using TrackListReader = std::function<std::vector<TrackEntry>(const metadb_handle_ptr& track)>;

    PlaybackActivityLogic();
    ~PlaybackActivityLogic() override;

    // With the panel window made: its text, the canvas, the registrations.
    void Start(ui::HWND panel);
    // Before the panel window goes.
    void Stop();

    void DrawExtraMarks(ui::HDC dc, const activity::Info& info, const ui::RECT& bar,
                        const ui::RECT& marks) override;

    // play_callback
    void on_playback_starting(int, bool) override {}
    void on_playback_new_track(const metadb_handle_ptr& track) override;
    void on_playback_stop(int reason) override;
    void on_playback_seek(double seconds) override;
    void on_playback_pause(bool) override {}
    void on_playback_edited(const metadb_handle_ptr&) override {}
    void on_playback_dynamic_info(const file_info&) override {}
    void on_playback_dynamic_info_track(const file_info&) override {}
    void on_playback_time(double seconds) override;
    void on_volume_change(float) override {}

    void SetTrackListReader(TrackListReader reader) { m_reader = std::move(reader); }
    bool Tracking() const { return m_item.valid(); }
    const std::vector<double>& Starts() const { return m_starts; }
    double Total() const { return m_total; }
    double Offset() const { return m_offset; }
    double Time() const { return m_time; }
    bool Started() const { return m_started; }

private:
    zu::ItemInfo m_item;
    double m_offset = 0, m_length = 0, m_time = 0, m_total = 0;
    std::vector<double> m_starts;
    TrackListReader m_reader;
    bool m_started = false;
};

} // namespace zu::panels
