// Text comparisons of the query language: a list of words looked for in a
// text (HAS and simple search) and a whole value compared with a pattern
// (IS). Both come in two kinds, fixed when they are built: asymmetric (a
// lower-case or plain letter typed in the query also finds capitals and
// accented letters, never the other way round) and folded (query and text
// both lower-cased and stripped of accents before a byte comparison).
//
// Built once, then only read: one object may be used by many threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/zcl/SmartStrFilter.h"

namespace zcl {
class stringLite;
}

class word_matcher {
public:
    // Splits raw into words: whitespace separates them, double quotes group
    // a phrase, an unpaired quote makes the whole raw text one word.
    word_matcher(std::string_view raw, bool asymmetric);

    // True when text (UTF-8, NUL-terminated) holds every word at least as
    // often as the query repeats it, occurrences not overlapping. A matcher
    // without words matches nothing. The folded kind folds the text into
    // buffer first, so that repeated tests reuse its memory.
    bool matches(const char* text, zcl::stringLite& buffer) const;
    bool empty() const;

private:
    bool m_asymmetric;
    zcl::search_phrase m_phrase;                               // asymmetric
    std::vector<std::pair<std::string, std::size_t>> m_folded; // folded word, count
};

class value_pattern {
public:
    // pattern is compared with whole values; '*' stands for any run of
    // characters and '?' for any one character.
    value_pattern(std::string pattern, bool asymmetric);

    // True when the whole of value (UTF-8, NUL-terminated) matches.
    bool matches(const char* value) const;
    bool has_wildcards() const { return m_wildcards; }
    bool asymmetric() const { return m_asymmetric; }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
    std::vector<uint32_t> m_chars; // the pattern decoded, for wildcard walks
    bool m_wildcards;
    bool m_asymmetric;
};
