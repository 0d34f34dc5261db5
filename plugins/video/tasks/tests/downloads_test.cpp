// Download tasks through the site-analysis service: items, subtitle files
// fetched from a python3 server on loopback, start-up errors.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/kv/tests/support/http_peers.h"
#include "plugins/video/core/text/html.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/downloads.h"
#include "plugins/video/tasks/site_analysis.h"
#include "plugins/video/tasks/tests/support/task_recorder.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/service/service.h"

namespace {

using Service = service_impl_single_t<sa::SiteAnalysisImpl>;

// The three UTF-8 bytes of the byte order mark. None of them is zero, so std::string(kBom) holds
// all three and can be joined to the text that follows.
constexpr char kBom[] = "\xEF\xBB\xBF";

// A subtitle medium: its address, format and a subtitle stream.
sa::MediaPtr Subtitle(const std::string& url, const char* format) {
    auto media = std::make_shared<sa::Media>();
    media->props.Set("url", url);
    // A null format leaves the key out, so the task gets a medium that declares no format; the
    // cases with nullptr rely on this.
    if (format) media->props.Set("subs_fmt", format);
    ctx::MutableImpl stream;
    ctx::SetMediaType(stream, 3);
    stream.Set("name", "English");
    media->streams.push_back(stream);
    return media;
}

// Lists every name in the folder, temporary files included, so comparing it with a literal list
// also shows that nothing extra stayed behind. Directory iteration has no fixed order, hence the
// sort.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Calls go in a fixed order: Serve for each body, StartServer once, then server->url for the
// addresses and Download for the task. The routes are handed over when the server is built, so a
// later Serve would not reach it.
class Downloads : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        video_test::clear_proxy_environment();
        ::chmod(dir.path().c_str(), 0755);
        // The target folder has to exist beforehand: a download into a missing folder ends with an
        // error instead of creating it.
        std::filesystem::create_directory(out());
        inet::StartManager();
    }
    // This runs before the fixture's members are destroyed, so the manager stops while the server
    // and the service still exist.
    void TearDown() override { inet::StopManager(); }

    void Serve(const std::string& name, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the server can be asked for them.
        std::ofstream(dir / ("srv_" + name), std::ios::binary) << bytes;
        if (!routes.empty()) routes += ", ";
        // The routes grow as the inner text of a Python dict: Serve("a", ...) adds '/a': [{'file':
        // 'DIR/srv_a'}], and StartServer adds the outer braces. The division binds tighter than
        // the additions, so the path is complete before it is joined in.
        routes += "'/" + name + "': [{'file': '" + dir / ("srv_" + name) + "'}]";
    }
    void StartServer() { server = std::make_unique<kvtest::httpStub>(dir.path(), "{" + routes + "}"); }

    // Runs one download task; its ERROR lines.
    std::vector<std::string> Download(std::vector<task::DownloadRequest> items, video_test::Props props = {}) {
        auto bag = std::make_shared<ctx::MutableImpl>();
        for (const auto& [k, v] : props) bag->Set(k, v);
        // The recorder subscribes before the task starts, because it would miss lines sent
        // earlier.
        video_test::Recorder r(service);
        const int64_t id = service.StartDownload(items, bag, util::abort::never());
        EXPECT_TRUE(r.WaitFinished(id));
        // The return value carries just the errors, so the warnings go to a member; each call
        // replaces those of the call before.
        warnings = r.Lines(id, sa::Notification::WARNING);
        return r.Lines(id, sa::Notification::ERROR);
    }
    // The target is relative to out() and becomes UTF-16 here; Target gives the same path in UTF-8
    // for reading the result back.
    task::DownloadRequest Item(int32_t kind, const std::string& target, sa::MediaList media) {
        return task::DownloadRequest{kind, util::Utf8ToUtf16(out() + "/" + target), std::move(media)};
    }
    // The folder of the targets.
    std::string out() const { return dir / "out"; }
    std::string Target(const std::string& name) const { return out() + "/" + name; }

    // Declared first and therefore destroyed last, after the service and the server that work with
    // files in it.
    video_test::TestDir dir;
    Service service;
    std::string routes;
    std::unique_ptr<kvtest::httpStub> server;
    std::vector<std::string> warnings;
};

} // namespace

TEST_F(Downloads, SubtitleFormatsBecomeSubRipFilesAfterOneByteOrderMark) {
    // Times are in milliseconds: 1000 + 2500 = 3500, so the cue runs from 00:00:01,000 to
    // 00:00:03,500.
    Serve("tt", "<timedtext><body><p t=\"1000\" d=\"2500\">Hi</p></body></timedtext>");
    // Times are in seconds here: 1.5 + 2 = 3.5. The text is escaped twice, so one decoding leaves
    // a&amp;b and a second gives the expected a&b.
    Serve("tr", "<transcript><text start=\"1.5\" dur=\"2\">a&amp;amp;b</text></transcript>");
    Serve("srt", "1\n00:00:00,500 --> 00:00:01,000\nx\n\n");
    // This body already begins with the mark while the expected file holds it once, so a writer
    // that put one in front unconditionally would fail here.
    Serve("bom", std::string(kBom) + "1\n00:00:00,500 --> 00:00:01,000\ny\n\n");
    StartServer();
    struct Case {
        const char* path;
        const char* format;
        std::string expected;
    };
    const Case cases[] = {
        {"/tt", "timedtext3", std::string(kBom) + "1\n00:00:01,000 --> 00:00:03,500\nHi\n\n"},
        {"/tr", "transcript", std::string(kBom) + "1\n00:00:01,500 --> 00:00:03,500\na&b\n\n"},
        {"/srt", "subrip", std::string(kBom) + "1\n00:00:00,500 --> 00:00:01,000\nx\n\n"},
        {"/srt", nullptr, std::string(kBom) + "1\n00:00:00,500 --> 00:00:01,000\nx\n\n"},
        {"/bom", "subrip", std::string(kBom) + "1\n00:00:00,500 --> 00:00:01,000\ny\n\n"},
        {"/bom", nullptr, std::string(kBom) + "1\n00:00:00,500 --> 00:00:01,000\ny\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + (c.format ? c.format : "(none)"));
        // Neighbouring cases expect the same bytes, so a file left by the previous case could hide
        // a download that wrote nothing.
        std::filesystem::remove(Target("out.srt"));
        EXPECT_TRUE(Download({Item(1, "out.srt", {Subtitle(server->url(c.path), c.format)})}).empty());
        EXPECT_EQ(video_test::read_file(Target("out.srt")), c.expected);
    }
    // The media library reads the written file back with the same cue.
    EXPECT_TRUE(Download({Item(1, "out.srt", {Subtitle(server->url("/tt"), "timedtext3")})}).empty());
    const std::string back = video_test::command_output("ffmpeg -nostdin -v error -i '" + Target("out.srt") + "' -f srt - 2>&1");
    EXPECT_NE(back.find("00:00:01,000 --> 00:00:03,500"), std::string::npos) << back;
    EXPECT_NE(back.find("Hi"), std::string::npos) << back;
    // The replaced file keeps its permissions; no temporary file stays.
    ::chmod((Target("out.srt")).c_str(), 0640);
    EXPECT_TRUE(Download({Item(1, "out.srt", {Subtitle(server->url("/tt"), "timedtext3")})}).empty());
    struct stat st {};
    ASSERT_EQ(::stat((Target("out.srt")).c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions to compare.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(FolderEntries(out()), (std::vector<std::string>{"out.srt"}));
}

TEST_F(Downloads, OneItemWritesOneFileFromItsFirstMedium) {
    Serve("a", "1\n00:00:00,000 --> 00:00:01,000\nfirst\n\n");
    Serve("b", "1\n00:00:00,000 --> 00:00:01,000\nsecond\n\n");
    StartServer();
    const auto errors = Download({Item(1, "one.srt",
                                       {Subtitle(server->url("/a"), "subrip"), Subtitle(server->url("/b"), "subrip"),
                                        Subtitle(server->url("/b"), "subrip")})});
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(video_test::read_file(Target("one.srt")), std::string(kBom) + "1\n00:00:00,000 --> 00:00:01,000\nfirst\n\n");
    // A single request shows that the other two media were not even fetched. The assertion also
    // guards the index in the next check.
    ASSERT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(server->requests()[0].requestLine(), "GET /a HTTP/1.1");
}

TEST_F(Downloads, ItemsThatDownloadNothingEndWithErrorLines) {
    // No server is started here. An attempt to fetch would bring a connection error in place of
    // the exact texts below, so the items must be turned down before any request.
    const auto medium = Subtitle("http://127.0.0.1:9/x", "subrip");
    EXPECT_EQ(Download({Item(2, "x", {medium})}), (std::vector<std::string>{"unknown download type 2"}));
    EXPECT_EQ(Download({Item(0, "x", {medium})}), (std::vector<std::string>{"Not implemented"}));
    EXPECT_EQ(Download({Item(1, "x", {})}), (std::vector<std::string>{"Download, nothing selected for download"}));
    EXPECT_EQ(Download({Item(7, "x", {medium})}), (std::vector<std::string>{"unknown download type 7"}));
}

TEST_F(Downloads, StartupErrorsAndWarnings) {
    // The item has no media, which alone would report "nothing selected for download"; the
    // start-up error takes its place. The warning arrives without the "Download, " prefix.
    EXPECT_EQ(Download({Item(1, "x", {})}, {{"startup_error", "no folder"}, {"startup_warning", "careful"}}),
              (std::vector<std::string>{"Download, no folder"}));
    EXPECT_EQ(warnings, (std::vector<std::string>{"careful"}));

    // Without a reason the report says so.
    video_test::Task t(video_test::Props{{"work_stage", "1"}});
    // The job runs directly on a scheduler whose context has no startup_error.
    t.scheduler->Post([&] { task::StartupErrorJob(t.scheduler->GetCallback()).Run(); });
    ASSERT_TRUE(t.events->WaitEnded());
    EXPECT_EQ(t.events->LineTexts(sa::Notification::ERROR), (std::vector<std::string>{"Download, unknown"}));
}

TEST_F(Downloads, AFailedConversionLeavesTheOldFileAsItWas) {
    Serve("srt", "1\n00:00:00,500 --> 00:00:01,000\nx\n\n");
    Serve("empty", "<timedtext><body><p t=\"1000\" d=\"0\">Hi</p></body></timedtext>");
    StartServer();
    const std::string old = "1\n00:00:05,000 --> 00:00:06,000\nold\n\n";
    std::ofstream(Target("old.srt"), std::ios::binary) << old;
    // The same body converts under "subrip" in the first test, so it is the format name "srt" that
    // leaves no cues.
    EXPECT_EQ(Download({Item(1, "old.srt", {Subtitle(server->url("/srt"), "srt")})}),
              (std::vector<std::string>{"Download, unexpected error (no subs data)"}));
    EXPECT_EQ(video_test::read_file(Target("old.srt")), old);
    // The format is known this time, but the one cue lasts 0 ms and yields no subtitle data.
    EXPECT_EQ(Download({Item(1, "old.srt", {Subtitle(server->url("/empty"), "timedtext3")})}),
              (std::vector<std::string>{"Download, unexpected error (no subs data)"}));
    EXPECT_EQ(video_test::read_file(Target("old.srt")), old);
    EXPECT_EQ(FolderEntries(out()), (std::vector<std::string>{"old.srt"}));
}

TEST_F(Downloads, BodiesBeyondTheLimitWriteNothing) {
    // 9 * 1024 * 1024 is 9437184 bytes, above the limit of 8388608, which is 8 * 1024 * 1024.
    Serve("big", std::string(9 * 1024 * 1024, 'a'));
    StartServer();
    EXPECT_EQ(Download({Item(1, "big.srt", {Subtitle(server->url("/big"), "subrip")})}),
              (std::vector<std::string>{"Download, Data reached 8388608 bytes limit"}));
    EXPECT_FALSE(std::filesystem::exists(Target("big.srt")));
    EXPECT_TRUE(FolderEntries(out()).empty());
}

TEST_F(Downloads, FailuresOfTheTargetAndOfTheAddressAreErrorLines) {
    Serve("srt", "1\n00:00:00,500 --> 00:00:01,000\nx\n\n");
    StartServer();
    const auto missing = Download({Item(1, "no/such/folder.srt", {Subtitle(server->url("/srt"), "subrip")})});
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0], "Download, No such file or directory");
    // Built by hand because Item would put the folder in front of the target and the path would no
    // longer be empty.
    EXPECT_EQ(Download({task::DownloadRequest{1, u"", {Subtitle(server->url("/srt"), "subrip")}}}),
              (std::vector<std::string>{"Download, No such file or directory"}));
    // An address from a site's answer reaches only web servers.
    std::ofstream(dir / "local.srt") << "1\n00:00:00,500 --> 00:00:01,000\nlocal\n\n";
    // The file exists and holds a valid cue, so the scheme of the address is what makes this fail.
    // The wording of the error is left open; one line and no copy are what count.
    const auto local = Download({Item(1, "copy.srt", {Subtitle("file://" + dir / "local.srt", "subrip")})});
    ASSERT_EQ(local.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(Target("copy.srt")));
}
