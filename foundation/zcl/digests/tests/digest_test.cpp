/*
 * Checks crc32_update and the MD5 functions against published values, zlib, a bitwise loop and the
 * md5sum program. Both digests choose between two ways of computing by the length of a call, at 64
 * bytes for CRC-32 on little-endian machines and at 256 KiB for MD5, so the tests use lengths on
 * both sides and carry a running state across the switch. The md5sum comparisons need that
 * program, a shell and a writable /tmp.
 */
#include "foundation/zcl/digests/crc32.h"
#include "foundation/zcl/digests/md5.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string hex_of(const zcl::md5_digest& d) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : d) {
        // High half first, and always two digits, so a byte of 10 gives "0a".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Runs the coreutils md5sum program over the bytes and returns its hex digest.
std::string md5sum_of(const std::string& bytes) {
    // An array rather than a pointer to a literal, because mkstemp writes the final name over the
    // X characters.
    char path[] = "/tmp/zcl_md5_XXXXXX";
    int fd = mkstemp(path);
    // EXPECT is used throughout because ASSERT returns without a value, which does not compile in
    // a function that returns a string.
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
    std::string command = std::string("md5sum ") + path;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    char line[256] = {};
    EXPECT_NE(fgets(line, sizeof line, pipe), nullptr);
    EXPECT_EQ(pclose(pipe), 0);
    unlink(path);
    // md5sum prints the 32 digits first and the file name after them. If nothing was read, the
    // zeroed buffer yields 32 null characters, which match no digest.
    return std::string(line, 32);
}

TEST(Crc32Update, MatchesTheCheckValue) {
    // Nine bytes take one eight-byte step and one single-byte step on the short path.
    EXPECT_EQ(zcl::crc32_update(0, "123456789", 9), 0xCBF43926u);
}

TEST(Crc32Update, ContinuesAcrossPieces) {
    std::string data;
    for (int i = 0; i < 1000; ++i)
        data += char(i * 7 + 3);
    const uint32_t whole = zcl::crc32_update(0, data.data(), data.size());
    // Split points on and off the eight-byte stride.
    for (std::size_t split : {0u, 1u, 7u, 8u, 9u, 500u, 999u}) {
        // Split 9 computes the first part with the tables and the other 991 bytes with zlib, so
        // the value returned by one must be a valid start for the other. Split 999 does the
        // reverse.
        uint32_t first = zcl::crc32_update(0, data.data(), split);
        EXPECT_EQ(zcl::crc32_update(first, data.data() + split, data.size() - split), whole) << split;
    }
}

// Short inputs take another way than long ones; every length, at every
// alignment and from any previous value, must give zlib's value.
TEST(Crc32Update, ShortAndLongInputsMatchZlib) {
    std::vector<unsigned char> data(200);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 131 + 17);
    // Zero starts a new CRC, the second value stands for one in progress, and all ones inverts to
    // a running state of zero.
    for (uint32_t previous : {0u, 0xCBF43926u, 0xFFFFFFFFu}) {
        for (std::size_t offset = 0; offset < 8; ++offset) {
            // Even at offset 7 the lengths run to 143, well past the switch at 64.
            for (std::size_t length = 0; length + offset <= 150; ++length) {
                const uLong expected = ::crc32(previous, data.data() + offset, static_cast<uInt>(length));
                ASSERT_EQ(zcl::crc32_update(previous, data.data() + offset, length), expected)
                    << "previous " << previous << " offset " << offset << " length " << length;
            }
        }
    }
}

TEST(Crc32Update, EmptyInputReturnsPrevious) {
    EXPECT_EQ(zcl::crc32_update(0, "", 0), 0u);
    // A non-zero previous value shows that no bytes means no change, not a restart from 0.
    EXPECT_EQ(zcl::crc32_update(0x12345678, "x", 0), 0x12345678u);
}

TEST(Crc32Update, AgreesWithBitwiseReferenceOnAllLengths) {
    // Works one bit at a time without tables or zlib, so it shares no code with either path under
    // test. The state is inverted at the start and at the end.
    auto reference = [](const uint8_t* p, std::size_t n) {
        uint32_t c = 0xFFFFFFFF;
        for (std::size_t i = 0; i < n; ++i) {
            c ^= p[i];
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
        return ~c;
    };
    std::vector<uint8_t> data(70);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 37 + 11);
    for (std::size_t n = 0; n <= data.size(); ++n)
        EXPECT_EQ(zcl::crc32_update(0, data.data(), n), reference(data.data(), n)) << n;
}

TEST(Md5, KnownDigests) {
    // An empty input is never fed to a block function by update; the digest comes from the padding
    // alone.
    EXPECT_EQ(hex_of(zcl::md5_of("", 0)), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(hex_of(zcl::md5_of("abc", 3)), "900150983cd24fb0d6963f7d28e17f72");
}

// Padding fills up to 56 bytes modulo 64, then adds 8 bytes of length. At 55 that is 1 + 8 bytes,
// ending at 64; at 56 it is 64 + 8, ending at 128. Lengths 119 and 120 repeat this one block
// later. 262143 is the last length hashed here and 262144 the first given to the library.
TEST(Md5, PaddingBoundariesAgreeWithMd5sum) {
    // 55 bytes pad within one block; 56 and 64 need an extra one.
    // Around 256 KiB a call moves from the block function here to the library's.
    for (std::size_t n : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000u, 1023u, 1024u, 1025u, 5000u, 262143u, 262144u,
                          262145u, 300000u}) {
        std::string bytes;
        for (std::size_t i = 0; i < n; ++i)
            bytes += char('a' + i % 26);
        EXPECT_EQ(hex_of(zcl::md5_of(bytes.data(), bytes.size())), md5sum_of(bytes)) << n;
    }
}

TEST(Md5, PiecewiseUpdatesGiveTheSameDigest) {
    std::string bytes(300, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i);
    const auto whole = zcl::md5_of(bytes.data(), bytes.size());
    zcl::md5_hash h;
    // Pieces of 1, 3, 7, 15, 31, 63 and 127 bytes start at 0, 1, 4, 11, 26, 57 and 120, and the
    // last is cut to 53 bytes. Several cross a 64-byte boundary with a partly filled block.
    for (std::size_t pos = 0, step = 1; pos < bytes.size(); pos += step, step = step * 2 + 1)
        h.update(bytes.data() + pos, std::min(step, bytes.size() - pos));
    EXPECT_EQ(h.finish(), whole);
    // The object starts over after finishing.
    h.update("abc", 3);
    EXPECT_EQ(hex_of(h.finish()), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, ShortAndLongUpdatesCarryOneRunningState) {
    std::string bytes(7000 + 2 * 270000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 31 + 7);
    // Short and long calls alternate, each starting mid-block.
    zcl::md5_hash h;
    std::size_t pos = 0;
    // The two long calls start at 3612 and 274643, with 28 and 19 bytes waiting in the block, so
    // those bytes must move into the library's record and the leftovers back out.
    for (std::size_t step : {3u, 1500u, 61u, 2048u, 270000u, 1u, 1030u, 270000u, 700u}) {
        h.update(bytes.data() + pos, step);
        pos += step;
    }
    // Feeds the remaining 1657 bytes.
    h.update(bytes.data() + pos, bytes.size() - pos);
    EXPECT_EQ(hex_of(h.finish()), md5sum_of(bytes));
}

TEST(Md5, FinalFreesExtraAndZeroesTheContext) {
    zcl::md5_context ctx;
    zcl::md5_init(ctx);
    // Must come after md5_init, which sets extra to null and would lose the pointer. The block has
    // to come from malloc because md5_final releases it with free.
    ctx.extra = std::malloc(32); // leak checking catches a missed free
    zcl::md5_update(ctx, "abc", 3);
    uint8_t out[16];
    zcl::md5_final(ctx, out);
    // The context itself is still alive on the stack, so its fields can be read after md5_final
    // has cleared them.
    EXPECT_EQ(ctx.extra, nullptr);
    EXPECT_EQ(ctx.state[0], 0u);
    EXPECT_EQ(ctx.count[0], 0u);
}

} // namespace
