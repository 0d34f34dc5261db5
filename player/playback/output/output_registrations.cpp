// What the output side registers: the output manager, the fade settings of
// the output preferences, the importers of the old output settings and the
// advanced settings of the exclusive-mode output.
#include <cstdint>

#include "foundation/zcl/format.h"
#include "player/playback/output/output_manager_impl.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/config/cfg_var.h"
#include "sdk/config/config_store.h"
#include "sdk/service/exceptions.h"
#include "sdk/filesystem/file.h"
#include "sdk/config/legacy_number.h"

// Fades start switched off, and each of the six values below starts at 100. This setting takes its
// GUID from a named constant, while the values spell theirs out in place.
config_bool_value cfg_fades_enabled(cfg_fades_enabled_guid, false);
config_int_value
    cfg_fade_in_pause({0x9716970A, 0x4B80, 0x4253, {0xA9, 0x76, 0x20, 0xA9, 0x04, 0x9A, 0x24, 0xAF}}, 100);
config_int_value
    cfg_fade_out_pause({0xC7D425BF, 0x79B2, 0x4560, {0xA7, 0x93, 0x2C, 0xB9, 0x7D, 0xE8, 0x0D, 0x3C}}, 100);
config_int_value
    cfg_fade_in_seek({0x0562FB7A, 0xE1D8, 0x49ED, {0xB7, 0x72, 0x28, 0x9B, 0x32, 0x25, 0x4B, 0x2F}}, 100);
config_int_value
    cfg_fade_out_seek({0xF17C1E6A, 0x26C7, 0x4C25, {0x96, 0xBF, 0xAC, 0x58, 0x98, 0x49, 0xA3, 0x51}}, 100);
config_int_value
    cfg_fade_in_manual({0x695EA866, 0x32EC, 0x48F1, {0x9D, 0xE6, 0x97, 0xCC, 0xC0, 0x2E, 0xDD, 0x69}}, 100);
config_int_value
    cfg_fade_out_manual({0xC7C46CC5, 0xC926, 0x436B, {0xB1, 0xD7, 0xDF, 0x35, 0x89, 0x3A, 0xD9, 0xC4}}, 100);

namespace {

// One statically stored instance serves every request for the output manager, so state kept inside
// it is shared by all callers.
service_factory_single_t<output_manager_impl, output_manager> g_output_manager;

// Old settings files kept the output type and device as raw GUIDs and the
// buffer as a number; they land in the store's keys.
class legacy_guid_importer final : public cfg_var_legacy::cfg_var {
public:
    // Only the pointer to the key is kept, so the text must live as long as the importer. The
    // objects below pass string literals, which last for the whole program.
    legacy_guid_importer(const GUID& guid, const char* key) noexcept : cfg_var(guid), m_key(key) {}
    void set_data_raw(tamberlyne_io::stream_reader* stream, std::size_t size,
                      tamberlyne_io::abort_callback& abort) override {
        // The size is checked before anything is read: a record that is not exactly the 16 bytes
        // of a GUID throws and leaves the store untouched.
        if (size != sizeof(GUID)) throw tamberlyne_io::exception_io_data();
        GUID value{};
        stream->read_object(&value, sizeof value, abort);
        // The store receives the GUID in text form under this importer's key, so one class can
        // serve both the mode and the device.
        tlyn::configStore::get()->setConfigString(m_key, zcl::guid_to_text(value).c_str());
    }

private:
    const char* m_key;
};

class legacy_buffer_importer final : public cfg_var_legacy::cfg_var {
public:
    legacy_buffer_importer(const GUID& guid) noexcept : cfg_var(guid) {}
    void set_data_raw(tamberlyne_io::stream_reader* stream, std::size_t size,
                      tamberlyne_io::abort_callback& abort) override {
        // Only the widths of the plain integer types are accepted. Anything else, zero included,
        // throws before the stream is touched or the store is written.
        if (size != 1 && size != 2 && size != 4 && size != 8) throw tamberlyne_io::exception_io_data();
        const uint64_t raw = read_legacy_lendian(*stream, size, abort);
        // A length: never negative, so the stored bytes read as unsigned.
        const int64_t value = raw > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(raw);
        // The value is capped before it gets here: a raw value of 2^63 is stored as INT64_MAX,
        // where a bare cast would have made it negative.
        tlyn::configStore::get()->setConfigInt("core.output.buffer.ms", value);
    }
};

// These importers sit at namespace scope because constructing them is all the code here does to
// put them in place. Each pairs the GUID of an old record with the key that now holds the value.
legacy_guid_importer
    g_import_mode({0x4EF867C5, 0xBD50, 0x4E87, {0x87, 0x6B, 0x9E, 0x34, 0x70, 0x74, 0xC8, 0x0B}},
                  "core.output.mode");
legacy_guid_importer
    g_import_device({0xC9026507, 0xB29B, 0x4A35, {0xA2, 0xB7, 0x3C, 0x16, 0xBC, 0xCB, 0x03, 0x91}},
                    "core.output.device");
legacy_buffer_importer
    g_import_buffer({0xFDF6606F, 0xAE6C, 0x47B4, {0x99, 0xA2, 0x8E, 0xC0, 0xB2, 0x5C, 0x56, 0x8F}});

// This GUID has two roles: it identifies the checkbox below, and it is the parent of the three
// settings after it. Both uses must keep the same value, or the settings lose their place under
// the checkbox.
constexpr GUID exclusive_overrides = {
    0x43EB27E1, 0xD401, 0x4303, {0x9F, 0x3A, 0x91, 0x7F, 0xAC, 0x6E, 0xF0, 0xE5}};

advconfig_checkbox_factory g_exclusive_overrides("Exclusive output settings",
                                                 "output.exclusive.overrides.enabled", exclusive_overrides,
                                                 advconfig_branch_playback, 0.0, false, 4);
// Starts at 10 and accepts 0 to 10000. The 0.0, 1.0 and 2.0 given to the three child settings set
// their order under the checkbox.
advconfig_integer_range_factory
    g_exclusive_buffer("Hardware buffer (ms)", "output.exclusive.overrides.hardwareBufferMS",
                       {0xC9B39FD9, 0x407D, 0x4ED4, {0x84, 0x3C, 0x7A, 0xAF, 0x1E, 0x40, 0xE8, 0x2A}},
                       exclusive_overrides, 0.0, 10, 0, 10000, 4);
advconfig_checkbox_factory
    g_exclusive_event("Use event", "output.exclusive.overrides.useEvent",
                      {0x065FF538, 0x9142, 0x4D7D, {0x9D, 0x0F, 0xDD, 0xF1, 0x2F, 0x93, 0x10, 0x0B}},
                      exclusive_overrides, 1.0, true, 4);
// Starts at 100 with a range of 0 to 1000, a tenth of the range allowed for the hardware buffer.
advconfig_integer_range_factory
    g_exclusive_preroll("Silent preroll (ms)", "output.exclusive.overrides.prerollMS",
                        {0x62966366, 0x01F3, 0x47AA, {0x9D, 0xE7, 0x15, 0x6B, 0x36, 0x36, 0xCF, 0xB4}},
                        exclusive_overrides, 2.0, 100, 0, 1000, 4);

} // namespace
