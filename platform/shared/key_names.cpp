/*
 * Turns a virtual-key code into a fixed name: three contiguous ranges index straight into arrays,
 * and the other codes are looked up by a linear scan of a small table. The names are string
 * literals, so callers must not free them.
 */
#include "platform/shared/key_names.h"

namespace {

const char* const letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                               "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
const char* const digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
const char* const keypad[] = {"Num 0", "Num 1", "Num 2", "Num 3", "Num 4",
                              "Num 5", "Num 6", "Num 7", "Num 8", "Num 9"};

struct named_key {
    uint32_t vk;
    const char* name;
};
constexpr named_key others[] = {
    {0x08, "Backspace"}, {0x09, "Tab"}, {0x0D, "Enter"}, {0x10, "Shift"}, {0x11, "Ctrl"},
    {0x12, "Alt"},       {0x1B, "Esc"}, {0x20, "Space"}, {0xBA, ";"},     {0xBB, "="},
    {0xBC, ","},         {0xBD, "-"},   {0xBE, "."},     {0xBF, "/"},     {0xC0, "`"},
    {0xDB, "["},         {0xDC, "\\"},  {0xDD, "]"},     {0xDE, "'"},
};

} // namespace

const char* uGetKeyNameText(uint32_t vk) {
    // Letter and digit codes equal their ASCII characters: 0x43 is 'C', which gives index 2.
    if (vk >= 'A' && vk <= 'Z') return letters[vk - 'A'];
    if (vk >= '0' && vk <= '9') return digits[vk - '0'];
    // For example, 0x65 gives index 5, "Num 5".
    if (vk >= 0x60 && vk <= 0x69) return keypad[vk - 0x60];
    for (const named_key& k : others) {
        if (k.vk == vk) return k.name;
    }
    return nullptr;
}
