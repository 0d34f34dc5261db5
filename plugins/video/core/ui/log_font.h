// The video plug-in's stored font record (settings::LogFont: the face
// name in UTF-16) and the window layer's font description (UTF-8), one
// from the other. A face name too long for the other's field is cut whole
// characters short of its end. Any thread.
#pragma once

#include "platform/ui/gdi/gdi_types.h"
#include "plugins/video/core/settings.h"

namespace util {

ui::LOGFONT ToLogFont(const settings::LogFont& stored);
settings::LogFont FromLogFont(const ui::LOGFONT& font);

} // namespace util
