// The browser hand-over.
#include "plugins/video/extbin/shell_open.h"

#include "plugins/video/core/abort.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/extbin/updates/https_fetch.h"
#include "plugins/video/core/process_run.h"
#include "plugins/video/extbin/members/ytdl.h"

namespace extbin {

namespace {

// Looks the opener up on PATH for each call and counts only exit code 0 as success. A missing
// opener, another exit code and a thrown exception are logged and become false, so callers need no
// try block of their own.
bool Run(const std::string& target) {
    const std::string opener = FindOnPath({"xdg-open"});
    if (opener.empty()) {
        util::log::Logger(util::log::Severity::error) << "xdg-open not found in PATH";
        return false;
    }
    try {
        const auto [out, err, code] = ExecuteProcess(opener, {target}, *util::abort::Timeout(10000));
        if (code == 0) return true;
        util::log::Logger(util::log::Severity::error) << "xdg-open failed (" << code << "): " << err;
    } catch (const std::exception& e) {
        util::log::Logger(util::log::Severity::error) << "xdg-open failed: " << e.what();
    }
    return false;
}

} // namespace

bool OpenAddress(const std::string& url) {
    return IsHttpsAddress(url) && Run(url);
}

bool OpenLocalFile(const std::string& path) {
    // The empty test must come before path[0] is read. "/tmp/a.html" passes, while "a.html" and
    // "-x" do not.
    return !path.empty() && path[0] == '/' && Run(path);
}

} // namespace extbin
