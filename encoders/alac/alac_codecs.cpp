// The ALAC program's decoders for the container readers.
#include "encoders/alac/alac_codecs.h"

#include "encoders/alac/alac_packet_decoder.h"
#include "encoders/sources/program_codecs.h"

namespace {

// The track is taken by value so its decoder and channels can be moved out, not copied.
CodecSetup fromTrack(ALACTrackDecoder track, const AudioStreamBasicDescription& streamFormat) {
    return CodecSetup{std::move(track.decoder), streamFormat, std::move(track.channels), false};
}

} // namespace

// Changes the shared object that programCodecs() returns, so the choice holds for the whole
// program.
void useOwnALACCodec() {
    ProgramCodecs& codecs = programCodecs();
    codecs.backEnd = nullptr;
    // The stream description is ignored here; decoder and format both come from the cookie.
    codecs.alacTrack = [](const AudioStreamBasicDescription&, const std::vector<uint8_t>& cookie) {
        return fromTrack(parseALACMagicCookie(cookie), alacFormatFromCookie(cookie));
    };
    codecs.alacStream = [](const AudioStreamBasicDescription& desc, const std::vector<uint8_t>& cookie,
                           bool fileHasLayout) {
        // Writers that leave the depth code or the frame count of 'desc' at
        // 0 mean the cookie's.
        AudioStreamBasicDescription stream = desc;
        const AudioStreamBasicDescription cookieFormat = alacFormatFromCookie(cookie);
        // Only zeros are filled in: 0 frames per packet with 4096 in the cookie becomes 4096,
        // while any other value stands.
        if (stream.mFormatFlags == 0) stream.mFormatFlags = cookieFormat.mFormatFlags;
        if (stream.mFramesPerPacket == 0) stream.mFramesPerPacket = cookieFormat.mFramesPerPacket;
        stream.mSampleRate = desc.mSampleRate;
        auto track = setupALACDecoder(stream, cookie, fileHasLayout);
        // The format reported is the cookie's with the container's sample rate; the completed
        // `stream` serves only to set up the decoder.
        AudioStreamBasicDescription streamFormat = cookieFormat;
        streamFormat.mSampleRate = desc.mSampleRate;
        return fromTrack(std::move(track), streamFormat);
    };
}
