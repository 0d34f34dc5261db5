// FLAC frames carried as packets (CAF, MP4 and Ogg FLAC streams) decoded
// through libFLAC. Each packet holds one frame; the cookie holds the
// metadata blocks, STREAMINFO first, without the stream marker.
#pragma once

#include "encoders/frontend/library_modules.h"
#include "encoders/sources/fifo.h"
#include "encoders/sources/packet_decoder.h"

#include <memory>

// The process's libFLAC; throws "libFLAC not loaded" when none was found.
FLACModule& loadedFLACModule();
// Appends a decoded block to fifo interleaved, each sample high in its 32-bit
// word. A block whose channels, rate or depth differ from format is not
// taken: the write-abort status.
FLAC__StreamDecoderWriteStatus appendFLACBlock(const FLAC__Frame* frame, const FLAC__int32* const buffer[],
                                               const AudioStreamBasicDescription& format,
                                               FIFO<int32_t>* fifo);

class FLACPacketDecoder : public IPacketDecoder {
public:
    // Throws "libFLAC not loaded" when no libFLAC was found.
    FLACPacketDecoder();

    // Throws "m_module.stream_decoder_reset(m_decoder.get())".
    void reset() override;
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_outputFormat; }
    // Throws "st" when the metadata cannot be read.
    void setMagicCookie(const std::vector<uint8_t>& cookie) override;
    // Integer samples high in 32-bit containers. A frame libFLAC refuses, or
    // one whose channels, rate or depth differ from STREAMINFO, throws
    // "m_module.stream_decoder_process_single(m_decoder.get())".
    size_t decode(const void* packet, size_t size, std::vector<uint8_t>* output) override;

    // Rate, 'fLaC', channels and the block size as frames per packet (0 when
    // the block size varies), from STREAMINFO; zero before the cookie.
    AudioStreamBasicDescription inputFormat;

private:
    static FLAC__StreamDecoderReadStatus readCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                      size_t* bytes, void* client);
    static FLAC__StreamDecoderWriteStatus writeCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                        const FLAC__int32* const buffer[], void* client);
    static void metadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata,
                                 void* client);
    static void errorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

    FLACModule& m_module;
    std::shared_ptr<FLAC__StreamDecoder> m_decoder;
    AudioStreamBasicDescription m_outputFormat;
    FIFO<uint8_t> m_input;
    FIFO<int32_t> m_samples;
};
