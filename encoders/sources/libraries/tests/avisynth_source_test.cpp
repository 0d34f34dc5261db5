// The Avisynth reader against the stand-in library the tests build
// (fakes/), which "runs" scripts of key=value lines.
#include "encoders/frontend/inputs/input_factory.h"
#include "encoders/sources/libraries/avisynth_source.h"
#include "encoders/sources/tests/fakes/fake_formats.h"
#include "encoders/sources/tests/support/test_files.h"

#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

class AvisynthSourceTest : public testing::Test {
protected:
    void SetUp() override { setenv("ENCODERS_TEST_LIBRARY_DIR", FAKE_LIBRARY_DIR, 1); }
    void TearDown() override { unsetenv("FAKE_AVS_ENVIRONMENT_ERROR"); }

    std::string script(const std::string& text, const std::string& name = "s.avs") {
        writeBytes(dir.file(name), std::vector<uint8_t>(text.begin(), text.end()));
        return dir.file(name);
    }
    // A counter the stand-in library exports.
    int fakeCounter(const char* name) {
        // RTLD_NOLOAD yields a handle only if the library is already in the process, so a source
        // must have been opened before a counter is asked for. That way the counters are those of
        // the copy the reader uses.
        void* library =
            dlopen((std::string(FAKE_LIBRARY_DIR) + "/libavisynth.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(library, nullptr);
        int value = reinterpret_cast<int (*)()>(dlsym(library, name))();
        // Gives back only the reference taken by dlopen above; the module's own keeps the library
        // loaded.
        dlclose(library);
        return value;
    }

    ScratchFolder dir;
};

// What the clip holds, widened as the reader delivers it.
std::vector<uint8_t> expectedSamples(int32_t type, int64_t from, int64_t to, int32_t channels) {
    const unsigned width = type == kAvsSampleInt8    ? 1
                           : type == kAvsSampleInt16 ? 2
                           : type == kAvsSampleInt24 ? 3
                                                     : 4;
    std::vector<uint8_t> out;
    for (int64_t frame = from; frame < to; ++frame)
        for (int32_t channel = 0; channel < channels; ++channel) {
            // The sample goes into the last width bytes of a zeroed container, which are the high
            // ones in little-endian order: a 16-bit sample fills bytes 2 and 3.
            uint8_t sample[4] = {};
            fakeAvsSample(type, frame, channel, sample + 4 - width);
            // 8-bit samples are unsigned in the clip; flipping the top bit makes them signed, so
            // 0x80 becomes 0.
            if (width == 1) sample[3] ^= 0x80;
            out.insert(out.end(), sample, sample + 4);
        }
    return out;
}

} // namespace

TEST_F(AvisynthSourceTest, DeliversTheClipsAudio) {
    struct Case {
        int32_t type;
        uint32_t bits;
        bool isFloat;
    };
    for (Case c :
         {Case{kAvsSampleInt8, 8, false}, Case{kAvsSampleInt16, 16, false}, Case{kAvsSampleInt24, 24, false},
          Case{kAvsSampleInt32, 32, false}, Case{kAvsSampleFloat, 32, true}}) {
        AvisynthSource source(
            script("rate=48000\nchannels=2\nframes=3000\ntype=" + std::to_string(c.type) + "\n"));
        const AudioStreamBasicDescription& format = source.getSampleFormat();
        EXPECT_EQ(format.mSampleRate, 48000);
        EXPECT_EQ(format.mChannelsPerFrame, 2u);
        EXPECT_EQ(format.mBitsPerChannel, c.bits);
        // Two channels of 4 bytes, whatever the width of the clip's own samples.
        EXPECT_EQ(format.mBytesPerFrame, 8u);
        EXPECT_EQ(bool(format.mFormatFlags & kAudioFormatFlagIsFloat), c.isFloat);
        EXPECT_EQ(bool(format.mFormatFlags & kAudioFormatFlagIsSignedInteger), !c.isFloat);
        EXPECT_EQ(source.length(), 3000u);
        EXPECT_EQ(source.getChannels(), nullptr);
        EXPECT_EQ(readAllBytes(source, 700), expectedSamples(c.type, 0, 3000, 2)) << c.type;
        EXPECT_EQ(source.getPosition(), 3000u);
    }
}

TEST_F(AvisynthSourceTest, SeekingOnlyMovesTheNextFetch) {
    AvisynthSource source(script("channels=1\nframes=2000\n"));
    source.seekTo(1000);
    EXPECT_EQ(source.getPosition(), 1000u);
    EXPECT_EQ(readAllBytes(source), expectedSamples(kAvsSampleInt16, 1000, 2000, 1));
    std::vector<int32_t> buffer(10);
    EXPECT_EQ(source.readSamples(buffer.data(), 10), 0u);
    // Past the end there is nothing left, not a negative count.
    source.seekTo(5000);
    // 2000 - 5000 would be -3000 frames left, which must not reach the fetch as a count.
    EXPECT_EQ(source.readSamples(buffer.data(), 10), 0u);
}

TEST_F(AvisynthSourceTest, ScriptsThatGiveNoAudioAreRefused) {
    struct Case {
        const char* script;
        const char* error;
    };
    // Each script fails at a different stage: no audio, a result that is not a clip, an error
    // raised by the script, and a sample type the reader does not know. Script errors come through
    // word for word.
    for (Case c : {Case{"rate=0\n", "No audio in the clip"}, Case{"result=number\n", "Cannot get clip"},
                   Case{"error=Script error: syntax error (s.avs, line 1)\n",
                        "Script error: syntax error (s.avs, line 1)"},
                   Case{"type=3\n", "Unsupported audio sample type of the clip"}})
        EXPECT_EQ(errorOf([&] { AvisynthSource source(script(c.script)); }), c.error) << c.script;
    setenv("FAKE_AVS_ENVIRONMENT_ERROR", "no environment today", 1);
    EXPECT_EQ(errorOf([&] { AvisynthSource source(script("")); }), "no environment today");
    // None of the refused scripts may leave a clip behind, although some fail only after a clip
    // was obtained.
    EXPECT_EQ(fakeCounter("fake_avs_live_clips"), 0);
}

TEST_F(AvisynthSourceTest, AMultiThreadedScriptGoesThroughTheDistributor) {
    {
        // The inner scope destroys the source, so that the count of live clips can be checked
        // again after it.
        AvisynthSource source(script("mtmode=2\nframes=10\n"));
        // The counter belongs to the process and is compared with an absolute value, so another
        // test using mtmode in the same process would upset it.
        EXPECT_EQ(fakeCounter("fake_avs_distributor_calls"), 1);
        // The buffer has 20 containers, enough for 10 frames of two channels; the temporary vector
        // lives until the end of the statement.
        EXPECT_EQ(source.readSamples(std::vector<int32_t>(20).data(), 10), 10u);
        // The imported clip went with its value; the distributed one is held.
        EXPECT_EQ(fakeCounter("fake_avs_live_clips"), 1);
    }
    EXPECT_EQ(fakeCounter("fake_avs_live_clips"), 0);
    AvisynthSource single(script("mtmode=0\nframes=10\n"));
    // Still 1: a script with mtmode=0 does not go through the distributor.
    EXPECT_EQ(fakeCounter("fake_avs_distributor_calls"), 1);
}

TEST_F(AvisynthSourceTest, TheFactoryHandsScriptsToItUncached) {
    InputSourceFactory& factory = InputSourceFactory::instance();
    // The factory is shared by the whole process, so it is reset before and after to keep tests
    // apart.
    factory.reset();
    for (const char* name : {"a.avs", "B.AVS"}) {
        std::string path = script("frames=20\n", name);
        // first stays alive while the path is opened again, so the two pointers cannot be equal
        // merely because an address was reused.
        auto first = factory.openInputSource(path, nullptr);
        EXPECT_NE(dynamic_cast<AvisynthSource*>(first.get()), nullptr) << name;
        EXPECT_EQ(first->length(), 20u);
        // Each use runs the script again.
        EXPECT_NE(factory.openInputSource(path, nullptr), first);
    }
    factory.reset();
}
