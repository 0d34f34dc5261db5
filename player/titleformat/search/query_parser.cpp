/*
 * Turns query text into a tree of matchers, working from the loosest keyword inwards. The text is
 * split into top-level tokens, the keyword that binds loosest is picked, and the text on either
 * side is parsed again or read as the operands of a condition. A group in parentheses counts as
 * one token and is opened only once no keyword stands outside it. The flags passed down decide
 * where bare words, ALL, NONE and sorting are allowed, and a depth count limits the recursion. Bad
 * input ends in an exception, never in a partial tree.
 */
#include "player/titleformat/search/query_parser.h"

#include <cstring>
#include <vector>

#include "foundation/zcl/utf8.h"
#include "player/titleformat/search/query_matchers.h"
#include "player/titleformat/titleformat_compiler_impl.h"

namespace search_tools {

namespace {

// The values index the keywords table and also rank the keywords, so a new one must go in the same
// place in both lists, before kw_count.
enum keyword_id {
    kw_sort,
    kw_order,
    kw_or,
    kw_and,
    kw_not,
    kw_has,
    kw_is,
    kw_ist,
    kw_equal,
    kw_greater,
    kw_less,
    kw_missing,
    kw_present,
    kw_before,
    kw_after,
    kw_since,
    kw_during,
    kw_all,
    kw_none,
    kw_count
};

// In binding order: the first binds loosest.
constexpr std::string_view keywords[kw_count] = {
    "SORT", "ORDER",   "OR",      "AND",    "NOT",   "HAS",   "IS",     "IST", "EQUAL", "GREATER",
    "LESS", "MISSING", "PRESENT", "BEFORE", "AFTER", "SINCE", "DURING", "ALL", "NONE",
};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Gives text.size() when only whitespace is left, so callers must check before reading the
// character at the result.
std::size_t skip_space(std::string_view text, std::size_t p) {
    while (p < text.size() && is_space(text[p]))
        ++p;
    return p;
}

// Empty text counts as only space.
bool only_space(std::string_view text) {
    return skip_space(text, 0) == text.size();
}

// The comparison is exact and minds case: AND is a keyword, "and" is a plain word. A quoted
// keyword comes in with its quotes and so doesn't match.
int keyword_of(std::string_view token) {
    for (int k = 0; k < kw_count; ++k)
        if (token == keywords[k]) return k;
    return -1;
}

// Whether a keyword stands anywhere in text as a word of its own, quotes and
// parentheses notwithstanding.
bool mentions_keyword(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only the start of a word is tried, so the AND in "BAND" is passed over; the check after
        // the keyword does the same for "ANDY".
        if (i > 0 && !is_space(text[i - 1])) continue;
        for (std::string_view k : keywords) {
            if (text.compare(i, k.size(), k) != 0) continue;
            const std::size_t after = i + k.size();
            if (after == text.size() || is_space(text[after])) return true;
        }
    }
    return false;
}

// Length of the token at p; 0 for a token that is not whole: an unclosed
// quote or parenthesis, an empty group, a stray ')'. Groups are walked with
// a counter rather than by recursion, so no nesting depth is too much here.
std::size_t measure(std::string_view text, std::size_t p) {
    // p must be inside text and past any whitespace, as the character there decides what kind of
    // token this is.
    const std::size_t begin = p;
    const char first = text[p];
    if (first == ')') return 0;
    if (first == '"') {
        const std::size_t close = text.find('"', p + 1);
        // The length takes in both quotes, so an empty pair gives 2 and is not mistaken for a
        // broken token.
        return close == std::string_view::npos ? 0 : close - p + 1;
    }
    if (first != '(') {
        // Quotes and '(' have no meaning inside a word; only a token's first character opens a
        // quoted part or a group.
        while (p < text.size() && !is_space(text[p]) && text[p] != ')')
            ++p;
        return p - begin;
    }
    // One flag per open group: whether it holds a token yet.
    std::vector<bool> holds{false};
    p = skip_space(text, p + 1);
    while (p < text.size()) {
        const char c = text[p];
        if (c == ')') {
            // The group being closed holds nothing, as in "()" or "(a ())".
            if (!holds.back()) return 0;
            holds.pop_back();
            ++p;
            // The outermost group is closed. For "(a (b))" the inner ')' leaves one flag, the last
            // one empties the list, and the length is 7.
            if (holds.empty()) return p - begin;
        } else if (c == '(') {
            // An inner group counts as content of the outer one at once; should it prove empty,
            // its own ')' fails the whole token.
            holds.back() = true;
            holds.push_back(false);
            ++p;
        } else if (c == '"') {
            const std::size_t close = text.find('"', p + 1);
            if (close == std::string_view::npos) return 0;
            holds.back() = true;
            p = close + 1;
        } else {
            while (p < text.size() && !is_space(text[p]) && text[p] != ')')
                ++p;
            holds.back() = true;
        }
        p = skip_space(text, p);
    }
    return 0;
}

// Takes off blanks only; tabs and line ends stay, unlike in trim_space_end.
std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

std::string_view trim_space_end(std::string_view text) {
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

// A field name, pattern or number: the text of a leading quoted part, or the
// whole operand without its surrounding whitespace.
std::string read_operand(std::string_view text) {
    // An operand of nothing but whitespace is an error, while an empty pair of quotes is a valid
    // empty operand. Quotes also keep blanks that would otherwise be trimmed at the end.
    const std::size_t p = skip_space(text, 0);
    if (p == text.size()) throw exception_parse_error();
    if (text[p] == '"') {
        const std::size_t close = text.find('"', p + 1);
        if (close == std::string_view::npos) throw exception_parse_error();
        return std::string(text.substr(p + 1, close - p - 1));
    }
    return std::string(trim_space_end(text.substr(p)));
}

bool is_script(std::string_view text) {
    return text.find_first_of("%#$") != std::string_view::npos;
}

// The compiler takes a terminated string, and a view into the query has no terminator of its own,
// hence the copy.
service_ptr_t<titleformat_object> compile(std::string_view script) {
    return titleformat_compile(std::string(script).c_str());
}

// The script test comes first, so "%path%" is a script and only the bare word, in any case, means
// the path. The operand is moved into the spec last because the checks still read it.
field_spec field_of(std::string operand) {
    field_spec spec;
    if (is_script(operand)) {
        spec.kind = field_spec::script;
        spec.compiled = compile(operand);
    } else if (zcl::equals_nocase_ascii_counted(operand.data(), operand.size(), "path", 4)) {
        spec.kind = field_spec::path;
    }
    spec.text = std::move(operand);
    return spec;
}

// The next whitespace-separated token at or after p; p moves past it.
std::string_view next_token(std::string_view text, std::size_t& p) {
    // At the end of the text the token is empty. Quotes and parentheses are not treated specially
    // here, unlike in measure.
    p = skip_space(text, p);
    const std::size_t begin = p;
    while (p < text.size() && !is_space(text[p]))
        ++p;
    return text.substr(begin, p - begin);
}

// Spans are counted in units of 100 nanoseconds, as file times are, so ten million make a second.
constexpr uint64_t second = 10000000ull;
constexpr uint64_t minute = 60 * second;
constexpr uint64_t hour = 60 * minute;
constexpr uint64_t day = 24 * hour;
constexpr uint64_t week = 7 * day;

class parser {
public:
    explicit parser(const query_settings& settings) : m_settings(settings) {}

    query_matcher_ptr parse(std::string_view text, unsigned flags, unsigned depth) {
        // Each operand and each group goes one level deeper, so this check keeps a long chain of
        // conditions from exhausting the stack.
        if (depth > query_max_depth) throw exception_parse_error();
        // Without any keyword the text is never split into tokens, so a plain search may hold an
        // unclosed quote or parenthesis, as in "live (19". With a keyword present the same text is
        // a parse error.
        if ((flags & parse_top_level) && !mentions_keyword(text)) return make_simple_search(text, m_settings);

        // Top-level tokens; the keyword tokens among them, where they stand.
        std::vector<std::pair<int, std::size_t>> found;
        found.reserve(8);
        for (std::size_t p = skip_space(text, 0); p < text.size(); p = skip_space(text, p)) {
            const std::size_t length = measure(text, p);
            if (length == 0) throw exception_parse_error();
            // A group or quoted part is one token, so keywords inside it are not found at this
            // level.
            const int k = keyword_of(text.substr(p, length));
            if (k >= 0) found.emplace_back(k, p);
            p += length;
        }

        if (!found.empty()) {
            int best = kw_count;
            std::size_t at = 0;
            for (const auto& [k, p] : found) {
                const bool last_wins = k == kw_sort || k == kw_order;
                // The lowest rank wins, and on a tie the first one stays: "a IS b AND c IS d AND e
                // IS f" splits at the first AND, leaving the rest to its right side. For SORT and
                // ORDER the last one wins, so everything before it is the query.
                if (k < best || (k == best && last_wins)) {
                    best = k;
                    at = p;
                }
            }
            const std::string_view left = text.substr(0, at);
            const std::string_view right = text.substr(at + keywords[best].size());
            return handle(static_cast<keyword_id>(best), left, right, flags, depth);
        }

        const std::size_t p = skip_space(text, 0);
        // No keyword stands at this level, so the text must be one group and nothing else. For "(a
        // IS b)" the length is 8, and the 6 characters between the parentheses are parsed with no
        // flags, which rules out bare words, ALL, NONE and sorting inside.
        if (p < text.size() && text[p] == '(') {
            const std::size_t length = measure(text, p);
            if (length < 2 || !only_space(text.substr(p + length))) throw exception_parse_error();
            return parse(text.substr(p + 1, length - 2), 0, depth + 1);
        }
        if (flags & parse_top_level) return make_simple_search(text, m_settings);
        throw exception_parse_error();
    }

private:
    query_matcher_ptr handle(keyword_id k, std::string_view left, std::string_view right, unsigned flags,
                             unsigned depth) {
        switch (k) {
        case kw_sort:
        case kw_order:
            return sort_clause(left, right, flags, depth);
        case kw_or:
        case kw_and: {
            // The right side is parsed first, so if both sides are faulty its error is the one
            // reported. The matcher still tests the left side first.
            query_matcher_ptr r = parse(right, 0, depth + 1);
            query_matcher_ptr l = parse(left, 0, depth + 1);
            return k == kw_and ? make_and(std::move(l), std::move(r)) : make_or(std::move(l), std::move(r));
        }
        case kw_not:
            // NOT takes one operand, to its right. In "a IS b AND NOT c IS d" the AND has split
            // the text already, so nothing is left before the NOT.
            if (!only_space(left)) throw exception_parse_error();
            return make_not(parse(right, 0, depth + 1));
        case kw_has: {
            std::string operand = read_operand(left);
            // "* HAS words" is the way to write a simple search inside a larger query, where bare
            // words are refused.
            if (operand == "*") return make_simple_search(right, m_settings);
            return make_has(field_of(std::move(operand)), right, m_settings.asymmetric);
        }
        case kw_is:
        case kw_ist: {
            field_spec spec = field_of(read_operand(left));
            return make_is(std::move(spec), read_operand(right), m_settings.asymmetric);
        }
        case kw_equal:
        case kw_greater:
        case kw_less: {
            field_spec spec;
            // field_of is not used here because it would turn "path" into the track's path, which
            // numeric conditions don't handle; here it is an ordinary field name.
            spec.text = read_operand(left);
            if (is_script(spec.text)) {
                spec.kind = field_spec::script;
                spec.compiled = compile(spec.text);
            }
            const double value = read_number(read_operand(right).c_str());
            return make_numeric(std::move(spec), value, k == kw_equal ? 0 : k == kw_greater ? 1 : -1);
        }
        case kw_missing:
        case kw_present: {
            if (!only_space(right)) throw exception_parse_error();
            const std::string operand = read_operand(left);
            const bool present = k == kw_present;
            if (is_script(operand)) {
                field_spec spec;
                spec.kind = field_spec::script;
                // A script has no field to look up, so presence is read from its result: "%a%"
                // becomes "$if(%a%,1,0)", whose output is then compared with "1" for PRESENT or
                // "0" for MISSING.
                spec.text = "$if(" + operand + ",1,0)";
                spec.compiled = compile(spec.text);
                return make_is(std::move(spec), present ? "1" : "0", m_settings.asymmetric);
            }
            return make_presence(std::string(trim_spaces(operand)), present);
        }
        case kw_before:
        case kw_after:
        case kw_since:
        case kw_during:
            return time_condition(k, left, right);
        case kw_all:
        case kw_none: {
            const bool all = k == kw_all;
            // The sort clause passes the top-level flag on, so ALL may also stand before SORT BY,
            // but not as an operand of AND, OR or NOT.
            if (!(flags & parse_top_level))
                throw exception_search_filter(all ? "ALL not allowed here" : "NONE is not available here");
            if (!only_space(left) || !only_space(right))
                throw exception_search_filter(all ? "Invalid ALL syntax" : "Invalid NONE syntax");
            return all ? make_all() : make_none();
        }
        case kw_count:
            break;
        }
        throw exception_parse_error();
    }

    query_matcher_ptr sort_clause(std::string_view left, std::string_view right, unsigned flags,
                                  unsigned depth) {
        if (!(flags & parse_sort_allowed)) throw exception_no_sort();
        int direction = 1;
        std::size_t p = 0;
        std::string_view token = next_token(right, p);
        if (token == "ASCENDING" || token == "DESCENDING" || token == "REVERSE") {
            direction = token == "ASCENDING" ? 1 : -1;
            token = next_token(right, p);
        }
        if (token != "BY") throw exception_sortby_error();
        // Trailing whitespace would otherwise become part of a field name.
        const std::string_view expression = trim_space_end(right.substr(skip_space(right, p)));
        if (expression.empty()) throw exception_sortby_error();
        std::string script(expression);
        // A bare name is taken as a field: "SORT BY album" compiles "%album%". Parentheses also
        // mark a script here, though is_script ignores them.
        if (script.find_first_of("%#$()") == std::string::npos) script = "%" + script + "%";
        service_ptr_t<titleformat_object> compiled = compile(script);
        // Only the top-level flag is passed on, so bare words may still be sorted, while a second
        // sort clause further left fails with exception_no_sort.
        query_matcher_ptr inner = parse(left, flags & parse_top_level, depth + 1);
        return std::make_unique<query_sort_clause>(std::move(inner), std::move(compiled), direction);
    }

    time_side time_side_of(std::string_view text) {
        time_side side;
        side.text = std::string(text);
        if (is_script(text)) {
            side.script = compile(text);
            return side;
        }
        const std::optional<time_period> period = read_period(text);
        // A side that isn't a script must be a valid period; one that starts at 0 is refused as
        // well.
        if (!period || period->start == 0) throw exception_time_error();
        side.constant = *period;
        return side;
    }

    query_matcher_ptr time_condition(keyword_id k, std::string_view left, std::string_view right) {
        std::size_t p = 0;
        // LAST is looked for only after DURING. If it isn't there, the whole right side is read
        // again as a period or script.
        if (k == kw_during && next_token(right, p) == "LAST") return during_last(left, right.substr(p));
        time_side l = time_side_of(trim_spaces(left));
        time_side r = time_side_of(trim_spaces(right));
        switch (k) {
        case kw_after:
            return make_time_comparison(std::move(l), std::move(r), time_test::at_or_after_end);
        case kw_during:
            return make_time_comparison(std::move(l), std::move(r), time_test::within);
        case kw_before:
            // BEFORE is AFTER with the sides swapped: "2009 BEFORE 2010" asks whether 2010 starts
            // at or after the end of 2009.
            return make_time_comparison(std::move(r), std::move(l), time_test::at_or_after_end);
        default: // SINCE: not before, though never for a track without a date
            return make_time_comparison(std::move(r), std::move(l), time_test::not_at_or_after_end);
        }
    }

    // "DURING LAST [count] UNIT[S]"; rest is the text after LAST.
    query_matcher_ptr during_last(std::string_view left, std::string_view rest) {
        const std::string_view script = trim_spaces(left);
        std::size_t p = 0;
        std::string_view token = next_token(rest, p);
        // Without a number the count is 1, so "LAST WEEK" means one week.
        uint64_t count = 1;
        if (!token.empty() && token.find_first_not_of("0123456789") == std::string_view::npos) {
            count = 0;
            for (char c : token) {
                // The limit leaves room for the next digit: at or below it, count * 10 + 9 still
                // fits in 64 bits.
                if (count > (UINT64_MAX - 9) / 10) throw exception_parse_error();
                count = count * 10 + static_cast<uint64_t>(c - '0');
            }
            if (count == 0) throw exception_parse_error();
            token = next_token(rest, p);
        }
        // A plural S is accepted with any count, but a count other than 1 requires it: "1 WEEKS"
        // passes, "2 WEEK" does not.
        if (!token.empty() && token.back() == 'S') {
            token.remove_suffix(1);
        } else if (count != 1) {
            throw exception_parse_error();
        }
        if (!only_space(rest.substr(p))) throw exception_parse_error();

        uint64_t unit, granularity;
        if (token == "SECOND") {
            unit = second;
            granularity = second;
        } else if (token == "MINUTE") {
            unit = minute;
            // Short spans get a finer step: 5 minutes move by the second, 30 minutes by the
            // minute.
            granularity = count < 20 ? second : minute;
        } else if (token == "HOUR") {
            unit = hour;
            granularity = count < 20 ? minute : hour;
        } else if (token == "DAY" || token == "WEEK") {
            unit = token == "DAY" ? day : week;
            granularity = 0; // from the span, below
        } else {
            throw exception_parse_error();
        }
        // A span past the range of file times is no period anybody means.
        if (count > UINT64_MAX / unit) throw exception_parse_error();
        const uint64_t span = count * unit;
        // Days and weeks share one limit, so it is tested on the span: 2 weeks are 14 days and
        // move by the hour, 3 weeks are 21 and move by the day.
        if (granularity == 0) granularity = span < 20 * day ? hour : day;
        return make_during_last(std::string(script), compile(script), span, granularity);
    }

    // Held by reference, so the settings must outlive the parser; parse below uses it only within
    // one expression.
    const query_settings& m_settings;
};

} // namespace

query_matcher_ptr parse(std::string_view text, unsigned flags, const query_settings& settings) {
    // Text after a null character is dropped here, since the operands later handed on as C strings
    // would end there anyway.
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    return parser(settings).parse(text, flags, 1);
}

} // namespace search_tools
