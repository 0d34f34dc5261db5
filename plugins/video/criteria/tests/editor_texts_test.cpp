// The texts of the criteria editors.
#include <gtest/gtest.h>

#include "plugins/video/criteria/text/editor_texts.h"

namespace {

TEST(CriteriaEditorTexts, EntryTitles) {
    struct Case {
        // Null leaves the property out altogether, which is what sends the title to the location.
        const char* title; // keyed text 0, or null
        const char* location;
        const char* expected;
    };
    // Without a keyed title the last path segment is used together with its query. A location that
    // yields no such name gives "?".
    const Case cases[] = {
        {"Keyed title", "https://h.test/watch?v=abc", "Keyed title"},
        {nullptr, "https://h.test/watch?v=abc", "watch?v=abc"},
        {nullptr, "https://h.test/watch", "watch"},
        // A local file's location is its decoded path: "+" is part of the name.
        {nullptr, "file:///m/My%20Song+1.mp3", "My Song+1.mp3"},
        {nullptr, "https://h.test", "?"},
        {nullptr, "not a url", "?"},
    };
    for (const auto& c : cases) {
        history::Item record;
        record.info = zu::ItemInfo(c.location);
        if (c.title) record.properties[sa::Property::title] = c.title;
        // Set on each record, so a fallback to just any stored text would show up as a wrong
        // title.
        record.properties[sa::Property::description] = "not a title";
        EXPECT_EQ(history::EntryTitle(record), c.expected) << c.location;
    }
}

TEST(CriteriaEditorTexts, FormatsWithFallbacks) {
    EXPECT_EQ(cr::repo::FormatEqualityThreshold(5), L"Equality Threshold: 5%");
    // The built-in phrase, which takes over when the loaded text does not fit two arguments.
    const std::string phrase = "<p>%1%</p> <o>is</o> <p>%2%</p>";
    struct Case {
        const char* loaded;
        const char* expected;
    };
    // Placeholders may change their order, as a translation needs. One or three of them for two
    // arguments reject the loaded text, while the printf style is accepted and "%%" gives one
    // percent sign.
    const Case cases[] = {
        {"<p>%2%</p> <o>ist</o> <p>%1%</p>", "<p>b</p> <o>ist</o> <p>a</p>"},
        {"%1% %2% %3%", "<p>a</p> <o>is</o> <p>b</p>"},
        {"%1% only", "<p>a</p> <o>is</o> <p>b</p>"},
        {"%s and %s", "a and b"},
        {"50%% %1% %2%", "50% a b"},
    };
    for (const auto& c : cases) EXPECT_EQ(util::Format2(c.loaded, phrase, "a", "b"), c.expected) << c.loaded;
    // When the fallback does not fit either, it comes back as it is, with its placeholders
    // unfilled.
    EXPECT_EQ(util::Format2("%1% %2% %3%", "%1% broken %3%", "a", "b"), "%1% broken %3%");
    // Two placeholders for one argument reject the loaded text, so the fallback is filled.
    EXPECT_EQ(cr::repo::Format1("Gleichheit: %1% %2%", "Equality Threshold: %d%%", 7), "Equality Threshold: 7%");
    // The arguments are UTF-8 and the result is wide: the two bytes C3 A9 become the one character
    // U+00E9.
    EXPECT_EQ(util::TrFormat2(11246, "<p>%1%</p> <o>is</o> <p>%2%</p>", "x", "\xC3\xA9"),
              L"<p>x</p> <o>is</o> <p>\u00e9</p>");
}

} // namespace
