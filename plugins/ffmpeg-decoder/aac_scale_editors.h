// The lossless gain editors of the containers of AAC (and MPEG audio in
// MP4) that this decoder handles, and the one editor it registers, which
// hands each file to the editor of its kind by extension:
// - ADTS streams (.aac, .adts): the frames between a leading ID3v2 tag and
//   trailing ID3v1/APEv2 tags, one raw data block each;
// - MP4 files (.m4a, .mp4, .m4b): the samples of the first sound track, found
//   through its sample table;
// - Matroska files (.mka, .mkv, .webm): the frames of the first audio track's
//   blocks, every kind of lacing;
// - plain MPEG audio streams (.mp3, .mp2, .mpa): mpeg_scale_editor.
//
// Every editor finds all frames of a file before it hands over the first,
// so a file it cannot rewrite whole (fragmented MP4, ADTS frames with a CRC
// or several raw data blocks, Matroska clusters of unknown size or tracks
// with content encodings) is refused as unsupported with nothing changed.
// Frames are edited in place in the caller's file, which must be open for
// writing in apply mode; only the bytes the scaler changed differ afterwards
// (the spans read are written back whole).
//
// One file's thread at a time; run blocks and honours abort between reads.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/input/lossless_gain.h"

namespace ffmpeg_decoder {

class adts_scale_editor : public format_specific_scale_editor {
public:
    GUID get_input_guid() override;
    void run(const char* path, tamberlyne_io::file_ptr file, format_specific_scale_callback::ptr callback,
             uint32_t mode, tamberlyne_io::abort_callback& abort) override;
};

class mp4_scale_editor : public format_specific_scale_editor {
public:
    GUID get_input_guid() override;
    void run(const char* path, tamberlyne_io::file_ptr file, format_specific_scale_callback::ptr callback,
             uint32_t mode, tamberlyne_io::abort_callback& abort) override;
};

class matroska_scale_editor : public format_specific_scale_editor {
public:
    GUID get_input_guid() override;
    void run(const char* path, tamberlyne_io::file_ptr file, format_specific_scale_callback::ptr callback,
             uint32_t mode, tamberlyne_io::abort_callback& abort) override;
};

// The editor registered for the decoder's entry: by the path's extension one
// of the editors above; exception_io_unsupported_format for any other.
class ffmpeg_scale_editor : public format_specific_scale_editor {
public:
    GUID get_input_guid() override;
    void run(const char* path, tamberlyne_io::file_ptr file, format_specific_scale_callback::ptr callback,
             uint32_t mode, tamberlyne_io::abort_callback& abort) override;
};

// Where one frame lies in the file.
struct scale_frame {
    uint64_t offset;
    uint32_t size;
};

// What the container editors share once they know a file's frames: the
// first one goes to on_first_frame; in apply mode every frame goes, in file
// order, to process_frame, read and written back in spans of about 1 MiB
// (a span is written only when a frame in it changed), with progress after
// each span. exception_io_data when frames overlap.
void scale_frames(tamberlyne_io::file& file, std::vector<scale_frame> frames,
                  format_specific_scale_callback& callback, uint32_t mode,
                  tamberlyne_io::abort_callback& abort);

// Bounds of a file's audio between a leading ID3v2 tag and trailing ID3v1
// and APEv2 tags.
struct tagged_audio {
    uint64_t begin = 0;
    uint64_t end = 0;
};
tagged_audio find_tagged_audio(tamberlyne_io::file& file, tamberlyne_io::abort_callback& abort);

} // namespace ffmpeg_decoder
