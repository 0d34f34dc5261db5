// The subtitle source's tracks.
#include "plugins/video/input/graph/filters/subtitle_tracks.h"

#include <algorithm>

#include "plugins/video/core/text/language.h"

namespace zu::subs {

namespace {

// Picks and orders the media that become subtitle tracks and finds each track's language, both
// from a medium's first subtitle stream. A medium without one, kept for its "srt" format, counts
// as origin 0 with an empty tag.
constexpr int kSubtitleType = 3;

// A stored "origin" number wins over GetSubsOrigin.
int64_t Origin(const ctx::MutableImpl* stream) {
    if (!stream) return 0;
    if (auto number = ctx::GetInt64(*stream, "origin")) return *number;
    if (auto origin = ctx::GetSubsOrigin(*stream)) return int64_t(*origin);
    return 0;
}

std::string LanguageTag(const ctx::MutableImpl* stream) {
    if (!stream) return {};
    return ctx::GetText(stream, "language_tag").value_or("");
}

} // namespace

std::vector<std::shared_ptr<sa::Media>> SubtitleMedia(const std::vector<std::shared_ptr<sa::Media>>& media) {
    std::vector<std::shared_ptr<sa::Media>> kept;
    for (const auto& medium : media) {
        if (!medium) continue;
        if (sa::FirstStreamOfType(*medium, kSubtitleType) ||
            ctx::GetText(&medium->props, "format_name").value_or("") == "srt")
            kept.push_back(medium);
    }
    // Media with the origins 1, 0 and none and the tags "en", "fr" and none come out as none,
    // "fr", "en": the last two share origin 0, and an empty tag sorts first.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        const auto* sa_ = sa::FirstStreamOfType(*a, kSubtitleType);
        const auto* sb = sa::FirstStreamOfType(*b, kSubtitleType);
        const int64_t oa = Origin(sa_), ob = Origin(sb);
        if (oa != ob) return oa < ob;
        return LanguageTag(sa_) < LanguageTag(sb);
    });
    return kept;
}

std::string TrackLanguage(const sa::Media& media) {
    const std::string tag = LanguageTag(sa::FirstStreamOfType(media, kSubtitleType));
    if (tag.empty()) return {};
    std::string language;
    // "pt-BR" parses to "pt", which becomes "por"; a language that already has three letters is
    // returned as parsed.
    if (!util::ParseLanguageTag(tag, &language, nullptr, nullptr)) return tag;
    if (language.size() == 2) {
        const std::string alpha3 = util::LanguageAlpha3(language);
        if (!alpha3.empty()) return alpha3;
    }
    return language;
}

} // namespace zu::subs
