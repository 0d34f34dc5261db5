/*
 * Builds the lyrics path of a track by expanding the plug-in's path variables first and then
 * running what is left as a title-formatting script on the track; an empty string is the answer
 * whenever a step fails.
 */
#include "plugins/video/input/lyrics_location.h"

#include "plugins/video/core/files.h"
#include "sdk/metadb/metadb.h"
#include "sdk/titleformat/titleformat.h"

namespace zu {

cfgex::string
    LyricsFilePattern(nullptr,
                      GUID{0x1965CEE6, 0x38C4, 0x44CB, {0xBF, 0x15, 0xF5, 0xD1, 0xC2, 0x5F, 0xDF, 0x80}},
                      "%profile_dir%/lyrics/$if(%artist%,%artist% - )$if2(%title%,%_filename%).lrc");

std::string FormatLyricsPath(const std::string& pattern, const std::string& location) {
    const std::string expanded = util::ExpandPathVariables(pattern);
    // The root goes around the script: to the formatter a leading "/" is
    // text like any other, but an absolute path must stay one whatever the
    // script gives.
    const std::size_t rest_at = expanded.find_first_not_of('/');
    // For "/home/u/a.lrc" rest_at is 1, so the root is "/" and the script "home/u/a.lrc". A
    // pattern without a leading slash has an empty root; one of slashes alone is all root with an
    // empty script.
    const std::string root = expanded.substr(0, rest_at == std::string::npos ? expanded.size() : rest_at);
    const std::string rest = expanded.substr(root.size());
    service_ptr_t<titleformat_compiler> compiler;
    service_ptr_t<titleformat_object> script;
    if (!std_api_try_get(compiler) || !compiler->compile(script, rest.c_str()) || !script.is_valid())
        return {};
    service_ptr_t<metadb> tracks;
    if (!std_api_try_get(tracks)) return {};
    const metadb_handle_ptr track = tracks->handle_create(location.c_str(), 0);
    if (!track.is_valid()) return {};
    zcl::stringLite text;
    // An empty result counts as a failure, so the bare root is not given out as a file.
    if (!track->format_title(nullptr, text, script.get_ptr(), nullptr) || text.length() == 0) return {};
    return root + text.c_str();
}

std::string LyricsPathOf(const history::Item& item) {
    if (!item.info.valid()) return {};
    return FormatLyricsPath(LyricsFilePattern.get(), item.info.GetSchemeUrl());
}

} // namespace zu
