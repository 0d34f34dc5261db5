// The Deflate64 decoder on streams that zlib writes. Without matches of 258
// bytes (where the two formats read length code 285 differently) a Deflate
// stream means the same in Deflate64, so zlib gives stored, fixed and dynamic
// blocks to check against; archives of 7z cover the codes only Deflate64 has
// (tests/local/zip_reader_test.cpp).
#include "sdk/filesystem/archive/inflate64.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

using namespace tamberlyne_io;

// Words in random order: many short matches, none near 258 bytes.
std::string words(std::size_t size) {
    static const char* list[] = {"alpha ", "beta ", "gamma ", "delta ", "river ", "stone ", "violin ",
                                 "drum ",  "lake ", "north ", "south ", "quiet ", "loud ",  "seven "};
    std::string out;
    uint32_t x = 12345;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        out += list[(x >> 16) % 14];
    }
    out.resize(size);
    return out;
}

std::string deflate_raw(const std::string& data, int level, int strategy) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Decodes stream handed over in pieces of piece bytes.
int decode(const std::string& stream, std::string& out, std::size_t piece = 7) {
    std::size_t at = 0;
    return inflate64_back(
        [&](const uint8_t*& data) -> std::size_t {
            const std::size_t n = std::min(piece, stream.size() - at);
            data = reinterpret_cast<const uint8_t*>(stream.data()) + at;
            at += n;
            return n;
        },
        [&](const uint8_t* data, std::size_t size) {
            EXPECT_LE(size, 65536u);
            out.append(reinterpret_cast<const char*>(data), size);
            return 0;
        });
}

TEST(Inflate64, DecodesStoredFixedAndDynamicBlocks) {
    const std::string text = words(300000);
    struct block_case {
        const char* what;
        int level;
        int strategy;
    };
    for (const auto& c : {block_case{"stored", 0, Z_DEFAULT_STRATEGY}, block_case{"fixed", 6, Z_FIXED},
                          block_case{"dynamic", 9, Z_DEFAULT_STRATEGY}}) {
        std::string out;
        EXPECT_EQ(decode(deflate_raw(text, c.level, c.strategy), out), Z_STREAM_END) << c.what;
        EXPECT_TRUE(out == text) << c.what;
    }
    std::string empty;
    EXPECT_EQ(decode(deflate_raw("", 6, Z_DEFAULT_STRATEGY), empty), Z_STREAM_END);
    EXPECT_TRUE(empty.empty());
}

TEST(Inflate64, BrokenStreamsFailWithoutRunningAway) {
    const std::string stream = deflate_raw(words(100000), 9, Z_DEFAULT_STRATEGY);
    std::string out;
    EXPECT_EQ(decode(stream.substr(0, stream.size() / 2), out), Z_BUF_ERROR);

    // Block type 3 does not exist.
    out.clear();
    EXPECT_EQ(decode(std::string(1, '\x07'), out), Z_DATA_ERROR);

    out.clear();
    std::string damaged = stream;
    for (std::size_t i = 20; i < damaged.size(); i += 97)
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    const int result = decode(damaged, out);
    EXPECT_TRUE(result == Z_DATA_ERROR || result == Z_BUF_ERROR) << result;
}

TEST(Inflate64, OutputFunctionStopsTheDecoder) {
    const std::string stream = deflate_raw(words(400000), 9, Z_DEFAULT_STRATEGY);
    std::size_t calls = 0;
    std::size_t at = 0;
    const int result = inflate64_back(
        [&](const uint8_t*& data) -> std::size_t {
            data = reinterpret_cast<const uint8_t*>(stream.data()) + at;
            const std::size_t n = stream.size() - at;
            at = stream.size();
            return n;
        },
        [&](const uint8_t*, std::size_t) { return ++calls == 2 ? 1 : 0; });
    EXPECT_EQ(result, Z_BUF_ERROR);
    EXPECT_EQ(calls, 2u);
}

} // namespace
