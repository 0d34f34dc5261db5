/*
 * Runs the subtitles step as a chain of early returns: the context flags are asked first, then the
 * legacy parameters, then the reader's two track sources in turn, so a list reaches the analysis
 * from here only when it is not empty.
 */
#include "plugins/video/extractors/deridod/subtitles_step.h"

#include "plugins/video/tasks/callback.h"

namespace task::extractor::deridod_page {

namespace {

bool IsSet(const ctx::Context& context, const char* name) {
    return ctx::GetBool(&context, name) == true;
}

// A missing key and a key without values both give an empty string, so the caller has one test for
// either.
std::string First(const LegacyParams& legacy, const char* key) {
    const auto found = legacy.find(key);
    return found == legacy.end() || found->second.empty() ? std::string() : found->second.front();
}

} // namespace

void ParseSubtitles(const SubtitlesStep& step) {
    if (IsSet(step.context, "no_subtitles")) return;
    if (!IsSet(step.context, "found_subs")) step.postCaptionsJob();
    // Set only when the job has delivered already.
    if (IsSet(step.context, "found_subs")) return;
    const std::string base = First(step.legacy, "ttsurl");
    const std::string tracks = First(step.legacy, "caption_tracks");
    if (base.empty() || tracks.empty()) return;
    auto reader = step.makeReader(base, tracks, First(step.legacy, "caption_translation_languages"));
    sa::MediaList list = reader->ListTracks();
    if (list.empty()) list = reader->TracksFromFields();
    if (list.empty()) return;
    reader->AddTranslations(list);
    step.analysis.OnMediaFound(list);
}

} // namespace task::extractor::deridod_page
