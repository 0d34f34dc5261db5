// The extractor-program member: start-up check, options, update source.
#include "plugins/video/extbin/members/ytdl.h"

#include <boost/regex.hpp>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/shared/system_error.h"
#include "plugins/video/core/abort.h"
#include "plugins/video/core/files.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/extbin/extbin_settings.h"
#include "plugins/video/core/process_run.h"
#include "plugins/video/core/release_hosts.h"
#include "plugins/video/extbin/updates/version_text.h"
#include "plugins/video/inet/providers/resource_reads.h"
#include "plugins/video/ytdl/program/runner.h"
#include "plugins/video/extbin/startup_stage.h"
#include "sdk/filesystem/win32_errors.h"
#include "sdk/metadb/file_info.h"
#include "sdk/service/component.h"

namespace extbin {

namespace {

using Severity = util::log::Severity;

// 1 MiB (1,048,576), the limit given to the page read in YtdlAcfuRequestYtdlOrg::Run.
constexpr uint32_t kPageLimit = 0x100000;
// A version text that does not parse: the system's message for error 777.
constexpr uint32_t kVersionParseError = 0x80070309;

std::mutex g_lock; // guards the start-up state
std::string g_description;
// Set once a start-up has read the program's version; Apply uses it to put the same path in place
// again.
std::optional<std::string> g_startup_path;
YtdlDialogs g_dialogs;

// The file type is tested as well as X_OK because a folder usually passes the execute check too.
// stat follows links, so a link to a program counts.
bool IsRegularExecutable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Looser than IsRegularExecutable: anything but a folder will do, and the execute permission is
// not looked at.
bool IsExistingFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string SourceName(int32_t source) {
    const auto names = settings::ytdl_source.names();
    return names[static_cast<std::size_t>(source)];
}

std::string FileNotFoundText() {
    std::string text;
    if (!uFormatSystemErrorMessage(text, ENOENT)) text = "No such file or directory";
    return text;
}

// The cast matters: std::isspace is undefined for negative values, which plain char can hold for
// bytes outside ASCII.
std::string TrimmedEnd(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

// Gives the path without checking that a file is there, except for system, where the search itself
// looks. Empty means no source, or a system search that found nothing; IsExistingFile turns the
// empty path down later.
std::string ResolvePath(YtdlSource source) {
    switch (source) {
    case YtdlSource::external:
        return util::ExpandPathVariables(settings::ytdl_path.get());
    case YtdlSource::managed:
        return ManagedDir(kYtdlId) + "/" + kYtdlFileName;
    case YtdlSource::system:
        return FindOnPath({kYtdlSystemNames[0], kYtdlSystemNames[1]});
    case YtdlSource::none:
        break;
    }
    return {};
}

// Runs "--version" and reads the version out of its output.
util::Version ReadVersion(const std::string& path) {
    // The run is bounded by a timeout, since the start-up waits for the program's answer.
    const auto [out, err, code] =
        ExecuteProcess(path, {"--version"}, *util::abort::Timeout(kYtdlVersionTimeoutMs));
    // What the program wrote to its error stream becomes the message, without the trailing line
    // break; the fixed text stands in when it wrote nothing.
    if (code != 0) {
        const std::string reason = TrimmedEnd(err);
        throw std::runtime_error(reason.empty() ? "failed to execute 'youtube-dl --version'" : reason);
    }
    util::Version version;
    // The same " beta " separator is given to ToString in RunYtdlStartup, so a version is shown in
    // the form it is read.
    if (!ParseVersion(out, " beta ", version))
        throw std::runtime_error(tamberlyne_io::exception_io_win32_ex::format(kVersionParseError));
    return version;
}

class Ytdl : public Binary {
public:
    GUID GetId() override { return kYtdlId; }
    std::string GetName() override { return "youtube-dl"; }
    std::string GetDescription() override { return YtdlDescription(); }
    std::shared_ptr<Options> CreateOptions() override { return std::make_shared<YtdlOptions>(); }
};

service_factory_single_t<Ytdl> g_ytdl;
service_factory_single_t<StartupAtStage30<&RunYtdlStartup>> g_ytdl_init;
service_factory_single_t<YtdlAcfuSource> g_ytdl_acfu;

} // namespace

// Names are the outer loop, so their order outranks the order of folders: with PATH "/a:/b", the
// first name in /b is preferred to the second name in /a. An unset PATH or no match gives an empty
// string.
std::string FindOnPath(std::initializer_list<const char*> names) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    for (const char* name : names) {
        const std::string_view folders(path);
        std::size_t start = 0;
        // start is one past the last separator, so it passes size() after the final folder. For
        // "/a:/b" (size 5) the ends are 2 and 5, start goes 0, 3, 6, and the loop stops.
        while (start <= folders.size()) {
            std::size_t end = folders.find(':', start);
            if (end == std::string_view::npos) end = folders.size();
            const std::string folder(folders.substr(start, end - start));
            start = end + 1;
            // An empty entry would mean the current folder: never searched.
            if (folder.empty()) continue;
            const std::string candidate = folder + (folder.back() == '/' ? "" : "/") + name;
            if (IsRegularExecutable(candidate)) return candidate;
        }
    }
    return {};
}

// Resolves the configured source, asks the program for its version, and then hands the path to the
// runner and the version to the update source. Failures do not leave this function as
// std::exception: they are logged and become part of the description.
void RunYtdlStartup() {
    const YtdlSource source = settings::ytdl_source.get();
    const std::string path = ResolvePath(source);
    std::string description = DescribeSource("youtube-dl", SourceName(static_cast<int32_t>(source)));
    const bool managed = source == YtdlSource::managed;
    // With no source there is nothing to run, so neither the runner nor the update source is told
    // anything.
    if (source == YtdlSource::none) {
        std::lock_guard lock(g_lock);
        g_description = description;
        return;
    }
    description += ": ";
    try {
        // Thrown to reach the handler below, which appends the text after the ": " and so gives a
        // missing file and a failed run the same treatment.
        if (!IsExistingFile(path))
            throw std::runtime_error(source == YtdlSource::system ? "not found in PATH" : FileNotFoundText());
        const util::Version version = ReadVersion(path);
        // Comes after ReadVersion on purpose: a program that cannot state its version throws
        // before this line and is not handed to the runner.
        YoutubeDl::SetPath(path);
        description += version.ToString(" beta ");
        util::log::Logger(Severity::info) << description;
        {
            // The inner scope frees g_lock before the update source is called, so no foreign code
            // runs under it.
            std::lock_guard lock(g_lock);
            g_startup_path = path;
        }
        TheYtdlAcfuSource().Set(kYtdlId, version, managed);
    } catch (const std::exception& e) {
        description += e.what();
        util::log::Logger(Severity::error) << description;
        // The external path is the user's own entry, so it is added to the log and the description
        // to show which file was tried, with its variables expanded.
        if (source == YtdlSource::external) {
            const std::string line = "youtube-dl: " + path;
            util::log::Logger(Severity::error) << line;
            description += "\n" + line;
        }
        // The update source hears of the member on failure too, with an empty version in place of
        // a real one.
        TheYtdlAcfuSource().Set(kYtdlId, util::Version{}, managed);
    }
    std::lock_guard lock(g_lock);
    g_description = description;
}

std::string YtdlDescription() {
    std::lock_guard lock(g_lock);
    return g_description;
}

// Empty until a start-up has succeeded, and not affected by edits on the options page.
std::optional<std::string> YtdlStartupPath() {
    std::lock_guard lock(g_lock);
    return g_startup_path;
}

void YoutubeDl::SetPath(const std::string& path) { ytdl::TheYoutubeDl().SetPath(path); }

// The runner says "no path" with an empty string; callers here get nullopt instead.
std::optional<std::string> YoutubeDl::GetPath() {
    std::string path = ytdl::TheYoutubeDl().GetPath();
    if (path.empty()) return std::nullopt;
    return path;
}

// After the swap the parameter holds the former callbacks, so a caller can keep the result and put
// them back later.
YtdlDialogs SetYtdlDialogs(YtdlDialogs dialogs) {
    std::lock_guard lock(g_lock);
    std::swap(g_dialogs, dialogs);
    return dialogs;
}

namespace {
// Returns a copy so that a dialog runs without g_lock. Were the lock held, a callback that asked
// for YtdlDescription would block on the same mutex.
YtdlDialogs Dialogs() {
    std::lock_guard lock(g_lock);
    return g_dialogs;
}
} // namespace

YtdlOptions::YtdlOptions()
    : m_source(static_cast<int32_t>(settings::ytdl_source.get())), m_path(settings::ytdl_path.get()),
      m_prefer(settings::ytdl_prefer.get()), m_filter(settings::ytdl_filter.get()),
      m_location(static_cast<int32_t>(settings::ytdl_location.get())) {
    // Looks at the saved setting and not at later edits: choosing Managed in the menu does not
    // create the object, so m_managed may be null while m_source is managed. The other methods
    // test for that.
    if (settings::ytdl_source.get() == YtdlSource::managed)
        m_managed =
            std::make_shared<Managed>(kYtdlId, YtdlDownloadUrl, Managed::Format::executable, kYtdlFileName);
}

std::string YtdlOptions::GetSourceText() {
    switch (static_cast<YtdlSource>(m_source)) {
    case YtdlSource::external:
        return text::External() + " (" + m_path + ")";
    case YtdlSource::managed:
        return text::Managed();
    case YtdlSource::system:
        return text::System();
    case YtdlSource::none:
        break;
    }
    return text::None();
}

// Judges the source now selected on the page by looking at the disk again, not by the result of
// the start-up.
std::optional<bool> YtdlOptions::GetStatus() {
    switch (static_cast<YtdlSource>(m_source)) {
    case YtdlSource::none:
        return std::nullopt;
    case YtdlSource::external:
        return IsExistingFile(util::ExpandPathVariables(m_path));
    case YtdlSource::system:
        return !FindOnPath({kYtdlSystemNames[0], kYtdlSystemNames[1]}).empty();
    case YtdlSource::managed: {
        if (!m_managed) return false;
        // A download that waits to be applied counts as present, although the file may not be in
        // place yet.
        if (m_managed->waiting) return true;
        struct stat st {};
        // lstat does not follow links, so a link counts as present even when its target is gone.
        return ::lstat((ManagedDir(kYtdlId) + "/" + kYtdlFileName).c_str(), &st) == 0;
    }
    }
    return std::nullopt;
}

// Offsets from b: 0 to 3 are the source values, 4 to 6 prefer, filter and update check, 7 to 10
// the locations, 11 the repository dialog, and 12 onwards belongs to the managed submenu.
// OnMenuCommand decodes the same layout, so both must change together.
void YtdlOptions::BuildMenu(Menu& menu, uint32_t b) {
    const bool none = m_source == static_cast<int32_t>(YtdlSource::none);
    menu.Append(b + 0, text::None());
    menu.Append(b + 3, text::System());
    menu.Append(b + 1, text::External());
    // The submenu needs the Managed object; without it a plain item is shown, even if managed is
    // the selected source.
    if (m_source == static_cast<int32_t>(YtdlSource::managed) && m_managed) {
        MenuItem& popup = menu.AppendPopup(m_managed->BuildMenu(b + 12), text::Managed());
        popup.checked = popup.radio = true;
    } else {
        menu.Append(b + 2, text::Managed());
        // The selected item is found by its id because the items are not in the order of the
        // source values.
        for (MenuItem& item : menu.items)
            if (item.id == b + static_cast<uint32_t>(m_source) && !item.popup) item.radio = true;
    }
    menu.AppendSeparator();
    MenuItem& prefer = menu.Append(b + 4, util::Tr(11066, "Prefer youtube-dl over internal analyzer"));
    prefer.checked = m_prefer;
    prefer.grayed = none;
    menu.Append(b + 5, util::Tr(11076, "Filter"));
    menu.AppendSeparator();
    const bool waiting = m_managed && m_managed->waiting.has_value();
    // Also grayed while the selected source differs from the saved one, since the start-up
    // registered the version of the saved source, and while a download is waiting.
    menu.Append(b + 6, text::CheckForUpdates()).grayed =
        none || m_source != static_cast<int32_t>(settings::ytdl_source.get()) || waiting;

    auto location = std::make_shared<Menu>();
    location->Append(b + 7, settings::ytdl_location.names()[0]);
    location->AppendSeparator();
    location->Append(b + 8, "GitHub (youtube-dl)");
    location->Append(b + 9, "GitHub (yt-dlp)");
    location->AppendSeparator();
    location->Append(b + 10, "GitHub (" + util::Tr(11080, "Custom") + ")");
    location->Append(b + 11, text::Configure());
    // The location's value is its offset from b + 7, so a value of 1 marks b + 8. The separators
    // are skipped, as they are no choices.
    for (MenuItem& item : location->items)
        if (!item.separator && item.id == b + 7 + static_cast<uint32_t>(m_location)) item.radio = true;
    menu.AppendPopup(location, util::Tr(11075, "Location"));
}

void YtdlOptions::OnMenuCommand(uint32_t command_id, uint32_t b, platform::window_handle parent) {
    const uint32_t d = command_id - b;
    switch (d) {
    case 0:
    case 2:
    case 3:
        m_source = static_cast<int32_t>(d);
        break;
    case 1:
        if (auto picked = ChoosePath(m_path, false, "youtube-dl", "", parent)) {
            m_path = *picked;
            m_source = static_cast<int32_t>(YtdlSource::external);
        }
        break;
    case 4:
        m_prefer = !m_prefer;
        break;
    case 5:
        // Without a registered callback the command does nothing, and an empty result from the
        // dialog keeps the current filter.
        if (auto edit = Dialogs().edit_filter)
            if (auto edited = edit(m_filter, parent)) m_filter = *edited;
        break;
    case 6:
        CheckForUpdates(kYtdlId, parent, m_managed);
        break;
    case 7:
    case 8:
    case 9:
    case 10:
        // Reverses the id layout of BuildMenu: offset 9 gives location 2.
        m_location = static_cast<int32_t>(d - 7);
        break;
    case 11:
        if (auto configure = Dialogs().configure_repository)
            if (configure(parent)) ForgetUpdateInfo(kYtdlId);
        break;
    default:
        // The base must be the b + 12 that BuildMenu gave to the submenu, or its commands would be
        // read with the wrong offset.
        if (d > 11 && m_managed) m_managed->OnMenuCommand(command_id, b + 12, parent);
        break;
    }
}

void YtdlOptions::StartManagedDownload(platform::window_handle parent) {
    if (m_managed) m_managed->StartDownload(parent);
}

// Source, path and managed file take effect at start-up, so a change to them asks for a restart.
// Prefer, filter and location count as changes without one. needs_restart is written on every
// call.
bool YtdlOptions::IsChanged(bool& needs_restart) {
    needs_restart = m_source != static_cast<int32_t>(settings::ytdl_source.get()) ||
                    m_path != settings::ytdl_path.get() ||
                    (m_managed && (m_managed->waiting.has_value() || m_managed->delete_requested));
    return needs_restart || m_prefer != settings::ytdl_prefer.get() ||
           m_filter != settings::ytdl_filter.get() ||
           m_location != static_cast<int32_t>(settings::ytdl_location.get());
}

// Compares with the values that Reset puts in place, so the two must stay in step; the location is
// held against a fixed value and not the setting's default. The path takes no part, since Reset
// keeps it.
bool YtdlOptions::IsResettable() {
    return m_source != static_cast<int32_t>(YtdlSource::none) ||
           m_prefer != settings::ytdl_prefer.get_default() ||
           m_filter != settings::ytdl_filter.get_default() ||
           m_location != static_cast<int32_t>(YtdlLocation::github_yt_dlp);
}

void YtdlOptions::Reset() {
    m_source = static_cast<int32_t>(YtdlSource::none);
    // Without this a download begun earlier would still be pending after the source went back to
    // none.
    if (m_managed) m_managed->DropPendingDownload();
    m_prefer = settings::ytdl_prefer.get_default();
    m_filter = settings::ytdl_filter.get_default();
    m_location = static_cast<int32_t>(YtdlLocation::github_yt_dlp);
}

void YtdlOptions::Apply() {
    settings::ytdl_source.set(static_cast<YtdlSource>(m_source));
    settings::ytdl_path.set(m_path);
    if (m_managed) m_managed->Apply();
    // These three are written when they differ from the stored value, so an unchanged page does
    // not set them again.
    if (m_prefer != settings::ytdl_prefer.get()) settings::ytdl_prefer.set(m_prefer);
    if (m_filter != settings::ytdl_filter.get()) settings::ytdl_filter.set(m_filter);
    if (m_location != static_cast<int32_t>(settings::ytdl_location.get())) {
        settings::ytdl_location.set(static_cast<YtdlLocation>(m_location));
        // Release data fetched for the old location must not be offered for the new one.
        ForgetUpdateInfo(kYtdlId);
    }
    // Puts back the program checked at start-up, not the one just chosen; a new source or path
    // waits for the next RunYtdlStartup.
    if (auto path = YtdlStartupPath()) YoutubeDl::SetPath(*path);
}

// Pairs the request path with the pattern for the asset's name. For github_yt_dlp that is
// "/repos/yt-dlp/yt-dlp/releases/latest" and "yt-dlp".
YtdlRelease YtdlReleaseOf(int32_t location) {
    auto path_of = [](const std::string& owner, const std::string& name, const std::string& release) {
        return "/repos/" + owner + "/" + name + "/releases/" + release;
    };
    switch (static_cast<YtdlLocation>(location)) {
    case YtdlLocation::github_yt_dlp:
        return {path_of("yt-dlp", "yt-dlp", "latest"), "yt-dlp"};
    case YtdlLocation::github_custom:
        return {path_of(settings::ytdl_custom_owner.get(), settings::ytdl_custom_name.get(),
                        settings::ytdl_custom_release.get()),
                settings::ytdl_custom_asset.get()};
    default:
        // Location 1 always names the project's own repository, whatever the
        // custom settings hold.
        return {path_of(settings::ytdl_custom_owner.get_default(), settings::ytdl_custom_name.get_default(),
                        settings::ytdl_custom_release.get_default()),
                settings::ytdl_custom_asset.get_default()};
    }
}

// An asset without a name, or with one that is not a string, is turned down before get_str is
// called on it.
bool YtdlAssetAcceptable(const util::json::Object& asset, const std::string& pattern) {
    const auto name = asset.find("name");
    if (name == asset.end() || !name->second.is_string()) return false;
    return YtdlAssetNameAcceptable(name->second.get_str(), pattern);
}

bool YtdlAssetNameAcceptable(const std::string& name, const std::string& pattern) {
    try {
        const boost::regex expression(pattern, boost::regex::perl);
        // regex_match needs the whole name to fit: the pattern "yt-dlp" accepts "yt-dlp" but not
        // "yt-dlp.exe". The pattern can come from the user's settings, so a malformed one is
        // expected and ends in the handler.
        return boost::regex_match(name, expression);
    } catch (const std::runtime_error&) {
        // boost::regex_error and the matcher's work limit: nothing matches.
        return false;
    }
}

std::string YtdlAcfuGithubConf::GetUrl() const {
    // release.path begins with a slash, so the two parts are joined without one.
    return std::string(kReleaseApiRoot) + release.path;
}

bool YtdlAcfuGithubConf::IsAcceptableAsset(const util::json::Value& asset) const {
    // The type test must come first, as get_obj expects an object.
    return asset.is_object() && YtdlAssetAcceptable(asset.get_obj(), release.asset_pattern);
}

YtdlAcfuRequestYtdlOrg::YtdlAcfuRequestYtdlOrg(std::string root) : m_root(std::move(root)) {}

// Reads the version from the site's page and stores it with the links as record fields. A page
// without the marker is an error, so no record with an empty version results.
void YtdlAcfuRequestYtdlOrg::Run(file_info& info, const util::abort::Abort& abort) {
    const auto page = data::provider::wrapper::GetText(nullptr, m_root, abort, kPageLimit);
    // Captures the digits and dots after the "v": "(v2021.12.17) downloads:" gives "2021.12.17".
    // Being static, the expression is compiled on the first call and then reused.
    static const boost::regex marker(R"(\(v([\d\.]+)\) downloads:)",
                                     boost::regex::perl | boost::regex::icase);
    boost::smatch match;
    if (!boost::regex_search(page.body, match, marker))
        throw std::runtime_error("could not find version string on the page");
    info.replace_meta_field("version", match[1].str().c_str());
    info.replace_meta_field("download_page", m_root.c_str());
    info.replace_meta_field("browser_download_url", (m_root + "/downloads/latest/youtube-dl.exe").c_str());
}

void YtdlAcfuSource::GetInfo(file_info& info) {
    // The base class fills the record first, so that the name set below replaces whatever it
    // wrote.
    AcfuSource::GetInfo(info);
    if (GetGuid() != zcl::guid_null) info.replace_meta_field("name", "youtube-dl");
}

std::unique_ptr<acfu::request> YtdlAcfuSource::CreateRequest() {
    // Read for each request, so a changed location counts from the next check without a restart.
    const auto location = static_cast<int32_t>(settings::ytdl_location.get());
    // Location 0 is the site's own page, which is searched as text; the others go through the
    // GitHub request.
    if (location == 0) return std::make_unique<YtdlAcfuRequestYtdlOrg>(kYtdlSiteRoot);
    return std::make_unique<YtdlAcfuRequestGithub>(location);
}

// Returns the instance held by the registered factory, so the version set at start-up lands in the
// same object that the service serves.
YtdlAcfuSource& TheYtdlAcfuSource() {
    return g_ytdl_acfu.get_static_instance();
}

// Also given to Managed as its way to find the download, so a throw here is how a location without
// a usable file is reported.
std::string YtdlDownloadUrl(const file_info* record) {
    // The site's own download is a program of another system.
    if (settings::ytdl_location.get() == YtdlLocation::ytdl_site)
        throw std::runtime_error("not available on this system");
    return AssetDownloadUrl(record);
}

} // namespace extbin
