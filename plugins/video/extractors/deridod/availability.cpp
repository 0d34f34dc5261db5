/*
 * Looks for the reason a page has no stream in three places, in a fixed order: the age-gate block,
 * the message headings of the HTML, then the player response's error screen. A later place is
 * tried only while the reason is still empty. Nothing is sent to the callback until a reason has
 * been found, so a false result from ReportUnavailable leaves the item as it was.
 */
#include "plugins/video/extractors/deridod/availability.h"

#include <boost/regex.hpp>
#include <optional>

#include "plugins/video/core/text/html.h"
#include "plugins/video/extractors/deridod/patterns.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/notification.h"
#include "plugins/video/extractors/framework/page_helpers.h"

namespace task::extractor::deridod_page {

namespace {

// The whitespace required before id keeps an attribute such as data-id from matching. The lazy
// group ends at the first closing tag.
constexpr const char* kAgeGate = R"re(<div[^>]*\sid="watch7-player-age-gate-content"[^>]*>(.+?)</div>)re";
constexpr const char* kButton = R"re(<button\s+.+?</button>)re";
constexpr const char* kMessage = R"re(<h1[^>]*\sid="unavailable-message"[^>]*>(.+?)</h1>)re";
constexpr const char* kSubmessage = R"re(<div[^>]*\sid="unavailable-submessage"[^>]*>(.+?)</div>)re";
constexpr const char* kErrorScreen = "playabilityStatus/errorScreen/playerErrorMessageRenderer";

// Group 1 of the first match; none when there is none or the search gives
// up.
std::optional<std::string> Search(const std::string& text, const char* pattern) {
    return SearchGroup(text, pattern, 1);
}

// The age-gate block: an opening that is never closed is read once.
std::optional<std::string> AgeGateBlock(const std::string& page) {
    return SearchEnclosed(page, kAgeGate, "</div>", 1);
}

// Follows a path of member names separated by "/" and gives null as soon as a step is missing or
// its parent is not an object. The result points into root and is valid only as long as root is.
const util::json::Value* At(const util::json::Value& root, const std::string& path) {
    const util::json::Value* node = &root;
    std::size_t start = 0;
    while (node && start <= path.size()) {
        std::size_t slash = path.find('/', start);
        std::string key = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!node->is_object()) return nullptr;
        auto member = node->get_obj().find(key);
        node = member == node->get_obj().end() ? nullptr : &member->second;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return node;
}

// A text object: a string, its "simpleText", or its "runs" joined.
std::optional<std::string> PlayerText(const util::json::Value& root, const std::string& path) {
    const auto* node = At(root, path);
    if (!node) return std::nullopt;
    if (node->is_string()) return node->get_str();
    if (!node->is_object()) return std::nullopt;
    std::string text;
    // Runs without a string "text" are skipped; "simpleText" is read only when the runs gave
    // nothing.
    if (const auto* runs = At(*node, "runs"); runs && runs->is_array())
        for (const auto& run : runs->get_array())
            if (const auto* piece = At(run, "text"); piece && piece->is_string()) text += piece->get_str();
    if (text.empty())
        if (const auto* simple = At(*node, "simpleText"); simple && simple->is_string()) text = simple->get_str();
    // An object without any text counts as absent, so callers need not test for an empty string
    // here. A plain string node is returned above as it is, even when empty.
    if (text.empty()) return std::nullopt;
    return text;
}

std::string OnOneLine(const std::string& html) {
    return util::HtmlToText(html, true, util::Url());
}
std::string WithBreaks(const std::string& html) {
    return util::HtmlToText(html, false, util::Url());
}

} // namespace

bool IsAgeGated(const std::string& page, const util::json::Value& playerResponse) {
    if (AgeGateBlock(page)) return true;
    const auto* reason = At(playerResponse, "playabilityStatus/desktopLegacyAgeGateReason");
    // A zero means no gate, whether the value is held as a signed or an unsigned integer; both
    // forms are compared below.
    if (!reason || !reason->is_integer()) return false;
    return reason->data() != util::json::Value(int64_t(0)).data() &&
           reason->data() != util::json::Value(uint64_t(0)).data();
}

bool ReportUnavailable(task::Task& task, const std::string& page, const util::json::Value& playerResponse) {
    std::string reason;
    std::string description;
    if (auto block = AgeGateBlock(page)) {
        // Buttons go before the conversion to text, so their labels do not end up in the reason. A
        // block that holds nothing else leaves the reason empty and the next source is tried.
        std::string text = boost::regex_replace(*block, CompiledPattern(kButton), "");
        reason = OnOneLine(text);
        description = WithBreaks(text);
    }
    if (reason.empty()) {
        if (auto message = Search(page, kMessage)) {
            reason = OnOneLine(*message);
            if (!reason.empty())
                if (auto sub = Search(page, kSubmessage)) description = WithBreaks(*message) + "\n" + WithBreaks(*sub);
        }
    }
    if (reason.empty()) {
        const std::string base = kErrorScreen;
        // For an age-gated page the screen's main reason is left out, but its subreason is still
        // used. Otherwise the two are joined by an empty line: "Unavailable" and "Removed" give
        // "Unavailable\n\nRemoved".
        if (!IsAgeGated(page, playerResponse)) reason = PlayerText(playerResponse, base + "/reason").value_or("");
        if (auto sub = PlayerText(playerResponse, base + "/subreason")) reason += (reason.empty() ? "" : "\n\n") + *sub;
        if (!reason.empty()) {
            description = reason;
            const auto* thumbnails = At(playerResponse, base + "/thumbnail/thumbnails");
            if (thumbnails && thumbnails->is_array() && !thumbnails->get_array().empty())
                if (const auto* url = At(thumbnails->get_array().front(), "url"); url && url->is_string()) {
                    // The thumbnail address may be relative, so it is parsed against the page's
                    // address and passed on only when the result is valid.
                    util::Url resolved;
                    resolved.Parse(url->get_str(), task.address);
                    if (resolved.valid())
                        task.callback->SetProperty(sa::Property::thumbnail_url, resolved.ToString());
                }
        }
    }
    if (reason.empty()) return false;
    task.callback->AddResultLine(sa::Notification::WARNING, reason);
    if (!description.empty()) task.callback->SetProperty(sa::Property::description, description);
    ParseOgTitle(task, page, {});
    ParseOgImage(task, page, {});
    return true;
}

} // namespace task::extractor::deridod_page
