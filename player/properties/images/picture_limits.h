// The ceiling on decoded pictures: the largest side and the most pixel
// bytes a decode may make, two advanced settings under Display > Album art
// read at each decode, and the failure a picture past them raises. A header
// can claim any size in a few bytes, so every decoder is held to these
// before it allocates.
#pragma once

#include <cstdint>

#include "platform/ui/gdi/gdiplus.h"

namespace imaging {

// The limits the settings give now. Any thread; reads the configuration
// store.
ui::Gdiplus::PictureLimits configuredPictureLimits();

// Throws std::runtime_error "The picture is too large to decode: <width> x
// <height> pixels" unless the limits allow the size.
void checkPictureSize(const ui::Gdiplus::PictureLimits& limits, uint64_t width, uint64_t height);

} // namespace imaging
