// Scaling a raster down: whole blocks of pixels averaged first (a box
// filter by an integer factor that leaves at least twice the target's
// pixels along each side), then one separable cubic filter, stretched to the
// rest of the scale, to the target size. The picture's edges are extended
// by their own pixels, and colours are averaged weighted by alpha, so a
// transparent pixel lends no colour to its neighbours.
#pragma once

#include <cstdint>
#include <memory>

#include "sdk/ui/image.h"

namespace imaging {

// True when shrinkPicture scales source to width x height: neither side
// grows and one of them shrinks.
bool shrinks(const tlyn::bitmap& source, uint32_t width, uint32_t height);

// A new raster of width x height in format (tlyn::PixelFormat32bppARGB or
// tlyn::PixelFormat32bppRGB) with the whole of source scaled into it; a
// format without alpha comes out opaque. Only for a size shrinks() allows.
std::unique_ptr<tlyn::bitmap> shrinkPicture(const tlyn::bitmap& source, uint32_t width, uint32_t height,
                                            uint32_t format);

} // namespace imaging
