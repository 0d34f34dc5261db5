// The Playback menu's transport commands: stop, pause, play, play or pause,
// previous, next and random, each a call on playback control. The command
// line's transport switches run them by GUID.
#include "player/core/commands/mainmenu_command_table.h"
#include "sdk/playback/playback_control.h"

namespace tlyn_core {

namespace {

// Playback menu, section 1.
constexpr GUID guid_group_playback_controls = {
    0x12F5E247, 0x5A81, 0x4734, {0x81, 0x19, 0x8F, 0x9B, 0xC1, 0x14, 0xFE, 0x74}};

bool playing() {
    return playback_control::get()->is_playing();
}

// Resumes when paused; in every other state, also when a track is already playing, it issues a
// start.
void play() {
    auto playback = playback_control::get();
    if (playback->is_paused())
        playback->pause(false);
    else
        playback->start(playback_control::track_command_play, false);
}

struct command_entry {
    GUID guid;
    const char* name;
    const char* description;
    uint32_t extra_flags;
    // The display flags of the moment (added to extra_flags); null for none.
    uint32_t (*state)();
    void (*run)();
};

// Shorthand for the table below, where the state functions return either this flag or 0.
constexpr uint32_t checked = mainmenu_display_flags::checked;

// The lambdas capture nothing, so they convert to the plain function pointers of command_entry and
// the table can be constant. Stop and Play test the same condition with opposite results, so
// exactly one of them is checked at a time; Pause is judged on its own.
constexpr command_entry g_commands[] = {
    {{0xC3378028, 0x165F, 0x4374, {0x96, 0x6C, 0x2F, 0xA2, 0xE0, 0xFC, 0xD3, 0xA8}}, "Stop", "Stops playback.", 0,
     [] { return playing() ? 0u : checked; }, [] { playback_control::get()->stop(); }},
    {{0xFCEF5262, 0x7FA5, 0x452E, {0xA5, 0x27, 0xC1, 0x4E, 0x0C, 0xB5, 0x82, 0xDE}}, "Pause",
     "Pauses or resumes playback.", 0, [] { return playback_control::get()->is_paused() ? checked : 0u; },
     [] {
         // Setting the opposite of the current state makes one command serve for both pausing and
         // resuming.
         auto playback = playback_control::get();
         playback->pause(!playback->is_paused());
     }},
    {{0xD3F83B15, 0xD4AF, 0x4586, {0x8B, 0xD0, 0x4E, 0xA4, 0x15, 0xE3, 0x1F, 0xE1}}, "Play", "Starts playback.", 0,
     [] { return playing() ? checked : 0u; }, play},
    {{0x8DEBC44E, 0xEDA2, 0x48D4, {0x86, 0x96, 0x31, 0xFC, 0x29, 0xD1, 0xF3, 0x83}}, "Play or pause",
     "Pauses while playing, else starts playback.", mainmenu_display_flags::shift_only, nullptr,
     [] {
         auto playback = playback_control::get();
         // Paused playback is resumed inside this branch, so the start below is for when nothing
         // plays. play() differs: it never pauses.
         if (playback->is_playing())
             playback->pause(!playback->is_paused());
         else
             playback->start(playback_control::track_command_play, false);
     }},
    {{0x059C4566, 0x4708, 0x4EBF, {0x81, 0x39, 0x6A, 0x8E, 0xA5, 0xA9, 0xDF, 0xC8}}, "Previous",
     "Plays the previous track.", 0, nullptr,
     [] { playback_control::get()->start(playback_control::track_command_prev, false); }},
    {{0xE58895A0, 0xA2F0, 0x45B6, {0x87, 0x99, 0x14, 0x40, 0xE4, 0xDB, 0x72, 0x84}}, "Next", "Plays the next track.",
     0, nullptr, [] { playback_control::get()->start(playback_control::track_command_next, false); }},
    {{0x42BDA765, 0x30A8, 0x40FA, {0xBF, 0xA4, 0x6A, 0x4E, 0x2F, 0x2B, 0x2C, 0xE9}}, "Random",
     "Plays a random track.", 0, nullptr, [] { playback_control::get()->start(playback_control::track_command_rand, false); }},
};

class playback_commands
    : public mainmenu_command_table<command_entry, sizeof(g_commands) / sizeof(g_commands[0])> {
public:
    playback_commands()
        : mainmenu_command_table(g_commands, guid_group_playback_controls,
                                 "playback commands: index out of range") {}
    // Replaces the base's 0 with the middle of the 32-bit range, which leaves room for other sets
    // to sort before or after this one.
    uint32_t sort_priority() override { return 0x80000000u; }
    bool command_display(uint32_t index, zcl::string_base& name, uint32_t& flags) override {
        // Has to come first: the base assigns flags from extra_flags and would wipe out a check
        // mark added earlier.
        mainmenu_command_table::command_display(index, name, flags);
        // Asked anew at each display, so the marks follow playback. Entries with a null state,
        // such as Next, keep just their fixed flags.
        if (entry(index).state) flags |= entry(index).state();
        return true;
    }
    void execute_command(uint32_t index, service_ptr) override { entry(index).run(); }
};

service_factory_single_t<playback_commands> g_playback_commands;

} // namespace

} // namespace tlyn_core
