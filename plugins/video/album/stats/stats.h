// The video status fields: %video_playback_state%, %video_file_stats% and
// %video_popup_status% answer the texts the video playback last handed to
// zu::video::Stats. Every track shows the same three values; an empty one is
// "?" and absent. A text that changes has one track formatted again, so
// that the displays showing the fields (the video windows' fallback text
// among them) follow: the playing track, else a focused or first playlist
// entry.
//
// Threads: the setters on any thread, the field values on any thread (the
// texts have one lock); the refresh runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "plugins/video/input/video_stats.h"
#include "sdk/metadb/metadb.h"

namespace zu::video {

class StatsFields : public metadb_display_field_provider {
public:
    enum Field : uint32_t { kPlaybackState = 0, kFileStats = 1, kPopupStatus = 2 };

    // 3.
    uint32_t get_field_count() override { return FieldCount(); }
    // 4. An index above 2 is the fatal check.
    void get_field_name(uint32_t index, zcl::string_base& out) override { FieldName(index, out); }
    // 5.
    bool process_field(uint32_t index, metadb_handle* track, titleformat_text_out* out) override {
        return FieldValue(index, track, out);
    }

    static uint32_t FieldCount() { return 3; }
    static void FieldName(uint32_t index, zcl::string_base& out);
    // The stored text and true; "?" and false for an empty text or an index
    // above 2. The track is not read.
    bool FieldValue(uint32_t index, metadb_handle* track, titleformat_text_out* out);

    // Stores the text of the field (0 to 2); true when it differs from the
    // one stored.
    bool Store(Field field, const std::string& text);

private:
    std::mutex m_lock; // guards m_texts: setters and readers run on any thread
    std::string m_texts[3];
};

class StatsImpl : public Stats {
public:
    // The registered fields and the player's refresh, unless given.
    explicit StatsImpl(StatsFields* fields = nullptr, std::function<void()> refresh = {});

    void SetPlaybackState(const std::string& text) override { Set(StatsFields::kPlaybackState, text); }
    void SetFileStats(const std::string& text) override { Set(StatsFields::kFileStats, text); }
    void SetPopupStatus(const std::string& text) override { Set(StatsFields::kPopupStatus, text); }

private:
    void Set(StatsFields::Field field, const std::string& text);

    StatsFields* const m_fields;
    const std::function<void()> m_refresh;
};

// The registered field provider, which owns the texts.
StatsFields& TheStatsFields();

// The track whose fields are formatted again: the playing one; else the
// focused entry of the active playlist, else of the first playlist with a
// focus; else the first entry of the active playlist, else of the first
// playlist that has one. Invalid when there is none. Main thread.
metadb_handle_ptr StatusTrack();

// Has the player announce that StatusTrack's info changed (logged
// "dispatching metadb refresh" at debug); nothing without a track or
// without the track-info service. Main thread.
void RefreshStatusTrack();

} // namespace zu::video
