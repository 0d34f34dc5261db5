#include "platform/shared/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The smallest string that uAddStringLower/Upper write to.
struct receiver {
    std::string text;
    void append_bounded(const char* p, std::size_t max) { text.append(p, strnlen(p, max)); }
};

int sign(int v) {
    return (v > 0) - (v < 0);
}

} // namespace

TEST(CharCase, SimpleMappingOfSingleCharacters) {
    struct row {
        std::uint32_t in, lower, upper;
    };
    const row rows[] = {
        {'A', 'a', 'A'},
        {0xC9, 0xE9, 0xC9},          // E acute
        {0xDF, 0xDF, 0xDF},          // sharp s has no single-character upper case
        {0x130, 'i', 0x130},         // dotted capital I
        {0x3A3, 0x3C3, 0x3A3},       // sigma
        {0x3C2, 0x3C2, 0x3A3},       // final sigma
        {0x10400, 0x10428, 0x10400}, // beyond the BMP
        {0x110000, 0x110000, 0x110000},
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const row& r : rows) {
        EXPECT_EQ(uCharLower(r.in), r.lower) << std::hex << r.in;
        EXPECT_EQ(uCharUpper(r.in), r.upper) << std::hex << r.in;
    }
}

TEST(StringCase, MapsWholeTextsAndKeepsInvalidBytes) {
    EXPECT_EQ(uStringLower("\xC3\x89"
                           "COLE \xCE\xA3"),
              "\xC3\xA9"
              "cole \xCF\x83");
    EXPECT_EQ(uStringUpper("stra\xC3\x9F"
                           "e"),
              "STRA\xC3\x9F"
              "E");
    // Bytes that are no UTF-8 survive unchanged instead of ending the text.
    EXPECT_EQ(uStringLower("AB\xFF"
                           "CD\xC0\x80"
                           "E"),
              "ab\xFF"
              "cd\xC0\x80"
              "e");
    EXPECT_EQ(uStringLower("ABCDEF", 3), "abc");
    EXPECT_EQ(uStringLower(nullptr), "");
}

TEST(StringCase, AppendsToAnyReceiver) {
    receiver out{"x:"};
    uAddStringLower(out, "HeLLo");
    uAddStringUpper(out, " w\xC3\xB6rld", 4);
    EXPECT_EQ(out.text, "x:hello W\xC3\x96");
}

TEST(StriCmpUtf8, ComparesCaseFolded) {
    struct row {
        const char* a;
        const char* b;
        int expected;
    };
    const row rows[] = {
        {"Hello", "hELLO", 0},
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", 0},
        {"\xCF\x83\xCF\x82", "\xCE\xA3\xCE\xA3", 0}, // final sigma folds to sigma
        {"abc", "abcd", -1},
        {"b", "A", 1},
        {"", "", 0},
        {"a\xFF", "a\xC3\xA9", 1}, // invalid bytes sort after every character
        {"a\xFE", "a\xFF", -1},
    };
    for (const row& r : rows) {
        EXPECT_EQ(sign(stricmp_utf8(r.a, r.b)), r.expected) << r.a << " vs " << r.b;
        EXPECT_EQ(sign(stricmp_utf8(r.b, r.a)), -r.expected) << r.b << " vs " << r.a;
    }
}

TEST(StriCmpUtf8, CountedFormStopsAtLengths) {
    EXPECT_EQ(stricmp_utf8_ex("ABCxyz", 3, "abc", SIZE_MAX), 0);
    EXPECT_LT(stricmp_utf8_ex("ABC", 2, "abc", 3), 0);
    // A length inside a character leaves a broken sequence, which sorts high.
    EXPECT_NE(stricmp_utf8_ex("\xC3\xA9", 1, "\xC3\xA9", 2), 0);
}

TEST(StriCmpUtf8, PartialIsZeroExactlyForPrefixes) {
    EXPECT_EQ(stricmp_utf8_partial("file:///Music/Album/x.flac", "FILE:///music/"), 0);
    EXPECT_EQ(stricmp_utf8_partial("RPG Maker", "rpg"), 0);
    EXPECT_EQ(stricmp_utf8_partial("anything", ""), 0);
    EXPECT_LT(stricmp_utf8_partial("RP", "rpg"), 0);
    EXPECT_NE(stricmp_utf8_partial("/music2/x", "/Music/"), 0);
    // Limited to the first three characters of the prefix (one is two bytes).
    EXPECT_EQ(stricmp_utf8_partial("\xC3\xA9"
                                   "bcX",
                                   "\xC3\x89"
                                   "BCD",
                                   3),
              0);
    EXPECT_NE(stricmp_utf8_partial("\xC3\xA9"
                                   "bcX",
                                   "\xC3\x89"
                                   "BCD",
                                   4),
              0);
}

TEST(StringCompare, SortsNamesForPeople) {
    std::vector<std::string> names = {"track10",
                                      "Track2",
                                      "banana",
                                      "Apple",
                                      "\xC3\xA9"
                                      "clair",
                                      "eclair2",
                                      "zebra"};
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return uStringCompare(a.c_str(), b.c_str()) < 0;
    });
    // Accents weigh less than letters: "éclair" is a shorter word than "eclair2".
    const std::vector<std::string> expected = {"Apple",
                                               "banana",
                                               "\xC3\xA9"
                                               "clair",
                                               "eclair2",
                                               "Track2",
                                               "track10",
                                               "zebra"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(uStringCompare("ABC", "abc"), 0);
    EXPECT_NE(uStringCompare("\xC3\xA9", "e"), 0);
    EXPECT_LT(uStringCompare("eclair", "\xC3\xA9"
                                       "clair"),
              0);
}

TEST(StringCompare, LogicalOrderOfUtf16) {
    const char16_t a[] = u"file2";
    const char16_t b[] = u"File10";
    EXPECT_LT(uCompareLogical(a, b), 0);
    EXPECT_GT(uCompareLogical(b, a), 0);
    EXPECT_EQ(uCompareLogical(u"ABC", u"abc"), 0);
    EXPECT_EQ(uCompareLogical(nullptr, u""), 0);
}

TEST(Normalization, ComposesAndDecomposes) {
    EXPECT_EQ(uNormalizeNFC("e\xCC\x81"), "\xC3\xA9");
    EXPECT_EQ(uNormalizeNFD("\xC3\xA9"), "e\xCC\x81");
    EXPECT_EQ(uNormalizeNFC(uNormalizeNFD("\xC3\x85ngstr\xC3\xB6m")), "\xC3\x85ngstr\xC3\xB6m");
    // The angstrom sign is a singleton: NFC replaces it.
    EXPECT_EQ(uNormalizeNFC("\xE2\x84\xAB"), "\xC3\x85");
    EXPECT_EQ(uNormalizeNFC(""), "");
}

// Bytes that are no UTF-8 come out as they went in, and no character
// composes across them; the text around them is still normalised.
TEST(Normalization, KeepsIllFormedBytesInPlace) {
    const struct {
        const char* text;
        bool compose;
        const char* expected;
    } cases[] = {
        {"\xFF\xFE"
         "a",
         true,
         "\xFF\xFE"
         "a"},
        {"a\xC3", true, "a\xC3"},
        {"\xED\xA0\x80x", true, "\xED\xA0\x80x"},
        {"e\xCC\x81\xFF"
         "e\xCC\x81",
         true, "\xC3\xA9\xFF\xC3\xA9"},
        {"e\xFF\xCC\x81", true, "e\xFF\xCC\x81"},
        {"\xC3\xA9\x80\xC3\xA9", false,
         "e\xCC\x81\x80"
         "e\xCC\x81"},
    };
    for (const auto& c : cases) {
        const std::string out = c.compose ? uNormalizeNFC(c.text) : uNormalizeNFD(c.text);
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

// Decomposition may make a text several times longer than it was.
TEST(Normalization, DecomposesTextsThatGrow) {
    std::string hangul, jamo;
    for (int i = 0; i < 200; ++i) {
        hangul += "\xEA\xB0\x81";                       // U+AC01, three jamo when decomposed
        jamo += "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8"; // U+1100 U+1161 U+11A8
    }
    EXPECT_EQ(uNormalizeNFD(hangul), jamo);
    EXPECT_EQ(uNormalizeNFC(jamo), hangul);
    // A ligature whose compatibility form is long is kept whole by NFD.
    EXPECT_EQ(uNormalizeNFD("\xEF\xB7\xBA"), "\xEF\xB7\xBA");
}

TEST(Codepages, ConvertsWindows1252ByDefault) {
    EXPECT_EQ(uConvertFromCodepage("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(uConvertToCodepage("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xE9 \x80");
    EXPECT_EQ(uConvertFromCodepage(""), "");
}

TEST(Codepages, UnmappableCharactersBecomeQuestionMarks) {
    EXPECT_EQ(uConvertToCodepage("a\xE2\x86\x92"
                                 "b"),
              "a?b"); // rightwards arrow
    EXPECT_EQ(uConvertToCodepage("x\xF0\x9F\x98\x80y"), "x?y");
}

TEST(Codepages, OtherCodePagesAndUnknownNames) {
    EXPECT_EQ(uConvertFromCodepage("\xC0\xE1", "windows-1251"), "\xD0\x90\xD0\xB1");
    EXPECT_EQ(uConvertToCodepage("\xD0\x90\xD0\xB1", "windows-1251"), "\xC0\xE1");
    EXPECT_EQ(uConvertFromCodepage("abc", "no-such-codepage"), std::nullopt);
    EXPECT_EQ(uConvertToCodepage("abc", "no-such-codepage"), std::nullopt);
}
