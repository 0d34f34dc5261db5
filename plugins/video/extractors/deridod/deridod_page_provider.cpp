#include "plugins/video/extractors/deridod/deridod_page_provider.h"

#include <cmath>

#include "plugins/video/extractors/deridod/availability.h"
#include "plugins/video/extractors/deridod/captions.h"
#include "plugins/video/extractors/deridod/deridod_page_manifests.h"
#include "plugins/video/extractors/deridod/metadata.h"
#include "plugins/video/extractors/deridod/subtitles_step.h"
#include "plugins/video/extractors/deridod/watch_page.h"
#include "plugins/video/tasks/callback.h"

namespace task::extractor::deridod_page {

namespace {

// The old-style caption list read by the site's caption reader.
class CaptionList final : public LegacyCaptionReader {
public:
    CaptionList(const std::string& base, const std::string& tracks, const std::string& translations,
                const util::Url& pageUrl, task::Callback& analysis, ctx::MutableImplMT& context)
        : m_reader(base, tracks, translations, pageUrl, analysis, context) {}
    sa::MediaList ListTracks() override { return m_reader.ListTracks(); }
    sa::MediaList TracksFromFields() override { return m_reader.TracksFromFields(); }
    void AddTranslations(sa::MediaList& items) override { m_reader.AddTranslations(items); }

private:
    deridod_captions m_reader;
};

} // namespace

util::Url UrlWithStartTime(const util::Url& url, double startTime) {
    util::Url shown = url;
    if (startTime != 0) shown.AppendQuery("t=" + std::to_string(std::llround(startTime)), false);
    return shown;
}

void WatchPage::LogLine(util::log::Severity severity, const std::string& text) {
    callback->Log(severity) << text;
}

StreamList WatchPage::LoadDash(const util::Url& url) {
    deridod_page_dash_manifest reader(*callback, *context, url);
    reader.Run([](const data::provider::wrapper::Text&) { return true; });
    return reader.results;
}

StreamList WatchPage::LoadHls(const util::Url& url) {
    deridod_page_hls reader(*callback, *context, url);
    return reader.Read();
}

void WatchPage::Run() {
    util::json::Object playerResponse;
    if (DownloadPage(*this, m_legacy, m_page, m_apiAnswer)) {
        playerResponse = ChoosePlayerResponse(m_legacy, FindPlayerDocument(m_apiAnswer, m_page));
        const util::json::Object pageData = FindPageData(m_page);
        const PageSources sources{*this, *context, m_legacy, m_page, pageData, playerResponse};
        ParseMetadata(sources);
        ParsePageFacts(sources);
        ParseFormatList(m_legacy, m_sizes);
        const SubtitlesStep subtitles{
            *callback, *context, m_legacy, [&] { PostParseCaptions(*callback, address, playerResponse); },
            [&](const std::string& base, const std::string& tracks, const std::string& translations) {
                return std::make_unique<CaptionList>(base, tracks, translations, address, *callback, *context);
            }};
        ParseSubtitles(subtitles);
        ParseThumbnail(sources);
        const MediaStep step{*callback,
                             *context,
                             m_legacy,
                             m_sizes,
                             playerResponse,
                             [this](const util::Url& url) { return LoadDash(url); },
                             [this](const util::Url& url) { return LoadHls(url); },
                             AnalysisProber(*callback),
                             TaskPool(callback->GetScheduler()),
                             [this](util::log::Severity s, const std::string& text) { LogLine(s, text); }};
        ExtractMedia(step, m_streams);
    }
    if (m_streams.empty()) ReportUnavailable(*this, m_page, util::json::Value(playerResponse));
}

} // namespace task::extractor::deridod_page
