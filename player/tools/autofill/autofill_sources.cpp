// The player's sources of auto-fill texts.
#include "player/tools/autofill/autofill_sources.h"

#include "platform/ui/core/exchange/clipboard.h"
#include "sdk/filesystem/filesystem.h"

namespace autofill {

player_track_sources::player_track_sources(metadb_handle_list_t tracks, service_ptr_t<file_info_filter> infoSource)
    : m_tracks(std::move(tracks)), m_infoSource(std::move(infoSource)) {}

// Replaces the script that sourceOf reads without a lock, so it must not run while worker threads
// compute rows.
void player_track_sources::setOtherFieldsScript(const char* format) {
    m_script.release();
    if (format == nullptr) return;
    if (!titleformat_compiler::get()->compile(m_script, format)) m_script.release();
}

std::string player_track_sources::sourceOf(std::size_t track, AutoFillSource kind) const {
    const metadb_handle_ptr& handle = m_tracks[track];
    zcl::stringLite out;
    if (kind == AutoFillSource::fileName) {
        const char* path = handle->get_location().get_path();
        tamberlyne_io::filesystem::ptr fs;
        // Both steps must succeed; otherwise the stored path is used as it is.
        if (tamberlyne_io::filesystem_for_path(fs, path) && fs->get_display_path(path, out)) return out.c_str();
        return path;
    }
    if (kind != AutoFillSource::otherFields || m_script.is_empty()) return {};
    metadb_info_container::ptr snapshot;
    if (handle->get_info_ref(snapshot)) {
        // The filter changes the info it is given, so it works on a private copy and the track's
        // snapshot stays as it was.
        file_info_impl copy;
        copy.copy_from(snapshot->info());
        if (m_infoSource.is_valid() && m_infoSource->apply_filter(handle, snapshot->stats(), copy)) {
            handle->format_title_from_info(copy, nullptr, out, m_script.get_ptr(), nullptr);
            return out.c_str();
        }
    }
    // Reached when there is no info, no filter, or the filter returned false: the script then runs
    // on the track's own info.
    handle->format_title(nullptr, out, m_script.get_ptr(), nullptr);
    return out.c_str();
}

CAutoFillCommon::source_function player_track_sources::function() const {
    // The lines are left unused because computeRow takes clipboard rows from them itself and does
    // not call this function for that kind.
    return [this](std::size_t track, AutoFillSource kind, const std::vector<std::string>&) {
        return sourceOf(track, kind);
    };
}

std::string read_clipboard_text() {
    // A failed open returns before CloseClipboard, which must only follow a successful one.
    if (!ui::OpenClipboard(nullptr)) return {};
    std::optional<std::string> text = ui::get_clipboard_text();
    ui::CloseClipboard();
    return text.value_or(std::string());
}

} // namespace autofill
