// Byte swaps, sign flips, narrowing and widening, and reads that fill a count.
#include "encoders/sinks/sample_kernels.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Samples are reversed within their own width; for 24 bits the middle byte stays in place. Widths
// of 8 and 12 have no swap and must leave the buffer as it was.
TEST(ByteSwapSamples, EachWidth) {
    struct Case {
        unsigned bits;
        Bytes in, out;
    } cases[] = {
        {16, {0x34, 0x12, 0xCD, 0xAB}, {0x12, 0x34, 0xAB, 0xCD}},
        {24, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, {0x03, 0x02, 0x01, 0x06, 0x05, 0x04}},
        {32, {1, 2, 3, 4, 5, 6, 7, 8}, {4, 3, 2, 1, 8, 7, 6, 5}},
        {64, {1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}},
        {8, {1, 2, 3}, {1, 2, 3}},
        {12, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        Bytes buffer = c.in;
        util::byteSwapSamples(buffer.data(), buffer.size(), c.bits);
        EXPECT_EQ(buffer, c.out) << c.bits;
    }
}

// The fixed seed gives the same bytes on each run, so a failure can be repeated.
Bytes randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out)
        b = static_cast<uint8_t>(rng());
    return out;
}

TEST(VectorKernels, EqualThePlainLoopsOnRandomBuffers) {
    if (!util::kernels::vectorKernelsUsable()) GTEST_SKIP() << "no SSE4.2 on this processor";
    // Sizes around the 32-byte blocks, with tails and a partial sample.
    for (size_t size : {0u, 1u, 31u, 32u, 33u, 64u, 100u, 1027u, 4096u}) {
        for (unsigned bits : {16u, 24u, 32u, 64u}) {
            // The sizes are in bytes, so some end inside a sample: 1027 bytes are 513 samples of
            // 16 bits and one byte over. Both versions must treat that rest alike.
            Bytes plain = randomBytes(size, static_cast<unsigned>(size * 7 + bits));
            Bytes vector = plain;
            util::kernels::byteSwapPlain(plain.data(), plain.size(), bits);
            util::kernels::byteSwapVector(vector.data(), vector.size(), bits);
            EXPECT_EQ(plain, vector) << size << " bytes, " << bits << " bits";
        }
        // Here size counts samples of four bytes, not bytes.
        Bytes plain = randomBytes(size * 4, static_cast<unsigned>(size));
        Bytes vector = plain;
        util::kernels::narrow32To16Plain(plain.data(), size);
        util::kernels::narrow32To16Vector(vector.data(), size);
        // Narrowing works in place, so the result fills the first half of the buffer. What remains
        // behind it is not part of the result and may differ between the versions.
        EXPECT_EQ(Bytes(plain.begin(), plain.begin() + size * 2),
                  Bytes(vector.begin(), vector.begin() + size * 2))
            << size;
    }
}

// The 8-bit sample sits in the top byte of a 32-bit container. Flipping bit 31 converts between
// unsigned and signed and leaves the other bits alone: 0x12345678 becomes 0x92345678.
TEST(FlipSign8, TogglesTheTopBitOfEachContainer) {
    uint32_t samples[] = {0x80000000u, 0u, 0xFF000000u, 0x12345678u};
    util::flipSign8(samples, 4);
    EXPECT_EQ(samples[0], 0u);
    EXPECT_EQ(static_cast<int32_t>(samples[1]), INT32_MIN);
    EXPECT_EQ(samples[2], 0x7F000000u);
    EXPECT_EQ(samples[3], 0x92345678u);
}

// The low part is cut off, not rounded: 0xABCDEF01 gives 0xABCD, where rounding would give 0xABCE.
// The return value is the number of samples.
TEST(Narrow, KeepsTheHighPart) {
    uint32_t samples[] = {0x12345678u, 0xABCDEF01u};
    EXPECT_EQ(util::narrow32To16(samples, 2), 2u);
    uint16_t halves[2];
    std::memcpy(halves, samples, 4);
    EXPECT_EQ(halves[0], 0x1234);
    EXPECT_EQ(halves[1], 0xABCD);
    // A fresh array, since the first call has overwritten its input with the packed halves.
    uint32_t more[] = {0x12345678u, 0xABCDEF01u};
    EXPECT_EQ(util::narrow32To8(more, 2), 2u);
    auto* bytes = reinterpret_cast<uint8_t*>(more);
    EXPECT_EQ(bytes[0], 0x12);
    EXPECT_EQ(bytes[1], 0xAB);
}

// The sample moves to the top of the container and the bits below are zero, so full scale keeps
// its place at each width.
TEST(Widen, PutsTheSampleHigh) {
    uint8_t eight[] = {0x80, 0xFF};
    uint32_t out[2];
    EXPECT_EQ(util::widen8To32(eight, out, 2), 2u);
    EXPECT_EQ(out[0], 0x80000000u);
    EXPECT_EQ(out[1], 0xFF000000u);
    uint16_t sixteen[] = {0x1234, 0x8001};
    EXPECT_EQ(util::widen16To32(sixteen, out, 2), 2u);
    EXPECT_EQ(out[0], 0x12340000u);
    EXPECT_EQ(out[1], 0x80010000u);
}

// A pipe written in pieces of 30 bytes by a thread, then closed.
class PiecewisePipe {
public:
    explicit PiecewisePipe(size_t total) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        readEnd = fds[0];
        // The descriptor is captured by value, so the thread uses nothing of the object itself.
        m_writer = std::thread([fd = fds[1], total] {
            uint8_t piece[30];
            for (size_t done = 0; done < total; done += sizeof piece) {
                size_t n = std::min(sizeof piece, total - done);
                // Each piece is filled with its own index. 100 bytes come as 30, 30, 30 and 10,
                // with the values 0 to 3.
                std::memset(piece, static_cast<int>(done / 30), n);
                if (write(fd, piece, n) != static_cast<ssize_t>(n)) break;
                // The pause lets the reader find the pipe partly filled, so that a single read
                // would return too little.
                usleep(1000);
            }
            // Closing the write end is what gives the reader its end of file; without it a read
            // past the last byte would wait forever.
            close(fd);
        });
    }
    ~PiecewisePipe() {
        // Joined before the read end closes, since a write to a pipe without a reader raises
        // SIGPIPE.
        m_writer.join();
        close(readEnd);
    }
    int readEnd;

private:
    std::thread m_writer;
};

TEST(ReadFully, CollectsPiecesUntilTheCountOrTheEnd) {
    {
        PiecewisePipe pipe(100);
        uint8_t buffer[200];
        EXPECT_EQ(util::readFully(pipe.readEnd, buffer, 100), 100);
        // Byte 99 belongs to the fourth piece, so the value 3 shows that the pieces were joined in
        // order.
        EXPECT_EQ(buffer[99], 3);
        // At the end of the stream the result is 0, not an error.
        EXPECT_EQ(util::readFully(pipe.readEnd, buffer, 100), 0);
    }
    {
        PiecewisePipe pipe(100);
        uint8_t buffer[200];
        // The stream ends before the count is reached, and the bytes read so far are returned.
        EXPECT_EQ(util::readFully(pipe.readEnd, buffer, 200), 100);
    }
    uint8_t buffer[4];
    // An invalid descriptor makes the first read fail, which is reported as -1 and so differs from
    // an end of file.
    EXPECT_EQ(util::readFully(-1, buffer, 4), -1);
}

} // namespace
