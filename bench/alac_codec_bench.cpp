// Frames per second of the ALAC codec on one packet of 4096 stereo 16-bit
// frames of a tone under noise: encoding in normal and fast mode, and
// decoding.
#include "encoders/alac/codec/alac_decoder.h"
#include "encoders/alac/codec/alac_encoder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Measures the codec on one interleaved packet that is generated with a fixed seed, so the
// benchmarks work on the same samples. Encoding writes that packet again in each iteration;
// decoding first encodes it once, outside the timed loop, and sets up the decoder from the
// encoder's cookie.
std::vector<uint8_t> stereoPacketInput() {
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 300);
    std::vector<uint8_t> bytes(4096 * 4);
    // The index runs over both channels, so left and right are neighbouring points of one sine. A
    // peak of 12000 with noise of deviation 300 stays far inside the 16-bit range.
    for (size_t i = 0; i < 4096 * 2; ++i)
        alac::writeSample(bytes.data() + 2 * i, int32_t(12000 * std::sin(i * 0.013) + noise(random)), 16);
    return bytes;
}

AudioStreamBasicDescription stereo16() {
    AudioStreamBasicDescription f;
    f.mSampleRate = 44100;
    f.mFormatFlags = 1;
    f.mFramesPerPacket = 4096;
    f.mChannelsPerFrame = 2;
    return f;
}

void encode(benchmark::State& state, bool fast) {
    alac::ALACEncoder encoder;
    encoder.InitializeEncoder(stereo16());
    encoder.SetFastMode(fast);
    const auto input = stereoPacketInput();
    std::vector<uint8_t> out(encoder.MaxPacketSize(4096));
    for (auto _ : state) {
        // Set again in each iteration, because Encode takes the input size through this variable
        // and leaves the packet size in it.
        int32_t size = int32_t(input.size());
        encoder.Encode(stereo16(), stereo16(), input.data(), out.data(), &size);
        benchmark::DoNotOptimize(size);
    }
    // One item is a stereo frame, so the reported item rate is frames per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * 4096);
}

void BM_AlacEncode(benchmark::State& state) {
    encode(state, false);
}
void BM_AlacEncodeFast(benchmark::State& state) {
    encode(state, true);
}

void BM_AlacDecode(benchmark::State& state) {
    alac::ALACEncoder encoder;
    encoder.InitializeEncoder(stereo16());
    const auto input = stereoPacketInput();
    std::vector<uint8_t> packet(encoder.MaxPacketSize(4096));
    // Holds the input size before the call and the packet's length after it, which the bit buffer
    // below relies on.
    int32_t size = int32_t(input.size());
    encoder.Encode(stereo16(), stereo16(), input.data(), packet.data(), &size);
    uint32_t cookieSize = 24;
    std::vector<uint8_t> cookie(cookieSize);
    encoder.GetMagicCookie(cookie.data(), &cookieSize);
    alac::ALACDecoder decoder;
    decoder.Init(cookie.data(), cookieSize);
    std::vector<uint8_t> out(input.size());
    for (auto _ : state) {
        // Decoding moves the position in the bit buffer, so each iteration starts a new one at the
        // packet's first byte.
        alac::BitBuffer bits;
        alac::BitBufferInit(&bits, packet.data(), size_t(size));
        uint32_t frames = 0;
        decoder.Decode(&bits, out.data(), 4096, 2, &frames);
        benchmark::DoNotOptimize(frames);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 4096);
}

} // namespace

BENCHMARK(BM_AlacEncode);
BENCHMARK(BM_AlacEncodeFast);
BENCHMARK(BM_AlacDecode);
