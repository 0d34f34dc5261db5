// FLAC packet decoding through libFLAC.
#include "encoders/sources/flac/flac_packet_decoder.h"

#include "encoders/sources/stream_format.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

// Both readers call this from their member initialisers, so without a library construction fails
// before a decoder is requested.
FLACModule& loadedFLACModule() {
    FLACModule& module = FLACModule::instance();
    if (!module.loaded()) throw std::runtime_error("libFLAC not loaded");
    return module;
}

FLAC__StreamDecoderWriteStatus appendFLACBlock(const FLAC__Frame* frame, const FLAC__int32* const buffer[],
                                               const AudioStreamBasicDescription& format,
                                               FIFO<int32_t>* fifo) {
    const auto& header = frame->header;
    // The FIFO's unit was set from the same stream information as format. A block with another
    // channel count would make commit advance by the wrong number of elements, so it is turned
    // away before anything is stored.
    if (header.channels != format.mChannelsPerFrame || header.sample_rate != format.mSampleRate ||
        header.bits_per_sample != format.mBitsPerChannel)
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    // Moves a sample's top bit to bit 31: 24-bit samples give a shift of 8, so 0x123456 becomes
    // 0x12345600, and 32-bit samples give 0.
    const unsigned shift = 32 - header.bits_per_sample;
    // Read once: a store through out could otherwise change the header's
    // unsigned fields as far as the compiler knows, and no loop would vectorise.
    const std::size_t frames = header.blocksize, channels = header.channels;
    // Must come before write_ptr(): reserve may shift the unread elements or reallocate the
    // storage, which would leave an earlier pointer stale.
    fifo->reserve(frames);
    int32_t* __restrict out = fifo->write_ptr();
    // The shift is done on the unsigned value so that negative samples keep their bit pattern:
    // 16-bit -1 is 0xFFFFFFFF, shifted by 16 it is 0xFFFF0000, or -65536.
    const auto high = [shift](FLAC__int32 v) { return static_cast<int32_t>(static_cast<uint32_t>(v) << shift); };
    // Mono and stereo, nearly every file, in loops the compiler vectorises:
    // libFLAC's blocks and the FIFO never overlap.
    if (channels == 1) {
        const FLAC__int32* __restrict mono = buffer[0];
        for (std::size_t i = 0; i < frames; ++i)
            out[i] = high(mono[i]);
    } else if (channels == 2) {
        const FLAC__int32* __restrict left = buffer[0];
        const FLAC__int32* __restrict right = buffer[1];
        for (std::size_t i = 0; i < frames; ++i) {
            out[2 * i] = high(left[i]);
            out[2 * i + 1] = high(right[i]);
        }
    } else {
        for (std::size_t i = 0; i < frames; ++i)
            for (std::size_t c = 0; c < channels; ++c)
                *out++ = high(buffer[c][i]);
    }
    // Counts frames, not samples: 4096 stereo frames move the write index by 8192.
    fifo->commit(frames);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

FLACPacketDecoder::FLACPacketDecoder() : m_module(loadedFLACModule()) {
    m_decoder = m_module.newStreamDecoder();
    // The four null callbacks are seek, tell, length and end-of-file: packets are only read
    // forward, from m_input. The last argument comes back as client in each callback, so the
    // object must stay at its address while the decoder is in use.
    FLAC__StreamDecoderInitStatus st =
        m_module.stream_decoder_init_stream(m_decoder.get(), readCallback, nullptr, nullptr, nullptr, nullptr,
                                            writeCallback, metadataCallback, errorCallback, this);
    if (st != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        throw std::runtime_error("st == FLAC__STREAM_DECODER_INIT_STATUS_OK");
}

// Resets libFLAC's decoding state only. The formats taken from STREAMINFO stay, so later frames
// are still checked against them.
void FLACPacketDecoder::reset() {
    if (!m_module.stream_decoder_reset(m_decoder.get()))
        throw std::runtime_error("m_module.stream_decoder_reset(m_decoder.get())");
}

// Rebuilds the start of a native FLAC stream, marker then metadata blocks, because the cookie
// comes without the marker libFLAC looks for. Has to run before the first decode, which depends on
// the format and FIFO unit found here.
void FLACPacketDecoder::setMagicCookie(const std::vector<uint8_t>& cookie) {
    static const uint8_t marker[4] = {'f', 'L', 'a', 'C'};
    // m_input keeps its default unit of 1, so its frame counts are byte counts.
    m_input.reserve(cookie.size() + 4);
    std::memcpy(m_input.write_ptr(), marker, 4);
    std::copy(cookie.begin(), cookie.end(), m_input.write_ptr() + 4);
    m_input.commit(cookie.size() + 4);
    // readCallback and metadataCallback run inside this call; the formats are set when it returns.
    if (!m_module.stream_decoder_process_until_end_of_metadata(m_decoder.get()))
        throw std::runtime_error("st");
}

// Queues the packet in m_input, lets libFLAC pull it through readCallback, and collects what
// writeCallback left in m_samples. If no block came out, output is emptied and 0 is returned.
size_t FLACPacketDecoder::decode(const void* packet, size_t size, std::vector<uint8_t>* output) {
    m_input.reserve(size);
    std::memcpy(m_input.write_ptr(), packet, size);
    m_input.commit(size);
    if (!m_module.stream_decoder_process_single(m_decoder.get()))
        throw std::runtime_error("m_module.stream_decoder_process_single(m_decoder.get())");
    size_t frames = m_samples.count();
    output->resize(frames * m_outputFormat.mBytesPerFrame);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (frames) std::memcpy(output->data(), m_samples.read_ptr(), output->size());
    m_samples.consume(frames);
    return frames;
}

// Hands over at most what is queued. An empty queue is reported as the end of the stream, since
// libFLAC does not accept a zero count together with "continue".
FLAC__StreamDecoderReadStatus FLACPacketDecoder::readCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                              size_t* bytes, void* client) {
    auto* self = static_cast<FLACPacketDecoder*>(client);
    size_t n = std::min(*bytes, self->m_input.count());
    if (n) std::memcpy(buffer, self->m_input.read_ptr(), n);
    self->m_input.consume(n);
    *bytes = n;
    return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderWriteStatus FLACPacketDecoder::writeCallback(const FLAC__StreamDecoder*,
                                                                const FLAC__Frame* frame,
                                                                const FLAC__int32* const buffer[],
                                                                void* client) {
    auto* self = static_cast<FLACPacketDecoder*>(client);
    // A mismatch with STREAMINFO aborts here, which makes stream_decoder_process_single fail and
    // decode throw.
    return appendFLACBlock(frame, buffer, self->m_outputFormat, &self->m_samples);
}

void FLACPacketDecoder::metadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata,
                                         void* client) {
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    auto* self = static_cast<FLACPacketDecoder*>(client);
    const auto& info = metadata->data.stream_info;
    AudioStreamBasicDescription input;
    input.mSampleRate = info.sample_rate;
    input.mFormatID = fourcc("fLaC");
    input.mChannelsPerFrame = info.channels;
    // Equal limits mean a fixed block size: 1152 and 1152 give 1152, while 16 and 4096 give 0.
    input.mFramesPerPacket = info.min_blocksize == info.max_blocksize ? info.max_blocksize : 0;
    self->inputFormat = input;
    self->m_outputFormat =
        makeLPCMDescriptionEx(info.sample_rate, info.channels, info.bits_per_sample, 32,
                              kAudioFormatFlagIsSignedInteger, kAudioFormatFlagIsAlignedHigh);
    // Needed before the first block arrives: with the default unit of 1, commit would count only
    // one channel's worth of samples.
    self->m_samples.set_unit(info.channels);
}
