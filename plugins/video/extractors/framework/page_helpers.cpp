// The page routines of the extractors.
#include "plugins/video/extractors/framework/page_helpers.h"

#include <boost/regex.hpp>
#include <cstdio>

#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/text/html.h"
#include "plugins/video/core/json/json_path.h"
#include "plugins/video/inet/md5_cache.h"
#include "plugins/video/tasks/callback.h"

namespace task::extractor {

using util::log::Severity;
namespace json = util::json;

namespace {

// Turns web replies into text, JSON or XML and offers values read from them to the analysis. The
// three downloads share one template that decides between success, validator and error report, and
// differ only in what they keep of a good page. The readers answer with an optional, and their
// bool overloads copy it out. The property setters combine one reader with a common loop over
// candidates, and the meta tag parsers feed that loop with the caller's patterns followed by their
// own.
bool Success(int32_t status) {
    return status >= 200 && status <= 299;
}

// Fetches the request's URL as a page of kind P and hands a 2xx page to
// keep. Other replies go to the validator, when there is one.
template <typename P, typename Keep>
bool Download(task::Task& task, const PageRequest& request, const Keep& keep) {
    P page(*task.callback, request.url);
    // Severity and secret are set before RunPage, because a failure can already be reported in
    // there.
    page.failureKind = request.required ? sa::Notification::ERROR : sa::Notification::WARNING;
    page.secret = request.secret;
    const ctx::MutableImpl noOptions;
    // On false nothing is handed to keep, so the caller's out value stays untouched. The flag
    // tells RunPage whether a validator is waiting for replies outside 2xx.
    if (!RunPage(page, bool(request.validator), request.options ? *request.options : noOptions)) return false;
    if (Success(page.StatusCode())) {
        keep(page);
        return true;
    }
    // For a 404, a validator answering true keeps the log quiet and one answering false lets the
    // error be reported. The result is false in both cases.
    if (page.Reply() && !request.validator(*page.Reply())) page.ReportServerError();
    return false;
}

std::optional<int64_t> AsInt64(const json::Value& value) {
    if (const auto* signedValue = std::get_if<int64_t>(&value.data())) return *signedValue;
    const auto* unsignedValue = std::get_if<uint64_t>(&value.data());
    // Compared as unsigned before the cast: 18446744073709551615 would otherwise turn into -1.
    if (!unsignedValue || *unsignedValue > uint64_t(INT64_MAX)) return std::nullopt;
    return int64_t(*unsignedValue);
}

// Leaves out alone when there is no value, so a caller may put a default in it first.
template <typename T> bool Found(const std::optional<T>& value, T& out) {
    if (!value) return false;
    out = *value;
    return true;
}

// Group 1 of each pattern in turn, offered until the analysis accepts one.
bool OfferFirst(task::Task& task, sa::Property property, const std::vector<std::string>& candidates,
                const std::function<std::optional<std::string>(const std::string&)>& find) {
    // A candidate without a value is not offered at all. One that the analysis refuses, such as a
    // blank title, does not end the search either.
    for (const std::string& candidate : candidates) {
        auto value = find(candidate);
        if (!value) continue;
        if (task.callback->SetProperty(property, *value)) return true;
    }
    return false;
}

bool OfferMetaTags(task::Task& task, sa::Property property, const std::string& text,
                   const std::vector<std::string>& extraPatterns, std::initializer_list<const char*> own) {
    // The caller's patterns go in front, since the first accepted value wins whatever its position
    // in the page.
    std::vector<std::string> patterns = extraPatterns;
    patterns.insert(patterns.end(), own.begin(), own.end());
    return SetPropertyFromRegex(task, property, text, patterns);
}

} // namespace

bool DownloadHtml(task::Task& task, const PageRequest& request, std::string& out) {
    // The key is the URL text alone; the request's options and validator play no part in a hit.
    const std::string key = request.url.ToString();
    if (request.useMemCache) {
        if (auto cached = util::PageMemCache::Get(key)) {
            task.callback->Log(Severity::debug) << "Found in memcache: " << key;
            out = std::move(*cached);
            return true;
        }
    }
    return Download<task::Html>(task, request, [&](const task::Html& page) {
        // Reached for 2xx pages only, so an error page does not get into the cache.
        if (request.useMemCache) util::PageMemCache::Put(key, page.Reply()->body);
        out = page.Reply()->body;
    });
}

bool DownloadJson(task::Task& task, const PageRequest& request, json::Value& out) {
    return Download<task::Json>(task, request, [&](const task::Json& page) { out = page.Value(); });
}

bool DownloadXml(task::Task& task, const PageRequest& request, util::XmlNode& out) {
    return Download<task::Xml>(task, request, [&](const task::Xml& page) { out = page.Document(); });
}

std::optional<std::string> RegexSearch(const std::string& text, const std::string& pattern,
                                       bool caseInsensitive, int group) {
    try {
        boost::regex::flag_type flags = boost::regex::perl;
        if (caseInsensitive) flags |= boost::regex::icase;
        const boost::regex expression(pattern, flags);
        boost::smatch match;
        if (!boost::regex_search(text, match, expression)) return std::nullopt;
        // The pattern matched but the group has nothing to give. "" keeps this apart from no
        // match: group 3 of id=(\d+) on "id=42;" gives "", a failed search gives absent.
        if (group < 0 || std::size_t(group) >= match.size() || !match[group].matched) return std::string();
        return match[group].str();
    } catch (const std::exception&) {
        // Invalid patterns and the engine's own limits (a search too
        // complex for the text) give no match.
        return std::nullopt;
    }
}

std::optional<json::Value> ExtractJson(const std::string& text, const std::string& pattern) {
    try {
        const boost::regex expression(pattern, boost::regex::perl | boost::regex::icase);
        boost::smatch match;
        if (!boost::regex_search(text, match, expression) || match.size() < 2 || !match[1].matched)
            return std::nullopt;
        // Group 1 only marks where the value begins. With var config = (\{) it covers one brace,
        // and the JSON reader finds the matching end itself.
        const auto start = std::size_t(match.position(1));
        return json::read(std::string_view(text).substr(start));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> JsonFindText(const json::Object& object, const std::string& path) {
    return json::JsonGetString(object, path);
}
bool JsonFindText(const json::Object& object, const std::string& path, std::string& out) {
    return Found(JsonFindText(object, path), out);
}

std::optional<int64_t> JsonFindInt(const json::Object& object, const std::string& path) {
    // The type test is part of the search, so an array element whose member has another type is
    // passed over: for k values "text" and 5 the result is 5.
    const json::Value* found =
        json::JsonFindValue(object, path, [](const json::Value& v) { return bool(AsInt64(v)); });
    if (!found) return std::nullopt;
    return AsInt64(*found);
}
bool JsonFindInt(const json::Object& object, const std::string& path, int64_t& out) {
    return Found(JsonFindInt(object, path), out);
}

std::optional<int32_t> JsonFindInt32(const json::Object& object, const std::string& path) {
    const auto value = JsonFindInt(object, path);
    if (!value) return std::nullopt;
    // The detour over unsigned types drops the high bits: 4294967297 becomes 1.
    return int32_t(uint32_t(uint64_t(*value)));
}
bool JsonFindInt32(const json::Object& object, const std::string& path, int32_t& out) {
    return Found(JsonFindInt32(object, path), out);
}

std::optional<double> JsonFindReal(const json::Object& object, const std::string& path) {
    const json::Value* found = json::JsonFindValue(
        object, path, [](const json::Value& v) { return std::holds_alternative<double>(v.data()); });
    if (!found) return std::nullopt;
    return std::get<double>(found->data());
}
bool JsonFindReal(const json::Object& object, const std::string& path, double& out) {
    return Found(JsonFindReal(object, path), out);
}

std::optional<bool> JsonFindBool(const json::Object& object, const std::string& path) {
    const json::Value* found =
        json::JsonFindValue(object, path, [](const json::Value& v) { return v.is_bool(); });
    if (!found) return std::nullopt;
    return found->get_bool();
}
bool JsonFindBool(const json::Object& object, const std::string& path, bool& out) {
    return Found(JsonFindBool(object, path), out);
}

namespace {

std::string RealText(double real) {
    char buffer[64];
    // 17 significant digits are enough to read the same double back. 0.1 becomes
    // 0.10000000000000001, while 1.5 stays 1.5 because %g drops trailing zeros. The longest result
    // is far below 64 characters.
    std::snprintf(buffer, sizeof buffer, "%.*g", 17, real);
    return buffer;
}

} // namespace

std::optional<std::string> JsonNumberText(const json::Value& value) {
    if (const auto integer = AsInt64(value)) return std::to_string(*integer);
    // Only values above INT64_MAX get here, the smaller ones having been taken by the line before.
    if (const auto* large = std::get_if<uint64_t>(&value.data())) return std::to_string(*large);
    if (const auto* real = std::get_if<double>(&value.data())) return RealText(*real);
    return std::nullopt;
}

std::optional<std::string> JsonValueAsString(const json::Object& object, const std::string& path) {
    if (auto text = JsonFindText(object, path)) {
        // An empty string ends the lookup as absent; the other types are not tried after it.
        if (text->empty()) return std::nullopt;
        return text;
    }
    if (auto integer = JsonFindInt(object, path)) return std::to_string(*integer);
    if (auto real = JsonFindReal(object, path)) return RealText(*real);
    if (auto flag = JsonFindBool(object, path)) return std::string(*flag ? "true" : "false");
    // Objects, arrays, null and integers beyond the signed range end here.
    return std::nullopt;
}

std::optional<std::string> XmlText(const util::XmlNode& tree, const std::string& path) {
    const util::XmlNode* node = tree.Find(path);
    if (!node || node->text.empty()) return std::nullopt;
    return node->text;
}

bool IsDigits(const std::string& text) {
    // The length is not limited, so a true answer does not promise that the number fits an integer
    // type.
    return !text.empty() && text.find_first_not_of("1234567890") == std::string::npos;
}

bool SetPropertyFromRegex(task::Task& task, sa::Property property, const std::string& text,
                          const std::vector<std::string>& patterns) {
    return OfferFirst(task, property, patterns,
                      [&](const std::string& pattern) -> std::optional<std::string> {
                          auto value = RegexSearch(text, pattern, true, 1);
                          // Page attributes write an address as a=1&amp;b=2, which has to become
                          // a=1&b=2 before it can be fetched. Other properties are offered as
                          // matched.
                          if (value && property == sa::Property::thumbnail_url)
                              return util::DecodeHtmlEntities(*value);
                          return value;
                      });
}

bool SetPropertyFromJson(task::Task& task, sa::Property property, const json::Object& object,
                         const std::vector<std::string>& paths) {
    return OfferFirst(task, property, paths,
                      [&](const std::string& path) { return JsonValueAsString(object, path); });
}

bool SetPropertyFromXml(task::Task& task, sa::Property property, const util::XmlNode& tree,
                        const std::vector<std::string>& paths) {
    return OfferFirst(task, property, paths, [&](const std::string& path) { return XmlText(tree, path); });
}

bool ParseOgTitle(task::Task& task, const std::string& text, const std::vector<std::string>& extraPatterns) {
    // The last pattern trims the title: its lazy group gives the trailing blanks to \s*, so "  A
    // B " yields "A  B". An empty content attribute does not match and the next pattern gets its
    // turn.
    return OfferMetaTags(task, sa::Property::title, text, extraPatterns,
                         {R"re(<meta\s+name="title"\s+content="([^"]+)")re",
                          R"re(<meta\s+property="og:title"\s+content="([^"]+)")re",
                          R"re(<title(?:>| [^>]+>)\s*([^<]+?)\s*</title>)re"});
}

bool ParseOgDescription(task::Task& task, const std::string& text,
                        const std::vector<std::string>& extraPatterns) {
    return OfferMetaTags(task, sa::Property::description, text, extraPatterns,
                         {R"re(<meta\s+name="description"\s+content="([^"]+)")re",
                          R"re(<meta\s+property="og:description"\s+content="([^"]+)")re",
                          R"re(<meta\s+itemprop="description"\s+content="([^"]+)")re"});
}

bool ParseOgImage(task::Task& task, const std::string& text, const std::vector<std::string>& extraPatterns) {
    return OfferMetaTags(task, sa::Property::thumbnail_url, text, extraPatterns,
                         {R"re(<meta\s+property="og:image"\s+content="([^"]+)")re",
                          R"re(<meta\s+name="embed_video_thumb_url"\s+content="([^"]+)")re",
                          R"re(<link\s+rel="image_src"\s+href="([^"]+)")re",
                          R"re(<meta\s+itemprop="image"\s+content="([^"]+)")re",
                          R"re(<meta\s+property="twitter:image"\s+content="([^"]+)")re"});
}

} // namespace task::extractor
