// The libcurl member: start-up binding, description, options.
#include "plugins/video/extbin/members/libcurl.h"

#include <mutex>
#include <stdexcept>
#include <sys/stat.h>

#include "plugins/video/core/files.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/extbin/extbin_settings.h"
#include "plugins/video/inet/http/curl_binding.h"
#include "plugins/video/extbin/startup_stage.h"
#include "sdk/service/component.h"

namespace extbin {

namespace {

using Severity = util::log::Severity;

// Settles at start-up which libcurl the HTTP layer uses and keeps a display name for it. The full
// description needs the library's version, and asking for that may open the library, so it is made
// on first demand and then cached. g_lock covers the name and the cached text together, so a
// description is never built from a half-updated pair. The options object stages source and path
// apart from this state, and applying them only writes the settings.
std::mutex g_lock; // guards g_description and g_name
// Made on first demand; empty until then.
std::string g_description;
// "libcurl (internal)" once the start-up ran.
std::string g_name;

class Libcurl : public Binary {
public:
    GUID GetId() override { return kLibcurlId; }
    std::string GetName() override { return "libcurl"; }
    std::string GetDescription() override { return LibcurlDescription(); }
    std::shared_ptr<Options> CreateOptions() override { return std::make_shared<LibcurlOptions>(); }
};

service_factory_single_t<Libcurl> g_libcurl;
service_factory_single_t<StartupAtStage30<&RunLibcurlStartup>> g_libcurl_init;

} // namespace

// Binds first and names the source afterwards, so the name tells what is really in use and not
// what was asked for.
void RunLibcurlStartup() {
    LibcurlSource source = settings::libcurl_source.get();
    if (source == LibcurlSource::external) {
        const std::string path = util::ExpandPathVariables(settings::libcurl_path.get());
        inet::LoadExternalLibcurl(path);
        // The binding itself is asked, and its error text goes into the warning.
        if (!inet::ExternalLibcurlBound()) {
            util::log::Logger(Severity::warning) << LoadErrorText("libcurl", inet::ExternalLibcurlError());
            // Changes the local copy only. The setting stays "external", so the next process tries
            // the outside library again.
            source = LibcurlSource::internal;
        }
    }
    const auto names = settings::libcurl_source.names();
    const std::string name = DescribeSource("libcurl", names[static_cast<std::size_t>(source)]);
    {
        // The lock must end with this block: LibcurlDescription, called below, takes the same
        // non-recursive mutex and would deadlock.
        std::lock_guard lock(g_lock);
        // Drops a cached text made under the former name, so the next request builds it anew.
        g_description.clear();
        g_name = name;
    }
    if (inet::ExternalLibcurlBound()) {
        util::log::Logger(Severity::info) << LibcurlDescription();
        return;
    }
    // The system library opens with the first transfer (or the description
    // asked for); the start names the release the plug-in was built against.
    util::log::Logger(Severity::info) << name + ": libcurl/" LIBCURL_VERSION;
}

// Gives an empty text before start-up. The lock is held during the version query, so concurrent
// first callers wait for one result instead of each making their own.
std::string LibcurlDescription() {
    std::lock_guard lock(g_lock);
    if (g_description.empty() && !g_name.empty()) {
        try {
            g_description = g_name + ": " + inet::Curl().version();
        } catch (const std::runtime_error& e) {
            // The error text is returned but not cached, so a later call tries the library again.
            return g_name + ": " + e.what();
        }
    }
    return g_description;
}

LibcurlOptions::LibcurlOptions()
    : m_source(static_cast<int32_t>(settings::libcurl_source.get())), m_path(settings::libcurl_path.get()) {}

std::string LibcurlOptions::GetSourceText() {
    if (m_source == static_cast<int32_t>(LibcurlSource::external))
        return text::External() + " (" + m_path + ")";
    return text::Internal();
}

// For an outside library this tests the staged path only: it must name an existing file that is
// not a directory. It does not tell whether that file was, or can be, bound.
std::optional<bool> LibcurlOptions::GetStatus() {
    if (m_source == static_cast<int32_t>(LibcurlSource::internal)) return true;
    const std::string path = util::ExpandPathVariables(m_path);
    struct stat st {};
    // stat follows symbolic links, so a link to the real shared object passes as well.
    return !m_path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void LibcurlOptions::BuildMenu(Menu& menu, uint32_t b) {
    menu.Append(b + 0, text::Internal()).radio = m_source == 0;
    menu.Append(b + 1, text::External()).radio = m_source == 1;
}

// Offsets 0 and 1 match the ids given out by BuildMenu; other ids are ignored.
void LibcurlOptions::OnMenuCommand(uint32_t command_id, uint32_t b, platform::window_handle parent) {
    if (command_id == b) {
        m_source = static_cast<int32_t>(LibcurlSource::internal);
    } else if (command_id == b + 1) {
        // The trailing star lets versioned names such as libcurl.so.4 through. On cancel, both
        // path and source stay unchanged.
        if (auto picked = ChoosePath(m_path, false, "libcurl (*.so*)", "*.so*", parent)) {
            m_path = *picked;
            m_source = static_cast<int32_t>(LibcurlSource::external);
        }
    }
}

// The library is bound at start-up only, so every change here also needs a restart.
bool LibcurlOptions::IsChanged(bool& needs_restart) {
    needs_restart = m_source != static_cast<int32_t>(settings::libcurl_source.get()) ||
                    m_path != settings::libcurl_path.get();
    return needs_restart;
}

bool LibcurlOptions::IsResettable() {
    return m_source != static_cast<int32_t>(LibcurlSource::internal);
}

// Leaves the path staged; IsResettable looks at the source alone and is false afterwards.
void LibcurlOptions::Reset() {
    m_source = static_cast<int32_t>(LibcurlSource::internal);
}

void LibcurlOptions::Apply() {
    settings::libcurl_source.set(static_cast<LibcurlSource>(m_source));
    settings::libcurl_path.set(m_path);
}

} // namespace extbin
