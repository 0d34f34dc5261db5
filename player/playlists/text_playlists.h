// Pieces of the text playlist formats that stand on their own.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

class file_info;

namespace tamberlyne_playlists {

// Whether a playlist read from a remote file system may point at entry (an
// absolute, canonical location): streams over http, https, mms and rtsp
// anywhere, everything else only on the playlist's own scheme, host and port.
bool remote_playlist_entry_allowed(const char* playlist, const char* entry);

// The longest line a text playlist holds: a path, an address, or a tag line
// with its title, none of which comes near it.
inline constexpr std::size_t playlist_line_max = 65536;

// Lines split at CR, LF and NUL; empty lines vanish. A line longer than
// playlist_line_max throws exception_io_data, before any line is copied.
std::vector<std::string> split_lines(const std::string& text);

// The "key=value" lines of one "[section]" of an ini-style text, keys
// lower-cased (the key stands at the start of its line), trailing spaces of
// values removed; section names compare without regard to case. The first of
// equal keys wins.
std::map<std::string, std::string> ini_section(const std::vector<std::string>& lines, const char* section);

// Reads an "#EXTINF:" line into info (length, title); false without a colon.
bool m3u_parse_extinf(const char* line, file_info& info);

// The KEY=VALUE / KEY="VALUE" list after the line's first colon; a later key
// replaces an earlier one. exception_io_data when malformed.
std::map<std::string, std::string> hls_attribute_list(const std::string& line);

} // namespace tamberlyne_playlists
