// The channel search's columns: period, order (with video count), language
// with region under it, type with topic under it, safe search and limit.
#include "plugins/video/search/kinds/channel_config.h"

#include "plugins/video/core/translation.h"
#include "plugins/video/search/limit_config.h"
#include "plugins/video/search/option_groups.h"
#include "plugins/video/search/uploaded_group.h"

namespace ssc_deridod {

namespace {

// Lays out the channel search's option columns, routes a chosen menu id to the option it belongs
// to and writes the options as text. The three ChannelConfig methods share no objects: each builds
// a fresh Groups over m_message, so what a command changes reaches the next menu through that
// message. BuildMenu numbers items with one running counter, and Command finds the owner by
// offering the offset to the groups in turn. The group order in those two methods is therefore a
// contract: a column added, moved or removed in one needs the same change in the other.
std::vector<std::string> ChannelOrderTexts() {
    auto texts = ss::OrderTexts();
    // Goes last in a local copy, so the shared texts keep their positions and do not grow with
    // each call.
    texts.push_back(util::Tr(11617, "video count"));
    return texts;
}

// One editor per option, all bound to the same message. The members are initialized in the order
// declared below, whatever order the initializer list has.
struct Groups {
    explicit Groups(Channel& m)
        : uploaded(ss::UploadedOf(m)),
          order(ss::EnumOf(util::Tr(11611, "Order by"), ChannelOrderTexts(),
                           ss::EnumGroup::Describes::when_set, m, &Channel::order, &Channel::set_order,
                           &Channel::clear_order, &ChannelOrder_IsValid)),
          language(ss::LanguageOf(m)), region(ss::RegionOf(m)),
          type(ss::EnumOf(util::Tr(11581, "Type"), {util::Tr(11603, "any"), util::Tr(11587, "show")},
                          ss::EnumGroup::Describes::bare_when_set, m, &Channel::channel_type,
                          &Channel::set_channel_type, &Channel::clear_channel_type,
                          &ChannelTypeFilter_IsValid)),
          topic(ss::TopicOf(m)),
          safe(ss::EnumOf(util::Tr(11531, "Safe search"), ss::SafeSearchTexts(),
                          ss::EnumGroup::Describes::when_set, m, &Channel::safe_search,
                          &Channel::set_safe_search, &Channel::clear_safe_search, &SafeSearch_IsValid)),
          limit(m) {}
    ss::UploadedGroup uploaded;
    ss::EnumGroup order;
    ss::ListGroup language, region;
    ss::EnumGroup type;
    ss::ListGroup topic;
    ss::EnumGroup safe;
    ss::LimitConfig<Channel, 50> limit;
};

} // namespace

uint32_t ChannelConfig::BuildMenu(ss::OptionMenu& menu, uint32_t first_id, bool inline_lists) {
    Groups groups(m_message);
    uint32_t next = first_id;
    groups.uploaded.AddColumn(menu, next, inline_lists);
    groups.order.AddColumn(menu, next);
    groups.language.AddColumn(menu, next, inline_lists);
    groups.region.AddColumn(menu, next, inline_lists);
    groups.type.AddColumn(menu, next);
    groups.topic.AddColumn(menu, next, inline_lists);
    groups.safe.AddColumn(menu, next);
    groups.limit.AddColumn(menu, next);
    // Stacking follows the AddColumn calls because it refers to columns by title. The "Type" text
    // has to stay the one its group is built with.
    menu.Stack(util::Tr(11602, "Language"), util::Tr(11601, "Region"), 0);
    menu.Stack(util::Tr(11581, "Type"), util::Tr(11626, "Topic"), 1);
    return next;
}

bool ChannelConfig::Command(ui::HWND parent, uint32_t id, uint32_t first_id, bool inline_lists) {
    // Tested before the subtraction, which is unsigned: id 5 with first_id 8 would wrap to a huge
    // number.
    if (id < first_id) return false;
    Groups groups(m_message);
    int k = static_cast<int>(id - first_id);
    // The first group that returns true ends the chain, so the later ones never see the offset.
    return groups.uploaded.Command(parent, k) || groups.order.Command(k) ||
           groups.language.Command(k, inline_lists) || groups.region.Command(k, inline_lists) ||
           groups.type.Command(k) || groups.topic.Command(k, inline_lists) || groups.safe.Command(k) ||
           groups.limit.Command(parent, k);
}

void ChannelConfig::Describe(std::string& text, bool plain) {
    Groups groups(m_message);
    groups.uploaded.Describe(text, plain);
    groups.order.Describe(text, plain);
    groups.language.Describe(text, plain);
    groups.region.Describe(text, plain);
    groups.type.Describe(text, plain);
    groups.topic.Describe(text, plain);
    groups.safe.Describe(text, plain);
    groups.limit.Describe(text, plain);
}

} // namespace ssc_deridod
