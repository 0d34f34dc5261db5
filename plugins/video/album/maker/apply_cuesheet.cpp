/*
 * Writes a cue sheet into an item's file as a background job and puts the resulting tracks into a
 * playlist. StartApplyCuesheet launches the job; run saves the tag, reopens the file and collects
 * a handle per subsong. It leaves its outcome in m_failed and m_tracks, which on_finish reads to
 * report a failure or insert the tracks. The owner is called only from on_start and on_finish, not
 * from run.
 */
#include "plugins/video/album/maker/apply_cuesheet.h"

#include <exception>
#include <string>
#include <utility>

#include "foundation/zcl/containers/bit_array.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/input/fs/item_file.h"
#include "sdk/input/input.h"
#include "sdk/metadb/metadb.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/playlist/playlist_helpers.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"

namespace zu::album {

using util::log::Logger;
using util::log::Severity;

ApplyCuesheet::ApplyCuesheet(std::string sheet, ItemInfo item, metadb_handle_ptr source, ApplyOwner* owner)
    : m_sheet(std::move(sheet)), m_item(std::move(item)), m_source(std::move(source)), m_owner(owner) {}

void ApplyCuesheet::on_start(platform::window_handle) {
    if (m_owner) m_owner->EnableMaker(false);
}

void ApplyCuesheet::run(threaded_process_status&, tamberlyne_io::abort_callback& abort) {
    const std::string& path = m_item.GetSchemeUrl();
    {
        // The block ends the record's lifetime before the file is opened again below, so the
        // reader sees the saved sheet.
        fs::File record;
        record.Open(path, tamberlyne_io::file_ptr(), abort);
        record.EnsureLoaded();
        record.SetMetaValue("cuesheet", m_sheet, true);
        record.Save(abort);
    }
    service_ptr_t<input_info_reader> reader;
    input_entry::g_open_for_info_read(reader, tamberlyne_io::file_ptr(), path.c_str(), abort);
    const uint32_t count = reader->get_subsong_count();
    // A lone subsong 0 counts as the file still opening as one undivided item. A lone subsong with
    // another number passes, so a sheet of one track can succeed. The saved tag stays in the file
    // either way.
    if (count == 0 || (count == 1 && reader->get_subsong(0) == 0)) {
        m_failed = true;
        return;
    }
    const auto tracks = std_api_get<metadb>();
    const auto io = std_api_get<metadb_io>();
    const service_ptr_t<metadb_hint_list> hints = io->create_hint_list();
    const tamberlyne_io::t_filestats stats = reader->get_file_stats(abort);
    tamberlyne_io::t_filestats2 stats2;
    stats2.m_size = tamberlyne_io::filesize_invalid;
    // One set of stats serves every subsong, since they share one file. Only the timestamp is
    // taken over.
    stats2.m_timestamp = stats.m_timestamp;
    for (uint32_t i = 0; i < count; ++i) {
        // Throwing skips on_done, and on_finish returns on aborted before it looks at a partly
        // filled m_tracks.
        if (abort.is_aborting()) throw tamberlyne_io::exception_aborted();
        const uint32_t subsong = reader->get_subsong(i);
        file_info_impl info;
        reader->get_info(subsong, info, abort);
        const metadb_handle_ptr track = tracks->handle_create(path.c_str(), subsong);
        hints->add_hint(track, info, stats2, true);
        m_tracks.add_item(track);
    }
    hints->on_done();
}

void ApplyCuesheet::on_finish(platform::window_handle, bool aborted) {
    // Comes before every return so that the maker is usable again after a cancelled or failed run.
    if (m_owner) m_owner->EnableMaker(true);
    if (aborted) return;
    if (m_failed) {
        if (m_owner) m_owner->ShowApplyFailure();
        return;
    }
    // A run that threw collected nothing; the player has shown its error.
    if (m_tracks.get_count() == 0) return;
    service_ptr_t<playlist_manager> playlists;
    if (std_api_try_get(playlists)) PlaceAlbumTracks(*playlists, m_source, m_tracks);
    if (m_owner) m_owner->CloseMaker();
}

// True means only that the job was started; its result reaches the owner later. An empty sheet,
// which BuildCuesheet returns for bad rows, is refused here so that it can't replace a cuesheet
// tag already in the file.
bool StartApplyCuesheet(std::string sheet, const ItemInfo& item, metadb_handle_ptr source, ApplyOwner* owner,
                        platform::window_handle parent) {
    if (sheet.empty()) return false;
    try {
        service_ptr_t<threaded_process_callback> job =
            new service_impl_t<ApplyCuesheet>(std::move(sheet), item, std::move(source), owner);
        const std::string title = util::Tr(515, "Searching...");
        if (threaded_process::get()->run_modeless(job, threaded_process::flag_allow_abort, parent,
                                                  title.c_str()))
            return true;
        Logger(Severity::error) << "could not start the job: " << title;
    } catch (const std::exception& e) {
        Logger(Severity::error) << "could not start the job: " << e.what();
    }
    return false;
}

bool PlaceAlbumTracks(playlist_manager& playlists, const metadb_handle_ptr& source,
                      const metadb_handle_list_t& tracks) {
    std::size_t playlist = playlists.get_active_playlist();
    // SIZE_MAX stands for no active playlist, and a new one is then created to take the tracks.
    if (playlist == SIZE_MAX || playlist >= playlists.get_playlist_count()) {
        const zcl::stringLite name = playlist_helpers::default_name(playlists);
        playlist = playlists.create_playlist(name.c_str(), name.length(), SIZE_MAX);
        if (playlist == SIZE_MAX) return false;
    }
    // The backup must come before the first change, or undo would not bring back the old contents
    // and selection.
    playlists.playlist_undo_backup(playlist);
    std::size_t at = SIZE_MAX;
    if (source.is_valid() && playlist_helpers::find_entry(playlists, playlist, source, at)) {
        const zcl::bit_array_true all;
        // Marks every entry as affected and gives each the state false, so that only the inserted
        // tracks end up selected. With the source at index 4, they start at index 5.
        playlists.playlist_set_selection(playlist, all, zcl::bit_array_not(all));
        playlists.playlist_insert_items(playlist, at + 1, tracks, zcl::bit_array_true());
    } else {
        // Without a source entry to follow, the tracks go to the end and the existing selection is
        // left alone.
        playlists.playlist_insert_items(playlist, SIZE_MAX, tracks, zcl::bit_array_true());
    }
    return true;
}

} // namespace zu::album
