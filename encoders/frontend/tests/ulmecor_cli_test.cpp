// ulmecor64 end to end: its switches and start-up, its readers (ALAC decoded
// by its own codec, no AAC), and ALAC M4A files that ffmpeg decodes to the
// input's exact samples.
#include "support/test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

// Runs the built programs in a scratch directory and judges them from outside, by exit status,
// messages and files. The inputs are synthesised with sox, and the results are read back by
// ffprobe and ffmpeg or by a second run of the program. Lossless output is shown by
// ffmpegDecodesLikeSox returning "same", which compares samples with the source WAV and not
// container bytes. Each test has its own ScratchDir, so file names may repeat between tests. In
// these tests status 1 goes with refused switches and status 2 with inputs that cannot be opened.
TEST(UlmecorRun, EncodesWavToLosslessM4aByDefault) {
    struct Case {
        const char* soxArgs;
        const char* probe;
    };
    // duration_ts counts sample frames, so it must equal seconds times rate: 1.3 * 44100 = 57330,
    // 0.9 * 48000 = 43200 and 0.7 * 48000 = 33600. Encoder padding left in the duration would show
    // here.
    const Case cases[] = {
        {"-n -r 44100 -c 2 -b 16 in.wav synth 1.3 pinknoise",
         "codec_name=alac\nsample_rate=44100\nchannels=2\nduration_ts=57330\n"},
        {"-n -r 48000 -c 2 -b 24 in.wav synth 0.9 sine 440 sine 660",
         "codec_name=alac\nsample_rate=48000\nchannels=2\nduration_ts=43200\n"},
        {"-n -r 48000 -c 6 -b 24 in.wav synth 0.7 sine 200 sine 300 sine 400 sine 500 sine 600 sine 700",
         "codec_name=alac\nsample_rate=48000\nchannels=6\nduration_ts=33600\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soxArgs);
        ScratchDir dir;
        sox(dir.path(), c.soxArgs);
        auto r = runProgram("ulmecor64", {"-o", "out.m4a", "in.wav"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(shellOutput(dir.path(), "ffprobe -v error -select_streams a -show_entries "
                                          "stream=codec_name,sample_rate,channels,duration_ts "
                                          "-of default=nw=1 out.m4a"),
                  c.probe);
        // 5.1 comes back in the WAV's channel order.
        EXPECT_EQ(ffmpegDecodesLikeSox(dir.path(), "out.m4a", "in.wav", 32), "same\n");
    }
}

TEST(UlmecorRun, SwitchesOfItsOwn) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 44100 -c 2 -b 16 in.wav synth 2 sine 300 sine 500 pinknoise");
    // These switches belong to vaxe64, and alacUsage cuts them from the help text too. The vector
    // type is spelled out because the loop cannot deduce one from nested braces.
    for (const std::vector<std::string>& refused :
         {std::vector<std::string>{"-V", "90", "in.wav"}, std::vector<std::string>{"--adts", "in.wav"},
          std::vector<std::string>{"--formats"}, std::vector<std::string>{"--he", "in.wav"}}) {
        SCOPED_TRACE(refused.front());
        EXPECT_EQ(runProgram("ulmecor64", refused, dir.path()).status, 1);
    }
    // -A changes nothing; --fast picks the fast mode, which codes the
    // stereo noise differently and as losslessly.
    ASSERT_EQ(runProgram("ulmecor64", {"-A", "-o", "normal.m4a", "in.wav"}, dir.path()).status, 0);
    ASSERT_EQ(runProgram("ulmecor64", {"--fast", "-o", "fast.m4a", "in.wav"}, dir.path()).status, 0);
    // Differing bytes show that --fast reaches the encoder; the two decodes that follow show that
    // both files still hold the input's samples.
    EXPECT_NE(readFile(dir.file("normal.m4a")), readFile(dir.file("fast.m4a")));
    EXPECT_EQ(ffmpegDecodesLikeSox(dir.path(), "fast.m4a", "in.wav", 16), "same\n");
    EXPECT_EQ(ffmpegDecodesLikeSox(dir.path(), "normal.m4a", "in.wav", 16), "same\n");

    // Without -o the output takes the input's name with the new extension, hence in.caf below.
    ASSERT_EQ(runProgram("ulmecor64", {"--caf", "in.wav"}, dir.path()).status, 0);
    EXPECT_EQ(
        shellOutput(dir.path(), "ffprobe -v error -show_entries stream=codec_name -of default=nw=1 in.caf"),
        "codec_name=alac\n");
    // Decoding back to PCM reads the M4A with the program's own decoder.
    auto decoded = runProgram("ulmecor64", {"-D", "-o", "-", "normal.m4a"}, dir.path(), dir.file("back.wav"));
    // The WAV was written to standard output, which runProgram's last argument directs into
    // back.wav. Messages stay apart in err and cannot mix with the audio.
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(ffmpegDecodesLikeSox(dir.path(), "back.wav", "in.wav", 16), "same\n");
}

TEST(UlmecorRun, CheckListsTheLibrariesInOrder) {
    ScratchDir dir;
    auto check = runProgram("ulmecor64", {"--check"}, dir.path());
    EXPECT_EQ(check.status, 0);
    // rfind with position 0 matches only at the very start, so this fixes the banner and the order
    // of the libraries. The versions are literal: linking another library version means changing
    // the text here and in the vaxe64 check below.
    EXPECT_EQ(check.err.rfind(
                  "ulmecor 3.04\nlibsoxr-0.1.3\nlibsndfile-1.2.0\nlibFLAC 1.4.2\nwavpackdll 5.6.0\n", 0),
              0u)
        << check.err;
    EXPECT_EQ(check.err.find("CoreAudio"), std::string::npos);
    EXPECT_EQ(check.err.find("tak_deco_lib"), std::string::npos);
    auto vaxe = runProgram("vaxe64", {"--check"}, dir.path());
    // Searched for anywhere, because vaxe64's banner also carries the version of its codec back
    // end.
    EXPECT_NE(vaxe.err.find("\nlibsndfile-1.2.0\nlibFLAC 1.4.2\nwavpackdll 5.6.0\n"), std::string::npos)
        << vaxe.err;
}

TEST(UlmecorRun, LinksNoCodecBackEnd) {
    ScratchDir dir;
    // ldd also lists what the linked libraries pull in themselves, so an indirect dependency is
    // found as well.
    std::string libraries =
        shellOutput(dir.path(), "ldd " + std::string(TAM_TEST_BINARY_DIR) + "/bin/ulmecor64");
    EXPECT_EQ(libraries.find("libavcodec"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libavformat"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libavutil"), std::string::npos) << libraries;
}

// Every input kind against its own decoder: WavPack (wvunpack), FLAC (flac),
// AIFF through libsndfile, ALAC M4A and CAF of ffmpeg and of the program.
TEST(UlmecorRun, ReadsTheOtherInputsLosslessly) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 44100 -c 2 -b 16 in.wav synth 1.1 sine 440 sine 660 pinknoise");
    // The commands are chained with &&, so "ok" appears only when every input file was made.
    ASSERT_EQ(shellOutput(
                  dir.path(),
                  "wavpack -q in.wav -o in.wv && flac -s -o in.flac in.wav && sox in.wav in.aiff && "
                  "ffmpeg -v error -i in.wav -c:a alac ff.m4a && ffmpeg -v error -i in.wav -c:a alac ff.caf "
                  "&& ffmpeg -v error -i in.wav -c:a aac aac.m4a && echo ok"),
              "ok\n");
    ASSERT_EQ(runProgram("ulmecor64", {"--caf", "-o", "own.caf", "in.wav"}, dir.path()).status, 0);
    for (const char* input : {"in.wv", "in.flac", "in.aiff", "ff.m4a", "ff.caf", "own.caf"}) {
        SCOPED_TRACE(input);
        auto r = runProgram("ulmecor64", {"-o", "out.m4a", input}, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ffmpegDecodesLikeSox(dir.path(), "out.m4a", "in.wav", 16), "same\n");
    }
    // vaxe64 reads WavPack through the same reader.
    ASSERT_EQ(runProgram("vaxe64", {"-D", "-o", "wv.wav", "in.wv"}, dir.path()).status, 0);
    EXPECT_EQ(ffmpegDecodesLikeSox(dir.path(), "wv.wav", "in.wav", 16), "same\n");
    // The extension is the same as that of ff.m4a, which was read above; only the codec inside
    // differs, so the refusal depends on the content and not on the name.
    auto aac = runProgram("ulmecor64", {"-o", "out.m4a", "aac.m4a"}, dir.path());
    EXPECT_EQ(aac.status, 2);
    EXPECT_NE(aac.err.find("ERROR: Not available input file format"), std::string::npos) << aac.err;
}

// Only the exact extension ".avs" names a script in ulmecor64.
TEST(UlmecorRun, ScriptExtensionIsCaseSensitive) {
    ScratchDir dir;
    // sox cannot derive a format from this extension, so -t wav names it. The file is a valid WAV
    // under a script's name.
    sox(dir.path(), "-n -r 44100 -c 1 -b 16 -t wav x.AVS synth 0.2 sine 440");
    sox(dir.path(), "-n -r 44100 -c 1 -b 16 x.avs.wav synth 0.2 sine 440");
    // Both names hold identical bytes, so a different outcome can only come from the case of the
    // extension.
    ASSERT_EQ(shellOutput(dir.path(), "cp x.AVS x.avs && echo ok"), "ok\n");
    auto script = runProgram("ulmecor64", {"-o", "a.m4a", "x.avs"}, dir.path());
    EXPECT_EQ(script.status, 2);
    EXPECT_NE(script.err.find("ERROR: Avisynth not loaded"), std::string::npos) << script.err;
    EXPECT_EQ(runProgram("ulmecor64", {"-o", "b.m4a", "x.AVS"}, dir.path()).status, 0);
    EXPECT_EQ(runProgram("ulmecor64", {"-o", "c.m4a", "x.avs.wav"}, dir.path()).status, 0);
    // vaxe64 takes either case as a script.
    auto vaxe = runProgram("vaxe64", {"-A", "-o", "d.m4a", "x.AVS"}, dir.path());
    EXPECT_NE(vaxe.err.find("Avisynth not loaded"), std::string::npos) << vaxe.err;
}

// Opus decodes to float: with -b 24 it is quantised, so the M4A holds the
// Opus decoder's samples to within a 24-bit step and the dither.
TEST(UlmecorRun, OpusInputQuantisedToTwentyFourBits) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 48000 -c 2 -b 16 in.wav synth 1 sine 440 sine 660 vol 0.5");
    ASSERT_EQ(shellOutput(dir.path(),
                          "opusenc --quiet in.wav in.opus && opusdec --quiet --float in.opus dec.wav "
                          "&& echo ok"),
              "ok\n");
    auto r = runProgram("ulmecor64", {"-b", "24", "-o", "out.m4a", "in.opus"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // Both sides become raw 32-bit floats without a header, so equal offsets hold the same sample.
    ASSERT_EQ(shellOutput(dir.path(), "ffmpeg -v error -i out.m4a -f f32le out.raw && "
                                      "ffmpeg -v error -i dec.wav -f f32le ref.raw && echo ok"),
              "ok\n");
    const std::string out = readFile(dir.file("out.raw")), ref = readFile(dir.file("ref.raw"));
    ASSERT_EQ(out.size(), ref.size());
    // With empty output the loop would not run, worst would stay 0 and the last check would pass.
    ASSERT_GT(out.size(), 0u);
    float worst = 0;
    for (size_t i = 0; i + 4 <= out.size(); i += 4) {
        float a, b;
        std::memcpy(&a, out.data() + i, 4);
        std::memcpy(&b, ref.data() + i, 4);
        worst = std::max(worst, std::fabs(a - b));
    }
    // The bound is 0.001 of full scale, about 8389 steps of 2^-23. It catches a wrong level or
    // shifted samples, and leaves ample room for rounding and dither.
    EXPECT_LT(worst, 1e-3f);
}
