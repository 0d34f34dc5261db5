// Files made by sox and ffmpeg, read by the WAV reader and written back by
// the WAV sink: the audio bytes must come out as they went in, and sox must
// accept what the sink wrote.
#include "encoders/sinks/wave_sink.h"

#include "encoders/sources/channel_layout.h"
#include "encoders/sources/input_stream.h"
#include "encoders/sources/tests/support/test_files.h"
#include "encoders/sources/pcm/wave_source.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

// The parentheses make the redirection cover the whole command, even one with several parts. A
// command that did not exit by itself, for instance one ended by a signal, gives -1.
int run(const std::string& command) {
    int status = std::system(("( " + command + " ) >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes keep spaces and dollar signs literal; the path itself must not contain a single
// quote.
std::string shellWord(const std::string& path) {
    return "'" + path + "'";
}

// Offset and size of the audio of a RIFF or RF64 file.
std::pair<uint64_t, uint64_t> audioOf(const std::vector<uint8_t>& b) {
    bool rf64 = chunkId(b, 0) == "RF64";
    uint64_t rf64Size = 0;
    // The first chunk follows the 12 bytes of file id, size and "WAVE".
    size_t at = 12;
    while (at + 8 <= b.size()) {
        std::string id = chunkId(b, at);
        uint32_t size = le32(b, at + 4);
        // The 64-bit data size comes after the 8-byte chunk header and the 8-byte RIFF size. In
        // RF64 it replaces the 32-bit size of the data chunk, so ds64 has to come before data.
        if (id == "ds64") rf64Size = le64(b, at + 16);
        if (id == "data") return {at + 8, rf64 ? rf64Size : size};
        // Chunks start at even offsets: one of 3 bytes takes 8 + 3 + 1 = 12.
        at += 8 + size + (size & 1);
    }
    throw std::runtime_error("no data chunk");
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. The command is used as a printf format and must contain one %s and no other percent
// sign.
struct Fixture {
    const char* name;
    const char* command; // %s is the output path
    uint32_t channels;
};

class RoundTrip : public ::testing::TestWithParam<Fixture> {};

TEST_P(RoundTrip, AudioBytesSurviveAndSoxAcceptsTheOutput) {
    const Fixture& f = GetParam();
    ScratchFolder scratch;
    std::string in = scratch.file("in.wav");
    std::string out = scratch.file("out.wav");
    char command[512];
    std::snprintf(command, sizeof command, f.command, shellWord(in).c_str());
    ASSERT_EQ(run(command), 0) << command;

    {
        // The inner block ends the sink and closes the file before the output is read; otherwise
        // bytes could still sit in the stdio buffer.
        WaveSource source(std::make_shared<SeekableInputStream>(in), false);
        const auto& format = source.getSampleFormat();
        ASSERT_EQ(format.mChannelsPerFrame, f.channels);
        // A source without a channel layout passes mask 0.
        uint32_t mask = source.getChannels() ? channelMaskFromLabels(*source.getChannels()) : 0;
        FILE* file = std::fopen(out.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // The shared pointer closes the file when its last holder is gone. The length is given as
        // unknown, so the sizes in the header must be put right after the samples are written.
        WaveSink sink(std::shared_ptr<FILE>(file, std::fclose), -1, format, mask);
        std::vector<uint8_t> buffer(4096 * format.mBytesPerFrame);
        // A read of 0 frames ends the loop; a shorter last block is written with its true frame
        // count.
        while (size_t frames = source.readSamples(buffer.data(), 4096))
            sink.writeSamples(buffer.data(), frames * format.mBytesPerFrame, frames);
        sink.finishWrite();
    }

    // The audio may start at different offsets in the two files, as their headers need not match,
    // so each is located separately and cmp skips its own number of bytes on either side.
    auto [inOffset, inSize] = audioOf(readBytes(in));
    auto [outOffset, outSize] = audioOf(readBytes(out));
    ASSERT_EQ(outSize, inSize);
    // Without this check two empty data chunks would pass the comparison.
    ASSERT_GT(inSize, 0u);
    EXPECT_EQ(run("cmp -i " + std::to_string(inOffset) + ":" + std::to_string(outOffset) + " -n " +
                  std::to_string(inSize) + " " + shellWord(in) + " " + shellWord(out)),
              0);
    EXPECT_EQ(run("sox --i " + shellWord(out)), 0);
    // sox reads the whole output back to the same number of samples.
    EXPECT_EQ(run("test \"$(sox --i -s " + shellWord(out) + ")\" = \"$(sox --i -s " + shellWord(in) + ")\""),
              0);
}

// The sox fixtures vary sample type, width and channel count. The ffmpeg ones force RF64 on short
// files, so the reader has to take the data size from ds64 without needing gigabytes of audio.
INSTANTIATE_TEST_SUITE_P(
    SoxAndFfmpeg, RoundTrip,
    ::testing::Values(
        Fixture{"s16_mono", "sox -n -r 44100 -b 16 -c 1 %s synth 0.3 sine 440", 1},
        Fixture{"s16_stereo", "sox -n -r 44100 -b 16 -c 2 %s synth 0.3 sine 440 sine 660", 2},
        Fixture{"s24_stereo", "sox -n -r 48000 -b 24 -c 2 %s synth 0.3 sine 440", 2},
        Fixture{"s24_six", "sox -n -r 48000 -b 24 -c 6 %s synth 0.2 sine 300", 6},
        Fixture{"f32_stereo", "sox -n -r 44100 -e floating-point -b 32 -c 2 %s synth 0.3 sine 440", 2},
        Fixture{"f32_mono", "sox -n -r 44100 -e floating-point -b 32 -c 1 %s synth 0.3 sine 440", 1},
        Fixture{"f32_six", "sox -n -r 44100 -e floating-point -b 32 -c 6 %s synth 0.2 sine 440", 6},
        Fixture{"u8_mono", "sox -n -r 8000 -b 8 -e unsigned -c 1 %s synth 0.3 sine 440", 1},
        Fixture{"rf64_s16",
                "ffmpeg -nostdin -f lavfi -i sine=frequency=440:duration=0.3 -ac 2 -c:a pcm_s16le -rf64 "
                "always -y %s",
                2},
        Fixture{"rf64_s24",
                "ffmpeg -nostdin -f lavfi -i sine=frequency=440:duration=0.3 -ac 6 -c:a pcm_s24le -rf64 "
                "always -y %s",
                6}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
