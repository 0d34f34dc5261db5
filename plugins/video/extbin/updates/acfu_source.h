// Update-check sources: what an update checker asks each outside-program
// member (the installed version, whether a fetched one is newer, a request
// that fetches it), and the common part of the plug-in's sources. The
// checker host itself is not part of this system; the sources are
// registered services reached through this interface.
//
// Threads: the menu operations on the main thread; GetInfo, IsNewer and
// CreateRequest on the checker's worker thread, after the start-up hooks
// wrote the fields on the main thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "foundation/zcl/guid.h"
#include "plugins/video/core/files.h"
#include "plugins/video/extbin/binary.h"
#include "sdk/service/service.h"

class file_info;
namespace util::abort {
class Abort;
}
namespace dp2tlyn {
class HttpRequest;
}

namespace acfu {

// One update request: fills the record with what it fetched. Blocks.
class request {
public:
    virtual ~request() = default;
    virtual void Run(file_info& info, const util::abort::Abort& abort) = 0;
};

class source : public service_base {
    TAM_SERVICE_INTERFACE(source, service_base,
                          {0x9A5442D9, 0x77F9, 0x4918, {0xBA, 0xE3, 0xF9, 0xD0, 0x59, 0xF4, 0x68, 0x1B}})
public:
    // 3.
    virtual GUID GetGuid() = 0;
    // 4. The installed state: "version", "module", and the member's fields.
    virtual void GetInfo(file_info& info) = 0;
    // 5. Whether the fetched record names a newer version.
    virtual bool IsNewer(const file_info& info) = 0;
    // 6.
    virtual std::unique_ptr<request> CreateRequest() = 0;
    // 7.
    virtual void BuildMenu(extbin::Menu& menu, uint32_t id) = 0;
    // 8.
    virtual void OnMenuCommand(uint32_t id) = 0;
};

} // namespace acfu

namespace extbin {

// The common part of the members' sources. The fields are written once by
// the member's start-up hook.
class AcfuSource : public acfu::source {
public:
    // The hook's result: the member id, the version found (all zero: none),
    // whether the source is managed.
    void Set(const GUID& id, const util::Version& version, bool managed);

    GUID GetGuid() override;
    void GetInfo(file_info& info) override;
    bool IsNewer(const file_info& info) override;
    void BuildMenu(Menu& menu, uint32_t id) override;
    // Remembers the member and the time; the preferences page then starts
    // its managed download (see PendingManagedDownload).
    void OnMenuCommand(uint32_t id) override;

protected:
    util::Version InstalledVersion();

private:
    mutable std::mutex m_lock; // guards the three fields
    GUID m_id{};
    util::Version m_version;
    bool m_managed = false;
};

// The member whose managed download the update checker's menu asked for,
// with the time in whole seconds; taken (and cleared) by the preferences
// page.
std::optional<std::pair<GUID, int64_t>> TakePendingManagedDownload();

} // namespace extbin

namespace dp2tlyn {
// A new request over the data providers, with an empty header text.
service_ptr_t<HttpRequest> CreateHttpRequest();
} // namespace dp2tlyn
