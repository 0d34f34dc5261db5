// Pictures whose headers claim sizes no picture shown needs, each a few
// dozen bytes, and the way to try them: in a second run of the test program
// under a memory limit, so that a decoder that believes the header ends the
// child and not the machine the tests share; and small pictures whose other
// fields claim room past their bytes. Header only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace ui_testing {

namespace huge_detail {

inline void be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}
inline void le16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void le32(std::vector<uint8_t>& out, uint32_t v) {
    le16(out, v & 0xFFFF);
    le16(out, v >> 16);
}
inline uint32_t crc32(const uint8_t* p, std::size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return c ^ 0xFFFFFFFFu;
}
inline void png_chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    be32(out, uint32_t(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    be32(out, crc32(out.data() + start, out.size() - start));
}

} // namespace huge_detail

// 58 bytes: a valid header of 65535 x 65535 RGBA pixels and a start of data.
inline std::vector<uint8_t> huge_png() {
    using namespace huge_detail;
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    be32(header, 65535);
    be32(header, 65535);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    png_chunk(out, "IHDR", header);
    png_chunk(out, "IDAT", {0x78, 0x9C, 0x62, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    return out;
}

// 32 bytes: a file header, a 12-byte core header of 32768 x 16384 pixels at
// 24 bits, and six bytes of pixels.
inline std::vector<uint8_t> huge_bmp() {
    using namespace huge_detail;
    std::vector<uint8_t> out = {'B', 'M'};
    le32(out, 32);
    le32(out, 0);
    le32(out, 26);
    le32(out, 12);
    le16(out, 32768);
    le16(out, 16384);
    le16(out, 1);
    le16(out, 24);
    out.insert(out.end(), 6, 0);
    return out;
}

// A logical screen of 63993 x 63993 with one 1 x 1 frame.
inline std::vector<uint8_t> huge_gif() {
    using namespace huge_detail;
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    le16(out, 63993);
    le16(out, 63993);
    out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF}); // a table of two colours
    out.push_back(0x2C);
    le16(out, 0);
    le16(out, 0);
    le16(out, 1);
    le16(out, 1);
    out.insert(out.end(), {0, 2, 2, 0x4C, 0x01, 0, 0x3B});
    return out;
}

// One grey pixel, 1 wide, whose first directory gives ImageLength twice:
// first 1, then `second`.
inline std::vector<uint8_t> tiff_with_two_lengths(uint32_t second) {
    using namespace huge_detail;
    std::vector<uint8_t> out = {'I', 'I', 42, 0};
    le32(out, 8);
    struct entry {
        uint16_t tag, type;
        uint32_t value;
    };
    const entry entries[] = {{256, 3, 1}, {257, 3, 1}, {257, 3, second}, {258, 3, 8}, {259, 3, 1},
                             {262, 3, 1}, {273, 4, 0}, {277, 3, 1},      {278, 3, 1}, {279, 4, 1}};
    const uint32_t pixel_at = 8 + 2 + uint32_t(std::size(entries)) * 12 + 4;
    le16(out, uint32_t(std::size(entries)));
    for (const entry& e : entries) {
        le16(out, e.tag);
        le16(out, e.type);
        le32(out, 1);
        le32(out, e.tag == 273 ? pixel_at : e.value);
    }
    le32(out, 0);
    out.push_back(0x80);
    return out;
}

// A 2 x 2 BMP with a 40-byte info header, whose info header length, data
// offset, colours used and depth are as given: at 8 bits a palette of four
// colours follows the header.
inline std::vector<uint8_t> small_bmp(uint32_t info_header, uint32_t offset, uint32_t colours,
                                      uint16_t depth) {
    using namespace huge_detail;
    const std::size_t palette = depth == 8 ? 16 : 0, row = depth == 8 ? 4 : 8;
    std::vector<uint8_t> out = {'B', 'M'};
    le32(out, uint32_t(54 + palette + 2 * row));
    le32(out, 0);
    le32(out, offset);
    le32(out, info_header);
    le32(out, 2);
    le32(out, 2);
    le16(out, 1);
    le16(out, depth);
    for (int field = 0; field < 4; ++field) // compression, image size, resolution
        le32(out, 0);
    le32(out, colours);
    le32(out, 0);
    for (std::size_t i = 0; i < palette; ++i)
        out.push_back(uint8_t(i * 16));
    out.insert(out.end(), 2 * row, 0x40);
    return out;
}

struct hostile_bmp {
    const char* name;
    std::vector<uint8_t> bytes;
};

// BMPs whose fields place parts past their bytes. The BMP reader makes room
// for gigabytes for the first, the third and the fifth before it finds the
// bytes missing.
inline std::vector<hostile_bmp> hostile_bmps() {
    std::vector<uint8_t> long_header = small_bmp(0xAAAAAAAA, 54, 0, 24);
    long_header.resize(35);
    return {
        {"an info header of 2.9 GB in 35 bytes", long_header},
        {"an info header one byte longer than any", small_bmp(125, 54, 0, 24)},
        {"pixels 2 GiB on", small_bmp(40, 0x80000000, 0, 24)},
        {"pixels past the end", small_bmp(40, 71, 0, 24)},
        {"a palette of 0xF0000000 colours at 8 bits", small_bmp(40, 70, 0xF0000000, 8)},
        {"a palette of 0x30000000 colours at 24 bits", small_bmp(40, 54, 0x30000000, 24)},
        {"a palette of 256 colours in 78 bytes", small_bmp(40, 70, 256, 8)},
    };
}

struct limited_run {
    int status = -1; // as pclose gives it
    std::string output;
};

// Runs the named test of this program (disabled ones included) in a child
// with its memory held to limit_mb. The sanitizer builds reserve terabytes
// of address space at start, which an address-space limit would refuse, so
// there the sanitizer's own resident-memory and allocation limits stand in.
inline limited_run run_test_under_memory_limit(const std::string& test, unsigned limit_mb) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    limited_run result;
    if (n <= 0) return result;
    self[n] = 0;
    const std::string program =
        std::string("'") + self + "' --gtest_also_run_disabled_tests --gtest_filter='" + test + "' 2>&1";
    const std::string mb = std::to_string(limit_mb);
#if defined(__SANITIZE_ADDRESS__)
    const char* sanitizer = "ASAN_OPTIONS";
#elif defined(__SANITIZE_THREAD__)
    const char* sanitizer = "TSAN_OPTIONS";
#else
    const char* sanitizer = nullptr;
#endif
    std::string command;
    if (sanitizer) {
        const char* options = std::getenv(sanitizer);
        command = std::string(sanitizer) + "='" + (options ? std::string(options) + ":" : std::string()) +
                  "hard_rss_limit_mb=" + mb + ":malloc_limit_mb=" + mb + "' " + program;
    } else {
        command = "prlimit --as=" + std::to_string(uint64_t(limit_mb) << 20) + " " + program;
    }
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        result.output += buffer;
    result.status = ::pclose(pipe);
    return result;
}

} // namespace ui_testing
