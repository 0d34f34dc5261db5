// The subtitles step of a watch page: the caption tracks of the player
// response are read by a job of their own (not awaited); while no subtitles
// have been found for the analysis, the old-style caption list of the player
// parameters is read here, through the site's timed-text track list or the
// list's own entries, with its machine translations added. Both hand their
// tracks to the analysis as subtitle media, which marks "found_subs".
//
// Threads: the extractor's thread; the job it posts works on its own copies.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "plugins/video/extractors/deridod/stream_formats_page.h"
#include "plugins/video/core/ctx.h"
#include "plugins/video/tasks/analysis.h"

namespace task {
class Callback;
}

namespace task::extractor::deridod_page {

// The old-style caption list of one page.
class LegacyCaptionReader {
public:
    virtual ~LegacyCaptionReader() = default;
    // The tracks of the site's timed-text list.
    virtual sa::MediaList ListTracks() = 0;
    // The tracks described by the list's own entries.
    virtual sa::MediaList TracksFromFields() = 0;
    // Appends the translated variants; items is not empty.
    virtual void AddTranslations(sa::MediaList& items) = 0;
};

struct SubtitlesStep {
    task::Callback& analysis;
    const ctx::Context& context; // "no_subtitles", "found_subs"
    const LegacyParams& legacy;  // "ttsurl", "caption_tracks", "caption_translation_languages"
    // Posts the captions job of the player response.
    std::function<void()> postCaptionsJob;
    // The reader of (ttsurl, caption_tracks, caption_translation_languages).
    std::function<std::unique_ptr<LegacyCaptionReader>(const std::string&, const std::string&, const std::string&)>
        makeReader;
};

void ParseSubtitles(const SubtitlesStep& step);

} // namespace task::extractor::deridod_page
