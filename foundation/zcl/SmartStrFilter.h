// Loose matching of typed search text: 'beyonce' finds "Beyoncé", 'aether'
// finds "Æther", 'strasse' finds "Straße", and a quoted phrase is one word.
//
// Three tables are built once per process on first use (thread-safe) and are
// read-only afterwards, so every operation here may run on any thread:
// - the character equivalence: which characters of a text a typed character
//   may stand for (look-alikes, lower case, and the three ligatures);
// - the search fold: how stored text is normalised for an index.
//
// The equivalence is deliberately one-way: a typed lower-case 'b' finds an
// upper-case 'B', but a typed 'B' does not find 'b' (typing capitals asks for
// capitals).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zcl {

class string_receiver;

class char_equivalence {
public:
    // Builds the tables; callers use char_equivalence_get() instead.
    char_equivalence();

    // True when a typed character matches the text's character: the same
    // character, or one of the text character's equivalents.
    bool equivalent(uint32_t typed, uint32_t text) const;
    // When the whole of pattern (UTF-8) matches at the start of text, the
    // position in text after the match; otherwise null. An invalid sequence
    // on either side is no match.
    const char* match_prefix(const char* text, const char* pattern) const;
    // True when cp occurs in text and rest matches right after one of its
    // occurrences.
    bool find_then_match(const char* text, const char* rest, uint32_t cp) const;
    // find_then_match with cp itself, then with every character that cp
    // stands for.
    bool contains(const char* text, const char* rest, uint32_t cp) const;

    // The two-letter expansion of a ligature ("ae" for 'æ'), or null.
    const char32_t* ligature_expansion(uint32_t cp) const;
    // The ligature that the two characters spell, or 0.
    uint32_t ligature_of_pair(uint32_t first, uint32_t second) const;
    // The ASCII look-alike of a character, or 0.
    uint32_t look_alike(uint32_t cp) const;

private:
    // key -> sorted members, as flat arrays searched by binary search.
    struct flat_sets {
        std::vector<uint32_t> keys;
        std::vector<uint32_t> begin; // index into members; keys.size()+1 entries
        std::vector<uint32_t> members;
        bool has(uint32_t key, uint32_t member) const;
        std::pair<const uint32_t*, const uint32_t*> of(uint32_t key) const;
    };

    flat_sets m_equivalents; // E: what a text character may be typed as
    flat_sets m_reverse;     // R: which text characters a typed one finds
    std::vector<uint32_t> m_alike_keys, m_alike_values;
    std::vector<uint32_t> m_ligature_keys;
    std::vector<std::u32string> m_ligature_texts;
    std::vector<uint32_t> m_pair_keys; // first | second << 16
    std::vector<uint32_t> m_pair_values;
};

// The process-wide table, built on first use.
const char_equivalence& char_equivalence_get();

// A parsed query: each distinct word with the number of times it occurs.
class search_phrase {
public:
    search_phrase();
    // True when text holds every word at least as often as the query repeats
    // it. A phrase without words matches nothing.
    bool matches(const char* text) const;
    bool empty() const { return m_words.empty(); }
    const std::unordered_map<std::string, std::size_t>& words() const { return m_words; }

private:
    friend search_phrase search_phrase_parse(const char* text, std::size_t length);
    std::unordered_map<std::string, std::size_t> m_words;
    const char_equivalence* m_table;
};

// Splits text at blanks, tabs, CR and LF; a double quote switches a mode in
// which those belong to the word (the quotes themselves are dropped). An
// unpaired quote makes the whole raw text one word. length may be SIZE_MAX
// for a NUL-terminated text.
search_phrase search_phrase_parse(const char* text, std::size_t length = SIZE_MAX);

// The fold that stored text gets for an index: lower case, accents dropped,
// fullwidth forms to ASCII, ligatures spelled out.
class search_fold_table {
public:
    search_fold_table();
    // The replacement of a non-ASCII character, or null when it stays.
    const char* find(uint32_t cp) const;

private:
    std::vector<uint32_t> m_keys;
    std::vector<std::string> m_texts;
};

const search_fold_table& search_fold_table_get();
// Appends the folded form of text (NUL-terminated UTF-8) to out; stops at the
// first invalid sequence.
void search_fold_text(const search_fold_table& table, string_receiver& out, const char* text);

} // namespace zcl

// The filter of the settings tree and of list boxes: a search_phrase built
// from the typed text.
class SmartStrFilter {
public:
    explicit SmartStrFilter(const char* filter) : m_phrase(zcl::search_phrase_parse(filter)) {}
    // False when the filter holds no word.
    bool test(const char* text) const { return m_phrase.matches(text); }

private:
    zcl::search_phrase m_phrase;
};
