// The plug-in's own update check: a version file on the maker's web site
// announces the latest release and, optionally, the latest beta; a local
// copy ("version.xml" in the plug-in's profile folder) is refreshed when it
// is seven days old or announces nothing newer, and the result is shown in
// a small modeless dialog that can open the maker's download page.
//
// Threads: the check jobs' run on the progress window's worker thread,
// their end and the dialog on the main thread; UpdateIfNeeded on its
// caller's thread. Reading the beta setting is lock-free.
#pragma once

#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "plugins/video/core/files.h"
#include "platform/system/main_loop.h"
#include "sdk/service/service.h"

namespace util::abort {
class Abort;
}

namespace plugin_update {

// The local version file, the seed written at start-up and its lifetime.
std::string LocalVersionFilePath();
std::string SeedText(const util::Version& own);
inline constexpr int64_t kStaleSeconds = 604800;
// How long the version file's request may take, in milliseconds.
inline constexpr int32_t kRequestTimeoutMs = 20000;

// A is newer than B: the four numbers compared in order; at equal numbers a
// final release is newer than a beta, and a later beta than an earlier one.
bool IsNewer(const util::Version& a, const util::Version& b);
bool IsEmpty(const util::Version& v);

// Whether the file is stale: missing, a folder, unreadable, or its
// last-write time (UTC) lies 604800 s or more before now.
bool IsStale(const std::string& path);

// The newest announced version newer than own (the empty record when none
// is); false when the file does not load or announces nothing.
bool GetAvailableVersion(const std::string& path, const util::Version& own, bool with_beta,
                         util::Version& out, std::string* changelog);
// The same, parsed from text (the download is checked with it).
bool GetAvailableVersionFromText(const std::string& text, const util::Version& own, bool with_beta,
                                 util::Version& out, std::string* changelog);

// Downloads the remote version file and puts it in place of the local one
// when it reads as a version file. False with the error text otherwise.
bool UpdateVersionFile(const std::string& local_path, const util::abort::Abort& abort, std::string& error);

// The result dialog's content for a finished check.
struct CheckResult {
    std::string caption;
    std::string heading;
    std::string text;
    bool download_shown = false;
    bool download_focused = false;
};
CheckResult DescribeCheckResult(const std::string& error_text);
// The maker's download page, opened by the dialog's "Download".
std::string DownloadPageAddress();

class CheckForUpdate : public service_base {
    TAM_SERVICE_INTERFACE(CheckForUpdate, service_base,
                          {0x4194FBC1, 0xC73D, 0x489F, {0xAB, 0xF2, 0xCA, 0xAE, 0x10, 0x03, 0x34, 0xB5}})
public:
    // 3. The check as a modeless job; the result dialog opens at its end.
    virtual void RunCheck(platform::window_handle parent) = 0;
    // 4. The refresh only.
    virtual void RunSilentCheck(platform::window_handle parent) = 0;
    // 5.
    virtual boost::signals2::connection ConnectUpdateAvailable(std::function<void()> subscriber) = 0;
    // 6. Refreshes the local file when needed; true when nothing was needed
    // or the refresh worked. Blocks.
    virtual bool UpdateIfNeeded(const util::abort::Abort* abort) = 0;
    // 7. As the free function, on the local file and the setting.
    virtual bool GetAvailableVersion(util::Version& out, std::string* changelog) = 0;
};

// Where the dialog goes: until the window layer hosts it in the plug-in,
// a finished check hands its content here (tests record it). Main thread.
using ResultPresenter = std::function<void(const CheckResult&, platform::window_handle owner)>;
ResultPresenter SetResultPresenter(ResultPresenter presenter);

// Tests shorten the request's time limit and set the clock (UTC seconds).
void SetRequestTimeoutForTest(int32_t ms);
void SetClockForTest(std::function<int64_t()> now);

// The start-up step: writes the seed when no local file exists.
void EnsureLocalVersionFile();

} // namespace plugin_update
