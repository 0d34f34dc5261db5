// Opus and Vorbis input of the programs: the run-time binding of libopus and
// libvorbis, and Opus tracks in M4A files made by ffmpeg.
#include "support/test_support.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// A stand-in library whose version function answers version.
void buildFake(const ScratchDir& dir, const std::string& file, const char* versionFunction,
               const std::string& version, const std::vector<const char*>& names,
               const std::string& leftOut = "") {
    // The version function is handed over as source text of its own, apart from the list of names,
    // so a library with an entry point left out can still state its version.
    buildFakeLibrary(dir, file,
                     std::string("const char* ") + versionFunction + "(void) { return \"" + version + "\"; }",
                     names, leftOut);
}

// These and the version function are what a fake must export to count as complete. If the binding
// comes to need another function, add it here, or the whole fakes are passed over as well.
const std::vector<const char*> kOpus = {"opus_strerror",
                                        "opus_packet_get_nb_samples",
                                        "opus_multistream_decoder_create",
                                        "opus_multistream_decode_float",
                                        "opus_multistream_decoder_ctl",
                                        "opus_multistream_decoder_destroy",
                                        "opus_decoder_ctl",
                                        "opus_decoder_create",
                                        "opus_decode_float",
                                        "opus_decoder_destroy"};
// The same list for libvorbis.
const std::vector<const char*> kVorbis = {
    "vorbis_info_init",         "vorbis_info_clear",         "vorbis_comment_init",
    "vorbis_comment_clear",     "vorbis_synthesis_headerin", "vorbis_synthesis_init",
    "vorbis_synthesis_restart", "vorbis_synthesis",          "vorbis_synthesis_blockin",
    "vorbis_synthesis_pcmout",  "vorbis_synthesis_read",     "vorbis_block_init",
    "vorbis_block_clear",       "vorbis_dsp_clear"};

// Returns the whole --check report with the library search pointed at a folder below dir, which
// need not exist. The variable is cleared again because a later test expects the installed
// libraries.
std::string checkReport(const ScratchDir& dir, const std::string& folder) {
    setenv("ENCODERS_TEST_LIBRARY_DIR", dir.file(folder).c_str(), 1);
    auto r = runProgram("vaxe64", {"--check"}, dir.path());
    unsetenv("ENCODERS_TEST_LIBRARY_DIR");
    EXPECT_EQ(r.status, 0) << r.err;
    return r.err;
}

std::vector<float> floatFile(const std::string& path) {
    std::string bytes = readFile(path);
    std::vector<float> samples(bytes.size() / 4);
    // An empty file gives an empty vector, whose data pointer may be null and must not reach
    // memcpy.
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

} // namespace

TEST(OggBinding, TriesTheCandidatesInOrderAndTakesOnlyCompleteLibraries) {
    ScratchDir dir;
    // The first candidates lack one entry point each; the second ones are whole.
    buildFake(dir, "libs/libopus.so.0", "opus_get_version_string", "opus first", kOpus, "opus_decoder_ctl");
    buildFake(dir, "libs/libopus.so", "opus_get_version_string", "opus second", kOpus);
    buildFake(dir, "libs/libvorbis.so.0", "vorbis_version_string", "vorbis first", kVorbis,
              "vorbis_synthesis_restart");
    buildFake(dir, "libs/libvorbis.so", "vorbis_version_string", "vorbis second", kVorbis);
    std::string report = checkReport(dir, "libs");
    // The newlines on both sides require the version to be a line of its own.
    EXPECT_NE(report.find("\nopus second\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\nvorbis second\n"), std::string::npos) << report;
    // A rejected library may not leave its version in the report.
    EXPECT_EQ(report.find("first"), std::string::npos) << report;
    // libopus comes before libvorbis.
    EXPECT_LT(report.find("opus second"), report.find("vorbis second"));

    // This folder was never created. The searches use spellings found in the installed libraries'
    // version lines, "libopus" and "libVorbis", so they would notice a fall back to the system's
    // copies.
    report = checkReport(dir, "none");
    EXPECT_EQ(report.find("opus"), std::string::npos) << report;
    EXPECT_EQ(report.find("Vorbis"), std::string::npos) << report;
}

TEST(OggBinding, DebiansLibrariesAreReported) {
    ScratchDir dir;
    auto r = runProgram("vaxe64", {"--check"}, dir.path());
    // The libopus line is matched by its beginning, so a suffix to the version is allowed; the
    // Vorbis line has to match to its end.
    EXPECT_NE(r.err.find("\nlibopus 1.3.1"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nXiph.Org libVorbis 1.3.7\n"), std::string::npos) << r.err;
}

TEST(OpusRun, OpusInM4ADecodesToFfprobesLength) {
    ScratchDir dir;
    // 1.234 s at 48000 Hz are 59232 frames, which is no multiple of the 960 in a 20 ms Opus frame.
    // The last packet is therefore partly padding, and the length only comes out right if it is
    // trimmed.
    sox(dir.path(), "-n -r 48000 -b 16 -c 2 in.wav synth 1.234 sine 440 sine 620 vol 0.5");
    const std::string made = shellOutput(dir.path(), "ffmpeg -v error -i in.wav -c:a libopus -f mp4 in.m4a");
    // Whether ffmpeg can do this depends on its build, so a missing file skips the test and does
    // not fail it.
    if (!fs::exists(dir.file("in.m4a"))) GTEST_SKIP() << "ffmpeg cannot write Opus into MP4 here: " << made;
    // The duration is used as a frame count, which holds for a track whose time base is 1/48000.
    // std::stol stops at the newline.
    const long frames = std::stol(
        shellOutput(dir.path(), "ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts "
                                "-of csv=p=0 in.m4a"));
    auto r = runProgram("vaxe64", {"-D", "-o", "out.wav", "in.m4a"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(soxInfo(dir.path(), "-s", "out.wav"), std::to_string(frames) + "\n");
    // libopus inside ffmpeg gives the reference samples; it drops the
    // pre-skip but keeps the padding after the end, so only its beginning
    // counts.
    shellOutput(dir.path(), "sox out.wav -t f32 out.f32 && "
                            "ffmpeg -v error -c:a libopus -i in.m4a -f f32le -ar 48000 ref.f32");
    auto got = floatFile(dir.file("out.f32"));
    auto expected = floatFile(dir.file("ref.f32"));
    ASSERT_EQ(got.size(), 2u * frames);
    // The reference may be longer because of its padding, but never shorter: the loop below
    // indexes both by the size of the decoded output.
    ASSERT_GE(expected.size(), got.size());
    double worst = 0;
    for (size_t i = 0; i < got.size(); ++i)
        worst = std::max(worst, double(std::fabs(got[i] - expected[i])));
    // The limit is 0.001 of full scale, about 33 steps of a 16-bit sample. Two decoder builds may
    // round differently, while a shift by even a few samples would go well beyond it.
    EXPECT_LT(worst, 1e-3);
}
