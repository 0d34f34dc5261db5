// The advanced settings of the Properties dialog's field editing, and the
// snapshot read from them.
#include "player/properties/fields/field_model.h"

#include "foundation/zcl/stringLite.h"
#include "player/core/ui/dropdown_history.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/service/service_values.h"

#include <algorithm>
#include <cstring>

namespace MultiProperties {

namespace {

// Declares the settings behind field editing as static objects and offers functions that read
// them. The standard, multi-line and multi-value texts pass through read into fieldInfo_t::load,
// which hands them to parse. The field-name history has one store, cfg_field_names, shared by the
// settings entry, which shows it separated by commas, and by the suggestion functions, which work
// on it through dropdown_history. Edits from either side are written with store_field_names, which
// keeps the line format the same.
constexpr GUID branch_guid = properties_settings_branch;
constexpr GUID standard_fields_guid = {
    0x963FB584, 0x04B0, 0x4D17, {0xA7, 0x75, 0x05, 0x25, 0x99, 0xC8, 0xAE, 0x0C}};
constexpr GUID multi_line_guid = {
    0x1C6D5FE0, 0x2E4E, 0x4E95, {0xB9, 0xEA, 0x3C, 0x39, 0x1D, 0xF2, 0x50, 0xF4}};
constexpr GUID multi_value_guid = {
    0x09035DA1, 0x0E77, 0x4772, {0xB6, 0xF2, 0x49, 0x08, 0xFF, 0x2E, 0x70, 0xD8}};
constexpr GUID title_display_guid = {
    0xD3E5DD71, 0xB8B8, 0x4727, {0xB0, 0xE2, 0x7A, 0x65, 0x45, 0x24, 0xC1, 0x28}};

advconfig_branch_factory g_branch("Properties dialog", branch_guid, advconfig_branch_display, 0);

// Each piece is a display name, '=' and a field name, and their order becomes the order of the
// leading rows. The closing ";" yields an empty piece, which fieldInfo_t::parse skips.
advconfig_string_factory g_standard_fields(
    "Standard fields", "properties.standardFields", standard_fields_guid, branch_guid, 0,
    "Artist=ARTIST;Title=TITLE;Album=ALBUM;Date=DATE;Genre=GENRE;Composer=COMPOSER;Performer=PERFORMER;"
    "Album artist=ALBUM ARTIST;Track number=TRACKNUMBER;Total tracks=TOTALTRACKS;Disc number=DISCNUMBER;"
    "Total discs=TOTALDISCS;Comment=COMMENT;");
// Plain field names without a display part: parse takes each piece whole, and lookups ignore ASCII
// case.
advconfig_string_factory g_multi_line_fields("Multi-line fields", "properties.multiLineFields",
                                             multi_line_guid, branch_guid, 0,
                                             "COMMENT;LYRICS;BIOGRAPHY;UNSYNCED LYRICS;UNSYNCEDLYRICS");
advconfig_string_factory g_multi_value_fields("Multi-value fields", "properties.multiValueFields",
                                              multi_value_guid, branch_guid, 0,
                                              "ARTIST;ALBUM ARTIST;PRODUCER;COMPOSER;PERFORMER;GENRE;STYLE");
advconfig_string_factory g_title_display("Title display format", "properties.titleDisplay",
                                         title_display_guid, branch_guid, 0, "%TITLE%");
advconfig_checkbox_factory g_auto_append("Automatically append suggested values", "properties.autoAppendSuggested",
                                         {0x2F1398A1, 0xAB53, 0x4B5F, {0xBB, 0xFA, 0x1F, 0x5A, 0x7C, 0xFF, 0x2C, 0xB5}},
                                         branch_guid, 0.0, false, 0);

// Identifies the entry in the settings; the GUID after it identifies the stored history that the
// entry edits.
constexpr GUID field_names_entry_guid = {
    0x41ADD099, 0xC0D9, 0x4098, {0xB9, 0xAC, 0x9A, 0x50, 0x17, 0x2E, 0xD2, 0xA6}};
constexpr GUID field_names_history_guid = {
    0x41C269D5, 0x7139, 0x41BB, {0xBA, 0xC8, 0x42, 0x0A, 0x92, 0x6B, 0x87, 0x2F}};
constexpr std::size_t field_names_limit = 256;

// The default has the form store_field_names produces, with a line feed after the last name too,
// because reset puts it into the store unchanged.
config_string_value cfg_field_names(field_names_history_guid,
                                    "artist\ntitle\nalbum\ngenre\ntracknumber\ncomposer\ndate\ncomment\n"
                                    "performer\nalbum artist\ndiscnumber\ntotaltracks\ntotaldiscs\n");

// Works on its own copy and swaps one character for another, so the length stays the same and the
// caller's text is untouched.
std::string replace_all(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

// The history is kept one name per line, every line ending in a line feed.
void store_field_names(std::string text) {
    if (!text.empty() && text.back() != '\n') text += '\n';
    cfg_field_names.set(text.c_str());
}

// The history in the advanced settings: its names separated by ",".
class field_names_entry : public advconfig_entry_identity<advconfig_string_item_v2> {
public:
    field_names_entry()
        : advconfig_entry_identity(
              {"Field name suggestions", "", field_names_entry_guid, branch_guid, 0, 0}) {}
    void reset() override { cfg_field_names.set(cfg_field_names.get_default()); }
    void get_state(zcl::string_base& out) override {
        std::string text = replace_all(cfg_field_names.get(), '\n', ',');
        // The line feed after the last name has turned into a comma: "artist,title," is shown as
        // "artist,title".
        if (!text.empty() && text.back() == ',') text.pop_back();
        out.set_bounded(text.c_str());
    }
    void set_state(const char* text, std::size_t length) override {
        // SIZE_MAX marks zero-terminated text. Otherwise strnlen stops at length or at an earlier
        // zero byte, so the text needs no terminator within length.
        const std::string value = length == SIZE_MAX ? std::string(text) : std::string(text, strnlen(text, length));
        // "artist,title" is stored as two lines, the second closed by store_field_names. An empty
        // text stays empty and so clears the history.
        store_field_names(replace_all(value, ',', '\n'));
    }
    uint32_t get_flags() override { return 0; }
    void get_default_state(zcl::string_base& out) override {
        std::string text = replace_all(cfg_field_names.get_default(), '\n', ',');
        if (!text.empty() && text.back() == ',') text.pop_back();
        out.set_bounded(text.c_str());
    }
    // Accepts the text as typed; null becomes an empty text.
    void validate(const char* text, zcl::string_base& out) override { out.set_bounded(text ? text : ""); }
};

// The factories above are enough for settings stored as shown; this entry needs its own class
// because it converts separators on the way in and out.
service_factory_single_t<field_names_entry, advconfig_item> g_field_names_entry;

std::string read(advconfig_string_factory& entry) {
    // get_state fills a zcl string that ends with this function, so the result is copied into a
    // std::string.
    zcl::stringLite text;
    entry.get_static_instance().get_state(text);
    return text.c_str();
}

} // namespace

fieldInfo_t fieldInfo_t::load() {
    // The temporary strings live until parse returns, and parse keeps copies of the pieces, so no
    // pointer outlasts its text.
    return parse(read(g_standard_fields).c_str(), read(g_multi_line_fields).c_str(),
                 read(g_multi_value_fields).c_str());
}

std::string properties_title_display() {
    return read(g_title_display);
}

bool properties_auto_append_suggested() {
    return g_auto_append.get_static_instance().get_state();
}

std::vector<std::string> field_name_suggestions() {
    return tlyn_core::dropdown_history(cfg_field_names, field_names_limit).entries();
}

void field_name_suggestions_add(const std::string& name) {
    tlyn_core::dropdown_history history(cfg_field_names, field_names_limit);
    history.add(name);
    std::vector<std::string> names = history.entries();
    // The names come newest first, so cutting the end drops the oldest. With 257 names, the last
    // one goes.
    if (names.size() > field_names_limit) names.resize(field_names_limit);
    std::string text;
    for (const std::string& entry : names)
        text += entry + '\n';
    store_field_names(text);
}

} // namespace MultiProperties
