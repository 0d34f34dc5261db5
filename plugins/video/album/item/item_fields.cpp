/*
 * Serves the title-formatting fields from one table, in which a field's index is its position.
 * FieldValue takes the item's URL from a lookup, computes the two rating fields from count texts,
 * and reads the others as stored properties through an accessor made for that call. The provider
 * registered here is built without arguments, so it resolves the storage and the lookup at query
 * time. The lookup is the one piece of changeable shared state and is kept behind a mutex.
 */
#include "plugins/video/album/item/item_fields.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <mutex>
#include <string_view>

#include "platform/shared/bugcheck.h"
#include "plugins/video/tasks/item_info.h"
#include "plugins/video/core/translation.h"
#include "sdk/playback/playback_control.h"
#include "sdk/titleformat/titleformat.h"

namespace zu::props {

std::optional<std::string> ItemUrlOfTrack(const metadb_handle_ptr& track) {
    const ItemInfo item = ItemInfo::FromTrack(track, false);
    if (!item.valid()) return std::nullopt;
    return item.GetCanonicalUrl();
}

namespace {

// Row order is part of the contract, since callers address fields by index. For a plain stored
// field the name after "zu_" must also be a property name that sa::ParseProperty knows:
// "zu_view_count" is read as "view_count".
constexpr ItemField kFields[kItemFieldCount] = {
    {"zu_url", {0x8FB28BCF, 0x8E85, 0x410B, {0xAD, 0xBD, 0x26, 0x03, 0x41, 0x43, 0xB6, 0x72}}, 762, "URL"},
    {"zu_title", {0x3CE0C735, 0x098D, 0x41F1, {0x9C, 0x97, 0x3E, 0xD3, 0xA7, 0x1F, 0xC1, 0xBC}}, 752, "Title"},
    {"zu_description",
     {0x350C74CA, 0xA1CD, 0x477C, {0xA7, 0x52, 0x78, 0x7B, 0xE4, 0x9A, 0x43, 0x29}},
     761,
     "Description"},
    {"zu_channel_title",
     {0x5A22850F, 0x7C5D, 0x4CB9, {0x89, 0xCA, 0x72, 0x52, 0xF9, 0x07, 0xC4, 0x19}},
     757,
     "Channel Title"},
    {"zu_upload_date",
     {0x195517D8, 0x998B, 0x4D07, {0xAB, 0x01, 0x1F, 0x02, 0x46, 0x0D, 0x5C, 0xDF}},
     753,
     "Upload Date"},
    {"zu_view_count",
     {0xD3039AAE, 0x1FE4, 0x41A0, {0xA7, 0x83, 0x71, 0x12, 0xAF, 0x0D, 0x5B, 0xC1}},
     760,
     "View Count"},
    {"zu_like_count",
     {0x70B74B68, 0x4305, 0x4FFC, {0x96, 0x38, 0xD6, 0x91, 0x2A, 0xBB, 0x29, 0x11}},
     755,
     "Like Count"},
    {"zu_dislike_count",
     {0x9CA9F8E8, 0xDF6D, 0x4C87, {0x92, 0x68, 0x79, 0xBD, 0xD5, 0xDB, 0x6E, 0x86}},
     756,
     "Dislike Count"},
    {"zu_rating", {0xED98E715, 0x5DB3, 0x4519, {0x99, 0x7C, 0xFE, 0x44, 0x14, 0xDD, 0xD7, 0xCE}}, 758, "Rating"},
    {"zu_like_ratio",
     {0xEDFBE63D, 0xFD3C, 0x4EC8, {0xB3, 0x24, 0x64, 0x2B, 0xE8, 0xBA, 0x77, 0x35}},
     759,
     "Rating Ratio"},
    {"zu_channel_url",
     {0x21F851BE, 0x38D4, 0x4E37, {0xA3, 0xAF, 0x78, 0xA2, 0xFD, 0xCE, 0x2B, 0x5D}},
     763,
     "Channel URL"},
    {"zu_thumbnail_url",
     {0x245A446E, 0x3E86, 0x42ED, {0xAC, 0xDE, 0xD7, 0xE3, 0x90, 0xD4, 0xF5, 0x82}},
     764,
     "Thumbnail URL"},
    {"zu_item_count",
     {0xFEC9370E, 0x495E, 0x41DC, {0x90, 0x60, 0x5F, 0x47, 0x29, 0x91, 0x1D, 0xD0}},
     765,
     "Item Count"},
    {"zu_playlist_title",
     {0x67E01D8D, 0x9CBF, 0x4FE2, {0x9C, 0x0B, 0x49, 0xE3, 0x26, 0xA1, 0x88, 0x9F}},
     766,
     "Playlist Title"},
    {"zu_playlist_url",
     {0x2E3BE224, 0xCFD5, 0x4CB7, {0x93, 0x13, 0xD2, 0xC9, 0x42, 0x1C, 0xB8, 0x4D}},
     767,
     "Playlist URL"},
};

// These are positions in kFields and must move with their rows; a row inserted at the front would
// send the URL lookup to the wrong field.
constexpr uint32_t kUrl = 0;
constexpr uint32_t kRating = 8;
constexpr uint32_t kLikeRatio = 9;

void CheckIndex(uint32_t index) {
    if (index >= kItemFieldCount) uBugCheck("zu::props::DisplayFieldProvider: index out of range");
}

void Write(titleformat_text_out* out, const std::string& text) {
    out->write(titleformat_inputtypes::meta, text.c_str());
}

// The leading decimal integer of a count text, within 32 bits; 0 without one.
int32_t Count(const std::string& text) {
    // strtoll stops at the first non-digit and saturates on overflow, so "12 likes" gives 12, "x"
    // gives 0 and "99999999999" is clamped to 2147483647.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return int32_t(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

std::mutex g_lookup_mutex;
ItemUrlLookup g_lookup = ItemUrlOfTrack;

std::optional<std::string> RegisteredItemUrl(const metadb_handle_ptr& track) {
    ItemUrlLookup lookup;
    {
        // Only the copy is made under the lock. The lookup runs outside it, so a slow one blocks
        // nobody and one that calls SetItemUrlLookup does not deadlock.
        std::lock_guard lock(g_lookup_mutex);
        lookup = g_lookup;
    }
    if (!lookup) return std::nullopt;
    return lookup(track);
}

service_factory_single_t<DisplayFieldProvider> g_display_fields;

} // namespace

const ItemField& ItemFieldAt(uint32_t index) {
    CheckIndex(index);
    return kFields[index];
}

std::optional<std::string> RatingText(const std::optional<std::string>& likes,
                                      const std::optional<std::string>& dislikes) {
    if (!likes || !dislikes) return std::nullopt;
    const int32_t l = Count(*likes);
    const int32_t d = Count(*dislikes);
    // With likes above zero the divisor below cannot be zero. The sum is taken in double because
    // two large 32-bit counts would overflow: 150 and 12 give 750 / 162, shown as "4.63".
    if (l <= 0) return std::nullopt;
    const double rating = d <= 0 ? 5.0 : double(l) * 5 / (double(l) + double(d));
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", rating);
    return std::string(text);
}

std::optional<std::string> LikeRatioText(const std::optional<std::string>& likes,
                                         const std::optional<std::string>& dislikes) {
    if (!likes || !dislikes) return std::nullopt;
    const int32_t l = Count(*likes);
    const int32_t d = Count(*dislikes);
    // Few votes give no ratio: 100 to 1 is absent, 101 to 1 is shown. Both alternatives also
    // require a dislike, which keeps the division defined.
    if (!((l > 0 && d > 10) || (l > 100 && d > 0))) return std::nullopt;
    const double ratio = std::min(double(l) / double(d), 999.0);
    // Counts the digits before the point; the cap of 999 keeps them at three or fewer. Ratios
    // below 1 have a negative logarithm and are set to one digit, so 0.25 keeps two decimals.
    const int digits = ratio < 1 ? 1 : int(std::log10(ratio) + 1);
    char text[32];
    // Three digits are shown in all: 8.33, 12.5, and 150 without decimals, where the fraction is
    // cut off rather than rounded.
    if (3 - digits > 0) std::snprintf(text, sizeof text, "%4.*f", 3 - digits, ratio);
    else std::snprintf(text, sizeof text, "%d", int(ratio));
    return std::string(text);
}

DisplayFieldProvider::DisplayFieldProvider(Storage* storage, ItemUrlLookup items)
    : m_storage(storage), m_items(std::move(items)) {}

void DisplayFieldProvider::FieldName(uint32_t index, zcl::string_base& out) {
    out.set_bounded(ItemFieldAt(index).name);
}

std::string DisplayFieldProvider::FieldLabel(uint32_t index) {
    const ItemField& field = ItemFieldAt(index);
    return util::Tr(field.label, field.labelText);
}

bool DisplayFieldProvider::FieldValue(uint32_t index, metadb_handle* track, titleformat_text_out* out) {
    // An index out of range is answered with false here, while the name and label calls treat it
    // as fatal.
    if (index >= kItemFieldCount || !track) return false;
    const metadb_handle_ptr handle(track);
    if (index == kUrl) {
        const auto url = m_items ? m_items(handle) : RegisteredItemUrl(handle);
        if (!url) return false;
        Write(out, *url);
        return true;
    }
    Storage& storage = m_storage ? *m_storage : TheStorage();
    const auto accessor = storage.GetAccessor(handle);
    // Nothing is written for a track without an accessor; the "?" below is for a track whose info
    // lacks the value.
    if (!accessor) return false;
    std::optional<std::string> value;
    if (index == kRating || index == kLikeRatio) {
        const auto likes = accessor->Get(sa::Property::like_count);
        const auto dislikes = accessor->Get(sa::Property::dislike_count);
        value = index == kRating ? RatingText(likes, dislikes) : LikeRatioText(likes, dislikes);
    } else if (const auto property = sa::ParseProperty(std::string_view(kFields[index].name).substr(3))) {
        value = accessor->Get(*property);
    }
    if (!value) {
        Write(out, "?");
        return false;
    }
    Write(out, *value);
    return true;
}

void SetItemUrlLookup(ItemUrlLookup lookup) {
    // A query that has already copied the previous lookup may still be running it after this
    // returns.
    std::lock_guard lock(g_lookup_mutex);
    g_lookup = std::move(lookup);
}

} // namespace zu::props
