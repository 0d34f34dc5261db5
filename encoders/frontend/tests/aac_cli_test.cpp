// AAC-LC runs of vaxe64 into ADTS files, inspected with ffprobe and ffmpeg.
#include "support/test_support.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Runs ffprobe inside dir and returns its one CSV line, such as "aac,LC,44100,2\n". Standard error
// goes into the same file, so a warning from ffprobe also breaks an exact comparison. A failed run
// returns a text no expected line equals, which names the file in the test's failure message. The
// file name is not quoted for the shell and must hold no blanks.
std::string probe(const fs::path& dir, const std::string& file) {
    std::string command =
        "cd '" + dir.string() +
        "' && ffprobe -v error -show_entries stream=codec_name,profile,sample_rate,channels "
        "-of csv=p=0 " +
        file + " > probe.txt 2>&1";
    return std::system(command.c_str()) == 0 ? readFile((dir / "probe.txt").string())
                                             : "ffprobe refused " + file;
}

// Payload sizes of the ADTS frames of a file.
std::vector<size_t> frameSizes(const std::string& path) {
    std::string bytes = readFile(path);
    std::vector<size_t> sizes;
    // Seven bytes are an ADTS header without a checksum; with fewer left there is no further
    // header to read.
    for (size_t at = 0; at + 7 <= bytes.size();) {
        auto b = [&](size_t i) { return size_t(uint8_t(bytes[at + i])); };
        // The 13-bit frame length is spread over three bytes and counts the header too. With bytes
        // 3 to 5 as 0x80, 0x2F, 0x5F it is 0 | 47 * 8 | 2 = 378, which is a payload of 371 bytes.
        size_t length = (b(3) & 3) << 11 | b(4) << 3 | b(5) >> 5;
        // Ends the walk where the sync byte is missing. A length below 7 must end it as well: the
        // subtraction below would wrap around, and a length of 0 would keep the loop at the same
        // place.
        if (b(0) != 0xFF || length < 7) break;
        sizes.push_back(length - 7);
        at += length;
    }
    return sizes;
}

// RMS level of one channel (from 1) of a file in dir, as sox measures it.
double channelRms(const fs::path& dir, const std::string& file, int channel) {
    // remix with a single number reduces the file to that channel. sox prints its stat report on
    // standard error, so it is redirected before awk can pick the value.
    std::string command = "cd '" + dir.string() + "' && sox " + file + " -n remix " +
                          std::to_string(channel) +
                          " stat 2>&1 | awk '/RMS +amplitude/ {print $3}' > rms.txt";
    // The status of a pipeline is that of awk. When sox itself fails, rms.txt stays empty and atof
    // gives 0, which misses the positive levels the caller expects just as -1 does.
    if (std::system(command.c_str()) != 0) return -1;
    return std::atof(readFile((dir / "rms.txt").string()).c_str());
}

} // namespace

TEST(AacRun, AdtsFilesThatFfmpegReads) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 44100 -c 2 s.wav synth 10 sine 1000");
    sox(dir.path(), "-n -r 22050 -c 1 m.wav synth 2 sine 440");
    auto r = runProgram("vaxe64", {"--adts", "-o", "s.aac", "s.wav"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("AAC-LC Encoder, TVBR q90, Quality 96\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Overall bitrate: "), std::string::npos) << r.err;
    EXPECT_EQ(probe(dir.path(), "s.aac"), "aac,LC,44100,2\n");

    r = runProgram("vaxe64", {"--adts", "-o", "m.aac", "m.wav"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(probe(dir.path(), "m.aac"), "aac,LC,22050,1\n");

    // -r moves to a rate the codec offers.
    r = runProgram("vaxe64", {"--adts", "-r", "50000", "-o", "r.aac", "m.wav"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // The input has 22050 Hz and the switch asks for 50000; the log and the file must both show
    // 48000.
    EXPECT_NE(r.err.find("22050Hz -> 48000Hz"), std::string::npos) << r.err;
    EXPECT_EQ(probe(dir.path(), "r.aac"), "aac,LC,48000,1\n");
}

TEST(AacRun, RateControlSwitchesAndStatistics) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 44100 -c 2 noise.wav synth 10 pinknoise");
    auto r = runProgram("vaxe64", {"--adts", "-S", "-c", "128", "-o", "c.aac", "noise.wav"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("AAC-LC Encoder, CBR 128kbps, Quality 96\n"), std::string::npos) << r.err;
    auto sizes = frameSizes(dir.file("c.aac"));
    // Ten seconds are 441000 samples, about 431 frames of 1024. The assertion also keeps the
    // division below from running on an empty list.
    ASSERT_GT(sizes.size(), 400u);
    double mean = 0;
    for (size_t s : sizes)
        mean += double(s);
    mean /= double(sizes.size());
    // 128000 bits per second are 16000 bytes, and a frame lasts 1024 / 44100 seconds, which gives
    // 371.5 bytes. The tolerance admits means from 297.2 to 445.8, since single frames vary in
    // size.
    EXPECT_NEAR(mean, 371.5, 371.5 * 0.2);
    // One line per packet written.
    std::istringstream stat(readFile(dir.file("c.stat.txt")));
    size_t lines = 0;
    for (std::string line; std::getline(stat, line);)
        ++lines;
    EXPECT_EQ(lines, sizes.size());

    for (const char* quality : {"0", "127"}) {
        r = runProgram("vaxe64",
                       {"--adts", "-V", quality, "-o", std::string("v") + quality + ".aac", "noise.wav"},
                       dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // Sizes are compared with each other and not with fixed numbers, so the test holds as long as
    // a higher -V spends more bytes on the same noise.
    EXPECT_GT(fs::file_size(dir.path() / "v127.aac"), fs::file_size(dir.path() / "v0.aac"));
}

TEST(AacRun, JobsTheBackEndCannotDoFailBeforeAnyOutput) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 44100 -c 2 s.wav synth 0.5 sine 1000");
    sox(dir.path(),
        "-n -r 44100 -c 7 seven.wav synth 0.5 sine 1000"); // 6.1: no AAC layout the back end codes
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"--he", "--adts", "-o", "out.aac", "s.wav"}, "ERROR: AudioComponentFindNext(): codec not found\n"},
        {{"--adts", "-o", "out.aac", "seven.wav"}, "ERROR: Channel layout not supported\n"},
        {{"--he", "-o", "out.m4a", "s.wav"}, "ERROR: AudioComponentFindNext(): codec not found\n"},
    };
    // The cases share one folder, so a file left by one of them would also fail the cases after
    // it. Both output names are checked each time, whichever the case uses.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        auto r = runProgram("vaxe64", c.args, dir.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir.path() / "out.aac"));
        EXPECT_FALSE(fs::exists(dir.path() / "out.m4a"));
    }
}

TEST(AacRun, FormatsListsTheLcEncoderThenFailsForHe) {
    ScratchDir dir;
    auto r = runProgram("vaxe64", {"--formats"}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("LC 44100Hz Stereo -- 32,40,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LC 8000Hz Mono -- 16,"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("HE "), std::string::npos);
    // The whole of standard error is compared, unlike standard output, where the LC rows printed
    // before the failure are searched.
    EXPECT_EQ(r.err, "ERROR: AudioComponentFindNext(): codec not found\n"); // no banner
}

TEST(AacRun, CtrlCEndsWithAShorterStreamThatDecodes) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 44100 -b 16 -c 2 in.wav synth 4 sine 440");
    std::string wav = readFile(dir.file("in.wav"));
    // Bytes in one second of 16-bit stereo: 44100 frames of 4 bytes, 176400 in all.
    const size_t second = 44100 * 4;
    // The first piece is the 44-byte WAV header and two seconds of sound, 352844 bytes; the second
    // piece is the third second. The fourth second is never handed over, although the header
    // announces it.
    int status = interruptFedProgram("vaxe64", {"--adts", "-o", "s.aac", "-"}, dir.path().string(),
                                     dir.file("stderr.txt"), wav.substr(0, 44 + 2 * second),
                                     wav.substr(44 + 2 * second, second), "s.aac", 8000);
    std::string err = readFile(dir.file("stderr.txt"));
    // 128 plus 2, the number of SIGINT.
    EXPECT_EQ(status, 130) << err;
    EXPECT_NE(err.find("samples processed in"), std::string::npos) << err; // the summary line
    // With -xerror ffmpeg exits with an error on damaged data, so a frame cut off in the middle
    // would show in the status.
    std::string decode =
        "cd '" + dir.path().string() + "' && ffmpeg -v error -xerror -i s.aac -f f32le out.raw";
    EXPECT_EQ(std::system(decode.c_str()), 0);
    // A decoded frame is two 32-bit floats, 8 bytes. The bounds below ask for more than one second
    // and less than the four of the full input.
    size_t decodedFrames = fs::file_size(dir.path() / "out.raw") / 8;
    EXPECT_GT(decodedFrames, 44100u);
    EXPECT_LT(decodedFrames, 4u * 44100u);
}

TEST(AacRun, SurroundInputsKeepEachChannelInPlace) {
    // Every channel carries the same tone at its own level; ffmpeg's decoding
    // must give each level back on the channel it came from.
    struct Case {
        int channels;
        std::string probe;
    };
    const Case cases[] = {{3, "aac,LC,48000,3\n"}, {6, "aac,LC,48000,6\n"}, {8, "aac,LC,48000,8\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        ScratchDir dir;
        std::string synth = " synth 2";
        std::string remix = " remix";
        for (int i = 1; i <= c.channels; ++i) {
            // For three channels the effects become " synth 2 sine 100 sine 100 sine 100 remix
            // 1v0.050000 2v0.100000 3v0.150000". The low tone also suits the LFE channel of the
            // larger layouts.
            synth += " sine 100";
            remix += " " + std::to_string(i) + "v" + std::to_string(0.05 * i);
        }
        sox(dir.path(), "-n -r 48000 -c " + std::to_string(c.channels) + " in.wav" + synth + remix);
        auto r = runProgram("vaxe64", {"--adts", "-o", "out.aac", "in.wav"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(probe(dir.path(), "out.aac"), c.probe);
        std::string decode = "cd '" + dir.path().string() + "' && ffmpeg -v error -i out.aac -f wav out.wav";
        ASSERT_EQ(std::system(decode.c_str()), 0);
        for (int i = 1; i <= c.channels; ++i) {
            // The RMS of a sine is its peak over the square root of 2: channel 2 peaks at 0.1 and
            // must measure about 0.0707. The closest levels, 0.35 and 0.4, differ by 12.5 percent,
            // so a tolerance of 6 percent still tells swapped channels apart.
            double expected = 0.05 * i / std::sqrt(2.0);
            EXPECT_NEAR(channelRms(dir.path(), "out.wav", i), expected, expected * 0.06) << "channel " << i;
        }
    }
}
