// Splitting, capitalizing, cleaning up and numbering field values.
#include "player/properties/fields/value_transforms.h"

#include <gtest/gtest.h>

namespace MultiProperties {
namespace {

using parts_t = std::vector<std::string>;

// Checks the value transforms as plain functions on strings, value lists and fields: splitting at
// separators, capitalizing, cleaning up and track numbering. The table-driven tests pair an input
// with its expected result, and the tests on fields then check that a transform touches only the
// intended rows. These settings, the default separators with line breaks switched on, serve the
// split tests, except the one that turns line breaks off.
const split_settings defaults{default_split_separators, true};

struct split_case {
    const char* text;
    parts_t parts;
};

TEST(SplitText, DefaultSeparators) {
    const std::vector<std::string> separators = split_separators(defaults);
    // The separators keep their stored order, and the line break is added last because splitLines
    // is true.
    ASSERT_EQ((parts_t{"&", "and", ",", ";", "\n"}), separators);
    // "and" separates only as a whole word, in any case. Blanks around a separator go with it, and
    // parts left empty are dropped, so a text made only of separators gives no parts.
    const split_case cases[] = {
        {"Tom & Jerry", {"Tom", "Jerry"}},
        {"Tom and Jerry", {"Tom", "Jerry"}},
        {"Tom AND Jerry", {"Tom", "Jerry"}},
        {"Alexander", {"Alexander"}},
        {"Sand", {"Sand"}},       // "and" at the end of a word
        {"andante", {"andante"}}, // "and" at the start of a word
        {"Rock,Pop;Jazz", {"Rock", "Pop", "Jazz"}},
        {"Rock , Pop", {"Rock", "Pop"}},
        {"one\r\ntwo", {"one", "two"}}, // line breaks, CR dropped
        {" & ; , and ", {}},
        {"", {}},
        {"Tail  ", {"Tail  "}}, // the last part keeps its blanks
        {"\xC3\x89mile & \xC3\x89lodie", {"\xC3\x89mile", "\xC3\x89lodie"}},
    };
    for (const split_case& c : cases)
        EXPECT_EQ(c.parts, split_text(c.text, separators)) << c.text;
}

TEST(SplitText, WithoutLineBreaksALineBreakStays) {
    // With splitLines false no "\n" is added, so the line break stays inside the value.
    const std::vector<std::string> separators = split_separators({"&", false});
    EXPECT_EQ((parts_t{"&"}), separators);
    EXPECT_EQ((parts_t{"a\nb"}), split_text("a\nb", separators));
}

TEST(SplitFieldValues, EveryTrackOfTheSelectedFieldsSplitsAndEmptyResultsGo) {
    fieldList_t fields{std::make_shared<metaField_t>("ARTIST", 3), std::make_shared<metaField_t>("GENRE", 3)};
    fields[0]->setValues(0, {"Tom & Jerry", "Spike"});
    // Nothing but separators, so this track ends up with no value at all.
    fields[0]->setValue(1, ";;");
    fields[0]->setValue(2, "Alexander");
    fields[1]->setValue(0, "Rock,Pop");
    // Index 0 selects ARTIST only. On track 0, "Tom & Jerry" becomes two values and "Spike" stays
    // after them.
    ASSERT_TRUE(split_field_values(fields, {0}, defaults));
    EXPECT_EQ((parts_t{"Tom", "Jerry", "Spike"}), fields[0]->values(0));
    EXPECT_TRUE(fields[0]->values(1).empty());
    EXPECT_EQ((parts_t{"Alexander"}), fields[0]->values(2));
    EXPECT_EQ((parts_t{"Rock,Pop"}), fields[1]->values(0));  // not selected
    EXPECT_FALSE(split_field_values(fields, {0}, defaults)); // nothing left to split
}

TEST(CapitalizeValue, WordsStartAfterBlanksAndPunctuationButNotApostrophes) {
    // Letters that do not start a word are lowered, so "HELLO" gives "Hello", and the rule also
    // holds for accented letters.
    const std::pair<const char*, const char*> cases[] = {
        {"o'neil (the rock/pop band)", "O'neil (The Rock/Pop Band)"},
        {"HELLO WORLD", "Hello World"},
        {"a.b:c;d,e[f]g|h\\i", "A.B:C;D,E[F]G|H\\I"},
        {"say \"hi\"", "Say \"Hi\""}, // a quote keeps the word start
        {"\xC3\xA9t\xC3\xA9 \xC3\x89T\xC3\x89", "\xC3\x89t\xC3\xA9 \xC3\x89t\xC3\xA9"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(out, capitalize_value(in)) << in;
}

TEST(CleanUpValues, UnderscoresAndRunsBecomeOneBlankAndEqualResultsMerge) {
    const std::pair<const char*, const char*> cases[] = {
        {"__a__b__", "a b"}, {"  a \t b  ", "a b"}, {"a_b", "a b"}, {"___", ""}, {"plain", "plain"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(out, clean_up_value(in)) << in;
    // Cleaned, these are "a b", "x", "a b" and "x"; of equal results the first stays, in its
    // place.
    metaField_t::values_t values{"a_b", "x", "a  b", "_x_"};
    clean_up_values(values);
    EXPECT_EQ((parts_t{"a b", "x"}), values);
}

TEST(AutoTrackNumbers, RunsOfOneFolderAreNumberedApart) {
    // Folders compare without regard to case, so the first two paths form one run of two. B breaks
    // it, and the last path, though in A again, starts a new run at 1.
    const std::vector<std::string> paths{"/m/A/1.flac", "/m/a/2.flac", "/m/B/1.flac", "/m/A/3.flac"};
    metaField_t number("tracknumber", 4), total("totaltracks", 4);
    auto_track_numbers(paths, number, total);
    // Each pair is the track number and the total of its run.
    const char* expected[][2] = {{"1", "2"}, {"2", "2"}, {"1", "1"}, {"1", "1"}};
    for (std::size_t t = 0; t < 4; ++t) {
        EXPECT_EQ(expected[t][0], number.joined(t)) << t;
        EXPECT_EQ(expected[t][1], total.joined(t)) << t;
    }
}

} // namespace
} // namespace MultiProperties
