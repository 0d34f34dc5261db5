// The TagLib half as a table, for the programs that link it and for its own
// module's export.
#include "plugins/input-std/album_art_reader.h"
#include "plugins/input-std/codec_file_input.h"
#include "plugins/input-std/tag_processors.h"
#include "plugins/input-std/taglib_part.h"

namespace input_std {

const taglib_part& taglib() {
    static service_impl_single_t<tag_processor_id3v2_impl> id3v2;
    static service_impl_single_t<tag_processor_trailing_impl> trailing;
    static service_impl_single_t<tag_processor_flac_impl> flac;
    static service_impl_single_t<album_art_reader_service> art_reader;
    static service_impl_single_t<album_art_writer_service> art_writer;
    static const taglib_part part{&codec_file_read_info, &codec_file_open_decoder, id3v2, trailing, flac, art_reader, art_writer};
    return part;
}

} // namespace input_std
