// The back end's decoders for the container readers.
#include "encoders/sinks/codec/backend_codecs.h"

#include "encoders/frontend/jobs/encode_job.h"

#include "encoders/sinks/codec/coreaudio_packet_decoder.h"
#include "encoders/sources/channel_layout.h"
#include "encoders/sources/program_codecs.h"

namespace {

// Fills the program's shared codec table with factories that each pair a new packet decoder with
// the format it reads. Both ALAC entries run through alacSetup, which completes the format from
// the cookie before building the decoder, because the decoder's constructor rejects 0 frames per
// packet and ALAC flags outside 1 to 4.
CodecSetup alacSetup(const AudioStreamBasicDescription& format, const std::vector<uint8_t>& cookie,
                     bool keepLayout) {
    CodecSetup setup;
    setup.streamFormat = alacInputFormat(format, cookie);
    // Otherwise setup.channels stays empty: the caller keeps the file's own layout, or there are
    // more than 8 channels.
    if (!keepLayout && setup.streamFormat.mChannelsPerFrame <= 8) {
        AudioChannelLayout layout;
        layout.mChannelLayoutTag = alacChannelLayoutTag(setup.streamFormat.mChannelsPerFrame);
        setup.channels = channelLabelsForLayout(layout);
    }
    setup.decoder = std::make_shared<CoreAudioPacketDecoder>(setup.streamFormat);
    setup.decoder->setMagicCookie(cookie);
    setup.maskOrder = true;
    return setup;
}

} // namespace

void useBackEndCodecs() {
    useBackEndChain();
    ProgramCodecs& codecs = programCodecs();
    codecs.backEnd = [](const AudioStreamBasicDescription& format) {
        return CodecSetup{std::make_shared<CoreAudioPacketDecoder>(format), format, {}, true};
    };
    // Passes false, so up to 8 channels a track gets labels derived from its channel count.
    codecs.alacTrack = [](const AudioStreamBasicDescription& format, const std::vector<uint8_t>& cookie) {
        return alacSetup(format, cookie, false);
    };
    codecs.alacStream = [](const AudioStreamBasicDescription& desc, const std::vector<uint8_t>& cookie,
                           bool fileHasLayout) { return alacSetup(desc, cookie, fileHasLayout); };
}
