/*
 * Recognises the address forms of a single video and reduces them to one canonical watch or
 * live-page URL for a provider. Create starts Test at level 0; Test checks the host, takes the id
 * from the place that form keeps it, and calls itself for the target of an attribution link.
 * Whatever the form, an id counts only once MatchVideoId accepts it.
 */
#include "plugins/video/extractors/deridod/deridod_page_factory.h"

#include <algorithm>

#include "plugins/video/core/site_constants.h"

namespace task::extractor {

namespace {

bool IsIdCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool IsDecimal(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The seconds of a decimal text, saturated far beyond any video's length.
double Seconds(const std::string& digits) {
    double seconds = 0;
    // Clamped at each digit, so a text of hundreds of digits stays at 1e15 instead of growing to
    // infinity; "90" goes through 9 to 90.
    for (char c : digits) seconds = std::min(seconds * 10 + (c - '0'), 1e15);
    return seconds;
}

// The id of the segment after the first segment equal to a marker, for the
// markers in turn.
std::optional<std::string> IdAfterMarker(const std::vector<std::string>& path) {
    for (const char* marker : {"v", "e", "embed", "live", "shorts"}) {
        const auto found = std::find(path.begin(), path.end(), marker);
        if (found == path.end() || found + 1 == path.end()) continue;
        // A marker followed by something that is not an id does not end the search; the next
        // marker is tried. Only the first occurrence of each marker is looked at.
        if (auto id = DeridodPageFactory::MatchVideoId(*(found + 1))) return id;
    }
    return std::nullopt;
}

} // namespace

DeridodPageFactory::DeridodPageFactory() : FactoryImpl("Deridod") {}

std::optional<std::string> DeridodPageFactory::MatchVideoId(const std::string& text) {
    if (text.size() != 11 || !std::all_of(text.begin(), text.end(), IsIdCharacter)) return std::nullopt;
    return text;
}

std::shared_ptr<DeridodPageProvider> DeridodPageFactory::CreateProvider(const util::Url& canonical) const {
    return MakeProvider(canonical);
}

std::shared_ptr<PageProvider> DeridodPageFactory::Create(util::Url url, bool totallySure) {
    return Test(url, totallySure, 0);
}

std::shared_ptr<PageProvider> DeridodPageFactory::Test(const util::Url& url, bool totallySure, int levels) const {
    TestPage(totallySure);
    if (!util::Url::HostMatchesAny(url, {site::site_domain, site::site_nocookie_domain, site::site_short_domain,
                                         site::repeat_site_domain}))
        return nullptr;

    const std::vector<std::string>& path = url.path();
    const util::QueryParams query = util::QueryParams::Parse(url.query());
    std::optional<std::string> id;
    if (url.host() == site::site_short_domain) {
        if (path.size() == 1) id = MatchVideoId(path[0]);
    } else if (path.size() == 1 && path[0] == "attribution_link") {
        // The target is a path and query on the site's web host; a crafted
        // address could nest links without end, so the levels are counted.
        const auto target = query.TryGet("u");
        // Links are followed at levels 0 to 3, so four nested ones are resolved and a fifth is
        // refused.
        if (!target || levels >= kMaxAttributionLevels) return nullptr;
        util::Url inner;
        inner.Parse(site::site_web_origin + target->second);
        if (!inner.valid()) return nullptr;
        // The inner address alone decides the result, so its own "t" sets the start time and a "t"
        // on the attribution link is not used.
        return Test(inner, totallySure, levels + 1);
    } else if (path.size() == 1 && path[0] == "redirect") {
        return nullptr;
    } else if (const auto v = query.TryGet("v")) {
        // A "v" parameter is decisive: when its value is not an id, the path markers are not tried
        // as a fallback.
        id = MatchVideoId(v->second);
    } else {
        id = IdAfterMarker(path);
    }

    std::string canonicalText;
    // The id goes first because "/user/NAME/live/ID" also fits the live-page form; with a valid id
    // it becomes a watch URL, otherwise the user's live page.
    if (id)
        canonicalText = std::string(site::site_web_origin) + "/watch?v=" + *id;
    else if (path.size() >= 3 && path[0] == "user" && path[2] == "live")
        canonicalText = std::string(site::site_web_origin) + "/user/" + path[1] + "/live";
    else
        return nullptr;
    util::Url canonical;
    canonical.Parse(canonicalText);
    if (!canonical.valid()) return nullptr;

    auto provider = CreateProvider(canonical);
    // Plain digits only: "90" starts at 90 seconds, "1m30s" leaves the start time unset.
    if (const auto t = query.TryGet("t"); t && IsDecimal(t->second)) provider->SetStartTime(Seconds(t->second));
    return provider;
}

} // namespace task::extractor
