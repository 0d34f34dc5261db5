// Key dispatch over a shortcut table of 500 main-menu entries: the program's
// process_key (table walk, command lookup and run) for the last entry's key,
// beside a plain linear scan of the same 40-byte stored records for that key.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "player/shell/keyboard/shortcut_dispatch.h"
#include "player/shell/keyboard/shortcut_table.h"
#include "player/shell/tests/support/shell_env.h"
#include "sdk/ui/mainmenu.h"

namespace {

constexpr uint32_t entries = 500;

// Only the first field varies with i. The table and command_guid both build their GUIDs here, so
// entry i of the table names command i.
GUID command_of(uint32_t i) {
    return GUID{0xBE000000 + i, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
}
// Distinct in the low 16 bits: every virtual key with Shift, then with Ctrl.
uint32_t key_of(uint32_t i) {
    // The modifier part starts at 1, so entry 0 gives 0x100, entry 256 gives 0x200 and the last,
    // 499, gives 0x2F3. Keys stay distinct in 16 bits up to 65,280 entries.
    return (i % 256) | ((1 + i / 256) << 8);
}

class counting_commands : public mainmenu_commands {
public:
    uint32_t command_count() override { return entries; }
    GUID command_guid(uint32_t i) override { return command_of(i); }
    void command_name(uint32_t, zcl::string_base& out) override { out.set_bounded("Command"); }
    bool command_description(uint32_t, zcl::string_base&) override { return false; }
    GUID parent_group() override { return zcl::guid_null; }
    uint32_t sort_priority() override { return 0; }
    bool command_display(uint32_t, zcl::string_base&, uint32_t&) override { return true; }
    void execute_command(uint32_t, service_ptr) override { ++runs; }
    uint64_t runs = 0;
};

struct environment {
    shell_test::shell_env env;
    service_impl_single_t<counting_commands> commands;
    tlyn_shell::shortcut_list table;
    environment() {
        env.api.add<mainmenu_commands>(&commands);
        for (uint32_t i = 0; i < entries; ++i)
            table.push_back({key_of(i), 0, command_of(i), zcl::guid_null});
        // shortcut_process_key receives just a key, so the table has to be stored before the first
        // timed call.
        tlyn_shell::keyboard_shortcuts_store(table);
    }
};

environment& env() {
    // Built on first use, before either timed loop starts, and shared by both benchmarks.
    static environment e;
    return e;
}

void BM_process_key(benchmark::State& state) {
    environment& e = env();
    const uint32_t key = e.table.back().key;
    for (auto _ : state)
        benchmark::DoNotOptimize(tlyn_shell::shortcut_process_key(key));
    // A running total: the environment outlives each call of this function, so runs from earlier
    // calls are included. Zero would mean that no key reached its command.
    state.counters["runs"] = static_cast<double>(e.commands.runs);
}
BENCHMARK(BM_process_key);

void BM_linear_scan_of_records(benchmark::State& state) {
    environment& e = env();
    const std::vector<uint8_t> records = tlyn_shell::shortcuts_serialise(e.table);
    const uint32_t key = e.table.back().key;
    for (auto _ : state) {
        std::size_t found = SIZE_MAX;
        for (std::size_t at = 0; at < records.size(); at += tlyn_shell::shortcut_record_size) {
            uint32_t stored;
            std::memcpy(&stored, records.data() + at, 4);
            // Bits above the low 16 are ignored. With key 0x2F3 the first 499 records miss and the
            // scan stops at offset 499 * 40 = 19960.
            if (((stored ^ key) & 0xFFFF) == 0) {
                found = at;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_linear_scan_of_records);

} // namespace
