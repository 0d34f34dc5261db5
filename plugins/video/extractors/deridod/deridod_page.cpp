#include "plugins/video/extractors/deridod/deridod_page.h"

#include <algorithm>
#include <strings.h>

#include "plugins/video/tasks/settings/site_constants.h"

namespace task::extractor {
namespace {

// The member at a path of names separated by "/" (or "\"), each step but the
// last through an object; none when a step is missing or not an object.
const util::json::Value* AtPath(const util::json::Value& root, const std::string& path) {
    const util::json::Value* node = &root;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find_first_of("/\\", start), path.size());
        const std::string name = path.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        if (!node->is_object()) return nullptr;
        const auto& members = node->get_obj();
        const auto found = members.find(name);
        if (found == members.end()) return nullptr;
        node = &found->second;
    }
    return node;
}

std::optional<std::string> StringAt(const util::json::Value& root, const std::string& path) {
    const util::json::Value* value = AtPath(root, path);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get_str();
}

// The address a link piece stands for.
std::string LinkText(const std::string& link) {
    constexpr std::string_view kRedirect = site::redirect_path;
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

std::optional<std::string> deridod_page::RunsToText(const util::json::Value& object, const std::string& key) {
    const std::string prefix = key.empty() ? std::string() : key + "/";
    std::string text;
    const util::json::Value* runs = AtPath(object, prefix + "runs");
    if (runs && runs->is_array() && !runs->get_array().empty()) {
        for (const auto& run : runs->get_array()) {
            if (const auto link = StringAt(run, "navigationEndpoint/urlEndpoint/url")) text += LinkText(*link);
            else if (const auto piece = StringAt(run, "text")) text += *piece;
        }
    } else if (const auto simple = StringAt(object, prefix + "simpleText")) {
        text = *simple;
    } else if (const auto content = StringAt(object, prefix + "content")) {
        text = *content;
    }
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<std::string> deridod_page::LanguageParamValue(const MultiLanguage::Language& language) {
    const auto* found = std::find_if(std::begin(kLanguages), std::end(kLanguages),
                                     [&](const char* code) { return language.language == code; });
    if (found == std::end(kLanguages)) return std::nullopt;
    const std::string code = *found;
    if (code == "zh" && language.script == "Hans") return code + "_CN";
    if (code == "zh" && language.script == "Hant") return code + "_TW";
    if (code == "pt" && language.region == "PT") return code + "_PT";
    if (code == "pt" && language.region == "BR") return code + "_BR";
    return code;
}

void deridod_page::SetLanguageParam(util::QueryParams& query) {
    const auto value = LanguageParamValue(std_api_get<MultiLanguage>()->Current());
    if (value) query.SetString("hl", *value);
}

} // namespace task::extractor
