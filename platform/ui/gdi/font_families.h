// The font families the text engine can draw with, for a font chooser.
#pragma once

#include <string>
#include <vector>

namespace ui {

// The family names of the fonts installed, sorted without regard to ASCII
// case, each once. Throws std::runtime_error when the text libraries are
// missing. Any thread.
std::vector<std::string> font_families();

} // namespace ui
