// Whole-file replacement and the creation mask read without setting it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "platform/system/file_replace.h"

namespace {

TEST(CreationMask, IsTheProcesssMaskAndReadingItLeavesItAsItWas) {
    const mode_t before = ::umask(022);
    for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{027}, mode_t{077}, mode_t{0777}}) {
        ::umask(mask);
        EXPECT_EQ(platform::creation_mask(), mask) << std::oct << mask;
        // Still the same afterwards: nothing was set to read it.
        EXPECT_EQ(::umask(mask), mask) << std::oct << mask;
    }
    ::umask(before);
}

TEST(ReplaceFileContents, TheNewFileHasTheModeGivenWhateverTheMask) {
    const std::string target = testing::TempDir() + "file_replace_target." + std::to_string(::getpid());
    const mode_t before = ::umask(077);
    ASSERT_EQ(platform::replace_file_contents(target, "bytes", 0644 & ~platform::creation_mask()), 0);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::umask(before);
    std::remove(target.c_str());
}

} // namespace
