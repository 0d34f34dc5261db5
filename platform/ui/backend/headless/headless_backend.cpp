/*
 * Stands in for a desktop by keeping everything in memory. Changes to top-level windows fill a map
 * with their rectangle, visibility and pixels, store hands out those pixels for painting, and the
 * entry goes with the window. Keys are translated by fixed US keyboard tables, and key grabs are
 * just callbacks in a map that press_grab fires. The functions in detail choose the backend: a
 * registered maker is asked first, and this one serves when there is none or it returns null.
 */
#include "platform/ui/backend/headless/headless_backend.h"

#include <algorithm>
#include <atomic>
#include <string>

namespace ui {

std::vector<monitor> headless_backend::monitors() const {
    return monitors_;
}

void headless_backend::set_monitors(std::vector<monitor> monitors) {
    monitors_ = std::move(monitors);
    // Names given by the caller are overwritten by position, the first becoming HEADLESS-1, before
    // the change is announced.
    for (size_t i = 0; i < monitors_.size(); ++i)
        monitors_[i].name = "HEADLESS-" + std::to_string(i + 1);
    tell_monitors_changed();
}

UINT headless_backend::scan_code(UINT vk) const {
    // The PC keyboard's codes (set 1) of the US layout.
    static const char* const letters = "\x1E\x30\x2E\x20\x12\x21\x22\x23\x17\x24\x25\x26\x32\x31\x18\x19\x10\x13\x1F\x14\x16\x2F\x11\x2D\x15\x2C";
    // Indexed by distance from 'A': 'C' reads entry 2, 0x2E. The cast keeps the byte from being
    // sign-extended where char is signed.
    if (vk >= 'A' && vk <= 'Z') return static_cast<unsigned char>(letters[vk - 'A']);
    // '1' gives 0x02 and '9' gives 0x0A. '0' follows the 9 on the keyboard, at 0x0B, so it cannot
    // share this formula and has its own case.
    if (vk >= '1' && vk <= '9') return 0x02 + (vk - '1');
    switch (vk) {
    case '0': return 0x0B;
    case VK_ESCAPE: return 0x01;
    case VK_BACK: return 0x0E;
    case VK_TAB: return 0x0F;
    case VK_RETURN: return 0x1C;
    // Left and right Control share a code, as do the two Alt keys below; of the modifiers only
    // Shift tells its sides apart.
    case VK_CONTROL: case VK_LCONTROL: case VK_RCONTROL: return 0x1D;
    case VK_SHIFT: case VK_LSHIFT: return 0x2A;
    case VK_RSHIFT: return 0x36;
    case VK_MENU: case VK_LMENU: case VK_RMENU: return 0x38;
    case VK_SPACE: return 0x39;
    case VK_CAPITAL: return 0x3A;
    case VK_F10: return 0x44;
    case VK_HOME: return 0x47;
    case VK_UP: return 0x48;
    case VK_PRIOR: return 0x49;
    case VK_LEFT: return 0x4B;
    case VK_RIGHT: return 0x4D;
    case VK_END: return 0x4F;
    case VK_DOWN: return 0x50;
    case VK_NEXT: return 0x51;
    case VK_DELETE: return 0x53;
    case VK_ADD: return 0x4E;
    case VK_OEM_MINUS: return 0x0C;
    case VK_OEM_PLUS: return 0x0D;
    case VK_OEM_COMMA: return 0x33;
    case VK_OEM_PERIOD: return 0x34;
    case VK_OEM_2: return 0x35;
    case VK_OEM_1: return 0x27;
    case VK_OEM_7: return 0x28;
    case VK_OEM_3: return 0x29;
    case VK_OEM_4: return 0x1A;
    case VK_OEM_6: return 0x1B;
    case VK_OEM_5: return 0x2B;
    default: return 0;
    }
}

char32_t headless_backend::key_char(UINT vk, bool shift, bool caps_lock) const {
    if (vk >= 'A' && vk <= 'Z') {
        // Shift and Caps Lock cancel each other: both together give the small letter, either one
        // alone the capital.
        const bool upper = shift != caps_lock;
        return upper ? vk : vk - 'A' + 'a';
    }
    if (vk >= '0' && vk <= '9') {
        // Indexed by the digit, starting with 0, so Shift with '2' gives '@'. Caps Lock has no
        // effect on digits or punctuation.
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

} // namespace

// Makes a new store and leaves the old one untouched for whoever still holds it. The shared
// top-left part is copied: going from 200x150 to 300x100 keeps 200 pixels in each of 100 rows and
// leaves the right 100 columns white. Width and height must not be negative, as they are cast to
// size_t for the allocation; old may be null.
std::shared_ptr<backing_store> resized_store(const std::shared_ptr<backing_store>& old, int width, int height) {
    auto s = std::make_shared<backing_store>();
    s->width = width;
    s->height = height;
    s->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), unpainted);
    if (old) {
        const int w = std::min(width, old->width);
        // Row by row, because the two stores have different row lengths whenever the width
        // changes.
        for (int y = 0; y < std::min(height, old->height); ++y) {
            std::copy_n(old->pixels.begin() + static_cast<ptrdiff_t>(y) * old->width, w,
                        s->pixels.begin() + static_cast<ptrdiff_t>(y) * width);
        }
    }
    return s;
}

void headless_backend::top_level_changed(HWND window, const RECT& rect, bool visible) {
    shown& s = windows_[window];
    s.rect = rect;
    s.visible = visible;
    // An inverted rectangle counts as empty; a negative size would turn into a huge allocation in
    // resized_store.
    const int width = std::max<int>(rect.right - rect.left, 0);
    const int height = std::max<int>(rect.bottom - rect.top, 0);
    // A mere move or change of visibility keeps the same store, so pointers handed out by store
    // stay current until the size changes.
    if (keep_pixels_ && (!s.pixels || s.pixels->width != width || s.pixels->height != height))
        s.pixels = resized_store(s.pixels, width, height);
}

// Null for a window not known here, and also for a known one without pixels. The lookup adds no
// entry.
std::shared_ptr<backing_store> headless_backend::store(HWND window) {
    auto it = windows_.find(window);
    return it == windows_.end() ? nullptr : it->second.pixels;
}

void headless_backend::top_level_gone(HWND window) {
    windows_.erase(window);
}

// Points at the entry itself, so the result must not be used after top_level_gone has erased the
// window.
const headless_backend::shown* headless_backend::find(HWND window) const {
    auto it = windows_.find(window);
    return it == windows_.end() ? nullptr : &it->second;
}

namespace detail {

namespace {
// Atomic, since backends may be made on one thread while another sets the maker.
std::atomic<backend_maker> g_maker{nullptr};
} // namespace

std::unique_ptr<backend> make_default_backend() {
    if (backend_maker maker = g_maker.load()) {
        if (std::unique_ptr<backend> made = maker()) return made;
    }
    return std::make_unique<headless_backend>();
}

// Goes past the registered maker, unlike make_default_backend.
std::unique_ptr<backend> make_displayless_backend() {
    return std::make_unique<headless_backend>(false);
}

void set_default_backend_maker(backend_maker maker) {
    g_maker = maker;
}

} // namespace detail

bool headless_backend::grab_key(UINT vk, UINT modifiers, std::function<void()> on_press) {
    // A refused combination fails before anything is stored. Otherwise a repeated grab replaces
    // the earlier callback.
    if (refused_.count({vk, modifiers})) return false;
    grabs_[{vk, modifiers}] = std::move(on_press);
    return true;
}

void headless_backend::release_key(UINT vk, UINT modifiers) { grabs_.erase({vk, modifiers}); }

std::vector<std::pair<UINT, UINT>> headless_backend::grabs() const {
    std::vector<std::pair<UINT, UINT>> out;
    for (const auto& grab : grabs_)
        out.push_back(grab.first);
    return out;
}

// The result tells whether the combination is grabbed, not whether anything ran: an empty callback
// still gives true.
bool headless_backend::press_grab(UINT vk, UINT modifiers) {
    auto found = grabs_.find({vk, modifiers});
    if (found == grabs_.end()) return false;
    // A copy: the handler may release or grab keys.
    auto handler = found->second;
    if (handler) handler();
    return true;
}

} // namespace ui
