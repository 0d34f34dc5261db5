// The query language's parser: query text such as
//     genre HAS rock AND %rating% GREATER 3 SORT DESCENDING BY %rating%
// or plain words such as "miles davis" (looked for in all fields) becomes a
// tree of matchers. Keywords are upper case and compared exactly; the first
// keyword of the binding order found in a text splits it (the last SORT or
// ORDER, the first of every other keyword), and each side is parsed again.
// Any thread; the settings are read, never kept by reference.
#pragma once

#include <string_view>

#include "player/titleformat/search/query_matcher.h"
#include "player/titleformat/search/query_settings.h"

namespace search_tools {

// Flags of parse.
enum : unsigned {
    // Text without keywords is a simple search; ALL and NONE are accepted.
    parse_top_level = 1,
    // SORT and ORDER are accepted.
    parse_sort_allowed = 2,
};

// How deeply parentheses and keywords may nest. Queries come from users,
// stored playlists and components; past this depth the parse fails instead
// of exhausting the stack.
inline constexpr unsigned query_max_depth = 256;

// Compiles text (ending at its size or at a NUL). Throws exception_parse_error
// (or its exception_time_error, search_tools::exception_sortby_error) for bad
// syntax, exception_no_sort for a sort clause without parse_sort_allowed, and
// exception_search_filter for ALL or NONE where they are not allowed.
query_matcher_ptr parse(std::string_view text, unsigned flags,
                        const query_settings& settings = query_settings_process());

} // namespace search_tools
