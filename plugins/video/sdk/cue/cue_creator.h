// Writing cue sheets from track records. Lines end in CR LF; TRACK lines are
// indented by two spaces, the lines of a track by four. Whatever is written
// reads back through cue_parser::parse_sheet into the same tracks.
#pragma once

#include <string>

#include "plugins/video/sdk/cue/cue_parser.h"

namespace cue_creator {

// Appends the sheet of the list to out; nothing for an empty list.
void write_sheet(std::string& out, const t_entry_list& list);

} // namespace cue_creator

// The field's values joined by ", ", made safe for one quoted cue value: a
// double quote becomes "'", CR LF becomes "\", any other byte below 0x20
// becomes "_". Empty when the field is absent.
std::string cue_meta_value_for_sheet(const file_info& info, const char* name);
// The same treatment of a text (file names and flags go through it too).
std::string cue_value_for_sheet(std::string text);
// Whether every AUDIO track has the field with the same text; true when no
// track is an AUDIO track.
bool cue_all_tracks_share_field(const cue_creator::t_entry_list& list, const char* name);
