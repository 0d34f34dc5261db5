// Decoding of AAC, MPEG audio and ALAC packets over libavcodec behind the
// converter calls.
#include "encoders/sinks/codec/converter_impl.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace {

bool isAAC(uint32_t id) {
    return id == fourcc("aac ") || id == fourcc("aach") || id == fourcc("aacp");
}

// The three AAC ids share one decoder. AV_CODEC_ID_NONE is the refusal: makeDecoderConverter tests
// for it and returns null.
AVCodecID codecOf(uint32_t id) {
    if (isAAC(id)) return AV_CODEC_ID_AAC;
    if (id == fourcc(".mp1")) return AV_CODEC_ID_MP1;
    if (id == fourcc(".mp2")) return AV_CODEC_ID_MP2;
    if (id == fourcc(".mp3")) return AV_CODEC_ID_MP3;
    if (id == fourcc("alac")) return AV_CODEC_ID_ALAC;
    return AV_CODEC_ID_NONE;
}

uint32_t be32(const uint8_t* p) {
    // The bytes are widened to unsigned before the shift, since a first byte of 0x80 or more moved
    // up by 24 bits would not fit a signed int. Four readable bytes at p are required.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// libavcodec's ALAC decoder takes the whole 'alac' atom: size, type, version
// and flags, then the 24-byte configuration.
std::vector<uint8_t> alacExtradata(const std::vector<uint8_t>& cookie) {
    std::vector<uint8_t> config = alacConfigOfCookie(cookie);
    if (config.empty()) return {};
    // The size field of 36 counts these 12 header bytes plus the 24 that alacConfigOfCookie
    // returns, so the three numbers have to change together.
    std::vector<uint8_t> extradata{0, 0, 0, 36, 'a', 'l', 'a', 'c', 0, 0, 0, 0};
    extradata.insert(extradata.end(), config.begin(), config.end());
    return extradata;
}

} // namespace

// Finds the 24 configuration bytes whether the cookie is bare or wrapped. A 12-byte 'frma' atom, a
// 36-byte 'alac' atom and 8 more bytes make 56: skipping 'frma' leaves 44, skipping the 'alac'
// header leaves 32, and the first 24 of those are returned. An empty result means there is no
// usable configuration.
std::vector<uint8_t> alacConfigOfCookie(const std::vector<uint8_t>& cookie) {
    const uint8_t* p = cookie.data();
    size_t left = cookie.size();
    if (left >= 12 && std::memcmp(p + 4, "frma", 4) == 0) {
        uint32_t size = be32(p);
        // The size comes from the data, so it must cover its own 8-byte header and stay inside the
        // cookie, or p and left would run past the end.
        if (size < 8 || size > left) return {};
        p += size;
        left -= size;
    }
    if (left >= 12 && std::memcmp(p + 4, "alac", 4) == 0) p += 12, left -= 12;
    if (left < 24) return {};
    return std::vector<uint8_t>(p, p + 24);
}

namespace {

// A null context is the mark of a converter that cannot decode: fill refuses to run and
// setProperty reports failure by it. Decoded samples collect in pending, and pendingRead counts
// the bytes of it already handed out.
struct DecoderConverter : OpaqueAudioConverter {
    AVCodecID codecId = AV_CODEC_ID_NONE;
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::vector<uint8_t> cookie;
    AudioConverterPrimeInfo primeInfo;
    std::vector<uint8_t> pending; // decoded interleaved frames not yet delivered
    size_t pendingRead = 0;
    bool drained = false;

    ~DecoderConverter() override { close(); }

    // Can be called repeatedly, because the libav free functions set the pointers to null. The
    // cookie stays, so open() can use it again.
    void close() {
        avcodec_free_context(&context);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }

    // Builds a new decoder from codecId, the input format and the stored cookie. Most failures
    // return with the context allocated but not opened, so a caller that keeps the object has to
    // call close() afterwards, as reset() does.
    OSStatus open() {
        close();
        const AVCodec* codec = avcodec_find_decoder(codecId);
        if (!codec) return kAudioFormatUnsupportedDataFormatError;
        context = avcodec_alloc_context3(codec);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!context || !packet || !frame) return kAudioFormatUnsupportedDataFormatError;
        context->sample_rate = int(input.mSampleRate);
        av_channel_layout_default(&context->ch_layout, int(input.mChannelsPerFrame));
        std::vector<uint8_t> extradata = cookie;
        if (codecId == AV_CODEC_ID_ALAC) {
            extradata = alacExtradata(cookie);
            if (extradata.empty()) return kAudioFormatUnsupportedDataFormatError;
        } else if (codecId == AV_CODEC_ID_AAC && !cookie.empty() && cookie[0] == 0x03) {
            // An AAC cookie that begins with 0x03 is unpacked by parseMagicCookie, and other AAC
            // cookies go to the decoder as they are. The exception is turned into a status here,
            // since callers of open() expect a code.
            extradata.clear();
            try {
                extradata = parseMagicCookie(cookie);
            } catch (const std::exception&) {
                return kAudioFormatUnsupportedDataFormatError;
            }
        }
        if (!extradata.empty()) {
            // The context owns this block and avcodec_free_context releases it, so it has to come
            // from libavutil's allocator. The zeroed padding is required by libavcodec, whose
            // readers may run past the end, and is not counted in extradata_size.
            context->extradata =
                static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!context->extradata) return kAudioFormatUnsupportedDataFormatError;
            std::memcpy(context->extradata, extradata.data(), extradata.size());
            context->extradata_size = int(extradata.size());
        }
        if (avcodec_open2(context, codec, nullptr) < 0) {
            close();
            return kAudioFormatUnsupportedDataFormatError;
        }
        return 0;
    }

    OSStatus getPropertyInfo(uint32_t property, uint32_t* size, bool* writable) override {
        bool settable =
            property == kAudioConverterDecompressionMagicCookie || property == kAudioConverterPrimeInfo;
        // The cookie's size varies, so it is answered here and not by commonPropertySize. It is 0
        // until a cookie has been set.
        if (property == kAudioConverterDecompressionMagicCookie)
            *size = uint32_t(cookie.size());
        else if (!commonPropertySize(property, size))
            return kAudioConverterErr_PropertyNotSupported;
        if (writable) *writable = settable;
        return 0;
    }

    OSStatus getProperty(uint32_t property, uint32_t* size, void* data) override {
        switch (property) {
        case kAudioConverterCurrentInputStreamDescription:
            return putValue(size, data, input);
        case kAudioConverterCurrentOutputStreamDescription:
            return putValue(size, data, output);
        case kAudioConverterPrimeInfo:
            return putValue(size, data, primeInfo);
        case kAudioConverterPropertyMaximumOutputPacketSize:
            // A linear PCM packet is one frame, so the largest output packet is the frame size.
            return putValue(size, data, output.mBytesPerFrame);
        case kAudioConverterDecompressionMagicCookie:
            return putList(size, data, cookie);
        default:
            return kAudioConverterErr_PropertyNotSupported;
        }
    }

    OSStatus setProperty(uint32_t property, uint32_t size, const void* data) override {
        switch (property) {
        case kAudioConverterPrimeInfo:
            return takeValue(size, data, &primeInfo);
        case kAudioConverterDecompressionMagicCookie: {
            auto* bytes = static_cast<const uint8_t*>(data);
            cookie.assign(bytes, bytes + size);
            // A decoder reads its extradata when it is opened, so a new cookie needs a new
            // decoder. Samples still pending from the old one are dropped. The cookie is kept even
            // if opening fails, and the context then tells the result.
            reset();
            return context ? 0 : kAudioFormatUnsupportedDataFormatError;
        }
        default:
            return kAudioConverterErr_PropertyNotSupported;
        }
    }

    void reset() override {
        pending.clear();
        pendingRead = 0;
        drained = false;
        // The close() removes a context that open() left half set up, so that a non-null context
        // is an opened one.
        if (open() != 0) close();
    }

    OSStatus takeFrame() {
        // Nothing here resamples or remixes, so a decoded frame must already have the output's
        // rate and channel count. A stream declared at 24000 Hz that decodes to 48000 Hz is
        // refused when the output is set to 24000. The width of 4 matches the frame size
        // makeDecoderConverter insists on.
        if (frame->ch_layout.nb_channels != int(output.mChannelsPerFrame) ||
            frame->sample_rate != int(output.mSampleRate) ||
            !appendFrameSamples(frame, output.mFormatFlags & kAudioFormatFlagIsFloat, 4, &pending))
            return kAudioFormatUnsupportedDataFormatError;
        return 0;
    }

    OSStatus receiveAll() {
        for (;;) {
            int status = avcodec_receive_frame(context, frame);
            // EAGAIN means the decoder wants another packet and EOF that it has been flushed
            // empty. Both are the normal end of this loop.
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return 0;
            if (status < 0) return kAudioFormatUnsupportedDataFormatError;
            OSStatus taken = takeFrame();
            av_frame_unref(frame);
            if (taken != 0) return taken;
        }
    }

    OSStatus fill(AudioConverterComplexInputDataProc proc, void* userData, uint32_t* packets,
                  AudioBufferList* output, AudioStreamPacketDescription*) override {
        const uint32_t bytesPerFrame = this->output.mBytesPerFrame;
        // One packet of PCM is one frame, so the request is cut to what the buffer holds: 1000
        // frames asked with a 4096-byte buffer and 8 bytes a frame gives 512. The parameter hides
        // the member of the same name, hence this->output.
        const uint32_t wanted = std::min(*packets, output->mBuffers[0].mDataByteSize / bytesPerFrame);
        *packets = 0;
        // Both counts are zero from here on, so the early error returns report nothing delivered.
        output->mBuffers[0].mDataByteSize = 0;
        if (!context) return kAudioFormatUnsupportedDataFormatError;
        // Bytes delivered by the previous call are removed only now, which keeps pending from
        // growing by what was already read.
        if (pendingRead) {
            pending.erase(pending.begin(), pending.begin() + long(pendingRead));
            pendingRead = 0;
        }
        OSStatus status = 0;
        while (!drained) {
            uint32_t count = 1;
            AudioBufferList list{};
            list.mNumberBuffers = 1;
            AudioStreamPacketDescription* description = nullptr;
            status = proc(this, &count, &list, &description, userData);
            // No packet with status 0 is the end of the input. With another status,
            // kAudioConverterErr_NoDataNow among them, the decoder is not flushed, so a later call
            // can go on feeding it.
            if (count == 0 || status != 0) {
                if (status == 0) {
                    // The end of the input: what the decoder holds comes out.
                    avcodec_send_packet(context, nullptr);
                    if (OSStatus s = receiveAll(); s != 0) return s;
                    // After the null packet the decoder takes no more input until it is reopened,
                    // so the callback is not asked again before reset().
                    drained = true;
                }
                break;
            }
            const uint32_t size = description ? description->mDataByteSize : list.mBuffers[0].mDataByteSize;
            // The packet gets its own copy with the padding libavcodec needs, which the callback's
            // buffer need not have.
            if (av_new_packet(packet, int(size)) < 0) return kAudioFormatUnsupportedDataFormatError;
            if (size) std::memcpy(packet->data, list.mBuffers[0].mData, size);
            int sent = avcodec_send_packet(context, packet);
            av_packet_unref(packet);
            // A packet the decoder refuses is damaged input.
            if (sent < 0 && sent != AVERROR(EAGAIN)) return kAudioFormatUnsupportedDataFormatError;
            if (OSStatus s = receiveAll(); s != 0) return s;
        }
        const size_t available = (pending.size() - pendingRead) / bytesPerFrame;
        const uint32_t n = uint32_t(std::min<size_t>(wanted, available));
        if (n)
            std::memcpy(output->mBuffers[0].mData, pending.data() + pendingRead, size_t(n) * bytesPerFrame);
        pendingRead += size_t(n) * bytesPerFrame;
        *packets = n;
        output->mBuffers[0].mDataByteSize = n * bytesPerFrame;
        // A pause in the input is no error to the caller, who gets the frames there are. Other
        // callback errors are passed on, along with the frames decoded before them.
        return status == kAudioConverterErr_NoDataNow ? 0 : status;
    }
};

} // namespace

// Shared by DecoderConverter and ExtAFSource. Appends the frame interleaved, as 32-bit integers at
// full scale or as 4- or 8-byte floats.
bool appendFrameSamples(const AVFrame* frame, bool wantFloat, unsigned width, std::vector<uint8_t>* out) {
    const int channels = frame->ch_layout.nb_channels;
    const auto format = AVSampleFormat(frame->format);
    const bool planar = av_sample_fmt_is_planar(format);
    const AVSampleFormat packed = av_get_packed_sample_fmt(format);
    // Integers exist only at 4 bytes. The test comes before the resize, so a refused width leaves
    // out as it was.
    if (width != 4 && !(width == 8 && wantFloat)) return false;
    size_t at = out->size();
    out->resize(at + size_t(frame->nb_samples) * size_t(channels) * width);
    for (int i = 0; i < frame->nb_samples; ++i) {
        for (int c = 0; c < channels; ++c, at += width) {
            // Planar data has one plane per channel, packed data has all channels in plane 0. In
            // packed stereo, frame 3 of channel 1 is at index 3 * 2 + 1 = 7.
            const size_t index = planar ? size_t(i) : size_t(i) * size_t(channels) + size_t(c);
            const uint8_t* plane = frame->extended_data[planar ? c : 0];
            double value = 0; // at unit scale
            int32_t integer = 0;
            switch (packed) {
            case AV_SAMPLE_FMT_U8:
                // Unsigned 8-bit samples have their middle at 0x80, and flipping the top bit makes
                // them signed: 0x80 becomes 0, 0xFF becomes 0x7F000000 and 0x00 the lowest value,
                // -1.0 as a float.
                integer = int32_t(uint32_t(plane[index] ^ 0x80) << 24);
                value = double(integer) / 2147483648.0;
                break;
            case AV_SAMPLE_FMT_S16: {
                int16_t v;
                std::memcpy(&v, plane + index * 2, 2);
                // The shift is done unsigned because v may be negative. A sample of 16384 becomes
                // 0x40000000, or 0.5 as a float.
                integer = int32_t(uint32_t(int32_t(v)) << 16);
                value = v / 32768.0;
                break;
            }
            case AV_SAMPLE_FMT_S32:
                std::memcpy(&integer, plane + index * 4, 4);
                value = integer / 2147483648.0;
                break;
            case AV_SAMPLE_FMT_FLT: {
                float f;
                std::memcpy(&f, plane + index * 4, 4);
                value = f;
                // A sample of 1.0 scales to 2147483648, one more than int32_t holds, so it is
                // clamped before the cast. Only the integer is clamped: float output keeps values
                // beyond 1.0.
                integer = int32_t(std::clamp(value * 2147483648.0, -2147483648.0, 2147483647.0));
                break;
            }
            case AV_SAMPLE_FMT_DBL:
                std::memcpy(&value, plane + index * 8, 8);
                integer = int32_t(std::clamp(value * 2147483648.0, -2147483648.0, 2147483647.0));
                break;
            default:
                return false;
            }
            if (!wantFloat) {
                std::memcpy(out->data() + at, &integer, 4);
            } else if (width == 4) {
                float f = float(value);
                std::memcpy(out->data() + at, &f, 4);
            } else {
                std::memcpy(out->data() + at, &value, 8);
            }
        }
    }
    return true;
}

std::unique_ptr<OpaqueAudioConverter> makeDecoderConverter(const AudioStreamBasicDescription& input,
                                                           const AudioStreamBasicDescription& output) {
    AVCodecID codecId = codecOf(input.mFormatID);
    // The decoder's output is only re-packed, so both sides must agree in rate and channels.
    // Stereo output must have 8 bytes a frame, which also keeps the divisor in fill from being
    // zero. Writing the rate test as a negation refuses NaN too.
    if (codecId == AV_CODEC_ID_NONE || output.mFormatID != kAudioFormatLinearPCM ||
        output.mChannelsPerFrame != input.mChannelsPerFrame || output.mSampleRate != input.mSampleRate ||
        input.mChannelsPerFrame < 1 || input.mChannelsPerFrame > 8 || !(input.mSampleRate > 0) ||
        output.mBytesPerFrame != 4 * output.mChannelsPerFrame)
        return nullptr;
    // libavcodec's own log would mix into the console lines; damaged packets
    // come back as errors.
    av_log_set_level(AV_LOG_QUIET);
    auto c = std::make_unique<DecoderConverter>();
    c->input = input;
    c->output = output;
    c->codecId = codecId;
    // ALAC needs its configuration first; the others open now and again
    // whenever a cookie comes.
    if (codecId != AV_CODEC_ID_ALAC && c->open() != 0) return nullptr;
    return c;
}
