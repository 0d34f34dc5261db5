// The jobs for addresses no extractor takes: local paths become media, and
// an unknown address is checked for redirect loops, followed through a
// search engine's redirect link or an HTML meta refresh, and then either
// reported as unsupported or, when the task asks for it, judged by what its
// server returns (a DASH manifest, an HLS playlist, a text page to scan or a
// media file). The job bodies of task::Task are in direct_jobs.cpp.
//
// Threads: each job runs on one worker of its task.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "plugins/video/core/text/url.h"
#include "plugins/video/tasks/page.h"
#include "plugins/video/tasks/site_analysis.h"

namespace task {

// At most this much of an unknown address is read to decide what it is.
inline constexpr std::size_t kPeekSize = 16384;

class LocalFilesJob {
public:
    LocalFilesJob(Callback& callback, std::vector<std::string> paths);
    // One medium per path, each queued for its probe; sets "is_local_file".
    void Run();
    // The medium of one path: its file URL and, when the file can be
    // stat'ed, its "size".
    static sa::MediaPtr MediumOfPath(const std::string& path);

private:
    Callback& m_callback;
    ctx::MutableImplMT& m_context;
    std::vector<std::string> m_paths;
};

// The file URL of a local path: an absolute path P is "file://" + P, a
// "file" URL with two slashes gains the third, "file:///..." stays.
std::string LocalFileAddress(const std::string& path);

// Reads up to buffer.size() bytes of url and fills reply; the buffer is cut
// to what was read. False when no provider or reader could be had or the
// read failed; other provider errors propagate.
bool PeekUrl(std::vector<char>& buffer, const std::string& url, const ctx::ContextPtr& properties,
             ReplyInfo& reply, const util::abort::Abort& token);
// The target of a search engine's redirect link (the site label of the
// search-engine site constant, path "/url", a valid address under "url").
std::optional<util::Url> SearchRedirectTarget(const util::Url& address);
// The absolute address of the first meta refresh tag; invalid when there is
// none or it is relative.
util::Url MetaRefreshTarget(const std::string& text);
// The text after the last '/' or '\'.
std::string FileNameOfPath(const std::string& text);
// The "urls" property of a task: the visited addresses in set order, joined
// by separator; and back, empty parts dropped.
std::string JoinVisitedUrls(const std::set<std::string>& urls, char separator);
std::set<std::string> SplitVisitedUrls(const std::string& text);

// The jobs that read an address's content further: the page scan for links
// and the standalone DASH manifest reader. Unset, such an address finds
// nothing.
struct ContentJobs {
    std::function<void(Callback&, const util::Url&)> scanPageLinks;
    std::function<void(Callback&, const util::Url&)> dashManifest;
};
void SetContentJobs(ContentJobs jobs);
// Sets the DASH manifest job alone, keeping the page scan.
void SetDashManifestJob(std::function<void(Callback&, const util::Url&)> job);
// Sets the page scan alone, keeping the DASH manifest job.
void SetScanPageLinksJob(std::function<void(Callback&, const util::Url&)> job);

// The generic URL job and the local-files job of this file.
DirectJobs DefaultDirectJobs();

} // namespace task
