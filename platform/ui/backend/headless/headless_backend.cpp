#include "platform/ui/backend/headless/headless_backend.h"

namespace ui {

std::vector<monitor> headless_backend::monitors() const {
    return {monitor{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, 96}};
}

char32_t headless_backend::key_char(UINT vk, bool shift, bool caps_lock) const {
    if (vk >= 'A' && vk <= 'Z') {
        const bool upper = shift != caps_lock;
        return upper ? vk : vk - 'A' + 'a';
    }
    if (vk >= '0' && vk <= '9') {
        static constexpr char shifted_digits[] = ")!@#$%^&*(";
        return shift ? static_cast<char32_t>(shifted_digits[vk - '0']) : vk;
    }
    struct key {
        UINT vk;
        char plain;
        char shifted;
    };
    // The punctuation keys of a US keyboard.
    static constexpr key table[] = {
        {VK_SPACE, ' ', ' '},      {VK_RETURN, '\r', '\r'},     {VK_TAB, '\t', '\t'},
        {VK_BACK, '\b', '\b'},     {VK_ESCAPE, '\x1b', '\x1b'}, {VK_OEM_1, ';', ':'},
        {VK_OEM_PLUS, '=', '+'},   {VK_OEM_COMMA, ',', '<'},    {VK_OEM_MINUS, '-', '_'},
        {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},        {VK_OEM_3, '`', '~'},
        {VK_OEM_4, '[', '{'},      {VK_OEM_5, '\\', '|'},       {VK_OEM_6, ']', '}'},
        {VK_OEM_7, '\'', '"'},
    };
    for (const key& k : table) {
        if (k.vk == vk) return static_cast<char32_t>(shift ? k.shifted : k.plain);
    }
    return 0;
}

void headless_backend::top_level_changed(HWND window, const RECT& rect, bool visible) {
    windows_[window] = shown{rect, visible};
}

void headless_backend::top_level_gone(HWND window) {
    windows_.erase(window);
}

const headless_backend::shown* headless_backend::find(HWND window) const {
    auto it = windows_.find(window);
    return it == windows_.end() ? nullptr : &it->second;
}

namespace detail {
std::unique_ptr<backend> make_default_backend() {
    return std::make_unique<headless_backend>();
}
} // namespace detail

} // namespace ui
