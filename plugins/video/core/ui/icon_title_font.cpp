// The window layer's icon-title font as the plug-in's settings store fonts:
// the layer's face name is UTF-8, the stored one UTF-16.
#include <cstring>

#include "foundation/zcl/utf8.h"
#include "platform/ui/gdi/gdi_types.h"
#include "platform/ui/theme/theme.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/system_font.h"

namespace deridod_ui {

namespace {

bool ReadIconTitleFont(settings::LogFont& out) {
    ui::LOGFONT font;
    if (!ui::SystemParametersInfo(ui::SPI_GETICONTITLELOGFONT, sizeof font, &font, 0)) return false;
    settings::LogFont stored{};
    stored.height = font.lfHeight;
    stored.width = font.lfWidth;
    stored.escapement = font.lfEscapement;
    stored.orientation = font.lfOrientation;
    stored.weight = font.lfWeight;
    stored.italic = font.lfItalic;
    stored.underline = font.lfUnderline;
    stored.strike_out = font.lfStrikeOut;
    stored.char_set = font.lfCharSet;
    stored.out_precision = font.lfOutPrecision;
    stored.clip_precision = font.lfClipPrecision;
    stored.quality = font.lfQuality;
    stored.pitch_and_family = font.lfPitchAndFamily;
    zcl::utf16_from_utf8_bounded(stored.face_name, std::size(stored.face_name), font.lfFaceName,
                                 strnlen(font.lfFaceName, sizeof font.lfFaceName));
    out = stored;
    return true;
}

const bool g_installed = [] {
    util::SetIconTitleFontReader(&ReadIconTitleFont);
    return true;
}();

} // namespace

} // namespace deridod_ui
