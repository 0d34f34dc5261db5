// Copying the statistics of selected tracks to the clipboard and pasting
// them onto another selection, track by track in selection order. The
// clipboard holds them in a format of this component: a 32-bit record count,
// then per record the count, first played, last played and added times
// (64 bits each) and the rating (32 bits), little-endian, no padding.
#pragma once

#include <cstdint>
#include <vector>

#include "plugins/playcount/stats_record.h"
#include "sdk/metadb/metadb.h"

namespace playcount {

// The name the format is registered under.
inline constexpr const char* clipboard_stats_format_name = "{9B7A2C92-BC1E-4a96-BB97-B19884AB2141}";
// The registered number of the format, registered on first use. Main thread.
unsigned clipboard_stats_format();

// The clipboard block of the records; 4 + 36 bytes per record.
std::vector<uint8_t> stats_block(const std::vector<t_playback_stats>& records);
// The records of a block; exception_io_data when its size is not what its
// count says.
std::vector<t_playback_stats> stats_from_block(const uint8_t* data, std::size_t size);

// Puts the tracks' records on the clipboard beside what it holds already.
// Failures are dropped. Main thread (the fatal check otherwise).
void copyStatsToClipboard(const metadb_handle_list_t& tracks);

// Replaces the tracks' records with the clipboard's after the user has
// confirmed what will be overwritten; true when records were applied. A
// missing format or a bad block beeps; a count that is not the number of
// tracks says so. Main thread (the fatal check otherwise).
bool pasteStatsFromClipboard(const metadb_handle_list_t& tracks);

// The plug-in's title, shown on its message boxes and menus.
inline constexpr const char* playcount_title = "Playback Statistics";

} // namespace playcount
