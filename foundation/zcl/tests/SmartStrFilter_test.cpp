#include "foundation/zcl/SmartStrFilter.h"

#include <gtest/gtest.h>

#include "foundation/zcl/stringLite.h"

namespace {

struct match_case {
    const char* filter;
    const char* text;
    bool expected;
};

void PrintTo(const match_case& c, std::ostream* os) {
    *os << '"' << c.filter << "\" in \"" << c.text << '"';
}

class SmartStrFilterMatch : public ::testing::TestWithParam<match_case> {};

TEST_P(SmartStrFilterMatch, FindsTypedTextLoosely) {
    const match_case& c = GetParam();
    EXPECT_EQ(SmartStrFilter(c.filter).test(c.text), c.expected) << c.filter << " in " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmartStrFilterMatch,
    ::testing::Values(match_case{"beyonce", "Beyoncé", true},      // look-alike and lower case
                      match_case{"aether", "Æther", true},         // ligature pair typed as two letters
                      match_case{"strasse", "Straße", true},       // ligature inside the word
                      match_case{"ss", "ß", true},                 // a word that is only the ligature
                      match_case{"B", "b", false},                 // capitals ask for capitals
                      match_case{"b", "B", true},                  //
                      match_case{"ecole", "ÉCOLE", true},          // É may be typed as é, E or e
                      match_case{"lodz", "Łódź", true},            // stroke letters without decomposition
                      match_case{"abc", "ＡＢＣ", true},           // fullwidth forms
                      match_case{"it's", "It’s", true},            // typographic apostrophe
                      match_case{"rock", "Rick Astley", false},    //
                      match_case{"ast rick", "Rick Astley", true}, // words in any order
                      match_case{"", "anything", false},           // no word matches nothing
                      match_case{"   ", "anything", false},        //
                      match_case{"x", "", false}));

TEST(SearchPhraseParse, QuotesGroupWordsAndCountsRepeat) {
    const zcl::search_phrase phrase = zcl::search_phrase_parse("a \"b c\" a");
    ASSERT_EQ(phrase.words().size(), 2u);
    EXPECT_EQ(phrase.words().at("a"), 2u);
    EXPECT_EQ(phrase.words().at("b c"), 1u);
    EXPECT_FALSE(phrase.matches("b c a"));
    EXPECT_TRUE(phrase.matches("a b c a"));
}

TEST(SearchPhraseParse, UnpairedQuoteMakesOneRawWord) {
    const zcl::search_phrase phrase = zcl::search_phrase_parse("x \"y");
    ASSERT_EQ(phrase.words().size(), 1u);
    EXPECT_EQ(phrase.words().begin()->first, "x \"y");
}

TEST(SearchPhraseParse, TabsAndLineBreaksSeparateWords) {
    const zcl::search_phrase phrase = zcl::search_phrase_parse("one\ttwo\r\nthree");
    EXPECT_EQ(phrase.words().size(), 3u);
}

TEST(SearchPhraseMatch, RepeatedWordNeedsSeparateOccurrences) {
    // "aa" once in "aaa" overlaps the second; occurrences must follow one
    // another, so three "a"-pairs do not fit.
    EXPECT_TRUE(zcl::search_phrase_parse("aa aa").matches("aaaa"));
    EXPECT_FALSE(zcl::search_phrase_parse("aa aa").matches("aaa"));
}

TEST(CharEquivalence, MatchPrefixStopsAtInvalidSequence) {
    const zcl::char_equivalence& eq = zcl::char_equivalence_get();
    EXPECT_EQ(eq.match_prefix("\xC0\xAF", "a"), nullptr);
    const char* text = "Straße!";
    EXPECT_EQ(eq.match_prefix(text, "strasse"), text + 7); // "Straße" is 7 bytes
    EXPECT_EQ(eq.match_prefix("St", "str"), nullptr);      // text ends first
}

TEST(SearchFoldText, LowersStripsAccentsAndWidens) {
    zcl::stringLite out;
    zcl::search_fold_text(zcl::search_fold_table_get(), out, "ÉCOLE Ａ");
    EXPECT_STREQ(out.c_str(), "ecole a");
}

TEST(SearchFoldText, SpellsOutLigaturesAndStopsAtInvalidBytes) {
    zcl::stringLite out;
    zcl::search_fold_text(zcl::search_fold_table_get(), out, "Straße\xFFtail");
    EXPECT_STREQ(out.c_str(), "strasse");
}

} // namespace
