// The format tables of the picture services: format names to MIME types,
// the first decoder tier's raw formats, and the second tier's container and
// pixel formats with their bit counts and alpha.
#pragma once

#include <cstdint>

#include "foundation/zcl/guid.h"

namespace imaging {

// The MIME type of a short format name (ASCII case ignored); null for a null
// or unknown name. "bmp" answers "image/x-portable-bitmap": components
// compare against that text.
const char* mimeForFormatName(const char* name);

// The first tier's raw formats.
namespace rawFormat {
extern const GUID jpeg, bmp, png, gif, tiff;
}
// "JPEG", "BMP", "PNG", "GIF", "TIFF", or null.
const char* formatNameOfRawFormat(const GUID& raw);

// The second tier's container formats.
namespace container {
extern const GUID bmp, png, ico, jpeg, tiff, gif, wmp, dds, adng, heif, webp, raw, jpegXL;
}
// The name of the container (searched in table order), or null.
const char* formatNameOfContainer(const GUID& container);

// The second tier's pixel formats that its decoders report.
namespace pixelFormat {
extern const GUID bgr24, rgb24, bgr32, bgra32, rgba32, rgb48, rgba64;
}
// The bit count the pixel format's name states; 0 for one not in the table.
uint32_t bitsOfPixelFormat(const GUID& format);
// The format is one of those that carry alpha.
bool pixelFormatHasAlpha(const GUID& format);

} // namespace imaging
