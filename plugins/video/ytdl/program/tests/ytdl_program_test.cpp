// The extractor program's runner service and the extractor base that runs
// it, against python3 stand-ins for the program written by each test.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/temp_path.h"
#include "plugins/video/extbin/members/ytdl.h"
#include "plugins/video/inet/http/cookies.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/scheduler.h"
#include "plugins/video/tasks/tests/support/task_recorder.h"
#include "plugins/video/tests/support/fake_progress.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ytdl/program/extractor.h"
#include "plugins/video/ytdl/program/runner.h"
#include "plugins/video/ytdl/program/tests/support/ytdl_stub.h"

namespace {

using util::json::Object;
using util::log::Severity;
using video_test::YtdlStub;

// The progress runner that the program service gets in this test binary. It is a single static
// instance, so a test can read afterwards under which title the last run was started, as the
// extractor listing test does with last_title.
service_factory_single_t<video_test::FakeProgressRunner> g_runner;

// A program run with three switches of its own, the marker and the target
// last; it keeps what the program printed.
class ProbeExtractor : public task::extractor::YoutubeDlExtractor {
public:
    // The target is used in two forms: parsed into a URL for the base, and as raw text in m_target
    // for the command line. The context comes from the callback's scheduler and is dereferenced
    // here, so the scheduler must have one before an extractor is made.
    ProbeExtractor(Analyzer analyzer, const std::string& target, task::Callback& callback)
        : YoutubeDlExtractor(std::move(analyzer), ParseUrl(target), callback, *callback.GetScheduler().Context()),
          m_target(target) {}
    // The base's switches come first and the probe's own are appended, so a switch the base adds
    // later shows up ahead of "--no-playlist". The marker has to stand directly before the target:
    // without it a target that begins with a dash would be read as a switch.
    std::vector<std::string> GetArguments() override {
        auto arguments = YoutubeDlExtractor::GetArguments();
        arguments.insert(arguments.end(), {"--no-playlist", "-J", task::extractor::kEndOfSwitches, m_target});
        return arguments;
    }
    // Reached only when the base has accepted the output, so the size of outputs tells how many
    // runs got as far as parsing. The entry is stored before the hook is called, so the hook can
    // already see it.
    void ParseOutput(const Object& output) override {
        outputs.push_back(output);
        if (onOutput) onOutput();
    }
    using YoutubeDlExtractor::HasResult;
    using YoutubeDlExtractor::Run;

    std::vector<Object> outputs;
    // Empty unless a test sets it. It lets a test change the task's context from inside the run,
    // as a real extractor would on finding media.
    std::function<void()> onOutput;

private:
    // Static because it runs while the base is being constructed, before m_target exists. The
    // outcome of Parse is not looked at, so plain words such as "big" or "one" can serve as
    // targets too.
    static util::Url ParseUrl(const std::string& text) {
        util::Url url;
        url.Parse(text);
        return url;
    }
    std::string m_target;
};

// The program's path lives in one service object shared by the whole process, so it is emptied
// before and after each test. Otherwise a test that expects no program could pick up the stub of
// the test before it. The base fixture is set up first and taken down last, so the path is changed
// only while its environment stands.
class YtdlTest : public video_test::SettingsTest {
protected:
    void SetUp() override {
        video_test::SettingsTest::SetUp();
        ytdl::TheYoutubeDl().SetPath("");
    }
    void TearDown() override {
        ytdl::TheYoutubeDl().SetPath("");
        video_test::SettingsTest::TearDown();
    }
    // Messages of the plug-in's own log (no task, no channel) at severity.
    static std::vector<std::string> Messages(video_test::LogRecorder& log, Severity severity) {
        // Records tied to a task or a channel are left out because the same text can be logged in
        // several places: a line the program writes to standard error may also appear in the
        // "youtube-dl" channel. Counting those would let a check pass without the plug-in's own
        // message.
        std::vector<std::string> texts;
        for (const auto& record : log.records())
            if (record.severity == severity && !record.task && !record.channel) texts.push_back(record.message);
        return texts;
    }
    static bool Contains(const std::vector<std::string>& texts, const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

// The stub looks up its answer by the target. The "*" entry answers whatever it is called with,
// including "--list-extractors", while tests that need different answers in one stub use the
// target itself as the key.
Object Answer(Object entry) { return Object{{"*", std::move(entry)}}; }

// ---------------------------------------------------------------------------
// The runner service

TEST_F(YtdlTest, ServiceIsTheSingleInstanceOfItsClassAndHoldsThePath) {
    const auto found = std_api_get<ytdl::YoutubeDl>();
    EXPECT_EQ(found.get_ptr(), &ytdl::TheYoutubeDl());
    EXPECT_EQ(ytdl::YoutubeDl::class_guid,
              (GUID{0x980FCADD, 0x57AE, 0x46E1, {0x90, 0x46, 0xC5, 0xCE, 0x90, 0x8D, 0x52, 0x08}}));
    found->SetPath("/x/yt");
    EXPECT_EQ(found->GetPath(), "/x/yt");
    // The outside-program member hands its path over through the service.
    EXPECT_EQ(extbin::YoutubeDl::GetPath(), std::optional<std::string>("/x/yt"));
    extbin::YoutubeDl::SetPath("/y/yt");
    EXPECT_EQ(found->GetPath(), "/y/yt");
}

// The first loop runs with the setting untouched and expects every host to pass. After that each
// case stores its own filter text, and the service has to follow the new text at the next call.
TEST_F(YtdlTest, HostsFilterOfTheSettingDecides) {
    auto& service = ytdl::TheYoutubeDl();
    for (const char* host : {"a.test", "d.test", "EVIL.test", "x"}) EXPECT_TRUE(service.IsHostAllowed(host)) << host;
    struct Case {
        const char* filter;
        const char* host;
        bool allowed;
    };
    // A name with a leading dot covers only what lies below it: ".d.test" lets "a.d.test" through
    // but not "d.test". A plain name covers itself and its subdomains, and matches at a dot only,
    // so "notevil.test" is not caught by "evil.test". Of "evil.test.." one dot is removed, which
    // leaves "evil.test." and no match.
    const Case cases[] = {
        {"deny all\r\nallow .d.test\r\n", "a.d.test", true},
        {"deny all\r\nallow .d.test\r\n", "d.test", false},
        {"deny all\r\nallow .d.test\r\n", "o.test", false},
        // The host is taken without letter case and one trailing dot.
        {"deny evil.test\n", "EVIL.test", false},
        {"deny evil.test\n", "evil.test.", false},
        {"deny evil.test\n", "a.Evil.Test.", false},
        {"deny evil.test\n", "evil.test..", true},
        {"deny evil.test\n", "notevil.test", true},
    };
    for (const auto& c : cases) {
        settings::ytdl_filter.set(c.filter);
        EXPECT_EQ(service.IsHostAllowed(c.host), c.allowed) << c.filter << " | " << c.host;
    }
}

TEST_F(YtdlTest, CheckFilterReportsBadLinesWithTheirColumns) {
    struct Case {
        const char* text;
        int column;
    };
    // Columns count from 1, and a tab counts as one. A missing name is reported just past the end,
    // so "allow" with its 5 characters gives 6. In "allow\ta.test, b.test" the name fills columns
    // 7 to 12 and the comma fails at 13. "Allow" fails at 1 because the keyword is matched with
    // letter case.
    const Case cases[] = {
        // A comment after the names fails at its "#".
        {"Allow all", 1},  {"allow", 6},          {"allow d.test # note", 14}, {"allow example.org # note", 19},
        {"allow -x.test", 7}, {"allow x-.test", 8}, {"   allow -x.test", 10}, {"allow\ta.test, b.test", 13},
    };
    for (const auto& c : cases) {
        // Comparing with a list of exactly one pair also shows that a bad line is reported once,
        // even where more text follows the first error.
        std::vector<std::pair<int, int>> reported;
        ytdl::TheYoutubeDl().CheckFilter(c.text, [&](int line, int column) { reported.emplace_back(line, column); });
        EXPECT_EQ(reported, (std::vector<std::pair<int, int>>{{1, c.column}})) << c.text;
    }
    // Every bad line in order; good, empty and comment lines still count.
    std::vector<std::pair<int, int>> reported;
    video_test::LogRecorder log;
    ytdl::TheYoutubeDl().CheckFilter("allow all\r\nAllow x\r\n# c\r\n\r\n   allow -x.test\r\nallow ALL\r\nallow\r\n",
                                     [&](int line, int column) { reported.emplace_back(line, column); });
    EXPECT_EQ(reported, (std::vector<std::pair<int, int>>{{2, 1}, {5, 10}, {7, 6}}));
    EXPECT_TRUE(Contains(Messages(log, Severity::warning), "syntax error in hosts filter on line 5, column 10"));
    // A throwing callback stops at the first bad line.
    int calls = 0;
    EXPECT_THROW(ytdl::TheYoutubeDl().CheckFilter("allow a.test\nAllow x\nAllow y\n",
                                                  [&](int line, int column) {
                                                      ++calls;
                                                      throw std::logic_error("syntax error on line " +
                                                                             std::to_string(line) + ", column " +
                                                                             std::to_string(column));
                                                  }),
                 std::logic_error);
    EXPECT_EQ(calls, 1);
    // Checking stores nothing.
    EXPECT_EQ(settings::ytdl_filter.get(), settings::ytdl_filter.get_default());
}

// Three outcomes have to stay apart: no value when there is no path or the program cannot be
// started, a list (perhaps empty) when it ran, and an exception when it ended with an error code.
TEST_F(YtdlTest, ListExtractorsReadsTheProgramsNames) {
    auto& service = ytdl::TheYoutubeDl();
    EXPECT_EQ(service.ListExtractors({}), std::nullopt);
    service.SetPath("/nonexistent/ytdl-stub");
    EXPECT_EQ(service.ListExtractors({}), std::nullopt);

    // Each line is cut at its colon, and a name equal to its neighbour without regard to letter
    // case is dropped. So "abc", "Abc" and "abc:sub" become one "abc", and the blank line and
    // ":tab" leave one empty name. "DEF" stays although "def" was listed, because the empty name
    // stands between them: only neighbours are compared.
    YtdlStub stub(Answer({{"stdout", "abc\nAbc\nabc:sub\ndef\n\n:tab\nDEF\n"}}));
    service.SetPath(stub.path());
    EXPECT_EQ(service.ListExtractors({}), (std::vector<std::string>{"abc", "def", "", "DEF"}));
    EXPECT_EQ(stub.Runs(), (std::vector<std::vector<std::string>>{{"--list-extractors"}}));
    // The listing runs under the progress runner, with the component's name as its title.
    EXPECT_EQ(g_runner.get_static_instance().last_title, GetComponentName());

    // A program that ran and printed nothing gives an empty list, not a missing value.
    stub.SetFixture(Answer({{"stdout", ""}}));
    EXPECT_EQ(service.ListExtractors({}), std::vector<std::string>{});

    // The exception's text is what the program wrote to standard error, with its line break kept.
    // The message built from the exit code is used only when standard error was empty, as in this
    // first case with code 3.
    stub.SetFixture(Answer({{"code", 3}}));
    try {
        service.ListExtractors({});
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "process finished with exit code 3");
    }
    stub.SetFixture(Answer({{"code", 2}, {"stderr", "usage: bad\n"}}));
    try {
        service.ListExtractors({});
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "usage: bad\n");
    }
}

// ---------------------------------------------------------------------------
// Program runs

TEST_F(YtdlTest, ArgumentVectorHasTheCommonSwitchesTheMarkerAndTheTargetLast) {
    YtdlStub stub(Answer({{"stdout", "{}"}}));
    ytdl::TheYoutubeDl().SetPath(stub.path());
    const std::string targets[] = {"https://v.test/watch?x=1", "-o/tmp/evil --exec rm", "a \"quoted\" target  x"};
    for (const auto& target : targets) {
        video_test::Task task;
        ProbeExtractor extractor({}, target, task.scheduler->GetCallback());
        extractor.Execute();
        EXPECT_EQ(extractor.outputs.size(), 1u);
    }
    auto runs = stub.Runs();
    ASSERT_EQ(runs.size(), 3u);
    // Both lists are sorted by target, so the comparison does not depend on the order in which the
    // stub returns its recorded runs.
    std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.back() < b.back(); });
    std::vector<std::string> sorted(std::begin(targets), std::end(targets));
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < runs.size(); ++i)
        EXPECT_EQ(runs[i], (std::vector<std::string>{"--no-call-home", "--youtube-skip-dash-manifest",
                                                     "--no-playlist", "-J", "--", sorted[i]}));
}

TEST_F(YtdlTest, DebugLevelAddsVerboseAndStripsDebugLines) {
    // The debug lines stand before, inside and after the JSON text, and the last one has no line
    // break. With all three removed, what is left is {"title": "t", "x": 2} spread over two lines.
    YtdlStub stub(Answer({{"stdout", "[debug] a: 1\n{\"title\": \"t\",\n[debug] b\n\"x\": 2}\n[debug]"}}));
    ytdl::TheYoutubeDl().SetPath(stub.path());
    {
        video_test::Task task;
        ProbeExtractor extractor({}, "https://v.test/1", task.scheduler->GetCallback());
        extractor.Execute();
        // Without the debug level the lines stay and the output is no JSON.
        EXPECT_TRUE(extractor.outputs.empty());
        EXPECT_EQ(task.events->LineTexts(sa::Notification::WARNING),
                  std::vector<std::string>{"could not parse json output from youtube-dl"});
    }
    settings::log_ytdl.set(util::log::YtdlSeverity::debug);
    video_test::Task task;
    ProbeExtractor extractor({}, "https://v.test/2", task.scheduler->GetCallback());
    extractor.Execute();
    ASSERT_EQ(extractor.outputs.size(), 1u);
    EXPECT_EQ(util::json::write(extractor.outputs[0]), R"({"title":"t","x":2})");
    bool verbose = false;
    // The stub has recorded both runs, so the one made at the debug level is found by its target.
    // "--verbose" comes from the base and therefore stands before the probe's own switches.
    for (const auto& run : stub.Runs())
        if (run.back() == "https://v.test/2")
            verbose = run == std::vector<std::string>{"--no-call-home", "--youtube-skip-dash-manifest", "--verbose",
                                                      "--no-playlist", "-J", "--", "https://v.test/2"};
    EXPECT_TRUE(verbose);
}

// A line without a severity prefix continues the message before it and is joined to it with a
// space, so "ERROR: e1" and "cont" become "ERROR: e1 cont". Warnings go to the plug-in log only;
// errors also become a line of the task's results, there without the "ERROR: " prefix. Neither
// keeps the output from being parsed when the program ended normally.
TEST_F(YtdlTest, StandardErrorBecomesWarningsAndErrorLines) {
    YtdlStub stub(Answer({{"stdout", "{}"}, {"stderr", "WARNING: w1\nERROR: e1\ncont\n"}}));
    ytdl::TheYoutubeDl().SetPath(stub.path());
    // The level decides only about the channel: at quiet it stays empty, at regular it gets the
    // lines as printed, not joined. The warnings and the task's line are expected at both levels.
    for (auto level : {util::log::YtdlSeverity::quiet, util::log::YtdlSeverity::regular}) {
        settings::log_ytdl.set(level);
        video_test::LogRecorder log;
        video_test::Task task;
        ProbeExtractor extractor({}, "https://v.test/1", task.scheduler->GetCallback());
        extractor.Execute();
        const auto warnings = Messages(log, Severity::warning);
        EXPECT_TRUE(Contains(warnings, "youtube-dl: WARNING: w1"));
        EXPECT_TRUE(Contains(warnings, "youtube-dl: ERROR: e1 cont"));
        EXPECT_EQ(task.events->LineTexts(sa::Notification::WARNING), std::vector<std::string>{"youtube-dl: e1 cont"});
        EXPECT_EQ(extractor.outputs.size(), 1u);
        std::vector<std::string> channel;
        for (const auto& record : log.records())
            if (record.channel == "youtube-dl") channel.push_back(record.message);
        if (level == util::log::YtdlSeverity::quiet)
            EXPECT_TRUE(channel.empty());
        else
            EXPECT_EQ(channel, (std::vector<std::string>{"WARNING: w1", "ERROR: e1", "cont"}));
    }
}

TEST_F(YtdlTest, FailedRunsReportWithoutParsing) {
    struct Case {
        Object answer;
        const char* warning;     // in the plug-in log
        const char* resultLine;  // of the task
    };
    // An error code makes the output worthless even if it is good JSON, and is reported in the log
    // only. Unreadable output is reported to the task instead. The 100000 opening brackets guard
    // the parser's depth: a parser that recursed for each bracket without a limit could exhaust
    // the stack and end the process rather than report a failure.
    const Case cases[] = {
        {{{"stdout", "{\"title\": \"t\"}"}, {"code", 1}}, "youtube-dl finished with error code 1", nullptr},
        {{{"stdout", "not json"}}, nullptr, "could not parse json output from youtube-dl"},
        {{{"stdout", ""}}, nullptr, "could not parse json output from youtube-dl"},
        {{{"stdout", std::string(100000, '[')}}, nullptr, "could not parse json output from youtube-dl"},
    };
    for (const auto& c : cases) {
        YtdlStub stub(Answer(c.answer));
        ytdl::TheYoutubeDl().SetPath(stub.path());
        video_test::LogRecorder log;
        video_test::Task task;
        ProbeExtractor extractor({}, "https://v.test/1", task.scheduler->GetCallback());
        extractor.Execute();
        EXPECT_TRUE(extractor.outputs.empty());
        if (c.warning) {
            EXPECT_TRUE(Contains(Messages(log, Severity::warning), c.warning));
        }
        const auto lines = task.events->LineTexts(sa::Notification::WARNING);
        // A null resultLine stands for an empty list, so the error code case also checks that the
        // task gets no line of its own.
        EXPECT_EQ(lines, c.resultLine ? std::vector<std::string>{c.resultLine} : std::vector<std::string>{});
    }
}

TEST_F(YtdlTest, WithoutAProgramNothingRuns) {
    video_test::Task task;
    // The extractor has to be made before the path is set below. With the two swapped it would
    // find the stub and run it.
    ProbeExtractor extractor({}, "https://v.test/1", task.scheduler->GetCallback());
    YtdlStub stub(Answer({{"stdout", "{}"}}));
    // The path is read when the extractor is made.
    ytdl::TheYoutubeDl().SetPath(stub.path());
    extractor.Execute();
    EXPECT_EQ(task.events->LineTexts(sa::Notification::WARNING),
              std::vector<std::string>{"youtube-dl is not configured"});
    EXPECT_TRUE(stub.Runs().empty());
    EXPECT_TRUE(extractor.outputs.empty());
}

// Whichever side goes first, the second one runs only if the context holds no result after it. The
// order of calls is recorded by both sides into one list, so it shows both who ran and who was
// left out.
TEST_F(YtdlTest, PreferenceOrdersTheProgramAndTheBuiltInAnalyzer) {
    YtdlStub stub(Answer({{"stdout", "{\"title\": \"t\"}"}}));
    ytdl::TheYoutubeDl().SetPath(stub.path());
    struct Case {
        bool prefer;
        bool builtinFinds;
        bool programFinds;
        std::vector<std::string> order;
    };
    // With prefer off, a find by the built-in analyzer keeps the program from running, and without
    // one both run. With prefer on the roles are swapped, so in the last case the analyzer's find
    // comes too late to save the program's run.
    const Case cases[] = {
        {false, true, false, {"builtin"}},
        {false, false, false, {"builtin", "program"}},
        {true, false, true, {"program"}},
        {true, false, false, {"program", "builtin"}},
        {true, true, false, {"program", "builtin"}},
    };
    for (const auto& c : cases) {
        settings::ytdl_prefer.set(c.prefer);
        video_test::Task task;
        std::vector<std::string> order;
        auto& callback = task.scheduler->GetCallback();
        // The two sides report their find under different keys, "found_media" and a clip count
        // above zero, so both ways of marking a result are exercised. The analyzer must also be
        // given the very callback the extractor was made with, since it reports through that.
        ProbeExtractor extractor(
            [&](task::Callback& cb) {
                EXPECT_EQ(&cb, &callback);
                order.push_back("builtin");
                if (c.builtinFinds) task.context->Set("found_media", "true");
            },
            "https://v.test/1", callback);
        extractor.onOutput = [&] {
            order.push_back("program");
            if (c.programFinds) task.context->Set("expected_clips_count", "2");
        };
        extractor.Execute();
        EXPECT_EQ(order, c.order) << c.prefer << c.builtinFinds << c.programFinds;
    }
}

TEST_F(YtdlTest, RedirectionAndThePseudoHostSkipParts) {
    YtdlStub stub(Answer({{"stdout", "{}"}}));
    ytdl::TheYoutubeDl().SetPath(stub.path());
    // With prefer off the analyzer goes first and its redirection cancels the program: no output
    // and a debug line. With prefer on the program has already run when the analyzer redirects, so
    // there is one output and nothing to log as skipped. That makes one recorded run for the two
    // rounds together.
    for (bool prefer : {false, true}) {
        settings::ytdl_prefer.set(prefer);
        video_test::LogRecorder log;
        video_test::Task task;
        ProbeExtractor extractor([](task::Callback&) { throw task::Redirected(); }, "https://v.test/1",
                                 task.scheduler->GetCallback());
        EXPECT_NO_THROW(extractor.Execute());
        EXPECT_EQ(extractor.outputs.size(), prefer ? 1u : 0u);
        EXPECT_EQ(Contains(Messages(log, Severity::debug),
                           "skipped youtube-dl analysis due to redirection to another site"),
                  !prefer);
    }
    EXPECT_EQ(stub.Runs().size(), 1u);
    // Another failure of the analyzer reaches the caller.
    settings::ytdl_prefer.set(false);
    {
        video_test::Task task;
        // Only the redirection is swallowed by Execute. Catching every exception there would hide
        // a broken site from the caller.
        ProbeExtractor extractor([](task::Callback&) { throw std::runtime_error("site broke"); }, "https://v.test/1",
                                 task.scheduler->GetCallback());
        EXPECT_THROW(extractor.Execute(), std::runtime_error);
    }
    // The pseudo host never reaches the analyzer.
    video_test::Task task;
    bool called = false;
    // Prefer is off at this point, so for an ordinary host the analyzer would be called first. For
    // the host "youtube-dl" it is left out entirely and the program runs on its own.
    ProbeExtractor extractor([&](task::Callback&) { called = true; }, "https://youtube-dl?url=x",
                             task.scheduler->GetCallback());
    extractor.Execute();
    EXPECT_FALSE(called);
    EXPECT_EQ(extractor.outputs.size(), 1u);
}

TEST_F(YtdlTest, ResultTestsOfTheContext) {
    video_test::Task task;
    ProbeExtractor extractor({}, "https://v.test/1", task.scheduler->GetCallback());
    struct Case {
        const char* key;
        const char* value;
        bool result;
    };
    // A count has to be a number above zero, so "0" and "x" are no result. "no_media" does count
    // as one: knowing that a page has no media is an answer, and the other analyzer need not be
    // asked.
    const Case cases[] = {
        {"found_media", "false", false}, {"found_media", "true", true},           {"expected_clips_count", "0", false},
        {"expected_clips_count", "3", true}, {"expected_clips_count", "x", false}, {"no_media", "1", true},
    };
    for (const auto& c : cases) {
        task.context->Set(c.key, c.value);
        EXPECT_EQ(extractor.HasResult(), c.result) << c.key << "=" << c.value;
        // Each case has to stand alone; a key left behind would make the following cases true
        // whatever their own value.
        task.context->Erase(c.key);
    }
    // The context is empty again here, so the true comes from the cancellation alone. A cancelled
    // task thus counts as settled and does not start the next analyzer.
    task.scheduler->Own()->Fire();
    EXPECT_TRUE(extractor.HasResult());
}

// The stub would sleep for 30 seconds and the run must end in under 25, so the test passes only if
// the program was stopped early and not waited for.
TEST_F(YtdlTest, CancelKillsTheProgram) {
    YtdlStub stub(Answer({{"stdout", "{}"}, {"sleep", 30}}));
    ytdl::TheYoutubeDl().SetPath(stub.path());
    video_test::LogRecorder log;
    video_test::Task task;
    ProbeExtractor extractor({}, "https://v.test/1", task.scheduler->GetCallback());
    std::atomic<bool> stop{false};
    // Cancelling waits until the stub has recorded its process id, so that it hits a running
    // program and not one still to be started. The stop flag and the 60 second limit end the loop
    // if no id appears, so the join below cannot hang.
    std::thread canceller([&] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!stop && stub.Records("pid").empty() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        task.scheduler->Own()->Fire();
    });
    const auto started = std::chrono::steady_clock::now();
    extractor.Execute();
    stop = true;
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25));
    EXPECT_TRUE(extractor.outputs.empty());
    bool logged = false;
    // Only the beginning of the message is compared, as the reason after it is not part of what is
    // checked.
    for (const auto& message : Messages(log, Severity::warning))
        logged = logged || message.rfind("failed to execute youtube-dl: ", 0) == 0;
    EXPECT_TRUE(logged);
    const auto pids = stub.Records("pid");
    ASSERT_EQ(pids.size(), 1u);
    // Signal 0 sends nothing and only asks whether the process exists. A process that was killed
    // but not waited for would still be found, so ESRCH shows that it was reaped too.
    EXPECT_EQ(::kill(std::stoi(pids[0]), 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(YtdlTest, AProgramThatNeverAnswersIsStoppedAtTheTimeLimit) {
    YtdlStub stub(Answer({{"stdout", "{}"}, {"sleep", 600}}));
    ytdl::TheYoutubeDl().SetPath(stub.path());
    // The limit is given in milliseconds and reported in seconds, so 2000 appears as "2 s". It
    // belongs to no extractor object, so it is set back to 0 after the run to keep the short limit
    // out of the tests that follow.
    task::extractor::SetYoutubeDlTimeLimitForTest(2000);
    video_test::LogRecorder log;
    video_test::Task task;
    ProbeExtractor extractor({}, "https://v.test/1", task.scheduler->GetCallback());
    extractor.Execute();
    task::extractor::SetYoutubeDlTimeLimitForTest(0);
    EXPECT_TRUE(extractor.outputs.empty());
    EXPECT_EQ(task.events->LineTexts(sa::Notification::WARNING),
              std::vector<std::string>{"youtube-dl gave no answer within 2 s"});
    EXPECT_TRUE(Contains(Messages(log, Severity::warning), "youtube-dl gave no answer within 2 s"));
    // Stopped and reaped, and the task itself goes on.
    const auto pids = stub.Records("pid");
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_EQ(::kill(std::stoi(pids[0]), 0), -1);
    EXPECT_EQ(errno, ESRCH);
    // Running out of time must not look like a cancellation: the abort state stays unset, so the
    // rest of the task can go on.
    EXPECT_FALSE(task.scheduler->Combined().IsAborted());
}

// The decision rests on the "extractor" member of the output, so it falls after the program has
// run and its JSON was read. The dropped result leaves a verbose log line.
TEST_F(YtdlTest, GenericResultsNeedAnalyzeUnsupported) {
    YtdlStub stub(Answer({{"stdout", "{\"extractor\": \"generic\", \"url\": \"http://127.0.0.1/t.m4a\"}"}}));
    ytdl::TheYoutubeDl().SetPath(stub.path());
    {
        video_test::LogRecorder log;
        video_test::Task task;
        ProbeExtractor extractor({}, "https://v.test/1", task.scheduler->GetCallback());
        extractor.Execute();
        EXPECT_TRUE(extractor.outputs.empty());
        EXPECT_TRUE(Contains(Messages(log, Severity::verbose),
                             "skipped results from 'generic' youtube-dl extractor: analyzing URLs from unsupported "
                             "sites is disallowed"));
    }
    // The permission is a property of the single task, not a setting, and has to be there when the
    // task is made.
    video_test::Task task(video_test::Props{{"analyze_unsupported", "true"}});
    ProbeExtractor extractor({}, "https://v.test/1", task.scheduler->GetCallback());
    extractor.Execute();
    ASSERT_EQ(extractor.outputs.size(), 1u);
    EXPECT_EQ(extractor.outputs[0].at("url").get_str(), "http://127.0.0.1/t.m4a");
}

// The array holds an object that names the generic extractor, but that name is looked for only at
// the top level, so nothing is dropped. ParseOutput is still called and gets an empty object, so
// an implementation has to cope with every member being absent.
TEST_F(YtdlTest, OutputThatIsNoObjectComesAsAnEmptyObject) {
    YtdlStub stub(Answer({{"stdout", "[{\"extractor\": \"generic\"}]"}}));
    ytdl::TheYoutubeDl().SetPath(stub.path());
    video_test::Task task;
    ProbeExtractor extractor({}, "https://v.test/1", task.scheduler->GetCallback());
    extractor.Execute();
    ASSERT_EQ(extractor.outputs.size(), 1u);
    EXPECT_TRUE(extractor.outputs[0].empty());
}

// Either outcome is accepted for each answer, a parsed output or a warning line, but silence is
// not. What was parsed also goes through ReadMetadata, since odd values may only cause trouble
// there. The numbers exceed 64-bit integers, and 1e999 exceeds a double as well.
TEST_F(YtdlTest, BadOutputGivesAResultOrALogLine) {
    const Object answers{
        {"big", Object{{"stdout_big", 20 << 20}}},
        // Invalid UTF-8 inside and outside a string.
        {"bytes", Object{{"stdout_hex", "7b227469746c65223a2022ff fe c3 28 22 7d"}}},
        {"raw", Object{{"stdout_hex", "ff fe 00 7b 7d"}}},
        {"numbers", Object{{"stdout", "{\"view_count\": 123456789012345678901234567890, \"like_count\": "
                                      "-99999999999999999999999999, \"playlist_index\": 1e999}"}}},
    };
    YtdlStub stub(answers);
    ytdl::TheYoutubeDl().SetPath(stub.path());
    for (const char* key : {"big", "bytes", "raw", "numbers"}) {
        video_test::Task task;
        ProbeExtractor extractor({}, key, task.scheduler->GetCallback());
        extractor.Execute();
        const auto lines = task.events->LineTexts(sa::Notification::WARNING);
        EXPECT_TRUE(extractor.outputs.size() == 1u || !lines.empty()) << key;
        for (const auto& output : extractor.outputs) {
            sa::Media media;
            extractor.ReadMetadata(output, media);
            if (std::string(key) == "big") {
                std::string title;
                ASSERT_TRUE(media.props.Get("media.title", title));
                // 20 << 20 is 20971520 bytes. The full length shows that the title was not cut on
                // its way through the pipe, the parser and the properties.
                EXPECT_EQ(title.size(), std::size_t(20 << 20));
            }
        }
    }
}

TEST_F(YtdlTest, CookiesGoThroughAPrivateCopyMergedBack) {
    settings::net_store_cookies.set(true);
    const std::string shared = inet::CookiesFilePath();
    std::filesystem::create_directories(std::filesystem::path(shared).parent_path());
    inet::Cookie kept{"kept", ".s.test", true, "/", 0, "1", false, false};
    inet::Cookie gone{"gone", ".s.test", true, "/", 0, "1", false, false};
    // ReplaceCookiesFile returns an error text, so the empty string means that the file was
    // written.
    ASSERT_EQ(inet::ReplaceCookiesFile(shared, inet::WriteCookiesTxt({kept, gone})), "");
    // Each run adds a cookie of its own, and the half second of sleep is there to make the two
    // overlap. If a run simply wrote its copy over the shared file, the one that finished last
    // would erase the other's cookie; the check for both from_a and from_b catches that.
    YtdlStub stub(Object{
        {"one", Object{{"stdout", "{}"}, {"cookie", ".a.test\tTRUE\t/\tFALSE\t0\tfrom_a\tA"}, {"sleep", 0.5}}},
        {"two", Object{{"stdout", "{}"}, {"cookie", ".b.test\tTRUE\t/\tFALSE\t0\tfrom_b\tB"}, {"sleep", 0.5}}},
    });
    ytdl::TheYoutubeDl().SetPath(stub.path());
    std::vector<std::thread> runs;
    for (const char* target : {"one", "two"})
        runs.emplace_back([&stub, target] {
            video_test::Task task;
            ProbeExtractor extractor({}, target, task.scheduler->GetCallback());
            extractor.Execute();
        });
    for (auto& run : runs) run.join();

    std::vector<inet::Cookie> cookies;
    std::vector<std::string> errors;
    inet::ReadCookiesTxt(video_test::read_file(shared), cookies, errors);
    EXPECT_TRUE(errors.empty());
    std::vector<std::string> names;
    for (const auto& cookie : cookies) names.push_back(cookie.name + "=" + cookie.value);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"from_a=A", "from_b=B", "gone=1", "kept=1"}));

    // The two common switches fill positions 0 and 1, so "--cookies" is at 2 and its path at 3.
    // The shared file's path must not appear in any argument, as the program could then write to
    // it directly.
    const auto argvs = stub.Runs();
    ASSERT_EQ(argvs.size(), 2u);
    std::vector<std::string> copies;
    for (const auto& argv : argvs) {
        ASSERT_GE(argv.size(), 4u);
        EXPECT_EQ(argv[2], "--cookies");
        copies.push_back(argv[3]);
        for (const auto& argument : argv) EXPECT_EQ(argument.find(shared), std::string::npos) << argument;
        EXPECT_EQ(std::filesystem::path(argv[3]).parent_path().string(), util::TempFolder());
        // The copy is gone after the run.
        EXPECT_FALSE(std::filesystem::exists(argv[3]));
    }
    EXPECT_NE(copies[0], copies[1]);
    // The mode is the one the stub saw during its run: only the owner may read or write the copy,
    // which holds login cookies in a temporary folder.
    EXPECT_EQ(stub.Records("cookie_mode"), (std::vector<std::string>{"0o600", "0o600"}));

    // A cookie the program dropped from its copy goes from the store; one
    // it changed takes the new value.
    stub.SetFixture(Answer({{"stdout", "{}"}}));
    // The script finds its copy through "--cookies", removes the line of "gone" and changes the
    // value of "kept" from 1 to 2. A merge that only added cookies from the copy would leave
    // "gone" in the store, so a removal has to be carried over as well.
    const std::string rewrite = R"(#!/usr/bin/env python3
import sys
args = sys.argv[1:]
path = args[args.index('--cookies') + 1]
lines = [l for l in open(path).read().splitlines() if '\tgone\t' not in l]
lines = [l.replace('\tkept\t1', '\tkept\t2') for l in lines]
open(path, 'w').write('\n'.join(lines) + '\n')
print('{}')
)";
    video_test::TestDir dir;
    const std::string script = dir / "rewrite";
    // The stream is a temporary and is closed at the end of this statement. The script has to be
    // complete and no longer open for writing when it is started; Linux refuses to execute a file
    // that is.
    std::ofstream(script) << rewrite;
    ::chmod(script.c_str(), 0755);
    ytdl::TheYoutubeDl().SetPath(script);
    {
        video_test::Task task;
        ProbeExtractor extractor({}, "three", task.scheduler->GetCallback());
        extractor.Execute();
        EXPECT_EQ(extractor.outputs.size(), 1u);
    }
    cookies.clear();
    inet::ReadCookiesTxt(video_test::read_file(shared), cookies, errors);
    names.clear();
    for (const auto& cookie : cookies) names.push_back(cookie.name + "=" + cookie.value);
    std::sort(names.begin(), names.end());
    // from_a and from_b were in the copy and left alone by the script, so they keep their values.
    EXPECT_EQ(names, (std::vector<std::string>{"from_a=A", "from_b=B", "kept=2"}));
}

// The packaged program takes the common switches; what its generic
// extractor finds on a loopback server is dropped unless unsupported sites
// may be analysed.
TEST_F(YtdlTest, PackagedProgramRunsWithTheCommonSwitches) {
    const std::string program = extbin::FindOnPath({"yt-dlp"});
    if (program.empty()) GTEST_SKIP() << "yt-dlp is not installed";
    video_test::TestDir dir;
    video_test::make("-f lavfi -i sine=f=440:d=5 -c:a aac", dir / "tone.m4a");
    // Port 0 lets the system choose a free port, so parallel test runs do not collide. The number
    // is written to a ".tmp" file that is then renamed, so once the "port" file exists it is
    // complete and the waiting test cannot read half a number.
    std::ofstream(dir / "serve.py") << R"(import http.server, os, sys
os.chdir(sys.argv[1])
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), http.server.SimpleHTTPRequestHandler)
with open(sys.argv[2] + '.tmp', 'w') as f:
    f.write(str(server.server_address[1]))
os.rename(sys.argv[2] + '.tmp', sys.argv[2])
server.serve_forever()
)";
    const std::string script = dir / "serve.py", port = dir / "port";
    // posix_spawnp takes pointers to non-const characters, hence the casts. The list must end with
    // a null pointer, and the strings behind it have to live until the call returns.
    std::vector<char*> argv{const_cast<char*>("python3"), const_cast<char*>(script.c_str()),
                            const_cast<char*>(dir.path().c_str()), const_cast<char*>(port.c_str()), nullptr};
    pid_t server = 0;
    ASSERT_EQ(::posix_spawnp(&server, "python3", nullptr, nullptr, argv.data(), environ), 0);
    // Ends the server on every way out of the test, including a failed ASSERT, which returns at
    // once. It is declared after dir and so destroyed before it, which means the server is gone
    // before its folder is.
    struct Stop {
        pid_t pid;
        ~Stop() {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    } stop{server};
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(dir / "port") && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(std::filesystem::exists(dir / "port"));
    // The file holds the bare number without a line break, so it can be put into the URL as it is.
    const std::string url = "http://127.0.0.1:" + video_test::read_file(dir / "port") + "/tone.m4a";
    ytdl::TheYoutubeDl().SetPath(program);
    {
        video_test::LogRecorder log;
        video_test::Task task;
        ProbeExtractor extractor({}, url, task.scheduler->GetCallback());
        extractor.Execute();
        EXPECT_TRUE(extractor.outputs.empty());
        EXPECT_TRUE(Contains(Messages(log, Severity::verbose),
                             "skipped results from 'generic' youtube-dl extractor: analyzing URLs from unsupported "
                             "sites is disallowed"));
    }
    video_test::Task task(video_test::Props{{"analyze_unsupported", "true"}});
    ProbeExtractor extractor({}, url, task.scheduler->GetCallback());
    extractor.Execute();
    ASSERT_EQ(extractor.outputs.size(), 1u);
    const auto& output = extractor.outputs[0];
    ASSERT_TRUE(output.count("extractor"));
    EXPECT_EQ(output.at("extractor").get_str(), "generic");
    ASSERT_TRUE(output.count("formats") && output.at("formats").is_array());
    ASSERT_FALSE(output.at("formats").get_array().empty());
    // The direct file is reported as a format whose address is the one that was asked for, so the
    // output really comes from the loopback server.
    EXPECT_EQ(output.at("formats").get_array()[0].get_obj().at("url").get_str(), url);
}

// ---------------------------------------------------------------------------
// The shared readers

TEST_F(YtdlTest, MetadataMapsTheProgramsMembers) {
    video_test::Task task;
    ProbeExtractor extractor({}, "https://v.test/1", task.scheduler->GetCallback());
    const Object object = util::json::read(R"({
        "fulltitle": "Full", "title": "Short", "description": "", "thumbnail": "https://i.test/t.jpg",
        "uploader": "Up", "uploader_url": "https://c.test/up", "channel_url": "https://c.test/ch",
        "view_count": 12, "like_count": 1.5, "dislike_count": true, "playlist_title": "P",
        "playlist_index": 7, "upload_date": "20210315"})")
                              .get_obj();
    sa::Media media;
    extractor.ReadMetadata(object, media);
    const std::map<std::string, std::string> expected{
        {"media.title", "Full"},
        {"media.thumbnail_url", "https://i.test/t.jpg"},
        {"media.channel_title", "Up"},
        {"media.channel_url", "https://c.test/ch"},
        {"media.view_count", "12"},
        {"media.like_count", "1.5"},
        {"media.dislike_count", "true"},
        {"media.playlist_title", "P"},
        {"media.playlist_pos", "7"},
        {"media.upload_date", "2021-03-15"},
    };
    std::map<std::string, std::string> got;
    media.props.ForEach([&](const std::string& k, const std::string& v) { got[k] = v; });
    EXPECT_EQ(got, expected);

    struct Case {
        const char* json;
        const char* date; // nullptr: not stored
        bool logged;
    };
    // A date is taken only from a string of the form 20210315. Strings with 7 or 9 digits, or with
    // dashes, are left out with a warning, while a number is left out without one.
    const Case dates[] = {
        {R"({"upload_date": "2021031"})", nullptr, true},
        {R"({"upload_date": "2021-03-15"})", nullptr, true},
        {R"({"upload_date": "202103150"})", nullptr, true},
        {R"({"upload_date": 20210315})", nullptr, false},
        {R"({"upload_date": "19991231"})", "1999-12-31", false},
    };
    for (const auto& c : dates) {
        video_test::LogRecorder log;
        sa::Media m;
        extractor.ReadMetadata(util::json::read(c.json).get_obj(), m);
        std::string date;
        EXPECT_EQ(m.props.Get("media.upload_date", date), c.date != nullptr) << c.json;
        if (c.date) {
            EXPECT_EQ(date, c.date);
        }
        // For the numeric date there is no text, so the message is looked up with an empty value
        // at its end, and c.logged requires it to be absent.
        const std::string value = util::json::read(c.json).get_obj().at("upload_date").is_string()
                                      ? util::json::read(c.json).get_obj().at("upload_date").get_str()
                                      : "";
        EXPECT_EQ(Contains(Messages(log, Severity::warning), "unexpected date format: " + value), c.logged)
            << c.json;
    }
    // Absent keys leave what is there; a real number prints with 17 digits.
    sa::Media m;
    m.props.Set("media.title", "Before");
    // 0.1 has no exact binary form, so 17 significant digits show the tail of the nearest double.
    // The 1.5 above is exact and prints as "1.5", without trailing zeros.
    extractor.ReadMetadata(util::json::read(R"({"view_count": 0.1})").get_obj(), m);
    std::string text;
    ASSERT_TRUE(m.props.Get("media.title", text));
    EXPECT_EQ(text, "Before");
    ASSERT_TRUE(m.props.Get("media.view_count", text));
    EXPECT_EQ(text, "0.10000000000000001");
}

// Both misses, another type and no type at all, are reported as lines of the task, each with its
// own text. The real playlist adds none, since exactly two lines are expected.
TEST_F(YtdlTest, PlaylistTypeCheck) {
    video_test::Task task;
    ProbeExtractor extractor({}, "https://v.test/1", task.scheduler->GetCallback());
    EXPECT_TRUE(extractor.IsPlaylistOutput(util::json::read(R"({"_type": "playlist"})")));
    EXPECT_FALSE(extractor.IsPlaylistOutput(util::json::read(R"({"_type": "video"})")));
    EXPECT_FALSE(extractor.IsPlaylistOutput(util::json::read(R"({"title": "x"})")));
    EXPECT_EQ(task.events->LineTexts(sa::Notification::WARNING),
              (std::vector<std::string>{"field _type is not a playlist: video", "field _type is not found in output"}));
}

} // namespace
