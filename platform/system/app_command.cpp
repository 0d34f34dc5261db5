#include "platform/system/app_command.h"

namespace platform {

namespace {

struct keysym_command {
    uint32_t keysym;
    uint32_t command;
};

// The play key of a keyboard toggles, so it is "play/pause"; keyboards with a
// separate pause key send XF86AudioPause.
constexpr keysym_command g_keysyms[] = {
    {0x1008FF11, 9},  // XF86AudioLowerVolume: volume down
    {0x1008FF12, 8},  // XF86AudioMute: volume mute
    {0x1008FF13, 10}, // XF86AudioRaiseVolume: volume up
    {0x1008FF14, 14}, // XF86AudioPlay: play/pause
    {0x1008FF15, 13}, // XF86AudioStop: stop
    {0x1008FF16, 12}, // XF86AudioPrev: previous track
    {0x1008FF17, 11}, // XF86AudioNext: next track
    {0x1008FF31, 47}, // XF86AudioPause: pause
    {0x1008FF3E, 50}, // XF86AudioRewind: rewind
    {0x1008FF97, 49}, // XF86AudioForward: fast forward
};

} // namespace

uint32_t app_command_from_keysym(uint32_t keysym) {
    for (const keysym_command& k : g_keysyms)
        if (k.keysym == keysym) return k.command;
    return 0;
}

} // namespace platform
