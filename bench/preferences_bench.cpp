// Opening the Preferences dialog builds its page tree from every page and
// branch (sort by GUID, link, prune, sort each level); the Sort popup builds
// one node per named sort pattern, each with its digest sub-GUID. Each runs
// at two sizes in one program, the second twice the first, so that linear
// growth shows as twice the time.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "player/shell/menus/flows/sort_commands.h"
#include "player/shell/preferences/preferences_tree.h"
#include "sdk/preferences_page.h"

namespace {

using namespace tlyn_shell;

// A third of the entries are branches, each holding two pages; the rest sit
// at the top level; names repeat so that ties fall to the names.
std::vector<preferences_tree_entry> entries_of(int count) {
    std::vector<preferences_tree_entry> out;
    for (int i = 0; i < count; ++i) {
        preferences_tree_entry e;
        e.guid = GUID{static_cast<uint32_t>(i * 2654435761u), 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
        e.name = "Page " + std::to_string(i % 37);
        e.parent_guid = preferences_root_guid;
        const int branch = i - i % 3;
        if (i % 3 == 0) {
            e.is_branch = true;
        } else {
            e.parent_guid =
                GUID{static_cast<uint32_t>(branch * 2654435761u), 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
        }
        out.push_back(std::move(e));
    }
    return out;
}

void BM_PreferencesTree(benchmark::State& state) {
    const auto entries = entries_of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto tree = preferences_tree::build(entries);
        benchmark::DoNotOptimize(tree.top().data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PreferencesTree)->Arg(150)->Arg(300)->Complexity();

void BM_SortNodeTree(benchmark::State& state) {
    std::string text;
    for (int64_t i = 0; i < state.range(0); ++i)
        text += "pattern " + std::to_string(i) + "=%title%|%date%;";
    for (auto _ : state) {
        auto tree = make_sort_node_tree(parse_sort_patterns(text), true, {});
        benchmark::DoNotOptimize(tree.get_ptr());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SortNodeTree)->Arg(100)->Arg(200)->Complexity();

} // namespace
