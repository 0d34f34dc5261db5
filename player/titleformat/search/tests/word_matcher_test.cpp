// Word lists and whole-value patterns, in both matching kinds.
#include "player/titleformat/search/word_matcher.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/zcl/stringLite.h"

namespace {

struct text_case {
    const char* query;
    const char* text;
    bool asymmetric_result;
    bool folded_result;
};

bool words_match(const char* query, const char* text, bool asymmetric) {
    zcl::stringLite buffer;
    return word_matcher(query, asymmetric).matches(text, buffer);
}

TEST(WordMatcher, FindsWordsInBothKinds) {
    const text_case cases[] = {
        {"beatles", "The Beatles", true, true},
        // Typed capitals ask for capitals only when matching is asymmetric.
        {"BEATLES", "The Beatles", false, true},
        // Æsop: the search fold spells capital Æ as capital "AE", which a
        // folded query (always lower case) never holds.
        {"aesop", "\xC3\x86sop", true, false},
        {"aesop", "\xC3\xA6sop", true, true}, // æsop
        {"strasse",
         "Stra\xC3\x9F"
         "e",
         true, true},                              // Straße
        {"beyonce", "Beyonc\xC3\xA9", true, true}, // Beyoncé
        {"\xC3\xA9", "E", false, true},            // é does not stand for E when asymmetric
        {"a a", "a", false, false},
        {"a a", "a b a", true, true},
        {"aa aa", "aaa", false, false},
        {"aa aa", "aaaa", true, true},
        {"\"new york\"", "New York City", true, true},
        {"\"new york\"", "York, New", false, false},
        {"\"new york\"", "new  york", false, false},
        {"new york", "York, New", true, true},
        {"miles davis", "Miles Davis\tKind of Blue", true, true},
        {"miles davis", "Miles", false, false},
        {"", "anything", false, false},
        {"   ", "anything", false, false},
        {"\"abc def", "x \"abc def y", true, true}, // an unpaired quote is one word, quote kept
        {"\"abc def", "abc def", false, false},
    };
    for (const text_case& c : cases) {
        EXPECT_EQ(words_match(c.query, c.text, true), c.asymmetric_result)
            << "asymmetric: " << c.query << " in " << c.text;
        EXPECT_EQ(words_match(c.query, c.text, false), c.folded_result)
            << "folded: " << c.query << " in " << c.text;
    }
}

TEST(WordMatcher, FoldedWordsThatFoldAlikeCountTogether) {
    // "Beatles" and "beatles" are one word twice once folded.
    EXPECT_FALSE(words_match("Beatles beatles", "the beatles", false));
    EXPECT_TRUE(words_match("Beatles beatles", "beatles meet beatles", false));
}

TEST(WordMatcher, ReusesItsBufferAcrossTexts) {
    const word_matcher m("jazz", false);
    zcl::stringLite buffer;
    EXPECT_TRUE(m.matches("Free Jazz", buffer));
    EXPECT_FALSE(m.matches("Rock", buffer));
    EXPECT_TRUE(m.matches("JAZZ", buffer));
}

struct pattern_case {
    const char* pattern;
    const char* value;
    bool asymmetric_result;
    bool folded_result;
};

TEST(ValuePattern, ComparesWholeValues) {
    const std::string sixty_a(60, 'a');
    const pattern_case cases[] = {
        {"beatles", "Beatles", true, true},
        {"beatles", "The Beatles", false, false},
        {"beatles", "Beatles!", false, false},
        {"Beatles", "beatles", false, true},
        {"beat*", "Beatles", true, true},
        {"*les", "Beatles", true, true},
        {"b*t*s", "Beatles", true, true},
        {"199?", "1995", true, true},
        {"199?", "1999", true, true},
        {"199?", "19995", false, false},
        {"199?", "199", false, false},
        {"*", "", true, true},
        {"*", "anything", true, true},
        {"", "", true, true},
        {"", "x", false, false},
        {"?", "\xC3\xA9", true, true},    // one character, two bytes
        {"e", "\xC3\x89", true, false},   // É: the folded kind only lower-cases
        {"ae", "\xC3\x86", true, false},  // Æ spelled out, without wildcards
        {"a?", "\xC3\x86", false, false}, // no ligatures inside wildcard walks
        {"*a*a*a*a*a*a*a*a*a*a*b", sixty_a.c_str(), false, false},
    };
    for (const pattern_case& c : cases) {
        EXPECT_EQ(value_pattern(c.pattern, true).matches(c.value), c.asymmetric_result)
            << "asymmetric: " << c.pattern << " vs " << c.value;
        EXPECT_EQ(value_pattern(c.pattern, false).matches(c.value), c.folded_result)
            << "folded: " << c.pattern << " vs " << c.value;
    }
}

TEST(ValuePattern, ManyStarsOverLongValuesFinish) {
    // A backtracking search per star would take ages on this; the walk keeps
    // one backtracking point.
    std::string pattern;
    for (int i = 0; i < 200; ++i)
        pattern += "*a";
    pattern += "*b";
    const std::string value(5000, 'a');
    EXPECT_FALSE(value_pattern(pattern, true).matches(value.c_str()));
    EXPECT_FALSE(value_pattern(pattern, false).matches(value.c_str()));
    EXPECT_TRUE(value_pattern(pattern, false).matches((value + "b").c_str()));
}

} // namespace
