// The window layer keeps text as UTF-8 bytes; a character starts at any byte
// that does not continue one.
#pragma once

namespace ui {

inline bool utf8_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace ui
