// COM binary records, the member lookups and the shared texts.
#include "plugins/video/extbin/members/com_binary.h"

#include <boost/regex.hpp>
#include <dlfcn.h>
#include <sys/stat.h>
#include <tuple>

#include "foundation/zcl/format.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/input/graph/builtin_classes.h"
#include "plugins/video/tasks/history.h"
#include "plugins/video/extbin/updates/version_text.h"
#include "plugins/video/input/graph/hresult.h"

namespace extbin {

namespace {

using Severity = util::log::Severity;

// The system's codes, as result codes: a binary that cannot be mapped and
// an entry it lacks.
constexpr graph::HRESULT kModuleNotFound = graph::HResultFromWin32(126);
constexpr graph::HRESULT kProcNotFound = graph::HResultFromWin32(127);

std::string NotFoundText() {
    return util::Tr(11051, "not found");
}

// stat follows links, so a link to a file passes and a dangling one does not. Anything but a
// folder counts as a file.
bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The analysis cache fetches subtitles only where the graph can draw them.
const bool g_subtitle_probe_installed = [] {
    // The lookup sits inside the lambda, so each answer reflects the member's state at the time of
    // the call.
    history::SetSubtitleFilterProbe([] { return IsComBinaryUsable(kVsfilterId); });
    return true;
}();

} // namespace

// The beta number matters only when all four parts are equal. Against a floor of 0.74.1 beta 3,
// the release 0.74.1 and beta 4 pass and beta 2 fails, while 0.74.2 beta 1 passes on its parts
// alone.
bool MeetsFloor(const util::Version& version, const util::Version& floor) {
    const auto parts = [](const util::Version& v) { return std::tie(v.major, v.minor, v.build, v.revision); };
    if (parts(version) != parts(floor)) return parts(version) > parts(floor);
    if (floor.beta == 0) return version.beta == 0;
    return version.beta == 0 || version.beta >= floor.beta;
}

std::string VersionText(const util::Version& version) {
    std::string text =
        std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.build);
    if (version.revision != 0) text += "." + std::to_string(version.revision);
    if (version.beta != 0) text += " beta " + std::to_string(version.beta);
    return text;
}

// There is no separate flag: a version with any non-zero part marks the record as loaded. Failure
// paths must therefore leave m_version cleared.
bool ComDll::loaded() const {
    return m_version.major != 0 || m_version.minor != 0 || m_version.build != 0 || m_version.revision != 0 ||
           m_version.beta != 0;
}

// Clearing the version makes loaded() false, and CreateInstance then returns the reason as its
// error. m_private keeps its value.
void ComDll::Refuse(std::string reason) {
    m_module.reset();
    m_get_class_object = nullptr;
    m_version = {};
    m_status = std::move(reason);
}

// Clears the old state first, so every failure leaves an unloaded record whose status tells why.
// m_private records which way was asked for, even when loading fails. A second call lets go of the
// earlier module, so nothing created from it may still be in use.
bool ComDll::Load(const std::optional<std::string>& path, const util::Version& floor) {
    m_private = path.has_value();
    m_module.reset();
    m_get_class_object = nullptr;
    m_version = {};
    if (!path) {
        // No registry here: the class is one of the plug-in's own, which
        // comes with the plug-in's version.
        const std::optional<BuiltinClass> entry = FindBuiltinClass(m_clsid);
        if (!entry) {
            m_status = NotFoundText();
            return false;
        }
        if (!MeetsFloor(util::kPluginVersion, floor)) {
            m_status = VersionText(util::kPluginVersion) + " < " + VersionText(floor);
            return false;
        }
        m_version = util::kPluginVersion;
        m_status = entry->name;
        if (entry->versions) m_status += " (" + entry->versions() + ")";
        return true;
    }
    // Checked before dlopen so that a missing file reads "not found" instead of the general module
    // error.
    if (!IsFile(*path)) {
        m_status = NotFoundText();
        return false;
    }
    ::dlerror();
    // RTLD_NOW makes an unresolved function fail here rather than at its first call. RTLD_LOCAL
    // keeps the binary's symbols from serving libraries loaded later.
    void* handle = ::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        util::log::Logger(Severity::debug) << *path << ": " << (why ? why : "");
        m_status = graph::DsErrorText(kModuleNotFound);
        return false;
    }
    // From here on each early return closes the library through this owner.
    std::shared_ptr<void> module(handle, [](void* h) { ::dlclose(h); });
    const auto version_of = reinterpret_cast<const char* (*)()>(::dlsym(handle, "extbin_version"));
    util::Version version;
    const char* version_text = version_of ? version_of() : nullptr;
    // A missing export, a null result and text that does not parse all end as "not found".
    if (!version_text || !ParseVersion(version_text, " beta ", version)) {
        m_status = NotFoundText();
        return false;
    }
    // What a binary reports is a release number; it carries no beta.
    version.beta = 0;
    if (!MeetsFloor(version, floor)) {
        m_status = VersionText(version) + " < " + VersionText(floor);
        return false;
    }
    const auto entry = reinterpret_cast<GetClassObject>(::dlsym(handle, "DllGetClassObject"));
    if (!entry) {
        m_status = graph::DsErrorText(kProcNotFound);
        return false;
    }
    // The members are set only after every check has passed. The entry pointer is valid only while
    // m_module holds the library.
    m_module = std::move(module);
    m_get_class_object = entry;
    m_version = version;
    m_status = VersionText(version);
    return true;
}

// The error is written only on failure, so callers should test the returned object. Passing a
// class ID lets one binary serve several classes.
graph::ComPtr<graph::IUnknown> ComDll::CreateInstance(std::string& error,
                                                      const std::optional<graph::CLSID>& clsid) const {
    graph::ComPtr<graph::IUnknown> object;
    if (!loaded()) {
        error = m_status;
        return object;
    }
    const graph::CLSID wanted = clsid.value_or(m_clsid);
    graph::HRESULT hr = graph::S_OK;
    if (m_get_class_object) {
        graph::ComPtr<graph::IClassFactory> factory;
        hr = m_get_class_object(wanted, graph::IClassFactory::iid, factory.PutVoid());
        // A success code without a factory is turned into a failure, because the next line
        // dereferences it.
        if (graph::SUCCEEDED(hr) && !factory) hr = graph::E_POINTER;
        if (graph::SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, graph::IUnknown::iid, object.PutVoid());
    } else {
        const std::optional<BuiltinClass> entry = FindBuiltinClass(wanted);
        if (!entry || !entry->create)
            hr = graph::REGDB_E_CLASSNOTREG;
        else
            hr = entry->create(wanted, object);
    }
    if (graph::SUCCEEDED(hr) && !object) hr = graph::E_POINTER;
    if (graph::FAILED(hr)) {
        // Drops whatever a failed call may have left behind, so failure and an empty result go
        // together.
        object.Reset();
        error = graph::DsErrorText(hr);
    }
    return object;
}

service_ptr_t<ComBinary> FindComBinary(const GUID& id) {
    service_ptr_t<ComBinary> com;
    if (service_ptr_t<Binary> member = FindBinary(id)) member->service_query_t(com);
    return com;
}

// Asks the member for an object and then for its filter interface. is_private is written only when
// a filter is returned, so the caller must set it beforehand.
graph::ComPtr<graph::IBaseFilter> CreateComFilter(const GUID& id, const graph::CLSID& clsid, bool* is_private) {
    service_ptr_t<ComBinary> member = FindComBinary(id);
    if (!member) return {};
    graph::ComPtr<graph::IUnknown> object = member->CreateInstance(clsid);
    if (!object) return {};
    graph::ComPtr<graph::IBaseFilter> filter = object.As<graph::IBaseFilter>();
    if (!filter) {
        util::log::Logger(Severity::warning) << graph::DsErrorText(graph::E_NOINTERFACE);
        return {};
    }
    if (is_private) *is_private = member->IsPrivateCopy(clsid);
    return filter;
}

// Tells an unknown id from a member that is not a COM binary, then leaves the verdict to the
// member's Check. message may be null.
bool IsComBinaryUsable(const GUID& id, std::string* message) {
    service_ptr_t<Binary> member = FindBinary(id);
    if (!member) {
        if (message) *message = "no such extbin implementation";
        return false;
    }
    service_ptr_t<ComBinary> com;
    if (!member->service_query_t(com)) {
        if (message) *message = "queried extbin is not a COM binary";
        return false;
    }
    return com->Check(message);
}

std::optional<std::string> GetLavLocation() {
    service_ptr_t<ComBinary> member = FindComBinary(kLavId);
    if (!member) return std::nullopt;
    return member->GetLocation();
}

std::string ClsidText(const graph::CLSID& clsid) {
    return zcl::guid_to_text(clsid).c_str();
}

std::string NeedToConfigureText(const std::string& name) {
    static const boost::regex kLink("</?a>");
    // The pattern matches the opening and the closing link tag, leaving "Need to configure LAV"
    // for the name "LAV". It runs after the name is filled in, so it applies to the name as well.
    return boost::regex_replace(util::TrFormat(11062, "Need to <a>configure</a> %s", name), kLink, "");
}

std::string NotAvailableText() {
    return "not available on this system";
}

} // namespace extbin
