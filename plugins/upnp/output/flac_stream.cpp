/*
 * Encodes PCM to FLAC on demand, driven by whoever reads the result. read and readSome hand out
 * bytes from produced_ and call encodeMore when it is empty; that pulls one piece of PCM from the
 * source, cuts it into whole frames and feeds the encoder, whose write callback appends to
 * produced_ again. In Ogg mode the marks of the pipe decide where one encoder is finished and the
 * next set up, so that metadata changes with the track. The encoder keeps the address of
 * produced_, so a reader must stay where it was built.
 */
#include "plugins/upnp/output/flac_stream.h"

#include "plugins/upnp/output/flac_api.h"
#include "plugins/upnp/output/track_art.h"
#include "plugins/upnp/output/upnp_settings.h"
#include "sdk/metadb/file_info.h"
#include "sdk/metadb/metadb_handle.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/exceptions.h"
#include "sdk/ui/album_art.h"
#include "sdk/ui/image.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <stdexcept>

namespace KV::UPnP {

namespace {

// The most PCM one encodeMore pass handles, in bytes, carried bytes included.
constexpr std::size_t workSize = 1024;

// Called by libFLAC from init, process and finish. An exception must not unwind through the C
// library, so running out of memory becomes a fatal status, which the calling method sees as a
// failed call and throws for.
FLAC__StreamEncoderWriteStatus collect(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                       uint32_t, uint32_t, void* context) {
    auto* produced = static_cast<std::vector<uint8_t>*>(context);
    try {
        produced->insert(produced->end(), buffer, buffer + bytes);
    } catch (...) {
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

} // namespace

// What one group of marks carries; either pointer may be null.
struct flacStreamReader::trackMeta {
    metadb_info_container::ptr info;
    service_ptr_t<album_art_extractor_instance> art;
};

struct flacStreamReader::encoder {
    FLAC__StreamEncoder* handle = nullptr;
    // Read by the encoder until it is finished.
    std::vector<FLAC__StreamMetadata*> metadata;
    // The encoder goes first because it still points at the metadata blocks. The handle is null
    // when creating it failed.
    ~encoder() {
        if (handle) flac_library().FLAC__stream_encoder_delete(handle);
        for (FLAC__StreamMetadata* block : metadata)
            flac_library().FLAC__metadata_object_delete(block);
    }
};

namespace {

// Matches without regard to case, so "Album Artist" becomes "ALBUMARTIST"; a name not in the table
// keeps its spelling.
std::string commentName(const char* name) {
    static const std::pair<const char*, const char*> renamed[] = {{"PUBLISHER", "ORGANIZATION"},
                                                                  {"ALBUM ARTIST", "ALBUMARTIST"},
                                                                  {"TOTALTRACKS", "TRACKTOTAL"},
                                                                  {"TOTALDISCS", "DISCTOTAL"}};
    for (const auto& [from, to] : renamed)
        if (strcasecmp(name, from) == 0) return to;
    return name;
}

// Collects the name and value pairs first, so the block can be sized once. A field with two values
// gives two comments of the same name, and an info field "codec" becomes
// "tamberlyne:live:info:codec". The caller owns the returned block.
FLAC__StreamMetadata* makeVorbisComment(const file_info& info) {
    std::vector<std::pair<std::string, std::string>> comments;
    for (std::size_t field = 0; field < info.count_meta_fields(); ++field) {
        const std::string name = commentName(info.meta_field_name_at(field));
        for (std::size_t value = 0; value < info.count_meta_values(field); ++value)
            comments.emplace_back(name, info.meta_value_at(field, value));
    }
    for (std::size_t field = 0; field < info.count_info_fields(); ++field)
        comments.emplace_back(std::string("tamberlyne:live:info:") + info.info_field_name_at(field),
                              info.info_value_at(field));

    FLAC__StreamMetadata* block =
        flac_library().FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (!block) throw std::bad_alloc();
    if (!flac_library().FLAC__metadata_object_vorbiscomment_resize_comments(block,
                                                                            uint32_t(comments.size()))) {
        flac_library().FLAC__metadata_object_delete(block);
        throw tamberlyne_io::exception_io_data("unsupported format or corrupted file");
    }
    for (std::size_t i = 0; i < comments.size(); ++i) {
        FLAC__StreamMetadata_VorbisComment_Entry entry;
        // With the last argument false the block takes over the entry's memory instead of copying
        // it, so the entry is not freed here. A name or value libFLAC rejects, such as a name with
        // "=" in it, fails the whole block.
        if (!flac_library().FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(
                &entry, comments[i].first.c_str(), comments[i].second.c_str()) ||
            !flac_library().FLAC__metadata_object_vorbiscomment_set_comment(block, uint32_t(i), entry,
                                                                            false)) {
            flac_library().FLAC__metadata_object_delete(block);
            throw tamberlyne_io::exception_io_data("unsupported format or corrupted file");
        }
    }
    return block;
}

// MIME type by the image's first bytes; empty when unknown.
const char* imageMimeType(const uint8_t* bytes, std::size_t size) {
    // Each length test precedes its compare, so an image shorter than a signature is not read past
    // its end.
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return "image/jpeg";
    if (size >= 8 && std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0) return "image/png";
    if (size >= 6 && (std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0))
        return "image/gif";
    return "";
}

// Copies the image and its MIME type into the block, so the caller may release the image
// afterwards. A missing or failing decoder is no error: the picture is still embedded, with
// default dimensions and a MIME type taken from its signature.
FLAC__StreamMetadata* makeFlacPicture(const tlyn::memBlock::ptr& image) {
    FLAC__StreamMetadata* block = flac_library().FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE);
    if (!block) throw std::bad_alloc();
    const auto* bytes = static_cast<const uint8_t*>(image->data());
    block->data.picture.type = FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER;
    // What the player's picture decoder says of it, when there is one.
    tlyn::bitmapInfo_t info;
    service_ptr_t<tlyn::bitmapDecoder> decoder;
    if (std_api_try_get(decoder)) {
        try {
            tamberlyne_io::abort_callback_dummy abort;
            info = decoder->getInfoBlock(image, abort);
        } catch (const std::exception&) {
            info = {};
        }
    }
    block->data.picture.width = info.width;
    block->data.picture.height = info.height;
    block->data.picture.depth = info.bitsPerPixel;
    std::string mime = info.mimeType ? info.mimeType : imageMimeType(bytes, image->size());
    if (!flac_library().FLAC__metadata_object_picture_set_mime_type(block, mime.data(), true) ||
        !flac_library().FLAC__metadata_object_picture_set_data(block, const_cast<FLAC__byte*>(bytes),
                                                               uint32_t(image->size()), true)) {
        flac_library().FLAC__metadata_object_delete(block);
        throw std::bad_alloc();
    }
    return block;
}

} // namespace

flacStreamReader::flacStreamReader(const pcmFormat& format, streamIn& source)
    : format_(format), source_(source) {}

// The pipe reader is kept a second time as marked_ only for Ogg, where its position and marks are
// needed. Both are references to the caller's object, which must outlive this one.
flacStreamReader::flacStreamReader(const pcmFormat& format, multiReadPipeReader& source, bool ogg)
    : format_(format), source_(source), marked_(ogg ? &source : nullptr), ogg_(ogg) {}

flacStreamReader::~flacStreamReader() = default;

bool flacStreamReader::gatherMarks(uint64_t position, trackMeta& out) const {
    bool any = false;
    for (const auto& [at, mark] : marked_->pipe()->marksFrom(position)) {
        // marksFrom lists marks in position order, so the first one elsewhere ends the group.
        // Within the group a later mark replaces an earlier one of the same kind.
        if (at != position) break;
        const service_ptr& held = *static_cast<const service_ptr*>(mark.get());
        metadb_info_container::ptr info;
        service_ptr_t<album_art_extractor_instance> art;
        if (held.service_query_t(info)) {
            out.info = info;
            any = true;
        }
        if (held.service_query_t(art)) {
            out.art = art;
            any = true;
        }
    }
    return any;
}

// Builds the encoder in a local object and stores it only after init succeeds, so a throw on the
// way frees the handle and blocks and leaves encoder_ empty. A null meta means a stream without
// tags or picture.
void flacStreamReader::setUpEncoder(const trackMeta* meta) {
    if (tlyn::UPnP::loggingEnabled())
        tlyn::UPnP::log(meta && meta->info.is_valid()
                            ? "Setting up FLAC encoder, title=" + tlyn::UPnP::titleOf(meta->info->info())
                            : std::string("Setting up FLAC encoder, blank info"));
    finishEncoder();
    const uint32_t bits = format_.bitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        throw std::runtime_error("unsupported bits per sample");
    auto made = std::make_unique<encoder>();
    made->handle = flac_library().FLAC__stream_encoder_new();
    if (!made->handle) throw std::bad_alloc();
    flac_library().FLAC__stream_encoder_set_compression_level(made->handle, 0);
    flac_library().FLAC__stream_encoder_set_channels(made->handle, format_.channels);
    flac_library().FLAC__stream_encoder_set_bits_per_sample(made->handle, bits);
    flac_library().FLAC__stream_encoder_set_sample_rate(made->handle, format_.sampleRate);
    // With the subset restriction on, init would refuse formats outside it.
    flac_library().FLAC__stream_encoder_set_streamable_subset(made->handle, false);
    if (meta && (meta->info.is_valid() || meta->art.is_valid())) {
        // The Ogg FLAC mapping wants the comment block ahead of other metadata, so a cover without
        // track info still gets one, built from a default info object.
        if (meta->info.is_valid())
            made->metadata.push_back(makeVorbisComment(meta->info->info()));
        else
            made->metadata.push_back(makeVorbisComment(file_info_impl()));
        if (meta->art.is_valid()) {
            tlyn::memBlock::ptr image;
            try {
                tamberlyne_io::abort_callback_dummy abort;
                image = meta->art->query(album_art_ids::cover_front, abort);
            } catch (const exception_album_art_not_found&) {
            }
            // Having no front cover, or an empty one, only leaves the picture out; other errors
            // from the query propagate.
            if (image.is_valid() && image->size() > 0) made->metadata.push_back(makeFlacPicture(image));
        }
        flac_library().FLAC__stream_encoder_set_metadata(made->handle, made->metadata.data(),
                                                         uint32_t(made->metadata.size()));
    }
    // Every link of a chained stream needs its own serial number.
    if (ogg_) flac_library().FLAC__stream_encoder_set_ogg_serial_number(made->handle, long(++links_));
    // Must follow all setters, which have no effect on an initialised encoder. Init already sends
    // the header and metadata through collect, so produced_ holds bytes before the first sample is
    // encoded.
    const auto status = ogg_ ? flac_library().FLAC__stream_encoder_init_ogg_stream(
                                   made->handle, nullptr, collect, nullptr, nullptr, nullptr, &produced_)
                             : flac_library().FLAC__stream_encoder_init_stream(made->handle, collect, nullptr,
                                                                               nullptr, nullptr, &produced_);
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        throw std::runtime_error("cannot initialise the FLAC encoder");
    encoder_ = std::move(made);
    started_ = true;
}

void flacStreamReader::finishEncoder() {
    if (!encoder_) return;
    // Finishing flushes the samples the encoder still holds into produced_. The result is kept
    // until the encoder is released, so a failure does not leave a finished encoder behind.
    const bool finished = flac_library().FLAC__stream_encoder_finish(encoder_->handle);
    encoder_.reset();
    if (!finished) throw std::runtime_error("FLAC encoding error");
}

// Widens little-endian interleaved samples to the signed 32-bit values libFLAC takes. The encoder
// must be set up, and bytes must hold frames whole frames.
void flacStreamReader::encodeFrames(const uint8_t* bytes, std::size_t frames) {
    const std::size_t samples = frames * format_.channels;
    std::vector<FLAC__int32> converted(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        switch (format_.bitsPerSample) {
        case 8:
            // 8-bit PCM is unsigned with silence at 128: 0 becomes -128 and 255 becomes 127.
            converted[i] = FLAC__int32(bytes[i]) - 128;
            break;
        case 16:
            converted[i] = int16_t(uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
            break;
        case 24: {
            const uint32_t value =
                uint32_t(bytes[3 * i]) | uint32_t(bytes[3 * i + 1]) << 8 | uint32_t(bytes[3 * i + 2]) << 16;
            // Shifting up and back copies the sign bit into the top byte: 00 00 80 is 0x800000 and
            // comes out as -8388608.
            converted[i] = FLAC__int32(int32_t(value << 8) >> 8);
            break;
        }
        case 32: {
            const uint8_t* b = bytes + 4 * i;
            converted[i] = FLAC__int32(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                       uint32_t(b[3]) << 24);
            break;
        }
        default:
            throw std::runtime_error("unsupported bits per sample");
        }
    }
    // libFLAC counts samples per channel here, so it gets frames: 256 stereo frames are 512
    // converted values.
    if (!flac_library().FLAC__stream_encoder_process_interleaved(encoder_->handle, converted.data(),
                                                                 uint32_t(frames)))
        throw std::runtime_error("FLAC encoding error");
}

std::size_t flacStreamReader::read(void* buffer, std::size_t n) {
    auto* out = static_cast<uint8_t*>(buffer);
    std::size_t given = 0;
    for (;;) {
        given += takeProduced(out + given, n - given);
        // The end is tested after taking bytes, so what finishing the encoder produced is still
        // delivered.
        if (given == n || ended_) return given;
        encodeMore();
    }
}

std::size_t flacStreamReader::readSome(void* buffer, std::size_t n) {
    // Without this an empty request would look like a drained buffer, and encodeMore would throw
    // away bytes not yet read.
    if (n == 0) return 0;
    for (;;) {
        if (const std::size_t given = takeProduced(static_cast<uint8_t*>(buffer), n)) return given;
        if (ended_) return 0;
        encodeMore();
    }
}

std::size_t flacStreamReader::takeProduced(uint8_t* out, std::size_t n) {
    const std::size_t piece = std::min(n, produced_.size() - producedRead_);
    if (piece) std::memcpy(out, produced_.data() + producedRead_, piece);
    producedRead_ += piece;
    return piece;
}

// Clears produced_, so callers must have taken everything from it. A pass may yield no bytes, as
// the encoder gathers samples into blocks; callers therefore loop.
void flacStreamReader::encodeMore() {
    produced_.clear();
    producedRead_ = 0;
    source_.waitForData();
    uint8_t work[workSize];
    if (!carry_.empty()) std::memcpy(work, carry_.data(), carry_.size());
    const std::size_t carried = carry_.size();
    carry_.clear();
    std::size_t room = workSize - carried;
    if (ogg_) {
        const uint64_t at = marked_->position();
        auto here = std::make_unique<trackMeta>();
        if (gatherMarks(at, *here)) {
            // Finishing first puts the tail of the old link into produced_ ahead of the new link's
            // header. Marks that carry nothing leave the current encoder running.
            finishEncoder();
            pending_ = std::move(here);
        }
        uint64_t before = 0;
        bool haveBefore = false;
        for (const auto& [markAt, mark] : marked_->pipe()->marksFrom(0)) {
            if (markAt > at) {
                // Stops the read at the next mark, so that a later pass starts exactly on it: at
                // 1000 with a mark at 1600, at most 600 bytes are read.
                room = std::min<uint64_t>(room, markAt - at);
                break;
            }
            if (markAt < at) {
                before = markAt;
                haveBefore = true;
            }
        }
        // A reader that joined in mid-track has no marks at its own position, so its first encoder
        // takes the info of the last marked position before it.
        if (!encoder_ && !pending_ && haveBefore) {
            auto earlier = std::make_unique<trackMeta>();
            if (gatherMarks(before, *earlier)) pending_ = std::move(earlier);
        }
    }
    const std::size_t got = source_.readAvailable(work + carried, room);
    // Nothing after the wait means the source is closed. An incomplete last frame in carry_ is not
    // encoded, and a source without any PCM gives no output at all.
    if (got == 0) {
        ended_ = true;
        finishEncoder();
        return;
    }
    const std::size_t have = carried + got;
    const std::size_t frameSize = format_.frameSize();
    const std::size_t whole = frameSize ? have / frameSize : 0;
    // Keeps the bytes of an incomplete frame for the next pass: of 1024 bytes in 6-byte frames,
    // 170 frames are encoded and 4 bytes carried.
    carry_.assign(work + whole * frameSize, work + have);
    // Waiting until PCM has arrived keeps a mark at the very end of the pipe from opening an empty
    // link.
    if (!encoder_) {
        setUpEncoder(pending_.get());
        pending_.reset();
    }
    if (whole) encodeFrames(work, whole);
}

} // namespace KV::UPnP
