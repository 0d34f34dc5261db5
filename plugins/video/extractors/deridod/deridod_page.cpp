/*
 * Turns the site's text objects into plain strings and the interface language into the request
 * parameter "hl". RunsToText looks its pieces up by member paths, joins the runs in order and puts
 * a link's target in place of its visible text. SetLanguageParam passes the translation service's
 * current language through LanguageParamValue and touches the query only when a code comes back.
 * No state is kept between calls.
 */
#include "plugins/video/extractors/deridod/deridod_page.h"

#include <algorithm>
#include <strings.h>

#include "plugins/video/core/site_constants.h"
#include "plugins/video/extractors/framework/page_helpers.h"

namespace task::extractor::deridod_page {
namespace {

// The array at a path of member names separated by "/" (or "\"), each
// step before the last through an object; none when a step is missing or
// of another type.
const util::json::Array* ArrayAt(const util::json::Object& root, const std::string& path) {
    const util::json::Object* object = &root;
    const util::json::Value* node = nullptr;
    std::size_t start = 0;
    while (start < path.size()) {
        const std::size_t end = std::min(path.find_first_of("/\\", start), path.size());
        const std::string name = path.substr(start, end - start);
        start = end + 1;
        // Empty names are skipped, so a leading or doubled separator does no harm. For
        // "title/runs" the first pass finds "title" in the root, and the second requires that
        // value to be an object before looking up "runs" in it.
        if (name.empty()) continue;
        if (node) {
            if (!node->is_object()) return nullptr;
            object = &node->get_obj();
        }
        const auto found = object->find(name);
        if (found == object->end()) return nullptr;
        node = &found->second;
    }
    return node && node->is_array() ? &node->get_array() : nullptr;
}

// The address a link piece stands for.
std::string LinkText(const std::string& link) {
    constexpr std::string_view kRedirect = site::redirect_path;
    // Only the beginning is compared, ignoring case. This test has to come first: the returns
    // below would give the redirect address itself instead of the target held in its "q"
    // parameter.
    if (link.size() >= kRedirect.size() && ::strncasecmp(link.c_str(), kRedirect.data(), kRedirect.size()) == 0) {
        util::Url url;
        url.Parse(site::site_web_origin + link);
        return util::QueryParams::Parse(url.query()).Get("q");
    }
    if (!link.empty() && link[0] == '/') return site::site_web_origin + link;
    return link;
}

// The site's interface languages, compared in this order.
constexpr const char* kLanguages[] = {
    "af", "id", "ms", "ca", "cs", "da", "de", "et", "en", "es", "eu", "fr", "gl", "hr", "zu", "is", "it", "sw",
    "lv", "lt", "hu", "nl", "no", "pl", "pt", "ro", "sl", "sk", "fi", "sv", "vi", "tr", "bg", "ru", "sr", "uk",
    "el", "iw", "ur", "ar", "fa", "mr", "hi", "bn", "gu", "ta", "te", "kn", "ml", "th", "am", "zh", "ja", "ko"};

} // namespace

std::optional<std::string> RunsToText(const util::json::Object& object, const std::string& key) {
    const std::string prefix = key.empty() ? std::string() : key + "/";
    std::string text;
    const util::json::Array* runs = ArrayAt(object, prefix + "runs");
    // An empty "runs" array falls through to "simpleText", but a non-empty one is final: if none
    // of its runs yields text, the result is absent and the other members are not tried.
    if (runs && !runs->empty()) {
        for (const auto& run : *runs) {
            if (!run.is_object()) continue;
            if (const auto link = JsonFindText(run.get_obj(), "navigationEndpoint/urlEndpoint/url"))
                text += LinkText(*link);
            else if (const auto piece = JsonFindText(run.get_obj(), "text"))
                text += *piece;
        }
    } else if (const auto simple = JsonFindText(object, prefix + "simpleText")) {
        text = *simple;
    } else if (const auto content = JsonFindText(object, prefix + "content")) {
        text = *content;
    }
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<std::string> LanguageParamValue(const MultiLanguage::Language& language) {
    const auto* found = std::find_if(std::begin(kLanguages), std::end(kLanguages),
                                     [&](const char* code) { return language.language == code; });
    if (found == std::end(kLanguages)) return std::nullopt;
    const std::string code = *found;
    // Script or region matters for two languages only: "zh" with script "Hant" gives "zh_TW",
    // while "zh" with neither script stays "zh", and "pt" with a region other than PT or BR stays
    // "pt".
    if (code == "zh" && language.script == "Hans") return code + "_CN";
    if (code == "zh" && language.script == "Hant") return code + "_TW";
    if (code == "pt" && language.region == "PT") return code + "_PT";
    if (code == "pt" && language.region == "BR") return code + "_BR";
    return code;
}

void SetLanguageParam(util::QueryParams& query) {
    const auto value = LanguageParamValue(std_api_get<MultiLanguage>()->Current());
    if (value) query.SetString("hl", *value);
}

} // namespace task::extractor::deridod_page
