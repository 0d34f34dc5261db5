// TagLib's reads over the player's file: a header that claims a length the
// file does not hold makes room only for the bytes that are there.
#include "plugins/input-std/taglib/taglib_stream.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/ui/testing/huge_pictures.h"
#include "plugins/input-std/codec_file_input.h"
#include "plugins/input-std/tests/support/media_test_support.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/tests/support/fs_test_core.h"

using namespace media_test;
using tamberlyne_io::g_abort_dummy;

namespace {

// 2 KB: an ID3v2 tag header that claims 256 MB, one text frame, and bytes
// of no audio but for one frame header.
std::string mp3_with_a_huge_tag() {
    std::string bytes = {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
    bytes += std::string("TIT2\0\0\0\x06\0\0\0title", 15);
    bytes.resize(2048, '\x55');
    bytes.replace(100, 4, "\xFF\xFB\x90\x00");
    return bytes;
}

std::string counting(std::size_t n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = char(i * 7);
    return bytes;
}

} // namespace

TEST(TaglibStream, AReadGivesTheBytesLeftHoweverLongTheAsk) {
    struct row {
        const char* name;
        bool stream;             // of unknown size
        std::size_t size, start; // the file, and where the read starts
        unsigned long ask;
    };
    for (const row& r :
         {row{"a file, asked 256 MB", false, 2048, 10, 1ul << 28},
          row{"a file, asked exactly", false, 2048, 0, 2048}, row{"a file, asked less", false, 2048, 100, 50},
          row{"a file, at its end", false, 2048, 2048, 1ul << 28},
          row{"a stream, asked 256 MB", true, 200000, 0, 1ul << 28},
          row{"a stream, asked less", true, 200000, 0, 70000}}) {
        SCOPED_TRACE(r.name);
        const std::string bytes = counting(r.size);
        auto file = make_memory_file(bytes, r.stream);
        input_std::taglib_stream stream(file, g_abort_dummy);
        if (r.start) stream.seek(long(r.start));
        const TagLib::ByteVector block = stream.readBlock(r.ask);
        const std::size_t expected = std::min<std::size_t>(r.ask, r.size - r.start);
        ASSERT_EQ(block.size(), expected);
        EXPECT_EQ(std::string(block.data(), block.size()), bytes.substr(r.start, expected));
    }
}

// Run only as the child of the test below, under its memory limit.
TEST(TaglibStreamChild, DISABLED_AHugeTagClaimInASmallMp3IsReadInLittleMemory) {
    fs_test::install();
    file_info_impl info;
    const char* outcome = "read";
    try {
        input_std::codec_file_read_info(make_memory_file(mp3_with_a_huge_tag()), input_std::codec_kind_mp3,
                                        info, g_abort_dummy);
    } catch (const tamberlyne_io::exception_io_data&) {
        outcome = "refused as damaged";
    }
    std::printf("outcome: %s\n", outcome);
}

TEST(TaglibStream, AHugeTagClaimInASmallMp3StaysUnderSixtyFourMegabytes) {
    const ui_testing::limited_run run = ui_testing::run_test_under_memory_limit(
        "TaglibStreamChild.DISABLED_AHugeTagClaimInASmallMp3IsReadInLittleMemory", 64);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("outcome: refused as damaged\n"), std::string::npos) << run.output;
}
