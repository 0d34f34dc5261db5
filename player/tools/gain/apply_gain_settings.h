// The options of the apply-gain and Opus header gain jobs, their two saved
// sets, and the arithmetic both jobs share: the change in dB a file gets,
// the worker counts, the shift of the stored ReplayGain values, and the
// report lines of a failed file. Pure functions; any thread. The saved sets
// are read and written on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "sdk/metadb/file_info.h"

namespace lossless_gain {

class event_logger;

struct apply_gain_settings {
    enum : int32_t { mode_track = 0, mode_album = 1, mode_specified = 2, mode_clear_header = 3 };
    float target_level = 89.0f;  // dB; the ReplayGain reference is 89
    float specified_gain = 0.0f; // dB, mode_specified
    int32_t mode = mode_track;
    bool only_increase = false;
    bool prevent_clipping = false;
    bool use_multiple_threads = false;
};

enum class gain_form { apply_gain, opus };

// The saved options of a form, defaults for a fresh profile.
apply_gain_settings gain_settings_load(gain_form form);
// Saves every option of the form and sets its options-saved flag.
void gain_settings_save(gain_form form, const apply_gain_settings& settings);
// Whether the options of the form were saved at least once.
bool gain_settings_saved(gain_form form);

// The change in whole steps for a file with the ReplayGain gain and peak of
// its mode (ignored in mode_specified). With prevent clipping the peak must be
// above 0 (std::runtime_error "Invalid peak" otherwise) and limits the change
// to whole steps below clipping; with only increase a negative change becomes
// 0. Each reduction is said on logger.
int32_t apply_gain_steps(const apply_gain_settings& settings, float gain, float peak, float step,
                         event_logger& logger);

// The ReplayGain values after the audio got x dB louder: gains - x, peaks
// times 10^(x/20); unset values stay unset.
replaygain_record shift_replaygain_values(const replaygain_record& values, double x);

// Workers of the apply-gain job: 1 without multithreading; else the smaller
// of hardware threads and files, lowered to the setting when that is not 0
// and smaller; at least 1.
std::size_t apply_gain_worker_count(bool multiple_threads, std::size_t files, std::size_t hardware_threads,
                                    int64_t setting);
// Workers of the Opus job: as above without the setting, but at most 4 once
// there would be 5 or more.
std::size_t opus_gain_worker_count(bool multiple_threads, std::size_t files, std::size_t hardware_threads);

// The Opus output gain a file gets, or nothing when it stays as it is.
// current is the header gain now. In the ReplayGain modes the change c is
// computed from the stored values (limited by the peak with prevent
// clipping; a negative c with only increase leaves the file alone) and the
// new gain is current + c, because values measured on the decoded output
// already include the current header gain.
std::optional<float> opus_new_header_gain(const apply_gain_settings& settings, float gain, float peak,
                                          float current);

// The three report lines of a file whose handling failed.
std::string failure_report_entry(const char* display_path, const char* message);

} // namespace lossless_gain
