// The program search's columns: source, order (the second site has none)
// and a limit of up to 1000.
#include "plugins/video/search/kinds/ytdl_config.h"

#include "plugins/video/core/translation.h"
#include "plugins/video/search/limit_config.h"

namespace ssc_ytdl {

namespace {

// The sites' names stand as they are in every language.
const char* SourceName(Source source) {
    // Any value other than SOURCE_S2 is named as the first site, the same split Second() makes, so
    // name and radio mark agree.
    return source == SOURCE_S2 ? "S2" : "Deridod";
}

bool Second(const Search& m) {
    return m.source() == SOURCE_S2;
}

} // namespace

// Ids are fixed by position: with first_id 100 the sources are 100 and 101, the orders 102 and
// 103, the limit 104, and 105 is returned as the next free id. Command() decodes the same offsets,
// so both must change together.
uint32_t YoutubeDlConfig::BuildMenu(ss::OptionMenu& menu, uint32_t first_id, bool) {
    auto& source = menu.Column(util::Tr(11635, "Source"));
    source.AddItem(first_id, ss::RadioFlags(!Second(m_message)), SourceName(SOURCE_DERIDOD));
    source.AddItem(first_id + 1, ss::RadioFlags(Second(m_message)), SourceName(SOURCE_S2));
    auto& order = menu.Column(util::Tr(11611, "Order by"));
    // Any stored order but date marks this item, so one of the two is always marked.
    order.AddItem(first_id + 2, ss::RadioFlags(m_message.order() != ORDER_DATE),
                  util::Tr(11612, "relevance"));
    order.AddItem(first_id + 3, ss::RadioFlags(m_message.order() == ORDER_DATE), util::Tr(11613, "date"));
    // The order is marked as stored but means nothing to the second site.
    if (Second(m_message)) order.DisableAll();
    // AddColumn() takes next by reference and advances it past the limit item.
    uint32_t next = first_id + 4;
    ss::LimitConfig<Search, 1000>(m_message).AddColumn(menu, next);
    return next;
}

bool YoutubeDlConfig::Command(ui::HWND parent, uint32_t id, uint32_t first_id, bool) {
    if (id < first_id) return false;
    int k = static_cast<int>(id - first_id);
    switch (k) {
    // The first choice of each pair clears its field instead of storing a value.
    case 0:
        m_message.clear_source();
        return true;
    case 1:
        m_message.set_source(SOURCE_S2);
        return true;
    case 2:
        m_message.clear_order();
        return true;
    case 3:
        m_message.set_order(ORDER_DATE);
        return true;
    default:
        break;
    }
    // Offset 4 becomes 0, the one LimitConfig handles; a higher offset comes back as not handled.
    k -= 4;
    ss::LimitConfig<Search, 1000> limit(m_message);
    return limit.Command(parent, k);
}

void YoutubeDlConfig::Describe(std::string& text, bool plain) {
    ss::AppendItem(text, util::Tr(11635, "Source"), SourceName(m_message.source()), plain);
    // A stored order is left out for the second site, matching its disabled column.
    if (!Second(m_message))
        ss::AppendItem(
            text, util::Tr(11611, "Order by"),
            m_message.order() == ORDER_DATE ? util::Tr(11613, "date") : util::Tr(11612, "relevance"), plain);
    ss::LimitConfig<Search, 1000>(m_message).Describe(text, plain);
}

std::map<std::string, std::string> YoutubeDlConfig::ExtraProperties() {
    return {{"ytdl_source", SourceName(m_message.source())}};
}

} // namespace ssc_ytdl
