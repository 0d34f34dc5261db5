// The main menu's skeleton as data: every popup and section of the standard
// menu with its parent and sort priority. A record with a name is a popup,
// one without shows its content inline.
#include "player/shell/menus/main/standard_groups.h"

#include "sdk/ui/mainmenu.h"

namespace tlyn_shell {

namespace {

using namespace standard_groups;

// Turns a constant table into registered main menu groups: one service factory is built per
// record, and each service answers straight from its record. Parents are named by GUID, so a
// record may stand before its parent, as edit_selection stands before edit_list. A new group needs
// a row here and its GUID in standard_groups.
struct group_record {
    GUID guid;
    GUID parent;
    uint32_t priority;
    // Null for an inline section.
    const char* name;
};

// The largest value the priority type holds, so no group can have a higher one. Inside file_last,
// last - 1 keeps file_last_first one step ahead of file_last_last.
constexpr uint32_t last = 0xFFFFFFFFu;

constexpr group_record g_groups[] = {
    {file, zcl::guid_null, 0, "File"},
    {edit, zcl::guid_null, 1, "Edit"},
    {view, zcl::guid_null, 2, "View"},
    {playback, zcl::guid_null, 3, "Playback"},
    {library, zcl::guid_null, 4, "Library"},
    {help, zcl::guid_null, 5, "Help"},

    {view_visualizations, view, 256, "Visualizations"},
    {view_dsp, view, 512, "DSP"},
    {edit_selection, edit_list, 1, "Selection"},
    {edit_sort, edit_list, 2, "Sort"},
    {edit_selection_sort, edit_selection, 1, "Sort"},
    {playback_volume, playback_controls, 0x80000000u, "Volume"},
    {playback_seek, playback_controls, 0x80000000u, "Seek"},
    {playback_order, playback_options, 0, "Order"},

    {file_open, file, 0, nullptr},
    {file_add, file, 1, nullptr},
    {file_playlists, file, 2, nullptr},
    {file_last, file, last, nullptr},
    {file_last_first, file_last, last - 1, nullptr},
    {file_last_last, file_last, last, nullptr},
    {edit_undo, edit, 0, nullptr},
    {edit_list, edit, 1, nullptr},
    {edit_clean_up, edit, 2, nullptr},
    {view_first, view, 0, nullptr},
    {playback_controls, playback, 0, nullptr},
    {playback_options, playback, 1, nullptr},
    {library_last, library, last, nullptr},
    {help_last, help, last, nullptr},
};

class standard_group : public mainmenu_group_popup_v2 {
public:
    explicit standard_group(const group_record& record) : m_record(record) {}
    GUID group_guid() override { return m_record.guid; }
    GUID parent_group() override { return m_record.parent; }
    uint32_t sort_priority() override { return m_record.priority; }
    // An inline section has a null name, which is replaced by an empty text here; is_popup() tests
    // the same field to tell the two kinds apart.
    void display_name(zcl::string_base& out) override { out.set_bounded(m_record.name ? m_record.name : ""); }
    bool is_popup() override { return m_record.name != nullptr; }

private:
    // A reference and not a copy, which holds because the records sit in g_groups with static
    // storage; a temporary record would leave it dangling.
    const group_record& m_record;
};

// One factory per record, made from the table.
template <std::size_t... I> struct group_factories {
    service_factory_single_t<standard_group, mainmenu_group> factories[sizeof...(I)] = {
        service_factory_single_t<standard_group, mainmenu_group>(g_groups[I])...};
};

// Has no body because it is named only inside decltype, where nothing is evaluated; it serves to
// deduce the index pack.
template <std::size_t... I> group_factories<I...> make_factories(std::index_sequence<I...>);

// The indices run from 0 to the table's size less one, so the array of factories grows with the
// table.
decltype(make_factories(std::make_index_sequence<std::size(g_groups)>())) g_group_factories;

} // namespace

} // namespace tlyn_shell
