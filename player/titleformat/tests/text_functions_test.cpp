// Built-in functions that work on text.
#include "player/titleformat/tests/support/tf_test_hook.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using tf_test::run;
using tf_test::truth;

namespace {

struct text_case {
    const char* script;
    std::string expected;
};

void PrintTo(const text_case& c, std::ostream* os) {
    *os << tf_test::printable(c.script);
}

class TitleformatText : public testing::TestWithParam<text_case> {};

TEST_P(TitleformatText, WritesExpectedText) {
    tf_test::map_hook hook;
    // Every row runs with this one field, though most use constants only.
    hook.fields = {{"t", "The Beatles"}};
    EXPECT_EQ(run(GetParam().script, &hook), GetParam().expected) << GetParam().script;
}

// $caps lowers the rest of each word, $caps2 leaves it. A word starts after a space, a bracket or
// a slash but not after a hyphen, hence D-e. $abbr keeps numbers, VII and a whole OST, while
// OSTrich gives just its O. Its second argument is a length limit: "short words" has 11
// characters, so it stays whole at 20 and is shortened at 5. A doubled quote writes one
// apostrophe.
INSTANTIATE_TEST_SUITE_P(
    Case, TitleformatText,
    testing::Values(
        text_case{"$upper(abc \xC3\xA9)", "ABC \xC3\x89"}, text_case{"$lower(ABC \xC3\x89)", "abc \xC3\xA9"},
        text_case{"$caps(HELLO wORLD)", "Hello World"}, text_case{"$caps2(HELLO wORLD)", "HELLO WORLD"},
        text_case{"$caps('a (b)c/d-e')", "A (B)C/D-e"}, text_case{"$caps(it''s)", "It's"},
        text_case{"$abbr(Final Fantasy VII)", "FFVII"}, text_case{"$abbr(Part II of 2001 Ivy)", "PIIo2001I"},
        text_case{"$abbr(Secret of Mana OST)", "SoMOST"}, text_case{"$abbr(OSTrich pie)", "Op"},
        text_case{"$abbr(rpg maker)", "rpgm"}, text_case{"$abbr(short words,20)", "short words"},
        text_case{"$abbr(short words,5)", "sw"}, text_case{"$upper()", ""}));

// Lengths count characters, not bytes. $pad adds at most 1024 fill characters to the text, while
// $padcut limits the whole result to 1024, so x gets 1024 spaces in one and 1023 in the other. The
// _right forms put the fill in front. A negative length means everything to $cut but nothing to
// $right and $repeat. $substr counts from 1 and includes both ends, so 2 to 4 of abcdef is bcd.
INSTANTIATE_TEST_SUITE_P(
    PadAndCut, TitleformatText,
    testing::Values(text_case{"$pad(x,-1)", "x" + std::string(1024, ' ')},
                    text_case{"$pad(x,5000)", "x" + std::string(1024, ' ')}, text_case{"$pad(abc,2)", "abc"},
                    text_case{"$pad(ab,4,-)", "ab--"},
                    text_case{"$pad_right(ab,4,\xC3\xA9)", "\xC3\xA9\xC3\xA9"
                                                           "ab"},
                    text_case{"$pad(ab,4,)", "ab"}, text_case{"$padcut(abc,5)", "abc  "},
                    text_case{"$padcut(abcdef,2)", "ab"}, text_case{"$padcut(abc,0)", ""},
                    text_case{"$padcut_right(abc,5,0)", "00abc"},
                    text_case{"$padcut(x,-3)", "x" + std::string(1023, ' ')}, text_case{"$cut(x,-1)", "x"},
                    text_case{"$cut(abc,0)", ""}, text_case{"$cut(\xC3\xA9t\xC3\xA9,2)", "\xC3\xA9t"},
                    text_case{"$left(abc,2)", "ab"}, text_case{"$right(x,-1)", ""},
                    text_case{"$right(abcd,2)", "cd"}, text_case{"$right(ab,9)", "ab"},
                    text_case{"$substr(abcdef,2,4)", "bcd"}, text_case{"$substr(abcdef,4,2)", ""},
                    text_case{"$substr(abc,-5,1)", "a"}, text_case{"$repeat(ab,3)", "ababab"},
                    text_case{"$repeat(ab,-1)", ""}, text_case{"$repeat(,2147483647)", ""},
                    text_case{"$trim(  a b  )", "a b"}, text_case{"$trim(xxaxbxx,x)", "axb"},
                    text_case{"$trim(xxx,x)", ""}));

// A position past the end or below zero makes $insert append. $insert2 inserts after every third
// character but not at the very end, so abcdef gets one dash and no trailing one. $fix_eol drops
// everything from the first line break on and writes its marker there.
INSTANTIATE_TEST_SUITE_P(
    InsertAndLines, TitleformatText,
    testing::Values(text_case{"$insert(abc,X,1)", "aXbc"}, text_case{"$insert(abc,X,0)", "Xabc"},
                    text_case{"$insert(abc,X,9)", "abcX"}, text_case{"$insert(abc,X,-1)", "abcX"},
                    text_case{"$insert2(abcdefg,-,3)", "abc-def-g"},
                    text_case{"$insert2(abcdef,-,3)", "abc-def"}, text_case{"$insert2(abc,-,0)", "abc"},
                    text_case{"$fix_eol('a\r\nb')", "a (...)"}, text_case{"$fix_eol('a\nb',!)", "a!"},
                    text_case{"$fix_eol(ab)", "ab"}));

// A prefix counts only when a space follows it, so Theatre and a lone The stay whole. Case is
// ignored in the comparison, but the prefix is moved as it was written: DIE stays DIE. A list in
// the call replaces the built-in a and the, which is why The End is untouched when only x is
// given.
INSTANTIATE_TEST_SUITE_P(Prefixes, TitleformatText,
                         testing::Values(text_case{"$stripprefix(The Beatles)", "Beatles"},
                                         text_case{"$swapprefix(The Beatles)", "Beatles, The"},
                                         text_case{"$swapprefix(%t%)", "Beatles, The"},
                                         text_case{"$stripprefix(a tribe)", "tribe"},
                                         text_case{"$stripprefix(Theatre)", "Theatre"},
                                         text_case{"$stripprefix(A)", "A"},
                                         text_case{"$stripprefix(The)", "The"},
                                         text_case{"$stripprefix(Die Toten,the,die)", "Toten"},
                                         text_case{"$swapprefix(DIE Toten,der,die)", "Toten, DIE"},
                                         text_case{"$stripprefix(The End,x)", "The End"},
                                         text_case{"$stripprefix()", ""}));

// Positions count characters from 1, and 0 means not found: after two accented letters, x is at 3
// although it is the fifth byte. $replace goes over the text once, so with a to b and b to c, abc
// gives bcc and the new b is not replaced again. A search text without its replacement is ignored.
// On equal lengths, $longest and $shortest take the first.
INSTANTIATE_TEST_SUITE_P(
    Search, TitleformatText,
    testing::Values(text_case{"$strchr(abcabc,c)", "3"}, text_case{"$strrchr(abcabc,c)", "6"},
                    text_case{"$strchr(\xC3\xA9\xC3\xA9x,x)", "3"}, text_case{"$strchr(abc,)", "0"},
                    text_case{"$strchr(abc,z)", "0"},
                    text_case{"$strstr(\xC3\xA9"
                              "abcab,ab)",
                              "2"},
                    text_case{"$strstr(abc,)", "0"}, text_case{"$replace(abcabc,b,X)", "aXcaXc"},
                    text_case{"$replace(abc,ab,1,a,2)", "1c"}, text_case{"$replace(abc,a,b,b,c)", "bcc"},
                    text_case{"$replace(abc,,X)", "abc"}, text_case{"$replace(abc,a,X,b)", "Xbc"},
                    text_case{"$strcmp(a,a)", "1"}, text_case{"$strcmp(a,A)", ""},
                    text_case{"$stricmp(\xC3\x89t\xC3\xA9,\xC3\xA9T\xC3\x89)", "1"},
                    text_case{"$stricmp(a,b)", ""}, text_case{"$len(\xC3\xA9t\xC3\xA9)", "3"},
                    text_case{"$len2(abc)", "3"}, text_case{"$longer(abc,ab)", ""},
                    text_case{"$longest(ab,abc,xyz)", "abc"}, text_case{"$shortest(ab,abc,xy)", "ab"},
                    text_case{"$longest()", ""}));

// A leading dot does not cut .hidden down to an empty name, yet $ext still reads flac from .flac.
// A query after a question mark is dropped first, even when it holds a dot. The number in
// $directory counts folders upward from the file, and a drive is no folder. $directory_path has no
// trailing separator and is empty for a file in the root.
INSTANTIATE_TEST_SUITE_P(
    Paths, TitleformatText,
    testing::Values(text_case{"$filename(c:\\music\\a.b.flac)", "a.b"}, text_case{"$filename(/m/x/)", ""},
                    text_case{"$filename(/m/.hidden)", ".hidden"},
                    text_case{"$filename('http://h/a.mp3?x.y')", "a"}, text_case{"$ext(/m/a.b.flac)", "flac"},
                    text_case{"$ext(/m/a.mp3?x=1)", "mp3"}, text_case{"$ext(/m/.flac)", "flac"},
                    text_case{"$ext(/m/noext)", ""},
                    text_case{"$directory(/music/artist/album/t.flac)", "album"},
                    text_case{"$directory(/music/artist/album/t.flac,2)", "artist"},
                    text_case{"$directory(t.flac)", ""}, text_case{"$directory(C:\\t.flac)", ""},
                    text_case{"$directory(/a/t.flac,0)", ""},
                    text_case{"$directory_path(/a/b/t.flac)", "/a/b"},
                    text_case{"$directory_path(/t.flac)", ""}, text_case{"$directory_path(t.flac)", ""}));

// A character that the target set lacks becomes a question mark, though $ascii turns an accented e
// into a plain one. $crc32([x]) has an argument that comes out empty, and the checksum of no bytes
// is 0; without an argument there is no text at all. The largest $char value takes six bytes, the
// old long form of UTF-8. $tab stops at 16, also for -1.
INSTANTIATE_TEST_SUITE_P(
    Encodings, TitleformatText,
    testing::Values(text_case{"$ansi(caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5)", "caf\xC3\xA9 \xE2\x82\xAC ?"},
                    text_case{"$ascii(caf\xC3\xA9 \xE6\x97\xA5)", "cafe ?"},
                    text_case{"$rot13('Hello, World!')", "Uryyb, Jbeyq!"},
                    text_case{"$crc32(abc)", "891568578"}, text_case{"$crc32([x])", "0"},
                    text_case{"$crc32()", ""}, text_case{"$char(233)", "\xC3\xA9"}, text_case{"$char(0)", ""},
                    text_case{"$char(-1)", ""},
                    text_case{"$char(65)$char(2147483647)", "A\xFD\xBF\xBF\xBF\xBF\xBF"},
                    text_case{"$crlf(ignored)", "\r\n"}, text_case{"$tab(20)", std::string(16, '\t')},
                    text_case{"$tab(-1)", std::string(16, '\t')}, text_case{"$tab()", "\t"},
                    text_case{"$tab(1,2)", "\t"}, text_case{"$tab(0)", ""}));

TEST(TitleformatRepeat, StopsOnceFourKilobytesWereWritten) {
    const std::string kilo(1000, 'k');
    // The limit is checked between copies: after four there are 4000 bytes, still below 4096, so a
    // fifth is written whole. At 5000 the loop ends, with five of the ten copies done.
    EXPECT_EQ(run("$repeat(" + kilo + ",10)"), kilo + kilo + kilo + kilo + kilo);
}

struct truth_case {
    const char* expr;
    bool expected;
};

void PrintTo(const truth_case& c, std::ostream* os) {
    *os << tf_test::printable(c.expr);
}

class TitleformatTextTruth : public testing::TestWithParam<truth_case> {};

TEST_P(TitleformatTextTruth, FollowsArguments) {
    tf_test::map_hook hook;
    hook.fields = {{"t", "The Beatles"}, {"path", "/m/a.flac"}, {"noext", "/m/a"}};
    EXPECT_EQ(truth(GetParam().expr, &hook), GetParam().expected) << GetParam().expr;
}

// Changing constant text gives false, changing a filled field gives true. Searches and comparisons
// decide by their outcome instead, so they can be true with constants alone. $ext and $directory
// are false when the path has no such part.
INSTANTIATE_TEST_SUITE_P(
    Truth, TitleformatTextTruth,
    testing::Values(truth_case{"$upper(%t%)", true}, truth_case{"$upper(abc)", false},
                    truth_case{"$pad(%t%,40)", true}, truth_case{"$strchr(abc,b)", true},
                    truth_case{"$strchr(abc,z)", false}, truth_case{"$strstr(abc,c)", true},
                    truth_case{"$strcmp(a,a)", true}, truth_case{"$longer(abc,ab)", true},
                    truth_case{"$longer(ab,abc)", false}, truth_case{"$ext(%path%)", true},
                    truth_case{"$ext(%noext%)", false}, truth_case{"$directory(%path%)", true},
                    truth_case{"$directory(a.flac)", false}, truth_case{"$char(65)", false},
                    truth_case{"$crlf()", false}, truth_case{"$stripprefix()", false},
                    truth_case{"$longest(a,%t%)", true}));

// Prefixes of field text, with other text written before the call and after
// it: the rest moves down over the prefix, which goes to the end.
TEST(TitleformatPrefix, MovesFieldTextWhereItWasWritten) {
    const std::string long_prefix(70, 'p');
    tf_test::map_hook hook;
    // The values cover a one-letter prefix, a prefix with nothing after it, a word that only
    // begins like a prefix, and a prefix of 70 characters.
    hook.fields = {
        {"the", "The Beatles"},          {"a", "a tribe called"},  {"bare", "The "}, {"word", "Theatre"},
        {"long", long_prefix + " rest"}, {"accent", "\xC3\x81 b"}, {"which", "die"}, {"die", "Die Toten"}};
    // The brackets around the calls reveal text moved too far or cut too short. A bare "The "
    // leaves an empty rest, so only the comma and the prefix remain. The accented row matches a
    // capital against a small letter outside ASCII. Prefixes may come from fields or nested calls;
    // a missing field matches nothing, and the text stays as it was. The last row checks that a
    // second call leaves the first result alone.
    const std::pair<const char*, std::string> cases[] = {
        {"<$swapprefix(%the%)>", "<Beatles, The>"},
        {"<$stripprefix(%the%)>", "<Beatles>"},
        {"<$swapprefix(%a%)>", "<tribe called, a>"},
        {"<$swapprefix(%bare%)>", "<, The>"},
        {"<$swapprefix(%word%)>", "<Theatre>"},
        {"<$swapprefix(%long%,x,$repeat(p,70))>", "<rest, " + long_prefix + ">"},
        {"<$stripprefix(%long%,$repeat(p,70))>", "<rest>"},
        {"<$swapprefix(%accent%,\xC3\xA1)>", "<b, \xC3\x81>"},
        {"<$swapprefix(%die%,der,%which%)>", "<Toten, Die>"},
        {"<$swapprefix(%die%,der,%missing%)>", "<Die Toten>"},
        {"<$swapprefix(%the%)$swapprefix(%die%,die)>", "<Beatles, TheToten, Die>"},
    };
    for (const auto& [script, expected] : cases)
        EXPECT_EQ(tf_test::run(script, &hook), expected) << script;
}

// A folder's name is moved down over the path it was cut from, with other
// text written before the call and after it.
TEST(TitleformatDirectory, CutsFieldTextWhereItWasWritten) {
    // With 300 characters, the name is far longer than the part of the path in front of it, so its
    // old and new places overlap when it moves down.
    const std::string long_name(300, 'x');
    tf_test::map_hook hook;
    hook.fields = {{"p", "/music/artist/album/t.flac"},
                   {"rel", "album/t.flac"},
                   {"bare", "t.flac"},
                   {"long", "/a/" + long_name + "/t.flac"},
                   {"mixed", "C:\\m\\album|t.flac"}};
    // Going up from t.flac gives album, artist and music; level 4 has no folder left and writes
    // nothing. Where brackets surround the call, a missing folder also has to make the section
    // false. The mixed path shows that a vertical bar separates names just as a backslash does.
    // The last row cuts the same field twice, and the second result must land right behind the
    // first.
    const std::pair<const char*, std::string> cases[] = {
        {"x$directory(%p%)y", "xalbumy"},     {"x$directory(%p%,2)y", "xartisty"},
        {"x$directory(%p%,3)y", "xmusicy"},   {"x$directory(%p%,4)y", "xy"},
        {"x[$directory(%p%,5)]y", "xy"},      {"x$directory(%rel%)y", "xalbumy"},
        {"x[$directory(%bare%)]y", "xy"},     {"x$directory(%long%)y", "x" + long_name + "y"},
        {"x$directory(%mixed%)y", "xalbumy"}, {"$directory(%p%)$directory(%p%,2)", "albumartist"},
    };
    for (const auto& [script, expected] : cases)
        EXPECT_EQ(tf_test::run(script, &hook), expected) << script;
}

} // namespace
