// Conditions, logic and run variables.
#include "player/titleformat/tests/support/tf_test_hook.h"
#include "player/titleformat/titleformat_compiler_impl.h"

#include <gtest/gtest.h>

using tf_test::map_hook;
using tf_test::run;
using tf_test::truth;

namespace {

// "no" is a field the hook knows but whose text is empty, which makes it false, as "yes" is true.
map_hook fields() {
    map_hook hook;
    hook.fields = {{"yes", "Y"}, {"no", ""}, {"n3", "3"}, {"n5", "5"}};
    return hook;
}

// Text and truth are checked apart because a script can write text and still be false, as a plain
// literal does.
struct control_case {
    const char* script;
    const char* expected;
    bool truth;
};

void PrintTo(const control_case& c, std::ostream* os) {
    *os << tf_test::printable(c.script);
}

class TitleformatControl : public testing::TestWithParam<control_case> {};

TEST_P(TitleformatControl, WritesAndReturns) {
    map_hook hook = fields();
    const auto& c = GetParam();
    EXPECT_EQ(run(c.script, &hook), c.expected) << c.script;
    EXPECT_EQ(truth(c.script, &hook), c.truth) << c.script;
}

// The result takes the truth of the branch that was written: "a" is a literal, so $if(%yes%,a,b)
// is false although its condition held. In $if2(%no%x,b) the first argument has text but no truth,
// so its "x" is thrown away. $if3 writes the first true argument and otherwise its last one.
INSTANTIATE_TEST_SUITE_P(
    If, TitleformatControl,
    testing::Values(control_case{"$if(%yes%,a,b)", "a", false}, control_case{"$if(%no%,a,b)", "b", false},
                    control_case{"$if(%yes%,%yes%)", "Y", true}, control_case{"$if(%no%,%yes%)", "", false},
                    control_case{"$if(%no%,a,%yes%)", "Y", true},
                    control_case{"$if(a)", "[INVALID $IF SYNTAX]", false},
                    control_case{"$if(a,b,c,d)", "[INVALID $IF SYNTAX]", false},
                    control_case{"$if2(%yes%,b)", "Y", true}, control_case{"$if2(%no%x,b)", "b", false},
                    control_case{"$if2(a)", "[INVALID $IF2 SYNTAX]", false},
                    control_case{"$if3(x)", "", false}, control_case{"$if3(a,%no%,%yes%,c)", "Y", true},
                    control_case{"$if3(a,b,c)", "c", false}));

// Longer and greater are strict, so equal sides take the last branch. $ifequal compares numbers
// and not text, which makes 03 equal to 3. $select counts from 1, and an index of 0 or past the
// last choice writes nothing.
INSTANTIATE_TEST_SUITE_P(
    Compare, TitleformatControl,
    testing::Values(control_case{"$iflonger(abcd,3,L,S)", "L", false},
                    control_case{"$iflonger(abc,3,L,S)", "S", false},
                    control_case{"$iflonger(abc,-1,%yes%,S)", "Y", true},
                    control_case{"$iflonger(a,b,c)", "[INVALID $IFLONGER SYNTAX]", false},
                    control_case{"$ifgreater(%n5%,%n3%,G,N)", "G", false},
                    control_case{"$ifgreater(3,3,G,N)", "N", false},
                    control_case{"$ifgreater(1,2,3)", "[INVALID $IFGREATER SYNTAX]", false},
                    control_case{"$ifequal(03,3,E,N)", "E", false},
                    control_case{"$ifequal(1,2,3,4,5)", "[INVALID $IFEQUAL SYNTAX]", false},
                    control_case{"$select(2,a,b,c)", "b", false}, control_case{"$select(0,a,b)", "", false},
                    control_case{"$select(3,a,b)", "", false}, control_case{"$select(1,%yes%)", "Y", true}));

// Without arguments $and is true and $or is false. $xor is true for an odd number of true
// arguments: two give false, three give true. $not with two arguments is false, and $null drops
// both text and truth.
INSTANTIATE_TEST_SUITE_P(
    Logic, TitleformatControl,
    testing::Values(control_case{"$and()", "", true}, control_case{"$and(%yes%,%yes%)", "", true},
                    control_case{"$and(%yes%,%no%)", "", false}, control_case{"$or()", "", false},
                    control_case{"$or(%no%,%yes%)", "", true}, control_case{"$xor(%yes%,%yes%)", "", false},
                    control_case{"$xor(%yes%,%yes%,%yes%)", "", true}, control_case{"$not(%no%)", "", true},
                    control_case{"$not(%no%,%no%)", "", false}, control_case{"$null(%yes%)", "", false}));

// $put writes the value as well as storing it, hence "abcabc", while $puts only stores but still
// returns the value's truth. $get is true when it finds text, even if that came from a literal. An
// empty name or a wrong number of arguments gives no text, and a second store replaces the first.
INSTANTIATE_TEST_SUITE_P(
    Variables, TitleformatControl,
    testing::Values(control_case{"$put(x,abc)$get(X)", "abcabc", true},
                    control_case{"$puts(x,abc)", "", false}, control_case{"$puts(x,%yes%)", "", true},
                    control_case{"$puts(x,abc)$get(x)", "abc", true}, control_case{"$get(x)", "", false},
                    control_case{"$puts(x,)$get(x)", "", false}, control_case{"$puts(,abc)$get()", "", false},
                    control_case{"$puts(x,1)$puts(x,2)$get(x)", "2", true},
                    control_case{"$put(x)", "", false}, control_case{"$get(a,b)", "", false}));

// The script reads v before storing it, so the second run would print "stored" if variables
// outlived a run.
TEST(TitleformatVariables, DoNotSurviveFromOneRunToTheNext) {
    auto object = titleformat_compile("$get(v)$puts(v,stored)");
    zcl::stringLite out;
    object->run(nullptr, out, nullptr);
    EXPECT_EQ(std::string(out.view()), "");
    object->run(nullptr, out, nullptr);
    EXPECT_EQ(std::string(out.view()), "");
}

// The bytes spell Ärger and äRGER, so the names match only if case is ignored for Ä as well as for
// the ASCII letters.
TEST(TitleformatVariables, NamesIgnoreCaseBeyondAscii) {
    EXPECT_EQ(run("$puts(\xC3\x84rger,x)$get(\xC3\xA4RGER)"), "x");
}

} // namespace
