/*
 * Pins down the text helpers by feeding them literal byte strings and comparing exact results. The
 * tests go from single characters through counting and UTF-16 conversion to case folding,
 * comparison, wildcards and ordering. Many are tables run through one loop, so a new case is
 * usually one more row. Tests share no state. Non-ASCII text is written as byte escapes, and a
 * literal is split where the next letter would otherwise be read as another hex digit.
 */
#include "foundation/zcl/utf8.h"

#include "foundation/zcl/exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The decoder gets bytes through c_str(), so it sees a terminating NUL but no length. A used of 0
// covers both rejected and empty input, and always goes with a cp of 0.
struct decode_case {
    std::string bytes;
    std::size_t used;
    std::uint32_t cp;
};

// Sorts with compare and checks the result is the expected order.
std::vector<std::string> sorted_by(std::vector<std::string> items, int (*compare)(const char*, const char*)) {
    // The three-way result is reduced to "less than", which is what std::sort needs. With a
    // comparison that ties only identical strings, just one output order is possible.
    std::sort(items.begin(), items.end(), [compare](const std::string& a, const std::string& b) {
        return compare(a.c_str(), b.c_str()) < 0;
    });
    return items;
}

} // namespace

TEST(Utf8Decode, AcceptanceTable) {
    // Worked row: E2 82 AC carries the bits 0x2, 0x02 and 0x2C, and 0x2 << 12 | 0x02 << 6 | 0x2C
    // gives 0x20AC. The five- and six-byte rows fix that the decoder takes values up to 31 bits,
    // not just the Unicode range.
    const decode_case cases[] = {
        {"A", 1, 'A'},
        {"", 0, 0},
        {"\xC3\xA9", 2, 0xE9},
        {"\xE2\x82\xAC", 3, 0x20AC},
        {"\xF0\x9F\x98\x80", 4, 0x1F600},
        // Surrogates and values past U+10FFFF decode as they stand.
        {"\xED\xA0\x80", 3, 0xD800},
        {"\xF4\x90\x80\x80", 4, 0x110000},
        {"\xF8\x88\x80\x80\x80", 5, 0x200000},
        {"\xFC\x84\x80\x80\x80\x80", 6, 0x4000000},
        {"\xFD\xBF\xBF\xBF\xBF\xBF", 6, 0x7FFFFFFF},
        // Stray continuation bytes and impossible leads.
        {"\x80", 0, 0},
        {"\xBF", 0, 0},
        {"\xFE", 0, 0},
        {"\xFF", 0, 0},
        // Truncated sequences: the terminator is no continuation byte.
        {"\xC3", 0, 0},
        {"\xE2\x82", 0, 0},
        {"\xE2"
         "A"
         "\xAC",
         0, 0},
    };
    for (const auto& c : cases) {
        // A value no row expects, so the cp check also proves that a rejected sequence writes 0
        // instead of leaving the variable alone.
        std::uint32_t cp = 0xDEAD;
        EXPECT_EQ(zcl::utf8_decode(c.bytes.c_str(), cp), c.used) << testing::PrintToString(c.bytes);
        EXPECT_EQ(cp, c.cp) << testing::PrintToString(c.bytes);
    }
}

// These sequences have a proper lead and proper continuation bytes, so only the value shows that
// they are too long. E0 9F BF yields 0x1F << 6 | 0x3F = 0x7FF, which still fits two bytes; 0x800
// is the first value that may use three. The largest refused value is listed for the three- to
// six-byte lengths, to catch a limit that is off by one.
TEST(Utf8Decode, RejectsEveryOverlongForm) {
    const char* const overlong[] = {
        "\xC0\x80",                 // NUL in two bytes
        "\xC1\xAF",                 // '/' in two bytes
        "\xE0\x80\x80",             // NUL in three bytes
        "\xE0\x80\xAF",             // '/' in three bytes
        "\xE0\x9F\xBF",             // U+07FF in three bytes
        "\xF0\x80\x80\xAF",         // '/' in four bytes
        "\xF0\x8F\xBF\xBF",         // U+FFFF in four bytes
        "\xF8\x80\x80\x80\xAF",     // '/' in five bytes
        "\xF8\x87\xBF\xBF\xBF",     // U+1FFFFF in five bytes
        "\xFC\x80\x80\x80\x80\xAF", // '/' in six bytes
        "\xFC\x83\xBF\xBF\xBF\xBF", // U+3FFFFFF in six bytes
    };
    for (const char* bytes : overlong) {
        std::uint32_t cp = 0xDEAD;
        EXPECT_EQ(zcl::utf8_decode(bytes, cp), 0u) << testing::PrintToString(std::string(bytes));
        EXPECT_EQ(cp, 0u);
    }
}

TEST(Utf8Decode, RejectsOverlongSlash) {
    std::uint32_t cp;
    EXPECT_EQ(zcl::utf8_decode("\xE0\x80\xAF", cp), 0u);
    // The leading 'a' is valid, so the check has to go on past the first character to find the
    // overlong form.
    EXPECT_FALSE(zcl::utf8_is_valid("a\xE0\x80\xAF", 4));
}

// The last argument is the number of bytes that may be read. Too small a bound is reported like an
// invalid sequence: 0 bytes used and a code point of 0.
TEST(Utf8Decode, BoundedNeverLooksPastMaximum) {
    std::uint32_t cp = 1;
    EXPECT_EQ(zcl::utf8_decode_bounded("\xC3\xA9", cp, 1), 0u);
    EXPECT_EQ(cp, 0u);
    // With a bound of 0 even a plain ASCII letter is refused.
    EXPECT_EQ(zcl::utf8_decode_bounded("A", cp, 0), 0u);
    EXPECT_EQ(zcl::utf8_decode_bounded("\xC3\xA9", cp, 2), 2u);
    EXPECT_EQ(cp, 0xE9u);
    // A bound of 4 refuses a five-byte form even though the bytes are there.
    EXPECT_EQ(zcl::utf8_decode_bounded("\xF8\x88\x80\x80\x80", cp, 4), 0u);
}

TEST(Utf8Encode, LengthsAndLeadBytes) {
    char out[8];
    // Six bytes hold 1 + 5 * 6 = 31 bits, so 0x80000000 is the first value with no encoding and
    // yields length 0.
    EXPECT_EQ(zcl::utf8_put_char(0x80000000u, out), 0u);
    EXPECT_EQ(zcl::utf8_put_char(0x7FFFFFFF, out), 6u);
    // The top bit of the 31 lands in the lead byte: 0xFC | (0x7FFFFFFF >> 30) = 0xFD.
    EXPECT_EQ(static_cast<unsigned char>(out[0]), 0xFDu);
    // A null buffer asks for the length alone.
    EXPECT_EQ(zcl::utf8_put_char(0x7FFFFFFF, nullptr), 6u);

    // The values sit on both sides of each change in length, for example 0x7FF (two bytes) and
    // 0x800 (three). Entry i here belongs to entry i of lengths, so the two arrays must be edited
    // together.
    const std::uint32_t samples[] = {0x1,     0x7F,     0x80,     0x7FF,    0x800,     0xFFFF,
                                     0x10000, 0x10FFFF, 0x1FFFFF, 0x200000, 0x3FFFFFF, 0x4000000};
    const std::size_t lengths[] = {1, 1, 2, 2, 3, 3, 4, 4, 4, 5, 5, 6};
    for (std::size_t i = 0; i < std::size(samples); ++i) {
        // The zero fill supplies the terminator for the decode below, so the test does not depend
        // on utf8_put_char writing one.
        char buf[8] = {};
        const std::size_t n = zcl::utf8_put_char(samples[i], buf);
        EXPECT_EQ(n, lengths[i]) << std::hex << samples[i];
        EXPECT_EQ(zcl::utf8_put_char(samples[i], nullptr), n);
        std::uint32_t back;
        EXPECT_EQ(zcl::utf8_decode(buf, back), n);
        EXPECT_EQ(back, samples[i]);
    }
}

TEST(Utf8Counting, CountsOffsetsAndValidity) {
    const char* text = "a\xC3\xA9\xE2\x82\xAC"; // a, e-acute, euro: 6 bytes, 3 characters
    EXPECT_EQ(zcl::utf8_char_count(text, 6), 3u);
    EXPECT_EQ(zcl::utf8_char_count(text, 5), 2u); // the euro sign would run past
    // Counting ends at the invalid byte; the valid "cd" behind it is not picked up again.
    EXPECT_EQ(zcl::utf8_char_count("ab\xFF"
                                   "cd",
                                   5),
              2u);
    // Character 2, counted from 0, is the euro sign, which starts after 1 + 2 bytes. An index past
    // the last character gives the end of the text, 6.
    EXPECT_EQ(zcl::utf8_offset_of_char(text, 2), 3u);
    EXPECT_EQ(zcl::utf8_offset_of_char(text, 10), 6u);
    EXPECT_TRUE(zcl::utf8_is_valid(text, 6));
    EXPECT_FALSE(zcl::utf8_is_valid(text, 5));
    EXPECT_TRUE(zcl::utf8_is_valid("ab\0\xFF", 4)); // ends at the NUL
    // The two-byte NUL is an invalid sequence and not an end of text, unlike the real NUL above.
    EXPECT_FALSE(zcl::utf8_is_valid("\xC0\x80", 2));
}

TEST(Utf16, SupplementaryPlanesBecomeSurrogatePairs) {
    struct row {
        const char* utf8;
        std::vector<char16_t> units;
    };
    // Worked row: 0x10FFFF - 0x10000 = 0xFFFFF, whose upper and lower ten bits are both 0x3FF,
    // giving 0xD800 + 0x3FF = 0xDBFF and 0xDC00 + 0x3FF = 0xDFFF. 0x110000 is past what a pair can
    // hold and becomes '?', while an encoded surrogate passes through as one unit.
    const row rows[] = {
        {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}}, // U+10FFFF
        {"\xF3\xBF\xBF\xBF", {0xDBBF, 0xDFFF}}, // U+FFFFF
        {"\xF4\x90\x80\x80", {u'?'}},           // 0x110000
        {"\xED\xA0\x80", {0xD800}},
        {"a\xC3\xA9", {u'a', 0xE9}},
        {"ab\xFF"
         "cd",
         {u'a', u'b'}}, // stops at the invalid byte
    };
    for (const row& r : rows) {
        std::vector<char16_t> expected = r.units;
        // The length and the array include the terminating zero, but the string's size does not,
        // so it is compared with the bare units.
        expected.push_back(0);
        EXPECT_EQ(zcl::utf16_length_of_utf8(r.utf8), expected.size()) << r.utf8;
        EXPECT_EQ(zcl::wide_array_from_utf8(r.utf8), expected) << r.utf8;
        const std::u16string w = zcl::wstring_from_utf8(r.utf8, std::strlen(r.utf8));
        EXPECT_EQ(std::vector<char16_t>(w.begin(), w.end()), r.units);
    }
}

TEST(Utf16, BoundedConversionCutsPairAndTerminatesInsideCapacity) {
    char16_t out[4] = {1, 1, 1, 1};
    const char* text = "a\xF0\x9F\x98\x80"; // a, U+1F600
    // The capacity counts the terminator and the result does not. Two units hold 'a' and the zero,
    // so nothing of the pair is written.
    EXPECT_EQ(zcl::utf16_from_utf8_bounded(out, 2, text, 5), 1u);
    EXPECT_EQ(out[0], u'a');
    EXPECT_EQ(out[1], 0);

    char16_t none[1] = {7};
    // With capacity 0 there is no room even for the terminator, so the buffer must stay untouched.
    EXPECT_EQ(zcl::utf16_from_utf8_bounded(none, 0, text, 5), 0u);
    EXPECT_EQ(none[0], 7);

    char16_t big[8];
    EXPECT_EQ(zcl::utf16_from_utf8_bounded(big, 8, text, 5), 3u);
    // 0x1F600 - 0x10000 = 0xF600; its upper ten bits are 0x3D and its lower ten 0x200, hence
    // 0xD83D and 0xDE00.
    EXPECT_EQ(big[1], 0xD83D);
    EXPECT_EQ(big[2], 0xDE00);
    EXPECT_EQ(big[3], 0);
}

TEST(Utf16, ToUtf8CombinesPairsAndKeepsLoneSurrogates) {
    const char16_t pair[] = {u'x', 0xD83D, 0xDE00, 0};
    // One byte for 'x', four for the combined pair and one for the terminator: this length
    // includes the zero.
    EXPECT_EQ(zcl::utf8_length_from_utf16(pair, 3), 6u);
    EXPECT_STREQ(zcl::stringLite_from_utf16(pair, 3).c_str(), "x\xF0\x9F\x98\x80");

    const char16_t lone_high[] = {u'a', 0xD800};
    EXPECT_STREQ(zcl::stringLite_from_utf16(lone_high, 2).c_str(), "a\xED\xA0\x80");
    // A pair cut by the unit count is two lone surrogates.
    EXPECT_STREQ(zcl::stringLite_from_utf16(pair, 2).c_str(), "x\xED\xA0\xBD");

    // A zero unit ends the text even when the count goes further.
    const char16_t stops[] = {u'a', 0, u'b'};
    EXPECT_STREQ(zcl::stringLite_from_utf16(stops, 3).c_str(), "a");
}

TEST(Utf16, ToUtf8TruncatesToCapacity) {
    const char16_t text[] = {u'a', 0x20AC, 0};
    char out[8];
    std::memset(out, 'Q', sizeof out);
    // Capacity 3 leaves two bytes besides the terminator: 'a' and the first of the euro sign's
    // three. A truncated result can therefore end in an incomplete sequence and must not be taken
    // as valid UTF-8.
    EXPECT_EQ(zcl::utf8_from_utf16(out, 3, text, 2), 2u);
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ(static_cast<unsigned char>(out[1]), 0xE2u); // partial bytes that fit
    EXPECT_EQ(out[2], 0);
    char tiny[1] = {'Q'};
    EXPECT_EQ(zcl::utf8_from_utf16(tiny, 0, text, 2), 0u);
    EXPECT_EQ(tiny[0], 'Q');
}

TEST(Utf16, CopiesAndArraysAreZeroTerminated) {
    auto copy = zcl::wide_copy_from_utf8("h\xC3\xA9");
    EXPECT_EQ(copy[0], u'h');
    EXPECT_EQ(copy[1], 0xE9);
    EXPECT_EQ(copy[2], 0);

    // The old content is there to show that the call replaces it: ten nines become two text units
    // and two zeros, a size of 4. Callers that take the size as the text length must allow for
    // both zeros.
    std::vector<char16_t> array{9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    zcl::array_append_cstr(array, "h\xC3\xA9");
    ASSERT_EQ(array.size(), 4u);
    EXPECT_EQ(array[0], u'h');
    EXPECT_EQ(array[1], 0xE9);
    EXPECT_EQ(array[2], 0);
    EXPECT_EQ(array[3], 0);
}

TEST(Utf8FromAnsi, ConvertsWindows1252) {
    // The count 7 ends the input after '5', so " rest" is left out. Byte 0xE9 grows to two bytes
    // and 0x80, the euro sign in Windows-1252, to three: 10 bytes of text, and the block size adds
    // the terminator.
    const zcl::mem_block block = zcl::utf8_from_ansi("caf\xE9 \x80"
                                                     "5 rest",
                                                     7);
    ASSERT_EQ(block.size, std::strlen("caf\xC3\xA9 \xE2\x82\xAC"
                                      "5") +
                              1);
    EXPECT_STREQ(block.as<char>(), "caf\xC3\xA9 \xE2\x82\xAC"
                                   "5");
    // A count larger than the text is harmless, as the conversion ends at the NUL. The result is
    // still a block of one zero byte, not an empty block.
    const zcl::mem_block empty = zcl::utf8_from_ansi("", 10);
    ASSERT_EQ(empty.size, 1u);
    EXPECT_EQ(empty.as<char>()[0], 0);
}

TEST(CaseFolding, CharLowerAndUpper) {
    struct row {
        std::uint32_t in, lower, upper;
    };
    // Each row gives both directions, so a character already in the wanted case, or without case,
    // must come back unchanged.
    const row rows[] = {
        {'A', 'a', 'A'},
        {'z', 'z', 'Z'},
        {'@', '@', '@'},
        {0xC9, 0xE9, 0xC9},
        {0xE9, 0xE9, 0xC9},
        {0x3A3, 0x3C3, 0x3A3},
        {0x10400, 0x10400, 0x10400}, // beyond the BMP: unchanged
        {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const row& r : rows) {
        EXPECT_EQ(zcl::char_lower(r.in), r.lower) << std::hex << r.in;
        EXPECT_EQ(zcl::char_upper(r.in), r.upper) << std::hex << r.in;
    }
}

TEST(CaseFolding, StringsStopAtFirstInvalidSequence) {
    EXPECT_STREQ(zcl::string_lower("\xC3\x89"
                                   "COLE")
                     .c_str(),
                 "\xC3\xA9"
                 "cole");
    // Sharp s stays as it is: mapping goes one character to one character, so it cannot turn into
    // "SS".
    EXPECT_STREQ(zcl::string_upper("stra\xC3\x9F"
                                   "e")
                     .c_str(),
                 "STRA\xC3\x9F"
                 "E");
    // The result is cut at the invalid byte; the rest is dropped, not copied unchanged.
    EXPECT_STREQ(zcl::string_lower("AB\xFF"
                                   "CD")
                     .c_str(),
                 "ab");
    zcl::stringLite s("x:");
    // Text already in the string is kept, and the count limits how much of the source is appended.
    zcl::string_base_add_lower(s, "ABCDEF", 3);
    EXPECT_STREQ(s.c_str(), "x:abc");
}

TEST(CaseInsensitive, EqualityForms) {
    // Despite its name this form also folds accented letters, whereas stricmp_ascii_equal below
    // folds ASCII only and finds the same letters different.
    EXPECT_TRUE(zcl::stricmp_ascii("\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89"));
    EXPECT_FALSE(zcl::stricmp_ascii("abc", "abcd"));
    EXPECT_TRUE(zcl::stricmp_ascii("", ""));
    EXPECT_TRUE(zcl::stricmp_ascii_equal("MiXeD", "mixed"));
    EXPECT_FALSE(zcl::stricmp_ascii_equal("\xC3\x89", "\xC3\xA9"));
    // A NUL inside the counted range ends the string, so counts of 3 and 5 can still compare
    // equal.
    EXPECT_TRUE(zcl::equals_nocase_ascii_counted("ABC", 3, "abc\0\0", 5));
    EXPECT_FALSE(zcl::equals_nocase_ascii_counted("ABC", 3, "abcd", 4));
}

TEST(CaseInsensitive, OrderingForms) {
    EXPECT_EQ(zcl::strcmp_nocase_ascii("ABC", "abc"), 0);
    EXPECT_EQ(zcl::strcmp_nocase_ascii("abc", "ABD"), -1);
    // Bytes compare as signed char: 0xC3 is -61 and so sorts before every ASCII letter.
    EXPECT_EQ(zcl::strcmp_nocase_ascii("\xC3", "A"), -1); // high bytes are negative
    EXPECT_EQ(zcl::strcmp_nocase_ascii("ab", "a"), 1);

    EXPECT_EQ(zcl::stricmp_utf8("\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"), 0);
    EXPECT_EQ(zcl::stricmp_utf8("abc", "ABCD"), -1);
    EXPECT_EQ(zcl::stricmp_utf8("b", "A"), 1);
    // Order goes by code point, 0x7A before 0xE9. compare_natural differs: it puts an accented e
    // before f.
    EXPECT_EQ(zcl::stricmp_utf8("z", "\xC3\xA9"), -1);
}

TEST(CaseInsensitive, PrefixAndRtfExtension) {
    const char* text = "\xC3\x89t\xC3\xA9 song";
    // On a match the result points into text just behind the prefix, so it lives only as long as
    // text does. An empty prefix matches and gives the start of the text.
    const char* rest = zcl::utf8_prefix_nocase(text, "\xC3\xA9T\xC3\x89");
    ASSERT_NE(rest, nullptr);
    EXPECT_STREQ(rest, " song");
    EXPECT_EQ(zcl::utf8_prefix_nocase("ab", "abc"), nullptr);
    EXPECT_STREQ(zcl::utf8_prefix_nocase("abc", ""), "abc");

    EXPECT_TRUE(zcl::contains_rtf_extension("notes.RTF"));
    // The extension is found anywhere in the name, not just at its end.
    EXPECT_TRUE(zcl::contains_rtf_extension("a.rtf.bak"));
    EXPECT_FALSE(zcl::contains_rtf_extension("a.rt"));
}

TEST(Wildcards, MatchTable) {
    struct row {
        const char* name;
        const char* pattern;
        bool list_mode;
        bool match;
    };
    // In list mode the pattern is split at semicolons, spaces around an item are ignored and empty
    // items match nothing. Otherwise the whole string is one pattern, which is why "*.mp3;*.flac"
    // fails for Song.MP3. An empty pattern matches an empty name, but an empty list does not match
    // "anything".
    const row rows[] = {
        {"Song.MP3", "*.mp3", false, true},
        {"Song.MP3", "*.mp3;*.flac", false, false},
        {"Song.MP3", "*.mp3;*.flac", true, true},
        {"song.flac", "*.mp3; *.flac", true, true},
        {"song.flac", "*.mp3;;  ;*.flac", true, true},
        {"song.ogg", "*.mp3;*.flac", true, false},
        {"anything", "", true, false},
        {"", "", false, true},
        {"abc", "a?c", false, true},
        {"ac", "a?c", false, false},
        {"\xC3\x89t\xC3\xA9.wav", "\xC3\xA9?\xC3\x89.*", false, true}, // '?' is one character, not one byte
        {"abc", "a**c", false, true},
        {"abc", "*", false, true},
        {"", "*", false, true},
        {"abcd", "abc", false, false},
        {"cover.jpg", "cover.*;folder.*", true, true},
    };
    for (const row& r : rows) {
        EXPECT_EQ(zcl::wildcard_match_any(r.name, r.pattern, r.list_mode), r.match)
            << r.name << " ~ " << r.pattern << " list=" << r.list_mode;
    }
}

TEST(Wildcards, FileNamePartAndWildcardTest) {
    EXPECT_TRUE(zcl::wildcard_match_filename("file:///music/a/Song.MP3", "*.mp3", false));
    // Only the part behind the last separator is matched, so a directory called music.mp3 does not
    // count. In the unpack path, '|' is a separator too.
    EXPECT_FALSE(zcl::wildcard_match_filename("/music.mp3/song.flac", "*.mp3", false));
    EXPECT_TRUE(zcl::wildcard_match_filename("unpack://x.zip|inner.flac", "inner.*", false));
    EXPECT_TRUE(zcl::has_wildcards("a*b"));
    EXPECT_TRUE(zcl::has_wildcards("a?"));
    EXPECT_FALSE(zcl::has_wildcards("plain"));
}

TEST(NaturalOrder, NumbersAndAccents) {
    struct row {
        const char* a;
        const char* b;
        bool ignore_case;
        int expected;
    };
    // Digit runs compare by value, so 2 comes before 10. When the values are equal, as in a007 and
    // a7, the one with leading zeros comes first.
    const row rows[] = {
        {"track2", "track10", true, -1}, {"track10", "track2", true, 1},
        {"a007", "a7", true, -1},        {"a7", "a007", true, 1},
        {"a7b", "a7b", true, 0},         {"\xC3\x89", "e", true, 1}, // after e...
        {"\xC3\x89", "f", true, -1},                                 // ...but before f
        {"ABC", "abc", true, 0},         {"ABC", "abc", false, -1},
        {"abc", "abcd", true, -1},       {"", "", true, 0},
        {"x9", "x10y", true, -1},        {"ab\xFF", "ab", true, 0}, // an invalid sequence acts as the end
    };
    for (const row& r : rows) {
        EXPECT_EQ(zcl::compare_natural(r.a, r.b, r.ignore_case), r.expected) << r.a << " vs " << r.b;
    }
}

TEST(NaturalOrder, FullComparisonIsTotal) {
    EXPECT_EQ(zcl::compare_natural_full("abc", "abc"), 0);
    EXPECT_NE(zcl::compare_natural_full("abc", "ABC"), 0);
    EXPECT_EQ(zcl::compare_natural_full("abc", "ABC"), -zcl::compare_natural_full("ABC", "abc"));
    // compare_natural takes an invalid byte as the end of the text; here such tails still make two
    // strings differ.
    EXPECT_NE(zcl::compare_natural_full("ab\xFF", "ab\xFE"), 0);
    const std::vector<std::string> expected = {"disc1", "Disc2", "disc2", "disc10"};
    EXPECT_EQ(sorted_by({"disc10", "disc2", "Disc2", "disc1"}, zcl::compare_natural_full), expected);
}

TEST(LogicalOrder, DigitsAsNumbersCaseIgnored) {
    EXPECT_LT(zcl::compare_logical_utf8("file2", "file10"), 0);
    EXPECT_EQ(zcl::compare_logical_utf8("ABC", "abc"), 0);
    EXPECT_LT(zcl::compare_logical_utf8("apple", "Banana"), 0);

    const std::vector<char16_t> upper = zcl::wide_array_from_utf8("ABC");
    const std::vector<char16_t> lower = zcl::wide_array_from_utf8("abc");
    // Unlike the UTF-8 form, this one tells upper from lower case. Which comes first is left open;
    // the test only demands that swapping the arguments flips the sign.
    const int r = zcl::compare_logical_wide(upper.data(), lower.data());
    EXPECT_NE(r, 0);
    EXPECT_EQ(zcl::compare_logical_wide(lower.data(), upper.data()), -r);
    EXPECT_EQ(zcl::compare_logical_wide(lower.data(), lower.data()), 0);
}

TEST(Normalization, ComposesToFormC) {
    // CC 81 is U+0301, the combining acute accent; with the e before it, it becomes the single
    // character U+00E9.
    EXPECT_STREQ(zcl::normalize_nfc("e\xCC\x81").c_str(), "\xC3\xA9");
    EXPECT_STREQ(zcl::normalize_nfc("plain").c_str(), "plain");
    EXPECT_STREQ(zcl::normalize_nfc("").c_str(), "");
    // A null pointer is accepted and gives the same result as an empty string.
    EXPECT_STREQ(zcl::normalize_nfc(nullptr).c_str(), "");
}
