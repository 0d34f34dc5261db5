// The jobs of an analysis task: description conversions, page tasks against
// a python3 server, the medium job over files that ffmpeg makes, bitrate
// reconciliation, and the local-files and generic URL jobs. Every server
// runs on loopback; the program runs itself in a private network namespace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <barrier>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "foundation/kv/tests/support/http_peers.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/text/html.h"
#include "plugins/video/feeds/messages/dash_manifest.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/inet/providers/provider_factory.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/conversions.h"
#include "plugins/video/tasks/direct_jobs.h"
#include "plugins/video/tasks/list/task_list.h"
#include "plugins/video/tasks/media_merge.h"
#include "plugins/video/tasks/medium_job.h"
#include "plugins/video/tasks/page.h"
#include "plugins/video/tasks/scheduler.h"
#include "plugins/video/core/site_constants.h"
#include "plugins/video/tasks/site_analysis.h"
#include "plugins/video/tasks/tests/support/task_recorder.h"
#include "plugins/video/testing/content_jobs_fake.h"
#include "plugins/video/testing/inet_test_support.h"
#include "plugins/video/tests/support/reader_counting_fifo.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/service/exceptions.h"

namespace {

using namespace std::chrono_literals;
using video_test::Props;

std::string run(const std::string& command) {
    return video_test::command_output(command);
}

using video_test::make;

// What a task reports, with the media it found. PostRun runs the
// redirect's analysis on the same task, as the service does, unless told to
// only record it.
class Events : public video_test::RecordingEvents {
public:
    // Runs on the thread that reports the media. The base class records first, before m is taken
    // here, so it is free to lock m itself.
    void MediaFound(int64_t task, const sa::MediaList& list) override {
        RecordingEvents::MediaFound(task, list);
        std::lock_guard lock(m);
        media.insert(media.end(), list.begin(), list.end());
    }
    // Records the run in either case and then queues it on the same scheduler, which is what lets
    // a redirect loop show up in the task's bag.
    void PostRun(task::Scheduler& scheduler, const std::string& url, bool redirected) override {
        RecordingEvents::PostRun(scheduler, url, redirected);
        if (followRedirects)
            scheduler.Post([&scheduler, url, redirected] { task::RunAnalysis(scheduler, url, redirected); });
    }
    bool WaitEnded() {
        std::unique_lock lock(m);
        // The predicate is tested before waiting, so a task that ended earlier is not missed.
        // After 60 seconds the result is false and the test fails instead of hanging.
        return cv.wait_for(lock, 60s, [this] { return !ended.empty(); });
    }
    std::vector<std::string> Texts(int32_t kind) { return LineTexts(kind); }
    sa::MediaList Media() {
        std::lock_guard lock(m);
        return media;
    }
    std::vector<std::string> Runs() {
        std::lock_guard lock(m);
        return runs;
    }

    // Set this before the job is posted, as a worker reads it without the lock.
    bool followRedirects = true;
    sa::MediaList media;
};

// One task with its bag, events and scheduler.
struct Task {
    // Each property goes into the bag before the scheduler exists, so the first job already sees
    // them. The bag is the MT variant because the test and the workers share it.
    explicit Task(Props props = {}) {
        video_test::core();
        context = std::make_shared<ctx::MutableImplMT>();
        for (const auto& [k, v] : props)
            context->Set(k, v);
        events = std::make_shared<Events>();
        scheduler = std::make_unique<task::Scheduler>(context, util::abort::never(), events, 3);
    }
    task::Callback& callback() { return scheduler->GetCallback(); }
    // Runs job on a worker and waits for the task's end.
    void Run(std::function<void(task::Callback&)> job) {
        // The job is copied into the queue. What it captures by reference stays valid, because Run
        // does not return normally until the task has ended.
        scheduler->Post([this, job] { job(callback()); });
        // ASSERT_TRUE returns from Run alone, not from the test that called it, so after a timeout
        // the test goes on to its own checks.
        ASSERT_TRUE(events->WaitEnded());
    }
    std::shared_ptr<ctx::MutableImplMT> context;
    std::shared_ptr<Events> events;
    // Declared last and therefore destroyed first, while the bag and the events that its workers
    // use still exist.
    std::unique_ptr<task::Scheduler> scheduler;
};

std::string Prop(const ctx::Context& bag, const std::string& key) {
    return ctx::GetProperty(bag, key).value_or("<none>");
}

bool Contains(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& line : lines)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// Gives a test the HTTP manager and a directory of its own. The directory is opened to other users
// so that a server running as one of them can read the files in it.
class NetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        inet::StartManager();
        ::chmod(dir.path().c_str(), 0755);
    }
    void TearDown() override {
        inet::StopManager();
        // The probe settings are process-wide, so they are reset here; a value left by one test
        // would change how the next one probes.
        settings::analysis_probe.reset();
        settings::analysis_probe_limit.reset();
    }
    video_test::TestDir dir;
};

// A raw HTTP reply as a python literal; the body is a python bytes literal's
// text. Without length the reply ends with the connection (for bodies that
// hold "{port}", which the server replaces).
std::string Raw(const std::string& status, const std::string& headers, const std::string& body,
                bool length = true) {
    const std::string head = "b'HTTP/1.1 " + status + "\\r\\n" + headers;
    // The server puts its port in for "{port}" after the length would have been computed, so a
    // Content-Length would be wrong. Closing the connection marks the end instead.
    if (!length) return "{'raw': " + head + "Connection: close\\r\\n\\r\\n" + body + "'}";
    return "{'raw': " + head + "Content-Length: %d\\r\\nConnection: close\\r\\n\\r\\n' % len(b'" + body +
           "') + b'" + body + "'}";
}

} // namespace

// ---- conversions ----

TEST(Conversions, CodecIdentifiers) {
    // Each row gives one identifier and the stream it must produce. In avc1.64001F the hex pairs
    // are profile 0x64, constraints 00 and level 0x1F, which is 31 and reads "Level 3.1";
    // avc1.100.40 is the decimal form, with 40 for Level 4. For H.265 the number after L or H is
    // thirty times the level, so L93 gives 3.1, and H adds "High Tier".
    struct Case {
        const char* codec;
        int kind; // -1: no stream made
        const char* name;
        const char* profile; // nullptr: none
    } cases[] = {
        {"avc1.42E01E", 0, "h264", "Constrained Baseline, Level 3"},
        {"avc1.64001F", 0, "h264", "High, Level 3.1"},
        {"avc1.100.40", 0, "h264", "High, Level 4"},
        {"avc1.42E009", 0, "h264", "Constrained Baseline"},
        {"avc1.ZZZZZZ", 0, "h264", nullptr},
        {"avc1.4D40", 0, "h264", nullptr},
        {"AVC1.64001f", -1, nullptr, nullptr},
        {"MP4A.40.2", 1, "aac", "LC"},
        {"mp4a.40.29", 1, "aac", "SBR+PS"},
        {"hev1.1.6.L93.B0", 0, "h265", "Constrained Main, Level 3.1"},
        {"hvc1.2.4.H120.90", 0, "h265", "Constrained Main 10, Level 4, High Tier"},
        {"hev1.1.6.L30.00", 0, "h265", "Main"},
        {"hev1.1.6.L156.B0", 0, "h265", "Constrained Main, Level 5"},
        {"hev1.3.6.L93", 0, "h265", nullptr},
        {"av01.0.05M.08", 0, "av1", nullptr},
        {"vp09.00.10.08", 0, "vp9", nullptr},
        {"VP9.2", 0, "vp9", "Profile 2"},
        {"ec-3", 1, "eac3", nullptr},
        {"flac", -1, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        sa::Media medium;
        // Malformed identifiers must not throw: avc1.ZZZZZZ still gives an h264 stream, just
        // without a profile. Identifiers that are not recognised leave the medium without streams,
        // as the next check shows.
        EXPECT_NO_THROW(sa::ParseCodecs(medium, c.codec)) << c.codec;
        if (c.kind < 0) {
            EXPECT_TRUE(medium.streams.empty()) << c.codec;
            continue;
        }
        ASSERT_EQ(medium.streams.size(), 1u) << c.codec;
        EXPECT_EQ(ctx::GetMediaType(medium.streams[0]), c.kind) << c.codec;
        EXPECT_EQ(Prop(medium.props, "streams_count"), "1") << c.codec;
        EXPECT_EQ(Prop(medium.streams[0], "codec_name"), c.name) << c.codec;
        EXPECT_EQ(Prop(medium.streams[0], "codec_profile"), c.profile ? c.profile : "<none>") << c.codec;
    }
}

// The audio stream is added first on purpose, so index 0 is audio and index 1 video. A codec must
// find its stream by kind, not by position.
TEST(Conversions, CodecsGoOntoTheStreamOfTheirKindAndKeepEarlierValues) {
    sa::Media medium;
    sa::AddStream(medium, 1);
    sa::AddStream(medium, 0).Set("codec_name", "vp9");
    sa::ParseCodecs(medium, "avc1.64001F");
    sa::ParseCodecs(medium, "opus");
    ASSERT_EQ(medium.streams.size(), 2u);
    // The value set earlier stays under its key and the new one goes to "codec_name.alt". The
    // profile had no earlier value, so it is stored under its plain key.
    EXPECT_EQ(Prop(medium.streams[1], "codec_name"), "vp9");
    EXPECT_EQ(Prop(medium.streams[1], "codec_name.alt"), "h264");
    EXPECT_EQ(Prop(medium.streams[1], "codec_profile"), "High, Level 3.1");
    EXPECT_EQ(Prop(medium.streams[0], "codec_name"), "opus");
}

TEST(Conversions, MimeTypes) {
    sa::Media video;
    sa::AddStream(video, 0);
    // An audio type on a medium with one video stream leaves one audio stream, with its tag entry
    // and count in step. The subtype after the slash becomes the format name.
    sa::ParseMimeType(video, "audio/mp4");
    ASSERT_EQ(video.streams.size(), 1u);
    EXPECT_EQ(ctx::GetMediaType(video.streams[0]), 1);
    EXPECT_EQ(video.streamTags.size(), 1u);
    EXPECT_EQ(Prop(video.props, "streams_count"), "1");
    EXPECT_EQ(Prop(video.props, "mime_type"), "audio/mp4");
    EXPECT_EQ(Prop(video.props, "format_name"), "mp4");

    sa::Media untouched;
    sa::AddStream(untouched, 0);
    // A playlist type says nothing about the streams, so the medium stays as it was, without even
    // the mime_type key.
    sa::ParseMimeType(untouched, "application/x-mpegURL");
    EXPECT_EQ(untouched.streams.size(), 1u);
    EXPECT_FALSE(untouched.props.Has("mime_type"));
    EXPECT_FALSE(untouched.props.Has("format_name"));

    sa::Media text;
    sa::AddStream(text, 0);
    sa::AddStream(text, 1);
    // Two streams, video and audio, give way to a single one of kind 3, the kind these tests use
    // for subtitles.
    sa::ParseMimeType(text, "text/vtt");
    ASSERT_EQ(text.streams.size(), 1u);
    EXPECT_EQ(ctx::GetMediaType(text.streams[0]), 3);

    sa::Media bare;
    // Without a slash there is no subtype to name a format, yet the kind is still enough to add a
    // stream.
    sa::ParseMimeType(bare, "video");
    EXPECT_EQ(Prop(bare.props, "mime_type"), "video");
    EXPECT_FALSE(bare.props.Has("format_name"));
    EXPECT_EQ(bare.streams.size(), 1u);
}

TEST(Conversions, DurationsAndDates) {
    // The second argument is the number of units per second: 4 * 60 + 13 = 253 seconds, and 1.5 *
    // 1000 = 1500 milliseconds. A duration in days is not accepted and gives nullopt.
    EXPECT_EQ(sa::ParseIsoDuration("PT4M13S", 1), 253);
    EXPECT_EQ(sa::ParseIsoDuration("PT1.5S", 1000), 1500);
    EXPECT_EQ(sa::ParseIsoDuration("P1D", 1), std::nullopt);
    EXPECT_EQ(sa::FormatDate(0), "1970-01-01");
    // This is 07:08:09 UTC on that day; only the date part is kept.
    EXPECT_EQ(sa::FormatDate(1714979289), "2024-05-06");
    EXPECT_EQ(sa::ParseDate("2024-05-06 07:08:09"), "2024-05-06");
    EXPECT_EQ(sa::ParseDate("2024-05-06 07:08:09.250"), "2024-05-06");
    // The text has the right shape, but February 2024 has 29 days, so the calendar check must
    // reject it.
    EXPECT_EQ(sa::ParseDate("2024-02-30 07:08:09"), std::nullopt);
    EXPECT_EQ(sa::ParseDate("yesterday"), std::nullopt);
    EXPECT_EQ(sa::ParseDate(""), std::nullopt);
}

TEST(Conversions, DatesWithATimeSeparatorAndAZone) {
    struct Case {
        const char* text;
        std::optional<std::string> date;
    } cases[] = {
        {"2021-03-28T17:05:09+00:00", "2021-03-28"},
        {"2021-03-28T23:05:09-05:30", "2021-03-28"}, // the date as written, not moved to UTC
        {"2021-03-28T17:05:09Z", "2021-03-28"},
        {"2021-03-28T17:05:09.125Z", "2021-03-28"},
        {"2021-03-28T17:05:09", "2021-03-28"},
        {"2021-02-30T17:05:09Z", std::nullopt},
        {"garbage", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(sa::ParseDate(c.text), c.date) << c.text;
}

TEST(Conversions, FormatRowsStoreNominalValuesNegated) {
    sa::Media medium;
    // Nominal values are stored negated to tell them from measured ones. The bitrate is 128 * 1024
    // = 131072, so "-131072" is expected, and sample rate and channels follow the same rule.
    sa::ApplyAudioFormat({std::string("aac"), 44100, 2, 128}, medium);
    ASSERT_EQ(medium.streams.size(), 1u);
    EXPECT_EQ(Prop(medium.streams[0], "bitrate"), "-131072");
    EXPECT_EQ(Prop(medium.streams[0], "sample_rate"), "-44100");
    EXPECT_EQ(Prop(medium.streams[0], "channels"), "-2");
    EXPECT_EQ(Prop(medium.streams[0], "codec_name"), "aac");

    sa::VideoFormat row;
    // The resolution is a code and not a height: 5 stands for 1080 lines, as the expected "-1080"
    // shows.
    row.resolution = 5;
    row.framerate = 30;
    row.stereo3d = 1;
    sa::Media fresh;
    sa::ApplyVideoFormat(row, fresh);
    EXPECT_EQ(Prop(fresh.streams[0], "height"), "-1080");
    EXPECT_EQ(ctx::GetDouble(fresh.streams[0], "framerate"), -30.0);
    // The stereo value is a mode rather than a quantity, so it is not negated. The pixel format
    // was not given in the row and must not appear.
    EXPECT_EQ(Prop(fresh.streams[0], "stereo_3d"), "1");
    EXPECT_FALSE(fresh.streams[0].Has("pix_fmt"));

    sa::Media measured;
    sa::AddStream(measured, 0).Set("height", "720");
    // A measured height wins over the nominal one, and unlike a second codec name the loser is not
    // kept under an ".alt" key.
    sa::ApplyVideoFormat(row, measured);
    EXPECT_EQ(Prop(measured.streams[0], "height"), "720");
    EXPECT_FALSE(measured.streams[0].Has("height.alt"));
}

// ---- page tasks ----

class PageTest : public NetworkTest {};

namespace {

// An Html page that keeps the request properties it was fetched with.
class RecordingPage : public task::Html {
public:
    using Html::Html;
    void Fetch(const ctx::ContextPtr& properties) override {
        // The properties are copied before the real fetch, so they are recorded even when the
        // fetch throws.
        properties->ForEach([this](const std::string& k, const std::string& v) { seen[k] = v; });
        Html::Fetch(properties);
    }
    Props seen;
};

util::Url UrlOf(const std::string& text) {
    util::Url url;
    url.Parse(text);
    return url;
}

} // namespace

TEST_F(PageTest, ServerErrorsBecomeWarnings) {
    // The body is 9437184 bytes, 9 MiB, which is above the limit of 8388608 bytes, 8 MiB, that the
    // expected warning names.
    const std::string big =
        "'raw': b'HTTP/1.1 200 OK\\r\\nContent-Length: 9437184\\r\\n\\r\\n' + b'x' * 9437184";
    kvtest::httpStub server(dir.path(), "{'/503': [" + Raw("503 Unavailable", "", "busy") + "], '/404': [" +
                                            Raw("404 Not Found", "", "none") + "], '/500': [" +
                                            Raw("500 Oops", "", "<b>oops</b>") + "], '/html': [" +
                                            Raw("200 OK", "Content-Type: text/html\\r\\n", "<html></html>") +
                                            "], '/big': [{" + big + "}]}");
    // allow is the second argument of RunPage. With it a server error counts as a result: the page
    // for /500 is kept with its status and no warning is added.
    struct Case {
        const char* path;
        bool allow;
        bool result;
        const char* warning; // nullptr: none
    } cases[] = {
        {"/503", false, false, "Analysis, server error (code #503)"},
        {"/404", false, false, "Analysis, page not found on the server (error 404)"},
        {"/500", true, true, nullptr},
        {"/big", false, false, "Analysis, Data reached 8388608 bytes limit"},
    };
    for (const auto& c : cases) {
        Task t;
        task::Html page(t.callback(), UrlOf(server.url(c.path)));
        EXPECT_EQ(task::RunPage(page, c.allow, ctx::MutableImpl()), c.result) << c.path;
        const auto warnings = t.events->Texts(sa::Notification::WARNING);
        if (c.warning) {
            EXPECT_EQ(warnings, std::vector<std::string>{c.warning}) << c.path;
        } else {
            EXPECT_TRUE(warnings.empty()) << c.path;
            EXPECT_EQ(page.StatusCode(), 500);
        }
    }

    Task t;
    // A body that is not JSON is no failure of the page: RunPage returns true, the value is null
    // and the raw text can still be read from the reply.
    task::Json json(t.callback(), UrlOf(server.url("/html")));
    EXPECT_TRUE(task::RunPage(json, false, ctx::MutableImpl()));
    EXPECT_TRUE(json.Value().is_null());
    EXPECT_EQ(json.Reply()->body, "<html></html>");
    EXPECT_TRUE(t.events->Texts(sa::Notification::WARNING).empty());
    // This page is never fetched, so 418 is the status a page reports before it has a reply.
    task::Html none(t.callback(), UrlOf(server.url("/html")));
    EXPECT_EQ(none.StatusCode(), 418);
}

// A page the task cannot do without reports the same failures as ERROR
// lines, which fail the task.
TEST_F(PageTest, AFailedRequiredPageIsTheTasksError) {
    kvtest::httpStub server(dir.path(), "{'*': [" + Raw("503 Unavailable", "", "busy") + "]}");
    Task t;
    task::Html page(t.callback(), UrlOf(server.url("/list")));
    // Changes the kind of line under which a failure is reported. The text stays the same, and it
    // must not appear as a warning as well.
    page.failureKind = sa::Notification::ERROR;
    EXPECT_FALSE(task::RunPage(page, false, ctx::MutableImpl()));
    EXPECT_EQ(t.events->Texts(sa::Notification::ERROR),
              std::vector<std::string>{"Analysis, server error (code #503)"});
    EXPECT_TRUE(t.events->Texts(sa::Notification::WARNING).empty());
}

// The secret is replaced both as plain text and in its URL-encoded form: "a/b c" also matches
// "a%2Fb+c". Each occurrence becomes three stars, so "KK" with the secret "K" gives six. An empty
// secret changes nothing; matching it everywhere would scatter stars through the text.
TEST(PageSecrets, EveryFormOfTheSecretIsMasked) {
    struct Case {
        const char* text;
        const char* secret;
        const char* masked;
    } cases[] = {
        {"client error (7): https://h/s?key=K3Y&x=1, again K3Y", "K3Y",
         "client error (7): https://h/s?key=***&x=1, again ***"},
        {"https://h/s?key=a%2Fb+c&x=1", "a/b c", "https://h/s?key=***&x=1"},
        {"KK", "K", "******"},
        {"no secret here", "K3Y", "no secret here"},
        {"key=K3Y", "", "key=K3Y"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(task::MaskSecret(c.text, c.secret), c.masked) << c.text;
}

TEST_F(PageTest, RequestPropertiesCarryTheRefererAndTheCallersOwn) {
    kvtest::httpStub server(dir.path(), "{'*': [" + Raw("200 OK", "", "{\"a\": 1}") + "]}");
    // Of the two task properties the referer alone is passed on to the request; "other" must not
    // show up in what the page has seen.
    Task with(Props{{"referer", "http://127.0.0.1/from"}, {"other", "x"}});
    RecordingPage page(with.callback(), UrlOf(server.url("/a")));
    ctx::MutableImpl given;
    given.Set("http_headers", "X-Test: 1");
    ASSERT_TRUE(task::RunPage(page, false, given));
    // The whole map is compared, so a property added to the request by mistake fails the test as
    // well as a missing one.
    EXPECT_EQ(page.seen, (Props{{"allow_server_error", "false"},
                                {"http_headers", "X-Test: 1"},
                                {"referer", "http://127.0.0.1/from"}}));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Referer"), "http://127.0.0.1/from");

    // Without a referer in the bag the header must be absent, not sent empty. allow_server_error
    // follows the second argument of RunPage.
    Task without;
    RecordingPage bare(without.callback(), UrlOf(server.url("/b")));
    ASSERT_TRUE(task::RunPage(bare, true, given));
    EXPECT_EQ(bare.seen, (Props{{"allow_server_error", "true"}, {"http_headers", "X-Test: 1"}}));
    EXPECT_FALSE(server.requests().back().hasHeader("Referer"));

    task::Json json(without.callback(), UrlOf(server.url("/c")));
    ASSERT_TRUE(task::RunPage(json, false, ctx::MutableImpl()));
    EXPECT_EQ(json.Value().get_obj().at("a").get_int64(), 1);
}

TEST_F(PageTest, CancellingTheTaskMidFetchRaisesAndAddsNoWarning) {
    // Headers and a first part of the body, then the connection stays open.
    kvtest::httpStub server(dir.path(),
                            "{'*': [{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Length: 100000\\r\\n\\r\\nabc', "
                            "'close': False}]}");
    Task t;
    // The reply promises 100000 bytes and delivers three with the connection left open, so the
    // fetch cannot end by itself and must be ended by the abort.
    task::Html page(t.callback(), UrlOf(server.url("/slow")));
    std::thread canceller([&] {
        // Waiting for the request makes sure that the fetch has begun, and the pause gives it time
        // to get into the body. An abort fired earlier would test a start that is refused instead.
        inet_test::waitFor([&] { return !server.requests().empty(); }, 30);
        std::this_thread::sleep_for(200ms);
        t.scheduler->Own()->Fire();
    });
    // Cancelling must surface as the abort exception and not as a failed page, so no warning is
    // expected either.
    EXPECT_THROW(task::RunPage(page, false, ctx::MutableImpl()), tamberlyne_io::exception_aborted);
    // Joined before t, server and page leave scope, since the thread uses them by reference.
    canceller.join();
    EXPECT_TRUE(t.events->Texts(sa::Notification::WARNING).empty());
}

// ---- probing ----

class ProbeTest : public NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        // Each open that a probe makes is recorded with its address and options. The observer may
        // be called on a worker, hence the lock, and it captures this, hence its removal in
        // TearDown before the fixture's members are gone.
        task::MediumJob::SetOpenObserver([this](const std::string& url, const Props& options) {
            std::lock_guard lock(m_lock);
            opens.emplace_back(url, options);
        });
    }
    void TearDown() override {
        task::MediumJob::SetOpenObserver({});
        NetworkTest::TearDown();
    }
    std::vector<std::pair<std::string, Props>> Opens() {
        std::lock_guard lock(m_lock);
        return opens;
    }
    // The smallest medium a probe can work on: an address and nothing else. Tests add the streams
    // and properties that an extractor would have supplied.
    static sa::MediaPtr MediumOf(const std::string& url) {
        auto medium = std::make_shared<sa::Media>();
        medium->props.Set("url", url);
        return medium;
    }
    std::mutex m_lock; // guards opens
    std::vector<std::pair<std::string, Props>> opens;
};

TEST_F(ProbeTest, ALocalFileKeepsTheExtractorsValuesOnTopOfTheProbe) {
    make("-f lavfi -i testsrc=d=2 -f lavfi -i sine=d=2 -c:v mpeg4", dir / "av.mp4");
    Task t(Props{{"is_local_file", "true"}});
    auto medium = MediumOf("file://" + dir / "av.mp4");
    // The medium starts with an audio stream, as if an extractor had described it, while the file
    // holds video and audio. The result must have both streams, with the extractor's language and
    // sample rate on the audio one.
    auto& audio = sa::AddStream(*medium, 1);
    audio.Set("language", "en");
    audio.Set("sample_rate", "-8000");
    task::MediumJob job(t.callback(), medium);
    const auto result = job.Probe();
    ASSERT_EQ(Opens().size(), 1u);
    EXPECT_EQ(Opens()[0].first, dir / "av.mp4");
    EXPECT_EQ(Opens()[0].second, (Props{{"analyzeduration", "5000000"}, {"http_persistent", "0"}}));
    ASSERT_EQ(result->streams.size(), 2u);
    EXPECT_EQ(Prop(result->props, "streams_count"), "2");
    const auto* video = sa::FirstStreamOfType(*result, 0);
    const auto* sound = sa::FirstStreamOfType(*result, 1);
    ASSERT_TRUE(video && sound);
    EXPECT_EQ(Prop(*video, "codec_name"), "mpeg4");
    EXPECT_EQ(Prop(*sound, "codec_name"), "aac");
    EXPECT_EQ(Prop(*sound, "language"), "en");
    // Even a negated, nominal value from the extractor stays on top of the rate that the probe
    // measured.
    EXPECT_EQ(Prop(*sound, "sample_rate"), "-8000");
    EXPECT_EQ(Prop(result->props, "url"), "file://" + dir / "av.mp4");
    EXPECT_EQ(ctx::GetInt64(result->props, "size"), int64_t(std::filesystem::file_size(dir / "av.mp4")));
    EXPECT_EQ(Prop(result->props, "probe_enough"), "true");
    EXPECT_TRUE(result->props.Has("bitrate"));
}

TEST_F(ProbeTest, WhatDecidesWhetherAndHowToProbe) {
    make("-f lavfi -i sine=f=440:d=8", dir / "a.m4a");
    kvtest::httpStub server(dir.path(), "{'*': [{'file': '" + dir / "a.m4a" + "'}]}");
    {
        settings::analysis_probe.set(true);
        Task t(Props{{"is_local_file", "true"}});
        // This medium passes the other conditions, being local with probing switched on, so the
        // DASH mark alone must keep it from being opened. What the extractor said about its stream
        // then stands.
        auto dash = MediumOf("file://" + dir / "a.m4a");
        dash->props.Set("dash", "true");
        sa::AddStream(*dash, 1).Set("codec_name", "opus");
        const auto result = task::MediumJob(t.callback(), dash).Probe();
        EXPECT_TRUE(Opens().empty()) << "a DASH medium is never opened";
        ASSERT_EQ(result->streams.size(), 1u);
        EXPECT_EQ(Prop(result->streams[0], "codec_name"), "opus");
    }
    {
        settings::analysis_probe.set(false);
        Task t;
        task::MediumJob(t.callback(), MediumOf(server.url("/a.m4a"))).Probe();
        EXPECT_TRUE(Opens().empty()) << "remote media wait for the probe setting";
    }
    // The limit is in milliseconds and the window in microseconds: 300 becomes 300 * 1000 =
    // 300000. For 20000 the product would be 20000000, but the window is capped at 10000000. A
    // limit of 0 passes no option, so the library's own default applies.
    struct Case {
        unsigned limit;
        const char* window; // nullptr: no option
    } cases[] = {{0, nullptr}, {300, "300000"}, {20000, "10000000"}};
    for (const auto& c : cases) {
        // Emptied for each round, because the check below expects exactly one open per limit.
        opens.clear();
        settings::analysis_probe.set(true);
        settings::analysis_probe_limit.set(c.limit);
        Task t;
        const auto result = task::MediumJob(t.callback(), MediumOf(server.url("/a.m4a"))).Probe();
        ASSERT_EQ(Opens().size(), 1u) << c.limit;
        Props expected{{"http_persistent", "0"}};
        if (c.window) expected["analyzeduration"] = c.window;
        EXPECT_EQ(Opens()[0].second, expected) << c.limit;
        EXPECT_EQ(Opens()[0].first, server.url("/a.m4a"));
        ASSERT_EQ(result->streams.size(), 1u);
        EXPECT_EQ(Prop(result->streams[0], "codec_name"), "aac");
        EXPECT_GT(ctx::GetInt64(result->props, "probe_size").value_or(0), 0);
    }
}

TEST_F(ProbeTest, AMediumThatCannotBeOpenedIsOmittedWithAWarning) {
    make("-f lavfi -i testsrc=d=2 -f lavfi -i sine=d=2 -c:v mpeg4", dir / "av.mp4");
    // ffmpeg normally writes an MP4's index after the media data, so the first 20000 bytes have a
    // recognisable start but lack what is needed to read the streams.
    run("head -c 20000 '" + dir / "av.mp4" + "' > '" + dir / "cut.mp4" + "'");
    Task t(Props{{"is_local_file", "true"}});
    video_test::LogRecorder log;
    auto medium = MediumOf("file://" + dir / "cut.mp4");
    medium->props.Set("format_name", "mp4");
    // Run, unlike Probe, must not let the error out: the medium is left out and logged, and the
    // task gets no ERROR line, so one bad stream does not fail the others.
    task::MediumJob(t.callback(), medium).Run();
    EXPECT_TRUE(Contains(log.lines(), "omitting stream file://" + dir / "cut.mp4" +
                                          ", mp4: error Invalid data found when processing input"));
    EXPECT_TRUE(t.events->Media().empty());
    EXPECT_TRUE(t.events->Texts(sa::Notification::ERROR).empty()) << "the task goes on";
}

TEST_F(ProbeTest, AProviderErrorDuringTheOpenIsTheMediumsError) {
    make("-f lavfi -i sine=f=440:d=2", dir / "a.m4a");
    // A scheme whose provider reports an error and still serves the file.
    data::provider::TheFactory().Register(
        5, "noted", "noted",
        [](const std::string& url, const data::provider::notify::SourcePtr& node,
           const std::shared_ptr<ctx::Mutable>&) -> data::provider::ProviderPtr {
            data::provider::notify::Event event{data::provider::notify::Error, std::string("quota exceeded"),
                                                nullptr};
            if (node) node->AsStream()->Post(event, data::provider::notify::Up);
            // The inner open gets no node, so the notification posted above is the one thing the
            // job hears from this provider.
            return data::provider::TheFactory().Open("file://" + data::provider::LocationOf(url), nullptr,
                                                     nullptr);
        });
    Task t(Props{{"is_local_file", "true"}});
    video_test::LogRecorder log;
    task::MediumJob(t.callback(), MediumOf("noted://" + dir / "a.m4a")).Run();
    // The log carries the provider's own text, "quota exceeded", and not a message derived from
    // the open.
    EXPECT_TRUE(Contains(log.lines(), "omitting stream noted://" + dir / "a.m4a" + ": quota exceeded"));
    EXPECT_TRUE(t.events->Media().empty());
}

TEST_F(ProbeTest, AnHlsSetNestedTooDeepIsRefused) {
    const std::string root = dir / "www";
    std::filesystem::create_directories(root);
    ::chmod(root.c_str(), 0755);
    make("-f lavfi -i sine=f=440:d=1 -c:a aac -f mpegts", root + "/seg.ts");
    std::ofstream master(root + "/master.m3u8");
    master << "#EXTM3U\n";
    // The master lists twenty variants, each a valid playlist of its own, and they share one
    // segment. A refusal therefore comes from the shape of the set and not from damaged media.
    for (int i = 0; i < 20; ++i)
        master << "#EXT-X-STREAM-INF:BANDWIDTH=" << 1000 * (i + 1) << "\nv" << i << ".m3u8\n";
    master.close();
    for (int i = 0; i < 20; ++i)
        std::ofstream(root + "/v" + std::to_string(i) + ".m3u8")
            << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nseg.ts\n#EXT-X-ENDLIST\n";
    // Done after the files are written, since the server must be able to read them as another
    // user.
    for (const auto& entry : std::filesystem::directory_iterator(root))
        ::chmod(entry.path().c_str(), 0644);
    kvtest::nginxServer nginx(dir.path(), root);
    settings::analysis_probe.set(true);
    Task t;
    video_test::LogRecorder log;
    auto medium = MediumOf(nginx.url("/master.m3u8"));
    // Marks the medium as HLS the way an extractor would; the address alone is not relied on.
    medium->props.Set("hls", "true");
    task::MediumJob(t.callback(), medium).Run();
    EXPECT_TRUE(Contains(log.lines(), ": unsupported or corrupted file"));
    EXPECT_TRUE(t.events->Media().empty());
}

namespace {

// Puts a base address and a single segment into one "dash" URL, so a test can choose each of the
// two separately.
std::string DashUrlWith(const std::string& base, const std::string& segment) {
    dash::Representation representation;
    representation.set_base_url(base);
    representation.mutable_segment_list()->add_segments()->set_url(segment);
    return messages::DashUrl(representation);
}

} // namespace

TEST(RemoteMedia, OnlyWebAddressesAreMediaOfARemoteItem) {
    // The scheme is compared without regard to case, and a web address needs a host. Schemes that
    // wrap or resemble "file" are refused as well. In a DASH address both the base and the
    // segments count: a local base is refused even with a web segment, an empty base is accepted,
    // and a relative segment is refused even under a web base.
    struct Case {
        std::string url;
        bool remote;
    } cases[] = {
        {"http://h.test/v.mp4", true},
        {"HTTPS://h.test/v.mp4", true},
        {"https:///no-host", false},
        {"file:///etc/passwd", false},
        {"FILE:///etc/passwd", false},
        {"tmp://../x", false},
        {"file-w:///tmp/x", false},
        {"curl+file:///etc/passwd", false},
        {"zu+file:///tmp/x", false},
        {"feed://wexo-1", false},
        {"/etc/passwd", false},
        {"", false},
        {DashUrlWith("https://h.test/base/", "https://h.test/seg1.m4s"), true},
        {DashUrlWith("", "https://h.test/seg1.m4s"), true},
        {DashUrlWith("file:///etc/", "https://h.test/seg1.m4s"), false},
        {DashUrlWith("https://h.test/", "file:///etc/passwd"), false},
        {DashUrlWith("https://h.test/", "seg1.m4s"), false},
        {"dash://?manifest=not-base64", false},
    };
    for (const auto& c : cases) EXPECT_EQ(task::IsRemoteMediumAddress(c.url), c.remote) << c.url;
}

TEST_F(ProbeTest, ARemoteItemNeverOpensALocalAddressItIsGiven) {
    // The fifo counts who opens it for reading, so it shows an open that neither the observer nor
    // the log would reveal.
    video_test::ReaderCountingFifo fifo(dir / "fifo");
    const std::string local = "file://" + dir / "fifo";
    const std::vector<std::string> refused{local, "tmp://../x", "file-w://" + dir / "fifo"};
    // Both settings are tried because the refusal must not depend on whether remote media are
    // probed at all.
    for (const bool probe : {true, false}) {
        settings::analysis_probe.set(probe);
        opens.clear();
        video_test::LogRecorder log;
        Task t;
        t.Run([&](task::Callback& callback) {
            // Three ways into the task are covered: AddMedium, media handed over directly, and a
            // medium job run by itself. The last must throw before it opens anything.
            for (const auto& url : refused) callback.AddMedium(MediumOf(url));
            // Found directly, as an extractor that probed its streams hands
            // them over.
            callback.OnMediaFound({MediumOf(local), MediumOf("https://h.test/kept.mp4")});
            EXPECT_THROW(task::MediumJob(callback, MediumOf(local)).Probe(), std::runtime_error);
        });
        EXPECT_EQ(fifo.readers(), 0) << probe;
        EXPECT_TRUE(Opens().empty()) << probe;
        std::vector<std::string> found;
        for (const auto& medium : t.events->Media()) found.push_back(Prop(medium->props, "url"));
        // The web address in the same batch as the local one must survive, so the filter drops
        // single media and not the whole list.
        EXPECT_EQ(found, std::vector<std::string>{"https://h.test/kept.mp4"}) << probe;
        // One line for each address dropped, and nothing of an open.
        int dropped = 0;
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.find("opening"), std::string::npos) << line;
            EXPECT_EQ(line.find("probe file"), std::string::npos) << line;
            dropped += line.find("dropped medium, not a remote address: ") != std::string::npos;
        }
        // Three addresses were dropped by AddMedium and one by OnMediaFound. The job that threw
        // adds no such line.
        EXPECT_EQ(dropped, 4) << probe;
    }
    // A local item keeps its file.
    settings::analysis_probe.set(false);
    Task local_item(Props{{"is_local_file", "true"}});
    // The file was never created, and probing is off, so the count shows that the address passes
    // the filter because the task is marked as local.
    local_item.Run([&](task::Callback& callback) { callback.OnMediaFound({MediumOf("file://" + dir / "a.mp4")}); });
    EXPECT_EQ(local_item.events->Media().size(), 1u);
}

// ---- bitrates ----

TEST(Bitrates, Reconciliation) {
    struct Stream {
        int kind;
        const char* bitrate; // nullptr: none
    };
    // Derived bitrates are stored negated, like other nominal values. Size and length give 1000000
    // * 8 / 8 = 1000000, so "-1000000" is expected, and streams of 128000 and 64000 give
    // "-192000". If exactly one stream lacks a value it gets the remainder, 500000 - 128000 =
    // 372000, negated; with two lacking there is no way to divide it.
    struct Case {
        const char* name;
        Props media;
        std::vector<Stream> streams;
        const char* mediaBitrate;
        std::vector<const char*> streamBitrates;
    } cases[] = {
        {"size and length", {{"size", "1000000"}, {"duration", "8"}}, {}, "-1000000", {}},
        {"streams add up", {}, {{1, "128000"}, {1, "64000"}}, "-192000", {"128000", "64000"}},
        {"the lacking stream gets the rest",
         {{"bitrate", "500000"}},
         {{0, nullptr}, {1, "128000"}},
         "500000",
         {"-372000", "128000"}},
        {"one stream takes the whole", {{"bitrate", "800000"}}, {{0, nullptr}}, "800000", {"-800000"}},
        {"a measured stream stays", {{"bitrate", "800000"}}, {{0, "700000"}}, "800000", {"700000"}},
        {"two lacking: nothing",
         {{"bitrate", "500000"}},
         {{0, nullptr}, {1, nullptr}},
         "500000",
         {"<none>", "<none>"}},
        {"a stream without one: no sum", {}, {{0, nullptr}, {1, "64000"}}, "<none>", {"<none>", "64000"}},
    };
    for (const auto& c : cases) {
        sa::Media m;
        for (const auto& [k, v] : c.media)
            m.props.Set(k, v);
        for (const auto& s : c.streams) {
            auto& stream = sa::AddStream(m, s.kind);
            if (s.bitrate) stream.Set("bitrate", s.bitrate);
        }
        sa::ReconcileBitrates(m);
        EXPECT_EQ(Prop(m.props, "bitrate"), c.mediaBitrate) << c.name;
        // Compared stream by stream in the order of the row, so a remainder given to the wrong
        // stream would be noticed.
        for (std::size_t i = 0; i < c.streamBitrates.size(); ++i)
            EXPECT_EQ(Prop(m.streams[i], "bitrate"), c.streamBitrates[i]) << c.name << " stream " << i;
        EXPECT_FALSE(m.props.Has("fragmented")) << c.name;
    }
    sa::Media hls;
    hls.props.Set("hls", "true");
    // An HLS medium is marked as fragmented even when it has no stream and no bitrate; the rows
    // above check that others are not.
    sa::ReconcileBitrates(hls);
    EXPECT_EQ(Prop(hls.props, "fragmented"), "true");
}

TEST(MediaMerge, KindsMergeByTheirCounts) {
    // The base has one video and two audio streams, the other medium one video, one audio and one
    // of kind 3. This gives the three cases: one against one merges, two against one is ambiguous
    // and stays, and a kind missing from the base is appended, for 1 + 2 + 1 = 4 streams.
    sa::Media base, other;
    sa::AddStream(base, 0).Set("width", "640");
    sa::AddStream(base, 1);
    sa::AddStream(base, 1);
    other.props.Set("title", "T");
    sa::AddStream(other, 0).Set("width", "1280");
    sa::AddStream(other, 1).Set("language", "en");
    sa::AddStream(other, 3).Set("language", "de");
    // The tags sit at index 2 in the source, while the copied stream ends up at index 3. The last
    // check makes sure that they moved along with it.
    other.streamTags[2] = {{"handler", "subs"}};
    base.MergeFrom(other);
    EXPECT_EQ(Prop(base.props, "title"), "T");
    ASSERT_EQ(base.streams.size(), 4u);
    EXPECT_EQ(Prop(base.props, "streams_count"), "4");
    EXPECT_EQ(Prop(base.streams[0], "width"), "1280") << "one and one: other's values";
    EXPECT_FALSE(base.streams[1].Has("language")) << "two here and one there: the streams stand";
    EXPECT_EQ(Prop(base.streams[3], "language"), "de") << "none here: copied";
    ASSERT_EQ(base.streamTags.size(), 4u);
    EXPECT_EQ(base.streamTags[3], (sa::Tags{{"handler", "subs"}}));
}

// ---- local and generic jobs ----

TEST(LocalFiles, Addresses) {
    const std::pair<const char*, const char*> cases[] = {
        {"/tmp/a", "file:///tmp/a"},        {"file://tmp/a", "file:///tmp/a"},
        {"file:///tmp/a", "file:///tmp/a"}, {"FILE://tmp/a", "FILE:///tmp/a"},
        {"a b.mp3", "file:///a b.mp3"},     {"C:\\Music\\a.mp3", "file:///C:\\Music\\a.mp3"},
    };
    for (const auto& [path, url] : cases)
        EXPECT_EQ(task::LocalFileAddress(path), url) << path;
}

TEST_F(ProbeTest, LocalPathsBecomeProbedMedia) {
    make("-f lavfi -i sine=f=440:d=1", dir / "a.m4a");
    {
        Task t;
        video_test::LogRecorder log;
        t.Run([&](task::Callback& cb) {
            // One good and one missing path go in together, so the test shows that the missing
            // file is left out with a log line while the other is still probed.
            task::LocalFilesJob(cb, {dir / "a.m4a", dir / "missing.m4a"}).Run();
        });
        EXPECT_TRUE(Contains(log.lines(), "Local 2 paths"));
        EXPECT_TRUE(Contains(log.lines(), "omitting stream file://" + dir / "missing.m4a"));
        // The job sets this mark on the task itself; the bag had no properties at the start.
        // Without it the filter for remote items would refuse the files.
        EXPECT_EQ(Prop(*t.context, "is_local_file"), "true");
        const auto media = t.events->Media();
        ASSERT_EQ(media.size(), 1u);
        EXPECT_EQ(Prop(media[0]->props, "url"), "file://" + dir / "a.m4a");
        EXPECT_EQ(ctx::GetInt64(media[0]->props, "size"), int64_t(std::filesystem::file_size(dir / "a.m4a")));
        EXPECT_EQ(Prop(media[0]->streams.at(0), "codec_name"), "aac");
    }
    {
        Task t;
        video_test::LogRecorder log;
        t.Run([&](task::Callback& cb) { task::LocalFilesJob(cb, {dir / "missing.m4a"}).Run(); });
        EXPECT_TRUE(Contains(log.lines(), "Local 1 path"));
        // "Local 1 path" is also the start of "Local 1 paths", so the substring check above cannot
        // tell them apart and the plural has to be excluded separately.
        EXPECT_FALSE(Contains(log.lines(), "Local 1 paths"));
    }
    const auto present = task::LocalFilesJob::MediumOfPath(dir / "a.m4a");
    EXPECT_EQ(ctx::GetInt64(present->props, "size"), int64_t(std::filesystem::file_size(dir / "a.m4a")));
    EXPECT_EQ(Prop(present->props, "url"), "file://" + dir / "a.m4a");
    // A missing file still gives a medium with its address. The size is left out instead of being
    // set to 0, and the failure shows up later, at the probe.
    const auto missing = task::LocalFilesJob::MediumOfPath(dir / "missing.m4a");
    EXPECT_FALSE(missing->props.Has("size"));
    EXPECT_EQ(Prop(missing->props, "url"), "file://" + dir / "missing.m4a");
}

class GenericTest : public NetworkTest {
protected:
    // Runs the generic URL job of url in a new task with props.
    std::unique_ptr<Task> Analyze(const std::string& url, Props props = {}, bool follow = true) {
        auto t = std::make_unique<Task>(props);
        t->events->followRedirects = follow;
        t->Run([&](task::Callback& cb) { task::Task(cb, UrlOf(url)).AnalyzeGenericUrl(); });
        return t;
    }
    video_test::ContentJobsFake content;
};

TEST_F(GenericTest, MetaRefreshRedirectsAndLoopsEnd) {
    // The quotes are escaped because the page ends up inside a python literal in single quotes.
    // The two pages differ in quoting, delay and spacing, so the parser meets both forms.
    const std::string refresh_b = "<html><head><meta http-equiv=\"refresh\" content=\"0; "
                                  "url=\\'http://127.0.0.1:{port}/b\\'\"></head></html>";
    const std::string refresh_a = "<html><head><meta http-equiv=\\'refresh\\' "
                                  "content=\\'3;url=http://127.0.0.1:{port}/a\\'></head></html>";
    const std::string relative = "<meta http-equiv=\"refresh\" content=\"0; url=/b\">";
    kvtest::httpStub server(
        dir.path(), "{'/a': [" + Raw("200 OK", "Content-Type: text/html\\r\\n", refresh_b, false) +
                        "], '/b': [" + Raw("200 OK", "Content-Type: text/html\\r\\n", refresh_a, false) +
                        "], '/rel': [" + Raw("200 OK", "", relative) + "]}");
    auto once = Analyze(server.url("/a"), {}, false);
    EXPECT_EQ(once->events->Runs(), std::vector<std::string>{server.url("/b")});
    EXPECT_FALSE(Contains(once->events->Texts(sa::Notification::ERROR), "infinite redirect"));

    // The first run visits /a and asks for /b, which asks for /a again. That second visit to /a
    // finds the address in the visited set and ends the task with an error, so two runs are
    // recorded and not three.
    auto loop = Analyze(server.url("/a"));
    EXPECT_EQ(loop->events->Runs(), (std::vector<std::string>{server.url("/b"), server.url("/a")}));
    EXPECT_EQ(loop->events->Texts(sa::Notification::ERROR),
              std::vector<std::string>{"unexpected error (infinite redirect)"});
    // The visited addresses live in the task's bag, which is how jobs that follow one another on
    // the same task share them.
    EXPECT_EQ(task::SplitVisitedUrls(Prop(*loop->context, "urls")),
              (std::set<std::string>{server.url("/a"), server.url("/b")}));

    auto rel = Analyze(server.url("/rel"));
    EXPECT_TRUE(rel->events->Runs().empty()) << "a relative target is no redirect";
    EXPECT_EQ(rel->events->Texts(sa::Notification::ERROR),
              std::vector<std::string>{"Analysis, unsupported site URL"});
    EXPECT_EQ(rel->events->Texts(sa::Notification::UNSUPPORTED),
              std::vector<std::string>{server.url("/rel")});
}

TEST_F(GenericTest, RemoteRedirectsReachOnlyWebAddresses) {
    std::ofstream(dir / "secret.txt") << "keep";
    // Size and content alone would miss a file rewritten with the same text, so the modification
    // time is compared too, down to nanoseconds.
    struct stat before {};
    ::stat((dir / "secret.txt").c_str(), &before);
    const std::string to_file =
        "<meta http-equiv=\"refresh\" content=\"0; url=file://" + dir / "secret.txt" + "\">";
    const std::string to_write =
        "<meta http-equiv=\"refresh\" content=\"0; url=file-w://" + dir / "secret.txt" + "\">";
    kvtest::httpStub server(dir.path(), "{'/f': [" + Raw("200 OK", "", to_file) + "], '/w': [" +
                                            Raw("200 OK", "", to_write) + "]}");
    for (const char* path : {"/f", "/w"}) {
        // Unsupported addresses are allowed here, so it is the scheme of the target and not this
        // setting that must stop the redirect.
        auto t = Analyze(server.url(path), {{"analyze_unsupported", "true"}});
        EXPECT_TRUE(t->events->Runs().empty()) << path;
        EXPECT_TRUE(t->events->Media().empty()) << path;
    }
    struct stat after {};
    ::stat((dir / "secret.txt").c_str(), &after);
    EXPECT_EQ(video_test::read_file(dir / "secret.txt"), "keep");
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(GenericTest, ParallelJobsOnOneAddressFindTheLoopOnce) {
    kvtest::httpStub server(dir.path(), "{'*': [" + Raw("200 OK", "", "plain") + "]}");
    Task t(Props{{"scheduler_pool_size", "4"}});
    // Both jobs wait until the other has arrived and then start on the same address together. This
    // needs two workers at once, and since the first job cannot pass alone, the task cannot end
    // before the second is posted.
    std::barrier together(2);
    const util::Url url = UrlOf(server.url("/same"));
    for (int i = 0; i < 2; ++i)
        t.scheduler->Post([&] {
            together.arrive_and_wait();
            task::Task(t.callback(), url).AnalyzeGenericUrl();
        });
    ASSERT_TRUE(t.events->WaitEnded());
    int loops = 0;
    for (const auto& line : t.events->Texts(sa::Notification::ERROR))
        loops += line == "unexpected error (infinite redirect)";
    // One job must enter the address and the other must find it there. Zero would mean that
    // looking up and entering are two separate steps, two that neither got through.
    EXPECT_EQ(loops, 1);
}

TEST_F(GenericTest, ContentDecidesWhatTheAddressBecomes) {
    // Each path stands for one kind of content: a plain clip, a clip named by its header, a
    // playlist, a page, a DASH manifest and a reply with neither type nor length.
    kvtest::httpStub server(
        dir.path(),
        "{'/v.mp4': [" + Raw("200 OK", "Content-Type: VIDEO/MP4\\r\\n", "0123456789") + "], '/d/a.mp4': [" +
            Raw("200 OK",
                "Content-Type: video/x-matroska\\r\\nContent-Disposition: attachment; "
                "filename=\"d/x.mkv\"\\r\\n",
                "0123") +
            "], '/list.m3u8': [" +
            Raw("200 OK", "Content-Type: application/vnd.apple.mpegurl\\r\\n", "#EXTM3U\\n") +
            "], '/page': [" + Raw("200 OK", "Content-Type: text/html; charset=utf-8\\r\\n", "<p>hi</p>") +
            "], '/m.mpd': [" + Raw("200 OK", "Content-Type: video/vnd.mpeg.dash.mpd\\r\\n", "<MPD/>") +
            "], '/raw.bin': [{'raw': b'HTTP/1.1 200 OK\\r\\nConnection: close\\r\\n\\r\\nbytes'}]}");
    const Props on{{"analyze_unsupported", "true"}};
    {
        auto t = Analyze(server.url("/v.mp4"), on);
        const auto media = t->events->Media();
        ASSERT_EQ(media.size(), 1u);
        EXPECT_EQ(Prop(media[0]->props, "format_name"), "mp4");
        // The size comes from the Content-Length of the ten-byte body. The upper-case content type
        // above must be understood as well.
        EXPECT_EQ(Prop(media[0]->props, "size"), "10");
        EXPECT_EQ(Prop(*t->context, "expected_clips_count"), "1");
        EXPECT_EQ(t->events->Texts(sa::Notification::CANONICAL),
                  std::vector<std::string>{server.url("/v.mp4")});
    }
    {
        auto t = Analyze(server.url("/d/a.mp4"), on);
        const auto media = t->events->Media();
        ASSERT_EQ(media.size(), 1u);
        // The header's file name and type win over the ".mp4" in the address. The directory part
        // of "d/x.mkv" is dropped for the title.
        EXPECT_EQ(Prop(media[0]->props, "format_name"), "mkv");
        ASSERT_FALSE(t->events->properties.empty());
        EXPECT_EQ(t->events->properties[0], std::make_pair(sa::Property::title, std::string("x.mkv")));
    }
    {
        auto t = Analyze(server.url("/list.m3u8"), on);
        ASSERT_EQ(t->events->Media().size(), 1u);
        EXPECT_EQ(Prop(*t->context, "expected_clips_count"), "1");
    }
    {
        auto t = Analyze(server.url("/raw.bin"), on);
        const auto media = t->events->Media();
        ASSERT_EQ(media.size(), 1u);
        // The reply ends with the connection, so its length is not known up front and no size may
        // be claimed. With no content type either, the format comes from the extension in the
        // address.
        EXPECT_FALSE(media[0]->props.Has("size"));
        EXPECT_EQ(Prop(media[0]->props, "format_name"), "bin");
        EXPECT_FALSE(t->context->Has("expected_clips_count")) << "found directly, without a probe job";
    }
    Analyze(server.url("/page"), on);
    Analyze(server.url("/m.mpd"), on);
    // Pages and manifests go to jobs that the fake replaces and records, so the check is on which
    // job was chosen and for which address.
    EXPECT_EQ(content.queued(), (std::vector<std::pair<std::string, std::string>>{
                                    {"scan", server.url("/page")}, {"dash", server.url("/m.mpd")}}));
    {
        // The same clip without the setting is refused, with the address repeated in a line of its
        // own kind.
        auto t = Analyze(server.url("/v.mp4"));
        EXPECT_TRUE(t->events->Media().empty());
        EXPECT_EQ(t->events->Texts(sa::Notification::ERROR),
                  std::vector<std::string>{"Analysis, unsupported site URL"});
        EXPECT_EQ(t->events->Texts(sa::Notification::UNSUPPORTED),
                  std::vector<std::string>{server.url("/v.mp4")});
    }
}

TEST_F(GenericTest, SearchRedirectLinksAreFollowedWithoutReadingThePage) {
    kvtest::httpStub server(dir.path(), "{'*': [" + Raw("200 OK", "", "page") + "]}");
    const std::string host = std::string("www.") + site::search_engine_label + ".test";
    // Sends the search host's port 80 to the local server. If the page were read after all, the
    // request would arrive there and be counted, so the empty request list below means something.
    inet::SetTestNetworkHooks({host + ":80:127.0.0.1:" + std::to_string(server.port())}, "");
    const std::string target = server.url("/target");
    auto t = Analyze("http://" + host + "/url?url=" + util::UrlEncode(target) + "&sa=t", {}, false);
    inet::SetTestNetworkHooks({}, "");
    EXPECT_EQ(t->events->Runs(), std::vector<std::string>{target});
    EXPECT_TRUE(server.requests().empty());

    // The link needs the right path, a valid target and the right host; each of these three breaks
    // one of the conditions.
    EXPECT_FALSE(task::SearchRedirectTarget(UrlOf("http://" + host + "/search?url=" + target)));
    EXPECT_FALSE(task::SearchRedirectTarget(UrlOf("http://" + host + "/url?url=not%20an%20address")));
    EXPECT_FALSE(task::SearchRedirectTarget(UrlOf("http://www.other.test/url?url=" + target)));
}

TEST(GenericParts, MetaRefreshAndNames) {
    EXPECT_EQ(task::MetaRefreshTarget("<meta http-equiv=\"refresh\" content=\"0; url='http://a.test/b'\">")
                  .ToString(),
              "http://a.test/b");
    EXPECT_FALSE(task::MetaRefreshTarget("<meta http-equiv=\"refresh\" content=\"0; url=/b\">").valid());
    EXPECT_FALSE(task::MetaRefreshTarget("<meta name=\"x\" content=\"0; url=http://a.test/\">").valid());
    EXPECT_EQ(task::FileNameOfPath("d/x.mkv"), "x.mkv");
    EXPECT_EQ(task::FileNameOfPath("d\\e\\x.mkv"), "x.mkv");
    EXPECT_EQ(task::FileNameOfPath("x.mkv"), "x.mkv");
    const std::set<std::string> urls{"http://b.test/", "http://a.test/"};
    const std::string joined = task::JoinVisitedUrls(urls, '\0');
    // The length is given because a plain literal would stop at the zero byte: 14 + 1 + 14 = 29
    // characters. The set sorts its entries, so a.test comes first whatever the order of
    // insertion.
    EXPECT_EQ(joined, std::string("http://a.test/\0http://b.test/", 29));
    // Trailing separators must not produce an empty address in the set.
    EXPECT_EQ(task::SplitVisitedUrls(joined + std::string(2, '\0')), urls);
}

// ---- end to end ----

namespace {

// The media the service reported, beside its lines.
struct MediaRecorder {
    explicit MediaRecorder(sa::SiteAnalysis& service)
        : connection(service.ConnectMediaFound([this](int64_t, const sa::MediaList& list) {
              std::lock_guard lock(m);
              media.insert(media.end(), list.begin(), list.end());
          })) {}
    std::mutex m;
    sa::MediaList media;
    // Declared last, so the slot is connected once m and media exist, and disconnected before they
    // are destroyed.
    boost::signals2::scoped_connection connection;
};

} // namespace

TEST_F(NetworkTest, EndToEndAPageRefreshingToAClipGivesTheProbedClip) {
    const std::string root = dir / "www";
    std::filesystem::create_directories(root);
    ::chmod(root.c_str(), 0755);
    make("-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine -t 3 -c:v libx264 -c:a aac",
         root + "/clip.mp4");
    kvtest::nginxServer nginx(dir.path(), root, "video/mp4 mp4; text/html html; application/ttml+xml xml;");
    // Written after the server has started, because the page must contain the server's address.
    std::ofstream(root + "/page.html") << "<html><head><meta http-equiv=\"refresh\" content=\"0; url='"
                                       << nginx.url("/clip.mp4") << "'\"></head><body>moved</body></html>";
    std::ofstream(root + "/caps.xml")
        << "<timedtext><body><p t=\"1000\" d=\"2500\">Hi</p></body></timedtext>";
    for (const auto& entry : std::filesystem::directory_iterator(root))
        ::chmod(entry.path().c_str(), 0644);

    settings::analysis_probe.set(true);
    service_impl_single_t<sa::SiteAnalysisImpl> service;
    video_test::Recorder recorder(service);
    // Connected before the analysis starts; media reported earlier than the connection would be
    // lost.
    MediaRecorder found(service);
    auto options = std::make_shared<ctx::MutableImplMT>();
    options->Set("analyze_unsupported", "true");
    const int64_t number = service.StartAnalysis(nginx.url("/page.html"), options, util::abort::never());
    ASSERT_TRUE(recorder.WaitFinished(number, 120s));

    const auto errors = recorder.Lines(number, sa::Notification::ERROR);
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
    std::lock_guard media_lock(found.m);
    ASSERT_EQ(found.media.size(), 1u);
    const sa::Media& clip = *found.media[0];
    EXPECT_EQ(Prop(clip.props, "url"), nginx.url("/clip.mp4"));

    // ffprobe reads the same file independently, so the expected values come from another reader
    // and not from numbers written into the test.
    const auto probed =
        util::json::read(run("ffprobe -v error -show_streams -of json '" + root + "/clip.mp4'")).get_obj();
    const auto& streams = probed.at("streams").get_array();
    ASSERT_EQ(clip.streams.size(), streams.size());
    for (const auto& entry : streams) {
        const auto& stream = entry.get_obj();
        const bool video = stream.at("codec_type").get_str() == "video";
        const ctx::MutableImpl* ours = sa::FirstStreamOfType(clip, video ? 0 : 1);
        ASSERT_TRUE(ours) << stream.at("codec_type").get_str();
        EXPECT_EQ(Prop(*ours, "codec_name"), stream.at("codec_name").get_str());
        if (video) {
            // ffprobe prints width and height as JSON numbers but the sample rate as a string,
            // hence the different accessors.
            EXPECT_EQ(Prop(*ours, "width"), std::to_string(stream.at("width").get_int64()));
            EXPECT_EQ(Prop(*ours, "height"), std::to_string(stream.at("height").get_int64()));
        } else {
            EXPECT_EQ(Prop(*ours, "sample_rate"), stream.at("sample_rate").get_str());
        }
    }

    // The caption of the page, downloaded as a SubRip file.
    auto caption = std::make_shared<sa::Media>();
    // The caption starts at 1000 ms and lasts 2500 ms, so the SubRip file must show it from
    // 00:00:01,000 to 00:00:03,500.
    caption->props.Set("url", nginx.url("/caps.xml"));
    caption->props.Set("subs_fmt", "timedtext3");
    ctx::SetMediaType(sa::AddStream(*caption, 3), 3);
    const std::string target = dir / "caps.srt";
    const int64_t download =
        service.StartDownload({task::DownloadRequest{1, util::Utf8ToUtf16(target), {caption}}},
                              std::make_shared<ctx::MutableImpl>(), util::abort::never());
    ASSERT_TRUE(recorder.WaitFinished(download, 120s));
    // ffmpeg reads the written file and prints it again, so the check fails if the file is not
    // valid SubRip, and not merely if the text differs.
    const std::string back = run("ffmpeg -nostdin -v error -i '" + target + "' -f srt - 2>&1");
    EXPECT_NE(back.find("00:00:01,000 --> 00:00:03,500\nHi"), std::string::npos) << back;

    // An address that fails, for a task with a line to keep.
    const int64_t failing = service.StartAnalysis(nginx.url("/missing.html"), options, util::abort::never());
    ASSERT_TRUE(recorder.WaitFinished(failing, 120s));

    // The tasks in a task list, saved in the stored form and loaded again.
    auto list = TaskList::Create();
    for (const auto& [number, url] : {std::pair{number, nginx.url("/page.html")}, std::pair{download, target},
                                      std::pair{failing, nginx.url("/missing.html")}}) {
        auto record = std::make_shared<SaTaskContext>(url);
        // The recorder's lines are filled from the service's signals, so they are read under its
        // lock. Those of the task in question are copied into the record in the order they came.
        std::lock_guard lock(recorder.m);
        for (const auto& [task, line] : recorder.lines)
            if (task == number) record->AddNotification(line);
        record->state = 7;
        list->Add({record});
    }
    pb::TasksList message;
    for (const auto& record : list->Tasks())
        TaskList::SaveTask(*record, *message.add_tasks());
    // The message goes through its serialized bytes, so the comparison covers what would survive
    // on disk and not objects that are still shared in memory.
    pb::TasksList stored;
    ASSERT_TRUE(stored.ParseFromString(message.SerializeAsString()));
    auto loaded = TaskList::Create();
    loaded->Load(stored);
    ASSERT_EQ(loaded->Tasks().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& before = *list->Tasks()[i];
        const auto& after = *loaded->Tasks()[i];
        EXPECT_EQ(after.url, before.url);
        EXPECT_EQ(after.state, before.state);
        ASSERT_EQ(after.lines.size(), before.lines.size()) << i;
        for (std::size_t j = 0; j < after.lines.size(); ++j)
            EXPECT_EQ(after.lines[j].text, before.lines[j].text);
    }
    // The record was created with the address of the page. The clip's address replaced it when the
    // notifications were added, and the loaded list must keep that.
    EXPECT_EQ(loaded->Tasks()[0]->url, nginx.url("/clip.mp4")) << "the last CANONICAL line names the task";
    // The failing task reported through the service, but a single line is kept in its record: the
    // error text, which must also survive the round trip.
    ASSERT_EQ(loaded->Tasks()[2]->lines.size(), 1u);
    EXPECT_EQ(loaded->Tasks()[2]->lines[0].text, "Analysis, unsupported site URL");
}
