// The subtitle tracks of a watch page as subtitle items: one media item per
// track (a single subtitle stream, "format_name" "srt", "subs_fmt"
// "transcript"), whose URL fetches the track as a transcript.
//
// Two readers: ParseCaptions reads the caption renderer of the player
// response; deridod_captions reads the older video-information data (the
// timed-text base URL and its two comma-separated lists), either through
// the site's timed-text track list or from the lists themselves, and adds
// the machine translations.
//
// Every URL taken from site data is resolved against the page URL; only an
// http or https result makes an item or a request, anything else is
// dropped, so a page cannot point the later download at a local file.
//
// Threads: everything runs in the calling job's thread and touches only the
// caller's record, its own items and the document it was given; the
// analysis takes its own locks.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plugins/video/core/text/url.h"
#include "plugins/video/extractors/deridod/captions_job.h"
#include "plugins/video/tasks/analysis.h"
#include "plugins/video/tasks/extractors.h"

namespace task::extractor {

// The web address that link names seen from the page at base: resolved
// against it, kept only when the result is http or https.
std::optional<std::string> CaptionWebUrl(const util::Url& base, const std::string& link);

namespace deridod_page {

// The player response's caption tracks and their translations, handed to
// the analysis as one list (also when empty). Fits PostCaptionsJob.
void ParseCaptions(CaptionsRecord& record);

// PostCaptionsJob with ParseCaptions as its reader.
void PostParseCaptions(task::Callback& analysis, const util::Url& pageUrl, const util::json::Object& playerResponse);

} // namespace deridod_page

class deridod_captions : public Extractor {
public:
    // baseUrl: "ttsurl"; tracks: "caption_tracks"; translations:
    // "caption_translation_languages". Each list is split at every ","
    // and each piece read as a query string.
    deridod_captions(const std::string& baseUrl, const std::string& tracks, const std::string& translations,
                     util::Url pageUrl, task::Callback& analysis, ctx::MutableImplMT& context);

    // The tracks of the site's timed-text list (base URL +
    // "&type=list&asrs=1"); empty for an empty or non-web base URL and for
    // a failed fetch.
    sa::MediaList ListTracks();
    // The tracks of the caption-track entries that have "n", "u" and "lc".
    sa::MediaList TracksFromFields();
    // Appends one auto-translated item per translation entry with "lc" and
    // "n", from the default track, else the first regular one, else the
    // first. items must not be empty.
    void AddTranslations(sa::MediaList& items);

    std::string baseUrl;
    std::vector<util::QueryParams> trackEntries;
    std::vector<util::QueryParams> translationEntries;
};

} // namespace task::extractor
