// Font records and their LOGFONTs.
#include "platform/ui/controls/fonts/font_description.h"

#include <algorithm>
#include <cstring>

#include "platform/ui/controls/fonts/font_dialog.h"
#include "platform/ui/core/utf8.h"
#include "platform/ui/gdi/gdi.h"

namespace ui {

namespace {

// Heights beyond this many pixels at 480 dots per inch (1638 points) are
// not a font anyone reads.
constexpr uint32_t max_height = 1638 * 480 / 72;

// Stores the low byte first whatever the host's byte order, so 0x190 becomes 90 01 00 00; get32
// reads it back the same way.
void put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get32(const uint8_t* at) {
    // Each byte is widened before its shift: left as a promoted int, a top byte of 0x80 or more
    // would run into the sign bit.
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

// The text cut to fewer than limit bytes, whole characters only.
std::string cut_face(std::string face, std::size_t limit) {
    // Drops whatever follows an embedded NUL, so the size compared below is that of the C string.
    face.resize(std::strlen(face.c_str()));
    if (face.size() < limit) return face;
    // n is the first byte to go. If it continues a character, the cut moves back to that
    // character's lead byte: with limit 32 and a two-byte character at 30 and 31, n goes from 31
    // to 30.
    std::size_t n = limit - 1;
    while (n > 0 && utf8_continuation(face[n]))
        --n;
    face.resize(n);
    return face;
}

} // namespace

t_font_description t_font_description::g_from_system() {
    LOGFONT lf;
    GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    return g_from_logfont(lf);
}

t_font_description t_font_description::g_from_logfont(const LOGFONT& lf, int dpi) {
    t_font_description d;
    // Only the size is kept, not the sign; to_logfont always writes a negative height.
    const LONG height = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
    // A height of 0 stands for 8 points, which is 11 pixels at 96 dpi.
    const int scaled = MulDiv(height == 0 ? MulDiv(8, 96, 72) : height, static_cast<int>(height_dpi),
                              dpi > 0 ? dpi : 96);
    // Raised to 1 while still signed, since a negative value cast to unsigned would clamp to
    // max_height.
    d.m_height = std::clamp<uint32_t>(static_cast<uint32_t>(std::max(scaled, 1)), 1, max_height);
    // FW_DONTCARE is 0 and would otherwise clamp to 100, the thinnest weight.
    d.m_weight = lf.lfWeight == FW_DONTCARE ? FW_NORMAL : static_cast<uint32_t>(std::clamp<LONG>(lf.lfWeight, 100, 1000));
    d.m_italic = lf.lfItalic ? 1 : 0;
    d.m_charset = lf.lfCharSet;
    // The extra byte keeps the name terminated even when lfFaceName is full.
    char face[LF_FACESIZE + 1] = {};
    std::memcpy(face, lf.lfFaceName, LF_FACESIZE);
    d.m_facename = cut_face(face, face_size);
    return d;
}

LOGFONT t_font_description::to_logfont(int dpi) const {
    LOGFONT lf;
    const uint32_t height = std::clamp<uint32_t>(m_height, 1, max_height);
    // At least 1 before the negation, because a height of 0 asks the font mapper for its default
    // size.
    lf.lfHeight = -std::max(MulDiv(static_cast<int>(height), dpi > 0 ? dpi : 96, static_cast<int>(height_dpi)), 1);
    lf.lfWeight = static_cast<LONG>(std::clamp<uint32_t>(m_weight, 100, 1000));
    lf.lfItalic = m_italic ? 1 : 0;
    lf.lfCharSet = m_charset;
    const std::string face = cut_face(m_facename, LF_FACESIZE);
    std::memcpy(lf.lfFaceName, face.data(), face.size());
    return lf;
}

// The caller owns the font and frees it with DeleteObject.
HFONT t_font_description::create(int dpi) const {
    const LOGFONT lf = to_logfont(dpi);
    return CreateFontIndirect(&lf);
}

bool t_font_description::popup_dialog(HWND parent) {
    LOGFONT lf = to_logfont();
    CHOOSEFONT choice;
    choice.hwndOwner = parent;
    choice.lpLogFont = &lf;
    choice.Flags = CF_INITTOLOGFONTSTRUCT;
    if (!ChooseFont(&choice)) return false;
    // The assignment replaces every field, so the charset is carried across it; the one the dialog
    // returns is dropped. Cancelling leaves the description untouched.
    const uint8_t charset = m_charset;
    *this = g_from_logfont(lf);
    m_charset = charset;
    return true;
}

std::array<uint8_t, t_font_description::record_size> t_font_description::to_bytes() const {
    // Zero-filled, so the bytes after the face name terminate it and equal descriptions give equal
    // records.
    std::array<uint8_t, record_size> out{};
    put32(out.data(), m_height);
    put32(out.data() + 4, m_weight);
    out[8] = m_italic ? 1 : 0;
    out[9] = m_charset;
    const std::string face = cut_face(m_facename, face_size);
    std::memcpy(out.data() + 10, face.data(), face.size());
    return out;
}

std::optional<t_font_description> t_font_description::from_bytes(const void* data, std::size_t size) {
    if (!data || size != record_size) return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const auto* face = reinterpret_cast<const char*>(bytes + 10);
    // The search stops at face_size, so a name with no NUL is refused rather than read past its
    // field.
    const std::size_t length = strnlen(face, face_size);
    if (length == face_size) return std::nullopt;
    t_font_description d;
    d.m_height = get32(bytes);
    d.m_weight = get32(bytes + 4);
    // A zero height or a weight outside 100 to 1000 rejects the record, while an oversized height
    // is merely capped.
    if (d.m_height == 0 || d.m_weight < 100 || d.m_weight > 1000) return std::nullopt;
    d.m_height = std::min(d.m_height, max_height);
    d.m_italic = bytes[8] ? 1 : 0;
    d.m_charset = bytes[9];
    d.m_facename.assign(face, length);
    return d;
}

} // namespace ui
