// The main menu of 200 groups and 2,000 commands built from the zero root,
// normal and Shift-held, into a counting target and into a menu of the window
// layer; and the duplicate clean-up over 100,000 items beside `sort -u` of
// the same 100,000 paths, in one run so that the ratio can be read.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/testing/driver.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/shell/menus/hmenu_target.h"
#include "player/shell/menus/main/mainmenu_builder.h"
#include "player/shell/menus/flows/playlist_clean_up.h"
#include "player/shell/tests/support/shell_env.h"
#include "sdk/ui/ui_edit_context.h"

namespace {

// Registers synthetic menu groups and commands as services and times the menu builder over them,
// then times duplicate removal on a synthetic track list. Both menu benchmarks set up a menu_env
// outside the timed loop and differ in where the items go: a counter, or a real layer menu that is
// destroyed again. The duplicate benchmark hands a vector-backed edit context and the by_path
// ordering to remove_duplicate_items, and clocks that call and an external sort separately within
// each iteration.
constexpr uint32_t group_count = 200;
constexpr uint32_t command_count = 2000;

// Builds a distinct, repeatable GUID for each pair of kind and n. The number is split over the two
// 16-bit fields, high half first: n = 1999 gives 0 and 1999. Groups and commands use different
// kinds, so group 5 and command 5 do not collide.
GUID numbered(uint32_t kind, uint32_t n) {
    return GUID{kind, static_cast<uint16_t>(n >> 16), static_cast<uint16_t>(n), {1, 2, 3, 4, 5, 6, 7, 8}};
}

// Twenty top-level popups, each with nine popups inside.
class bench_group : public mainmenu_group_popup {
public:
    explicit bench_group(uint32_t n) : m_n(n), m_name("Group " + std::to_string(n)) {}
    GUID group_guid() override { return numbered(0xA0000000, m_n); }
    // The remainder is below 20, so a parent is always a top-level group and nesting stops at two
    // levels. Group 45 sits in group 5, as do 25, 65 and so on up to 185.
    GUID parent_group() override { return m_n < 20 ? zcl::guid_null : numbered(0xA0000000, m_n % 20); }
    uint32_t sort_priority() override { return m_n; }
    void display_name(zcl::string_base& out) override { out.set_bounded(m_name.c_str()); }

private:
    uint32_t m_n;
    std::string m_name;
};

// Ten commands per group; every third is shown only while Shift is held.
class bench_set : public mainmenu_commands {
public:
    explicit bench_set(uint32_t group) : m_group(group) {}
    uint32_t command_count() override { return 10; }
    // Numbers run on across the sets: command 3 of group 12 is 123, and the last one, command 9 of
    // group 199, is 1999.
    GUID command_guid(uint32_t i) override { return numbered(0xC0000000, m_group * 10 + i); }
    void command_name(uint32_t i, zcl::string_base& out) override {
        out.set_bounded(("Command & " + std::to_string(m_group * 10 + i)).c_str());
    }
    bool command_description(uint32_t, zcl::string_base&) override { return false; }
    GUID parent_group() override { return numbered(0xA0000000, m_group); }
    uint32_t sort_priority() override { return 0; }
    bool command_display(uint32_t i, zcl::string_base& name, uint32_t& flags) override {
        command_name(i, name);
        // True for i = 0, 3, 6 and 9, so four commands in ten carry the flag: 800 of the 2,000,
        // leaving 1,200 unflagged.
        flags = i % 3 == 0 ? mainmenu_display_flags::shift_only : 0;
        return true;
    }
    void execute_command(uint32_t, service_ptr) override {}

private:
    uint32_t m_group;
};

// Measures the builder with almost no cost on the receiving side: nothing is stored, only counted.
class counting_target : public mainmenu_menu_target {
public:
    void append_separator() override { ++items; }
    void append_command(uint32_t, const char*, uint32_t) override { ++items; }
    mainmenu_menu_target* append_popup(const char*, uint32_t) override {
        ++items;
        // A popup's contents go to the same object, so items totals every level of the menu, with
        // separators and the popups themselves included.
        return this;
    }
    std::size_t items = 0;
};

// Fills a shell environment with the builder's factory, the groups and one command set per group.
// Set g names group g as its parent, so both must be added for the same range of numbers.
struct menu_env {
    menu_env() {
        env.api.add_factory(builder_factory());
        for (uint32_t g = 0; g < group_count; ++g) {
            env.api.add<mainmenu_group>(new service_impl_t<bench_group>(g));
            env.api.add<mainmenu_commands>(new service_impl_t<bench_set>(g));
        }
        // Ties the two constants to the ten commands each bench_set reports; changing one count
        // alone stops the build.
        static_assert(group_count * 10 == command_count);
    }
    // The statics are made once and shared by every menu_env, however often the library calls a
    // benchmark function. The list is a local one handed to the factory's constructor, so it has
    // to be declared first.
    static service_factory_base* builder_factory() {
        static service_factory_base* list = nullptr;
        static service_factory_t<tlyn_shell::mainmenu_builder_impl, mainmenu_builder> factory{
            service_factory_in_list{list}};
        return &factory;
    }
    shell_test::shell_env env;
};

void BM_mainmenu_counting_target(benchmark::State& state) {
    menu_env menus;
    // Argument 0 is the normal menu and argument 1 the Shift-held one, matching the two Arg calls
    // at the registration.
    const uint32_t flags = state.range(0) ? mainmenu_build_flags::shift_held : mainmenu_build_flags::normal;
    for (auto _ : state) {
        auto builder = mainmenu_builder::g_create();
        builder->set_root(zcl::guid_null);
        // New in each iteration, so the count starts from zero; creating the builder and setting
        // its root are timed too.
        counting_target target;
        builder->build_menu(&target, 1, 0xFFFF, flags);
        benchmark::DoNotOptimize(target.items);
    }
}
BENCHMARK(BM_mainmenu_counting_target)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_mainmenu_layer_menu(benchmark::State& state) {
    menu_env menus;
    ui::test::Driver driver;
    const uint32_t flags = state.range(0) ? mainmenu_build_flags::shift_held : mainmenu_build_flags::normal;
    for (auto _ : state) {
        service_ptr_t<mainmenu_builder> builder;
        ui::HMENU menu = tlyn_shell::build_layer_menu(zcl::guid_null, 1, 0xFFFF, flags, builder);
        // Destroyed inside the loop so that menus do not pile up over the iterations; the measured
        // time therefore covers building and destroying.
        ui::DestroyMenu(menu);
    }
}
BENCHMARK(BM_mainmenu_layer_menu)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A list context over a vector, enough for the clean-up.
class vector_context : public ui_edit_context {
public:
    std::vector<metadb_handle_ptr> items;
    void initialize() override {}
    void finalize() override {}
    uint32_t get_flags() override {
        return ui_edit_context_flags::can_remove | ui_edit_context_flags::positional;
    }
    void get_selection_type(GUID& out) override { out = zcl::guid_null; }
    void get_selection_mask(zcl::bit_array_var&) override {}
    void set_selection(const zcl::bit_array&, const zcl::bit_array&) override {}
    std::size_t get_item_count(std::size_t) override { return items.size(); }
    void get_item(metadb_handle_ptr& out, std::size_t i) override { out = items.at(i); }
    // Replaces whatever out held with the items whose mask bit is set, in list order.
    void get_items(metadb_handle_list_t& out, const zcl::bit_array& mask) override {
        out.remove_all();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (mask.get(i)) out.add_item(items[i]);
    }
    bool is_item_selected(std::size_t) override { return false; }
    // Set bits mark what goes. The survivors are gathered in a second vector and swapped in, so
    // one pass handles any number of removals and keeps their order.
    bool remove_items(const zcl::bit_array& mask) override {
        std::vector<metadb_handle_ptr> kept;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (!mask.get(i)) kept.push_back(items[i]);
        items.swap(kept);
        return true;
    }
    bool reorder_items(const std::size_t*, std::size_t) override { return false; }
    void search() override {}
    void undo_backup() override {}
    bool undo_restore() override { return false; }
    bool redo_restore() override { return false; }
    std::size_t insert_items(std::size_t, const metadb_handle_list_t&, const zcl::bit_array&) override {
        return 0;
    }
    std::size_t query_insert_mark() override { return 0; }
};

// 7919 shares no factor with 60000, so the first 60,000 values of i give each number once in
// scattered order (0, 7919, 15838, ...) and the other 40,000 repeat them: i = 60000 gives 0 again.
// The largest product, 99999 * 7919, is about 792 million and fits an int.
std::vector<std::string> bench_paths() {
    std::vector<std::string> paths;
    for (int i = 0; i < 100000; ++i)
        paths.push_back("/music/" + std::to_string((i * 7919) % 60000) + ".flac");
    return paths;
}

// Path order as "%path_sort%" gives it for these plain paths.
std::vector<std::size_t> by_path(const metadb_handle_list_t& items) {
    std::vector<std::size_t> order(items.get_count());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::strcmp(items[a]->get_location().get_path(), items[b]->get_location().get_path()) < 0;
    });
    return order;
}

void BM_remove_duplicates_100000_beside_sort_u(benchmark::State& state) {
    const std::vector<std::string> paths = bench_paths();
    std::vector<metadb_handle_ptr> handles;
    for (const std::string& p : paths)
        handles.push_back(metadb_handle_create(playable_location(p.c_str(), 0)));
    // The process id keeps benchmark processes running at the same time from sharing an input
    // file.
    const std::string input = "/tmp/tam-bench-paths-" + std::to_string(::getpid());
    {
        FILE* f = ::fopen(input.c_str(), "w");
        for (const std::string& p : paths)
            ::fprintf(f, "%s\n", p.c_str());
        ::fclose(f);
    }
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        service_ptr_t<vector_context> context = new service_impl_t<vector_context>();
        // Each iteration needs the full list again, since the clean-up removes items from the
        // context. The copy is made before the clock starts.
        context->items = handles;
        auto start = std::chrono::steady_clock::now();
        tlyn_shell::remove_duplicate_items(*context, by_path);
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(context->items.size());
        start = std::chrono::steady_clock::now();
        // LC_ALL=C makes sort compare bytes, as strcmp does in by_path. The time includes starting
        // the shell and sort, and reading the file.
        const int rc = ::system(("LC_ALL=C sort -u " + input + " > /dev/null").c_str());
        theirs += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(rc);
    }
    ::remove(input.c_str());
    // Total time of the clean-up over total time of sort; below 1 the clean-up was faster. The
    // benchmark's own reported time covers both together, so this counter is the one that compares
    // them.
    state.counters["ratio_to_sort_u"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_remove_duplicates_100000_beside_sort_u)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
