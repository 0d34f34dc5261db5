// Folder listings read from server replies: WebDAV multistatus documents and
// HTML index pages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace KV {

// What a listing tells about one item. Times are file times (100 ns units
// since 1601, UTC), 0 when unknown.
struct fileStatistics {
    bool directory = false;
    bool hidden = false;
    uint64_t size = 0;
    uint64_t reserved = 0;
    uint64_t modified = 0;
    uint64_t created = 0;
};

struct webdavEntry {
    // The decoded text of the "href" element, as the server wrote it (usually
    // a percent-encoded absolute path).
    std::string href;
    fileStatistics statistics;
};

// One entry per "response" of a PROPFIND reply, in document order. A response
// without a usable "href" is skipped; a bad value abandons the rest of its
// "propstat", and later values replace earlier ones. A bad prolog or no
// "multistatus" element throws xmlParser::error.
std::vector<webdavEntry> webdavParseMultistatus(std::string_view body);

// The link targets of an HTML page, in page order: each anchor that holds no
// other anchor and has exactly one non-empty quoted "href". Never throws for
// malformed HTML; what cannot be read is left out.
std::vector<std::string> htmlExtractLinks(std::string_view page);

} // namespace KV
