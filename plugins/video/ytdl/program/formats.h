// One video of the extractor program's JSON answer turned into media
// descriptions: the command-line switches that ask for one video, and each
// entry of its "formats" list made one description whose announced figures
// are stored negated. Pure functions; any thread.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugins/video/core/json/json.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/tasks/analysis.h"

namespace task::extractor {

// Drops one format; the text says why.
class YoutubeDlSkipFormat : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// What every format of one video shares.
struct YoutubeDlVideoFacts {
    std::optional<double> duration;
    std::optional<bool> live;
    // The extractor name up to its first ":".
    std::string site;
};

// Fills a fresh description holding only "streams_count" "0" and "yt_itag"
// with what the site's format table knows of that itag.
using ItagTable = std::function<void(sa::Media&)>;

// The switches after the common ones: "--no-playlist", then for an ordinary
// URL "--playlist-end" "1" "-J", the marker and the URL; for the entry
// pseudo-URL (host "youtube-dl") the "playlist_index" range when given, "-J",
// the marker and the query's "url".
std::vector<std::string> YoutubeDlPageSwitches(const util::Url& url);

// The video's shared facts: "duration" as a real or an integer, "is_live",
// and the site from "extractor" (of the video, else of top).
YoutubeDlVideoFacts ReadVideoFacts(const util::json::Object& video, const util::json::Object& top);

// One format made a description. Throws YoutubeDlSkipFormat for a format
// without "url" or of an unsupported protocol, std::out_of_range for a
// number too large. table, when set, adds the itag's known values without
// overwriting those read here (a differing value goes under ".alt").
sa::MediaPtr DescribeYoutubeDlFormat(const util::json::Object& format, const YoutubeDlVideoFacts& facts,
                                     const ItagTable& table);

// The "http_headers" object as request header lines, "Name: value\r\n" in
// byte order of the names. Names that are not HTTP tokens and values holding
// CR, LF or NUL are left out with a debug line; non-string values too.
std::string YoutubeDlHeaderLines(const util::json::Object& headers);

// Whether the name is an HTTP token: one or more of the letters, digits
// and "!#$%&'*+-.^_`|~".
bool IsHttpToken(const std::string& name);

} // namespace task::extractor
