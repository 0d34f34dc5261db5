// The video search's eighteen groups, stacked into five table columns.
#include "plugins/video/search/kinds/video_config.h"

#include "plugins/video/core/translation.h"
#include "plugins/video/search/kinds/channel_option.h"
#include "plugins/video/search/kinds/location_option.h"
#include "plugins/video/search/limit_config.h"
#include "plugins/video/search/option_groups.h"
#include "plugins/video/search/uploaded_group.h"

namespace ssc_deridod {

namespace {

// Presents the settings of a Video message as a stacked menu, carries out the commands of that
// menu and sums the settings up in text. Most filters are groups bound to the message; the
// category and the two flags under "Other" are handled by hand between and after them. BuildMenu
// numbers the items in one run, and Command must try the same parts in the same order, with the
// message unchanged in between, because the category column has one more item while a category is
// set.
struct Category {
    int id;
    const char* name;
};
// Menu order, and also the index that CategoryCommand uses. The ids have gaps, and "Comedy" stands
// for both 23 and 34, so neither the position nor the name can replace the id.
const Category kCategories[] = {
    {1, "Film & Animation"},
    {2, "Autos & Vehicles"},
    {10, "Music"},
    {15, "Pets & Animals"},
    {17, "Sports"},
    {18, "Short Movies"},
    {19, "Travel & Events"},
    {20, "Gaming"},
    {21, "Videoblogging"},
    {22, "People & Blogs"},
    {23, "Comedy"},
    {24, "Entertainment"},
    {25, "News & Politics"},
    {26, "Howto & Style"},
    {27, "Education"},
    {28, "Science & Technology"},
    {29, "Nonprofits & Activism"},
    {30, "Movies"},
    {31, "Anime/Animation"},
    {32, "Action/Adventure"},
    {33, "Classics"},
    {34, "Comedy"},
    {35, "Documentary"},
    {36, "Drama"},
    {37, "Family"},
    {38, "Foreign"},
    {39, "Horror"},
    {40, "Sci-Fi/Fantasy"},
    {41, "Thriller"},
    {42, "Shorts"},
    {43, "Shows"},
    {44, "Trailers"},
};
// The length of kCategories. CategoryCommand uses it as the index bound and as the number of ids
// to step over, so it must change with the table.
constexpr int kCategoryCount = 32;

using D = ss::EnumGroup::Describes;

// Ties the filters to the fields of one message for the length of a call. LocationGroup cannot be
// copied, so neither can this; the methods build their own and release it on return, and that
// release is also when the location history is stored back.
struct Groups {
    explicit Groups(Video& m)
        : uploaded(ss::UploadedOf(m)),
          duration(ss::EnumOf(util::Tr(11511, "Duration"),
                              {util::Tr(11512, "any"), util::Tr(11513, "< 4 m"), util::Tr(11514, "4-20 m"),
                               util::Tr(11515, "> 20 m")},
                              D::when_set, m, &Video::duration, &Video::set_duration, &Video::clear_duration,
                              &VideoDuration_IsValid)),
          order(ss::EnumOf(util::Tr(11611, "Order by"), ss::OrderTexts(), D::always, m, &Video::order,
                           &Video::set_order, &Video::clear_order, &SearchOrder_IsValid)),
          broadcast(ss::EnumOf(util::Tr(11591, "Broadcast"),
                               {util::Tr(11592, "no"), util::Tr(11593, "completed"), util::Tr(11594, "live"),
                                util::Tr(11595, "upcoming")},
                               D::when_set, m, &Video::event_type, &Video::set_event_type,
                               &Video::clear_event_type, &EventType_IsValid)),
          definition(ss::EnumOf(util::Tr(11551, "Definition"),
                                {util::Tr(11552, "any"), util::Tr(11553, "HD"), util::Tr(11554, "SD")},
                                D::bare_when_set, m, &Video::definition, &Video::set_definition,
                                &Video::clear_definition, &DefinitionFilter_IsValid)),
          dimension(ss::EnumOf(util::Tr(11561, "Dimension"),
                               {util::Tr(11562, "any"), util::Tr(11563, "2D"), util::Tr(11564, "3D")},
                               D::bare_when_set, m, &Video::dimension, &Video::set_dimension,
                               &Video::clear_dimension, &DimensionFilter_IsValid)),
          subtitles(ss::EnumOf(util::Tr(11541, "Subtitles"),
                               {util::Tr(11542, "any"), util::Tr(11543, "yes"), util::Tr(11544, "no")},
                               D::when_set, m, &Video::caption, &Video::set_caption, &Video::clear_caption,
                               &CaptionFilter_IsValid)),
          type(ss::EnumOf(util::Tr(11581, "Type"),
                          {util::Tr(11603, "any"), util::Tr(11585, "episode"), util::Tr(11586, "movie")},
                          D::bare_when_set, m, &Video::video_type, &Video::set_video_type,
                          &Video::clear_video_type, &VideoTypeFilter_IsValid)),
          topic(ss::TopicOf(m)), language(ss::LanguageOf(m)), region(ss::RegionOf(m)), location(m), limit(m),
          channel(m), license(ss::EnumOf(util::Tr(11571, "License"),
                                         {util::Tr(11572, "any"), util::Tr(11573, "Creative Commons"),
                                          util::Tr(11574, "standard Deridod")},
                                         D::when_set, m, &Video::license, &Video::set_license,
                                         &Video::clear_license, &LicenseFilter_IsValid)),
          safe(ss::EnumOf(util::Tr(11531, "Safe search"), ss::SafeSearchTexts(), D::when_set, m,
                          &Video::safe_search, &Video::set_safe_search, &Video::clear_safe_search,
                          &SafeSearch_IsValid)) {}
    ss::UploadedGroup uploaded;
    // Declared in the order of the initializer list, since C++ initializes members by declaration.
    // Menu ids do not depend on it; they follow the calls in BuildMenu.
    ss::EnumGroup duration, order, broadcast, definition, dimension, subtitles, type;
    ss::ListGroup topic, language, region;
    LocationGroup location;
    ss::LimitConfig<Video, 50> limit;
    ChannelGroup channel;
    ss::EnumGroup license, safe;
};

// An id missing from the table still gets a visible label: 99 becomes "#99".
std::string CategoryText(int id) {
    const std::string name = CategoryName(id);
    return name.empty() ? "#" + std::to_string(id) : name;
}

// Ids go to "any", then to the current category if there is one, then to the whole table. The
// separator, the submenu entry and the filler take none, so inline_lists changes the look but not
// the numbering.
void AddCategories(ss::OptionMenu& menu, uint32_t& next, bool inline_lists, int current) {
    auto& column = menu.Column(util::Tr(11629, "Category"));
    column.AddItem(next++, ss::RadioFlags(current == 0), util::Tr(11603, "any"));
    // Keeps the choice visible when the list is tucked into the submenu, and is the only item for
    // a category that the table lacks. The list below still contains the current category, so a
    // known one appears twice.
    if (current != 0) column.AddItem(next++, ss::kItemRadioMarked, CategoryText(current));
    ss::OptionItems* list = &column;
    if (inline_lists)
        column.AddSeparator();
    else
        list = &column.AddSubmenu("...");
    for (const auto& c : kCategories)
        list->AddItem(next++, ss::RadioFlags(c.id == current), c.name);
    // Without a current category the column would hold just "any" and the submenu; the filler adds
    // a row in that case.
    if (!inline_lists && current == 0) column.AddFiller();
}

// Undoes the numbering of AddCategories. With no category set, offset 3 is table index 2, Music;
// with one set, the extra row moves it to index 1, Autos & Vehicles. A negative offset is refused
// and left as it is.
bool CategoryCommand(Video& m, int& offset) {
    int k = offset;
    if (k < 0) return false;
    if (k == 0) {
        m.clear_category_id();
        return true;
    }
    --k;
    if (m.category_id() != 0) {
        // The row of the current category was chosen again: handled, with nothing to change.
        if (k == 0) return true;
        --k;
    }
    if (k < kCategoryCount) {
        m.set_category_id(kCategories[k].id);
        return true;
    }
    // Written back only when the offset lies past this column, so the next group counts from its
    // own first item. With no category set, 33 becomes 0.
    offset = k - kCategoryCount;
    return false;
}

} // namespace

std::string CategoryName(int id) {
    for (const auto& c : kCategories)
        if (c.id == id) return c.name;
    // Empty means unknown; CategoryText and Describe then show the number instead.
    return {};
}

uint32_t VideoConfig::BuildMenu(ss::OptionMenu& menu, uint32_t first_id, bool inline_lists) {
    Groups g(m_message);
    uint32_t next = first_id;
    g.uploaded.AddColumn(menu, next, inline_lists);
    g.duration.AddColumn(menu, next);
    g.order.AddColumn(menu, next);
    g.broadcast.AddColumn(menu, next);
    g.definition.AddColumn(menu, next);
    g.dimension.AddColumn(menu, next);
    g.subtitles.AddColumn(menu, next);
    g.type.AddColumn(menu, next);
    g.topic.AddColumn(menu, next, inline_lists);
    // Not a member of Groups, but its place between topic and language counts: Command calls
    // CategoryCommand at the same point.
    AddCategories(menu, next, inline_lists, m_message.category_id());
    g.language.AddColumn(menu, next, inline_lists);
    g.region.AddColumn(menu, next, inline_lists);
    g.location.AddColumn(menu, next, inline_lists);
    g.limit.AddColumn(menu, next);
    g.channel.AddColumn(menu, next, inline_lists);
    g.license.AddColumn(menu, next);
    g.safe.AddColumn(menu, next);
    auto& other = menu.Column(util::Tr(11600, "Other"));
    other.AddItem(next++, ss::CheckFlags(m_message.embeddable()), util::Tr(11621, "embeddable"));
    other.AddItem(next++, ss::CheckFlags(m_message.syndicated()), util::Tr(11622, "syndicated"));

    // Five table columns; each Stack puts the lower one right after the
    // upper, so a chain is stacked from its top down.
    auto chain = [&menu](std::initializer_list<std::string> titles, int spacer) {
        // Remembers the title before, so that {A, B, C} makes Stack(A, B) and Stack(B, C). The
        // spacer goes to the first pair only; the other pairs get 0.
        std::string upper;
        for (const auto& title : titles) {
            if (!upper.empty()) menu.Stack(upper, title, upper == *titles.begin() ? spacer : 0);
            upper = title;
        }
    };
    // The four chains place every column but the limit, which stands alone as the fifth. They run
    // last because they refer to columns by title, and they leave the ids as given.
    chain({util::Tr(11521, "Uploaded"), util::Tr(11551, "Definition"), util::Tr(11541, "Subtitles"),
           util::Tr(11561, "Dimension")},
          0);
    chain({util::Tr(11511, "Duration"), util::Tr(11602, "Language"), util::Tr(11601, "Region"),
           util::Tr(11631, "Location")},
          1);
    chain({util::Tr(11611, "Order by"), util::Tr(11581, "Type"), util::Tr(11571, "License"),
           util::Tr(11531, "Safe search"), util::Tr(11600, "Other")},
          0);
    chain({util::Tr(11591, "Broadcast"), util::Tr(11629, "Category"), util::Tr(11626, "Topic"),
           util::Tr(11606, "Channel")},
          1);
    return next;
}

bool VideoConfig::Command(ui::HWND parent, uint32_t id, uint32_t first_id, bool inline_lists) {
    if (id < first_id) return false;
    Groups g(m_message);
    int k = static_cast<int>(id - first_id);
    // Every part that declines has taken its own ids off k. Moving a call here without moving it
    // in BuildMenu would send ids to the wrong filter.
    if (g.uploaded.Command(parent, k) || g.duration.Command(k) || g.order.Command(k) ||
        g.broadcast.Command(k) || g.definition.Command(k) || g.dimension.Command(k) ||
        g.subtitles.Command(k) || g.type.Command(k) || g.topic.Command(k, inline_lists) ||
        CategoryCommand(m_message, k) || g.language.Command(k, inline_lists) ||
        g.region.Command(k, inline_lists) || g.location.Command(parent, k) || g.limit.Command(parent, k) ||
        g.channel.Command(parent, k) || g.license.Command(k) || g.safe.Command(k))
        return true;
    // Both flags come last in the menu, so what is left of k is 0 for embeddable and 1 for
    // syndicated.
    if (k == 0) {
        // Switching off clears the field instead of storing false, which puts it back to unset.
        m_message.embeddable() ? m_message.clear_embeddable() : m_message.set_embeddable(true);
        return true;
    }
    if (k == 1) {
        m_message.syndicated() ? m_message.clear_syndicated() : m_message.set_syndicated(true);
        return true;
    }
    return false;
}

void VideoConfig::Describe(std::string& text, bool plain) {
    Groups g(m_message);
    g.uploaded.Describe(text, plain);
    g.duration.Describe(text, plain);
    g.order.Describe(text, plain);
    g.broadcast.Describe(text, plain);
    g.definition.Describe(text, plain);
    g.dimension.Describe(text, plain);
    g.subtitles.Describe(text, plain);
    g.type.Describe(text, plain);
    g.topic.Describe(text, plain);
    // Zero means no category and adds nothing.
    if (const int category = m_message.category_id()) {
        const std::string name = CategoryName(category);
        if (!name.empty()) {
            ss::AppendItem(text, {}, name, plain);
        } else {
            // An unknown id is written by hand as "Category #99" with only the number styled, so
            // the comma that parts it from earlier text has to be added here.
            if (!text.empty()) text += ", ";
            text += util::Tr(11629, "Category") + " #" + ss::StyleValue(std::to_string(category), plain);
        }
    }
    g.language.Describe(text, plain);
    g.region.Describe(text, plain);
    g.location.Describe(text, plain);
    g.limit.Describe(text, plain);
    g.channel.Describe(text, plain);
    g.license.Describe(text, plain);
    g.safe.Describe(text, plain);
    if (m_message.embeddable()) ss::AppendItem(text, {}, util::Tr(11621, "embeddable"), plain);
    if (m_message.syndicated()) ss::AppendItem(text, {}, util::Tr(11622, "syndicated"), plain);
}

} // namespace ssc_deridod
