// libFLAC, opened when the first FLAC stream is encoded for a renderer: a
// start, and a renderer sent WAV or LPCM, needs none of it.
#pragma once

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include "platform/system/shared_library.h"

namespace KV::UPnP {

struct flac_api {
    platform::shared_library library{"libFLAC.so.12", "FLAC streaming"};
    TAM_LIBRARY_ENTRY(FLAC__metadata_object_delete)
    TAM_LIBRARY_ENTRY(FLAC__metadata_object_new)
    TAM_LIBRARY_ENTRY(FLAC__metadata_object_picture_set_data)
    TAM_LIBRARY_ENTRY(FLAC__metadata_object_picture_set_mime_type)
    TAM_LIBRARY_ENTRY(FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair)
    TAM_LIBRARY_ENTRY(FLAC__metadata_object_vorbiscomment_resize_comments)
    TAM_LIBRARY_ENTRY(FLAC__metadata_object_vorbiscomment_set_comment)
    TAM_LIBRARY_ENTRY(FLAC__stream_encoder_delete)
    TAM_LIBRARY_ENTRY(FLAC__stream_encoder_finish)
    TAM_LIBRARY_ENTRY(FLAC__stream_encoder_init_ogg_stream)
    TAM_LIBRARY_ENTRY(FLAC__stream_encoder_init_stream)
    TAM_LIBRARY_ENTRY(FLAC__stream_encoder_new)
    TAM_LIBRARY_ENTRY(FLAC__stream_encoder_process_interleaved)
    TAM_LIBRARY_ENTRY(FLAC__stream_encoder_set_bits_per_sample)
    TAM_LIBRARY_ENTRY(FLAC__stream_encoder_set_channels)
    TAM_LIBRARY_ENTRY(FLAC__stream_encoder_set_compression_level)
    TAM_LIBRARY_ENTRY(FLAC__stream_encoder_set_metadata)
    TAM_LIBRARY_ENTRY(FLAC__stream_encoder_set_ogg_serial_number)
    TAM_LIBRARY_ENTRY(FLAC__stream_encoder_set_sample_rate)
    TAM_LIBRARY_ENTRY(FLAC__stream_encoder_set_streamable_subset)
};

// The library, opened on the first call. Throws tamberlyne_io::exception_io
// with the text "FLAC streaming needs libFLAC.so.12: …" when it is missing
// or lacks an entry point, on this and every later call. Any thread.
const flac_api& flac_library();

} // namespace KV::UPnP
