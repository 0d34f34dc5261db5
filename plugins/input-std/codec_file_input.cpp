#include "plugins/input-std/codec_file_input.h"

#include <FLAC/stream_decoder.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <vector>

#include "foundation/zcl/exceptions.h"
#include "platform/system/shared_library.h"
#include "foundation/zcl/utf8.h"
#include "plugins/input-std/tag_fields.h"
#include "plugins/input-std/taglib_stream.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/input/tag_processor.h"
#include "sdk/playback/audio_chunk.h"
#include "sdk/playback/channel_mask.h"

namespace input_std {

using tamberlyne_io::exception_io_data;
using tamberlyne_io::file_ptr;
using tamberlyne_io::filesize_invalid;

namespace {

constexpr const char* kind_flac = "FLAC";
constexpr const char* kind_ogg = "Ogg Vorbis";
constexpr const char* kind_opus = "Opus";
constexpr const char* kind_wavpack = "WavPack";

// The stream numbers every format reports.
struct stream_numbers {
    unsigned rate = 0;
    unsigned channels = 0;
    unsigned bits = 0;     // 0: not a fixed-point stream
    double seconds = 0;
    uint32_t mask = 0;     // 0: the usual speakers for the channel count
};

void store_stream(const stream_numbers& s, const char* codec, uint64_t file_size, file_info& info) {
    if (s.rate == 0 || s.channels == 0) throw exception_io_data("No audio stream found");
    info.set_duration(s.seconds);
    info.set_info_number("samplerate", s.rate);
    info.set_info_number("channels", s.channels);
    if (s.bits > 0) info.set_info_number("bitspersample", s.bits);
    // The whole file's average, as a player shows it beside the length.
    if (s.seconds > 0 && file_size != filesize_invalid)
        info.set_info_number("bitrate",
                             static_cast<int64_t>((std::floor(file_size * 8.0 / s.seconds) + 500) / 1000));
    const uint32_t mask = s.mask != 0 && static_cast<unsigned>(__builtin_popcount(s.mask)) == s.channels
                              ? s.mask
                              : channel_config_from_count(s.channels);
    channel_mask_field_set(info, mask);
    info.replace_info_field("codec", codec);
}

// A speaker mask a FLAC or Ogg file states in its comments.
uint32_t comment_mask(const TagLib::Ogg::XiphComment* comment) {
    if (!comment) return 0;
    const auto& fields = comment->fieldListMap();
    const auto found = fields.find("WAVEFORMATEXTENSIBLE_CHANNEL_MASK");
    if (found == fields.end() || found->second.isEmpty()) return 0;
    const std::string text = found->second.front().to8Bit(true);
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
}

void read_flac(TagLib::IOStream& stream, file_info& info, uint64_t size) {
    TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), true);
    const TagLib::FLAC::Properties* p = file.audioProperties();
    if (!file.isValid() || !p) throw exception_io_data("Not a FLAC file");
    stream_numbers s;
    s.rate = static_cast<unsigned>(p->sampleRate());
    s.channels = static_cast<unsigned>(p->channels());
    s.bits = static_cast<unsigned>(p->bitsPerSample());
    if (s.rate) s.seconds = static_cast<double>(p->sampleFrames()) / s.rate;
    TagLib::Ogg::XiphComment* comment = file.xiphComment(false);
    s.mask = comment_mask(comment);
    store_stream(s, kind_flac, size, info);
    if (comment) xiph_to_info(*comment, info);
}

void read_vorbis(TagLib::IOStream& stream, file_info& info, uint64_t size) {
    TagLib::Ogg::Vorbis::File file(&stream, true);
    const TagLib::Vorbis::Properties* p = file.audioProperties();
    if (!file.isValid() || !p) throw exception_io_data("Not an Ogg Vorbis file");
    stream_numbers s;
    s.rate = static_cast<unsigned>(p->sampleRate());
    s.channels = static_cast<unsigned>(p->channels());
    s.seconds = p->lengthInMilliseconds() / 1000.0;
    s.mask = comment_mask(file.tag());
    store_stream(s, kind_ogg, size, info);
    if (file.tag()) xiph_to_info(*file.tag(), info);
}

void read_opus(TagLib::IOStream& stream, file_info& info, uint64_t size, int16_t gain) {
    TagLib::Ogg::Opus::File file(&stream, true);
    const TagLib::Ogg::Opus::Properties* p = file.audioProperties();
    if (!file.isValid() || !p) throw exception_io_data("Not an Ogg Opus file");
    stream_numbers s;
    s.rate = static_cast<unsigned>(p->sampleRate());
    s.channels = static_cast<unsigned>(p->channels());
    s.seconds = p->lengthInMilliseconds() / 1000.0;
    s.mask = comment_mask(file.tag());
    store_stream(s, kind_opus, size, info);
    if (file.tag()) xiph_to_info(*file.tag(), info);
    // The identification header's output gain, in dB (Q7.8 in the file).
    char text[32];
    std::snprintf(text, sizeof text, "%.8g", gain / 256.0);
    info.replace_info_field("opus_header_gain", text);
}

void read_wavpack(TagLib::IOStream& stream, file_info& info, uint64_t size) {
    // The tags are the trailing tags, read below like every file's.
    TagLib::WavPack::File file(&stream, true);
    const TagLib::WavPack::Properties* p = file.audioProperties();
    if (!file.isValid() || !p) throw exception_io_data("Not a WavPack file");
    stream_numbers s;
    s.rate = static_cast<unsigned>(p->sampleRate());
    s.channels = static_cast<unsigned>(p->channels());
    s.bits = static_cast<unsigned>(p->bitsPerSample());
    if (s.rate) s.seconds = static_cast<double>(p->sampleFrames()) / s.rate;
    store_stream(s, kind_wavpack, size, info);
}

// The Opus identification header, when the Ogg file's first packet is one:
// it stands alone on the first page. Its output gain is Q7.8 dB.
struct opus_head {
    bool found = false;
    int16_t gain = 0;
};

opus_head read_opus_head(const file_ptr& file, abort_callback& abort) {
    uint8_t page[27 + 255 + 19] = {};
    file->seek(0, abort);
    std::size_t got = 0;
    while (got < sizeof page) {
        const std::size_t n = file->read(page + got, sizeof page - got, abort);
        if (n == 0) break;
        got += n;
    }
    opus_head out;
    if (got < 27 || std::memcmp(page, "OggS", 4) != 0) return out;
    const std::size_t packet = 27 + page[26];
    if (got < packet + 19 || std::memcmp(page + packet, "OpusHead", 8) != 0) return out;
    out.found = true;
    out.gain = static_cast<int16_t>(page[packet + 16] | (page[packet + 17] << 8));
    return out;
}

class codec_info_reader : public input_info_reader {
public:
    codec_info_reader(file_ptr file, const char* kind, abort_callback& abort) : m_file(std::move(file)) {
        codec_file_read_info(m_file, kind, m_info, abort);
    }

    uint32_t get_subsong_count() override { return 1; }
    uint32_t get_subsong(uint32_t) override { return 0; }
    void get_info(uint32_t subsong, file_info& info, abort_callback&) override {
        if (subsong != 0) throw tamberlyne_io::exception_io_bad_subsong_index();
        info.copy_from(m_info);
    }
    t_filestats get_file_stats(abort_callback& abort) override {
        return {m_file->get_size(abort), m_file->get_timestamp(abort)};
    }

private:
    file_ptr m_file;
    file_info_impl m_info;
};

// libFLAC, opened when the first FLAC file is decoded.
struct flac_api {
    platform::shared_library library{"libFLAC.so.12", "FLAC decoding"};
    TAM_LIBRARY_ENTRY(FLAC__stream_decoder_new)
    TAM_LIBRARY_ENTRY(FLAC__stream_decoder_delete)
    TAM_LIBRARY_ENTRY(FLAC__stream_decoder_init_stream)
    TAM_LIBRARY_ENTRY(FLAC__stream_decoder_process_until_end_of_metadata)
    TAM_LIBRARY_ENTRY(FLAC__stream_decoder_process_single)
    TAM_LIBRARY_ENTRY(FLAC__stream_decoder_seek_absolute)
    TAM_LIBRARY_ENTRY(FLAC__stream_decoder_get_state)
    TAM_LIBRARY_ENTRY(FLAC__stream_decoder_flush)
};

flac_api& flac() {
    static flac_api api;
    return api;
}

// A FLAC file decoded by libFLAC over the player's file; samples scaled to
// full scale 1.0 by their bit depth.
class flac_decoder : public input_decoder {
public:
    flac_decoder(file_ptr file, abort_callback& abort) : m_file(std::move(file)), m_abort(&abort) {
        codec_file_read_info(m_file, kind_flac, m_info, abort);
        const std::size_t mask_field = m_info.find_info_field("WAVEFORMATEXTENSIBLE_CHANNEL_MASK");
        m_channels = static_cast<unsigned>(info_unsigned("channels"));
        m_rate = static_cast<unsigned>(info_unsigned("samplerate"));
        m_mask = mask_field == field_not_found
                     ? channel_config_from_count(m_channels)
                     : static_cast<uint32_t>(std::strtoul(m_info.info_value_at(mask_field), nullptr, 0));
        m_file->seek(0, abort);
        m_decoder = flac().FLAC__stream_decoder_new();
        if (!m_decoder) throw std::bad_alloc();
        if (flac().FLAC__stream_decoder_init_stream(m_decoder, on_read, on_seek, on_tell, on_length, on_eof,
                                                    on_write, nullptr, on_error,
                                                    this) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
            !flac().FLAC__stream_decoder_process_until_end_of_metadata(m_decoder) || m_failed)
            fail();
    }
    ~flac_decoder() {
        if (m_decoder) flac().FLAC__stream_decoder_delete(m_decoder);
    }

    uint32_t get_subsong_count() override { return 1; }
    uint32_t get_subsong(uint32_t) override { return 0; }
    void get_info(uint32_t subsong, file_info& info, abort_callback&) override {
        if (subsong != 0) throw tamberlyne_io::exception_io_bad_subsong_index();
        info.copy_from(m_info);
    }
    t_filestats get_file_stats(abort_callback& abort) override {
        return {m_file->get_size(abort), m_file->get_timestamp(abort)};
    }
    void initialize(uint32_t subsong, uint32_t, abort_callback& abort) override {
        if (subsong != 0) throw tamberlyne_io::exception_io_bad_subsong_index();
        if (m_started) seek(0, abort);
        m_started = true;
    }
    bool run(audio_chunk& chunk, abort_callback& abort) override {
        m_abort = &abort;
        // A seek leaves the rest of its frame here.
        while (m_samples.empty()) {
            if (flac().FLAC__stream_decoder_get_state(m_decoder) == FLAC__STREAM_DECODER_END_OF_STREAM) return false;
            if (!flac().FLAC__stream_decoder_process_single(m_decoder) || m_failed) fail();
        }
        audio_chunk_set_data(chunk, m_samples.data(), m_samples.size() / m_channels, {m_rate, m_channels, m_mask});
        m_samples.clear();
        return true;
    }
    void seek(double seconds, abort_callback& abort) override {
        m_abort = &abort;
        m_samples.clear();
        const double frame = seconds <= 0 ? 0 : std::floor(seconds * m_rate + 0.5);
        if (!flac().FLAC__stream_decoder_seek_absolute(m_decoder, static_cast<FLAC__uint64>(frame))) {
            // Past the end, or a seek table that lies: the stream ends here.
            flac().FLAC__stream_decoder_flush(m_decoder);
            if (!flac().FLAC__stream_decoder_seek_absolute(m_decoder, 0)) fail();
            throw exception_io_data("Seek failed");
        }
        // libFLAC hands over the frame that holds the target during the seek,
        // from the target on.
        m_failed = false;
    }
    bool can_seek() override { return m_file->can_seek(); }
    bool get_dynamic_info(file_info&, double&) override { return false; }
    bool get_dynamic_info_track(file_info&, double&) override { return false; }
    void on_idle(abort_callback& abort) override { m_file->on_idle(abort); }

private:
    unsigned long info_unsigned(const char* name) const {
        const std::size_t at = m_info.find_info_field(name);
        return at == field_not_found ? 0 : std::strtoul(m_info.info_value_at(at), nullptr, 0);
    }
    [[noreturn]] void fail() {
        throw_exception_aborted(*m_abort);
        throw exception_io_data(m_error.empty() ? "Damaged FLAC stream" : m_error);
    }

    static FLAC__StreamDecoderReadStatus on_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                 void* me) {
        auto* self = static_cast<flac_decoder*>(me);
        try {
            *bytes = self->m_file->read(buffer, *bytes, *self->m_abort);
        } catch (const std::exception& e) {
            self->m_failed = true;
            self->m_error = e.what();
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        }
        self->m_eof = *bytes == 0;
        return self->m_eof ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    static FLAC__StreamDecoderSeekStatus on_seek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* me) {
        auto* self = static_cast<flac_decoder*>(me);
        try {
            self->m_file->seek(offset, *self->m_abort);
            self->m_eof = false;
            return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
        } catch (const std::exception&) {
            return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        }
    }
    static FLAC__StreamDecoderTellStatus on_tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* me) {
        auto* self = static_cast<flac_decoder*>(me);
        try {
            *offset = self->m_file->get_position(*self->m_abort);
            return FLAC__STREAM_DECODER_TELL_STATUS_OK;
        } catch (const std::exception&) {
            return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
        }
    }
    static FLAC__StreamDecoderLengthStatus on_length(const FLAC__StreamDecoder*, FLAC__uint64* length, void* me) {
        auto* self = static_cast<flac_decoder*>(me);
        try {
            const uint64_t size = self->m_file->get_size(*self->m_abort);
            if (size == filesize_invalid) return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
            *length = size;
            return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
        } catch (const std::exception&) {
            return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
        }
    }
    static FLAC__bool on_eof(const FLAC__StreamDecoder*, void* me) { return static_cast<flac_decoder*>(me)->m_eof; }
    static FLAC__StreamDecoderWriteStatus on_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                   const FLAC__int32* const buffer[], void* me) {
        auto* self = static_cast<flac_decoder*>(me);
        const unsigned channels = frame->header.channels;
        const unsigned bits = frame->header.bits_per_sample;
        if (channels != self->m_channels || frame->header.sample_rate != self->m_rate || bits == 0 || bits > 32) {
            self->m_failed = true;
            self->m_error = "Stream format changed";
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        const double scale = 1.0 / static_cast<double>(uint64_t(1) << (bits - 1));
        const std::size_t frames = frame->header.blocksize;
        const std::size_t start = self->m_samples.size();
        self->m_samples.resize(start + frames * channels);
        double* out = self->m_samples.data() + start;
        for (std::size_t i = 0; i < frames; ++i)
            for (unsigned c = 0; c < channels; ++c)
                *out++ = buffer[c][i] * scale;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    static void on_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* me) {
        // A lost sync is skipped by libFLAC; the frame is missing, decoding goes on.
        (void)me;
    }

    file_ptr m_file;
    abort_callback* m_abort;
    file_info_impl m_info;
    FLAC__StreamDecoder* m_decoder = nullptr;
    unsigned m_channels = 0, m_rate = 0;
    uint32_t m_mask = 0;
    std::vector<double> m_samples;
    std::string m_error;
    bool m_failed = false, m_eof = false, m_started = false;
};

} // namespace

const char* codec_file_kind(const char* extension) {
    if (!extension) return "";
    if (::strcasecmp(extension, "flac") == 0) return kind_flac;
    if (::strcasecmp(extension, "ogg") == 0 || ::strcasecmp(extension, "oga") == 0) return kind_ogg;
    if (::strcasecmp(extension, "opus") == 0) return kind_opus;
    if (::strcasecmp(extension, "wv") == 0) return kind_wavpack;
    return "";
}

void codec_file_read_info(const file_ptr& file, const char* kind, file_info& info, abort_callback& abort) {
    if (!file->can_seek()) throw tamberlyne_io::exception_io_object_not_seekable();
    const uint64_t size = file->get_size(abort);
    // An Ogg file is told by its first packet, whatever its name says.
    opus_head head;
    if (kind == kind_ogg || kind == kind_opus) {
        head = read_opus_head(file, abort);
        kind = head.found ? kind_opus : kind_ogg;
    }
    file->seek(0, abort);
    file_info_impl found;
    {
        taglib_stream stream(file, abort);
        if (kind == kind_flac)
            read_flac(stream, found, size);
        else if (kind == kind_ogg)
            read_vorbis(stream, found, size);
        else if (kind == kind_opus)
            read_opus(stream, found, size, head.gain);
        else if (kind == kind_wavpack)
            read_wavpack(stream, found, size);
        else
            throw tamberlyne_io::exception_io_unsupported_format();
    }
    // The ID3v2 and trailing tags, when the file has any, stand for its
    // fields, as every reader of these formats takes them.
    {
        file_info_impl tags;
        if (tag_processor::read_id3v2_trailing(file, tags, abort)) {
            found.copy_meta_fields_from(tags);
            found.store_replaygain(tags.load_replaygain());
            for (std::size_t i = 0; i < tags.count_info_fields(); ++i)
                found.replace_info_field(tags.info_field_name_at(i), tags.info_value_at(i));
        }
    }
    info.copy_from(found);
}

bool codec_file_input::is_our_path(const char*, const char* extension) {
    return *codec_file_kind(extension) != '\0';
}

void codec_file_input::open_v3(service_ptr& out, const GUID& cls, file_ptr hint, const char* path,
                               const service_ptr_t<event_logger>&, abort_callback& abort) {
    const bool decode = cls == input_decoder::class_guid;
    // Tag writing, and decoding of all but FLAC, belong to the next input that
    // claims the path; so does FLAC while libFLAC cannot be opened.
    if (cls != input_info_reader::class_guid && !decode) throw tamberlyne_io::exception_io_unsupported_format();
    const char* kind = codec_file_kind(tamberlyne_io::filesystem::g_get_extension(path).c_str());
    if (decode && (kind != kind_flac || !flac().library.loaded()))
        throw tamberlyne_io::exception_io_unsupported_format();
    // A web address is read by the external decoder's own programs.
    if (!*kind || tamberlyne_io::filesystem::g_is_remote(path)) throw tamberlyne_io::exception_io_unsupported_format();
    file_ptr f = hint;
    if (f.is_empty()) f = tamberlyne_io::filesystem::g_open_read(path, abort);
    // A stream that cannot go back (a web address) is the external decoder's.
    if (!f->can_seek()) throw tamberlyne_io::exception_io_unsupported_format();
    if (decode)
        out = static_cast<input_decoder*>(new service_impl_t<flac_decoder>(f, abort));
    else
        out = static_cast<input_info_reader*>(new service_impl_t<codec_info_reader>(f, kind, abort));
}

} // namespace input_std
