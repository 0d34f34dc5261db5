#include "player/shell/keyboard/key_text.h"

#include <cstdio>
#include <string>

#include "platform/shared/key_names.h"
#include "sdk/ui/keyboard_shortcut.h"

namespace tlyn_shell {

namespace {

// Keys named here rather than by the key-cap table: navigation keys, the
// multimedia keys and the function keys.
const char* fixed_name(uint32_t vk) {
    switch (vk) {
    case 19:
        return "Pause";
    case 33:
        return "Page Up";
    case 34:
        return "Page Down";
    case 35:
        return "End";
    case 36:
        return "Home";
    case 37:
        return "Left";
    case 38:
        return "Up";
    case 39:
        return "Right";
    case 40:
        return "Down";
    case 45:
        return "Insert";
    case 46:
        return "Delete";
    case 111:
        return "Num /";
    case 144:
        return "Num Lock";
    case 170:
        return "Search (MM)";
    case 171:
        return "Favourites (MM)";
    case 172:
        return "Home (MM)";
    case 173:
        return "Mute (MM)";
    case 174:
        return "Volume Down (MM)";
    case 175:
        return "Volume Up (MM)";
    case 176:
        return "Next (MM)";
    case 177:
        return "Previous (MM)";
    case 178:
        return "Stop (MM)";
    case 179:
        return "Play / Pause (MM)";
    case 180:
        return "Email (MM)";
    case 181:
        return "Media (MM)";
    default:
        return nullptr;
    }
}

} // namespace

void format_key_text(uint32_t key, zcl::string_base& out) {
    const uint32_t vk = key & 0xFF;
    std::string text;
    auto modifier = [&](const char* name) {
        if (!text.empty()) text += "+";
        text += name;
    };
    if ((key & keyboard_key::shift) && vk != 16) modifier("Shift");
    if ((key & keyboard_key::ctrl) && vk != 17) modifier("Ctrl");
    if ((key & keyboard_key::alt) && vk != 18) modifier("Alt");
    if (key & keyboard_key::win) modifier("Win");
    if (!text.empty()) text += "+";

    if (const char* name = fixed_name(vk)) {
        text += name;
    } else if (vk >= 112 && vk <= 135) {
        text += "F" + std::to_string(vk - 111);
    } else if (const char* cap = uGetKeyNameText(vk)) {
        text += cap;
    } else {
        char code[8];
        std::snprintf(code, sizeof code, "%02X", vk);
        text += "(unnamed:";
        text += code;
        text += "h)";
    }
    out.set_bounded(text.c_str());
}

const char* get_shortcut_type_text(uint32_t type) {
    switch (type) {
    case keyboard_shortcut_type::main:
        return "[main menu]";
    case keyboard_shortcut_type::context:
        return "[context]";
    case keyboard_shortcut_type::context_playlist:
        return "[context / playlist]";
    case keyboard_shortcut_type::context_now_playing:
        return "[context / now playing]";
    default:
        return "[unknown]";
    }
}

} // namespace tlyn_shell
