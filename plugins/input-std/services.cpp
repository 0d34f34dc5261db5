// The services of the standard input component.
#include "plugins/input-std/album_art_reader.h"
#include "plugins/input-std/codec_file_input.h"
#include "plugins/input-std/pcm_file_input.h"
#include "plugins/input-std/tag_processors.h"
#include "plugins/input-std/zip_archive_service.h"
#include "sdk/input/input_file_type.h"

namespace {

// The files the PCM input opens, for the open-file dialog and the file-type
// associations.
class pcm_file_types : public input_file_type {
public:
    std::size_t get_count() override { return 1; }
    bool get_name(std::size_t index, zcl::string_base& out) override {
        if (index != 0) return false;
        out.set_bounded("WAV files");
        return true;
    }
    bool get_mask(std::size_t index, zcl::string_base& out) override {
        if (index != 0) return false;
        out.set_bounded("*.wav;*.w64");
        return true;
    }
    bool is_associatable(std::size_t) override { return true; }
};

service_factory_single_t<input_std::pcm_file_input, input_entry> g_pcm_file_input;
service_factory_single_t<pcm_file_types> g_pcm_file_types;
// Stream info and tags of FLAC, Ogg Vorbis, Opus and WavPack files.
service_factory_single_t<input_std::codec_file_input, input_entry> g_codec_file_input;
service_factory_single_t<input_std::tag_processor_id3v2_impl, tag_processor_id3v2> g_tag_processor_id3v2;
service_factory_single_t<input_std::tag_processor_trailing_impl, tag_processor_trailing>
    g_tag_processor_trailing;
service_factory_single_t<input_std::tag_processor_flac_impl, tag_processor_flac> g_tag_processor_flac;
// The player's "zip" archive paths (unpack://zip|...): the core serves no
// archive format of its own.
tamberlyne_io::archive_factory_t<input_std::zip_archive_service> g_zip_archive;
// Pictures embedded in FLAC and MP3 files.
service_factory_single_t<input_std::album_art_reader_service, album_art_extractor> g_album_art_reader;
service_factory_single_t<input_std::album_art_writer_service, album_art_editor> g_album_art_writer;

} // namespace
