// A context menu of 300 commands built for 10,000 tracks (model, item trees,
// nodes and identifiers), and tracks_to_text of 100,000 tracks beside the
// drag-and-drop data object's format_tracks_as_text, both through one title
// per track and the copy-command pattern.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "player/playlists/incoming/ole_transfer.h"
#include "player/shell/menus/context/contextmenu_groups.h"
#include "player/shell/menus/context/tracks_to_text.h"
#include "player/shell/tests/support/shell_env.h"
#include "sdk/tests/support/loader_test_services.h"
#include "sdk/titleformat/titleformat.h"
#include "sdk/titleformat/titleformat_config.h"
#include "sdk/ui/contextmenu.h"
#include "sdk/ui/keyboard_shortcut.h"

namespace {

// Times building a context menu and turning tracks into text, over made-up tracks and commands. A
// shared environment is built once and holds the program's own services next to 300 simple
// commands; each benchmark asks for it before making its tracks. When a track is asked for its
// title, it runs the given script with a hook that answers the title field from the track's own
// string, so no media file is read. Making the tracks stays outside the timed loops.
class title_hook final : public titleformat_hook {
public:
    explicit title_hook(const std::string& title) : m_title(title) {}
    bool process_field(titleformat_text_out* out, const char* name, std::size_t length,
                       bool& found) override {
        // The name comes with a length, so it is compared through a string of exactly that length.
        // Returning false leaves found untouched, and any field but title ends here.
        if (std::string(name, length) != "title") return false;
        out->write(titleformat_inputtypes::meta, m_title.c_str());
        found = true;
        return true;
    }
    bool process_function(titleformat_text_out*, const char*, std::size_t, titleformat_hook_function_params*,
                          bool&) override {
        return false;
    }

private:
    // A reference, not a copy: the string must outlive the hook. format_title keeps to this by
    // making the hook on its stack from a member of the track.
    const std::string& m_title;
};

class titled_handle : public sdk_test::location_handle {
public:
    titled_handle(const std::string& path, std::string title)
        : location_handle(playable_location(path.c_str(), 0)), m_title(std::move(title)) {}
    // The caller's hook is ignored, so fields that only it could answer stay unknown to the
    // script. The output filter is passed on.
    bool format_title(titleformat_hook*, zcl::string_base& out, titleformat_object* script,
                      titleformat_output_filter* filter) override {
        title_hook hook(m_title);
        script->run(&hook, out, filter);
        return true;
    }

private:
    std::string m_title;
};

// A command with a single item, which is why every method ignores the index it is given. Running
// it does nothing, and it offers no description.
class one_command : public contextmenu_item_simple {
public:
    // Only the first GUID field varies, which keeps the commands distinct: command 0 gets
    // 0xB0000000 and command 299 gets 0xB000012B.
    explicit one_command(uint32_t n)
        : m_guid{0xB0000000 + n, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}}, m_name("Command " + std::to_string(n)) {}
    uint32_t item_count() override { return 1; }
    GUID item_guid(uint32_t) override { return m_guid; }
    void item_name(uint32_t, zcl::string_base& out) override { out.set_bounded(m_name.c_str()); }
    void item_default_path(uint32_t, zcl::string_base& out) override { out.set_bounded(""); }
    bool item_description(uint32_t, zcl::string_base&) override { return false; }
    void context_command(uint32_t, const metadb_handle_list_t&, const GUID&) override {}

private:
    GUID m_guid;
    std::string m_name;
};

// Copies the factories of one service class from the program's global list into the test API. They
// are collected first and added last to first, because the list can only be walked forward: a list
// of A, B, C is added as C, B, A. A class with no factory adds nothing.
void add_program_services(tam_testing::test_core_api& api, const GUID& cls) {
    std::vector<service_factory_base*> all;
    for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next())
        if (f->get_class_guid() == cls) all.push_back(f);
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        api.add_factory(*it);
}

metadb_handle_list_t make_tracks(std::size_t count) {
    metadb_handle_list_t out;
    for (std::size_t i = 0; i < count; ++i)
        out.add_item(new service_impl_t<titled_handle>("file:///music/" + std::to_string(i) + ".flac",
                                                       "Title number " + std::to_string(i)));
    return out;
}

struct environment {
    // Declared before items, so it is constructed first and destroyed last; the commands are
    // released while the API they were added to still exists.
    shell_test::shell_env env;
    std::vector<service_ptr_t<one_command>> items;
    environment() {
        for (const GUID& cls : {contextmenu_group::class_guid, contextmenu_group_paths::class_guid,
                                contextmenu_builder::class_guid, keyboard_shortcut_service::class_guid,
                                titleformat_config::class_guid, titleformat_compiler::class_guid})
            add_program_services(env.api, cls);
        for (uint32_t i = 0; i < 300; ++i) {
            items.push_back(new service_impl_t<one_command>(i));
            env.api.add<contextmenu_item>(items.back());
        }
    }
};

// Made on the first call and shared by all three benchmarks, so the services and commands are
// registered once. The benchmarks call it for that effect and drop the result.
environment& env() {
    static environment e;
    return e;
}

void BM_build_menu_of_300_for_10000_tracks(benchmark::State& state) {
    env();
    const metadb_handle_list_t tracks = make_tracks(10000);
    std::size_t commands = 0;
    for (auto _ : state) {
        // A new builder for each iteration, so its creation is part of the measured time along
        // with the build.
        service_ptr_t<contextmenu_builder> builder = contextmenu_builder::g_create();
        builder->init_for_tracks(tracks, contextmenu_build_flags::show_shortcuts |
                                             contextmenu_build_flags::reduced_view);
        // A menu without a root node counts as 0. The value of the last iteration is the one
        // reported.
        commands = builder->root_node() ? builder->root_node()->child_count() : 0;
    }
    state.counters["commands"] = static_cast<double>(commands);
}
BENCHMARK(BM_build_menu_of_300_for_10000_tracks)->Unit(benchmark::kMillisecond);

void BM_tracks_to_text_100000(benchmark::State& state) {
    env();
    const metadb_handle_list_t tracks = make_tracks(100000);
    // The string lives outside the loop, so its final size can be reported as a counter. The next
    // benchmark reports the same counter, which lets the two output sizes be compared.
    std::string text;
    for (auto _ : state)
        benchmark::DoNotOptimize(tlyn_shell::tracks_to_text(tracks, zcl::guid_null, text));
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_tracks_to_text_100000)->Unit(benchmark::kMillisecond);

void BM_format_tracks_as_text_100000(benchmark::State& state) {
    env();
    const metadb_handle_list_t tracks = make_tracks(100000);
    std::string text;
    for (auto _ : state)
        benchmark::DoNotOptimize(tamberlyne_playlists::format_tracks_as_text(tracks, text));
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_format_tracks_as_text_100000)->Unit(benchmark::kMillisecond);

} // namespace
