// The separator control, window class "tamberlyne:separator": a static-like
// label that paints its caption in the font set on it (WM_SETFONT), followed
// by an etched horizontal line to its right edge. Dialog templates name the
// class; register it before such a dialog is created. Owner thread of the
// windows.
#pragma once

namespace uilib {

inline constexpr const char* separator_class = "tamberlyne:separator";

// Registers the class once per process; true when it is registered.
bool register_separator_class();

} // namespace uilib
