// Parsing the named sort patterns, the Sort popup's node tree, and the
// reversal of a selection.
#include "player/shell/menus/flows/sort_commands.h"

#include <algorithm>
#include <cstring>

#include "foundation/zcl/digests/md5.h"
#include "foundation/zcl/utf8.h"
#include "platform/shared/text.h"
#include "platform/ui/controls/dialog.h"
#include "player/playback/output/menu_node_impl.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/ui/ui_edit_context.h"

namespace tlyn_shell {

namespace {

advconfig_string_factory g_sort_patterns("Standard sort patterns", "core.sortPatterns", sort_patterns_setting,
                                         sort_patterns_branch, 0, sort_patterns_default);

// Function-local: other files set them from their own static initialisers.
std::function<service_ptr_t<ui_edit_context>()>& context_source() {
    static std::function<service_ptr_t<ui_edit_context>()> source;
    return source;
}
std::function<void(service_ptr_t<ui_edit_context>, bool)>& sort_by_opener() {
    static std::function<void(service_ptr_t<ui_edit_context>, bool)> opener;
    return opener;
}

// Whole playlist or selection: the two sets differ only in these.
constexpr GUID sort_playlist_command = {
    0x298223D5, 0x45DB, 0x4CA0, {0xAF, 0xF1, 0xC0, 0xB2, 0xAE, 0x9B, 0x02, 0x37}};
constexpr GUID sort_playlist_popup = {
    0x5B8AEF2C, 0x6E1A, 0x420D, {0xB4, 0x88, 0x3E, 0x3A, 0x00, 0xE3, 0x9E, 0x28}};
constexpr GUID sort_selection_command = {
    0x0EE734C9, 0x68F0, 0x46FB, {0xAF, 0x5A, 0xF3, 0xDE, 0xCA, 0xF6, 0xAE, 0xD1}};
constexpr GUID sort_selection_popup = {
    0xEE9D6F72, 0x7BC7, 0x4A60, {0x8C, 0x28, 0xB9, 0x6D, 0xED, 0x25, 0x2B, 0xD3}};

// Edit-context flag: the items may be reordered.
constexpr uint32_t context_can_reorder = 2;

// ASCII capitals are folded directly, for example 'A' (65) to 'a' (97). Other code points below
// 65536 go through uCharLower, and higher ones are compared unchanged, so case still counts there.
uint32_t fold(uint32_t c) {
    if (c < 128) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (c < 65536) return uCharLower(c);
    return c;
}

} // namespace

// Decodes one code point from each name per step and advances each by its own byte length, since
// matching characters may differ in size. The map treats two names as the same key when neither is
// less, so "Title" and "title" share one entry.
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
    // Reached when at least one name has run out without a difference. The shorter one sorts
    // first, so "art" comes before "artist"; equal names give false, as std::map requires.
    return x == x_end && y != y_end;
}

sort_pattern_map parse_sort_patterns(const std::string& text) {
    // Only the valid UTF-8 before the first bad sequence counts.
    std::size_t valid = 0;
    // This first pass only measures how many leading bytes are valid; the splitting below never
    // goes past that point.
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
        // The search covers the whole text, so a separator found beyond the valid part is pulled
        // back to its end. An entry cut short there still counts if it has its "=".
        if (end == std::string::npos || end > valid) end = valid;
        const std::string entry = text.substr(start, end - start);
        // Only the first "=" splits, so a pattern may contain more of them: "x=a=b" gives the name
        // "x" and the pattern "a=b". A ";" cannot be part of a pattern.
        const std::size_t equals = entry.find('=');
        if (equals != std::string::npos) {
            const std::string name = entry.substr(0, equals);
            auto [it, added] = out.emplace(name, entry.substr(equals + 1));
            // emplace leaves an existing entry untouched, so the later pattern is assigned by
            // hand: "A=1;a=2" ends as one entry spelled "A" with the pattern "2".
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

// The same spelling gives the same GUID each time, so a node keeps its identity when the menu is
// rebuilt. The exact bytes are hashed: a change of case gives another GUID, although the map sees
// the same name.
GUID sort_pattern_sub_guid(const std::string& name) {
    zcl::md5_hash hash;
    hash.update(name.data(), name.size());
    const zcl::md5_digest digest = hash.finish();
    GUID out;
    static_assert(sizeof(out) == sizeof(digest));
    // The bytes are copied as they stand, without reordering the GUID's fields. The assertion
    // above guards this copy against a size mismatch.
    std::memcpy(&out, digest.data(), sizeof(out));
    return out;
}

service_ptr_t<mainmenu_node> make_sort_node_tree(const sort_pattern_map& patterns, bool can_sort,
                                                 const sort_actions& actions) {
    // One value serves the root and all children, so the nodes are enabled or disabled together.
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
    // The map's order is the menu's order: patterns follow the three fixed nodes, sorted by name
    // with case ignored.
    for (const auto& [name, pattern] : patterns) {
        std::function<void()> run;
        // The action and the pattern are captured by value because the node can outlive the map,
        // which instantiate_dynamic passes as a temporary. Without a sort action the node gets an
        // empty function.
        if (actions.sort) run = [sort = actions.sort, pattern = pattern] { sort(pattern); };
        add("Sort by " + name, sort_pattern_sub_guid(name), std::move(run));
    }
    return root;
}

void set_sort_edit_context_source(std::function<service_ptr_t<ui_edit_context>()> source) {
    context_source() = std::move(source);
}

void set_sort_by_opener(std::function<void(service_ptr_t<ui_edit_context>, bool)> opener) {
    sort_by_opener() = std::move(opener);
}

bool can_sort(ui_edit_context& context, bool selection_only) {
    if (!(context.get_flags() & context_can_reorder)) return false;
    return (selection_only ? context.get_selection_count(2) : context.get_item_count()) > 1;
}

void sort_context(ui_edit_context& context, const char* pattern, bool selection_only) {
    // The capability is tested again when the command runs, as the context may have changed since
    // the menu was built. The Randomize node comes through here too, with a null pattern.
    if (!(context.get_flags() & context_can_reorder)) {
        ui::MessageBeep(0);
        return;
    }
    context.undo_backup();
    context.sort_by_format(pattern, selection_only);
}

void reverse_context(ui_edit_context& context, bool selection_only) {
    if (!(context.get_flags() & context_can_reorder)) {
        ui::MessageBeep(0);
        return;
    }
    const std::size_t count = context.get_item_count();
    if (count < 2) return;
    std::vector<std::size_t> order;
    if (selection_only) {
        std::vector<bool> selected(count);
        for (std::size_t i = 0; i < count; ++i)
            selected[i] = context.is_item_selected(i);
        order = reverse_selection_order(selected);
        // An empty order means that nothing would move; returning here avoids an undo point for no
        // change.
        if (order.empty()) return;
    } else {
        order.resize(count);
        // Each place takes the item from its mirror position: four items give 3, 2, 1, 0.
        for (std::size_t i = 0; i < count; ++i)
            order[i] = count - 1 - i;
    }
    context.undo_backup();
    context.reorder_items(order.data(), order.size());
}

std::vector<std::size_t> reverse_selection_order(const std::vector<bool>& selected) {
    // Starts from the identity order and closes in from both ends, swapping selected pairs. With
    // positions 0, 2 and 4 of five selected, 0 and 4 swap, then both ends meet at 2, which stays:
    // 4, 1, 2, 3, 0.
    const std::size_t count = selected.size();
    if (count < 2) return {};
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i)
        order[i] = i;
    bool swapped = false;
    std::size_t low = 0, high = count - 1;
    while (true) {
        while (low < high && !selected[low])
            ++low;
        while (high > low && !selected[high])
            --high;
        if (low >= high) break;
        std::swap(order[low], order[high]);
        swapped = true;
        ++low;
        // A swap requires low < high, so high is at least 1 here and cannot wrap below zero. After
        // a neighbouring pair the two ends cross, and the test above ends the loop.
        --high;
    }
    if (!swapped) return {};
    return order;
}

} // namespace tlyn_shell

namespace tlyn_shell {

namespace {

// One class serves both Sort commands; the parameter picks the GUIDs, the sort priority and the
// scope handed to each action. The single command is dynamic, so its content comes from
// instantiate_dynamic, while command_display and execute_command do nothing.
template <bool selection_only> class sort_commands_set : public mainmenu_commands_v2 {
public:
    uint32_t command_count() override { return 1; }
    GUID command_guid(uint32_t) override {
        return selection_only ? sort_selection_command : sort_playlist_command;
    }
    void command_name(uint32_t, zcl::string_base& out) override { out.set_bounded("Sort"); }
    bool command_description(uint32_t, zcl::string_base&) override { return false; }
    GUID parent_group() override { return selection_only ? sort_selection_popup : sort_playlist_popup; }
    uint32_t sort_priority() override { return selection_only ? 1 : 2; }
    bool command_display(uint32_t, zcl::string_base&, uint32_t&) override { return false; }
    void execute_command(uint32_t, service_ptr) override {}
    bool is_command_dynamic(uint32_t) override { return true; }
    service_ptr_t<mainmenu_node> instantiate_dynamic(uint32_t) override {
        service_ptr_t<ui_edit_context> context;
        // The context is fetched once per tree and captured by the actions, which keeps it alive
        // and makes them work on this context even if another one has become active by the time a
        // node runs.
        if (context_source()) context = context_source()();
        const bool possible = context.is_valid() && can_sort(*context, selection_only);
        sort_actions actions;
        // Without a context the actions stay empty, and the tree is still built with its nodes
        // disabled.
        if (context.is_valid()) {
            actions.sort_by = [context] {
                // The opener is looked up when the node runs, not when the tree is built, and
                // nothing happens if none is set.
                if (sort_by_opener()) sort_by_opener()(context, selection_only);
            };
            actions.randomize = [context] { sort_context(*context, nullptr, selection_only); };
            actions.reverse = [context] { reverse_context(*context, selection_only); };
            actions.sort = [context](const std::string& pattern) {
                sort_context(*context, pattern.c_str(), selection_only);
            };
        }
        // The patterns are read from the setting for each new tree, so an edited setting shows up
        // the next time one is built.
        return make_sort_node_tree(current_sort_patterns(), possible, actions);
    }
};

// These static objects register both variants as main menu commands: false acts on the whole
// playlist, true on the selection.
service_factory_single_t<sort_commands_set<false>, mainmenu_commands> g_sort_playlist;
service_factory_single_t<sort_commands_set<true>, mainmenu_commands> g_sort_selection;

} // namespace

} // namespace tlyn_shell
