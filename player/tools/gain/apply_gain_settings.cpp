// Saved options of the two gain forms and the arithmetic of the gain jobs.
#include "player/tools/gain/apply_gain_settings.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "player/tools/gain/scale_engine.h"
#include "sdk/config/cfg_var.h"

namespace lossless_gain {
namespace {

struct saved_set {
    config_int_value target;
    config_bool_value prevent_clipping;
    config_bool_value only_increase;
    config_int_value mode;
    config_float_value specified;
    config_bool_value threads;
    config_bool_value saved;
};

saved_set g_apply_set{
    {{0xFC7A6579, 0xC584, 0x47A0, {0xA3, 0xC6, 0x68, 0x16, 0x27, 0x93, 0xE1, 0x25}}, 89},
    {{0x7AB8DC35, 0x12A2, 0x4427, {0x8B, 0xC1, 0x5E, 0x9A, 0xF2, 0xF2, 0xE1, 0x41}}, false},
    {{0x71B129E7, 0x5743, 0x4AFB, {0x90, 0x85, 0x18, 0xF6, 0xE4, 0xBD, 0x6B, 0xAA}}, false},
    {{0x8070B39E, 0x0B17, 0x47B9, {0xBD, 0xC3, 0x7C, 0xA5, 0x3C, 0x4C, 0x39, 0x65}}, 0},
    {{0x635E96D3, 0xB283, 0x4B57, {0x9B, 0xAE, 0xA9, 0xFE, 0xD4, 0xE6, 0xA9, 0xF8}}, 0.0},
    {{0x912E2317, 0x4997, 0x4ABC, {0xAC, 0xE3, 0x0A, 0xF6, 0xAF, 0xC5, 0xF7, 0x57}}, false},
    {{0x237468B5, 0x0D7B, 0x45DF, {0xA3, 0x27, 0x37, 0xDF, 0xD9, 0x14, 0x39, 0x79}}, false},
};

saved_set g_opus_set{
    {{0x4460502C, 0x2068, 0x428C, {0x84, 0x09, 0xB3, 0x5F, 0xF4, 0x7E, 0x2A, 0x17}}, 89},
    {{0x981CB9F1, 0xCFAC, 0x4D0B, {0xA7, 0xBB, 0x51, 0xC1, 0x31, 0x48, 0x5C, 0x19}}, false},
    {{0x718FCB58, 0xE8B6, 0x4B39, {0xA9, 0xFA, 0x74, 0x0C, 0xC8, 0x39, 0x3F, 0xA9}}, false},
    {{0x47A554A6, 0xD018, 0x41E3, {0x96, 0x69, 0x8E, 0x0B, 0xA5, 0xE0, 0xA5, 0x87}}, 0},
    {{0x4B6A2995, 0xE082, 0x4815, {0xA6, 0xFE, 0xB3, 0x45, 0xBC, 0xD3, 0x2C, 0x3E}}, 0.0},
    {{0x5434578C, 0x02CF, 0x4743, {0xA6, 0x03, 0x16, 0x47, 0x8D, 0xA4, 0x6D, 0x3D}}, false},
    {{0xF92D48A5, 0xA06B, 0x401A, {0xA6, 0x8C, 0xED, 0xA5, 0xB7, 0x35, 0xF4, 0x0C}}, false},
};

saved_set& setOf(gain_form form) {
    return form == gain_form::opus ? g_opus_set : g_apply_set;
}

std::string gainText(double gain) {
    char text[16];
    replaygain_format_gain(static_cast<float>(gain), text);
    return text;
}

} // namespace

apply_gain_settings gain_settings_load(gain_form form) {
    saved_set& set = setOf(form);
    apply_gain_settings out;
    out.target_level = static_cast<float>(set.target.get());
    out.prevent_clipping = set.prevent_clipping.get();
    out.only_increase = set.only_increase.get();
    out.mode = static_cast<int32_t>(set.mode.get());
    out.specified_gain = static_cast<float>(set.specified.get());
    out.use_multiple_threads = set.threads.get();
    return out;
}

void gain_settings_save(gain_form form, const apply_gain_settings& settings) {
    saved_set& set = setOf(form);
    set.target.set(static_cast<int64_t>(std::lround(settings.target_level)));
    set.prevent_clipping.set(settings.prevent_clipping);
    set.only_increase.set(settings.only_increase);
    set.mode.set(settings.mode);
    set.specified.set(settings.specified_gain);
    set.threads.set(settings.use_multiple_threads);
    set.saved.set(true);
}

bool gain_settings_saved(gain_form form) {
    return setOf(form).saved.get();
}

int32_t apply_gain_steps(const apply_gain_settings& settings, float gain, float peak, float step,
                         event_logger& logger) {
    double change;
    if (settings.mode == apply_gain_settings::mode_specified) {
        change = settings.specified_gain;
    } else {
        change = double(gain) + settings.target_level - 89.0;
        if (settings.prevent_clipping) {
            if (!(peak > 0)) throw std::runtime_error("Invalid peak");
            const double limit = std::floor(-20.0 * std::log10(double(peak)) / step) * step;
            if (limit < change) {
                logger.log("Applied gain reduced from " + gainText(change) + " to " + gainText(limit) +
                               " to prevent clipping.",
                           event_logger::severity_info);
                change = limit;
            }
        }
        if (settings.only_increase && !(change >= 0)) {
            logger.log("Calculated gain change is " + gainText(change) +
                           ", but only increasing is allowed; the file stays as it is.",
                       event_logger::severity_info);
            change = 0;
        }
    }
    return gain_to_steps(change, step);
}

replaygain_record shift_replaygain_values(const replaygain_record& values, double x) {
    replaygain_record out = values;
    const double scale = std::pow(10.0, x / 20.0);
    if (out.is_album_gain_set()) out.album_gain = static_cast<float>(out.album_gain - x);
    if (out.is_track_gain_set()) out.track_gain = static_cast<float>(out.track_gain - x);
    if (out.is_album_peak_set()) out.album_peak = static_cast<float>(out.album_peak * scale);
    if (out.is_track_peak_set()) out.track_peak = static_cast<float>(out.track_peak * scale);
    return out;
}

std::size_t apply_gain_worker_count(bool multiple_threads, std::size_t files, std::size_t hardware_threads,
                                    int64_t setting) {
    if (!multiple_threads) return 1;
    std::size_t count = std::min(hardware_threads, files);
    if (setting > 0 && static_cast<std::size_t>(setting) < count) count = static_cast<std::size_t>(setting);
    return std::max<std::size_t>(count, 1);
}

std::size_t opus_gain_worker_count(bool multiple_threads, std::size_t files, std::size_t hardware_threads) {
    if (!multiple_threads) return 1;
    std::size_t count = std::min(hardware_threads, files);
    if (count >= 5) count = 4;
    return std::max<std::size_t>(count, 1);
}

std::optional<float> opus_new_header_gain(const apply_gain_settings& settings, float gain, float peak,
                                          float current) {
    float wanted;
    switch (settings.mode) {
    case apply_gain_settings::mode_specified:
        wanted = settings.specified_gain;
        break;
    case apply_gain_settings::mode_clear_header:
        wanted = 0.0f;
        break;
    default: {
        double change = double(gain) + settings.target_level - 89.0;
        if (settings.prevent_clipping && replaygain_record::is_peak_set(peak) && peak > 0)
            change = std::min(change, -20.0 * std::log10(double(peak)));
        if (settings.only_increase && change < 0) return std::nullopt;
        wanted = static_cast<float>(current + change);
        break;
    }
    }
    if (wanted == current) return std::nullopt;
    return wanted;
}

std::string failure_report_entry(const char* display_path, const char* message) {
    std::string entry = "An error occurred while processing \"";
    entry += display_path;
    entry += "\" : ";
    entry += message;
    entry += "\nThe file was not completely processed.\n\n";
    return entry;
}

} // namespace lossless_gain
