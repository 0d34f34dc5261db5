// The plug-in's own copies of outside programs: where they and their cache
// live, the cached update information of a member and the request that
// refreshes it, the interactive check, the verified download of a package,
// the install and delete steps scheduled on Apply and carried out at the
// next start (stage 10), and the cache maintenance.
//
// Folders, with P the plug-in's profile folder:
//   P/managed/ID/             the installed copy (ID: the member's GUID text)
//   P/managed/ID/.managed-delete   marker: remove the copy at the next start
//   P/cache/managed/ID.version     the cached update record (.part while written)
//   P/cache/managed/ID-VERSION     a downloaded executable (.zip for archives;
//                                  .part while it downloads)
//   P/cache/managed/ID/            a staged install waiting for the next start
//
// A package is only ever kept, staged or installed after its SHA-256 matched
// the digest that the release publishes in its "SHA2-256SUMS" asset, both
// fetched over https with the certificate checked.
//
// Threads: the job bodies (GetUpdateInfo, the download) run on the progress
// window's worker thread; everything else on the main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "plugins/video/extbin/updates/acfu_source.h"
#include "plugins/video/extbin/binary.h"

class file_info;
class threaded_process_status;

namespace extbin {

// How long a fetched update record is reused, in seconds.
inline constexpr int64_t kUpdateInfoLifetime = 60;
// The sums asset's name and size limit.
inline constexpr const char* kSumsAssetName = "SHA2-256SUMS";
inline constexpr std::size_t kSumsLimit = 64 * 1024;

// P/cache/managed.
std::string ManagedCacheDir();

// The handlers the framework's managed hand-over points call.
ManagedHandlers DefaultManagedHandlers();

// The source whose GetGuid is id; zcl::exception_invalid_params
// "unregistered source: <id>" when none is.
service_ptr_t<acfu::source> FindAcfuSource(const GUID& id);
bool HasAcfuSource(const GUID& id) noexcept;

// The cached record when it is at most 60 s old and holds "version", else a
// fetched one (then cached). Throws the request's errors, exception_io
// "response does not contain version", exception_not_implemented-like
// std::runtime_error "source does not provide the way to check for update".
void GetUpdateInfo(const GUID& id, file_info& out, const util::abort::Abort& abort);

// The "asset" info field's "browser_download_url". Throws
// exception_io_file_corrupted "response does not contain asset info" or
// "asset does not have browser_download_url".
std::string AssetDownloadUrlOf(const ::file_info* record);

// The verified package of the member for the record (downloaded, or reused
// from the cache when its bytes still match) and its digest. Throws with the
// texts the "Download" popup shows. Blocks.
struct VerifiedPackage {
    std::string path;
    std::string sha256; // lower-case hexadecimal
};
VerifiedPackage DownloadVerifiedPackage(const Managed& managed, const ::file_info& record,
                                        threaded_process_status* status, const util::abort::Abort& abort);

// The start-up step (stage 10): marked copies removed, then staged folders
// moved in. Once per process through the stage hook; tests call it directly.
void RunManagedStartup();

bool IsManagedCacheNonEmpty() noexcept;
void WipeManagedCache(platform::window_handle parent);

// Tests replace the rename of the start-up step (answering 0 or an errno).
using RenameFunction = std::function<int(const std::string& from, const std::string& to)>;
RenameFunction SetManagedRenameForTest(RenameFunction rename);

} // namespace extbin
