// The libcurl member: the plug-in's HTTP code runs on the linked libcurl
// unless the user names an outside shared object, which the start-up hook
// (stage 30) binds once through the HTTP layer's binding, falling back to
// the linked one when that fails. Main thread.
#pragma once

#include <optional>
#include <string>

#include "plugins/video/extbin/binary.h"

namespace extbin {

inline constexpr GUID kLibcurlId{
    0x557E505B, 0x6722, 0x4027, {0x84, 0xA5, 0xF0, 0x3D, 0x26, 0x98, 0x97, 0x8E}};

// The start-up hook's work (once per process; tests call it in a process
// of their own, since a binding is settled once).
void RunLibcurlStartup();
std::string LibcurlDescription();

class LibcurlOptions final : public Options {
public:
    LibcurlOptions();
    GUID GetId() override { return kLibcurlId; }
    std::string GetSourceText() override;
    std::optional<bool> GetStatus() override;
    void BuildMenu(Menu& menu, uint32_t first_id) override;
    void OnMenuCommand(uint32_t command_id, uint32_t first_id, platform::window_handle parent) override;
    bool IsChanged(bool& needs_restart) override;
    bool IsResettable() override;
    void Reset() override;
    void Apply() override;

private:
    int32_t m_source;
    std::string m_path;
};

} // namespace extbin
