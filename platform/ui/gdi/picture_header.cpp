// Claimed picture sizes from the first bytes of PNG, JPEG, GIF, TIFF and BMP.
// Every read is checked against the end of the bytes: the input is whatever
// a file, a tag or a server handed over.
#include "platform/ui/gdi/picture_header.h"

#include <algorithm>
#include <cstring>

namespace ui::detail {

namespace {

// Bounds-checked reads; out of range reads as absent.
class bytes {
public:
    bytes(const uint8_t* data, std::size_t size, bool big_endian = true)
        : data_(data), size_(size), big_(big_endian) {}
    bool has(std::size_t at, std::size_t n) const { return at <= size_ && n <= size_ - at; }
    std::optional<uint32_t> u8(std::size_t at) const {
        if (!has(at, 1)) return std::nullopt;
        return data_[at];
    }
    std::optional<uint32_t> u16(std::size_t at) const {
        if (!has(at, 2)) return std::nullopt;
        const uint32_t a = data_[at], b = data_[at + 1];
        return big_ ? a << 8 | b : b << 8 | a;
    }
    std::optional<uint32_t> u32(std::size_t at) const {
        const auto high = u16(at), low = u16(at + 2);
        if (!high || !low) return std::nullopt;
        return big_ ? *high << 16 | *low : *low << 16 | *high;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    bool big_;
};

std::optional<picture_size> sized(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) return std::nullopt;
    return picture_size{width, height};
}

std::optional<picture_size> png(const bytes& in) {
    // The signature, then the IHDR chunk, which must come first.
    static constexpr uint8_t ihdr[] = {'I', 'H', 'D', 'R'};
    const auto width = in.u32(16), height = in.u32(20);
    if (!width || !height) return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i)
        if (in.u8(12 + i) != ihdr[i]) return std::nullopt;
    return sized(*width, *height);
}

bool is_frame_marker(uint32_t code) {
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

std::optional<picture_size> jpeg(const bytes& in) {
    std::size_t at = 2;
    for (;;) {
        // Bytes between segments are passed over up to the next marker, as
        // the decoder does with them.
        while (in.u8(at) && *in.u8(at) != 0xFF)
            ++at;
        while (in.u8(at) == 0xFFu)
            ++at;
        const auto code = in.u8(at);
        if (!code) return std::nullopt;
        ++at;
        if (*code == 0x01 || (*code >= 0xD0 && *code <= 0xD8)) continue; // no length follows
        if (*code == 0xD9 || *code == 0xDA) return std::nullopt;         // no frame before the scan
        const auto length = in.u16(at);
        if (!length || *length < 2) return std::nullopt;
        if (is_frame_marker(*code)) {
            const auto height = in.u16(at + 3), width = in.u16(at + 5);
            if (!height || !width) return std::nullopt;
            return sized(*width, *height);
        }
        at += *length;
    }
}

// Little-endian throughout.
std::optional<picture_size> gif(const bytes& in) {
    const auto screen_width = in.u16(6), screen_height = in.u16(8), flags = in.u8(10);
    if (!screen_width || !screen_height || !flags) return std::nullopt;
    uint32_t width = *screen_width, height = *screen_height;
    std::size_t at = 13;
    if (*flags & 0x80) at += std::size_t(3) << ((*flags & 7) + 1);
    // Sub-blocks up to their terminator; false when the bytes end first.
    auto skip_blocks = [&]() -> bool {
        for (;;) {
            const auto length = in.u8(at);
            if (!length) return false;
            at += 1 + *length;
            if (*length == 0) return true;
        }
    };
    // Every frame counts: one that reaches past the screen makes the
    // picture as large as the frame says.
    for (;;) {
        const auto introducer = in.u8(at);
        if (!introducer || *introducer == 0x3B) break;
        if (*introducer == 0x21) {
            at += 2;
            if (!skip_blocks()) break;
        } else if (*introducer == 0x2C) {
            const auto left = in.u16(at + 1), top = in.u16(at + 3), w = in.u16(at + 5), h = in.u16(at + 7);
            const auto frame_flags = in.u8(at + 9);
            if (!left || !top || !w || !h || !frame_flags) break;
            width = std::max(width, *left + *w);
            height = std::max(height, *top + *h);
            at += 10;
            if (*frame_flags & 0x80) at += std::size_t(3) << ((*frame_flags & 7) + 1);
            at += 1; // the code size
            if (!skip_blocks()) break;
        } else {
            break;
        }
    }
    return sized(width, height);
}

// The first directory, the one the decoder reads. A tag given twice counts
// with its larger value.
std::optional<picture_size> tiff(const bytes& in) {
    const auto first = in.u32(4);
    if (!first) return std::nullopt;
    const auto count = in.u16(*first);
    if (!count) return std::nullopt;
    uint32_t width = 0, height = 0;
    for (uint32_t i = 0; i < *count; ++i) {
        const std::size_t entry = std::size_t(*first) + 2 + std::size_t(i) * 12;
        const auto tag = in.u16(entry), type = in.u16(entry + 2), values = in.u32(entry + 4);
        if (!tag || !type || !values) return std::nullopt;
        if ((*tag != 256 && *tag != 257) || *values != 1) continue;
        std::optional<uint32_t> value;
        if (*type == 3) value = in.u16(entry + 8); // SHORT
        if (*type == 4) value = in.u32(entry + 8); // LONG
        if (!value) return std::nullopt;
        uint32_t& side = *tag == 256 ? width : height;
        side = std::max(side, *value);
    }
    return sized(width, height);
}

// The largest info header there is (the fifth version's).
constexpr uint32_t bmp_largest_info_header = 124;

// Whether the parts the header places before the pixels lie within the
// bytes. gdk-pixbuf's reader makes room for whatever these fields claim
// before it finds the bytes missing: the info header's length (2.9 GB from
// a file of 35 bytes), the colours of the palette (read as a signed count,
// so that a "negative" one passes its check) and the offset of the pixels.
bool bmp_parts_fit(const bytes& in, std::size_t size, uint32_t header) {
    const auto offset = in.u32(10);
    if (!offset || *offset > size) return false;
    if (header > bmp_largest_info_header || 14 + header > size) return false;
    const auto depth = header < 40 ? in.u16(24) : in.u16(28);
    if (!depth) return false;
    // The colours used come with the longer headers; 0 there, and the core
    // header always, mean the whole palette of a depth of 8 bits or less.
    uint64_t colours = header >= 40 ? *in.u32(46) : 0;
    if (colours == 0 && *depth <= 8) colours = uint64_t(1) << *depth;
    const uint64_t entry = header == 12 ? 3 : 4;
    return 14 + uint64_t(header) + colours * entry <= size;
}

std::optional<picture_size> bmp(const bytes& in, std::size_t size) {
    const auto header = in.u32(14);
    if (!header || *header < 12) return std::nullopt;
    std::optional<picture_size> claimed;
    if (*header < 40) {
        const auto width = in.u16(18), height = in.u16(20);
        if (!width || !height) return std::nullopt;
        claimed = sized(*width, *height);
    } else {
        const auto width = in.u32(18), height = in.u32(22);
        if (!width || !height) return std::nullopt;
        // A top-down bitmap stores its height negative; a negative width is
        // taken as the huge number it reads as, which no ceiling lets
        // through.
        const auto signed_height = static_cast<int32_t>(*height);
        claimed = sized(*width, signed_height < 0 ? 0u - *height : *height);
    }
    if (claimed && !bmp_parts_fit(in, size, *header)) return std::nullopt;
    return claimed;
}

} // namespace

std::optional<picture_size> header_size(const char* loader, const uint8_t* data, std::size_t size) {
    if (!loader || !data) return std::nullopt;
    if (std::strcmp(loader, "png") == 0) return png(bytes(data, size));
    if (std::strcmp(loader, "jpeg") == 0) return jpeg(bytes(data, size));
    if (std::strcmp(loader, "gif") == 0) return gif(bytes(data, size, false));
    if (std::strcmp(loader, "bmp") == 0) return bmp(bytes(data, size, false), size);
    if (std::strcmp(loader, "tiff") == 0) return tiff(bytes(data, size, size > 0 && data[0] == 'M'));
    return std::nullopt;
}

} // namespace ui::detail
