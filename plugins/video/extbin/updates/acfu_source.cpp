// The common behaviour of the plug-in's update-check sources.
#include "plugins/video/extbin/updates/acfu_source.h"

#include <chrono>

#include "plugins/video/extbin/updates/version_text.h"
#include "plugins/video/inet/providers/player_file.h"
#include "sdk/metadb/file_info.h"
#include "sdk/ui_control.h"

namespace extbin {

namespace {
std::mutex g_pending_lock; // guards g_pending
std::optional<std::pair<GUID, int64_t>> g_pending;

bool IsZero(const util::Version& v) {
    return v.major == 0 && v.minor == 0 && v.build == 0 && v.revision == 0 && v.beta == 0;
}
} // namespace

void AcfuSource::Set(const GUID& id, const util::Version& version, bool managed) {
    std::lock_guard lock(m_lock);
    m_id = id;
    m_version = version;
    m_managed = managed;
}

GUID AcfuSource::GetGuid() {
    std::lock_guard lock(m_lock);
    return m_id;
}

util::Version AcfuSource::InstalledVersion() {
    std::lock_guard lock(m_lock);
    return m_version;
}

void AcfuSource::GetInfo(file_info& info) {
    std::lock_guard lock(m_lock);
    if (m_id == zcl::guid_null) return;
    if (!IsZero(m_version)) info.replace_meta_field("version", m_version.ToString(" beta ").c_str());
    info.replace_meta_field("module", "tam_deridod");
}

bool AcfuSource::IsNewer(const file_info& info) {
    if (info.find_meta_field("version") == field_not_found) return false;
    const char* fetched = info.meta_value_by_name("version");
    const util::Version installed = InstalledVersion();
    if (IsZero(installed)) return true;
    return acfu::IsNewerVersion(fetched, installed.ToString(" beta "));
}

void AcfuSource::BuildMenu(Menu& menu, uint32_t id) {
    bool managed;
    {
        std::lock_guard lock(m_lock);
        managed = m_managed;
    }
    if (managed) menu.Append(id, text::Download() + " (" + text::Managed() + ")");
}

void AcfuSource::OnMenuCommand(uint32_t) {
    GUID id;
    {
        std::lock_guard lock(m_lock);
        if (!m_managed) return;
        id = m_id;
    }
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    {
        std::lock_guard lock(g_pending_lock);
        g_pending = std::make_pair(id, now);
    }
    service_ptr_t<ui_control> ui;
    if (service_enum_t<ui_control>().next(ui))
        ui->show_preferences(
            GUID{0xEC1C0FB5, 0x3AB3, 0x458C, {0x82, 0x85, 0x3F, 0xB9, 0x10, 0x96, 0xC6, 0x92}});
}

std::optional<std::pair<GUID, int64_t>> TakePendingManagedDownload() {
    std::lock_guard lock(g_pending_lock);
    auto taken = g_pending;
    g_pending.reset();
    return taken;
}

} // namespace extbin

namespace dp2tlyn {
service_ptr_t<HttpRequest> CreateHttpRequest() {
    return service_ptr_t<HttpRequest>(new HttpRequest());
}
} // namespace dp2tlyn
