// The tables the video plug-in builds once when it is loaded and only reads
// afterwards: the compiled link pattern of the HTML-to-text conversion, the
// second site's feed types with the API fields requested for each, the
// display names of the second and third sites, the tag that marks a stream
// in an HLS master playlist, and the in-memory page cache (empty at load).
//
// Load() builds them in that order from the plug-in's entry; every accessor
// also builds them on first use, so code that runs without the entry (test
// programs) reads the same objects. Threads: Load() and the accessors may
// race; the tables are built exactly once and are then read without a lock.
// The page cache takes its own lock.
//
// No process-wide fault handlers are installed here: signal handling and
// crash reports belong to the player.
#pragma once

#include <boost/regex_fwd.hpp>

#include <map>
#include <string>

namespace inet::constants {

// Builds every table, once; later calls return at once.
void Load();

// The link pattern; the same object util::HtmlToText uses.
const boost::regex& LinkPattern();
// Feed type of the second site ("channel", "playlist", "user") to the
// comma-separated API fields its object request sends as "fields".
const std::map<std::string, std::string>& s2_feed_types();
// Display names of the second and third sites, also their "site" value.
const std::string& S2Name();
const std::string& S3Name();
// "#EXT-X-STREAM-INF:"
const std::string& HlsStreamTag();

} // namespace inet::constants
