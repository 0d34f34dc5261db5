// The console log: its streams, the log file and the console writers.
#include "encoders/frontend/log.h"
#include "encoders/frontend/platform.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

class LogTest : public ::testing::Test {
protected:
    // The log is one instance shared by the whole process. Resetting it here, even after a failed
    // assertion, keeps one test's streams out of the next.
    void TearDown() override { Log::instance().reset(); }
};

TEST_F(LogTest, MessagesReachStderrThenTheFileUnchanged) {
    ScratchDir dir;
    CapturedFd err(2);
    Log::instance().enableStderr();
    Log::instance().enableFile(dir.file("run.log"));
    logMessage("%s\n%d \xC3\xA9t\xC3\xA9\n", "one", 2);
    // The streams are let go before either copy is read back.
    Log::instance().reset();
    EXPECT_EQ(err.text(), "one\n2 \xC3\xA9t\xC3\xA9\n");
    EXPECT_EQ(readFile(dir.file("run.log")), "one\n2 \xC3\xA9t\xC3\xA9\n");
}

TEST_F(LogTest, FileIsEmptiedAndHeldExclusivelyDuringTheRun) {
    ScratchDir dir;
    writeFile(dir.file("run.log"), "older run\n");
    Log::instance().enableFile(dir.file("run.log"));
    EXPECT_EQ(Log::instance().streamCount(), 1u);
    EXPECT_EQ(readFile(dir.file("run.log")), "");
    // The exclusion is against writers: a second open for writing throws, while the plain reads
    // around it work.
    EXPECT_THROW(platform::openFile(dir.file("run.log"), "w"), std::runtime_error);
    logMessage("now\n");
    // The log is still open here, so a buffered message would not be in the file yet.
    EXPECT_EQ(readFile(dir.file("run.log")), "now\n"); // unbuffered
}

TEST_F(LogTest, UnopenableFileIsDroppedSilently) {
    ScratchDir dir;
    CapturedFd err(2);
    Log::instance().enableFile(dir.file("no/such/folder/run.log"));
    EXPECT_EQ(Log::instance().streamCount(), 0u);
    logMessage("lost\n");
    EXPECT_EQ(err.text(), "");
}

TEST_F(LogTest, WithoutStreamsNothingIsPrinted) {
    CapturedFd err(2);
    logMessage("nowhere\n");
    EXPECT_EQ(err.text(), "");
}

TEST(ConsoleWriters, PrintfReturnsLengthAndWritesBytes) {
    ScratchDir dir;
    FILE* f = std::fopen(dir.file("out").c_str(), "wb");
    // The length counts bytes, not characters: k is 1, the accented letter 2, "=" and "7" 1 each,
    // 5 in all.
    EXPECT_EQ(consolePrintf(f, "%s=%d", "k\xC3\xA9", 7), 5);
    std::fclose(f);
    EXPECT_EQ(readFile(dir.file("out")), "k\xC3\xA9=7");
}

TEST(ConsoleTitle, LeavesAFileAlone) {
    // Standard error is a file here and no terminal, so title sequences would end up as stray
    // bytes in redirected output.
    CapturedFd err(2);
    saveConsoleTitle();
    setConsoleTitle("vaxe x");
    restoreConsoleTitle();
    EXPECT_EQ(err.text(), "");
}

} // namespace
