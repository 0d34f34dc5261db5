/*
 * The constructors do the work on the typed query, so matches() handles only the text side.
 * word_matcher ends up with either a parsed phrase or a list of folded words with counts,
 * depending on the kind, and matches() and empty() read just the one that applies. The folded kind
 * writes into the caller's buffer rather than a member, which keeps the object unchanged while it
 * matches. value_pattern decodes its pattern only when it holds wildcards; both kinds then share
 * wildcard_walk and differ in the character comparison they pass in.
 */
#include "player/titleformat/search/word_matcher.h"

#include <cstring>
#include <map>

#include "foundation/zcl/stringLite.h"
#include "foundation/zcl/utf8.h"

namespace {

// Whole-value match with '*' and '?' in the pattern. One backtracking point
// (the latest star) is enough for these two wildcards, so the walk takes at
// most pattern length times value length steps and no stack, however many
// stars a typed pattern holds.
template <typename Equal>
bool wildcard_walk(const std::vector<uint32_t>& pattern, const char* value, Equal equal) {
    // "b*t*s" against "Beatles": b takes B, the first star grows over "ea" until t fits, the
    // second over "le" until s fits, and pattern and value end together.
    std::size_t p = 0;
    std::size_t star_p = SIZE_MAX;
    const char* star_v = nullptr;
    const char* v = value;
    for (;;) {
        uint32_t c;
        const std::size_t n = zcl::utf8_decode(v, c);
        if (n == 0) break;
        if (p < pattern.size() && pattern[p] == '*') {
            // A star first stands for nothing, so v stays put. Testing for it before equal() keeps
            // a '*' in the value from using up the pattern's star as a plain character.
            star_p = ++p;
            star_v = v;
            continue;
        }
        if (p < pattern.size() && (pattern[p] == '?' || equal(pattern[p], c))) {
            ++p;
            v += n;
            continue;
        }
        // This is also reached when the pattern is used up but text remains, so "*a" on "aba" goes
        // back to the star after the first a.
        if (star_p == SIZE_MAX) return false;
        // Let the latest star take one more character and try again.
        uint32_t skipped;
        star_v += zcl::utf8_decode(star_v, skipped);
        v = star_v;
        p = star_p;
    }
    // The value has ended, and stars left over may stand for nothing.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

word_matcher::word_matcher(std::string_view raw, bool asymmetric)
    : m_asymmetric(asymmetric), m_phrase(zcl::search_phrase_parse(raw.data(), raw.size())) {
    if (m_asymmetric) return;
    // Words that fold to the same text count together: "Beatles beatles"
    // asks for two occurrences of "beatles".
    const zcl::search_fold_table& table = zcl::search_fold_table_get();
    std::map<std::string, std::size_t> folded;
    for (const auto& [word, count] : m_phrase.words()) {
        zcl::stringLite out;
        zcl::search_fold_text(table, out, word.c_str());
        // strstr finds an empty word in every text, so one kept here would count as present
        // everywhere.
        if (out.length() == 0) continue;
        folded[std::string(out.view())] += count;
    }
    m_folded.assign(folded.begin(), folded.end());
    m_phrase = zcl::search_phrase();
}

bool word_matcher::empty() const {
    return m_asymmetric ? m_phrase.empty() : m_folded.empty();
}

bool word_matcher::matches(const char* text, zcl::stringLite& buffer) const {
    if (!text) return false;
    if (m_asymmetric) return m_phrase.matches(text);
    // Without words the loop below would not run and the result would be true.
    if (m_folded.empty()) return false;
    buffer.set("", 0);
    zcl::search_fold_text(zcl::search_fold_table_get(), buffer, text);
    for (const auto& [word, count] : m_folded) {
        const char* at = buffer.c_str();
        for (std::size_t i = 0; i < count; ++i) {
            const char* found = std::strstr(at, word.c_str());
            if (!found) return false;
            // Going on behind the hit keeps occurrences apart: "aa aa" in "aaa" finds one at 0 and
            // then has only "a" left.
            at = found + word.size();
        }
    }
    return true;
}

value_pattern::value_pattern(std::string pattern, bool asymmetric)
    : m_text(std::move(pattern)), m_wildcards(zcl::has_wildcards(m_text.c_str())), m_asymmetric(asymmetric) {
    if (!m_wildcards) return;
    for (const char* p = m_text.c_str();;) {
        uint32_t c;
        const std::size_t n = zcl::utf8_decode(p, c);
        if (n == 0) break;
        m_chars.push_back(c);
        p += n;
    }
}

bool value_pattern::matches(const char* value) const {
    if (!value) return false;
    if (m_asymmetric) {
        const zcl::char_equivalence& table = zcl::char_equivalence_get();
        if (!m_wildcards) {
            // The pattern has to match from the start and the match has to end at the terminator,
            // so "beatles" fails on "Beatles!".
            const char* end = table.match_prefix(value, m_text.c_str());
            return end && *end == 0;
        }
        return wildcard_walk(m_chars, value, [&table](uint32_t typed, uint32_t text) {
            return table.equivalent(typed, text);
        });
    }
    if (!m_wildcards) return zcl::stricmp_ascii(value, m_text.c_str());
    return wildcard_walk(m_chars, value,
                         [](uint32_t a, uint32_t b) { return zcl::char_lower(a) == zcl::char_lower(b); });
}
