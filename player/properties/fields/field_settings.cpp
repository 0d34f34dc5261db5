// The advanced settings of the Properties dialog's field editing, and the
// snapshot read from them.
#include "player/properties/fields/field_model.h"

#include "foundation/zcl/stringLite.h"
#include "sdk/config/advconfig_impl.h"

namespace MultiProperties {

namespace {

constexpr GUID branch_guid = {0x5D59D46E, 0x6B72, 0x48D1, {0xAE, 0xB4, 0x55, 0x86, 0x85, 0x10, 0x27, 0x0E}};
constexpr GUID standard_fields_guid = {
    0x963FB584, 0x04B0, 0x4D17, {0xA7, 0x75, 0x05, 0x25, 0x99, 0xC8, 0xAE, 0x0C}};
constexpr GUID multi_line_guid = {
    0x1C6D5FE0, 0x2E4E, 0x4E95, {0xB9, 0xEA, 0x3C, 0x39, 0x1D, 0xF2, 0x50, 0xF4}};
constexpr GUID multi_value_guid = {
    0x09035DA1, 0x0E77, 0x4772, {0xB6, 0xF2, 0x49, 0x08, 0xFF, 0x2E, 0x70, 0xD8}};
constexpr GUID title_display_guid = {
    0xD3E5DD71, 0xB8B8, 0x4727, {0xB0, 0xE2, 0x7A, 0x65, 0x45, 0x24, 0xC1, 0x28}};

advconfig_branch_factory g_branch("Properties dialog", branch_guid, advconfig_branch_display, 0);

advconfig_string_factory g_standard_fields(
    "Standard fields", "properties.standardFields", standard_fields_guid, branch_guid, 0,
    "Artist=ARTIST;Title=TITLE;Album=ALBUM;Date=DATE;Genre=GENRE;Composer=COMPOSER;Performer=PERFORMER;"
    "Album artist=ALBUM ARTIST;Track number=TRACKNUMBER;Total tracks=TOTALTRACKS;Disc number=DISCNUMBER;"
    "Total discs=TOTALDISCS;Comment=COMMENT;");
advconfig_string_factory g_multi_line_fields("Multi-line fields", "properties.multiLineFields",
                                             multi_line_guid, branch_guid, 0,
                                             "COMMENT;LYRICS;BIOGRAPHY;UNSYNCED LYRICS;UNSYNCEDLYRICS");
advconfig_string_factory g_multi_value_fields("Multi-value fields", "properties.multiValueFields",
                                              multi_value_guid, branch_guid, 0,
                                              "ARTIST;ALBUM ARTIST;PRODUCER;COMPOSER;PERFORMER;GENRE;STYLE");
advconfig_string_factory g_title_display("Title display format", "properties.titleDisplay",
                                         title_display_guid, branch_guid, 0, "%TITLE%");

std::string read(advconfig_string_factory& entry) {
    zcl::stringLite text;
    entry.get_static_instance().get_state(text);
    return text.c_str();
}

} // namespace

fieldInfo_t fieldInfo_t::load() {
    return parse(read(g_standard_fields).c_str(), read(g_multi_line_fields).c_str(),
                 read(g_multi_value_fields).c_str());
}

std::string properties_title_display() {
    return read(g_title_display);
}

} // namespace MultiProperties
