// The watch-page extractor of the main site and its provider. The provider
// holds the canonical watch URL and a start time; each Run or Start builds
// one deridod_page::WatchPage for that run, which reads the page and the
// player data, then the metadata, the page facts, the subtitles, the
// thumbnail and the media (manifests, stream maps,
// streaming data, refinement, probing), and, when no stream was found,
// explains why from the page.
//
// Threads: a WatchPage lives on the thread that runs it (the caller's for
// Run, a scheduler worker for Start); the manifest and probe jobs it starts
// run on the task's pool and are awaited before their results are used.
#pragma once

#include <string>

#include "plugins/video/extractors/deridod/media_step.h"
#include "plugins/video/tasks/extractors.h"

namespace task::extractor {

namespace deridod_page {

// One run over one watch page.
class WatchPage : public Extractor {
public:
    using Extractor::Extractor;

    // The whole run; the steps' own errors are handled inside them, any
    // other exception leaves.
    void Run();

private:
    // The DASH and HLS jobs: the streams of the manifest at url.
    StreamList LoadDash(const util::Url& url);
    StreamList LoadHls(const util::Url& url);
    void LogLine(util::log::Severity severity, const std::string& text);

    std::string m_page; // empty when it could not be read
    std::string m_apiAnswer;
    LegacyParams m_legacy;
    FrameSizes m_sizes;
    StreamMap m_streams;
};

// The canonical URL with a start time: "t=<seconds, rounded half away from
// zero>" appended to its query; the URL itself for a start time of 0.
util::Url UrlWithStartTime(const util::Url& url, double startTime);

} // namespace deridod_page

class DeridodPageProvider final : public ProviderImpl<PageProvider, deridod_page::WatchPage> {
public:
    using ProviderImpl::ProviderImpl;
    util::Url GetCanonicalUrl() override { return deridod_page::UrlWithStartTime(url, startTime); }
};

} // namespace task::extractor
