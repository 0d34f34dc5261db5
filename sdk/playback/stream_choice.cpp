/*
 * Hashes decoder and path into a setting name, and checks a stored choice against the file's
 * stream count before it is used.
 */
#include "sdk/playback/stream_choice.h"

#include <cstring>

#include "foundation/zcl/format.h"
#include "foundation/zcl/digests/md5.h"

std::string stream_choice_setting_name(const GUID& decoder, const char* path) {
    std::string text = zcl::guid_to_text(decoder).c_str();
    text += ':';
    text += path;
    const zcl::md5_digest digest = zcl::md5_of(text.data(), text.size());
    uint64_t halves[2] = {0, 0};
    // Starts at the highest byte, so digest byte 0 ends up lowest on any machine.
    for (int half = 0; half < 2; ++half)
        for (int i = 7; i >= 0; --i)
            halves[half] = (halves[half] << 8) | digest[half * 8 + i];
    return "streamChoice." + std::to_string(halves[0] ^ halves[1]);
}

uint32_t stream_choice_pick(const GUID& decoder, const char* path, uint32_t count, uint32_t default_stream) {
    service_ptr_t<stream_choice_store> store;
    if (!std_api_try_get(store)) return default_stream;
    const int32_t chosen = store->get_choice(decoder, path);
    // Both -1 and an index at or past count fall through to the default.
    if (chosen >= 0 && static_cast<uint32_t>(chosen) < count) return static_cast<uint32_t>(chosen);
    return default_stream;
}
