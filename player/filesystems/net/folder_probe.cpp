// The network folder probe: one listing per candidate URL on the CPU pool,
// one report on the main thread.
#include "player/filesystems/net/folder_probe.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "player/filesystems/net/net_credentials.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/exceptions.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/main_thread_timer.h"

namespace tlyn {
namespace {

using namespace tamberlyne_io;

struct probe_job {
    std::string typed_path;
    std::string user;
    std::string password;
    abort_callback_impl abort;
    std::shared_ptr<library_probe_callback> callback;
    // Filled by the worker.
    std::string working;
    std::string error;
    uint64_t files = 0;
    uint64_t folders = 0;
    bool credentials_needed = false;
};

struct counter : directory_callback_v3 {
    bool on_entry(const char*, const t_filestats2& stats) override {
        ++(stats.is_folder() ? folders : files);
        return true;
    }
    uint64_t files = 0;
    uint64_t folders = 0;
};

bool starts_with_nocase(const std::string& text, const char* prefix) {
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

void list_candidate(probe_job& job, const std::string& url) {
    auto fs = filesystem::g_get_interface_checked(url.c_str());
    filesystem_v3::ptr v3;
    if (!fs.service_query_t(v3)) throw exception_io_no_handler_for_path();
    if (!v3->get_stats2(url.c_str(), stats2_folder, job.abort).is_folder()) throw exception_io_not_found();
    counter count;
    v3->list_directory_v3(url.c_str(), count, listMode_files | listMode_folders, job.abort);
    job.files = count.files;
    job.folders = count.folders;
}

void run_job(const std::shared_ptr<probe_job>& job) {
    std::vector<std::string> candidates;
    if (starts_with_nocase(job->typed_path, "http://") || starts_with_nocase(job->typed_path, "https://"))
        candidates.push_back("webdav-" + job->typed_path);
    candidates.push_back(job->typed_path);
    for (const std::string& candidate : candidates) {
        if (job->abort.is_aborting()) return;
        const std::string url = tlyn_net::net_credentials_embed_in_url(candidate, job->user, job->password);
        try {
            list_candidate(*job, url);
            // Reported without the credentials added for the probe.
            job->working = candidate;
            break;
        } catch (const exception_aborted&) {
            break;
        } catch (const exception_io_net_credentials& e) {
            job->credentials_needed = true;
            job->error = e.what();
        } catch (const std::exception& e) {
            job->error = e.what();
        }
    }
    postToMainThread([job] {
        if (job->abort.is_aborting()) return;
        auto& cb = *job->callback;
        if (!job->working.empty()) {
            std::string status;
            if (job->files || job->folders)
                status = "Folder accessible: " + std::to_string(job->files) + " files, " +
                         std::to_string(job->folders) + " subfolders";
            else
                status = "Folder accessible, but empty";
            cb.on_probe_status(status.c_str());
            cb.on_probe_success(makeString(job->working.c_str()));
        } else if (job->credentials_needed) {
            cb.on_probe_credentials();
        } else {
            cb.on_probe_failure(("Folder not accessible: " + job->error).c_str());
        }
    });
}

} // namespace

service_ptr beginFolderProbe(const char* path, const char* user, const char* password,
                             std::shared_ptr<library_probe_callback> callback, unsigned) {
    const std::string typed = path ? path : "";
    if (!tlyn_net::net_credentials_applicable(typed)) {
        callback->on_probe_failure(("Invalid network folder: " + typed).c_str());
        return {};
    }
    callback->on_probe_status(("Testing " + typed).c_str());
    auto job = std::make_shared<probe_job>();
    job->typed_path = typed;
    job->user = user ? user : "";
    job->password = password ? password : "";
    job->callback = std::move(callback);
    cpuThreadPoolRunSingle([job] { run_job(job); });
    return newCallbackObject([job] { job->abort.abort(); });
}

} // namespace tlyn
