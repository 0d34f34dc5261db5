// The plug-in's JSON values read from and written to text: nesting bound,
// numbers kept exactly, and the texts of the reader's refusals.
#include <gtest/gtest.h>

#include <string>

#include "plugins/video/core/json/json.h"

namespace {

// Only std::runtime_error is caught, so another exception type escapes and fails the test. Text
// that reads without error gives "(read)", which matches none of the expected messages.
std::string ReadError(const std::string& text) {
    try {
        util::json::read(text);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(read)";
}

// Puts depth copies of open before a single 1 and depth copies of close after it, so Nested(2,
// "[", "]") gives "[[1]]".
std::string Nested(std::size_t depth, const char* open, const char* close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += open;
    text += "1";
    for (std::size_t i = 0; i < depth; ++i)
        text += close;
    return text;
}

} // namespace

TEST(JsonNesting, DeepTextIsRefusedWithTheReadersErrorNotTheStack) {
    // The number in the message is the offset just past the refused bracket: 512 are accepted and
    // the 513th ends at 513.
    EXPECT_EQ(ReadError(std::string(100000, '[')), "error(513): Terminate parsing due to Handler error.");
    // Each level takes five characters, so 512 levels fill 2560 and the brace of the next one ends
    // at 2561.
    EXPECT_EQ(ReadError(Nested(100000, "{\"a\":", "}")),
              "error(2561): Terminate parsing due to Handler error.");
    // 512 containers read; one more is refused.
    EXPECT_NO_THROW(util::json::read(Nested(512, "[", "]")));
    EXPECT_NO_THROW(util::json::read(Nested(512, "{\"k\":", "}")));
    EXPECT_EQ(ReadError(Nested(513, "[", "]")), "error(513): Terminate parsing due to Handler error.");
}

TEST(JsonNumbers, EveryNumberTextWritesBackAsItWasRead) {
    struct Case {
        const char* text;
        const char* written; // nullptr: the text itself
    } cases[] = {
        {"66666666196661994270", nullptr},
        {"-66666666196661994270", nullptr},
        {"[66666666196661994270,18446744073709551616,1]", nullptr},
        {"18446744073709551615", nullptr},
        {"9223372036854775807", nullptr},
        {"-9223372036854775808", nullptr},
        {"0", nullptr},
        {"-0", "0"},
        {"1.5", nullptr},
        {"0.1", nullptr},
        {"5e-324", nullptr},
        {"1.7976931348623157e308", nullptr},
        {"2.2250738585072014e-308", nullptr},
        {"123456789012345678901234567890.5", "1.2345678901234568e29"},
    };
    for (const auto& c : cases) {
        // The second round trip below starts from this output, so even text that changes once,
        // such as "-0" to "0", must stay stable from then on.
        const std::string once = util::json::write(util::json::read(c.text));
        EXPECT_EQ(once, c.written ? c.written : c.text) << c.text;
        EXPECT_EQ(util::json::write(util::json::read(once)), once) << c.text;
    }
    // The large integer is a real to every reader of the value.
    const auto large = util::json::read("66666666196661994270");
    // An assertion that stops the test, because std::get<double> below would throw on another
    // alternative.
    ASSERT_TRUE(std::holds_alternative<double>(large.data()));
    EXPECT_DOUBLE_EQ(std::get<double>(large.data()), 66666666196661994270.0);
    EXPECT_EQ(large, util::json::read("66666666196661994270"));
    // The stored double alone does not decide equality: a value built from the same double differs
    // from the one read from integer text.
    EXPECT_FALSE(large == util::json::Value(66666666196661994270.0));
    // Integers keep their kinds.
    EXPECT_TRUE(std::holds_alternative<int64_t>(util::json::read("-5").data()));
    // This is one above the int64_t maximum, the first positive integer that needs uint64_t.
    EXPECT_TRUE(std::holds_alternative<uint64_t>(util::json::read("9223372036854775808").data()));
}

TEST(JsonNumbers, RefusalsKeepTheReadersTexts) {
    EXPECT_EQ(ReadError("1e400"), "error(0): Number too big to be stored in double.");
    // A plain integer of 401 digits is refused just like an exponent. The offset points to where
    // the number starts, here 1 after the bracket, not to where it overflows.
    EXPECT_EQ(ReadError("[-1" + std::string(400, '0') + "]"), "error(1): Number too big to be stored in double.");
    EXPECT_EQ(ReadError("[1.8e308]"), "error(1): Number too big to be stored in double.");
    // Here the offset is where the missing digit was expected, after the three characters "[1.".
    EXPECT_EQ(ReadError("[1.]"), "error(3): Miss fraction part in number.");
    EXPECT_EQ(ReadError("-"), "error(1): Invalid value.");
}

TEST(JsonObjects, MembersOfEveryKindReadAndWrite) {
    const std::string text = R"({"a":[true,false,null],"b":{"c":"d\u0001"},"n":-1,"r":2.5,"s":"\u00e9"})";
    EXPECT_EQ(util::json::write(util::json::read(text)),
              "{\"a\":[true,false,null],\"b\":{\"c\":\"d\\u0001\"},\"n\":-1,"
              "\"r\":2.5,\"s\":\"\xC3\xA9\"}");
}
