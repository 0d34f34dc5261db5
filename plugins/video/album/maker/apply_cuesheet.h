// Applying the album maker's cue sheet: the sheet goes into the item's stored
// record as its "cuesheet" field, the item is read again (it now yields one
// subsong per track), and those subsongs are put into a playlist right after
// the item.
#pragma once

#include <functional>
#include <string>

#include "plugins/video/tasks/item_info.h"
#include "sdk/metadb/metadb_handle.h"
#include "sdk/playlist/playlist.h"
#include "sdk/threads/threaded_process.h"

namespace zu::album {

// What the maker's window does around the job. Main thread.
class ApplyOwner {
public:
    virtual ~ApplyOwner() = default;
    // Off while the job runs, on again when it ends.
    virtual void EnableMaker(bool enable) = 0;
    // The item still plays as one track: the user is told to check the starts.
    virtual void ShowApplyFailure() = 0;
    virtual void CloseMaker() = 0;
};

// The job's steps, usable without a progress window.
class ApplyCuesheet : public threaded_process_callback {
public:
    // owner may be null (nothing is told); it must outlive the job.
    ApplyCuesheet(std::string sheet, ItemInfo item, metadb_handle_ptr source, ApplyOwner* owner);

    void on_start(platform::window_handle window) override;
    // Worker thread. Throws what the record store and the item's reading
    // throw; exception_aborted when abort fires.
    void run(threaded_process_status& status, tamberlyne_io::abort_callback& abort) override;
    void on_finish(platform::window_handle window, bool aborted) override;

    bool failed() const { return m_failed; }
    const metadb_handle_list_t& tracks() const { return m_tracks; }

private:
    std::string m_sheet;
    ItemInfo m_item;
    metadb_handle_ptr m_source;
    ApplyOwner* m_owner;
    bool m_failed = false;
    metadb_handle_list_t m_tracks;
};

// What "Finish" starts: the job in a modeless progress window titled
// "Searching..." over parent. False, with an error line, when it could not
// start (an empty sheet starts nothing). Main thread.
bool StartApplyCuesheet(std::string sheet, const ItemInfo& item, metadb_handle_ptr source, ApplyOwner* owner,
                        platform::window_handle parent);

// Puts the tracks into the active playlist after the first entry of source,
// selected, the rest of the playlist deselected; appended (selected, the
// selection kept) when source is not there. Without an active playlist a new
// one is made at the end, "New Playlist" or the first free
// "New Playlist (n)". False when no playlist could be had. Main thread.
bool PlaceAlbumTracks(playlist_manager& playlists, const metadb_handle_ptr& source,
                      const metadb_handle_list_t& tracks);

} // namespace zu::album
