/*
 * Finds typed search words in text while letting plain letters stand for accented, full-width and
 * joined ones. char_equivalence builds its tables once, in ordered maps, and keeps them as sorted
 * arrays for binary search. search_phrase_parse splits the typed text into counted words, and
 * search_phrase::matches looks each one up through contains and match_prefix, which work on
 * NUL-terminated UTF-8. Separately, search_fold_table uses the same look-alikes to rewrite text
 * into a folded form, one character at a time.
 */
#include "foundation/zcl/SmartStrFilter.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "foundation/zcl/stringLite.h"
#include "foundation/zcl/utf8.h"
#include "platform/shared/text.h"

namespace zcl {

namespace {

// One character that stands for two letters. It is kept out of the look-alike table, which can
// hold only a single character for each key.
struct ligature {
    uint32_t cp;
    char32_t first, second;
};
constexpr ligature kLigatures[] = {{0x00C6, U'A', U'E'}, {0x00E6, U'a', U'e'}, {0x00DF, U's', U's'}};

bool is_ligature(uint32_t cp) {
    for (const ligature& l : kLigatures)
        if (l.cp == cp) return true;
    return false;
}

// Look-alikes that decomposition does not find: symbols and punctuation, and
// letters whose stroke or bar is part of the letter itself.
constexpr std::pair<uint32_t, char> kExplicitAlikes[] = {
    {0x00A0, ' '},  {0x00A1, '!'},  {0x00A2, 'c'},  {0x00A3, 'L'}, {0x00A5, 'Y'},  {0x00A6, '|'},
    {0x00A9, 'C'},  {0x00AB, '"'},  {0x00AD, '-'},  {0x00AE, 'R'}, {0x00B4, '\''}, {0x00B7, '.'},
    {0x00B8, ','},  {0x00BB, '"'},  {0x00BF, '?'},  {0x00D0, 'D'}, {0x00D7, 'x'},  {0x00D8, 'O'},
    {0x00F0, 'd'},  {0x00F7, '/'},  {0x00F8, 'o'},  {0x0110, 'D'}, {0x0111, 'd'},  {0x0126, 'H'},
    {0x0127, 'h'},  {0x0131, 'i'},  {0x0141, 'L'},  {0x0142, 'l'}, {0x0166, 'T'},  {0x0167, 't'},
    {0x0180, 'b'},  {0x0192, 'f'},  {0x01B5, 'Z'},  {0x01B6, 'z'}, {0x01E4, 'G'},  {0x01E5, 'g'},
    {0x2002, ' '},  {0x2003, ' '},  {0x2009, ' '},  {0x200A, ' '}, {0x2010, '-'},  {0x2011, '-'},
    {0x2012, '-'},  {0x2013, '-'},  {0x2014, '-'},  {0x2015, '-'}, {0x2018, '\''}, {0x2019, '\''},
    {0x201A, '\''}, {0x201B, '\''}, {0x201C, '"'},  {0x201D, '"'}, {0x201E, '"'},  {0x201F, '"'},
    {0x2022, '.'},  {0x2026, '.'},  {0x2032, '\''}, {0x2033, '"'}, {0x2039, '<'},  {0x203A, '>'},
};

// The ASCII letter an accented Latin letter is built on: its canonical
// decomposition is that letter followed only by combining marks.
uint32_t decomposed_base(uint32_t cp) {
    // For U+00E9 the decomposition is "e" followed by U+0301, so the result is 'e'. A character
    // that does not start with an ASCII letter after decomposition gives 0, which callers read as
    // no base.
    char buf[8];
    const std::size_t n = utf8_put_char(cp, buf);
    const std::string nfd = uNormalizeNFD(std::string_view(buf, n));
    if (nfd.size() < 2) return 0;
    const unsigned char base = static_cast<unsigned char>(nfd[0]);
    if (!((base >= 'A' && base <= 'Z') || (base >= 'a' && base <= 'z'))) return 0;
    const char* p = nfd.c_str() + 1;
    while (*p) {
        uint32_t mark;
        const std::size_t d = utf8_decode(p, mark);
        // Anything but a combining mark from this block means the character is more than an
        // accented letter. Several marks in a row are fine: U+01D5 is "U" with two of them.
        if (d == 0 || mark < 0x0300 || mark > 0x036F) return 0;
        p += d;
    }
    return base;
}

// Character -> its ASCII look-alike, sorted by character.
std::map<uint32_t, uint32_t> build_look_alikes() {
    std::map<uint32_t, uint32_t> table;
    for (const auto& [cp, c] : kExplicitAlikes)
        table[cp] = static_cast<unsigned char>(c);
    // Latin-1 letters, Latin Extended-A and the first part of Extended-B.
    for (uint32_t cp = 0x00C0; cp <= 0x024F; ++cp) {
        // The explicit entries are already in the table and win over whatever decomposition would
        // give.
        if (is_ligature(cp) || table.count(cp)) continue;
        if (const uint32_t base = decomposed_base(cp)) table[cp] = base;
    }
    // The full-width forms lie at a fixed distance from ASCII: 0xFF21 - 0xFEE0 = 0x41, the letter
    // 'A'.
    for (uint32_t cp = 0xFF01; cp <= 0xFF5E; ++cp)
        table[cp] = cp - 0xFEE0;
    return table;
}

bool is_surrogate(uint32_t cp) {
    return cp >= 0xD800 && cp <= 0xDFFF;
}

std::size_t encode(uint32_t cp, char* out) {
    return utf8_put_char(cp, out);
}

} // namespace

bool char_equivalence::flat_sets::has(uint32_t key, uint32_t member) const {
    // Binary search works because the members of a key come out of a std::set in ascending order.
    // An unknown key gives an empty range and so false.
    const auto [first, last] = of(key);
    return std::binary_search(first, last, member);
}

std::pair<const uint32_t*, const uint32_t*> char_equivalence::flat_sets::of(uint32_t key) const {
    const auto it = std::lower_bound(keys.begin(), keys.end(), key);
    if (it == keys.end() || *it != key) return {nullptr, nullptr};
    const std::size_t i = static_cast<std::size_t>(it - keys.begin());
    // begin holds one entry more than keys, so i + 1 is valid for the last key too.
    return {members.data() + begin[i], members.data() + begin[i + 1]};
}

namespace {

// Packs the sets one after another. Keys with sets of two and one members give begin = 0, 2, 3,
// where the closing 3 marks the end of the last set. The output vectors must come in empty, or the
// positions would not line up with the keys.
void flatten(const std::map<uint32_t, std::set<uint32_t>>& tree, std::vector<uint32_t>& keys,
             std::vector<uint32_t>& begin, std::vector<uint32_t>& members) {
    keys.reserve(tree.size());
    begin.reserve(tree.size() + 1);
    for (const auto& [key, set] : tree) {
        keys.push_back(key);
        begin.push_back(static_cast<uint32_t>(members.size()));
        members.insert(members.end(), set.begin(), set.end());
    }
    begin.push_back(static_cast<uint32_t>(members.size()));
}

} // namespace

char_equivalence::char_equivalence() {
    const std::map<uint32_t, uint32_t> alikes = build_look_alikes();
    // From a character in the text to the characters that may be typed for it. The relation has a
    // direction: 'E' in the text accepts a typed 'e', but a character that is its own lower case
    // gains no upper-case form here.
    std::map<uint32_t, std::set<uint32_t>> e;
    for (const auto& [k, a] : alikes) {
        e[k].insert(a);
        m_alike_keys.push_back(k);
        m_alike_values.push_back(a);
    }
    // Ascending order matters: an upper-case letter inherits what its lower
    // case already had, so 'É' may be typed as 'é', 'E' or 'e'.
    for (uint32_t c = 32; c <= 0xFFFF; ++c) {
        if (is_surrogate(c)) continue;
        const uint32_t l = char_lower(c);
        if (l == c) continue;
        std::set<uint32_t>& set = e[c];
        set.insert(l);
        const auto found = e.find(l);
        if (found != e.end()) set.insert(found->second.begin(), found->second.end());
    }
    // The same relation turned round, from a typed character to the text characters it can stand
    // for. contains needs it to know which characters to search for.
    std::map<uint32_t, std::set<uint32_t>> r;
    for (const auto& [k, set] : e)
        for (uint32_t m : set)
            r[m].insert(k);
    flatten(e, m_equivalents.keys, m_equivalents.begin, m_equivalents.members);
    flatten(r, m_reverse.keys, m_reverse.begin, m_reverse.members);

    for (const ligature& l : kLigatures) {
        m_ligature_keys.push_back(l.cp);
        m_ligature_texts.push_back(std::u32string{l.first, l.second});
    }
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    // The first letter fills the low 16 bits of the key and the second the high 16, so 'A' and 'E'
    // give 0x00450041. Larger code points would overlap and are left out.
    for (const ligature& l : kLigatures)
        if (l.first < 0x10000 && l.second < 0x10000)
            pairs.emplace_back(static_cast<uint32_t>(l.first) | static_cast<uint32_t>(l.second) << 16, l.cp);
    // ligature_of_pair searches these keys by halves, so they have to be in ascending order.
    std::sort(pairs.begin(), pairs.end());
    for (const auto& [key, value] : pairs) {
        m_pair_keys.push_back(key);
        m_pair_values.push_back(value);
    }
}

bool char_equivalence::equivalent(uint32_t typed, uint32_t text) const {
    // The arguments are not interchangeable: the table is keyed by the character in the text and
    // lists what may be typed for it.
    return typed == text || m_equivalents.has(text, typed);
}

const char32_t* char_equivalence::ligature_expansion(uint32_t cp) const {
    for (std::size_t i = 0; i < m_ligature_keys.size(); ++i)
        if (m_ligature_keys[i] == cp) return m_ligature_texts[i].c_str();
    return nullptr;
}

uint32_t char_equivalence::ligature_of_pair(uint32_t first, uint32_t second) const {
    // The same limit as when the keys were built; without it a large code point could form the key
    // of another pair. 0 means that the pair has no ligature, and 'A' with 'e' has none, as case
    // must agree.
    if (first >= 0x10000 || second >= 0x10000) return 0;
    const uint32_t key = first | second << 16;
    const auto it = std::lower_bound(m_pair_keys.begin(), m_pair_keys.end(), key);
    if (it == m_pair_keys.end() || *it != key) return 0;
    return m_pair_values[static_cast<std::size_t>(it - m_pair_keys.begin())];
}

uint32_t char_equivalence::look_alike(uint32_t cp) const {
    const auto it = std::lower_bound(m_alike_keys.begin(), m_alike_keys.end(), cp);
    if (it == m_alike_keys.end() || *it != cp) return 0;
    return m_alike_values[static_cast<std::size_t>(it - m_alike_keys.begin())];
}

// Compares from the start of text and returns the position behind the match, or nullptr. An empty
// pattern matches at once and returns text itself, which find_then_match relies on for words of
// one character.
const char* char_equivalence::match_prefix(const char* text, const char* pattern) const {
    while (*pattern) {
        uint32_t b, a;
        const std::size_t bn = utf8_decode(pattern, b);
        if (bn == 0) return nullptr;
        const std::size_t an = utf8_decode(text, a);
        if (an == 0) return nullptr;
        if (a == b) {
            text += an;
            pattern += bn;
            continue;
        }
        // One character of the text may use up two of the pattern: U+00C6 against "ae" compares
        // 'a' with 'A' and 'e' with 'E', then moves on by one character in the text and two in the
        // pattern.
        if (const char32_t* x = ligature_expansion(a)) {
            uint32_t b1;
            const std::size_t bn1 = utf8_decode(pattern + bn, b1);
            if (bn1 != 0 && equivalent(b, x[0]) && equivalent(b1, x[1])) {
                text += an;
                pattern += bn + bn1;
                continue;
            }
        }
        if (!equivalent(b, a)) return nullptr;
        text += an;
        pattern += bn;
    }
    return text;
}

// Tries each place where exactly cp stands and compares the rest of the word behind it. For the
// word "ab" in "aab" the first 'a' fails on the second, and the next try succeeds. Searching by
// bytes is enough, because in valid UTF-8 one character's bytes do not begin inside another's.
bool char_equivalence::find_then_match(const char* text, const char* rest, uint32_t cp) const {
    char needle[8];
    const std::size_t n = encode(cp, needle);
    if (n == 0) return false;
    needle[n] = 0;
    const char* at = text;
    while ((at = n == 1 ? std::strchr(at, needle[0]) : std::strstr(at, needle)) != nullptr) {
        at += n;
        if (match_prefix(at, rest)) return true;
    }
    return false;
}

bool char_equivalence::contains(const char* text, const char* rest, uint32_t cp) const {
    // The character as typed comes first, then each text character it can stand for: a typed 'e'
    // also looks for 'E' and U+00E9.
    if (find_then_match(text, rest, cp)) return true;
    const auto [first, last] = m_reverse.of(cp);
    for (const uint32_t* k = first; k != last; ++k)
        if (find_then_match(text, rest, *k)) return true;
    return false;
}

const char_equivalence& char_equivalence_get() {
    // Built on the first call, once even with several threads, and kept until the program ends, so
    // the pointer held by a search_phrase stays valid.
    static const char_equivalence table;
    return table;
}

search_phrase::search_phrase() : m_table(&char_equivalence_get()) {
    m_words.max_load_factor(1.0f);
    m_words.rehash(8);
}

search_phrase search_phrase_parse(const char* text, std::size_t length) {
    search_phrase phrase;
    if (!text) return phrase;
    // SIZE_MAX stands for a text that ends at its NUL.
    if (length == SIZE_MAX) length = std::strlen(text);
    bool quoted = false;
    std::string word;
    const auto end_word = [&] {
        // Repeats are counted, so "la la" becomes one word with count 2, and matches then asks for
        // two places in the text.
        if (!word.empty()) ++phrase.m_words[word];
        word.clear();
    };
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        // Quotes only switch the mode and do not become part of the word. Blanks between them do:
        // "a b" in quotes is a single word, and text touching a quote joins it.
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            end_word();
        } else {
            word += c;
        }
    }
    if (quoted) {
        // An unpaired quote: the user is still typing a phrase, so match what
        // stands there literally.
        phrase.m_words.clear();
        // The word is the whole input, with its quote and blanks, so it replaces the words
        // collected so far.
        phrase.m_words[std::string(text, length)] = 1;
        return phrase;
    }
    end_word();
    return phrase;
}

bool search_phrase::matches(const char* text) const {
    // A phrase without words matches nothing, so a caller that wants to show everything for an
    // empty search has to handle that itself.
    if (m_words.empty() || !text) return false;
    const char_equivalence& eq = *m_table;
    for (const auto& [word, count] : m_words) {
        uint32_t c;
        const std::size_t cn = utf8_decode(word.c_str(), c);
        if (cn == 0) return false;
        const char* rest = word.c_str() + cn;
        if (eq.contains(text, rest, c)) continue;
        uint32_t c2;
        const std::size_t cn2 = utf8_decode(rest, c2);
        // contains looks for the first typed character alone and so misses a ligature at the start
        // of a word. For "aether" the pair 'a', 'e' gives U+00E6, and "ther" is compared behind
        // it. Ligatures further on are handled by match_prefix.
        const uint32_t lig = cn2 ? eq.ligature_of_pair(c, c2) : 0;
        if (lig && eq.contains(text, rest + cn2, lig)) continue;
        return false;
    }
    // The first pass has shown that each word occurs; this one counts the places for repeated
    // words. They must not overlap: "aa aa" does not match "aaa", because the search goes on
    // behind the first "aa" and finds only one 'a'.
    for (const auto& [word, count] : m_words) {
        if (count < 2) continue;
        std::size_t found = 0;
        const char* at = text;
        while (*at && found < count) {
            if (const char* after = eq.match_prefix(at, word.c_str())) {
                ++found;
                // An empty match cannot happen (words are never empty), so
                // the walk always advances.
                at = after;
                continue;
            }
            uint32_t skip;
            const std::size_t sn = utf8_decode(at, skip);
            if (sn == 0) break;
            at += sn;
        }
        if (found < count) return false;
    }
    return true;
}

search_fold_table::search_fold_table() {
    const char_equivalence& eq = char_equivalence_get();
    std::map<uint32_t, std::string> table;
    for (uint32_t c = 0x80; c <= 0xFFFF; ++c) {
        if (is_surrogate(c)) continue;
        // 0 means that the character stays as it is and gets no entry. Of the look-alikes only
        // letters are used, so U+00F7, which resembles '/', is not folded.
        uint32_t to = 0;
        if (c == 0x0130) {
            to = 'I';
        } else if (c >= 0xFF01 && c <= 0xFF5E) {
            to = char_lower(c - 0xFEE0);
        } else if (c == 0x00A0) {
            to = ' ';
        } else if (const uint32_t a = eq.look_alike(c);
                   a && ((a >= 'A' && a <= 'Z') || (a >= 'a' && a <= 'z'))) {
            to = char_lower(a);
        } else if (const uint32_t l = char_lower(c); l != c) {
            to = l;
        }
        if (to == 0) continue;
        char buf[8];
        const std::size_t n = encode(to, buf);
        table[c] = std::string(buf, n);
    }
    // Runs after the loop so that the two-letter text replaces any single character stored there.
    // The second letter is encoded directly behind the first, and n covers both.
    for (const ligature& l : kLigatures) {
        char buf[16];
        std::size_t n = encode(l.first, buf);
        n += encode(l.second, buf + n);
        table[l.cp] = std::string(buf, n);
    }
    for (auto& [key, text] : table) {
        m_keys.push_back(key);
        m_texts.push_back(std::move(text));
    }
}

const char* search_fold_table::find(uint32_t cp) const {
    const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), cp);
    // nullptr tells the caller to keep the character unchanged. ASCII is not in the table, so it
    // gives nullptr too.
    if (it == m_keys.end() || *it != cp) return nullptr;
    return m_texts[static_cast<std::size_t>(it - m_keys.begin())].c_str();
}

const search_fold_table& search_fold_table_get() {
    static const search_fold_table table;
    return table;
}

void search_fold_text(const search_fold_table& table, string_receiver& out, const char* text) {
    while (*text) {
        const unsigned char byte = static_cast<unsigned char>(*text);
        // ASCII is lowered here without a table lookup. The single byte has no NUL behind it, so
        // its length is passed along.
        if (byte < 0x80) {
            const char folded = static_cast<char>(char_lower(byte));
            out.append_bounded(&folded, 1);
            ++text;
            continue;
        }
        uint32_t cp;
        const std::size_t n = utf8_decode(text, cp);
        // Text that cannot be decoded ends the folding; what was appended before it stays in out.
        if (n == 0) return;
        if (const char* replacement = table.find(cp))
            out.append_bounded(replacement);
        else
            out.append_bounded(text, n);
        text += n;
    }
}

} // namespace zcl
