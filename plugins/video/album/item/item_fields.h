// The title-formatting fields of items: %zu_url% (the item's canonical URL)
// and the properties stored with the track (%zu_title%, %zu_view_count%, ...),
// two of them computed from the like and dislike counts (%zu_rating%,
// %zu_like_ratio%). The same table gives the context menu one copy command
// per field. Beside it, two helpers that run title-formatting scripts.
//
// Threads: any; the provider keeps no state and reads a track's info only
// through an accessor.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "plugins/video/core/titleformat_track.h"
#include "plugins/video/input/item_storage.h"
#include "sdk/metadb/metadb.h"

namespace zu::props {

struct ItemField {
    const char* name;
    GUID copyCommand; // the context menu's copy command of the field
    int label;        // string-table number
    const char* labelText;
};
inline constexpr uint32_t kItemFieldCount = 15;
// The fields in their fixed order.
const ItemField& ItemFieldAt(uint32_t index);

// The canonical URL of the item a track refers to; none when it is no item.
using ItemUrlLookup = std::function<std::optional<std::string>(const metadb_handle_ptr& track)>;

// Fields of a computed value: the like and dislike count texts in, the
// field's text out; none when the field is absent ("?" is shown).
std::optional<std::string> RatingText(const std::optional<std::string>& likes,
                                      const std::optional<std::string>& dislikes);
std::optional<std::string> LikeRatioText(const std::optional<std::string>& likes,
                                         const std::optional<std::string>& dislikes);

class DisplayFieldProvider : public metadb_display_field_provider {
public:
    // Null arguments: the registered storage, and the item lookup set with
    // SetItemUrlLookup.
    explicit DisplayFieldProvider(Storage* storage = nullptr, ItemUrlLookup items = {});

    // 3.
    uint32_t get_field_count() override { return FieldCount(); }
    // 4. An index above 14 is the fatal check.
    void get_field_name(uint32_t index, zcl::string_base& out) override { FieldName(index, out); }
    // 5.
    bool process_field(uint32_t index, metadb_handle* track, titleformat_text_out* out) override {
        return FieldValue(index, track, out);
    }

    static uint32_t FieldCount() { return kItemFieldCount; }
    static void FieldName(uint32_t index, zcl::string_base& out);
    // Writes the value and says whether the field is present; an absent
    // stored property writes "?".
    bool FieldValue(uint32_t index, metadb_handle* track, titleformat_text_out* out);
    // The label in the user's language; an index above 14 is the fatal check.
    static std::string FieldLabel(uint32_t index);

private:
    Storage* m_storage;
    ItemUrlLookup m_items;
};

// How the registered provider finds the item of a track: by its record or
// its path (ItemUrlOfTrack) until another is set; an empty one makes no
// track an item.
void SetItemUrlLookup(ItemUrlLookup lookup);
// The lookup in place until another is set: a track is an item when its
// record or its path names one (zu::ItemInfo::FromTrack).
std::optional<std::string> ItemUrlOfTrack(const metadb_handle_ptr& track);

} // namespace zu::props
