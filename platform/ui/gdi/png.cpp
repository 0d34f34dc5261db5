// PNG files of pixels, for snapshots: always 8-bit RGBA, so that a file's
// format does not change with what the window shows (cairo's own writer
// drops the alpha channel of an opaque picture).
#include <zlib.h>

#include <algorithm>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/ui/gdi/png.h"

namespace ui::detail {

namespace {

// Turns premultiplied 32-bit pixels into a complete PNG held in memory, then writes it to disk in
// one go. write_png builds raw rows of straight-alpha bytes, deflates them with zlib and wraps
// header and data in chunks. The path is opened only after compression has succeeded, so an
// earlier failure leaves an existing file as it was.
void put32(std::string& out, uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

// The length covers the data alone, while the checksum covers the four type bytes as well; a
// reader rejects the chunk if the two are mixed up.
void chunk(std::string& out, const char* type, const std::string& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, static_cast<uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// Premultiplied ARGB back to straight alpha.
uint8_t straight(uint32_t channel, uint32_t alpha) {
    // Adding half of alpha rounds to nearest: channel 64 at alpha 128 gives (16320 + 64) / 128 =
    // 128. The cap catches a channel greater than its alpha, and alpha 0 must not reach the
    // division.
    return alpha == 0 ? 0
                      : static_cast<uint8_t>(std::min<uint32_t>(255, (channel * 255 + alpha / 2) / alpha));
}

} // namespace

bool write_png(const backing_store& store, const char* path) {
    if (store.width <= 0 || store.height <= 0) return false;
    std::string raw;
    raw.reserve(static_cast<size_t>(store.height) * (1 + static_cast<size_t>(store.width) * 4));
    for (int y = 0; y < store.height; ++y) {
        raw += '\0'; // no filter
        for (int x = 0; x < store.width; ++x) {
            const uint32_t p = store.pixels[static_cast<size_t>(y) * store.width + x];
            const uint32_t a = p >> 24;
            raw += static_cast<char>(straight((p >> 16) & 0xFF, a));
            raw += static_cast<char>(straight((p >> 8) & 0xFF, a));
            raw += static_cast<char>(straight(p & 0xFF, a));
            raw += static_cast<char>(a);
        }
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 6) != Z_OK)
        return false;
    // compress2 has replaced the upper bound with the real length; without the cut the data would
    // end in padding.
    packed.resize(packed_size);

    std::string header;
    put32(header, static_cast<uint32_t>(store.width));
    put32(header, static_cast<uint32_t>(store.height));
    header += '\x08'; // bits per channel
    header += '\x06'; // RGBA
    header += std::string(3, '\0');
    std::string file = "\x89PNG\r\n\x1a\n";
    chunk(file, "IHDR", header);
    chunk(file, "IDAT", packed);
    chunk(file, "IEND", {});

    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path, "wb"), std::fclose);
    if (!f) return false;
    return std::fwrite(file.data(), 1, file.size(), f.get()) == file.size() && std::fflush(f.get()) == 0;
}

} // namespace ui::detail
