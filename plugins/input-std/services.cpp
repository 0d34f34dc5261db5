// The services of the standard input component.
#include "plugins/input-std/album_art_reader.h"
#include "plugins/input-std/codec_file_input.h"
#include "plugins/input-std/pcm_file_input.h"
#include "plugins/input-std/taglib_part.h"
#include "plugins/input-std/zip_archive_service.h"
#include "sdk/input/input_file_type.h"

namespace {

using tamberlyne_io::file_ptr;

// The services of the TagLib half, registered here so that they are found
// without opening it; each call goes to the half.
class tag_processor_id3v2_forward : public tag_processor_id3v2_v2 {
public:
    // Each call asks taglib() afresh, and the first one opens the half. If it cannot be opened,
    // taglib() throws exception_io_data in place of the result. That outcome is kept in a static
    // object, so later calls throw again without a new attempt.
    void read(const file_ptr& file, file_info& info, abort_callback& abort) override {
        input_std::taglib().id3v2.read(file, info, abort);
    }
    void write(tag_write_callback& callback, const file_ptr& file, const file_info& info,
               abort_callback& abort) override {
        input_std::taglib().id3v2.write(callback, file, info, abort);
    }
    // The bool is the half's own answer, passed on unchanged.
    bool read_ex(const file_ptr& file, file_info& info, abort_callback& abort) override {
        return input_std::taglib().id3v2.read_ex(file, info, abort);
    }
};

// Holds no state of its own, so the single registered object can stand in for the half's trailing
// tag processor.
class tag_processor_trailing_forward : public tag_processor_trailing_v2 {
public:
    void write(const file_ptr& file, const file_info& info, unsigned flags, abort_callback& abort) override {
        input_std::taglib().trailing.write(file, info, flags, abort);
    }
    void remove(const file_ptr& file, abort_callback& abort) override {
        input_std::taglib().trailing.remove(file, abort);
    }
    // tag_offset is an output that the half fills in. Nothing is set here beforehand, so its value
    // after an exception is whatever the caller or the half left there.
    void read(const file_ptr& file, file_info& info, tamberlyne_io::t_filesize& tag_offset,
              abort_callback& abort) override {
        input_std::taglib().trailing.read(file, info, tag_offset, abort);
    }
    int64_t read_ex(const file_ptr& file, file_info& info, abort_callback& abort) override {
        return input_std::taglib().trailing.read_ex(file, info, abort);
    }
};

// Offers writing only.
class tag_processor_flac_forward : public tag_processor_flac {
public:
    void write(const file_ptr& file, const file_info& info, abort_callback& abort) override {
        input_std::taglib().flac.write(file, info, abort);
    }
};

// The cheap questions, the extension and the GUID, are answered here. The TagLib half is opened
// only once a file is really to be read.
class album_art_reader_forward : public album_art_extractor_v2 {
public:
    bool is_our_path(const char*, const char* extension) override {
        return input_std::album_art_takes_extension(extension);
    }
    service_ptr_t<album_art_extractor_instance> open(file_ptr hint, const char* path,
                                                     tamberlyne_io::abort_callback& abort) override {
        return input_std::taglib().art_reader.open(hint, path, abort);
    }
    // This GUID is answered without the half, so listing the services does not open it.
    GUID get_guid() override { return input_std::album_art_reader_guid; }
};

// Follows the reader in the way it splits the work, and asks the same extension test, so reader
// and writer claim the same files.
class album_art_writer_forward : public album_art_editor_v2 {
public:
    bool is_our_path(const char*, const char* extension) override {
        return input_std::album_art_takes_extension(extension);
    }
    service_ptr_t<album_art_editor_instance> open(file_ptr hint, const char* path,
                                                  tamberlyne_io::abort_callback& abort) override {
        // Errors of the half, such as an unsupported format, pass through to the caller as
        // exceptions.
        return input_std::taglib().art_writer.open(hint, path, abort);
    }
    GUID get_guid() override { return input_std::album_art_writer_guid; }
};

// The files the PCM input opens, for the open-file dialog and the file-type
// associations.
class pcm_file_types : public input_file_type {
public:
    std::size_t get_count() override { return 1; }
    // There is one type, index 0. For any other index the answer is false and out stays untouched.
    bool get_name(std::size_t index, zcl::string_base& out) override {
        if (index != 0) return false;
        out.set_bounded("WAV files");
        return true;
    }
    bool get_mask(std::size_t index, zcl::string_base& out) override {
        if (index != 0) return false;
        // Keep this in step with pcm_file_input::is_our_path, which decides by the same two
        // extensions.
        out.set_bounded("*.wav;*.w64");
        return true;
    }
    bool is_associatable(std::size_t) override { return true; }
};

// The second template argument is the service class under which the object is registered. These
// objects are built when the component loads, so their constructors should stay cheap and must not
// call taglib().
service_factory_single_t<input_std::pcm_file_input, input_entry> g_pcm_file_input;
service_factory_single_t<pcm_file_types> g_pcm_file_types;
// Stream info and tags of FLAC, Ogg Vorbis, Opus and WavPack files.
service_factory_single_t<input_std::codec_file_input, input_entry> g_codec_file_input;
// The forwarder is registered here, not the implementation behind it, which is what keeps TagLib
// closed until the first call.
service_factory_single_t<tag_processor_id3v2_forward, tag_processor_id3v2> g_tag_processor_id3v2;
service_factory_single_t<tag_processor_trailing_forward, tag_processor_trailing> g_tag_processor_trailing;
service_factory_single_t<tag_processor_flac_forward, tag_processor_flac> g_tag_processor_flac;
// The player's "zip" archive paths (unpack://zip|...): the core serves no
// archive format of its own.
tamberlyne_io::archive_factory_t<input_std::zip_archive_service> g_zip_archive;
// Pictures embedded in FLAC and MP3 files.
service_factory_single_t<album_art_reader_forward, album_art_extractor> g_album_art_reader;
// Reader and writer are separate services with separate GUIDs, though both reach the same half.
service_factory_single_t<album_art_writer_forward, album_art_editor> g_album_art_writer;

} // namespace
