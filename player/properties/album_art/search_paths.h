// The candidate paths of external album art: each line of a pattern text
// (title formatting allowed) becomes at most one candidate per track, field
// values made safe for a path three ways; candidates every track produces
// survive, ranked by the sum of their line numbers.
//
// Lines take "/" and "\" as separators. A line that starts with "/" or
// holds "://" is absolute; any other is relative to the track's folder,
// where leading "./" and "../" ("..\") stay in or go up from that folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/zcl/containers/list.h"
#include "sdk/metadb/metadb_handle.h"
#include "sdk/service/abort_callback.h"
#include "sdk/titleformat/titleformat.h"

namespace album_art {

// What a file name cannot hold, replaced by text a file name can: the
// ASCII form ("''" for the double quote, "x" for "*", "-" for "/", ":" and
// "\", nothing for "?", "_" otherwise) and the look-alike form (U+2215 for
// "/" and so on, "_" otherwise).
std::string ascii_replacement_map(uint32_t c);
std::string lookalike_replacement_map(uint32_t c);

// The path legalizer that keeps wildcards: the components of path (cut at
// "\", "/" and "|", empty ones dropped) with control characters and
// ":<>"" replaced through map, joined with "/".
std::string legalize_path_keep_wildcards(const std::string& path,
                                         const std::function<std::string(uint32_t)>& map);

// Field values with "\", "/", "|", "*", ":" and "?" replaced through a map;
// a value made only of dots becomes "_", so that it never names a parent
// folder. Other text passes as it is.
class path_safe_field_filter : public titleformat_output_filter {
public:
    explicit path_safe_field_filter(std::function<std::string(uint32_t)> map) : m_map(std::move(map)) {}
    void write(const GUID& input_kind, zcl::string_base& out, const char* text, std::size_t length) override;

private:
    std::function<std::string(uint32_t)> m_map;
};

// The ordered candidates for the tracks. Empty when a track produces none
// that the others share. Throws exception_aborted. Blocks (file systems
// are asked whether a track is remote).
std::vector<std::string> MakeSearchPaths_V2(const zcl::list_base_const_t<metadb_handle_ptr>& tracks,
                                            const char* pattern, tamberlyne_io::abort_callback& abort);

} // namespace album_art
