// The language itself: escapes, sections, comments, cut-off points, calls.
#include "player/titleformat/tests/support/tf_test_hook.h"
#include "player/titleformat/titleformat_compiler_impl.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "player/titleformat/tf_parser.h"

using tf_test::map_hook;
using tf_test::run;
using tf_test::truth;

namespace {

struct script_case {
    const char* script;
    const char* expected;
};

void PrintTo(const script_case& c, std::ostream* os) {
    *os << tf_test::printable(c.script);
}

// The field "a,b" and the function with an empty name are there for the parsing cases: a comma
// splits arguments even between percent signs, and $(x) is a call.
map_hook track_hook() {
    map_hook hook;
    hook.fields = {{"title", "Song"}, {"empty", ""}, {"a,b", "comma"}};
    hook.functions = {{"foo", "FOO"}, {"", "NONAME"}};
    return hook;
}

class TitleformatScript : public testing::TestWithParam<script_case> {};

TEST_P(TitleformatScript, MatchesExpectedText) {
    map_hook hook = track_hook();
    EXPECT_EQ(run(GetParam().script, &hook), GetParam().expected) << "script: " << GetParam().script;
}

// A doubled sign stands for itself. Single quotes turn brackets, commas, percent signs and line
// breaks into plain text, while a line break outside quotes is dropped.
INSTANTIATE_TEST_SUITE_P(Escapes, TitleformatScript,
                         testing::Values(script_case{"%%", "%"}, script_case{"''", "'"},
                                         script_case{"$$", "$"}, script_case{"a%%b''c$$d", "a%b'c$d"},
                                         script_case{"'%title%'", "%title%"},
                                         script_case{"'[a](b)$c,'", "[a](b)$c,"},
                                         script_case{"'line\nbreak'", "line\nbreak"},
                                         script_case{"line\r\nbreak", "linebreak"}));

// A stray closing sign or a construct that is not finished ends the script there. The text in
// front of it is kept and the rest, even if well formed, is ignored.
INSTANTIATE_TEST_SUITE_P(CutOff, TitleformatScript,
                         testing::Values(script_case{"", ""}, script_case{"ab)cd", "ab"},
                                         script_case{"ab]cd", "ab"}, script_case{"x%y", "x"},
                                         script_case{"x'y", "x"}, script_case{"x[y", "x"},
                                         script_case{"x(y)", "x"}, script_case{"x$if", "x"},
                                         script_case{"x$if(a", "x"}, script_case{"x$", "x"},
                                         script_case{"x$if y(1)", "x"}));

// A section appears only when something in it is true, so literal text alone or an empty field
// hides it. Truth passes outwards: the inner %title% also makes the outer section show.
INSTANTIATE_TEST_SUITE_P(
    Sections, TitleformatScript,
    testing::Values(script_case{"[%artist% - ]%title%", "Song"}, script_case{"[%title% - ]x", "Song - x"},
                    script_case{"[%empty% - ]x", "x"}, script_case{"[literal only]x", "x"},
                    script_case{"[[%title%] inner]", "Song inner"}, script_case{"[a [%nope%]]", ""}));

// Two slashes start a comment only at the beginning of a line. In the last script the slashes sit
// mid-line and stay part of the argument, and c is written because the literal 1 is false.
INSTANTIATE_TEST_SUITE_P(Comments, TitleformatScript,
                         testing::Values(script_case{"// comment\nabc", "abc"},
                                         script_case{"a\n// comment\r\n\r\nb", "ab"},
                                         script_case{"a // b", "a // b"}, script_case{"x[a // b]", "x"},
                                         script_case{"// only a comment", ""},
                                         script_case{"$if(1,a // b\n,c)", "c"}));

// Built-in names match in any case, but $FOO does not reach the hook's "foo". $foo() passes no
// argument, $foo( ) one holding a space and $foo(,) two empty ones. %a,b% is split at the comma
// into "%a", which is cut off to nothing, and "b%", which keeps its b; quotes prevent the split.
INSTANTIATE_TEST_SUITE_P(
    Calls, TitleformatScript,
    testing::Values(script_case{"$foo(1)", "FOO<1>"}, script_case{"$FOO(1)", "[UNKNOWN FUNCTION]"},
                    script_case{"$bar(1)", "[UNKNOWN FUNCTION]"}, script_case{"$(x)", "NONAME<x>"},
                    script_case{"$foo()", "FOO"}, script_case{"$foo( )", "FOO< >"},
                    script_case{"$foo(,)", "FOO<><>"}, script_case{"$foo(%a,b%)", "FOO<><b>"},
                    script_case{"$foo('a,b')", "FOO<a,b>"}, script_case{"$foo($add(1,2),[x])", "FOO<3><>"},
                    script_case{"%nope%", "?"}, script_case{"%title%%empty%", "Song"},
                    script_case{"$IF(%title%,yes,no)", "yes"}, script_case{"$If2(%nope%,b)", "b"}));

TEST(TitleformatTruth, LiteralsAreFalseAndFoundFieldsTrue) {
    map_hook hook = track_hook();
    EXPECT_FALSE(truth("abc", &hook));
    EXPECT_TRUE(truth("%title%", &hook));
    EXPECT_FALSE(truth("%empty%", &hook));
    EXPECT_FALSE(truth("%nope%", &hook));
    // A sequence is true when any part is: a literal and one found field.
    EXPECT_TRUE(truth("abc%title%", &hook));
    EXPECT_FALSE(truth("$bar(1)", &hook));
    EXPECT_TRUE(truth("$foo(1)", &hook));
}

TEST(TitleformatHookCall, ArgumentsRunBeforeTheHookAndInOrder) {
    map_hook hook = track_hook();
    // The first argument writes 1 and stores it, the second reads it and adds 2, giving <1><12>.
    // The last $get still finds 1 after the hook call.
    EXPECT_EQ(run("$foo($put(v,1),$get(v)2)$get(v)", &hook), "FOO<1><12>1");
}

// Braces around each piece show in the output which text went through the filter, and seen records
// how it was divided into calls.
struct filter_recorder final : titleformat_output_filter {
    std::vector<std::string> seen;
    void write(const GUID& kind, zcl::string_base& out, const char* text, std::size_t length) override {
        seen.emplace_back(text, length);
        out.append_bounded("{", 1);
        out.append_bounded(text, length);
        out.append_bounded("}", 1);
        EXPECT_TRUE(kind == titleformat_inputtypes::meta || kind == titleformat_inputtypes::unknown);
    }
};

// Literals, the "?" of an unknown field and the result of $upper bypass the filter. The hook
// function's answer arrives as one piece with its arguments already in it.
TEST(TitleformatOutputFilter, SeesOnlyHookText) {
    map_hook hook = track_hook();
    filter_recorder filter;
    auto object = titleformat_compile("lit %title% %nope% $foo(x) $upper(a)");
    zcl::stringLite out("stale text");
    object->run(&hook, out, &filter);
    EXPECT_EQ(std::string(out.view()), "lit {Song} ? {FOO<x>} A");
    EXPECT_EQ(filter.seen, (std::vector<std::string>{"Song", "FOO<x>"}));
}

// nested("[", "x", "]", 2) gives "[[x]]". The length is reserved up front because one test asks
// for 100000 levels.
std::string nested(const std::string& open, const std::string& inner, const std::string& close, int levels) {
    std::string script;
    script.reserve((open.size() + close.size()) * static_cast<std::size_t>(levels) + inner.size());
    for (int i = 0; i < levels; ++i)
        script += open;
    script += inner;
    for (int i = 0; i < levels; ++i)
        script += close;
    return script;
}

// The first argument of each $if2 is empty and so false, which sends every level on to its second
// argument. The text and truth of the innermost field have to come up through all levels.
TEST(TitleformatNesting, DeepestAllowedLevelStillRuns) {
    map_hook hook = track_hook();
    EXPECT_EQ(run("<" + nested("$if2(,", "%title%", ")", titleformat_impl::max_script_nesting) + ">", &hook),
              "<Song>");
    EXPECT_EQ(run("<" + nested("[", "%title%", "]", titleformat_impl::max_script_nesting) + ">", &hook),
              "<Song>");
}

// The cut falls at the outermost opening sign and not at the level that went too far, so the
// closing ">" is lost along with the whole nest.
TEST(TitleformatNesting, OneLevelTooDeepCutsTheScriptOff) {
    map_hook hook = track_hook();
    const int levels = titleformat_impl::max_script_nesting + 1;
    EXPECT_EQ(run("<" + nested("$if2(,", "%title%", ")", levels) + ">", &hook), "<");
    EXPECT_EQ(run("<" + nested("[", "%title%", "]", levels) + ">", &hook), "<");
    // Calls and sections count together.
    EXPECT_EQ(run("<" + nested("$if2(,[", "%title%", "])", levels / 2 + 1) + ">", &hook), "<");
}

// Far deeper than any stack could follow level by level, compiled and run on
// a thread of its own, as formatting runs on workers.
TEST(TitleformatNesting, HundredThousandLevelsCompileToTheCutOffResult) {
    // The forms nest in a condition, a section, a later argument and a hook function's argument.
    const std::string forms[][2] = {{"$if(", ")"}, {"[", "]"}, {"$if(1,", ")"}, {"$foo(", ")"}};
    for (const auto& form : forms) {
        const std::string script = "x" + nested(form[0], "%title%", form[1], 100000);
        // The starting text differs from the expected "x", so a worker that set no result would be
        // noticed.
        std::string result = "not run";
        std::thread worker([&] {
            map_hook hook = track_hook();
            result = run(script, &hook);
        });
        // The worker uses script and result by reference, so it has to finish before result is
        // read and before both go out of scope.
        worker.join();
        EXPECT_EQ(result, "x") << form[0];
    }
}

// The section disappears, the bare field turns into "?", and $foo has no hook to answer it.
TEST(TitleformatRun, WithoutHookFindsNothing) {
    EXPECT_EQ(run("[%title%]%title%$foo(1)"), "?[UNKNOWN FUNCTION]");
}

} // namespace
