// Without libFLAC: a program of its own, since the library is looked up once
// per process, on first use.
#include "encoders/sources/flac/flac_packet_decoder.h"
#include "encoders/sources/flac/flac_source.h"
#include "encoders/sources/tests/support/test_files.h"

#include <cstdlib>
#include <gtest/gtest.h>

TEST(FLACMissing, BothFLACReadersSayTheLibraryIsNotLoaded) {
    ScratchFolder dir;
    // The look-up goes to an empty folder instead of the system's.
    setenv("ENCODERS_TEST_LIBRARY_DIR", dir.file("").c_str(), 1);
    EXPECT_FALSE(FLACModule::instance().loaded());
    unsetenv("ENCODERS_TEST_LIBRARY_DIR");
    EXPECT_EQ(errorOf([] { FLACPacketDecoder decoder; }), "libFLAC not loaded");
    writeBytes(dir.file("x.flac"), {'f', 'L', 'a', 'C'});
    EXPECT_EQ(errorOf([&] { FLACSource source(fileStream(dir.file("x.flac"))); }), "libFLAC not loaded");
}
