// What a picture is and how big, read from its headers without decoding a
// pixel: AVIF, HEIC, TIFF, ICO, GIF, JPEG, WebP, PNG, BMP and JPEG XL (bare
// codestream or container).
#pragma once

#include "foundation/kv/stream.h"

#include <cstddef>
#include <cstdint>

namespace KV {

struct imageInfo {
    uint32_t width = 0;  // displayed size: swapped for a quarter-turn orientation
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
    bool alpha = false; // the picture may be transparent
    const char* name = nullptr;
    const char* extension = nullptr; // without the dot
    const char* mime = nullptr;
    uint32_t orientation = 0; // Exif orientation 1 to 8; 0 when unknown
};

// Identifies the picture by its first bytes and reads its headers. A
// seekable stream is first set to its start; TIFF needs a seekable stream.
// Unknown or damaged data throws invalid_input; the thread's abort object
// ends a JPEG scan or a JPEG XL box walk with user_abort.
imageInfo readImageInfo(streamIn& stream);

// A TIFF header and its first directory in memory (an Exif block); the
// orientation is 1 when the directory has none.
imageInfo readTiffInfo(const void* data, std::size_t length);

} // namespace KV
