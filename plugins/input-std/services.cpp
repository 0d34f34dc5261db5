// The services of the standard input component.
#include "plugins/input-std/album_art_reader.h"
#include "plugins/input-std/pcm_file_input.h"
#include "plugins/input-std/tag_processors.h"
#include "plugins/input-std/zip_archive_service.h"

namespace {

service_factory_single_t<input_std::pcm_file_input, input_entry> g_pcm_file_input;
service_factory_single_t<input_std::tag_processor_id3v2_impl, tag_processor_id3v2> g_tag_processor_id3v2;
service_factory_single_t<input_std::tag_processor_trailing_impl, tag_processor_trailing>
    g_tag_processor_trailing;
// The player's "zip" archive paths (unpack://zip|...): the core serves no
// archive format of its own.
tamberlyne_io::archive_factory_t<input_std::zip_archive_service> g_zip_archive;
// Pictures embedded in FLAC and MP3 files.
service_factory_single_t<input_std::album_art_reader_service, album_art_extractor> g_album_art_reader;
service_factory_single_t<input_std::album_art_writer_service, album_art_editor> g_album_art_writer;

} // namespace
