// The half of the standard input component that stands on TagLib and the
// codec libraries: the tag processors, the stream info and the decoders of
// the compressed formats and the embedded pictures. In the component's module it is a module of its own beside it,
// opened the first time one of them is used, so that a start maps neither
// TagLib nor its code; programs that link the component's code (tests,
// tools) link this half in too.
#pragma once

#include "sdk/input/tag_processor.h"
#include "sdk/service/core_api.h"
#include "sdk/ui/album_art.h"

namespace input_std {

struct taglib_part {
    // codec_file_read_info (codec_file_input.h).
    void (*read_codec_info)(const tamberlyne_io::file_ptr& file, const char* kind, file_info& info,
                            abort_callback& abort);
    // codec_file_open_decoder (codec_file_input.h).
    service_ptr (*open_codec_decoder)(const tamberlyne_io::file_ptr& file, const char* kind, const char* path,
                                      abort_callback& abort);
    tag_processor_id3v2_v2& id3v2;
    tag_processor_trailing_v2& trailing;
    tag_processor_flac& flac;
    album_art_extractor_v2& art_reader;
    album_art_editor_v2& art_writer;
};

// The part, opened by the first call (any thread). When its module cannot
// be opened: throws tamberlyne_io::exception_io_data with the loader's
// reason ("Tag support needs input_std_taglib.so: ..."), on every call.
const taglib_part& taglib();

// The file name of the part's module, in the component's folder. It does
// not match the component loader's pattern, so the loader passes it over.
inline constexpr const char* taglib_module_name = "input_std_taglib.so";

} // namespace input_std

// The module's one export: hands it the core's API, as a component entry
// does, and returns its part.
extern "C" const input_std::taglib_part* input_std_taglib_part(core_api_interface* api);
