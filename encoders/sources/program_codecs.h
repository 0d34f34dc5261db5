// The codecs that the MP4 and CAF readers decode differently in the two
// programs. vaxe64 decodes AAC, MPEG audio and ALAC through its codec back
// end; ulmecor64 decodes ALAC with its own codec and no AAC or MPEG audio.
// Each program fills the record once at start-up, before any input is
// opened; an empty entry means the program has no decoder for that codec.
#pragma once

#include "encoders/sources/packet_decoder.h"
#include "encoders/sources/source.h"

#include <functional>
#include <memory>
#include <vector>

struct CodecSetup {
    std::shared_ptr<IPacketDecoder> decoder;
    AudioStreamBasicDescription streamFormat{}; // the coded stream, completed from the cookie
    ChannelLayout channels;                     // empty: keep what the container gave
    // The decoder delivers channels in speaker-mask order rather than in the
    // codec's element order.
    bool maskOrder = false;
};

struct ProgramCodecs {
    // AAC (stream format from the container or the configuration) and MPEG
    // audio; the cookie is handed to the decoder by the reader.
    std::function<CodecSetup(const AudioStreamBasicDescription& streamFormat)> backEnd;
    // An MP4 'alac' track: the format read from its configuration (rate,
    // channels, depth code, frame length) and the configuration itself (the
    // 24-byte record, maybe after 'frma'/'alac' headers).
    std::function<CodecSetup(const AudioStreamBasicDescription& entryFormat,
                             const std::vector<uint8_t>& cookie)>
        alacTrack;
    // A CAF 'alac' stream: the 'desc' chunk, the 'kuki' chunk and whether
    // the file has a channel layout of its own.
    std::function<CodecSetup(const AudioStreamBasicDescription& desc, const std::vector<uint8_t>& cookie,
                             bool fileHasLayout)>
        alacStream;
};

ProgramCodecs& programCodecs();
