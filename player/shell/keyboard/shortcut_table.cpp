// The shortcut table: stored form, defaults, load and store, legacy import.
#include "player/shell/keyboard/shortcut_table.h"

#include <cstring>

#include "sdk/config/cfg_var.h"
#include "sdk/config/config_store.h"
#include "sdk/filesystem/file.h"
#include "sdk/service/exceptions.h"
#include "sdk/ui/keyboard_shortcut.h"

namespace tlyn_shell {

namespace {

// Main thread only, like everything that reaches it.
shortcut_list g_table;
// Kept apart from the table's size, since an empty table is a valid loaded state and must not
// trigger another load.
bool g_loaded = false;
global_hotkeys_hook g_hotkeys_hook = nullptr;

// Writes byte by byte, lowest first, so the stored form doesn't depend on the machine: 0x11213A01
// becomes 01 3A 21 11.
void put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}
// Fills exactly 16 bytes. Data4 is already a byte array, so it is copied without reordering.
void put_guid(uint8_t* at, const GUID& g) {
    put32(at, g.Data1);
    at[4] = static_cast<uint8_t>(g.Data2);
    at[5] = static_cast<uint8_t>(g.Data2 >> 8);
    at[6] = static_cast<uint8_t>(g.Data3);
    at[7] = static_cast<uint8_t>(g.Data3 >> 8);
    std::memcpy(at + 8, g.Data4, 8);
}
GUID get_guid(const uint8_t* at) {
    GUID g{};
    g.Data1 = get32(at);
    g.Data2 = static_cast<uint16_t>(at[4] | at[5] << 8);
    g.Data3 = static_cast<uint16_t>(at[6] | at[7] << 8);
    std::memcpy(g.Data4, at + 8, 8);
    return g;
}

void write_table() {
    const std::vector<uint8_t> bytes = shortcuts_serialise(g_table);
    tlyn::configStore::get()->setConfigBlob(keyboard_shortcuts_key, bytes.data(), bytes.size());
}

// The older configuration's copy of the table, handed over when a legacy
// profile is imported.
class legacy_shortcuts_reader final : public cfg_var_legacy::cfg_var {
public:
    legacy_shortcuts_reader() : cfg_var(keyboard_shortcuts_legacy_guid) {}

    void set_data_raw(tamberlyne_io::stream_reader* stream, std::size_t size,
                      tamberlyne_io::abort_callback& abort) override {
        // Checked before reading, so a bad length costs nothing.
        if (size % shortcut_record_size != 0) throw tamberlyne_io::exception_io_data();
        // The bytes are read in full before the import starts, so a read that throws leaves the
        // table as it was.
        std::vector<uint8_t> bytes(size);
        if (size) stream->read_object(bytes.data(), size, abort);
        keyboard_shortcuts_import_legacy(bytes.data(), bytes.size());
    }
};

legacy_shortcuts_reader g_legacy_reader;

} // namespace

// No default carries the global flag and no two share a key, so their order doesn't affect which
// one a key press runs.
shortcut_list shortcut_defaults() {
    using namespace keyboard_key;
    constexpr uint32_t P = 'P', F = 'F', A = 'A', N = 'N', W = 'W', O = 'O', S = 'S', U = 'U';
    constexpr uint32_t enter = 0x0D;
    return {
        {ctrl | P, 0, {0x11213A01, 0x9F36, 0x4E69, {0xA1, 0xBB, 0x7A, 0x72, 0xF4, 0x18, 0xDE, 0x3A}}, {}},
        {ctrl | F, 0, {0xA6CFC2A8, 0x56B3, 0x4D12, {0x88, 0xE7, 0x02, 0x37, 0x96, 0x1A, 0xC4, 0x7E}}, {}},
        {alt | A, 0, {0x77CFBCD0, 0x98DC, 0x4015, {0xB3, 0x27, 0xD7, 0x14, 0x2C, 0x66, 0x48, 0x06}}, {}},
        {ctrl | N, 0, {0xBF72488F, 0x36AC, 0x46B3, {0xA3, 0x6D, 0x19, 0x3E, 0x60, 0xC7, 0x9B, 0xC5}}, {}},
        {ctrl | W, 0, {0xEB7FB5A4, 0x5904, 0x4D2C, {0xB6, 0x6C, 0xD8, 0x82, 0xA3, 0xB1, 0x52, 0x77}}, {}},
        {ctrl | O, 0, {0x69C778AA, 0xB836, 0x40A0, {0x89, 0xCD, 0x7A, 0x2E, 0x50, 0xC1, 0x02, 0xCB}}, {}},
        {ctrl | S, 0, {0x370B720B, 0x4CF7, 0x465B, {0x90, 0x8C, 0x2D, 0x2A, 0xDD, 0x02, 0x79, 0x00}}, {}},
        {ctrl | U, 0, {0x9CA39D38, 0xAC9B, 0x4CCA, {0xB0, 0xCE, 0xC0, 0xF6, 0x2D, 0x18, 0x81, 0x14}}, {}},
        {alt | enter, 1, {0x6F441057, 0x1D18, 0x4A58, {0x9A, 0xC4, 0x8F, 0x40, 0x9C, 0xDA, 0x7D, 0xFD}}, {}},
    };
}

// Checks only the length: 360 bytes give nine entries, 50 bytes throw, and zero bytes give an
// empty list without reading data. Field values are taken as they are; an unknown type is kept,
// and execute_shortcut answers false for it.
shortcut_list shortcuts_parse(const void* data, std::size_t size) {
    if (size % shortcut_record_size != 0) throw tamberlyne_io::exception_io_data();
    const auto* bytes = static_cast<const uint8_t*>(data);
    shortcut_list out;
    out.reserve(size / shortcut_record_size);
    for (std::size_t at = 0; at < size; at += shortcut_record_size) {
        const uint8_t* r = bytes + at;
        // The braces follow the member order of shortcut_record, where type comes second, while in
        // the stored record it comes last, at offset 36.
        out.push_back({get32(r), get32(r + 36), get_guid(r + 4), get_guid(r + 20)});
    }
    return out;
}

// Must use the same offsets as shortcuts_parse: key at 0, command at 4, subcommand at 20, type at
// 36. The buffer is sized up front, so nine entries fill 360 bytes exactly.
std::vector<uint8_t> shortcuts_serialise(const shortcut_list& table) {
    std::vector<uint8_t> out(table.size() * shortcut_record_size);
    uint8_t* r = out.data();
    for (const shortcut_record& e : table) {
        put32(r, e.key);
        put_guid(r + 4, e.command);
        put_guid(r + 20, e.subcommand);
        put32(r + 36, e.type);
        r += shortcut_record_size;
    }
    return out;
}

void keyboard_shortcuts_load() {
    if (g_loaded) return;
    // Set first: a failure below is not retried during the run.
    g_loaded = true;
    tlyn::memBlock::ptr stored = tlyn::configStore::get()->getConfigBlob(keyboard_shortcuts_key, nullptr);
    // Only a missing block selects the defaults here; a block of length zero goes on to the parser
    // and yields an empty table.
    if (stored.is_empty()) {
        g_table = shortcut_defaults();
        return;
    }
    try {
        g_table = shortcuts_parse(stored->data(), stored->size());
    } catch (const tamberlyne_io::exception_io_data&) {
        // The stored value stays as it is until the user applies a new
        // table; this run works with the defaults.
        g_table = shortcut_defaults();
    }
}

// The reference is to the live table, which a store, import or unload changes. Code that runs
// commands while iterating has to take a copy first, as the key dispatch does.
const shortcut_list& keyboard_shortcuts() {
    keyboard_shortcuts_load();
    return g_table;
}

// The order matters: write_table serialises g_table, so the assignment comes first, and the hook
// runs last so that it sees the new table. Marking the table as loaded keeps a later read from
// replacing it with the stored value.
void keyboard_shortcuts_store(const shortcut_list& table) {
    g_loaded = true;
    g_table = table;
    write_table();
    if (g_hotkeys_hook) g_hotkeys_hook();
}

void keyboard_shortcuts_import_legacy(const void* data, std::size_t size) {
    // Parsed into a local first, so a bad length throws before the table or the loaded flag
    // changes.
    shortcut_list parsed = shortcuts_parse(data, size);
    g_loaded = true;
    g_table = std::move(parsed);
    write_table();
}

// Writes nothing, so the stored value stays and is what the next load reads. The hook also remains
// set.
void keyboard_shortcuts_unload() {
    g_table.clear();
    g_table.shrink_to_fit();
    g_loaded = false;
}

// Holds a single hook: a new one replaces the last, and null removes it. Setting it doesn't call
// it; the first call comes with the next store.
void set_global_hotkeys_hook(global_hotkeys_hook hook) {
    g_hotkeys_hook = hook;
}

} // namespace tlyn_shell
