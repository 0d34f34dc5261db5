/*
 * Binds the function name written in a title format to its handler. A lookup lower-cases the name,
 * hashes the result with CRC-32 and scans an array of hashes built from the table on first use; a
 * hash hit is then confirmed by comparing the folded text with the entry's name. The hash array
 * runs parallel to the table, so index i must mean the same entry in both. Neither changes once
 * built, so lookups share no mutable state.
 */
#include "player/titleformat/tf_function_table.h"

#include "foundation/zcl/digests/crc32.h"
#include "player/titleformat/tf_functions.h"
#include "player/titleformat/tf_string.h"
#include "player/titleformat/tf_text.h"

#include <array>
#include <string>

namespace titleformat_impl {

namespace {

// The order matters: a name binds to the first entry that matches.
constexpr tf_function_entry function_table[] = {
    {fn_stripprefix, "stripprefix", true},
    {fn_swapprefix, "swapprefix", true},
    {fn_if, "if", true},
    {fn_if2, "if2", true},
    {fn_if3, "if3", true},
    {fn_upper, "upper", true},
    {fn_lower, "lower", true},
    {fn_trim, "trim", true},
    {fn_pad, "pad", true},
    {fn_pad_right, "pad_right", true},
    {fn_cut, "cut", true},
    {fn_padcut, "padcut", true},
    {fn_padcut_right, "padcut_right", true},
    {fn_repeat, "repeat", true},
    {fn_abbr, "abbr", true},
    {fn_caps, "caps", true},
    {fn_caps2, "caps2", true},
    {fn_longest, "longest", true},
    {fn_shortest, "shortest", true},
    {fn_iflonger, "iflonger", true},
    {fn_ifgreater, "ifgreater", true},
    {fn_ifequal, "ifequal", true},
    {fn_num, "num", true},
    {fn_num, "dec", true},
    {fn_hex, "hex", true},
    {fn_strchr, "strchr", true},
    {fn_strchr, "strlchr", true},
    {fn_strrchr, "strrchr", true},
    {fn_strstr, "strstr", true},
    {fn_len, "len", true},
    {fn_len2, "len2", true},
    {fn_add, "add", true},
    {fn_sub, "sub", true},
    {fn_mul, "mul", true},
    {fn_div, "div", true},
    {fn_mod, "mod", true},
    {fn_xor, "xor", true},
    {fn_and, "and", true},
    {fn_or, "or", true},
    {fn_not, "not", true},
    {fn_filename, "filename", true},
    {fn_min, "min", true},
    {fn_max, "max", true},
    // Variables depend on the run, so these three are never folded.
    {fn_get, "get", false},
    {fn_put, "put", false},
    {fn_puts, "puts", false},
    {fn_null, "null", true},
    {fn_replace, "replace", true},
    {fn_ext, "ext", true},
    {fn_strcmp, "strcmp", true},
    {fn_stricmp, "stricmp", true},
    {fn_rot13, "rot13", true},
    {fn_roman, "roman", true},
    {fn_cut, "left", true},
    {fn_right, "right", true},
    {fn_char, "char", true},
    {fn_crlf, "crlf", true},
    {fn_tab, "tab", true},
    {fn_substr, "substr", true},
    {fn_directory, "directory", true},
    {fn_directory_path, "directory_path", true},
    {fn_greater, "greater", true},
    {fn_longer, "longer", true},
    {fn_progress, "progress", true},
    {fn_progress2, "progress2", true},
    {fn_select, "select", true},
    {fn_rgb, "rgb", true},
    {fn_hsl, "hsl", true},
    {fn_blend, "blend", true},
    {fn_transition, "transition", true},
    {fn_insert, "insert", true},
    {fn_muldiv, "muldiv", true},
    {fn_fix_eol, "fix_eol", true},
    {fn_ansi, "ansi", true},
    {fn_ascii, "ascii", true},
    {fn_crc32, "crc32", true},
    {fn_year, "year", true},
    {fn_month, "month", true},
    {fn_day_of_month, "day_of_month", true},
    {fn_date, "date", true},
    {fn_time, "time", true},
    {fn_fmtnum, "fmtnum", true},
    {fn_insert2, "insert2", true},
    {fn_peak_to_db, "peak_to_db", true},
};
constexpr std::size_t function_count = std::size(function_table);
// A row added or removed stops the build until the number here is changed to agree.
static_assert(function_count == 84);

// Lower-cases name one decoded character at a time, so "PAD_Right" becomes "pad_right". The loop
// ends when utf8_next returns 0; whatever is left from pos on is appended unchanged, so capitals
// after bytes that do not decode stay capitals.
std::string fold_name(std::string_view name) {
    zcl::stringLite folded;
    std::size_t pos = 0;
    uint32_t cp;
    while (std::size_t n = utf8_next(name.data() + pos, name.size() - pos, cp)) {
        utf8_put(folded, char_lower(cp));
        pos += n;
    }
    // Bytes that do not decode are kept as they are, so that two different
    // names never fold to the same text.
    return std::string(str_ptr(folded), str_len(folded)).append(name.substr(pos));
}

// The static local is filled once, on the first call, and the language makes that initialisation
// thread-safe. Table names go through the same function as the names being looked up, so both
// sides of the comparison are hashed alike.
const std::array<uint32_t, function_count>& table_hashes() {
    static const std::array<uint32_t, function_count> hashes = [] {
        std::array<uint32_t, function_count> h{};
        for (std::size_t i = 0; i < function_count; ++i)
            h[i] = function_name_hash(function_table[i].name);
        return h;
    }();
    return hashes;
}

} // namespace

// Folding comes before hashing, so "IF" and "if" give one key. A change to the folding or to the
// starting value 0 changes every key.
uint32_t function_name_hash(std::string_view name) {
    const std::string folded = fold_name(name);
    return zcl::crc32_update(0, folded.data(), folded.size());
}

// Table names must be written in lower case: the folded name is compared with them directly, so an
// entry with a capital would match by hash and still be rejected.
const tf_function_entry* find_function(std::string_view name) {
    const auto& hashes = table_hashes();
    const uint32_t hash = function_name_hash(name);
    // Filled at the first hash hit and kept for later ones; a name whose hash is not in the table
    // is not folded a second time.
    std::string folded;
    for (std::size_t i = 0; i < function_count; ++i) {
        if (hashes[i] != hash) continue;
        // A hash hit alone is not a match: a name that merely shares the
        // CRC-32 of a built-in belongs to the hook.
        if (folded.empty()) folded = fold_name(name);
        // When the text differs the scan goes on, because a later entry may have the same hash.
        // Returning at once on a match is what gives the earlier of two equal names priority.
        if (folded == function_table[i].name) return &function_table[i];
    }
    return nullptr;
}

} // namespace titleformat_impl
