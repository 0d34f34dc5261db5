// The level settings of the log and the command sets of the "Log level"
// popup: one command per level name, checked when the setting holds that
// level; running a command stores its level and applies it at once.
// Main thread, except where an operation says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sdk/ui/mainmenu.h"

namespace util::log {

// The level the FFmpeg bridge hands to the decoder library: the setting's
// value, but never below 16 (errors). Any thread.
void SetFfmpegBridgeLevel(int level);
int FfmpegBridgeLevel();

// The libcurl verbose flag the HTTP manager reads for new transfers. Any
// thread.
void SetLibcurlVerbose(bool verbose);
bool LibcurlVerbose();

// A set of level commands over one setting. Asking for an index at or beyond
// the count is the fatal check.
class LevelCommands : public mainmenu_commands {
public:
    struct Entry {
        int value;
        const char* name;
    };
    LevelCommands(std::vector<Entry> table, const GUID& first, const GUID& parent, std::function<int()> get,
                  std::function<void(int)> set, std::function<void(int)> apply);

    uint32_t command_count() override;
    GUID command_guid(uint32_t index) override;
    void command_name(uint32_t index, zcl::string_base& out) override;
    bool command_description(uint32_t index, zcl::string_base& out) override;
    GUID parent_group() override;
    uint32_t sort_priority() override;
    bool command_display(uint32_t index, zcl::string_base& name, uint32_t& flags) override;
    void execute_command(uint32_t index, service_ptr callback) override;

private:
    void check(uint32_t index) const;
    std::vector<Entry> m_table;
    GUID m_first;
    GUID m_parent;
    std::function<int()> m_get;
    std::function<void(int)> m_set;
    std::function<void(int)> m_apply;
};

// The one command that toggles "log.libcurl".
class LibcurlCommand : public mainmenu_commands {
public:
    uint32_t command_count() override { return 1; }
    GUID command_guid(uint32_t index) override;
    void command_name(uint32_t index, zcl::string_base& out) override;
    bool command_description(uint32_t index, zcl::string_base& out) override;
    GUID parent_group() override;
    uint32_t sort_priority() override;
    bool command_display(uint32_t index, zcl::string_base& name, uint32_t& flags) override;
    void execute_command(uint32_t index, service_ptr callback) override;
};

// The command sets of "log.core", "log.ffmpeg" and "log.ytdl", and the
// libcurl toggle, registered with the plug-in's Help popup.
LevelCommands& CoreLevelCommands();
LevelCommands& FfmpegLevelCommands();
LevelCommands& YtdlLevelCommands();
LibcurlCommand& TheLibcurlCommand();

} // namespace util::log
