// The media-key table, the repeat filter and the setting that turns both
// off; the core's hook of the main window.
#include "player/core/system/media_keys.h"

#include <time.h>

#include "platform/system/app_command.h"
#include "platform/ui/core/accessibility.h"
#include "sdk/config/advconfig.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/config/config_cache.h"
#include "sdk/ui/mainmenu.h"

namespace tlyn_core {

namespace {

advconfig_checkbox_factory
    g_handle_media_keys("Handle system multimedia key events", "ui.appCommand.global",
                        {0x6BDA19A1, 0xA286, 0x4FED, {0xAE, 0x48, 0x32, 0x02, 0x74, 0xF9, 0xE8, 0xE1}},
                        advconfig_branch_tools, 0.0, true);
constinit tlyn::configBoolCache g_handle_media_keys_value("ui.appCommand.global", true);
advconfig_checkbox_factory g_handle_mouse_commands(
    "Handle mouse function key events (back, forward and similar mouse buttons)", "ui.appCommand.local",
    {0x78BE833C, 0x266A, 0x46E7, {0x9A, 0x7C, 0x12, 0xDA, 0xB4, 0x81, 0x46, 0xD3}}, advconfig_branch_tools, 0.0,
    true);
constinit tlyn::configBoolCache g_handle_mouse_commands_value("ui.appCommand.local", true);

struct media_command {
    uint32_t code;
    GUID command;
};

constexpr media_command g_media_commands[] = {
    {11, {0xE58895A0, 0xA2F0, 0x45B6, {0x87, 0x99, 0x14, 0x40, 0xE4, 0xDB, 0x72, 0x84}}}, // next track
    {12, {0x059C4566, 0x4708, 0x4EBF, {0x81, 0x39, 0x6A, 0x8E, 0xA5, 0xA9, 0xDF, 0xC8}}}, // previous track
    {13, {0xC3378028, 0x165F, 0x4374, {0x96, 0x6C, 0x2F, 0xA2, 0xE0, 0xFC, 0xD3, 0xA8}}}, // stop
    {14, {0x8DEBC44E, 0xEDA2, 0x48D4, {0x86, 0x96, 0x31, 0xFC, 0x29, 0xD1, 0xF3, 0x83}}}, // play/pause
    {46, {0xD3F83B15, 0xD4AF, 0x4586, {0x8B, 0xD0, 0x4E, 0xA4, 0x15, 0xE3, 0x1F, 0xE1}}}, // play
    {47, {0xFCEF5262, 0x7FA5, 0x452E, {0xA5, 0x27, 0xC1, 0x4E, 0x0C, 0xB5, 0x82, 0xDE}}}, // pause
    {49, {0xB582E3CA, 0xD86D, 0x4568, {0x83, 0x80, 0x68, 0xBC, 0x9C, 0x93, 0xED, 0x0E}}}, // fast forward
    {50, {0x9F504218, 0xAF5D, 0x41A8, {0xBC, 0xE3, 0x26, 0x31, 0x3F, 0xAE, 0x65, 0xEE}}}, // rewind
};

// The commands of mouse buttons (browser back, forward, stop, search) that
// the main window turns into player commands.
constexpr media_command g_mouse_commands[] = {
    {1, {0x059C4566, 0x4708, 0x4EBF, {0x81, 0x39, 0x6A, 0x8E, 0xA5, 0xA9, 0xDF, 0xC8}}}, // previous track
    {2, {0xE58895A0, 0xA2F0, 0x45B6, {0x87, 0x99, 0x14, 0x40, 0xE4, 0xDB, 0x72, 0x84}}}, // next track
    {4, {0xC3378028, 0x165F, 0x4374, {0x96, 0x6C, 0x2F, 0xA2, 0xE0, 0xFC, 0xD3, 0xA8}}}, // stop
    {5, {0xA6CFC2A8, 0x56B3, 0x4D12, {0x88, 0xE7, 0x02, 0x37, 0x96, 0x1A, 0xC4, 0x7E}}}, // search
};

bool mouse_command(uint32_t param) {
    if (!g_handle_mouse_commands_value.get()) return false;
    const uint32_t code = (param >> 16) & 0xFFF;
    for (const media_command& c : g_mouse_commands)
        if (c.code == code) {
            tlyn::runCmdDeferred(c.command);
            return true;
        }
    return false;
}

uint32_t system_ticks() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint32_t>(static_cast<uint64_t>(t.tv_sec) * 1000 +
                                 static_cast<uint64_t>(t.tv_nsec) / 1000000);
}

// Main thread.
struct repeat_filter {
    std::function<uint32_t()> now;
    uint32_t last_code = 0;
    uint32_t last_tick = 0;
};

repeat_filter& g_filter() {
    static repeat_filter filter;
    return filter;
}

} // namespace

void set_media_key_clock(std::function<uint32_t()> now) {
    g_filter().now = std::move(now);
}

bool media_key_command(uint32_t param) {
    if (!g_handle_media_keys_value.get()) return false;
    const uint32_t code = (param >> 16) & 0xFFF;
    repeat_filter& filter = g_filter();
    const uint32_t now = filter.now ? filter.now() : system_ticks();
    // The desktop may deliver one press twice; the difference is taken in 32
    // bits so that the tick count wrapping does not matter.
    const bool repeat = static_cast<uint32_t>(now - filter.last_tick) < 50 && code == filter.last_code;
    filter.last_code = code;
    filter.last_tick = now;
    for (const media_command& c : g_media_commands) {
        if (c.code != code) continue;
        if (!repeat) tlyn::runCmdDeferred(c.command);
        return true;
    }
    return false;
}

intptr_t main_window_hook(platform::window_handle, uint32_t message, uintptr_t, intptr_t lparam,
                          bool* handled) {
    if (message == ui::WM_GETOBJECT) {
        // An accessibility client reads the main window: windows made from
        // now on take the form it reads best. The module answers.
        if (static_cast<ui::LONG>(lparam) == ui::OBJID_CLIENT) ui::acc::set_client_object_requested(true);
        if (handled) *handled = false;
        return 0;
    }
    if (message != platform::WM_APPCOMMAND) return 0;
    const bool taken =
        mouse_command(static_cast<uint32_t>(lparam)) || media_key_command(static_cast<uint32_t>(lparam));
    if (handled) *handled = taken;
    return taken ? 1 : 0;
}

} // namespace tlyn_core
