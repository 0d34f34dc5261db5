// The error table, format text, channel masks and device names shared by the
// sound-card output types.
#include "player/playback/output/devices/wasapi_output.h"

#include <soundio/soundio.h>

#include <cstdio>
#include <new>

#include "player/playback/output/devices/audio_device_enum.h"
#include "sdk/service/exceptions.h"
#include "sdk/playback/output_exceptions.h"

namespace tlyn {

namespace {

// Speaker bits in order, with the sound system's id of each.
constexpr int speaker_ids[] = {
    SoundIoChannelIdFrontLeft,       SoundIoChannelIdFrontRight,
    SoundIoChannelIdFrontCenter,     SoundIoChannelIdLfe,
    SoundIoChannelIdBackLeft,        SoundIoChannelIdBackRight,
    SoundIoChannelIdFrontLeftCenter, SoundIoChannelIdFrontRightCenter,
    SoundIoChannelIdBackCenter,      SoundIoChannelIdSideLeft,
    SoundIoChannelIdSideRight,       SoundIoChannelIdTopCenter,
    SoundIoChannelIdTopFrontLeft,    SoundIoChannelIdTopFrontCenter,
    SoundIoChannelIdTopFrontRight,   SoundIoChannelIdTopBackLeft,
    SoundIoChannelIdTopBackCenter,   SoundIoChannelIdTopBackRight,
};
// 18 entries, for bits 0 to 17. The index in the table is the bit number, so the order of the
// entries must not change.
constexpr unsigned speaker_count = sizeof speaker_ids / sizeof speaker_ids[0];

} // namespace

std::string wasapi_error_text(uint32_t hr) {
    switch (hr) {
    case audio_error_not_functioning:
        return "Device not functioning";
    case audio_error_invalid_arg:
        return "Invalid parameter";
    case audio_error_not_found:
        return "Device not found";
    case audio_error_removed:
        return "Device removed";
    case audio_error_not_initialized:
        return "Not initialized";
    case audio_error_device_invalidated:
        return "Audio device is invalid";
    case audio_error_buffer_too_large:
        return "Buffer too large";
    case audio_error_unsupported_format:
        return "Unsupported format";
    case audio_error_device_in_use:
        return "Audio device in use";
    case audio_error_exclusive_not_allowed:
        return "Exclusive mode not allowed";
    case audio_error_endpoint_create_failed:
        return "The audio device cannot be initialized";
    case audio_error_service_not_running:
        return "The audio service is not running";
    case 0x88890015:
    case 0x88890016:
        return "Unsupported buffer size";
    case audio_error_buffer_size_not_aligned:
        return "Buffer size not aligned";
    case audio_error_invalid_device_period:
        return "Invalid device period";
    case audio_error_resources_invalidated:
        return "Resources invalidated";
    default: {
        char text[128];
        // Eight digits with leading zeros: 0x1F would read "Unknown error (0000001F)", far below
        // the buffer's size.
        std::snprintf(text, sizeof text, "Unknown error (%08X)", hr);
        return text;
    }
    }
}

// Three conditions have exception types of their own, so callers can tell them apart by type; all
// other failures share exception_COM_. For example 0x88890004 throws exception_output_invalidated,
// while 0x8007001F throws exception_COM_ with "Device not functioning".
void wasapi_check(uint32_t hr) {
    if ((hr & 0x80000000u) == 0) return;
    switch (hr) {
    case audio_error_device_invalidated:
    case audio_error_resources_invalidated:
        throw exception_output_invalidated();
    case audio_error_unsupported_format:
        throw exception_output_unsupported_stream_format();
    case audio_error_device_in_use:
        throw exception_output_device_in_use();
    default:
        throw exception_COM_(static_cast<int32_t>(hr), wasapi_error_text(hr).c_str());
    }
}

// Several sound-system errors fold into one code, and the code then decides the exception in
// wasapi_check. SoundIoErrorStreaming becomes audio_error_device_invalidated and so ends as
// exception_output_invalidated. An error without a case counts as a device that is not
// functioning.
uint32_t soundio_error_hresult(int soundio_error) {
    switch (soundio_error) {
    case SoundIoErrorNone:
        return 0;
    case SoundIoErrorNoMem:
        // Thrown here and not returned, so soundio_check reports lack of memory as std::bad_alloc
        // and never as a device error.
        throw std::bad_alloc();
    case SoundIoErrorStreaming:
        return audio_error_device_invalidated;
    case SoundIoErrorIncompatibleDevice:
    case SoundIoErrorIncompatibleBackend:
        return audio_error_unsupported_format;
    case SoundIoErrorOpeningDevice:
        return audio_error_endpoint_create_failed;
    case SoundIoErrorBackendUnavailable:
    case SoundIoErrorSystemResources:
    case SoundIoErrorInitAudioBackend:
        return audio_error_service_not_running;
    case SoundIoErrorInvalid:
        return audio_error_invalid_arg;
    default:
        return audio_error_not_functioning;
    }
}

void soundio_check(int soundio_error) {
    wasapi_check(soundio_error_hresult(soundio_error));
}

std::string wasapi_format_text(const wasapi_format& format) {
    std::string text = std::to_string(format.sample_rate) + " Hz / " + std::to_string(format.bits) + "-bit";
    if (format.is_float) text += " float";
    text += " / " + std::to_string(format.channels) + " channels";
    if (format.channel_mask != 0) {
        // The longest text, " (0xFFFFFFFF)", takes 13 characters and the terminator, so 16 bytes
        // are enough.
        char mask[16];
        std::snprintf(mask, sizeof mask, " (0x%X)", format.channel_mask);
        text += mask;
    }
    return text;
}

// Each mask has as many bits set as there are channels; 0x33 for four channels, for instance, is
// bits 0, 1, 4 and 5. A change must keep this, or channels and speakers no longer pair up.
uint32_t wasapi_default_channel_mask(uint32_t channels) {
    switch (channels) {
    case 0:
        return 0;
    case 1:
        return 0x4;
    case 2:
        return 0x3;
    case 3:
        return 0xB;
    case 4:
        return 0x33;
    case 5:
        return 0x3B;
    case 6:
        return 0x3F;
    case 7:
        return 0x70F;
    case 8:
        return 0x63F;
    case 10:
        return 0x6FF;
    default:
        if (channels > 32) throw tamberlyne_io::exception_io_data();
        // Counts without a case take the lowest bits: 9 channels give 0x1FF. 32 is handled apart
        // because shifting a 32-bit value by 32 is undefined.
        return channels == 32 ? 0xFFFFFFFFu : (1u << channels) - 1;
    }
}

// Mask 0x33 gives front left, front right, back left, back right. Mask 0 also gives an empty list,
// so an empty result alone does not tell "no speakers" from "a speaker without an id".
std::vector<int> speaker_mask_to_soundio_channels(uint32_t mask) {
    std::vector<int> out;
    for (unsigned bit = 0; bit < 32; ++bit) {
        if (!(mask & (1u << bit))) continue;
        // One bit from 18 upwards discards the whole list; a shortened list would shift the
        // channels after the gap.
        if (bit >= speaker_count) return {};
        out.push_back(speaker_ids[bit]);
    }
    return out;
}

// Goes the opposite way to speaker_mask_to_soundio_channels. Front left, front right, front center
// are bits 0, 1 and 2 and give 0x7; front right before front left gives 0.
uint32_t soundio_channels_to_speaker_mask(const std::vector<int>& channels) {
    uint32_t mask = 0;
    int last = -1;
    for (int id : channels) {
        int bit = -1;
        for (unsigned i = 0; i < speaker_count; ++i)
            if (speaker_ids[i] == id) bit = static_cast<int>(i);
        // Out of order or unknown: the mask could not say which channel is
        // which.
        if (bit <= last) return 0;
        mask |= 1u << bit;
        last = bit;
    }
    return mask;
}

bool audio_device_names(std::string& out) {
    try {
        const auto devices = audio_device_list();
        std::string names;
        bool any = false;
        // Starts at 1 because entry 0 is the primary device, which stands for the default and is
        // not a device of its own.
        for (std::size_t i = 1; i < devices.size(); ++i) {
            if (any) names += "; ";
            names += devices[i].name;
            any = true;
        }
        // Assigned only after the list is complete, so a failure while listing leaves the caller's
        // string as it was. With no devices it becomes empty and the result is false.
        out = names;
        return any;
    } catch (const std::exception&) {
        // A crash report goes on without the list.
        return false;
    }
}

} // namespace tlyn
