// What the sound-card output types share: the error table and its
// exceptions, the format text, default channel masks, the mapping between
// speaker bits and the sound system's channel ids, the sound system's error
// codes in the table's terms, and the device names for crash reports.
// Everything here is a pure function, callable from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tlyn {

// Result codes of the audio layer that the table knows.
enum : uint32_t {
    audio_error_not_functioning = 0x8007001F,
    audio_error_invalid_arg = 0x80070057,
    audio_error_not_found = 0x80070490,
    audio_error_removed = 0x80070651,
    audio_error_not_initialized = 0x88890001,
    audio_error_device_invalidated = 0x88890004,
    audio_error_buffer_too_large = 0x88890006,
    audio_error_unsupported_format = 0x88890008,
    audio_error_device_in_use = 0x8889000A,
    audio_error_exclusive_not_allowed = 0x8889000E,
    audio_error_endpoint_create_failed = 0x8889000F,
    audio_error_service_not_running = 0x88890010,
    audio_error_buffer_size_not_aligned = 0x88890019,
    audio_error_invalid_device_period = 0x88890020,
    audio_error_resources_invalidated = 0x88890026,
};

// The text for a result code; an unknown code gives "Unknown error" and the
// code as "(XXXXXXXX)", at most 127 bytes.
std::string wasapi_error_text(uint32_t hr);

// Returns for success codes (high bit clear). Otherwise throws
// exception_output_invalidated, exception_output_unsupported_stream_format,
// exception_output_device_in_use, or exception_COM_ with the code and
// wasapi_error_text.
void wasapi_check(uint32_t hr);

// The result code that a sound-system error stands for. Throws
// std::bad_alloc for an out-of-memory error.
uint32_t soundio_error_hresult(int soundio_error);
// wasapi_check of soundio_error_hresult; nothing for 0.
void soundio_check(int soundio_error);

// A device or stream format.
struct wasapi_format {
    uint32_t sample_rate = 0;
    uint32_t channels = 0;
    uint32_t channel_mask = 0; // speaker bits; 0 for none
    uint32_t bits = 0;
    bool is_float = false;
};

// "44100 Hz / 16-bit / 2 channels (0x3)"; " float" after "-bit" for floating
// point; the mask part only when the mask is not 0.
std::string wasapi_format_text(const wasapi_format& format);

// The mask a channel count has when its format gives none. Throws
// exception_io_data above 32 channels.
uint32_t wasapi_default_channel_mask(uint32_t channels);

// The sound system's channel ids of the mask's speakers, in bit order; empty
// when a speaker has no id.
std::vector<int> speaker_mask_to_soundio_channels(uint32_t mask);
// The mask of a channel list, 0 when a channel has no speaker bit or the
// list is not in bit order (channels then match by position).
uint32_t soundio_channels_to_speaker_mask(const std::vector<int>& channels);

// The names of every shared-mode device, "; " between them; false when none
// was written or listing failed.
bool audio_device_names(std::string& out);

} // namespace tlyn
