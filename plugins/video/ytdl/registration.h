// The plug-in's extractor factories, registered in a fixed order by one
// translation unit (registration.cpp), and the duration texts of the main
// site's search results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plugins/video/core/text/url.h"

namespace task::extractor {

// What the search factories answer to: a URL of the scheme "search" whose
// host is one of their identifiers.
class SearchIdentifiers {
public:
    virtual ~SearchIdentifiers() = default;
    virtual bool IsSearchFor(const util::Url& url) const = 0;
};

// Seconds of "h:mm:ss", "m:ss" or "s"; the whole text must match.
std::optional<int64_t> DurationToSeconds(const std::string& text);

} // namespace task::extractor
