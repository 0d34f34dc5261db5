// The cache folders and their hourly trim.
#include "plugins/video/inet/cache_cleanup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "foundation/zcl/threads/threads.h"
#include "plugins/video/core/event_thread.h"
#include "plugins/video/core/files.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/core/settings.h"
#include "sdk/service/initquit.h"

namespace zu::cache {

using util::log::Logger;
using util::log::Severity;

Destination DestinationFromText(std::string text) {
    std::replace(text.begin(), text.end(), ' ', '_');
    return static_cast<Destination>(cfgex::enum_from_text(settings::meta_cache_dst.names(), text));
}

const char* KindText(uint32_t kind) {
    return kind == kMetadata ? "metadata" : "thumbnails";
}

std::string GetCacheDirectory(uint32_t kind, const util::abort::Abort& abort) {
    if (kind > kThumbnails) throw std::invalid_argument("Invalid parameters");
    auto& dst = kind == kMetadata ? settings::meta_cache_dst : settings::album_art_cache_dst;
    auto& custom = kind == kMetadata ? settings::meta_cache_path : settings::album_art_cache_path;
    std::string dir;
    if (dst.get() == Destination::custom) {
        dir = custom.get();
        if (dir.empty() || dir[0] != '/')
            throw std::logic_error(std::string(KindText(kind)) + " cache: custom directory '" + dir +
                                   "' is not absolute");
    } else {
        dir = util::ExpandPathVariables(std::string("%profile_dir%/tam_deridod/cache/") +
                                        (kind == kMetadata ? "meta" : "img"));
    }
    dir = std::filesystem::path(dir).lexically_normal().string();
    if (dir.empty() || dir.back() != '/') dir += '/';
    abort.Check();
    std::filesystem::create_directories(dir);
    return dir;
}

namespace {

struct CacheFile {
    std::string path;
    uint64_t size;
    timespec modified;
};

std::string lower_extension(const std::string& name) {
    const auto dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    for (auto& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

} // namespace

void Clean(uint32_t kind, uint32_t limit, const util::abort::Abort& abort) {
    const std::string kindText = KindText(kind);
    Logger(Severity::debug) << "starting " << kindText << " cache cleanup";
    try {
        const std::string dir = GetCacheDirectory(kind, abort);
        const std::vector<std::string> wanted = kind == kMetadata
                                                    ? std::vector<std::string>{"tam_deridod"}
                                                    : std::vector<std::string>{"original", "clipped"};
        std::vector<CacheFile> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            abort.Check();
            struct stat st {};
            if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            const std::string ext = lower_extension(entry.path().filename().string());
            if (std::find(wanted.begin(), wanted.end(), ext) == wanted.end()) continue;
            files.push_back({entry.path().string(), static_cast<uint64_t>(st.st_size), st.st_mtim});
        }
        std::stable_sort(files.begin(), files.end(), [](const CacheFile& a, const CacheFile& b) {
            if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec > b.modified.tv_sec;
            return a.modified.tv_nsec > b.modified.tv_nsec;
        });
        std::size_t removed = 0;
        for (std::size_t i = limit; i < files.size(); ++i) {
            abort.Check();
            if (::unlink(files[i].path.c_str()) == 0)
                ++removed;
            else
                Logger(Severity::warning)
                    << "cache cleanup: error removing '" << files[i].path << "': " << std::strerror(errno);
        }
        Logger(Severity::debug) << "ended " << kindText << " cache cleanup (initially: " << files.size()
                                << ", removed: " << removed << ")";
    } catch (const std::exception& e) {
        Logger(Severity::warning) << "error cleaning up " << kindText << " cache: " << e.what();
    }
}

void CleanCaches(const util::abort::Abort& abort) {
    if (const unsigned limit = settings::meta_cache_limit.get()) Clean(kMetadata, limit, abort);
    if (const unsigned limit = settings::album_art_cache_limit.get()) Clean(kThumbnails, limit, abort);
}

namespace {

// The service: runs a minute after start, then an hour after each run;
// quit fires the token of the running pass.
class CacheCleanup : public initquit {
public:
    void on_init() override { ScheduleRun(std::chrono::seconds(60)); }
    void on_quit() override {
        std::lock_guard lock(m_lock);
        m_stopped = true;
        if (m_abort) m_abort->Fire();
        if (m_next) m_next->Cancel();
    }

private:
    void ScheduleRun(std::chrono::seconds delay) {
        std::lock_guard lock(m_lock);
        if (m_stopped) return;
        m_next = event::TheThread().ScheduleFlagged(
            [this](bool cancelled) {
                if (!cancelled) StartRun();
            },
            std::chrono::duration_cast<event::Duration>(delay));
    }
    void StartRun() {
        std::shared_ptr<util::abort::Event> abort;
        {
            std::lock_guard lock(m_lock);
            if (m_stopped) return;
            // A fresh token per run: a fired token stays fired.
            m_abort = util::abort::MakeEvent();
            abort = m_abort;
        }
        zcl::thread_start_detached([this, abort] {
            zcl::set_thread_name("zu_cache_cleanup");
            zcl::set_current_thread_priority(zcl::thread_priority_idle);
            CleanCaches(*abort);
            ScheduleRun(std::chrono::seconds(3600));
        });
    }

    std::mutex m_lock; // guards m_abort, m_next, m_stopped
    std::shared_ptr<util::abort::Event> m_abort;
    std::shared_ptr<event::Event> m_next;
    bool m_stopped = false;
};
service_factory_single_t<CacheCleanup> g_cache_cleanup;

} // namespace

} // namespace zu::cache
