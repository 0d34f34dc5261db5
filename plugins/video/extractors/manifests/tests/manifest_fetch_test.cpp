// The manifest readers fetching their documents from a python3 server on
// loopback, and the analysis meeting a DASH manifest. The program runs
// itself in a private network namespace.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "foundation/kv/tests/support/http_peers.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/extractors/manifests/dash_manifest.h"
#include "plugins/video/extractors/manifests/hls_manifest.h"
#include "plugins/video/feeds/messages/dash_manifest.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/direct_jobs.h"
#include "plugins/video/tasks/page.h"
#include "plugins/video/tasks/tests/support/task_recorder.h"
#include "plugins/video/testing/inet_test_support.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

util::Url UrlOf(const std::string& text) {
    util::Url url;
    url.Parse(text);
    return url;
}

// One scripted reply as a Python dict literal for the stub server. Path and type land between
// single quotes, so neither may contain one.
std::string FileReply(const std::string& path, const std::string& type) {
    return "{'file': '" + path + "', 'headers': ['Content-Type: " + type + "']}";
}

// The proxy variables are cleared before the manager starts, so that settings of the surrounding
// shell cannot redirect the loopback requests. Each test gets its own manager and its own
// directory, which also serves the stub server.
class ManifestFetch : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        video_test::clear_proxy_environment();
        inet::StartManager();
    }
    void TearDown() override { inet::StopManager(); }
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // server is asked for it.
    void Write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
    std::vector<std::string> RequestLines(const kvtest::httpStub& server) {
        std::vector<std::string> lines;
        for (const auto& request : server.requests()) lines.push_back(request.requestLine());
        return lines;
    }
    video_test::TestDir dir;
};

// Copies the shared pointers, so the descriptions stay usable after the reader's call. The vector
// stays empty when Deliver is not called.
class Collecting final : public task::extractor::dash_manifest {
public:
    using dash_manifest::dash_manifest;
    void Deliver(std::vector<std::shared_ptr<sa::Media>>& media) override { delivered = media; }
    std::vector<std::shared_ptr<sa::Media>> delivered;
};

class TestHls final : public task::extractor::HlsManifest {
public:
    using HlsManifest::HlsManifest;
    std::string SiteName() override { return "Test Site"; }
};

// Two representations with two kinds of relative address: "media/v.mp4" depends on the manifest's
// directory, "/other/a.m4a" on its host alone.
const char* const kMpd = "<MPD><Period><AdaptationSet mimeType=\"video/mp4\">"
                         "<Representation id=\"1\" width=\"320\" height=\"240\"><BaseURL>media/v.mp4</BaseURL>"
                         "</Representation></AdaptationSet><AdaptationSet mimeType=\"audio/mp4\">"
                         "<Representation id=\"2\"><BaseURL>/other/a.m4a</BaseURL></Representation>"
                         "</AdaptationSet></Period></MPD>";

} // namespace

// The manifest lies in /show/, so "media/v.mp4" becomes /show/media/v.mp4, while "/other/a.m4a"
// replaces the whole path. The single request line shows that reading the manifest fetches none of
// the media it names.
TEST_F(ManifestFetch, TheDashReaderResolvesAgainstTheAddressItFetched) {
    Write("m.mpd", kMpd);
    kvtest::httpStub server(dir.path(), "{'/show/manifest.mpd': [" +
                                            FileReply(dir / "m.mpd", "video/vnd.mpeg.dash.mpd") + "]}");
    video_test::Task t;
    std::vector<std::string> bases;
    // The job writes into locals of the test by reference, so they are read only after WaitEnded.
    // The reader lives and dies inside the job, which is why the addresses are copied out there.
    t.scheduler->Post([&] {
        Collecting reader(t.scheduler->GetCallback(), *t.context, UrlOf(server.url("/show/manifest.mpd")));
        reader.Run({});
        for (const auto& medium : reader.delivered)
            bases.push_back(messages::RepresentationOfUrl(ctx::GetUrl(medium->props).value_or(""))
                                .value_or(dash::Representation())
                                .base_url());
    });
    ASSERT_TRUE(t.events->WaitEnded());
    EXPECT_EQ(bases, (std::vector<std::string>{server.url("/show/media/v.mp4"), server.url("/other/a.m4a")}));
    EXPECT_EQ(RequestLines(server), std::vector<std::string>{"GET /show/manifest.mpd HTTP/1.1"});
}

// The validator sees the 404 reply and returns true. The test then expects neither a description
// nor a warning line.
TEST_F(ManifestFetch, AFailedFetchGoesToTheValidatorAndDeliversNothing) {
    kvtest::httpStub server(dir.path(),
                            "{'*': [{'raw': b'HTTP/1.1 404 Not Found\\r\\nContent-Length: 0\\r\\n"
                            "Connection: close\\r\\n\\r\\n'}]}");
    video_test::Task t;
    int status = 0;
    // A start value the reader cannot produce here: a 0 afterwards proves that the job got past
    // Run.
    std::size_t delivered = 99;
    t.scheduler->Post([&] {
        Collecting reader(t.scheduler->GetCallback(), *t.context, UrlOf(server.url("/m.mpd")));
        reader.Run([&](const data::provider::wrapper::Text& response) {
            status = response.status;
            return true;
        });
        delivered = reader.delivered.size();
    });
    ASSERT_TRUE(t.events->WaitEnded());
    EXPECT_EQ(status, 404);
    EXPECT_EQ(delivered, 0u);
    EXPECT_TRUE(t.events->LineTexts(sa::Notification::WARNING).empty());
}

// The playlist lies in /hls/, so the first URI stays below it and "../hls2/b.m3u8" climbs out to
// /hls2/b.m3u8. The lines end in CRLF, so a carriage return left in place would show up in the
// addresses.
TEST_F(ManifestFetch, TheHlsReaderResolvesEachVariantAgainstThePlaylist) {
    Write("master.m3u8", "#EXTM3U\r\n#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=320x240\r\nitag/92/index.m3u8\r\n"
                         "#EXT-X-STREAM-INF:BANDWIDTH=1400000\r\n../hls2/b.m3u8\r\n");
    kvtest::httpStub server(dir.path(), "{'/hls/master.m3u8': [" +
                                            FileReply(dir / "master.m3u8", "application/vnd.apple.mpegurl") + "]}");
    video_test::Task t;
    std::vector<std::string> urls;
    t.scheduler->Post([&] {
        TestHls reader(t.scheduler->GetCallback(), *t.context, UrlOf(server.url("/hls/master.m3u8")));
        for (const auto& medium : reader.Read()) urls.push_back(ctx::GetUrl(medium->props).value_or(""));
    });
    ASSERT_TRUE(t.events->WaitEnded());
    EXPECT_EQ(urls, (std::vector<std::string>{server.url("/hls/itag/92/index.m3u8"), server.url("/hls2/b.m3u8")}));
}

// The analysis is given a plain address and recognises the manifest itself. It then runs the job
// registered here, which reads the manifest and adds 2, one for each representation of kMpd, to a
// count the task started without.
TEST_F(ManifestFetch, TheAnalysisMeetingADashManifestQueuesOneMediumPerRepresentation) {
    Write("m.mpd", kMpd);
    kvtest::httpStub server(dir.path(), "{'/show/manifest.mpd': [" +
                                            FileReply(dir / "m.mpd", "video/vnd.mpeg.dash.mpd") + "]}");
    // The job is registered before the task is posted and replaced by an empty one after the task
    // has ended, so that it does not carry over to later tests.
    task::SetDashManifestJob(&task::extractor::ReadStandaloneDashManifest);
    video_test::Task t(video_test::Props{{"analyze_unsupported", "true"}});
    const std::string url = server.url("/show/manifest.mpd");
    t.scheduler->Post([&] { task::Task(t.scheduler->GetCallback(), UrlOf(url)).AnalyzeGenericUrl(); });
    ASSERT_TRUE(t.events->WaitEnded());
    task::SetDashManifestJob({});
    EXPECT_EQ(ctx::GetInt32(t.context.get(), "expected_clips_count"), 2);
    const auto lines = RequestLines(server);
    // The analysis requests the address first and the standalone reader fetches it again for
    // itself, hence at least two requests, the last of them for the manifest.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "GET /show/manifest.mpd HTTP/1.1");
}
