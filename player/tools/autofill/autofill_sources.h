// Where the auto-fill engine's texts come from inside the player: the
// display form of a track's path, the result of the "other fields" script on
// the track's info with the Properties dialog's pending edits applied, and
// the clipboard's text.
//
// Threads: a source object is built on the dialog's thread; sourceOf may be
// called from the engine's worker threads once the script is set.
#pragma once

#include <string>
#include <vector>

#include "player/tools/autofill/autofill_engine.h"
#include "sdk/metadb/metadb.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/titleformat/titleformat.h"

namespace autofill {

class player_track_sources {
public:
    // infoSource applies the pending edits to a copy of a track's info; it
    // may be empty.
    player_track_sources(metadb_handle_list_t tracks, service_ptr_t<file_info_filter> infoSource);

    // Compiles the "other fields" script; null or a script that does not
    // compile leaves none, and then every such source is empty.
    void setOtherFieldsScript(const char* format);

    // The source text of track i for the engine: for the file-name kind the
    // path's display form (the stored path when no file system gives one),
    // for the other-fields kind the script's result. Clipboard lines are the
    // engine's own.
    std::string sourceOf(std::size_t track, AutoFillSource kind) const;

    // The engine's source function over this object, which must outlive it.
    CAutoFillCommon::source_function function() const;

private:
    metadb_handle_list_t m_tracks;
    service_ptr_t<file_info_filter> m_infoSource;
    service_ptr_t<titleformat_object> m_script;
};

// The clipboard's text; empty when it holds none or cannot be opened.
std::string read_clipboard_text();

} // namespace autofill
