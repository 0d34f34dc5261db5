// Compile-time folding, the names a script uses, needs-info, concatenation,
// binding of function names and the registered compiler.
#include "player/titleformat/tests/support/tf_test_hook.h"
#include "player/titleformat/tf_function_table.h"
#include "player/titleformat/tf_node.h"
#include "player/titleformat/tf_parser.h"
#include "player/titleformat/titleformat_compiler_impl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tf_test::map_hook;
using tf_test::run;

namespace {

std::vector<std::string> used_fields(titleformat_object& object) {
    std::vector<std::string> names;
    // A null name marks the end of the list, so the loop needs no count. Names are copied into
    // strings and stay valid after the object is gone.
    for (std::size_t i = 0; const char* name = object.get_used_field(i); ++i)
        names.emplace_back(name);
    return names;
}

std::vector<std::string> used_functions(titleformat_object& object) {
    std::vector<std::string> names;
    for (std::size_t i = 0; const char* name = object.get_used_function(i); ++i)
        names.emplace_back(name);
    return names;
}

// $add(1,2) becomes "3" and $crlf() becomes a line break while compiling. With no call or field
// left in the tree, both name lists are empty and no track info is needed, and the run works
// without a hook.
TEST(TitleformatCompiler, ConstantScriptFoldsToOneLiteral) {
    auto object = titleformat_compile("$add(1,2)$crlf()x");
    EXPECT_TRUE(used_functions(*object).empty());
    EXPECT_TRUE(used_fields(*object).empty());
    EXPECT_FALSE(object->needs_info());
    zcl::stringLite out;
    object->run(nullptr, out, nullptr);
    EXPECT_EQ(std::string(out.view()), "3\r\nx");
}

// $add is missing from the expected functions because its constant call was folded away before the
// names were gathered. Names inside the section count too, a function that is not built in is
// still listed, and a field used twice appears twice.
TEST(TitleformatCompiler, ListsNamesOfTheOptimisedTreeInOrder) {
    auto object = titleformat_compile("%b%$upper(%a%)$add(1,2)[$foo(%b%)]$get(v)");
    EXPECT_EQ(used_fields(*object), (std::vector<std::string>{"b", "a", "b"}));
    EXPECT_EQ(used_functions(*object), (std::vector<std::string>{"upper", "foo", "get"}));
    // Three names are listed, so index 3 is the first one past the end, where the loop in
    // used_fields stops.
    EXPECT_EQ(object->get_used_field(3), nullptr);
}

struct needs_info_case {
    const char* script;
    bool needs_info;
};

// GoogleTest picks this overload up by argument lookup and uses it to show the parameter; without
// it a failure would show the struct as raw bytes.
void PrintTo(const needs_info_case& c, std::ostream* os) {
    *os << tf_test::printable(c.script);
}

class TitleformatNeedsInfo : public testing::TestWithParam<needs_info_case> {};

TEST_P(TitleformatNeedsInfo, FollowsFieldAndFunctionNames) {
    EXPECT_EQ(titleformat_compile(GetParam().script)->needs_info(), GetParam().needs_info)
        << GetParam().script;
}

// Field names that tell only where a track lies need no info, in upper or lower case, and neither
// does $upper around one. A single other field, a function that is not built in, or $get is enough
// to turn the answer to true, even next to %path%.
INSTANTIATE_TEST_SUITE_P(Scripts, TitleformatNeedsInfo,
                         testing::Values(needs_info_case{"%path%", false},
                                         needs_info_case{"%PATH_SORT%", false},
                                         needs_info_case{"$upper(%filename%)[%subsong%]", false},
                                         needs_info_case{"%title%", true},
                                         needs_info_case{"$foo(%path%)", true},
                                         needs_info_case{"$get(x)%path%", true}, needs_info_case{"", false}));

// The null entry among the parts is skipped. The fifth part stores v and the sixth reads it back,
// so the "1" at the end of "xyA1" shows that the joined parts share one set of run variables.
TEST(TitleformatCompiler, ConcatenatedScriptsRunInOrderIntoOneOutput) {
    map_hook hook;
    hook.fields = {{"a", "A"}};
    service_ptr_t<titleformat_object> parts[] = {
        titleformat_compile("x"),     titleformat_compile("y"),          nullptr,
        titleformat_compile("[%a%]"), titleformat_compile("$puts(v,1)"), titleformat_compile("$get(v)")};
    service_ptr_t<titleformat_object> joined;
    titleformat_compiler_instance().concatenate(joined, parts, std::size(parts));
    zcl::stringLite out;
    joined->run(&hook, out, nullptr);
    EXPECT_EQ(std::string(out.view()), "xyA1");
    EXPECT_TRUE(joined->needs_info());
    EXPECT_EQ(used_fields(*joined), (std::vector<std::string>{"a"}));
    // The parts stay usable on their own.
    parts[3]->run(&hook, out, nullptr);
    // The string still held "xyA1" from the joined run; a run replaces the text instead of adding
    // to it.
    EXPECT_EQ(std::string(out.view()), "A");
}

// The joined script needs info only if a part does: %path% is a location field and $crlf() is
// constant.
TEST(TitleformatCompiler, ConcatenationOfLocationScriptsNeedsNoInfo) {
    service_ptr_t<titleformat_object> parts[] = {titleformat_compile("%path%"),
                                                 titleformat_compile("$crlf()")};
    service_ptr_t<titleformat_object> joined;
    titleformat_compiler_instance().concatenate(joined, parts, std::size(parts));
    EXPECT_FALSE(joined->needs_info());
}

// "awzympe" and "if" have the same CRC-32 (0x5137067C); only the names tell
// them apart.
TEST(TitleformatBinding, NameWithCollidingHashGoesToTheHook) {
    // This checks the premise of the test. If the hash changed and the two names no longer
    // collided, the lines below would pass without proving anything.
    ASSERT_EQ(titleformat_impl::function_name_hash("awzympe"), titleformat_impl::function_name_hash("if"));
    EXPECT_EQ(titleformat_impl::find_function("AWZYMPE"), nullptr);
    ASSERT_NE(titleformat_impl::find_function("IF"), nullptr);
    map_hook hook;
    hook.functions = {{"awzympe", "mine"}};
    // The hook's answer shows each argument in angle brackets, so both arguments reached it and
    // the built-in $if did not run.
    EXPECT_EQ(run("$awzympe(1,2)", &hook), "mine<1><2>");
    // The literal 1 counts as false, and with two arguments there is no else branch, so the
    // built-in writes nothing.
    EXPECT_EQ(run("$if(1,2)", &hook), "");
}

// Each script calls both names with the same arguments, so the expected text is one result written
// twice: 7 padded to three digits, the first two characters, and the position of c counted from 1.
TEST(TitleformatBinding, AliasesShareTheirHandler) {
    EXPECT_EQ(run("$num(7,3)$dec(7,3)"), "007007");
    EXPECT_EQ(run("$cut(abc,2)$left(abc,2)"), "abab");
    EXPECT_EQ(run("$strchr(abc,c)$strlchr(abc,c)"), "33");
}

TEST(TitleformatCompiler, IsRegisteredAsTheOneCompilerService) {
    service_ptr found;
    for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next()) {
        if (f->get_class_guid() == titleformat_compiler::class_guid) {
            // Checked before the instance is created, so a second factory with the same class GUID
            // stops the test instead of replacing the first result.
            ASSERT_FALSE(found.is_valid()) << "two compiler factories";
            f->instance_create(found);
        }
    }
    ASSERT_TRUE(found.is_valid());
    service_ptr_t<titleformat_compiler_v2> v2;
    ASSERT_TRUE(found.service_query_t(v2));
    // Comparing addresses shows that the factory hands out the shared compiler and not a fresh
    // copy. The cast is needed to compare both as the same base type.
    EXPECT_EQ(static_cast<titleformat_compiler*>(v2.get_ptr()), &titleformat_compiler_instance());

    service_ptr_t<titleformat_object> object;
    EXPECT_TRUE(v2->compile(object, "$upper(ok)"));
    service_ptr_t<titleformat_object_v2> object_v2;
    EXPECT_TRUE(object.service_query_t(object_v2));
}

} // namespace

namespace {

// Runs the optimised tree of script both ways: through its nodes and as the
// flat program, which must give the same text and truth whatever the fields
// hold. Scripts with calls stay on the tree.
class TitleformatPlainProgram : public testing::TestWithParam<const char*> {};

TEST_P(TitleformatPlainProgram, GivesTheTreesTextAndTruth) {
    const char* script = GetParam();
    titleformat_impl::tf_node_ptr root = titleformat_impl::parse_script(script);
    // optimize may hand back a different node, so its result has to take the place of root before
    // the tree is flattened or evaluated.
    root = root->optimize(root);
    titleformat_impl::tf_plain_program program;
    ASSERT_TRUE(titleformat_impl::flatten_plain(*root, program)) << script;
    // Each field answered with text, answered empty, or not answered (the
    // hook does not know it: '?' and false).
    const char* const names[] = {"artist", "title", "album"};
    // Three fields with three states each give 27 combinations, and each base-3 digit of pattern
    // picks one state. Pattern 5 has the digits 2, 1, 0: artist is not answered, title is empty
    // and album holds "v-album".
    for (int pattern = 0; pattern < 27; ++pattern) {
        map_hook hook;
        for (int i = 0, p = pattern; i < 3; ++i, p /= 3) {
            if (p % 3 == 0) hook.fields[names[i]] = std::string("v-") + names[i];
            if (p % 3 == 1) hook.fields[names[i]] = "";
        }
        // Each way of running gets its own context, so state left by the first cannot influence
        // the second.
        titleformat_impl::tf_context tree_ctx, flat_ctx;
        tree_ctx.hook = flat_ctx.hook = &hook;
        zcl::stringLite tree_out, flat_out;
        // Both outputs start with text in them, because a section that is dropped must take back
        // only what it wrote itself and leave "before:" alone.
        tree_out = "before:";
        flat_out = "before:";
        const bool tree_truth = root->evaluate(&tree_ctx, tree_out);
        const bool flat_truth = titleformat_impl::run_plain(program, &flat_ctx, flat_out);
        EXPECT_EQ(std::string(flat_out.view()), std::string(tree_out.view())) << script << " " << pattern;
        EXPECT_EQ(flat_truth, tree_truth) << script << " " << pattern;
    }
    // And with no hook at all, as a run without a track has.
    titleformat_impl::tf_context none;
    zcl::stringLite tree_out, flat_out;
    EXPECT_EQ(titleformat_impl::run_plain(program, &none, flat_out), root->evaluate(&none, tree_out));
    EXPECT_EQ(std::string(flat_out.view()), std::string(tree_out.view()));
}

// The scripts cover empty input, sections without a field, text after an inner section, fields
// side by side and quoted brackets, which are plain text. %nothing% is not among the names the
// loop fills, so it stays unanswered in all 27 rounds.
INSTANTIATE_TEST_SUITE_P(Scripts, TitleformatPlainProgram,
                         testing::Values("[%artist% - ]%title%", "%title%", "plain text", "", "[%artist%]",
                                         "[]", "[x]", "%artist%%title%", "[%artist% - [%album% ]]%title%",
                                         "[[[%album%]]]x", "a[b[%artist%c[%album%]d]e]f",
                                         "[%artist%][%title%][%album%]", "['['%title%']']",
                                         "[%artist% [%title%]] %album% [%nothing%]"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // The index keeps the test names distinct even if two scripts have
                             // the same printable form.
                             return std::to_string(info.index) + "_" + tf_test::printable(info.param);
                         });

// The first script begins with a section that could run flat and meets a call only later, so the
// empty step list shows that a refused tree leaves no half-built program behind. The third goes
// one section deeper than the sixteen levels accepted below.
TEST(TitleformatPlainProgram, LeavesCallsAndDeepSectionsOnTheTree) {
    for (const std::string script : {std::string("[%artist%]$upper(%title%)"), std::string("$foo()"),
                                     std::string(17, '[') + "%a%" + std::string(17, ']')}) {
        titleformat_impl::tf_node_ptr root = titleformat_impl::parse_script(script);
        root = root->optimize(root);
        titleformat_impl::tf_plain_program program;
        EXPECT_FALSE(titleformat_impl::flatten_plain(*root, program)) << script;
        EXPECT_TRUE(program.steps.empty());
    }
    // Sixteen levels still run flat.
    const std::string deep = std::string(16, '[') + "%a%" + std::string(16, ']');
    titleformat_impl::tf_node_ptr root = titleformat_impl::parse_script(deep);
    root = root->optimize(root);
    titleformat_impl::tf_plain_program program;
    EXPECT_TRUE(titleformat_impl::flatten_plain(*root, program));
}

} // namespace

namespace {

// A hook whose fields throw, as one whose track went away may.
class throwing_hook final : public titleformat_hook {
public:
    bool process_field(titleformat_text_out* out, const char* name, std::size_t length,
                       bool& found) override {
        // Only the field "bad" throws; other names are answered with "value", so a script can
        // write some text before it fails.
        if (std::string_view(name, length) == "bad") throw std::bad_alloc();
        out->write(titleformat_inputtypes::meta, "value", 5);
        found = true;
        return true;
    }
    bool process_function(titleformat_text_out*, const char*, std::size_t, titleformat_hook_function_params*,
                          bool&) override {
        return false;
    }
};

// A run replaces whatever the string held, of any length, and a run that
// fails leaves it empty; for the scripts that run flat and those that do not.
TEST(TitleformatRun, ReplacesTheStringsTextAndLeavesItEmptyWhenItFails) {
    for (const char* script : {"[%artist% - ]%title%", "$upper(%title%)"}) {
        auto object = titleformat_compile(script);
        throwing_hook hook;
        // The old text is far longer than either result, so any part of it that survived the run
        // would show.
        zcl::stringLite out(std::string(5000, 'x'));
        object->run(&hook, out, nullptr);
        EXPECT_EQ(std::string(out.view()), script[0] == '[' ? "value - value" : "VALUE") << script;
        out = "held before";
        object->run(nullptr, out, nullptr);
        // Without a hook the section disappears and the bare field becomes "?", which $upper
        // leaves as it is.
        EXPECT_EQ(std::string(out.view()), "?") << script;
    }
    // In the first script "value - " is already written when %bad% throws, so the empty string
    // shows that partial output is dropped too. In the second the exception comes out of an
    // argument that $upper is waiting for.
    for (const char* script : {"[%artist% - ]%bad%", "$upper(%bad%)"}) {
        auto object = titleformat_compile(script);
        throwing_hook hook;
        zcl::stringLite out("held before");
        EXPECT_THROW(object->run(&hook, out, nullptr), std::bad_alloc) << script;
        EXPECT_EQ(std::string(out.view()), "") << script;
    }
}

} // namespace
