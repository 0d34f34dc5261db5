// Bytes per second of the encoders' sample conversions: integer and float
// input read as floats, 24-bit widening, and byte-order swaps (plain loop and
// vector form).
#include "encoders/frontend/jobs/sample_convert.h"
#include "encoders/sinks/sample_kernels.h"
#include "encoders/sources/stream_format.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Conversion routines run over buffers filled before timing starts, so the figures cover the
// conversion and, for the float reads, one memcpy out of LoopSource. The float rows share
// readAsFloat and differ in the format they pass; the swap rows share byteSwap and differ in the
// function and the bit width. Throughput is counted on the input side, in container bytes, so
// padding bits count too.
constexpr size_t kFrames = 1 << 18;

std::vector<uint8_t> noise(size_t bytes) {
    std::vector<uint8_t> v(bytes);
    // The fixed seed gives the same bytes on every run, so runs can be compared.
    std::mt19937 random(42);
    for (auto& b : v)
        b = static_cast<uint8_t>(random());
    return v;
}

// Stereo frames from memory, restarting at the end.
class LoopSource : public ISource {
public:
    explicit LoopSource(AudioStreamBasicDescription format)
        : m_format(format), m_data(noise(kFrames * format.mBytesPerFrame)) {
        // Random bytes read as doubles would include NaNs, infinities and denormals, so float
        // input is overwritten with a ramp from -1.0 to 0.999 in steps of 0.001. The cast assumes
        // 64-bit samples; a 32-bit float format would not fit this branch.
        if (format.mFormatFlags & kAudioFormatFlagIsFloat) {
            auto* d = reinterpret_cast<double*>(m_data.data());
            for (size_t i = 0; i < m_data.size() / 8; ++i)
                d[i] = (i % 2000) / 1000.0 - 1.0;
        }
    }
    uint64_t length() const override { return kFrames; }
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_format; }
    const ChannelLayout* getChannels() const override { return nullptr; }
    uint64_t getPosition() override { return 0; }
    // Each call copies from the first frame and reports the full count, so the source never ends.
    // The count must not exceed kFrames, the amount held in memory.
    size_t readSamples(void* buffer, size_t count) override {
        std::memcpy(buffer, m_data.data(), count * m_format.mBytesPerFrame);
        return count;
    }

private:
    AudioStreamBasicDescription m_format;
    std::vector<uint8_t> m_data;
};

void readAsFloat(benchmark::State& state, AudioStreamBasicDescription format) {
    LoopSource source(format);
    // Scratch space lives outside the loop so that its storage can carry over from one iteration
    // to the next.
    std::vector<uint8_t> scratch;
    std::vector<float> out(kFrames * format.mChannelsPerFrame);
    for (auto _ : state)
        benchmark::DoNotOptimize(readSamplesAsFloat(&source, &scratch, out.data(), kFrames));
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * format.mBytesPerFrame);
}

void BM_ReadAsFloatInt16(benchmark::State& state) {
    // The 16-bit samples sit in 32-bit words, so this row and the 24-bit one both count 8 bytes a
    // frame.
    readAsFloat(state, makeLPCMDescriptionEx(44100, 2, 16, 32, kAudioFormatFlagIsSignedInteger,
                                             kAudioFormatFlagIsAlignedHigh));
}

void BM_ReadAsFloatInt24(benchmark::State& state) {
    readAsFloat(state, makeLPCMDescriptionEx(44100, 2, 24, 32, kAudioFormatFlagIsSignedInteger,
                                             kAudioFormatFlagIsAlignedHigh));
}

void BM_ReadAsFloatF64(benchmark::State& state) {
    readAsFloat(state, makeLPCMDescriptionEx(44100, 2, 64, 64, kAudioFormatFlagIsFloat));
}

void BM_Unpack24To32(benchmark::State& state) {
    std::vector<uint8_t> in = noise(kFrames * 6);
    std::vector<uint8_t> out(kFrames * 8);
    for (auto _ : state) {
        // The size is passed by address, so it is set again before each call instead of relying on
        // what the last call left there.
        size_t bytes = in.size();
        util::unpack(in.data(), out.data(), &bytes, 3, 4);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void byteSwap(benchmark::State& state, void (*swap)(void*, size_t, unsigned)) {
    const unsigned bits = static_cast<unsigned>(state.range(0));
    // Two channels of the given width: at 24 bits this is 262144 * 2 * 24 / 8 = 1572864 bytes. The
    // swap works in place, so every second pass restores the original order.
    std::vector<uint8_t> buffer = noise(kFrames * 2 * bits / 8);
    for (auto _ : state) {
        swap(buffer.data(), buffer.size(), bits);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
}

void BM_ByteSwapPlain(benchmark::State& state) {
    byteSwap(state, util::kernels::byteSwapPlain);
}

void BM_ByteSwapVector(benchmark::State& state) {
    // The vector form needs processor support that is known only at run time. SkipWithError does
    // not leave the function, so the return is what keeps the kernel from being called.
    if (!util::kernels::vectorKernelsUsable()) {
        state.SkipWithError("no SSE4.2");
        return;
    }
    byteSwap(state, util::kernels::byteSwapVector);
}

} // namespace

BENCHMARK(BM_ReadAsFloatInt16);
BENCHMARK(BM_ReadAsFloatInt24);
BENCHMARK(BM_ReadAsFloatF64);
BENCHMARK(BM_Unpack24To32);
BENCHMARK(BM_ByteSwapPlain)->Arg(16)->Arg(24)->Arg(32);
// Width 24 is registered for the plain loop alone, so the two forms can be compared at 16 and 32
// bits.
BENCHMARK(BM_ByteSwapVector)->Arg(16)->Arg(32);
