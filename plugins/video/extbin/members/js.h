// The node.js member: which node the plug-in runs scripts with, found once
// at start-up (stage 30), its version read inside the sandbox, its path
// handed to the runner and a one-line description left; the options object
// of the maintenance page.
//
// Threads: the start-up check runs on a probe thread of its own (node's
// start is not the first window's to wait for); the options run on the main
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plugins/video/extbin/binary.h"

namespace extbin {

inline constexpr GUID kJsId{0xDFE83B23, 0xE020, 0x4A03, {0xB7, 0xB9, 0xB1, 0x82, 0xCF, 0xAC, 0x43, 0x9A}};
inline constexpr const char* kJsFileName = "node";

// The start-up check, as the stage-30 hook runs it (once per process; tests
// call it directly). Leaves the description and, on success, configures the
// runner with the path.
void RunJsStartup();
// The description; empty before start-up. Waits for the start-up check.
std::string JsDescription();
// The path the start-up check found usable. Waits for the start-up check.
std::optional<std::string> JsStartupPath();

class JsInit {
public:
    // Hands the path found at start-up to the runner again; nothing when
    // none was found.
    static void ConfigureRunner();
};

class JsOptions final : public Options {
public:
    JsOptions();
    GUID GetId() override { return kJsId; }
    std::string GetSourceText() override;
    std::optional<bool> GetStatus() override;
    void BuildMenu(Menu& menu, uint32_t first_id) override;
    void OnMenuCommand(uint32_t command_id, uint32_t first_id, platform::window_handle parent) override;
    void StartManagedDownload(platform::window_handle) override {}
    bool IsChanged(bool& needs_restart) override;
    bool IsResettable() override;
    void Reset() override;
    void Apply() override;

private:
    int32_t m_source;
    std::string m_path;
};

} // namespace extbin
