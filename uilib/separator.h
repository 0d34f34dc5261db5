// The caption control of dialog sections, window class
// "tamberlyne:separator": its window text in the font it was given, then an
// etched line from the end of the text to its right edge at half height;
// grey text while disabled. Main thread.
#pragma once

namespace uilib {

inline constexpr const char* separator_class_name = "tamberlyne:separator";

// Registers the class on the first call; later calls do nothing.
void register_separator_class();

} // namespace uilib
