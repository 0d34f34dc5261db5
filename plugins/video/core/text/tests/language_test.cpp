/*
 * Checks language tag parsing, the name lookups for languages, countries and scripts, the default
 * script and direction of a tag, and the match with the user's interface language. Tags are
 * case-sensitive throughout. The last test sets a locale override that stays in force between
 * calls, so it has to be taken back at the end.
 */
#include <gtest/gtest.h>

#include "plugins/video/core/text/language.h"

TEST(LanguageTag, Parse) {
    struct Case {
        const char* tag;
        bool ok;
        const char* language;
        const char* script;
        const char* region;
    } cases[] = {
        {"en", true, "en", "", ""},           {"en-US", true, "en", "", "US"},
        {"zh-Hans", true, "zh", "Hans", ""},   {"zh-Hant-TW", true, "zh", "Hant", "TW"},
        {"es-419", true, "es", "", "419"},     {"EN", false, "", "", ""},
        {"en-us", false, "", "", ""},          {"en_US", false, "", "", ""},
        {"english", false, "", "", ""},        {"en-Latn-US-x", false, "", "", ""},
        {"en-", false, "", "", ""},
    };
    for (const Case& c : cases) {
        // The dashes are markers: on success an absent script or region must be overwritten with
        // an empty string, and on failure the language must still hold its dash.
        std::string l = "-", s = "-", r = "-";
        EXPECT_EQ(util::ParseLanguageTag(c.tag, &l, &s, &r), c.ok) << c.tag;
        if (c.ok) {
            EXPECT_EQ(l, c.language);
            EXPECT_EQ(s, c.script);
            EXPECT_EQ(r, c.region);
        } else {
            EXPECT_EQ(l, "-");
        }
    }
}

// Lookups take several code forms, such as "GB", "GBR" and "826" for one country, but an unknown
// code or wrong case gives an empty string.
TEST(LanguageTag, Names) {
    EXPECT_EQ(util::LanguageName("de"), "German");
    EXPECT_EQ(util::LanguageName("deu"), "German");
    EXPECT_EQ(util::LanguageName("ger"), "");
    EXPECT_EQ(util::LanguageName("gsw"), "Swiss German");
    EXPECT_EQ(util::CountryName("GB"), "United Kingdom of Great Britain and Northern Ireland");
    EXPECT_EQ(util::CountryName("GBR"), util::CountryName("826"));
    EXPECT_EQ(util::CountryName("gb"), "");
    EXPECT_EQ(util::CountryName(""), "");
    EXPECT_EQ(util::ScriptName("Latn"), "Latin");
    EXPECT_EQ(util::ScriptName("215"), "Latin");
    EXPECT_EQ(util::ScriptName("latn"), "");
    EXPECT_EQ(util::LanguageDisplayName("zh-Hant-TW"), "Chinese (Han (Traditional variant)) (Taiwan)");
    // A region without a name is shown as its code, whereas an unknown language empties the whole
    // display name, as "xx-US" shows.
    EXPECT_EQ(util::LanguageDisplayName("es-419"), "Spanish; Castilian (419)");
    EXPECT_EQ(util::LanguageDisplayName("xx-US"), "");
    EXPECT_EQ(util::LanguageDisplayName("en-Zzzz"), "English (Code for uncoded script)");
}

TEST(LanguageTag, DefaultScriptsAndDirections) {
    EXPECT_EQ(util::DefaultScript("en-GB"), "Latn");
    EXPECT_EQ(util::DefaultScript("zh-CN"), "Hans");
    // Without a region the script of "zh" is left open; "zh-CN" settles it.
    EXPECT_EQ(util::DefaultScript("zh"), "");
    EXPECT_EQ(util::DefaultScript("pt"), "");
    struct Case {
        const char* tag;
        int direction;
    } cases[] = {{"ar", 2}, {"he", 2}, {"en", 1}, {"ko", 1}, {"zh-CN", 1}, {"ja", 0}, {"ar-Latn", 1}, {"mn-Mong", 4}};
    // A script written in the tag outweighs the language's usual one: "ar" gives 2 but "ar-Latn"
    // gives 1.
    for (const Case& c : cases) EXPECT_EQ(util::ScriptDirection(c.tag), c.direction) << c.tag;
}

TEST(LanguageTag, MatchAgainstTheUserInterfaceLanguage) {
    // With this locale 2 is a full match, 1 means that only the language agrees and 0 is no match.
    // "de-Latn" still scores 2 although the locale names no script.
    util::SetUserUiLocaleOverride("de_DE.UTF-8");
    EXPECT_EQ(util::MatchUserUiLanguage("de"), 2);
    EXPECT_EQ(util::MatchUserUiLanguage("de-DE"), 2);
    EXPECT_EQ(util::MatchUserUiLanguage("de-AT"), 1);
    EXPECT_EQ(util::MatchUserUiLanguage("de-Latn"), 2);
    EXPECT_EQ(util::MatchUserUiLanguage("de-Cyrl"), 1);
    EXPECT_EQ(util::MatchUserUiLanguage("en"), 0);
    EXPECT_EQ(util::MatchUserUiLanguage("DE"), 0);
    util::SetUserUiLocaleOverride("C");
    EXPECT_EQ(util::MatchUserUiLanguage("en"), 0);
    // The checks above are EXPECTs, which go on after a failure, so this reset is reached and
    // later tests do not inherit the override.
    util::SetUserUiLocaleOverride(std::nullopt);
}
