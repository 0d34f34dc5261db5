/*
 * Checks the JSON value type, its writer and its reader, mostly by exact text, since stable output
 * is part of what is promised. Expected results come from sources apart from the code under test:
 * literals, std::map for the order of keys, and std::from_chars and std::to_chars for numbers. The
 * round-trip tests join both halves by writing a value, reading it back and writing it again. Two
 * number tests change the rounding mode of the thread and have to put it back before anything else
 * runs. Malformed, too deep or unwritable input has to end in invalid_input.
 */
#include "foundation/kv/json.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

#include <string>
#include <utility>
#include <vector>

#include "foundation/kv/exceptions.h"

namespace {

using KV::jsonValue;

// Starts at the beginning and drops the end position, so text behind the value goes unnoticed
// here. Tests that care about the position call jsonParse themselves.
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
    // Keys compare as unsigned bytes: B (0x42), a (0x61), then 0xC3. With signed characters the
    // accented key would come first.
    EXPECT_EQ(root.toText(0), "{\n  \"B\": 3,\n  \"a\": 2,\n  \"ab\": 1,\n  \"\xC3\xA9\": 4\n}");
}

TEST(JsonWriter, EmptyContainersHaveTwoLineFeedsAndTheIndentation) {
    EXPECT_EQ(jsonValue(jsonValue::array_t{}).toText(0), "[\n\n]");
    // The argument is a nesting level, not a number of spaces: level 2 puts four spaces before the
    // closing brace. The opening one is not indented, because the caller has already written what
    // stands before it.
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
    // The slash is written as it is, although the reader also accepts it escaped.
    EXPECT_EQ(KV::jsonEscape("a/b"), "\"a/b\"");
    EXPECT_EQ(KV::jsonEscape("say \"hi\" \\"), "\"say \\\"hi\\\" \\\\\"");
    EXPECT_EQ(KV::jsonEscape("\xC3\xA9\x7f"), "\"\xC3\xA9\x7f\"");
}

TEST(JsonUnescape, DecodesTableEscapesAndDropsUnknownOnes) {
    EXPECT_EQ(KV::jsonUnescape("a\\/b"), "a/b");
    EXPECT_EQ(KV::jsonUnescape("\\\"\\\\\\b\\f\\n\\r\\t"), "\"\\\b\f\n\r\t");
    // An unknown escape vanishes together with its letter, and a lone backslash at the end is
    // dropped; neither is an error.
    EXPECT_EQ(KV::jsonUnescape("x\\qy"), "xy");
    EXPECT_EQ(KV::jsonUnescape("end\\"), "end");
}

TEST(JsonUnescape, UnicodeEscapesGiveOneUnitEach) {
    EXPECT_EQ(KV::jsonUnescape("\\u00e9"), "\xC3\xA9");
    EXPECT_EQ(KV::jsonUnescape("\\U20AC"), "\xE2\x82\xAC");
    // Two digits are enough here: 41 gives A, and z stays as ordinary text.
    EXPECT_EQ(KV::jsonUnescape("\\u41z"), "Az"); // digits stop at the first other byte
}

TEST(JsonUnescape, SurrogatePairsGiveTheirCodePointAndLoneHalvesU_FFFD) {
    // A pair combines as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600 for D83D DE00. Halves that are
    // alone, reversed or separated become U+FFFD one by one, and whatever follows a lone half is
    // still decoded, as the cases with A and the line feed show. The A is a literal of its own
    // because it would otherwise be read as part of the hex escape before it.
    const struct {
        const char* escaped;
        const char* text;
    } cases[] = {
        {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
        {"\\uD800\\uDC00x", "\xF0\x90\x80\x80x"},
        {"\\udbff\\udfff", "\xF4\x8F\xBF\xBF"},
        {"\\ud83d", "\xEF\xBF\xBD"},
        {"\\ude00", "\xEF\xBF\xBD"},
        {"\\ude00\\ud83d", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\\ud83dx\\ude00", "\xEF\xBF\xBDx\xEF\xBF\xBD"},
        {"\\ud83d\\u0041", "\xEF\xBF\xBD"
                           "A"},
        {"\\ud83d\\n", "\xEF\xBF\xBD\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KV::jsonUnescape(c.escaped), c.text) << c.escaped;
    // The same pair inside a complete string value, to cover the way through the parser as well.
    EXPECT_EQ(parse("\"\\ud83d\\ude00\"").string(), "\xF0\x9F\x98\x80");
}

TEST(JsonParse, ReadsNestedValuesAndStopsAfterTheValue) {
    const std::string text = " {\"name\" : \"x\\/y\", \"list\": [1, -2.5e1, true, NULL], \"o\":{}} trailing";
    std::size_t position = 0;
    jsonValue v = KV::jsonParse(text.c_str(), position);
    // The position ends right behind the closing brace, so a caller can go on reading from there;
    // the blank that follows is not consumed.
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
    // A word ends after its own letters, whatever comes next. It is up to the enclosing array or
    // object, or to the caller, to object to the X.
    EXPECT_EQ(position, 4u);
    EXPECT_TRUE(parse("TRUE").boolean());
    EXPECT_FALSE(parse("False").boolean());
}

TEST(JsonParse, RepeatedKeyKeepsTheLastValue) {
    EXPECT_EQ(parse("{\"a\":1,\"a\":2}").find("a")->number(), 2.0);
}

// Members come out sorted by key, a repeated key keeping its last value,
// for objects sorted in place (a few members) and those sorted aside (many);
// the sizes straddle the point where one gives way to the other.
TEST(JsonParse, KeysOutOfOrderAreSortedAndRepeatsKeepTheLastValue) {
    for (int count : {2, 3, 9, 23, 24, 25, 40}) {
        SCOPED_TRACE(count);
        std::string text = "{";
        std::map<std::string, int> expected;
        for (int i = 0; i < count; ++i) {
            // Keys fall, rise and repeat: k<(i * 7) % 11>, so every key past
            // the eleventh repeats one before it.
            const std::string key = "k" + std::to_string((i * 7) % 11) + (i % 2 ? "x" : "");
            text += (i ? ",\"" : "\"") + key + "\":" + std::to_string(i);
            // Assigning through the map overwrites, so it holds the last index for a key and sorts
            // by bytes, the two rules the parser is held to. With 23 members, i = 0 and i = 22
            // both give k0, and 22 is kept.
            expected[key] = i;
        }
        text += "}";
        const KV::jsonValue v = parse(text);
        std::vector<std::pair<std::string, int>> got;
        for (const auto& member : v.object())
            got.emplace_back(member.first, int(member.second.number()));
        EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>(expected.begin(), expected.end())));
    }
}

// Each object is sorted when its own end is read, inner ones first, while
// the outer one's members wait: the inner sorts leave the outer order alone.
TEST(JsonParse, ObjectsOutOfOrderInsideOneOutOfOrderAreEachSorted) {
    const jsonValue v =
        parse("{\"z\":{\"y\":1,\"x\":{\"w\":2,\"v\":3}},\"b\":[{\"t\":4,\"s\":5}],\"a\":{\"r\":6,\"q\":7}}");
    // The same data with its keys already in order. Equal text shows that the order in the source
    // leaves no trace at any level.
    const jsonValue sorted =
        parse("{\"a\":{\"q\":7,\"r\":6},\"b\":[{\"s\":5,\"t\":4}],\"z\":{\"x\":{\"v\":3,\"w\":2},\"y\":1}}");
    EXPECT_EQ(v.toText(0), sorted.toText(0));
}

TEST(JsonParse, UnterminatedStringRunsToTheEnd) {
    std::size_t position = 0;
    EXPECT_EQ(KV::jsonParse("\"abc\\\"d", position).string(), "abc\"d");
    // The seven characters are the opening quote, abc, the backslash, the escaped quote and d. The
    // escaped quote must not end the string, and the position must not run past the terminator.
    EXPECT_EQ(position, 7u);
}

TEST(JsonParse, SyntaxErrorsThrowInvalidInput) {
    // Structure is strict where spelling is lenient: trailing or missing commas, missing colons
    // and unquoted keys are refused, as is input that ends before its value is complete, including
    // an empty one.
    for (const char* text :
         {"[1,2,]", "[1 2]", "{\"a\" 1}", "{1:2}", "{\"a\":1;}", "", "nul", "[", "{\"a\":"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parse(text), KV::invalid_input);
    }
}

TEST(JsonParse, BadNumbersThrowInvalidInput) {
    // A number too large for a double is an error instead of infinity. One too small is not:
    // 1e-400 reads as zero in the next test.
    for (const char* text : {"1.2.3", "1e400", "-1e400", "1e99999999999", "1e5e3", "1-2", "--1", "1e5.5"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parse(text), KV::invalid_input);
    }
}

TEST(JsonParse, NumbersOfAnyLengthReadAsTheNearestDouble) {
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes to the even one. An
    // exponent beyond any range does no harm to a zero. Some loose spellings are accepted too:
    // repeated plus signs, an exponent without digits and a missing digit before the point.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"123456789012345678901234567890", 123456789012345678901234567890.0},
        {"9007199254740993", 9007199254740992.0},
        {"0.1000000000000000000000000000001", 0.1},
        {"1e-400", 0.0},
        {"4.9406564584124654e-324", 4.9406564584124654e-324},
        {"0e99999999999", 0.0},
        {"-1.25e2", -125.0},
        {"++3", 3.0},
        {"7e", 7.0},
        {"-.5", -0.5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse(c.text).number(), c.value) << c.text;
}

TEST(JsonParse, DeepNestingThrowsInsteadOfExhaustingTheStack) {
    // Exactly jsonMaxDepth levels still pass and one more throws, which fixes the limit on both
    // sides.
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
    // The position is to be written on success alone, so after a failure the caller still knows
    // where the value began.
    EXPECT_EQ(position, 0u);
}

TEST(JsonParse, EscapedKeysAreOrderedAndMatchedByTheirDecodedText) {
    // Both levels mix escaped and plain keys. Sorting by the raw text would put the backslash
    // (0x5C) before the letters and miss that the escaped 0061 and a are the same key.
    const jsonValue v = parse("{\"b\":1,\"\\u0061\":2,\"a\":3,\"c\":{\"\\u0062\":[4],\"a\\n\":5,\"a\":6}}");
    std::string keys;
    for (const auto& [key, member] : v.object())
        keys += key + "|";
    EXPECT_EQ(keys, "a|b|c|");
    EXPECT_EQ(v.find("a")->number(), 3.0); // the plain key came last
    std::string inner;
    for (const auto& [key, member] : v.find("c")->object())
        inner += key + "|";
    EXPECT_EQ(inner, "a|a\n|b|");
    EXPECT_EQ(v.find("c")->find("b")->array().at(0).number(), 4.0);
}

TEST(JsonParse, WholeNumbersReadAsTheSameDoubleAsTheirLongForm) {
    // Fifteen and sixteen digits, signs, leading zeros and numbers that turn out not to be whole
    // at an exponent or a point. All the long ones lie below 2^53, so their doubles are exact and
    // can be compared with ==.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"[0]", 0.0},
        {"[7]", 7.0},
        {"[-42]", -42.0},
        {"[999999999999999]", 999999999999999.0},
        {"[-999999999999999]", -999999999999999.0},
        {"[1234567890123456]", 1234567890123456.0},
        {"[00012]", 12.0},
        {"[15e1]", 150.0},
        {"[12.5]", 12.5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse(c.text).array().at(0).number(), c.value) << c.text;
    // Since -0.0 == 0.0, a plain comparison would not notice a lost sign.
    EXPECT_TRUE(std::signbit(parse("-0").number()));
    EXPECT_THROW(parse("[12-3]"), KV::invalid_input);
}

// Decimals of every length, place of the point and exponent read as the
// conversion of the whole text does, under every rounding the thread may
// have set: those near the limits of an exact reading (2^53 as digits, ten to
// the 22nd as scale) and random ones on both sides of them.
TEST(JsonParse, DecimalsReadAsTheirTextsConversionUnderEveryRounding) {
    std::vector<std::string> texts = {"0.1",
                                      "-0.0",
                                      "180.392857",
                                      "1700000086.400",
                                      "0.50009993",
                                      "9007199254740992",
                                      "9007199254740993",
                                      "900719925474099.3",
                                      "900719925474099.25",
                                      "9007199254740992e-22",
                                      "9007199254740993e-22",
                                      "1e22",
                                      "1e23",
                                      "3e22",
                                      "1.5e-22",
                                      "1.5e-23",
                                      "123456789e-30",
                                      "1234567890123456789",
                                      "12345678901234567890",
                                      "0.0000000000000000000001",
                                      "4.35E+2",
                                      "7.0e0",
                                      "00012.50"};
    // A fixed seed gives the same texts on each run. Taking the upper 53 bits avoids the low ones,
    // which repeat quickly in a generator of this kind.
    uint64_t seed = 0x2545F4914F6CDD1Du;
    const auto next = [&] {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return seed >> 11;
    };
    for (int i = 0; i < 20000; ++i) {
        // The first digit is 1 to 9 and the total length 1 to 20 digits, on both sides of what a
        // double can hold exactly.
        std::string digits = std::to_string(next() % 9 + 1);
        for (std::size_t count = 1 + next() % 20; digits.size() < count;)
            digits += char('0' + next() % 10);
        std::string text = next() % 2 ? "-" : "";
        // The point may fall anywhere, including both ends: digits 1234 give 0.1234 for 0, 12.34
        // for 2 and plain 1234 for 4. About a third then get an exponent from -30 to 30.
        const std::size_t point = next() % (digits.size() + 1);
        text += point == 0 ? "0" : digits.substr(0, point);
        if (point < digits.size()) text += "." + digits.substr(point);
        if (next() % 3 == 0) text += "e" + std::to_string(int(next() % 61) - 30);
        texts.push_back(text);
    }
    for (const int rounding : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(rounding), 0);
        std::size_t wrong = 0;
        for (const std::string& text : texts) {
            double expected = 0;
            std::from_chars(text.data(), text.data() + text.size(), expected);
            const double got = parse("[" + text + "]").array().at(0).number();
            // The sign is compared separately because of negative zero. Printing stops after nine
            // mismatches, while the count goes on for the check below.
            if ((got != expected || std::signbit(got) != std::signbit(expected)) && ++wrong < 10)
                ADD_FAILURE() << text << " read as " << got << ", not " << expected;
        }
        // Put back before the check, so that gtest and later tests do not run under a changed
        // rounding mode.
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(wrong, 0u) << "rounding " << rounding;
    }
}

// Enough nested containers among strings that the reader's own stack grows
// many times while values wait on it.
TEST(JsonRoundTrip, AManyTrackListReadsBackToTheSameText) {
    jsonValue::array_t tracks;
    for (int i = 0; i < 600; ++i) {
        jsonValue track;
        track["path"] = jsonValue("/music/a rather long folder name/" + std::to_string(i) + ".flac");
        track["title"] = jsonValue("T\"" + std::to_string(i));
        // The inner array has 0 to 4 elements, so empty ones occur among the filled ones.
        track["tags"] =
            jsonValue(jsonValue::array_t{jsonValue("x"), jsonValue(jsonValue::array_t(i % 5, jsonValue(i)))});
        track["info"]["length"] = jsonValue(i / 7.0);
        tracks.emplace_back(std::move(track));
    }
    const std::string text = jsonValue(std::move(tracks)).toText(0);
    EXPECT_EQ(parse(text).toText(0), text);
}

// A long list whose elements differ widely in size, the largest at the end
// (so that a look at some of them says too little), written after what the
// string held: the same text as its elements written one by one.
TEST(JsonWriter, ALongListOfUnequalElementsIsWrittenWholeAfterTheStringsText) {
    jsonValue::array_t elements;
    std::string expected = "[";
    for (int i = 0; i < 3000; ++i) {
        // The elements 999, 1999 and 2999 are strings of 299700, 599700 and 899700 characters,
        // while the others take a few bytes. A size estimated from the early elements would fall
        // far short.
        jsonValue element = i % 1000 == 999 ? jsonValue(std::string(std::size_t(i) * 300, i % 2 ? 'a' : '"'))
                            : i % 3         ? jsonValue(i * 0.25)
                                            : jsonValue(jsonValue::array_t{jsonValue(i), jsonValue("t\n")});
        // Written at level 1 because the elements sit one level inside the array. The separator
        // brings the two spaces before an element, which toText leaves to its caller.
        expected += (i ? ",\n  " : "\n  ") + element.toText(1);
        elements.push_back(std::move(element));
    }
    expected += "\n]";
    std::string out = "held: ";
    jsonValue(std::move(elements)).writeText(out, 0);
    // The 6 is the length of the text already held, which writeText must append to and not
    // replace.
    EXPECT_EQ(out.size(), expected.size() + 6);
    // A plain truth check, so that a failure does not print more than a megabyte of text on each
    // side.
    EXPECT_TRUE(out == "held: " + expected);
}

TEST(JsonRoundTrip, WrittenTextReadsBackToTheSameText) {
    jsonValue root;
    root["text"] = jsonValue(std::string("tab\there \x01 \"q\" \xE2\x82\xAC"));
    root["n"] = jsonValue(0.25);
    root["list"] = jsonValue(jsonValue::array_t{jsonValue(jsonValue::object_t{}), jsonValue(false)});
    const std::string text = root.toText(0);
    EXPECT_EQ(parse(text).toText(0), text);
}

TEST(JsonRoundTrip, NumbersAreByteStableThroughWriteReadWrite) {
    // Values at the limits of the type and of exact whole numbers: the largest, the smallest
    // normal and the smallest denormal, 2^53 and 2^63. The text written after reading back has to
    // match the first one byte for byte.
    const double cases[] = {0.1,
                            1e-97,
                            9007199254740993.0, // 2^53 + 1, which rounds to 2^53
                            9007199254740991.0,
                            std::numeric_limits<double>::max(),
                            -std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::min(),
                            1.0 / 3.0,
                            -2.5e-10,
                            123456.789,
                            1e21,
                            9223372036854775808.0,
                            -0.0};
    for (double x : cases) {
        const std::string once = jsonValue(x).toText(0);
        const double back = parse(once).number();
        EXPECT_EQ(back, x) << once;
        EXPECT_EQ(jsonValue(back).toText(0), once);
    }
    EXPECT_EQ(jsonValue(0.1).toText(0), "0.1");
}

// Decimals of every length and size, and their neighbours: a decimal that is
// not whole is written as the shortest text that reads back as it, the text
// of std::to_chars, whatever the rounding the thread has set.
TEST(JsonWriter, DecimalsAreTheShortestTextThatReadsBackUnderEveryRounding) {
    std::vector<double> values = {0.001,
                                  0.0015,
                                  0.005,
                                  0.00099999999999999,
                                  0.1 + 0.2,
                                  1.0 / 3,
                                  2.0 / 3,
                                  0.5,
                                  -0.25,
                                  1e15 + 0.5,
                                  4503599627370495.5,
                                  1125899906842623.75,
                                  112589990684262.38,
                                  180.39285714285714,
                                  1700000086.4,
                                  0.99999999999999989};
    uint64_t seed = 0x9E3779B97F4A7C15u;
    const auto next = [&] {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return seed >> 11;
    };
    for (int i = 0; i < 20000; ++i) {
        // k / 10^d of up to seventeen digits, the double next to it on each
        // side, and a double of random bits between 2^-12 and 2^52.
        const int decimals = 1 + int(next() % 12);
        const double k = double(next() % (uint64_t(1) << (10 + next() % 44)));
        const double x = (i % 2 ? -k : k) / std::pow(10.0, decimals);
        values.insert(values.end(), {x, std::nextafter(x, 1e300), std::nextafter(x, -1e300)});
        // Setting bit 52 puts the number in [2^52, 2^53), and the division brings it to [0.5, 1).
        // The exponents -11 to 52 then spread it over the stated range.
        values.push_back(std::ldexp(double(next() | (uint64_t(1) << 52)) / 0x1p53, int(next() % 64) - 11));
    }
    const auto expected = [](double x) {
        char text[32];
        char* end;
        // Whole numbers below 2^62 are written out as integers, where std::to_chars on the double
        // might choose an exponent: 1e15 is 1000000000000000, not 1e+15. The bound keeps the cast
        // to int64_t in range. Comparing nearbyint with x finds whole numbers under any rounding
        // mode.
        if (std::nearbyint(x) == x && std::fabs(x) < 0x1p62)
            end = std::to_chars(text, text + 32, int64_t(x)).ptr;
        else
            end = std::to_chars(text, text + 32, x).ptr;
        return std::string(text, end);
    };
    for (const int rounding : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(rounding), 0);
        std::size_t wrong = 0;
        for (const double x : values) {
            const std::string text = jsonValue(x).toText(0);
            if (text != expected(x) && ++wrong < 10) ADD_FAILURE() << text << " for " << expected(x);
        }
        // As above, the default rounding returns before the result is judged.
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(wrong, 0u) << "rounding " << rounding;
    }
}

TEST(JsonWriter, RefusesInfiniteAndUndefinedNumbers) {
    for (double x : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
        // Such a value can be constructed; it is the writing that refuses it, since JSON has no
        // text for it. The nested case checks that the refusal also comes through an object and an
        // array.
        EXPECT_THROW(jsonValue(x).toText(0), KV::invalid_input);
        jsonValue root;
        root["list"] = jsonValue(jsonValue::array_t{jsonValue(x)});
        EXPECT_THROW(root.toText(0), KV::invalid_input);
    }
}

TEST(JsonValue, IndexingCreatesNullMembersAndRejectsNonObjects) {
    jsonValue v;
    // Indexing a null value turns it into an object and adds the member, so even a look at a
    // missing key changes the value. Use find to look without adding. A number is not converted
    // but throws.
    EXPECT_TRUE(v["missing"].isNull());
    EXPECT_TRUE(v.isObject());
    jsonValue number(1.0);
    EXPECT_THROW(number["x"], KV::invalid_input);
    EXPECT_THROW(number.string(), KV::invalid_input);
}

} // namespace
