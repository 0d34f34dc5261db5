#include "plugins/video/extractors/deridod/media_step.h"

#include "plugins/video/tasks/callback.h"

namespace task::extractor::deridod_page {

namespace {

bool Option(const ctx::Context& options, const char* name) {
    return ctx::GetBool(options, name).value_or(false);
}

// A manifest address a job may fetch: a URL of the web.
std::optional<util::Url> WebUrl(const std::string& text) {
    util::Url url;
    url.Parse(text);
    if (!url.valid() || (url.scheme() != "http" && url.scheme() != "https")) return std::nullopt;
    return url;
}

} // namespace

void ExtractMedia(const MediaStep& step, StreamMap& streams) {
    if (Option(step.options, "no_media")) return;
    {
        PoolJobs<StreamList> jobs(step.post);
        if (!Option(step.options, "no_dash") && !Option(step.options, "live"))
            if (auto dash = step.legacy.find("dashmpd"); dash != step.legacy.end() && !dash->second.empty()) {
                if (auto url = WebUrl(dash->second.front()))
                    jobs.Start([load = step.loadDash, url = *url] { return load(url); });
                else
                    step.log(util::log::Severity::debug, "skipped DASH manifest: not a web URL: " + dash->second.front());
            }
        if (!Option(step.options, "no_hls"))
            if (auto hls = HlsManifestUrl(step.playerResponse, step.legacy)) {
                if (auto url = WebUrl(*hls))
                    jobs.Start([load = step.loadHls, url = *url] { return load(url); });
                else
                    step.log(util::log::Severity::debug, "skipped HLS manifest: not a web URL: " + *hls);
            }
        for (auto& future : jobs.Futures()) future.wait();
        for (auto& future : jobs.Futures())
            for (const auto& stream : future.get()) AddStream(streams, stream);
    }
    step.analysis.SetExpectedClipsCount(int32_t(streams.size()));
    const std::size_t fromManifests = streams.size();
    ParseLegacyStreamMaps(step.legacy, step.sizes, streams);
    ParseStreamingData(util::json::Value(step.playerResponse), streams);
    step.analysis.SetExpectedClipsCount(int32_t(streams.size() - fromManifests));
    DropLiveDash(streams, step.options, step.log);
    // Completing signed stream URLs is not built.
    ApplyPageDefaults(streams, step.options);
    ProbeStreams(streams, step.probe, step.post, step.log);
    CorrectFrameRates(streams);
    if (!streams.empty()) step.analysis.OnMediaFound(StreamsToHandOver(streams, Option(step.options, "no_dash")));
}

} // namespace task::extractor::deridod_page
