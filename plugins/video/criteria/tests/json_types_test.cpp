// The criteria JSON format, the factory with its rewrites, and the numeric,
// enumerable and textual criteria.
#include <gtest/gtest.h>

#include <boost/lexical_cast/bad_lexical_cast.hpp>
#include <boost/numeric/conversion/converter_policies.hpp>
#include <climits>
#include <cstdio>
#include <fstream>
#include <random>

#include "plugins/video/criteria/tests/support/criteria_fixtures.h"
#include "plugins/video/criteria/values/media_values.h"
#include "plugins/video/criteria/values/video_values.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

using cr::CmpResult;
using criteria_test::Make;
using criteria_test::MakeMedia;
using criteria_test::Text;

// Reading the written form again writes the same text.
std::string RoundTrip(const std::string& json) {
    // The first reading may rewrite old keys and drop defaults, so the input itself is not
    // compared. Only the written form has to be stable.
    const std::string once = Text(*Make(json));
    EXPECT_EQ(Text(*Make(once)), once) << json;
    return once;
}

struct Compared {
    CmpResult result;
    std::string trace;
};
// Each call records into a context of its own, so the trace holds the lines of this one comparison
// only.
Compared CompareTraced(const cr::Criteria& c, const cr::MediaPtr& l, const cr::MediaPtr& r) {
    auto context = cr::EvalContext::Recording();
    const CmpResult result = c.Compare(*l, *r, *context);
    return {result, context->Text()};
}

// A piece of a JSON object without outer commas or braces; the caller puts them around it. It
// selects the height of the video stream.
const char* kWidth = R"("mapping":"property","source":"video","property":"height")";
// The number is passed as text, the form in which stream properties are given. "0" stands for a
// height that is not known.
cr::MediaPtr Height(const char* h) {
    return MakeMedia({}, {{{"media_type", "video"}, {"height", h}}});
}

// The criterion of an empty object accepts nothing, not even a media without properties.
TEST(CriteriaJson, NoneIsTheEmptyObject) {
    auto none = Make("{}");
    EXPECT_EQ(none->TypeName(), "none");
    EXPECT_EQ(Text(*none), "{}");
    EXPECT_FALSE(none->Match(*MakeMedia({}), cr::SilentContext()));
}

TEST(CriteriaJson, CommonKeys) {
    try {
        Make(R"({"type":"Boolean","mapping":"video.hdr"})");
        // Reached only if nothing was thrown. Type names are case-sensitive, unlike the
        // applicability values further down.
        FAIL();
    } catch (const cr::config_error& e) {
        EXPECT_STREQ(e.what(), "unsupported criteria: Boolean");
    }
    EXPECT_EQ(Make(R"({"type":"boolean","mapping":"video.hdr","applicability":"Match"})")->GetApplicability(),
              cr::Applicability::match);
    EXPECT_EQ(Make(R"({"type":"boolean","mapping":"video.hdr","applicability":"MATCH+COMPARE"})")
                  ->GetApplicability(),
              cr::Applicability::match_compare);
    // The case of the letters is free, but the plus sign between the two words is not.
    EXPECT_THROW(Make(R"({"type":"boolean","mapping":"video.hdr","applicability":"match compare"})"),
                 boost::bad_lexical_cast);
    // The old key "optional" is read as the applicability "compare" and is not written again.
    EXPECT_EQ(RoundTrip(R"({"type":"boolean","mapping":"video.hdr","optional":true})"),
              R"({"applicability":"compare","mapping":"video.hdr","type":"boolean"})");
    // An applicability that is given outright wins over "optional".
    EXPECT_EQ(
        RoundTrip(R"({"type":"boolean","mapping":"video.hdr","optional":true,"applicability":"match"})"),
        R"({"applicability":"match","mapping":"video.hdr","type":"boolean"})");
    // Flags must be JSON booleans; the text "true" is an error and is not converted.
    EXPECT_THROW(Make(R"({"type":"boolean","mapping":"video.hdr","negated":"true"})"), std::runtime_error);
    // Keys are written in sorted order, whatever order they were read in.
    EXPECT_EQ(
        RoundTrip(
            R"({"type":"boolean","negated":true,"mapping":"video.hdr","strict":true,"applicability":"match"})"),
        R"({"applicability":"match","mapping":"video.hdr","negated":true,"strict":true,"type":"boolean"})");
    // Comments and a trailing comma.
    EXPECT_EQ(Text(*Make("{ /* hdr */ \"type\": \"boolean\", // value\n \"mapping\": \"video.hdr\", }")),
              R"({"mapping":"video.hdr","type":"boolean"})");
    // Unknown keys are ignored on reading and lost on writing, so looking one up in the written
    // object raises.
    EXPECT_THROW(Make(R"({"mapping":"video.hdr","type":"boolean","chain":1,"x":1})")->ToJson().at("x"),
                 std::out_of_range);
    EXPECT_THROW(Make("[]"), std::runtime_error);
}

TEST(CriteriaJson, LegacyForms) {
    // A numeric criterion on a value that is an enumeration becomes an enumerable one. With a
    // condition it is comparable, and the missing value is filled with "144p".
    EXPECT_EQ(
        RoundTrip(R"({"type":"numeric","mapping":"video.resolution","condition":"has_the_maximum_value"})"),
        R"({"comparable":true,"condition":"has_the_maximum_value","mapping":"video.resolution","type":"enumerable","value":"144p"})");
    // Without a condition the rewritten criterion asks for an exact match. A missing value gets
    // the mapping's default, here "regular", while a given one such as "autogen" is kept.
    EXPECT_EQ(RoundTrip(R"({"type":"numeric","mapping":"subtitle.origin"})"),
              R"({"comparable":false,"mapping":"subtitle.origin","type":"enumerable","value":"regular"})");
    EXPECT_EQ(RoundTrip(R"({"type":"numeric","mapping":"subtitle.origin","value":"autogen"})"),
              R"({"comparable":false,"mapping":"subtitle.origin","type":"enumerable","value":"autogen"})");
    EXPECT_EQ(RoundTrip(R"({"type":"numeric","mapping":"audio.decoder"})"),
              R"({"comparable":false,"mapping":"audio.decoder","type":"enumerable","value":"tam_deridod"})");
    // The property "default_language" is renamed to "default" for subtitles only. For audio the
    // same name stays as it is.
    EXPECT_EQ(
        RoundTrip(
            R"({"type":"boolean","mapping":"property","source":"subtitle","property":"default_language"})"),
        R"({"mapping":"property","property":"default","source":"subtitle","type":"boolean"})");
    EXPECT_EQ(
        RoundTrip(
            R"({"type":"boolean","mapping":"property","source":"audio","property":"default_language"})"),
        R"({"mapping":"property","property":"default_language","source":"audio","type":"boolean"})");
    // The old condition "is_false" turns into the negated flag and overrides the "negated":false
    // given beside it.
    EXPECT_EQ(RoundTrip(R"({"type":"boolean","mapping":"video.hdr","condition":"is_false","negated":false})"),
              R"({"mapping":"video.hdr","negated":true,"type":"boolean"})");
}

TEST(CriteriaBoolean, DefaultsAndStrictness) {
    auto loose = Make(R"({"type":"boolean","mapping":"video.hdr"})");
    auto strict = Make(R"({"type":"boolean","mapping":"video.hdr","strict":true,"negated":true})");
    auto none = MakeMedia({});
    auto context = cr::EvalContext::Recording();
    // Without a value the loose criterion falls back to its default, which does not match. The
    // trace names this fallback.
    EXPECT_FALSE(loose->Match(*none, *context));
    EXPECT_NE(
        context->Text().find("[boolean] media does not have 'video.hdr' property so used default value since "
                             "criterion is not strict\n"),
        std::string::npos);
    // Negation does not turn a missing value into a match: strictness refuses before the flag
    // could invert anything.
    EXPECT_FALSE(strict->Match(*none, cr::SilentContext()));
    // The same pair takes two different paths. The loose criterion compares two defaults and finds
    // them equal, the strict one reports that neither side has a value.
    EXPECT_EQ(CompareTraced(*loose, none, none).trace.find("values are equal") != std::string::npos, true);
    EXPECT_NE(CompareTraced(*strict, none, none).trace.find("no values in both"), std::string::npos);
    // No stream property says HDR directly; the value follows from the pixel format, which is
    // stored as the enum's number in text form. The 10-bit format counts as HDR, the 8-bit one
    // does not.
    auto hdr = [](bool on) {
        return MakeMedia(
            {}, {{{"media_type", "video"},
                  {"pix_fmt", std::to_string(on ? int(AV_PIX_FMT_YUV420P10LE) : int(AV_PIX_FMT_YUV420P))}}});
    };
    const auto result = CompareTraced(*loose, hdr(false), hdr(true));
    // Less means that the left side is the worse choice, as only the right one matched.
    EXPECT_EQ(result.result, CmpResult::Less);
    EXPECT_NE(result.trace.find("rhs matched ---> result: <"), std::string::npos);
}

TEST(CriteriaNumeric, ThresholdsAndTheirLimits) {
    auto c = Make(std::string(R"({"type":"numeric",)") + kWidth +
                  R"(,"condition":"is_the_closest_below","value":720,"threshold":10})");
    // The two heights differ by 90, which is less than 10% of either one, so they count as equal
    // although neither is below 720.
    auto r = CompareTraced(*c, Height("1000"), Height("1090"));
    EXPECT_EQ(r.result, CmpResult::Equal);
    EXPECT_NE(r.trace.find("values difference is within 10% ---> result: ="), std::string::npos);
    // A difference of 120 is more than 10% of either height, so the threshold no longer applies.
    // Both miss the condition, and 1000 wins because it is closer to 720 than 1120 is.
    r = CompareTraced(*c, Height("1000"), Height("1120"));
    EXPECT_NE(r.trace.find("both do not match; check which matches worse"), std::string::npos);
    EXPECT_EQ(r.result, CmpResult::Greater);
    // The threshold is limited to the range 0 to 100: 250 is written as 100 and -5 becomes 0. A
    // threshold of 0 is the default and is not written.
    const struct {
        int given;
        const char* written;
    } cases[] = {{250, R"("threshold":100)"}, {-5, ""}, {0, ""}, {42, R"("threshold":42)"}};
    for (const auto& t : cases) {
        const std::string text =
            RoundTrip(std::string(R"({"type":"numeric",)") + kWidth +
                      R"(,"condition":"is_equal_to","value":1,"threshold":)" + std::to_string(t.given) + "}");
        // An empty expectation means that the key must be absent. Searching for an empty text
        // would succeed in any string.
        if (*t.written)
            EXPECT_NE(text.find(t.written), std::string::npos) << text;
        else
            EXPECT_EQ(text.find("threshold"), std::string::npos) << text;
    }
}

TEST(CriteriaNumeric, ClosestAndEqualConditions) {
    // Heights are judged against 720. A height that matches beats one that does not, and among two
    // that match the closer one wins: 480 beats 360 for "closest below". If neither matches, the
    // one further away loses, as 1440 does against 1080. For "is_equal_to" only the distance
    // counts, so 700 and 740 tie at 20 each.
    const struct {
        const char* condition;
        const char* lhs;
        const char* rhs;
        CmpResult result;
        const char* line;
    } cases[] = {
        {"is_the_closest_below", "480", "1080", CmpResult::Greater, "only lhs matched ---> result: >"},
        {"is_the_closest_below", "480", "360", CmpResult::Greater, "lhs is the closest ---> result: >"},
        {"is_the_closest_below", "1080", "1440", CmpResult::Greater, "rhs is the furthest ---> result: >"},
        {"is_the_closest_above", "1080", "1440", CmpResult::Greater, "lhs is the closest ---> result: >"},
        {"is_equal_to", "700", "760", CmpResult::Greater, "lhs is closer to 720 ---> result: >"},
        {"is_equal_to", "700", "740", CmpResult::Equal,
         "both are at the same distance from 720 ---> result: ="},
        {"has_the_maximum_value", "700", "740", CmpResult::Less, "rhs has_the_maximum_value ---> result: <"},
        {"has_the_minimum_value", "700", "740", CmpResult::Greater,
         "lhs has_the_minimum_value ---> result: >"},
    };
    for (const auto& c : cases) {
        // The value 720 is written for each condition, but the maximum and minimum conditions
        // compare the two sides directly and do not use it.
        auto criteria = Make(std::string(R"({"type":"numeric",)") + kWidth + R"(,"condition":")" +
                             c.condition + R"(","value":720})");
        const auto r = CompareTraced(*criteria, Height(c.lhs), Height(c.rhs));
        EXPECT_EQ(r.result, c.result) << c.condition << " " << c.lhs << "/" << c.rhs;
        EXPECT_NE(r.trace.find(c.line), std::string::npos) << r.trace;
    }
}

TEST(CriteriaNumeric, ExtremeNumbersCompareWithoutOverflow) {
    auto c = Make(R"({"type":"numeric","mapping":"property","source":"container","property":"n",)"
                  R"("condition":"is_equal_to","value":9223372036854775807,"strict":true})");
    auto big = MakeMedia({{"n", "-9223372036854775808"}});
    auto minus_one = MakeMedia({{"n", "-1"}});
    auto max = MakeMedia({{"n", "9223372036854775807"}});
    EXPECT_EQ(c->Compare(*big, *minus_one, cr::SilentContext()), CmpResult::Less); // INT64_MIN is no value
    // The distance from -1 to this target is 2^63, one more than a signed 64-bit number can hold.
    // The left side is at distance 0 and must win.
    EXPECT_EQ(c->Compare(*max, *minus_one, cr::SilentContext()), CmpResult::Greater);
    // With the lowest number as target the left side is 2^64-1 away and -1 only 2^63-1. Such a
    // distance fits an unsigned 64-bit number only; a signed difference that wraps would be -1 and
    // make the left side look closest.
    auto below = Make(R"({"type":"numeric","mapping":"property","source":"container","property":"n",)"
                      R"("condition":"is_equal_to","value":-9223372036854775808})");
    EXPECT_EQ(below->Compare(*max, *minus_one, cr::SilentContext()), CmpResult::Less);
}

TEST(CriteriaNumeric, DescriptionsConditionsAndBuilders) {
    // The last argument is the property's own threshold in percent. The criterion takes it over,
    // as the description shows, without being given one itself. A property without a source is
    // described under "container".
    auto c = cr::MakeNumeric(std::make_shared<cr::value::PropNumImpl>(std::nullopt, "N", "", 5),
                             cr::NumOp::is_the_closest_below, 160000);
    c->SetStrict(true);
    EXPECT_EQ(c->Describe(), "'container.N' is_the_closest_below '160000' (equality threshold: 5%) (strict)");
    // Numeric criteria do not keep "is_not_equal_to" as a condition: it is rewritten as
    // "is_equal_to" with the negated flag.
    EXPECT_EQ(
        RoundTrip(std::string(R"({"type":"numeric",)") + kWidth +
                  R"(,"condition":"is_not_equal_to","value":7})"),
        R"({"condition":"is_equal_to","mapping":"property","negated":true,"property":"height","source":"video","type":"numeric","value":7})");
    EXPECT_NO_THROW(
        Make(std::string(R"({"type":"numeric",)") + kWidth + R"(,"condition":"IS_EQUAL_TO","value":7})"));
    // Condition names are read in any case, but the rewrite of "is_not_equal_to" looks for the
    // exact lower-case text. In capitals it reaches the normal reading of conditions, which does
    // not know it.
    EXPECT_THROW(
        Make(std::string(R"({"type":"numeric",)") + kWidth + R"(,"condition":"IS_NOT_EQUAL_TO","value":7})"),
        boost::bad_lexical_cast);
    // A condition that measures against a number needs one: a missing value and a value given as
    // text are different errors.
    EXPECT_THROW(Make(std::string(R"({"type":"numeric",)") + kWidth + R"(,"condition":"is_equal_to"})"),
                 std::out_of_range);
    EXPECT_THROW(
        Make(std::string(R"({"type":"numeric",)") + kWidth + R"(,"condition":"is_equal_to","value":"7"})"),
        std::runtime_error);
    // The maximum needs no value to compare with, so none is required, and 0 is written in its
    // place.
    EXPECT_EQ(
        RoundTrip(std::string(R"({"type":"numeric",)") + kWidth + R"(,"condition":"has_the_maximum_value"})"),
        R"({"condition":"has_the_maximum_value","mapping":"property","property":"height","source":"video","type":"numeric","value":0})");
    auto chain = cr::MakeChain(cr::ChainOp::AND);
    // The bitrate property brings its own threshold of 5 into the written criterion.
    chain->AddNumeric(cr::value::MakeBitrate(AVMEDIA_TYPE_AUDIO), cr::NumOp::is_the_closest_below, 160000);
    EXPECT_NE(Text(*chain).find(R"("threshold":5)"), std::string::npos);
    auto context = cr::EvalContext::Recording();
    // Only the trace matters here, so the result of the match is not looked at.
    chain->Match(*MakeMedia({}), *context);
    EXPECT_NE(
        context->Text().find("[chain > numeric] media does not have 'audio.bitrate' property so used default "
                             "value since criterion is not strict\n"),
        std::string::npos);
}

// The resolution class follows from the height in pixels: "720" gives "720p" and "0" gives no
// value.
cr::MediaPtr Res(const char* height) {
    return Height(height);
}

TEST(CriteriaEnumerable, ExactMode) {
    auto c = Make(R"({"type":"enumerable","mapping":"video.resolution","comparable":false,"value":"720p"})");
    // Only equality with 720p counts in this mode. 360 and 480 therefore tie, although one is
    // nearer, and a side without a value loses even to one that does not match.
    const struct {
        const char* lhs;
        const char* rhs;
        CmpResult result;
        const char* line;
    } cases[] = {
        {"720", "1080", CmpResult::Greater, "only lhs matched ---> result: >"},
        {"360", "480", CmpResult::Equal, "both do not match ---> result: ="},
        {"480", "480", CmpResult::Equal, "values are equal ---> result: ="},
        {"0", "480", CmpResult::Less, "no value in lhs ---> result: <"},
    };
    for (const auto& e : cases) {
        const auto r = CompareTraced(*c, Res(e.lhs), Res(e.rhs));
        EXPECT_EQ(r.result, e.result) << e.lhs << "/" << e.rhs;
        EXPECT_NE(r.trace.find(e.line), std::string::npos) << r.trace;
        EXPECT_NE(r.trace.find("enumeration is not comparable so check for exact match to '720p'"),
                  std::string::npos);
    }
    // Without strictness a missing value falls back to a default, and this still does not match
    // 720p.
    EXPECT_FALSE(
        Make(
            R"({"type":"enumerable","mapping":"video.resolution","comparable":false,"value":"720p","strict":false})")
            ->Match(*Res("0"), cr::SilentContext()));
    // An enumerable criterion must say whether it is comparable; there is no default for it. A
    // value that is not one of the enumeration's names is an error too.
    EXPECT_THROW(Make(R"({"type":"enumerable","mapping":"video.resolution","value":"720p"})"),
                 std::out_of_range);
    EXPECT_THROW(
        Make(R"({"type":"enumerable","mapping":"video.resolution","comparable":false,"value":"4k"})"),
        boost::bad_lexical_cast);
}

TEST(CriteriaEnumerable, ComparableMode) {
    // A threshold means nothing between the classes of an enumeration, so it is dropped on
    // reading.
    EXPECT_EQ(
        RoundTrip(R"({"type":"enumerable","mapping":"video.resolution","comparable":true,)"
                  R"("condition":"is_the_closest_below","value":"720p","threshold":10})"),
        R"({"comparable":true,"condition":"is_the_closest_below","mapping":"video.resolution","type":"enumerable","value":"720p"})");
    // Unlike the numeric criterion, the enumerable one keeps "is_not_equal_to" as a condition of
    // its own and does not turn it into the negated flag.
    const std::string negated = R"({"type":"enumerable","mapping":"video.resolution","comparable":true,)"
                                R"("condition":"is_not_equal_to","value":"720p","strict":true})";
    const std::string written = RoundTrip(negated);
    EXPECT_NE(written.find(R"("condition":"is_not_equal_to")"), std::string::npos) << written;
    EXPECT_NE(written.find(R"("strict":true)"), std::string::npos) << written;
    EXPECT_FALSE(Make(written)->Match(*Res("720"), cr::SilentContext()));
    EXPECT_TRUE(Make(written)->Match(*Res("1080"), cr::SilentContext()));
    auto max = Make(
        R"({"type":"enumerable","mapping":"video.resolution","comparable":true,"condition":"has_the_maximum_value"})");
    const auto r = CompareTraced(*max, Res("1080"), Res("720"));
    EXPECT_EQ(r.result, CmpResult::Greater);
    // The comparison is handed to a numeric criterion, which adds one level to the prefix. It
    // compares the enumerators' numbers, while the trace prints their names.
    EXPECT_NE(r.trace.find("[enumerable] enumeration is comparable so use numeric comparison\n"
                           "[enumerable > numeric] 'video.resolution' has_the_maximum_value\n"
                           "[enumerable > numeric] value in lhs is '1080p'\n"),
              std::string::npos)
        << r.trace;
}

TEST(CriteriaEnumerable, BridgeNarrowsWithARangeCheck) {
    // The bridge lets a numeric criterion, which works with 64-bit numbers, use an enumeration of
    // type int. Here the number 5 stands for "1080p".
    cr::value::NumBridge bridge(std::make_shared<cr::value::ResolutionImpl>());
    EXPECT_EQ(bridge.Format(5), "1080p");
    try {
        // One more than the largest int. Without the range check it could wrap to another number
        // and be taken for a value; the line after the try block does the same one below the
        // smallest int.
        bridge.Format(2147483648LL);
        FAIL();
    } catch (const boost::numeric::bad_numeric_cast& e) {
        EXPECT_STREQ(e.what(), "bad numeric conversion: positive overflow");
    }
    EXPECT_THROW(bridge.Format(-2147483649LL), boost::numeric::negative_overflow);
}

const char* kCodec = R"("mapping":"property","source":"audio","property":"codec")";
// The value goes through the JSON writer, so quotes and backslashes in expressions arrive
// unchanged. The extra text is put in directly behind it and must begin with its own comma.
std::shared_ptr<cr::Textual> TextualOf(const std::string& condition, const std::string& value,
                                       const std::string& extra = "") {
    auto c = Make(std::string(R"({"type":"textual",)") + kCodec + R"(,"condition":")" + condition +
                  R"(","value":)" + util::json::write(util::json::Value(value)) + extra + "}");
    // The pointer is null if the JSON gives another kind of criterion than a textual one.
    return std::dynamic_pointer_cast<cr::Textual>(c);
}
cr::MediaPtr Codec(const char* codec) {
    return MakeMedia({}, {{{"media_type", "audio"}, {"codec", codec}}});
}

TEST(CriteriaTextual, GlobsBecomeContainsOrExpressions) {
    // One star at each end around plain text becomes "contains". Any other glob becomes an
    // expression in which "*" turns into ".*" and special characters are escaped. "**" has nothing
    // between its stars and so stays an expression.
    const struct {
        const char* glob;
        cr::StrOp condition;
        const char* text;
    } cases[] = {
        {"*opus*", cr::StrOp::contains, "opus"},         {"*a*b*", cr::StrOp::matches_regex, ".*a.*b.*"},
        {"*.mp4", cr::StrOp::matches_regex, ".*\\.mp4"}, {"**", cr::StrOp::matches_regex, ".*.*"},
        {"opus", cr::StrOp::matches_regex, "opus"},      {"a+[b]", cr::StrOp::matches_regex, "a\\+\\[b\\]"}};
    for (const auto& c : cases) {
        const auto t = TextualOf("matches_glob", c.glob);
        EXPECT_EQ(t->Condition(), c.condition) << c.glob;
        EXPECT_EQ(t->Text(), c.text) << c.glob;
    }
    // A glob must cover the whole value, and case is ignored: "opus" accepts "OPUS" but not
    // "libopus". "?" stands for exactly one character, and a dot only for itself.
    const struct {
        const char* glob;
        const char* codec;
        bool accepted;
    } accepts[] = {{"*opus*", "LibOpus", true}, {"opus", "OPUS", true}, {"opus", "libopus", false},
                   {"a?c", "abc", true},        {"a?c", "ac", false},   {"a.c", "abc", false}};
    for (const auto& c : accepts)
        EXPECT_EQ(TextualOf("matches_glob", c.glob)->Match(*Codec(c.codec), cr::SilentContext()), c.accepted)
            << c.glob << " " << c.codec;
    // The negative glob is stored as the positive condition plus the negated flag, after the same
    // simplification to "contains".
    EXPECT_EQ(
        Text(*TextualOf("does_not_match_glob", "*opus*")),
        R"({"condition":"contains","mapping":"property","negated":true,"property":"codec","source":"audio","type":"textual","value":"opus"})");
    // The rewrite of a glob sets the negated flag from the condition's name, so it replaces the
    // flag given beside it.
    EXPECT_FALSE(TextualOf("matches_glob", "*opus*", R"(,"negated":true)")->IsNegated());
    EXPECT_EQ(
        RoundTrip(Text(*TextualOf("does_not_match_regex", "x.*"))),
        R"({"condition":"matches_regex","mapping":"property","negated":true,"property":"codec","source":"audio","type":"textual","value":"x.*"})");
}

TEST(CriteriaTextual, ABadExpressionBuildsAndRaisesAtEveryUse) {
    // An unclosed bracket does not stop the criterion from being built, so criteria with such a
    // text can still be loaded and written.
    const auto t = TextualOf("matches_regex", "[");
    EXPECT_THROW(t->Match(*Codec("a"), cr::SilentContext()), std::runtime_error);
    // The second use must raise again: a first failure may not leave behind an expression that
    // quietly matches or refuses.
    EXPECT_THROW(t->Match(*Codec("a"), cr::SilentContext()), std::runtime_error);
}

TEST(CriteriaTextual, LexicographicOrder) {
    const auto t = TextualOf("is_the_lexicographically_smallest", "");
    // Greater means the better choice, which here is the smaller text. Letters are compared in
    // lower case: "_" comes before "a" but after "A", so "_x" would lose to "ax" if capitals were
    // used. A text that is the beginning of another one is the smaller.
    const struct {
        const char* lhs;
        const char* rhs;
        CmpResult result;
        const char* line;
    } cases[] = {{"Abc", "abd", CmpResult::Greater, "lhs is lexicographically smaller than rhs"},
                 {"abc", "ABC", CmpResult::Equal, "both are equal"},
                 {"ab", "abc", CmpResult::Greater, "lhs is lexicographically smaller than rhs"},
                 {"_x", "ax", CmpResult::Greater, "lhs is lexicographically smaller than rhs"},
                 {"b", "a", CmpResult::Less, "lhs is lexicographically larger than rhs"}};
    for (const auto& c : cases) {
        const auto r = CompareTraced(*t, Codec(c.lhs), Codec(c.rhs));
        EXPECT_EQ(r.result, c.result) << c.lhs << "/" << c.rhs;
        EXPECT_NE(r.trace.find(c.line), std::string::npos) << r.trace;
    }
    // The condition is read with underscores but written with spaces, and the written form has to
    // be readable as well.
    EXPECT_NE(Text(*t).find(R"("condition":"is the lexicographically smallest")"), std::string::npos);
    EXPECT_EQ(t->Describe(), "'audio.codec' is the lexicographically smallest ''");
}

// A value that is no valid UTF-8 still matches by its own bytes and is
// stored as it came; its description, which the test window's traces show,
// has the replacement character for the bad byte.
TEST(CriteriaTextual, AValueOfNoValidUtf8MatchesByItsBytesAndDescribesValid) {
    // The literal is split because a hexadecimal escape takes in all hex digits that follow, and
    // "b" is one of them.
    const auto t = TextualOf("is_equal_to", "a\xFF" "b");
    ASSERT_NE(t, nullptr);
    // Letters still match regardless of case around the bad byte, which has to be the same on both
    // sides.
    EXPECT_TRUE(t->Match(*Codec("A\xFF" "B"), cr::SilentContext()));
    // The replacement character is used for showing only. A value that really contains it is a
    // different text and must not match.
    EXPECT_FALSE(t->Match(*Codec("a\xEF\xBF\xBD" "b"), cr::SilentContext()));
    EXPECT_EQ(t->ToJson().at("value").get_str(), "a\xFF" "b");
    EXPECT_EQ(t->Describe(), "'audio.codec' is_equal_to 'a\xEF\xBF\xBD" "b'");
}

// jq's sorted compact form of a JSON text.
std::string SortedByJq(const std::string& json) {
    // Sorting by an outside tool checks the key order and the compact form independently of the
    // program's own writer.
    video_test::TestDir folder;
    const std::string path = folder / "in.json";
    std::ofstream(path) << json;
    std::string out;
    // The path stands between single quotes for the shell, so it must not contain one itself.
    FILE* pipe = ::popen(("jq -S -c . '" + path + "'").c_str(), "r");
    // An empty result never equals a written criterion, so a pipe that cannot be opened, or a jq
    // that is not installed, fails the test.
    if (!pipe) return {};
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    // jq ends its output with a line break, which the written criterion does not have.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(CriteriaJson, EveryFormReadsBackToItselfWithSortedKeys) {
    // Old and current spellings of each criterion type are mixed here, so the rewrites, the
    // defaults and the nesting in chains all pass through the same check.
    const char* forms[] = {
        "{}",
        R"({"type":"boolean","mapping":"video.3d","optional":true,"strict":true})",
        R"({"type":"boolean","mapping":"media.live","condition":"is_false"})",
        R"({"type":"boolean","mapping":"property","source":"subtitle","property":"default_language"})",
        R"({"type":"numeric","mapping":"duration","condition":"is_the_closest_above","value":60,"threshold":250})",
        R"({"type":"numeric","mapping":"channels_naive","source":"audio","property":"channels","presentation":"%1%ch","condition":"has_the_minimum_value"})",
        R"({"type":"numeric","mapping":"meta","name":"View_Count","condition":"is_not_equal_to","value":3,"negated":true})",
        R"({"type":"numeric","mapping":"video.resolution","condition":"is_equal_to","value":"720p"})",
        R"({"type":"numeric","mapping":"video.downloader"})",
        R"({"type":"enumerable","mapping":"audio.decoder","comparable":false,"value":"FFMPEG","applicability":"compare"})",
        R"({"type":"enumerable","mapping":"subtitle.origin","comparable":true,"condition":"is_not_equal_to","value":"autotr"})",
        R"({"type":"textual","mapping":"media.site","condition":"is_not_equal_to","value":"x"})",
        R"({"type":"textual","mapping":"meta","name":"title","condition":"matches_glob","value":"*live*"})",
        R"({"type":"textual","mapping":"media.url","condition":"does_not_match_glob","value":"http?://*.example/*"})",
        R"({"type":"textual","mapping":"property","source":"container","property":"format","condition":"is_the_lexicographically_smallest","value":""})",
        R"({"type":"chain","condition":"or","applicability":"match","chain":[{},{"type":"chain","condition":"AND","chain":[]}]})",
    };
    for (const char* form : forms) {
        const std::string written = RoundTrip(form);
        // If jq's sorted output equals the text, the keys were already in order at each level and
        // there was no extra white space.
        EXPECT_EQ(SortedByJq(written), written) << form;
    }
}

TEST(CriteriaBadInput, EndsInAnErrorNeverACrash) {
    // The fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 random(144);
    std::string noise(1 << 20, '\0');
    for (char& c : noise)
        c = char(random());
    // The opening brace lets the reader get into an object before it meets the noise.
    noise[0] = '{';
    EXPECT_THROW(Make(noise), std::exception);
    // The second text is only a block of spaces at first. The loop below fills it with 20,000
    // pieces of 7 characters, each opening an object and an array, which makes 40,000 levels.
    // Piece and gap have the same length, so size and positions stay valid.
    for (const std::string& deep : {std::string(100000, '['), std::string(20000 * 7, ' ')}) {
        std::string text = deep;
        if (text[0] == ' ')
            for (std::size_t i = 0; i < text.size(); i += 7) text.replace(i, 7, "{\"a\":[ ");
        try {
            Make(text);
            ADD_FAILURE() << "a criterion nested 100,000 deep was made";
        } catch (const std::runtime_error& e) {
            // The reader's own handler has to stop the parsing. The message proves that the depth
            // was refused while reading, before recursion could use up the stack.
            EXPECT_NE(std::string(e.what()).find("Terminate parsing due to Handler error."), std::string::npos)
                << e.what();
        }
    }
    const std::string whole = R"({"type":"chain","condition":"AND","chain":[{"type":"textual",)" +
                              std::string(kCodec) + R"(,"condition":"matches_glob","value":"*x*"}]})";
    // Each cut is shorter than the whole text, so the outer object is never closed and no
    // beginning of it may pass as a criterion.
    for (std::size_t cut = 1; cut < whole.size(); cut += 7)
        EXPECT_THROW(Make(whole.substr(0, cut)), std::exception);
    std::string glob;
    // 32,768 repetitions make a glob of 65,536 characters, and each star becomes a ".*" in the
    // expression. The value has only four letters, so it cannot match and invites long
    // backtracking.
    for (int i = 0; i < 64 * 1024 / 2; ++i)
        glob += "a*";
    const auto t = TextualOf("matches_glob", glob);
    // Both a normal return and a runtime error are accepted, because it depends on the expression
    // library whether its limit is reached.
    try {
        t->Match(*Codec("aaaa"), cr::SilentContext());
    } catch (const std::runtime_error&) {
        // The expression library's work limit is an error, not a crash.
    }
}

} // namespace
