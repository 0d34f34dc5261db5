// The mixed search's columns: period, type, duration, features, order and
// limit, with the exclusions between type and the video-only filters.
#include "plugins/video/search/kinds/mixed_config.h"

#include "plugins/video/core/translation.h"
#include "plugins/video/search/limit_config.h"
#include "plugins/video/search/option_groups.h"

namespace ssc_deridod {

namespace {

// Turns the fields of a Mixed message into menu columns, applies a chosen menu id to them and
// lists them as text. BuildMenu hands out ids upward from first_id, and Command walks the groups
// in the same order, turning the id into an offset within one of them, so the two sequences have
// to change together. The methods make a fresh Groups over m_message, which holds the state that
// lasts. The feature flags sit outside Groups, in a table that the menu, the command and the
// description share.
std::vector<std::string> PeriodTexts() {
    return {util::Tr(11522, "any"),       util::Tr(11523, "last hour"),  util::Tr(11524, "today"),
            util::Tr(11525, "this week"), util::Tr(11526, "this month"), util::Tr(11527, "this year")};
}
std::vector<std::string> TypeTexts() {
    return {util::Tr(11603, "any"),      util::Tr(11582, "video"), util::Tr(11583, "channel"),
            util::Tr(11584, "playlist"), util::Tr(11586, "movie"), util::Tr(11587, "show")};
}
std::vector<std::string> DurationTexts() {
    return {util::Tr(11512, "any"), util::Tr(11513, "< 4 m"), util::Tr(11514, "4-20 m"),
            util::Tr(11515, "> 20 m")};
}
// Same order as kFeatures: the two are walked side by side, so a flag added there needs its text
// at the same place here.
std::vector<std::string> FeatureTexts() {
    return {util::Tr(11625, "Live"), util::Tr(11553, "HD"), util::Tr(11541, "Subtitles"),
            util::Tr(11573, "Creative Commons"), util::Tr(11564, "3D")};
}

// Channels, playlists and shows have no duration or video features.
bool TypeWithoutVideos(const Mixed& m) {
    // Any, video and movie give false, so with them duration and features stay open to choice.
    return m.type() == TYPE_CHANNEL || m.type() == TYPE_PLAYLIST || m.type() == TYPE_SHOW;
}

// Binds the groups to the message through its getters, setters and clearers. The message has to
// outlive the object, which is made for one call and dropped at its end.
struct Groups {
    explicit Groups(Mixed& m)
        : period(ss::EnumOf(util::Tr(11521, "Uploaded"), PeriodTexts(), ss::EnumGroup::Describes::when_set, m,
                            &Mixed::uploaded, &Mixed::set_uploaded, &Mixed::clear_uploaded,
                            &UploadPeriod_IsValid)),
          type(ss::EnumOf(util::Tr(11581, "Type"), TypeTexts(), ss::EnumGroup::Describes::when_set, m,
                          &Mixed::type, &Mixed::set_type, &Mixed::clear_type, &ResultType_IsValid)),
          duration(ss::EnumOf(util::Tr(11511, "Duration"), DurationTexts(),
                              ss::EnumGroup::Describes::when_set, m, &Mixed::duration, &Mixed::set_duration,
                              &Mixed::clear_duration, &VideoDuration_IsValid)),
          order(ss::EnumOf(util::Tr(11611, "Order by"), ss::OrderTexts(), ss::EnumGroup::Describes::always, m,
                           &Mixed::order, &Mixed::set_order, &Mixed::clear_order, &SearchOrder_IsValid)),
          limit(m) {}
    ss::EnumGroup period, type, duration, order;
    ss::LimitConfig<Mixed, 50> limit;
};

// The feature flags in menu order.
struct Feature {
    bool (Mixed::*get)() const;
    void (Mixed::*set)(bool);
    void (Mixed::*clear)();
};
// The position of a row is its menu offset in Command, whose literal 5 is the length of this
// table.
const Feature kFeatures[] = {
    {&Mixed::live, &Mixed::set_live, &Mixed::clear_live},
    {&Mixed::hd, &Mixed::set_hd, &Mixed::clear_hd},
    {&Mixed::subtitles, &Mixed::set_subtitles, &Mixed::clear_subtitles},
    {&Mixed::creative_commons, &Mixed::set_creative_commons, &Mixed::clear_creative_commons},
    {&Mixed::three_d, &Mixed::set_three_d, &Mixed::clear_three_d},
};

bool AnyFeature(const Mixed& m) {
    for (const auto& f : kFeatures)
        if ((m.*f.get)()) return true;
    return false;
}

} // namespace

uint32_t MixedConfig::BuildMenu(ss::OptionMenu& menu, uint32_t first_id, bool) {
    Groups groups(m_message);
    uint32_t next = first_id;
    groups.period.AddColumn(menu, next);
    groups.type.AddColumn(menu, next);
    groups.duration.AddColumn(menu, next);
    auto& features = menu.Column(util::Tr(11624, "Features"));
    const auto texts = FeatureTexts();
    auto name = texts.begin();
    for (const auto& f : kFeatures)
        features.AddItem(next++, ss::CheckFlags((m_message.*f.get)()), *name++);
    // The exclusion works both ways: a type without videos disables both filter columns, and a
    // duration or feature in use disables the three types it cannot go with. It comes after the
    // items are added and finds columns and items by their translated text, so the texts here must
    // be the ones they were added with.
    if (TypeWithoutVideos(m_message)) {
        menu.Column(util::Tr(11511, "Duration")).DisableAll();
        menu.Column(util::Tr(11624, "Features")).DisableAll();
    } else if (m_message.duration() != DURATION_ANY || AnyFeature(m_message)) {
        menu.Column(util::Tr(11581, "Type"))
            .DisableItems({util::Tr(11583, "channel"), util::Tr(11584, "playlist"), util::Tr(11587, "show")});
    }
    groups.order.AddColumn(menu, next);
    groups.limit.AddColumn(menu, next);
    return next;
}

bool MixedConfig::Command(ui::HWND parent, uint32_t id, uint32_t first_id, bool) {
    if (id < first_id) return false;
    Groups groups(m_message);
    int k = static_cast<int>(id - first_id);
    if (groups.period.Command(k) || groups.type.Command(k) || groups.duration.Command(k)) return true;
    // What the first three groups leave in k counts from the first feature: 0 is Live, and 2
    // toggles Subtitles through kFeatures[2].
    if (k >= 0 && k < 5) {
        const auto& f = kFeatures[k];
        if ((m_message.*f.get)())
            (m_message.*f.clear)();
        else
            (m_message.*f.set)(true);
        return true;
    }
    // Steps over the features, so that a k of 7 reaches the order group as 2.
    k -= 5;
    return groups.order.Command(k) || groups.limit.Command(parent, k);
}

void MixedConfig::Describe(std::string& text, bool plain) {
    Groups groups(m_message);
    groups.period.Describe(text, plain);
    groups.type.Describe(text, plain);
    if (!TypeWithoutVideos(m_message)) {
        groups.duration.Describe(text, plain);
        const auto texts = FeatureTexts();
        auto name = texts.begin();
        for (const auto& f : kFeatures) {
            if ((m_message.*f.get)()) ss::AppendItem(text, {}, *name, plain);
            // Advances for unset flags too; with only HD set, the step past Live is what pairs HD
            // with its own text.
            ++name;
        }
    }
    groups.order.Describe(text, plain);
    groups.limit.Describe(text, plain);
}

} // namespace ssc_deridod
