// Built-in functions for integers, number text, dates, progress bars and colours.
#include "player/titleformat/tests/support/tf_test_hook.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using tf_test::run;
using tf_test::truth;

namespace {

// The script points at a string literal, which lives as long as the program. The expected text is
// a std::string so that a row can build a long result, such as 31 zeros followed by a 7.
struct number_case {
    const char* script;
    std::string expected;
};

// Googletest finds this through argument-dependent lookup, so it has to stay in the namespace of
// number_case. It prints the script as a plain word, $add() becoming _add__, which keeps quotes,
// control bytes and UTF-8 out of the parameter's printed form. Two different scripts can give the
// same word.
void PrintTo(const number_case& c, std::ostream* os) {
    *os << tf_test::printable(c.script);
}

class TitleformatNumber : public testing::TestWithParam<number_case> {};

// No hook is passed, so these rows work on constants and nested calls without track fields. The
// raw script is added to a failure because the printed parameter has lost its punctuation.
TEST_P(TitleformatNumber, WritesExpectedText) {
    EXPECT_EQ(run(GetParam().script), GetParam().expected) << GetParam().script;
}

// Extra arguments are applied from the left: $div(100,3,2) is 33, then 16. Division truncates
// toward zero, so -7 by 2 gives -3 with remainder -1, and a zero or empty divisor leaves the left
// value as it was. An argument is read as its leading integer, which makes x a 0 and " -12abc" a
// -12. Reading saturates at the largest 64-bit value, while adding 1 to that value wraps. $greater
// writes no text; its result is only its truth value.
INSTANTIATE_TEST_SUITE_P(Arithmetic, TitleformatNumber,
                         testing::Values(number_case{"$add()", "0"}, number_case{"$add(1,2,-4)", "-1"},
                                         number_case{"$mul()", "1"}, number_case{"$mul(3, 4,x)", "0"},
                                         number_case{"$sub()", ""}, number_case{"$sub(10,3,2)", "5"},
                                         number_case{"$div(7,0)", "7"}, number_case{"$div(7,)", "7"},
                                         number_case{"$div(-7,2)", "-3"}, number_case{"$div(100,3,2)", "16"},
                                         number_case{"$div()", ""}, number_case{"$mod(-7,2)", "-1"},
                                         number_case{"$mod(7,0)", "7"}, number_case{"$mod(17,5,2)", "0"},
                                         number_case{"$min(3,-2,5)", "-2"}, number_case{"$max(3,-2,5)", "5"},
                                         number_case{"$min()", ""}, number_case{"$muldiv(1,2,0)", "-1"},
                                         number_case{"$muldiv(7,3,2)", "10"},
                                         number_case{"$muldiv(-7,3,2)", "-10"},
                                         number_case{"$add(9223372036854775807,1)", "-9223372036854775808"},
                                         number_case{"$add(99999999999999999999)", "9223372036854775807"},
                                         number_case{"$add( -12abc)", "-12"},
                                         number_case{"$greater(2,1)", ""}));

// The quotient that does not fit 64 bits must not trap; it wraps.
INSTANTIATE_TEST_SUITE_P(SmallestByMinusOne, TitleformatNumber,
                         testing::Values(number_case{"$div(-9223372036854775808,-1)", "-9223372036854775808"},
                                         number_case{"$mod(-9223372036854775808,-1)", "0"},
                                         number_case{"$muldiv(-9223372036854775808,1,-1)",
                                                     "-9223372036854775808"}));

// The width of $num counts the minus sign, so -5 in width 3 is -05, and a longer number is not
// cut. Widths above 32 and negative ones both end at 32 characters in $num, but $hex takes -3 as
// no padding at all. $hex writes -1 as 32 bits. $roman drops the sign, and writes nothing for zero
// or for a magnitude above 100000, which includes the smallest 32-bit integer.
INSTANTIATE_TEST_SUITE_P(
    NumberText, TitleformatNumber,
    testing::Values(number_case{"$num(-5,3)", "-05"}, number_case{"$num(5,3)", "005"},
                    number_case{"$num(123,2)", "123"}, number_case{"$num(7,40)", std::string(31, '0') + "7"},
                    number_case{"$num(7,-1)", std::string(31, '0') + "7"}, number_case{"$dec(x,2)", "00"},
                    number_case{"$hex(255,4)", "00FF"}, number_case{"$hex(-1,0)", "FFFFFFFF"},
                    number_case{"$hex(255,-3)", "FF"}, number_case{"$hex(1,99)", std::string(31, '0') + "1"},
                    number_case{"$roman(1994)", "MCMXCIV"}, number_case{"$roman(-4)", "IV"},
                    number_case{"$roman(0)", ""}, number_case{"$roman(100001)", ""},
                    number_case{"$roman(100000)", std::string(100, 'M')},
                    number_case{"$roman(-2147483648)", ""}, number_case{"$fmtnum(abc)", ""},
                    number_case{"$fmtnum(1,2)", ""}));

// The value is 20 times the base-10 logarithm of the peak: 0.5 gives -6.0206, written as -6.02 dB.
// A gain gets a plus sign, exactly 1 gets none. The decimal comma works only inside quotes here,
// since a bare comma would split the argument. Zero and negative peaks have no logarithm and give
// no text, as do 0.00000001, which would be -160 dB, and an exponent too large for a double.
INSTANTIATE_TEST_SUITE_P(
    PeakToDb, TitleformatNumber,
    testing::Values(number_case{"$peak_to_db(0.5)", "-6.02 dB"},
                    number_case{"$peak_to_db('0,5')", "-6.02 dB"}, number_case{"$peak_to_db(1)", "0.00 dB"},
                    number_case{"$peak_to_db(2)", "+6.02 dB"}, number_case{"$peak_to_db( 5e-1)", "-6.02 dB"},
                    number_case{"$peak_to_db(0)", ""}, number_case{"$peak_to_db(-1)", ""},
                    number_case{"$peak_to_db(0.00000001)", ""}, number_case{"$peak_to_db(1e999999)", ""},
                    number_case{"$peak_to_db()", ""}));

// Parts must have their full digit count, so 2001-5 is no date and 1:34 is no time. An unreadable
// part becomes zeros in $year, $month and $day_of_month, an empty text in $date and a question
// mark in $time. $date keeps the parts before a bad one: month 00 leaves just 2001. A T may end
// the date for $date, but $time wants spaces there and then accepts several of them.
INSTANTIATE_TEST_SUITE_P(
    Dates, TitleformatNumber,
    testing::Values(number_case{"$year(x)", "0000"}, number_case{"$year(2001-05-06)", "2001"},
                    number_case{"$month(2001-05-06)", "05"},
                    number_case{"$day_of_month(2001-05-06 10:00)", "06"}, number_case{"$month(2001)", "00"},
                    number_case{"$year(2001 )", "0000"}, number_case{"$year(2001-05-06x)", "0000"},
                    number_case{"$date(2001-05)", "2001-05"}, number_case{"$date(2001-5)", ""},
                    number_case{"$date(2001-05-06T10:00)", "2001-05-06"},
                    number_case{"$date(2001-00-06)", "2001"}, number_case{"$year()", "0000"},
                    number_case{"$time(2001-05-06 12:34:56)", "12:34:56"},
                    number_case{"$time(2001-05-06   12:34 )", "12:34"}, number_case{"$time(12:34)", "12:34"},
                    number_case{"$time(2001-05-06T12:34:56)", "?"}, number_case{"$time(12:34x)", "?"},
                    number_case{"$time(1:34)", "?"}));

// The arguments are position, range, length, and the two characters. $progress draws a single
// knob, $progress2 fills from the left. They round differently: half of five cells is 2.5, which
// puts the knob on the third step, the fourth cell, but fills only two cells. Positions outside
// the range stop at the ends, a zero range puts the knob last, and a zero length still draws one
// cell.
INSTANTIATE_TEST_SUITE_P(
    Progress, TitleformatNumber,
    testing::Values(
        number_case{"$progress(10,10,5,#,-)", "----#"}, number_case{"$progress(99,10,5,#,-)", "----#"},
        number_case{"$progress(-3,10,5,#,-)", "#----"}, number_case{"$progress(5,10,5,#,-)", "---#-"},
        number_case{"$progress(1,0,3,#,-)", "--#"}, number_case{"$progress(0,10,0,#,-)", "#"},
        number_case{"$progress(1,2,3,4)", ""}, number_case{"$progress2(0,10,5,#,-)", "-----"},
        number_case{"$progress2(10,10,5,#,-)", "#####"}, number_case{"$progress2(5,10,5,#,-)", "##---"},
        number_case{"$progress2(50,10,4,#,-)", "####"}, number_case{"$progress2(-5,10,4,#,-)", "----"}));

// A colour is text between two \x03 bytes, blue first and red last. Components are written one by
// one with at least two hex digits, so 256,0,-1 becomes FFFFFFFF, 00 and 100. The literals are
// split after \x03 because a following hex digit would join the escape. Blending 200,100,50 with
// black at 2 of 4 halves each part to 100,50,25, or 193264; position 8 of 4 is back at the first
// colour. $transition colours each character and ends with an empty colour code.
INSTANTIATE_TEST_SUITE_P(
    Colours, TitleformatNumber,
    testing::Values(number_case{"$rgb(255,0,0)", "\x03"
                                                 "0000FF\x03"},
                    number_case{"$rgb()", "\x03\x03"},
                    number_case{"$rgb(1,2,3,4,5,6)", "\x03"
                                                     "030201|060504\x03"},
                    number_case{"$rgb(256,0,-1)", "\x03"
                                                  "FFFFFFFF00100\x03"},
                    number_case{"$rgb(1,2)", ""},
                    number_case{"$hsl(0,240,120)", "\x03"
                                                   "0000FF\x03"},
                    number_case{"$hsl(80,240,120)", "\x03"
                                                    "00FF00\x03"},
                    number_case{"$hsl(160,240,120)", "\x03"
                                                     "FF0000\x03"},
                    number_case{"$hsl(40,0,120)", "\x03"
                                                  "808080\x03"},
                    number_case{"$hsl(999,999,-5)", "\x03"
                                                    "000000\x03"},
                    number_case{"$blend($rgb(0,0,0),$rgb(200,100,50),0,4)", "\x03"
                                                                            "000000\x03"},
                    number_case{"$blend($rgb(0,0,0),$rgb(200,100,50),4,4)", "\x03"
                                                                            "3264C8\x03"},
                    number_case{"$blend($rgb(0,0,0),$rgb(200,100,50),8,4)", "\x03"
                                                                            "000000\x03"},
                    number_case{"$blend($rgb(0,0,0),$rgb(200,100,50),2,4)", "\x03"
                                                                            "193264\x03"},
                    number_case{"$blend($rgb(0,0,0),$rgb(200,100,50),-2,4)", "\x03"
                                                                             "193264\x03"},
                    number_case{"$blend($rgb(0,0,0),$rgb(200,100,50),3,0)", "\x03"
                                                                            "193264\x03"},
                    number_case{"$blend($rgb(0,0,0,10,10,10),$rgb(200,100,50),1,1)", "\x03"
                                                                                     "3264C8|000000\x03"},
                    number_case{"$blend('\x03"
                                "ff0000\x03',$rgb(0,0,0),0,1)",
                                "\x03"
                                "FF0000\x03"},
                    number_case{"$blend(x,$rgb(0,0,0),0,1)", ""},
                    number_case{"$transition(x,$rgb(0,0,0),$rgb(200,100,50))", "\x03"
                                                                               "193264\x03x\x03\x03"},
                    number_case{"$transition(ab,$rgb(0,0,0),$rgb(200,100,50))", "\x03"
                                                                                "000000\x03"
                                                                                "a\x03"
                                                                                "3264C8\x03"
                                                                                "b\x03\x03"},
                    number_case{"$transition(ab,x,$rgb(0,0,0))", "ab"},
                    number_case{"$transition(ab,x)", ""}));

struct truth_case {
    const char* expr;
    bool expected;
};

void PrintTo(const truth_case& c, std::ostream* os) {
    *os << tf_test::printable(c.expr);
}

// A fixture takes one parameter type, so truth values need their own fixture beside the one for
// texts.
class TitleformatNumberTruth : public testing::TestWithParam<truth_case> {};

TEST_P(TitleformatNumberTruth, FollowsArguments) {
    tf_test::map_hook hook;
    // The date has no time part, which lets one field give a true $date and a false $time.
    hook.fields = {{"n", "4"}, {"d", "2001-05-06"}};
    EXPECT_EQ(truth(GetParam().expr, &hook), GetParam().expected) << GetParam().expr;
}

// Truth is separate from the text written. $add(1,2) writes 3 and is still false, because
// constants carry no truth; one filled field among its arguments makes it true. Others decide by
// their result: $greater by the comparison, $month by whether a month was read. $fmtnum(1,2) is
// true although it writes nothing. $progress is true with fields for both position and range, and
// false when the range is a constant.
INSTANTIATE_TEST_SUITE_P(
    Truth, TitleformatNumberTruth,
    testing::Values(truth_case{"$add()", false}, truth_case{"$add(1,2)", false},
                    truth_case{"$add(1,%n%)", true}, truth_case{"$div(%n%,0)", true},
                    truth_case{"$muldiv(1,2,0)", true}, truth_case{"$greater(%n%,3)", true},
                    truth_case{"$greater(3,%n%)", false}, truth_case{"$num(%n%,3)", true},
                    truth_case{"$fmtnum(1,2)", true}, truth_case{"$peak_to_db(%n%)", true},
                    truth_case{"$peak_to_db(0)", false}, truth_case{"$month(%d%)", true},
                    truth_case{"$month(2001)", false}, truth_case{"$date(%d%)", true},
                    truth_case{"$time(%d%)", false}, truth_case{"$progress(%n%,%n%,2,a,b)", true},
                    truth_case{"$progress(%n%,9,2,a,b)", false}, truth_case{"$rgb(1,2,3)", false},
                    truth_case{"$blend($rgb(0,0,0),$rgb(1,1,1),0,1)", true}));

// Track fields and constant arguments side by side, with text around them:
// a constant is read where it is kept, a field where it is written.
TEST(TitleformatNumberText, ReadsFieldsBesideConstantArguments) {
    tf_test::map_hook hook;
    hook.fields = {{"n", "-5"}, {"t", "7"}, {"w", "4"}, {"s", "abcdef"}, {"c", "ab"}};
    // The second row pads one field with a constant width and then with a computed width of 1+1,
    // and both must agree. In the fourth row the missing field makes its bracketed section false,
    // so even the 00 that $num would write disappears.
    const std::pair<const char*, const char*> cases[] = {
        {"a$num(%n%,3)b", "a-05b"},
        {"$num(%t%,2). $num(%t%,$add(1,1))", "07. 07"},
        {"$num(%t%,%w%)", "0007"},
        {"[$num(%t%,2) ]x[$num(%none%,2)]y", "07 xy"},
        {"$cut(%s%,3)|$repeat(%c%,3)|$if2(%none%,fallback)", "abc|ababab|fallback"},
    };
    for (const auto& [script, expected] : cases)
        EXPECT_EQ(run(script, &hook), expected) << script;
}

// Numbers and dates as tracks hold them, read from fields with text on both
// sides: digits already in their shortest form are kept where they were
// written, every other form is read as a number first.
TEST(TitleformatNumberText, FormatsFieldNumbersAndYears) {
    tf_test::map_hook hook;
    // The lengths sit around the limits of a 64-bit integer: 18 digits fit, the 19 digits used
    // here still fit, and 20 nines do not. The rest are forms that need a real read first, such as
    // leading zeros, a plus sign, a leading space or trailing letters.
    hook.fields = {{"one", "7"},
                   {"two", "12"},
                   {"three", "123"},
                   {"zeros", "007"},
                   {"zero", "0"},
                   {"allzeros", "000"},
                   {"wide", "123456789012345678"},
                   {"wider", "1234567890123456789"},
                   {"huge", "99999999999999999999"},
                   {"signed", "+5"},
                   {"spaced", " 5"},
                   {"trailing", "5a"},
                   {"empty", ""},
                   {"date", "2001-05-06"},
                   {"year", "0987"},
                   {"zeroyear", "0000-01-01"},
                   {"badyear", "20x1"},
                   {"short", "200"}};
    // The angle brackets show whether a call disturbs text written before or after it. Leading
    // zeros are dropped before padding: 007 becomes 07 in width 2, 7 in width 1 and 0007 in width
    // 4. Zero keeps one digit even in width 0. The 20 nines saturate to the largest 64-bit value.
    // $year keeps its four digits as written, so 0987 stays, and the last row checks that a second
    // call cuts only its own text.
    const std::pair<const char*, std::string> cases[] = {
        {"<$num(%one%,2)>", "<07>"},
        {"<$num(%two%,2)>", "<12>"},
        {"<$num(%three%,2)>", "<123>"},
        {"<$num(%zeros%,2)>", "<07>"},
        {"<$num(%zeros%,1)>", "<7>"},
        {"<$num(%zeros%,4)>", "<0007>"},
        {"<$num(%zero%,3)>", "<000>"},
        {"<$num(%allzeros%,1)>", "<0>"},
        {"<$num(%allzeros%,0)>", "<0>"},
        {"<$num(%wide%,20)>", "<00123456789012345678>"},
        {"<$num(%wider%,2)>", "<1234567890123456789>"},
        {"<$num(%huge%,2)>", "<9223372036854775807>"},
        {"<$num(%signed%,3)>", "<005>"},
        {"<$num(%spaced%,3)>", "<005>"},
        {"<$num(%trailing%,3)>", "<005>"},
        {"<$num(%empty%,2)>", "<00>"},
        {"<$num(%one%, 3)>", "<007>"},
        {"<$num(%one%,x)>", "<7>"},
        {"<$num(%one%,-1)>", "<" + std::string(31, '0') + "7>"},
        {"<$num(%one%,%two%)>", "<000000000007>"},
        {"<$year(%date%)>", "<2001>"},
        {"<$year(%year%)>", "<0987>"},
        {"<$year(%zeroyear%)>", "<0000>"},
        {"<$year(%badyear%)>", "<0000>"},
        {"<$year(%short%)>", "<0000>"},
        {"<$year(%empty%)>", "<0000>"},
        {"<$year(%date%)$year(%date%)>", "<20012001>"},
    };
    for (const auto& [script, expected] : cases)
        EXPECT_EQ(run(script, &hook), expected) << script;
}

TEST(TitleformatFmtnum, KeepsTheDigitsOfAnInteger) {
    std::string text = run("$fmtnum(1234567)");
    // Only the digits are compared, so any grouping character that $fmtnum puts between them is
    // accepted.
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9') digits += c;
    EXPECT_EQ(digits, "1234567") << text;
    // The form of a negative number is left open as well; the digit just has to be there.
    EXPECT_EQ(run("$fmtnum(-5)").find('5') != std::string::npos, true);
}

} // namespace
