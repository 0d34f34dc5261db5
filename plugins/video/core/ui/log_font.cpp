// The stored font record and the window layer's, one from the other.
#include "plugins/video/core/ui/log_font.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "plugins/video/core/text/html.h"

namespace util {

ui::LOGFONT ToLogFont(const settings::LogFont& stored) {
    ui::LOGFONT lf;
    lf.lfHeight = stored.height;
    lf.lfWidth = stored.width;
    lf.lfEscapement = stored.escapement;
    lf.lfOrientation = stored.orientation;
    lf.lfWeight = stored.weight;
    lf.lfItalic = stored.italic;
    lf.lfUnderline = stored.underline;
    lf.lfStrikeOut = stored.strike_out;
    lf.lfCharSet = stored.char_set;
    lf.lfOutPrecision = stored.out_precision;
    lf.lfClipPrecision = stored.clip_precision;
    lf.lfQuality = stored.quality;
    lf.lfPitchAndFamily = stored.pitch_and_family;
    const std::size_t n = std::find(std::begin(stored.face_name), std::end(stored.face_name), u'\0') -
                          std::begin(stored.face_name);
    const std::string face = util::Utf16ToUtf8(std::u16string_view(stored.face_name, n));
    // Cut whole characters short of the field's end.
    std::size_t keep = std::min(face.size(), sizeof(lf.lfFaceName) - 1);
    while (keep > 0 && keep < face.size() && (static_cast<unsigned char>(face[keep]) & 0xC0) == 0x80)
        --keep;
    std::memcpy(lf.lfFaceName, face.data(), keep);
    lf.lfFaceName[keep] = '\0';
    return lf;
}

settings::LogFont FromLogFont(const ui::LOGFONT& font) {
    settings::LogFont out{};
    out.height = font.lfHeight;
    out.width = font.lfWidth;
    out.escapement = font.lfEscapement;
    out.orientation = font.lfOrientation;
    out.weight = font.lfWeight;
    out.italic = font.lfItalic;
    out.underline = font.lfUnderline;
    out.strike_out = font.lfStrikeOut;
    out.char_set = font.lfCharSet;
    out.out_precision = font.lfOutPrecision;
    out.clip_precision = font.lfClipPrecision;
    out.quality = font.lfQuality;
    out.pitch_and_family = font.lfPitchAndFamily;
    const std::u16string face = util::Utf8ToUtf16(
        std::string_view(font.lfFaceName, strnlen(font.lfFaceName, sizeof font.lfFaceName)));
    // One unit is kept for the terminating zero; a pair is not split.
    std::size_t keep = std::min(face.size(), std::size(out.face_name) - 1);
    if (keep > 0 && keep < face.size() && face[keep - 1] >= 0xD800 && face[keep - 1] <= 0xDBFF) --keep;
    std::copy_n(face.begin(), keep, out.face_name);
    return out;
}

} // namespace util
