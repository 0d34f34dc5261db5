#include "plugins/video/core/system_font.h"

#include <atomic>

namespace util {

namespace {

// Constant-initialised, so the window module's load-time call may come
// before or after this file's statics.
std::atomic<IconTitleFontReader> g_reader{nullptr};

} // namespace

void SetIconTitleFontReader(IconTitleFontReader reader) {
    g_reader.store(reader);
}

bool IconTitleFont(settings::LogFont& out) {
    const IconTitleFontReader reader = g_reader.load();
    return reader && reader(out);
}

} // namespace util
