// The block of shell items handed to the player to play or enqueue: a 20-byte
// header {offset of the first item u32 = 20, x i32 = 0, y i32 = 0,
// non-client u32 = 0, wide u32 = 1}, then every item as UTF-16LE followed by
// its 2-byte NUL. No empty string closes the list: the player takes the
// block's size as its end, so the header alone stands for an empty selection.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tlyn_shell_ext {

// The UTF-16LE bytes of UTF-8 text, without a NUL.
std::string utf16le_bytes(const std::string& text);

// The block of the items (UTF-8 text, each converted to UTF-16).
std::vector<uint8_t> shellop_payload(const std::vector<std::string>& items);

// The length of the base64 text of that many bytes (with '=' padding).
constexpr std::size_t base64_length(std::size_t bytes) {
    return 4 * ((bytes + 2) / 3);
}

} // namespace tlyn_shell_ext
