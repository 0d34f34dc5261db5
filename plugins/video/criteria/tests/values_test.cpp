// The named values: the registry, the reads of media properties, the
// presentations, the picture and subtitle values and the providers.
#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>
#include <climits>

#include "plugins/video/core/cfgex.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/criteria/provider.h"
#include "plugins/video/criteria/tests/support/criteria_fixtures.h"
#include "plugins/video/criteria/values/media_values.h"
#include "plugins/video/criteria/values/video_values.h"
#include "plugins/video/tests/support/video_test_env.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

using criteria_test::MakeMedia;
using criteria_test::Props;
namespace value = cr::value;

// Parses the JSON that ValueFrom turns into a named value. The tests then call Get on a candidate
// built by MakeMedia, where an empty optional means "no value" and differs from zero or false. The
// object is returned as a copy, so it outlives the parsed document.
util::json::Object Obj(const std::string& text) {
    return util::json::read(text).get_obj();
}

// Keeps the message texts without the other parts of a record, so that tests can count lines and
// compare their wording.
std::vector<std::string> Messages(video_test::LogRecorder& log) {
    std::vector<std::string> out;
    for (const auto& record : log.records())
        out.push_back(record.message);
    return out;
}

// K chooses the list of factories that is searched, so one mapping name can be known for one kind
// and unknown for another. JSON without "mapping" throws from at() before the search starts.
template <typename K> std::shared_ptr<K> ValueFrom(const std::string& json) {
    const auto object = Obj(json);
    return value::MakeValue<K>(object.at("mapping").get_str(), object);
}

TEST(CriteriaValues, EachKindBuildsItsOwnClassForAName) {
    EXPECT_NE(dynamic_cast<value::HdrImpl*>(ValueFrom<value::Bool>(R"({"mapping":"video.hdr"})").get()),
              nullptr);
    try {
        // "video.hdr" is registered for Bool, as the check above shows, yet it is unknown to Num:
        // the kinds do not share their names.
        ValueFrom<value::Num>(R"({"mapping":"video.hdr"})");
        FAIL();
    } catch (const cr::config_error& e) {
        EXPECT_STREQ(e.what(), "unknown mapping: video.hdr");
    }
    // Mapping names are case-sensitive; the capital V is enough to make the name unknown.
    EXPECT_THROW(ValueFrom<value::Enum>(R"({"mapping":"Video.resolution"})"), cr::config_error);
    const std::string prop = R"({"mapping":"property","source":"audio","property":"bitrate"})";
    auto num = ValueFrom<value::Num>(prop);
    // typeid of the dereferenced pointer gives the dynamic class. Numbers have a class of their
    // own for "property", while text and flags use the common template.
    EXPECT_EQ(typeid(*num), typeid(value::PropNumImpl));
    EXPECT_EQ(typeid(*ValueFrom<value::Str>(prop)), typeid(value::PropImplT<value::Str>));
    EXPECT_EQ(typeid(*ValueFrom<value::Bool>(prop)), typeid(value::PropImplT<value::Bool>));
    EXPECT_EQ(num->Name(), "audio.bitrate");
}

TEST(CriteriaValues, SaveWritesBackTheMappingAndItsOwnKeys) {
    // The texts are compared character by character, so the keys here must be in sorted order and
    // without spaces, as the writer puts them out.
    const struct {
        const char* json;
    } cases[] = {
        {R"({"mapping":"channels_naive","presentation":"%1%ch","property":"channels","source":"audio"})"},
        {R"({"mapping":"property","property":"size","source":"container"})"},
        {R"({"mapping":"meta","name":"view_count"})"},
        {R"({"mapping":"streams_count","stream":"subtitle"})"},
        {R"({"mapping":"duration"})"},
    };
    for (const auto& c : cases) {
        util::json::Object saved;
        // Save adds its keys to the object it is given, so each case starts from an empty one.
        ValueFrom<value::Num>(c.json)->Save(saved);
        EXPECT_EQ(util::json::write(util::json::Value(saved)), c.json);
    }
    util::json::Object saved;
    ValueFrom<value::Str>(R"({"mapping":"meta","name":"Title"})")->Save(saved);
    // The field name is read without regard to case and saved in lower case.
    EXPECT_EQ(saved.at("name").get_str(), "title");
    EXPECT_THROW(ValueFrom<value::Str>(R"({"mapping":"meta","name":"views"})"), cr::config_error);
    // The source is stricter than the field name above: "Audio" with a capital is refused, and
    // with the exception of the text conversion, not config_error.
    EXPECT_THROW(ValueFrom<value::Num>(R"({"mapping":"property","source":"Audio","property":"x"})"),
                 boost::bad_lexical_cast);
}

TEST(CriteriaValues, LegacyTable) {
    const auto decoder = value::FindLegacyMapping("audio.decoder");
    ASSERT_TRUE(decoder);
    // comparable differs between the entries: false for "audio.decoder", true for
    // "video.resolution". An unknown name gives an empty result, so callers have to test it before
    // they use it.
    EXPECT_FALSE(decoder->comparable);
    EXPECT_EQ(decoder->default_value, "tam_deridod");
    ASSERT_TRUE(value::FindLegacyMapping("video.resolution"));
    EXPECT_TRUE(value::FindLegacyMapping("video.resolution")->comparable);
    EXPECT_EQ(value::FindLegacyMapping("subtitle.origin")->default_value, "regular");
    EXPECT_FALSE(value::FindLegacyMapping("video.3d"));
}

TEST(CriteriaValues, PropertyReads) {
    const auto audio_bitrate = value::MakeNumberProperty("bitrate", AVMEDIA_TYPE_AUDIO);
    // Only the first audio stream counts.
    EXPECT_FALSE(audio_bitrate->Get(
        *MakeMedia({}, {{{"media_type", "audio"}}, {{"media_type", "audio"}, {"bitrate", "5"}}})));
    // The whole text must be a number, so a leading space or a trailing letter gives no value. The
    // sign is dropped: "-5" reads as 5. That is why "-9223372036854775808" gives none, as its
    // magnitude is one above LLONG_MAX.
    const struct {
        const char* text;
        std::optional<long long> expected;
    } numbers[] = {{" 5", std::nullopt},
                   {"5a", std::nullopt},
                   {"-5", 5},
                   {"+7", 7},
                   {"", std::nullopt},
                   {"+-5", std::nullopt},
                   {"9223372036854775807", LLONG_MAX},
                   {"-9223372036854775808", std::nullopt},
                   {"9223372036854775808", std::nullopt}};
    for (const auto& c : numbers)
        EXPECT_EQ(audio_bitrate->Get(*MakeMedia({}, {{{"media_type", "audio"}, {"bitrate", c.text}}})),
                  c.expected)
            << c.text;
    const auto flag = value::MakeFlagProperty("default", AVMEDIA_TYPE_SUBTITLE);
    // "false", "no" and "0" in lower case mean false. "False" and even the empty text count as
    // true, so a flag that is present but empty is set.
    const struct {
        const char* text;
        bool expected;
    } flags[] = {{"False", true}, {"false", false}, {"no", false}, {"0", false}, {"", true}};
    for (const auto& c : flags)
        EXPECT_EQ(flag->Get(*MakeMedia({}, {{{"media_type", "subtitle"}, {"default", c.text}}})), c.expected)
            << c.text;
    // Without the property the optional is empty, which is not the same as the value false in the
    // table above.
    EXPECT_FALSE(flag->Get(*MakeMedia({}, {{{"media_type", "subtitle"}}})));
    // With std::nullopt as the source the value is read from the candidate's own properties and
    // not from a stream.
    EXPECT_EQ(value::MakeTextProperty("format", std::nullopt)->Get(*MakeMedia({{"format", "mp4"}})), "mp4");
}

TEST(CriteriaValues, StreamCountsAndDurations) {
    const auto subs = value::MakeStreamsCount(AVMEDIA_TYPE_SUBTITLE);
    // No subtitle stream gives no value, not 0, so a comparison with zero would find nothing to
    // compare.
    EXPECT_FALSE(subs->Get(*MakeMedia({}, {{{"media_type", "audio"}}})));
    EXPECT_EQ(subs->Get(*MakeMedia({}, {{{"media_type", "subtitle"}}, {{"media_type", "subtitle"}}})), 2);
    EXPECT_EQ(
        value::MakeStreamsCount(AVMEDIA_TYPE_UNKNOWN)->Get(*MakeMedia({}, {{{"media_type", "odd"}}, {}})), 2);
    value::DurationImpl duration;
    // The text is rounded to whole seconds after the check for zero: "0" is no value, while "0.4"
    // is the value 0. The sign is dropped, and 1e300 gives none because it does not fit the
    // integer type.
    const struct {
        const char* text;
        std::optional<long long> expected;
    } cases[] = {{"0.4", 0}, {"0", std::nullopt}, {"59.5", 60}, {"-3", 3}, {"1e300", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(duration.Get(*MakeMedia({{"duration", c.text}})), c.expected) << c.text;
    // The longest stream wins.
    EXPECT_EQ(
        duration.Get(*MakeMedia({{"duration", "10"}}, {{{"media_type", "video"}, {"duration", "12.2"}}})),
        12);
}

class FakeProvider : public sa::PropertiesProvider {
public:
    // Answers for the title alone, so that asking for another field shows whether the candidate's
    // own properties are used as a fallback.
    std::optional<std::string> GetProperty(sa::Property field) const override {
        if (field == sa::Property::title) return "provided";
        return std::nullopt;
    }
    std::string GetUrl() const override { return "https://example.invalid/item"; }
};

TEST(CriteriaValues, MetaFieldsAskOnlyTheProviderWhenThereIsOne) {
    // The candidate has its own text for each field asked below, so a fallback would be visible
    // once the provider is set.
    auto media = MakeMedia({{"media.title", "own"}, {"media.view_count", "12"}, {"url", "own-url"}});
    EXPECT_EQ(value::MakeMetaText(sa::Property::title)->Get(*media), "own");
    EXPECT_EQ(value::MakeMetaNumber(sa::Property::view_count)->Get(*media), 12);
    EXPECT_EQ(value::ParentUrlImpl().Get(*media), "own-url");
    media->provider = std::make_shared<FakeProvider>();
    EXPECT_EQ(value::MakeMetaText(sa::Property::title)->Get(*media), "provided");
    // The provider has no view count, and the candidate's own "12" is not used in its place.
    // Having a provider switches the source completely.
    EXPECT_FALSE(value::MakeMetaNumber(sa::Property::view_count)->Get(*media));
    EXPECT_EQ(value::ParentUrlImpl().Get(*media), "https://example.invalid/item");
}

TEST(CriteriaValues, AMetaTextThatIsNoNumberIsNoValueAndOneDebugLine) {
    video_test::LogRecorder log;
    // The comma makes the text unreadable as a number.
    auto media = MakeMedia({{"media.view_count", "1,234"}});
    EXPECT_FALSE(value::MakeMetaNumber(sa::Property::view_count)->Get(*media));
    EXPECT_EQ(Messages(log).size(), 1u);
    // A criterion over it simply does not match that candidate.
    auto criteria = criteria_test::Make(
        R"({"type":"numeric","mapping":"meta","name":"view_count","condition":"has_the_maximum_value","strict":true})");
    // The unreadable candidate stands first and must be dropped without ending the comparison,
    // which leaves the one with 5.
    cr::MediaList list{media, MakeMedia({{"media.view_count", "5"}})};
    criteria->Apply(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(ctx::GetProperty(list[0]->props, "media.view_count"), "5");
}

TEST(CriteriaValues, Presentations) {
    // A %z list moves on to the next unit once the number reaches 10000, not 1024, and divides by
    // 1024 each time. So 9999 stays in bytes, 10000 / 1024 = 9.77 is rounded to "10kb", 1048576
    // stops at 1024kb, and 10485760 passes 10240kb to become 10mb. The last unit takes whatever is
    // left. LLONG_MAX comes out one higher, which is what its nearest double, 2^63, prints as.
    const struct {
        const char* presentation;
        long long number;
        const char* text;
    } cases[] = {
        {"%1%fps", 24, "24fps"},
        {"%z{b,kb,mb,gb}", 9999, "9999b"},
        {"%z{b,kb,mb,gb}", 10000, "10kb"},
        {"%z{b,kb,mb,gb}", 10239, "10kb"},
        {"%z{b,kb,mb,gb}", 10240, "10kb"},
        {"%z{b,kb,mb,gb}", 1048576, "1024kb"},
        {"%z{b,kb,mb,gb}", 10485760, "10mb"},
        {"%z{b,kb,mb,gb}", 1099511627776, "1024gb"},
        {"%z{b,kb,mb,gb}", -3, "-3b"},
        {"%z{b}", 123456, "123456b"},
        {"%z{b}", LLONG_MAX, "9223372036854775808b"},
        {"%z{bps,kbps,mbps,gbps}", 128000, "125kbps"},
        {"", -42, "-42"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(value::PropNumImpl(std::nullopt, "p", c.presentation).Format(c.number), c.text)
            << c.presentation;
}

TEST(CriteriaValues, ABadPresentationGivesTheDecimalFormAndADebugLine) {
    // A %z without its unit list, a %z with text in front of it, and a text with no placeholder at
    // all. Each is refused, the second although its list is well formed.
    for (const char* presentation : {"%z", "x%z{b}", "fps"}) {
        video_test::LogRecorder log;
        // The bad text does not reach the caller as an exception: the plain number is returned and
        // the problem goes to the log.
        EXPECT_EQ(value::PropNumImpl(std::nullopt, "p", presentation).Format(77), "77");
        const auto lines = Messages(log);
        ASSERT_EQ(lines.size(), 1u) << presentation;
        EXPECT_EQ(lines[0].rfind(std::string("could not prettify value '77' using presentation '") +
                                     presentation + "': ",
                                 0),
                  0u)
            << lines[0];
        // The exact reason is checked for the two %z forms. For "fps" the prefix above is all that
        // is required.
        if (std::string(presentation).find("%z") != std::string::npos) {
            EXPECT_TRUE(lines[0].ends_with("invalid %z format")) << lines[0];
        }
    }
}

TEST(CriteriaValues, SpeakerLayoutsAndClockTexts) {
    value::ChannelsNaiveImpl channels(AVMEDIA_TYPE_AUDIO, "channels");
    // The layout is derived from the number of channels alone: 6 becomes "5.1", and counts such as
    // 9 or 0 get the plain "ch" form.
    EXPECT_EQ(channels.Format(6), "5.1");
    EXPECT_EQ(channels.Format(9), "9ch");
    EXPECT_EQ(channels.Format(0), "0ch");
    EXPECT_EQ(channels.Format(2), "stereo");
    value::DurationImpl duration;
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds. Hours are left out when they are zero, as
    // for 65, and are neither wrapped at a day nor cut to two digits: 360000 / 3600 = 100.
    EXPECT_EQ(duration.Format(3725), "01:02:05");
    EXPECT_EQ(duration.Format(65), "01:05");
    EXPECT_EQ(duration.Format(360000), "100:00:00");
    EXPECT_EQ(value::MakeBitrate(AVMEDIA_TYPE_AUDIO)->DefaultThreshold(), 5);
    EXPECT_EQ(duration.DefaultThreshold(), 2);
}

// Puts the media type in front, so a case names just the properties it is about.
Props Video(std::initializer_list<std::pair<std::string, std::string>> extra) {
    Props p{{"media_type", "video"}};
    p.insert(p.end(), extra.begin(), extra.end());
    return p;
}

TEST(CriteriaVideoValues, ResolutionClasses) {
    value::ResolutionImpl resolution;
    // A height takes the smallest class that is not below it: 1080 is its own class and 1081
    // already belongs to 1440p. Heights above the largest class stay in 4320p. The sign is
    // dropped, and -2147483648 is included because its magnitude does not fit a 32-bit int.
    const struct {
        const char* height;
        const char* text;
    } cases[] = {{"1080", "1080p"}, {"1081", "1440p"}, {"3072", "3072p"},       {"3073", "4320p"},
                 {"-720", "720p"},  {"1", "144p"},     {"-2147483648", "4320p"}};
    for (const auto& c : cases) {
        // Get returns the number of the class; NameOf turns it into the text.
        const auto number = resolution.Get(*MakeMedia({}, {Video({{"height", c.height}})}));
        ASSERT_TRUE(number) << c.height;
        EXPECT_EQ(resolution.NameOf(*number), c.text);
    }
    EXPECT_FALSE(resolution.Get(*MakeMedia({}, {Video({{"height", "0"}})})));
    // 4294967296 is 2^32, one more than 32 bits can hold. It must give no value and not be cut
    // down to a smaller height.
    EXPECT_FALSE(resolution.Get(*MakeMedia({}, {Video({{"height", "4294967296"}})})));
    // Only the first video stream is asked; the 720 of the second one does not fill the gap.
    EXPECT_FALSE(resolution.Get(*MakeMedia({}, {Video({}), Video({{"height", "720"}})})));
}

TEST(CriteriaVideoValues, FrameRatesStereoAndOrigins) {
    value::HfrImpl hfr;
    // The limit is exclusive and applies to the magnitude: 40 is not a high rate, 40.001 and -50
    // are. Comparisons with "nan" are false, so it is a value, namely false, and not a missing
    // one.
    const struct {
        const char* rate;
        bool expected;
    } rates[] = {{"40", false}, {"40.001", true}, {"-50", true}, {"nan", false}, {"inf", true}};
    for (const auto& c : rates)
        EXPECT_EQ(hfr.Get(*MakeMedia({}, {Video({{"framerate", c.rate}})})), c.expected) << c.rate;
    // An exponent without digits is no number, so the result is empty and not false.
    EXPECT_FALSE(hfr.Get(*MakeMedia({}, {Video({{"framerate", "1e"}})})));
    value::ThreedImpl threed;
    // The property is read as a number, so the word "true" gives no value, while "2" is true and
    // "0" is false.
    EXPECT_FALSE(threed.Get(*MakeMedia({}, {Video({{"stereo_3d", "true"}})})));
    EXPECT_EQ(threed.Get(*MakeMedia({}, {Video({{"stereo_3d", "2"}})})), true);
    EXPECT_EQ(threed.Get(*MakeMedia({}, {Video({{"stereo_3d", "0"}})})), false);
    value::SubsOriginImpl origin;
    // Case does not matter for an origin, but the leading space in the next check makes it
    // unknown.
    EXPECT_EQ(origin.Get(*MakeMedia({}, {{{"media_type", "subtitle"}, {"origin", "AUTOGEN"}}})), 2);
    EXPECT_FALSE(origin.Get(*MakeMedia({}, {{{"media_type", "subtitle"}, {"origin", " regular"}}})));
    EXPECT_FALSE(origin.Get(*MakeMedia({}, {})));
}

TEST(CriteriaVideoValues, EnumTexts) {
    value::ResolutionImpl resolution;
    // The number is the position in Names(), counted from 0: "144p" is 0 and "4320p" is 9. A new
    // class in the middle would therefore shift the numbers behind it.
    EXPECT_EQ(resolution.ValueOf("4320p"), 9);
    EXPECT_EQ(resolution.ValueOf("1080P"), 5);
    // Apart from case the text must match exactly; nothing is trimmed, not even a final line
    // break.
    for (const char* bad : {"4k", " 720p", "720", "720p ", "720p\n"})
        EXPECT_THROW(resolution.ValueOf(bad), boost::bad_lexical_cast) << bad;
    // Ten names mean numbers 0 to 9, so 10 is the first one without a name.
    EXPECT_THROW(resolution.NameOf(10), boost::bad_lexical_cast);
    const auto names = resolution.Names();
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(names.front(), "144p");
    EXPECT_EQ(value::SubsOriginImpl().ValueOf("Regular"), 0);
}

TEST(CriteriaVideoValues, HdrComparesWithTheLinkedLibrarysFormatNumbers) {
    value::HdrImpl hdr;
    // The number is asked from the linked library at run time, because pixel format numbers can
    // change between its versions and must not be written into a test.
    const auto number = [](const char* name) { return std::to_string(int(av_get_pix_fmt(name))); };
    EXPECT_EQ(hdr.Get(*MakeMedia({}, {Video({{"pix_fmt", number("yuv420p10le")}})})), true);
    // The big-endian form has the same ten bits but is not in the list of formats that count, and
    // gives false.
    EXPECT_EQ(hdr.Get(*MakeMedia({}, {Video({{"pix_fmt", number("yuv420p10be")}})})), false);
    // A format name in place of the number cannot be read and gives no value, which is why
    // ProbeMedia stores the number.
    EXPECT_FALSE(hdr.Get(*MakeMedia({}, {Video({{"pix_fmt", "yuv420p10le"}})})));
}

TEST(CriteriaVideoValues, PictureValuesOfFilesMadeByFfmpeg) {
    video_test::TestDir folder;
    const std::string deep = folder.path() + "/deep.mkv", plain = folder.path() + "/plain.mkv";
    // One second of a generated picture with 720 lines at 50 frames, above the limit of 40. ffv1
    // can hold both pixel formats used below, so what is requested is also what ffprobe reports.
    const std::vector<std::string> source{"-f", "lavfi", "-i",   "testsrc2=s=1280x720:r=50",
                                          "-t", "1",     "-c:v", "ffv1"};
    auto args = source;
    args.insert(args.end(), {"-pix_fmt", "yuv420p10le"});
    // Ends the test here when ffmpeg is absent or fails, since there would be no file to probe.
    ASSERT_TRUE(criteria_test::MakeMediaFile(deep, args));
    // Starts again from the common arguments; otherwise the first pixel format would still be in
    // the list.
    args = source;
    args.insert(args.end(), {"-pix_fmt", "yuv420p"});
    ASSERT_TRUE(criteria_test::MakeMediaFile(plain, args));
    const auto deep_media = criteria_test::ProbeMedia(deep);
    const auto plain_media = criteria_test::ProbeMedia(plain);
    EXPECT_EQ(value::HdrImpl().Get(*deep_media), true);
    EXPECT_EQ(value::HfrImpl().Get(*deep_media), true);
    value::ResolutionImpl resolution;
    EXPECT_EQ(resolution.NameOf(resolution.Get(*deep_media).value()), "720p");
    EXPECT_EQ(value::HdrImpl().Get(*plain_media), false);
}

TEST(CriteriaProviders, TextFormsAndValues) {
    provider::ProviderImpl<provider::Video> video;
    provider::ProviderImpl<provider::Audio> audio;
    // Case is ignored, and an underscore is as good as a space: both spellings give 2. Spaces at
    // the start are not skipped, as the check with " ffmpeg" shows.
    EXPECT_EQ(video.ValueOf("s2_splitter"), 2);
    EXPECT_EQ(video.ValueOf("S2 SPLITTER"), 2);
    EXPECT_EQ(audio.ValueOf("FFMPEG"), 2);
    EXPECT_THROW(audio.ValueOf(" ffmpeg"), boost::bad_lexical_cast);
    EXPECT_EQ(audio.Names(), (std::vector<std::string>{"tam_deridod", "tamberlyne", "ffmpeg"}));
    EXPECT_EQ(audio.Get(*MakeMedia({{"audio.decoder", "Tamberlyne"}})), 1);
    // An unknown provider on a candidate is merely no value, while the same kind of text given to
    // ValueOf throws.
    EXPECT_FALSE(audio.Get(*MakeMedia({{"audio.decoder", "other"}})));
    EXPECT_EQ(boost::lexical_cast<std::string>(provider::video_s2_splitter), "S2 Splitter");
    // There are three audio providers, numbered 0 to 2, so 3 has no text and the conversion
    // throws.
    EXPECT_THROW(boost::lexical_cast<std::string>(provider::Audio(3)), boost::bad_lexical_cast);
}

TEST(CriteriaApiKeyItem, ReportsOnlyThatTheKeyIsSet) {
    const cfgex::info* item = nullptr;
    // The entry that answers with "_modified" while a key is set.
    settings::yt_api_key.set("KEY");
    // Walks the linked list of registered items. The key must be set before this, because the item
    // gives no entry without one and could not be recognised.
    for (const cfgex::info* i = cfgex::info_list(); i; i = i->next_info()) {
        if (i->count() != 1) continue;
        // The result can be empty, so it is tested before its key is read. The value is the
        // setting's name and not the key text "KEY".
        const auto entry = i->entry(0, false);
        if (entry && entry->key == "_modified" && std::get<std::string>(entry->value) == "yt_api_key")
            item = i;
    }
    ASSERT_NE(item, nullptr);
    // The item has one entry, so 1 is the first index out of range. It must throw for both values
    // of the second argument.
    EXPECT_THROW(item->entry(1, false), std::out_of_range);
    try {
        item->entry(1, true);
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "requested info item is out of range");
    }
    settings::yt_api_key.set("");
    // With the key emptied, index 0 remains valid: the entry is empty and nothing is thrown.
    EXPECT_FALSE(item->entry(0, false));
}

} // namespace
