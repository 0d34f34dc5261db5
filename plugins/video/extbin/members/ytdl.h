// The extractor-program member: which executable the plug-in runs for the
// outside extractor, found once at start-up (stage 30), its version read
// with "--version", its path handed to the runner and a one-line
// description left; the options object of the maintenance page; the
// update-check source with its two request kinds.
//
// Threads: the start-up hook and the options run on the main thread; the
// update source's requests on the checker's worker thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "plugins/video/core/json/json.h"
#include "plugins/video/extbin/updates/acfu_source.h"
#include "plugins/video/extbin/binary.h"
#include "plugins/video/extbin/updates/release_request.h"

namespace extbin {

inline constexpr GUID kYtdlId{0xECE48F4B, 0xAD0F, 0x4AF8, {0xA6, 0x01, 0x54, 0x70, 0x1C, 0x63, 0xDC, 0x9E}};
// The managed copy's file name, and the names the system source looks for
// on PATH, in order.
inline constexpr const char* kYtdlFileName = "yt-dlp";
inline constexpr const char* kYtdlSystemNames[] = {"yt-dlp", "youtube-dl"};
// How long "--version" may run at start-up.
inline constexpr int32_t kYtdlVersionTimeoutMs = 10000;

// The first of names found in a PATH folder as a regular file the user may
// execute; empty when none is.
std::string FindOnPath(std::initializer_list<const char*> names);

// The start-up check, as the stage-30 hook runs it (once per process; tests
// call it directly). Leaves the description, the runner's path and the
// update source's state.
void RunYtdlStartup();
// The description; empty before start-up.
std::string YtdlDescription();
// The path the start-up check found usable.
std::optional<std::string> YtdlStartupPath();

// The runner service's path (ytdl::YoutubeDl); none while it is empty.
// Any thread.
class YoutubeDl {
public:
    static void SetPath(const std::string& path);
    static std::optional<std::string> GetPath();
};

// The dialogs the options open (the filter editor and the repository
// dialog). Until the page's host provides them the commands change nothing.
struct YtdlDialogs {
    // The edited text on OK.
    std::function<std::optional<std::string>(const std::string& filter, platform::window_handle)> edit_filter;
    // True when the dialog ended with OK (a value changed and was stored).
    std::function<bool(platform::window_handle)> configure_repository;
};
YtdlDialogs SetYtdlDialogs(YtdlDialogs dialogs);

class YtdlOptions final : public Options {
public:
    YtdlOptions();
    GUID GetId() override { return kYtdlId; }
    std::string GetSourceText() override;
    std::optional<bool> GetStatus() override;
    void BuildMenu(Menu& menu, uint32_t first_id) override;
    void OnMenuCommand(uint32_t command_id, uint32_t first_id, platform::window_handle parent) override;
    void StartManagedDownload(platform::window_handle parent) override;
    bool IsChanged(bool& needs_restart) override;
    bool IsResettable() override;
    void Reset() override;
    void Apply() override;

    const std::shared_ptr<Managed>& managed() const { return m_managed; }

private:
    int32_t m_source;
    std::string m_path;
    std::shared_ptr<Managed> m_managed;
    bool m_prefer;
    std::string m_filter;
    int32_t m_location;
};

// Where a GitHub location looks for releases.
struct YtdlRelease {
    std::string path;          // "/repos/<owner>/<name>/releases/<release>"
    std::string asset_pattern; // matched against the whole asset name
};
// Location 1 to 3 (location 1 always with the settings' defaults).
YtdlRelease YtdlReleaseOf(int32_t location);
// An asset is acceptable when it has a text "name" that the pattern matches
// as a whole; a pattern that does not compile accepts nothing.
bool YtdlAssetAcceptable(const util::json::Object& asset, const std::string& pattern);
bool YtdlAssetNameAcceptable(const std::string& name, const std::string& pattern);

// The release request's address and asset test of a location.
struct YtdlAcfuGithubConf {
    YtdlRelease release;
    std::string GetUrl() const;
    bool IsAcceptableAsset(const util::json::Value& asset) const;
    bool IsAcceptableRelease(const util::json::Value&) const { return true; }
};

// The release request of locations 1 to 3: one release object.
class YtdlAcfuRequestGithub final : public acfu::github_latest_release<YtdlAcfuGithubConf> {
public:
    explicit YtdlAcfuRequestGithub(int32_t location)
        : github_latest_release(YtdlAcfuGithubConf{YtdlReleaseOf(location)}) {}
    bool IsAcceptableAsset(const util::json::Object& asset) const {
        return YtdlAssetAcceptable(asset, conf().release.asset_pattern);
    }
};

// Location 0: the version marker of the project's download page.
class YtdlAcfuRequestYtdlOrg final : public acfu::request {
public:
    explicit YtdlAcfuRequestYtdlOrg(std::string root);
    // Throws std::runtime_error "could not find version string on the page"
    // and the HTTP layer's errors ("Data reached 1048576 bytes limit").
    void Run(file_info& info, const util::abort::Abort& abort) override;

private:
    const std::string m_root;
};

class YtdlAcfuSource : public AcfuSource {
public:
    void GetInfo(file_info& info) override;
    std::unique_ptr<acfu::request> CreateRequest() override;
};
YtdlAcfuSource& TheYtdlAcfuSource();

// The managed copy's download address for the record; location 0 throws
// std::runtime_error "not available on this system".
std::string YtdlDownloadUrl(const file_info* record);

} // namespace extbin
