#include "shell-extension/shellop_payload.h"

#include "foundation/zcl/utf8.h"

namespace tlyn_shell_ext {

namespace {

void put_u32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

} // namespace

std::string utf16le_bytes(const std::string& text) {
    std::string out;
    for (char16_t unit : zcl::wstring_from_utf8(text.data(), text.size())) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
    return out;
}

std::vector<uint8_t> shellop_payload(const std::vector<std::string>& items) {
    constexpr uint32_t header_size = 20;
    std::vector<uint8_t> out;
    put_u32(out, header_size);
    put_u32(out, 0);
    put_u32(out, 0);
    put_u32(out, 0);
    put_u32(out, 1);
    for (const std::string& item : items) {
        const std::string units = utf16le_bytes(item);
        out.insert(out.end(), units.begin(), units.end());
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

} // namespace tlyn_shell_ext
