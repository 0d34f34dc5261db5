// The playing item's marks on the Activity panel and the panel's start and
// stop.
#include "plugins/video/ui/panels/playback_activity_logic.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/translation.h"
#include "sdk/input/input.h"
#include "sdk/service/abort_callback.h"

namespace zu::panels {

namespace {

constexpr auto kReadLimit = std::chrono::milliseconds(100);

// Each subsong's "referenced_offset" and length through the input that
// reads the file; a read past its 100 ms ends the list.
std::vector<TrackEntry> ReadFileTracks(const metadb_handle_ptr& track) {
    // Declared outside the try block so that entries read before an exception are still returned.
    std::vector<TrackEntry> tracks;
    try {
        tamberlyne_io::abort_callback_impl abort;
        service_ptr_t<input_info_reader> reader;
        input_entry::g_open_for_info_read(reader, nullptr, track->get_location().get_path(), abort);
        if (reader.is_empty()) return tracks;
        const uint32_t count = reader->get_subsong_count();
        for (uint32_t i = 0; i < count; ++i) {
            const auto started = std::chrono::steady_clock::now();
            file_info_impl info;
            // The loop index is turned into the file's own subsong number, which need not be the
            // same.
            reader->get_info(reader->get_subsong(i), info, abort);
            // The time is checked only after get_info returns, so a slow read is not interrupted.
            // Its result is dropped and the loop ends, with the earlier tracks kept.
            if (std::chrono::steady_clock::now() - started > kReadLimit) break;
            TrackEntry entry;
            entry.length = info.get_duration();
            if (const char* value = info.meta_value_by_name("referenced_offset"))
                entry.referenced_offset = value;
            tracks.push_back(std::move(entry));
        }
    } catch (const std::exception& e) {
        // The marks show what was read.
        util::log::Logger(util::log::Severity::debug) << "track list not read: " << e.what();
    }
    return tracks;
}

} // namespace

// Splits at the colons and needs exactly three parts: "03:25:30" gives 3 * 60 + 25 + 30 / 75 =
// 205.4. Minutes may pass 59, so "74:00:00" is 4440.
std::optional<double> ParseCueTime(const std::string& text) {
    int parts[3] = {0, 0, 0};
    int count = 0;
    std::size_t at = 0;
    while (true) {
        const std::size_t colon = text.find(':', at);
        const std::string piece =
            text.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        // Digits only, so signs and spaces are refused, as is the empty piece left by a doubled or
        // trailing colon. Nine digits at most keep atoi within an int.
        if (piece.empty() || piece.size() > 9 || piece.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        // Checked before the store, since a fourth part would be written past the end of parts.
        if (count == 3) return std::nullopt;
        parts[count++] = std::atoi(piece.c_str());
        if (colon == std::string::npos) break;
        at = colon + 1;
    }
    if (count != 3) return std::nullopt;
    return parts[0] * 60.0 + parts[1] + parts[2] / 75.0;
}

// Appends to starts and adds to total, so the caller clears both. With lengths 100, 50 and 70 and
// an unreadable second offset, one start remains and total grows by 100 only. A track without an
// offset adds its length but no start.
void ReadTrackStarts(const std::vector<TrackEntry>& tracks, std::vector<double>& starts, double& total) {
    for (const TrackEntry& track : tracks) {
        if (track.referenced_offset) {
            const std::optional<double> start = ParseCueTime(*track.referenced_offset);
            if (!start) return;
            starts.push_back(*start);
        }
        total += track.length;
    }
}

// total and size must not be zero. With 50 s of 200 s, 1000 bytes and a bar of 10..410, the byte
// is 250 and x is 10 + 250 * 400 / 1000 = 110. Nothing is clamped: a time past total lands right
// of the bar.
int MarkX(double seconds, double total, int64_t size, int left, int right) {
    const auto bytes = static_cast<int64_t>(seconds / total * static_cast<double>(size));
    return static_cast<int>(left + bytes * (right - left) / size);
}

PlaybackActivityLogic::PlaybackActivityLogic() : m_reader(ReadFileTracks) {}

PlaybackActivityLogic::~PlaybackActivityLogic() {
    // The activity manager and the playback callbacks hold this object's address, so it must not
    // go while registered.
    if (m_started) Stop();
}

void PlaybackActivityLogic::Start(ui::HWND panel) {
    SetPanelWindow(panel);
    ui::SetWindowText(panel, util::Tr(12031, "Activity").c_str());
    ui::HWND canvas = CreateCanvas();
    // A failed canvas costs only its id; the registrations below are still made.
    if (canvas) ui::SetWindowLongPtr(canvas, ui::GWLP_ID, kCanvasId);
    if (service_ptr_t<activity::Manager> manager; std_api_try_get(manager))
        manager->AddCallback(kActivityMask, this);
    if (service_ptr_t<play_callback_manager> callbacks; std_api_try_get(callbacks))
        callbacks->register_callback(this, kPlayCallbackFlags, true);
    m_started = true;
}

void PlaybackActivityLogic::Stop() {
    if (!m_started) return;
    // Cleared first, so a second call, such as the destructor's, returns at once.
    m_started = false;
    // Playback callbacks end before the pending repaint is handled, so a time update cannot ask
    // for another one afterwards.
    if (service_ptr_t<play_callback_manager> callbacks; std_api_try_get(callbacks))
        callbacks->unregister_callback(this);
    if (RepaintPending() && PanelWindow()) {
        ui::LRESULT ignored = 0;
        // Runs the waiting repaint now, as if its timer had fired, while the panel window still
        // exists.
        HandleMessage(ui::WM_TIMER, kRepaintTimer, 0, ignored);
    }
    if (service_ptr_t<activity::Manager> manager; std_api_try_get(manager))
        manager->RemoveCallback(kActivityMask, this);
}

void PlaybackActivityLogic::on_playback_new_track(const metadb_handle_ptr& track) {
    // Cleared before the validity check, so an item that cannot be resolved leaves nothing tracked
    // and no marks of the previous one.
    m_item = {};
    m_starts.clear();
    const zu::ItemInfo item = zu::ItemInfo::FromTrack(track, false);
    if (!item.valid()) return;
    m_item = item;
    m_offset = 0;
    m_time = 0;
    metadb_info_container::ptr own;
    m_length = m_total = track->info_record(own) && own.is_valid() ? own->info().get_duration() : 0;
    // A track inside a larger file is placed on the whole file's time line, so the summed length
    // of its tracks replaces its own duration. An empty list leaves the total at 0, and no marks
    // are drawn.
    if (track->get_location().get_subsong() != 0 && m_reader) {
        m_total = 0;
        ReadTrackStarts(m_reader(track), m_starts, m_total);
    }
    metadb_info_container::ptr record;
    if (track->info_record(record) && record.is_valid())
        if (const char* value = record->info().meta_value_by_name("referenced_offset"))
            if (const std::optional<double> offset = ParseCueTime(value)) m_offset = *offset;
}

void PlaybackActivityLogic::on_playback_stop(int) {
    m_item = {};
    m_offset = m_length = m_time = m_total = 0;
}

void PlaybackActivityLogic::on_playback_seek(double seconds) {
    on_playback_time(seconds);
}

void PlaybackActivityLogic::on_playback_time(double seconds) {
    if (!m_item.valid()) return;
    // Stored before OnActivity, so that drawing caused by it uses the new position.
    m_time = seconds;
    OnActivity(0, 0);
}

void PlaybackActivityLogic::DrawExtraMarks(ui::HDC dc, const activity::Info& info, const ui::RECT& bar,
                                           const ui::RECT& marks) {
    // MarkX divides by both the total and the size, so an unknown, zero or NaN value ends the
    // drawing here.
    if (!m_item.valid() || m_total == 0 || std::isnan(m_total) || !info.size || *info.size <= 0) return;
    // The stream belongs to the playing item when its path matches the item's key, either after
    // conversion from an old URL or as it stands.
    if (zu::ItemInfo::FromOldUrl(info.path).GetKeyUrl() != m_item.GetKeyUrl() &&
        info.path != m_item.GetKeyUrl())
        return;
    uint32_t kinds = 0;
    for (const uint32_t owner : info.owners)
        kinds |= owner;
    // One audio or video owner is enough; a stream of the same item used only for other work gets
    // no marks.
    if (!(kinds & (activity::Audio | activity::Video))) return;
    ui::HBRUSH brush = ui::CreateSolidBrush(Colour(kMarks));
    // m_time counts from the start of the track, so the offset is added: 10 s into a track that
    // begins at 205.4 is drawn at 215.4.
    const int x = MarkX(m_time + m_offset, m_total, *info.size, bar.left, bar.right);
    // FillRect leaves out the right edge, so x to x + 1 is a line one pixel wide. The position
    // spans the bar's height, the track starts that of the marks area.
    const ui::RECT position{x, bar.top, x + 1, bar.bottom};
    ui::FillRect(dc, &position, brush);
    for (const double start : m_starts) {
        const int sx = MarkX(start, m_total, *info.size, bar.left, bar.right);
        const ui::RECT line{sx, marks.top, sx + 1, marks.bottom};
        ui::FillRect(dc, &line, brush);
    }
    ui::DeleteObject(brush);
}

} // namespace zu::panels
