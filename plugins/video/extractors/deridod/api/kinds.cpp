// The Data API's two vocabularies: the "kind" of a reply or an item, and the
// "part" list of a request, built from its bit set.
#include "plugins/video/extractors/deridod/data_api.h"
#include "plugins/video/extractors/framework/page_helpers.h"

namespace task::extractor {

std::string deridod_api::PartList(PartBits parts) {
    // In bit order: 1, 2, 4, 8. Other bits name nothing.
    static const char* const names[] = {"snippet", "contentDetails", "statistics", "status"};
    std::string list;
    for (int bit = 0; bit < 4; ++bit)
        if (parts & (1 << bit)) {
            if (!list.empty()) list += ",";
            list += names[bit];
        }
    return list;
}

deridod_api::Kind deridod_api::ParseKind(const util::json::Value& item) {
    // Indexed by Kind - 1; compared byte for byte, case included.
    static const char* const kinds[] = {"deridod#video",        "deridod#videoListResponse",
                                        "deridod#playlist",     "deridod#playlistListResponse",
                                        "deridod#playlistItem", "deridod#playlistItemListResponse",
                                        "deridod#channel",      "deridod#channelListResponse",
                                        "deridod#searchResult", "deridod#searchListResponse"};
    if (!item.is_object()) return none;
    auto kind = JsonFindText(item.get_obj(), "kind");
    if (!kind) return none;
    for (int i = 0; i < 10; ++i)
        if (*kind == kinds[i]) return Kind(i + 1);
    return none;
}

} // namespace task::extractor
