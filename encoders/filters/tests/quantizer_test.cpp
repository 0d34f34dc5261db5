// Sample representation changes, rounding and dither.
#include "encoders/filters/quantizer.h"

#include "support/buffer_source.h"

#include <gtest/gtest.h>

// Feeds known samples through a Quantizer and compares the resulting words bit for bit. The
// constructor takes the source, the target depth, a flag that turns dither off and a flag that
// asks for float output. Integers travel left-aligned in 32-bit words, so a 16-bit value sits in
// the upper half and one step is 65536. The exact tests avoid dither or use a case that it leaves
// alone, and the last test compares dithered runs with plain ones.
TEST(Quantizer, FloatToIntegerWithoutDither) {
    struct Case {
        float in;
        uint32_t bits;
        uint32_t out;
    };
    // At 16 bits 1.0 would be 32768 steps, one past the top, so it clamps to 0x7FFF, while -1.0
    // fits exactly as 0x8000. The ties at 2.5 and 3.5 steps go to 2 and 4, which rules out plain
    // rounding up.
    const Case cases[] = {
        {1.0f, 16, 0x7FFF0000},         {-1.0f, 16, 0x80000000},
        {2.5f / 32768, 16, 0x00020000},                          // a tie rounds to even
        {3.5f / 32768, 16, 0x00040000}, {-1.5f, 24, 0x80000000}, // clamped
        {0.5f, 24, 0x40000000},         {1.0f, 32, 0x7FFFFFFF},
    };
    for (const auto& c : cases) {
        auto upstream = std::make_shared<BufferSource>(floatFormat(1), std::vector<float>{c.in});
        Quantizer stage(upstream, c.bits, true, false);
        auto out = drain<uint32_t>(stage);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], c.out) << c.in << " at " << c.bits;
        EXPECT_EQ(stage.getSampleFormat().mBitsPerChannel, c.bits);
        // The mono frame stays four bytes at every depth; only the count of valid bits changes.
        EXPECT_EQ(stage.getSampleFormat().mBytesPerFrame, 4u);
    }
}

TEST(Quantizer, DoubleAndHalfFloatInput) {
    auto wide = std::make_shared<BufferSource>(floatFormat(2, 64), std::vector<double>{1.0, -0.5});
    Quantizer fromDouble(wide, 16, true, false);
    EXPECT_EQ(drain<uint32_t>(fromDouble), (std::vector<uint32_t>{0x7FFF0000, 0xC0000000}));
    // 0x3800 is 0.5 and 0xBC00 is -1.0 as binary16.
    auto half = std::make_shared<BufferSource>(floatFormat(2, 16), std::vector<uint16_t>{0x3800, 0xBC00});
    Quantizer fromHalf(half, 16, true, false);
    EXPECT_EQ(drain<uint32_t>(fromHalf), (std::vector<uint32_t>{0x40000000, 0x80000000}));
}

TEST(Quantizer, IntegerRequantizationAndPassThrough) {
    auto full = std::make_shared<BufferSource>(
        intFormat(1, 32), std::vector<uint32_t>{0x7FFFFFFF, 0x80000000, 0x00018000, 0x00017FFF});
    // 0x00018000 is 1.5 steps and becomes 2, while 0x00017FFF lies just below the tie and becomes
    // 1.
    Quantizer narrower(full, 16, true, false);
    EXPECT_EQ(drain<uint32_t>(narrower),
              (std::vector<uint32_t>{0x7FFFFFFE, 0x80000000, 0x00020000, 0x00010000}));

    std::vector<uint32_t> words{0x12340000, 0xFFFF0000};
    auto sixteen = std::make_shared<BufferSource>(intFormat(2, 16), words);
    // Going from 16 to 24 bits leaves left-aligned words as they are, so only the format changes,
    // even with dither allowed.
    Quantizer wider(sixteen, 24, false, false);
    EXPECT_EQ(drain<uint32_t>(wider), words);
    EXPECT_EQ(wider.getSampleFormat().mBitsPerChannel, 24u);
}

TEST(Quantizer, ToFloat) {
    auto ints =
        std::make_shared<BufferSource>(intFormat(1, 16), std::vector<uint32_t>{0x40000000, 0x80000000});
    Quantizer stage(ints, 32, false, true);
    EXPECT_EQ(drain<float>(stage), (std::vector<float>{0.5f, -1.0f}));
    EXPECT_TRUE(stage.getSampleFormat().mFormatFlags & kAudioFormatFlagIsFloat);
}

TEST(Quantizer, DitherIsTriangularRepeatableAndOnlyAtLowDepths) {
    // The ramp rises by 1/3000, about 10.9 steps at 16 bits, so most samples fall between two
    // steps and rounding has something to decide.
    std::vector<float> signal(20000);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = float(i % 100) / 3000.0f;
    auto run = [&](uint32_t bits, bool noDither, bool intInput) {
        std::shared_ptr<ISource> upstream;
        if (intInput) {
            // The samples stay below 0.034, so scaling by 2 to the 31st cannot overflow an
            // int32_t.
            std::vector<int32_t> words;
            for (float v : signal)
                words.push_back(int32_t(v * 2147483648.0f));
            upstream = std::make_shared<BufferSource>(intFormat(1, 32), words, 333);
        } else {
            upstream = std::make_shared<BufferSource>(floatFormat(1), signal, 333);
        }
        Quantizer stage(upstream, bits, noDither, false);
        return drain<int32_t>(stage, 777);
    };
    for (bool intInput : {false, true}) {
        auto plain = run(16, true, intInput);
        auto dithered = run(16, false, intInput);
        // Each run builds a new stage, so equal output requires the dither to start from the same
        // state every time.
        EXPECT_EQ(dithered, run(16, false, intInput)); // fixed seed
        EXPECT_NE(dithered, plain);
        for (size_t i = 0; i < plain.size(); ++i) {
            // The subtraction is done in 64 bits because the difference of two 32-bit words may
            // not fit in 32.
            int64_t steps = (int64_t(dithered[i]) - plain[i]) / 65536;
            ASSERT_LE(std::abs(steps), 1) << i; // within one step of the plain rounding
            ASSERT_EQ(dithered[i] & 0xFFFF, 0);
        }
        EXPECT_EQ(run(24, false, intInput), run(24, true, intInput)); // never dithered at 24 bits
        // Depths 19 and 18 mark the border: the flag makes no difference at 19 and changes the
        // output at 18.
        EXPECT_EQ(run(19, false, intInput), run(19, true, intInput));
        EXPECT_NE(run(18, false, intInput), run(18, true, intInput));
    }
}
