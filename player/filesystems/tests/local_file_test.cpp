/*
 * Exercises open local files through the general file interface: seeking, reading, writing,
 * resizing, sharing, aborting, stats and the control for file times. Each test gets a fresh
 * temporary folder with a ten-byte file whose digits equal their offsets, so a read shows where it
 * took place. The fixture opens that file by its URL in the mode a test asks for. An open reader
 * keeps writers out and an open writer keeps readers out, so the order in which tests release
 * their files matters.
 */
#include "player/filesystems/local_filesystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

#include "sdk/tests/support/fs_test_core.h"

using namespace tamberlyne_io;

namespace {

class LocalFile : public ::testing::Test {
protected:
    void SetUp() override {
        fs_test::install();
        // mkdtemp writes the chosen name over the trailing X characters, so the pattern must be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/tam-local-file-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        path = "file://" + folder + "/ten.bin";
        // The temporary stream is closed at the end of this statement, so the ten bytes are on
        // disk before a test opens the file.
        std::ofstream(folder + "/ten.bin") << "0123456789";
    }
    void TearDown() override {
        ::chmod((folder + "/ten.bin").c_str(), 0644);
        std::filesystem::remove_all(folder);
    }
    file_ptr open(t_open_mode mode) { return filesystem::g_open(path.c_str(), mode, g_abort_dummy); }

    std::string folder, path;
};

TEST_F(LocalFile, SeekToTheEndReadsNothingAndBeyondIsRefused) {
    for (t_open_mode mode : {open_mode_read, open_mode_write_existing}) {
        // Declared inside the loop so that the reader is released before the next turn asks for
        // write access, which would otherwise be a sharing violation.
        file_ptr f = open(mode);
        f->seek(10, g_abort_dummy);
        char b[4];
        EXPECT_EQ(f->read(b, 4, g_abort_dummy), 0u);
        f->seek(3, g_abort_dummy);
        // Offset 10 equals the size and is allowed, while 11 is refused. The refused seek must
        // leave the position at 3, which the next read proves by returning "34".
        EXPECT_THROW(f->seek(11, g_abort_dummy), exception_io_seek_out_of_range);
        EXPECT_EQ(f->get_position(g_abort_dummy), 3u);
        EXPECT_EQ(f->read(b, 2, g_abort_dummy), 2u);
        EXPECT_EQ(std::string(b, 2), "34");
    }
}

TEST_F(LocalFile, ReadOnlyOpenRefusesWrites) {
    file_ptr f = open(open_mode_read);
    EXPECT_THROW(f->write("x", 1, g_abort_dummy), exception_io_denied);
    EXPECT_THROW(f->resize(2, g_abort_dummy), exception_io_denied);
    EXPECT_FALSE(f->is_remote());
}

TEST_F(LocalFile, SetAbortTokenStopsBeforeAnyIo) {
    // Opened with the dummy callback first, so that the calls below fail because of their own
    // abort argument and not because of the open.
    file_ptr f = open(open_mode_write_existing);
    abort_callback_impl abort;
    abort.abort();
    char b[2];
    EXPECT_THROW(f->read(b, 1, abort), exception_aborted);
    EXPECT_THROW(f->write("x", 1, abort), exception_aborted);
    EXPECT_THROW(f->seek(0, abort), exception_aborted);
    EXPECT_THROW(f->get_size(abort), exception_aborted);
    EXPECT_THROW(file::g_get_stats2(f.get_ptr(), stats2_size, abort), exception_aborted);
    EXPECT_THROW(filesystem::g_open(path.c_str(), open_mode_read, abort), exception_aborted);
    f.release();
    EXPECT_EQ(std::filesystem::file_size(folder + "/ten.bin"), 10u);
}

TEST_F(LocalFile, WriterWaitsForTheReaderToClose) {
    file_ptr reader = open(open_mode_read);
    // Two readers may hold the file together; a writer is refused while either of them is open.
    file_ptr second_reader = open(open_mode_read);
    EXPECT_THROW(open(open_mode_write_existing), exception_io_sharing_violation);
    EXPECT_THROW(open(open_mode_write_new), exception_io_sharing_violation);
    // The refused write-new open must not have emptied the file.
    EXPECT_EQ(std::filesystem::file_size(folder + "/ten.bin"), 10u);
    second_reader.release();
    // The second reader is already gone, so the timed open below has to outlast just this one,
    // which closes after 150 milliseconds.
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        reader.release();
    });
    file_ptr writer;
    filesystem::g_open_timed(writer, path.c_str(), open_mode_write_existing, 5, g_abort_dummy);
    // The thread refers to a local variable, and destroying a std::thread that was not joined ends
    // the process, so it is joined before the checks.
    closer.join();
    EXPECT_TRUE(writer.is_valid());
    // A writer holds the file alone, so even a plain reader is turned away.
    EXPECT_THROW(open(open_mode_read), exception_io_sharing_violation);
}

TEST_F(LocalFile, ResizeBelowThePositionMovesIt) {
    file_ptr f = open(open_mode_write_existing);
    f->seek(8, g_abort_dummy);
    // Position 8 would lie beyond the new size of 4, so it is pulled back to 4. The two letters
    // then land directly after "0123" and the size becomes 6, with no gap in between.
    f->resize(4, g_abort_dummy);
    EXPECT_EQ(f->get_position(g_abort_dummy), 4u);
    f->write("ab", 2, g_abort_dummy);
    EXPECT_EQ(f->get_size(g_abort_dummy), 6u);
    f.release();
    std::ifstream in(folder + "/ten.bin");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "0123ab");
}

TEST_F(LocalFile, WriteOpenOfAFileNobodyMayWriteIsReadOnly) {
    ::chmod((folder + "/ten.bin").c_str(), 0444);
    if (::geteuid() == 0) GTEST_SKIP() << "root writes anything: CTest runs this program as the user nobody";
    EXPECT_THROW(open(open_mode_write_existing), exception_io_denied_readonly);
}

TEST_F(LocalFile, StatsComeFromTheHintWhenItKnows) {
    file_ptr f = open(open_mode_read);
    const t_filestats2 folder_only =
        file::g_get_stats2(f.get_ptr(), stats2_folder | stats2_remote, g_abort_dummy);
    // A field that was not asked for keeps its invalid value, so callers must name each field they
    // need in the mask.
    EXPECT_EQ(folder_only.m_size, filesize_invalid); // answered without asking the system
    const t_filestats2 full = file::g_get_stats2(f.get_ptr(), stats2_size, g_abort_dummy);
    EXPECT_EQ(full.m_size, 10u);
    EXPECT_FALSE(full.is_folder());
}

TEST_F(LocalFile, TimesControlNeedsTwentyFourBytes) {
    file_ptr f = open(open_mode_write_existing);
    filetimes_t times;
    // A buffer that is too small is answered with false and not with an exception.
    EXPECT_FALSE(file::g_io_control(f.get_ptr(), guid_file_control_get_times, &times, 8, g_abort_dummy));
    EXPECT_TRUE(file::g_io_control(f.get_ptr(), guid_file_control_get_times, &times, 24, g_abort_dummy));
    EXPECT_NE(times.last_write, 0u);
}

} // namespace
