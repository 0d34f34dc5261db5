// A font as settings keep it: a 76-byte record that does not depend on the
// screen's dots per inch, made from and turned into a LOGFONT, and edited
// with the font chooser.
//
// The record, little-endian:
//   0   uint32  em height in pixels at 480 dots per inch
//   4   uint32  weight (100 to 1000; 400 normal, 700 bold)
//   8   uint8   italic (0 or 1)
//   9   uint8   character set
//   10  char[64] face name, UTF-8, ended by a zero byte
//   74  2 zero bytes
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/core/types.h"
#include "platform/ui/gdi/gdi_types.h"

namespace ui {

struct t_font_description {
    static constexpr std::size_t record_size = 76;
    static constexpr std::size_t face_size = 64;
    static constexpr uint32_t height_dpi = 480;

    uint32_t m_height = 0;
    uint32_t m_weight = FW_NORMAL;
    uint8_t m_italic = 0;
    uint8_t m_charset = DEFAULT_CHARSET;
    // At most face_size - 1 bytes.
    std::string m_facename;

    // The system's message font (the stock dialog font).
    static t_font_description g_from_system();
    // The LOGFONT's em height taken at the dots per inch; a positive (cell)
    // height is taken as the em height.
    static t_font_description g_from_logfont(const LOGFONT& lf, int dpi = 96);

    LOGFONT to_logfont(int dpi = 96) const;
    // A new font for the record; the caller deletes it.
    HFONT create(int dpi = 96) const;
    // Runs the font chooser over parent, starting from this font; true with
    // the record replaced when the user chose OK. Main thread.
    bool popup_dialog(HWND parent);

    std::array<uint8_t, record_size> to_bytes() const;
    // None for a block that is not one record: another size, a face without
    // its ending zero, an em height of 0 or a weight outside 100 to 1000.
    static std::optional<t_font_description> from_bytes(const void* data, std::size_t size);

    friend bool operator==(const t_font_description&, const t_font_description&) = default;
};

} // namespace ui
