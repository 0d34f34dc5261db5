// AAC-LC encoding over libavcodec behind the converter calls. Input comes in
// the AAC channel order of the layout tags the component offers; the encoder
// reads its own channel order, so the planes are placed accordingly.
#include "encoders/sinks/codec/converter_impl.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace {

// Turns interleaved float PCM into AAC packets, pulled through a callback. fill() opens the
// encoder on first use and calls pull() until enough packets wait in ready or the encoder is
// flushed; pull() tops up pending, sendFrame() spreads one packet's worth over the encoder's
// planes, and receive() collects the results. Settings are only stored, and open() applies them,
// so changing one closes the encoder. Asking for the cookie also opens it, because the cookie is
// made from data the open encoder supplies.
constexpr uint32_t kFramesPerPacket = 1024;
constexpr uint32_t kAddedSilence = 1088;
// open() queues the 1088 silent frames ahead of the input, and a further 1024 are counted for the
// encoder's own delay, so 2112 leading frames are reported for a decoder to drop.
constexpr uint32_t kPriming = kAddedSilence + 1024;
constexpr double kRates[] = {7350,  8000,  11025, 12000, 16000, 22050, 24000,
                             32000, 44100, 48000, 64000, 88200, 96000};
constexpr uint32_t kBitRatesPerChannel[] = {16000, 20000, 24000, 28000, 32000,  40000,  48000,  56000,
                                            64000, 72000, 80000, 96000, 112000, 128000, 144000, 160000};

// For each channel count the encoder takes, the encoder's plane of each
// channel in AAC order (none where the count is not offered): mono, stereo,
// C L R, C L R Cs, C L R Ls Rs, C L R Ls Rs LFE and C Lc Rc L R Ls Rs LFE.
constexpr uint8_t kPlaneOfAacChannel[9][8] = {
    {},
    {0},
    {0, 1},
    {2, 0, 1},
    {2, 0, 1, 3},
    {2, 0, 1, 3, 4},
    {2, 0, 1, 4, 5, 3},
    {},
    {2, 0, 1, 6, 7, 4, 5, 3},
};

// Appends a descriptor tag with a four-byte size and its body.
void putDescriptor(std::vector<uint8_t>* out, uint8_t tag, const std::vector<uint8_t>& body) {
    out->push_back(tag);
    // The size is always spread over four 7-bit groups, the high bit set on all but the last: 300
    // becomes 80 80 82 2C. The first group is not masked, so a body has to stay below 2^28 bytes.
    uint32_t size = uint32_t(body.size());
    out->insert(out->end(), {uint8_t(0x80 | (size >> 21)), uint8_t(0x80 | (size >> 14 & 0x7F)),
                             uint8_t(0x80 | (size >> 7 & 0x7F)), uint8_t(size & 0x7F)});
    out->insert(out->end(), body.begin(), body.end());
}

void put32be(std::vector<uint8_t>* out, uint32_t v) {
    out->insert(out->end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

struct AacConverter : OpaqueAudioConverter {
    uint32_t mode = 3;
    uint32_t bitRate = 0;
    uint32_t codecQuality = 96;
    uint32_t vbrQuality = 90;
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // Kept in the caller's channel order; sendFrame() does the reordering.
    std::vector<float> pending; // interleaved frames not yet given to the encoder
    // Finished packets that fill() has not handed out yet.
    std::deque<std::vector<uint8_t>> ready;
    // Stays set once the callback reports the end, so the callback is not asked again before
    // reset().
    bool inputEnded = false;
    // Set when the encoder is told that no more frames follow; it ends the loop in fill().
    bool flushed = false;
    // Counts the caller's frames only, without the added silence or the padding of the last
    // packet.
    uint64_t inputFrames = 0;
    uint64_t packetsOut = 0;

    ~AacConverter() override { close(); }

    // The libav free calls also set the pointers to null, so a second call does nothing, and the
    // null context makes the next fill() or cookie query open the encoder again.
    void close() {
        avcodec_free_context(&context);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }

    std::vector<AudioValueRange> applicableBitRates() const {
        std::vector<AudioValueRange> ranges;
        // Allows 6 bits per sample and channel. At 8000 Hz stereo the limit is 96000, so the list
        // ends at 2 * 48000.
        const double limit = 6.0 * output.mSampleRate * output.mChannelsPerFrame;
        for (uint32_t perChannel : kBitRatesPerChannel) {
            double rate = double(perChannel) * output.mChannelsPerFrame;
            if (rate <= limit) ranges.push_back({rate, rate});
        }
        return ranges;
    }

    uint32_t nearestBitRate(uint32_t wanted) const {
        auto ranges = applicableBitRates();
        double best = ranges.empty() ? 0 : ranges.front().mMinimum;
        for (const auto& r : ranges)
            if (std::fabs(r.mMinimum - wanted) < std::fabs(best - wanted)) best = r.mMinimum;
        return uint32_t(best);
    }

    OSStatus open() {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec) return kAudioFormatUnsupportedDataFormatError;
        context = avcodec_alloc_context3(codec);
        context->sample_fmt = AV_SAMPLE_FMT_FLTP;
        context->sample_rate = int(output.mSampleRate);
        av_channel_layout_default(&context->ch_layout, int(output.mChannelsPerFrame));
        // Makes the encoder leave its stream configuration in extradata, which magicCookie()
        // wraps.
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // Mode 3 encodes by quality and ignores bitRate; modes 0 to 2 use the bit rate and ignore
        // vbrQuality.
        if (mode == 3) {
            context->flags |= AV_CODEC_FLAG_QSCALE;
            // Maps 0..127 linearly to 0.1..2.0, then to libavcodec's lambda units. The default of
            // 90 gives 0.1 + 1.9 * 90 / 127 = 1.446, times 118 and rounded = 171.
            context->global_quality = int(std::lrint(FF_QP2LAMBDA * (0.1 + 1.9 * vbrQuality / 127.0)));
        } else {
            // A bitRate of zero means it was not set; the highest applicable rate is taken then,
            // 320000 for 44100 Hz stereo.
            context->bit_rate = bitRate ? bitRate : nearestBitRate(~0u);
        }
        // The default quality of 96 just reaches the "twoloop" search; 95 and below choose "fast".
        av_opt_set(context->priv_data, "aac_coder", codecQuality >= 96 ? "twoloop" : "fast", 0);
        if (avcodec_open2(context, codec, nullptr) < 0) {
            // Leaves context null, so a later call tries to open again instead of using a context
            // that never opened.
            close();
            return kAudioFormatUnsupportedDataFormatError;
        }
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        // Assigned rather than appended, so that opening again after a settings change still
        // leaves just one run of silence before the input.
        pending.assign(size_t(kAddedSilence) * output.mChannelsPerFrame, 0.0f);
        return 0;
    }

    // Builds nested descriptors from the inside out, since each one states the size of its body
    // first: the configuration (5) goes into 4, and 4 and 6 go into 3. Needs an open encoder for
    // extradata and the bit rate.
    std::vector<uint8_t> magicCookie() const {
        std::vector<uint8_t> config(context->extradata, context->extradata + context->extradata_size);
        std::vector<uint8_t> decoderConfig{0x40, 0x15, 0, 0x18, 0};
        put32be(&decoderConfig, uint32_t(context->bit_rate));
        put32be(&decoderConfig, uint32_t(context->bit_rate));
        putDescriptor(&decoderConfig, 0x05, config);
        std::vector<uint8_t> es{0, 0, 0};
        putDescriptor(&es, 0x04, decoderConfig);
        putDescriptor(&es, 0x06, {0x02});
        std::vector<uint8_t> cookie;
        putDescriptor(&cookie, 0x03, es);
        return cookie;
    }

    // Encodes one packet's worth of pending input (padded with silence at
    // the end) and collects what the encoder gives back.
    OSStatus sendFrame(uint32_t frames) {
        const uint32_t channels = output.mChannelsPerFrame;
        // av_frame_unref() below clears these fields, so they are set again for each frame, and
        // av_frame_get_buffer() needs them to size the planes.
        frame->nb_samples = int(kFramesPerPacket);
        frame->format = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
        if (av_frame_get_buffer(frame, 0) < 0) return kAudio_ParamError;
        for (uint32_t c = 0; c < channels; ++c) {
            auto* plane = reinterpret_cast<float*>(frame->extended_data[kPlaneOfAacChannel[channels][c]]);
            for (uint32_t i = 0; i < kFramesPerPacket; ++i)
                plane[i] = i < frames ? pending[size_t(i) * channels + c] : 0.0f;
        }
        // Done before the send, so the frames are consumed even when the encoder refuses them.
        pending.erase(pending.begin(), pending.begin() + long(size_t(frames) * channels));
        int status = avcodec_send_frame(context, frame);
        // Drops only this reference; the encoder holds its own for as long as it needs the
        // samples.
        av_frame_unref(frame);
        return status < 0 ? kAudio_ParamError : receive();
    }

    OSStatus receive() {
        for (;;) {
            int status = avcodec_receive_packet(context, packet);
            // EAGAIN means the encoder wants another frame and EOF that the flush is complete;
            // neither is an error. Draining down to this point each time leaves room for the next
            // send.
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return 0;
            if (status < 0) return kAudio_ParamError;
            ready.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
    }

    // One step towards the next packet, asking the callback at most once. The first call finds
    // 1088 silent frames and encodes 1024 without asking; the second has 64 left and requests 960.
    // A short answer returns without encoding, and fill() simply calls again.
    OSStatus pull(AudioConverterComplexInputDataProc proc, void* userData) {
        const uint32_t channels = output.mChannelsPerFrame;
        uint32_t have = uint32_t(pending.size() / channels);
        if (!inputEnded && have < kFramesPerPacket) {
            uint32_t request = kFramesPerPacket - have;
            AudioBufferList list;
            list.mNumberBuffers = 1;
            list.mBuffers[0].mNumberChannels = channels;
            if (OSStatus status = proc(this, &request, &list, nullptr, userData)) return status;
            if (request == 0 || !list.mBuffers[0].mData) {
                inputEnded = true;
            } else {
                const auto* samples = static_cast<const float*>(list.mBuffers[0].mData);
                pending.insert(pending.end(), samples, samples + size_t(request) * channels);
                inputFrames += request;
            }
            have = uint32_t(pending.size() / channels);
        }
        if (have >= kFramesPerPacket) return sendFrame(kFramesPerPacket);
        if (!inputEnded) return 0;
        // The last partial packet goes out first, padded by sendFrame(); the next call finds
        // nothing pending and flushes.
        if (have > 0) return sendFrame(have);
        flushed = true;
        if (avcodec_send_frame(context, nullptr) < 0) return kAudio_ParamError;
        return receive();
    }

    AudioConverterPrimeInfo primeInfo() const {
        AudioConverterPrimeInfo info{kPriming, 0};
        uint64_t covered = packetsOut * kFramesPerPacket;
        // The tail is known only once all packets have been handed out. If 10000 input frames come
        // out as 12 packets, it is 12288 - 2112 - 10000 = 176. Until then it reads as zero.
        if (flushed && ready.empty() && covered > kPriming + inputFrames)
            info.trailingFrames = uint32_t(covered - kPriming - inputFrames);
        return info;
    }

    OSStatus getPropertyInfo(uint32_t property, uint32_t* size, bool* writable) override {
        bool canWrite = false;
        switch (property) {
        case kAudioConverterApplicableEncodeBitRates:
            *size = uint32_t(applicableBitRates().size() * sizeof(AudioValueRange));
            break;
        case kAudioConverterCompressionMagicCookie:
            // Opening here fixes the current settings and queues the leading silence; fill() then
            // carries on with the same encoder.
            if (!context)
                if (OSStatus status = open()) return status;
            *size = uint32_t(magicCookie().size());
            break;
        case kAudioCodecPropertyBitRateControlMode:
        case kAudioConverterEncodeBitRate:
        case kAudioConverterCodecQuality:
        case kAudioCodecPropertySoundQualityForVBR:
            canWrite = true;
            *size = 4;
            break;
        default:
            if (!commonPropertySize(property, size)) return kAudioConverterErr_PropertyNotSupported;
        }
        if (writable) *writable = canWrite;
        return 0;
    }

    OSStatus getProperty(uint32_t property, uint32_t* size, void* data) override {
        switch (property) {
        case kAudioCodecPropertyBitRateControlMode:
            return putValue(size, data, mode);
        case kAudioConverterEncodeBitRate:
            // Before the encoder is open this is the stored request, where 0 means that open()
            // chooses.
            return putValue(size, data, context ? uint32_t(context->bit_rate) : bitRate);
        case kAudioConverterCodecQuality:
            return putValue(size, data, codecQuality);
        case kAudioCodecPropertySoundQualityForVBR:
            return putValue(size, data, vbrQuality);
        case kAudioConverterPropertyMaximumOutputPacketSize:
            // 768 bytes are 6144 bits over 1024 frames, the same 6 bits per sample that limit
            // applicableBitRates().
            return putValue(size, data, uint32_t(768 * output.mChannelsPerFrame));
        case kAudioConverterCurrentInputStreamDescription:
            return putValue(size, data, input);
        case kAudioConverterCurrentOutputStreamDescription:
            return putValue(size, data, output);
        case kAudioConverterPrimeInfo:
            return putValue(size, data, primeInfo());
        case kAudioConverterApplicableEncodeBitRates:
            return putList(size, data, applicableBitRates());
        case kAudioConverterCompressionMagicCookie: {
            if (!context)
                if (OSStatus status = open()) return status;
            return putList(size, data, magicCookie());
        }
        default:
            return kAudioConverterErr_PropertyNotSupported;
        }
    }

    // Meant for use before the first fill(), since closing the encoder drops the frames it still
    // holds. An unknown mode is refused, while the two qualities are clamped to 127.
    OSStatus setProperty(uint32_t property, uint32_t size, const void* data) override {
        uint32_t value;
        if (OSStatus status = takeValue(size, data, &value)) return status;
        switch (property) {
        case kAudioCodecPropertyBitRateControlMode:
            if (value > 3) return kAudio_ParamError;
            mode = value;
            break;
        case kAudioConverterEncodeBitRate:
            bitRate = value;
            break;
        case kAudioConverterCodecQuality:
            codecQuality = std::min(value, 127u);
            break;
        case kAudioCodecPropertySoundQualityForVBR:
            vbrQuality = std::min(value, 127u);
            break;
        default:
            return kAudioConverterErr_PropertyNotSupported;
        }
        // The settings take effect when the encoder next opens.
        close();
        return 0;
    }

    OSStatus fill(AudioConverterComplexInputDataProc proc, void* userData, uint32_t* packets,
                  AudioBufferList* out, AudioStreamPacketDescription* descriptions) override {
        // Differing rates occur only where makeAacConverter() picked the output rate itself.
        if (input.mSampleRate != output.mSampleRate) return kAudioFormatUnsupportedDataFormatError;
        if (!context)
            if (OSStatus status = open()) return status;
        const uint32_t wanted = *packets;
        while (ready.size() < wanted && !flushed)
            if (OSStatus status = pull(proc, userData)) return status;
        uint32_t made = 0;
        uint64_t offset = 0;
        auto* buffer = static_cast<uint8_t*>(out->mBuffers[0].mData);
        while (made < wanted && !ready.empty()) {
            const std::vector<uint8_t>& next = ready.front();
            // mDataByteSize is the capacity on entry and the bytes used on return, so a caller
            // reusing the list sets it again. A packet that does not fit stays in ready for the
            // next call.
            if (offset + next.size() > out->mBuffers[0].mDataByteSize) break;
            std::memcpy(buffer + offset, next.data(), next.size());
            if (descriptions) descriptions[made] = {int64_t(offset), 0, uint32_t(next.size())};
            offset += next.size();
            ready.pop_front();
            ++made;
            ++packetsOut;
        }
        *packets = made;
        out->mBuffers[0].mDataByteSize = uint32_t(offset);
        return 0;
    }

    void reset() override {
        close();
        pending.clear();
        ready.clear();
        inputEnded = flushed = false;
        inputFrames = packetsOut = 0;
    }
};

} // namespace

std::unique_ptr<OpaqueAudioConverter> makeAacConverter(const AudioStreamBasicDescription& input,
                                                       const AudioStreamBasicDescription& output) {
    // Seven channels are refused for want of a plane order, and zero because pull() divides by the
    // count.
    if (output.mFormatID != fourcc("aac ") || input.mFormatID != kAudioFormatLinearPCM ||
        !(input.mFormatFlags & kAudioFormatFlagIsFloat) || input.mBitsPerChannel != 32 ||
        input.mChannelsPerFrame != output.mChannelsPerFrame || input.mChannelsPerFrame == 0 ||
        input.mChannelsPerFrame > 8 || input.mChannelsPerFrame == 7)
        return nullptr;
    // Output rate 0 asks the encoder for its rate: the offered one nearest
    // the input's (the lower on a tie), whatever the bit rate. Such a
    // converter only answers questions unless the input already has that
    // rate, since it does not resample.
    double rate = output.mSampleRate;
    if (rate == 0) {
        rate = kRates[0];
        // An input at 192000 Hz gets 96000. One at 14000 Hz lies midway between 12000 and 16000
        // and keeps 12000, since only a strictly nearer rate replaces the choice.
        for (double offered : kRates)
            if (std::fabs(offered - input.mSampleRate) < std::fabs(rate - input.mSampleRate)) rate = offered;
    } else if (input.mSampleRate != rate) {
        return nullptr;
    }
    // A rate given by the caller has to equal a listed one exactly; it is not rounded to the
    // nearest.
    if (std::find(std::begin(kRates), std::end(kRates), rate) == std::end(kRates)) return nullptr;
    // libavcodec's own log would mix into the encoder's console lines.
    av_log_set_level(AV_LOG_QUIET);
    auto c = std::make_unique<AacConverter>();
    c->input = input;
    c->output = output;
    c->output.mSampleRate = rate;
    // Whatever packet layout the caller gave is replaced. Zero bytes per packet and frame mark
    // packets of varying size, and CAFSink tells packetised formats by the zero mBytesPerFrame.
    c->output.mFramesPerPacket = kFramesPerPacket;
    c->output.mBytesPerPacket = 0;
    c->output.mBytesPerFrame = 0;
    return c;
}
