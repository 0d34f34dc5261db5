// Reading the X screen for the desktop tests, kept apart from the window
// layer's headers (the toolkit's headers define names the layer uses).
#pragma once

#include <cstdint>
#include <vector>

// How many pixels of the screen's rectangle differ from the 0xAARRGGBB
// pixels given (w × h, row by row); -1 when the screen cannot be read.
int screen_pixels_differing(int x, int y, int w, int h, const uint32_t* pixels);

// The screen's rectangle as opaque 0xFFRRGGBB pixels, row by row; false
// when the screen cannot be read.
bool screen_pixels_read(int x, int y, int w, int h, std::vector<uint32_t>& out);
