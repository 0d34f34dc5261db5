// The level settings' commands and their start-up application: the core
// level and the libcurl flag at stage 20, the FFmpeg level at stage 30.
#include "plugins/video/core/log/log_levels.h"

#include <atomic>

#include "platform/shared/bugcheck.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/core/settings.h"
#include "sdk/service/component.h"

namespace util::log {

namespace {

// The starting value equals the floor in SetFfmpegBridgeLevel, so a reader gets a level within
// range even before stage 30. Both values are atomic because the setters and the readers take no
// lock.
std::atomic<int> g_ffmpeg_level{16};
std::atomic<bool> g_libcurl_verbose{false};

constexpr GUID kLogLevelPopup = {0xF39C5E6A, 0x1565, 0x4373, {0xA4, 0x45, 0xC2, 0x89, 0x21, 0xB5, 0x9C, 0x7A}};
constexpr GUID kCorePopup = {0x2E62B283, 0xB46F, 0x4F88, {0xAA, 0x4D, 0xE8, 0xC7, 0xAF, 0x1F, 0xF9, 0xE5}};
constexpr GUID kFfmpegPopup = {0xC6A194D5, 0x6979, 0x4ECB, {0x9E, 0x3B, 0x9B, 0x8C, 0xB8, 0x64, 0x95, 0x7E}};
constexpr GUID kYtdlPopup = {0xC543C21B, 0x5573, 0x43A7, {0x89, 0xFF, 0xA0, 0x9A, 0x4A, 0x94, 0x6E, 0x29}};
constexpr GUID kLibcurlCommand = {0x6DB19562, 0x7DE8, 0x4075, {0x90, 0x78, 0x34, 0x28, 0x5D, 0x91, 0x46, 0x03}};
// This and the next two are the ids of entry 0 in each table; command_guid derives the others by
// adding the index to the last byte.
constexpr GUID kCoreFirst = {0x5DDA255E, 0x36C1, 0x42DD, {0xA7, 0x91, 0x47, 0x45, 0x68, 0xC8, 0x44, 0xA7}};
constexpr GUID kFfmpegFirst = {0xEC10E9E7, 0x3E63, 0x4726, {0x8B, 0x96, 0x3F, 0x26, 0xF7, 0x13, 0xD1, 0xF4}};
constexpr GUID kYtdlFirst = {0x465ECD87, 0x7BA0, 0x480E, {0xBB, 0xC1, 0xA3, 0xCB, 0xC5, 0xED, 0xAB, 0xFC}};

// The lowest 32-bit value: every level command sorts first in its popup.
constexpr uint32_t kCommandPriority = 0x80000000u;
// The conversion wraps modulo 2^32, giving 0xFFFFFFFE.
constexpr uint32_t kLibcurlPriority = static_cast<uint32_t>(-2);

// Starts applying the level settings once the configuration is read.
class SeverityConfigInit : public init_stage_callback {
public:
    // Copies the stored settings into the live values that logging code consults; later changes
    // arrive through the menu commands. The youtube-dl level has no live copy, so it has no step
    // here.
    void on_init_stage(uint32_t stage) override {
        if (stage == 20) {
            TheLog().setLevel(settings::log_core.get());
            SetLibcurlVerbose(settings::log_libcurl.get());
        } else if (stage == 30) {
            SetFfmpegBridgeLevel(settings::log_ffmpeg.get());
        }
    }
};

service_factory_single_t<SeverityConfigInit> g_severity_config_init;

} // namespace

void SetFfmpegBridgeLevel(int level) {
    // Levels under 16 are raised to 16, so choosing "quiet" (-8) gives the bridge the same level
    // as "error". Only the live value is raised: the setting keeps -8, and the menu still ticks
    // "quiet".
    g_ffmpeg_level.store(level < 16 ? 16 : level);
}

int FfmpegBridgeLevel() {
    return g_ffmpeg_level.load();
}

void SetLibcurlVerbose(bool verbose) {
    g_libcurl_verbose.store(verbose);
}

bool LibcurlVerbose() {
    return g_libcurl_verbose.load();
}

// One class serves the three level menus: the table gives names and values, get and set reach the
// stored setting, and apply passes the value on to the running code. All three functions are
// called without a null test, so none may be empty.
LevelCommands::LevelCommands(std::vector<Entry> table, const GUID& first, const GUID& parent,
                             std::function<int()> get, std::function<void(int)> set, std::function<void(int)> apply)
    : m_table(std::move(table)), m_first(first), m_parent(parent), m_get(std::move(get)), m_set(std::move(set)),
      m_apply(std::move(apply)) {}

// Each method that takes an index calls this before it touches the table.
void LevelCommands::check(uint32_t index) const {
    if (index >= m_table.size()) uBugCheck("util::log::mainmenu_commands_log_levels: index out of range");
}

uint32_t LevelCommands::command_count() {
    return static_cast<uint32_t>(m_table.size());
}

GUID LevelCommands::command_guid(uint32_t index) {
    check(index);
    GUID g = m_first;
    // For the core table, whose last byte starts at 0xA7, index 2 gives 0xA9. The id follows the
    // position, so inserting or reordering entries changes the ids of existing commands. The byte
    // wraps without a carry: the youtube-dl table starts at 0xFC and has room for four entries
    // before that.
    g.Data4[7] = static_cast<uint8_t>(g.Data4[7] + index);
    return g;
}

void LevelCommands::command_name(uint32_t index, zcl::string_base& out) {
    check(index);
    out.set_bounded(m_table[index].name);
}

bool LevelCommands::command_description(uint32_t index, zcl::string_base&) {
    check(index);
    return false;
}

GUID LevelCommands::parent_group() {
    return m_parent;
}

uint32_t LevelCommands::sort_priority() {
    return kCommandPriority;
}

bool LevelCommands::command_display(uint32_t index, zcl::string_base& name, uint32_t& flags) {
    check(index);
    name.set_bounded(m_table[index].name);
    // The tick is worked out from the setting on each call, so it follows changes made elsewhere.
    // A stored value that matches no entry leaves the whole menu unticked.
    flags = m_get() == m_table[index].value ? mainmenu_display_flags::checked : 0;
    return true;
}

void LevelCommands::execute_command(uint32_t index, service_ptr) {
    check(index);
    m_set(m_table[index].value);
    // Applies what the setting returns after the store, not the table value, so the running code
    // and the tick follow the same source. The store must therefore come first.
    m_apply(m_get());
}

GUID LibcurlCommand::command_guid(uint32_t index) {
    // The other methods call this function just for its index check and drop the id.
    if (index != 0) uBugCheck("util::log::mainmenu_commands_log: index out of range");
    return kLibcurlCommand;
}

void LibcurlCommand::command_name(uint32_t index, zcl::string_base& out) {
    command_guid(index);
    out.set_bounded("libcurl");
}

bool LibcurlCommand::command_description(uint32_t index, zcl::string_base&) {
    command_guid(index);
    return false;
}

GUID LibcurlCommand::parent_group() {
    return kLogLevelPopup;
}

uint32_t LibcurlCommand::sort_priority() {
    return kLibcurlPriority;
}

bool LibcurlCommand::command_display(uint32_t index, zcl::string_base& name, uint32_t& flags) {
    // Fills in the name and checks the index in one call.
    command_name(index, name);
    flags = settings::log_libcurl.get() ? mainmenu_display_flags::checked : 0;
    return true;
}

void LibcurlCommand::execute_command(uint32_t index, service_ptr) {
    command_guid(index);
    // Read once, so the setting and the live flag receive the same new value.
    const bool now = !settings::log_libcurl.get();
    settings::log_libcurl.set(now);
    SetLibcurlVerbose(now);
}

LevelCommands& CoreLevelCommands() {
    // Built on the first call and shared by all later ones. The values are cast to Severity
    // without a check, so they must stay equal to the enumerators, from quiet at 0 to trace at 6.
    static service_impl_single_t<LevelCommands> commands(
        std::vector<LevelCommands::Entry>{
            {0, "quiet"}, {1, "error"}, {2, "warning"}, {3, "info"}, {4, "verbose"}, {5, "debug"}, {6, "trace"}},
        kCoreFirst, kCorePopup, [] { return static_cast<int>(settings::log_core.get()); },
        [](int v) { settings::log_core.set(static_cast<Severity>(v)); },
        [](int v) { TheLog().setLevel(static_cast<Severity>(v)); });
    return commands;
}

LevelCommands& FfmpegLevelCommands() {
    // The values are FFmpeg's own log level numbers, stored in the setting unchanged; the floor of
    // 16 applies only on the way to the bridge.
    static service_impl_single_t<LevelCommands> commands(
        std::vector<LevelCommands::Entry>{
            {-8, "quiet"}, {16, "error"}, {24, "warning"}, {32, "info"}, {40, "verbose"}, {48, "debug"}, {56, "trace"}},
        kFfmpegFirst, kFfmpegPopup, [] { return settings::log_ffmpeg.get(); },
        [](int v) { settings::log_ffmpeg.set(v); }, [](int v) { SetFfmpegBridgeLevel(v); });
    return commands;
}

LevelCommands& YtdlLevelCommands() {
    // The apply function does nothing but must be present, since execute_command calls it after
    // every store and an empty std::function would throw.
    static service_impl_single_t<LevelCommands> commands(
        std::vector<LevelCommands::Entry>{{0, "quiet"}, {1, "regular"}, {2, "debug"}}, kYtdlFirst, kYtdlPopup,
        [] { return static_cast<int>(settings::log_ytdl.get()); },
        [](int v) { settings::log_ytdl.set(static_cast<YtdlSeverity>(v)); },
        // The extractor runner reads the setting each time it starts.
        [](int) {});
    return commands;
}

LibcurlCommand& TheLibcurlCommand() {
    static service_impl_single_t<LibcurlCommand> command;
    return command;
}

} // namespace util::log
