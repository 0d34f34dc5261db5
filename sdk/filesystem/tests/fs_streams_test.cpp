// Stream defaults, the memory reader, the descriptor helpers, the buffered
// reader and the error tables.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "sdk/filesystem/fileBuffered.h"
#include "sdk/filesystem/file_handle.h"
#include "sdk/filesystem/win32_errors.h"

using namespace tamberlyne_io;

namespace {

// A memory reader that does not say it is in memory, and logs what reaches it.
class logged_file : public reader_membuffer_simple {
public:
    explicit logged_file(std::size_t size) : m_data(size) {
        for (std::size_t i = 0; i < size; ++i)
            m_data[i] = static_cast<uint8_t>(i * 7);
    }
    const void* get_buffer() override { return m_data.data(); }
    std::size_t get_buffer_size() override { return m_data.size(); }
    // Files that say they are in memory are not wrapped by fileBuffered::create, so without this
    // answer the buffering tests would bypass the buffer.
    bool is_in_memory() override { return false; }
    std::size_t read(void* buffer, std::size_t bytes, abort_callback& abort) override {
        // Logs the size asked for, not the size returned, so a read cut short by the end still
        // shows the full request.
        reads.push_back(bytes);
        return reader_membuffer_simple::read(buffer, bytes, abort);
    }
    void seek(t_filesize position, abort_callback& abort) override {
        seeks.push_back(position);
        reader_membuffer_simple::seek(position, abort);
    }
    std::vector<std::size_t> reads;
    std::vector<t_filesize> seeks;
    std::vector<uint8_t> m_data;
};

TEST(StreamReader, ReadTillEofLimitCountsWholeBlocks) {
    zcl::stringLite out;
    // The temporary string is gone after this statement, so the reader has to hold its own copy of
    // the bytes.
    auto accepted = reader_membuffer_copy(std::string(3000, 'a').data(), 3000);
    // The limit of 2048 is not an exact cap: 3000 bytes still pass and 3072 are refused. A caller
    // that needs a strict maximum must check the length itself.
    accepted->read_till_eof(out, 2048, g_abort_dummy);
    EXPECT_EQ(out.length(), 3000u);
    auto rejected = reader_membuffer_copy(std::string(3072, 'a').data(), 3072);
    EXPECT_THROW(rejected->read_till_eof(out, 2048, g_abort_dummy), exception_io_data);
}

TEST(StreamReader, SkipObjectPastTheEndConsumesAndThrows) {
    auto f = reader_membuffer_copy("123456789", 9);
    EXPECT_THROW(f->skip_object(10, g_abort_dummy), exception_io_data_truncation);
    // The failed skip has already moved to the end, so a caller that wants to try again must seek
    // back first.
    EXPECT_EQ(f->get_position(g_abort_dummy), 9u);
    f->seek(0, g_abort_dummy);
    char b[16];
    EXPECT_THROW(f->read_object(b, 10, g_abort_dummy), exception_io_data_truncation);
}

TEST(StreamReader, LengthPrefixedStrings) {
    const std::string big(100000, 'q');
    // The literal is split so that "abc" is not taken as further hex digits of the last escape.
    // The length is given because the zero bytes would otherwise end the text after the first
    // character.
    std::string bytes("\x03\x00\x00\x00"
                      "abc",
                      7);
    // 100000 is 0x186A0, so the count goes out lowest byte first as A0, 86, 01, 00.
    bytes.push_back(static_cast<char>(big.size() & 0xFF));
    bytes.push_back(static_cast<char>((big.size() >> 8) & 0xFF));
    bytes.push_back(static_cast<char>(big.size() >> 16));
    bytes.push_back(0);
    bytes += big;
    auto f = reader_membuffer_copy(bytes.data(), bytes.size());
    EXPECT_EQ(f->read_string_u32(g_abort_dummy), "abc");
    EXPECT_EQ(f->read_string_u32(g_abort_dummy).length(), big.size());
    // The count claims 0x7FFFFFFF bytes where two follow. The result must be the truncation error,
    // not a failure to allocate what the count asks for.
    auto lying = reader_membuffer_copy("\xff\xff\xff\x7f"
                                       "ab",
                                       6);
    EXPECT_THROW(lying->read_string_u32(g_abort_dummy), exception_io_data_truncation);
}

TEST(MemoryReader, SeeksUpToTheSizeAndRefusesWrites) {
    auto f = reader_membuffer_copy("0123456789", 10);
    // The end itself is a valid position, where reads return 0; one byte further is refused.
    f->seek(10, g_abort_dummy);
    char b[4];
    EXPECT_EQ(f->read(b, 4, g_abort_dummy), 0u);
    EXPECT_THROW(f->seek(11, g_abort_dummy), exception_io_seek_out_of_range);
    EXPECT_THROW(f->seek(filesize_invalid, g_abort_dummy), exception_io_seek_out_of_range);
    EXPECT_THROW(f->write("x", 1, g_abort_dummy), exception_io_denied);
    // Three back from the end of 10 bytes is position 7. Eleven back would be -1, which is
    // refused.
    f->seek_ex(-3, seek_from_eof, g_abort_dummy);
    EXPECT_EQ(f->get_position(g_abort_dummy), 7u);
    EXPECT_THROW(f->seek_ex(-11, seek_from_eof, g_abort_dummy), exception_io_seek_out_of_range);
    abort_callback_impl aborted;
    aborted.abort();
    EXPECT_THROW(f->read(b, 1, aborted), exception_aborted);
}

TEST(FileSkip, LongSkipOfAKnownSizeSeeks) {
    service_ptr_t<logged_file> f = new service_impl_t<logged_file>(5000);
    EXPECT_EQ(f->skip(3000, g_abort_dummy), 3000u);
    // The skip has to move the position without reading any data.
    EXPECT_TRUE(f->reads.empty());
    // Only 2000 of the 5000 bytes are left after the first skip, so the count is cut to that
    // instead of throwing.
    EXPECT_EQ(f->skip(3000, g_abort_dummy), 2000u);
    EXPECT_EQ(f->get_position(g_abort_dummy), 5000u);
}

TEST(FileIoPieces, FortyMebibytesGoOutInSixteenMebibytePieces) {
    std::vector<std::pair<uint64_t, std::size_t>> pieces;
    // The callback receives the file offset of each piece and returns how much it handled;
    // returning the full length lets the loop go on. Starting at 100, 40 MiB splits into 16, 16
    // and 8 MiB.
    const uint64_t total = file_io_pieces(100, 40ull << 20, [&](uint64_t at, uint64_t, std::size_t length) {
        pieces.push_back({at, length});
        return length;
    });
    EXPECT_EQ(total, 40ull << 20);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], (std::pair<uint64_t, std::size_t>{100, 16u << 20}));
    EXPECT_EQ(pieces[1], (std::pair<uint64_t, std::size_t>{100 + (16u << 20), 16u << 20}));
    EXPECT_EQ(pieces[2], (std::pair<uint64_t, std::size_t>{100 + (32u << 20), 8u << 20}));
}

TEST(FileHandle, WritesAndReadsAtOffsetsAndReportsTheEnd) {
    char name[] = "/tmp/tam-fs-handle-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::unlink(name);
    // More than two 16 MiB pieces, so the write must carry its offset across pieces. The name is
    // already unlinked, and the data lives until the descriptor is closed.
    const std::string bytes(40u << 20, 'z');
    uint64_t offset = 0;
    win32_file_write(fd, offset, bytes.data(), bytes.size(), g_abort_dummy);
    EXPECT_EQ(offset, bytes.size());
    EXPECT_EQ(win32_file_get_size(fd), bytes.size());
    std::vector<char> back(100);
    // Ten bytes before the end, a request for 100 returns 10 and advances the offset to the size;
    // the next read returns 0.
    uint64_t at = bytes.size() - 10;
    EXPECT_EQ(win32_file_read(fd, at, back.data(), back.size(), g_abort_dummy), 10u);
    EXPECT_EQ(at, bytes.size());
    EXPECT_EQ(win32_file_read(fd, at, back.data(), back.size(), g_abort_dummy), 0u);

    filetimes_t times{0, 0, filetime_from_unix(1000000000, 0)};
    EXPECT_TRUE(win32_file_io_control(fd, guid_file_control_set_times, 0, &times, sizeof(times), true,
                                      g_abort_dummy));
    filetimes_t read_back;
    EXPECT_TRUE(win32_file_io_control(fd, guid_file_control_get_times, 0, &read_back, sizeof(read_back),
                                      false, g_abort_dummy));
    EXPECT_EQ(read_back.last_write, times.last_write);
    // A buffer size too small for the times gives false instead of an exception. A flush with the
    // last flag false is different: it throws access denied.
    EXPECT_FALSE(
        win32_file_io_control(fd, guid_file_control_get_times, 0, &read_back, 8, false, g_abort_dummy));
    EXPECT_THROW(win32_file_io_control(fd, guid_file_control_flush, 0, nullptr, 0, false, g_abort_dummy),
                 exception_io_denied);
    ::close(fd);
}

TEST(FileBuffered, SequentialReadsDoubleUpToTheLargestReadSize) {
    service_ptr_t<logged_file> inner = new service_impl_t<logged_file>(1 << 20);
    file_ptr buffered = fileBuffered::create(file_ptr(inner.get_ptr()), g_abort_dummy, 65536);
    uint8_t b[10];
    // 10000 bytes need the first two reads, 4096 + 8192 = 12288. The next 200000 bring the total
    // to 210000: reads up to the second of 65536 cover 192512, so a third is needed.
    for (int i = 0; i < 1000; ++i)
        buffered->read_object(b, 10, g_abort_dummy);
    EXPECT_EQ(inner->reads, (std::vector<std::size_t>{4096, 8192}));
    for (int i = 0; i < 20000; ++i)
        buffered->read_object(b, 10, g_abort_dummy);
    EXPECT_EQ(inner->reads, (std::vector<std::size_t>{4096, 8192, 16384, 32768, 65536, 65536, 65536}));
    EXPECT_EQ(b[9], static_cast<uint8_t>((210000 - 1) * 7));
    EXPECT_TRUE(inner->seeks.empty());
}

TEST(FileBuffered, ShortBackwardSeekReusesTheBuffer) {
    service_ptr_t<logged_file> inner = new service_impl_t<logged_file>(100000);
    file_ptr buffered = fileBuffered::create(file_ptr(inner.get_ptr()), g_abort_dummy, 65536);
    uint8_t b[200];
    buffered->read_object(b, 200, g_abort_dummy);
    // Position 100 still lies inside the first buffered block, so going back costs neither a seek
    // nor a read on the inner file.
    buffered->seek(100, g_abort_dummy);
    buffered->read_object(b, 10, g_abort_dummy);
    EXPECT_EQ(b[0], static_cast<uint8_t>(100 * 7));
    EXPECT_EQ(inner->reads.size(), 1u);
    EXPECT_TRUE(inner->seeks.empty());
}

TEST(FileBuffered, LongSkipIsOneSeek) {
    service_ptr_t<logged_file> inner = new service_impl_t<logged_file>(300000);
    file_ptr buffered = fileBuffered::create(file_ptr(inner.get_ptr()), g_abort_dummy, 65536);
    uint8_t b[10];
    buffered->read_object(b, 10, g_abort_dummy);
    EXPECT_EQ(buffered->skip(200000, g_abort_dummy), 200000u);
    buffered->read_object(b, 10, g_abort_dummy);
    // 10 bytes read plus 200000 skipped put the one seek at 200010, the logical position and not
    // the end of what was buffered.
    EXPECT_EQ(inner->seeks, (std::vector<t_filesize>{200010}));
    EXPECT_EQ(b[0], static_cast<uint8_t>(200010 * 7));
    EXPECT_THROW(buffered->seek(300001, g_abort_dummy), exception_io_seek_out_of_range);
}

TEST(FileBuffered, SkipsUpToTheLongSkipReadThroughTheBuffer) {
    // The border is 131072, twice the largest read size of 65536: a skip of exactly that is still
    // read through, and one byte more becomes a seek.
    const struct {
        t_filesize skip;
        bool seeks;
    } cases[] = {{1025, false}, {50000, false}, {131072, false}, {131073, true}, {200000, true}};
    for (const auto& c : cases) {
        service_ptr_t<logged_file> inner = new service_impl_t<logged_file>(300000);
        file_ptr buffered = fileBuffered::create(file_ptr(inner.get_ptr()), g_abort_dummy, 65536);
        uint8_t b[10];
        buffered->read_object(b, 10, g_abort_dummy);
        EXPECT_EQ(buffered->skip(c.skip, g_abort_dummy), c.skip);
        buffered->read_object(b, 10, g_abort_dummy);
        EXPECT_EQ(b[0], static_cast<uint8_t>((10 + c.skip) * 7)) << c.skip;
        EXPECT_EQ(buffered->get_position(g_abort_dummy), 20 + c.skip);
        EXPECT_EQ(!inner->seeks.empty(), c.seeks) << c.skip;
    }
}

TEST(FileBuffered, SkipPastTheEndStopsAtTheEnd) {
    // One length on each side of the long-skip border, so both ways of skipping must stop at 3000
    // and report the 2990 bytes that were left.
    for (t_filesize skip : {t_filesize(5000), t_filesize(500000)}) {
        service_ptr_t<logged_file> inner = new service_impl_t<logged_file>(3000);
        file_ptr buffered = fileBuffered::create(file_ptr(inner.get_ptr()), g_abort_dummy, 65536);
        uint8_t b[10];
        buffered->read_object(b, 10, g_abort_dummy);
        EXPECT_EQ(buffered->skip(skip, g_abort_dummy), 2990u) << skip;
        EXPECT_EQ(buffered->get_position(g_abort_dummy), 3000u);
        EXPECT_EQ(buffered->read(b, 10, g_abort_dummy), 0u);
    }
}

TEST(FileBuffered, InMemoryFilesAndBufferedFilesAreNotWrappedAgain) {
    file_ptr memory = reader_membuffer_copy("abc", 3);
    EXPECT_EQ(fileBuffered::create(memory, g_abort_dummy, 65536), memory);
    service_ptr_t<logged_file> inner = new service_impl_t<logged_file>(10);
    file_ptr once = fileBuffered::create(file_ptr(inner.get_ptr()), g_abort_dummy, 8192);
    file_ptr twice = fileBuffered::create(once, g_abort_dummy, 1 << 20);
    // Wrapping a buffered file returns the same object and raises its largest read size, so the
    // earlier holder gets the larger reads as well.
    EXPECT_EQ(once, twice);
    service_ptr_t<fileBufferedExt> ext;
    ASSERT_TRUE(twice->service_query_t(ext));
    EXPECT_EQ(ext->get_max_read_size(), 1u << 20);
}

TEST(Win32Errors, TableKeepsItsTexts) {
    // Codes without a text fall back to the number, in decimal for 0 and 1784 and in hex for
    // 0x80310001.
    struct row {
        uint32_t code;
        const char* text;
    } rows[] = {
        {32, "File is already in use"},
        {0, "I/O error (win32 #0)"},
        {1784, "I/O error (win32 #1784)"},
        {0x80310000, "Drive locked by BitLocker"},
        {0x80310001, "I/O error (win32 0x80310001)"},
        {53, "Network path not found"},
        {17, "Source and destination must be on the same device"},
    };
    for (const auto& r : rows) {
        try {
            exception_io_from_win32(r.code);
        } catch (const exception_io& e) {
            EXPECT_STREQ(e.what(), r.text) << r.code;
        }
    }
    EXPECT_THROW(exception_io_from_win32(15), exception_io_not_found);
    EXPECT_THROW(exception_io_from_win32(19), exception_io_denied);
    EXPECT_THROW(exception_io_from_win32(148), exception_io_sharing_violation);
}

// True when the code throws E or a type derived from it; another exception, or none, gives false.
template <typename E> bool throws_kind(int code) {
    try {
        exception_io_from_errno(code);
    } catch (const E&) {
        return true;
    } catch (...) {
    }
    return false;
}

TEST(ErrnoErrors, MapToTheIoKinds) {
    EXPECT_TRUE(throws_kind<exception_io_not_found>(ENOENT));
    EXPECT_TRUE(throws_kind<exception_io_denied>(EACCES));
    EXPECT_TRUE(throws_kind<exception_io_write_protected>(EROFS));
    EXPECT_TRUE(throws_kind<exception_io_device_full>(ENOSPC));
    EXPECT_TRUE(throws_kind<exception_io_already_exists>(EEXIST));
    EXPECT_TRUE(throws_kind<exception_io_directory_not_empty>(ENOTEMPTY));
    // A non-blocking flock reports a lock held elsewhere with EWOULDBLOCK, which makes this the
    // POSIX form of a sharing violation.
    EXPECT_TRUE(throws_kind<exception_io_sharing_violation>(EWOULDBLOCK));
    EXPECT_TRUE(throws_kind<exception_io_errno>(ECHILD));
}

TEST(ErrnoErrors, DeniedOnAnItemNobodyMayWriteIsReadOnly) {
    char name[] = "/tmp/tam-fs-ro-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_THROW(exception_io_from_errno_with_path(EACCES, name), exception_io_denied);
    // EXPECT_THROW also accepts derived types, so the check above cannot rule out the read-only
    // kind. Here the narrower type is caught first for the same reason.
    try {
        exception_io_from_errno_with_path(EACCES, name);
    } catch (const exception_io_denied_readonly&) {
        ADD_FAILURE() << "a writable file is not read-only";
    } catch (const exception_io_denied&) {
    }
    ::chmod(name, 0444);
    // The error code is the same as before; only the mode changed, from the owner-writable one
    // mkstemp gives to 0444.
    EXPECT_THROW(exception_io_from_errno_with_path(EACCES, name), exception_io_denied_readonly);
    ::unlink(name);
}

TEST(ExceptionCapture, StoresAndRethrows) {
    std::exception_ptr holder;
    EXPECT_TRUE(exception_capture_call(holder, [] {}));
    EXPECT_FALSE(holder);
    EXPECT_FALSE(exception_capture_call(holder, [] { throw exception_io_data(); }));
    EXPECT_THROW(exception_rethrow_if_set(holder), exception_io_data);
    // An empty function is captured like any other failure: the call returns false, and the holder
    // now has bad_function_call in place of the earlier exception.
    EXPECT_FALSE(exception_capture_call(holder, {}));
    EXPECT_THROW(exception_rethrow_if_set(holder), std::bad_function_call);
}

} // namespace
