// Picture routines of the album art: decoding bytes, cutting dark borders
// off, encoding back. Each call works on pictures of its own; any thread.
// Failures come back as empty results, never as exceptions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "plugins/video/sdk/image_codec.h"

namespace zu::art {

// A pixel is dark when each of its blue, green and red bytes is at most this
// (the fourth byte does not count).
inline constexpr uint32_t kDarkLevel = 20;

// The decoded picture; none for bytes that are no picture, or without the
// program's codec.
std::optional<img::Pixels> ImageFromMemory(const void* bytes, std::size_t size);
// The picture without the dark rows at its top and bottom and the dark
// columns at its left and right; the whole picture when it has none or is
// dark everywhere.
img::Pixels CropDarkBorders(const img::Pixels& picture);
// Both steps; none when the bytes do not decode.
std::optional<img::Pixels> RemoveBlackAreas(const void* bytes, std::size_t size);
// The encoding by the encoder of "image/" + format ("jpeg"); false when
// there is no such encoder or it fails.
bool EncodeBitmap(const std::string& format, std::string& out, const img::Pixels& picture);

} // namespace zu::art
