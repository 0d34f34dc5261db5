// The plug-in's own update-checker source.
#include "plugins/video/ui/acfu_source.h"

#include <tuple>

#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/extbin/updates/version_text.h"
#include "plugins/video/ui/update_check.h"
#include "sdk/metadb/file_info.h"
#include "sdk/service/exceptions.h"

namespace zu {

namespace {

using util::log::Logger;
using util::log::Severity;

service_factory_single_t<AcfuSource> g_source;

[[noreturn]] void Fail() {
    throw tamberlyne_io::exception_io("could not check for updates");
}

} // namespace

void AcfuRequest::Run(file_info& info, const util::abort::Abort& abort) {
    service_ptr_t<plugin_update::CheckForUpdate> check = service_get_checked<plugin_update::CheckForUpdate>();
    util::Version version;
    if (!check->GetAvailableVersion(version, nullptr) || plugin_update::IsEmpty(version)) {
        if (!check->UpdateIfNeeded(&abort)) Fail();
        if (!check->GetAvailableVersion(version, nullptr)) Fail();
    }
    // Nothing newer known: the latest version is the installed one.
    if (plugin_update::IsEmpty(version)) version = util::kPluginVersion;
    info.replace_meta_field("version", version.ToString(" beta ").c_str());
}

GUID AcfuSource::GetGuid() {
    return kAcfuSourceId;
}

void AcfuSource::GetInfo(file_info& info) {
    info.replace_meta_field("version", util::kPluginVersion.ToString(" beta ").c_str());
    info.replace_meta_field("module", "tam_deridod");
    info.replace_meta_field("name", GetComponentName());
    info.replace_meta_field("download_page", plugin_update::DownloadPageAddress().c_str());
}

bool AcfuSource::IsNewer(const file_info& info) {
    if (info.find_meta_field("version") == field_not_found) return false;
    const char* reported = info.meta_value_by_name("version");
    if (reported == nullptr || *reported == '\0') return false;
    util::Version version;
    if (!extbin::ParseVersion(reported, " beta ", version)) {
        Logger(Severity::warning) << "unexpected version string: " << reported;
        return false;
    }
    const util::Version& own = util::kPluginVersion;
    const auto key = [](const util::Version& v) {
        return std::tuple(int64_t(v.major), int64_t(v.minor), int64_t(v.build), int64_t(v.revision));
    };
    return key(version) > key(own);
}

std::unique_ptr<acfu::request> AcfuSource::CreateRequest() {
    return std::make_unique<AcfuRequest>();
}

void AcfuSource::BuildMenu(extbin::Menu&, uint32_t) {}

void AcfuSource::OnMenuCommand(uint32_t) {}

AcfuSource& TheAcfuSource() {
    return g_source.get_static_instance();
}

} // namespace zu
