// The web search's columns: period, type with the playlist-URL form under
// it, duration in the site's value order, features and order.
#include "plugins/video/search/kinds/web_config.h"

#include "plugins/video/core/translation.h"

namespace ssc_deridod {

namespace {

// Shows, changes and describes the settings of a web search, which lie partly in the message and
// partly in its WebExtra filter. It uses no group objects: BuildMenu adds the items in a fixed
// sequence, and Command maps the offset back through fixed ranges, so a change to a list or to its
// place must be made in both. For most lists the item position is the stored enum value; duration
// goes through a table. Type and order also affect each other when one of them is chosen.
struct Feature {
    const char* english;
    int text_id;
    bool (WebExtra::*get)() const;
    void (WebExtra::*set)(bool);
    void (WebExtra::*clear)();
};
// Menu order, which Command uses as index. Captions are kept as text ids and translated when they
// are asked for; an id of 0 means the English text is shown as it is.
const Feature kFeatures[] = {
    {"Live", 11625, &WebExtra::live, &WebExtra::set_live, &WebExtra::clear_live},
    {"4K", 11627, &WebExtra::four_k, &WebExtra::set_four_k, &WebExtra::clear_four_k},
    {"HD", 11553, &WebExtra::hd, &WebExtra::set_hd, &WebExtra::clear_hd},
    {"Subtitles", 11541, &WebExtra::subtitles, &WebExtra::set_subtitles, &WebExtra::clear_subtitles},
    {"Creative Commons", 11573, &WebExtra::creative_commons, &WebExtra::set_creative_commons,
     &WebExtra::clear_creative_commons},
    {"360°", 0, &WebExtra::spherical_360, &WebExtra::set_spherical_360, &WebExtra::clear_spherical_360},
    {"VR180", 11628, &WebExtra::vr180, &WebExtra::set_vr180, &WebExtra::clear_vr180},
    {"3D", 11564, &WebExtra::three_d, &WebExtra::set_three_d, &WebExtra::clear_three_d},
    {"HDR", 11630, &WebExtra::hdr, &WebExtra::set_hdr, &WebExtra::clear_hdr},
};
// The length of kFeatures. The offsets 28 and 32 in Command are built on it too, so a new feature
// moves all three.
constexpr int kFeatureCount = 9;

std::string FeatureText(const Feature& f) {
    return f.text_id ? util::Tr(f.text_id, f.english) : f.english;
}

std::vector<std::string> PeriodTexts() {
    // Command casts the item's position to UploadPeriod and Describe uses the value as index, so
    // the texts must stay in the order of the enum values.
    return {util::Tr(11522, "any"),       util::Tr(11523, "last hour"),  util::Tr(11524, "today"),
            util::Tr(11525, "this week"), util::Tr(11526, "this month"), util::Tr(11527, "this year")};
}
std::vector<std::string> TypeTexts() {
    return {util::Tr(11603, "any"),      util::Tr(11582, "video"), util::Tr(11583, "channel"),
            util::Tr(11584, "playlist"), util::Tr(11586, "movie"), util::Tr(11587, "show")};
}
std::vector<std::string> PlaylistUrlTexts() {
    return {util::Tr(11643, "auto"), "Deridod API", "youtube-dl"};
}
// Menu order; the site's values are 0, 1, 3, 2.
std::vector<std::string> DurationTexts() {
    return {util::Tr(11512, "any"), util::Tr(11513, "< 4 m"), util::Tr(11514, "4-20 m"),
            util::Tr(11515, "> 20 m")};
}
// From menu position to stored value, since the two orders differ in the last two places.
// ItemOfDuration goes the other way.
constexpr WebDuration kDurationOfItem[] = {WEB_DURATION_ANY, WEB_DURATION_UNDER_4_MINUTES,
                                           WEB_DURATION_4_TO_20_MINUTES, WEB_DURATION_OVER_20_MINUTES};
std::vector<std::string> OrderTexts() {
    return {util::Tr(11612, "relevance"), util::Tr(11615, "rating"), util::Tr(11613, "date"),
            util::Tr(11614, "view count")};
}

// A value not in the table counts as item 0, "any", so the result is always a valid index into
// DurationTexts.
int ItemOfDuration(WebDuration d) {
    for (int i = 0; i < 4; ++i)
        if (kDurationOfItem[i] == d) return i;
    return 0;
}

bool TypeWithoutVideos(const WebExtra& e) {
    return e.type() == TYPE_CHANNEL || e.type() == TYPE_PLAYLIST || e.type() == TYPE_SHOW;
}

bool AnyFeature(const WebExtra& e) {
    for (const auto& f : kFeatures)
        if ((e.*f.get)()) return true;
    return false;
}

// Marks the item whose position equals current, so callers pass a position and not just any value.
// next moves on by the number of texts.
void AddRadios(ss::OptionColumn& column, uint32_t& next, const std::vector<std::string>& texts, int current) {
    for (int i = 0; i < static_cast<int>(texts.size()); ++i)
        column.AddItem(next++, ss::RadioFlags(i == current), texts[i]);
}

} // namespace

uint32_t WebConfig::BuildMenu(ss::OptionMenu& menu, uint32_t first_id, bool) {
    // mutable_filter() creates the filter when it is unset, so the reference is good even for a
    // search that has none yet.
    const WebExtra& e = *m_message.mutable_filter();
    uint32_t next = first_id;
    AddRadios(menu.Column(util::Tr(11521, "Uploaded")), next, PeriodTexts(), e.uploaded());
    AddRadios(menu.Column(util::Tr(11581, "Type")), next, TypeTexts(), e.type());
    AddRadios(menu.Column(util::Tr(11642, "Playlist URL")), next, PlaylistUrlTexts(),
              m_message.playlist_url());
    AddRadios(menu.Column(util::Tr(11511, "Duration")), next, DurationTexts(), ItemOfDuration(e.duration()));
    auto& features = menu.Column(util::Tr(11624, "Features"));
    for (const auto& f : kFeatures)
        features.AddItem(next++, ss::CheckFlags((e.*f.get)()), FeatureText(f));
    AddRadios(menu.Column(util::Tr(11611, "Order by")), next, OrderTexts(), m_message.order());
    // Puts the playlist URL choices below the types. The ids are already given, so the layout
    // cannot shift them.
    menu.Stack(util::Tr(11581, "Type"), util::Tr(11642, "Playlist URL"), 0);
    // Duration and features are of use only where videos can be found, so either side disables the
    // other. If a type without videos and a filter are both set, the first branch applies and the
    // type column stays open, which leaves a way back.
    if (TypeWithoutVideos(e)) {
        menu.Column(util::Tr(11511, "Duration")).DisableAll();
        menu.Column(util::Tr(11624, "Features")).DisableAll();
    } else if (e.duration() != WEB_DURATION_ANY || AnyFeature(e)) {
        menu.Column(util::Tr(11581, "Type"))
            .DisableItems({util::Tr(11583, "channel"), util::Tr(11584, "playlist"), util::Tr(11587, "show")});
    }
    return next;
}

bool WebConfig::Command(ui::HWND, uint32_t id, uint32_t first_id, bool) {
    WebExtra& e = *m_message.mutable_filter();
    if (id < first_id) return false;
    // Offsets in menu order: 0-5 period, 6-11 type, 12-14 playlist URL, 15-18 duration, 19-27
    // features, 28-31 order. Being unsigned after the test above, k needs only upper bounds.
    const uint32_t k = id - first_id;
    if (k < 6) {
        // Item 0 clears the field instead of storing the default, as the other choices below do
        // too.
        k == 0 ? e.clear_uploaded() : e.set_uploaded(static_cast<UploadPeriod>(k));
    } else if (k < 12) {
        // Offset 9 gives 3, playlist. Offset 6 gives 0, any, which also takes the order back to
        // relevance.
        const int type = static_cast<int>(k - 6);
        type == 0 ? e.clear_type() : e.set_type(static_cast<ResultType>(type));
        // The site sorts mixed results by relevance only.
        if (type == 0 && m_message.order() != WEB_ORDER_RELEVANCE) m_message.set_order(WEB_ORDER_RELEVANCE);
    } else if (k < 15) {
        const int mode = static_cast<int>(k - 12);
        mode == 0 ? m_message.clear_playlist_url()
                  : m_message.set_playlist_url(static_cast<PlaylistUrlMode>(mode));
    } else if (k < 19) {
        // Offset 17 is item 2, "4-20 m", and is stored as WEB_DURATION_4_TO_20_MINUTES; a plain
        // cast of the position would pick the wrong value.
        const WebDuration d = kDurationOfItem[k - 15];
        d == WEB_DURATION_ANY ? e.clear_duration() : e.set_duration(d);
    } else if (k < 19 + kFeatureCount) {
        const auto& f = kFeatures[k - 19];
        (e.*f.get)() ? (e.*f.clear)() : (e.*f.set)(true);
    } else if (k < 32) {
        const int order = static_cast<int>(k - 28);
        order == 0 ? m_message.clear_order() : m_message.set_order(static_cast<WebOrder>(order));
        // The other half of the rule in the type branch: an order other than relevance needs a
        // definite type. Offset 30, date, with type any therefore also sets the type to video.
        if (order != 0 && e.type() == TYPE_ANY) e.set_type(TYPE_VIDEO);
    } else {
        return false;
    }
    return true;
}

void WebConfig::Describe(std::string& text, bool plain) {
    const WebExtra& e = *m_message.mutable_filter();
    if (e.uploaded() != UPLOAD_ANY)
        ss::AppendItem(text, util::Tr(11521, "Uploaded"), PeriodTexts()[e.uploaded()], plain);
    if (e.type() != TYPE_ANY) ss::AppendItem(text, util::Tr(11581, "Type"), TypeTexts()[e.type()], plain);
    if (m_message.playlist_url() != PLAYLIST_URL_AUTO)
        ss::AppendItem(text, util::Tr(11642, "Playlist URL"), PlaylistUrlTexts()[m_message.playlist_url()],
                       plain);
    // A duration or feature still stored under a type without videos is left out of the text, just
    // as its column is disabled in the menu.
    if (!TypeWithoutVideos(e)) {
        if (e.duration() != WEB_DURATION_ANY)
            ss::AppendItem(text, util::Tr(11511, "Duration"), DurationTexts()[ItemOfDuration(e.duration())],
                           plain);
        for (const auto& f : kFeatures)
            if ((e.*f.get)()) ss::AppendItem(text, {}, FeatureText(f), plain);
    }
    // Added even for relevance, so the description is never without an order.
    ss::AppendItem(text, util::Tr(11611, "Order by"), OrderTexts()[m_message.order()], plain);
}

} // namespace ssc_deridod
