#include "player/filesystems/temp_filesystems.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "sdk/tests/support/fs_test_core.h"

using namespace tamberlyne_io;

namespace {

TEST(TempMem, ReadsBackWhatWasWrittenFromTheSeekPosition) {
    fs_test::install();
    file_ptr f = filesystem::g_open("tempmem://", open_mode_write_new, g_abort_dummy);
    f->write("0123456789", 10, g_abort_dummy);
    f->seek(4, g_abort_dummy);
    char b[100];
    EXPECT_EQ(f->read(b, 100, g_abort_dummy), 6u);
    EXPECT_EQ(std::string(b, 6), "456789");
    f->seek(10, g_abort_dummy);
    EXPECT_THROW(f->seek(11, g_abort_dummy), exception_io_seek_out_of_range);
    f->seek(6, g_abort_dummy);
    f->resize(2, g_abort_dummy);
    EXPECT_EQ(f->get_position(g_abort_dummy), 2u);
    EXPECT_EQ(f->get_timestamp(g_abort_dummy), 0u);
    EXPECT_TRUE(f->is_in_memory());

    file_ptr other = filesystem::g_open("tempmem://", open_mode_write_new, g_abort_dummy);
    EXPECT_EQ(other->get_size(g_abort_dummy), 0u);
}

TEST(TempMem, OnlyNewFilesAtTheExactPath) {
    fs_test::install();
    filesystem::ptr fs = tempmem_filesystem_get();
    file_ptr out;
    EXPECT_THROW(fs->open(out, "tempmem://", open_mode_read, g_abort_dummy), exception_io);
    EXPECT_THROW(fs->open(out, "TEMPMEM://", open_mode_write_new, g_abort_dummy), exception_io);
    t_filestats stats;
    bool writable;
    EXPECT_THROW(fs->get_stats("tempmem://", stats, writable, g_abort_dummy), exception_io_not_found);
    EXPECT_FALSE(fs->is_our_path("tempmem://x"));
}

class TempFile : public ::testing::Test {
protected:
    void SetUp() override {
        fs_test::install();
        char pattern[] = "/tmp/tam-tempfile-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        const char* old = std::getenv("TMPDIR");
        saved = old ? old : "";
        had = old != nullptr;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    void TearDown() override {
        if (had)
            ::setenv("TMPDIR", saved.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::filesystem::remove_all(folder);
    }
    std::size_t entries() const {
        std::size_t n = 0;
        for (auto& e : std::filesystem::directory_iterator(folder)) {
            (void)e;
            ++n;
        }
        return n;
    }
    std::string folder, saved;
    bool had = false;
};

TEST_F(TempFile, LeavesNothingBehindAfterRelease) {
    {
        file_ptr f = filesystem::g_open("tempfile://", open_mode_write_new, g_abort_dummy);
        f->write("scratch", 7, g_abort_dummy);
        f->seek(0, g_abort_dummy);
        char b[7];
        EXPECT_EQ(f->read(b, 7, g_abort_dummy), 7u);
        EXPECT_EQ(std::string(b, 7), "scratch");
    }
    EXPECT_EQ(entries(), 0u);
}

TEST_F(TempFile, DirectOpenTakesAnyCaseButDispatchDoesNot) {
    filesystem::ptr fs = tempfile_filesystem_get();
    EXPECT_FALSE(fs->is_our_path("TEMPFILE://"));
    file_ptr out;
    fs->open(out, "TEMPFILE://", open_mode_write_new, g_abort_dummy);
    EXPECT_TRUE(out.is_valid());
    EXPECT_THROW(fs->open(out, "tempfile://", open_mode_read, g_abort_dummy), exception_io_denied);
    EXPECT_THROW(fs->open(out, "tempfile://x", open_mode_write_new, g_abort_dummy), exception_io);
}

} // namespace
