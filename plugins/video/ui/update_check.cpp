// The plug-in's own update check.
#include "plugins/video/ui/update_check.h"

#include <atomic>
#include <boost/signals2/signal.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include <tuple>

#include "platform/shared/system_error.h"
#include "plugins/video/core/abort.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/text/xml_node.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/extbin/updates/https_fetch.h"
#include "plugins/video/core/release_hosts.h"
#include "plugins/video/extbin/shell_open.h"
#include "plugins/video/core/temp_path.h"
#include "plugins/video/inet/http/manager.h"
#include "sdk/filesystem/win32_errors.h"
#include "sdk/service/exceptions.h"
#include "sdk/service/component.h"
#include "sdk/service/initquit.h"
#include "sdk/threads/threaded_process.h"

namespace plugin_update {

namespace {

// ERROR_TIMEOUT and ERROR_INVALID_STATE as status codes.
constexpr uint32_t kTimeoutError = 0x800705B4;
constexpr uint32_t kInvalidStateError = 0x8007139F;

std::atomic<int32_t> g_timeout_ms{kRequestTimeoutMs};
std::mutex g_hooks_lock; // guards the clock and the presenter
std::function<int64_t()> g_clock;

// Set from other units' static initialisers: built on first use.
ResultPresenter& Presenter() {
    static ResultPresenter presenter;
    return presenter;
}

int64_t NowSeconds() {
    {
        std::lock_guard lock(g_hooks_lock);
        if (g_clock) return g_clock();
    }
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// An entry's numbers; false when one of the attributes is missing.
bool ReadEntry(const util::XmlNode& root, const std::string& element, bool beta, util::Version& out) {
    int32_t major = 0, minor = 0, build = 0, number = 0;
    if (!root.GetAttribute(element + "?major", major) || !root.GetAttribute(element + "?minor", minor) ||
        !root.GetAttribute(element + "?build", build))
        return false;
    if (beta && (!root.GetAttribute(element + "?beta", number) || number < 1)) return false;
    out = util::Version{uint32_t(major), uint32_t(minor), uint32_t(build), 0, uint32_t(beta ? number : 0)};
    return true;
}

bool Available(const util::XmlNode& root, const util::Version& own, bool with_beta, util::Version& out,
               std::string* changelog) {
    util::Version release, beta;
    const bool has_beta = with_beta && ReadEntry(root, "version_beta", true, beta);
    const bool has_release = ReadEntry(root, "version", false, release);
    if (!has_beta && !has_release) return false;
    const bool take_beta = has_beta && (!has_release || IsNewer(beta, release));
    const util::Version chosen = take_beta ? beta : release;
    if (changelog) {
        std::string text, part;
        if (take_beta && root.GetText("changelog_beta", part)) text += part;
        if (root.GetText("changelog", part)) text += part;
        const auto first = text.find_first_not_of(" \t\r\n");
        const auto last = text.find_last_not_of(" \t\r\n");
        *changelog = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    }
    out = IsNewer(chosen, own) ? chosen : util::Version{};
    return true;
}

std::string ErrnoText(int error) {
    std::string text;
    if (!uFormatSystemErrorMessage(text, error)) text = "error " + std::to_string(error);
    return text;
}

class CheckForUpdateImpl;

// The two jobs' common part.
class CheckBaseProcess : public threaded_process_callback {
public:
    explicit CheckBaseProcess(CheckForUpdateImpl& owner) : m_owner(owner), m_path(LocalVersionFilePath()) {}
    void run(threaded_process_status&, tamberlyne_io::abort_callback& abort) override {
        util::abort::Tlyn token(abort);
        if (NeedsUpdate()) UpdateVersionFile(token);
    }
    virtual bool NeedsUpdate() = 0;
    bool UpdateVersionFile(const util::abort::Abort& abort) {
        m_error.clear();
        return plugin_update::UpdateVersionFile(m_path, abort, m_error);
    }

protected:
    CheckForUpdateImpl& m_owner;
    const std::string m_path;
    std::string m_error;
};

class CheckForUpdateImpl : public CheckForUpdate {
public:
    void RunCheck(platform::window_handle parent) override;
    void RunSilentCheck(platform::window_handle parent) override;
    boost::signals2::connection ConnectUpdateAvailable(std::function<void()> subscriber) override {
        return m_available.connect(std::move(subscriber));
    }
    bool UpdateIfNeeded(const util::abort::Abort* abort) override;
    bool GetAvailableVersion(util::Version& out, std::string* changelog) override {
        return plugin_update::GetAvailableVersion(LocalVersionFilePath(), util::kPluginVersion,
                                                  settings::updates_check_for_beta.get(), out, changelog);
    }
    void FireIfNewer() {
        util::Version available;
        if (GetAvailableVersion(available, nullptr) && !IsEmpty(available)) m_available();
    }

private:
    boost::signals2::signal<void()> m_available;
};

class CheckNormalProcess : public CheckBaseProcess {
public:
    CheckNormalProcess(CheckForUpdateImpl& owner, platform::window_handle parent = {})
        : CheckBaseProcess(owner), m_parent(parent) {}
    bool NeedsUpdate() override {
        util::Version available;
        return IsStale(m_path) || !m_owner.GetAvailableVersion(available, nullptr) || IsEmpty(available);
    }
    void on_finish(platform::window_handle window, bool aborted) override {
        if (aborted) return;
        ResultPresenter presenter;
        {
            std::lock_guard lock(g_hooks_lock);
            presenter = Presenter();
        }
        // The dialog's owner: the progress window's parent.
        (void)window;
        if (presenter) presenter(DescribeCheckResult(m_error), m_parent);
        m_owner.FireIfNewer();
    }

private:
    const platform::window_handle m_parent;
};

class CheckSilentProcess : public CheckBaseProcess {
public:
    using CheckBaseProcess::CheckBaseProcess;
    void run(threaded_process_status&, tamberlyne_io::abort_callback&) override {}
    bool NeedsUpdate() override { return IsStale(m_path); }
    void on_finish(platform::window_handle, bool aborted) override {
        if (!aborted) m_owner.FireIfNewer();
    }
};

void CheckForUpdateImpl::RunCheck(platform::window_handle parent) {
    service_ptr_t<threaded_process_callback> job(new service_impl_t<CheckNormalProcess>(*this, parent));
    threaded_process::g_run_modeless(job, 133, parent, "Checking for updates...");
}

void CheckForUpdateImpl::RunSilentCheck(platform::window_handle parent) {
    service_ptr_t<threaded_process_callback> job(new service_impl_t<CheckSilentProcess>(*this));
    // The progress service has no interface beyond its first here.
    threaded_process::g_run_modeless(job, 384, parent, "Checking for updates...");
}

bool CheckForUpdateImpl::UpdateIfNeeded(const util::abort::Abort* abort) {
    service_ptr_t<CheckNormalProcess> job(new service_impl_t<CheckNormalProcess>(*this));
    if (!job->NeedsUpdate()) return true;
    return job->UpdateVersionFile(abort ? *abort : *util::abort::never());
}

service_factory_single_t<CheckForUpdateImpl> g_check;

class CheckForUpdateInit : public initquit {
public:
    void on_init() override { EnsureLocalVersionFile(); }
};
service_factory_single_t<CheckForUpdateInit> g_check_init;

} // namespace

std::string LocalVersionFilePath() {
    return util::GetProfileSubfolder() + "/version.xml";
}

std::string SeedText(const util::Version& own) {
    return "<?xml version=\"1.0\" encoding='UTF-8'?>\n<body>\n  <version major=\"" + std::to_string(own.major) +
           "\" minor=\"" + std::to_string(own.minor) + "\" build=\"" + std::to_string(own.build) +
           "\"/>\n</body>\n";
}

bool IsEmpty(const util::Version& v) {
    return v.major == 0 && v.minor == 0 && v.build == 0 && v.revision == 0 && v.beta == 0;
}

bool IsNewer(const util::Version& a, const util::Version& b) {
    const auto key = [](const util::Version& v) {
        return std::tuple(int32_t(v.major), int32_t(v.minor), int32_t(v.build), int32_t(v.revision));
    };
    if (key(a) != key(b)) return key(a) > key(b);
    if (a.beta == 0) return b.beta != 0;
    return b.beta != 0 && int32_t(a.beta) > int32_t(b.beta);
}

bool IsStale(const std::string& path) {
    if (path.empty()) return true;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return true;
    if (::access(path.c_str(), R_OK) != 0) return true;
    // Both sides in UTC seconds.
    return NowSeconds() - int64_t(st.st_mtim.tv_sec) > kStaleSeconds - 1;
}

bool GetAvailableVersionFromText(const std::string& text, const util::Version& own, bool with_beta,
                                 util::Version& out, std::string* changelog) {
    util::XmlNode root;
    return root.LoadText(text) && Available(root, own, with_beta, out, changelog);
}

bool GetAvailableVersion(const std::string& path, const util::Version& own, bool with_beta, util::Version& out,
                         std::string* changelog) {
    util::XmlNode root;
    return root.LoadFile(path) && Available(root, own, with_beta, out, changelog);
}

bool UpdateVersionFile(const std::string& local_path, const util::abort::Abort& abort, std::string& error) {
    error.clear();
    if (!inet::TheManager().IsRunning()) {
        error = tamberlyne_io::exception_io_win32_ex::format(kInvalidStateError);
        return false;
    }
    // The download goes to a private temporary file first.
    std::string temp;
    int fd = -1;
    try {
        std::random_device device;
        std::mt19937 generator(device());
        temp = util::MakeTempPath("avtmp", "tmp", generator, 10);
        fd = ::open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    const auto finish = [&](bool ok) {
        if (fd >= 0) ::close(fd);
        util::RemoveTempPath(temp);
        return ok;
    };
    if (fd < 0) {
        error = ErrnoText(errno);
        return finish(false);
    }
    inet::Result result;
    try {
        extbin::FetchOptions options;
        options.https_only = true;
        options.timeout_ms = g_timeout_ms.load();
        uint64_t written = 0;
        result = extbin::Fetch(
            std::string(extbin::kMakerSiteRoot) + "/version.xml",
            [&](const char* data, std::size_t size) {
                written += size;
                return written <= 0xFFFFFFFFu && ::write(fd, data, size) == ssize_t(size);
            },
            abort, options);
    } catch (const std::exception& e) {
        error = e.what();
        return finish(false);
    }
    ::close(fd);
    fd = -1;
    if (result.kind == 4) {
        error = tamberlyne_io::exception_io_win32_ex::format(kTimeoutError);
        return finish(false);
    }
    if (result.kind != 0 || result.status < 200 || result.status > 299) {
        error = result.ToString();
        return finish(false);
    }
    std::string body;
    util::Version ignored;
    if (util::ReadWholeFile(body, temp, 1u << 20) != 0 ||
        !GetAvailableVersionFromText(body, util::Version{}, true, ignored, nullptr)) {
        error = "the server's version file could not be read";
        return finish(false);
    }
    // Written beside the old file and renamed over it.
    const std::string fresh = local_path + ".new";
    if (util::WriteWholeFile(body, fresh, util::Disposition::create_always) != 0) {
        error = "could not write " + fresh;
        return finish(false);
    }
    if (::rename(fresh.c_str(), local_path.c_str()) != 0) {
        error = ErrnoText(errno);
        ::unlink(fresh.c_str());
        return finish(false);
    }
    return finish(true);
}

CheckResult DescribeCheckResult(const std::string& error_text) {
    CheckResult result;
    const std::string name = GetComponentName();
    result.caption = name + " " + util::kPluginVersion.ToString(" beta ");
    util::Version available;
    if (error_text.empty() && g_check.get_static_instance().GetAvailableVersion(available, nullptr)) {
        if (!IsEmpty(available)) {
            result.download_shown = result.download_focused = true;
            result.heading = "New version is available";
            result.text = util::TrFormat(11135, "Newer version %s is available on the server",
                                         available.ToString(" beta "));
        } else {
            result.heading = util::Tr(11136, "No update needed");
            result.text = "You have the latest " + name + " version";
        }
    } else {
        result.heading = "Error";
        result.text = error_text;
    }
    return result;
}

std::string DownloadPageAddress() {
    return std::string(extbin::kMakerSiteRoot) + "/download/";
}

ResultPresenter SetResultPresenter(ResultPresenter presenter) {
    std::lock_guard lock(g_hooks_lock);
    std::swap(Presenter(), presenter);
    return presenter;
}

void SetRequestTimeoutForTest(int32_t ms) {
    g_timeout_ms = ms;
}

void SetClockForTest(std::function<int64_t()> now) {
    std::lock_guard lock(g_hooks_lock);
    g_clock = std::move(now);
}

void EnsureLocalVersionFile() {
    util::WriteWholeFile(SeedText(util::kPluginVersion), LocalVersionFilePath(), util::Disposition::create_new);
}

} // namespace plugin_update
