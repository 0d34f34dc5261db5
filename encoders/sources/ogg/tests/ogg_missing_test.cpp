// Without libopus and libvorbis: a program of its own, since each library is
// looked up once per process, on first use.
#include "encoders/sources/ogg/opus_packet_decoder.h"
#include "encoders/sources/ogg/vorbis_packet_decoder.h"
#include "encoders/sources/tests/support/ogg_files.h"

#include <cstdlib>
#include <gtest/gtest.h>

TEST(OggMissing, DecodersAndSourcesSayTheLibraryIsNotLoaded) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 48000 -b 16 -c 1 a.wav synth 0.1 sine 440 && opusenc --quiet a.wav a.opus && "
               "oggenc -Q -o a.ogg a.wav");
    // The look-up goes to an empty folder instead of the system's.
    setenv("ENCODERS_TEST_LIBRARY_DIR", dir.file("").c_str(), 1);
    EXPECT_FALSE(OpusModule::instance().loaded());
    EXPECT_FALSE(VorbisModule::instance().loaded());
    unsetenv("ENCODERS_TEST_LIBRARY_DIR");
    EXPECT_EQ(errorOf([] { OpusPacketDecoder decoder; }), "libopus not loaded");
    EXPECT_EQ(errorOf([] { VorbisPacketDecoder decoder; }), "libvorbis not loaded");
    EXPECT_EQ(errorOf([&] { openChain(dir.file("a.opus")); }), "libopus not loaded");
    EXPECT_EQ(errorOf([&] { openChain(dir.file("a.ogg")); }), "libvorbis not loaded");
}
