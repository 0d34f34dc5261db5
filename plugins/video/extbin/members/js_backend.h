// Runs a JavaScript text as a node.js program and gives back the first line
// it printed, trimmed. node is never started bare: every run and the
// version probe go through a bubblewrap sandbox (no network, no home, an
// empty environment, a private /tmp holding only the script) with a time
// limit and the process layer's output cap. Without the sandbox the run is
// refused with a logged reason.
//
// Threads: any; Run blocks its caller for the life of the program.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plugins/video/core/process_run.h"
#include "sdk/service/service.h"

namespace extbin {

// How long one sandboxed run may take before it is killed.
inline constexpr int32_t kJsTimeLimitMs = 10000;

// The sandbox program's path: "bwrap" found on PATH; empty when absent.
std::string FindSandbox();

// The sandbox's command line for running node on the arguments: the
// arguments' first element, when it names a file, is bound read-only into
// the private /tmp and replaced by its path there.
std::vector<std::string> SandboxArguments(const std::string& node, const std::vector<std::string>& arguments);

// Runs node with the arguments inside the sandbox under the time limit.
// Throws std::runtime_error "sandbox unavailable: <reason>" when bwrap is
// missing or fails before the program starts, "time limit reached" when the
// limit ends the run, and what ExecuteProcess throws otherwise.
ProcessResult RunSandboxed(const std::string& node, const std::vector<std::string>& arguments);

// Test hook: the time limit of the runs that start afterwards (0: back to
// kJsTimeLimitMs).
void SetJsTimeLimitForTest(int32_t ms);

class JsBackend : public service_base {
    TAM_SERVICE_INTERFACE(JsBackend, service_base,
                          {0xC71351F5, 0x59C2, 0x4765, {0xAF, 0x02, 0xC2, 0xB0, 0x83, 0xB8, 0x8F, 0x06}})
public:
    // Mode 0: no node.js; 1: node.js at path.
    virtual void Configure(int32_t mode, std::string path) = 0;
    // Mode not 0 and something exists at the path.
    virtual bool IsAvailable() = 0;
    // The script's first output line, trimmed; nothing when the run failed
    // (the reason is logged).
    virtual std::optional<std::string> Run(const std::string& script) = 0;
};

class JsBackendImpl : public JsBackend {
public:
    void Configure(int32_t mode, std::string path) override;
    bool IsAvailable() override;
    std::optional<std::string> Run(const std::string& script) override;

private:
    int32_t m_mode = 0;
    std::string m_path;
    std::mutex m_lock; // guards mode and path, never held during a run
};

// The one runner of the process.
JsBackend& TheJsBackend();

} // namespace extbin
