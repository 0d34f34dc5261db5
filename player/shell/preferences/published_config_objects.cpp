// The published configuration objects: two read-only booleans and the
// variable-bitrate refresh interval, with the advanced setting that holds it.
#include "player/shell/preferences/published_config_objects.h"

#include "foundation/zcl/exceptions.h"
#include "sdk/config/advconfig.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/config/config_object.h"
#include "sdk/filesystem/file.h"

namespace tlyn_shell {

namespace {

advconfig_integer_range_factory g_vbr_update_rate("VBR bitrate update interval (seconds)",
                                                  "playback.vbrUpdateRate", guid_vbr_update_rate_entry,
                                                  advconfig_branch_display, 0.0, vbr_update_rate_default, 0,
                                                  vbr_update_rate_max);

// A boolean that is always true. Writing it is the caller's mistake: it is
// refused before anything is read, so the value cannot change.
class config_object_fixedbool : public config_object {
public:
    explicit config_object_fixedbool(const GUID& guid) : m_guid(guid) {}
    GUID get_guid() override { return m_guid; }
    void get_data(tamberlyne_io::stream_writer* stream, tamberlyne_io::abort_callback& abort) override {
        const unsigned char value = 1;
        stream->write(&value, 1, abort);
    }
    void set_data(tamberlyne_io::stream_reader*, tamberlyne_io::abort_callback&, bool) override {
        throw zcl::exception_invalid_params();
    }

private:
    const GUID m_guid;
};

// The interval changes only through the advanced setting; a write here is
// accepted and ignored, as readers of old versions expect.
class config_object_vbr_update_rate : public config_object {
public:
    GUID get_guid() override { return guid_vbr_update_rate_object; }
    void get_data(tamberlyne_io::stream_writer* stream, tamberlyne_io::abort_callback& abort) override {
        stream->write_lendian_u32(static_cast<uint32_t>(static_cast<int32_t>(vbr_update_rate())), abort);
    }
    void set_data(tamberlyne_io::stream_reader*, tamberlyne_io::abort_callback&, bool) override {}
};

service_factory_single_t<config_object_fixedbool> g_fixed_true_a(guid_fixed_true_a);
service_factory_single_t<config_object_fixedbool> g_fixed_true_b(guid_fixed_true_b);
service_factory_single_t<config_object_vbr_update_rate> g_vbr_update_rate_object;

} // namespace

int64_t vbr_update_rate() {
    return g_vbr_update_rate.get_static_instance().get_value();
}

} // namespace tlyn_shell
