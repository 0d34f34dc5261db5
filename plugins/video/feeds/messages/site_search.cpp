#include "plugins/video/feeds/messages/site_search.h"

#include <algorithm>
#include <ctime>

#include "foundation/zcl/digests/md5.h"
#include "plugins/video/core/text/base64.h"
#include "plugins/video/core/translation.h"

namespace messages {
namespace {

struct TemplateRow {
    int text;
    const char* english;
    const char* query;
    const char* playlist; // null: a new playlist
    enum { none, date, long_duration, creative_commons } extra;
};

const TemplateRow kTemplates[] = {
    {701, "Songs by this artist", "[\"%artist%\"]", "'['Deridod']' %artist%", TemplateRow::none},
    {702, "Latest songs by this artist", "[\"%artist%\"]", "'['Deridod']' %artist%", TemplateRow::date},
    {703, "Feat. songs by this artist", "[\"%artist%\" intitle:feat]", "'['Deridod']' %artist%", TemplateRow::none},
    {704, "Artist concerts", "[\"%artist%\" concert]", "'['Deridod']' %artist%", TemplateRow::long_duration},
    {705, "Full album", "[\"$if(%album%,%artist%,)\"] [\"%album%\"]", "'['Deridod']' %artist% - %album%",
     TemplateRow::long_duration},
    {706, "Live version", "[[\"%artist%\"] [\"%title%\"] intitle:live]", nullptr, TemplateRow::none},
    {707, "Acoustic version", "[[\"%artist%\"] [\"%title%\"] intitle:acoustic]", nullptr, TemplateRow::none},
    {708, "Instrumental version", "[[\"%artist%\"] [\"%title%\"] intitle:instrumental]", nullptr, TemplateRow::none},
    {709, "Karaoke version", "[[\"%artist%\"] [\"%title%\"] intitle:karaoke]", nullptr, TemplateRow::none},
    {710, "Piano version", "[[\"%artist%\"] [\"%title%\"] intitle:piano]", nullptr, TemplateRow::none},
    {711, "Feat. version", "[[\"%artist%\"] [\"%title%\"] intitle:feat]", nullptr, TemplateRow::none},
    {712, "Cover version", "[[\"%artist%\"] [\"%title%\"] intitle:cover]", nullptr, TemplateRow::none},
    {713, "Version with subtitles", "[\"%artist%\"] [\"%title%\"]", nullptr, TemplateRow::creative_commons},
};

} // namespace

std::string SscEncode(const std::string& bytes) {
    return util::Base64UrlEncode(bytes);
}

std::string SscDecode(const std::string& text) {
    return util::Base64UrlDecode(text);
}

void PutSsc(util::QueryParams& params, const google::protobuf::MessageLite& settings) {
    const std::string bytes = settings.SerializeAsString();
    if (!bytes.empty()) params.SetString("ssc", SscEncode(bytes));
}

void PutWebSsc(util::QueryParams& params, ssc_deridod::Web web, bool ytdl_prefer) {
    const auto mode = web.playlist_url();
    if (mode == ssc_deridod::PLAYLIST_URL_YTDL || (mode == ssc_deridod::PLAYLIST_URL_AUTO && ytdl_prefer))
        params.SetString("tf", "ytdl");
    web.clear_playlist_url();
    PutSsc(params, web);
}

ssc_deridod::Web NextWebPage(ssc_deridod::Web web) {
    web.set_offset(web.has_offset() ? web.offset() + 20 : 20);
    return web;
}

std::string ActiveSettingsBytes(const pb::SiteSearch& search) {
    switch (search.kind()) {
    case pb::SITE_SEARCH_VIDEO: return search.video().SerializeAsString();
    case pb::SITE_SEARCH_PLAYLIST: return search.playlist().SerializeAsString();
    case pb::SITE_SEARCH_CHANNEL: return search.channel().SerializeAsString();
    case pb::SITE_SEARCH_RELATED: return search.related().SerializeAsString();
    case pb::SITE_SEARCH_MIXED: return search.mixed().SerializeAsString();
    case pb::SITE_SEARCH_YTDL: return search.ytdl().SerializeAsString();
    case pb::SITE_SEARCH_WEB:
    default: return search.web().SerializeAsString();
    }
}

std::string Rfc3339(int64_t unix_seconds) {
    const std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm parts{};
    ::gmtime_r(&t, &parts);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::pair<int64_t, int64_t> OrderedBounds(const ssc_deridod::Published& window) {
    int64_t lower = window.start();
    int64_t upper = window.end();
    // Ages: the larger one is the older bound. An open bound stays open.
    if (window.relative() && lower != 0 && upper != 0 && lower < upper) std::swap(lower, upper);
    return {lower, upper};
}

PublishedBounds BoundsOf(const ssc_deridod::Published& window, int64_t now) {
    PublishedBounds bounds;
    const auto [lower, upper] = OrderedBounds(window);
    if (window.relative()) {
        if (lower != 0) bounds.after = Rfc3339(now - lower);
        if (upper != 0) bounds.before = Rfc3339(now - upper);
        return bounds;
    }
    if (lower != 0) bounds.after = Rfc3339(lower);
    if (upper != 0) bounds.before = Rfc3339(upper);
    return bounds;
}

namespace {

bool SameWindow(const ssc_deridod::Published& a, const ssc_deridod::Published& b) {
    return a.relative() == b.relative() && a.start() == b.start() && a.end() == b.end();
}

bool SameLocation(const ssc_deridod::Location& a, const ssc_deridod::Location& b) {
    return a.coordinates() == b.coordinates() && a.radius() == b.radius();
}

template <typename Items, typename Item, typename Same> void AddFirst(Items& items, const Item& item, Same same) {
    for (int i = items.size() - 1; i >= 0; --i)
        if (same(items.Get(i), item)) items.DeleteSubrange(i, 1);
    *items.Add() = item;
    if (items.size() > 1) items.SwapElements(0, items.size() - 1);
}

} // namespace

void AddToHistory(ssc_deridod::PublishedHistory& history, const ssc_deridod::NamedPublished& item) {
    if (item.published().start() == 0 && item.published().end() == 0) return;
    AddFirst(*history.mutable_items(), item, [](const auto& a, const auto& b) {
        return SameWindow(a.published(), b.published());
    });
}

void AddToHistory(ssc_deridod::LocationHistory& history, const ssc_deridod::NamedLocation& item) {
    AddFirst(*history.mutable_items(), item, [](const auto& a, const auto& b) {
        return SameLocation(a.location(), b.location());
    });
}

pb::SearchIntegrated DefaultSearchIntegrated() {
    pb::SearchIntegrated value;
    value.set_skip_next(true);
    auto* search = value.mutable_site_search()->mutable_site_search();
    search->set_kind(pb::SITE_SEARCH_MIXED);
    search->mutable_mixed()->set_limit(1);
    return value;
}

pb::SearchContextMenu DefaultSearchContextMenu() {
    pb::SearchContextMenu menu;
    for (const TemplateRow& row : kTemplates) {
        auto* item = menu.add_items();
        item->set_caption("@res:" + std::to_string(row.text));
        item->set_query_pattern(row.query);
        auto* search = item->mutable_search()->mutable_site_search()->mutable_site_search();
        search->set_kind(pb::SITE_SEARCH_MIXED);
        auto* mixed = search->mutable_mixed();
        mixed->set_type(ssc_deridod::TYPE_VIDEO);
        switch (row.extra) {
        case TemplateRow::date: mixed->set_order(ssc_deridod::ORDER_DATE); break;
        case TemplateRow::long_duration: mixed->set_duration(ssc_deridod::DURATION_LONG); break;
        case TemplateRow::creative_commons: mixed->set_creative_commons(true); break;
        case TemplateRow::none: break;
        }
        auto* destination = item->mutable_search()->mutable_destination();
        if (row.playlist) {
            destination->set_mode(pb::DESTINATION_SPECIFIC_PLAYLIST);
            destination->set_playlist_name(row.playlist);
            destination->set_wipe_before_add(true);
        } else {
            destination->set_mode(pb::DESTINATION_NEW_PLAYLIST);
        }
    }
    return menu;
}

ssc_deridod::PublishedHistory DefaultPublishedHistory() {
    struct Preset {
        int64_t age;
        const char* title;
    };
    static const Preset kPresets[] = {
        {3600, "last hour"}, {86400, "today"}, {604800, "this week"}, {2592000, "this month"}, {31104000, "this year"}};
    ssc_deridod::PublishedHistory history;
    for (const Preset& preset : kPresets) {
        auto* item = history.add_items();
        item->mutable_published()->set_relative(true);
        item->mutable_published()->set_start(preset.age);
        item->set_title(preset.title);
    }
    return history;
}

std::string TemplateCaption(const std::string& caption) {
    static const std::string kPrefix = "@res:";
    if (caption.compare(0, kPrefix.size(), kPrefix) != 0 || caption.size() == kPrefix.size()) return caption;
    const std::string digits = caption.substr(kPrefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) || digits.size() > 9)
        return caption;
    const int number = std::stoi(digits);
    for (const TemplateRow& row : kTemplates)
        if (row.text == number) return util::Tr(number, row.english);
    return util::Tr(number, "");
}

std::array<uint8_t, 16> TemplateIdentity(const pb::SearchContextMenuItem& item) {
    const std::string bytes = item.SerializeAsString();
    return zcl::md5_of(bytes.data(), bytes.size());
}

} // namespace messages
