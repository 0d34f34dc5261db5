// WavPack source over the library's stream-reader interface.
#include "encoders/sources/libraries/wavpack_source.h"

#include "encoders/sinks/tags/tag_keys.h"
#include "encoders/sources/channel_layout.h"
#include "encoders/sources/stream_format.h"
#include "encoders/sources/pcm/wave_source.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <strings.h>

namespace {

// The id is the stream pointer given when the file was opened. The main and the correction stream
// share the same callbacks and differ only in this pointer.
IInputStream* streamOf(void* id) {
    return static_cast<IInputStream*>(id);
}

// Negative counts have to stop here, since the cast to unsigned would turn them into huge reads.
int32_t readBytes(void* id, void* data, int32_t count) {
    if (count <= 0) return 0;
    return static_cast<int32_t>(streamOf(id)->read(data, static_cast<uint32_t>(count)));
}

// The stream answers a seek with a position or a negative value, while the library expects 0 or
// -1.
int setPosition(void* id, int64_t position) {
    return streamOf(id)->seek(position, SEEK_SET) < 0 ? -1 : 0;
}

int movePosition(void* id, int64_t delta, int mode) {
    return streamOf(id)->seek(delta, mode) < 0 ? -1 : 0;
}

// Stepping back one byte is enough, because the next read fetches the same byte from the stream
// again.
int pushBackByte(void* id, int c) {
    streamOf(id)->seek(-1, SEEK_CUR);
    return c;
}

int canSeek(void*) {
    return 1;
}

// Positions and lengths that the 32-bit table cannot carry are reported as
// unknown.
uint32_t narrow(int64_t value) {
    // The unknown value is 0xFFFFFFFF; a size of 5 GiB, for example, is reported that way instead
    // of being cut to 1 GiB.
    return value < 0 || value >= (int64_t(1) << 32) ? uint32_t(-1) : uint32_t(value);
}

// The table is static, so its address stays valid for as long as a context uses it.
WavpackStreamReader& reader32() {
    static WavpackStreamReader reader{
        readBytes,
        [](void* id) { return narrow(streamOf(id)->tell()); },
        [](void* id, uint32_t position) { return setPosition(id, position); },
        [](void* id, int32_t delta, int mode) { return movePosition(id, delta, mode); },
        pushBackByte,
        [](void* id) { return narrow(streamOf(id)->size()); },
        canSeek,
        nullptr};
    return reader;
}

// The empty entries are the write, truncate and close callbacks. Without a close callback the
// library leaves the streams open, and their lifetime stays with the shared pointers of the
// source.
WavpackStreamReader64& reader64() {
    static WavpackStreamReader64 reader{
        readBytes,    nullptr,      [](void* id) { return streamOf(id)->tell(); }, setPosition,
        movePosition, pushBackByte, [](void* id) { return streamOf(id)->size(); }, canSeek,
        nullptr,      nullptr};
    return reader;
}

} // namespace

WavpackSource::WavpackSource(std::shared_ptr<IInputStream> stream, const std::string& path)
    : m_module(WavpackModule::instance()), m_stream(std::move(stream)) {
    if (!m_module.loaded()) throw std::runtime_error("libwavpack not loaded");
    try {
        // For "x.wv" this opens "x.wvc". A failure leaves the pointer empty, which also drops
        // OPEN_WVC from the flags and makes hasCorrectionFile() false.
        m_correctionStream = std::make_shared<SeekableInputStream>(path + "c");
    } catch (...) {
        // No correction file: the lossy part alone is decoded.
    }
    int flags = OPEN_TAGS | OPEN_NORMALIZE | OPEN_DSD_AS_PCM | (m_correctionStream ? OPEN_WVC : 0);
    char error[128] = {};
    // The 64-bit entry point is preferred when the loaded library has it, since the 32-bit table
    // cannot express positions from 4 GiB on.
    WavpackContext* wpc = m_module.OpenFileInputEx64
                              ? m_module.OpenFileInputEx64(&reader64(), m_stream.get(),
                                                           m_correctionStream.get(), error, flags, 0)
                              : m_module.OpenFileInputEx(&reader32(), m_stream.get(),
                                                         m_correctionStream.get(), error, flags, 0);
    if (!wpc) throw std::runtime_error("WavpackOpenFileInputEx() failed");
    // The deleter copies the function pointer and so does not depend on this object. The context
    // is declared after both streams and is therefore destroyed before them, while its callbacks
    // can still reach them.
    auto closeFile = m_module.CloseFile;
    m_wpc = std::shared_ptr<WavpackContext>(wpc, [closeFile](WavpackContext* c) { closeFile(c); });

    // The library decodes as many channels as the stream has, whatever the
    // stored header says: a header that disagrees with the stream would size
    // the buffers wrongly, so only a matching one is taken.
    AudioStreamBasicDescription library = formatFromLibrary();
    auto stored = formatFromWrapper();
    m_asbd = stored && stored->mChannelsPerFrame == library.mChannelsPerFrame &&
                     stored->mSampleRate == library.mSampleRate &&
                     stored->mBitsPerChannel == library.mBitsPerChannel &&
                     (stored->mFormatFlags & kAudioFormatFlagIsFloat) ==
                         (library.mFormatFlags & kAudioFormatFlagIsFloat)
                 ? *stored
                 : library;
    m_length =
        m_module.GetNumSamples64 ? m_module.GetNumSamples64(wpc) : int64_t(m_module.GetNumSamples(wpc));
    // A mask of 0 leaves the labels empty, and getChannels() then returns null.
    if (uint32_t mask = uint32_t(m_module.GetChannelMask(wpc)))
        m_channels = channelLabelsFromBitmap(mask, m_asbd.mChannelsPerFrame);
    readTags();
}

// Builds the format from what the library will deliver. Only 16-bit float gets a 16-bit container,
// which selects the narrowing branch of readSamples(); everything else uses 32 bits.
AudioStreamBasicDescription WavpackSource::formatFromLibrary() {
    WavpackContext* wpc = m_wpc.get();
    const bool isFloat = (m_module.GetMode(wpc) & MODE_FLOAT) != 0;
    const uint32_t bits = uint32_t(m_module.GetBitsPerSample(wpc));
    const uint32_t container = isFloat && bits == 16 ? 16 : 32;
    return makeLPCMDescriptionEx(
        m_module.GetSampleRate(wpc), uint32_t(m_module.GetNumChannels(wpc)), bits, container,
        isFloat ? kAudioFormatFlagIsFloat : kAudioFormatFlagIsSignedInteger, kAudioFormatFlagIsAlignedHigh);
}

// Reads the first block from the start of the file, lets the library find the stored header in it
// and has WaveSource parse that header in place. The result is empty when no usable header is
// found.
std::optional<AudioStreamBasicDescription> WavpackSource::formatFromWrapper() {
    const int64_t position = m_stream->tell();
    std::optional<AudioStreamBasicDescription> format;
    try {
        uint8_t head[32];
        if (m_stream->seek(0, SEEK_SET) == 0 && m_stream->read(head, sizeof(head)) == int64_t(sizeof(head)) &&
            std::memcmp(head, "wvpk", 4) == 0) {
            const uint32_t blockSize = uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 |
                                       uint32_t(head[7]) << 24;
            // The size leaves out 8 bytes, so the buffer below needs 8 more. The lower bound is
            // tested first so that the subtraction cannot wrap, and the upper one keeps the
            // allocation to about 16 MiB.
            if (blockSize >= 32 && blockSize - 32 <= 0xFFFFE0) {
                std::vector<uint8_t> block(blockSize + 8);
                uint32_t wrapperSize = 0;
                void* wrapper = nullptr;
                if (m_stream->seek(0, SEEK_SET) == 0 &&
                    m_stream->read(block.data(), uint32_t(block.size())) == int64_t(block.size()))
                    wrapper = m_module.GetWrapperLocation(block.data(), &wrapperSize);
                if (wrapper && wrapperSize > 0) {
                    // The block was read from offset 0, so an offset into the buffer is also an
                    // offset into the file.
                    m_stream->seek(static_cast<uint8_t*>(wrapper) - block.data(), SEEK_SET);
                    WaveSource header(m_stream, false);
                    format = header.getSampleFormat();
                }
            }
        }
    } catch (...) {
        // An unusable stored header leaves the format to the library.
        format.reset();
    }
    // The open context reads from this same stream, so its position must be put back, also after a
    // failed parse.
    m_stream->seek(position, SEEK_SET);
    return format;
}

// Names and values are fetched in two calls, the first with no buffer to learn the length and the
// second to copy. The extra byte in the buffers is for the ending zero.
void WavpackSource::readTags() {
    WavpackContext* wpc = m_wpc.get();
    TagMap raw;
    for (int i = 0, n = m_module.GetNumTagItems(wpc); i < n; ++i) {
        int nameLength = m_module.GetTagItemIndexed(wpc, i, nullptr, 0);
        if (nameLength <= 0) continue;
        std::vector<char> name(size_t(nameLength) + 1);
        m_module.GetTagItemIndexed(wpc, i, name.data(), int(name.size()));
        int valueLength = m_module.GetTagItem(wpc, name.data(), nullptr, 0);
        std::vector<char> value(size_t(std::max(valueLength, 0)) + 1);
        m_module.GetTagItem(wpc, name.data(), value.data(), int(value.size()));
        raw[name.data()] = value.data();
    }
    // This assigns the whole map, so it has to come before the cover art is added to it.
    m_tags = normalizeTrackDiscTags(raw);
    for (int i = 0, n = m_module.GetNumBinaryTagItems(wpc); i < n; ++i) {
        int nameLength = m_module.GetBinaryTagItemIndexed(wpc, i, nullptr, 0);
        if (nameLength <= 0) continue;
        std::vector<char> name(size_t(nameLength) + 1);
        m_module.GetBinaryTagItemIndexed(wpc, i, name.data(), int(name.size()));
        if (strcasecmp(name.data(), "Cover Art (Front)") != 0) continue;
        int size = m_module.GetBinaryTagItem(wpc, name.data(), nullptr, 0);
        if (size <= 0) continue;
        std::vector<char> data(static_cast<size_t>(size));
        size = m_module.GetBinaryTagItem(wpc, name.data(), data.data(), size);
        // The item starts with a file name ended by a zero byte; without one
        // there is no image to take.
        auto end = data.begin() + std::min<long>(std::max(size, 0), long(data.size()));
        auto zero = std::find(data.begin(), end, '\0');
        // For "cover.jpg", a zero byte and then FF D8, the tag receives the bytes from FF on;
        // later zero bytes are kept because the range is copied by its ends.
        if (zero != end) m_tags["COVER ART"].assign(zero + 1, end);
    }
}

uint64_t WavpackSource::getPosition() {
    return m_module.GetSampleIndex64 ? uint64_t(m_module.GetSampleIndex64(m_wpc.get()))
                                     : uint64_t(m_module.GetSampleIndex(m_wpc.get()));
}

size_t WavpackSource::readSamples(void* buffer, size_t count) {
    const uint32_t channels = m_asbd.mChannelsPerFrame;
    // At most 1048576 frames are unpacked per call, so a larger request returns short and the
    // caller has to ask again.
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(count, 1u << 20));
    // The library writes each sample as 32 bits, so 16-bit containers need the intermediate
    // buffer; 32-bit ones are unpacked straight into the caller's.
    if (m_asbd.mBytesPerFrame / channels == 2) {
        m_unpackBuffer.resize(size_t(n) * channels);
        uint32_t frames = m_module.UnpackSamples(m_wpc.get(), m_unpackBuffer.data(), n);
        auto* out = static_cast<int16_t*>(buffer);
        for (size_t i = 0; i < size_t(frames) * channels; ++i)
            out[i] = static_cast<int16_t>(m_unpackBuffer[i]);
        return frames;
    }
    auto* out = static_cast<int32_t*>(buffer);
    uint32_t frames = m_module.UnpackSamples(m_wpc.get(), out, n);
    // Rounds the depth up to whole bytes and moves the sample to the top: 16 bits shift by 16, 20
    // and 24 bits by 8, 32 bits not at all. Shifting as unsigned keeps negative values well
    // defined, so -1 at 16 bits becomes -0x10000.
    const uint32_t shift = 32 - (m_asbd.mBitsPerChannel + 7) / 8 * 8;
    if (shift)
        for (size_t i = 0; i < size_t(frames) * channels; ++i)
            out[i] = int32_t(uint32_t(out[i]) << shift);
    return frames;
}

void WavpackSource::seekTo(int64_t frame) {
    bool done = m_module.SeekSample64 ? m_module.SeekSample64(m_wpc.get(), frame)
                                      : m_module.SeekSample(m_wpc.get(), uint32_t(frame));
    if (!done) throw std::runtime_error("WavpackSeekSample()");
}
