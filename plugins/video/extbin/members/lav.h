// The splitter and video decoder member. Its "system" source is the
// plug-in's own FFmpeg splitter (with its source form) and FFmpeg video
// decoder, created by class ID from the table of built-in classes; the
// "external" and "managed" sources cannot be had on this system. The
// start-up hook (stage 30) loads both records once with their floors and
// leaves the description; the options object of the maintenance page.
//
// The two "force default settings" flags are stored; nothing reads them
// on this system.
//
// Threads: start-up and options on the main thread; creation and the
// check from any thread.
#pragma once

#include <optional>
#include <string>

#include "plugins/video/extbin/members/com_binary.h"

namespace extbin {

// Loads the records anew from the current settings and builds the
// description (the stage-30 hook runs it once; tests call it directly).
void RunLavStartup();
std::string LavDescription();

class LavOptions final : public Options {
public:
    LavOptions();
    GUID GetId() override { return kLavId; }
    std::string GetSourceText() override;
    std::optional<bool> GetStatus() override;
    void BuildMenu(Menu& menu, uint32_t first_id) override;
    void OnMenuCommand(uint32_t command_id, uint32_t first_id, platform::window_handle parent) override;
    bool IsChanged(bool& needs_restart) override;
    bool IsResettable() override;
    void Reset() override;
    void Apply() override;

    int32_t source() const { return m_source; }
    bool force_system() const { return m_force_system; }
    bool force_local() const { return m_force_local; }
    const std::string& folder() const { return m_folder; }

private:
    int32_t m_source;
    bool m_force_system;
    bool m_force_local;
    std::string m_folder;
};

} // namespace extbin
