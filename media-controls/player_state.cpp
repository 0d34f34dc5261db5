// The shared state of the bridge: status and track, with the changes the bus
// thread has still to announce.
#include "media-controls/player_state.h"

#include "foundation/kv/exceptions.h"
#include "sdk/playback/media_controls_bridge.h"

namespace KV::UVC {

namespace {

// A null text keeps the earlier value.
void take_text(std::string& field, const char16_t* text) {
    if (text != nullptr) field = KV::wideToUtf8(std::u16string(text));
}

} // namespace

playback_status player_state::status() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_status;
}

track_display player_state::track() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_track;
}

bool player_state::set_status(playback_status status) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_status == status) return false;
    m_status = status;
    m_pending.status = true;
    return true;
}

void player_state::apply(const metadata_t& record, const std::string& art_url) {
    // Converted before the lock: the bus thread waits on it for reads.
    track_display next;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        next = m_track;
    }
    const std::string previous_title = next.title;
    take_text(next.title, record.title);
    take_text(next.artist, record.artist);
    take_text(next.album_artist, record.albumArtist);
    take_text(next.album, record.album);
    if (record.trackNumber != 0) next.track_number = record.trackNumber;
    if (record.trackCount != 0) next.track_count = record.trackCount;
    next.art_url = art_url;

    std::lock_guard<std::mutex> guard(m_lock);
    // Only the caller's thread writes the track, so nothing changed it
    // since the copy above.
    next.track_id =
        m_track.track_id == 0 || next.title != previous_title ? m_track.track_id + 1 : m_track.track_id;
    m_track = std::move(next);
    m_pending.metadata = true;
}

void player_state::close() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_status != playback_status::stopped) m_pending.status = true;
    if (m_track.track_id != 0) m_pending.metadata = true;
    m_status = playback_status::stopped;
    m_track = track_display{};
    m_pending.closing = true;
}

state_changes player_state::take_changes() {
    std::lock_guard<std::mutex> guard(m_lock);
    const state_changes changes = m_pending;
    m_pending = state_changes{};
    return changes;
}

} // namespace KV::UVC
