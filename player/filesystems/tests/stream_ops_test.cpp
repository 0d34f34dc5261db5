/*
 * Covers the helpers that work on top of streams and paths: length-prefixed strings, a reader over
 * a memory block, seeking by origin, copying between streams, collapsing dots in paths, finding
 * mount points and probing a file with registered unpackers. Most stream tests use files held in
 * memory and keep a raw pointer to them, through which they inspect content, position and number
 * of reads. Several also check what a refused call leaves behind, since callers may carry on from
 * there.
 */
#include "sdk/filesystem/stream_ops.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/zcl/exceptions.h"
#include "player/filesystems/tests/support/test_streams.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/filesystem/archive/unpacker.h"
#include "sdk/tests/support/fs_test_core.h"

using namespace tamberlyne_io;
using fs_test::make_string_file;

namespace {

TEST(StreamString, LengthPrefixRoundTripAndEmptyText) {
    fs_test::string_file* raw = nullptr;
    file_ptr f = make_string_file("", true, &raw);
    stream_write_string(*f, "caf\xC3\xA9", g_abort_dummy);
    stream_write_string(*f, "", g_abort_dummy);
    // The prefix is four bytes, lowest first, and counts bytes, not characters: the accented
    // letter takes two, so the text counts 5. The total is 4 + 5 + 4 = 13, given explicitly
    // because the literal contains zero bytes.
    EXPECT_EQ(raw->content, std::string("\x05\0\0\0caf\xC3\xA9\0\0\0\0", 13));

    f->seek(0, g_abort_dummy);
    zcl::stringLite text("stale");
    stream_read_string(*f, text, g_abort_dummy);
    EXPECT_STREQ(text.c_str(), "caf\xC3\xA9");
    stream_read_string(*f, text, g_abort_dummy);
    EXPECT_STREQ(text.c_str(), "");
    EXPECT_EQ(raw->position, 13u) << "a prefix of 0 consumes its four bytes";
}

TEST(StreamString, ShortStreamAndOversizedText) {
    // The prefix promises nine bytes but three follow, which must be an error and not a shortened
    // string.
    file_ptr f = make_string_file(std::string("\x09\0\0\0abc", 7), true);
    zcl::stringLite text;
    EXPECT_THROW(stream_read_string(*f, text, g_abort_dummy), exception_io_data_truncation);

    fs_test::string_file* raw = nullptr;
    file_ptr out = make_string_file("", true, &raw);
    // The view below claims 4 GiB, one more than a 32-bit length can express, but just this one
    // byte exists. Reading any further would leave its memory.
    const char byte = 'x';
    // Only the length is looked at before the refusal.
    EXPECT_THROW(stream_write_string(*out, std::string_view(&byte, 0x100000000ull), g_abort_dummy),
                 zcl::exception_overflow);
    // Not even the prefix may be written before the refusal.
    EXPECT_TRUE(raw->content.empty());
}

TEST(MemblockReader, CopiesAndRefusesShortReadsWithoutMoving) {
    const char data[] = "abcdef";
    memblock_reader reader{data, 6};
    char out[8] = {};
    memblock_reader_read(reader, out, 4, g_abort_dummy);
    EXPECT_EQ(std::string(out, 4), "abcd");
    // Two bytes are left and three are wanted. Nothing is consumed, so the position stays at 4 and
    // the following read of two still succeeds.
    EXPECT_THROW(memblock_reader_read(reader, out, 3, g_abort_dummy), exception_io_data_truncation);
    EXPECT_EQ(reader.position, 4u);
    memblock_reader_read(reader, out, 2, g_abort_dummy);
    EXPECT_EQ(std::string(out, 2), "ef");

    abort_callback_impl abort;
    abort.abort();
    memblock_reader reader2{data, 6};
    EXPECT_THROW(memblock_reader_read(reader2, out, 1, abort), exception_aborted);
    // The abort is noticed before the position moves, so the same read could be repeated later.
    EXPECT_EQ(reader2.position, 0u);
}

TEST(FileSeekEx, OriginsAndAnUnknownOne) {
    fs_test::string_file* raw = nullptr;
    file_ptr f = make_string_file("0123456789", true, &raw);
    // Origin 0 counts from the start, 1 from the current position and 2 from the end. The steps
    // give 10, then 10 - 4 = 6, then 6 - 2 = 4, then 7.
    file_seek_ex(f.get_ptr(), 0, 2, g_abort_dummy);
    EXPECT_EQ(raw->position, 10u);
    file_seek_ex(f.get_ptr(), -4, 2, g_abort_dummy);
    EXPECT_EQ(raw->position, 6u);
    file_seek_ex(f.get_ptr(), -2, 1, g_abort_dummy);
    EXPECT_EQ(raw->position, 4u);
    file_seek_ex(f.get_ptr(), 7, 0, g_abort_dummy);
    EXPECT_EQ(raw->position, 7u);
    EXPECT_THROW(file_seek_ex(f.get_ptr(), 0, 3, g_abort_dummy), exception_io_data);
    EXPECT_THROW(file_seek_ex(f.get_ptr(), 0, -1, g_abort_dummy), exception_io_data);
    // An unknown origin is refused before the position changes.
    EXPECT_EQ(raw->position, 7u);
}

// A count beyond the end is not an error: 100 requested from ten bytes copies ten and returns 10,
// so callers must compare the result if they need the full amount.
TEST(StreamTransfer, CopiesUpToTheCountOrTheEnd) {
    struct row {
        t_filesize count;
        std::string copied;
    } const rows[] = {{0, ""}, {4, "0123"}, {10, "0123456789"}, {100, "0123456789"}};
    for (const row& r : rows) {
        fs_test::string_file* source = nullptr;
        fs_test::string_file* target = nullptr;
        // The source is not seekable, so the transfer has to work by reading alone.
        file_ptr in = make_string_file("0123456789", false, &source);
        file_ptr out = make_string_file("", true, &target);
        EXPECT_EQ(stream_transfer(*in, *out, r.count, g_abort_dummy), r.copied.size()) << r.count;
        EXPECT_EQ(target->content, r.copied);
        if (r.count == 0) {
            // A count of zero must not touch the source, as even an empty read could block on a
            // live stream.
            EXPECT_EQ(source->reads, 0);
        }
    }
    abort_callback_impl abort;
    abort.abort();
    file_ptr in = make_string_file("abc", false);
    file_ptr out = make_string_file("", true);
    EXPECT_THROW(stream_transfer(*in, *out, 3, abort), exception_aborted);
}

// Backslashes become slashes, and ".." removes the part before it but never climbs above the root
// or the host. A ".." with nothing left to remove is dropped, so "a/b/../../.." ends up empty.
// Double slashes are kept.
TEST(PathCollapseDots, DropsDotsAndClimbs) {
    struct row {
        const char* path;
        const char* collapsed;
    } const rows[] = {
        {"/music/a/../b/./c", "/music/b/c"},
        {"a\\..\\b\\.\\c", "b/c"},
        {"file:///music/a/../b/./c.flac", "file:///music/b/c.flac"},
        {"http://host/x/../y", "http://host/y"},
        {"/..", "/"},
        {"/../x", "/x"},
        {"../x", "x"},
        {"a/b/../../..", ""},
        {"a//b", "a//b"},
    };
    for (const row& r : rows)
        EXPECT_STREQ(path_collapse_dots(r.path).c_str(), r.collapsed) << r.path;
}

// On Linux "/proc" is a mount of its own, which gives a result other than "/" without any setup.
// Paths that do not exist are answered as well, and the result ends with a slash.
TEST(PathVolumeRoot, AnswersTheMountPointHoldingThePath) {
    fs_test::install();
    struct row {
        const char* path;
        const char* root;
    } const rows[] = {
        {"/", "/"},
        {"/proc/self/status", "/proc/"},
        {"/proc/no/such/file", "/proc/"},
        {"file:///proc/self", "/proc/"},
    };
    for (const row& r : rows)
        EXPECT_STREQ(path_volume_root(r.path).c_str(), r.root) << r.path;
    EXPECT_THROW(path_volume_root("tempmem://"), zcl::exception_invalid_params);
}

// An unpacker that claims files starting with its magic text and records
// where the file stood when it was asked.
class magic_unpacker : public unpacker {
public:
    magic_unpacker(std::string magic, std::string tag) : m_magic(std::move(magic)), m_tag(std::move(tag)) {}
    void open(file_ptr& out, const file_ptr& source, abort_callback& abort) override {
        // Recorded before the read below moves the position, so it shows where the caller left the
        // file.
        asked_at.push_back(source->get_position(abort));
        std::string head(m_magic.size(), '\0');
        source->read(head.data(), head.size(), abort);
        // This exception tells the prober that the format is not recognised, so that it goes on to
        // the next service. The output is assigned only after a match.
        if (head != m_magic) throw exception_io_data();
        out = make_string_file(m_tag, true);
    }
    std::vector<t_filesize> asked_at;

private:
    std::string m_magic, m_tag;
};

TEST(ProbeFileWithServices, TriesEachServiceFromTheStart) {
    auto& core = fs_test::install();
    // Both are kept under their own type, because the list of recorded positions cannot be reached
    // through the unpacker interface.
    service_ptr_t<magic_unpacker> first(new service_impl_t<magic_unpacker>("ZIPX", "first"));
    service_ptr_t<magic_unpacker> second(new service_impl_t<magic_unpacker>("PACK", "second"));
    core.add<unpacker>(service_ptr_t<unpacker>(first.get_ptr()));
    core.add<unpacker>(service_ptr_t<unpacker>(second.get_ptr()));

    file_ptr out;
    // The first service reads four bytes and declines, which leaves the position at 4. The second
    // can match "PACK" only if the file is rewound to 0 in between.
    probe_file_with_services(out, make_string_file("PACK and more", true), g_abort_dummy);
    char tag[6];
    ASSERT_EQ(out->read(tag, 6, g_abort_dummy), 6u);
    EXPECT_EQ(std::string(tag, 6), "second");
    EXPECT_EQ(first->asked_at, std::vector<t_filesize>{0});
    EXPECT_EQ(second->asked_at, std::vector<t_filesize>{0}) << "rewound after the first service read";

    // Written as try and catch, since the message is checked as well as the type.
    try {
        probe_file_with_services(out, make_string_file("neither", true), g_abort_dummy);
        ADD_FAILURE() << "no service claims the file";
    } catch (const exception_io_data& e) {
        EXPECT_STREQ(e.what(), "Unsupported format or corrupted file");
    }
    // The registry is shared, so the two unpackers must not stay behind for later tests. With none
    // registered, probing fails with the same exception type as when none matches.
    core.clear_class(unpacker::class_guid);
    EXPECT_THROW(probe_file_with_services(out, make_string_file("PACK", true), g_abort_dummy),
                 exception_io_data);
}

} // namespace
