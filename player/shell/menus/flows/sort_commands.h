// The Sort popup's dynamic content: the named sort patterns of
// "core.sortPatterns", the node tree built from them (Sort by..., Randomize,
// Reverse, one node per pattern), and the permutation that reverses the
// selected items among the places they hold. Main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/zcl/guid.h"
#include "sdk/config/advconfig.h"
#include "sdk/ui/mainmenu.h"

class ui_edit_context;

namespace tlyn_shell {

// "core.sortPatterns": the advanced setting and its default.
inline constexpr GUID sort_patterns_setting = {
    0x93FF41BC, 0x9404, 0x4898, {0x91, 0x9D, 0x0F, 0xE4, 0xBF, 0x0D, 0xAF, 0xD3}};
// It hangs in the Display branch of the advanced settings.
inline constexpr GUID sort_patterns_branch = advconfig_branch_display;
inline constexpr const char* sort_patterns_default =
    "file path=%path_sort%;artist=%artist%|%date%;album=%album%|%discnumber%|%tracknumber%;"
    "track number=%discnumber%|%tracknumber%;title=%title%";

// The fixed nodes' sub-GUIDs.
inline constexpr GUID sort_by_node = {
    0x40E0D12F, 0x0A9B, 0x4799, {0x83, 0xB7, 0x93, 0xF2, 0x3D, 0xA3, 0x68, 0x68}};
inline constexpr GUID randomize_node = {
    0x6FF2669D, 0x4FA4, 0x4E70, {0xA6, 0x1F, 0x4A, 0x76, 0x78, 0xE5, 0x19, 0x65}};
inline constexpr GUID reverse_node = {
    0x430EA1D4, 0x38E5, 0x46D7, {0x87, 0x2F, 0x2F, 0x05, 0x3C, 0x7B, 0x42, 0xFB}};

// Names ordered character by character, case ignored.
struct sort_name_less {
    bool operator()(const std::string& a, const std::string& b) const;
};
using sort_pattern_map = std::map<std::string, std::string, sort_name_less>;

// Entries "name=pattern" split by ";"; empty entries and entries without
// "=" are skipped; a later name equal to an earlier one (case ignored)
// replaces its pattern and keeps the first spelling. Parsing stops at the
// first byte that is no UTF-8, keeping what came before.
sort_pattern_map parse_sort_patterns(const std::string& text);
// The patterns of the setting now.
sort_pattern_map current_sort_patterns();

// The MD5 digest of the name's UTF-8 bytes, as GUID bytes in memory order.
GUID sort_pattern_sub_guid(const std::string& name);

// What the nodes run.
struct sort_actions {
    std::function<void()> sort_by;
    std::function<void()> randomize;
    std::function<void()> reverse;
    std::function<void(const std::string& pattern)> sort;
};

// The inline root (type group, empty name) with its command children, all
// disabled (flag 1) when there is nothing to sort.
service_ptr_t<mainmenu_node> make_sort_node_tree(const sort_pattern_map& patterns, bool can_sort,
                                                 const sort_actions& actions);

// The edit context the Sort commands act on: the user interface's active one.
// Until a source is set, there is none and every sort node is disabled.
void set_sort_edit_context_source(std::function<service_ptr_t<ui_edit_context>()> source);

// Whether the context may be sorted: it can reorder (flag 2) and holds more
// than one item (selected items for the selection set).
bool can_sort(ui_edit_context& context, bool selection_only);
// The node actions on the context; each beeps and changes nothing without
// the reorder capability, and saves an undo point before changing anything.
void sort_context(ui_edit_context& context, const char* pattern, bool selection_only);
void reverse_context(ui_edit_context& context, bool selection_only);

// Opens the Sort-by dialog for the context; set by the dialog's module.
void set_sort_by_opener(std::function<void(service_ptr_t<ui_edit_context>, bool selection_only)> opener);

// The order that reverses the selected positions among themselves: the
// outermost selected pair swaps, then the next pair inward, and so on;
// unselected positions keep their items. Empty when nothing would move.
std::vector<std::size_t> reverse_selection_order(const std::vector<bool>& selected);

} // namespace tlyn_shell
