// FLAC input of the programs: the run-time binding of libFLAC and whole runs
// over files of the flac tool.
#include "support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

const std::vector<const char*> kEntryPoints = {"FLAC__stream_decoder_new",
                                               "FLAC__stream_decoder_finish",
                                               "FLAC__stream_decoder_delete",
                                               "FLAC__stream_decoder_init_stream",
                                               "FLAC__stream_decoder_init_ogg_stream",
                                               "FLAC__stream_decoder_set_metadata_respond",
                                               "FLAC__stream_decoder_process_until_end_of_metadata",
                                               "FLAC__stream_decoder_get_state",
                                               "FLAC__stream_decoder_process_single",
                                               "FLAC__stream_decoder_seek_absolute",
                                               "FLAC__stream_decoder_get_decode_position",
                                               "FLAC__stream_decoder_reset"};

// Builds a stand-in libFLAC as file in folder: it names itself version and
// exports every entry point but the one left out.
void buildFakeFLAC(const ScratchDir& dir, const std::string& file, const std::string& version,
                   const std::string& leftOut = "") {
    buildFakeLibrary(dir, file, "const char* FLAC__VERSION_STRING = \"" + version + "\";", kEntryPoints,
                     leftOut);
}

// The libFLAC line of --check with the library search confined to folder.
std::string checkLine(const ScratchDir& dir, const std::string& folder) {
    setenv("ENCODERS_TEST_LIBRARY_DIR", dir.file(folder).c_str(), 1);
    auto r = runProgram("vaxe64", {"--check"}, dir.path());
    unsetenv("ENCODERS_TEST_LIBRARY_DIR");
    EXPECT_EQ(r.status, 0) << r.err;
    auto at = r.err.find("libFLAC");
    return at == std::string::npos ? "" : r.err.substr(at, r.err.find('\n', at) - at);
}

} // namespace

TEST(FLACBinding, TriesTheCandidatesInOrderAndTakesOnlyCompleteLibraries) {
    ScratchDir dir;
    buildFakeFLAC(dir, "second/libFLAC.so", "second");
    EXPECT_EQ(checkLine(dir, "second"), "libFLAC second");

    buildFakeFLAC(dir, "both/libFLAC.so.12", "first", "FLAC__stream_decoder_init_ogg_stream");
    buildFakeFLAC(dir, "both/libFLAC.so", "second");
    EXPECT_EQ(checkLine(dir, "both"), "libFLAC second");

    buildFakeFLAC(dir, "both/libFLAC.so.12", "first");
    EXPECT_EQ(checkLine(dir, "both"), "libFLAC first");

    fs::create_directory(dir.path() / "none");
    EXPECT_EQ(checkLine(dir, "none"), "");

    // Without libFLAC, FLAC files are refused and WAV files still work.
    sox(dir.path(), "-n -r 8000 -b 16 -c 1 in.wav synth 0.1 sine 440");
    ASSERT_EQ(std::system(("cd '" + dir.path().string() + "' && flac -s -o in.flac in.wav").c_str()), 0);
    setenv("ENCODERS_TEST_LIBRARY_DIR", dir.file("none").c_str(), 1);
    auto flac = runProgram("vaxe64", {"-D", "-o", "out.wav", "in.flac"}, dir.path());
    auto wav = runProgram("vaxe64", {"-D", "-o", "out2.wav", "in.wav"}, dir.path());
    unsetenv("ENCODERS_TEST_LIBRARY_DIR");
    EXPECT_EQ(flac.status, 2);
    EXPECT_NE(flac.err.find("ERROR: Not available input file format"), std::string::npos) << flac.err;
    EXPECT_EQ(wav.status, 0) << wav.err;
}

TEST(FLACBinding, DebiansLibraryIsReported) {
    ScratchDir dir;
    auto r = runProgram("vaxe64", {"--check"}, dir.path());
    EXPECT_NE(r.err.find("\nlibFLAC 1.4.2\n"), std::string::npos) << r.err;
}

TEST(FLACRun, DecodesNativeAndOggFilesLikeTheFlacTool) {
    ScratchDir dir;
    sox(dir.path(), "-n -r 44100 -b 24 -c 2 in.wav synth 1.5 whitenoise vol 0.5");
    shellOutput(dir.path(), "flac -s -o x.flac in.wav && flac -s --ogg -o x.oga in.wav");
    shellOutput(dir.path(), "flac -s -d -o ref.wav x.flac && sox ref.wav -t s24 ref.raw");
    for (const char* name : {"x.flac", "x.oga"}) {
        SCOPED_TRACE(name);
        auto r = runProgram("vaxe64", {"-D", "-o", "out.wav", name}, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        sox(dir.path(), "out.wav -t s24 out.raw");
        EXPECT_EQ(readFile(dir.file("out.raw")), readFile(dir.file("ref.raw")));
    }
    // 16 bits to standard output, against sox's reading of the same file.
    sox(dir.path(), "-n -r 48000 -b 16 -c 1 s.wav synth 1 sine 1000");
    shellOutput(dir.path(), "flac -s -o s.flac s.wav && sox s.flac -t s16 expected.raw");
    auto r = runProgram("vaxe64", {"-D", "-o", "-", "s.flac"}, dir.path(), dir.file("got.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    sox(dir.path(), "-t wav got.wav -t s16 got.raw");
    EXPECT_EQ(readFile(dir.file("got.raw")), readFile(dir.file("expected.raw")));
}
