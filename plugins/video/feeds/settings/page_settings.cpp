#include "plugins/video/feeds/settings/page_settings.h"

namespace page_settings {
namespace {

void PutLe32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}
uint32_t Le32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

} // namespace

WindowPlacement cfg_window_placement::get() const {
    std::lock_guard lock(m_lock);
    return m_value;
}

void cfg_window_placement::set(const WindowPlacement& value) {
    bool fire = false;
    {
        std::lock_guard lock(m_lock);
        fire = !(m_value == value);
        m_value = value;
    }
    if (fire) changed();
}

void cfg_window_placement::read_payload(tamberlyne_io::stream_reader& stream, tamberlyne_io::abort_callback& abort) {
    uint8_t bytes[kWindowPlacementSize];
    stream.read_object(bytes, sizeof bytes, abort);
    uint32_t fields[11];
    for (int i = 0; i < 11; ++i) fields[i] = Le32(bytes + 4 * i);
    WindowPlacement value;
    value.length = fields[0];
    value.flags = fields[1];
    value.show_command = fields[2];
    value.min_x = int32_t(fields[3]);
    value.min_y = int32_t(fields[4]);
    value.max_x = int32_t(fields[5]);
    value.max_y = int32_t(fields[6]);
    value.left = int32_t(fields[7]);
    value.top = int32_t(fields[8]);
    value.right = int32_t(fields[9]);
    value.bottom = int32_t(fields[10]);
    set(value);
}

void cfg_window_placement::write_payload(tamberlyne_io::stream_writer& stream,
                                         tamberlyne_io::abort_callback& abort) const {
    const WindowPlacement v = get();
    const uint32_t fields[11] = {v.length,         v.flags,          v.show_command,  uint32_t(v.min_x),
                                 uint32_t(v.min_y), uint32_t(v.max_x), uint32_t(v.max_y), uint32_t(v.left),
                                 uint32_t(v.top),   uint32_t(v.right), uint32_t(v.bottom)};
    uint8_t bytes[kWindowPlacementSize];
    for (int i = 0; i < 11; ++i) PutLe32(bytes + 4 * i, fields[i]);
    stream.write(bytes, sizeof bytes, abort);
}

cfgex::string lyrics_criteria(nullptr, {0x59BE0B5D, 0xC03C, 0x4FDB, {0xB4, 0x9F, 0x73, 0xA8, 0x59, 0x93, 0xC8, 0xE2}},
                              kLyricsCriteriaDefault);
cfgex::int_t<unsigned> subtitle_list_timeout(
    nullptr, {0x6D1B05B2, 0x2A7D, 0x4ADA, {0xA3, 0x9B, 0xD3, 0x76, 0xF3, 0x65, 0x66, 0xF8}}, 5000, 1000, 60000);
cfgex::int_t<unsigned> subtitle_download_timeout(
    nullptr, {0xDBC1B3DC, 0xD432, 0x45BA, {0xA5, 0x8B, 0x51, 0xA3, 0x29, 0x4B, 0x6B, 0x87}}, 5000, 1000, 60000);
cfgex::int_t<bool> external_lyrics_search(
    nullptr, {0xE3D96AEA, 0x9487, 0x4C99, {0x92, 0x0A, 0x0F, 0x37, 0x95, 0x66, 0x71, 0xA6}}, false, false, true);
cfgex::string external_search_pattern(
    nullptr, {0x9CDAAC9E, 0x32CB, 0x4FB7, {0x8D, 0xBF, 0xC2, 0x4A, 0x5A, 0x47, 0xFF, 0xEB}},
    kExternalSearchPatternDefault);

cfg_window_placement album_maker_placement(
    {0x97B3A1F7, 0x8EE7, 0x485F, {0xBA, 0x8B, 0x50, 0xC2, 0xF5, 0x1A, 0x44, 0xD1}});
cfgex::string album_maker_last_item(
    nullptr, {0x5D354285, 0xFB23, 0x4D91, {0xA0, 0xC4, 0xD8, 0x43, 0x77, 0x26, 0x97, 0xF4}}, "");

const std::array<messages::LcsColumn, 10> release_list_columns = {{
    {0, 481, 0, true, -85, -1},
    {1, 489, 0, false, -80, -1},
    {2, 490, 1, false, -25, -1},
    {3, 482, 0, true, -35, -1},
    {4, 483, 1, true, -25, -1},
    {5, 484, 0, true, -35, -1},
    {6, 491, 0, false, -30, -1},
    {7, 492, 0, false, -30, -1},
    {8, 493, 0, false, -30, -1},
    {9, 485, 2, true, -20, -1},
}};

cfgex::int_t<unsigned> main_preferences_page(
    nullptr, {0x5E545E3C, 0xBA8A, 0x4D32, {0x8C, 0x43, 0xBF, 0x87, 0xEC, 0x0F, 0x9D, 0x7A}}, 0, 0, 5);
cfgex::int_t<unsigned> video_preferences_page(
    nullptr, {0xA5C5DC87, 0x8D8C, 0x42DC, {0x8C, 0x67, 0xEB, 0x03, 0x8A, 0x86, 0x71, 0x14}}, 0, 0, 1);
// Built after the main page setting, whose maximum it is.
const unsigned maintenance_page_index = main_preferences_page.maximum();
cfg_var_legacy::cfg_int_t<int> search_menu_selection(
    {0xEDB8BD69, 0x1401, 0x433D, {0x99, 0xE7, 0x40, 0x81, 0xD2, 0x34, 0x01, 0x97}}, 0);

int SearchMenuRow(int row_count) {
    const int stored = search_menu_selection.get();
    if (stored < 0) return -1;
    if (stored >= row_count) {
        search_menu_selection.set(0);
        return 0;
    }
    return stored;
}

} // namespace page_settings
