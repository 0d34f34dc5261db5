// The image cache folder in a temporary profile: names, the clean-up under
// a clock the test sets, and writes that never replace or leave pieces.
#include "player/properties/image_cache/image_cache.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include "player/properties/tests/support/imaging_env.h"
#include "player/properties/tests/support/mapped_filesystem.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/service/exceptions.h"

using imaging_test::listFolder;
using imaging_test::readFile;
using imaging_test::writeFile;

namespace {

// 100-ns units between the start of 1601, where Windows file times begin, and the start of 1970,
// where Unix times begin.
constexpr uint64_t unixEpochAsFiletime = 116444736000000000ULL;
// A day in 2026 as a Windows file time.
constexpr uint64_t now = 134100000000000000ULL;

// Gives a file or folder an exact modification time. The filetime must not lie before 1970, as the
// unsigned subtraction would wrap. For now - 10, one microsecond earlier, the remainder 9999990
// becomes 999999000 ns, so single 100-ns units survive the conversion.
void setModified(const std::string& path, uint64_t filetime) {
    const uint64_t since1970 = filetime - unixEpochAsFiletime;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(since1970 / 10000000);
    times[0].tv_nsec = times[1].tv_nsec = long(since1970 % 10000000) * 100;
    // A fatal assertion leaves only this helper; the test that called it is marked failed but runs
    // on.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class ImageCache : public ::testing::Test {
protected:
    // The member e is built before this body runs, so the profile exists by the time the clock is
    // set. With the clock fixed at now, file ages in these tests are exact.
    ImageCache() {
        imaging::setImageCacheClockForTests([] { return now; });
    }
    std::string cache(const std::string& name) const { return e.cacheDir() + "/" + name; }
    // The time is set after the write, because writing would move it to the real present.
    void plant(const std::string& name, uint64_t modified, const std::string& bytes = "x") {
        writeFile(cache(name), bytes.data(), bytes.size());
        setModified(cache(name), modified);
    }

    imaging_test::env e;
};

// 299.5 by 200.4 gives "-300x200", so each side is rounded by itself. A side of 0 or below drops
// the whole size part, even when the other side is usable.
TEST(ImageCacheName, TableOfNames) {
    struct row {
        const char* location;
        uint64_t stamp;
        double width, height;
        const char* name;
    };
    const row rows[] = {
        {"abc", 0, 0, 0, "900150983cd24fb0d6963f7d28e17f72"},
        {"abc", 1, 0, 0, "900150983cd24fb0d6963f7d28e17f72-0000000000000001"},
        {"abc", 0, 299.5, 200.4, "900150983cd24fb0d6963f7d28e17f72-300x200"},
        {"abc", 0x1D9A0B1C2D3E4F5, 300, 300, "900150983cd24fb0d6963f7d28e17f72-01d9a0b1c2d3e4f5-300x300"},
        {"abc", 0, 300, 0, "900150983cd24fb0d6963f7d28e17f72"},
        {"abc", 0, -5, 200, "900150983cd24fb0d6963f7d28e17f72"},
        {"", 0, 0, 0, "d41d8cd98f00b204e9800998ecf8427e"},
    };
    for (const row& r : rows)
        EXPECT_EQ(imaging::imageCacheName(r.location, r.stamp, r.width, r.height), r.name) << r.location;
}

TEST_F(ImageCache, FolderIsInTheProfile) {
    EXPECT_EQ(imaging::imageCacheFolder(), "file://" + e.profile + "/ImageCache");
    EXPECT_EQ(imaging::imageCachePath("abc", 0, 0, 0),
              "file://" + e.profile + "/ImageCache/900150983cd24fb0d6963f7d28e17f72");
}

// With no "ver" file, age plays no part: "aaaa", stamped now, goes too. "bbbb.3.temp" has the
// shape imageCacheTempPath gives, so a leftover temporary file is cleared like the rest.
TEST_F(ImageCache, FolderWithoutVersionLosesEveryFile) {
    std::filesystem::create_directories(e.cacheDir() + "/sub");
    writeFile(e.cacheDir() + "/sub/inner", "k", 1);
    plant("aaaa", now);
    plant("bbbb.3.temp", now - 10);
    imaging::image_cache_cleanup();
    EXPECT_EQ(listFolder(e.cacheDir()), (std::vector<std::string>{"sub/", "ver"}));
    // The version 12 as four bytes, lowest first.
    EXPECT_EQ(readFile(cache("ver")), (std::vector<uint8_t>{0x0C, 0x00, 0x00, 0x00}));
    EXPECT_EQ(listFolder(e.cacheDir() + "/sub"), std::vector<std::string>{"inner"});
    const std::vector<std::string> lines = e.console->lines();
    ASSERT_EQ(lines.size(), 1u);
    // The first two figures describe what is left after the removal; "ver" is not counted in them.
    EXPECT_EQ(lines[0], "Image cache: 0 files, 0 B, removed 2 old items");
}

// "aaaa" is as new as the clock allows, so only the version 11 can be the reason it is removed.
TEST_F(ImageCache, OtherVersionEmptiesTheFolderAndIsRewritten) {
    std::filesystem::create_directories(e.cacheDir());
    const uint8_t eleven[4] = {11, 0, 0, 0};
    writeFile(cache("ver"), eleven, 4);
    plant("aaaa", now);
    imaging::image_cache_cleanup();
    EXPECT_EQ(listFolder(e.cacheDir()), std::vector<std::string>{"ver"});
    EXPECT_EQ(readFile(cache("ver")), (std::vector<uint8_t>{0x0C, 0x00, 0x00, 0x00}));
}

TEST_F(ImageCache, FilesOlderThan56DaysGoAndTheLimitItselfStays) {
    std::filesystem::create_directories(e.cacheDir() + "/sub");
    const uint8_t twelve[4] = {12, 0, 0, 0};
    writeFile(cache("ver"), twelve, 4);
    // Exactly 56 days old, which still counts as young enough; the next file is 100 ns older and
    // goes.
    plant("atlimit", now - 48384000000000ULL, "12345");
    plant("older", now - 48384000000000ULL - 1);
    plant("fresh", now, "abc");
    // The division makes 48384000000000 / 56 one day, so the sub-folder is 99 days old and would
    // go if the age rule applied to folders.
    setModified(e.cacheDir() + "/sub", now - 99 * 48384000000000ULL / 56);
    imaging::image_cache_cleanup();
    EXPECT_EQ(listFolder(e.cacheDir()), (std::vector<std::string>{"atlimit", "fresh", "sub/", "ver"}));
    const std::vector<std::string> lines = e.console->lines();
    ASSERT_EQ(lines.size(), 1u);
    // The 8 bytes are the 5 of "atlimit" and the 3 of "fresh"; "ver" and the sub-folder are left
    // out.
    EXPECT_EQ(lines[0], "Image cache: 2 files, 8 B, removed 1 old items");

    // Once per run: a later call, however much later, does nothing.
    plant("older", now - 2 * 48384000000000ULL);
    imaging::image_cache_cleanup();
    EXPECT_EQ(listFolder(e.cacheDir()),
              (std::vector<std::string>{"atlimit", "fresh", "older", "sub/", "ver"}));
    EXPECT_EQ(e.console->lines().size(), 1u);
}

TEST_F(ImageCache, MoveIntoTheCacheNeverReplacesAFile) {
    std::filesystem::create_directories(e.cacheDir());
    const std::string target = imaging::imageCachePath("x", 0, 0, 0);
    imaging::writeCacheFile(target, tlyn::makeMemBlock("first", 5), tamberlyne_io::g_abort_dummy);
    EXPECT_THROW(
        imaging::writeCacheFile(target, tlyn::makeMemBlock("second", 6), tamberlyne_io::g_abort_dummy),
        tamberlyne_io::exception_io_already_exists);
    const std::string copyTarget = imaging::imageCachePath("x", 0, 10, 10);
    // Puts a file where copyTarget points, so the copy below is refused for its target while its
    // source exists.
    writeFile(cache(imaging::imageCacheName("x", 0, 10, 10)), "third", 5);
    EXPECT_THROW(imaging::copyCacheFile(target, copyTarget, tamberlyne_io::g_abort_dummy),
                 tamberlyne_io::exception_io_already_exists);
    EXPECT_EQ(readFile(cache(imaging::imageCacheName("x", 0, 0, 0))),
              (std::vector<uint8_t>{'f', 'i', 'r', 's', 't'}));
    EXPECT_EQ(readFile(cache(imaging::imageCacheName("x", 0, 10, 10))),
              (std::vector<uint8_t>{'t', 'h', 'i', 'r', 'd'}));
    // No temporary file stays behind.
    EXPECT_EQ(listFolder(e.cacheDir()).size(), 2u);
    // A missing source must fail without creating the target or leaving a temporary file, hence
    // the unchanged count of two below.
    EXPECT_THROW(imaging::copyCacheFile(imaging::imageCachePath("missing", 0, 0, 0), target + "-copy",
                                        tamberlyne_io::g_abort_dummy),
                 tamberlyne_io::exception_io_not_found);
    EXPECT_EQ(listFolder(e.cacheDir()).size(), 2u);
}

TEST_F(ImageCache, WriteThatFailsPartWayLeavesNoTemporaryFile) {
    service_ptr_t<imaging_test::mapped_filesystem> failing =
        new service_impl_t<imaging_test::mapped_filesystem>("failfs");
    // Each two-byte block takes one write, so "one" and "two" succeed and the third call meets the
    // failure.
    failing->failingWrite = 3;
    e.api.add<tamberlyne_io::filesystem>(service_ptr_t<tamberlyne_io::filesystem>(failing.get_ptr()));
    const std::string folder = "failfs://" + e.dir + "/out";
    std::filesystem::create_directories(e.dir + "/out");
    for (const char* name : {"/one", "/two"})
        imaging::writeCacheFile(folder + name, tlyn::makeMemBlock("ok", 2), tamberlyne_io::g_abort_dummy);
    EXPECT_THROW(
        imaging::writeCacheFile(folder + "/three", tlyn::makeMemBlock("no", 2), tamberlyne_io::g_abort_dummy),
        tamberlyne_io::exception_io_device_full);
    // Exactly three writes: the failed one is not tried again.
    EXPECT_EQ(failing->writes, 3);
    EXPECT_EQ(listFolder(e.dir + "/out"), (std::vector<std::string>{"one", "two"}));
}

TEST_F(ImageCache, TemporaryNamesCountUpAcrossThreadsWithoutRepeats) {
    // Takes the count out of a temporary path. In "/c/name.17.temp" the search for the earlier dot
    // starts just before ".temp", finds the one after "name", and the text between them is 17.
    auto numberOf = [](const std::string& path) {
        const std::size_t end = path.rfind(".temp");
        const std::size_t dot = path.rfind('.', end - 1);
        return std::stoull(path.substr(dot + 1, end - dot - 1));
    };
    const std::string first = imaging::imageCacheTempPath("/c/name");
    EXPECT_EQ(first.substr(0, 8), "/c/name.");
    // The count belongs to the process, and earlier tests may have advanced it, so the checks
    // below are relative to this value.
    const uint64_t base = numberOf(first);
    std::mutex lock;
    std::set<uint64_t> seen;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                // The path is made before the lock is taken, so the threads really compete for the
                // counter; the lock guards only the set.
                const uint64_t n = numberOf(imaging::imageCacheTempPath("/c/name"));
                std::lock_guard<std::mutex> guard(lock);
                EXPECT_TRUE(seen.insert(n).second) << n;
            }
        });
    // After the joins the set can be read without the lock.
    for (std::thread& t : threads)
        t.join();
    ASSERT_EQ(seen.size(), 800u);
    // 800 different numbers with base + 1 as the lowest and base + 800 as the highest leave no
    // room for a gap.
    EXPECT_EQ(*seen.begin(), base + 1);
    EXPECT_EQ(*seen.rbegin(), base + 800);
}

} // namespace
