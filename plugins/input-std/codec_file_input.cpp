#include "plugins/input-std/codec_file_input.h"

#include <strings.h>

#include "plugins/input-std/single_track.h"
#include "plugins/input-std/taglib_part.h"
#include "sdk/filesystem/filesystem.h"

namespace input_std {

using tamberlyne_io::file_ptr;

namespace {

class codec_info_reader : public single_track<input_info_reader> {
public:
    codec_info_reader(file_ptr file, const char* kind, const taglib_part& part, abort_callback& abort)
        : single_track(std::move(file)) {
        part.read_codec_info(m_file, kind, m_info, abort);
    }
};

} // namespace

const char* codec_file_kind(const char* extension) {
    if (!extension) return "";
    if (::strcasecmp(extension, "flac") == 0) return codec_kind_flac;
    if (::strcasecmp(extension, "ogg") == 0 || ::strcasecmp(extension, "oga") == 0) return codec_kind_ogg;
    if (::strcasecmp(extension, "opus") == 0) return codec_kind_opus;
    if (::strcasecmp(extension, "wv") == 0) return codec_kind_wavpack;
    if (::strcasecmp(extension, "mp3") == 0) return codec_kind_mp3;
    return "";
}

bool codec_file_input::is_our_path(const char*, const char* extension) {
    return *codec_file_kind(extension) != '\0';
}

void codec_file_input::open_v3(service_ptr& out, const GUID& cls, file_ptr hint, const char* path,
                               const service_ptr_t<event_logger>&, abort_callback& abort) {
    const bool decode = cls == input_decoder::class_guid;
    // Tag writing belongs to the next input that claims the path.
    if (cls != input_info_reader::class_guid && !decode) throw tamberlyne_io::exception_io_unsupported_format();
    const char* kind = codec_file_kind(tamberlyne_io::filesystem::g_get_extension(path).c_str());
    // A web address is read by the external decoder's own programs.
    if (!*kind || tamberlyne_io::filesystem::g_is_remote(path)) throw tamberlyne_io::exception_io_unsupported_format();
    file_ptr f = hint;
    if (f.is_empty()) f = tamberlyne_io::filesystem::g_open_read(path, abort);
    // A stream that cannot go back (a web address) is the external decoder's.
    if (!f->can_seek()) throw tamberlyne_io::exception_io_unsupported_format();
    // Without the TagLib half of the component the external decoder reads
    // the file too.
    const taglib_part* part = nullptr;
    try {
        part = &taglib();
    } catch (const tamberlyne_io::exception_io_data&) {
        throw tamberlyne_io::exception_io_unsupported_format();
    }
    if (decode)
        out = part->open_codec_decoder(f, kind, path, abort);
    else
        out = static_cast<input_info_reader*>(new service_impl_t<codec_info_reader>(f, kind, *part, abort));
}

} // namespace input_std
