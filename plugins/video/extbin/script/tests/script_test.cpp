// The script interpreter seen from its host: tokens, values and operators,
// statements, the native library, and hostile scripts that must end in a
// value or a script error.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "plugins/video/extbin/script/script_engine.h"

using namespace extbin;

namespace {

// An engine with the native library whose messages are captured.
struct Engine {
    // The output callback holds `this`, so an Engine must stay where it was built; a copy would
    // still append to the first object's `output`. The native library is registered first, so even
    // the simplest script sees String, Math and JSON.
    Engine() {
        engine.RegisterBuiltins();
        engine.SetOutput([this](std::string_view text) { output += text; });
    }
    // The text of the last expression of `script`.
    std::string Eval(const std::string& script) { return engine.EvaluateToLink(script)->value->ToText(); }
    // Runs the script again instead of reusing Eval's result, so a script with side effects has
    // them twice when a test calls both on one engine.
    uint32_t KindOf(const std::string& script) {
        // kindBits also carries flags such as the native bit, so the mask leaves just the part
        // that can be compared with one SCRIPTVAR_ kind.
        return engine.EvaluateToLink(script)->value->kindBits & SCRIPTVAR_KIND_MASK;
    }
    std::string Global(const std::string& name) {
        CScriptLink* link = engine.root->LookupChild(name);
        return link ? link->value->ToText() : "<none>";
    }
    // The error text of a run, empty when it succeeded.
    std::string ErrorOf(const std::string& script, bool evaluate = false) {
        // Only script errors are turned into text. Another exception type passes through and fails
        // the test, which is what the random scripts at the end rely on.
        try {
            if (evaluate)
                engine.EvaluateToLink(script);
            else
                engine.Execute(script);
        } catch (const CScriptException& e) {
            return e.text;
        }
        return {};
    }
    CScriptEngine engine;
    std::string output;
};

// A new lexer already stands on its first token, so the loop records before it advances. The end
// token 0 is recorded too, which is why the expected lists close with {0, ""}.
std::vector<std::pair<int32_t, std::string>> Tokens(const std::string& text) {
    CScriptLexer lexer(text);
    std::vector<std::pair<int32_t, std::string>> out;
    // The cap ends the test with a wrong list, rather than a hang, if NextToken stops making
    // progress. Texts here must stay under 100 tokens.
    for (int i = 0; i < 100; ++i) {
        out.emplace_back(lexer.token, lexer.tokenText);
        if (!lexer.token) break;
        lexer.NextToken();
    }
    return out;
}

using TokenList = std::vector<std::pair<int32_t, std::string>>;

// Runs fn on a thread with a 1 MiB stack.
void OnSmallStack(std::function<void()> fn) {
    // The stack size has to be in the attributes before the thread is created; it cannot be
    // changed afterwards.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 1 << 20);
    pthread_t thread;
    // The callable moves to the heap because pthread_create passes a single void pointer. The new
    // thread takes ownership and deletes it after the call.
    auto* task = new std::function<void()>(std::move(fn));
    // A failed ASSERT returns from this helper, so the join below is not reached with a thread id
    // that was never set.
    ASSERT_EQ(0, pthread_create(
                     &thread, &attr,
                     [](void* arg) -> void* {
                         auto* f = static_cast<std::function<void()>*>(arg);
                         (*f)();
                         delete f;
                         return nullptr;
                     },
                     task));
    // Waiting here keeps whatever the callable captured by reference alive while it runs, and
    // makes its test failures count before the calling test ends.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

} // namespace

// --- lexer -------------------------------------------------------------------

TEST(ScriptLexer, TokensOfTexts) {
    struct Case {
        std::string text;
        TokenList tokens;
    } cases[] = {
        {"", {{0, ""}}},
        {"  // c\n /* x */", {{0, ""}}},
        {"0x1F", {{LEX_INT, "0x1F"}, {0, ""}}},
        {"0X1F", {{LEX_INT, "0"}, {LEX_ID, "X1F"}, {0, ""}}},
        {"1.5e-3", {{LEX_FLOAT, "1.5e-3"}, {0, ""}}},
        {"1e+5", {{LEX_FLOAT, "1e"}, {'+', ""}, {LEX_INT, "5"}, {0, ""}}},
        {".5", {{'.', ""}, {LEX_INT, "5"}, {0, ""}}},
        {"010", {{LEX_INT, "010"}, {0, ""}}},
        {"/*/ x", {{LEX_ID, "x"}, {0, ""}}},
        {"a /* never closed", {{LEX_ID, "a"}, {0, ""}}},
        {"\"a\\tb\"", {{LEX_STR, "atb"}, {0, ""}}},
        {"'a\\tb'", {{LEX_STR, "a\tb"}, {0, ""}}},
        {"'\\x4g'", {{LEX_STR, "\x04"}, {0, ""}}},
        {"'\\101'", {{LEX_STR, "A"}, {0, ""}}},
        {"\"q\\\"\\\\\\n\"", {{LEX_STR, "q\"\\\n"}, {0, ""}}},
        {"\"open", {{LEX_STR, "open"}, {0, ""}}},
        {"\xC3", {{-61, ""}, {0, ""}}},
        {"a>>>=b", {{LEX_ID, "a"}, {LEX_RSHIFTUNSIGNED, ""}, {'=', ""}, {LEX_ID, "b"}, {0, ""}}},
        {"while whilex new", {{LEX_R_WHILE, "while"}, {LEX_ID, "whilex"}, {LEX_R_NEW, "new"}, {0, ""}}},
        {"!== === <<= >>= &&",
         {{LEX_NTYPEEQUAL, ""},
          {LEX_TYPEEQUAL, ""},
          {LEX_LSHIFTEQUAL, ""},
          {LEX_RSHIFTEQUAL, ""},
          {LEX_ANDAND, ""},
          {0, ""}}},
        {std::string("a\0b", 3), {{LEX_ID, "a"}, {0, ""}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.tokens, Tokens(c.text)) << "text: " << c.text;
}

// Character codes print in quotes when printable, so 59 gives ';', and as ?[n] otherwise. -61 is
// the byte 0xC3 read as a signed char, the same token value the table above expects.
TEST(ScriptLexer, NamesAndPositions) {
    EXPECT_EQ("';'", CScriptLexer::TokenName(59));
    EXPECT_EQ("?[7]", CScriptLexer::TokenName(7));
    EXPECT_EQ("?[-61]", CScriptLexer::TokenName(-61));
    EXPECT_EQ(">>>", CScriptLexer::TokenName(LEX_RSHIFTUNSIGNED));
    EXPECT_EQ("EOF", CScriptLexer::TokenName(0));
    EXPECT_EQ("STRING", CScriptLexer::TokenName(LEX_STR));
    EXPECT_EQ("undefined", CScriptLexer::TokenName(LEX_R_UNDEFINED));
    CScriptLexer lexer("ab\ncd");
    EXPECT_EQ("(line: 1, col: 1)", lexer.PositionText(0));
    EXPECT_EQ("(line: 2, col: 1)", lexer.PositionText(3));
    EXPECT_EQ("(line: 2, col: 2)", lexer.PositionText(4));
}

// A sub-lexer lets a stretch of source be read again, as a loop body must be. The test checks
// where the stretch ends, that it can be rewound, and that errors still point into the outer text.
TEST(ScriptLexer, SubLexerReplaysAStretchWithAbsolutePositions) {
    CScriptLexer lexer("x = 1;\ny + 2; z");
    while (lexer.tokenText != "y")
        lexer.NextToken();
    // "x = 1;\n" is seven characters long, so y starts at offset 7.
    const int32_t start = lexer.tokenStart;
    lexer.NextToken();
    lexer.NextToken(); // 2
    lexer.NextToken(); // ';' : lastTokenEnd is the end of 2
    // SubText runs from the given start to lastTokenEnd, the end of the token before the current
    // one. The lexer must therefore have moved one token past the stretch, here onto ';'.
    EXPECT_EQ("y + 2", lexer.SubText(start));
    auto sub = lexer.SubLexer(start);
    EXPECT_EQ(TokenList({{LEX_ID, "y"}}), TokenList({{sub->token, sub->tokenText}}));
    sub->Expect(LEX_ID);
    sub->Expect('+');
    sub->Expect(LEX_INT);
    // The sub-lexer reports the end after 2 although the outer text goes on with "; z".
    EXPECT_EQ(0, sub->token);
    // Reset goes back to the first token of the stretch, y, so expecting an integer now fails on
    // an identifier.
    sub->Reset();
    try {
        sub->Expect(LEX_INT);
        FAIL();
    } catch (const CScriptException& e) {
        EXPECT_EQ("Got ID expected INT at (line: 2, col: 1)", e.text);
    }
}

TEST(ScriptLexer, SyntaxErrorNamesTheLineAndColumn) {
    Engine e;
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // tests use this form because call stack and position details may follow the message. In "c =
    // 5 d;" the d is column 7.
    EXPECT_EQ(0u,
              e.ErrorOf("a=1;\nb=2;\nc = 5 d;").rfind("Error Got ID expected ';' at (line: 3, col: 7)", 0));
}

// --- values and operators ----------------------------------------------------

TEST(ScriptValue, OperatorsByKind) {
    // Integers are 32 bits wide: sums wrap, division truncates, and >>> still gives a signed
    // result, so -1 >>> 0 is -1. Shift counts use their low five bits, so 1 << 33 equals 1 << 1.
    // Doubles clamp when made integers and NaN becomes 0. An integer literal that is too large
    // clamps as well. A leading 0 means octal, so 0x1F + 010 is 31 + 8 = 39. Strings compare as
    // unsigned bytes, which puts 0xC3 above 'a'.
    struct Case {
        const char* expression;
        const char* text;
        uint32_t kind;
    } cases[] = {
        {"2147483647 + 1", "-2147483648", SCRIPTVAR_INTEGER},
        {"7 / 2", "3", SCRIPTVAR_INTEGER},
        {"-7 % 2", "-1", SCRIPTVAR_INTEGER},
        {"7.0 / 2", "3.500000", SCRIPTVAR_DOUBLE},
        {"1 + \"2\"", "12", SCRIPTVAR_STRING},
        {"1.5 + \"x\"", "1.500000x", SCRIPTVAR_STRING},
        {"1 + []", "1", SCRIPTVAR_STRING},
        {"1 == \"1\"", "1", SCRIPTVAR_INTEGER},
        {"null == 0", "1", SCRIPTVAR_INTEGER},
        {"undefined == 0", "1", SCRIPTVAR_INTEGER},
        {"undefined == undefined", "1", SCRIPTVAR_INTEGER},
        {"\"abc\" < \"abd\"", "1", SCRIPTVAR_INTEGER},
        {"\"ab\" < \"abc\"", "1", SCRIPTVAR_INTEGER},
        {"\"B\" < \"a\"", "1", SCRIPTVAR_INTEGER},
        {"\"\xC3\" > \"a\"", "1", SCRIPTVAR_INTEGER},
        {"1 === 1", "1", SCRIPTVAR_INTEGER},
        {"1 === 1.0", "0", SCRIPTVAR_INTEGER},
        {"\"1\" === 1", "0", SCRIPTVAR_INTEGER},
        {"1 !== 1.0", "1", SCRIPTVAR_INTEGER},
        {"1.0 / 0", "inf", SCRIPTVAR_DOUBLE},
        {"(0.0/0.0) != (0.0/0.0)", "1", SCRIPTVAR_INTEGER},
        {"6 & 3 | 8 ^ 1", "11", SCRIPTVAR_INTEGER},
        {"\"5\" && 1", "5", SCRIPTVAR_STRING},
        {"0 || \"s\"", "0", SCRIPTVAR_INTEGER},
        {"5 || x", "5", SCRIPTVAR_INTEGER},
        {"!\"\"", "0", SCRIPTVAR_INTEGER},
        {"!\"0\"", "1", SCRIPTVAR_INTEGER},
        {"!null", "1", SCRIPTVAR_INTEGER},
        {"-1 >>> 0", "-1", SCRIPTVAR_INTEGER},
        {"-8 >> 1", "-4", SCRIPTVAR_INTEGER},
        {"1 << 33", "2", SCRIPTVAR_INTEGER},
        {"2.9 << 0", "2", SCRIPTVAR_INTEGER},
        {"1e300 << 0", "2147483647", SCRIPTVAR_INTEGER},
        {"-1e300 << 0", "-2147483648", SCRIPTVAR_INTEGER},
        {"(0.0/0.0) << 0", "0", SCRIPTVAR_INTEGER},
        {"2147483648", "2147483647", SCRIPTVAR_INTEGER},
        {"0x1F + 010", "39", SCRIPTVAR_INTEGER},
    };
    for (const Case& c : cases) {
        // A new engine per row keeps a variable set by one expression from changing the next.
        Engine e;
        EXPECT_EQ(c.text, e.Eval(c.expression)) << c.expression;
        EXPECT_EQ(c.kind, e.KindOf(c.expression)) << c.expression;
    }
}

TEST(ScriptValue, UnsupportedOperatorsAndDivisionFail) {
    // Integer division and remainder by zero are errors, whereas 1.0 / 0 in the table above yields
    // inf. The datatype named in a message is the one that lacks the operator.
    struct Case {
        const char* expression;
        const char* message;
    } cases[] = {
        {"\"5\" * 2", "Operation '*' not supported on the string datatype"},
        {"[1] + 1", "Operation '+' not supported on the Array datatype"},
        {"({}) - 1", "Operation '-' not supported on the Object datatype"},
        {"1.5 % 1", "Operation '%' not supported on the Double datatype"},
        {"undefined + undefined < 1", ""},
        {"1 / 0", "Division by zero"},
        {"1 % 0", "Division by zero"},
    };
    for (const Case& c : cases) {
        Engine e;
        // Passing true evaluates the text as an expression, so the rows need no assignment around
        // them.
        const std::string error = e.ErrorOf(c.expression, true);
        // An empty message marks a row that must succeed. It is tested on its own because every
        // text begins with the empty string, so the prefix check would pass for any error.
        if (!*c.message)
            EXPECT_EQ("", error) << c.expression;
        else
            EXPECT_EQ(0u, error.rfind(std::string("Error ") + c.message, 0)) << c.expression << ": " << error;
    }
}

// Two objects or arrays are equal only if they are the same value. Equal contents do not count:
// arr != [1] is true although arr was made from [1].
TEST(ScriptValue, ObjectsCompareByIdentity) {
    Engine e;
    e.engine.Execute(
        "a = {}; b = {}; same = a == a; other = a == b; arr = [1]; ai = arr == arr; ab = arr != [1];");
    EXPECT_EQ("1", e.Global("same"));
    EXPECT_EQ("0", e.Global("other"));
    EXPECT_EQ("1", e.Global("ai"));
    EXPECT_EQ("1", e.Global("ab"));
}

// The minimum is written as -2147483647 - 1 because the literal 2147483648 clamps to 2147483647.
// In C++ the quotient of this value and -1 does not fit and the division is undefined, and on x86
// it traps, so the interpreter must treat the pair specially. The quotient wraps back to the
// minimum and the remainder is 0.
TEST(ScriptValue, MinimumIntegerDividedByMinusOneWraps) {
    Engine e;
    e.engine.Execute("x = -2147483647 - 1; m = -1; q = x / m; r = x % m;");
    EXPECT_EQ("-2147483648", e.Global("q"));
    EXPECT_EQ("0", e.Global("r"));
}

// Python serves as an independent source for the digits. A fixed-size formatting buffer that is
// too short would cut the text, so the full string is compared and not just its start.
TEST(ScriptValue, HugeDoubleHasItsWholeFixedText) {
    FILE* python = popen("python3 -c \"print('%f' % 1e300, end='')\"", "r");
    ASSERT_NE(nullptr, python);
    std::string expected;
    char buffer[512];
    // fread may return less than the buffer holds, so pieces are appended until it returns 0.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, python)) > 0;)
        expected.append(buffer, n);
    // popen succeeds as soon as the shell starts, even if python3 is not installed. The exit
    // status is what shows that the command ran.
    ASSERT_EQ(0, pclose(python));
    // 1e300 has 301 digits before the point, then the point and six decimals: 301 + 1 + 6 = 308.
    ASSERT_EQ(308u, expected.size());
    Engine e;
    EXPECT_EQ(expected, e.Eval("1e300 + \"\""));
}

// Bell, newline and carriage return have short escapes, while a tab is written as \x09. Bytes from
// 0x80 up become hex escapes, but 0x7F passes through unchanged.
TEST(ScriptValue, QuoteTextEscapesControlQuoteAndHighBytes) {
    EXPECT_EQ("\"\\x09\\\"\\xE9\"", QuoteText("\t\"\xE9"));
    EXPECT_EQ("\"\\a\\n\\r\\\\ ~\x7F\"", QuoteText("\a\n\r\\ ~\x7F"));
}

TEST(ScriptValue, JsonTextOfNestedValues) {
    Engine e;
    EXPECT_EQ("{ \n  \"a\" : 1,\n  \"b\" : [\n2,\n3\n  ]\n}", e.Eval("JSON.stringify({a:1,b:[2,3]},0)"));
    EXPECT_EQ("{ \n\n}", e.Eval("JSON.stringify({},0)"));
    // Only index 1 was set, yet the text has two entries: the gap at index 0 is written as null.
    EXPECT_EQ("[\nnull,\n\"s\"\n]", e.Eval("a = []; a[1] = \"s\"; JSON.stringify(a, 0)"));
    // A function is kept as its parameters and body text.
    EXPECT_EQ("function (a,b) { return a /* } */ + \"}\"; }",
              e.Eval("f = function (a, b) { return a /* } */ + \"}\"; }; JSON.stringify(f, 0)"));
    // f was set by the evaluation above and lives on in the root. The call returns a + "}", which
    // shows that neither the brace in the comment nor the one in the string ended the body early.
    EXPECT_EQ("x}", e.Eval("f(\"x\", 0)"));
}

// The array is filled by two nested loops, 200 * 100 = 20000 elements, because one loop of that
// length would exceed the iteration limit.
TEST(ScriptValue, JsonWritesAtMostTenThousandElements) {
    Engine e;
    e.engine.Execute(
        "a = []; n = 0; for (var i = 0; i < 200; i++) for (var j = 0; j < 100; j++) { a[n] = 7; n++; }"
        "t = JSON.stringify(a, 0);");
    const std::string text = e.Global("t");
    EXPECT_EQ("20000", e.Eval("a.length"));
    // Array text holds no index names, so each '7' in it stands for one written element. Half of
    // the array is left out without an error.
    EXPECT_EQ(10000, std::count(text.begin(), text.end(), '7'));
}

// Length is the highest numeric name plus one, not the number of children: "0" and "5" give 6. The
// name "x" is ignored, and a value that is not an array has length 0 even with a child named "0".
TEST(ScriptValue, ArrayLengthCountsGapsAndDigitNamesOnly) {
    CScriptValue array;
    array.SetArray();
    array.AppendChild("0", nullptr);
    array.AppendChild("5", nullptr);
    EXPECT_EQ(6, array.ArrayLength());
    CScriptValue other;
    other.SetArray();
    other.AppendChild("0", nullptr);
    other.AppendChild("1", nullptr);
    other.AppendChild("x", nullptr);
    EXPECT_EQ(2, other.ArrayLength());
    CScriptValue object;
    object.AppendChild("0", nullptr);
    EXPECT_EQ(0, object.ArrayLength());
    // An undefined element removes the index, shortening the array.
    other.SetElement(1, new CScriptValue());
    // Removing index 1 leaves "0" as the highest numeric name, so the length falls to 1. The child
    // "x" still does not count.
    EXPECT_EQ(1, other.ArrayLength());
    other.SetElement(3, new CScriptValue());
    // Storing undefined at an index that does not exist adds nothing, so the length does not grow
    // to 4.
    EXPECT_EQ(1, other.ArrayLength());
}

// AppendChild turns an undefined value into an object but leaves a function a function. A clone of
// a native function loses both the native bit and the callback.
TEST(ScriptValue, KindChangesAndClonesOfNatives) {
    CScriptValue native;
    native.kindBits = SCRIPTVAR_FUNCTION | SCRIPTVAR_NATIVE;
    native.AppendChild("p", nullptr);
    EXPECT_EQ(SCRIPTVAR_FUNCTION | SCRIPTVAR_NATIVE, native.kindBits);
    CScriptValue* clone = native.Clone();
    EXPECT_EQ(SCRIPTVAR_FUNCTION, clone->kindBits);
    EXPECT_EQ(nullptr, clone->nativeCallback);
    CScriptValue::DisposeIfUnheld(clone);
    // Kind changes keep the native bit.
    native.SetInt(3);
    // SetInt replaces the function kind by the integer kind, but the native flag sits beside the
    // kind and survives.
    EXPECT_EQ("NATIVE INTEGER ", native.KindNames());
    CScriptValue fresh;
    fresh.AppendChild("m", nullptr);
    EXPECT_EQ(SCRIPTVAR_OBJECT, fresh.kindBits);
    CScriptValue digits(std::string_view("42"));
    // A string converts to 0 and to false even when it consists of digits. Reading a number out of
    // text is left to Integer.parseInt.
    EXPECT_EQ(0, digits.ToInt());
    EXPECT_FALSE(digits.ToBool());
}

// --- executor ----------------------------------------------------------------

TEST(ScriptEngine, StatementsAndPrecedence) {
    // Shifts bind more loosely than addition: 1 + 2 << 1 is 3 << 1 = 6, and 1 << 1 + 1 is 1 << 2 =
    // 4. Name lookup follows the callers, so g finds the y that f declared. Assigning without var
    // creates a global, even inside a function. Integers are passed by value and objects are
    // shared. A skipped branch creates no variables, and a repeated key in an object literal keeps
    // its first value.
    struct Case {
        const char* script;
        const char* variable;
        const char* value;
    } cases[] = {
        {"x = 5; y = x << 1;", "y", "10"},
        {"x = 5; y = x << 1;", "x", "5"},
        {"r = 2 + 3 * 4;", "r", "14"},
        {"r = 10 - 2 - 3;", "r", "5"},
        {"r = 1 < 2 == 1;", "r", "1"},
        {"r = 1 + 2 << 1;", "r", "6"},
        {"r = 1 << 1 + 1;", "r", "4"},
        {"r = -2 * 3;", "r", "-6"},
        {"x = 4; r = -x;", "r", "-4"},
        {"r = 1 ? 2 : 3;", "r", "2"},
        {"r = 0 ? 2 : 3;", "r", "3"},
        {"s = \"\"; for (var i = 0; i < 3; i++) s = s + i;", "s", "012"},
        {"i = 0; while (i < 5) i += 2;", "i", "6"},
        {"x = 3; y = x++; z = x;", "y", "3"},
        {"x = 3; y = x++; z = x;", "z", "4"},
        {"x = 3; x -= 5;", "x", "-2"},
        {"if (0) { \"}\" } r = 1;", "r", "1"},
        {"if (false) x = [1, 2]; r = 2;", "x", "<none>"},
        {"if (1) r = 1; else r = 2;", "r", "1"},
        {"if (0) r = 1; else r = 2;", "r", "2"},
        {"function f(a) { a = 5; } v = 1; f(v);", "v", "1"},
        {"function f(o) { o.m = 5; } v = {m: 1}; f(v); r = v.m;", "r", "5"},
        {"function g() { return y; } function f() { var y = 7; return g(); } r = f();", "r", "7"},
        {"function f() { u = 1; var l = 2; } f();", "u", "1"},
        {"function f() { u = 1; var l = 2; } f();", "l", "<none>"},
        {"function f(a) { return a; } r = f(1, 2, 3);", "r", "1"},
        {"function f() { return 1; r = 2; } x = f();", "r", "<none>"},
        {"C = {m: 4}; o = new C(); r = o.m;", "r", "4"},
        {"function F() { this.v = 9; } o = new F(); r = o.v;", "r", "9"},
        {"r = a.b;", "a", "<none>"},
        {"o = {\"k\": 1, k: 2}; r = o.k;", "r", "1"},
        {"o = {}; o[1] = 3; r = o[\"1\"];", "r", "3"},
        {"s = \"abc\"; r = s.length;", "r", "3"},
        {"var a.b = 3; r = a.b;", "r", "3"},
    };
    for (const Case& c : cases) {
        Engine e;
        EXPECT_EQ("", e.ErrorOf(c.script)) << c.script;
        EXPECT_EQ(c.value, e.Global(c.variable)) << c.script;
    }
}

TEST(ScriptEngine, SyntaxAndCallErrors) {
    // Extra call arguments are accepted, as the table above shows, but missing ones are not: f(1)
    // fails at the ')' where the second argument should begin. Unary operators do not combine
    // freely either, so !!x and 2 * -x are rejected. typeof is read as a plain name, which is why
    // the error is about the name after it.
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"x = 1", "Got EOF expected ';'"},
        {"function f(a, b) {} f(1);", "Got ')' expected EOF"},
        {"x = 1; r = !!x;", "Got '!' expected EOF"},
        {"x = 1; r = 2 * -x;", "Got '-' expected EOF"},
        {"do ;", "Got do expected EOF"},
        {"(1);", "Got '(' expected EOF"},
        {"typeof x;", "Got ID expected ';'"},
        {"x <<= 1;", "Got <<= expected ';'"},
        {"y = 1; y();", "Expecting 'y' to be a function"},
        {"for (;;) ;", "Got ';' expected EOF"},
    };
    for (const Case& c : cases) {
        Engine e;
        const std::string error = e.ErrorOf(c.script);
        EXPECT_EQ(0u, error.rfind(std::string("Error ") + c.message, 0)) << c.script << ": " << error;
    }
}

TEST(ScriptEngine, ErrorTextListsTheCallStack) {
    Engine e;
    const std::string error = e.ErrorOf("function g() { x = \"a\" * 2; }\nfunction f() { g(); }\nf();");
    EXPECT_EQ("Error Operation '*' not supported on the string datatype\n1: g from (line: 1, col: 5)"
              "\n0: f from (line: 3, col: 3) at (line: 3, col: 3)",
              error);
}

// A stray return is not a script error. Execute comes back normally with a message in the output,
// and the assignment after it does not run.
TEST(ScriptEngine, ReturnAtTopLevelStopsTheScript) {
    Engine e;
    e.engine.Execute("a = 1; return; a = 2;");
    EXPECT_EQ("1", e.Global("a"));
    EXPECT_EQ("RETURN statement, but not in a function.\n", e.output);
}

TEST(ScriptEngine, MessagesThatDoNotStopTheRun) {
    Engine e;
    EXPECT_EQ("", e.ErrorOf("function (a) {} f = function g() {}; r = 1;"));
    EXPECT_EQ("Functions defined at statement-level are meant to have a name\n"
              "Functions not defined at statement-level are not meant to have a name",
              e.output);
    // The output is compared as a whole, so it is emptied between cases. Some messages end without
    // a newline and would otherwise run into the next one.
    e.output.clear();
    // An unknown class gives both a message and an error, while assigning to a literal further
    // down gives just the message and the run goes on.
    EXPECT_NE("", e.ErrorOf("o = new Missing();"));
    EXPECT_EQ("Missing is not a valid class name", e.output);
    e.output.clear();
    EXPECT_EQ("", e.ErrorOf("1 = 2;"));
    EXPECT_EQ("Trying to assign to an un-named type\n", e.output);
}

TEST(ScriptEngine, VariablesStayForTheNextRun) {
    Engine e;
    e.engine.Execute("function add(a, b) { return a + b; } base = 10;");
    EXPECT_EQ("13", e.Eval("add(base, 3)"));
    // With no expression to evaluate, the result is a value whose text is "undefined", not a null
    // link.
    EXPECT_EQ("undefined", e.Eval(""));
}

// A loop may run its body 8191 times; the 8192nd pass fails. The count belongs to one execution of
// one loop: the nested row makes 100 * 100 = 10000 inner passes and succeeds because the inner
// count starts again each time.
TEST(ScriptEngine, LoopLimit) {
    struct Case {
        const char* script;
        const char* kind; // empty: the loop ends normally
    } cases[] = {
        {"i = 0; while (i < 8191) i = i + 1;", ""},
        {"i = 0; while (i < 8192) i = i + 1;", "WHILE"},
        {"while (1) ;", "WHILE"},
        {"for (i = 0; i < 8191; i++) ;", ""},
        {"for (i = 0; i < 8192; i++) ;", "FOR"},
        {"for (i = 0; 1; i++) ;", "FOR"},
        {"for (i = 0; i < 100; i++) for (j = 0; j < 100; j++) ;", ""},
    };
    for (const Case& c : cases) {
        Engine e;
        const std::string error = e.ErrorOf(c.script);
        if (!*c.kind) {
            EXPECT_EQ("", error) << c.script;
            continue;
        }
        EXPECT_EQ(0u, error.rfind("Error LOOP_ERROR", 0)) << c.script << ": " << error;
        // The text stops before the column number, since the loops in the table end at different
        // places.
        const std::string message = std::string(c.kind) + " Loop exceeded 8192 iterations at (line: 1, col: ";
        const size_t at = e.output.find(message);
        // ASSERT ends the test here because the position is used below to check that the dump
        // comes before the message.
        ASSERT_NE(std::string::npos, at) << e.output;
        // The root scope is dumped first.
        EXPECT_EQ(0u, e.output.find("'' = '' OBJECT \n 'String' = '' OBJECT \n")) << e.output;
        EXPECT_LT(e.output.find(" 'String' = '"), at);
    }
    Engine e;
    // The longest loop that is allowed really runs to its end, rather than being cut short without
    // an error.
    e.engine.Execute("i = 0; while (i < 8191) i = i + 1;");
    EXPECT_EQ("8191", e.Global("i"));
}

// --- native library ----------------------------------------------------------

TEST(ScriptBuiltins, RegistrationOrder) {
    // Children are linked in the order they were added, so this walk sees the order of
    // registration. The dump checked in the loop limit test depends on String being first.
    Engine e;
    std::vector<std::string> names;
    for (CScriptLink* link = e.engine.root->firstChild; link; link = link->next)
        names.push_back(link->name);
    EXPECT_EQ(std::vector<std::string>({"String", "Array", "Object", "exec", "eval", "trace", "Math",
                                        "charToInt", "Integer", "JSON"}),
              names);
}

// Character codes are signed bytes: 0xC3 is 195 - 256 = -61. fromCharCode keeps the low byte, so
// 321 - 256 = 65 gives "A" and 256 gives an empty text. A substring that reaches past the end is
// empty, not shortened. parseInt reads 0x and leading 0 prefixes, stops at the first character
// that does not fit, and clamps. contains compares like ==, so 2 finds "2", while objects match by
// identity. clone copies nested objects but keeps sharing the prototype.
TEST(ScriptBuiltins, ResultsOfCalls) {
    struct Case {
        const char* expression;
        const char* text;
    } cases[] = {
        {"charToInt(\"\xC3\xA9\")", "-61"},
        {"charToInt(\"\")", "0"},
        {"s = \"abc\"; s.indexOf(\"\")", "0"},
        {"s = \"\"; s.indexOf(\"b\")", "-1"},
        {"s = \"abcabc\"; s.indexOf(\"ca\")", "2"},
        {"s = \"abcd\"; s.substring(1,3)", "bc"},
        {"s = \"abcd\"; s.substring(2,2)", ""},
        {"s = \"abcd\"; s.substring(0,5)", ""},
        {"s = \"abc\"; s.charAt(3)", ""},
        {"s = \"abc\"; s.charAt(1)", "b"},
        {"s = \"abc\"; s.charCodeAt(3)", "0"},
        {"s = \"\xC3\"; s.charCodeAt(0)", "-61"},
        {"String.fromCharCode(321)", "A"},
        {"String.fromCharCode(256)", ""},
        {"Integer.parseInt(\"0x1F\")", "31"},
        {"Integer.parseInt(\"010\")", "8"},
        {"Integer.parseInt(\" -12abc\")", "-12"},
        {"Integer.parseInt(\"abc\")", "0"},
        {"Integer.parseInt(\"99999999999\")", "2147483647"},
        {"Integer.parseInt(\"-99999999999\")", "-2147483648"},
        {"Integer.valueOf(\"5\")", "53"},
        {"Integer.valueOf(\"12\")", "0"},
        {"a = [1,2,3]; a.join(\"-\")", "1-2-3"},
        {"a = [1.5]; a.join(\",\")", "1.500000"},
        {"a = []; a.join(\",\")", ""},
        {"a = []; a[2] = 1; a.join(\",\")", "null,null,1"},
        {"a = [ \"2\" ]; a.contains(2)", "1"},
        {"a = [ \"2\" ]; a.contains(3)", "0"},
        {"a = [{m: 1}]; a.contains({m: 1})", "0"},
        {"o = {m: 1}; a = [o]; a.contains(o)", "1"},
        {"eval(\"1 + 2; 3 * 4\")", "12"},
        {"eval(\"\")", "undefined"},
        {"o = {a: {b: 1}}; c = o.clone(); c.a.b = 2; o.a.b", "1"},
        {"P = {m: 1}; o = new P(); c = o.clone(); P.m = 5; c.m", "5"},
    };
    for (const Case& c : cases) {
        Engine e;
        EXPECT_EQ(c.text, e.Eval(c.expression)) << c.expression;
    }
}

TEST(ScriptBuiltins, ArrayFunctions) {
    // split drops an empty piece at the end but keeps one at the start or in the middle. reverse,
    // splice and slice return elements as texts, so 1 becomes "1" and an object becomes "". splice
    // counts a negative start from the end and cuts the count to what is left. remove takes out
    // every equal element. In the row with x twice, just the one at index 2 goes, although both
    // places hold the same value.
    struct Case {
        const char* script; // leaves r (the result) and a (the array)
        const char* result; // JSON of r on one line
        const char* array;  // JSON of a on one line
    } cases[] = {
        {"t = \"a,,b\"; a = t.split(\",\"); r = a;", "[\"a\",\"\",\"b\"]", "[\"a\",\"\",\"b\"]"},
        {"t = \",a\"; a = t.split(\",\"); r = a;", "[\"\",\"a\"]", "[\"\",\"a\"]"},
        {"t = \"a,\"; a = t.split(\",\"); r = a;", "[\"a\"]", "[\"a\"]"},
        {"t = \"\"; a = t.split(\",\"); r = a;", "[]", "[]"},
        {"t = \"abc\"; a = t.split(\",\"); r = a;", "[\"abc\"]", "[\"abc\"]"},
        {"t = \"ab\"; a = t.split(\"\"); r = a;", "[\"a\",\"b\"]", "[\"a\",\"b\"]"},
        {"t = \"\"; a = t.split(\"\"); r = a;", "[]", "[]"},
        {"t = \"a, b\"; a = t.split(\", \"); r = a;", "[\"a\",\"b\"]", "[\"a\",\"b\"]"},
        {"a = [1, 2, 3]; r = a.reverse();", "[\"3\",\"2\",\"1\"]", "[\"3\",\"2\",\"1\"]"},
        {"a = []; r = a.reverse();", "[]", "[]"},
        {"a = [\"a\", \"b\", \"c\"]; r = a.splice(1, 1);", "[\"b\"]", "[\"a\",\"c\"]"},
        {"a = [\"a\", \"b\", \"c\"]; r = a.splice(-1, 5);", "[\"c\"]", "[\"a\",\"b\"]"},
        {"a = [\"a\", \"b\", \"c\"]; r = a.splice(5, 1);", "[]", "[\"a\",\"b\",\"c\"]"},
        {"a = [\"a\", \"b\", \"c\", \"d\"]; r = a.splice(0, 2);", "[\"a\",\"b\"]", "[\"c\",\"d\"]"},
        {"x = {}; a = [x, 1, x]; r = a.splice(2, 1); s = a[0] == x;", "[\"\"]", "[{},1]"},
        {"a = [\"x\", \"y\"]; r = a.slice(-2);", "[\"null\",\"null\",\"x\",\"y\"]", "[\"x\",\"y\"]"},
        {"a = [1, 2]; r = a.slice(1);", "[\"2\"]", "[1,2]"},
        {"a = [1, 2]; r = a.slice(2);", "[]", "[1,2]"},
        {"a = [\"a\", \"b\", \"c\", \"b\"]; r = a.remove(\"b\");", "undefined", "[\"a\",\"c\"]"},
    };
    // Blanks and line breaks are removed even inside strings, so a row cannot check for a space
    // within an element.
    auto oneLine = [](std::string text) {
        std::string out;
        for (char c : text)
            if (c != '\n' && c != ' ') out += c;
        return out;
    };
    for (const Case& c : cases) {
        Engine e;
        // r and a do not exist if the script failed, so the comparisons below are skipped in that
        // case.
        ASSERT_EQ("", e.ErrorOf(c.script)) << c.script;
        EXPECT_EQ(c.result, oneLine(e.Eval("JSON.stringify(r, 0)"))) << c.script;
        EXPECT_EQ(c.array, oneLine(e.Eval("JSON.stringify(a, 0)"))) << c.script;
    }
}

TEST(ScriptBuiltins, ExecSetsGlobalsAndStringifyNeedsTwoArguments) {
    Engine e;
    // exec runs its text at the root scope. x becomes a global although the call is made inside f.
    e.engine.Execute("function f() { exec(\"x = 5;\"); } f();");
    EXPECT_EQ("5", e.Global("x"));
    EXPECT_EQ(0u, e.ErrorOf("s = JSON.stringify({});").rfind("Error Got ')' expected EOF", 0));
    // A failure of the nested run stops the calling script too.
    EXPECT_NE("", e.ErrorOf("exec(\"y = ;\"); z = 1;"));
    // The error left the outer script before z = 1 was reached.
    EXPECT_EQ("<none>", e.Global("z"));
}

TEST(ScriptBuiltins, DumpsGoToTheOutput) {
    Engine e;
    e.engine.Execute("o = {n: 1}; o.dump();");
    // Each line starts with "> " and one blank per level of depth. The dumped value itself has no
    // name, so its name is empty.
    EXPECT_EQ("> '' = '' OBJECT \n>  'n' = '1' INTEGER \n", e.output);
}

// The generator state belongs to the thread, so exact numbers can be expected only on a new
// thread. Were the state shared, the two threads would take draws from each other.
TEST(ScriptBuiltins, RandomNumbersStartFromTheSameStateOnEveryThread) {
    auto draws = [] {
        Engine e;
        const std::string first = e.Eval("Math.randInt(0,9)");
        return first + " " + e.Eval("Math.rand()");
    };
    // Runs fn on its own thread and joins before returning, so the reference to `out` stays valid
    // and the draw is the first one of that thread.
    auto fresh = [](std::function<std::string()> fn) {
        std::string out;
        std::thread([&] { out = fn(); }).join();
        return out;
    };
    char second[32];
    // The second draw of the sequence: x = 2745024 * 214013 + 2531011 mod 2^32.
    const uint32_t x = 2745024u * 214013u + 2531011u;
    std::snprintf(second, sizeof second, "%f", ((x >> 16) & 0x7FFF) / 32767.0);
    // The first draw of 41 in the range 0 to 9 is 41 % 10 = 1.
    const std::string expected = std::string("1 ") + second;
    std::string first, other;
    std::thread a([&] { first = draws(); });
    std::thread b([&] { other = draws(); });
    a.join();
    b.join();
    EXPECT_EQ(expected, first);
    EXPECT_EQ(expected, other);
    char rand41[32];
    std::snprintf(rand41, sizeof rand41, "%f", 41 / 32767.0);
    EXPECT_EQ(rand41, fresh([] { return Engine().Eval("Math.rand()"); }));
    // The width, max - min + 1, is 0 - 1 + 1 = 0. A remainder by 0 is impossible, so the result is
    // min plus the raw draw: 1 + 41 = 42.
    EXPECT_EQ("42", fresh([] { return Engine().Eval("Math.randInt(1,0)"); }));
    // Here the width is 2^32, which is 0 in 32 bits, and the same rule applies: -2147483648 + 41 =
    // -2147483607.
    EXPECT_EQ("-2147483607",
              fresh([] { return Engine().Eval("Math.randInt(-2147483647 - 1, 2147483647)"); }));
    EXPECT_EQ("1", fresh([] { return Engine().Eval("Math.randInt(1,1)"); }));
}

// --- hostile scripts ---------------------------------------------------------

TEST(ScriptHostile, EndlessRecursionAndDeepNestingFail) {
    Engine e;
    // The same depth limit covers calls, parentheses, blocks, array literals and chains of shifts.
    // Without it these scripts would use up the C++ stack and end the host process.
    EXPECT_EQ(0u, e.ErrorOf("function f() { f(); } f();").rfind("Error maximum nesting depth exceeded", 0));
    EXPECT_EQ(0u,
              e.ErrorOf("x = " + std::string(100000, '(')).rfind("Error maximum nesting depth exceeded", 0));
    EXPECT_EQ(0u, e.ErrorOf(std::string(100000, '{')).rfind("Error maximum nesting depth exceeded", 0));
    EXPECT_EQ(0u,
              e.ErrorOf("x = " + std::string(100000, '[')).rfind("Error maximum nesting depth exceeded", 0));
    std::string shifts = "x = 1";
    // A chain of shifts has no brackets, yet it counts as nesting, so a long flat expression can
    // reach the limit too.
    for (int i = 0; i < 50000; ++i)
        shifts += " << 1";
    EXPECT_EQ(0u, e.ErrorOf(shifts + ";").rfind("Error maximum nesting depth exceeded", 0));
    // The engine has just failed five times. A recursion of 50 levels passing now shows that the
    // errors did not leave the depth count raised.
    EXPECT_EQ("", e.ErrorOf("function g(n) { if (n > 0) return g(n - 1) + 1; return 0; } r = g(50);"));
    EXPECT_EQ("50", e.Global("r"));
}

TEST(ScriptHostile, DeepestAllowedNestingRunsOnASmallStack) {
    OnSmallStack([] {
        Engine e;
        // Just inside the limit: an assignment and a parenthesis per level.
        int depth = kScriptNestingLimit / 2 - 2;
        // The limit is only useful if the stack lasts that long, so these scripts go as deep as is
        // allowed on a stack much smaller than the usual one.
        EXPECT_EQ("", e.ErrorOf("r = " + std::string(depth, '(') + "1" + std::string(depth, ')') + ";"));
        EXPECT_EQ("", e.ErrorOf("function g(n) { if (n > 0) return g(n - 1) + 1; return 0; } r = g(50);"));
        // Each level of g costs a statement, its return, an assignment, a factor
        // and a call: find the deepest that runs and run it.
        int deepest = 0;
        for (int n = 50; n < kScriptNestingLimit; ++n) {
            // The search ends at the first depth that fails, so `deepest` is the last one that
            // ran.
            if (!e.ErrorOf("r = g(" + std::to_string(n) + ");").empty()) break;
            deepest = n;
        }
        EXPECT_GE(deepest, 50);
        // The failed run did not reach its assignment, so r still holds the result of the deepest
        // run that succeeded.
        EXPECT_EQ(std::to_string(deepest), e.Global("r"));
        EXPECT_NE("", e.ErrorOf("x = " + std::string(100000, '(')));
        EXPECT_NE("", e.ErrorOf("function f() { f(); } f();"));
        // Each other shape of recursion up to the limit, on the same stack.
        std::string shifts = "x = 1";
        std::string nots = "x = ";
        for (int i = 0; i < 1000; ++i) {
            shifts += " << 1";
            nots += "!(";
        }
        // The last two recurse through a nested run and through a constructor. Both must count
        // toward the same limit, or they could go deeper than plain calls.
        const std::string deep[] = {"x = " + std::string(1000, '['),
                                    std::string(1000, '{'),
                                    shifts + ";",
                                    nots,
                                    "function h() { exec(\"h();\"); } h();",
                                    "function k() { return new k(); } k();"};
        for (const std::string& script : deep)
            EXPECT_NE(std::string::npos, e.ErrorOf(script).find(kScriptNestingError)) << script.substr(0, 40);
    });
}

TEST(ScriptHostile, CyclesAreDetectedAndFreed) {
    Engine e;
    // a contains itself as a member and b contains itself as its second element, so both kinds of
    // container are covered.
    e.engine.Execute("a = {}; a.self = a; b = [1]; b[1] = b;");
    EXPECT_EQ(0u, e.ErrorOf("s = JSON.stringify(a, 0);").rfind("Error cyclic structure", 0));
    EXPECT_EQ(0u, e.ErrorOf("c = a.clone();").rfind("Error cyclic structure", 0));
    EXPECT_EQ(0u, e.ErrorOf("c = b.clone();").rfind("Error cyclic structure", 0));
    e.output.clear();
    // Stringify and clone refuse a cycle, but a dump must finish, because the loop limit message
    // depends on it as well.
    e.engine.Execute("trace();");
    // Each value of a cycle is written once: a, and b with its first element.
    EXPECT_NE(std::string::npos, e.output.find(" 'a' = '' OBJECT \n 'b' = '' ARRAY \n  '0' = '1' INTEGER \n"))
        << e.output;
    EXPECT_EQ(std::string::npos, e.output.find("'self'"));
    EXPECT_EQ(std::string::npos, e.output.find("'1' = '' ARRAY"));
    // A cycle made inside a call, unreachable afterwards.
    e.engine.Execute("function f() { var l = {}; l.me = l; } f();");
}

// The value is 300 * 300 = 90000 arrays deep, built by two loops because one would pass the
// iteration limit. No script recursion is involved, so the nesting limit does not stop it from
// being built. Destroying the engine must then free a chain that would be too deep for simple
// recursion.
TEST(ScriptHostile, NinetyThousandLevelsFailToPrintAndFreeOnDestruction) {
    Engine e;
    e.engine.Execute("x = []; for (var i = 0; i < 300; i++) for (var j = 0; j < 300; j++) x = [x];");
    EXPECT_EQ(0u, e.ErrorOf("s = JSON.stringify(x, 0);").rfind("Error maximum nesting depth exceeded", 0));
    EXPECT_EQ(0u, e.ErrorOf("c = x.clone();").rfind("Error maximum nesting depth exceeded", 0));
    e.output.clear();
    e.engine.Execute("trace();");
    // With one more blank per level, a full dump would need about 90000 * 90000 / 2, or 4 billion,
    // characters. The dump has to stop early, and it does so without an error.
    EXPECT_LT(e.output.size(), 200000u);
}

TEST(ScriptHostile, HugeTextsAndSparseArraysFailInsteadOfFillingMemory) {
    // Small scripts whose results would be huge. An array with one high index stores a single
    // element, yet joining or slicing it would walk every gap. x = [x, x] repeated 60 times makes
    // 60 small arrays, but written out or cloned it has 2^60 leaves, because both elements refer
    // to the same value.
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"s = \"x\"; for (i = 0; i < 40; i++) s = s + s;", "Error text too long"},
        {"a = []; a[2147483646] = 1; s = a.join(\",\");", "Error array too large"},
        {"a = []; a[5000000] = 1; s = a.slice(0);", "Error array too large"},
        {"a = []; a[5000000] = 1; s = a.reverse();", "Error array too large"},
        {"a = []; a[5000000] = 1; s = a.splice(0, 1);", "Error array too large"},
        {"x = 0; for (i = 0; i < 60; i++) x = [x, x]; s = JSON.stringify(x, 0);", "Error text too long"},
        {"x = 0; for (i = 0; i < 60; i++) x = [x, x]; c = x.clone();", "Error structure too large"},
        {"x = 0; while (1) x = [x, x];", "Error LOOP_ERROR"},
    };
    for (const Case& c : cases) {
        Engine e;
        EXPECT_EQ(0u, e.ErrorOf(c.script).rfind(c.message, 0)) << c.script;
    }
    Engine e;
    // Having such a length is allowed. Only the operations that would visit every index fail.
    EXPECT_EQ("2147483647", e.Eval("a = []; a[2147483646] = 1; a.length"));
}

TEST(ScriptHostile, TheWholeRunIsBoundedInStepsAndHeap) {
    // Each script stays within the limits on single loops, nesting and texts, so just the totals
    // can stop it. The triple loop would run 8000^3 = 512 billion times. f(30) makes about 2^31
    // calls at a depth of 30. The text s has 2^25 characters, 32 MiB, so a few copies fill the 256
    // MiB heap. The last row does this inside one expression, so checking between statements would
    // not be enough.
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"for (var i = 0; i < 8000; i++) for (var j = 0; j < 8000; j++) for (var k = 0; k < 8000; k++) x = 1;",
         "Error script step limit reached"},
        {"function f(n) { if (n > 0) { f(n - 1); f(n - 1); } } f(30);", "Error script step limit reached"},
        {"s = \"x\"; for (i = 0; i < 25; i++) s = s + s; a = []; for (i = 0; i < 200; i++) a[i] = s + i;",
         "Error script memory limit reached"},
        {"s = \"x\"; for (i = 0; i < 25; i++) s = s + s; a = [s + 1, s + 2, s + 3, s + 4, s + 5, s + 6, s + 7, "
         "s + 8, s + 9, s + 10];",
         "Error script memory limit reached"},
    };
    for (const Case& c : cases) {
        Engine e;
        const std::string error = e.ErrorOf(c.script);
        EXPECT_EQ(0u, error.rfind(c.message, 0)) << c.script << ": " << error;
    }
}

TEST(ScriptHostile, LimitsAreTheHostsSettingsAndCountPerRun) {
    Engine e;
    EXPECT_EQ(2000000u, e.engine.Limits().steps);
    EXPECT_EQ(size_t{256} << 20, e.engine.Limits().heapBytes);
    // The limits are made small so that an ordinary loop of 300 passes fits in one run while three
    // of them do not.
    e.engine.SetLimits({2000, size_t{4} << 20});
    const std::string loop = "n = 0; for (var i = 0; i < 300; i++) n = n + 1;";
    EXPECT_EQ("", e.ErrorOf(loop));
    // A fresh count for each run, and a nested run counts toward its outer one.
    EXPECT_EQ("", e.ErrorOf(loop));
    // Were the nested run counted by itself, the two loops left outside could still fit. Together
    // the three loops make 900 passes and exceed 2000 steps.
    EXPECT_EQ(0u, e.ErrorOf("exec(\"" + loop + "\"); " + loop + loop).rfind("Error script step limit reached", 0));
    // What a run let go of no longer counts: two texts of 2 MiB, one after
    // the other, stay under 4 MiB.
    EXPECT_EQ("", e.ErrorOf("t = \"x\"; for (i = 0; i < 21; i++) t = t + t; t = 0; "
                            "u = \"x\"; for (i = 0; i < 21; i++) u = u + u; u = 0;"));
    // 2^23 characters are 8 MiB. The passing script above peaks at 3 MiB, when a text of 1 MiB is
    // doubled into a new one of 2 MiB.
    EXPECT_EQ(0u, e.ErrorOf("s = \"x\"; for (i = 0; i < 23; i++) s = s + s;")
                      .rfind("Error script memory limit reached", 0));
}

// The target of an assignment is found before the right side runs, and the right side may remove
// or replace it. These scripts must not leave the engine using freed memory.
TEST(ScriptHostile, UnlinkingTheAssignedElementIsHarmless) {
    Engine e;
    EXPECT_EQ("", e.ErrorOf("a = [1, 2, 3]; a[2] = a.splice(1, 2);"));
    // splice took out elements 1 and 2, including the one being assigned. The result goes to an
    // element that is no longer in the array, so the length stays 1.
    EXPECT_EQ("1", e.Eval("a.length"));
    EXPECT_EQ("", e.ErrorOf("g = function (x) { return x; }; g = g(g = 1);"));
    // p is its own prototype, so looking up a missing name must not follow that chain forever.
    EXPECT_EQ("", e.ErrorOf("p = {}; p.prototype = p; q = new p(); r = q.nothing;"));
}

TEST(ScriptHostile, RandomAndMutatedScriptsEndInAValueOrAnError) {
    const std::vector<std::string> seeds = {
        "function f(a, b) { var c = a + b; return c * 2; } x = f(1, 2);",
        "o = {a: [1, 2, {b: \"s\"}], c: 1.5}; o.a[2].b = o.c + \"t\"; s = JSON.stringify(o, 0);",
        "for (var i = 0; i < 10; i++) { if (i % 2) s = s + i; else s = s - 1; }",
        "t = \"a,b,c\"; a = t.split(\",\"); a.reverse(); a.splice(1, 1); r = a.join(\"-\");",
        "function C() { this.x = 1; } o = new C(); o.self = o; t = o.clone(); trace();",
        "i = 0; while (i < 20) { i++; eval(\"j = \" + i + \";\"); } exec(\"k = j << 2;\");",
        "x = 'a\\x41\\101' + \"\\\"q\\\"\"; y = Integer.parseInt(\"0x\" + x); z = x.charCodeAt(1) >>> 1;",
        "P = {m: function () { return this; }}; q = new P(); r = q.m(); s = [q, r].contains(r);",
    };
    // The alphabet favours characters with meaning to the lexer: brackets, quotes, the backslash,
    // exponent letters, a newline and bytes above 0x7F.
    const std::string alphabet = "(){}[];,.=+-*/%<>!&|^?:'\"\\ 0123456789.eExabcfnorstuvwy\n\xC3\x80";
    const std::vector<std::string> words = {
        "function",      "return",  "var",       "if",    "else",  "while",   "for",      "new",
        "this",          "null",    "undefined", "exec(", "eval(", "trace()", ".clone()", "JSON.stringify(",
        "Math.randInt(", ".split(", ".splice(",  "[x]"};
    // The fixed seed repeats the same scripts from run to run with one toolchain. The
    // distribution's mapping is left to the standard library, so another one may produce different
    // scripts.
    std::mt19937 random(154);
    // n must be at least 1, because n - 1 would wrap for 0. The script passed through here stays
    // long enough: six edits remove at most 6 * 4 = 24 characters, and the seeds are longer than
    // that.
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
    for (int round = 0; round < 3000; ++round) {
        std::string script;
        // One round in three builds a script from random pieces, which mostly tests the parser.
        // The others damage a working script, which gets further into execution.
        if (round % 3 == 0) {
            for (size_t n = pick(80); n > 0; --n)
                script +=
                    pick(4) ? std::string(1, alphabet[pick(alphabet.size())]) : words[pick(words.size())];
        } else {
            script = seeds[pick(seeds.size())];
            for (size_t n = 1 + pick(6); n > 0; --n) {
                // The + 1 allows the position just past the end, so text can also be appended.
                const size_t at = pick(script.size() + 1);
                switch (pick(4)) {
                case 0:
                    script.insert(at, 1, alphabet[pick(alphabet.size())]);
                    break;
                case 1:
                    script.insert(at, words[pick(words.size())]);
                    break;
                case 2:
                    // There is nothing to remove at the end position. A count that runs past the
                    // end is cut by erase.
                    if (at < script.size()) script.erase(at, 1 + pick(4));
                    break;
                case 3:
                    // substr returns its own copy, so inserting a part of the script into itself
                    // is well defined. Repeated pieces give doubled operators and unbalanced
                    // brackets.
                    script.insert(at, script.substr(pick(script.size()), pick(20)));
                    break;
                }
            }
        }
        Engine e;
        // The result is ignored, since a value and a script error are both acceptable. The test
        // fails on another exception, a crash or a hang.
        e.ErrorOf(script);
        // The second run evaluates the same text on the state the first one left, so it also
        // covers scripts that meet their own variables.
        e.ErrorOf(script, true);
    }
}
