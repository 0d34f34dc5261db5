// Pattern parsing, source texts, matching and the row cache of the auto-fill
// engine.
#include "player/tools/autofill/autofill_engine.h"

#include <atomic>
#include <thread>

#include "foundation/zcl/utf8.h"
#include "platform/shared/bugcheck.h"

namespace autofill {

namespace {

// parsePattern counts these characters in the pattern and pathTail cuts the path at the same ones,
// so a pattern with one separator keeps one folder level. Both must go on using this set, or the
// source would hold more or fewer levels than the pattern asks for.
bool is_separator(char c) {
    return c == '/' || c == '\\' || c == ':' || c == '|';
}
bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Folder levels are split by "/" in the program's paths; a pattern written
// with "\" matches them all the same.
bool is_folder_separator(char c) {
    return c == '/' || c == '\\';
}
bool literal_chars_equal(char a, char b) {
    return a == b || (is_folder_separator(a) && is_folder_separator(b));
}

// Compares literal lit against text starting at pos; a run of blanks in the
// literal matches a run of blanks in the text, whatever the lengths. On a
// match, end is where the text's part ends.
bool literal_matches_at(const std::string& lit, const std::string& text, std::size_t pos, std::size_t& end) {
    // With lit " - " on "A  -  B" from pos 1, the blank runs are taken whole and end becomes 6,
    // the index of "B". On a mismatch end keeps its old value, so callers read it only after true.
    std::size_t i = 0, j = pos;
    while (i < lit.size()) {
        if (is_blank(lit[i])) {
            // A blank in the literal needs at least one blank in the text: " - " does not match
            // inside "a-b".
            if (j >= text.size() || !is_blank(text[j])) return false;
            while (i < lit.size() && is_blank(lit[i]))
                ++i;
            while (j < text.size() && is_blank(text[j]))
                ++j;
            continue;
        }
        if (j >= text.size() || !literal_chars_equal(text[j], lit[i])) return false;
        ++i;
        ++j;
    }
    end = j;
    return true;
}

// The same, right to left: does lit match text ending at stop (exclusive), not
// reaching before floor? On a match, start is where the text's part begins.
bool literal_matches_ending(const std::string& lit, const std::string& text, std::size_t stop,
                            std::size_t floor, std::size_t& start) {
    // Both indexes stand one past the character being compared, so they can come down to 0 without
    // an unsigned wrap.
    std::size_t i = lit.size(), j = stop;
    while (i > 0) {
        if (is_blank(lit[i - 1])) {
            if (j <= floor || !is_blank(text[j - 1])) return false;
            while (i > 0 && is_blank(lit[i - 1]))
                --i;
            while (j > floor && is_blank(text[j - 1]))
                --j;
            continue;
        }
        if (j <= floor || !literal_chars_equal(text[j - 1], lit[i - 1])) return false;
        --i;
        --j;
    }
    start = j;
    return true;
}

// Files a value under the field's canonical name, or under the token as typed when it has no
// alias. Empty values are not stored, so a missing key means the track has no value for that
// field. When a pattern names a field twice, the later call overwrites: the rightmost occurrence
// wins in matchForward, the leftmost in matchBackward.
void store_value(const AutoFillPattern& pattern, const std::string& token, const std::string& value,
                 value_map& out) {
    if (token.empty() || value.empty()) return;
    const auto alias = pattern.aliases.find(token);
    out[alias != pattern.aliases.end() ? alias->second : token] = value;
}

} // namespace

AutoFillPattern parsePattern(const std::string& text, const std::vector<field_entry>& table) {
    AutoFillPattern out;
    out.text = text;
    for (char c : text)
        if (is_separator(c)) ++out.separatorCount;
    std::size_t open = text.find('%');
    while (open != std::string::npos) {
        const std::size_t close = text.find('%', open + 1);
        // A token still being typed, such as "%artist" without its closing sign, is no field yet.
        if (close == std::string::npos) break;
        const std::string token = text.substr(open + 1, close - open - 1);
        if (!token.empty()) {
            std::string canonical = token;
            for (const field_entry& entry : table) {
                // The comparison ignores ASCII case and the first fitting entry decides. With an
                // entry {"tracknumber", "Track number"}, the token "track number" gets an alias
                // and is listed as "tracknumber".
                if (!zcl::stricmp_ascii_equal(entry.display_name.c_str(), token.c_str())) continue;
                if (entry.field_name != token) {
                    out.aliases[token] = entry.field_name;
                    canonical = entry.field_name;
                }
                break;
            }
            out.fieldNames.push_back(canonical);
        }
        // Goes on behind the closing sign, which would otherwise be taken for the opening of the
        // next token.
        open = text.find('%', close + 1);
    }
    return out;
}

// Walks from the end, one component per round. For "a/b/c.mp3" and a count of 1 the first stop is
// before "c.mp3", where the count drops to 0, and the second stop returns "b/c.mp3".
std::string pathTail(const std::string& path, std::size_t separatorCount) {
    std::size_t n = separatorCount;
    std::size_t pos = path.size();
    for (;;) {
        while (pos > 0 && !is_separator(path[pos - 1]))
            --pos;
        // The path has fewer separators than asked for, so all of it is the tail.
        if (pos == 0) return path;
        // path[pos - 1] is a separator.
        if (n == 0) return path.substr(pos);
        --n;
        if (pos - 1 == 0 || is_separator(path[pos - 2])) return path.substr(pos);
        --pos;
    }
}

std::string normalizeBlanks(const std::string& text) {
    std::string out;
    bool pending = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '_') {
            // A run only marks that a space is due, and the space is written when another
            // character follows. That drops a trailing run, and the test for an empty result drops
            // a leading one: "_A__b " becomes "A b".
            pending = !out.empty();
            continue;
        }
        if (pending) out += ' ';
        pending = false;
        out += c;
    }
    return out;
}

std::string fileNameSource(const std::string& path, std::size_t separatorCount) {
    std::string tail = zcl::normalize_nfc(pathTail(path, separatorCount).c_str()).c_str();
    // Looks for the last dot within the last component only, so a dot in a folder name is kept.
    // With a count of 1, "x/Artist/01_Song.flac" ends up as "Artist/01 Song".
    for (std::size_t k = tail.size(); k > 0; --k) {
        const char c = tail[k - 1];
        if (is_separator(c)) break;
        if (c == '.') {
            tail.resize(k - 1);
            break;
        }
    }
    return normalizeBlanks(tail);
}

// Each field takes the text up to the first place where the literal behind it matches. "%artist% -
// %title%" on "A - B - C" gives artist "A", and title, which has no literal behind it, takes the
// rest, "B - C".
value_map matchForward(const AutoFillPattern& pattern, const std::string& text, std::size_t& unmatched) {
    const std::string& p = pattern.text;
    value_map out;
    std::size_t i = 0;
    std::size_t at = p.find('%');
    const std::string leading = p.substr(0, at == std::string::npos ? p.size() : at);
    std::size_t end;
    // A leading literal that does not match is ignored and the first field starts at the beginning
    // of the text.
    if (!leading.empty() && literal_matches_at(leading, text, 0, end)) i = end;

    // Once the text is used up the remaining fields are not visited and get no value.
    while (at != std::string::npos && i < text.size()) {
        const std::size_t close = p.find('%', at + 1);
        if (close == std::string::npos) break;
        const std::string token = p.substr(at + 1, close - at - 1);
        const std::size_t next = p.find('%', close + 1);
        const std::string lit =
            p.substr(close + 1, (next == std::string::npos ? p.size() : next) - close - 1);
        std::string value;
        bool found = false;
        if (!lit.empty()) {
            for (std::size_t j = i; j < text.size() && !found; ++j) {
                if (literal_matches_at(lit, text, j, end)) {
                    value = text.substr(i, j - i);
                    i = end;
                    found = true;
                }
            }
        }
        // The literal is empty or does not occur again, so this field takes all that is left and
        // ends the matching.
        if (!found) {
            value = text.substr(i);
            i = text.size();
        }
        while (!value.empty() && is_blank(value.back()))
            value.pop_back();
        store_value(pattern, token, value, out);
        at = next;
    }
    // Stays above zero only when the last field ended at a literal with text behind it: "%a%-" on
    // "1-2" leaves 1 byte.
    unmatched = text.size() - i;
    return out;
}

// Mirror of matchForward: each field is bounded by the literal in front of it, searched from the
// right. "%artist% - %title%" on "A - B - C" gives title "C" and artist "A - B".
value_map matchBackward(const AutoFillPattern& pattern, const std::string& text, std::size_t& unmatched) {
    const std::string& p = pattern.text;
    value_map out;
    std::size_t e = text.size();
    std::size_t skipped = 0;
    const std::size_t last = p.rfind('%');
    const std::string trailing = last == std::string::npos ? p : p.substr(last + 1);
    std::size_t start;
    if (!trailing.empty()) {
        for (std::size_t k = text.size(); k >= 1; --k) {
            if (literal_matches_ending(trailing, text, k, 0, start)) {
                // Text behind the trailing literal belongs to no field. It is counted here so that
                // matchValues does not take such a result for a complete one.
                skipped = text.size() - k;
                e = start;
                break;
            }
        }
    }

    // cursor: the position just after the closing '%' of the token to read.
    std::size_t cursor = last == std::string::npos ? 0 : last;
    while (cursor > 0 && e > 0) {
        const std::size_t close = cursor; // p[close] == '%'
        if (close == 0) break;
        const std::size_t open = p.rfind('%', close - 1);
        if (open == std::string::npos) break;
        const std::string token = p.substr(open + 1, close - open - 1);
        // With open at 0, open - 1 would wrap to npos and rfind would search the whole pattern,
        // finding signs to the right again.
        const std::size_t previous = open == 0 ? std::string::npos : p.rfind('%', open - 1);
        const std::size_t litStart = previous == std::string::npos ? 0 : previous + 1;
        const std::string lit = p.substr(litStart, open - litStart);
        std::string value;
        bool found = false;
        if (!lit.empty()) {
            // Tries the end positions from e downwards, so the occurrence nearest to the field
            // wins and the value is as short as it can be.
            for (std::size_t k = e; k >= 1 && !found; --k) {
                if (literal_matches_ending(lit, text, k, 0, start)) {
                    value = text.substr(k, e - k);
                    e = start;
                    found = true;
                }
            }
        }
        if (!found) {
            value = text.substr(0, e);
            e = 0;
        }
        std::size_t lead = 0;
        while (lead < value.size() && is_blank(value[lead]))
            ++lead;
        store_value(pattern, token, value.substr(lead), out);
        // This was the leftmost token. Text still in front of its literal stays in e and counts as
        // unmatched.
        if (previous == std::string::npos) break;
        cursor = previous;
    }
    unmatched = e + skipped;
    return out;
}

// For "%title%)" on "a) b)" the forward pass stops at the first bracket with "a" and leaves 3
// bytes. The backward pass reads "a) b" and leaves none, so it is used. When both leave text, the
// forward values stay.
value_map matchValues(const AutoFillPattern& pattern, const std::string& text) {
    std::size_t unmatched = 0;
    value_map values = matchForward(pattern, text, unmatched);
    if (unmatched != 0) {
        std::size_t backUnmatched = 0;
        value_map back = matchBackward(pattern, text, backUnmatched);
        if (backUnmatched == 0) values = std::move(back);
    }
    return values;
}

// Empty text gives one empty line, and "a\n" gives "a" and an empty line.
std::vector<std::string> splitClipboardLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t lf = text.find('\n', begin);
        if (lf == std::string::npos) {
            lines.push_back(text.substr(begin));
            return lines;
        }
        std::size_t end = lf;
        // The bound keeps an empty first line from reading in front of the text.
        if (end > begin && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(begin, end - begin));
        begin = lf + 1;
    }
}

// Works on code points, not bytes, so letters outside ASCII are re-cased too. Characters not
// listed below use up the word start: "2nd" stays "2nd" and "a-ha" becomes "A-ha".
std::string capitalizeValue(const std::string& value) {
    std::string out;
    bool wordStart = true;
    const char* at = value.c_str();
    const char* end = at + value.size();
    while (at < end) {
        uint32_t cp = 0;
        std::size_t used = zcl::utf8_decode_bounded(at, cp, std::size_t(end - at));
        if (used == 0) { // not UTF-8: keep the byte as it is
            out += *at++;
            continue;
        }
        at += used;
        uint32_t mapped;
        switch (cp) {
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '(':
        case ')':
        case ',':
        case '.':
        case '/':
        case ':':
        case ';':
        case '[':
        case '\\':
        case ']':
        case '|':
            mapped = zcl::char_lower(cp);
            wordStart = true;
            break;
        case '"':
        // Quotes leave wordStart as it was: "don't" becomes "Don't", without a capital T, while
        // the first letter after an opening quote is still upper-cased.
        case '\'':
            mapped = zcl::char_lower(cp);
            break;
        default:
            mapped = wordStart ? zcl::char_upper(cp) : zcl::char_lower(cp);
            wordStart = false;
        }
        char buffer[8];
        out.append(buffer, zcl::utf8_put_char(mapped, buffer));
    }
    return out;
}

// The division rounds down: 3999 rows give 1 thread and 4000 give 2. With 10000 rows on 4 hardware
// threads the wish for 5 is cut to 4.
unsigned workerCount(std::size_t rows, unsigned hardwareThreads) {
    const std::size_t wanted = std::max<std::size_t>(rows / 2000, 1);
    return unsigned(std::min<std::size_t>(wanted, std::max(hardwareThreads, 1u)));
}

CAutoFillCommon::CAutoFillCommon(std::size_t trackCount, std::vector<field_entry> fieldTable,
                                 source_function sourceOfTrack, std::function<std::string()> readClipboard)
    : m_rows(trackCount), m_fieldTable(std::move(fieldTable)), m_sourceOfTrack(std::move(sourceOfTrack)),
      m_readClipboard(std::move(readClipboard)) {}

// Must be called after setSourceKind or forgetClipboard for them to take full effect, since rows
// already computed are kept until here.
void CAutoFillCommon::setPatternAndSource(const std::string& pattern) {
    const std::size_t count = m_rows.size();
    // Resizing alone would keep the old rows with their computed flags, and getRow would go on
    // returning them.
    m_rows.clear();
    m_rows.resize(count);
    m_pattern = parsePattern(pattern, m_fieldTable);
    m_capitalize = false;
    m_clipboardLines.clear();
    switch (m_sourceKind) {
    case AutoFillSource::fileName:
    case AutoFillSource::otherFields:
        break;
    case AutoFillSource::clipboardLines:
        // The text is kept across pattern edits, so a changed clipboard is not seen until
        // forgetClipboard is called.
        if (!m_clipboardRead) {
            m_clipboardText = m_readClipboard ? m_readClipboard() : std::string();
            m_clipboardRead = true;
        }
        m_clipboardLines = splitClipboardLines(zcl::normalize_nfc(m_clipboardText.c_str()).c_str());
        break;
    default:
        uBugCheck();
    }
}

// The index is not checked and must be below rowCount(). During fetchAllData this runs on several
// threads at once, so it may write to its own row only and must leave the pattern and clipboard
// lines unchanged.
void CAutoFillCommon::computeRow(std::size_t index) {
    AutoFillRow& row = m_rows[index];
    if (row.computed) return;
    std::string source;
    if (m_sourceKind == AutoFillSource::clipboardLines)
        source = index < m_clipboardLines.size() ? m_clipboardLines[index] : std::string();
    else
        source = m_sourceOfTrack(index, m_sourceKind, m_clipboardLines);
    if (m_sourceKind == AutoFillSource::fileName) source = fileNameSource(source, m_pattern.separatorCount);
    row.values = matchValues(m_pattern, source);
    row.source = std::move(source);
    if (m_capitalize) capitalizeValues(row);
    // Set last, so a row whose source function threw is tried again at the next request.
    row.computed = true;
}

const AutoFillRow& CAutoFillCommon::getRow(std::size_t index) {
    computeRow(index);
    return m_rows[index];
}

void CAutoFillCommon::fetchAllData(unsigned hardwareThreads) {
    const std::size_t n = m_rows.size();
    const unsigned workers = workerCount(n, hardwareThreads);
    if (workers == 1) {
        for (std::size_t i = 0; i < n; ++i)
            computeRow(i);
        return;
    }
    // Rows are sized before the threads start and each index is taken by one
    // thread only, so the rows need no lock.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // fetch_add hands out each index once. Every thread ends on a number of n or more, which
        // it does not use.
        for (std::size_t i; (i = next.fetch_add(1)) < n;)
            computeRow(i);
    };
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread is a worker too.
    for (unsigned k = 1; k < workers; ++k)
        threads.emplace_back(work);
    work();
    // The threads use next and work's captures by reference, so they must end before this function
    // returns.
    for (std::thread& t : threads)
        t.join();
}

// Touches nothing but the given row, so computeRow can use it on worker threads.
bool CAutoFillCommon::capitalizeValues(AutoFillRow& row) {
    bool changed = false;
    for (auto& [name, value] : row.values) {
        std::string recased = capitalizeValue(value);
        if (recased != value) {
            value = std::move(recased);
            changed = true;
        }
    }
    return changed;
}

// Gives one title per entry of fieldNames, in the same order and with repeats, so both can be
// indexed alike. A name the table lacks, such as "mood", becomes "<MOOD>".
std::vector<std::string> CAutoFillCommon::columnTitles() const {
    std::vector<std::string> titles;
    for (const std::string& name : m_pattern.fieldNames) {
        std::string title;
        for (const field_entry& entry : m_fieldTable)
            if (zcl::stricmp_ascii_equal(entry.field_name.c_str(), name.c_str())) {
                title = entry.display_name;
                break;
            }
        if (title.empty()) title = "<" + std::string(zcl::string_upper(name.c_str()).c_str()) + ">";
        titles.push_back(title);
    }
    return titles;
}

} // namespace autofill
