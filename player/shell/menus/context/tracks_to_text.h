// Tracks as plain text, one line each by the user's "Copy command" pattern,
// lines joined by CR LF with no break after the last. Main thread.
#pragma once

#include <string>

#include "sdk/metadb/metadb.h"

class titleformat_hook;
class titleformat_object;
class titleformat_output_filter;
namespace zcl {
class string_base;
}

namespace tlyn_shell {

// Who asked decides where the tracks come from: for the active playlist's
// selection the selected entries of that playlist (with their playlist
// fields), for the playing track the playing track (with the live playback
// fields); for any other caller the given tracks, each formatted by itself.
// out is cleared first. False when the pattern has no script or formatting
// failed; true otherwise, also for an empty text.
bool tracks_to_text(const metadb_handle_list_t& tracks, const GUID& caller, std::string& out);

// Formats one track; no track, or the playing one, goes through playback's
// formatting of the playing track at that display level.
bool format_title_now_playing_aware(const metadb_handle_ptr& track, titleformat_hook* hook,
                                    zcl::string_base& out, const service_ptr_t<titleformat_object>& script,
                                    titleformat_output_filter* filter, int level);

} // namespace tlyn_shell
