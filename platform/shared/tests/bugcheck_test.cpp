/*
 * Drives the crash log, the per-thread call stack labels and the error number texts through their
 * public functions and compares what they leave behind. The log tests share a fixture that points
 * the process-wide log at a fresh file, writes events at once or deferred, and reads the file back
 * as lines. The bug check ends its process, so it runs in a forked child whose standard error and
 * log the parent examines. The label and error text tests need no file and stand outside the
 * fixture.
 */
#include "platform/shared/bugcheck.h"
#include "platform/shared/crash_info.h"
#include "platform/shared/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Line breaks are stripped and a file that cannot be opened gives an empty list, so a missing log
// and an empty one look the same to the caller.
std::vector<std::string> lines_of(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A crash log in a fresh folder; standard error again afterwards.
class CrashLog : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test processes that run side by side out of each
        // other's folders.
        folder =
            fs::path(testing::TempDir()) / ("crashlog_" + std::to_string(::getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier run with the same process id would add its old lines to the
        // log, which is opened for appending.
        fs::remove_all(folder);
        fs::create_directories(folder);
        log = folder / "crash.log";
        ASSERT_TRUE(uPrintCrashInfo_SetLogPath(log.c_str()));
    }
    void TearDown() override {
        // The log path is process-wide state, so it is reset before the folder goes; otherwise
        // later events would still be directed to the deleted file.
        uPrintCrashInfo_SetLogPath(nullptr);
        fs::remove_all(folder);
    }
    fs::path folder;
    fs::path log;
};

TEST_F(CrashLog, EventsBecomeOneLineEach) {
    uPrintCrashInfo_OnEvent("first", -1);
    uPrintCrashInfo_OnEvent("second\n", -1); // an existing line break is not doubled
    // A length of 5 cuts the text to "third", while -1 takes it up to its terminating zero.
    uPrintCrashInfo_OnEvent("third and more", 5);
    uPrintCrashInfo_OnEvent("", -1);
    EXPECT_EQ(lines_of(log), (std::vector<std::string>{"first", "second", "third", ""}));
}

TEST_F(CrashLog, ExplicitLengthKeepsEmbeddedZeroBytes) {
    // The length 3 counts the zero byte in the middle. The expected string needs the same explicit
    // length, as it would otherwise end after "a".
    uPrintCrashInfo_OnEvent("a\0b", 3);
    const auto lines = lines_of(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string("a\0b", 3));
}

TEST_F(CrashLog, UnopenablePathKeepsThePreviousFile) {
    // The folder "missing" is not created, so the file cannot be opened. The call must then leave
    // both the reported path and the open log as they were.
    EXPECT_FALSE(uPrintCrashInfo_SetLogPath((folder / "missing" / "x.log").c_str()));
    EXPECT_EQ(uPrintCrashInfo_GetLogPath(), log.string());
    uPrintCrashInfo_OnEvent("still here", -1);
    EXPECT_EQ(lines_of(log), std::vector<std::string>{"still here"});
}

TEST_F(CrashLog, DumpPathUsesTheProfilesCrashFolder) {
    ASSERT_TRUE(uPrintCrashInfo_SetDumpPath(folder.c_str()));
    const fs::path expected = folder / "crash reports" / "crash.log";
    EXPECT_EQ(uPrintCrashInfo_GetLogPath(), expected.string());
    uPrintCrashInfo_OnEvent("in the profile", -1);
    EXPECT_EQ(lines_of(expected), std::vector<std::string>{"in the profile"});
    // The mask leaves the nine read, write and execute bits, which must be 0700: the owner has
    // full access, group and others have none.
    EXPECT_EQ(fs::status(folder / "crash reports").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(CrashLog, AppendsToAnExistingLog) {
    uPrintCrashInfo_OnEvent("from before", -1);
    // Setting the same path again opens the file anew, which must not truncate it.
    ASSERT_TRUE(uPrintCrashInfo_SetLogPath(log.c_str()));
    uPrintCrashInfo_OnEvent("after reopening", -1);
    EXPECT_EQ(lines_of(log), (std::vector<std::string>{"from before", "after reopening"}));
}

TEST_F(CrashLog, LinesOfConcurrentWritersNeverInterleave) {
    // The thread count has to stay below ten, because the check below reads the writer's number as
    // a single digit.
    constexpr int threads = 8, per_thread = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t] {
            // A line of over 300 characters with its own fill letter makes a mixture of two
            // writers visible.
            const std::string line = "writer " + std::to_string(t) + " " + std::string(300, char('a' + t));
            for (int i = 0; i < per_thread; ++i)
                uPrintCrashInfo_OnEvent(line.c_str(), -1);
        });
    }
    for (auto& w : writers)
        w.join();
    const auto lines = lines_of(log);
    // 8 threads with 200 lines make 1600. A lost line or a stray line break changes this count
    // before the contents are looked at.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * per_thread));
    for (const auto& line : lines) {
        ASSERT_GE(line.size(), 9u);
        // "writer " takes indexes 0 to 6, so index 7 holds the digit; the size check above keeps
        // the access in range. The whole line is then rebuilt from that digit, and a piece of
        // another writer's line would make it differ.
        const int t = line[7] - '0';
        EXPECT_EQ(line, "writer " + std::to_string(t) + " " + std::string(300, char('a' + t)));
    }
}

TEST_F(CrashLog, DeferredLinesKeepTheirPlaceBeforeTheNextLine) {
    uPrintCrashInfo_OnEventDeferred("setConfigInt(a,1)", -1);
    uPrintCrashInfo_OnEventDeferred("setConfigInt(b,2)\n", -1);
    // The immediate event has to push out the waiting lines first. The file is read only after it,
    // since the deferred lines may reach the file at any moment before.
    uPrintCrashInfo_OnEvent("saving", -1);
    EXPECT_EQ(lines_of(log), (std::vector<std::string>{"setConfigInt(a,1)", "setConfigInt(b,2)", "saving"}));
}

TEST_F(CrashLog, DeferredLinesReachTheFileWithoutFurtherLines) {
    uPrintCrashInfo_OnEventDeferred("idle after this", -1);
    // The 20 seconds are only an upper limit for a slow machine; the loop ends as soon as a line
    // shows up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (lines_of(log).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(lines_of(log), std::vector<std::string>{"idle after this"});
}

TEST_F(CrashLog, DeferredLinesGoToTheFileTheyWereRecordedFor) {
    uPrintCrashInfo_OnEventDeferred("for the first file", -1);
    const fs::path second = folder / "second.log";
    // The waiting line belongs to the first file, so changing the path must write it there before
    // the second file takes over.
    ASSERT_TRUE(uPrintCrashInfo_SetLogPath(second.c_str()));
    uPrintCrashInfo_OnEvent("for the second", -1);
    EXPECT_EQ(lines_of(log), std::vector<std::string>{"for the first file"});
    EXPECT_EQ(lines_of(second), std::vector<std::string>{"for the second"});
}

TEST_F(CrashLog, ManyDeferredLinesLoseNothingAndKeepTheirOrder) {
    // More than the memory that waits: earlier lines go out in between.
    constexpr int count = 20000;
    for (int i = 0; i < count; ++i)
        uPrintCrashInfo_OnEventDeferred(("line " + std::to_string(i)).c_str(), -1);
    // This line cannot be held back as a whole, yet it must still come after the 20000 short ones
    // and before "end".
    uPrintCrashInfo_OnEventDeferred(std::string(100000, 'x').c_str(), -1); // longer than that memory
    uPrintCrashInfo_OnEvent("end", -1);
    const auto lines = lines_of(log);
    // The 20000 numbered lines, the long one and "end" make 20002, so the long line sits at index
    // 20000, which is lines[count].
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(count + 2));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(lines[static_cast<std::size_t>(i)], "line " + std::to_string(i));
    EXPECT_EQ(lines[count], std::string(100000, 'x'));
    EXPECT_EQ(lines.back(), "end");
}

TEST_F(CrashLog, BugCheckWritesItsLineLastAndEndsTheProcess) {
    // "fast" forks without re-running the test, so the child writes to the file
    // this process named and reads back.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The pattern is searched in the child's standard error, where the bug check prints the labels
    // of both open trackers from the outermost to the innermost.
    EXPECT_DEATH(
        {
            uPrintCrashInfo_SetLogPath(log.c_str());
            uPrintCrashInfo_OnEvent("playback started", -1);
            uCallStackTracker outer("input_entry::g_open_for_decoding");
            uCallStackTracker inner("input_decoder::run");
            uBugCheck("decoder vanished");
        },
        "input_entry::g_open_for_decoding > input_decoder::run");
    // The comparison is exact: the message is the last line in the log, and the labels are not in
    // it.
    EXPECT_EQ(lines_of(log),
              (std::vector<std::string>{"playback started", "TLYN_BugCheck: decoder vanished"}));
}

TEST(CallStackTracker, LabelsNestAndUnwindPerThread) {
    EXPECT_EQ(uCallStackTracker::current_stack(), "");
    {
        uCallStackTracker a("filesystem::g_open");
        {
            uCallStackTracker b("input_decoder::run");
            EXPECT_EQ(uCallStackTracker::current_stack(), "filesystem::g_open > input_decoder::run");
            std::string other;
            // The thread is joined before its result is read. It opened no tracker of its own, so
            // it must see an empty stack although this thread has two labels open.
            std::thread([&] { other = uCallStackTracker::current_stack(); }).join();
            EXPECT_EQ(other, "");
        }
        EXPECT_EQ(uCallStackTracker::current_stack(), "filesystem::g_open");
    }
    EXPECT_EQ(uCallStackTracker::current_stack(), "");
}

TEST(CallStackTracker, VeryDeepNestingStaysBalanced) {
    // The trackers live on the heap so that the loop below can destroy them from the back, in the
    // reverse order of their construction as nested scopes would.
    std::vector<std::unique_ptr<uCallStackTracker>> trackers;
    for (int i = 0; i < 100; ++i)
        trackers.push_back(std::make_unique<uCallStackTracker>("deep"));
    // With 100 labels the text is shortened and marked with "...". Labels beyond what is shown
    // must still be counted, or the stack would not be empty after 100 removals.
    EXPECT_NE(uCallStackTracker::current_stack().find("..."), std::string::npos);
    while (!trackers.empty())
        trackers.pop_back();
    EXPECT_EQ(uCallStackTracker::current_stack(), "");
}

TEST(SystemErrorMessage, KnownAndUnknownCodes) {
    std::string text = "untouched";
    EXPECT_TRUE(uFormatSystemErrorMessage(text, ENOENT));
    EXPECT_EQ(text, std::strerror(ENOENT));
    text = "untouched";
    EXPECT_FALSE(uFormatSystemErrorMessage(text, 123456));
    EXPECT_FALSE(uFormatSystemErrorMessage(text, -5));
    EXPECT_EQ(text, "untouched");
}

TEST(Win32ErrorMessage, TextsFollowTheWindowsNumberingAndErrnoValuesMapIntoIt) {
    struct row {
        int error; // errno
        int code;  // its Windows code
        std::string text;
    };
    // Every row is checked in both steps: the errno value must map to the code, and that code must
    // give back the errno value's own text. For ESRCH, which is 3 on Linux, the marked code is
    // 0x20000003.
    for (const row& r :
         {row{ENOENT, 2, std::strerror(ENOENT)}, row{EACCES, 5, std::strerror(EACCES)},
          row{ENOMEM, 8, std::strerror(ENOMEM)}, row{EIO, 1117, std::strerror(EIO)},
          row{EEXIST, 80, std::strerror(EEXIST)}, row{ECONNREFUSED, 10061, std::strerror(ECONNREFUSED)},
          // No Windows code of its meaning, and its number is
          // another code's: marked as the program's own.
          row{ESRCH, 0x20000000 | ESRCH, std::strerror(ESRCH)},
          // Its number is no code of another meaning.
          row{ERANGE, ERANGE, std::strerror(ERANGE)}}) {
        EXPECT_EQ(uWin32ErrorFromErrno(r.error), r.code) << r.error;
        std::string text;
        EXPECT_TRUE(uFormatWin32ErrorMessage(text, r.code)) << r.code;
        EXPECT_EQ(text, r.text) << r.code;
    }
    std::string text = "untouched";
    // 13 is also the number of EACCES on Linux. The text must come from the Windows meaning,
    // invalid data, and not from the errno value with the same number.
    EXPECT_TRUE(uFormatWin32ErrorMessage(text, 13));
    EXPECT_EQ(text, "The data is invalid");
    text = "untouched";
    EXPECT_FALSE(uFormatWin32ErrorMessage(text, 123456));
    // As a bit pattern -5 has bit 29 set too, with 0xFFB in the low twelve bits. It must still be
    // refused, and the output left alone.
    EXPECT_FALSE(uFormatWin32ErrorMessage(text, -5));
    EXPECT_EQ(text, "untouched");
}

} // namespace
