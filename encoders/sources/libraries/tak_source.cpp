// Reading TAK files through the TAK decoder library.
#include "encoders/sources/libraries/tak_source.h"

#include "encoders/frontend/jobs/sample_convert.h"
#include "encoders/frontend/util.h"
#include "encoders/sinks/tags/tag_keys.h"
#include "encoders/sinks/tags/taglib_stream.h"
#include "encoders/sources/stream_format.h"
#include "encoders/sources/strutil.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <strings.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>

// The module is made on the first call and deliberately not deleted, so the bound function
// pointers stay usable for sources that are destroyed while the process exits. The outcome of that
// first look-up stands for the whole process, failed or not.
TakModule& TakModule::instance() {
    static TakModule& module = *new TakModule;
    return module;
}

TakModule::TakModule() {
    // The result is dropped: a failed load shows later as loaded() being false, which
    // loadedTakModule() turns into an exception.
    load("libtak_deco_lib.so");
}

bool TakModule::load(const std::string& name) {
    DynamicLibrary library = DynamicLibrary::open(name);
    if (!library) return false;
    // The chain stops at the first entry point that is missing.
    bool complete = library.bind("tak_GetLibraryVersion", &GetLibraryVersion) &&
                    library.bind("tak_SSD_Create_FromStream", &SSD_Create_FromStream) &&
                    library.bind("tak_SSD_Destroy", &SSD_Destroy) &&
                    library.bind("tak_SSD_GetStreamInfo", &SSD_GetStreamInfo) &&
                    library.bind("tak_SSD_Seek", &SSD_Seek) &&
                    library.bind("tak_SSD_ReadAudio", &SSD_ReadAudio) &&
                    library.bind("tak_SSD_GetReadPos", &SSD_GetReadPos);
    // Entry points bound before a missing one stay behind, unused: only a
    // loaded library makes the record usable.
    if (!complete) return false;
    // Optional, so its result is not checked. If the pointer stays null, TakSource falls back to
    // SSD_GetStreamInfo.
    library.bind("tak_SSD_GetStreamInfo_V22", &SSD_GetStreamInfo_V22);
    int32_t version = 0, compatibility = 0;
    GetLibraryVersion(&version, &compatibility);
    // Both ends are checked. A library at 0x020301 is too old for 0x020302, and one whose
    // compatibility value is 131843 (0x020303) asks for a newer reader.
    m_compatible = version >= kInterfaceVersion && compatibility <= kInterfaceVersion;
    m_library = std::move(library);
    return true;
}

std::string TakModule::versionLine() const {
    int32_t version = 0, compatibility = 0;
    GetLibraryVersion(&version, &compatibility);
    auto v = static_cast<uint32_t>(version);
    // The version packs one number per byte, with the major part in the upper 16 bits: 0x020301
    // prints as 2.3.1. The cast to unsigned keeps the shifts well defined and matches %u.
    return formatString("tak_deco_lib %u.%u.%u %s", v >> 16, (v >> 8) & 255, v & 255,
                        m_compatible ? "compatible" : "incompatible");
}

namespace {

// The library's view of the shared input stream; user is the IInputStream.
// Nothing may unwind through the library, so stream errors become failures.
IInputStream& streamOf(void* user) {
    return *static_cast<IInputStream*>(user);
}

// The entries are matched by position, so their order has to follow the members of
// TakStreamIoInterface, with null for the operations not offered.
const TakStreamIoInterface kStreamIo = {
    [](void*) { return true; },
    [](void*) { return false; },
    // Also for a pipe, whose stream serves what its window holds.
    [](void*) { return true; },
    [](void* user, void* buffer, int32_t count, int32_t* readCount) {
        try {
            // A negative count must not reach the cast, where it would turn into a huge unsigned
            // length; it becomes a failure instead.
            int64_t n = count < 0 ? -1 : streamOf(user).read(buffer, static_cast<uint32_t>(count));
            *readCount = static_cast<int32_t>(n);
            // Zero bytes at the end of the stream is a success, with readCount telling the library
            // that nothing came.
            return n >= 0;
        } catch (...) {
            *readCount = 0;
            return false;
        }
    },
    nullptr,
    nullptr,
    nullptr,
    [](void* user, int64_t position) {
        try {
            // Landing anywhere but on the requested position counts as failure, since the library
            // would go on decoding from the wrong place.
            return streamOf(user).seek(position, SEEK_SET) == position;
        } catch (...) {
            return false;
        }
    },
    [](void* user, int64_t* length) {
        *length = streamOf(user).size();
        return *length >= 0;
    },
};

// The library reports a damaged frame here; the call that met it fails with
// "TAK: damaged frame found" once the library has returned, so that nothing
// unwinds through the library.
void damageCallback(void* user, const void*) {
    // user is the TakSource passed at creation. Only a flag is set here; throwIfDamaged() reads it
    // after the library call is over.
    static_cast<TakSource*>(user)->reportDamage();
}

TakModule& loadedTakModule() {
    TakModule& module = TakModule::instance();
    // An incompatible library gives the same error as a missing one, so callers have a single case
    // to handle.
    if (!module.loaded() || !module.compatible()) throw std::runtime_error("TAK module not loaded");
    return module;
}

} // namespace

TakSource::TakSource(std::shared_ptr<IInputStream> stream)
    : m_stream(std::move(stream)), m_module(loadedTakModule()) {
    const TakDecoderOptions options{1023, 0};
    // The library keeps raw pointers to the stream and to this object. m_stream is declared before
    // m_decoder, so it is destroyed after it and the decoder still has its stream while it is
    // being destroyed.
    TakDecoder* decoder =
        m_module.SSD_Create_FromStream(&kStreamIo, m_stream.get(), &options, damageCallback, this);
    if (!decoder) throw std::runtime_error("tak_SSD_Create_FromStream");
    // From here on the shared pointer owns the decoder, so the exceptions thrown further down in
    // this constructor still release it through SSD_Destroy.
    m_decoder.reset(decoder, m_module.SSD_Destroy);

    TakStreamInfoV22 info{};
    if (m_module.SSD_GetStreamInfo_V22) {
        if (m_module.SSD_GetStreamInfo_V22(decoder, &info) != 0)
            throw std::runtime_error("m_module.SSD_GetStreamInfo_V22(ssd, &info)");
    } else if (m_module.SSD_GetStreamInfo(decoder, &info.base) != 0) {
        throw std::runtime_error("m_module.SSD_GetStreamInfo(ssd, p)");
    }
    const TakStreamInfo& base = info.base;
    // Without the V22 call or its extension there are no separate valid bits, and the plain sample
    // size is used. With it, 24-bit samples may report 20 valid bits.
    const bool extended = m_module.SSD_GetStreamInfo_V22 && info.hasExtension;
    const int32_t bits = extended ? info.validBitsPerSample : base.sampleBits;
    // The widening below reads whole samples of 1 to 3 bytes (or 4) out of
    // frames of blockSize bytes; a stream that does not fit that would send it
    // past the decoded bytes.
    if (base.sampleRate <= 0 || base.channelCount <= 0 || base.sampleBits <= 0 || base.sampleBits > 32 ||
        bits <= 0 || bits > base.sampleBits || base.blockSize <= 0 ||
        base.blockSize % base.channelCount != 0 || base.blockSize / base.channelCount > 4)
        throw std::runtime_error("TAK: unsupported stream format");
    m_asbd = makeLPCMDescriptionEx(base.sampleRate, uint32_t(base.channelCount), uint32_t(bits), 32,
                                   kAudioFormatFlagIsSignedInteger, kAudioFormatFlagIsAlignedHigh);
    // This is the decoder's packed frame size, not the delivered one: 24-bit stereo takes 6 bytes
    // here but 8 in the format description above.
    m_bytesPerFrame = uint32_t(base.blockSize);
    // A negative count is kept as it is; length() reports it as kUnknownLength.
    m_length = base.sampleCount;
    if (extended && info.hasSpeakerAssignment)
        for (uint8_t speaker : info.speakers) {
            if (!speaker) break;
            m_channels.push_back(speaker);
        }
    readTags();
}

uint64_t TakSource::getPosition() {
    return uint64_t(m_module.SSD_GetReadPos(m_decoder.get()));
}

void TakSource::readTags() {
    // The decoder reads from this same stream and has already moved it, so the position is put
    // back at the end.
    int64_t position = m_stream->tell();
    try {
        m_stream->seek(0, SEEK_SET);
        TagLibX::IStreamReader reader(m_stream);
        // false tells TagLib not to read audio properties; only the tag is wanted.
        TagLib::APE::File file(&reader, false);
        if (TagLib::APE::Tag* tag = file.APETag()) {
            TagMap raw;
            std::string cover;
            for (const auto& [key, item] : tag->itemListMap()) {
                std::string name = key.to8Bit(true);
                if (item.type() == TagLib::APE::Item::Text) {
                    raw[name] = item.toString().to8Bit(true);
                } else if (item.type() == TagLib::APE::Item::Binary &&
                           strcasecmp(name.c_str(), "Cover Art (Front)") == 0) {
                    // A file name ended by a zero byte comes before the image.
                    TagLib::ByteVector data = item.binaryData();
                    int zero = data.find(TagLib::ByteVector(1, '\0'));
                    // With "front.jpg", a zero byte and 4 image bytes, the size is 14 and zero is
                    // 9, so 14 - 9 - 1 = 4 bytes are copied. Without a zero byte no cover is
                    // taken.
                    if (zero >= 0) cover.assign(data.data() + zero + 1, data.size() - unsigned(zero) - 1);
                }
            }
            // This assignment replaces the whole map, so the cover has to be added after it.
            m_tags = normalizeTrackDiscTags(raw);
            if (!cover.empty()) m_tags["COVER ART"] = cover;
        }
    } catch (...) {
        // A damaged tag leaves the audio readable.
    }
    // Outside the try block, so the position is restored after a damaged tag as well.
    m_stream->seek(position, SEEK_SET);
}

void TakSource::throwIfDamaged() {
    if (m_damaged) {
        // Cleared before the throw, so that the next read or seek does not fail for an old report.
        m_damaged = false;
        throw std::runtime_error("TAK: damaged frame found");
    }
}

size_t TakSource::readSamples(void* buffer, size_t count) {
    // One call delivers at most 1048576 frames, which keeps the count within int32_t. Callers
    // asking for more get a short read and have to call again.
    const auto n = static_cast<int32_t>(std::min<size_t>(count, 1u << 20));
    m_buffer.resize(size_t(n) * m_bytesPerFrame);
    int32_t read = 0;
    int32_t status = m_module.SSD_ReadAudio(m_decoder.get(), m_buffer.data(), n, &read);
    // Checked before the status, so that damage is reported by its own message and not as a
    // general read failure.
    throwIfDamaged();
    if (status != 0)
        throw std::runtime_error("m_module.SSD_ReadAudio(m_decoder.get(), &m_buffer[0], nsamples, &nread)");
    if (read < 1) return 0;
    // The buffer holds n frames, so a larger count from the library is not believed.
    read = std::min(read, n);
    size_t bytes = size_t(read) * m_bytesPerFrame;
    // Subtracting 128 moves the unsigned midpoint to zero: 0x80 becomes 0 and 0xFF becomes 0x7F.
    // It has to happen before the widening, while each sample is still one byte.
    if (m_asbd.mBitsPerChannel <= 8)
        for (size_t i = 0; i < bytes; ++i)
            m_buffer[i] = uint8_t(m_buffer[i] - 128); // 8-bit TAK data is unsigned
    // The source width is the packed frame divided by the channels, such as 6 / 2 = 3 bytes, and
    // the target width is 4.
    util::unpack(m_buffer.data(), buffer, &bytes, m_bytesPerFrame / m_asbd.mChannelsPerFrame, 4);
    return size_t(read);
}

void TakSource::seekTo(int64_t frame) {
    int32_t status = m_module.SSD_Seek(m_decoder.get(), frame);
    throwIfDamaged();
    if (status != 0) throw std::runtime_error("m_module.SSD_Seek(m_decoder.get(), count)");
}
