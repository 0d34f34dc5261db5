// The subtitle filter member. Its "system" source is the plug-in's own
// libass subtitle filter, created by class ID from the table of built-in
// classes; the "external" and "managed" sources cannot be had on this
// system. The start-up hook (stage 30) loads the record once and leaves the
// description; the options object of the maintenance page.
//
// Threads: start-up and options on the main thread; creation and the
// check from any thread.
#pragma once

#include <optional>
#include <string>

#include "plugins/video/extbin/members/com_binary.h"

namespace extbin {

// Loads the record anew from the current settings and builds the
// description (the stage-30 hook runs it once; tests call it directly).
void RunVsfilterStartup();
std::string VsfilterDescription();

class VsfilterOptions final : public Options {
public:
    VsfilterOptions();
    GUID GetId() override { return kVsfilterId; }
    std::string GetSourceText() override;
    std::optional<bool> GetStatus() override;
    void BuildMenu(Menu& menu, uint32_t first_id) override;
    void OnMenuCommand(uint32_t command_id, uint32_t first_id, platform::window_handle parent) override;
    bool IsChanged(bool& needs_restart) override;
    bool IsResettable() override;
    void Reset() override;
    void Apply() override;

    int32_t source() const { return m_source; }
    const std::string& path() const { return m_path; }

private:
    int32_t m_source;
    std::string m_path;
};

} // namespace extbin
