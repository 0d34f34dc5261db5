// Without libsndfile and WavPack: a program of its own, since the libraries
// are looked up once per process, on first use.
#include "encoders/frontend/inputs/input_factory.h"
#include "encoders/sources/libraries/sndfile_source.h"
#include "encoders/sources/libraries/wavpack_source.h"
#include "encoders/sources/tests/support/test_files.h"

#include <cstdlib>
#include <gtest/gtest.h>

TEST(ReaderLibrariesMissing, ReadersSayTheirLibraryIsNotLoadedAndTheProbeGoesOn) {
    ScratchFolder dir;
    // The scratch folder is still empty, so the look-up finds nothing there.
    setenv("ENCODERS_TEST_LIBRARY_DIR", dir.file("").c_str(), 1);
    // These first calls to instance() fix the outcome, which is why the variable can be unset
    // right after them.
    EXPECT_FALSE(LibSndfileModule::instance().loaded());
    EXPECT_FALSE(WavpackModule::instance().loaded());
    unsetenv("ENCODERS_TEST_LIBRARY_DIR");
    runIn(dir, "sox -n -r 44100 -c 1 -b 16 in.wav synth 0.1 sine 440 && wavpack -q in.wav -o in.wv");
    EXPECT_EQ(errorOf([&] { LibSndfileSource s(fileStream(dir.file("in.wav"))); }), "libsndfile not loaded");
    EXPECT_EQ(errorOf([&] { WavpackSource s(fileStream(dir.file("in.wv")), dir.file("in.wv")); }),
              "libwavpack not loaded");
    auto& factory = InputSourceFactory::instance();
    factory.configure(Options{});
    // The reader's own error does not reach the caller: the probe moves on and ends with the
    // general message.
    EXPECT_EQ(errorOf([&] { factory.openInputSource(dir.file("in.wv"), nullptr); }),
              "Not available input file format");
    // Another reader takes the WAV file: 0.1 s at 44100 Hz is 4410 frames.
    EXPECT_EQ(factory.openInputSource(dir.file("in.wav"), nullptr)->length(), 4410u);
    factory.reset();
}
