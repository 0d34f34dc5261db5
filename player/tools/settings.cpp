// The tag tools' settings and their defaults.
#include "player/tools/settings.h"

#include <algorithm>

namespace tag_tools {

// The GUID forms the key under which a value is stored, so changing one makes the saved value
// unreachable and brings back the default.
config_bool_value
    cfg_rg_tab_skip_existing({0xDACD33D4, 0x4EC7, 0x408D, {0x98, 0xB7, 0xDB, 0xE8, 0x3A, 0x33, 0x9A, 0x27}},
                             true);

config_string_value cfg_sanitizer_fields_to_keep(
    {0x32DC60E6, 0x95D4, 0x43A0, {0xB1, 0x02, 0x9C, 0x7A, 0x5C, 0x6E, 0x6D, 0x83}},
    "title,artist,album,album artist,tracknumber,discnumber,totaltracks,totaldiscs,genre,date");
// This flag and the next one describe one choice together: both false, as here, selects "Remove
// all pictures" in the dialog.
config_bool_value cfg_sanitizer_keep_front_only(
    {0xCB40CDAE, 0x495F, 0x444B, {0xA2, 0x61, 0x19, 0x0C, 0x69, 0x13, 0xD5, 0xEC}}, false);
config_bool_value
    cfg_sanitizer_move_front({0xC3D01F6D, 0x8F71, 0x403F, {0xB5, 0x7E, 0xC2, 0xFC, 0xA3, 0x3D, 0x74, 0x4B}},
                             false);
config_string_value
    cfg_sanitizer_cover_names({0x932AF94D, 0x1509, 0x49A6, {0xB8, 0x37, 0x0B, 0x3D, 0x7B, 0xC4, 0x18, 0x46}},
                              "folder.jpg");
config_bool_value cfg_sanitizer_keep_replaygain(
    {0xACFF8FCF, 0x60E7, 0x45C5, {0xB6, 0x66, 0xEE, 0xB4, 0x38, 0xFD, 0xE6, 0xC0}}, true);
config_bool_value cfg_sanitizer_shorten_dates(
    {0x6FBD7C9D, 0x3CB7, 0x4E6D, {0xAA, 0xE9, 0x0D, 0xBE, 0x19, 0xCE, 0xA3, 0xD3}}, true);
config_bool_value cfg_sanitizer_drop_single_disc(
    {0x495ED2B7, 0x6664, 0x4F0E, {0xA1, 0x18, 0x6F, 0xEB, 0x96, 0x96, 0x45, 0x35}}, false);

config_string_value cfg_history_other_fields_pattern(
    {0x4EDC1EE3, 0xC857, 0x4C57, {0xB9, 0x8E, 0x66, 0x58, 0x92, 0xFA, 0x89, 0xD8}}, "%tracknumber%. %title%");
config_string_value cfg_history_autofill_pattern(
    {0xF402A43D, 0xB1F6, 0x451A, {0x8E, 0x42, 0x03, 0xE4, 0x60, 0x70, 0x30, 0xE8}}, "%title%");
config_string_value cfg_history_autofill_source(
    {0x4733EFDF, 0xEA5B, 0x4681, {0x9E, 0xD7, 0xCF, 0xE9, 0xD5, 0x29, 0x7C, 0xF6}}, "%filename%");

// Placements have no default; a profile that never stored one reads as null.
config_blob_value cfg_placement_other_fields(
    {0x437F2621, 0x8764, 0x45CB, {0x86, 0xC9, 0xFD, 0xCA, 0x2D, 0x6C, 0xCE, 0xC7}});
config_blob_value cfg_placement_autofill_preview(
    {0xCEE7EC8C, 0x285C, 0x44BC, {0x93, 0xF4, 0x78, 0x38, 0x2A, 0xFE, 0x40, 0xD1}});
config_blob_value cfg_placement_autofill_values(
    {0xC48D91D6, 0x9112, 0x479F, {0x90, 0xCD, 0xE8, 0x18, 0xA4, 0x32, 0x17, 0x24}});

// Splits the stored text at newlines, newest entry first, and stops at kLimit entries. Empty
// pieces are skipped: "a\n\nb" gives "a" and "b", and an empty setting gives an empty list.
std::vector<std::string> dropdown_history::entries() {
    std::vector<std::string> out;
    const std::string text = m_store.get();
    std::size_t begin = 0;
    while (begin <= text.size() && out.size() < kLimit) {
        // When no newline is left, find returns npos and min turns it into the text's length;
        // begin then becomes length + 1, which ends the loop.
        const std::size_t end = std::min(text.find('\n', begin), text.size());
        if (end > begin) out.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return out;
}

// Moves or inserts the text at the front and rewrites the whole setting. With "a\nb\nc" stored,
// adding "b" stores "b\na\nc".
void dropdown_history::add(const std::string& text) {
    // A newline separates entries in the store, so a text containing one would be read back as
    // several.
    if (text.empty() || text.find('\n') != std::string::npos) return;
    std::vector<std::string> list = entries();
    // Removed before the insertion so that a repeated text moves up instead of appearing twice.
    // The comparison is exact, including case.
    list.erase(std::remove(list.begin(), list.end(), text), list.end());
    list.insert(list.begin(), text);
    // The list read back holds at most kLimit entries, so the insertion can exceed the limit by
    // one, and the oldest is dropped.
    if (list.size() > kLimit) list.resize(kLimit);
    std::string joined;
    for (const std::string& entry : list) {
        if (!joined.empty()) joined += '\n';
        joined += entry;
    }
    m_store.set(joined.c_str());
}

} // namespace tag_tools
