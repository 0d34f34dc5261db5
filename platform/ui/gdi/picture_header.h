// The size a picture's own header claims, read from the bytes before any
// decoder sees them, for the formats the layer decodes: PNG, JPEG, GIF,
// TIFF and BMP. Where a header says its size twice (a TIFF tag repeated, a
// GIF frame reaching past the screen) the larger claim is the one kept, so
// that whatever a decoder believes is at most that. Any thread; pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace ui::detail {

struct picture_size {
    uint32_t width = 0;
    uint32_t height = 0;
};

// The claimed size for bytes of the format gdk-pixbuf names loader ("png",
// "jpeg", "gif", "tiff", "bmp"); none when the header is cut short, damaged,
// says 0 or belongs to another format. A BMP header also gives none when its
// other fields (the info header's length, the palette, the offset of the
// pixels) reach past the bytes: its decoder makes room for what they claim.
std::optional<picture_size> header_size(const char* loader, const uint8_t* data, std::size_t size);

} // namespace ui::detail
