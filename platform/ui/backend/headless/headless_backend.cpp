#include "platform/ui/backend/headless/headless_backend.h"

#include <algorithm>

namespace ui {

std::vector<monitor> headless_backend::monitors() const {
    return {monitor{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, dpi_}};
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

namespace {

// Opaque white, so that what no handler painted reads as an empty page.
constexpr uint32_t unpainted = 0xFFFFFFFF;

std::shared_ptr<backing_store> resized(const std::shared_ptr<backing_store>& old, int width, int height) {
    auto s = std::make_shared<backing_store>();
    s->width = width;
    s->height = height;
    s->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), unpainted);
    if (old) {
        const int w = std::min(width, old->width);
        for (int y = 0; y < std::min(height, old->height); ++y) {
            std::copy_n(old->pixels.begin() + static_cast<ptrdiff_t>(y) * old->width, w,
                        s->pixels.begin() + static_cast<ptrdiff_t>(y) * width);
        }
    }
    return s;
}

} // namespace

void headless_backend::top_level_changed(HWND window, const RECT& rect, bool visible) {
    shown& s = windows_[window];
    s.rect = rect;
    s.visible = visible;
    const int width = std::max<int>(rect.right - rect.left, 0);
    const int height = std::max<int>(rect.bottom - rect.top, 0);
    if (!s.pixels || s.pixels->width != width || s.pixels->height != height)
        s.pixels = resized(s.pixels, width, height);
}

std::shared_ptr<backing_store> headless_backend::store(HWND window) {
    auto it = windows_.find(window);
    return it == windows_.end() ? nullptr : it->second.pixels;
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
