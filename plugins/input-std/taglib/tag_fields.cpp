/*
 * Converts metadata and ReplayGain values between file_info and the ID3v2, APEv2, ID3v1 and Xiph
 * tags of TagLib, with a reader and a writer for each. One table of common fields steers ID3v2 and
 * APEv2 in both directions, and names outside it travel as user-defined frames or items. The
 * readers store text through add_value, which appends, so running two of them on the same info
 * piles up values. ReplayGain takes its own path: user_field offers a value to the record first,
 * and the writers other than ID3v1 emit the record last through for_each_replaygain.
 */
#include "plugins/input-std/taglib/tag_fields.h"

#include <taglib/apetag.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1genres.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/xiphcomment.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "foundation/zcl/utf8.h"
#include "sdk/input/tag_processor.h"

namespace input_std {

namespace {

// One row ties a player field to its name in each tag format. The row is used for reading and
// writing alike, so changing a name here changes what is recognised in existing files as well as
// what is written.
struct common_field {
    const char* meta;  // the player's field name
    const char* frame; // ID3v2 frame
    const char* ape;   // APEv2 item key
    const char* total; // for number pairs "n/m": the field that holds m
};

// Fields without a row still survive, but as TXXX frames or as APEv2 items under their own names.
// The total fields have no rows of their own: they are reached through the total column of their
// number.
constexpr common_field common_fields[] = {
    {"title", "TIT2", "Title", nullptr},
    {"artist", "TPE1", "Artist", nullptr},
    {"album", "TALB", "Album", nullptr},
    {"album artist", "TPE2", "Album Artist", nullptr},
    {"date", "TDRC", "Year", nullptr},
    {"genre", "TCON", "Genre", nullptr},
    {"tracknumber", "TRCK", "Track", "totaltracks"},
    {"discnumber", "TPOS", "Disc", "totaldiscs"},
    {"comment", "COMM", "Comment", nullptr},
};

// for_each_replaygain picks these by index, so the order must stay album gain, track gain, album
// peak, track peak.
constexpr const char* replaygain_names[4] = {"REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_TRACK_GAIN",
                                             "REPLAYGAIN_ALBUM_PEAK", "REPLAYGAIN_TRACK_PEAK"};

// The true asks TagLib for UTF-8; without it to8Bit gives Latin-1.
std::string utf8(const TagLib::String& text) {
    return text.to8Bit(true);
}
// The encoding has to be named, since TagLib takes a plain char pointer as Latin-1 by default.
TagLib::String tl(const char* text) {
    return TagLib::String(text, TagLib::String::UTF8);
}

// Frame IDs are compared exactly, unlike the two lookups below, which ignore ASCII case.
const common_field* by_frame(const std::string& id) {
    for (const auto& f : common_fields)
        if (id == f.frame) return &f;
    return nullptr;
}
// Ignoring case matters here because TagLib keys its APEv2 item map by upper-cased names: "TITLE"
// has to find the row that says "Title".
const common_field* by_ape(const std::string& key) {
    for (const auto& f : common_fields)
        if (zcl::stricmp_ascii_equal(key.c_str(), f.ape)) return &f;
    return nullptr;
}
const common_field* by_meta(const char* name) {
    for (const auto& f : common_fields)
        if (zcl::stricmp_ascii_equal(name, f.meta)) return &f;
    return nullptr;
}
// A total that is written together with its number ("3/12").
bool is_folded_total(const file_info& info, const char* name) {
    // With discnumber "1" and totaldiscs "2" the answer for totaldiscs is true, because values_of
    // already writes "1/2" under the number. Without a discnumber there is nothing to fold into,
    // so it is false and the total is written as a field of its own.
    for (const auto& f : common_fields)
        if (f.total && zcl::stricmp_ascii_equal(name, f.total))
            return info.find_meta_field(f.meta) != field_not_found;
    return false;
}

// Empty values are dropped. The first value creates the field and later ones are added behind it,
// so repeated frames or items become a multi-value field and duplicates are kept.
void add_value(file_info& info, const char* name, const std::string& value) {
    if (value.empty()) return;
    const std::size_t index = info.find_meta_field(name);
    if (index == field_not_found)
        info.append_meta_field(name, value.c_str());
    else
        info.append_meta_value(index, value.c_str());
}

// A value of a common field, with "n/m" split for number pairs.
void add_common(file_info& info, const common_field& field, const std::string& value) {
    if (field.total) {
        // Only the first slash splits. "3/12" gives tracknumber 3 and totaltracks 12, "3/" gives
        // only the number and "/12" only the total, because add_value drops the empty half.
        const auto slash = value.find('/');
        if (slash != std::string::npos) {
            add_value(info, field.meta, value.substr(0, slash));
            add_value(info, field.total, value.substr(slash + 1));
            return;
        }
    }
    add_value(info, field.meta, value);
}

// Old-style numeric genres, "13" or "(13)", become their names.
std::string genre_text(const std::string& value) {
    std::string digits = value;
    // The size check leaves "()" alone, so the brackets are only taken off when something stands
    // between them.
    if (digits.size() > 2 && digits.front() == '(' && digits.back() == ')')
        digits = digits.substr(1, digits.size() - 2);
    // At most three digits get through, which keeps std::stoi from throwing on text or overflow.
    // "Rock" and "(4)(5)" are returned as they came.
    if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos)
        return value;
    // "(13)" becomes "13" and then "Pop". A number outside the genre list gives an empty name, and
    // the original text is kept.
    const TagLib::String name = TagLib::ID3v1::genre(std::stoi(digits));
    return name.isEmpty() ? value : utf8(name);
}

// The ReplayGain record gets the first chance at the value. When it takes it, the value is not
// stored as metadata too, which keeps the gains out of the ordinary fields.
void user_field(file_info& info, const std::string& name, const std::string& value) {
    if (name.empty()) return;
    if (replaygain_set_from_field(info, name.c_str(), value.c_str())) return;
    add_value(info, name.c_str(), value);
}

// All values of a field, and, for number pairs, "n/m" with the total.
TagLib::StringList values_of(const file_info& info, std::size_t index) {
    TagLib::StringList list;
    const char* name = info.meta_field_name_at(index);
    const common_field* common = by_meta(name);
    for (std::size_t v = 0; v < info.count_meta_values(index); ++v) {
        std::string value = info.meta_value_at(index, v);
        // Only the first value carries the total: tracknumber "3" with totaltracks "12" yields
        // "3/12", and further track numbers stay plain. This is the counterpart of the split in
        // add_common.
        if (v == 0 && common && common->total) {
            const char* total = info.meta_value_by_name(common->total);
            if (*total) value += std::string("/") + total;
        }
        list.append(tl(value.c_str()));
    }
    return list;
}

// The set ReplayGain values as (key, text) pairs.
template <typename F> void for_each_replaygain(const file_info& info, F&& put) {
    // A value whose formatter returns false is skipped. The one text buffer is reused for each
    // value, so put must copy the text before it returns; the callers here do so by building
    // TagLib strings from it.
    const replaygain_record rg = info.load_replaygain();
    char text[16];
    if (replaygain_format_gain(rg.album_gain, text)) put(replaygain_names[0], text);
    if (replaygain_format_gain(rg.track_gain, text)) put(replaygain_names[1], text);
    if (replaygain_format_peak(rg.album_peak, text)) put(replaygain_names[2], text);
    if (replaygain_format_peak(rg.track_peak, text)) put(replaygain_names[3], text);
}

// The writers use this to skip metadata fields that bear a ReplayGain name, since
// for_each_replaygain writes those names from the record.
bool is_replaygain_name(const char* name) {
    for (const char* n : replaygain_names)
        if (zcl::stricmp_ascii_equal(name, n)) return true;
    return false;
}

} // namespace

void id3v2_to_info(const TagLib::ID3v2::Tag& tag, file_info& info) {
    for (TagLib::ID3v2::Frame* frame : tag.frameList()) {
        const std::string id(frame->frameID().data(), frame->frameID().size());
        if (id == "TXXX") {
            // The frame ID alone does not settle the C++ class TagLib chose for the frame, so each
            // branch checks the cast and passes over a frame of another class.
            auto* user = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
            if (!user) continue;
            const TagLib::StringList fields = user->fieldList();
            // The first field is the description.
            for (unsigned i = 1; i < fields.size(); ++i)
                user_field(info, utf8(user->description()), utf8(fields[i]));
        } else if (id == "COMM") {
            auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame);
            // Described comments belong to other programs (loudness data and the like).
            if (comment && comment->description().isEmpty())
                add_value(info, "comment", utf8(comment->text()));
        } else if (const common_field* field = by_frame(id)) {
            auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame);
            if (!text) continue;
            // An ID3v2 text frame can hold several strings, and each becomes a value of its own.
            // Only TCON goes through the genre lookup.
            for (const TagLib::String& value : text->fieldList()) {
                const std::string v = utf8(value);
                add_common(info, *field, id == "TCON" ? genre_text(v) : v);
            }
        }
    }
}

void ape_to_info(const TagLib::APE::Tag& tag, file_info& info) {
    for (const auto& [key, item] : tag.itemListMap()) {
        // Binary items, such as embedded pictures, and locators have no text to show as metadata.
        if (item.type() != TagLib::APE::Item::Text) continue;
        const std::string name = utf8(key);
        const common_field* field = by_ape(name);
        for (const TagLib::String& value : item.values()) {
            if (field)
                add_common(info, *field, utf8(value));
            else
                user_field(info, name, utf8(value));
        }
    }
}

void id3v1_to_info(const TagLib::ID3v1::Tag& tag, file_info& info) {
    add_value(info, "title", utf8(tag.title()));
    add_value(info, "artist", utf8(tag.artist()));
    add_value(info, "album", utf8(tag.album()));
    // ID3v1 has no way to mark a year or track as absent other than 0, so 0 is not stored.
    if (tag.year()) add_value(info, "date", std::to_string(tag.year()));
    add_value(info, "genre", utf8(tag.genre()));
    if (tag.track()) add_value(info, "tracknumber", std::to_string(tag.track()));
    add_value(info, "comment", utf8(tag.comment()));
}

// The tag owns each frame passed to addFrame and deletes it, which is why the frames are made with
// new and never freed here.
void info_to_id3v2(const file_info& info, TagLib::ID3v2::Tag& tag) {
    for (std::size_t i = 0; i < info.count_meta_fields(); ++i) {
        const char* name = info.meta_field_name_at(i);
        if (is_folded_total(info, name) || is_replaygain_name(name)) continue;
        const TagLib::StringList values = values_of(info, i);
        const common_field* field = by_meta(name);
        // Comments need their own frame class with a language. Each value gets a separate frame,
        // and the description stays empty because id3v2_to_info reads only undescribed comments.
        if (field && std::strcmp(field->frame, "COMM") == 0) {
            for (const TagLib::String& value : values) {
                auto* frame = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
                frame->setLanguage("eng");
                frame->setText(value);
                tag.addFrame(frame);
            }
        } else if (field) {
            auto* frame = new TagLib::ID3v2::TextIdentificationFrame(field->frame, TagLib::String::UTF8);
            frame->setText(values);
            tag.addFrame(frame);
        } else {
            // The field name becomes the description, which id3v2_to_info turns back into the
            // name.
            auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
            frame->setDescription(tl(name));
            frame->setText(values);
            tag.addFrame(frame);
        }
    }
    for_each_replaygain(info, [&](const char* key, const char* text) {
        auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
        frame->setDescription(key);
        frame->setText(text);
        tag.addFrame(frame);
    });
}

void info_to_ape(const file_info& info, TagLib::APE::Tag& tag) {
    for (std::size_t i = 0; i < info.count_meta_fields(); ++i) {
        const char* name = info.meta_field_name_at(i);
        if (is_folded_total(info, name) || is_replaygain_name(name)) continue;
        const common_field* field = by_meta(name);
        const TagLib::String key = field ? TagLib::String(field->ape) : tl(name);
        // All values go into one item, since setItem replaces whatever is already stored under the
        // key.
        tag.setItem(key, TagLib::APE::Item(key, values_of(info, i)));
    }
    for_each_replaygain(info, [&](const char* key, const char* text) { tag.addValue(key, text, true); });
}

void info_to_id3v1(const file_info& info, TagLib::ID3v1::Tag& tag) {
    tag.setTitle(tl(info.meta_value_by_name("title")));
    tag.setArtist(tl(info.meta_value_by_name("artist")));
    tag.setAlbum(tl(info.meta_value_by_name("album")));
    tag.setComment(tl(info.meta_value_by_name("comment")));
    tag.setGenre(tl(info.meta_value_by_name("genre")));
    // atoi stops at the first character that is not a digit, so "2004-05-01" gives 2004 and a
    // track "3/12" gives 3. Text that starts with no number gives 0, the value id3v1_to_info
    // treats as absent.
    tag.setYear(static_cast<unsigned>(std::atoi(info.meta_value_by_name("date"))));
    tag.setTrack(static_cast<unsigned>(std::atoi(info.meta_value_by_name("tracknumber"))));
}

namespace {

// Comment names that stand for one of the player's fields under another name.
constexpr std::pair<const char*, const char*> xiph_aliases[] = {
    {"ALBUMARTIST", "ALBUM ARTIST"}, {"ALBUM_ARTIST", "ALBUM ARTIST"}, {"TRACKTOTAL", "TOTALTRACKS"},
    {"DISCTOTAL", "TOTALDISCS"},     {"TRACK", "TRACKNUMBER"},         {"DISC", "DISCNUMBER"},
    {"YEAR", "DATE"},                {"ORGANIZATION", "PUBLISHER"},    {"DESCRIPTION", "COMMENT"},
};

} // namespace

void xiph_to_info(const TagLib::Ogg::XiphComment& comment, file_info& info) {
    for (const auto& [key, values] : comment.fieldListMap()) {
        std::string name = utf8(key);
        // The speaker mask of the stream, not a field.
        if (zcl::stricmp_ascii_equal(name.c_str(), "WAVEFORMATEXTENSIBLE_CHANNEL_MASK")) continue;
        // The first match ends the search, so a name is replaced once and the new name is not
        // looked up again.
        for (const auto& [from, to] : xiph_aliases)
            if (zcl::stricmp_ascii_equal(name.c_str(), from)) {
                name = to;
                break;
            }
        for (const TagLib::String& value : values)
            user_field(info, name, utf8(value));
    }
}

void info_to_xiph(const file_info& info, TagLib::Ogg::XiphComment& comment) {
    // The fields must go first: the values below are added without replacing, so old ones would
    // otherwise stay beside the new.
    comment.removeAllFields();
    for (std::size_t i = 0; i < info.count_meta_fields(); ++i) {
        const char* name = info.meta_field_name_at(i);
        // Totals are not folded here as in the other writers. TOTALTRACKS is written as a comment
        // of its own, and each value of a field becomes a separate comment.
        if (is_replaygain_name(name)) continue;
        // The name other programs read album artists under.
        const TagLib::String key =
            zcl::stricmp_ascii_equal(name, "album artist") ? TagLib::String("ALBUMARTIST") : tl(name).upper();
        for (std::size_t v = 0; v < info.count_meta_values(i); ++v)
            comment.addField(key, tl(info.meta_value_at(i, v)), false);
    }
    for_each_replaygain(info, [&](const char* key, const char* text) { comment.addField(key, text, true); });
}

} // namespace input_std
