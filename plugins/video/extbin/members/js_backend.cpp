// The node.js runner and its sandbox.
#include "plugins/video/extbin/members/js_backend.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <sys/stat.h>

#include "plugins/video/core/abort.h"
#include "plugins/video/core/files.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/core/temp_path.h"
#include "plugins/video/extbin/members/ytdl.h"
#include "plugins/video/extbin/startup_stage.h"
#include "sdk/service/component.h"
#include "sdk/service/exceptions.h"

namespace extbin {

namespace {

using Severity = util::log::Severity;

std::atomic<int32_t> g_time_limit_ms{kJsTimeLimitMs};

// bubblewrap reports its own failures on standard error with this prefix
// and exit status 1, before the program runs.
constexpr std::string_view kSandboxPrefix = "bwrap: ";

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsUnder(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string Trimmed(std::string_view text) {
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// The non-empty trimmed lines of text joined by one blank.
std::string JoinedLines(const std::string& text) {
    std::string joined;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = Trimmed(std::string_view(text).substr(start, end - start));
        start = end + 1;
        if (line.empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += line;
    }
    return joined;
}

service_factory_single_t<JsBackendImpl> g_backend;

} // namespace

std::string FindSandbox() {
    return FindOnPath({"bwrap"});
}

std::vector<std::string> SandboxArguments(const std::string& node, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"--unshare-all", "--die-with-parent", "--new-session", "--clearenv",
                                     "--ro-bind",     "/usr",              "/usr",          "--symlink",
                                     "usr/bin",       "/bin",              "--symlink",     "usr/lib",
                                     "/lib",          "--symlink",         "usr/lib64",     "/lib64",
                                     "--proc",        "/proc",             "--dev",         "/dev",
                                     "--tmpfs",       "/tmp"};
    if (!IsUnder(node, "/usr")) {
        // node's folder, unless that would show one of the places the
        // sandbox keeps out: then node alone.
        std::string bound = FolderOf(node);
        const char* home = std::getenv("HOME");
        const std::string kept_out[] = {"/tmp", util::TempFolder(), "/etc", "/var",
                                        home != nullptr ? home : "/",
                                        util::ExpandPathVariables("%profile_dir%")};
        for (const std::string& place : kept_out)
            if (bound == "/" || bound == place || IsUnder(place, bound)) bound = node;
        argv.insert(argv.end(), {"--ro-bind", bound, bound});
    }
    std::vector<std::string> rest = arguments;
    struct stat st {};
    if (!rest.empty() && ::stat(rest.front().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        const std::string inside = "/tmp/" + rest.front().substr(rest.front().rfind('/') + 1);
        argv.insert(argv.end(), {"--ro-bind", rest.front(), inside});
        rest.front() = inside;
    }
    argv.insert(argv.end(), {"--chdir", "/tmp", node});
    argv.insert(argv.end(), rest.begin(), rest.end());
    return argv;
}

ProcessResult RunSandboxed(const std::string& node, const std::vector<std::string>& arguments) {
    const std::string sandbox = FindSandbox();
    if (sandbox.empty()) throw std::runtime_error("sandbox unavailable: bwrap not found in PATH");
    const util::abort::AbortPtr limit = util::abort::Timeout(g_time_limit_ms.load());
    ProcessResult result;
    try {
        result = ExecuteProcess(sandbox, SandboxArguments(node, arguments), *limit);
    } catch (const tamberlyne_io::exception_aborted&) {
        throw std::runtime_error("time limit reached");
    }
    const std::string& err = std::get<1>(result);
    if (std::get<2>(result) == 1 && err.compare(0, kSandboxPrefix.size(), kSandboxPrefix) == 0) {
        const std::string reason = Trimmed(std::string_view(err).substr(kSandboxPrefix.size()));
        // The program itself could not be started inside the sandbox.
        if (reason.rfind("execvp ", 0) == 0) throw std::runtime_error(reason);
        throw std::runtime_error("sandbox unavailable: " + reason);
    }
    return result;
}

void SetJsTimeLimitForTest(int32_t ms) {
    g_time_limit_ms = ms > 0 ? ms : kJsTimeLimitMs;
}

void JsBackendImpl::Configure(int32_t mode, std::string path) {
    std::lock_guard lock(m_lock);
    m_mode = mode;
    m_path = std::move(path);
}

bool JsBackendImpl::IsAvailable() {
    // The start-up probe configures the backend.
    WaitForStartupProbes();
    std::lock_guard lock(m_lock);
    struct stat st {};
    return m_mode != 0 && ::stat(m_path.c_str(), &st) == 0;
}

std::optional<std::string> JsBackendImpl::Run(const std::string& script) {
    WaitForStartupProbes();
    int32_t mode;
    std::string node;
    {
        std::lock_guard lock(m_lock);
        mode = m_mode;
        node = m_path;
    }
    if (mode != 1) return std::nullopt;
    struct stat st {};
    if (::stat(node.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            throw std::system_error(errno, std::generic_category(), node);
        util::log::Logger(Severity::error) << "node.js executable does not exist: " << node;
        return std::nullopt;
    }
    std::string file;
    struct Cleanup {
        std::string& path;
        ~Cleanup() { util::RemoveTempPath(path); }
    } cleanup{file};
    try {
        file = util::MakeTempPath("WEXOZU", "js");
        std::FILE* f = std::fopen(file.c_str(), "wb");
        const bool written = f != nullptr && std::fwrite(script.data(), 1, script.size(), f) == script.size();
        if (f != nullptr && std::fclose(f) != 0) throw std::runtime_error("close");
        if (!written) throw std::runtime_error("write");
    } catch (const std::exception&) {
        util::log::Logger(Severity::debug) << "failed to write temporary js file";
        return std::nullopt;
    }
    try {
        const auto [out, err, code] = RunSandboxed(node, {file});
        if (code != 0) {
            util::log::Logger(Severity::debug) << "command exit status: " << code;
            const std::string joined = JoinedLines(err);
            if (!joined.empty()) util::log::Logger(Severity::debug) << "command stderr: " << joined;
            return std::nullopt;
        }
        if (out.empty()) {
            util::log::Logger(Severity::debug) << "command ended with zero exit status and no output";
            return std::nullopt;
        }
        return Trimmed(std::string_view(out).substr(0, out.find('\n')));
    } catch (const std::exception& e) {
        util::log::Logger(Severity::debug) << "failed to execute command: " << e.what();
        return std::nullopt;
    }
}

JsBackend& TheJsBackend() {
    return g_backend.get_static_instance();
}

} // namespace extbin
