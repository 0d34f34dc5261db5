// The plug-in's own source for an outside update checker: it describes the
// plug-in, tells whether a reported version is newer than the installed one
// and makes a request that reads the latest version through the plug-in's
// own update check (the same local version file and beta setting).
//
// Threads: any; describe and is-newer touch no shared state, a request's
// Run blocks its caller while the version file is fetched.
#pragma once

#include "plugins/video/extbin/updates/acfu_source.h"

namespace zu {

inline constexpr GUID kAcfuSourceId{
    0x5D818F39, 0xC68C, 0x4522, {0xBF, 0x43, 0xD9, 0xCF, 0x2F, 0xF7, 0x20, 0x10}};

// The update checker's request for the plug-in. Throws exception_io
// "could not check for updates" when the version cannot be learned.
class AcfuRequest : public acfu::request {
public:
    void Run(file_info& info, const util::abort::Abort& abort) override;
};

class AcfuSource : public acfu::source {
public:
    GUID GetGuid() override;
    // "version", "module", "name" and "download_page", in that order.
    void GetInfo(file_info& info) override;
    // Only the four numbers count: a beta of the installed version is not
    // newer.
    bool IsNewer(const file_info& info) override;
    std::unique_ptr<acfu::request> CreateRequest() override;
    void BuildMenu(extbin::Menu& menu, uint32_t id) override;
    void OnMenuCommand(uint32_t id) override;
};

// The registered instance.
AcfuSource& TheAcfuSource();

} // namespace zu
