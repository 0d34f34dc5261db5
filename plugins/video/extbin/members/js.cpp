// The node.js member: start-up check and options.
#include "plugins/video/extbin/members/js.h"

#include <mutex>
#include <sys/stat.h>

#include "platform/shared/system_error.h"
#include "plugins/video/core/files.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/extbin/extbin_settings.h"
#include "plugins/video/extbin/members/js_backend.h"
#include "plugins/video/extbin/updates/version_text.h"
#include "plugins/video/extbin/members/ytdl.h"
#include "plugins/video/extbin/startup_stage.h"
#include "sdk/filesystem/win32_errors.h"
#include "sdk/service/component.h"

namespace extbin {

namespace {

using Severity = util::log::Severity;

// A version text that does not parse: the system's message for error 777.
constexpr uint32_t kVersionParseError = 0x80070309;

std::mutex g_lock; // guards the start-up state
std::string g_description;
std::optional<std::string> g_startup_path;

bool IsExistingFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string FileNotFoundText() {
    std::string text;
    if (!uFormatSystemErrorMessage(text, ENOENT)) text = "No such file or directory";
    return text;
}

std::string BundledPath() {
    const std::string beside = util::ExpandPathVariables(std::string("%binary_dir%/") + kJsFileName);
    if (IsExistingFile(beside)) return beside;
    const std::string on_path = FindOnPath({kJsFileName});
    return on_path.empty() ? beside : on_path;
}

std::string ResolvePath(JsSource source) {
    switch (source) {
    case JsSource::external_node:
        return util::ExpandPathVariables(settings::js_node_path.get());
    case JsSource::bundled_node:
        return BundledPath();
    default:
        return {};
    }
}

// Runs "--version" in the sandbox and reads the version out of its output.
util::Version ReadVersion(const std::string& path) {
    std::string out;
    try {
        const auto result = RunSandboxed(path, {"--version"});
        if (std::get<2>(result) != 0) {
            const std::string reason = std::get<1>(result);
            throw std::runtime_error(reason.empty() ? "failed to execute 'node --version'" : reason);
        }
        out = std::get<0>(result);
    } catch (const std::runtime_error& e) {
        // The version probe's limit reads as the framework's abort.
        if (std::string_view(e.what()) == "time limit reached") throw std::runtime_error("User abort");
        throw;
    }
    util::Version version;
    if (!ParseVersion(out, " beta ", version))
        throw std::runtime_error(tamberlyne_io::exception_io_win32_ex::format(kVersionParseError));
    return version;
}

std::string SourceName(int32_t source) {
    return settings::js_source.names()[static_cast<std::size_t>(source)];
}

class Js : public Binary {
public:
    GUID GetId() override { return kJsId; }
    std::string GetName() override { return "JavaScript"; }
    std::string GetDescription() override { return JsDescription(); }
    std::shared_ptr<Options> CreateOptions() override { return std::make_shared<JsOptions>(); }
};

service_factory_single_t<Js> g_js;
// Its version probe runs node in the sandbox: off the main thread.
service_factory_single_t<StartupAtStage30<&RunJsStartup, true>> g_js_init;

} // namespace

void RunJsStartup() {
    const JsSource source = settings::js_source.get();
    std::string description = DescribeSource("JavaScript", SourceName(static_cast<int32_t>(source)));
    if (source == JsSource::none) {
        std::lock_guard lock(g_lock);
        g_description = description;
        return;
    }
    description += ": ";
    const std::string path = ResolvePath(source);
    try {
        if (source == JsSource::managed_node) throw std::runtime_error("not available on this system");
        if (FindSandbox().empty()) throw std::runtime_error("sandbox unavailable: bwrap not found in PATH");
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) throw std::runtime_error(FileNotFoundText());
        const util::Version version = ReadVersion(path);
        {
            std::lock_guard lock(g_lock);
            g_startup_path = path;
        }
        TheJsBackend().Configure(1, path);
        description += version.ToString();
        util::log::Logger(Severity::info) << description;
    } catch (const std::exception& e) {
        description += e.what();
        util::log::Logger(Severity::error) << description;
        if (source == JsSource::external_node) {
            const std::string line = "Node.js: " + path;
            util::log::Logger(Severity::error) << line;
            description += "\n" + line;
        }
    }
    std::lock_guard lock(g_lock);
    g_description = description;
}

std::string JsDescription() {
    WaitForStartupProbes();
    std::lock_guard lock(g_lock);
    return g_description;
}

std::optional<std::string> JsStartupPath() {
    WaitForStartupProbes();
    std::lock_guard lock(g_lock);
    return g_startup_path;
}

void JsInit::ConfigureRunner() {
    if (auto path = JsStartupPath()) TheJsBackend().Configure(1, *path);
}

JsOptions::JsOptions()
    : m_source(static_cast<int32_t>(settings::js_source.get())), m_path(settings::js_node_path.get()) {}

std::string JsOptions::GetSourceText() {
    switch (m_source) {
    case 0:
        return text::None();
    case 1:
        return text::External() + " (" + m_path + ")";
    case 2:
        return text::Managed();
    default:
        return util::Tr(11058, "Bundled");
    }
}

std::optional<bool> JsOptions::GetStatus() {
    switch (m_source) {
    case 0:
        return std::nullopt;
    case 1:
        return IsExistingFile(util::ExpandPathVariables(m_path));
    case 2:
        // No managed copy is kept on this system.
        return false;
    default:
        return IsExistingFile(util::ExpandPathVariables(std::string("%binary_dir%/") + kJsFileName));
    }
}

void JsOptions::BuildMenu(Menu& menu, uint32_t b) {
    const std::string suffix = " (Node.js)";
    menu.Append(b + 0, text::None());
    menu.Append(b + 3, util::Tr(11058, "Bundled") + suffix);
    menu.Append(b + 1, text::External() + suffix);
    // The managed copy cannot be had here: shown, never selectable.
    menu.Append(b + 2, text::Managed() + suffix).grayed = true;
    for (MenuItem& item : menu.items)
        if (item.id == b + static_cast<uint32_t>(m_source)) item.radio = true;
}

void JsOptions::OnMenuCommand(uint32_t command_id, uint32_t b, platform::window_handle parent) {
    const uint32_t d = command_id - b;
    switch (d) {
    case 0:
    case 2:
    case 3:
        m_source = static_cast<int32_t>(d);
        break;
    case 1:
        if (auto picked = ChoosePath(m_path, false, "node", "node*", parent)) {
            m_path = *picked;
            m_source = 1;
        }
        break;
    default:
        // No managed copy: its commands go nowhere.
        break;
    }
}

bool JsOptions::IsChanged(bool& needs_restart) {
    needs_restart = m_source != static_cast<int32_t>(settings::js_source.get()) ||
                    m_path != settings::js_node_path.get();
    return needs_restart;
}

bool JsOptions::IsResettable() {
    return m_source != static_cast<int32_t>(JsSource::bundled_node);
}

void JsOptions::Reset() {
    m_source = static_cast<int32_t>(JsSource::bundled_node);
}

void JsOptions::Apply() {
    settings::js_source.set(static_cast<JsSource>(m_source));
    settings::js_node_path.set(m_path);
    JsInit::ConfigureRunner();
}

} // namespace extbin
