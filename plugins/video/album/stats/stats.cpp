/*
 * Keeps the three status texts and has one track formatted again when a text changes. A setter
 * stores its text in the field provider under the lock; only a real change goes on to the refresh,
 * which moves to the main thread if needed, picks a track and announces it to the track-info
 * service. The displays then ask the provider for the values, which it copies out under the same
 * lock.
 */
#include "plugins/video/album/stats/stats.h"

#include "platform/shared/bugcheck.h"
#include "plugins/video/core/log/log_core.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/playback/playback_control.h"
#include "sdk/playlist/playlist.h"
#include "sdk/playlist/playlist_helpers.h"
#include "sdk/service/core_api.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/titleformat/titleformat.h"

namespace zu::video {

namespace {

using util::log::Logger;
using util::log::Severity;

// The order must match StatsFields::Field, because the same index selects the name here and the
// text in m_texts.
constexpr const char* kFieldNames[] = {"video_playback_state", "video_file_stats", "video_popup_status"};
// The index that stands for "no active playlist" and "no focused entry"; it must be ruled out
// before it is used as a position.
constexpr std::size_t kNoIndex = SIZE_MAX;

void Write(titleformat_text_out* out, const std::string& text) {
    out->write(titleformat_inputtypes::meta, text.c_str());
}

service_factory_single_t<StatsFields> g_fields;
// Built without arguments, so it finds the registered fields when a text is set, and the order in
// which these two objects are constructed doesn't matter.
service_factory_single_t<StatsImpl> g_stats;

// The focused entry of the playlist, if any.
bool FocusOf(playlist_manager& playlists, std::size_t playlist, metadb_handle_ptr& out) {
    const std::size_t focus = playlists.playlist_get_focus_item(playlist);
    return focus != kNoIndex && playlist_helpers::item_handle_at(playlists, playlist, focus, out);
}

bool FirstOf(playlist_manager& playlists, std::size_t playlist, metadb_handle_ptr& out) {
    return playlists.playlist_get_item_count(playlist) > 0 &&
           playlist_helpers::item_handle_at(playlists, playlist, 0, out);
}

// The refresh, from wherever the setter ran; only while the player's
// services are there.
void RefreshFromAnyThread() {
    // A setter may run when the player's services are not there; the text is stored all the same
    // and only the refresh is dropped.
    if (!services_available.load()) return;
    if (core_api::is_main_thread()) return RefreshStatusTrack();
    tlyn::postToMainThread([] {
        // Checked again because the services may have gone between posting the call and running
        // it.
        if (services_available.load()) RefreshStatusTrack();
    });
}

} // namespace

void StatsFields::FieldName(uint32_t index, zcl::string_base& out) {
    // Has to come before the array access; FieldValue is more lenient and answers "?" for such an
    // index.
    if (index >= FieldCount()) uBugCheck("zu::video::StatsFields: index out of range");
    out.set_bounded(kFieldNames[index]);
}

bool StatsFields::FieldValue(uint32_t index, metadb_handle*, titleformat_text_out* out) {
    std::string text;
    if (index < FieldCount()) {
        // The lock covers only the copy, so the output object is never called while it is held.
        std::lock_guard lock(m_lock);
        text = m_texts[index];
    }
    if (text.empty()) {
        Write(out, "?");
        return false;
    }
    Write(out, text);
    return true;
}

bool StatsFields::Store(Field field, const std::string& text) {
    // Comparing and storing under one lock means that of two threads setting the same new text,
    // only one sees a change and refreshes.
    std::lock_guard lock(m_lock);
    if (m_texts[field] == text) return false;
    m_texts[field] = text;
    return true;
}

StatsFields& TheStatsFields() {
    return g_fields.get_static_instance();
}

StatsImpl::StatsImpl(StatsFields* fields, std::function<void()> refresh)
    : m_fields(fields), m_refresh(std::move(refresh)) {}

void StatsImpl::Set(StatsFields::Field field, const std::string& text) {
    StatsFields& fields = m_fields ? *m_fields : TheStatsFields();
    // Stops repeated equal texts from causing refreshes. Store has released the lock by now, which
    // matters: a refresh that read a field on this thread would otherwise lock the same
    // non-recursive mutex twice.
    if (!fields.Store(field, text)) return;
    if (m_refresh)
        m_refresh();
    else
        RefreshFromAnyThread();
}

metadb_handle_ptr StatusTrack() {
    metadb_handle_ptr track;
    service_ptr_t<playback_control> playback;
    if (std_api_try_get(playback) && playback->get_now_playing(track) && track.is_valid()) return track;
    // Drops whatever the playback query may have left in the handle, so that the search starts
    // empty.
    track.release();
    service_ptr_t<playlist_manager> playlists;
    if (!std_api_try_get(playlists)) return track;
    const std::size_t active = playlists->get_active_playlist();
    const std::size_t count = playlists->get_playlist_count();
    // Any focus wins over any first entry: if the active playlist has entries but no focus and
    // playlist 0 has a focus, the entry in playlist 0 is taken. The loop may visit the active
    // playlist again, which changes nothing.
    if (active != kNoIndex && FocusOf(*playlists, active, track)) return track;
    for (std::size_t i = 0; i < count; ++i)
        if (FocusOf(*playlists, i, track)) return track;
    if (active != kNoIndex && FirstOf(*playlists, active, track)) return track;
    for (std::size_t i = 0; i < count; ++i)
        if (FirstOf(*playlists, i, track)) return track;
    // Makes sure that a failed lookup leaves no handle behind, since callers take a valid one as a
    // result.
    track.release();
    return track;
}

void RefreshStatusTrack() {
    const metadb_handle_ptr track = StatusTrack();
    if (!track.is_valid()) return;
    service_ptr_t<metadb_io> io;
    if (!std_api_try_get(io)) return;
    Logger(Severity::debug) << "dispatching metadb refresh";
    metadb_handle_list_t tracks;
    // One track is enough, as the values don't depend on the track.
    tracks.add_item(track);
    io->refresh_handles(tracks);
}

} // namespace zu::video
