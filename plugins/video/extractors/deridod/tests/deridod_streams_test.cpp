// The watch page's stream formats (legacy items, frame sizes, streaming
// data), the refinement of the stream map (live drop, probing on the task's
// capped pool, frame-rate correction) and the explanation of a video
// without streams.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "plugins/video/core/json/json.h"
#include "plugins/video/extractors/deridod/availability.h"
#include "plugins/video/extractors/deridod/media_step.h"
#include "plugins/video/extractors/deridod/refine.h"
#include "plugins/video/extractors/deridod/stream_formats_page.h"
#include "plugins/video/extractors/deridod/watch_page.h"
#include "plugins/video/extractors/formats/stream_props.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/tests/support/task_recorder.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/extractors/framework/media_utils.h"

namespace {

namespace page = task::extractor::deridod_page;
namespace json = util::json;
using Severity = util::log::Severity;

// The optional keeps a missing property apart from an empty one. A comparison such as Prop(bag,
// "duration") == "-212" therefore also fails when the property was not set at all, with no
// separate check for presence.
std::optional<std::string> Prop(const ctx::Context& bag, const std::string& key) {
    return ctx::GetProperty(bag, key);
}

// Gives null when the media holds no stream of type 0, so tests assert the pointer before they
// dereference it. The result is a plain pointer into the media and owns nothing.
const ctx::MutableImpl* Video(const sa::Media& media) {
    return sa::FirstStreamOfType(media, 0);
}
const ctx::MutableImpl* Audio(const sa::Media& media) {
    return sa::FirstStreamOfType(media, 1);
}

// Keeps the order in which the records were logged. PageDataWays compares the whole list, so an
// extra or a reordered line fails there as well as a missing one.
std::vector<std::string> Messages(video_test::LogRecorder& log, Severity severity) {
    std::vector<std::string> texts;
    for (const auto& r : log.records())
        if (r.severity == severity) texts.push_back(r.message);
    return texts;
}

// rfind with position 0 can match at the very start of the text alone, which makes it a prefix
// test that does not search the rest of the message.
bool AnyStartsWith(const std::vector<std::string>& texts, const std::string& prefix) {
    for (const auto& t : texts)
        if (t.rfind(prefix, 0) == 0) return true;
    return false;
}

// Returns a general value, not an object. Callers that need the members as a map call get_obj() on
// the result of json::read themselves.
json::Value Parse(const std::string& text) {
    return json::read(text);
}

// --- frame sizes and legacy items -------------------------------------------

TEST(StreamFormats, FormatListKeepsTheFirstSizeOfAnItag) {
    // Covers several strings under one name. "22/1280x720/9/0/115" yields 1280x720 and its further
    // fields are ignored; "18/0x0" and "junk" leave no trace. In the second string "18/1x1" loses
    // to the 640x360 already stored, while the new itag 36 is added.
    page::FrameSizes sizes;
    page::ParseFormatList({{"fmt_list", {"22/1280x720/9/0/115,18/640x360,18/0x0,junk", "18/1x1,36/320x240"}}},
                          sizes);
    EXPECT_EQ(sizes, (page::FrameSizes{{22, {1280, 720}}, {18, {640, 360}}, {36, {320, 240}}}));

    // "fmt_map" is read like "fmt_list", and a capital X separates width and height as well as a
    // small one does. A parameter with another name adds nothing, even when its value has the
    // right form.
    page::FrameSizes fromMap;
    page::ParseFormatList({{"fmt_map", {"43/640X360"}}}, fromMap);
    EXPECT_EQ(fromMap, (page::FrameSizes{{43, {640, 360}}}));
    page::FrameSizes none;
    page::ParseFormatList({{"other", {"1/2x3"}}}, none);
    EXPECT_TRUE(none.empty());
}

TEST(StreamFormats, LegacyItems) {
    video_test::core();
    const page::FrameSizes sizes{{18, {640, 360}}};
    // The null debugLine of a kept item means that the log is not checked for it, not that nothing
    // was logged. For a dropped item the line names the reason, so the item must fail at the
    // expected check and not at some other one.
    struct Case {
        const char* item;
        bool kept;
        const char* debugLine; // prefix of the expected debug line, or null
    } cases[] = {
        {"url=https%3A%2F%2Fs.test%2Fv%3Fid%3D1&itag=18", true, nullptr},
        {"url=https%3A%2F%2Fs.test%2Fv%3Fid%3D1&itag=18&stream_type=2", true, nullptr},
        {"itag=18", false, "skipped fmtmap item: no url"},
        {"url=https%3A%2F%2Fs.test%2Fv&itag=18a", false, "skipped fmtmap item: no itag: https://s.test/v"},
        {"url=https%3A%2F%2Fs.test%2Fv&itag=", false, "skipped fmtmap item: no itag: https://s.test/v"},
        {"url=https%3A%2F%2Fs.test%2Fv&itag=18&stream_type=3", false, "skipped otf stream: "},
        {"url=file%3A%2F%2F%2Ftmp%2Fx&itag=18", false, "skipped fmtmap item: not a web URL: file:///tmp/x"},
        {"url=tmp%3A%2F%2F..%2Fx&itag=18", false, "skipped fmtmap item: not a web URL: tmp://../x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        // The recorder and the map are new for each item; otherwise a line or a stream from an
        // earlier item could satisfy the checks of this one.
        video_test::LogRecorder log;
        page::StreamMap streams;
        page::ParseStreamMapItem(util::QueryParams::Parse(c.item), sizes, streams);
        EXPECT_EQ(streams.count(18), c.kept ? 1u : 0u);
        if (c.debugLine) {
            EXPECT_TRUE(AnyStartsWith(Messages(log, Severity::debug), c.debugLine));
        }
    }
}

TEST(StreamFormats, LegacyItemValuesAreDeclaredNegated) {
    video_test::core();
    page::StreamMap streams;
    // The item is one query string, so each value is percent-encoded. The codec list contains a
    // comma and quotes, and these must come back intact in yt_fmt_type.
    page::ParseStreamMapItem(
        util::QueryParams::Parse("url=https%3A%2F%2Fs.test%2Fv&itag=18&bitrate=500000&fps=25&"
                                 "type=video%2Fmp4%3B+codecs%3D%22avc1.42001E%2C+mp4a.40.2%22"),
        page::FrameSizes{{18, {640, 360}}}, streams);
    // The assertion has to come before streams[18]: on a missing key operator[] inserts an empty
    // pointer, and the dereference that follows would crash the test run instead of failing one
    // test.
    ASSERT_EQ(streams.count(18), 1u);
    const auto& media = *streams[18];
    EXPECT_EQ(Prop(media.props, "site"), "Deridod");
    EXPECT_EQ(Prop(media.props, "url"), "https://s.test/v");
    EXPECT_EQ(Prop(media.props, "yt_itag"), "18");
    // The minus sign marks a number that was declared by the page: bitrate=500000 is stored as
    // "-500000". Measured values carry no sign, and CorrectFrameRates depends on this difference
    // to tell the two apart.
    EXPECT_EQ(Prop(media.props, "bitrate"), "-500000");
    EXPECT_EQ(Prop(media.props, "yt_fmt_type"), "video/mp4; codecs=\"avc1.42001E, mp4a.40.2\"");
    ASSERT_TRUE(Video(media));
    EXPECT_EQ(Prop(*Video(media), "width"), "-640");
    EXPECT_EQ(Prop(*Video(media), "height"), "-360");
    EXPECT_EQ(Prop(*Video(media), "framerate"), "-25");

    // "size" replaces the frame-size list's values.
    page::StreamMap sized;
    // The list gives 640x360 for itag 18 and the item itself says 320X240, so the stored values
    // must be -320 and -240. The item's own size is also negated, since it is a declared value
    // too.
    page::ParseStreamMapItem(util::QueryParams::Parse("url=https%3A%2F%2Fs.test%2Fv&itag=18&size=320X240"),
                             page::FrameSizes{{18, {640, 360}}}, sized);
    ASSERT_TRUE(Video(*sized[18]));
    EXPECT_EQ(Prop(*Video(*sized[18]), "width"), "-320");
    EXPECT_EQ(Prop(*Video(*sized[18]), "height"), "-240");
}

TEST(StreamFormats, TypeAndCodecs) {
    video_test::core();
    // An empty optional in the table means that the property must be absent. One codec marks a
    // separate stream and sets dash to "true"; two codecs set a video and an audio codec and leave
    // dash unset. No codecs, or three of them, set nothing. Capital letters in the type make no
    // difference.
    struct Case {
        const char* type;
        std::optional<std::string> dash;
        std::optional<std::string> videoCodec, audioCodec;
    } cases[] = {
        {R"(video/mp4; codecs="avc1.42001E, mp4a.40.2")", std::nullopt, "h264", "aac"},
        {R"(video/webm; codecs="vp9")", "true", "vp9", std::nullopt},
        {R"(audio/mp4; codecs="mp4a.40.2")", "true", std::nullopt, "aac"},
        {R"(VIDEO/MP4; CODECS="avc1.4d401f")", "true", "h264", std::nullopt},
        {"video/mp4", std::nullopt, std::nullopt, std::nullopt},
        {R"(video/mp4; codecs="a, b, c")", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        sa::Media media;
        page::ParseTypeAndCodecs(c.type, media);
        EXPECT_EQ(Prop(media.props, "dash"), c.dash);
        auto* video = Video(media);
        auto* audio = Audio(media);
        // A media without the stream and a stream without a codec_name both read as nullopt here,
        // so the table does not tell these two outcomes apart.
        EXPECT_EQ(video ? Prop(*video, "codec_name") : std::nullopt, c.videoCodec);
        EXPECT_EQ(audio ? Prop(*audio, "codec_name") : std::nullopt, c.audioCodec);
    }
    // A type without a codecs part must leave the media untouched: no mime_type property, and no
    // empty video stream added just because the text begins with "video".
    sa::Media plain;
    page::ParseTypeAndCodecs("video/mp4", plain);
    EXPECT_FALSE(Prop(plain.props, "mime_type"));
    EXPECT_TRUE(plain.streams.empty());
}

// --- streaming data -----------------------------------------------------------

page::StreamMap Streaming(const std::string& formats, const std::string& adaptive = "[]") {
    // Builds the document by joining text, so both arguments must be complete JSON arrays. The
    // first lands under "formats", the second under "adaptiveFormats"; which of the two holds an
    // element decides its dash value.
    page::StreamMap streams;
    page::ParseStreamingData(
        Parse(R"({"streamingData": {"formats": )" + formats + R"(, "adaptiveFormats": )" + adaptive + "}}"),
        streams);
    return streams;
}

TEST(StreamFormats, StreamingDataUrlsAndItags) {
    video_test::core();
    // "url" beats "signatureCipher"; a JSON number itag reads as text.
    auto both = Streaming(
        R"([{"itag": 18, "url": "https://s.test/direct", "signatureCipher": "s=AB&url=https%3A%2F%2Fs.test%2Fciphered"}])");
    ASSERT_EQ(both.count(18), 1u);
    EXPECT_EQ(Prop(both[18]->props, "url"), "https://s.test/direct");
    // An element of "formats" gets an explicit "false" here, whereas a legacy item with two codecs
    // has no dash property at all. Code that reads the property has to accept both forms.
    EXPECT_EQ(Prop(both[18]->props, "dash"), "false");

    // The itag is a string this time and must still become the number 137. The address is the
    // decoded "url" part of the cipher's own query string, not the cipher text as a whole.
    auto ciphered = Streaming("[]", R"([{"itag": "137", "signatureCipher": "s=AB&url=https%3A%2F%2Fs.test%2Fc"}])");
    ASSERT_EQ(ciphered.count(137), 1u);
    EXPECT_EQ(Prop(ciphered[137]->props, "url"), "https://s.test/c");
    EXPECT_EQ(Prop(ciphered[137]->props, "dash"), "true");

    // The itag from the URL, else the element is dropped; so are OTF
    // elements, ciphers without a URL and every address that is not http(s).
    auto fromUrl = Streaming(R"([{"url": "https://s.test/v?itag=22&x=1"},
                                  {"url": "https://s.test/noitag"},
                                  {"itag": 43, "type": "FORMAT_STREAM_TYPE_OTF", "url": "https://s.test/otf"},
                                  {"itag": 44, "cipher": "s=1"},
                                  {"itag": 45},
                                  {"itag": 46, "url": "file:///etc/hostname"},
                                  {"itag": 59, "url": "file-w:///etc/hostname"},
                                  {"itag": 78, "url": "tmp://../x"}])");
    // Of the eight elements just the first survives, with the 22 taken from its query string.
    // Checking the total size as well as the one key shows that no dropped element was stored
    // under a different itag.
    EXPECT_EQ(fromUrl.size(), 1u);
    EXPECT_EQ(fromUrl.count(22), 1u);
}

TEST(StreamFormats, StreamingDataFields) {
    video_test::core();
    // Three elements, each with its own purpose: the first derives its height from the label, the
    // second has a label that gives no height, and the third has an explicit size that competes
    // with its label. Numbers appear both as JSON numbers and as strings, and both forms must be
    // read.
    auto streams = Streaming(R"([{"itag": 9990, "url": "https://s.test/a", "qualityLabel": "720P",
                                  "approxDurationMs": "212000", "fps": 29.97, "averageBitrate": 800000,
                                  "mimeType": "video/mp4; codecs=\"avc1.42001E, mp4a.40.2\"",
                                  "audioChannels": 2, "audioSampleRate": "44100", "contentLength": "12345"},
                                 {"itag": 9991, "url": "https://s.test/b", "qualityLabel": "720p60"},
                                 {"itag": 9992, "url": "https://s.test/c", "width": 1280, "height": "720",
                                  "fps": "30", "qualityLabel": "480p"}])");
    ASSERT_EQ(streams.size(), 3u);
    const auto& a = *streams[9990];
    // The duration is converted from milliseconds to seconds: 212000 becomes 212, and is then
    // negated as a declared value.
    EXPECT_EQ(Prop(a.props, "duration"), "-212");
    EXPECT_EQ(Prop(a.props, "bitrate"), "-800000");
    EXPECT_EQ(Prop(a.props, "size"), "-12345");
    ASSERT_TRUE(Video(a));
    // No height is given for this element, so it comes from the label "720P"; the capital P is
    // accepted.
    EXPECT_EQ(Prop(*Video(a), "height"), "-720");
    // The fractional rate 29.97 sets no framerate, while the whole number "30" of the third
    // element does and is stored as "-30".
    EXPECT_FALSE(Prop(*Video(a), "framerate"));
    ASSERT_TRUE(Audio(a));
    EXPECT_EQ(Prop(*Audio(a), "channels"), "-2");
    EXPECT_EQ(Prop(*Audio(a), "sample_rate"), "-44100");

    const auto& b = *streams[9991];
    // "720p60" does not yield a height. The check accepts either outcome, no video stream at all
    // or a video stream without the property, because neither one claims a size.
    EXPECT_TRUE(!Video(b) || !Prop(*Video(b), "height"));

    const auto& c = *streams[9992];
    ASSERT_TRUE(Video(c));
    EXPECT_EQ(Prop(*Video(c), "width"), "-1280");
    EXPECT_EQ(Prop(*Video(c), "height"), "-720"); // the label does not replace a known height
    EXPECT_EQ(Prop(*Video(c), "framerate"), "-30");
}

TEST(StreamFormats, NumberOutOfRangeKeepsEarlierValues) {
    video_test::core();
    video_test::LogRecorder log;
    // 12345678901234567890 is above 9223372036854775807, the largest signed 64-bit value, so
    // reading contentLength fails. Duration is read before it and stays; width is read after it
    // and is not reached. The fields are thus applied one by one, and a failure does not undo
    // those already set.
    auto streams = Streaming(R"([{"itag": 9990, "url": "https://s.test/a", "approxDurationMs": "212000",
                                  "contentLength": "12345678901234567890", "width": 640}])");
    // The element stays in the map in spite of the failure, with the fields it had so far. The
    // warning is the sign that the rest of it was not read.
    ASSERT_EQ(streams.count(9990), 1u);
    EXPECT_EQ(Prop(streams[9990]->props, "duration"), "-212");
    EXPECT_FALSE(Prop(streams[9990]->props, "size"));
    EXPECT_TRUE(!Video(*streams[9990]) || !Prop(*Video(*streams[9990]), "width"));
    EXPECT_TRUE(AnyStartsWith(Messages(log, Severity::warning), "error parsing streaming data format: "));
}

TEST(StreamFormats, NonWebUrlsAreNeverOpened) {
    video_test::core();
    // A local file named by every non-web form keeps its bytes and time.
    video_test::TestDir dir;
    const std::string path = dir / "keep.bin";
    { std::ofstream(path) << "bytes"; }
    // The braces around the ofstream close the file, so its bytes are written before this time is
    // taken. Without that scope the flush could change the time later and fail the comparison at
    // the end.
    const auto before = std::filesystem::last_write_time(path);
    int probes = 0;
    for (const std::string& url : {"file://" + path, "file-w://" + path, std::string("tmp://../x")}) {
        SCOPED_TRACE(url);
        auto streams = Streaming(R"([{"itag": 18, "url": ")" + url + R"("}])");
        EXPECT_TRUE(streams.empty());
        // Probing still runs on the map that parsing left empty, which covers the whole path from
        // the page to the probe. The poster runs its job at once on the calling thread, so the
        // plain counter needs no lock.
        page::ProbeStreams(
            streams, [&](const std::shared_ptr<sa::Media>&) { ++probes; return std::shared_ptr<sa::Media>(); },
            [](std::function<void()> job) { job(); }, [](Severity, const std::string&) {});
    }
    EXPECT_EQ(probes, 0);
    std::ifstream in(path);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "bytes");
    EXPECT_EQ(std::filesystem::last_write_time(path), before);
}

// --- refinement ----------------------------------------------------------------

std::shared_ptr<sa::Media> StreamWith(int32_t itag, bool video, bool audio) {
    // The itag is put both into the address and, through SetItag, on the media, so that GetItag
    // agrees with the map key the tests use. The two flags choose between a muxed stream (both)
    // and a separate one (video or audio alone).
    auto media = page::NewStreamMedia("https://s.test/" + std::to_string(itag));
    page::SetItag(*media, itag);
    if (video) ctx::GetOrAddVideoStream(*media);
    if (audio) ctx::GetOrAddAudioStream(*media);
    return media;
}

// Collects log lines that may come from several pool workers at once, hence the mutex. The
// function from sink() holds a pointer to this object, so a Lines must outlive the call it is
// passed to.
struct Lines {
    page::LogLine sink() {
        return [this](Severity s, const std::string& t) {
            std::lock_guard lock(m);
            lines.emplace_back(s, t);
        };
    }
    std::mutex m;
    std::vector<std::pair<Severity, std::string>> lines;
};

TEST(StreamRefinement, LiveDropsSeparateAdaptiveStreams) {
    video_test::core();
    for (const char* live : {"true", "false"}) {
        SCOPED_TRACE(live);
        // 137 has video alone, 140 has audio alone, and 18 has both. With live set to "true" the
        // first two go, with one debug line each, and 18 stays; with "false" the map and the log
        // are left as they were.
        page::StreamMap streams{{137, StreamWith(137, true, false)},
                                {140, StreamWith(140, false, true)},
                                {18, StreamWith(18, true, true)}};
        ctx::MutableImpl context;
        context.Set("live", live);
        Lines log;
        page::DropLiveDash(streams, context, log.sink());
        if (std::string(live) == "true") {
            EXPECT_EQ(streams.size(), 1u);
            EXPECT_EQ(streams.count(18), 1u);
            ASSERT_EQ(log.lines.size(), 2u);
            EXPECT_EQ(log.lines[0].first, Severity::debug);
            EXPECT_EQ(log.lines[0].second.rfind("ignored DASH live: ", 0), 0u);
        } else {
            EXPECT_EQ(streams.size(), 3u);
            EXPECT_TRUE(log.lines.empty());
        }
    }
}

// Runs body as a job of a real task whose pool holds cap workers.
void OnTaskPool(int cap, const std::function<void(task::Scheduler&)>& body) {
    // The body holds references to the test's locals, and waiting for the end of the task keeps
    // them valid while it runs. The body occupies one of the pool's workers. ASSERT_TRUE returns
    // from this helper alone, so the calling test goes on with its own checks.
    video_test::Task t({{"scheduler_pool_size", std::to_string(cap)}});
    t.scheduler->Post([&] { body(*t.scheduler); });
    ASSERT_TRUE(t.events->WaitEnded());
}

TEST(StreamRefinement, ProbeOutcomesReplaceKeepOrRemove) {
    video_test::core();
    page::StreamMap streams{{18, StreamWith(18, true, true)},
                            {22, StreamWith(22, true, true)},
                            {43, StreamWith(43, true, true)}};
    // A second pointer to the media lets the test show that a null result keeps the very same
    // object, not an equal copy of it.
    auto original22 = streams[22];
    auto probed18 = std::make_shared<sa::Media>();
    probed18->props.Set("url", "probed");
    Lines log;
    OnTaskPool(3, [&](task::Scheduler& scheduler) {
        page::ProbeStreams(
            streams,
            [&](const std::shared_ptr<sa::Media>& media) -> std::shared_ptr<sa::Media> {
                // One stream for each outcome. The probe returns another media for 18, which takes
                // its place; null for 22, which keeps the stream; and throws for 43, which removes
                // it. The exception must not reach the caller or disturb the other two probes.
                auto itag = page::GetItag(*media);
                if (itag == 18) return probed18;
                if (itag == 43) throw std::runtime_error("x");
                return nullptr;
            },
            page::TaskPool(scheduler), log.sink());
    });
    EXPECT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[18], probed18);
    EXPECT_EQ(streams[22], original22);
    EXPECT_EQ(streams.count(43), 0u);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, Severity::warning);
    EXPECT_EQ(log.lines[0].second.rfind("omitting stream "), 0u);
    // The warning ends with the exception's own text. With what() being "x", its last three
    // characters are ": x".
    EXPECT_EQ(log.lines[0].second.substr(log.lines[0].second.size() - 3), ": x");
}

TEST(StreamRefinement, ProbesNeverExceedThePoolCap) {
    video_test::core();
    constexpr int kCap = 3;
    page::StreamMap streams;
    // Forty probes against three workers keep the pool busy long enough for an excess to show.
    // Each key equals the itag of its media, which the final loop relies on.
    for (int32_t itag = 1000; itag < 1040; ++itag) streams.emplace(itag, StreamWith(itag, true, false));
    std::mutex m;
    int running = 0, most = 0, done = 0;
    OnTaskPool(kCap, [&](task::Scheduler& scheduler) {
        page::ProbeStreams(
            streams,
            [&](const std::shared_ptr<sa::Media>& media) {
                {
                    std::lock_guard lock(m);
                    // The counter goes up and the maximum is taken under one lock, so that no
                    // moment with more probes running can slip through between the two steps.
                    most = std::max(most, ++running);
                }
                // The sleep lies outside the lock so that probes can overlap. If the mutex were
                // held here, they would run one after another and the maximum would stay at 1
                // whatever the pool did.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                std::lock_guard lock(m);
                --running;
                ++done;
                // Returns a marked copy instead of changing the input. The mark "probed" then
                // proves that the map holds the probe's result and not the stream that went in.
                auto out = std::make_shared<sa::Media>(*media);
                out->props.Set("probed", "1");
                return out;
            },
            page::TaskPool(scheduler), [](Severity, const std::string&) {});
    });
    EXPECT_EQ(done, 40);
    // An upper bound and not an equality: how many probes really overlap depends on thread timing,
    // so a run with fewer than three at once is also correct.
    EXPECT_LE(most, kCap);
    ASSERT_EQ(streams.size(), 40u);
    // Probes may finish in any order, so this checks that each result was stored under the itag of
    // the stream it was made from.
    for (const auto& [itag, media] : streams) {
        EXPECT_EQ(page::GetItag(*media), itag);
        EXPECT_EQ(Prop(media->props, "probed"), "1");
    }
}

TEST(StreamRefinement, AFailedStartWaitsForTheStartedProbes) {
    video_test::core();
    page::StreamMap streams{{18, StreamWith(18, true, true)},
                            {22, StreamWith(22, true, true)},
                            {43, StreamWith(43, true, true)}};
    std::atomic<int> finished{0};
    int posted = 0;
    bool thrown = false;
    // Starts at -1 so that a run without an exception differs from one in which the exception
    // arrived before any probe had finished, which would give 0.
    int finishedWhenThrown = -1;
    OnTaskPool(3, [&](task::Scheduler& scheduler) {
        try {
            page::ProbeStreams(
                streams,
                [&](const std::shared_ptr<sa::Media>&) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    ++finished;
                    return std::shared_ptr<sa::Media>();
                },
                [&](std::function<void()> job) {
                    // The first two jobs go to the pool and the third start fails. Each started
                    // probe sleeps for 50 ms, so a ProbeStreams that threw at once would show a
                    // count below 2 in the handler.
                    if (++posted == 3) throw std::runtime_error("cannot start");
                    scheduler.Post(std::move(job));
                },
                [](Severity, const std::string&) {});
        } catch (const std::runtime_error& e) {
            thrown = std::string(e.what()) == "cannot start";
            // Read inside the handler, at the moment the exception arrives. A later reading would
            // also count probes that finished after ProbeStreams had already returned, and would
            // hide a missing wait.
            finishedWhenThrown = finished;
        }
    });
    EXPECT_TRUE(thrown);
    EXPECT_EQ(finishedWhenThrown, 2);
    // The stream whose probe could not start is kept. Only a probe that itself throws removes its
    // stream; the two started ones return null and so change nothing.
    EXPECT_EQ(streams.size(), 3u);
}

// The sign in the text decides the stream's role in the correction: "29.97" stands for a measured
// rate and "-30" for a declared one.
std::shared_ptr<sa::Media> WithRate(int32_t itag, const std::string& rate) {
    auto media = StreamWith(itag, true, false);
    ctx::GetOrAddVideoStream(*media).Set("framerate", rate);
    return media;
}

TEST(StreamRefinement, DeclaredFrameRatesTakeTheMeasuredMedian) {
    video_test::core();
    // Itag 43 declares 30 and takes the median of the measured rates: 24, 25 and 29.97 give 25.
    // With two values the upper one counts, so 29.97 and 30 give 30. The result keeps its minus
    // sign, since it was not measured on this stream, and the declared 30 moves to framerate.alt
    // without a sign.
    struct Case {
        std::vector<std::string> measured; // on itags 18, 22, 136 (each declares 30)
        std::string rate;
        std::optional<std::string> alt;
    } cases[] = {
        {{"29.97", "30"}, "-30", "30"},
        {{"29.97"}, "-29.97", "30"},
        {{"24", "25", "29.97"}, "-25", "30"},
        {{"30", "30"}, "-30", "30"},
    };
    for (const auto& c : cases) {
        page::StreamMap streams;
        // The rates are assigned in this order, so itag 18 is present in each case, as the last
        // check of the loop needs. A case may hold at most three rates.
        const int32_t measuredItags[] = {18, 22, 136};
        for (std::size_t i = 0; i < c.measured.size(); ++i)
            streams.emplace(measuredItags[i], WithRate(measuredItags[i], c.measured[i]));
        streams.emplace(43, WithRate(43, "-30"));
        streams.emplace(298, WithRate(298, "-60")); // no measured stream declares 60
        // A stream without video has no rate to correct and must be passed over without a failure.
        streams.emplace(140, StreamWith(140, false, true));
        page::CorrectFrameRates(streams);
        const auto& video = *Video(*streams[43]);
        EXPECT_EQ(Prop(video, "framerate"), c.rate);
        EXPECT_EQ(Prop(video, "framerate.alt"), c.alt);
        EXPECT_EQ(Prop(*Video(*streams[298]), "framerate"), "-60");
        EXPECT_FALSE(Prop(*Video(*streams[298]), "framerate.alt"));
        // A measured rate is left as it is, even where the median differs from it: with 24, 25 and
        // 29.97, itag 18 keeps "24".
        EXPECT_EQ(Prop(*Video(*streams[18]), "framerate"), c.measured[0]);
    }
}

// --- availability --------------------------------------------------------------

// Records the properties and result lines the explanation reports.
class Reports : public task::Callback {
public:
    using Callback::Callback;
    // Both overrides lock the mutex, so reports may arrive from more than one thread. The multimap
    // keeps repeated reports of the same property instead of dropping the later ones.
    bool SetProperty(sa::Property kind, const std::string& text) override {
        std::lock_guard lock(m);
        properties.emplace(kind, text);
        return true;
    }
    void AddResultLine(int32_t kind, const std::string& text) override {
        std::lock_guard lock(m);
        lines.emplace_back(kind, text);
    }
    std::mutex m;
    std::multimap<sa::Property, std::string> properties;
    std::vector<std::pair<int32_t, std::string>> lines;
};

// Plain copies of what was reported, because the task and the Reports object end with Explain. An
// empty optional means that the property was not reported at all.
struct Explained {
    bool reported = false;
    std::vector<std::string> lines;
    std::optional<std::string> description, thumbnail;
};

Explained Explain(const std::string& html, const std::string& player = "{}") {
    // The order of these locals matters: Reports is built on the task's scheduler, and the job on
    // Reports. They are destroyed in reverse, so none of them outlives the one it was built on.
    video_test::Task t;
    Reports reports(*t.scheduler);
    util::Url address;
    address.Parse("https://www.deridod.test/watch?v=AAAAAAAAAAA");
    task::Task job(reports, address);
    Explained out;
    out.reported = page::ReportUnavailable(job, html, Parse(player));
    for (const auto& [kind, text] : reports.lines) out.lines.push_back(text);
    if (auto it = reports.properties.find(sa::Property::description); it != reports.properties.end())
        out.description = it->second;
    if (auto it = reports.properties.find(sa::Property::thumbnail_url); it != reports.properties.end())
        out.thumbnail = it->second;
    return out;
}

TEST(Availability, Explanations) {
    video_test::core();
    const std::string screen =
        R"({"playabilityStatus": {%GATE%"errorScreen": {"playerErrorMessageRenderer": {
            "reason": {"simpleText": "R"}, "subreason": {"runs": [{"text": "S"}]},
            "thumbnail": {"thumbnails": [{"url": "//i.deridod.test/t.jpg"}]}}}}})";
    // Puts a member in front of "errorScreen". The 6 is the length of the placeholder; a non-empty
    // argument must end with a comma to keep the JSON valid, and an empty one leaves the document
    // without a gate.
    auto with = [&](const std::string& gate) {
        std::string text = screen;
        text.replace(text.find("%GATE%"), 6, gate);
        return text;
    };

    auto gate = Explain(R"(<div class="x" id="watch7-player-age-gate-content"><p>Age restricted</p>)"
                        R"(<button class="b" type="button">Sign in now</button></div>)");
    EXPECT_TRUE(gate.reported);
    ASSERT_EQ(gate.lines.size(), 1u);
    // The text comes from the whole gate element, but the label of the button inside it must be
    // left out, both in the result line and in the description.
    EXPECT_EQ(gate.lines[0].find("Sign in"), std::string::npos);
    EXPECT_NE(gate.lines[0].find("Age restricted"), std::string::npos);
    ASSERT_TRUE(gate.description);
    EXPECT_EQ(gate.description->find("Sign in"), std::string::npos);

    auto heading = Explain(R"(<h1 class="m" id="unavailable-message"> This video is gone </h1>)");
    EXPECT_TRUE(heading.reported);
    // The blanks around the heading are trimmed. A heading alone gives a result line and no
    // description; the description appears once there is a submessage, joined to the heading by a
    // line break as in "Gone\nWhy".
    EXPECT_EQ(heading.lines, std::vector<std::string>{"This video is gone"});
    EXPECT_FALSE(heading.description);

    auto both = Explain(R"(<h1 id="unavailable-message">Gone</h1><div id="unavailable-submessage">Why</div>)");
    EXPECT_EQ(both.description, "Gone\nWhy");

    auto notGated = Explain("<p>page</p>", with(""));
    // Reason and subreason are joined with an empty line between them. The thumbnail address
    // starts with "//" in the document and is completed with "https:".
    EXPECT_EQ(notGated.lines, std::vector<std::string>{"R\n\nS"});
    EXPECT_EQ(notGated.description, "R\n\nS");
    EXPECT_EQ(notGated.thumbnail, "https://i.deridod.test/t.jpg");

    auto gated = Explain("<p>page</p>", with(R"("desktopLegacyAgeGateReason": 1, )"));
    // With a gate reason other than zero the general reason "R" is left out and the subreason
    // stands alone. The value 0 in the next case counts as no gate, so both texts come back.
    EXPECT_EQ(gated.lines, std::vector<std::string>{"S"});
    EXPECT_EQ(gated.description, "S");

    auto zero = Explain("<p>page</p>", with(R"("desktopLegacyAgeGateReason": 0, )"));
    EXPECT_EQ(zero.lines, std::vector<std::string>{"R\n\nS"});

    auto nothing = Explain("<p>page</p>", R"({"playabilityStatus": {"status": "OK"}})");
    // Without an error screen or a message in the page the function returns false and reports
    // nothing, so a caller can tell that no explanation was found.
    EXPECT_FALSE(nothing.reported);
    EXPECT_TRUE(nothing.lines.empty());
    EXPECT_FALSE(nothing.description);
}

TEST(Availability, AgeGate) {
    // The element in the page is enough by itself, and so is the player response. In the latter
    // the value must be an integer other than zero: -2 counts, while 0, the string "1" and the
    // fraction 1.5 do not.
    EXPECT_TRUE(page::IsAgeGated(R"(<div id="watch7-player-age-gate-content">x</div>)", Parse("{}")));
    EXPECT_TRUE(page::IsAgeGated("", Parse(R"({"playabilityStatus": {"desktopLegacyAgeGateReason": -2}})")));
    EXPECT_FALSE(page::IsAgeGated("", Parse(R"({"playabilityStatus": {"desktopLegacyAgeGateReason": 0}})")));
    EXPECT_FALSE(page::IsAgeGated("", Parse(R"({"playabilityStatus": {"desktopLegacyAgeGateReason": "1"}})")));
    EXPECT_FALSE(page::IsAgeGated("", Parse(R"({"playabilityStatus": {"desktopLegacyAgeGateReason": 1.5}})")));
}

// --- watch-page reading --------------------------------------------------------

TEST(WatchPage, RequestUrlGetsTheLanguage) {
    // The parameter is joined with "&" when the address already has a query and with "?" when it
    // has none. The loop variable called page does not hide the namespace, because a name in front
    // of "::" is looked up among namespaces and types alone.
    for (const auto& [page, request] : std::vector<std::pair<std::string, std::string>>{
             {"https://www.deridod.test/watch?v=AAAAAAAAAAA", "https://www.deridod.test/watch?v=AAAAAAAAAAA&hl=en"},
             {"https://www.deridod.test/watch", "https://www.deridod.test/watch?hl=en"}}) {
        util::Url url;
        url.Parse(page);
        EXPECT_EQ(page::WatchPageRequestUrl(url).ToString(), request);
    }
}

TEST(WatchPage, PageDataWays) {
    video_test::core();
    struct Case {
        std::string page;
        std::string marker; // the value of "m" in the document found; "" for none
        std::vector<std::string> lines;
    } cases[] = {
        {R"(<script>window["ytInitialData"] = {"m": "one"};</script><script>var ytInitialData = {"m": "two"};</script>)",
         "one", {"found polymer data - way 1"}},
        {R"(<script>var ytInitialData = {"m": "two"};</script>)", "two", {"found polymer data - way 2"}},
        {R"(<script>var ytInitialData = '{\x22m\x22: \u0022three\u0022, \x22n\x22: \x22a\\/b\x22}';</script>)",
         "", {"found polymer data - way 3"}},
        {R"(<script>var ytInitialData = '{\"m\": \"three\"}';</script>)", "three", {"found polymer data - way 3"}},
        // broken JSON after the brace moves on to the next way
        {R"(<script>window["ytInitialData"] = {"m": ;</script><script>var ytInitialData = {"m": "two"};</script>)",
         "two", {"found polymer data - way 2"}},
        {"<p>nothing</p>", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        video_test::LogRecorder log;
        auto data = page::FindPageData(c.page);
        auto m = data.find("m");
        // A missing "m" reads as the empty string, so the case with no document needs no branch of
        // its own.
        EXPECT_EQ(m == data.end() ? "" : m->second.get_str(), c.marker);
        // The exact comparison also shows that a way which matched but held broken JSON logs
        // nothing; the line appears for the way that succeeded.
        EXPECT_EQ(Messages(log, Severity::debug), c.lines);
    }
}

TEST(WatchPage, PlayerResponseChoice) {
    const std::string page =
        R"(<script>window["ytInitialPlayerResponse"] = ({"m": "page"});</script>)"
        R"(<script>var ytInitialPlayerResponse = {"m": "second"};</script>)";
    // Checks with count first, because at() throws on a missing key; an absent marker then fails
    // as a plain text comparison.
    auto marker = [](const json::Object& o) { return o.count("m") ? o.at("m").get_str() : ""; };
    // The separate response comes first. If it is empty or not JSON, the page is searched, where
    // the window["..."] form wins over the "var" form.
    EXPECT_EQ(marker(page::FindPlayerDocument(R"({"m": "api"})", page)), "api");
    EXPECT_EQ(marker(page::FindPlayerDocument("", page)), "page");
    EXPECT_EQ(marker(page::FindPlayerDocument("not json", page)), "page");
    EXPECT_EQ(marker(page::FindPlayerDocument("", R"(var ytInitialPlayerResponse = {"m": "second"};)")), "second");
    EXPECT_TRUE(page::FindPlayerDocument("", "").empty());

    const auto api = page::FindPlayerDocument(R"({"m": "api"})", page);
    EXPECT_EQ(marker(page::ChoosePlayerResponse({{"player_response", {R"({"m": "legacy"})"}}}, api)), "legacy");
    // A legacy player_response that is present but broken gives an empty result and does not fall
    // back to the other response. The fallback applies when the parameter is missing.
    EXPECT_TRUE(page::ChoosePlayerResponse({{"player_response", {"{broken"}}}, api).empty());
    EXPECT_EQ(marker(page::ChoosePlayerResponse({}, api)), "api");

    // The address in the streaming data wins over the legacy "hlsvp" parameter, which is used when
    // the former is missing. With neither, the result tests as false.
    EXPECT_EQ(page::HlsManifestUrl(json::read(R"({"streamingData": {"hlsManifestUrl": "https://h.test/m.m3u8"}})").get_obj(),
                                   {{"hlsvp", {"https://h.test/legacy.m3u8"}}}),
              "https://h.test/m.m3u8");
    EXPECT_EQ(page::HlsManifestUrl({}, {{"hlsvp", {"https://h.test/legacy.m3u8"}}}), "https://h.test/legacy.m3u8");
    EXPECT_FALSE(page::HlsManifestUrl({}, {}));
}

TEST(WatchPage, AnObjectAtTheEndOfALargeOneLinePageIsFound) {
    // The filler leaves 200 characters for the object, so the page stays just below 8 MiB. A
    // search that recursed for each character, or started over at each position, would run out of
    // stack or time on it.
    std::string page(8 * 1024 * 1024 - 200, 'x');
    // A blank at every 97th position splits the filler into runs of 96 characters without adding a
    // line break.
    for (std::size_t i = 0; i < page.size(); i += 97) page[i] = ' ';
    page += R"(;var ytInitialPlayerResponse = {"streamingData": {"formats": []}};)";
    auto found = page::FindPlayerDocument("", page);
    EXPECT_EQ(found.count("streamingData"), 1u);
}

TEST(WatchPage, PlayerConfigKeysAreKeysNotPaths) {
    // A key with a path separator, or a number no signed integer holds, is
    // read from the value itself.
    page::LegacyParams legacy;
    page::ReadPlayerConfig(R"(ytplayer.config = {"args":{"a/b":1, "c\\d":2.5, "big":18446744073709551615, "s/t":"x"}})",
                           legacy);
    // operator[] gives an empty list for a missing key, so a key that was lost fails the
    // comparison instead of crashing the test.
    EXPECT_EQ(legacy["a/b"], std::vector<std::string>{"1"});
    EXPECT_EQ(legacy["c\\d"], std::vector<std::string>{"2.5"});
    EXPECT_EQ(legacy["s/t"], std::vector<std::string>{"x"});
    EXPECT_EQ(legacy["big"], std::vector<std::string>{"18446744073709551615"});
}

TEST(WatchPage, PlayerConfigAndLegacyStreamMaps) {
    video_test::core();
    page::LegacyParams legacy;
    page::ReadPlayerConfig(
        R"(<script>ytplayer.config = {"args": {"fmt_list": "18/640x360", "length_seconds": 212, "flag": true,
            "url_encoded_fmt_stream_map": "itag=18&url=https%3A%2F%2Fs.test%2F18,,itag=22&url=https%3A%2F%2Fs.test%2F22",
            "adaptive_fmts": "itag=137&url=https%3A%2F%2Fs.test%2F137&type=video%2Fmp4%3B+codecs%3D%22avc1.640028%22"}};</script>)",
        legacy);
    EXPECT_EQ(legacy["length_seconds"], std::vector<std::string>{"212"});
    // Numbers are turned into text, but a boolean is left out. This uses count because operator[]
    // would itself create the key.
    EXPECT_EQ(legacy.count("flag"), 0u);
    page::FrameSizes sizes;
    // The sizes must be read before the stream maps, because the items use them: itag 18 has no
    // size of its own and takes the 640 from "18/640x360".
    page::ParseFormatList(legacy, sizes);
    page::StreamMap streams;
    page::ParseLegacyStreamMaps(legacy, sizes, streams);
    // Two streams come from the first map and one from "adaptive_fmts". The doubled comma between
    // the first two leaves an empty item, which must add nothing.
    ASSERT_EQ(streams.size(), 3u);
    EXPECT_EQ(Prop(*Video(*streams[18]), "width"), "-640");
    EXPECT_EQ(Prop(streams[137]->props, "dash"), "true");
}

TEST(WatchPage, PageDefaultsAndHandOver) {
    video_test::core();
    page::StreamMap streams{{18, StreamWith(18, true, true)}, {137, StreamWith(137, true, false)}};
    streams[137]->props.Set("duration", "-100");
    ctx::MutableImpl context;
    // The context holds 212 without a sign, yet the stream receives "-212", because for the stream
    // it is a declared value. Itag 137 has its own duration and keeps it, so the page fills gaps
    // and overwrites nothing here.
    context.Set("duration", "212");
    context.Set("live", "true");
    context.Set("stereo_3d", "2");
    page::ApplyPageDefaults(streams, context);
    EXPECT_EQ(Prop(streams[18]->props, "duration"), "-212");
    EXPECT_EQ(Prop(streams[137]->props, "duration"), "-100");
    EXPECT_EQ(Prop(streams[18]->props, "live"), "true");
    // stereo_3d goes to the video stream inside the media, whereas duration and live are set on
    // the media itself.
    EXPECT_EQ(Prop(*Video(*streams[18]), "stereo_3d"), "2");

    EXPECT_EQ(page::StreamsToHandOver(streams, false).size(), 2u);
    // With the second argument set, the separate video stream 137 is left out and the muxed 18
    // remains. The result holds the same object as the map, not a copy.
    auto muxedOnly = page::StreamsToHandOver(streams, true);
    ASSERT_EQ(muxedOnly.size(), 1u);
    EXPECT_EQ(muxedOnly[0], streams[18]);
}

// --- the media step --------------------------------------------------------------

struct StepRun {
    // The DASH and HLS loaders run as pool jobs and may record at the same time, hence the mutex.
    // The order in "loaded" is therefore not fixed, and tests sort it before they compare.
    std::mutex m;
    std::vector<std::string> loaded; // "dash <url>", "hls <url>"
    page::StreamList dash, hls;
    // Runs before Load, so a hook that throws leaves no "dash" entry in the list, and one that
    // sleeps delays the entry.
    std::function<void()> duringDash;

    page::StreamList Load(const char* kind, const util::Url& url, const page::StreamList& result) {
        {
            std::lock_guard lock(m);
            loaded.push_back(std::string(kind) + " " + url.ToString());
        }
        return result;
    }
};

std::shared_ptr<sa::Media> HlsStream(int32_t itag) {
    auto media = StreamWith(itag, true, true);
    media->props.Set("hls", "true");
    return media;
}

// Runs the media step as a job of a task with the options; the streams and
// the task's "expected_clips_count" and handed-over counts after it.
struct StepResult {
    page::StreamMap streams;
    std::optional<std::string> expected;
    std::vector<std::string> order;
    std::string error;
};

StepResult RunStep(StepRun& run, const video_test::Props& options, const page::LegacyParams& legacy,
                   const std::string& player = "{}",
                   const std::function<page::Poster(page::Poster)>& wrapPool = {}) {
    StepResult out;
    video_test::Props all = options;
    // Set after the caller's options, so it overrides them. The step is itself a job of this pool;
    // three workers leave room for both manifest jobs beside it.
    all["scheduler_pool_size"] = "3";
    video_test::Task t(all);
    // The response and the sizes are declared outside the job, so they live until the wait below
    // has ended and the step can use them for as long as it runs.
    const auto playerResponse = json::read(player).get_obj();
    const page::FrameSizes sizes;
    t.scheduler->Post([&] {
        auto& scheduler = *t.scheduler;
        // The members are filled by position, so their order must match MediaStep. The probe in
        // the list returns null, which leaves the streams as they were parsed.
        page::MediaStep step{scheduler.GetCallback(),
                             *scheduler.Context(),
                             legacy,
                             sizes,
                             playerResponse,
                             [&](const util::Url& url) {
                                 if (run.duringDash) run.duringDash();
                                 return run.Load("dash", url, run.dash);
                             },
                             [&](const util::Url& url) { return run.Load("hls", url, run.hls); },
                             [](const std::shared_ptr<sa::Media>&) { return std::shared_ptr<sa::Media>(); },
                             wrapPool ? wrapPool(page::TaskPool(scheduler)) : page::TaskPool(scheduler),
                             [](Severity, const std::string&) {}};
        // The exception is caught inside the job and carried out as text, so that a test can check
        // which failure ended the step. An empty error means that the step ran through.
        try {
            page::ExtractMedia(step, out.streams);
        } catch (const std::exception& e) {
            out.error = e.what();
        }
    });
    EXPECT_TRUE(t.events->WaitEnded());
    out.expected = ctx::GetProperty(*t.context, "expected_clips_count");
    // The recorder's mutex is taken because its list is also written by the task's callbacks; the
    // list is copied while the lock is held.
    std::lock_guard lock(t.events->m);
    out.order = t.events->order;
    return out;
}

const page::LegacyParams kManifests{{"dashmpd", {"https://m.test/d.mpd"}}, {"hlsvp", {"https://m.test/h.m3u8"}}};

TEST(MediaStep, ManifestJobsByOption) {
    video_test::core();
    // no_dash drops the DASH manifest, and so does a live video, which still loads HLS. no_hls
    // drops the other one, and no_media drops both. The expected lists are in sorted order.
    struct Case {
        video_test::Props options;
        std::vector<std::string> loaded;
    } cases[] = {
        {{}, {"dash https://m.test/d.mpd", "hls https://m.test/h.m3u8"}},
        {{{"no_dash", "true"}}, {"hls https://m.test/h.m3u8"}},
        {{{"live", "true"}}, {"hls https://m.test/h.m3u8"}},
        {{{"no_hls", "true"}}, {"dash https://m.test/d.mpd"}},
        {{{"no_media", "true"}}, {}},
    };
    for (const auto& c : cases) {
        StepRun run;
        RunStep(run, c.options, kManifests);
        std::sort(run.loaded.begin(), run.loaded.end());
        EXPECT_EQ(run.loaded, c.loaded);
    }
    // Manifest addresses that are not http(s) must not reach a loader at all, so nothing is
    // recorded for either kind.
    StepRun local;
    RunStep(local, {}, {{"dashmpd", {"file:///etc/hostname"}}, {"hlsvp", {"tmp://../x"}}});
    EXPECT_TRUE(local.loaded.empty());
}

TEST(MediaStep, OneMediaPerItagAndTheClipCount) {
    video_test::core();
    StepRun run;
    // Itag 95 is offered by both manifests and ends up as the HLS stream. The four entries are
    // then 18 and 140 from the player response, 137 from DASH and 95 from HLS.
    run.dash = {StreamWith(95, true, false), StreamWith(137, true, false)};
    // A variant whose address names no itag has no place in the map.
    auto withoutItag = page::NewStreamMedia("https://m.test/plain/index.m3u8");
    withoutItag->props.Set("hls", "true");
    run.hls = {HlsStream(95), withoutItag};
    auto result = RunStep(run, {}, kManifests,
                          R"({"streamingData": {"formats": [{"itag": 18, "url": "https://s.test/18"}],
                              "adaptiveFormats": [{"itag": 140, "url": "https://s.test/140"}]}})");
    EXPECT_TRUE(result.error.empty()) << result.error;
    ASSERT_EQ(result.streams.size(), 4u);
    EXPECT_EQ(Prop(result.streams[95]->props, "hls"), "true");
    EXPECT_EQ(result.expected, "4");
    // All streams are handed over in a single call that carries four of them, and the announced
    // clip count is the same number.
    EXPECT_EQ(std::count(result.order.begin(), result.order.end(), "media 4"), 1);
}

TEST(MediaStep, NoDashHandsOverMuxedStreamsOnly) {
    video_test::core();
    StepRun run;
    auto result = RunStep(run, {{"no_dash", "true"}}, {},
                          R"({"streamingData": {"formats": [{"itag": 18, "url": "https://s.test/18"}],
                              "adaptiveFormats": [{"itag": 137, "url": "https://s.test/137"}]}})");
    // The separate stream 137 stays in the map although no_dash is set; it is held back at the
    // hand-over, which therefore counts one stream.
    EXPECT_EQ(result.streams.size(), 2u);
    EXPECT_EQ(std::count(result.order.begin(), result.order.end(), "media 1"), 1);
}

TEST(MediaStep, AFailedManifestJobEndsTheStepAfterTheOtherJob) {
    video_test::core();
    StepRun run;
    run.hls = {HlsStream(95)};
    // Throws before the DASH loader records anything, so the HLS entry alone must be in the list.
    // That entry shows that the other job still ran, although the step ends with this error.
    run.duringDash = [] { throw std::runtime_error("manifest job failed"); };
    auto result = RunStep(run, {}, kManifests,
                          R"({"streamingData": {"formats": [{"itag": 18, "url": "https://s.test/18"}]}})");
    EXPECT_EQ(result.error, "manifest job failed");
    std::sort(run.loaded.begin(), run.loaded.end());
    EXPECT_EQ(run.loaded, std::vector<std::string>{"hls https://m.test/h.m3u8"});
    // Nothing after the manifests ran: no streams, no count, nothing handed over.
    EXPECT_TRUE(result.streams.empty());
    EXPECT_FALSE(result.expected);
    EXPECT_EQ(std::count_if(result.order.begin(), result.order.end(),
                            [](const std::string& e) { return e.rfind("media", 0) == 0; }),
              0);
}

TEST(MediaStep, AFailedHlsStartWaitsForTheDashJob) {
    video_test::core();
    StepRun run;
    std::atomic<bool> dashEnded{false};
    // The delay keeps the DASH job running while the start of the HLS job fails. The flag is
    // atomic because it is set on a pool worker and read by the test thread.
    run.duringDash = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        dashEnded = true;
    };
    int posts = 0;
    auto result = RunStep(run, {}, kManifests, "{}", [&](page::Poster pool) -> page::Poster {
        // The pool is captured by value because the returned function outlives the parameter. The
        // counter is a reference to the test's local, which lives until RunStep has returned.
        return [&posts, pool](std::function<void()> job) {
            // The DASH job is the first post and goes through; the second post, for HLS, fails.
            // The step must pass this error on after the running DASH job has ended, since that
            // job still uses objects of the test.
            if (++posts == 2) throw std::runtime_error("cannot start HLS");
            pool(std::move(job));
        };
    });
    EXPECT_EQ(result.error, "cannot start HLS");
    EXPECT_TRUE(dashEnded.load());
    EXPECT_TRUE(result.streams.empty());
}

} // namespace
