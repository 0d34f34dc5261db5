// The AAC scaler and its factory.
#include "player/tools/gain/aac_scaler.h"

#include "player/tools/gain/gain_bits.h"
#include "sdk/input/audio_frame_headers.h"
#include "sdk/service/exceptions.h"

using tamberlyne_io::exception_io_data;

namespace lossless_gain {

// Connects the raw data block walk to the scaler service. The factory takes the AAC configuration
// out of the container's setup data, and the scaler keeps it. set_gain_db() checks it and turns
// the gain into whole steps, and must succeed once before process_frame() can change frames in
// place.
aac_stream_format aac_scalable_format(const uint8_t* config, std::size_t size) {
    if (config == nullptr || size < 2) throw exception_io_data();
    aac_stream_format format;
    // The bytes 0x12 0x10 begin with the bits 00010 and 0100: object type 2 and index 4, which are
    // accepted.
    format.object_type = read_bits(config, 0, 5);
    format.sampling_index = read_bits(config, 5, 4);
    if ((format.object_type != 2 && format.object_type != 5) || format.sampling_index > 11)
        throw exception_io_data();
    return format;
}

namespace {

class aac_scaler : public format_specific_scaler {
public:
    explicit aac_scaler(std::vector<uint8_t> config) : m_config(std::move(config)) {}

    float get_step_db() override { return gain_step_layer3; }
    void set_gain_db(float gain) override {
        const int32_t steps = gain_to_steps(gain, gain_step_layer3);
        // This may throw, so it comes before the steps and the ready flag are set; a refused
        // configuration leaves the earlier state as it was.
        m_format = aac_scalable_format(m_config.data(), m_config.size());
        m_steps = steps;
        m_ready = true;
    }
    void on_first_frame(const void*, std::size_t) override {}
    void process_frame(void* frame, std::size_t size) override {
        if (!m_ready) throw exception_io_data();
        try {
            // The walk ends before the first write, so a frame it refuses stays unchanged.
            aac_standard_walker().apply(static_cast<uint8_t*>(frame), size, m_format, m_steps);
        } catch (const exception_aacdec&) {
            throw exception_io_data();
        }
    }

private:
    std::vector<uint8_t> m_config;
    aac_stream_format m_format;
    int32_t m_steps = 0;
    bool m_ready = false;
};

class aac_factory : public format_specific_scaler_factory {
public:
    format_specific_scaler::ptr create(const GUID& kind, uint32_t parameter, const void* setup,
                                       std::size_t setup_size) override {
        std::vector<uint8_t> config;
        try {
            config = aac_config_from_container(kind, parameter, setup, setup_size);
        } catch (const exception_io_data&) {
            // Setup data without a usable configuration gives a null scaler, not an exception.
            return {};
        }
        return new service_impl_t<aac_scaler>(std::move(config));
    }
};

service_factory_single_t<aac_factory, format_specific_scaler_factory> g_aac_factory;

} // namespace

format_specific_scaler_factory::ptr aac_scaler_factory() {
    return &g_aac_factory.get_static_instance();
}

} // namespace lossless_gain
