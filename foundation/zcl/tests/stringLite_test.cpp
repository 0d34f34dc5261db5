#include "foundation/zcl/stringLite.h"

#include "foundation/zcl/exceptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using zcl::stringLite;

namespace {

stringLite filled(std::size_t n, char c = 'x') {
    return stringLite(std::string(n, c));
}

} // namespace

// ---- Buffer rules ----

TEST(StringLiteBuffer, GrowsByHalfAgainFromOneByteAppends) {
    stringLite s;
    EXPECT_EQ(s.capacity(), 0u);
    struct step {
        std::size_t length;
        std::size_t capacity;
    };
    const step expected[] = {{1, 128},   {127, 128}, {128, 192}, {191, 192},
                             {192, 288}, {287, 288}, {288, 432}};
    std::size_t next = 0;
    for (std::size_t len = 1; len <= 288; ++len) {
        s.append("a", 1);
        if (next < std::size(expected) && expected[next].length == len) {
            EXPECT_EQ(s.capacity(), expected[next].capacity) << "at length " << len;
            ++next;
        }
    }
    EXPECT_EQ(next, std::size(expected));
    EXPECT_EQ(s.length(), 288u);
    EXPECT_EQ(std::string(s.c_str()), std::string(288, 'a'));
}

TEST(StringLiteBuffer, ExactBufferHoldsJustTheTextUntilItChanges) {
    stringLite none = stringLite::exact("");
    EXPECT_EQ(none.capacity(), 0u);
    EXPECT_STREQ(none.c_str(), "");

    stringLite s = stringLite::exact(std::string_view("file:///a\0b", 11));
    EXPECT_EQ(s.capacity(), 12u);
    EXPECT_EQ(s.length(), 11u);
    EXPECT_EQ(std::string(s.c_str(), 12), std::string("file:///a\0b\0", 12));
    // A copy follows the usual rule; the exact one grows by it when appended to.
    EXPECT_EQ(stringLite(s).capacity(), 128u);
    s.append("cd", 2);
    EXPECT_EQ(s.capacity(), 128u);
    EXPECT_EQ(std::string(s.c_str(), s.length()), std::string("file:///a\0bcd", 13));
    s.set("x", 1);
    EXPECT_STREQ(s.c_str(), "x");
}

TEST(StringLiteBuffer, ShortTextShrinksLargeBufferUnlessLocked) {
    stringLite s = filled(665); // need 666 gives 999
    ASSERT_EQ(s.capacity(), 999u);
    s.set("0123456789", 10);
    EXPECT_EQ(s.capacity(), 128u);
    EXPECT_STREQ(s.c_str(), "0123456789");

    stringLite locked = filled(665);
    locked.lock_buffer(0);
    locked.set("0123456789", 10);
    EXPECT_EQ(locked.capacity(), 999u);
    EXPECT_STREQ(locked.c_str(), "0123456789");
}

TEST(StringLiteBuffer, ClearingKeepsSmallBufferAndFreesLargerOne) {
    stringLite small = filled(10);
    ASSERT_EQ(small.capacity(), 128u);
    small.set("", 0);
    EXPECT_EQ(small.capacity(), 128u);
    EXPECT_STREQ(small.c_str(), "");

    stringLite large = filled(150);
    ASSERT_GT(large.capacity(), 128u);
    large.set("", 0);
    EXPECT_EQ(large.capacity(), 0u);
    EXPECT_EQ(large.length(), 0u);

    stringLite locked = filled(150);
    locked.lock_buffer(0);
    const std::size_t cap = locked.capacity();
    locked.release();
    EXPECT_EQ(locked.capacity(), cap);
}

TEST(StringLiteBuffer, ShortenToZeroDropsToMinimumBuffer) {
    stringLite s = filled(700);
    s.shorten(0);
    EXPECT_EQ(s.capacity(), 128u);
    EXPECT_STREQ(s.c_str(), "");
    s.shorten(5); // longer than the text: nothing happens
    EXPECT_EQ(s.length(), 0u);
}

TEST(StringLiteBuffer, ShortenKeepsOrShrinksTheBufferBySizeRule) {
    struct cut {
        std::size_t length;
        bool locked;
        std::size_t to;
        std::size_t capacity_after;
    };
    const cut cases[] = {
        {10, false, 3, 128},     // the smallest buffer always stays
        {120, false, 1, 128},    // the smallest buffer, cut to almost nothing
        {150, false, 120, 225},  // more than half the buffer still needed
        {150, false, 100, 128},  // half or less: down to the need, at least 128
        {700, false, 600, 1050}, // more than half, in a large buffer
        {700, false, 400, 401},  // half or less of a large one: exactly the need
        {700, true, 10, 1050},   // a locked buffer never shrinks
        {700, true, 0, 1050},    // not even when emptied
    };
    for (const cut& c : cases) {
        stringLite s = filled(c.length, 'a');
        if (c.locked) s.lock_buffer(0);
        const std::size_t before = s.capacity();
        // Through the base interface as well as directly: both must agree.
        static_cast<zcl::string_base&>(s).shorten(c.to);
        EXPECT_EQ(s.capacity(), c.capacity_after) << c.length << " cut to " << c.to << " from " << before;
        EXPECT_EQ(s.length(), c.to);
        EXPECT_EQ(std::string(s.c_str()), std::string(c.to, 'a'));
        s.append("bc", 2);
        s.shorten(c.to + 1);
        EXPECT_EQ(std::string(s.c_str()), std::string(c.to, 'a') + "b");
    }
}

TEST(StringLiteBuffer, LockBufferGrowsButNeverShrinks) {
    stringLite s("abc");
    s.lock_buffer(1000);
    EXPECT_EQ(s.capacity(), 1500u);
    EXPECT_TRUE(s.is_buffer_locked());
    s.lock_buffer(10);
    EXPECT_EQ(s.capacity(), 1500u);
    EXPECT_STREQ(s.c_str(), "abc");
}

TEST(StringLite, AppendBoundedStopsAtNulOrMax) {
    stringLite s;
    s.append_bounded("abc\0def", 7);
    EXPECT_STREQ(s.c_str(), "abc");
    s.append_bounded("defgh", 2);
    EXPECT_STREQ(s.c_str(), "abcde");
    EXPECT_EQ(s.length(), 5u);
}

TEST(StringLite, SetAppendAndPrependAcceptOwnText) {
    stringLite s("abcdef");
    s.append(s.c_str(), s.length());
    EXPECT_STREQ(s.c_str(), "abcdefabcdef");
    s.prepend(s.c_str() + 10, 2);
    EXPECT_STREQ(s.c_str(), "efabcdefabcdef");
    s.set(s.c_str() + 2, 3);
    EXPECT_STREQ(s.c_str(), "abc");

    stringLite big = filled(600);
    big.set(big.c_str() + 590, 10); // the shrink must not lose the source
    EXPECT_EQ(big.view(), std::string(10, 'x'));
}

TEST(StringLite, PrependInsertsInFront) {
    stringLite s;
    s.prepend("world", 5);
    EXPECT_STREQ(s.c_str(), "world");
    s.prepend("hello ", 6);
    EXPECT_STREQ(s.c_str(), "hello world");
    EXPECT_EQ(s.length(), 11u);
}

TEST(StringLite, WriteBufferThenCommitTakesTextUpToNul) {
    stringLite s = filled(900);
    char* p = s.write_buffer(20);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(s.capacity(), 128u);
    // Before the commit the string reads as empty, never as the freed old text.
    EXPECT_STREQ(s.c_str(), "");
    for (std::size_t i = 0; i < s.capacity(); ++i)
        ASSERT_EQ(p[i], 0) << i;
    std::memcpy(p, "hi", 2);
    EXPECT_EQ(s.commit_buffer(), 2u);
    EXPECT_STREQ(s.c_str(), "hi");

    // A writer that fills every byte still leaves a terminated text.
    p = s.write_buffer(10);
    std::memset(p, 'z', s.capacity());
    EXPECT_EQ(s.commit_buffer(), s.capacity() - 1);
}

TEST(StringLite, MoveLeavesSourceEmptyWithoutBuffer) {
    stringLite a("some text");
    a.lock_buffer(300);
    stringLite b(std::move(a));
    EXPECT_STREQ(b.c_str(), "some text");
    EXPECT_TRUE(b.is_buffer_locked());
    EXPECT_EQ(a.length(), 0u);
    EXPECT_EQ(a.capacity(), 0u);
    EXPECT_STREQ(a.c_str(), "");

    stringLite c("other");
    c.move_from(b);
    EXPECT_STREQ(c.c_str(), "some text");
    EXPECT_EQ(b.capacity(), 0u);
}

TEST(StringLite, SubStringPastEndThrowsOverflow) {
    const stringLite s("abcdef");
    EXPECT_STREQ(s.sub_string(2).c_str(), "cdef");
    EXPECT_STREQ(s.sub_string(6).c_str(), "");
    EXPECT_THROW(s.sub_string(7), zcl::exception_overflow);
}

TEST(StringLite, ReplacesControlCharacters) {
    stringLite s("a\tb\r\nc\x1f");
    EXPECT_EQ(s.replace_control_chars(), 4u);
    EXPECT_STREQ(s.c_str(), "a_b__c_");
}

TEST(StringLite, ComparesByBytes) {
    EXPECT_TRUE(stringLite("abc") != stringLite("abd"));
    EXPECT_TRUE(stringLite("abc") != stringLite("ab"));
    EXPECT_FALSE(stringLite("abc") != stringLite("abc"));
    EXPECT_TRUE(stringLite(std::string_view("a\0b", 3)) != stringLite(std::string_view("a\0c", 3)));
}

TEST(StringLite, AppendsNumbersThroughBaseInterface) {
    stringLite s("n=");
    zcl::string_base& base = s;
    base << -42 << "," << std::uint64_t{18446744073709551615u};
    EXPECT_STREQ(s.c_str(), "n=-42,18446744073709551615");
}

// ---- stringInline ----

TEST(StringInline, HoldsSixtyThreeBytesThenThrowsOverflow) {
    zcl::stringInline s;
    s.append_bounded(std::string(63, 'a').c_str());
    EXPECT_EQ(s.length(), 63u);
    EXPECT_THROW(s.append_bounded("b"), zcl::exception_overflow);
    EXPECT_EQ(s.length(), 63u);
    s.shorten(1000);
    EXPECT_EQ(s.length(), 63u);
    s.shorten(3);
    EXPECT_STREQ(s.c_str(), "aaa");
}

TEST(StringInline, WriteBufferRefusesMoreThanSixtyTwo) {
    zcl::stringInline s("old");
    EXPECT_EQ(s.write_buffer(63), nullptr);
    char* p = s.write_buffer(62);
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "new", 3);
    EXPECT_EQ(s.commit_buffer(), 3u);
    EXPECT_STREQ(s.c_str(), "new");
}

// ---- Free helpers ----

TEST(StringBaseHelpers, AddCharOnlyWhenNotAlreadyLast) {
    stringLite s("dir");
    zcl::string_base_add_backslash(s);
    zcl::string_base_add_backslash(s);
    EXPECT_STREQ(s.c_str(), "dir\\");
    zcl::string_base_add_char(s, '/');
    EXPECT_TRUE(zcl::string_base_ends_with_char(s, '/'));
    stringLite empty;
    EXPECT_FALSE(zcl::string_base_ends_with_char(empty, 0));
}

TEST(StringBaseHelpers, AddsCodepointAsUtf8) {
    stringLite s;
    zcl::string_base_add_codepoint(s, 0xE9);
    zcl::string_base_add_codepoint(s, 0x1F600);
    zcl::string_base_add_codepoint(s, 0x80000000u); // not encodable: nothing
    EXPECT_STREQ(s.c_str(), "\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(StringBaseHelpers, FindsAndTestsPrefixes) {
    const stringLite s("a/b\\c|d");
    EXPECT_EQ(zcl::string_base_find_char(s, '/'), 1u);
    EXPECT_EQ(zcl::string_base_find_char(s, 'z'), zcl::npos);
    EXPECT_EQ(zcl::string_base_find_first_of(s, "\\/|"), 1u);
    EXPECT_EQ(zcl::string_base_find_last_of(s, "\\/|"), 5u);
    EXPECT_EQ(zcl::string_base_find_last_of(s, "xyz"), zcl::npos);
    EXPECT_TRUE(zcl::string_base_begins_with(s, "a/b"));
    EXPECT_FALSE(zcl::string_base_begins_with(s, "a/b\\c|dd"));
}

TEST(StringBaseHelpers, StripsTrailingRunOfCodepoint) {
    struct row {
        const char* in;
        std::uint32_t cp;
        const char* out;
    };
    const row rows[] = {
        {"abc   ", ' ', "abc"},           {"   ", ' ', ""},      {"abc", ' ', "abc"},
        {"x\xC3\xA9\xC3\xA9", 0xE9, "x"}, {"a b ", 'b', "a b "},
    };
    for (const row& r : rows) {
        stringLite s(r.in);
        zcl::string_base_strip_trailing(s, r.cp);
        EXPECT_STREQ(s.c_str(), r.out) << r.in;
    }
}

TEST(StringBaseHelpers, CutsFirstLine) {
    stringLite s("first\r\nsecond");
    EXPECT_TRUE(zcl::string_base_cut_first_line(s));
    EXPECT_STREQ(s.c_str(), "first (...)");
    stringLite one("only");
    EXPECT_FALSE(zcl::string_base_cut_first_line(one));
    EXPECT_STREQ(one.c_str(), "only");
}

TEST(StringBaseHelpers, TruncatesAfterFiveHundredCharacters) {
    // Two-byte characters, so a byte count would cut in the wrong place.
    std::string long_text;
    for (int i = 0; i < 600; ++i)
        long_text += "\xC3\xA9";
    stringLite s(long_text);
    EXPECT_TRUE(zcl::truncate_first_line(s));
    std::string expected;
    for (int i = 0; i < 500; ++i)
        expected += "\xC3\xA9";
    EXPECT_EQ(std::string(s.c_str()), expected + " (...)");

    stringLite exact(std::string(500, 'a'));
    EXPECT_FALSE(zcl::truncate_first_line(exact));
    EXPECT_EQ(exact.length(), 500u);

    stringLite lines("ab\ncd");
    EXPECT_TRUE(zcl::truncate_first_line(lines));
    EXPECT_STREQ(lines.c_str(), "ab (...)");
}

TEST(StringReplace, ReplacesNonOverlappingLeftToRight) {
    struct row {
        const char* text;
        const char* pattern;
        const char* replacement;
        std::size_t count;
        const char* out;
    };
    const row rows[] = {
        {"aaaa", "aa", "b", 2, "bb"},       {"aaa", "aa", "b", 1, "ba"},
        {"a.b.c", ".", "::", 2, "a::b::c"}, {"abc", "x", "y", 0, "untouched"},
        {"abc", "", "y", 0, "untouched"},   {"abab", "ab", "abab", 2, "abababab"},
    };
    for (const row& r : rows) {
        stringLite out("untouched");
        EXPECT_EQ(zcl::string_replace(out, r.text, r.pattern, r.replacement), r.count) << r.text;
        EXPECT_STREQ(out.c_str(), r.out) << r.text;
    }
}

TEST(StringReplace, InPlaceAndValueForms) {
    stringLite s("x-y-z");
    EXPECT_EQ(zcl::string_replace(s, "-", "--"), 2u);
    EXPECT_STREQ(s.c_str(), "x--y--z");
    EXPECT_EQ(zcl::string_replace(s, "q", "r"), 0u);
    EXPECT_STREQ(s.c_str(), "x--y--z");
    EXPECT_STREQ(zcl::string_replace("abc", "b", "").c_str(), "ac");
    EXPECT_STREQ(zcl::string_replace("abc", "q", "").c_str(), "abc");
}

TEST(StringHelpers, TrimsOnlySpaces) {
    EXPECT_STREQ(zcl::string_trim_spaces("  a b  ").c_str(), "a b");
    EXPECT_STREQ(zcl::string_trim_spaces("\ta ").c_str(), "\ta");
    EXPECT_STREQ(zcl::string_trim_spaces("   ").c_str(), "");
}

TEST(StringHelpers, ConvertsLineBreaksToCrlf) {
    EXPECT_STREQ(zcl::string_to_crlf("a\nb\r\nc\r\r\nd").c_str(), "a\r\nb\r\nc\r\r\nd");
    stringLite out;
    zcl::string_to_crlf(out, "a\nb\r\nc\r\r\nd\re");
    EXPECT_STREQ(out.c_str(), "a\r\nb\r\nc\r\nd\re");
}

TEST(StringHelpers, SplitsKeepingEmptyPieces) {
    const auto parts = zcl::split_semicolons("a;;b;");
    ASSERT_EQ(parts.size(), 4u);
    auto it = parts.begin();
    EXPECT_STREQ((it++)->c_str(), "a");
    EXPECT_STREQ((it++)->c_str(), "");
    EXPECT_STREQ((it++)->c_str(), "b");
    EXPECT_STREQ((it++)->c_str(), "");

    const auto lines = zcl::split_lines("one\r\ntwo\r\r\n\nthree\r");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_STREQ(lines[0].c_str(), "one");
    EXPECT_STREQ(lines[1].c_str(), "two");
    EXPECT_STREQ(lines[2].c_str(), "");
    EXPECT_STREQ(lines[3].c_str(), "three\r");
}

TEST(StringHelpers, CountedComparisonUsesSignedBytes) {
    EXPECT_EQ(zcl::string_compare_counted("\xC3", 1, "A", 1), -1);
    EXPECT_EQ(zcl::string_compare_counted("ab", 2, "abc", 3), -1);
    EXPECT_EQ(zcl::string_compare_counted("abc", 2, "abd", 2), 0);
    EXPECT_EQ(zcl::string_compare_counted("ab\0x", 4, "ab", 9), 0);
    EXPECT_EQ(zcl::string_compare_counted("b", 1, "a", 1), 1);
}

TEST(StringHelpers, SearchesAndPrefixes) {
    EXPECT_EQ(zcl::strcmp_prefix("abcdef", "abc"), 0);
    EXPECT_LT(zcl::strcmp_prefix("ab", "abc"), 0);
    EXPECT_GT(zcl::strcmp_prefix("abd", "abc"), 0);
    EXPECT_EQ(zcl::strstr_pos("hello world", "o w"), 4u);
    EXPECT_EQ(zcl::strstr_pos("hello", "z"), zcl::npos);
    EXPECT_EQ(zcl::strstr_counted("abcabc", 6, "abc", 3, 1), 3u);
    EXPECT_EQ(zcl::strstr_counted("abcabc", 5, "abc", 3, 1), zcl::npos);
    EXPECT_EQ(zcl::strstr_counted("abc", 3, "abc", 3, 4), zcl::npos);
    EXPECT_EQ(zcl::find_last_char("a/b/c", '/'), 3u);
    EXPECT_EQ(zcl::find_last_char("abc", '/'), zcl::npos);
    EXPECT_TRUE(zcl::string_ends_with("song.mp3", ".mp3"));
    EXPECT_FALSE(zcl::string_ends_with("mp3", "song.mp3"));
}

TEST(StringHelpers, StrdupBoundedCopiesAtMostMax) {
    char* copy = zcl::strdup_bounded("abcdef", 3);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "abc");
    std::free(copy);
}

// ---- Number text ----

TEST(NumberText, FormatsIntegers) {
    EXPECT_STREQ(zcl::int_to_text(-5, 3).c_str(), "-05");
    EXPECT_STREQ(zcl::int_to_text(-5, 1).c_str(), "-5");
    EXPECT_STREQ(zcl::int_to_text(-5, 0).c_str(), "-5");
    EXPECT_STREQ(zcl::int_to_text(42, 4).c_str(), "0042");
    EXPECT_STREQ(zcl::int_to_text(INT64_MIN).c_str(), "-9223372036854775808");
    EXPECT_STREQ(zcl::uint_to_text(7, 0).c_str(), "7");
    EXPECT_STREQ(zcl::uint_to_text(0).c_str(), "0");
    EXPECT_STREQ(zcl::uint_to_text(UINT64_MAX).c_str(), "18446744073709551615");
    EXPECT_EQ(zcl::uint_to_text(1, 500).length(), 63u);
    EXPECT_EQ(zcl::int_to_text(-1, 500).length(), 63u);
}

TEST(NumberText, FormatsHexadecimal) {
    EXPECT_STREQ(zcl::hex_to_text(255, 4).c_str(), "00FF");
    EXPECT_STREQ(zcl::hex_to_text_lower(255, 0).c_str(), "ff");
    EXPECT_STREQ(zcl::hex_to_text(0xDEADBEEFull, 1).c_str(), "DEADBEEF");
    EXPECT_STREQ(zcl::hex_to_text(1, 40).c_str(), "0000000000000001");
}

TEST(NumberText, FormatsTenths) {
    EXPECT_STREQ(zcl::tenths_to_text(-15).c_str(), "-1.5");
    EXPECT_STREQ(zcl::tenths_to_text(7).c_str(), "0.7");
    EXPECT_STREQ(zcl::tenths_to_text(1230).c_str(), "123.0");
}

TEST(NumberText, FormatsFixedPointFloats) {
    struct row {
        double value;
        unsigned decimals;
        bool sign;
        std::size_t size;
        const char* out;
    };
    const row rows[] = {
        {0.05, 3, false, 64, "0.050"}, {1.5, 1, false, 64, "1.5"},
        {-2.25, 1, false, 64, "-2.3"}, {1.0, 1, true, 64, "+1.0"},
        {0.0, 2, true, 64, "0.00"},    {2.5, 0, false, 64, "3"},
        {123.45, 2, false, 4, "123"},  {123.45, 2, false, 1, ""},
        {-1.0, 0, false, 2, "-"},      {1e30, 2, false, 64, "92233720368547758.07"},
    };
    for (const row& r : rows) {
        char buf[64];
        std::memset(buf, 'Q', sizeof buf);
        const std::size_t n = zcl::float_to_text_buffer(buf, r.size, r.value, r.decimals, r.sign);
        EXPECT_STREQ(buf, r.out) << r.value << " " << r.decimals;
        EXPECT_EQ(n, std::strlen(r.out));
    }
}

TEST(NumberText, ParsesFloats) {
    struct row {
        const char* text;
        double value;
    };
    const row rows[] = {
        {"  -1,5e2", -150.0}, {"1.2.3", 1.2}, {"12a", 12.0}, {"", 0.0},      {"+3", 3.0},
        {"1e-2", 0.01},       {"0.25", 0.25}, {"-0", 0.0},   {"1E3x", 1000}, {".5", 0.5},
    };
    for (const row& r : rows)
        EXPECT_DOUBLE_EQ(zcl::text_to_float(r.text), r.value) << r.text;
    EXPECT_DOUBLE_EQ(zcl::text_to_float_bounded("12345", 2), 12.0);
    EXPECT_DOUBLE_EQ(zcl::text_to_float("123456789012345678901234567890"), 1.2345678901234568e29);
}

TEST(NumberText, ParsesLeadingIntegers) {
    EXPECT_EQ(zcl::text_to_int("-12x"), -12);
    EXPECT_EQ(zcl::text_to_int("x12"), 0);
    EXPECT_EQ(zcl::text_to_int("-"), 0);
    EXPECT_EQ(zcl::text_to_int(""), 0);
    EXPECT_EQ(zcl::text_to_int("12345", 3), 123);
}

TEST(NumberText, StrictUnsignedParsing) {
    EXPECT_EQ(zcl::atoui_strict("123", 3), 123u);
    EXPECT_EQ(zcl::atoui_strict("1239", 3), 123u);
    EXPECT_EQ(zcl::atoui_strict("4294967295", 10), 4294967295u);
    EXPECT_THROW(zcl::atoui_strict("4294967296", 10), zcl::exception_overflow);
    EXPECT_THROW(zcl::atoui_strict("12a", 3), zcl::exception_invalid_params);
    EXPECT_THROW(zcl::atoui_strict("-1", 2), zcl::exception_invalid_params);
}
