/*
 * Turns the technical fields of the selected tracks into the rows of one Properties group. Each
 * track's fields with the plug-in's prefix are renamed to their labels and gathered in one map
 * shared by the tracks, and rating rows are added from the like and dislike counts where none are
 * stored. The map is handed to the callback only after the last track, because a row may still
 * grow until then. The version 2 entry asks first whether the group is wanted and otherwise reads
 * nothing.
 */
#include "plugins/video/album/props/track_property_provider.h"

#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "plugins/video/album/item/item_fields.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/input/item_storage.h"

namespace zu::props {

namespace {

// A string-table number and the English text passed along with it; the pointer refers to a
// literal, so nothing has to be freed.
struct Label {
    int id;
    const char* english;
};

// Keyed by the name after the prefix; the string table may translate the
// texts.
const std::map<std::string, Label>& Labels() {
    // Built on the first call, which the language makes safe between threads, and constant
    // afterwards, so lookups need no lock.
    static const std::map<std::string, Label> labels = {
        {"title", {752, "Title"}},
        {"description", {761, "Description"}},
        {"channel_title", {757, "Channel Title"}},
        {"upload_date", {753, "Upload Date"}},
        {"view_count", {760, "View Count"}},
        {"like_count", {755, "Like Count"}},
        {"dislike_count", {756, "Dislike Count"}},
        {"rating", {758, "Rating"}},
        {"like_ratio", {759, "Rating Ratio"}},
        {"channel_url", {763, "Channel URL"}},
        {"thumbnail_url", {764, "Thumbnail URL"}},
        {"item_count", {765, "Item Count"}},
        {"playlist_title", {766, "Playlist Title"}},
        {"playlist_url", {767, "Playlist URL"}},
        {"url", {762, "URL"}},
    };
    return labels;
}

bool HasPrefix(const char* name) {
    // Null is no match. Only the prefix's own length is compared, byte by byte, so case counts and
    // a name that is just the prefix matches too.
    return name && std::strncmp(name, kTechFieldPrefix, std::strlen(kTechFieldPrefix)) == 0;
}

} // namespace

std::string PropertyRowName(const std::string& field) {
    // The field must already have been checked with HasPrefix: the prefix is cut off by length
    // alone, and substr throws for a field shorter than that.
    const std::string rest = field.substr(std::strlen(kTechFieldPrefix));
    const auto found = Labels().find(rest);
    if (found == Labels().end()) return rest;
    return util::Tr(found->second.id, found->second.english);
}

bool ZuTrackPropertyProvider::IsOwnTechField(const char* name) const {
    return HasPrefix(name);
}

void ZuTrackPropertyProvider::ListProperties(const metadb_handle_list_t& tracks,
                                             track_property_callback& callback) {
    if (tracks.get_count() == 0) return;
    // Keyed by the final row name, which both sorts the rows by label and brings the values of
    // different tracks together.
    std::map<std::string, std::string> rows;
    for (std::size_t t = 0; t < tracks.get_count(); ++t) {
        file_info_impl info;
        // A track without a handle or without info is skipped and the others still count.
        if (!tracks[t].is_valid() || !tracks[t]->get_info(info)) continue;
        auto add = [&rows](const std::string& field, const std::string& value) {
            // The first use of a name creates an empty row, so the separator is written only from
            // the second value on: "A", then "A; B". Fields that end up with the same row name are
            // joined in the same way.
            std::string& row = rows[PropertyRowName(field)];
            if (!row.empty()) row += "; ";
            row += value;
        };
        for (std::size_t i = 0; i < info.count_info_fields(); ++i) {
            const char* name = info.info_field_name_at(i);
            const char* value = info.info_value_at(i);
            if (!name || !value || !HasPrefix(name)) continue;
            add(name, value);
        }
        // The rating and its ratio are not stored: they follow from the
        // counts, by the same rules as the title-formatting fields.
        auto field = [&info](const char* rest) -> std::optional<std::string> {
            // Tells an absent field from one that is present, which the checks below rely on.
            const std::size_t at = info.find_info_field((std::string(kTechFieldPrefix) + rest).c_str());
            if (at == field_not_found) return std::nullopt;
            return std::string(info.info_value_at(at));
        };
        // Taken per track, so several tracks give several ratings joined in one row and not one
        // rating from summed counts.
        const auto likes = field("like_count"), dislikes = field("dislike_count");
        // A stored rating was already added by the loop above; computing it as well would list it
        // twice for the same track. The same holds for the ratio.
        if (!field("rating"))
            if (const auto rating = RatingText(likes, dislikes))
                add(std::string(kTechFieldPrefix) + "rating", *rating);
        if (!field("like_ratio"))
            if (const auto ratio = LikeRatioText(likes, dislikes))
                add(std::string(kTechFieldPrefix) + "like_ratio", *ratio);
    }
    const std::string group = ::GetComponentName();
    // Priorities run 1, 2, 3 in the map's order, which carries the sorting by label over to the
    // dialog.
    double priority = 0;
    for (const auto& [name, value] : rows)
        callback.set_property(group.c_str(), ++priority, name.c_str(), value.c_str());
}

void ZuTrackPropertyProvider::ListPropertiesIfWanted(const metadb_handle_list_t& tracks,
                                                     track_property_callback_v2& callback) {
    if (callback.is_group_wanted(::GetComponentName())) ListProperties(tracks, callback);
}

namespace {
// Registers the provider with the player as a static object; nothing else here refers to it.
service_factory_single_t<ZuTrackPropertyProvider> g_track_property_provider;
}

} // namespace zu::props
