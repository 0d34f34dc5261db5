// PNG files of a window's pixels.
#pragma once

#include "platform/ui/core/backend.h"

namespace ui::detail {

// Writes the pixels as an 8-bit RGBA PNG file; false on failure.
bool write_png(const backing_store& store, const char* path);

} // namespace ui::detail
