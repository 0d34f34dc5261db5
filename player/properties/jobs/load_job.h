// Loading the dialog's track info from the files, and turning loaded infos
// into what the tabs show: the field list, the detail rows of every track
// property provider and the ReplayGain summary.
#pragma once

#include "player/properties/state/properties_state.h"

namespace MultiProperties {

// Main thread: starts the load job on the state's window; nothing without
// a window. force reads every file, else only tracks without complete
// cached info.
void reload(const CPropertiesState::ptr& state, bool force);

// Pool thread: the load worker. Fills result's infos, loadErrors,
// chapterMismatches and unreadable, then runs fillPreload. Throws
// exception_aborted.
void loadInfos(const CPropertiesState& state, retFromPreload_t& result, bool force, metadb_hint_list* hints,
               threaded_process_status* status, tamberlyne_io::abort_callback& abort);

// Any thread but the main one's data: fills the field list, the detail
// groups and the ReplayGain data of a result whose info list is set; null
// infos become the shared empty info.
void fillPreload(const CPropertiesState& state, retFromPreload_t& result,
                 tamberlyne_io::abort_callback& abort);

// Main thread: makes result the state's data; unless silent the status text
// and log report the load errors.
void install(CPropertiesState& state, retFromPreload_t& result, bool silent);

// Main thread: offers to reopen Properties on the subsongs the files really
// have. reopen receives the new track list on Yes.
void trigger_rechapter_warning(const CPropertiesState::ptr& state,
                               const std::map<std::string, std::vector<uint32_t>>& chapterMismatches,
                               std::function<void(const metadb_handle_list_t&)> reopen);

// The summary value of tracks whose values differ.
inline constexpr const char* replaygain_multiple_values = "\xC2\xAB"
                                                          "multiple values"
                                                          "\xC2\xBB";
// The ReplayGain summary rows (name, value) of the records: none for fewer
// than two tracks.
std::vector<std::pair<std::string, std::string>>
replaygain_summary_rows(const std::vector<replaygain_record>& values);

// Texts of ReplayGain summaries.
std::string summary_gain_text(float gain);

} // namespace MultiProperties
