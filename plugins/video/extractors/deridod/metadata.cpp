#include "plugins/video/extractors/deridod/metadata.h"

#include <algorithm>
#include <boost/regex.hpp>
#include <charconv>
#include <cstdio>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/system/icu_library.h"

#include "plugins/video/core/json/json_path.h"
#include "plugins/video/core/text/html.h"
#include "plugins/video/extractors/deridod/deridod_page.h"
#include "plugins/video/extractors/deridod/patterns.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/core/site_constants.h"
#include "plugins/video/extractors/framework/page_helpers.h"

namespace task::extractor::deridod_page {

namespace {

constexpr const char* kResults = "contents/twoColumnWatchNextResults/results/results/contents[]/";
constexpr const char* kLikeButton =
    R"re(<button[^>]+?class="[^"]*like-button-renderer-like-button[^>]*>(?!\s*</)(.+?)</button>)re";
constexpr const char* kDislikeButton =
    R"re(<button[^>]+?class="[^"]*like-button-renderer-dislike-button[^>]*>(?!\s*</)(.+?)</button>)re";
constexpr const char* kWatchContent = R"re(<div[^>]+id="watch7-content"[^>]*>(.+?)</div>)re";
constexpr const char* kDatePublished = R"re((<meta[^>]+itemprop="datePublished"[^>]*>))re";
constexpr const char* kDateContent = R"re(\s+content="(\d+)-(\d+)-(\d+)")re";
constexpr const char* kEowDescription = R"re(<p[^>]+id="eow-description"[^>]*>(.*?)</p>)re";
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string Path(const std::string& rest) {
    return kResults + rest;
}

// The first value of a player parameter.
std::optional<std::string> Param(const PageSources& sources, const std::string& key) {
    const auto found = sources.legacy.find(key);
    if (found == sources.legacy.end() || found->second.empty()) return std::nullopt;
    return found->second.front();
}

std::optional<std::string> Player(const PageSources& sources, const std::string& path) {
    return JsonValueAsString(sources.playerResponse, path);
}

bool Offer(const PageSources& sources, sa::Property field, const std::string& text) {
    return sources.task.callback->SetProperty(field, text);
}

// A decimal text as an int; none when it does not fit.
std::optional<int> ToInt(const std::string& digits) {
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::optional<std::string> TextOf(const util::json::Value& value) {
    if (value.is_string()) {
        if (value.get_str().empty()) return std::nullopt;
        return value.get_str();
    }
    if (value.is_object()) return RunsToText(value.get_obj(), "");
    return std::nullopt;
}

const util::json::Array* ArrayAt(const util::json::Object& data, const std::string& path) {
    const auto* found = util::json::JsonFindValue(data, path, [](const util::json::Value& v) { return v.is_array(); });
    return found ? &found->get_array() : nullptr;
}

} // namespace

std::optional<std::string> DataText(const util::json::Object& data, const std::string& path) {
    const auto* found =
        util::json::JsonFindValue(data, path, [](const util::json::Value& v) { return TextOf(v).has_value(); });
    if (!found) return std::nullopt;
    return TextOf(*found);
}

bool DescriptionFromData(const PageSources& sources, const std::string& path) {
    const auto text = DataText(sources.pageData, path);
    return text && Offer(sources, sa::Property::description, *text);
}

void ParseMetadata(const PageSources& sources) {
    // Title.
    const auto title = Param(sources, "title");
    if (!(title && Offer(sources, sa::Property::title, *title))) {
        const auto detail = Player(sources, "videoDetails/title");
        if (!(detail && Offer(sources, sa::Property::title, *detail))) ParseOgTitle(sources.task, sources.page, {});
    }

    // Description.
    if (!DescriptionFromData(sources, Path("videoSecondaryInfoRenderer/description")) &&
        !DescriptionFromData(sources, Path("videoSecondaryInfoRenderer/attributedDescription"))) {
        if (const auto shortDescription = Player(sources, "videoDetails/shortDescription"))
            Offer(sources, sa::Property::description, *shortDescription);
        else if (const auto paragraph = SearchEnclosed(sources.page, kEowDescription, "</p>", 1);
                 !(paragraph && Offer(sources, sa::Property::description, *paragraph)))
            ParseOgDescription(sources.task, sources.page, {});
    }

    // View count.
    const auto views = Param(sources, "view_count");
    if (views && IsDigits(*views)) {
        Offer(sources, sa::Property::view_count, *views);
    } else if (const auto detail = Player(sources, "videoDetails/viewCount"); detail && IsDigits(*detail)) {
        Offer(sources, sa::Property::view_count, *detail);
    }

    // Channel.
    if (const auto author = Param(sources, "author"))
        Offer(sources, sa::Property::channel_title, *author);
    else if (const auto detail = Player(sources, "videoDetails/author"))
        Offer(sources, sa::Property::channel_title, *detail);
    auto channel = Param(sources, "ucid");
    if (!channel) channel = Player(sources, "videoDetails/channelId");
    if (channel) Offer(sources, sa::Property::channel_url, std::string(site::site_web_origin) + "/channel/" + *channel);

    ParseLikes(sources);
    ParseUploadDate(sources);
}

void ParseLikes(const PageSources& sources) {
    int found = 0;
    for (const auto& [pattern, field] :
         {std::pair{kLikeButton, sa::Property::like_count}, std::pair{kDislikeButton, sa::Property::dislike_count}}) {
        if (const auto label = SearchEnclosed(sources.page, pattern, "</button>", 1)) {
            ++found;
            SetCountFromLabel(sources, field, util::HtmlToText(*label, true, util::Url()));
        }
    }
    if (found == 2) return;
    const auto* buttons = ArrayAt(sources.pageData, Path("videoPrimaryInfoRenderer/videoActions/menuRenderer/topLevelButtons"));
    if (!buttons) return;
    for (const auto& button : *buttons) {
        if (!button.is_object()) continue;
        const auto id =
            JsonFindText(button.get_obj(), "toggleButtonRenderer/toggleButtonSupportedData/toggleButtonIdData/id");
        sa::Property field;
        if (id == "TOGGLE_BUTTON_ID_TYPE_LIKE")
            field = sa::Property::like_count;
        else if (id == "TOGGLE_BUTTON_ID_TYPE_DISLIKE")
            field = sa::Property::dislike_count;
        else
            continue;
        if (const auto label =
                JsonFindText(button.get_obj(), "toggleButtonRenderer/defaultText/accessibility/accessibilityData/label"))
            SetCountFromLabel(sources, field, *label);
    }
}

// ASCII digits without the Unicode library, which a label of other digits
// (Arabic-Indic, Devanagari, full-width) opens; without it those count as
// no digits.
namespace {
bool is_decimal_digit(UChar32 c) {
    if (c < 0) return false;
    if (c < 0x80) return c >= '0' && c <= '9';
    const platform::icu_common_api* icu = platform::icu_common();
    return icu && icu->u_charType(c) == U_DECIMAL_DIGIT_NUMBER;
}
} // namespace

void SetCountFromLabel(const PageSources& sources, sa::Property field, const std::string& label) {
    if (label.compare(0, 3, "No ") == 0) return;
    std::string digits;
    const auto* bytes = reinterpret_cast<const uint8_t*>(label.data());
    const int32_t length = int32_t(std::min<std::size_t>(label.size(), INT32_MAX));
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (is_decimal_digit(c)) digits.append(label, std::size_t(start), std::size_t(i - start));
    }
    if (!digits.empty()) Offer(sources, field, digits);
}

void SetUploadDate(const PageSources& sources, int year, int month, int day) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    Offer(sources, sa::Property::upload_date, text);
}

void ParseUploadDate(const PageSources& sources) {
    if (const auto block = SearchEnclosed(sources.page, kWatchContent, "</div>", 1))
        if (const auto tag = SearchGroup(*block, kDatePublished, 1)) {
            boost::smatch date;
            bool found = false;
            try {
                found = boost::regex_search(*tag, date, CompiledPattern(kDateContent));
            } catch (const std::runtime_error&) {
            }
            if (found) {
                const auto year = ToInt(date[1]), month = ToInt(date[2]), day = ToInt(date[3]);
                if (year && month && day) {
                    SetUploadDate(sources, *year, *month, *day);
                    return;
                }
            }
        }
    auto text = DataText(sources.pageData, Path("videoPrimaryInfoRenderer/dateText/simpleText"));
    if (!text) text = DataText(sources.pageData, Path("videoSecondaryInfoRenderer/dateText/simpleText"));
    if (!text) return;
    // The month names are matched with their case.
    static const boost::regex monthDay(R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\s+(\d+),\s+(\d+))",
                                       boost::regex::perl);
    boost::smatch match;
    try {
        if (!boost::regex_search(*text, match, monthDay)) return;
    } catch (const std::runtime_error&) {
        return;
    }
    const int month = int(std::find(std::begin(kMonths), std::end(kMonths), match[1].str()) - std::begin(kMonths)) + 1;
    const auto day = ToInt(match[2]), year = ToInt(match[3]);
    if (day && year) SetUploadDate(sources, *year, month, *day);
}

void ParseThumbnail(const PageSources& sources) {
    for (const char* key : {"iurlmaxres", "iurlhq720", "iurlsd", "iurlhq", "iurlmq"})
        if (const auto url = Param(sources, key); url && Offer(sources, sa::Property::thumbnail_url, *url)) return;

    if (const auto* thumbnails = ArrayAt(sources.playerResponse, "videoDetails/thumbnail/thumbnails")) {
        std::string best = "0"; // the height, as digits without leading zeros
        std::optional<std::string> candidate;
        for (const auto& entry : *thumbnails) {
            if (!entry.is_object()) continue;
            const auto height = JsonValueAsString(entry.get_obj(), "height");
            const auto url = JsonValueAsString(entry.get_obj(), "url");
            if (!height || !IsDigits(*height) || !url) continue;
            std::string digits = height->substr(std::min(height->find_first_not_of('0'), height->size()));
            if (digits.size() > best.size() || (digits.size() == best.size() && digits > best)) {
                best = digits;
                candidate = url;
            }
        }
        if (candidate && Offer(sources, sa::Property::thumbnail_url, *candidate)) return;
    }
    if (ParseOgImage(sources.task, sources.page, {})) return;
    if (const auto url = Param(sources, "thumbnail_url")) Offer(sources, sa::Property::thumbnail_url, *url);
}

void ParsePageFacts(const PageSources& sources) {
    auto flag = Param(sources, "live_playback");
    if (!flag) flag = Param(sources, "livestream");
    const bool live = flag ? *flag == "1" : JsonFindBool(sources.playerResponse, "videoDetails/isLive") == true;
    sources.context.Set("live", live ? "true" : "false");
    const auto length = Param(sources, "length_seconds");
    if (length && IsDigits(*length) && length->find_first_not_of('0') != std::string::npos)
        sources.context.Set("duration", *length);
    ParseStereoLayout(sources);
}

void ParseStereoLayout(const PageSources& sources) {
    const auto layout = Param(sources, "threed_layout");
    if (layout == "3" || layout == "4")
        sources.context.Set("stereo_3d", "2");
    else if (layout == "1" || layout == "2")
        sources.context.Set("stereo_3d", "1");
}

} // namespace task::extractor::deridod_page
