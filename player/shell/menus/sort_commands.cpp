// Parsing the named sort patterns, the Sort popup's node tree, and the
// reversal of a selection.
#include "player/shell/menus/sort_commands.h"

#include <algorithm>
#include <cstring>

#include "foundation/zcl/utf8.h"
#include "platform/shared/text.h"
#include "player/playback/output/menu_node_impl.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/service/md5_hasher.h"

namespace tlyn_shell {

namespace {

// Text from the advanced setting is parsed into a map from name to pattern, and such a map becomes
// the commands of a menu group, each with a GUID derived from its name. current_sort_patterns()
// reads the setting afresh on each call and keeps no copy. The selection reversal stands apart
// from this: it only computes a new order from a list of flags and touches no shared state.
advconfig_string_factory g_sort_patterns("Standard sort patterns", "core.sortPatterns", sort_patterns_setting,
                                         sort_patterns_branch, 0, sort_patterns_default);

// ASCII is folded by arithmetic, so 'A' (65) becomes 'a' (97). The rest of the range below 65536
// goes through uCharLower, and code points above it stay as they are, so letter case still counts
// there.
uint32_t fold(uint32_t c) {
    if (c < 128) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (c < 65536) return uCharLower(c);
    return c;
}

} // namespace

// Compares folded code points, not bytes. If one name runs out first it is the smaller, so "Art"
// comes before "Artist", while "ART" and "art" are less in neither direction and count as the same
// key in an ordered container.
bool sort_name_less::operator()(const std::string& a, const std::string& b) const {
    const char* x = a.c_str();
    const char* y = b.c_str();
    const char* x_end = x + a.size();
    const char* y_end = y + b.size();
    while (x < x_end && y < y_end) {
        uint32_t cx = 0, cy = 0;
        std::size_t nx = zcl::utf8_decode_bounded(x, cx, static_cast<std::size_t>(x_end - x));
        std::size_t ny = zcl::utf8_decode_bounded(y, cy, static_cast<std::size_t>(y_end - y));
        // Names come from parse_sort_patterns, which keeps valid text only;
        // a stray byte compares as itself.
        if (nx == 0) cx = static_cast<unsigned char>(*x), nx = 1;
        if (ny == 0) cy = static_cast<unsigned char>(*y), ny = 1;
        const uint32_t fx = fold(cx), fy = fold(cy);
        if (fx != fy) return fx < fy;
        x += nx;
        y += ny;
    }
    return x == x_end && y != y_end;
}

// Entries end at ';' and split at their first '=', so a pattern may contain '=' but not ';'.
// "A=x;B=y=z;junk" gives A with x and B with y=z; junk has no '=' and is dropped.
sort_pattern_map parse_sort_patterns(const std::string& text) {
    // Only the valid UTF-8 before the first bad sequence counts.
    std::size_t valid = 0;
    while (valid < text.size()) {
        uint32_t cp = 0;
        const std::size_t n = zcl::utf8_decode_bounded(text.c_str() + valid, cp, text.size() - valid);
        if (n == 0) break;
        valid += n;
    }
    sort_pattern_map out;
    std::size_t start = 0;
    while (start < valid) {
        std::size_t end = text.find(';', start);
        // The search runs over the whole text, so a separator beyond the valid part is pulled back
        // to its end.
        if (end == std::string::npos || end > valid) end = valid;
        const std::string entry = text.substr(start, end - start);
        const std::size_t equals = entry.find('=');
        if (equals != std::string::npos) {
            const std::string name = entry.substr(0, equals);
            auto [it, added] = out.emplace(name, entry.substr(equals + 1));
            // emplace leaves an existing entry alone, so a repeated name needs this assignment:
            // the last pattern wins, under the first spelling of the name.
            if (!added) it->second = entry.substr(equals + 1);
        }
        start = end + 1;
    }
    return out;
}

sort_pattern_map current_sort_patterns() {
    zcl::stringLite text;
    g_sort_patterns.get_static_instance().get_state(text);
    return parse_sort_patterns(text.c_str());
}

// The digest bytes are used as they are, so a name gets the same GUID in each run. The exact bytes
// are hashed, without folding: changing only the case of a name changes its GUID.
GUID sort_pattern_sub_guid(const std::string& name) {
    const md5_hasher_result digest = service_get_checked<md5_hasher>()->process_single(name.data(), name.size());
    GUID out;
    static_assert(sizeof(out) == sizeof(digest));
    std::memcpy(&out, digest.data(), sizeof(out));
    return out;
}

service_ptr_t<mainmenu_node> make_sort_node_tree(const sort_pattern_map& patterns, bool can_sort,
                                                 const sort_actions& actions) {
    const uint32_t flags = can_sort ? 0 : mainmenu_display_flags::disabled;
    auto root = tlyn::make_menu_node(mainmenu_node::type_group);
    root->m_flags = flags;
    auto add = [&](std::string name, const GUID& guid, std::function<void()> run) {
        auto node = tlyn::make_menu_node(mainmenu_node::type_command);
        node->m_name = std::move(name);
        node->m_guid = guid;
        node->m_flags = flags;
        node->m_run = std::move(run);
        root->m_children.push_back(node);
    };
    add("Sort by...", sort_by_node, actions.sort_by);
    add("Randomize", randomize_node, actions.randomize);
    add("Reverse", reverse_node, actions.reverse);
    for (const auto& [name, pattern] : patterns) {
        std::function<void()> run;
        // Without a sort action, run must stay empty: a lambda around an empty function would look
        // callable and throw when run. Action and pattern are captured by copy, so the node does
        // not depend on the lifetime of the arguments.
        if (actions.sort) run = [sort = actions.sort, pattern = pattern] { sort(pattern); };
        add("Sort by " + name, sort_pattern_sub_guid(name), std::move(run));
    }
    return root;
}

// Swaps the outermost selected pair and works inwards, leaving unselected items in place. Flags
// 1,0,1,1 swap 0 with 3, then the two ends meet at 2, giving 3,1,2,0. An empty result means that
// nothing would move, as with fewer than two selected items.
std::vector<std::size_t> reverse_selection_order(const std::vector<bool>& selected) {
    const std::size_t count = selected.size();
    if (count < 2) return {};
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    bool swapped = false;
    // A swap happens only while low is below high, so high is at least 1 when it is decremented
    // and cannot wrap below zero.
    std::size_t low = 0, high = count - 1;
    while (true) {
        while (low < high && !selected[low]) ++low;
        while (high > low && !selected[high]) --high;
        if (low >= high) break;
        std::swap(order[low], order[high]);
        swapped = true;
        ++low;
        --high;
    }
    if (!swapped) return {};
    return order;
}

} // namespace tlyn_shell
