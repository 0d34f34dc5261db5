// ALAC through vaxe64 -A, end to end: sox makes the inputs, ffmpeg decodes
// the M4A files to the input's exact samples (5.1 comes back in its WAV
// order), ffprobe reports alac, the rate, the channels and every frame.
#include "support/test_support.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

TEST(AlacRun, LosslessM4aFilesOfSoxInputs) {
    struct Case {
        const char* soxArgs;
        std::vector<std::string> switches;
        // The lines stand in the order ffprobe prints them, which is its own and not that of
        // -show_entries: duration_ts comes before bits_per_raw_sample.
        const char* probe;
    };
    // The durations are seconds times rate: 2.5 * 44100 = 110250, 1.7 * 48000 = 81600 and 1.2 *
    // 44100 = 52920. They are exact, so padding in the last packet must not be counted.
    const Case cases[] = {
        {"-n -r 44100 -c 2 -b 16 in.wav synth 2.5 sine 440 sine 660",
         {},
         "codec_name=alac\nsample_rate=44100\nchannels=2\nduration_ts=110250\nbits_per_raw_sample=16\n"},
        {"-n -r 48000 -c 6 -b 24 in.wav synth 1.7 sine 200 sine 300 sine 400 sine 500 sine 600 sine 700",
         {},
         "codec_name=alac\nsample_rate=48000\nchannels=6\nduration_ts=81600\nbits_per_raw_sample=24\n"},
        {"-n -r 44100 -c 2 -b 24 in.wav synth 1.2 pinknoise",
         {},
         "codec_name=alac\nsample_rate=44100\nchannels=2\nduration_ts=52920\nbits_per_raw_sample=24\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soxArgs);
        // A new folder for each case lets the fixed names in.wav and out.m4a be used again without
        // leftovers.
        ScratchDir dir;
        sox(dir.path(), c.soxArgs);
        std::vector<std::string> args{"-A", "-o", "out.m4a"};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        args.push_back("in.wav");
        auto r = runProgram("vaxe64", args, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(shellOutput(dir.path(),
                              "ffprobe -v error -select_streams a -show_entries "
                              "stream=codec_name,sample_rate,channels,bits_per_raw_sample,duration_ts "
                              "-of default=nw=1 out.m4a"),
                  c.probe);
        EXPECT_EQ(ffmpegDecodesLikeSox(dir.path(), "out.m4a", "in.wav", 32), "same\n");
    }
}

TEST(AlacRun, TwentyAndThirtyTwoBitFilesDecodeToTheInput) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 44100 -c 2 -b 32 in.wav synth 1 sine 440 sine 660 gain -3");
    // The reference samples without a header. The echo turns the exit status into text, so a
    // failing sox gives something other than "ok\n".
    ASSERT_EQ(shellOutput(dir.path(), "sox in.wav -t s32 in.raw && echo ok"), "ok\n");
    const std::string input = readFile(dir.file("in.raw"));
    for (int bits : {20, 32}) {
        SCOPED_TRACE(bits);
        auto r =
            runProgram("vaxe64", {"-A", "-b", std::to_string(bits), "-o", "out.m4a", "in.wav"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(
            shellOutput(dir.path(),
                        "ffprobe -v error -show_entries stream=bits_per_raw_sample -of default=nw=1 out.m4a"),
            "bits_per_raw_sample=" + std::to_string(bits) + "\n");
        // The second depth writes out.raw again; -y lets ffmpeg replace it without asking.
        ASSERT_EQ(shellOutput(dir.path(), "ffmpeg -v error -y -i out.m4a -f s32le out.raw && echo ok"),
                  "ok\n");
        const std::string output = readFile(dir.file("out.raw"));
        // The loop below copies from both buffers by the size of the input, so unequal sizes must
        // end the test here.
        ASSERT_EQ(output.size(), input.size());
        if (bits == 32) {
            // Compared as a plain condition: EXPECT_EQ would print both buffers, about 350
            // kilobytes each, on a failure.
            EXPECT_TRUE(output == input);
            continue;
        }
        // 20 bits: the input within one step of 2^12, the low 12 bits clear.
        size_t off = 0;
        for (size_t i = 0; i + 4 <= input.size(); i += 4) {
            int32_t a, b;
            // memcpy reads the sample without any demand on the alignment of the string's bytes.
            std::memcpy(&a, input.data() + i, 4);
            std::memcpy(&b, output.data() + i, 4);
            // Counts the samples that break either rule. An input of 5000 may come back as 4096,
            // which is 904 away with its low bits clear; 5000 itself would fail, as 5000 & 0xFFF
            // is 904. The difference is taken in 64 bits because two 32-bit samples can lie
            // further apart than 32 bits hold.
            off += (b & 0xFFF) != 0 || std::llabs(int64_t(a) - b) > 4096;
        }
        // One check of the total gives one message instead of up to 88200, one for each sample.
        EXPECT_EQ(off, 0u);
    }
}

TEST(AlacRun, FloatInputIsRefusedUnlessQuantized) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 44100 -c 2 -b 32 -e floating-point f.wav synth 0.5 sine 440");
    auto r = runProgram("vaxe64", {"-A", "-o", "f.m4a", "f.wav"}, dir.path());
    // Without -b there is no integer depth to take from a float input, so the job must fail. The
    // same file with -b 24 is accepted below.
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("floating point PCM is not supported for ALAC"), std::string::npos) << r.err;
    r = runProgram("vaxe64", {"-A", "-b", "24", "-o", "q.m4a", "f.wav"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        shellOutput(
            dir.path(),
            "ffprobe -v error -show_entries stream=codec_name,bits_per_raw_sample -of default=nw=1 q.m4a"),
        "codec_name=alac\nbits_per_raw_sample=24\n");
}

TEST(AlacRun, CafFilesCarryCookieLayoutAndPacketTable) {
    ScratchDir dir;
    sox(dir.path(),
        "-n -r 48000 -c 6 -b 24 in.wav synth 1.3 sine 200 sine 300 sine 400 sine 500 sine 600 sine 700");
    auto r = runProgram("vaxe64", {"-A", "--caf", "-o", "out.caf", "in.wav"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        shellOutput(dir.path(),
                    "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,channel_layout "
                    "-of default=nw=1 out.caf"),
        "codec_name=alac\nsample_rate=48000\nchannels=6\nchannel_layout=5.1\n");
    EXPECT_EQ(ffmpegDecodesLikeSox(dir.path(), "out.caf", "in.wav", 32), "same\n");
    // 'kuki' holds the configuration and the 'chan' atom naming 0x7C0006;
    // the 'chan' chunk names the same layout.
    const std::string bytes = readFile(dir.file("out.caf"));
    // A CAF chunk is a four-letter type, a size of 8 bytes with the highest byte first, and then
    // the data. The data of this chunk therefore starts at kuki + 12.
    const size_t kuki = bytes.find("kuki");
    ASSERT_NE(kuki, std::string::npos);
    // 0x30 is 48: a configuration of 24 bytes and a 'chan' atom of 24. The string is built with
    // its length because the literal starts with zero bytes, which would otherwise end it.
    EXPECT_EQ(bytes.substr(kuki + 4, 8), std::string("\0\0\0\0\0\0\0\x30", 8));
    // Past the configuration the atom has 4 bytes of size, then its type, so the type is at 24 + 4
    // = 28. Four bytes of version and flags follow, which puts the layout tag at 24 + 12 = 36.
    EXPECT_EQ(bytes.substr(kuki + 12 + 28, 4), "chan");
    EXPECT_EQ(bytes.substr(kuki + 12 + 36, 4), std::string("\0\x7C\0\x06", 4));
    const size_t chan = bytes.find("chan");
    // The cookie holds the letters "chan" too. The first match has to lie before 'kuki' to be the
    // chunk and not the atom, and a file without any match fails here as well.
    ASSERT_LT(chan, kuki);
    // The tag is followed by the channel bitmap, which stays zero when a tag names the layout.
    EXPECT_EQ(bytes.substr(chan + 12, 8), std::string("\0\x7C\0\x06\0\0\0\0", 8));
    EXPECT_NE(bytes.find("encoding application"), std::string::npos);
}

TEST(AlacRun, OnlyTheLayoutsOfTheCodecAreAccepted) {
    ScratchDir dir;
    // The wavpcm type writes the plain WAV header, which has no channel mask, so the program falls
    // back on the default mask for the channel count.
    sox(dir.path(),
        "-n -r 44100 -c 4 -b 16 -t wavpcm four.wav synth 0.3 sine 200 sine 300 sine 400 sine 500");
    sox(dir.path(), "-n -r 44100 -c 8 -b 16 -t wavpcm eight.wav synth 0.3 sine 200");
    sox(dir.path(),
        "-n -r 44100 -c 6 -b 16 six.wav synth 0.3 sine 200 sine 300 sine 400 sine 500 sine 600 sine 700");
    struct Case {
        std::vector<std::string> args;
        const char* error; // nullptr: accepted
    };
    // A given mask has one bit for each channel of its input: 0x107 has four, 0xFF eight and 0x60F
    // six. Accepted cases overwrite out.m4a, and the comparison after the loop reads what the last
    // one left, so the six.wav case must stay at the end.
    const Case cases[] = {
        {{"four.wav"}, "ERROR: Channel layout not supported\n"}, // default mask 0x33
        {{"--chanmask", "0x107", "four.wav"}, nullptr},
        {{"eight.wav"}, "ERROR: Channel layout not supported\n"}, // default mask 0x63F
        {{"--chanmask", "0xFF", "eight.wav"}, nullptr},
        {{"--chanmask", "0x60F", "six.wav"}, nullptr}, // side pair: 5.1 as 0x7C0006
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        std::vector<std::string> args{"-A", "-o", "out.m4a"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = runProgram("vaxe64", args, dir.path());
        if (c.error) {
            EXPECT_NE(r.status, 0);
            EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // The side-pair 5.1 comes back from ffmpeg in the input's order.
    EXPECT_EQ(ffmpegDecodesLikeSox(dir.path(), "out.m4a", "six.wav", 32), "same\n");
    // The ALAC program's own job has its own text.
    auto own = runProgram("ulmecor64", {"-o", "own.m4a", "eight.wav"}, dir.path());
    // The same eight channels without a mask are refused here too, but by the program that needs
    // no -A and with a different message.
    EXPECT_EQ(own.status, 2);
    EXPECT_NE(own.err.find("ERROR: Not supported channel layout for ALAC\n"), std::string::npos) << own.err;
}

// Resampling and gain hand on float; without -b an ALAC job goes back to the
// integer depth of its input, and -b still decides when it is given.
TEST(AlacRun, FloatStagesReturnToTheInputDepth) {
    ScratchDir dir;
    // The 24-bit input is what the depth falls back to: the cases without -b must report 24, and
    // the one with -b 16 must not.
    sox(dir.path(), "-n -r 44100 -c 2 -b 24 in.wav synth 0.5 sine 440 vol 0.5");
    struct Case {
        const char* program;
        std::vector<std::string> switches;
        const char* probe;
    };
    const Case cases[] = {
        {"vaxe64", {"-A", "-r", "48000"}, "sample_rate=48000\nbits_per_raw_sample=24\n"},
        {"vaxe64", {"-A", "--gain", "-3"}, "sample_rate=44100\nbits_per_raw_sample=24\n"},
        {"vaxe64", {"-A", "-r", "48000", "-b", "16"}, "sample_rate=48000\nbits_per_raw_sample=16\n"},
        {"ulmecor64", {"-r", "48000"}, "sample_rate=48000\nbits_per_raw_sample=24\n"},
    };
    for (const Case& c : cases) {
        // Reads the second switch, so a case added to the table needs at least two.
        SCOPED_TRACE(std::string(c.program) + " " + c.switches[1]);
        std::vector<std::string> args = c.switches;
        args.insert(args.end(), {"-o", "out.m4a", "in.wav"});
        auto r = runProgram(c.program, args, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(shellOutput(dir.path(),
                              "ffprobe -v error -show_entries stream=sample_rate,bits_per_raw_sample "
                              "-of default=nw=1 out.m4a"),
                  c.probe);
    }
}
