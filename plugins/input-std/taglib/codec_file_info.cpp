#include "plugins/input-std/codec_file_input.h"

#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mpegfile.h>
#include <taglib/xingheader.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/zcl/exceptions.h"
#include "plugins/input-std/taglib/tag_fields.h"
#include "plugins/input-std/taglib/taglib_stream.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/filesystem/id3v2_strip.h"
#include "sdk/input/tag_processor.h"
#include "sdk/playback/channel_mask.h"

namespace input_std {

using tamberlyne_io::exception_io_data;
using tamberlyne_io::file_ptr;
using tamberlyne_io::filesize_invalid;

namespace {

// Kinds are told apart by their text: one from another module points to
// that module's copy.
bool is(const char* kind, const char* known) {
    return std::strcmp(kind, known) == 0;
}

// The stream numbers every format reports.
struct stream_numbers {
    unsigned rate = 0;
    unsigned channels = 0;
    unsigned bits = 0; // 0: not a fixed-point stream
    double seconds = 0;
    uint32_t mask = 0; // 0: the usual speakers for the channel count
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

// The numbers of a fixed-point stream whose properties count its sample
// frames: FLAC or WavPack.
template <typename Properties> stream_numbers framed_numbers(const Properties& p) {
    stream_numbers s;
    s.rate = static_cast<unsigned>(p.sampleRate());
    s.channels = static_cast<unsigned>(p.channels());
    s.bits = static_cast<unsigned>(p.bitsPerSample());
    if (s.rate) s.seconds = static_cast<double>(p.sampleFrames()) / s.rate;
    return s;
}

void read_flac(TagLib::IOStream& stream, file_info& info, uint64_t size) {
    TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), true);
    const TagLib::FLAC::Properties* p = file.audioProperties();
    if (!file.isValid() || !p) throw exception_io_data("Not a FLAC file");
    stream_numbers s = framed_numbers(*p);
    TagLib::Ogg::XiphComment* comment = file.xiphComment(false);
    s.mask = comment_mask(comment);
    store_stream(s, codec_kind_flac, size, info);
    if (comment) xiph_to_info(*comment, info);
}

// An Ogg stream that keeps its tags in Xiph comments: Vorbis or Opus.
template <typename File>
void read_ogg(TagLib::IOStream& stream, file_info& info, uint64_t size, const char* kind,
              const char* not_one) {
    File file(&stream, true);
    const auto* p = file.audioProperties();
    if (!file.isValid() || !p) throw exception_io_data(not_one);
    stream_numbers s;
    s.rate = static_cast<unsigned>(p->sampleRate());
    s.channels = static_cast<unsigned>(p->channels());
    s.seconds = p->lengthInMilliseconds() / 1000.0;
    s.mask = comment_mask(file.tag());
    store_stream(s, kind, size, info);
    if (file.tag()) xiph_to_info(*file.tag(), info);
}

// FLAC in Ogg: the numbers of its STREAMINFO, its comments as a native
// file's.
void read_ogg_flac(TagLib::IOStream& stream, file_info& info, uint64_t size) {
    TagLib::Ogg::FLAC::File file(&stream, true);
    const TagLib::FLAC::Properties* p = file.audioProperties();
    if (!file.isValid() || !p) throw exception_io_data("Not an Ogg FLAC file");
    stream_numbers s = framed_numbers(*p);
    s.mask = comment_mask(file.tag());
    store_stream(s, codec_kind_flac, size, info);
    if (file.tag()) xiph_to_info(*file.tag(), info);
}

void read_vorbis(TagLib::IOStream& stream, file_info& info, uint64_t size) {
    read_ogg<TagLib::Ogg::Vorbis::File>(stream, info, size, codec_kind_ogg, "Not an Ogg Vorbis file");
}

void read_opus(TagLib::IOStream& stream, file_info& info, uint64_t size, int16_t gain) {
    read_ogg<TagLib::Ogg::Opus::File>(stream, info, size, codec_kind_opus, "Not an Ogg Opus file");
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
    store_stream(framed_numbers(*p), codec_kind_wavpack, size, info);
}

void read_mp3(TagLib::IOStream& stream, file_info& info, uint64_t size) {
    // The tags are the ID3v2 and trailing tags, read below like every file's.
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), true);
    const TagLib::MPEG::Properties* p = file.audioProperties();
    if (!file.isValid() || !p) throw exception_io_data("Not an MPEG audio file");
    stream_numbers s;
    s.rate = static_cast<unsigned>(p->sampleRate());
    s.channels = static_cast<unsigned>(p->channels());
    s.seconds = p->lengthInMilliseconds() / 1000.0;
    // The frame count that the first frame states gives the length to the
    // sample (the encoder's delay and padding still in it).
    const TagLib::MPEG::XingHeader* xing = p->xingHeader();
    if (xing && xing->totalFrames() > 0 && s.rate > 0) {
        const unsigned per_frame = p->layer() == 1                                 ? 384
                                   : p->layer() == 2                               ? 1152
                                   : p->version() == TagLib::MPEG::Header::Version1 ? 1152
                                                                                    : 576;
        s.seconds = static_cast<double>(xing->totalFrames()) * per_frame / s.rate;
    }
    store_stream(s, codec_kind_mp3, size, info);
}

// The Opus identification header, when the Ogg file's first packet is one:
// it stands alone on the first page. Its output gain is Q7.8 dB. An Ogg FLAC
// file's first packet, which also stands alone, is told apart too.
struct opus_head {
    bool ogg = false;
    bool found = false;
    bool flac = false;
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
    out.ogg = true;
    const std::size_t packet = 27 + page[26];
    out.flac = got >= packet + 5 && std::memcmp(page + packet, "\x7F" "FLAC", 5) == 0;
    if (got < packet + 19 || std::memcmp(page + packet, "OpusHead", 8) != 0) return out;
    out.found = true;
    out.gain = static_cast<int16_t>(page[packet + 16] | (page[packet + 17] << 8));
    return out;
}

// Where the audio starts: after any ID3v2 tags.
tamberlyne_io::t_filesize after_id3v2_tags(const file_ptr& file) {
    tamberlyne_io::t_filesize at = 0;
    for (tamberlyne_io::t_filesize n; (n = tamberlyne_io::id3v2_tag_size_at(file.get_ptr(), at)) > 0;)
        at += n;
    return at;
}

// TagLib looks for the start of a stream through the whole file when it is
// not where the format puts it, and a large file of another kind (or a
// sparse one of gigabytes) would be read to its end. These look only where
// the start may honestly be.

// Whether the four bytes of a signature (FLAC's, a WavPack block's) stand
// right after any ID3v2 tags.
bool has_signature(const file_ptr& file, const char* signature, abort_callback& abort) {
    file->seek(after_id3v2_tags(file), abort);
    char bytes[4] = {};
    const bool found =
        file->read(bytes, sizeof bytes, abort) == sizeof bytes && std::memcmp(bytes, signature, 4) == 0;
    file->seek(0, abort);
    return found;
}

// How far past its tags an MP3 file's first frame may start: padding or a
// damaged start of a few kilobytes is common, a megabyte of anything else is
// no MP3 file.
constexpr std::size_t mp3_first_frame_reach = 1 << 20;

// Whether an MPEG audio frame sync (eleven set bits) stands within reach of
// the end of any ID3v2 tags.
bool has_mp3_sync(const file_ptr& file, abort_callback& abort) {
    file->seek(after_id3v2_tags(file), abort);
    uint8_t buffer[65536];
    bool last_was_ff = false, found = false;
    for (std::size_t seen = 0; seen < mp3_first_frame_reach && !found;) {
        const std::size_t n =
            file->read(buffer, std::min(sizeof buffer, mp3_first_frame_reach + 1 - seen), abort);
        if (n == 0) break;
        for (std::size_t i = 0; i < n && !found; ++i) {
            found = last_was_ff && (buffer[i] & 0xE0) == 0xE0;
            last_was_ff = buffer[i] == 0xFF;
        }
        seen += n;
    }
    file->seek(0, abort);
    return found;
}

} // namespace

void codec_file_read_info(const file_ptr& file, const char* kind, file_info& info, abort_callback& abort) {
    if (!file->can_seek()) throw tamberlyne_io::exception_io_object_not_seekable();
    const uint64_t size = file->get_size(abort);
    // An Ogg file is told by its first packet, whatever its name says.
    // So is FLAC stored in Ogg, whichever of the names the file bears.
    opus_head head;
    bool ogg_flac = false;
    if (is(kind, codec_kind_ogg) || is(kind, codec_kind_opus) || is(kind, codec_kind_flac)) {
        head = read_opus_head(file, abort);
        ogg_flac = head.flac;
        if (head.ogg && !ogg_flac) kind = head.found ? codec_kind_opus : codec_kind_ogg;
    }
    if (!ogg_flac) {
        if (is(kind, codec_kind_ogg) && !head.ogg) throw exception_io_data("Not an Ogg Vorbis file");
        if (is(kind, codec_kind_opus) && !head.ogg) throw exception_io_data("Not an Ogg Opus file");
        if (is(kind, codec_kind_flac) && !has_signature(file, "fLaC", abort))
            throw exception_io_data("Not a FLAC file");
        if (is(kind, codec_kind_wavpack) && !has_signature(file, "wvpk", abort))
            throw exception_io_data("Not a WavPack file");
        if (is(kind, codec_kind_mp3) && !has_mp3_sync(file, abort))
            throw exception_io_data("Not an MPEG audio file");
    }
    file->seek(0, abort);
    // Read straight into info: what it held before is gone either way.
    file_info& found = info;
    found.clear_all();
    {
        taglib_stream stream(file, abort);
        if (ogg_flac)
            read_ogg_flac(stream, found, size);
        else if (is(kind, codec_kind_flac))
            read_flac(stream, found, size);
        else if (is(kind, codec_kind_ogg))
            read_vorbis(stream, found, size);
        else if (is(kind, codec_kind_opus))
            read_opus(stream, found, size, head.gain);
        else if (is(kind, codec_kind_wavpack))
            read_wavpack(stream, found, size);
        else if (is(kind, codec_kind_mp3))
            read_mp3(stream, found, size);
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
}

} // namespace input_std
