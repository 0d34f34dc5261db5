// libsoundio, opened when the first output device is listed or opened: the
// sound servers' client libraries it brings are a large part of what a start
// would otherwise map, and a start that plays nothing needs none of them.
#pragma once

#include <soundio/soundio.h>

#include "platform/system/shared_library.h"

struct soundio_api {
    platform::shared_library library{"libsoundio.so.2", "Sound output"};
    TAM_LIBRARY_ENTRY(soundio_create)
    TAM_LIBRARY_ENTRY(soundio_destroy)
    TAM_LIBRARY_ENTRY(soundio_strerror)
    TAM_LIBRARY_ENTRY(soundio_backend_count)
    TAM_LIBRARY_ENTRY(soundio_get_backend)
    TAM_LIBRARY_ENTRY(soundio_backend_name)
    TAM_LIBRARY_ENTRY(soundio_connect_backend)
    TAM_LIBRARY_ENTRY(soundio_flush_events)
    TAM_LIBRARY_ENTRY(soundio_wait_events)
    TAM_LIBRARY_ENTRY(soundio_wakeup)
    TAM_LIBRARY_ENTRY(soundio_output_device_count)
    TAM_LIBRARY_ENTRY(soundio_get_output_device)
    TAM_LIBRARY_ENTRY(soundio_default_output_device_index)
    TAM_LIBRARY_ENTRY(soundio_device_unref)
    TAM_LIBRARY_ENTRY(soundio_device_supports_format)
    TAM_LIBRARY_ENTRY(soundio_device_supports_layout)
    TAM_LIBRARY_ENTRY(soundio_device_supports_sample_rate)
    TAM_LIBRARY_ENTRY(soundio_device_nearest_sample_rate)
    TAM_LIBRARY_ENTRY(soundio_channel_layout_get_default)
    TAM_LIBRARY_ENTRY(soundio_channel_layout_find_channel)
    TAM_LIBRARY_ENTRY(soundio_outstream_create)
    TAM_LIBRARY_ENTRY(soundio_outstream_destroy)
    TAM_LIBRARY_ENTRY(soundio_outstream_open)
    TAM_LIBRARY_ENTRY(soundio_outstream_start)
    TAM_LIBRARY_ENTRY(soundio_outstream_pause)
    TAM_LIBRARY_ENTRY(soundio_outstream_begin_write)
    TAM_LIBRARY_ENTRY(soundio_outstream_end_write)
    TAM_LIBRARY_ENTRY(soundio_outstream_get_latency)
};

// The library, opened on the first call. Throws tamberlyne_io::exception_io
// with the text "Sound output needs libsoundio.so.2: …" when it is missing or
// lacks an entry point, on this and every later call. Any thread.
const soundio_api& soundio_library();
