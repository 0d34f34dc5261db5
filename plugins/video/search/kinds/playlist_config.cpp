// The playlist and related-videos searches' columns.
#include "plugins/video/search/kinds/playlist_config.h"

#include "plugins/video/core/translation.h"
#include "plugins/video/search/limit_config.h"
#include "plugins/video/search/option_groups.h"
#include "plugins/video/search/uploaded_group.h"

namespace ssc_deridod {

namespace {

// Offers the settings of a Playlist or a Related message as menu columns, handles the chosen ids
// and describes the settings in text. Both classes work alike: a method builds its set of groups
// over the message, then calls them one after another. The groups share one running id in
// BuildMenu and one shrinking offset in Command, so their order there must be the same. This
// template serves both messages, as it needs no more than their safe_search accessors.
template <typename M> ss::EnumGroup SafeOf(M& m) {
    return ss::EnumOf(util::Tr(11531, "Safe search"), ss::SafeSearchTexts(),
                      ss::EnumGroup::Describes::when_set, m, &M::safe_search, &M::set_safe_search,
                      &M::clear_safe_search, &SafeSearch_IsValid);
}

// Lives for one call and writes through to the message, so nothing has to be copied back. Members
// are initialized in the order they are declared, which the initializer list follows.
struct PlaylistGroups {
    explicit PlaylistGroups(Playlist& m)
        : uploaded(ss::UploadedOf(m)),
          order(ss::EnumOf(util::Tr(11611, "Order by"), ss::OrderTexts(), ss::EnumGroup::Describes::always, m,
                           &Playlist::order, &Playlist::set_order, &Playlist::clear_order,
                           &SearchOrder_IsValid)),
          language(ss::LanguageOf(m)), region(ss::RegionOf(m)), topic(ss::TopicOf(m)), safe(SafeOf(m)),
          limit(m) {}
    ss::UploadedGroup uploaded;
    ss::EnumGroup order;
    ss::ListGroup language, region, topic;
    ss::EnumGroup safe;
    ss::LimitConfig<Playlist, 50> limit;
};

// A subset of PlaylistGroups: a related search has no upload period, order or topic to choose.
struct RelatedGroups {
    explicit RelatedGroups(Related& m)
        : language(ss::LanguageOf(m)), region(ss::RegionOf(m)), safe(SafeOf(m)), limit(m) {}
    ss::ListGroup language, region;
    ss::EnumGroup safe;
    ss::LimitConfig<Related, 50> limit;
};

} // namespace

uint32_t PlaylistConfig::BuildMenu(ss::OptionMenu& menu, uint32_t first_id, bool inline_lists) {
    PlaylistGroups groups(m_message);
    // Passed by reference, so that a group starts at the id where the one before it stopped; the
    // final value is the first id free for the caller.
    uint32_t next = first_id;
    groups.uploaded.AddColumn(menu, next, inline_lists);
    groups.order.AddColumn(menu, next);
    groups.language.AddColumn(menu, next, inline_lists);
    groups.region.AddColumn(menu, next, inline_lists);
    groups.topic.AddColumn(menu, next, inline_lists);
    groups.safe.AddColumn(menu, next);
    groups.limit.AddColumn(menu, next);
    // Stacking comes after the ids are given out and changes only where the columns stand: Region
    // goes under Language, Safe search under Topic. The titles must match those the groups used
    // for their columns.
    menu.Stack(util::Tr(11602, "Language"), util::Tr(11601, "Region"), 0);
    menu.Stack(util::Tr(11626, "Topic"), util::Tr(11531, "Safe search"), 0);
    return next;
}

bool PlaylistConfig::Command(ui::HWND parent, uint32_t id, uint32_t first_id, bool inline_lists) {
    // Ids below the range belong to someone else; without this test the unsigned subtraction would
    // wrap around.
    if (id < first_id) return false;
    PlaylistGroups groups(m_message);
    int k = static_cast<int>(id - first_id);
    // The order of BuildMenu. The chain stops at the first group that takes the offset; until then
    // k is passed on by reference, reduced by the groups already tried. The list groups need the
    // same inline_lists as when the menu was built.
    return groups.uploaded.Command(parent, k) || groups.order.Command(k) ||
           groups.language.Command(k, inline_lists) || groups.region.Command(k, inline_lists) ||
           groups.topic.Command(k, inline_lists) || groups.safe.Command(k) || groups.limit.Command(parent, k);
}

void PlaylistConfig::Describe(std::string& text, bool plain) {
    PlaylistGroups groups(m_message);
    groups.uploaded.Describe(text, plain);
    groups.order.Describe(text, plain);
    groups.language.Describe(text, plain);
    groups.region.Describe(text, plain);
    groups.topic.Describe(text, plain);
    groups.safe.Describe(text, plain);
    groups.limit.Describe(text, plain);
}

uint32_t RelatedConfig::BuildMenu(ss::OptionMenu& menu, uint32_t first_id, bool inline_lists) {
    RelatedGroups groups(m_message);
    uint32_t next = first_id;
    groups.language.AddColumn(menu, next, inline_lists);
    groups.region.AddColumn(menu, next, inline_lists);
    groups.safe.AddColumn(menu, next);
    groups.limit.AddColumn(menu, next);
    // Needs both columns to exist already, so it follows the AddColumn calls.
    menu.Stack(util::Tr(11602, "Language"), util::Tr(11601, "Region"), 0);
    return next;
}

bool RelatedConfig::Command(ui::HWND parent, uint32_t id, uint32_t first_id, bool inline_lists) {
    if (id < first_id) return false;
    RelatedGroups groups(m_message);
    int k = static_cast<int>(id - first_id);
    // False when the id lies past the last group, so the caller can try it elsewhere.
    return groups.language.Command(k, inline_lists) || groups.region.Command(k, inline_lists) ||
           groups.safe.Command(k) || groups.limit.Command(parent, k);
}

void RelatedConfig::Describe(std::string& text, bool plain) {
    RelatedGroups groups(m_message);
    groups.language.Describe(text, plain);
    groups.region.Describe(text, plain);
    groups.safe.Describe(text, plain);
    groups.limit.Describe(text, plain);
}

} // namespace ssc_deridod
