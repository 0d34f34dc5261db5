// The picture decoder behind the decoder service, for callers in this
// module that know the size they will scale the picture to.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/ui/gdi/gdiplus.h"
#include "sdk/ui/image.h"

namespace imaging {

// Decodes the bytes as the decoder service does, held to the configured
// picture limits; with a size in decodeFor a JPEG may come out reduced (see
// ui::Gdiplus::DecodeFor), and info then tells the reduced size; reduced,
// where given, is set to whether the picture has fewer pixels than its
// header gives; scaledFrom, where given, to the size the header gives
// (turned as the pixels are) when the pixels are a reduced decode of it, to
// 0 x 0 otherwise. Throws
// exception_aborted, and std::runtime_error for bytes no tier reads or a
// picture past the limits. Any thread; blocks while it decodes.
std::unique_ptr<tlyn::bitmap> decodePicture(const void* data, std::size_t size, tlyn::bitmapInfo_t* info,
                                            tamberlyne_io::abort_callback& abort,
                                            const ui::Gdiplus::DecodeFor& decodeFor, bool* reduced = nullptr,
                                            tlyn::imageSize_t* scaledFrom = nullptr);

} // namespace imaging
