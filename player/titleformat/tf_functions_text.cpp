// Functions that work on text: case, padding and cutting, prefixes,
// searching, lengths, path pieces and encodings.
#include "foundation/zcl/digests/crc32.h"
#include "platform/shared/text.h"
#include "platform/system/icu_library.h"
#include "player/titleformat/tf_functions.h"
#include "player/titleformat/tf_string.h"
#include "player/titleformat/tf_text.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace titleformat_impl {

namespace {

// Longest padding a single call may add; also bounds $padcut.
constexpr int32_t max_padding = 1024;
// $repeat stops adding copies once this many bytes were written.
constexpr std::size_t repeat_limit = 4096;
// Used by $tab for a count above it and for a negative count alike.
constexpr int32_t max_tabs = 16;

// One evaluated argument: its text, and the truth the evaluation returned, which is kept apart
// because an argument can have text and still be false. view() points into text, so it must not be
// used after the text_arg is gone.
struct text_arg {
    tf_scratch text;
    bool truth = false;
    std::string_view view() const { return str_view(*text); }
};

// Used where an argument's text must be examined or changed before output; the text lands in its
// own buffer and not in the caller's out.
text_arg eval_text(const tf_args& args, std::size_t i, tf_context* ctx) {
    text_arg a;
    a.truth = arg_text(args, i, ctx, *a.text);
    return a;
}

void add_number(zcl::stringLite& out, uint64_t v) {
    // The largest uint64_t has 20 digits, so to_chars cannot run out of room here. It writes no
    // terminator, which is why the length is taken from r.ptr.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    str_add_text(out, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

// Only these characters end a word for $caps, $caps2 and $abbr. Hyphen, period and apostrophe are
// not among them, so "hip-hop" is one word and $caps gives "Hip-hop".
bool is_word_separator(uint32_t c) {
    switch (c) {
    case 0:
    case '\t':
    case ' ':
    case '(':
    case ')':
    case ',':
    case '/':
    case '[':
    case '\\':
    case ']':
    case '|':
        return true;
    default:
        return false;
    }
}

// The separators are all ASCII, and no byte of a multi-byte UTF-8 character is below 0x80, so the
// path functions can scan byte by byte without splitting a character. The colon counts too:
// "C:song.mp3" has the name "song.mp3".
bool is_path_separator(char c) {
    return c == '/' || c == '\\' || c == ':' || c == '|';
}

std::size_t last_path_separator(std::string_view p) {
    // The test comes before the decrement, so the unsigned index visits 0 and then stops; an empty
    // path skips the loop.
    for (std::size_t i = p.size(); i-- > 0;)
        if (is_path_separator(p[i])) return i;
    return std::string_view::npos;
}

// A path without a separator is returned whole, while one that ends in a separator gives an empty
// name.
std::string_view after_last_separator(std::string_view p) {
    const std::size_t sep = last_path_separator(p);
    return sep == std::string_view::npos ? p : p.substr(sep + 1);
}

// Walks the characters of a text: each step gives the code point and the
// bytes it takes; stops where the walk over the text stops.
class char_walker {
public:
    explicit char_walker(std::string_view text) : text_(text) {}
    // Moves past the character read last time and decodes the one there. On the first call len_ is
    // 0, so nothing is skipped; cp(), pos() and bytes() describe a character only after next() has
    // returned true.
    bool next() {
        pos_ += len_;
        len_ = utf8_next(text_.data() + pos_, text_.size() - pos_, cp_);
        return len_ != 0;
    }
    uint32_t cp() const { return cp_; }
    std::size_t pos() const { return pos_; }
    std::string_view bytes() const { return text_.substr(pos_, len_); }
    std::string_view rest_after() const { return text_.substr(pos_ + len_); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    uint32_t cp_ = 0;
};

// Bytes of the characters from index first (counted from 0) to before last.
std::string_view char_range(std::string_view text, std::size_t first, std::size_t last) {
    // Both offsets are measured from the start of the text. Past its end they coincide, and the
    // result is empty.
    const std::size_t begin = utf8_bytes_for_chars(text.data(), text.size(), first);
    const std::size_t end = utf8_bytes_for_chars(text.data(), text.size(), last);
    return end > begin ? text.substr(begin, end - begin) : std::string_view{};
}

void add_repeated(zcl::stringLite& out, uint32_t c, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        utf8_put(out, c);
}

} // namespace

bool fn_upper(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 1) return false;
    const text_arg x = eval_text(args, 0, ctx);
    add_upper(out, x.view().data(), x.view().size());
    return x.truth;
}

bool fn_lower(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 1) return false;
    const text_arg x = eval_text(args, 0, ctx);
    add_lower(out, x.view().data(), x.view().size());
    return x.truth;
}

namespace {

// Shared by $caps and $caps2, which differ only in what happens after a word's first letter:
// "hELLO wORLD" becomes "Hello World" with lower_rest and "HELLO WORLD" without it.
bool capitalize(const tf_args& args, zcl::stringLite& out, tf_context* ctx, bool lower_rest) {
    if (args.count != 1) return false;
    const text_arg x = eval_text(args, 0, ctx);
    bool in_word = false;
    for (char_walker w(x.view()); w.next();) {
        if (is_word_separator(w.cp())) {
            in_word = false;
            // Separators go out as their own bytes, so spacing and brackets stay as they were.
            str_add(out, w.bytes());
        } else if (!in_word) {
            in_word = true;
            utf8_put(out, char_upper(w.cp()));
        } else if (lower_rest) {
            utf8_put(out, char_lower(w.cp()));
        } else {
            str_add(out, w.bytes());
        }
    }
    return x.truth;
}

bool is_roman_letter(uint32_t c) {
    return c == 'I' || c == 'V' || c == 'X' || c == 'L' || c == 'C' || c == 'D' || c == 'M';
}

bool is_digit(uint32_t c) {
    return c >= '0' && c <= '9';
}

// Whether the word starting at text is kept whole by $abbr.
bool keep_whole_word(std::string_view text) {
    // Both flags start true and each character of the word can only clear them. "XIV" and "1999"
    // stay whole; "Mix" does not, because lower-case letters are not roman here, and neither does
    // "X2", which mixes the two kinds.
    bool all_roman = true, all_digits = true;
    for (char_walker w(text); w.next() && !is_word_separator(w.cp());) {
        all_roman = all_roman && is_roman_letter(w.cp());
        all_digits = all_digits && is_digit(w.cp());
    }
    if (all_roman || all_digits) return true;
    for (std::string_view word : {std::string_view("RPG"), std::string_view("OST")}) {
        if (!starts_with_nocase(text.data(), text.size(), word.data(), word.size())) continue;
        uint32_t c;
        // The listed word must end where the text's word ends: "ost" and "OST)" match, while
        // "Osten" fails on the "e" that follows. A length of 0 means there is nothing more to
        // read.
        const std::size_t n = utf8_next(text.data() + word.size(), text.size() - word.size(), c);
        if (n == 0 || is_word_separator(c)) return true;
    }
    return false;
}

} // namespace

bool fn_caps(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    return capitalize(args, out, ctx, true);
}

bool fn_caps2(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    return capitalize(args, out, ctx, false);
}

// Writes the first character of each word and drops the separators, except that words picked by
// keep_whole_word go out in full: "Final Fantasy VII OST" gives "FFVIIOST".
bool fn_abbr(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 1 && args.count != 2) return false;
    const text_arg x = eval_text(args, 0, ctx);
    if (args.count == 2) {
        const int32_t n = arg_int32(args, 1, out, ctx);
        // With a second argument, a text of fewer than n characters is left alone; one of exactly
        // n characters is already abbreviated.
        if (static_cast<int32_t>(utf8_count(x.view().data(), x.view().size())) < n) {
            str_add(out, x.view());
            return x.truth;
        }
    }
    bool in_word = false, whole = false;
    for (char_walker w(x.view()); w.next();) {
        if (is_word_separator(w.cp())) {
            in_word = false;
            continue;
        }
        if (!in_word) {
            in_word = true;
            // Decided once at the word's first character, looking ahead from there, and valid
            // until the next separator clears in_word.
            whole = keep_whole_word(x.view().substr(w.pos()));
            str_add(out, w.bytes());
        } else if (whole) {
            str_add(out, w.bytes());
        }
    }
    return x.truth;
}

namespace {

// The fill character is optional for the callers: an argument that was not given means a space,
// and nothing is evaluated.
uint32_t pad_char(const tf_args& args, std::size_t i, zcl::stringLite& out, tf_context* ctx) {
    return i < args.count ? arg_char(args, i, out, ctx) : uint32_t(' ');
}

// Adds fill up to n characters and never shortens the text: "abc" with n = 5 gets two fill
// characters, with n = 2 none. right_align puts the fill before the text instead of after it.
bool pad(const tf_args& args, zcl::stringLite& out, tf_context* ctx, bool right_align) {
    if (args.count != 2 && args.count != 3) return false;
    const text_arg x = eval_text(args, 0, ctx);
    const int32_t n = arg_int32(args, 1, out, ctx);
    const uint32_t c = pad_char(args, 2, out, ctx);
    // Lengths are in characters, not bytes, so accented text lines up with plain text. The 64-bit
    // type lets n be compared and subtracted as a signed value.
    const auto length = static_cast<int64_t>(utf8_count(x.view().data(), x.view().size()));
    int64_t padding = 0;
    if (n < 0) {
        // A negative n adds the full maximum whatever the text's length, so the result is longer
        // than max_padding characters unless the text is empty.
        padding = max_padding;
    } else if (n > length) {
        padding = std::min<int64_t>(n - length, max_padding);
    }
    if (!right_align) str_add(out, x.view());
    add_repeated(out, c, static_cast<std::size_t>(padding));
    if (right_align) str_add(out, x.view());
    return x.truth;
}

// Like pad, but the text is also cut, so the result has n characters: with n = 4, "abcdef" gives
// "abcd" and "ab" gets two fill characters. Even with right_align it is the start of the text that
// is kept.
bool padcut(const tf_args& args, zcl::stringLite& out, tf_context* ctx, bool right_align) {
    if (args.count != 2 && args.count != 3) return false;
    const text_arg x = eval_text(args, 0, ctx);
    int32_t n = arg_int32(args, 1, out, ctx);
    const uint32_t c = pad_char(args, 2, out, ctx);
    // A negative or too large n becomes max_padding, which here limits the whole result and not
    // just the fill.
    if (n < 0 || n > max_padding) n = max_padding;
    const std::size_t kept_bytes =
        utf8_bytes_for_chars(x.view().data(), x.view().size(), static_cast<std::size_t>(n));
    const std::string_view kept = x.view().substr(0, kept_bytes);
    // Counted on the part that was kept, which has at most n characters, so the unsigned
    // subtraction cannot wrap.
    const std::size_t padding = static_cast<std::size_t>(n) - utf8_count(kept.data(), kept.size());
    if (!right_align) str_add(out, kept);
    add_repeated(out, c, padding);
    if (right_align) str_add(out, kept);
    return x.truth;
}

} // namespace

bool fn_pad(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    return pad(args, out, ctx, false);
}

bool fn_pad_right(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    return pad(args, out, ctx, true);
}

bool fn_padcut(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    return padcut(args, out, ctx, false);
}

bool fn_padcut_right(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    return padcut(args, out, ctx, true);
}

bool fn_cut(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 2) return false;
    const text_arg x = eval_text(args, 0, ctx);
    const int32_t n = arg_int32(args, 1, out, ctx);
    // A negative n means no limit. SIZE_MAX is more characters than any text has, so the cut then
    // falls where the character count stops by itself.
    const std::size_t chars = n < 0 ? SIZE_MAX : static_cast<std::size_t>(n);
    str_add(out, x.view().substr(0, utf8_bytes_for_chars(x.view().data(), x.view().size(), chars)));
    return x.truth;
}

bool fn_right(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 2) return false;
    const text_arg x = eval_text(args, 0, ctx);
    const int32_t n = arg_int32(args, 1, out, ctx);
    // Unlike $cut, zero and negative counts both write nothing here.
    if (n > 0) {
        const std::size_t count = utf8_count(x.view().data(), x.view().size());
        // Turns "the last n" into a number of characters to skip: 5 characters with n = 2 skip 3.
        // An n at or above the count skips none, and testing first keeps the unsigned subtraction
        // from wrapping.
        const std::size_t skip =
            count > static_cast<std::size_t>(n) ? count - static_cast<std::size_t>(n) : 0;
        str_add(out, char_range(x.view(), skip, count));
    }
    return x.truth;
}

// Positions count from 1 and both ends are included: "abcdef" from 2 to 4 gives "bcd". A from
// below 1 acts like 1, and a to below from writes nothing.
bool fn_substr(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 3) return false;
    const text_arg x = eval_text(args, 0, ctx);
    const int32_t from = arg_int32(args, 1, out, ctx);
    const int32_t to = arg_int32(args, 2, out, ctx);
    int32_t position = 0;
    for (char_walker w(x.view()); w.next();) {
        ++position;
        if (position > to) break;
        if (position >= from) str_add(out, w.bytes());
    }
    return x.truth;
}

bool fn_repeat(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 2) return false;
    const text_arg x = eval_text(args, 0, ctx);
    const int32_t n = arg_int32(args, 1, out, ctx);
    // An empty text would only spin through n iterations writing nothing.
    if (x.view().empty()) return x.truth;
    std::size_t written = 0;
    // The limit is tested before each copy, so copies stay whole and the output may pass it by
    // part of one: a 1000-byte text stops after five copies, 5000 bytes, because 4000 was still
    // under 4096.
    for (int32_t i = 0; i < n && written < repeat_limit; ++i) {
        str_add(out, x.view());
        written += x.view().size();
    }
    return x.truth;
}

// Removes one character, a space by default, from both ends in a single walk. In "  a b " begin
// becomes 2 and end finishes at 5, giving "a b"; the inner space stays because end moves past it
// at "b".
bool fn_trim(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 1 && args.count != 2) return false;
    const text_arg x = eval_text(args, 0, ctx);
    const uint32_t c = pad_char(args, 1, out, ctx);
    std::size_t begin = std::string_view::npos, end = 0;
    for (char_walker w(x.view()); w.next();) {
        if (w.cp() == c) continue;
        if (begin == std::string_view::npos) begin = w.pos();
        end = w.pos() + w.bytes().size();
    }
    // begin is still npos when the text is empty or holds nothing but the trimmed character, and
    // then nothing is written.
    if (begin != std::string_view::npos) str_add(out, x.view().substr(begin, end - begin));
    return x.truth;
}

// Takes the text, the piece to insert and the position, but evaluates the position before the
// piece. Position 1 in "abcd" puts the piece after "a"; a negative one, or one past the end,
// appends it.
bool fn_insert(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 3) return false;
    const text_arg x = eval_text(args, 0, ctx);
    const int32_t n = arg_int32(args, 2, out, ctx);
    const text_arg y = eval_text(args, 1, ctx);
    const std::size_t chars = n < 0 ? SIZE_MAX : static_cast<std::size_t>(n);
    const std::size_t split = utf8_bytes_for_chars(x.view().data(), x.view().size(), chars);
    str_add(out, x.view().substr(0, split));
    str_add(out, y.view());
    str_add(out, x.view().substr(split));
    return x.truth;
}

// Puts the second argument between groups of n characters: "abcdefg" with "-" and n = 3 gives
// "abc-def-g". An n of zero or less leaves the text unchanged.
bool fn_insert2(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 3) return false;
    const text_arg x = eval_text(args, 0, ctx);
    const text_arg y = eval_text(args, 1, ctx);
    const int32_t n = arg_int32(args, 2, out, ctx);
    if (n <= 0) {
        str_add(out, x.view());
        return x.truth;
    }
    const std::string_view text = x.view();
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::string_view rest = text.substr(pos);
        const std::size_t piece = utf8_bytes_for_chars(rest.data(), rest.size(), static_cast<std::size_t>(n));
        if (piece == 0) {
            // A sequence that does not decode: the rest goes out as it is.
            str_add(out, rest);
            break;
        }
        // The separator goes before every piece but the first, so none trails at the end when the
        // length is an exact multiple of n.
        if (pos != 0) str_add(out, y.view());
        str_add(out, rest.substr(0, piece));
        pos += piece;
    }
    return x.truth;
}

bool fn_fix_eol(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 1 && args.count != 2) return false;
    const text_arg x = eval_text(args, 0, ctx);
    // Only the text before the first line break is kept, so a pair of CR and LF or several lines
    // still give one ending.
    const std::size_t eol = x.view().find_first_of("\r\n");
    if (eol == std::string_view::npos) {
        str_add(out, x.view());
        return x.truth;
    }
    str_add(out, x.view().substr(0, eol));
    if (args.count == 2) {
        // Evaluated only once a line break was found, and straight into out. Its truth is dropped,
        // so the result stays that of the text.
        arg_eval(args, 1, out, ctx);
    } else {
        str_add(out, " (...)");
    }
    return x.truth;
}

namespace {

// Bytes of x taken by prefix when x starts with it (case-insensitively)
// followed by a space; npos otherwise.
std::size_t match_prefix(std::string_view x, std::string_view prefix) {
    // Most texts differ from a prefix in their first character, and where
    // both are ASCII that shows in the first byte alone.
    if (!x.empty() && !prefix.empty()) {
        // Made unsigned so that bytes of multi-byte characters compare as 0x80 and up and skip
        // this shortcut; those are left to the full comparison below.
        const auto xb = static_cast<unsigned char>(x[0]);
        const auto pb = static_cast<unsigned char>(prefix[0]);
        if (xb < 0x80 && pb != 0 && pb < 0x80 && char_lower(xb) != char_lower(pb))
            return std::string_view::npos;
    }
    // The two positions advance separately because characters that match without regard to case
    // may take different numbers of bytes.
    std::size_t xpos = 0, ppos = 0;
    while (ppos < prefix.size()) {
        uint32_t pc, xc;
        const std::size_t pn = utf8_next(prefix.data() + ppos, prefix.size() - ppos, pc);
        if (pn == 0) break;
        const std::size_t xn = utf8_next(x.data() + xpos, x.size() - xpos, xc);
        if (xn == 0 || char_lower(xc) != char_lower(pc)) return std::string_view::npos;
        ppos += pn;
        xpos += xn;
    }
    // The space keeps "the" from matching "Theory", or a text that is just "The". The returned
    // length leaves the space out, so callers add one to skip it.
    if (xpos >= x.size() || x[xpos] != ' ') return std::string_view::npos;
    return xpos;
}

// Shared by $stripprefix and $swapprefix. At most one prefix is handled, and the returned truth is
// that of the text whether or not one matched.
bool handle_prefix(const tf_args& args, zcl::stringLite& out, tf_context* ctx, bool swap) {
    if (args.count == 0) return false;
    // The text is evaluated where it ends up and rebuilt there when its
    // prefix goes or moves.
    const std::size_t mark = str_len(out);
    const bool truth = arg_eval(args, 0, out, ctx);
    // Read afresh on each use, because out may move its storage or change length and leave an
    // older view pointing at the wrong bytes.
    const auto x = [&] { return str_since(out, mark); };
    // Takes the length from match_prefix. For "The Cure" that is 3: four bytes go, "Cure" stays,
    // and with swap ", The" follows. The prefix is copied from the text and not from the argument,
    // which preserves its spelling.
    auto apply = [&](std::size_t length) {
        // Only the prefix is set aside: the rest moves down over it.
        char local[64];
        std::string spilled;
        std::string_view prefix;
        if (swap) {
            // The copy has to be made before str_keep_range overwrites those bytes. Prefixes up to
            // 64 bytes fit the local buffer and need no string; both buffers live until the prefix
            // is added back.
            if (length <= sizeof local) {
                std::memcpy(local, x().data(), length);
                prefix = std::string_view(local, length);
            } else {
                spilled.assign(x().substr(0, length));
                prefix = spilled;
            }
        }
        str_keep_range(out, mark, mark + length + 1, x().size() - length - 1);
        if (swap) {
            str_add_text(out, ", ");
            str_add_text(out, prefix);
        }
    };
    if (args.count == 1) {
        // Without prefix arguments these two are tried, and the first match ends the search: "The
        // A Team" becomes "A Team", not "Team".
        for (std::string_view prefix : {std::string_view("the"), std::string_view("a")}) {
            const std::size_t length = match_prefix(x(), prefix);
            if (length != std::string_view::npos) {
                apply(length);
                return truth;
            }
        }
        return truth;
    }
    // Prefixes are evaluated one by one until one matches; a constant one is
    // read where it is kept.
    std::optional<tf_scratch> evaluated;
    for (std::size_t i = 1; i < args.count; ++i) {
        std::string_view prefix;
        if (const tf_literal* literal = args.nodes[i]->literal()) {
            prefix = literal->text;
        } else {
            // The buffer is created for the first prefix that is not constant and reused for later
            // ones. The view into it is needed only until the next prefix is read.
            if (!evaluated) evaluated.emplace();
            arg_text(args, i, ctx, **evaluated);
            prefix = str_view(**evaluated);
        }
        const std::size_t length = match_prefix(x(), prefix);
        if (length != std::string_view::npos) {
            apply(length);
            return truth;
        }
    }
    return truth;
}

} // namespace

bool fn_stripprefix(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    return handle_prefix(args, out, ctx, false);
}

bool fn_swapprefix(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    return handle_prefix(args, out, ctx, true);
}

namespace {

// Reports positions counted from 1, with 0 for not found: "a" in "banana" gives 2, or 6 with last
// set. The truth tells whether it was found, not whether the arguments were true.
bool find_char(const tf_args& args, zcl::stringLite& out, tf_context* ctx, bool last) {
    if (args.count != 2) return false;
    const text_arg s = eval_text(args, 0, ctx);
    const uint32_t c = arg_char(args, 1, out, ctx);
    std::size_t position = 0, found = 0;
    // A search character of 0 matches nothing and gives position 0.
    if (c != 0) {
        for (char_walker w(s.view()); w.next();) {
            ++position;
            if (w.cp() == c) {
                found = position;
                // Searching for the last match keeps walking and lets each later match overwrite
                // found.
                if (!last) break;
            }
        }
    }
    add_number(out, found);
    return found != 0;
}

} // namespace

bool fn_strchr(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    return find_char(args, out, ctx, false);
}

bool fn_strrchr(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    return find_char(args, out, ctx, true);
}

bool fn_strstr(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 2) return false;
    const text_arg s = eval_text(args, 0, ctx);
    const text_arg t = eval_text(args, 1, ctx);
    std::size_t position = 0;
    if (!t.view().empty()) {
        const std::size_t at = s.view().find(t.view());
        // The search works on bytes but the result is in characters: "a" in "éa" is found at byte
        // 2, one character comes before it, so the position is 2. An empty search text reports 0.
        if (at != std::string_view::npos) position = utf8_count(s.view().data(), at) + 1;
    }
    add_number(out, position);
    return position != 0;
}

bool fn_replace(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count < 3) return false;
    const text_arg x = eval_text(args, 0, ctx);
    // Arguments after the first are taken as search and replacement pairs. A leftover one is
    // ignored and never evaluated: four arguments still make one pair.
    const std::size_t pairs = (args.count - 1) / 2;
    std::vector<zcl::stringLite> texts(pairs * 2);
    for (std::size_t i = 0; i < texts.size(); ++i)
        arg_text(args, i + 1, ctx, texts[i]);
    const std::string_view text = x.view();
    std::size_t pos = 0;
    // A single pass in which replacements are never searched again, so swapping a and b turns "ab"
    // into "ba". At each position the first matching pair wins, which makes the order of the pairs
    // matter.
    while (pos < text.size()) {
        bool replaced = false;
        for (std::size_t p = 0; p < pairs; ++p) {
            const std::string_view search = str_view(texts[2 * p]);
            // An empty search text must be skipped: it would match everywhere without advancing
            // pos, and the loop would not end. Near the end compare sees fewer bytes than search
            // has, so it cannot match past the text.
            if (search.empty() || text.compare(pos, search.size(), search) != 0) continue;
            str_add(out, str_view(texts[2 * p + 1]));
            pos += search.size();
            replaced = true;
            break;
        }
        if (!replaced) str_add(out, text.data() + pos, 1), ++pos;
    }
    return x.truth;
}

bool fn_strcmp(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 2) return false;
    const text_arg a = eval_text(args, 0, ctx);
    const text_arg b = eval_text(args, 1, ctx);
    // An exact byte comparison with no case folding. Equal texts write "1", different ones write
    // nothing.
    const bool equal = a.view() == b.view();
    if (equal) str_add_char(out, '1');
    return equal;
}

bool fn_stricmp(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 2) return false;
    const text_arg a = eval_text(args, 0, ctx);
    const text_arg b = eval_text(args, 1, ctx);
    const bool equal = equals_nocase(a.view().data(), a.view().size(), b.view().data(), b.view().size());
    if (equal) str_add_char(out, '1');
    return equal;
}

bool fn_len(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 1) return false;
    bool truth = false;
    // The truth comes from the argument and not from the length, so a false argument still writes
    // its number.
    const std::size_t length = arg_length(args, 0, out, ctx, &truth);
    add_number(out, length);
    return truth;
}

bool fn_len2(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    return fn_len(args, out, ctx);
}

// Writes no result of its own; the answer is the truth alone. Equal lengths give false.
bool fn_longer(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 2) return false;
    const std::size_t b = arg_length(args, 1, out, ctx);
    const std::size_t a = arg_length(args, 0, out, ctx);
    return a > b;
}

namespace {

// Every argument is evaluated and its text held until the end, since the choice is known only
// after the last one. Lengths are in characters, and the winner brings its own truth.
bool pick_by_length(const tf_args& args, zcl::stringLite& out, tf_context* ctx, bool longest) {
    if (args.count == 0) return false;
    std::vector<text_arg> texts(args.count);
    std::size_t best = 0, best_length = 0;
    for (std::size_t i = 0; i < args.count; ++i) {
        texts[i].truth = arg_text(args, i, ctx, *texts[i].text);
        const std::size_t length = utf8_count(texts[i].view().data(), texts[i].view().size());
        // The first text always becomes the best so far; otherwise the starting length of 0 could
        // not be beaten when looking for the shortest. The strict comparisons give ties to the
        // earlier argument.
        if (i == 0 || (longest ? length > best_length : length < best_length)) {
            best = i;
            best_length = length;
        }
    }
    str_add(out, texts[best].view());
    return texts[best].truth;
}

} // namespace

bool fn_longest(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    return pick_by_length(args, out, ctx, true);
}

bool fn_shortest(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    return pick_by_length(args, out, ctx, false);
}

bool fn_filename(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 1) return false;
    const text_arg p = eval_text(args, 0, ctx);
    const std::string_view name = after_last_separator(p.view());
    const std::size_t query = name.find('?');
    // Only dots before the first "?" count: in "list.php?x=1.5" the dot at 4 is used, giving
    // "list". A dot at position 0 does not start an extension, so ".hidden" is kept whole.
    const std::size_t dot = name.substr(0, query).rfind('.');
    str_add(out, (dot != std::string_view::npos && dot != 0) ? name.substr(0, dot) : name);
    return p.truth;
}

bool fn_ext(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 1) return false;
    const text_arg p = eval_text(args, 0, ctx);
    const std::string_view name = after_last_separator(p.view());
    std::size_t end = name.size();
    std::string_view ext;
    // Scans backwards for the last dot while end moves to each "?" passed. In "song.mp3?id=7" end
    // goes from 13 to 8 and the dot is at 4, leaving "mp3".
    for (std::size_t i = name.size(); i-- > 0;) {
        if (name[i] == '?') end = i;
        if (name[i] == '.') {
            ext = name.substr(i + 1, end - i - 1);
            break;
        }
    }
    str_add(out, ext);
    // False when there is no extension, even if the path itself was true.
    return p.truth && !ext.empty();
}

bool fn_directory(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 1 && args.count != 2) return false;
    // The level is read before mark is taken, so only the path lies beyond mark. Below 1 the
    // function fails without evaluating the path.
    const int32_t n = args.count == 2 ? arg_int32(args, 1, out, ctx) : 1;
    if (n < 1) return false;
    // The path is evaluated into out and replaced there by its folder's name.
    const std::size_t mark = str_len(out);
    const bool truth = arg_eval(args, 0, out, ctx);
    std::string_view path = str_since(out, mark);
    // Each round drops the last piece. From "C:\Music\Album\01.flac", n = 1 leaves
    // "C:\Music\Album" and the name "Album", and n = 2 gives "Music".
    for (int32_t i = 0; i < n; ++i) {
        const std::size_t sep = last_path_separator(path);
        if (sep == std::string_view::npos) {
            // Too few levels in the path: the evaluated text is removed again so that a failure
            // leaves nothing behind.
            str_cut(out, mark);
            return false;
        }
        path = path.substr(0, sep);
    }
    const std::string_view name = after_last_separator(path);
    // name still points into out, so its offset there is found by subtracting pointers. That holds
    // only because nothing has been written to out since path was taken.
    str_keep_range(out, mark, static_cast<std::size_t>(name.data() - str_ptr(out)), name.size());
    return truth;
}

bool fn_directory_path(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 1) return false;
    const text_arg p = eval_text(args, 0, ctx);
    const std::size_t sep = last_path_separator(p.view());
    if (sep == std::string_view::npos) return false;
    str_add(out, p.view().substr(0, sep));
    return p.truth;
}

namespace {

// The plain ASCII letter a character is built on (é gives e), or 0.
uint32_t ascii_base(uint32_t c) {
    const auto* icu = platform::icu_common();
    // Without ICU no base letter can be found, so $ascii writes "?" for every character outside
    // ASCII.
    if (icu == nullptr) return 0;
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfd = icu->unorm2_getNFDInstance(&status);
    if (U_FAILURE(status)) return 0;
    UChar decomposed[8];
    const int32_t n = icu->unorm2_getDecomposition(nfd, static_cast<UChar32>(c), decomposed, 8, &status);
    // A negative n means the character has no decomposition, as with "ø". A first unit outside
    // ASCII, as in an accented Greek letter, gives 0 too, and so does a decomposition too long for
    // the buffer, through the status.
    if (U_FAILURE(status) || n < 1 || decomposed[0] >= 0x80) return 0;
    return decomposed[0];
}

} // namespace

// Characters the ANSI code page cannot hold come back as its replacement, '?'.
bool fn_ansi(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 1) return false;
    const text_arg x = eval_text(args, 0, ctx);
    const std::string_view text =
        x.view().substr(0, utf8_bytes_for_chars(x.view().data(), x.view().size(), SIZE_MAX));
    // Goes to the code page and back, so the output shows what survives it. If either conversion
    // gives no result nothing is written, though the truth is still that of the text.
    if (const auto bytes = uConvertToCodepage(text)) {
        if (const auto back = uConvertFromCodepage(*bytes)) str_add(out, *back);
    }
    return x.truth;
}

// Like the platform's best-fit conversion: accented letters lose their
// accents, everything else outside ASCII becomes '?'.
bool fn_ascii(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 1) return false;
    const text_arg x = eval_text(args, 0, ctx);
    for (char_walker w(x.view()); w.next();) {
        if (w.cp() < 0x80) {
            str_add(out, w.bytes());
        } else if (const uint32_t base = ascii_base(w.cp())) {
            str_add_char(out, static_cast<char>(base));
        } else {
            str_add_char(out, '?');
        }
    }
    return x.truth;
}

bool fn_rot13(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 1) return false;
    const text_arg x = eval_text(args, 0, ctx);
    // Rotated in a copy of the text. Only ASCII letters change: "n" is 13, plus 13 is 26, modulo
    // 26 is 0, giving "a". Bytes of multi-byte characters fall outside both ranges and pass
    // unchanged.
    std::string rotated(x.view());
    for (char& c : rotated) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>('a' + (c - 'a' + 13) % 26);
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>('A' + (c - 'A' + 13) % 26);
    }
    str_add(out, rotated);
    return x.truth;
}

bool fn_crc32(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 1) return false;
    const text_arg x = eval_text(args, 0, ctx);
    // Computed over the text's UTF-8 bytes as they are and written as an unsigned decimal number,
    // not in hexadecimal.
    add_number(out, zcl::crc32_update(0, x.view().data(), x.view().size()));
    return x.truth;
}

// Writes a character yet returns false, as $crlf and $tab do, so its output alone does not make an
// expression true.
bool fn_char(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    if (args.count != 1) return false;
    utf8_put(out, static_cast<uint32_t>(arg_int32(args, 0, out, ctx)));
    return false;
}

bool fn_crlf(const tf_args&, zcl::stringLite& out, tf_context*) {
    str_add(out, "\r\n");
    return false;
}

bool fn_tab(const tf_args& args, zcl::stringLite& out, tf_context* ctx) {
    int32_t n = 1;
    // Any number of arguments other than one gives a single tab. With one, 0 writes none.
    if (args.count == 1) {
        n = arg_int32(args, 0, out, ctx);
        if (n < 0 || n > max_tabs) n = max_tabs;
    }
    for (int32_t i = 0; i < n; ++i)
        str_add_char(out, '\t');
    return false;
}

} // namespace titleformat_impl
