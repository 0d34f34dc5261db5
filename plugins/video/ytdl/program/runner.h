// The extractor program's runner service: the program's path, handed over
// by the outside-program member and read by every run; the hosts filter of
// "ytdl.filter", which decides for which web hosts URLs may go to the
// program; the filter editor's syntax check; and the program's list of its
// extractors.
//
// Threads: SetPath, GetPath and IsHostAllowed from any thread (the path
// under its own lock; the filter text is copied from the setting on each
// call). ListExtractors blocks its caller behind a progress window and is
// meant for the thread that owns the parent window.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/main_loop.h"
#include "sdk/service/service.h"

namespace ytdl {

// Called with the line and the column (both from 1) of a bad directive.
// May throw, which ends the check at that line.
using FilterErrorCallback = std::function<void(int line, int column)>;

class YoutubeDl : public service_base {
    TAM_SERVICE_INTERFACE(YoutubeDl, service_base,
                          {0x980FCADD, 0x57AE, 0x46E1, {0x90, 0x46, 0xC5, 0xCE, 0x90, 0x8D, 0x52, 0x08}})
public:
    // 4. Replaces the program's path; empty when no program is configured.
    virtual void SetPath(const std::string& path) = 0;
    // 5. A copy of the path.
    virtual std::string GetPath() = 0;
    // 6. Whether the hosts filter lets the program take URLs of host.
    virtual bool IsHostAllowed(const std::string& host) = 0;
    // 7. Reports every bad line of text, in order, through callback.
    virtual void CheckFilter(const std::string& text, const FilterErrorCallback& callback) = 0;
    // 8. The program's extractor names ("--list-extractors"); none without
    // a program. Throws std::runtime_error when the program fails, and the
    // process runner's errors (the user's abort included).
    virtual std::optional<std::vector<std::string>> ListExtractors(platform::window_handle parent) = 0;
};

// The service's one instance.
YoutubeDl& TheYoutubeDl();

// The evaluator behind IsHostAllowed and CheckFilter: the answer for host
// (allow when no directive matches); with an empty host only the check.
bool ApplyHostsFilter(const std::string& host, const std::string& text, const FilterErrorCallback& callback);

// The names of "--list-extractors" output: one a line, empty lines
// skipped, each cut before its first ":", a name equal to the one before it
// (ignoring ASCII case) left out.
std::vector<std::string> ParseExtractorList(const std::string& output);

} // namespace ytdl
