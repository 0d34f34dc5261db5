/*
 * Pins down the text helpers with literal inputs and expected results: URL escaping, number and
 * time formatting and parsing, UTF conversions, splitting, and pattern and wildcard matching. Many
 * tests loop over a local table and stream the input into the failure message, so the failing row
 * can be told. Depending on the helper, bad input has to pass through unchanged, give an empty or
 * zero result, or throw KV::invalid_input or KV::overflow. The tests share no state and can run in
 * any order.
 */
#include "foundation/kv/exceptions.h"
#include "foundation/kv/text.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>

namespace {

TEST(KvUrlEncode, EscapesEverythingOutsideTheAllowedSet) {
    // The second argument lists the bytes that pass besides letters and digits. Adding '/' to it
    // is the only difference to the next line, and it decides between %2F and a plain slash. Each
    // byte of a multi-byte character is escaped by itself.
    EXPECT_EQ(KV::urlEncode("a b/\xC3\xBC", "_-!.~'()*"), "a%20b%2F%C3%BC");
    EXPECT_EQ(KV::urlEncode("a b/\xC3\xBC", "_-!.~'()*/"), "a%20b/%C3%BC");
    EXPECT_EQ(KV::urlEncode("us:er@x", "-_.~"), "us%3Aer%40x");
}

TEST(KvUrlDecode, PassesMalformedEscapesThrough) {
    // The two decoders differ only in the plus sign, which becomes a blank in form decoding. %00
    // stays as written in both, so decoding puts no NUL into the text.
    struct {
        const char* in;
        const char* plain;
        const char* form;
    } cases[] = {{"100%", "100%", "100%"},
                 {"%zz", "%zz", "%zz"},
                 {"%00", "%00", "%00"},
                 {"a+b", "a+b", "a b"},
                 {"%41%2f", "A/", "A/"},
                 {"%4", "%4", "%4"},
                 {"%c3%BC", "\xC3\xBC", "\xC3\xBC"}};
    for (const auto& c : cases) {
        EXPECT_EQ(KV::urlDecode(c.in), c.plain) << c.in;
        EXPECT_EQ(KV::urlDecodeForm(c.in), c.form) << c.in;
    }
}

TEST(KvFormatFixed, RoundsAndTrimsTheFraction) {
    // In these rows flag 4 keeps trailing zeros, flag 1 writes a plus sign and flag 2 puts a
    // plus-minus sign before zero. 1.25 is exact in binary, so "+1.3" shows that a tie rounds away
    // from zero. The sign does not count towards minInt: -1.5 with two integer digits is "-01.5".
    struct {
        double x;
        int minInt;
        unsigned decimals, flags;
        const char* text;
    } cases[] = {{2.5, 1, 3, 0, "2.5"},
                 {2.5, 1, 3, 4, "2.500"},
                 {0.0004, 1, 3, 0, "0"},
                 {-1.5, 2, 1, 0, "-01.5"},
                 {1.25, 1, 1, 1, "+1.3"},
                 {0, 1, 2, 2,
                  "\xC2\xB1"
                  "0"},
                 {7, 3, 0, 0, "007"}};
    for (const auto& c : cases)
        EXPECT_EQ(KV::formatFixed(c.x, c.minInt, c.decimals, c.flags), c.text) << c.x;
}

TEST(KvFormatDouble, UsesExponentsOnlyForExtremeMagnitudes) {
    // The part before the exponent is not always below ten: 1e10 is expected as "10e+9", while
    // 3e10 gives "3e+10".
    struct {
        double x;
        const char* text;
    } cases[] = {{2.5e-10, "2.5e-10"}, {3e10, "3e+10"}, {123.25, "123.25"}, {0, "0"},
                 {-0.5, "-0.5"},       {1e10, "10e+9"}};
    for (const auto& c : cases)
        EXPECT_EQ(KV::formatDouble(c.x), c.text) << c.x;
}

TEST(KvParseDouble, ReadsSignsFractionsAndExponents) {
    // Repeated signs are accepted, an exponent without digits counts as none ("7e" is 7), and
    // empty text is 0.
    struct {
        const char* text;
        double value;
    } cases[] = {{"-1.25e2", -125}, {"++3", 3}, {"7e", 7}, {".5", 0.5}, {"2E-1", 0.2}, {"", 0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(KV::parseDouble(c.text), c.value) << c.text;
}

TEST(KvParseDouble, RejectsBadBytesAndOverflow) {
    // The number has to fill the whole text; neither a trailing letter nor a leading blank is
    // skipped.
    EXPECT_THROW(KV::parseDouble("1.5x"), KV::invalid_input);
    EXPECT_THROW(KV::parseDouble("1e+x"), KV::invalid_input);
    EXPECT_THROW(KV::parseDouble(" 1"), KV::invalid_input);
    // This is 2 to the power of 64, one more than a 64-bit integer holds. A double could represent
    // it, but the parser has to refuse it all the same.
    EXPECT_THROW(KV::parseDouble("18446744073709551616"), KV::overflow);
    // The exponent is 2 to the power of 32; kept in 32 bits without a check it would wrap to 0 and
    // the result would be 1.
    EXPECT_THROW(KV::parseDouble("1e4294967296"), KV::overflow);
    EXPECT_THROW(KV::parseDouble("1e400"), KV::overflow);
    EXPECT_THROW(KV::parseDouble("-1.5e309"), KV::overflow);
    // Too small a magnitude is no error: it becomes zero, unlike the overflows above.
    EXPECT_EQ(KV::parseDouble("1e-400"), 0.0);
    EXPECT_THROW(KV::digitValue('a'), KV::invalid_input);
}

TEST(KvFormatDuration, ShowsWeeksDaysAndHoursOnlyWhenNeeded) {
    // 90061 is 86400 + 3600 + 60 + 1, hence "1d 1:01:01", and 694861 adds one week of 604800. Once
    // weeks are shown the days are shown too, even when they are 0.
    struct {
        uint64_t seconds;
        const char* text;
    } cases[] = {{0, "0:00"},
                 {59, "0:59"},
                 {3600, "1:00:00"},
                 {90061, "1d 1:01:01"},
                 {694861, "1wk 1d 1:01:01"},
                 {604800, "1wk 0d 0:00:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(KV::formatDuration(c.seconds), c.text) << c.seconds;
    // The fraction is rounded to microseconds, so half a microsecond counts as a whole one here. A
    // negative duration gets one sign in front of the whole text.
    EXPECT_EQ(KV::formatDurationPrecise(61.0000005), "1:01.000001");
    EXPECT_EQ(KV::formatDurationPrecise(-1.5), "-0:01.500000");
}

TEST(KvBase64Encode, PadsToFullGroups) {
    EXPECT_EQ(KV::base64Encode("abc", 3), "YWJj");
    EXPECT_EQ(KV::base64Encode("ab", 2), "YWI=");
    EXPECT_EQ(KV::base64Encode("a", 1), "YQ==");
    EXPECT_EQ(KV::base64Encode("", 0), "");
    // Covers the two characters outside letters and digits: the bits 111110 111111 1111 give 62
    // ('+'), 63 ('/') and, filled up with two zero bits, 60 ('8').
    EXPECT_EQ(KV::base64Encode("\xFB\xFF", 2), "+/8=");
}

TEST(KvNewGuidText, IsThirtyTwoLowerHexDigitsAndUnique) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string text = KV::newGuidText();
        ASSERT_EQ(text.size(), 32u);
        EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
        seen.insert(text);
    }
    // A repeated text would leave the set smaller than the number of rounds.
    EXPECT_EQ(seen.size(), 100u);
}

TEST(KvSplit, TrimsAndDropsEmptyPieces) {
    // Pieces are trimmed first and dropped if nothing is left, so the blank after the last comma
    // yields no entry.
    EXPECT_EQ(KV::splitTrimmed(" a ,, b\t,", ","), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(KV::splitTrimmed("x::y", "::"), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(KV::splitPathSegments("/a//b/"), (std::vector<std::string>{"a", "b"}));
    // Path segments lose empty pieces but keep their blanks, since a blank can belong to a file
    // name.
    EXPECT_EQ(KV::splitPathSegments(" c /d"), (std::vector<std::string>{" c ", "d"}));
}

TEST(KvLastIndexOf, StopsAtTheLimitAndAtNul) {
    EXPECT_EQ(KV::lastIndexOf("a/b/c", 5, '/'), 3);
    // Only the first three bytes, "a/b", are searched, so the slash at index 3 is not seen.
    EXPECT_EQ(KV::lastIndexOf("a/b/c", 3, '/'), 1);
    // The NUL at index 2 ends the search although the given length reaches the slash behind it.
    EXPECT_EQ(KV::lastIndexOf("ab\0/", 4, '/'), -1);
}

TEST(KvStripTrailingSeparators, KeepsRoots) {
    // A drive root and a single slash keep their separator, and "//" shrinks to "/". Two
    // backslashes alone are not taken as a root and leave nothing.
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"C:\\", "C:\\"},
                 {"C:\\music\\\\", "C:\\music"},
                 {"/home/a/", "/home/a"},
                 {"/", "/"},
                 {"//", "/"},
                 {"\\\\", ""},
                 {"music", "music"}};
    for (const auto& c : cases)
        EXPECT_EQ(KV::stripTrailingSeparators(c.in), c.out) << c.in;
}

TEST(KvUtf8GetChar, DecodesValidForms) {
    // The old five- and six-byte forms are accepted as well; the rows use the smallest value that
    // needs each of them, 0x200000 and 0x4000000.
    struct {
        const char* bytes;
        std::size_t length;
        uint32_t codePoint;
    } cases[] = {{"A", 1, 0x41},
                 {"\xC3\xBC", 2, 0xFC},
                 {"\xE2\x82\xAC", 3, 0x20AC},
                 {"\xF0\x9F\x98\x80", 4, 0x1F600},
                 {"\xF8\x88\x80\x80\x80", 5, 0x200000},
                 {"\xFC\x84\x80\x80\x80\x80", 6, 0x4000000}};
    for (const auto& c : cases) {
        uint32_t cp = 1234;
        // The limit of 8 is larger than any of the sequences, so the returned length has to come
        // from the lead byte.
        EXPECT_EQ(zcl::utf8_get_char(c.bytes, 8, cp), c.length) << c.bytes;
        EXPECT_EQ(cp, c.codePoint);
    }
}

TEST(KvUtf8GetChar, RejectsEveryOverlongAndBrokenForm) {
    const char* cases[] = {
        "\xC0\xAF",                 // over-long '/'
        "\xC1\xBF",                 // over-long 0x7F
        "\xE0\x80\xAF",             // over-long '/' in three bytes
        "\xE0\x9F\xBF",             // over-long 0x7FF
        "\xF0\x8F\xBF\xBF",         // over-long 0xFFFF
        "\xF8\x87\xBF\xBF\xBF",     // over-long 0x1FFFFF
        "\xFC\x83\xBF\xBF\xBF\xBF", // over-long 0x3FFFFFF
        "\xC3\x41",                 // bad continuation
        "\x80",                     // stray continuation
        "\xFE",                     // no such lead byte
    };
    for (const char* bytes : cases) {
        // The preset value shows that a failed call writes 0 to the output and does not leave it
        // untouched.
        uint32_t cp = 1234;
        EXPECT_EQ(zcl::utf8_get_char(bytes, 8, cp), 0u) << testing::PrintToString(bytes);
        EXPECT_EQ(cp, 0u);
    }
}

TEST(KvUtf8GetChar, StopsAtNulAndAtTheLimit) {
    uint32_t cp = 5;
    EXPECT_EQ(zcl::utf8_get_char("", 4, cp), 0u);
    // The sequence is valid but needs three bytes and only two may be read, so it counts as a
    // failure.
    EXPECT_EQ(zcl::utf8_get_char("\xE2\x82\xAC", 2, cp), 0u);
}

TEST(KvUtf8ToAnsi, ConvertsUpToTheFirstInvalidSequence) {
    // The euro sign becomes 0x80, as in Windows code page 1252, and a character that has no place
    // there becomes '?'.
    EXPECT_EQ(KV::utf8ToAnsi("\xC3\xBC\xE2\x82\xAC\xE4\xB8\xAD"), "\xFC\x80?");
    // The literal is split because 'c' and 'd' are hex digits and would otherwise be read as part
    // of the \xAF escape. The text behind the invalid sequence is lost, not only the bad bytes.
    EXPECT_EQ(KV::utf8ToAnsi("ab\xC0\xAF"
                             "cd"),
              "ab");
}

TEST(KvZclFormat, PadsDigits) {
    // With width 0 a zero gives no digits in hex, whereas format_uint still writes "0".
    EXPECT_EQ(zcl::format_hex(0, 0), "");
    EXPECT_EQ(zcl::format_hex(0xAB, 4, true), "00AB");
    // The width is a minimum: 0xAB keeps both digits at width 1.
    EXPECT_EQ(zcl::format_hex(0xAB, 1, false), "ab");
    EXPECT_EQ(zcl::format_uint(0, 0), "0");
    EXPECT_EQ(zcl::format_uint(42, 5), "00042");
    // The magnitude of INT64_MIN does not fit in int64_t, so a formatter that simply negates the
    // value would overflow.
    EXPECT_EQ(zcl::format_int(INT64_MIN), "-9223372036854775808");
}

TEST(KvDates, MonthsAndFileTimes) {
    EXPECT_STREQ(KV::monthAbbrev(1), "Jan");
    EXPECT_STREQ(KV::monthAbbrev(12), "Dec");
    // A month out of range gives empty text and neither a null pointer nor an exception.
    EXPECT_STREQ(KV::monthAbbrev(13), "");
    // 2024-02-29 13:45:10 UTC, a Thursday.
    const uint64_t fileTime = (1709214310ull + 11644473600ull) * 10000000ull;
    // A file time counts 100 ns units since 1601. The value is built from Unix seconds plus the
    // 11644473600 seconds between 1601 and 1970, times ten million.
    const KV::fileTimeFields f = KV::fileTimeToFields(fileTime);
    EXPECT_EQ(f.year, 2024);
    EXPECT_EQ(f.month, 2);
    EXPECT_EQ(f.day, 29);
    EXPECT_EQ(f.hour, 13);
    EXPECT_EQ(f.minute, 45);
    EXPECT_EQ(f.second, 10);
    // Days of the week count from Sunday as 0, so Thursday is 4.
    EXPECT_EQ(f.dayOfWeek, 4);
    EXPECT_THROW(KV::fileTimeToFields(0x8000000000000000ull), KV::invalid_input);
}

TEST(KvUrlDecode, LenientDecodingKeepsWhatIsNoEscape) {
    // Decoding goes on after a bad escape: in "a%zzb" the three bytes are copied and the rest
    // follows.
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"%41", "A"},       {"a%zzb", "a%zzb"},     {"ab%4", "ab%4"}, {"%", "%"},
        {"x%00y", "x%00y"}, {"%c3%BC", "\xC3\xBC"}, {"a+b", "a+b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KV::urlDecode(c.in), c.out) << c.in;
}

TEST(KvUrlDecodeForm, StrictFormDecodingRejectsBadEscapes) {
    // Only a plus written as such turns into a blank; the one that comes out of %2B has to stay a
    // plus.
    EXPECT_EQ(KV::urlDecodeForm("a+b%2Bc", true), "a b+c");
    EXPECT_EQ(KV::urlDecodeForm("%41%62", true), "Ab");
    // In strict mode %00 is refused like a cut-off or non-hex escape, although its digits are well
    // formed.
    for (const char* bad : {"%4", "ab%", "%zz", "%00", "x%0"})
        EXPECT_THROW(KV::urlDecodeForm(bad, true), KV::invalid_input) << bad;
    // Without the option a bad escape stays as written.
    EXPECT_EQ(KV::urlDecodeForm("%4+"), "%4 ");
}

TEST(KvUrlEncodeForm, BlankIsPlusAndUnreservedBytesPass) {
    const std::string in = "a b-._~/+\xC3\xBC";
    // The plus sign has to be escaped here, because a form decoder would read it back as a blank.
    EXPECT_EQ(KV::urlEncodeForm(in.data(), in.size()), "a+b-._~%2F%2B%C3%BC");
    // The array has no terminator, so the result depends on the length passed and the zero byte is
    // encoded like any other.
    const char withNul[] = {'a', 0, 'b'};
    EXPECT_EQ(KV::urlEncodeForm(withNul, 3), "a%00b");
}

TEST(KvUtf16ToUtf8, PairsSurrogatesAndKeepsLoneOnes) {
    // The pair D83D DE00 stands for 0x10000 + (0x3D << 10) + 0x200 = 0x1F600 and becomes four
    // bytes. A lone surrogate is encoded as three bytes by itself, which strict UTF-8 does not
    // allow, so the output can be text that other decoders refuse.
    struct {
        std::u16string in;
        std::string out;
    } cases[] = {
        {u"A\u00FC\u20AC", "A\xC3\xBC\xE2\x82\xAC"},
        {std::u16string{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {std::u16string{0xDC00}, "\xED\xB0\x80"},
        {std::u16string{u'a', 0xD83D}, "a\xED\xA0\xBD"}, // the last unit is never paired
        {std::u16string{0xD83D, u'b'}, "\xED\xA0\xBD"
                                       "b"},  // a high unit before a non-low one
        {std::u16string{u'x', 0, u'y'}, "x"}, // a unit 0 ends the text
    };
    for (const auto& c : cases)
        EXPECT_EQ(KV::utf16ToUtf8(c.in), c.out);
    EXPECT_EQ(KV::utf16FromUtf8("a\xF0\x9F\x98\x80"), (std::u16string{u'a', 0xD83D, 0xDE00}));
}

TEST(KvMatchPattern, MatchesConversionsAndCaptures) {
    KV::patternCapture caps[2];
    // Literal letters match in either case. The capture holds offsets into the text, here "10" at
    // 6 with length 2.
    EXPECT_TRUE(KV::matchPattern("BYTES=10-", "bytes=%u-", caps, 1));
    EXPECT_EQ(caps[0].start, 6u);
    EXPECT_EQ(caps[0].length, 2u);
    // %u needs at least one digit, so an open range does not match the pattern for a closed one.
    EXPECT_FALSE(KV::matchPattern("BYTES=10-", "bytes=%u-%u", caps, 2));
    EXPECT_TRUE(KV::matchPattern("bytes=10-200", "bytes=%u-%u", caps, 2));
    EXPECT_EQ(std::string("bytes=10-200").substr(caps[1].start, caps[1].length), "200");
    EXPECT_TRUE(KV::matchPattern("t=-5,ff", "t=%i,%x", caps, 2));
    // The sign belongs to the capture of %i: "-5" has length 2.
    EXPECT_EQ(caps[0].length, 2u);
    EXPECT_TRUE(KV::matchPattern("100%", "%d%%", caps, 1));
    EXPECT_FALSE(KV::matchPattern("bytes=x-", "bytes=%u-", caps, 1));
    EXPECT_FALSE(KV::matchPattern("bytes=10-5", "bytes=%u-", caps, 1)); // text left over
}

TEST(KvMatchPattern, StringConversionTakesTheShortestPieceThatFits) {
    KV::patternCapture caps[2];
    const std::string text = "uuid:abc::urn:x";
    // The first %s ends at the first "::" that lets the rest match; the second one has to reach
    // the end of the text, because nothing may be left over.
    ASSERT_TRUE(KV::matchPattern(text, "uuid:%s::%s", caps, 2));
    EXPECT_EQ(text.substr(caps[0].start, caps[0].length), "abc");
    EXPECT_EQ(text.substr(caps[1].start, caps[1].length), "urn:x");
    EXPECT_FALSE(KV::matchPattern("uuid:", "uuid:%s", caps, 1)); // at least one byte
}

TEST(KvMatchPattern, MisusedPatternsThrow) {
    // A wrong pattern or capture count is an error of the caller and throws, even where the text
    // itself would match, as "ab" does against "ab".
    KV::patternCapture caps[1];
    EXPECT_THROW(KV::matchPattern("1-2", "%u-%u", caps, 1),
                 KV::invalid_input);                                        // more conversions than captures
    EXPECT_THROW(KV::matchPattern("1", "%q", caps, 1), KV::invalid_input);  // unknown letter
    EXPECT_THROW(KV::matchPattern("ab", "ab", caps, 1), KV::invalid_input); // captures left over
}

TEST(KvClockText, HoursMinutesSecondsWithinOneDay) {
    EXPECT_EQ(KV::formatHMS(0), "0:00:00");
    EXPECT_EQ(KV::formatHMS(3725), "1:02:05");
    EXPECT_EQ(KV::formatHMS(90000), "1:00:00"); // 25 hours: the time of day
    EXPECT_EQ(KV::formatHMS(86399), "23:59:59");
    // Only ASCII letters change; the bytes of a multi-byte character are left alone.
    EXPECT_EQ(KV::toUpperASCII("abz-\xC3\xBC"), "ABZ-\xC3\xBC");
}

} // namespace

TEST(KvParseDecimalChecked, DigitsOnlyWithinThirtyTwoBits) {
    // Empty text counts as 0, leading zeros are harmless, and 4294967295 is the largest value that
    // fits.
    const struct {
        const char* text;
        uint32_t value;
    } good[] = {{"", 0}, {"007", 7}, {"4294967295", 4294967295u}, {"0", 0}};
    for (const auto& c : good)
        EXPECT_EQ(KV::parse_decimal_checked(c.text, std::strlen(c.text)), c.value) << c.text;
    for (const char* text : {"12 ", " 12", "-1", "+1", "1a", "0x10"})
        EXPECT_THROW(KV::parse_decimal_checked(text, std::strlen(text)), KV::invalid_input) << text;
    // The last text exceeds 64 bits too, so a check made only after adding up all digits in a
    // 64-bit integer would come too late.
    for (const char* text : {"4294967296", "10000000000", "99999999999999999999"}) {
        // Written out because EXPECT_THROW cannot look at the message; reaching the line after the
        // call means that nothing was thrown.
        try {
            KV::parse_decimal_checked(text, std::strlen(text));
            ADD_FAILURE() << text;
        } catch (const KV::overflow& e) {
            EXPECT_STREQ(e.what(), "overflow");
        }
    }
    EXPECT_EQ(KV::parse_decimal_checked("12x", 2), 12u) << "only the given length is read";
}

TEST(KvWildcardMatch, StarsMatchAnyRunAndEverythingElseItself) {
    struct testCase {
        const char* text;
        const char* pattern;
        bool match;
    };
    // A star may match nothing, as "*" does against empty text, but the characters next to it must
    // be there: without its last colon the second text fails. Case counts, and a pattern without a
    // star must equal the text.
    const testCase cases[] = {
        {"urn:schemas-upnp-org:service:AVTransport:3", "urn:schemas-upnp-org:service:AVTransport:*", true},
        {"urn:schemas-upnp-org:service:AVTransport", "urn:schemas-upnp-org:service:AVTransport:*", false},
        {"host.example.test", "*.example.test", true},
        {"example.test", "*.example.test", false},
        {"abc", "a*b*c", true},
        {"", "*", true},
        {"", "", true},
        {"a", "", false},
        {"Abc", "abc", false},
        {"a*c", "a*c", true},
    };
    for (const testCase& c : cases)
        EXPECT_EQ(KV::wildcardMatch(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
}
