// Locating and rewriting the Opus identification header's output gain.
#include "plugins/ffmpeg-decoder/opus_header_gain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "sdk/service/exceptions.h"

using tamberlyne_io::exception_io_data;

namespace ffmpeg_decoder {
namespace {

// The fixed part of an Ogg page header. Its last byte, 26, counts the entries of the segment table
// that follows, at most 255.
constexpr std::size_t page_header_bytes = 27;
// Offset of the output gain inside the OpusHead packet.
constexpr std::size_t gain_offset = 16;

struct head_page {
    std::vector<uint8_t> bytes; // the whole first page
    std::size_t gain_at = 0;    // offset of the gain inside it
};

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The first page, checked to hold an OpusHead, after a walk over every page
// header that makes sure no second stream starts later.
head_page readHeadPage(tamberlyne_io::file& file, tamberlyne_io::abort_callback& abort) {
    const uint64_t size = file.get_size(abort);
    head_page head;
    uint64_t at = 0;
    uint32_t serial = 0;
    bool first = true;
    while (at + page_header_bytes <= size) {
        uint8_t header[page_header_bytes + 255];
        file.seek(at, abort);
        file.read_object(header, page_header_bytes, abort);
        if (std::memcmp(header, "OggS", 4) != 0 || header[4] != 0) throw exception_io_data();
        const unsigned segments = header[26];
        file.read_object(header + page_header_bytes, segments, abort);
        // The body length is the sum of the segment table. Two entries of 255 and 45 make a body
        // of 300 and a page of 27 + 2 + 300 = 329 bytes.
        std::size_t body = 0;
        for (unsigned i = 0; i < segments; ++i)
            body += header[page_header_bytes + i];
        const std::size_t pageBytes = page_header_bytes + segments + body;
        // If the very first page is cut, first is still true after the loop and the file is
        // refused there.
        if (at + pageBytes > size) break; // a cut last page: nothing more to learn
        // Bit 2 of the header type marks the first page of a logical stream.
        const bool beginsStream = (header[5] & 2) != 0;
        if (first) {
            serial = le32(header + 14);
            if (!beginsStream) throw exception_io_data();
            head.bytes.resize(pageBytes);
            file.seek(at, abort);
            file.read_object(head.bytes.data(), pageBytes, abort);
            const std::size_t packet = page_header_bytes + segments;
            // 19 bytes is the shortest OpusHead, so passing this test also puts both gain bytes
            // inside the page.
            if (body < 19 || std::memcmp(head.bytes.data() + packet, "OpusHead", 8) != 0)
                throw exception_io_data();
            // With a one-entry segment table the packet starts at 28 and the gain at 44.
            head.gain_at = packet + gain_offset;
            first = false;
        } else if (beginsStream || le32(header + 14) != serial) {
            // Catches streams interleaved with the first one as well as streams chained after it.
            throw std::runtime_error("Files with several audio streams are not supported");
        }
        at += pageBytes;
    }
    if (first) throw exception_io_data();
    return head;
}

} // namespace

// Most significant bit first, starting from zero and with no final inversion, as Ogg requires; a
// common reflected CRC-32 routine gives other values. The table is built once, on the first call.
uint32_t ogg_page_crc(const uint8_t* page, std::size_t size) {
    static const auto table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ page[i]) & 0xFF];
    return crc;
}

double opus_header_gain_read(tamberlyne_io::file& file, tamberlyne_io::abort_callback& abort) {
    const head_page head = readHeadPage(file, abort);
    // Little-endian and signed, so the cast to int16_t has to come before the division. Bytes 00
    // FD read as 0xFD00 = -768, which is -3.0 dB.
    const auto q78 = static_cast<int16_t>(head.bytes[head.gain_at] | head.bytes[head.gain_at + 1] << 8);
    return q78 / 256.0;
}

// The checks in readHeadPage throw before anything is written, so a refused file stays as it was.
void opus_header_gain_write(tamberlyne_io::file& file, double gain, tamberlyne_io::abort_callback& abort) {
    head_page head = readHeadPage(file, abort);
    // 1.5 dB becomes 384 and is stored as bytes 80 01; 200 dB would be 51200 and is limited to
    // 32767, just under 128 dB.
    const auto q78 = static_cast<int16_t>(std::clamp(std::lround(gain * 256.0), -32768L, 32767L));
    head.bytes[head.gain_at] = static_cast<uint8_t>(q78 & 0xFF);
    head.bytes[head.gain_at + 1] = static_cast<uint8_t>((static_cast<uint16_t>(q78) >> 8) & 0xFF);
    // The checksum is defined over the page with its own four bytes at zero, so they are cleared
    // after the gain is set and before the CRC is taken.
    std::memset(head.bytes.data() + 22, 0, 4);
    const uint32_t crc = ogg_page_crc(head.bytes.data(), head.bytes.size());
    for (int i = 0; i < 4; ++i)
        head.bytes[22 + i] = static_cast<uint8_t>(crc >> (8 * i));
    file.seek(0, abort);
    file.write(head.bytes.data(), head.bytes.size(), abort);
}

} // namespace ffmpeg_decoder
