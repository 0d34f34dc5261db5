/*
 * Checks the manifest readers on documents written in the tests, without fetching them. Small
 * builders put together MPD text, DashRead and HlsRead pass a document through a reader in a task
 * of its own, and the tests then compare the descriptions, warning lines and debug log these
 * helpers keep. DASH results are mostly checked by decoding the representation back out of the
 * description's URL. A table of reference resolution comes first, because both readers depend on
 * it for their addresses.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugins/video/core/text/url.h"
#include "plugins/video/core/text/xml_node.h"
#include "plugins/video/extractors/manifests/dash_manifest.h"
#include "plugins/video/extractors/manifests/hls_manifest.h"
#include "plugins/video/feeds/messages/dash_manifest.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/conversions.h"
#include "plugins/video/tasks/tests/support/task_recorder.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

using task::extractor::dash_manifest;

// These two addresses are only bases for resolution: relative addresses in the documents land
// under /show/ and /hls/. Nothing is requested from them.
const char* const kManifestUrl = "https://media.test/show/manifest.mpd";
const char* const kPlaylistUrl = "https://media.test/hls/master.m3u8";

util::Url UrlOf(const std::string& text) {
    util::Url url;
    url.Parse(text);
    return url;
}

// Gives the property as text, or nothing when it is absent, so a test can tell a missing property
// from one that holds "0".
std::optional<std::string> Prop(const ctx::Context& bag, const std::string& key) {
    return ctx::GetProperty(bag, key);
}

bool AnyLineContains(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// Keeps what the reader delivers.
class CollectingDash final : public dash_manifest {
public:
    using dash_manifest::dash_manifest;
    void Deliver(std::vector<std::shared_ptr<sa::Media>>& media) override {
        // Counted apart from the contents, so that a test can tell a call with no descriptions
        // from no call at all.
        ++deliveries;
        delivered = media;
    }
    int deliveries = 0;
    std::vector<std::shared_ptr<sa::Media>> delivered;
};

// One manifest read in a task of its own; its warning lines and its debug
// log are kept.
struct DashRead {
    // The document is read directly in the test's thread, without posting a job. Deliveries and
    // descriptions are copied out at the end because the reader is gone when the constructor
    // returns. Text that is not XML marks the test as failed but does not stop it.
    explicit DashRead(const std::string& mpd, const std::string& url = kManifestUrl) {
        video_test::core();
        util::XmlNode root;
        EXPECT_TRUE(root.LoadText(mpd)) << mpd;
        CollectingDash reader(task.scheduler->GetCallback(), *task.context, UrlOf(url));
        reader.ReadDocument(root);
        deliveries = reader.deliveries;
        media = reader.delivered;
    }
    std::vector<std::string> warnings() { return task.events->LineTexts(sa::Notification::WARNING); }
    // The representation a description carries in its URL.
    dash::Representation Carried(std::size_t i) {
        // An index past the end throws through at(). A URL that is missing or cannot be decoded
        // fails the test, and an empty representation is returned so that the remaining checks
        // still run.
        const auto url = ctx::GetUrl(media.at(i)->props);
        EXPECT_TRUE(url.has_value());
        const auto representation = messages::RepresentationOfUrl(url.value_or(""));
        EXPECT_TRUE(representation.has_value());
        return representation.value_or(dash::Representation());
    }
    // The recorder is declared before the task, so it is there when the task is made and is
    // destroyed after it.
    video_test::LogRecorder log;
    video_test::Task task;
    int deliveries = 0;
    std::vector<std::shared_ptr<sa::Media>> media;
};

// The second argument goes into the Period tag, which is where the presentation length test puts
// its attributes.
std::string Mpd(const std::string& period_inside, const std::string& period_attributes = "") {
    return "<?xml version=\"1.0\"?><MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\"><Period " + period_attributes + ">" +
           period_inside + "</Period></MPD>";
}

std::string Representation(const std::string& attributes, const std::string& inside) {
    return "<Representation " + attributes + ">" + inside + "</Representation>";
}

std::string Base(const std::string& url) {
    return "<BaseURL>" + url + "</BaseURL>";
}

// Segments(3) names s1.m4s, s2.m4s and s3.m4s after the initialization address. The reader wants a
// time line with the same number of entries in the enclosing set.
std::string Segments(int count, const std::string& init = "init.mp4") {
    std::string s = "<SegmentList><Initialization sourceURL=\"" + init + "\"/>";
    for (int i = 1; i <= count; ++i) s += "<SegmentURL media=\"s" + std::to_string(i) + ".m4s\"/>";
    return s + "</SegmentList>";
}

// The set's own segment list, which holds the durations. The addresses come from the list inside
// the representation, and the two are matched by position.
std::string TimeLine(const std::string& attributes, const std::string& entries) {
    return "<SegmentList " + attributes + "><SegmentTimeline>" + entries + "</SegmentTimeline></SegmentList>";
}

// Only the opening tag: whoever uses it appends the contents and the closing tag.
const std::string kVideoSet = "<AdaptationSet mimeType=\"video/mp4\" codecs=\"avc1.4d401f\">";

} // namespace

// The last path part of the base, "d;p", is dropped before a relative path is joined, so "g" gives
// /b/c/g. In "../../../g" two steps up already reach the root and the third has no effect, which
// gives /g. A reference of only a query or a fragment keeps the path.
TEST(ResolveReference, RelativeReferencesMeetTheirBase) {
    const std::string base = "http://a/b/c/d;p?q";
    struct Case {
        const char* reference;
        const char* resolved;
    };
    const Case cases[] = {
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../../../g", "http://a/g"},
        {"g;x=1/../y", "http://a/b/c/y"},
        // Absolute references come back as written; an empty one stays empty.
        {"https://other.test/x/../y", "https://other.test/x/../y"},
        {"file:///etc/passwd", "file:///etc/passwd"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(util::ResolveReference(base, c.reference), c.resolved) << c.reference;
    // Without an absolute base nothing resolves.
    EXPECT_EQ(util::ResolveReference("b/c", "g"), "");
    EXPECT_EQ(util::ResolveReference("", "g"), "");
}

// ---------------------------------------------------------------------------
// DASH

TEST(DashReader, EachRepresentationBecomesADescriptionWithItsResolvedBaseUrl) {
    // The first address is relative and the second absolute, so one is joined to the manifest's
    // directory and the other is kept as written.
    DashRead read(Mpd(kVideoSet + Representation("id=\"1\" width=\"640\" height=\"360\"", Base("video/a.mp4")) +
                      "</AdaptationSet><AdaptationSet mimeType=\"audio/mp4\">" +
                      Representation("id=\"2\"", Base("https://cdn.test/b.m4a")) + "</AdaptationSet>"));
    ASSERT_EQ(read.media.size(), 2u);
    // Both descriptions arrive in one call, although they come from different adaptation sets.
    EXPECT_EQ(read.deliveries, 1);
    for (const auto& medium : read.media) {
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(ctx::GetUrl(medium->props).value_or("").rfind("dash://?manifest=", 0), 0u);
        EXPECT_EQ(Prop(medium->props, "dash"), "true");
    }
    EXPECT_EQ(read.Carried(0).base_url(), "https://media.test/show/video/a.mp4");
    EXPECT_EQ(read.Carried(1).base_url(), "https://cdn.test/b.m4a");
    // The Base64 text is percent-encoded in the URL.
    const std::string url = ctx::GetUrl(read.media[0]->props).value_or("");
    // The search begins behind the prefix, which itself contains "/" and "=".
    EXPECT_EQ(url.find_first_of("+/=", std::string("dash://?manifest=").size()), std::string::npos) << url;
    ASSERT_EQ(read.media[0]->streams.size(), 1u);
    // Media type 0 is video and 1 is audio. Width and height are stored negated, so 640 by 360
    // reads as -640 and -360.
    EXPECT_EQ(ctx::GetMediaType(read.media[0]->streams[0]), 0);
    EXPECT_EQ(ctx::GetInt(read.media[0]->streams[0], "width"), -640);
    EXPECT_EQ(ctx::GetInt(read.media[0]->streams[0], "height"), -360);
    EXPECT_EQ(ctx::GetMediaType(read.media[1]->streams.at(0)), 1);
    EXPECT_TRUE(read.warnings().empty());
}

TEST(DashReader, TheTimeLineGivesEverySegmentItsDurationAndTheDescriptionItsLength) {
    // One "S" with a repeat count is one entry.
    DashRead read(Mpd(kVideoSet +
                      TimeLine("timescale=\"90000\"", "<S d=\"200000\"/><S d=\"300000\" r=\"2\"/><S d=\"400000\"/>") +
                      Representation("id=\"1\"", Base("video/") + Segments(3)) + "</AdaptationSet>"));
    ASSERT_EQ(read.media.size(), 1u);
    const dash::Representation carried = read.Carried(0);
    const auto& list = carried.segment_list();
    // Three time line entries meet three segment addresses, and each duration goes to the segment
    // at the same position.
    ASSERT_EQ(list.segments_size(), 3);
    EXPECT_EQ(list.segments(0).duration(), 200000);
    EXPECT_EQ(list.segments(1).duration(), 300000);
    EXPECT_EQ(list.segments(2).duration(), 400000);
    // Segment addresses resolve against the resolved BaseURL.
    EXPECT_EQ(carried.base_url(), "https://media.test/show/video/");
    EXPECT_EQ(list.initialization_url(), "https://media.test/show/video/init.mp4");
    EXPECT_EQ(list.segments(2).url(), "https://media.test/show/video/s3.m4s");
    // 900000 units at 90000 per second, without a stated length.
    EXPECT_EQ(carried.duration(), 900000);
    // The property is in seconds and negated: 900000 / 90000 = 10 gives "-10". The carried
    // representation keeps the positive count of units.
    EXPECT_EQ(Prop(read.media[0]->props, "duration"), "-10");
}

// With 1000 units a second, PT1M30S is 90 seconds and gives 90000, and PT2S gives 2000. The time
// line itself adds up to 5, so these results show that the stated length wins over the sum. An
// attribute that is present but not readable gives 0, not the 5.
TEST(DashReader, APresentationLengthIsCountedInTheTimeLinesUnits) {
    struct Case {
        const char* attributes;
        int64_t duration;
    };
    const Case cases[] = {
        {"mediaPresentationDuration=\"PT1M30S\"", 90000},
        {"duration=\"PT2S\"", 2000},
        {"mediaPresentationDuration=\"P1D\"", 0}, // no time part: not a duration
    };
    for (const Case& c : cases) {
        DashRead read(Mpd(kVideoSet + TimeLine("timescale=\"1000\"", "<S d=\"5\"/>") +
                              Representation("id=\"1\"", Base("v.mp4") + Segments(1)) + "</AdaptationSet>",
                          c.attributes));
        ASSERT_EQ(read.media.size(), 1u) << c.attributes;
        EXPECT_EQ(read.Carried(0).duration(), c.duration) << c.attributes;
        // A length of 0 leaves the property out altogether instead of storing a zero.
        EXPECT_EQ(Prop(read.media[0]->props, "duration").has_value(), c.duration > 0) << c.attributes;
    }
}

// In the message the representation's own count comes first and the time line's second. The first
// representation matches with 3 segments, yet it is lost with the second, because this error ends
// the reading of the manifest. Without a time line the expected count is 0, hence "3 != 0".
TEST(DashReader, ASegmentCountThatDiffersFromTheTimeLineSpoilsTheWholeManifest) {
    const std::string good = Representation("id=\"1\"", Base("a.mp4") + Segments(3));
    DashRead two(Mpd(kVideoSet + TimeLine("", "<S d=\"1\"/><S d=\"1\"/><S d=\"1\"/>") + good +
                     Representation("id=\"2\"", Base("b.mp4") + Segments(2)) + "</AdaptationSet>"));
    EXPECT_EQ(two.deliveries, 0);
    EXPECT_EQ(two.warnings(), std::vector<std::string>{"time line size differs with segments list size (2 != 3)"});

    DashRead none(Mpd(kVideoSet + good + "</AdaptationSet>"));
    EXPECT_EQ(none.deliveries, 0);
    EXPECT_EQ(none.warnings(), std::vector<std::string>{"time line size differs with segments list size (3 != 0)"});
}

TEST(DashReader, EveryReadingErrorIsOneWarningAndNothingIsDelivered) {
    const std::string rep = Representation("id=\"1\"", Base("a.mp4"));
    // A good set goes in front of the broken one, so that an empty result proves that descriptions
    // already made are dropped too.
    const std::string earlier = kVideoSet + rep + "</AdaptationSet>";
    struct Case {
        std::string mpd;
        const char* warning;
    };
    // The first document has no period, so it needs no good set in front. The others each break
    // one thing in the second set, such as "s" in place of "S" after a correct entry, so that the
    // warning can be traced to a single cause.
    const Case cases[] = {
        {"<MPD><Other/></MPD>", "could not find period in manifest"},
        {Mpd(earlier + kVideoSet + "<SegmentList/>" + rep + "</AdaptationSet>"), "no time line in segment list"},
        {Mpd(earlier + kVideoSet + TimeLine("", "<S d=\"1\"/><s d=\"1\"/>") + rep + "</AdaptationSet>"),
         "unknown field 's' in time line"},
        {Mpd(earlier + kVideoSet + TimeLine("", "<S t=\"0\"/>") + rep + "</AdaptationSet>"),
         "no duration in time line field"},
        {Mpd(earlier + kVideoSet + Representation("id=\"2\"", "") + "</AdaptationSet>"),
         "no BaseURL in representation"},
        {Mpd(earlier + kVideoSet + TimeLine("", "<S d=\"1\"/>") +
             Representation("id=\"2\"", Base("b") + "<SegmentList><Initialization/><SegmentURL media=\"x\"/>"
                                                    "</SegmentList>") +
             "</AdaptationSet>"),
         "no init source URL in representation segments list"},
        {Mpd(earlier + kVideoSet + TimeLine("", "<S d=\"1\"/>") +
             Representation("id=\"2\"", Base("b") + "<SegmentList><Initialization sourceURL=\"i\"/><SegmentURL/>"
                                                    "</SegmentList>") +
             "</AdaptationSet>"),
         "no media attr in SegmentURL"},
    };
    for (const Case& c : cases) {
        DashRead read(c.mpd);
        EXPECT_EQ(read.deliveries, 0) << c.mpd;
        // Comparing the whole list also proves that there is no second warning.
        EXPECT_EQ(read.warnings(), std::vector<std::string>{c.warning}) << c.mpd;
    }
}

// The period and the BaseURL are looked up by name and are found in lower case. The entries of a
// list, "adaptationset" and "representation" here, are passed over silently when their case
// differs, so of three representations only the first remains.
TEST(DashReader, ElementNamesOfListsMustMatchExactlyWhileLookupsIgnoreCase) {
    DashRead read("<MPD><period>" + kVideoSet + Representation("id=\"1\"", "<baseurl>a.mp4</baseurl>") +
                  "</AdaptationSet><adaptationset mimeType=\"video/mp4\">" +
                  Representation("id=\"2\"", Base("b.mp4")) + "</adaptationset>" + kVideoSet +
                  "<representation id=\"3\"><BaseURL>c.mp4</BaseURL></representation></AdaptationSet></period></MPD>");
    ASSERT_EQ(read.media.size(), 1u);
    EXPECT_EQ(read.Carried(0).base_url(), "https://media.test/show/a.mp4");
}

TEST(DashReader, PropertiesOfTheSetAndTheRepresentationDescribeTheStream) {
    // Five of the video and audio cases meet here with a set that has no type at all. Only "a" and
    // "v2" give descriptions, so media[1] is "v2". For "v1" and "v3" the representation's own type
    // replaces the set's and is not one the reader knows.
    DashRead read(Mpd("<AdaptationSet mimeType=\"audio/mp4\" codecs=\"mp4a.40.2\">" +
                      Representation("id=\"a\" bandwidth=\"128000\" audioSamplingRate=\"44100\"", Base("a.m4a")) +
                      "</AdaptationSet>" + kVideoSet +
                      Representation("id=\"v1\" mimeType=\"text/vtt\"", Base("s.vtt")) +
                      Representation("id=\"v2\" width=\"640\" codecs=\"avc1.640028\"", Base("v.mp4")) +
                      Representation("id=\"v3\" mimeType=\"application/octet-stream\"", Base("x")) +
                      "</AdaptationSet><AdaptationSet>" + Representation("id=\"n\"", Base("n")) +
                      "</AdaptationSet>"));
    ASSERT_EQ(read.media.size(), 2u);
    const sa::Media& audio = *read.media[0];
    EXPECT_EQ(Prop(audio.props, "bitrate"), "-128000");
    const ctx::MutableImpl* audio_stream = sa::FirstStreamOfType(audio, 1);
    ASSERT_NE(audio_stream, nullptr);
    // The sampling rate is stored negated, like the bit rate.
    EXPECT_EQ(ctx::GetInt(*audio_stream, "sample_rate"), -44100);
    // The set's codecs reached the stream as ParseCodecs reads them.
    sa::Media expected;
    // The expected stream is built with the same parsing functions, so the test does not depend on
    // how they name a codec.
    sa::ParseMimeType(expected, "audio/mp4");
    sa::ParseCodecs(expected, "mp4a.40.2");
    EXPECT_EQ(Prop(*audio_stream, "codec_name"), Prop(*sa::FirstStreamOfType(expected, 1), "codec_name"));
    // Two absent names would compare equal above, so the name must also be there.
    EXPECT_TRUE(Prop(*audio_stream, "codec_name").has_value());

    const sa::Media& video = *read.media[1];
    const ctx::MutableImpl* video_stream = sa::FirstStreamOfType(video, 0);
    ASSERT_NE(video_stream, nullptr);
    // "v2" states a width but no height, and then neither is stored.
    EXPECT_FALSE(Prop(*video_stream, "width").has_value());
    EXPECT_FALSE(Prop(*video_stream, "height").has_value());
    // The representation's own codecs hide the set's.
    sa::Media own;
    sa::ParseMimeType(own, "video/mp4");
    sa::ParseCodecs(own, "avc1.640028");
    EXPECT_EQ(Prop(*video_stream, "codec_profile"), Prop(*sa::FirstStreamOfType(own, 0), "codec_profile"));

    // A representation without a usable type costs one warning and is left out, while the reading
    // goes on. This differs from the reading errors tested above, which drop the whole manifest.
    // The warnings follow the manifest's order.
    EXPECT_EQ(read.warnings(), (std::vector<std::string>{"unknown mime type 'text/vtt' in representation",
                                                         "unknown mime type 'application/octet-stream' in "
                                                         "representation",
                                                         "no mime type in representation"}));
}

// The file really exists, and its bytes and modification time are compared at the end, so a reader
// that wrote to it would be noticed. The debug line shows that the address was turned down and not
// just overlooked.
TEST(DashReader, OnlyWebAddressesBecomeStreamsAndNothingLocalIsOpened) {
    video_test::TestDir dir;
    const std::string file = dir / "secret.mp4";
    std::ofstream(file) << "bytes";
    const auto mtime = std::filesystem::last_write_time(file);
    struct Case {
        std::string base;
        std::string segment;
    };
    // An empty segment stands for a representation with a BaseURL alone. The last case has a web
    // address as its base and a local one as its segment: a single unsuitable address is enough to
    // skip the representation.
    const Case cases[] = {
        {"file://" + file, ""},
        {"file-w://" + file, ""},
        {"tmp://../x", ""},
        {"https://cdn.test/v/", "file://" + file},
    };
    for (const Case& c : cases) {
        const std::string inside =
            c.segment.empty() ? Base(c.base)
                              : Base(c.base) + "<SegmentList><Initialization sourceURL=\"i.mp4\"/><SegmentURL media=\"" +
                                    c.segment + "\"/></SegmentList>";
        // One segment needs a time line with one entry. Without it the differing counts would end
        // the reading with a warning, and the address check would not be what the test sees.
        const std::string set = kVideoSet + (c.segment.empty() ? "" : TimeLine("", "<S d=\"1\"/>")) +
                                Representation("id=\"1\"", inside) + "</AdaptationSet>";
        // The second set holds a good address, which proves that a skipped representation does not
        // stop the ones after it.
        DashRead read(Mpd(set + kVideoSet + Representation("id=\"2\"", Base("https://cdn.test/ok.mp4")) +
                          "</AdaptationSet>"));
        ASSERT_EQ(read.media.size(), 1u) << c.base;
        EXPECT_EQ(read.Carried(0).base_url(), "https://cdn.test/ok.mp4");
        EXPECT_TRUE(AnyLineContains(read.log.lines(), "skipped representation, not a remote address: "))
            << c.base;
    }
    EXPECT_EQ(video_test::read_file(file), "bytes");
    EXPECT_EQ(std::filesystem::last_write_time(file), mtime);
}

// The task starts with a count of 1 and two descriptions are added, which gives 3. The probes
// fail, so the number counts descriptions handed over, not successful probes.
TEST(DashReader, TheStandaloneReaderProbesEveryDescriptionAndCountsThem) {
    video_test::core();
    video_test::Task task(video_test::Props{{"expected_clips_count", "1"}});
    util::XmlNode root;
    // Nothing listens on port 9: each probe fails at once.
    ASSERT_TRUE(root.LoadText(Mpd(kVideoSet + Representation("id=\"1\"", Base("http://127.0.0.1:9/a.mp4")) +
                                  Representation("id=\"2\"", Base("http://127.0.0.1:9/b.mp4")) +
                                  "</AdaptationSet>")));
    // The reader runs as a job of the task because it adds further jobs to it. It uses the local
    // root by reference, which stays alive while the test waits.
    task.scheduler->Post([&] {
        task::extractor::dash_manifest_standalone reader(task.scheduler->GetCallback(), *task.context,
                                                         UrlOf(kManifestUrl));
        reader.ReadDocument(root);
    });
    ASSERT_TRUE(task.events->WaitEnded());
    EXPECT_EQ(ctx::GetInt32(task.context.get(), "expected_clips_count"), 3);
}

// ---------------------------------------------------------------------------
// HLS

namespace {

// SiteName is pure virtual, so the reader can be made only through a subclass.
class TestHls final : public task::extractor::HlsManifest {
public:
    using HlsManifest::HlsManifest;
    std::string SiteName() override { return "Test Site"; }
};

// Passes text straight to ReadText, so no playlist is fetched. The url only serves as the base for
// the variants.
struct HlsRead {
    explicit HlsRead(const std::string& text, const std::string& url = kPlaylistUrl) {
        video_test::core();
        TestHls reader(task.scheduler->GetCallback(), *task.context, UrlOf(url));
        media = reader.ReadText(text);
    }
    std::vector<std::string> urls() const {
        std::vector<std::string> out;
        for (const auto& m : media) out.push_back(ctx::GetUrl(m->props).value_or("<none>"));
        return out;
    }
    video_test::LogRecorder log;
    video_test::Task task;
    std::vector<std::shared_ptr<sa::Media>> media;
};

// The three variants have a relative, a host-relative and an absolute URI. The EXT-X-MEDIA line
// carries a URI too, but it is not the stream tag and gives no description.
const std::string kMaster = "#EXTM3U\n"
                            "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",URI=\"audio.m3u8\"\n"
                            "#EXT-X-STREAM-INF:BANDWIDTH=1000000,RESOLUTION=1280x720,FRAME-RATE=30\n"
                            "itag/92/index.m3u8\n"
                            "#EXT-X-STREAM-INF:BANDWIDTH=500000\n"
                            "/live/low.m3u8\n"
                            "#EXT-X-STREAM-INF:BANDWIDTH=250000\n"
                            "https://other.test/x.m3u8\n";

} // namespace

TEST(HlsReader, EveryVariantBecomesADescriptionInPlaylistOrder) {
    // The same playlist with CRLF line ends must give the same result as the one with plain line
    // feeds.
    std::string crlf;
    for (const char c : kMaster) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string& text : {kMaster, crlf}) {
        HlsRead read(text);
        EXPECT_EQ(read.urls(), (std::vector<std::string>{"https://media.test/hls/itag/92/index.m3u8",
                                                         "https://media.test/live/low.m3u8",
                                                         "https://other.test/x.m3u8"}));
        for (const auto& medium : read.media) {
            EXPECT_EQ(Prop(medium->props, "format_name"), "hls");
            EXPECT_EQ(Prop(medium->props, "hls"), "true");
            EXPECT_EQ(Prop(medium->props, "fragmented"), "true");
            EXPECT_EQ(Prop(medium->props, "site"), "Test Site");
        }
        ASSERT_EQ(read.media.size(), 3u);
        EXPECT_EQ(Prop(read.media[1]->props, "bitrate"), "-500000");
        // This variant declares neither resolution, frame rate nor codecs, so no stream is added
        // and the count keeps its starting value.
        EXPECT_EQ(Prop(read.media[1]->props, "streams_count"), "0");
    }
}

TEST(HlsReader, TheTagsAttributesDescribeTheVariant) {
    struct Case {
        const char* attributes;
        std::optional<std::string> bitrate, width, height, framerate;
    };
    // A name must stand at the start or right after a comma, so the BANDWIDTH inside
    // AVERAGE-BANDWIDTH is passed over and 1000000 is found. Names match in either case, and so
    // does the "x" of a resolution. A value must end at a comma or at the end of the text, so "1x"
    // gives no bit rate.
    const Case cases[] = {
        {"AVERAGE-BANDWIDTH=900000,BANDWIDTH=1000000", "-1000000", {}, {}, {}},
        {"BANDWIDTH=1000000,RESOLUTION=1280x720,FRAME-RATE=30", "-1000000", "-1280", "-720", "30"},
        {"RESOLUTION=1280X720", {}, "-1280", "-720", {}},
        {"bandwidth=64000,resolution=320x240,frame-rate=25", "-64000", "-320", "-240", "25"},
        {"FRAME-RATE=29.970,BANDWIDTH=1x", {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        HlsRead read(std::string("#EXT-X-STREAM-INF:") + c.attributes + "\nv.m3u8\n");
        ASSERT_EQ(read.media.size(), 1u) << c.attributes;
        const sa::Media& medium = *read.media[0];
        EXPECT_EQ(Prop(medium.props, "bitrate"), c.bitrate) << c.attributes;
        const ctx::MutableImpl* video = sa::FirstStreamOfType(medium, 0);
        // A video stream exists exactly when the tag gave a resolution or a frame rate. Without
        // one there is nothing more to compare.
        EXPECT_EQ(video != nullptr, c.width || c.framerate) << c.attributes;
        if (!video) continue;
        EXPECT_EQ(Prop(*video, "width"), c.width) << c.attributes;
        EXPECT_EQ(Prop(*video, "height"), c.height) << c.attributes;
        EXPECT_EQ(ctx::GetDouble(*video, "framerate"),
                  c.framerate ? std::optional<double>(std::stod(*c.framerate)) : std::nullopt)
            << c.attributes;
    }
}

// The quoted list is taken up to its closing quote, so the comma inside does not end the
// attribute. CODECS stands last in one tag and first in the other, to show that its position does
// not matter.
TEST(HlsReader, EachCodecOfTheListIsReadAsWritten) {
    HlsRead read("#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"avc1.4d401f, mp4a.40.2\"\nv.m3u8\n"
                 "#EXT-X-STREAM-INF:CODECS=\"avc1.4d401f,mp4a.40.2\",BANDWIDTH=1\nw.m3u8\n");
    ASSERT_EQ(read.media.size(), 2u);
    // Builds the expected streams by calling ParseCodecs once per code, after setting the count to
    // 0 as the reader does.
    const auto described = [](std::initializer_list<const char*> codes) {
        sa::Media medium;
        ctx::SetStreamsCount(medium.props, 0);
        for (const char* code : codes) sa::ParseCodecs(medium, code);
        return medium;
    };
    // The sizes are compared first, which keeps the index valid for both lists. After that only
    // the media type and the two codec properties count.
    const auto same_streams = [](const sa::Media& a, const sa::Media& b) {
        if (a.streams.size() != b.streams.size()) return false;
        for (std::size_t i = 0; i < a.streams.size(); ++i)
            for (const char* key : {"media_type", "codec_name", "codec_profile"})
                if (Prop(a.streams[i], key) != Prop(b.streams[i], key)) return false;
        return true;
    };
    // The blank after the comma stays with the second code.
    EXPECT_TRUE(same_streams(*read.media[0], described({"avc1.4d401f", " mp4a.40.2"})));
    EXPECT_TRUE(same_streams(*read.media[1], described({"avc1.4d401f", "mp4a.40.2"})));
    // Two descriptions without streams would also compare equal, so this checks that the audio
    // code did produce a stream.
    EXPECT_NE(sa::FirstStreamOfType(*read.media[1], 1), nullptr);
}

// Lines are taken in pairs. Tag 1 gets the empty line, tag 2 gets the line of tag 3, tag 4 gets
// its address, and tag 5 is the last line and gets nothing. That leaves three descriptions, with
// 1, 2 and 4 as their rates.
TEST(HlsReader, TheLineAfterATagIsItsUriWhateverItHolds) {
    HlsRead read("#EXT-X-STREAM-INF:BANDWIDTH=1\n"
                 "\n"
                 "#EXT-X-STREAM-INF:BANDWIDTH=2\n"
                 "#EXT-X-STREAM-INF:BANDWIDTH=3\n"
                 "#EXT-X-STREAM-INF:BANDWIDTH=4\n"
                 "https://media.test/4.m3u8\n"
                 "#EXT-X-STREAM-INF:BANDWIDTH=5");
    ASSERT_EQ(read.media.size(), 3u);
    EXPECT_EQ(read.urls()[0], "");
    EXPECT_EQ(Prop(read.media[1]->props, "bitrate"), "-2");
    // The line of tag 3 begins with "#", so it resolves as a fragment of the playlist's own URL.
    EXPECT_EQ(read.urls()[1], "https://media.test/hls/master.m3u8#EXT-X-STREAM-INF:BANDWIDTH=3");
    EXPECT_EQ(Prop(read.media[2]->props, "bitrate"), "-4");
    EXPECT_TRUE(HlsRead("#EXTM3U\nnot a playlist\n").media.empty());
}

TEST(HlsReader, OnlyWebAddressesBecomeStreamsAndNothingLocalIsOpened) {
    video_test::TestDir dir;
    const std::string file = dir / "secret.ts";
    std::ofstream(file) << "bytes";
    const auto mtime = std::filesystem::last_write_time(file);
    // Three local addresses come before a relative one. The relative URI takes the https scheme of
    // the playlist and passes, which also shows that the reading goes on after a skip.
    HlsRead read("#EXT-X-STREAM-INF:BANDWIDTH=1\nfile://" + file + "\n#EXT-X-STREAM-INF:BANDWIDTH=2\nfile-w://" +
                 file + "\n#EXT-X-STREAM-INF:BANDWIDTH=3\ntmp://../x\n#EXT-X-STREAM-INF:BANDWIDTH=4\nok.m3u8\n");
    EXPECT_EQ(read.urls(), std::vector<std::string>{"https://media.test/hls/ok.m3u8"});
    int skipped = 0;
    for (const auto& line : read.log.lines())
        if (line.find("skipped HLS variant, not a remote address: ") != std::string::npos) ++skipped;
    // One debug line for each variant turned down, so none of them disappears unreported.
    EXPECT_EQ(skipped, 3);
    EXPECT_EQ(video_test::read_file(file), "bytes");
    EXPECT_EQ(std::filesystem::last_write_time(file), mtime);
}
