// The watch page's regular expressions (Perl syntax, case ignored), each
// compiled once on its first use and shared by all threads.
#pragma once

#include <boost/regex.hpp>
#include <optional>
#include <string>

namespace task::extractor::deridod_page {

const boost::regex& CompiledPattern(const std::string& pattern);

// The given group of the first match of pattern in text; none when there is
// no match, the group did not take part, or the engine gives up on the
// search (its complexity bound, reached by tags that never close in a large
// page).
std::optional<std::string> SearchGroup(const std::string& text, const std::string& pattern, int group);
// SearchGroup for a pattern whose every match ends with closing (matched
// without case): only the text up to the end of its last occurrence is
// searched, so openings that are never closed cost one pass, not one pass
// each. No occurrence: none.
std::optional<std::string> SearchEnclosed(const std::string& text, const std::string& pattern,
                                          const std::string& closing, int group);

} // namespace task::extractor::deridod_page
