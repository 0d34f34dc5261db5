// Where the stream info reader looks for the start of a stream: only where
// the format puts it, so that a large file of another kind, or a sparse one
// of gigabytes, is refused after a few bytes and not read to its end.
#include "plugins/input-std/codec_file_input.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "plugins/input-std/tests/support/media_test_support.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/tests/support/fs_test_core.h"

using namespace media_test;
using tamberlyne_io::g_abort_dummy;

namespace {

// The bytes this process has read so far, from the kernel's count.
uint64_t bytes_read_so_far() {
    std::ifstream in("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (in >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

} // namespace

TEST(CodecFileStarts, ASparseFileOfTenGigabytesIsRefusedAfterFewBytes) {
    fs_test::install();
    temp_folder folder;
    struct row {
        const char* kind;
        const char* name;
        std::string head; // the bytes at the start; the rest are zeros
        const char* error;
    };
    const row rows[] = {
        {input_std::codec_kind_flac, "zeros.flac", "", "Not a FLAC file"},
        {input_std::codec_kind_flac, "tagged.flac", std::string("ID3\x03\x00\x00\x00\x00\x00\x10", 10),
         "Not a FLAC file"},
        {input_std::codec_kind_mp3, "zeros.mp3", "", "Not an MPEG audio file"},
        {input_std::codec_kind_wavpack, "zeros.wv", "", "Not a WavPack file"},
        {input_std::codec_kind_ogg, "zeros.ogg", "", "Not an Ogg Vorbis file"},
        {input_std::codec_kind_opus, "zeros.opus", "", "Not an Ogg Opus file"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = folder / r.name;
        write_bytes(path, r.head);
        ASSERT_EQ(::truncate(path.c_str(), 10ll << 30), 0);
        const uint64_t before = bytes_read_so_far();
        file_info_impl info;
        try {
            input_std::codec_file_read_info(tamberlyne_io::filesystem::g_open(("file://" + path).c_str(),
                                                                              tamberlyne_io::open_mode_read,
                                                                              g_abort_dummy),
                                            r.kind, info, g_abort_dummy);
            ADD_FAILURE() << "read";
        } catch (const tamberlyne_io::exception_io_data& e) {
            EXPECT_STREQ(e.what(), r.error);
        }
        // An MP3 frame may start within a megabyte of the tags.
        EXPECT_LT(bytes_read_so_far() - before, uint64_t(2) << 20);
        ::unlink(path.c_str());
    }
}

TEST(CodecFileStarts, FilesOfEachKindAsAnEncoderWritesThemAreRead) {
    fs_test::install();
    temp_folder folder;
    struct row {
        const char* kind;
        const char* name;
        const char* codec;
    };
    // ffmpeg puts an ID3v2 tag in front of the MP3 file.
    for (const row& r : {row{input_std::codec_kind_flac, "a.flac", "flac"},
                         row{input_std::codec_kind_mp3, "a.mp3", "libmp3lame"},
                         row{input_std::codec_kind_wavpack, "a.wv", "wavpack"},
                         row{input_std::codec_kind_ogg, "a.ogg", "libvorbis"},
                         row{input_std::codec_kind_opus, "a.opus", "libopus"}}) {
        SCOPED_TRACE(r.name);
        const std::string path = folder / r.name;
        ASSERT_EQ(run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=1:r=48000", "-metadata",
                       "title=x", "-c:a", r.codec, path}),
                  0);
        file_info_impl info;
        input_std::codec_file_read_info(tamberlyne_io::filesystem::g_open(("file://" + path).c_str(),
                                                                          tamberlyne_io::open_mode_read,
                                                                          g_abort_dummy),
                                        r.kind, info, g_abort_dummy);
        EXPECT_NEAR(info.get_duration(), 1.0, 0.1);
        EXPECT_STREQ(info.meta_value_by_name("title"), "x");
    }
}
