// Whole runs of the programs over the container readers: files the
// programs write, and files of other tools, read back.
#include "support/test_support.h"

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

// Sends generated sound through complete encode and decode runs and judges the results with other
// tools, so that a mistake shared by the program's writer and reader can still show. Lossless
// paths are compared sample for sample after sox has stripped the headers; lossy ones by length or
// level. Each run depends on the file left by the one before, so a failed status ends the test at
// once.
TEST(CAFRun, FilesOfTheProgramDecodeToTheirInput) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 44100 -b 16 -c 2 in.wav synth 2.5 sine 440 sine 660");
    sox(dir.path(), "in.wav -t s16 in.raw");
    auto r = runProgram("vaxe64", {"-A", "--caf", "-o", "alac.caf", "in.wav"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    r = runProgram("vaxe64", {"-D", "-o", "alac.wav", "alac.caf"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    sox(dir.path(), "alac.wav -t s16 alac.raw");
    // ALAC is lossless, so the samples must match bit for bit.
    EXPECT_EQ(readFile(dir.file("alac.raw")), readFile(dir.file("in.raw")));

    // AAC: the priming and the remainder come off, the length is the input's.
    r = runProgram("vaxe64", {"--caf", "-o", "aac.caf", "in.wav"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    r = runProgram("vaxe64", {"-D", "-o", "aac.wav", "aac.caf"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // 2.5 seconds at 44100 Hz are 110250 samples per channel. AAC works in whole packets, so an
    // untrimmed decode would be longer.
    EXPECT_EQ(soxInfo(dir.path(), "-s", "aac.wav"), "110250\n");
}

TEST(CAFRun, RefusedDescriptionLeavesTheOtherReadersTheirTurn) {
    ScratchDir dir;
    // lpcm with no channels and a packet table: refused, not divided by.
    std::string caf("caff\0\1\0\0", 8);
    // Appends the low bytes of a number with the highest first, the byte order of CAF. For
    // example, be(32, 8) gives seven zero bytes and then 0x20.
    auto be = [&](uint64_t v, int width) {
        for (int i = width - 1; i >= 0; --i)
            caf += char(uint8_t(v >> (8 * i)));
    };
    caf += "desc";
    // The size covers what follows: 8 bytes of rate, 4 of format name and five 4-byte numbers, 32
    // in all.
    be(32, 8);
    be(0x40BF400000000000ull, 8); // 8000.0
    caf += "lpcm";
    // In order these are the flags, bytes per packet, frames per packet, channels and bits per
    // channel. The zeros in the second and fourth place are what makes the description unusable.
    for (uint32_t v : {0u, 0u, 1u, 0u, 16u})
        be(v, 4);
    caf += "data";
    // The size matches the twenty zero bytes that follow, so the data chunk itself is well formed
    // and the description alone is at fault.
    be(20, 8);
    caf += std::string(20, '\0');
    writeFile(dir.file("bad.caf"), caf);
    auto r = runProgram("vaxe64", {"-D", "-o", "out.wav", "bad.caf"}, dir.path());
    EXPECT_EQ(r.status, 2);
    // This message, and not a crash or an error about CAF, shows that the refusal let the search
    // for a reader run to its end.
    EXPECT_NE(r.err.find("ERROR: Not available input file format"), std::string::npos) << r.err;
}

TEST(MP4Run, FilesOfTheProgramReadBackToTheirInput) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 48000 -b 24 -c 2 in.wav synth 1.7 sine 440 sine 660");
    // Raw 24-bit samples keep the full input depth; a 16-bit comparison would miss a loss in the
    // low byte.
    sox(dir.path(), "in.wav -t s24 in.raw");
    auto r = runProgram("vaxe64", {"-A", "-o", "alac.m4a", "in.wav"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    r = runProgram("vaxe64", {"-D", "-o", "alac.wav", "alac.m4a"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    sox(dir.path(), "alac.wav -t s24 alac.raw");
    EXPECT_EQ(readFile(dir.file("alac.raw")), readFile(dir.file("in.raw")));

    r = runProgram("vaxe64", {"-o", "aac.m4a", "in.wav"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    r = runProgram("vaxe64", {"-D", "-o", "aac.wav", "aac.m4a"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // 1.7 seconds at 48000 Hz are 81600 samples per channel.
    EXPECT_EQ(soxInfo(dir.path(), "-s", "aac.wav"), "81600\n");
    // Re-encoding an M4A input keeps its tags.
    r = runProgram("vaxe64", {"--artist", "A", "-o", "tagged.m4a", "in.wav"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // No artist is given on this command line, so the one found below can only come from the
    // input.
    r = runProgram("vaxe64", {"-o", "again.m4a", "tagged.m4a"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        shellOutput(dir.path(), "ffprobe -v error -show_entries format_tags=artist -of csv=p=0 again.m4a"),
        "A\n");
}

TEST(FileReaderRun, Mp3AndAiffInputsKeepTheirTagsAndLengths) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 44100 -b 16 -c 2 in.wav synth 1.5 sine 440");
    shellOutput(dir.path(),
                "ffmpeg -v error -i in.wav -c:a libmp3lame -metadata artist=A -metadata title=T in.mp3");
    // The ID3 switch makes ffmpeg store the tags as an ID3v2 chunk, which it leaves out of AIFF by
    // default.
    shellOutput(dir.path(),
                "ffmpeg -v error -i in.wav -c:a pcm_s16be -metadata artist=B -write_id3v2 1 in.aiff");
    // The MP3 file's gapless length is ffmpeg's decoded length.
    const std::string decoded = shellOutput(dir.path(), "ffmpeg -v error -i in.mp3 -f s16le - | wc -c");
    auto r = runProgram("vaxe64", {"-o", "mp3.m4a", "in.mp3"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // Dividing by 4, two channels of two bytes each, turns bytes into frames. Both numbers must
    // agree: the total announced at the start and the count reached at the end.
    EXPECT_NE(r.err.find(std::to_string(std::stoll(decoded) / 4) + "/" +
                         std::to_string(std::stoll(decoded) / 4) + " samples processed"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(shellOutput(dir.path(),
                          "ffprobe -v error -show_entries format_tags=artist,title -of csv=p=0 mp3.m4a"),
              "A,T\n");

    r = runProgram("vaxe64", {"-D", "-o", "aiff.wav", "in.aiff"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // AIFF holds big-endian samples and WAV little-endian ones, so both are brought to the same
    // raw form before comparing.
    sox(dir.path(), "aiff.wav -t s16 got.raw");
    sox(dir.path(), "in.wav -t s16 want.raw");
    EXPECT_EQ(readFile(dir.file("got.raw")), readFile(dir.file("want.raw")));
    r = runProgram("vaxe64", {"-A", "-o", "aiff.m4a", "in.aiff"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        shellOutput(dir.path(), "ffprobe -v error -show_entries format_tags=artist -of csv=p=0 aiff.m4a"),
        "B\n");
}

// Gives the channels different levels so that a swapped pair shows up. Both containers are tried,
// since each describes the channel layout in its own way.
TEST(MP4Run, SixChannelFilesReadBackInTheirChannelOrder) {
    ScratchDir dir;
    // Each channel its own level: 0.1 to 0.6.
    std::string merge = "-M";
    for (int k = 1; k <= 6; ++k) {
        sox(dir.path(), "-n -r 48000 -b 16 -c 1 c" + std::to_string(k) + ".wav synth 1 sine 1000 vol 0." +
                            std::to_string(k));
        merge += " c" + std::to_string(k) + ".wav";
    }
    sox(dir.path(), merge + " in.wav");
    sox(dir.path(), "in.wav -t s16 in.raw");
    // Measures the channels one at a time: remix picks one, and awk takes the fourth word of the
    // level line. The statistics go to standard error, hence the redirection.
    auto levels = [&](const std::string& file) {
        std::vector<double> rms;
        for (int k = 1; k <= 6; ++k)
            rms.push_back(std::atof(shellOutput(dir.path(), "sox " + file + " -n remix " + std::to_string(k) +
                                                                " stats 2>&1 | awk '/RMS lev dB/{print $4}'")
                                        .c_str()));
        return rms;
    };
    const auto want = levels("in.wav");
    for (const char* container : {"m4a", "caf"}) {
        SCOPED_TRACE(container);
        const std::string alac = std::string("alac.") + container, aac = std::string("aac.") + container;
        std::vector<std::string> caf;
        if (std::string(container) == "caf") caf.push_back("--caf");
        // Puts the container switch in front for CAF and leaves the list as it is for M4A.
        auto args = [&](std::vector<std::string> list) {
            list.insert(list.begin(), caf.begin(), caf.end());
            return list;
        };
        ASSERT_EQ(runProgram("vaxe64", args({"-A", "-o", alac, "in.wav"}), dir.path()).status, 0);
        ASSERT_EQ(runProgram("vaxe64", {"-D", "-o", "alac.wav", alac}, dir.path()).status, 0);
        sox(dir.path(), "alac.wav -t s16 alac.raw");
        // A reordering anywhere between encoding and decoding would break this exact match.
        EXPECT_EQ(readFile(dir.file("alac.raw")), readFile(dir.file("in.raw")));

        ASSERT_EQ(runProgram("vaxe64", args({"-c", "256", "-o", aac, "in.wav"}), dir.path()).status, 0);
        ASSERT_EQ(runProgram("vaxe64", {"-D", "-o", "aac.wav", aac}, dir.path()).status, 0);
        const auto got = levels("aac.wav");
        for (int k = 0; k < 6; ++k) {
            if (k == 3) continue; // the LFE channel loses the 1 kHz tone
            // AAC changes the samples, so levels are compared. The closest two, 0.5 and 0.6, lie
            // about 1.6 dB apart, so a swap cannot pass within half a decibel.
            EXPECT_NEAR(got[size_t(k)], want[size_t(k)], 0.5) << "channel " << k + 1;
        }
    }
}

// Covers PCM written into CAF: the sample format, the channel layout, the tags, and output sent to
// standard output.
TEST(CAFRun, DecodedPcmGoesIntoCaf) {
    ScratchDir dir;
    sox(dir.path(),
        "-n -r 48000 -c 6 -b 24 in.wav synth 1.1 sine 200 sine 300 sine 400 sine 500 sine 600 sine 700");
    // No output name is given, so the result takes the input's name with the new extension, in.caf
    // in the working folder.
    auto r = runProgram("vaxe64", {"-D", "--caf", "--title", "Six", "in.wav"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(shellOutput(dir.path(), "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels "
                                      "-of default=nw=1 in.caf"),
              "codec_name=pcm_s24le\nsample_rate=48000\nchannels=6\n");
    EXPECT_EQ(ffmpegDecodesLikeSox(dir.path(), "in.caf", "in.wav", 24), "same\n");
    // The WAVE mask as the channel bitmap; the tags in 'info', the
    // description-less "encoding application" ending in ", ".
    const std::string bytes = readFile(dir.file("in.caf"));
    const size_t chan = bytes.find("chan");
    ASSERT_NE(chan, std::string::npos);
    // Skips the 4-byte chunk name and the 8-byte size. The first four bytes say that a bitmap
    // follows, and 0x3F has its six lowest bits set, one for each channel. The explicit length
    // keeps the zero bytes in the string.
    EXPECT_EQ(bytes.substr(chan + 12, 8), std::string("\0\x01\0\0\0\0\0\x3F", 8));
    // Key and value each end in a zero byte, which makes 5 + 1 + 3 + 1 = 10.
    EXPECT_NE(bytes.find(std::string("title\0Six\0", 10)), std::string::npos);
    EXPECT_NE(bytes.find(", \0", bytes.find("encoding application")), std::string::npos);

    // Into a pipe, and read back by the program itself.
    sox(dir.path(), "-n -r 44100 -c 2 -b 16 two.wav synth 0.7 sine 440 sine 660");
    // The last argument names the file that receives standard output, which the next run reads as
    // its input.
    r = runProgram("vaxe64", {"-D", "--caf", "-o", "-", "two.wav"}, dir.path(), dir.file("piped.caf"));
    ASSERT_EQ(r.status, 0) << r.err;
    r = runProgram("vaxe64", {"-D", "-o", "back.wav", "piped.caf"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // cmp prints nothing when the data match, so "same" appears only if both conversions and the
    // comparison succeed.
    EXPECT_EQ(shellOutput(dir.path(), "sox two.wav -t s16 a.raw && sox back.wav -t s16 b.raw && "
                                      "cmp a.raw b.raw && echo same"),
              "same\n");
}
