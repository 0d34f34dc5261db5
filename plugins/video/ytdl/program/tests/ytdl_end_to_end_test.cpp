// The whole path of a URL through the outside extractor program, as a user
// meets it: Debian's program found on PATH at start-up, an analysis of a
// tone served by nginx on loopback, the program's "generic" answer skipped
// or (unsupported sites allowed) taken, the medium probed and chosen by the
// stored audio criteria. The program runs itself in a private network
// namespace with a HOME of its own; without the program it skips.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "foundation/kv/tests/support/http_peers.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/criteria/repo/repo.h"
#include "plugins/video/criteria/tests/support/criteria_fixtures.h"
#include "plugins/video/extbin/members/ytdl.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/tasks/site_analysis.h"
#include "plugins/video/tasks/tests/support/task_recorder.h"
#include "plugins/video/testing/inet_test_support.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ytdl/program/runner.h"

namespace {

using namespace std::chrono_literals;

std::string Prop(const ctx::Context& bag, const std::string& key) {
    return ctx::GetProperty(bag, key).value_or("<none>");
}

// "2023.03.04" as the version reader writes it: each number without its
// leading zeros.
std::string VersionText(std::string printed) {
    // The command's output ends in a newline, which is cut before the text is split.
    while (!printed.empty() && (printed.back() == '\n' || printed.back() == ' '))
        printed.pop_back();
    std::stringstream in(printed);
    std::string part, out;
    // Going through a number drops the zeros: "2023.03.04" becomes "2023.3.4". A part that doesn't
    // start with a number makes std::stoll throw, which fails the test.
    while (std::getline(in, part, '.'))
        out += (out.empty() ? "" : ".") + std::to_string(std::stoll(part));
    return out;
}

// A file that can't be opened gives no lines, the same as an empty one, so callers have to check
// for emptiness themselves.
std::vector<std::string> FileLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Collects the media of all analyses of a service with their task ids. The mutex allows the signal
// to fire on another thread while the test reads. The connection is declared last, so it is made
// after the mutex and the list exist and is cut before they are destroyed.
struct MediaRecorder {
    explicit MediaRecorder(sa::SiteAnalysis& service)
        : connection(service.ConnectMediaFound([this](int64_t task, const sa::MediaList& list) {
              std::lock_guard lock(m);
              for (const auto& medium : list)
                  media.emplace_back(task, medium);
          })) {}
    // Returns a list of its own in order of arrival, so the caller can use it without the lock.
    sa::MediaList Of(int64_t task) {
        std::lock_guard lock(m);
        sa::MediaList list;
        for (const auto& [t, medium] : media)
            if (t == task) list.push_back(medium);
        return list;
    }
    std::mutex m;
    std::vector<std::pair<int64_t, sa::MediaPtr>> media;
    boost::signals2::scoped_connection connection;
};

// Starts the HTTP manager and gives each test an empty HOME inside its own folder, so that files
// the user keeps there can't influence the program.
class YoutubeDlEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        video_test::reset_all();
        video_test::clear_proxy_environment();
        inet::StartManager();
        ::chmod(dir.path().c_str(), 0755);
        const char* home = std::getenv("HOME");
        // Copied into a string because the pointer from getenv may no longer be valid after the
        // setenv below.
        if (home) savedHome = home;
        std::filesystem::create_directories(dir / "home");
        ::setenv("HOME", (dir / "home").c_str(), 1);
    }
    void TearDown() override {
        inet::StopManager();
        // The runner is one instance for the whole process, so a path left behind would still be
        // in force in the next test.
        ytdl::TheYoutubeDl().SetPath("");
        video_test::reset_all();
        if (savedHome) ::setenv("HOME", savedHome->c_str(), 1);
    }
    video_test::TestDir dir;
    std::optional<std::string> savedHome;
};

} // namespace

// Runs the same URL twice with one service, one log and one web server; only "analyze_unsupported"
// in the context differs. The first analysis must give no medium, the second exactly one.
TEST_F(YoutubeDlEndToEnd, DebiansProgramAnalysesALoopbackTone) {
    if (extbin::FindOnPath({"yt-dlp"}).empty()) GTEST_SKIP() << "yt-dlp is not installed";
    const std::string root = dir / "www";
    std::filesystem::create_directories(root);
    ::chmod(root.c_str(), 0755);
    // Five seconds of a 440 Hz sine encoded as AAC; the stream checks further down rest on this
    // command.
    video_test::make("-f lavfi -i sine=f=440:d=5 -c:a aac", root + "/tone.m4a");
    ::chmod((root + "/tone.m4a").c_str(), 0644);
    kvtest::nginxServer nginx(dir.path(), root, "audio/mp4 m4a;");
    const std::string url = nginx.url("/tone.m4a");

    // Start-up finds the system's program and describes it.
    video_test::LogRecorder log;
    // The log recorder already exists here, so it sees the line that start-up writes.
    settings::ytdl_source.set(extbin::YtdlSource::system);
    extbin::RunYtdlStartup();
    const std::string version = VersionText(video_test::command_output("yt-dlp --version"));
    EXPECT_EQ(extbin::YtdlDescription(), "youtube-dl (system): " + version);
    // Other lines may be logged at start-up, so one exact match among all of them is enough.
    bool described = false;
    for (const auto& record : log.records())
        described |= record.message == "youtube-dl (system): " + version;
    EXPECT_TRUE(described) << "the description line is in the log";
    // With an empty path the lookups return their own provider and the program would never run, so
    // the test stops here.
    ASSERT_FALSE(ytdl::TheYoutubeDl().GetPath().empty());

    settings::analysis_probe.set(true);
    service_impl_single_t<sa::SiteAnalysisImpl> service;
    video_test::Recorder recorder(service);
    MediaRecorder found(service);
    // Compared as a whole with each log message, so a changed wording makes the count 0.
    const std::string skipped = "skipped results from 'generic' youtube-dl extractor: analyzing URLs from "
                                "unsupported sites is disallowed";
    // Counts over the entire log and not per analysis, so later checks have to allow for earlier
    // lines.
    auto count = [&](const std::string& text) {
        int n = 0;
        for (const auto& record : log.records())
            n += record.message == text;
        return n;
    };

    // Unsupported sites not allowed: the program's generic answer is dropped.
    auto closed = std::make_shared<ctx::MutableImplMT>();
    const int64_t first = service.StartAnalysis(url, closed, util::abort::never());
    // The wait is limited to 180 seconds, and the assertion ends the test if the analysis hasn't
    // finished by then.
    ASSERT_TRUE(recorder.WaitFinished(first, 180s));
    EXPECT_EQ(count(skipped), 1);
    EXPECT_TRUE(found.Of(first).empty());

    // Allowed: one medium, the tone itself, probed.
    auto open = std::make_shared<ctx::MutableImplMT>();
    open->Set("analyze_unsupported", "true");
    const int64_t second = service.StartAnalysis(url, open, util::abort::never());
    ASSERT_TRUE(recorder.WaitFinished(second, 180s));
    // Still 1 from the first analysis: the second one added no such line.
    EXPECT_EQ(count(skipped), 1);
    const auto media = found.Of(second);
    // Has to stop the test on another size, because media[0] is read next. The analysis's error
    // lines are printed to show the cause.
    ASSERT_EQ(media.size(), 1u) << ::testing::PrintToString(recorder.Lines(second, sa::Notification::ERROR));
    const sa::Media& tone = *media[0];
    EXPECT_EQ(Prop(tone.props, "url"), url);
    EXPECT_EQ(Prop(tone.props, "site"), "generic") << "described by the program";
    const ctx::MutableImpl* audio = sa::FirstStreamOfType(tone, 1);
    // Prop gets the dereferenced pointer below, so a missing stream must end the test here.
    ASSERT_TRUE(audio);
    EXPECT_EQ(Prop(*audio, "codec_name"), "aac");
    // The command sets no rate, and 44100 is the default of ffmpeg's sine source.
    EXPECT_EQ(Prop(*audio, "sample_rate"), "44100");

    criteria_test::StartRepositories();
    const auto best = cr::repo::MgrImpl::GetCriteria("Audio Quality.Best");
    // Apply changes the list it is given, so it gets a copy and the original stays for the
    // comparison.
    cr::MediaList candidates = media;
    best->Apply(candidates);
    ASSERT_EQ(candidates.size(), 1u);
    // Both lists hold shared pointers, so this checks that it is the very same medium and not one
    // that looks equal.
    EXPECT_EQ(candidates.front(), media[0]);

    // Only loopback clients reached the server.
    const auto peers = FileLines(dir / "nginx/logs/peers.log");
    // Without this check an empty or missing log would pass, since the loop would have nothing to
    // compare.
    ASSERT_FALSE(peers.empty());
    for (const auto& peer : peers)
        EXPECT_EQ(peer, "127.0.0.1");
}
