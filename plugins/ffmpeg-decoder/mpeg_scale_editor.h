// The lossless gain editor of plain MPEG audio streams (.mp3, .mp2, .mpa)
// handled by this decoder: walks the frames between a leading ID3v2 tag and
// trailing ID3v1/APEv2 tags, hands every audio frame to the callback and
// writes the frames it changed back in place, under the caller's file.
// The Xing/Info/VBRI frame describes the stream and is never handed over.
#pragma once

#include "sdk/input/lossless_gain.h"

namespace ffmpeg_decoder {

class mpeg_scale_editor : public format_specific_scale_editor {
public:
    GUID get_input_guid() override;
    // exception_io_unsupported_format for another extension or a stream with
    // no MPEG audio frame (or a Layer I one); I/O errors of the file.
    void run(const char* path, tamberlyne_io::file_ptr file, format_specific_scale_callback::ptr callback,
             uint32_t mode, tamberlyne_io::abort_callback& abort) override;
};

} // namespace ffmpeg_decoder
