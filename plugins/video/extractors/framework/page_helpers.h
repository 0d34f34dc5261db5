// What extractors do with web pages: fetch them as text, JSON or XML (the
// text fetch through a one-page memory cache), pull single values out of
// them (regular expressions, JSON embedded in HTML, JSON and XML paths) and
// offer the first usable candidate to the analysis as a property of the
// analysed item.
//
// Threads: the routines run on the extractor's thread and share only the
// memory cache, which takes its own lock. Reading routines never throw for
// missing data: they answer absent or false.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plugins/video/core/json/json.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/core/text/xml_node.h"
#include "plugins/video/core/ctx.h"
#include "plugins/video/inet/providers/resource_reads.h"
#include "plugins/video/tasks/analysis.h"
#include "plugins/video/tasks/page.h"

namespace task::extractor {

// What one fetch asks for.
struct PageRequest {
    explicit PageRequest(util::Url address) : url(std::move(address)) {}

    util::Url url;
    // Request options for the data provider (headers, user agent, cookies);
    // none by default.
    ctx::ContextPtr options;
    // When set, a reply outside 200 to 299 is handed to it, and only when it
    // answers false is the server error reported. The fetch fails either way.
    std::function<bool(const data::provider::wrapper::Text& response)> validator;
    // Look into the memory cache first and keep a successful page there.
    bool useMemCache = false;
    // A failure to fetch the page (or a server error the validator did not
    // take) is an ERROR line, which fails the analysis, not a WARNING.
    bool required = false;
    // A value the URL carries that no failure text may show (an API key).
    std::string secret;
};

// The page as text. False after a failure, which the analysis has been told
// of (unless the validator took it); cancellation raises the cancellation
// error.
bool DownloadHtml(task::Task& task, const PageRequest& request, std::string& out);
// The reply parsed as JSON; a 2xx body that does not parse gives null.
bool DownloadJson(task::Task& task, const PageRequest& request, util::json::Value& out);
// The reply parsed as XML; a 2xx body that does not parse gives an empty tree.
bool DownloadXml(task::Task& task, const PageRequest& request, util::XmlNode& out);

// The given group (0: the whole match) of the first match of pattern (Perl
// syntax) anywhere in text. A group outside the pattern or one that did not
// take part gives "", no match or an invalid pattern gives absent.
std::optional<std::string> RegexSearch(const std::string& text, const std::string& pattern,
                                       bool caseInsensitive, int group);
// The one JSON value that begins at group 1 of the first case-insensitive
// match of pattern; what follows the value is ignored.
std::optional<util::json::Value> ExtractJson(const std::string& text, const std::string& pattern);

// Paths are member names separated by "/" (or "\"); a name ending in "[]"
// is an array whose object elements are searched in order with the rest.
// The typed forms answer absent for a missing member or one of another type.
std::optional<std::string> JsonFindText(const util::json::Object& object, const std::string& path);
bool JsonFindText(const util::json::Object& object, const std::string& path, std::string& out);
// Integers stored signed or unsigned; one beyond the signed range is absent.
std::optional<int64_t> JsonFindInt(const util::json::Object& object, const std::string& path);
bool JsonFindInt(const util::json::Object& object, const std::string& path, int64_t& out);
// The integer cut to its low 32 bits.
std::optional<int32_t> JsonFindInt32(const util::json::Object& object, const std::string& path);
bool JsonFindInt32(const util::json::Object& object, const std::string& path, int32_t& out);
// Numbers written with a fraction or an exponent only.
std::optional<double> JsonFindReal(const util::json::Object& object, const std::string& path);
bool JsonFindReal(const util::json::Object& object, const std::string& path, double& out);
std::optional<bool> JsonFindBool(const util::json::Object& object, const std::string& path);
bool JsonFindBool(const util::json::Object& object, const std::string& path, bool& out);

// A number value as text: an integer (signed or unsigned) in decimal, a
// real with 17 significant digits; absent for every other kind of value.
std::optional<std::string> JsonNumberText(const util::json::Value& value);
// The member as text: a string (absent when empty), an integer in decimal, a
// real with 17 significant digits, or "true"/"false".
std::optional<std::string> JsonValueAsString(const util::json::Object& object, const std::string& path);
// The text of the node at path ("/"-separated names); absent when the node
// is missing or its text is empty.
std::optional<std::string> XmlText(const util::XmlNode& tree, const std::string& path);

// Not empty and only the digits 0 to 9.
bool IsDigits(const std::string& text);

// Each tries its candidates in order and offers the first value found to
// the analysis; true once the analysis accepts one. Regular expressions are
// matched case-insensitively and give group 1; a thumbnail_url value is
// HTML-entity-decoded first.
bool SetPropertyFromRegex(task::Task& task, sa::Property property, const std::string& text,
                          const std::vector<std::string>& patterns);
bool SetPropertyFromJson(task::Task& task, sa::Property property, const util::json::Object& object,
                         const std::vector<std::string>& paths);
bool SetPropertyFromXml(task::Task& task, sa::Property property, const util::XmlNode& tree,
                        const std::vector<std::string>& paths);

// title, description and thumbnail_url from the common meta tags (the
// caller's patterns first).
bool ParseOgTitle(task::Task& task, const std::string& text, const std::vector<std::string>& extraPatterns);
bool ParseOgDescription(task::Task& task, const std::string& text,
                        const std::vector<std::string>& extraPatterns);
bool ParseOgImage(task::Task& task, const std::string& text, const std::vector<std::string>& extraPatterns);

} // namespace task::extractor
