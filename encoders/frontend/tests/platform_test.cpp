// Files by name: errors, the sharing locks, temporary files, mappings.
#include "encoders/frontend/platform.h"
#include "support/test_support.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs the platform functions on real files in a scratch folder and compares the text of their
// errors with what the system reports. The lock tests keep one stream open while they try another
// in the same process, so the order of opens and closes is what they test. The temporary file
// tests steer the location through TMPDIR, which is process-wide and is therefore unset right
// after use.
TEST(OpenFile, MissingFileNamesPathAndCause) {
    ScratchDir dir;
    std::string path = dir.file("missing.wav");
    EXPECT_EQ(errorOf([&] { platform::openFile(path, "rb"); }), path + ": " + std::strerror(ENOENT));
}

TEST(OpenFile, SecondWriterIsRefusedAndFirstWritersBytesStay) {
    ScratchDir dir;
    std::string path = dir.file("out.wav");
    FILE* first = platform::openFile(path, "wb");
    std::fputs("first", first);
    // The bytes must be in the file before the second open. Left in the buffer, they would be
    // written at the close and hide a truncation.
    std::fflush(first);
    // The refusal comes at once instead of waiting, and it must work between two opens of one
    // process, which per-process record locks would not give.
    EXPECT_EQ(errorOf([&] { platform::openFile(path, "wb"); }), path + ": " + std::strerror(EWOULDBLOCK));
    std::fclose(first);
    EXPECT_EQ(readFile(path), "first");
}

TEST(OpenFile, WriterIsRefusedWhileAReaderHoldsTheFile) {
    ScratchDir dir;
    std::string path = dir.file("in.wav");
    writeFile(path, "0123456789");
    FILE* reader = platform::openFile(path, "rb");
    FILE* second = platform::openFile(path, "rb"); // readers share
    EXPECT_NE(errorOf([&] { platform::openFile(path, "wb"); }), "");
    EXPECT_NE(errorOf([&] { platform::openFile(path, "ab"); }), "");
    // Opening with "wb" normally empties a file, so the ten bytes show that a refused writer has
    // not truncated it.
    EXPECT_EQ(fs::file_size(path), 10u);
    std::fclose(second);
    std::fclose(reader);
    FILE* writer = platform::openFile(path, "wb"); // free again, and truncated now
    std::fclose(writer);
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(OpenFile, AppendKeepsContent) {
    ScratchDir dir;
    std::string path = dir.file("log.txt");
    writeFile(path, "a");
    FILE* f = platform::openFile(path, "ab");
    std::fputs("b", f);
    std::fclose(f);
    EXPECT_EQ(readFile(path), "ab");
}

TEST(TemporaryFile, TwoStreamsAreDistinctAndVanishOnClose) {
    ScratchDir dir;
    setenv("TMPDIR", dir.path().c_str(), 1);
    FILE* a = platform::tmpfile("vaxe");
    FILE* b = platform::tmpfile("vaxe");
    unsetenv("TMPDIR");
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(platform::isSameFile(fileno(a), fileno(b)));
    std::fputs("abc", a);
    // C requires a reposition between writing and reading on one stream.
    std::rewind(a);
    // The fourth byte stays zero and ends the string after three bytes are read.
    char buffer[4] = {};
    EXPECT_EQ(std::fread(buffer, 1, 3, a), 3u);
    EXPECT_STREQ(buffer, "abc");
    std::fclose(a);
    std::fclose(b);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(TemporaryFile, PlantedLinksAtPredictableNamesAreLeftAlone) {
    ScratchDir dir;
    std::string target = dir.file("precious");
    writeFile(target, "keep me");
    // The links get a folder of their own, so the count below does not include the target.
    fs::create_directory(dir.path() / "tmp");
    // Every name a counter-based scheme would try for this process.
    for (const char* prefix : {"vaxe", "vaxe.norm"})
        for (int n = 0; n < 64; ++n)
            fs::create_symlink(
                target, dir.path() / "tmp" /
                            (std::string(prefix) + "." + std::to_string(getpid()) + "." + std::to_string(n)));
    setenv("TMPDIR", (dir.path() / "tmp").c_str(), 1);
    FILE* f = platform::tmpfile("vaxe.norm");
    unsetenv("TMPDIR");
    std::fputs("scratch", f);
    std::fclose(f);
    // A stream opened through one of the links would have put "scratch" in here.
    EXPECT_EQ(readFile(target), "keep me");
    size_t links = 0;
    for (const auto& item : fs::directory_iterator(dir.path() / "tmp")) {
        // The status of the link itself is asked for, since following it would report the regular
        // target.
        EXPECT_TRUE(fs::is_symlink(item.symlink_status())) << item.path();
        ++links;
    }
    // Two prefixes times 64 numbers give 128, so no link was removed and no temporary file stayed
    // behind.
    EXPECT_EQ(links, 128u);
}

TEST(SameFile, ComparesTheFileNotTheDescriptor) {
    ScratchDir dir;
    writeFile(dir.file("a"), "a");
    writeFile(dir.file("b"), "b");
    int a1 = open(dir.file("a").c_str(), O_RDONLY);
    int a2 = open(dir.file("a").c_str(), O_RDONLY);
    int b = open(dir.file("b").c_str(), O_RDONLY);
    EXPECT_TRUE(platform::isSameFile(a1, a2));
    EXPECT_FALSE(platform::isSameFile(a1, b));
    // An invalid descriptor compares as different instead of raising an error.
    EXPECT_FALSE(platform::isSameFile(a1, -1));
    close(a1);
    close(a2);
    close(b);
}

TEST(MapFile, MapsContentAndRefusesEmptyFiles) {
    ScratchDir dir;
    writeFile(dir.file("art.jpg"), "\xFF\xD8\xFF\xE0 image");
    uint64_t size = 0;
    const void* view = mapFileToMemory(dir.file("art.jpg"), &size);
    // Stops the test here on a wrong size, because the comparison below reads ten bytes of the
    // view.
    ASSERT_EQ(size, 10u);
    EXPECT_EQ(std::memcmp(view, "\xFF\xD8\xFF\xE0 image", 10), 0);
    unmapFileFromMemory(view, size);
    writeFile(dir.file("empty.jpg"), "");
    // Finding the prefix at position 0 checks how the message starts and leaves the system's
    // reason open.
    EXPECT_EQ(errorOf([&] { mapFileToMemory(dir.file("empty.jpg"), &size); }).rfind("CreateFileMapping: ", 0),
              0u);
    EXPECT_EQ(errorOf([&] { mapFileToMemory(dir.file("none.jpg"), &size); }),
              dir.file("none.jpg") + ": " + std::strerror(ENOENT));
}

TEST(Paths, FullPathAndFolderCreation) {
    ScratchDir dir;
    // Neither "a" nor "b" exists, so the dots are resolved without the folders being there.
    EXPECT_EQ(platform::fullPathNameUtf8(dir.file("a/../b/./c.m4a")), dir.file("b/c.m4a"));
    // The last part is taken as a file name, so only "x" and "x/y" are made. The result tells
    // whether anything was created, hence false for the second call.
    EXPECT_TRUE(platform::createFolders(dir.file("x/y/out.m4a")));
    EXPECT_TRUE(fs::is_directory(dir.path() / "x" / "y"));
    EXPECT_FALSE(platform::createFolders(dir.file("x/y/other.m4a")));
    EXPECT_EQ(fs::path(platform::moduleFileName()).filename(), fs::read_symlink("/proc/self/exe").filename());
}

} // namespace
