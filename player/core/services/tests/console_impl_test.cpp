/*
 * Tests the console's backlog, listener calls and log file against a real configuration store in a
 * temporary folder. Store and console both post their tasks into one queue owned by the fixture,
 * and nothing in it runs until drain() is called, so a test decides when main-thread work happens.
 * Lines go in through print() and come out through getLines(), the recording listener and the file
 * at logFilePath(). The text helpers of console_core are static and are tested without the
 * fixture.
 */
#include "player/core/services/console_impl.h"

#include "platform/shared/crash_info.h"
#include "player/core/config/config_store.h"
#include "player/core/tests/support/sqlite_test_support.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using strings = std::vector<std::string>;

// Entry i of dropped and entry i of batches come from the same call, while the timed texts are
// kept for the latest call alone.
struct recordingListener : console_listener {
    int refreshes = 0;
    std::vector<std::size_t> dropped;
    std::vector<strings> batches;
    strings lastWithTime;
    void on_refresh() override { ++refreshes; }
    void on_lines_added(std::size_t d, const strings& lines, const strings& withTime) override {
        dropped.push_back(d);
        batches.push_back(lines);
        lastWithTime = withTime;
    }
};

class ConsoleTest : public ::testing::Test {
protected:
    ConsoleTest() {
        config_store_impl::options storeOpts;
        storeOpts.folder = folder.path();
        storeOpts.poster = [this](std::function<void()> fn) {
            std::lock_guard<std::mutex> lk(queueLock);
            queue.push_back(std::move(fn));
        };
        store = std::make_unique<service_impl_single_t<config_store_impl>>(storeOpts);

        console_core::options opts;
        opts.poster = [this](std::function<void()> fn) {
            std::lock_guard<std::mutex> lk(queueLock);
            queue.push_back(std::move(fn));
        };
        opts.isMainThread = [main = std::this_thread::get_id()] {
            return std::this_thread::get_id() == main;
        };
        opts.store = store.get();
        console = std::make_unique<console_core>(opts);
        console->addListener(&listener);
    }
    // The console goes first, while the listener it was given still exists; by member order the
    // listener, declared last, would be destroyed before it. Tasks still queued then run with the
    // store alive.
    ~ConsoleTest() override {
        console.reset();
        drain();
    }

    void drain() {
        for (;;) {
            std::function<void()> fn;
            {
                // The lock is held just to take one task and is released before the task runs,
                // because a task that posts again would otherwise lock the same mutex twice.
                std::lock_guard<std::mutex> lk(queueLock);
                if (queue.empty()) return;
                fn = std::move(queue.front());
                queue.pop_front();
            }
            fn();
        }
    }
    void print(const std::string& text) {
        console->print(text.data(), text.size());
        drain();
    }
    std::string logFolder() {
        const std::string logs = folder / "logs";
        std::filesystem::create_directories(logs);
        return logs;
    }

    sqltest::tempFolder folder;
    std::mutex queueLock;
    std::deque<std::function<void()>> queue;
    std::unique_ptr<service_impl_single_t<config_store_impl>> store;
    std::unique_ptr<console_core> console;
    recordingListener listener;
};

TEST(ConsoleText, SplitsAtLineFeedsAndDropsCarriageReturns) {
    struct row {
        const char* text;
        strings lines;
    };
    // A line feed at the end yields one more, empty line, and an empty text still gives one line.
    // Two carriage returns in a row both go when a line feed follows them directly.
    const row rows[] = {
        {"a\r\r\nb", {"a", "b"}}, {"a\n", {"a", ""}}, {"single", {"single"}}, {"", {""}},
        {"x\ry\n", {"x\ry", ""}}, // only carriage returns before a line feed go
    };
    for (const row& r : rows)
        EXPECT_EQ(console_core::splitLines(r.text), r.lines) << r.text;
}

TEST(ConsoleText, InvalidBytesBecomeUnderscores) {
    struct row {
        std::string in, out;
    };
    // In these rows one bad byte becomes one underscore, so the length stays the same. The first
    // literal is split because \xFFb would be read as a single escape.
    const row rows[] = {
        {"a\xFF"
         "b",
         "a_b"},
        {"gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F"},
        {"\xC0\xAF", "__"}, // overlong slash
        {"\xE2\x82", "__"}, // cut-off sequence
    };
    for (const row& r : rows)
        EXPECT_EQ(console_core::repairUtf8(r.in.data(), r.in.size()), r.out);
}

TEST(ConsoleText, LogFileNameHasNoColonsOrBlanks) {
    const std::string name = console_core::logFileName(133594875100000000ULL, 4711);
    EXPECT_TRUE(
        std::regex_match(name, std::regex(R"(console-\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}-P4711\.txt)")))
        << name;
    // This time is 2,500,000 units after the one above and has to end in .250, so a millisecond is
    // 10,000 units. Date and hour are checked for shape only.
    EXPECT_TRUE(std::regex_match(console_core::lineTimeText(133594875102500000ULL),
                                 std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.250)")));
}

TEST_F(ConsoleTest, PrintedLinesReachBacklogAndListeners) {
    print("a\r\r\nb");
    // A print starts a new line instead of continuing the last one: c is not joined to b, and its
    // line feed leaves an empty fourth line.
    print("c\n");
    EXPECT_EQ(console->getLines(), (strings{"a", "b", "c", ""}));
    ASSERT_EQ(listener.batches.size(), 2u);
    EXPECT_EQ(listener.batches[0], (strings{"a", "b"}));
    ASSERT_EQ(listener.lastWithTime.size(), 2u);
    EXPECT_TRUE(
        std::regex_match(listener.lastWithTime[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} c)")))
        << listener.lastWithTime[0];
    console->clearBacklog();
    EXPECT_TRUE(console->getLines().empty());
    EXPECT_EQ(listener.refreshes, 1);
}

TEST_F(ConsoleTest, LengthAndZeroByteEndTheText) {
    console->print("abcdef", 3);
    console->print("xy\0z", 4);
    drain();
    EXPECT_EQ(console->getLines(), (strings{"abc", "xy"}));
}

TEST_F(ConsoleTest, LongPrintKeepsLast300LinesButCrashLogGetsAll) {
    const std::string logPath = folder / "crash.log";
    const std::string previous = uPrintCrashInfo_GetLogPath();
    // The crash log path is process-wide, so the earlier one is put back before the checks on the
    // lines, which could leave the test.
    ASSERT_TRUE(uPrintCrashInfo_SetLogPath(logPath.c_str()));
    std::string text;
    // The last line gets no line feed, or the text would split into 1001 lines and the kept ones
    // would begin at 701.
    for (int i = 0; i < 1000; ++i)
        text += "line " + std::to_string(i) + (i < 999 ? "\n" : "");
    print(text);
    uPrintCrashInfo_SetLogPath(previous.c_str());

    const strings lines = console->getLines();
    ASSERT_EQ(lines.size(), 300u);
    EXPECT_EQ(lines.front(), "line 700");
    EXPECT_EQ(lines.back(), "line 999");
    const std::string crash = sqltest::readFile(logPath);
    EXPECT_NE(crash.find("line 0\n"), std::string::npos);
    EXPECT_NE(crash.find("line 999"), std::string::npos);
}

TEST_F(ConsoleTest, BacklogTrimsInOneStepPast330Lines) {
    std::string text;
    for (int i = 0; i < 320; ++i)
        text += (i ? "\n" : "") + std::string("old");
    // One print keeps at most 300 lines, so fill in two.
    print(text.substr(0, 4 * 160 - 1));
    // One "old" plus its line feed takes 4 characters, so 4 * 160 - 1 = 639 characters are 160
    // lines without the final line feed. Two such prints make 320.
    print(text.substr(0, 4 * 160 - 1));
    ASSERT_EQ(console->getLines().size(), 320u);
    // Ten more lines reach 330 exactly, which is still allowed. The next one makes 331 and cuts
    // the backlog back to 300, reported as 31 dropped.
    print("1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
    EXPECT_EQ(console->getLines().size(), 330u);
    EXPECT_EQ(listener.dropped.back(), 0u);
    print("new");
    EXPECT_EQ(console->getLines().size(), 300u);
    EXPECT_EQ(listener.dropped.back(), 31u);
    EXPECT_EQ(console->getLines().back(), "new");
}

TEST_F(ConsoleTest, InvalidByteIsShownAsUnderscoreEverywhere) {
    store->setConfigString("core.consoleLogsFolder", logFolder().c_str());
    print("bad\xFFtext");
    EXPECT_EQ(console->getLines(), (strings{"bad_text"}));
    const std::string log = sqltest::readFile(console->logFilePath());
    EXPECT_NE(log.find("] bad_text\n"), std::string::npos) << log;
}

TEST_F(ConsoleTest, SettingTheFolderStartsAFileWithTheBacklog) {
    print("before one\nbefore two");
    EXPECT_EQ(console->logFilePath(), "") << "no folder set: no file";

    store->setConfigString("core.consoleLogsFolder", (logFolder() + "/").c_str());
    drain(); // the store's notification runs on the main thread
    const std::string path = console->logFilePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.find("//"), std::string::npos) << "a folder ending in a separator gets no second one";
    EXPECT_TRUE(std::regex_match(std::filesystem::path(path).filename().string(),
                                 std::regex(R"(console-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d-P\d+\.txt)")))
        << path;

    print("after");
    const std::string log = sqltest::readFile(path);
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.substr(0, 3), "\xEF\xBB\xBF");
    // The pattern must match the whole file, so a backlog line written twice would fail. The byte
    // order mark stands in an ordinary literal because a raw one would keep the backslashes as
    // text.
    const std::regex lines(
        "\xEF\xBB\xBF"
        R"(\[[-0-9]{10} [:0-9]{8}\.\d{3}\] before one\n\[[^\]]+\] before two\n\[[^\]]+\] after\n)");
    EXPECT_TRUE(std::regex_match(log, lines)) << log;
}

TEST_F(ConsoleTest, FolderChangeSeenOffTheMainThreadIsSavedThere) {
    print("kept");
    console->logLocationGet(); // starts watching
    store->setConfigString("core.consoleLogsFolder", logFolder().c_str());
    std::thread other([&] { console->onLogFolderChanged(); });
    // Joining first keeps the check below from racing with the call. The queue has not been
    // drained yet, so a file here would mean that something wrote without waiting for it.
    other.join();
    EXPECT_EQ(console->logFilePath(), "") << "written only by the posted task";
    drain();
    ASSERT_FALSE(console->logFilePath().empty());
    EXPECT_NE(sqltest::readFile(console->logFilePath()).find("] kept\n"), std::string::npos);
}

TEST_F(ConsoleTest, UnwritableFolderMeansNoFile) {
    store->setConfigString("core.consoleLogsFolder", (folder / "does/not/exist").c_str());
    print("still printed");
    EXPECT_EQ(console->getLines(), (strings{"still printed"}));
    EXPECT_EQ(console->logFilePath(), "");
}

} // namespace
