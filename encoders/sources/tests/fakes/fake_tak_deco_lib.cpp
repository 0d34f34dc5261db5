// A stand-in for the TAK decoder library: it "decodes" fake TAK files (see
// fake_formats.h) through the caller's stream interface. Its version comes
// from FAKE_TAK_VERSION and FAKE_TAK_COMPATIBILITY (numbers), else 2.3.2.
#include "encoders/sources/libraries/tak_api.h"
#include "fake_formats.h"

#include <algorithm>
#include <cstdlib>

// Serves frames straight out of a fake file: creation checks the stream and copies the header, and
// later calls work on that copy. The caller's io table and user pointers are kept as given, so
// they have to outlive the decoder. Seek and ReadAudio share position, which counts frames. Where
// either meets the header's damaged frame, the damage callback runs before the call returns.
struct TakDecoder {
    const TakStreamIoInterface* io;
    void* ioUser;
    TakDamageCallback damage;
    void* damageUser;
    FakeTakHeader header;
    int64_t position = 0;
    // Sample widths round up to whole bytes: two channels of 20 bits give 2 * 3 = 6 bytes a frame.
    int32_t blockSize() const { return header.channels * ((header.sampleBits + 7) / 8); }
};

namespace {
int32_t fromEnvironment(const char* name, int32_t fallback) {
    const char* text = std::getenv(name);
    return text ? int32_t(std::strtol(text, nullptr, 0)) : fallback;
}
} // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t tak_GetLibraryVersion(int32_t* version,
                                                                     int32_t* compatibility) {
    *version = fromEnvironment("FAKE_TAK_VERSION", 0x020302);
    *compatibility = fromEnvironment("FAKE_TAK_COMPATIBILITY", 0x020302);
    return 0;
}

__attribute__((visibility("default"))) TakDecoder*
tak_SSD_Create_FromStream(const TakStreamIoInterface* io, void* ioUser, const TakDecoderOptions* options,
                          TakDamageCallback damage, void* damageUser) {
    // A writable stream is refused too, as is any other cpuFeatures value, so wrong options from
    // the caller show up as a failed creation.
    if (!io->CanRead(ioUser) || !io->CanSeek(ioUser) || io->CanWrite(ioUser) || options->cpuFeatures != 1023)
        return nullptr;
    FakeTakHeader header;
    int32_t got = 0;
    if (!io->Seek(ioUser, 0) || !io->Read(ioUser, &header, int32_t(sizeof header), &got) ||
        got != int32_t(sizeof header) || std::memcmp(header.magic, "FTAK", 4) != 0)
        return nullptr;
    return new TakDecoder{io, ioUser, damage, damageUser, header};
}

__attribute__((visibility("default"))) void tak_SSD_Destroy(TakDecoder* decoder) {
    delete decoder;
}

__attribute__((visibility("default"))) int32_t tak_SSD_GetStreamInfo(TakDecoder* decoder,
                                                                     TakStreamInfo* info) {
    const FakeTakHeader& h = decoder->header;
    *info = TakStreamInfo{h.sampleRate, h.sampleBits, h.channels, decoder->blockSize(), h.frames};
    return 0;
}

__attribute__((visibility("default"))) int32_t tak_SSD_GetStreamInfo_V22(TakDecoder* decoder,
                                                                         TakStreamInfoV22* info) {
    tak_SSD_GetStreamInfo(decoder, &info->base);
    const FakeTakHeader& h = decoder->header;
    info->hasExtension = h.validBits != 0;
    info->validBitsPerSample = h.validBits;
    // The first entry alone decides: 0 there means no speaker assignment.
    info->hasSpeakerAssignment = h.speakers[0] != 0;
    std::memcpy(info->speakers, h.speakers, sizeof info->speakers);
    return 0;
}

__attribute__((visibility("default"))) int32_t tak_SSD_Seek(TakDecoder* decoder, int64_t sample) {
    // sample == frames is allowed and puts the decoder at the end, where the next read gives 0
    // frames.
    if (sample < 0 || sample > decoder->header.frames) return 1;
    // Only a seek straight to the damaged frame reports it, and it still succeeds; a seek beyond
    // it is silent.
    if (sample == decoder->header.damagedFrame) decoder->damage(decoder->damageUser, nullptr);
    decoder->position = sample;
    return 0;
}

__attribute__((visibility("default"))) int32_t tak_SSD_ReadAudio(TakDecoder* decoder, void* buffer,
                                                                 int32_t count, int32_t* readCount) {
    const FakeTakHeader& h = decoder->header;
    int64_t n = std::clamp<int64_t>(h.frames - decoder->position, 0, count);
    *readCount = 0;
    // Tests the range [position, position + n). With damage at frame 100, ten frames from 90 read
    // well; the next read fails with a count of 0 and position stays at 100, so repeating it fails
    // again. The default of -1 never matches.
    if (h.damagedFrame >= decoder->position && h.damagedFrame < decoder->position + n) {
        decoder->damage(decoder->damageUser, nullptr);
        return 1;
    }
    int64_t offset = int64_t(sizeof h) + decoder->position * decoder->blockSize();
    int32_t got = 0;
    if (!decoder->io->Seek(decoder->ioUser, offset) ||
        !decoder->io->Read(decoder->ioUser, buffer, int32_t(n * decoder->blockSize()), &got))
        return 2;
    *readCount = got / decoder->blockSize();
    // A short read moves on by whole frames: 10 bytes of 4-byte frames count as 2.
    decoder->position += *readCount;
    return 0;
}

__attribute__((visibility("default"))) int64_t tak_SSD_GetReadPos(TakDecoder* decoder) {
    return decoder->position;
}

} // extern "C"
