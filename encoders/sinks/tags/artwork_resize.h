// --artwork-size: cover art larger than the limit is scaled down, keeping
// its aspect ratio, and stored as JPEG. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// When the picture's width or height exceeds maxSize, scales both sides by
// maxSize / longer side (each truncated to whole pixels), replaces output
// with a JPEG of quality 95 and returns true; otherwise leaves output as it
// was and returns false. Throws std::runtime_error naming the failing call
// (output untouched) for bytes no decoder takes, damaged pictures and
// ImageTooLargeError for pictures over the decoder's size limits.
bool resizeArtwork(const void* data, size_t size, uint32_t maxSize, std::string& output);
