/*
 * Checks the log from the text of a single record up to files and the console. A record becomes a
 * line in FormatLine; stored lines are numbered, and a reader fetches them with a cursor of its
 * own. Masking is tried on separate strings and again on lines on their way out. Tests of storage,
 * levels and most masking build a private log, while the file and console tests use the shared
 * one, so they stop the file and reset the key they set.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "plugins/video/core/log/log.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/service/component.h"
#include "sdk/testing/captured_console.h"

using namespace video_test;
using util::log::Record;
using util::log::Severity;

namespace {

// A log of its own for each test: the module's log is shared by the whole
// program.
struct FreshLog {
    service_impl_single_t<util::log::LogImpl> log;
};

using video_test::read_file;

} // namespace

// A channel takes the place of the severity tag, so an error from "ffmpeg" shows just [ffmpeg].
// Info and verbose carry no tag, and a severity without a name prints as its number. Task numbers
// are padded to two digits: 7 gives #07, while 123 stays whole. Task 0 is a real task, unlike an
// absent one.
TEST(LogLineFormat, TagsTaskScopesAndMessage) {
    struct Case {
        std::optional<Severity> severity;
        std::optional<std::string> channel;
        std::optional<int64_t> task;
        std::vector<const char*> scopes;
        const char* expected;
    } cases[] = {
        {Severity::warning, {}, 7, {"if.o"}, "tam_deridod: [warning] #07, if.o > msg"},
        {Severity::error, "ffmpeg", {}, {}, "tam_deridod: [ffmpeg] msg"},
        {{}, "libcurl", {}, {}, "tam_deridod: [libcurl] msg"},
        {Severity::info, {}, {}, {}, "tam_deridod: msg"},
        {Severity::verbose, {}, {}, {}, "tam_deridod: msg"},
        {Severity::debug, {}, {}, {}, "tam_deridod: [debug] msg"},
        {Severity::trace, {}, {}, {}, "tam_deridod: [trace] msg"},
        {Severity::quiet, {}, {}, {}, "tam_deridod: [0] msg"},
        {static_cast<Severity>(9), {}, {}, {}, "tam_deridod: [9] msg"},
        {Severity::info, {}, 0, {}, "tam_deridod: #00, msg"},
        {Severity::info, {}, 123, {}, "tam_deridod: #123, msg"},
        {{}, {}, {}, {"a", "b"}, "tam_deridod: a > b > msg"},
    };
    for (const Case& c : cases) {
        Record r{c.severity, c.channel, c.task, c.scopes, "msg"};
        EXPECT_EQ(util::log::FormatLine(r), c.expected);
    }
}

TEST(LogLineFormat, ScopesOfTheIssuingThreadGoWithTheRecord) {
    LogRecorder rec;
    {
        // The scopes live until the end of this block. The line logged after it must carry neither
        // name, which shows that scopes are read when a record is issued.
        util::log::NamedScope outer("if.o");
        util::log::NamedScope inner("datapr");
        util::log::TaskLogger(7, Severity::warning) << "msg " << 5;
    }
    util::log::Logger(Severity::info) << "after";
    const auto lines = rec.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "tam_deridod: [warning] #07, if.o > datapr > msg 5");
    EXPECT_EQ(lines[1], "tam_deridod: after");
}

TEST(LogStore, ReadersThatFellBehind) {
    struct Case {
        uint64_t stored;
        uint64_t cursor;
        std::size_t lines;
        const char* first;
    } cases[] = {
        {2005, 1000, 1001, "...skipped 5 messages"},
        {2001, 1000, 1001, "...skipped 1 message"},
        {2500, 0, 1000, "line 1500"},
        {1500, 1000, 500, "line 1000"},
        {1500, 1500, 0, nullptr},
    };
    for (const Case& c : cases) {
        FreshLog f;
        for (uint64_t i = 0; i < c.stored; ++i) f.log.storeLine("line " + std::to_string(i));
        uint64_t cursor = c.cursor;
        const auto got = f.log.fetchNew(cursor);
        // The cursor ends at the number of lines stored, whether or not some were skipped, so the
        // next fetch starts with the next new line.
        EXPECT_EQ(cursor, c.stored);
        ASSERT_EQ(got.size(), c.lines) << c.stored << "/" << c.cursor;
        if (c.first) {
            EXPECT_EQ(got.front(), c.first);
        }
        if (!got.empty()) {
            EXPECT_EQ(got.back(), "line " + std::to_string(c.stored - 1));
        }
    }
}

TEST(LogStore, NewLineSignalFollowsEachStoredLine) {
    FreshLog f;
    int seen = 0;
    uint64_t cursor = 0;
    // The handler fetches and stores from inside the signal, so storing must not hold a lock that
    // blocks the same thread. "first" brings seen to 1, the handler stores a second line, and the
    // nested signal brings it to 2. The test for 1 ends the recursion there.
    auto c = f.log.connectNewLine([&] {
        seen += int(f.log.fetchNew(cursor).size());
        if (seen == 1) f.log.storeLine("from the handler"); // the same thread logs again
    });
    f.log.storeLine("first");
    EXPECT_EQ(seen, 2);
    c.disconnect();
}

TEST(LogMasking, HiddenTextsAndFilters) {
    FreshLog f;
    // Removal repeats until the text is gone: taking "ab" out of "aabb" leaves "ab", which is
    // taken out as well.
    f.log.hide("ab");
    std::string line = "aabb";
    f.log.mask(line);
    EXPECT_EQ(line, "");

    FreshLog g;
    // An empty text must have no effect, since it would be found at any position. Hiding the same
    // text twice is harmless too.
    g.log.hide("");
    g.log.hide("x");
    g.log.hide("x");
    g.log.storeLine("axbxc");
    uint64_t cursor = 0;
    EXPECT_EQ(g.log.fetchNew(cursor), std::vector<std::string>{"abc"});
}

// The search goes on behind each replaced occurrence, so "xxx" with the key "xx" leaves one x. An
// empty key changes nothing.
TEST(LogMasking, ApiKeyOccurrencesDoNotOverlap) {
    core();
    util::log::SensitiveFilter filter;
    struct Case {
        const char* key;
        const char* line;
        const char* masked;
    } cases[] = {
        {"xx", "xxx", ">>removed<<x"},
        {"KEY", "a KEY b KEY", "a >>removed<< b >>removed<<"},
        {"", "a KEY b", "a KEY b"},
        {"k", "k", ">>removed<<"},
    };
    for (const Case& c : cases) {
        settings::yt_api_key.set(c.key);
        std::string line = c.line;
        filter.apply(line);
        EXPECT_EQ(line, c.masked) << c.key << " / " << c.line;
    }
    // The key is shared by the whole program; left in place, it would mask lines of later tests.
    settings::yt_api_key.reset();
}

// A value is masked up to the end of its own line, so the Host line between two credential headers
// survives. Names match in any case and need their colon, which is why "Cookies are off" stays.
// The same header text outside the libcurl channel is left alone.
TEST(LogMasking, CredentialHeadersOfTheLibcurlChannel) {
    core();
    FreshLog f;
    struct Case {
        const char* line;
        const char* masked;
    } cases[] = {
        {"tam_deridod: [libcurl] > Cookie: sid=abc", "tam_deridod: [libcurl] > Cookie: >>removed<<"},
        {"tam_deridod: [libcurl] < set-cookie: a=b; Path=/", "tam_deridod: [libcurl] < set-cookie: >>removed<<"},
        {"tam_deridod: [libcurl] Authorization: Bearer t0k\r\nHost: h\r\nProxy-Authorization: Basic Zm9v",
         "tam_deridod: [libcurl] Authorization: >>removed<<\r\nHost: h\r\nProxy-Authorization: >>removed<<"},
        {"tam_deridod: [libcurl] Cookies are off", "tam_deridod: [libcurl] Cookies are off"},
        {"tam_deridod: Cookie: shown outside the channel", "tam_deridod: Cookie: shown outside the channel"},
    };
    for (const Case& c : cases) {
        std::string line = c.line;
        f.log.mask(line);
        EXPECT_EQ(line, c.masked);
    }
}

TEST(LogMasking, ProxyPasswordAndItsBasicForm) {
    core();
    // The user is needed as well as the password, because the Basic form encodes both joined by a
    // colon. X-Echo is not a credential header, so here the masking must come from the values
    // themselves.
    settings::net_proxy_user.set("alice");
    settings::net_proxy_pass.set("s3cret");
    FreshLog f;
    // "alice:s3cret" in base64.
    std::string line = "tam_deridod: [libcurl] X-Echo: YWxpY2U6czNjcmV0 and s3cret";
    f.log.mask(line);
    EXPECT_EQ(line, "tam_deridod: [libcurl] X-Echo: >>removed<< and >>removed<<");
    settings::net_proxy_user.reset();
    settings::net_proxy_pass.reset();
}

TEST(LogLevel, MemoryFilterPassesChannelsAlways) {
    FreshLog f;
    f.log.setLevel(Severity::quiet);
    EXPECT_TRUE(f.log.passesLevel(Record{Severity::quiet, {}, {}, {}, ""}));
    EXPECT_FALSE(f.log.passesLevel(Record{Severity::error, {}, {}, {}, ""}));
    // A record with a channel and no severity passes even at quiet, where an error is held back.
    EXPECT_TRUE(f.log.passesLevel(Record{{}, "ffmpeg", {}, {}, ""}));
    f.log.setLevel(Severity::info);
    EXPECT_TRUE(f.log.passesLevel(Record{Severity::info, {}, {}, {}, ""}));
    EXPECT_FALSE(f.log.passesLevel(Record{Severity::verbose, {}, {}, {}, ""}));
}

TEST(LogFile, LinesEndInCrLfAndASecondStartChangesNothing) {
    core();
    TestDir dir;
    util::log::LogImpl& log = util::log::TheLog();
    log.startFile(dir / "a.log");
    EXPECT_EQ(settings::log_path.get(), dir / "a.log");
    util::log::Logger(Severity::warning) << "one";
    util::log::ChannelLogger("ffmpeg") << "two\nlines";
    // A start while a file is open is ignored: the path stays at a.log and b.log is never created.
    log.startFile(dir / "b.log");
    EXPECT_EQ(log.filePath(), dir / "a.log");
    log.stopFile();
    // Starting stored the path in the setting, and stopping clears it again.
    EXPECT_EQ(settings::log_path.get(), "");
    const std::string text = read_file(dir / "a.log");
    EXPECT_NE(text.find("tam_deridod: [warning] one\r\n"), std::string::npos) << text;
    // A bare newline inside a message is also written as CR LF.
    EXPECT_NE(text.find("tam_deridod: [ffmpeg] two\r\nlines\r\n"), std::string::npos) << text;
    struct stat st {};
    ASSERT_EQ(::stat((dir / "a.log").c_str(), &st), 0);
    // The log file is readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(::stat((dir / "b.log").c_str(), &st), 0);
}

TEST(LogFile, FileIsAppendedToAcrossStarts) {
    core();
    TestDir dir;
    std::ofstream(dir / "c.log") << "earlier\r\n";
    util::log::TheLog().startFile(dir / "c.log");
    util::log::Logger(Severity::error) << "later";
    util::log::TheLog().stopFile();
    // rfind with position 0 can match just at the start, so this is a prefix test: the earlier
    // text must still come first.
    EXPECT_EQ(read_file(dir / "c.log").rfind("earlier\r\n", 0), 0u);
    EXPECT_NE(read_file(dir / "c.log").find("tam_deridod: [error] later\r\n"), std::string::npos);
}

TEST(LogFile, AnUnopenablePathAtStageTwentyIsReportedAndCleared) {
    core();
    LogRecorder rec;
    // The folder does not exist, so the open fails. The path must be cleared and a warning logged,
    // and the recorder has to exist before the stage runs to catch it.
    settings::log_path.set("/nonexistent-folder/x/zu.log");
    run_stage(20);
    EXPECT_EQ(settings::log_path.get(), "");
    bool warned = false;
    for (const std::string& line : rec.lines())
        warned |= line.rfind("tam_deridod: [warning] could not setup log recording to file: ", 0) == 0;
    EXPECT_TRUE(warned);
}

// Stage 0 installs the memory destination and the key filter, stage 50
// copies the kept lines to the console; a key that the configuration brings
// later still masks what was logged before.
TEST(LogToConsole, EarlyLinesReachTheConsoleMaskedOneLineEach) {
    auto& api = core();
    // Static, so that the service registered below outlives this test.
    static service_impl_single_t<tam_testing::captured_console> console;
    api.add<console_sink>(service_ptr_t<console_sink>(&console));
    services_available.store(true);
    settings::yt_api_key.reset();
    run_stage(0);
    util::log::Logger(Severity::info) << "early key=APIKEY123 twice APIKEY123";
    util::log::Logger(Severity::info) << "two\nparts";
    // The key arrives after the early lines were logged, so masking them depends on the filter
    // running when stage 50 copies them out.
    settings::yt_api_key.set("APIKEY123");
    run_stage(50);
    util::log::Logger(Severity::warning) << "later APIKEY123";
    const auto lines = console.take();
    services_available.store(false);
    settings::yt_api_key.reset();
    bool early = false, parts = false, later = false;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("APIKEY123"), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        early |= line == "tam_deridod: early key=>>removed<< twice >>removed<<";
        // The line break is dropped with nothing in its place, so "two\nparts" arrives as
        // "twoparts".
        parts |= line == "tam_deridod: twoparts";
        later |= line == "tam_deridod: [warning] later >>removed<<";
    }
    EXPECT_TRUE(early);
    EXPECT_TRUE(parts);
    EXPECT_TRUE(later);
}
