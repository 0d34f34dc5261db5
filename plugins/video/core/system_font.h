// The system's icon-title font. The plug-in's core has no window layer: the
// plug-in's window module, which has, hands its reader over as it loads.
#pragma once

namespace settings {
struct LogFont;
}

namespace util {

// Fills out with the icon-title font; false when it cannot.
using IconTitleFontReader = bool (*)(settings::LogFont& out);
// Set once as the window module loads.
void SetIconTitleFontReader(IconTitleFontReader reader);
// The font through the reader; false, out unchanged, before a reader is set
// or when it fails. Any thread.
bool IconTitleFont(settings::LogFont& out);

} // namespace util
