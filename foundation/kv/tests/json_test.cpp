#include "foundation/kv/json.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/kv/exceptions.h"

namespace {

using KV::jsonValue;

jsonValue parse(const std::string& text) {
    std::size_t position = 0;
    return KV::jsonParse(text.c_str(), position);
}

TEST(JsonWriter, ListsMembersInKeyOrderWithTwoSpaceIndentation) {
    jsonValue root;
    root["b"] = jsonValue(1.0);
    root["a"] = jsonValue(jsonValue::array_t{jsonValue(true), jsonValue()});
    EXPECT_EQ(root.toText(0), "{\n"
                              "  \"a\": [\n"
                              "    true,\n"
                              "    null\n"
                              "  ],\n"
                              "  \"b\": 1\n"
                              "}");
}

TEST(JsonWriter, OrdersKeysByBytesWithPrefixFirst) {
    jsonValue root;
    root["ab"] = jsonValue(1);
    root["a"] = jsonValue(2);
    root["B"] = jsonValue(3);
    root["\xC3\xA9"] = jsonValue(4); // a byte above 127 sorts after ASCII
    EXPECT_EQ(root.toText(0), "{\n  \"B\": 3,\n  \"a\": 2,\n  \"ab\": 1,\n  \"\xC3\xA9\": 4\n}");
}

TEST(JsonWriter, EmptyContainersHaveTwoLineFeedsAndTheIndentation) {
    EXPECT_EQ(jsonValue(jsonValue::array_t{}).toText(0), "[\n\n]");
    EXPECT_EQ(jsonValue(jsonValue::object_t{}).toText(2), "{\n\n    }");
}

TEST(JsonWriter, WritesScalars) {
    struct {
        jsonValue value;
        const char* text;
    } cases[] = {
        {jsonValue(3.0), "3"},        {jsonValue(-42.0), "-42"}, {jsonValue(1.5), "1.5"},
        {jsonValue(1e300), "1e+300"}, {jsonValue(true), "true"}, {jsonValue(false), "false"},
        {jsonValue(), "null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.toText(0), c.text);
}

TEST(JsonEscape, EscapesControlBytesQuotesAndBackslashOnly) {
    EXPECT_EQ(KV::jsonEscape(std::string("\x01", 1)), "\"\\u0001\"");
    EXPECT_EQ(KV::jsonEscape("\x1f"), "\"\\u001f\"");
    EXPECT_EQ(KV::jsonEscape("a\tb\n\r\b\f"), "\"a\\tb\\n\\r\\b\\f\"");
    EXPECT_EQ(KV::jsonEscape("a/b"), "\"a/b\"");
    EXPECT_EQ(KV::jsonEscape("say \"hi\" \\"), "\"say \\\"hi\\\" \\\\\"");
    EXPECT_EQ(KV::jsonEscape("\xC3\xA9\x7f"), "\"\xC3\xA9\x7f\"");
}

TEST(JsonUnescape, DecodesTableEscapesAndDropsUnknownOnes) {
    EXPECT_EQ(KV::jsonUnescape("a\\/b"), "a/b");
    EXPECT_EQ(KV::jsonUnescape("\\\"\\\\\\b\\f\\n\\r\\t"), "\"\\\b\f\n\r\t");
    EXPECT_EQ(KV::jsonUnescape("x\\qy"), "xy");
    EXPECT_EQ(KV::jsonUnescape("end\\"), "end");
}

TEST(JsonUnescape, UnicodeEscapesGiveOneUnitEach) {
    EXPECT_EQ(KV::jsonUnescape("\\u00e9"), "\xC3\xA9");
    EXPECT_EQ(KV::jsonUnescape("\\U20AC"), "\xE2\x82\xAC");
    EXPECT_EQ(KV::jsonUnescape("\\u41z"), "Az"); // digits stop at the first other byte
    // A pair is not combined: each half alone cannot be UTF-8.
    EXPECT_EQ(KV::jsonUnescape("\\ud83d\\ude00"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(JsonParse, ReadsNestedValuesAndStopsAfterTheValue) {
    const std::string text = " {\"name\" : \"x\\/y\", \"list\": [1, -2.5e1, true, NULL], \"o\":{}} trailing";
    std::size_t position = 0;
    jsonValue v = KV::jsonParse(text.c_str(), position);
    EXPECT_EQ(text.substr(position), " trailing");
    EXPECT_EQ(v.find("name")->string(), "x/y");
    const auto& list = v.find("list")->array();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].number(), 1.0);
    EXPECT_EQ(list[1].number(), -25.0);
    EXPECT_TRUE(list[2].boolean());
    EXPECT_TRUE(list[3].isNull());
    EXPECT_TRUE(v.find("o")->object().empty());
}

TEST(JsonParse, WordsIgnoreCaseAndLeaveThePositionAfterTheWord) {
    std::size_t position = 0;
    EXPECT_TRUE(KV::jsonParse("trueX", position).boolean());
    EXPECT_EQ(position, 4u);
    EXPECT_TRUE(parse("TRUE").boolean());
    EXPECT_FALSE(parse("False").boolean());
}

TEST(JsonParse, RepeatedKeyKeepsTheLastValue) {
    EXPECT_EQ(parse("{\"a\":1,\"a\":2}").find("a")->number(), 2.0);
}

TEST(JsonParse, UnterminatedStringRunsToTheEnd) {
    std::size_t position = 0;
    EXPECT_EQ(KV::jsonParse("\"abc\\\"d", position).string(), "abc\"d");
    EXPECT_EQ(position, 7u);
}

TEST(JsonParse, SyntaxErrorsThrowInvalidInput) {
    for (const char* text :
         {"[1,2,]", "[1 2]", "{\"a\" 1}", "{1:2}", "{\"a\":1;}", "", "nul", "[", "{\"a\":"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parse(text), KV::invalid_input);
    }
}

TEST(JsonParse, BadNumbersFailAsTheDoubleParserDoes) {
    EXPECT_THROW(parse("1.2.3"), KV::invalid_input);
    EXPECT_THROW(parse("123456789012345678901234567890"), KV::overflow);
}

TEST(JsonParse, DeepNestingThrowsInsteadOfExhaustingTheStack) {
    const std::string ok = std::string(KV::jsonMaxDepth, '[') + std::string(KV::jsonMaxDepth, ']');
    EXPECT_TRUE(parse(ok).isArray());
    const std::string deep = std::string(KV::jsonMaxDepth + 1, '[') + std::string(KV::jsonMaxDepth + 1, ']');
    EXPECT_THROW(parse(deep), KV::invalid_input);
    // Far beyond any sane stack: must fail cleanly, not crash.
    std::string hostile;
    for (int i = 0; i < 100000; ++i)
        hostile += "{\"a\":";
    EXPECT_THROW(parse(hostile), KV::invalid_input);
}

TEST(JsonParse, FailureLeavesThePositionAlone) {
    std::size_t position = 0;
    EXPECT_THROW(KV::jsonParse("[1,", position), KV::invalid_input);
    EXPECT_EQ(position, 0u);
}

TEST(JsonRoundTrip, WrittenTextReadsBackToTheSameText) {
    jsonValue root;
    root["text"] = jsonValue(std::string("tab\there \x01 \"q\" \xE2\x82\xAC"));
    root["n"] = jsonValue(0.25);
    root["list"] = jsonValue(jsonValue::array_t{jsonValue(jsonValue::object_t{}), jsonValue(false)});
    const std::string text = root.toText(0);
    EXPECT_EQ(parse(text).toText(0), text);
}

TEST(JsonValue, IndexingCreatesNullMembersAndRejectsNonObjects) {
    jsonValue v;
    EXPECT_TRUE(v["missing"].isNull());
    EXPECT_TRUE(v.isObject());
    jsonValue number(1.0);
    EXPECT_THROW(number["x"], KV::invalid_input);
    EXPECT_THROW(number.string(), KV::invalid_input);
}

} // namespace
