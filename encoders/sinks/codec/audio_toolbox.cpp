// PCM converters over libswresample behind the converter calls.
#include "encoders/sinks/codec/audio_toolbox.h"

#include "encoders/sinks/codec/converter_impl.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

// Implements the converter calls and the PCM-to-PCM converter behind them. AudioConverterNew picks
// a maker by the two formats and hands out a raw pointer that the caller gives back through
// AudioConverterDispose. The property calls answer the two channel layouts themselves from records
// kept in the converter and pass other properties to its virtual methods. PcmConverter opens its
// libswresample context on the first fill and pulls input through the caller's callback until the
// output is full or the input ends. Changing a resampler setting or resetting drops that context,
// and the next fill opens a new one.
bool isPCM(const AudioStreamBasicDescription& format) {
    return format.mFormatID == kAudioFormatLinearPCM && format.mChannelsPerFrame > 0 &&
           format.mBytesPerFrame % format.mChannelsPerFrame == 0 &&
           !(format.mFormatFlags & kAudioFormatFlagIsBigEndian);
}

// Samples as the encoders carry them: integers in whole 16- or 32-bit words
// (left-aligned), floats of 32 or 64 bits.
AVSampleFormat sampleFormatOf(const AudioStreamBasicDescription& format) {
    if (!isPCM(format)) return AV_SAMPLE_FMT_NONE;
    // Bytes per sample: stereo with 8 bytes per frame gives 4, hence S32 or FLT by the flags.
    // Packed 24-bit stereo has 6 bytes per frame, gives 3 and matches no format. isPCM has already
    // excluded zero channels, so the division is defined.
    const uint32_t width = format.mBytesPerFrame / format.mChannelsPerFrame;
    if (format.mFormatFlags & kAudioFormatFlagIsFloat)
        return width == 4 ? AV_SAMPLE_FMT_FLT : width == 8 ? AV_SAMPLE_FMT_DBL : AV_SAMPLE_FMT_NONE;
    if (!(format.mFormatFlags & kAudioFormatFlagIsSignedInteger)) return AV_SAMPLE_FMT_NONE;
    return width == 4 ? AV_SAMPLE_FMT_S32 : width == 2 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_NONE;
}

// Converts sample format and rate between interleaved PCM streams with the same number of
// channels. makePcmConverter must fill in both sample formats, which have no default, before the
// object is used.
struct PcmConverter : OpaqueAudioConverter {
    AVSampleFormat inputFormat;
    AVSampleFormat outputFormat;
    uint32_t complexity = kAudioConverterSampleRateConverterComplexity_Normal;
    uint32_t quality = 64;
    // Null means that no resampler is open; fill then opens one from the current formats and
    // settings.
    SwrContext* swr = nullptr;
    // Stays set across fills once the callback has reported the end, so the callback is not asked
    // again until reset.
    bool inputEnded = false;

    ~PcmConverter() override { swr_free(&swr); }
    OSStatus getPropertyInfo(uint32_t property, uint32_t* size, bool* writable) override;
    OSStatus getProperty(uint32_t property, uint32_t* size, void* data) override;
    OSStatus setProperty(uint32_t property, uint32_t size, const void* data) override;
    OSStatus fill(AudioConverterComplexInputDataProc proc, void* userData, uint32_t* packets,
                  AudioBufferList* output, AudioStreamPacketDescription* descriptions) override;
    // Makes the converter ready for a new stream: samples still held in the resampler are dropped
    // and the callback will be asked for input again. Complexity, quality and channel layouts are
    // kept.
    void reset() override {
        swr_free(&swr);
        inputEnded = false;
    }
};

// Builds the resampler for the current settings. Both sides get the same default layout for the
// channel count, so channels are neither mixed nor reordered. Rates are rounded to whole hertz
// because libswresample takes integers.
OSStatus openResampler(PcmConverter* c) {
    AVChannelLayout layout;
    av_channel_layout_default(&layout, int(c->input.mChannelsPerFrame));
    int status =
        swr_alloc_set_opts2(&c->swr, &layout, c->outputFormat, int(std::lrint(c->output.mSampleRate)),
                            &layout, c->inputFormat, int(std::lrint(c->input.mSampleRate)), 0, nullptr);
    av_channel_layout_uninit(&layout);
    if (status < 0) return kAudioFormatUnsupportedDataFormatError;
    // Quality sets the filter length within a band chosen by the complexity: 4 to 7 taps for
    // Linear, 16 to 31 for Normal, 32 to 63 for Mastering. The default quality of 64 gives 6, 24
    // and 48.
    const uint32_t q = std::min(c->quality, 127u);
    int taps = c->complexity == kAudioConverterSampleRateConverterComplexity_Linear      ? int(4 + q / 32)
               : c->complexity == kAudioConverterSampleRateConverterComplexity_Mastering ? int(32 + q / 4)
                                                                                         : int(16 + q / 8);
    // Both options have to be set before swr_init, which builds the filter from them.
    av_opt_set_int(c->swr, "filter_size", taps, 0);
    av_opt_set_int(c->swr, "linear_interp",
                   c->complexity == kAudioConverterSampleRateConverterComplexity_Linear, 0);
    // Freeing also sets the pointer to null, so a later fill tries to open again instead of using
    // a context that was never initialised.
    if (swr_init(c->swr) < 0) {
        swr_free(&c->swr);
        return kAudioFormatUnsupportedDataFormatError;
    }
    return 0;
}

} // namespace

// Returns null for a pair of formats it can't handle; AudioConverterNew then tries the extra
// factory before it reports an error.
std::unique_ptr<OpaqueAudioConverter> makePcmConverter(const AudioStreamBasicDescription& input,
                                                       const AudioStreamBasicDescription& output) {
    auto c = std::make_unique<PcmConverter>();
    c->input = input;
    c->output = output;
    c->inputFormat = sampleFormatOf(input);
    c->outputFormat = sampleFormatOf(output);
    // Channel counts must match, as there is no mixing here. The rate tests are written as !(rate
    // > 0) so that a NaN rate is refused along with zero and negative ones.
    if (c->inputFormat == AV_SAMPLE_FMT_NONE || c->outputFormat == AV_SAMPLE_FMT_NONE ||
        input.mChannelsPerFrame != output.mChannelsPerFrame || !(input.mSampleRate > 0) ||
        !(output.mSampleRate > 0))
        return nullptr;
    return c;
}

namespace {
// Atomic, so that the factory can be set on one thread while another creates converters.
std::atomic<ConverterFactory> extraFactory{nullptr};
} // namespace

void setExtraConverterFactory(ConverterFactory factory) {
    extraFactory = factory;
}

// Creates a converter for a pair of formats. On success the caller owns the result; on an error
// *converter is left untouched.
OSStatus AudioConverterNew(const AudioStreamBasicDescription* input,
                           const AudioStreamBasicDescription* output, AudioConverterRef* converter) {
    if (!input || !output || !converter) return kAudio_ParamError;
    // The order of the tests decides: compressed input goes to the decoder maker whatever the
    // output is. For PCM input the output format chooses between PCM, ALAC and, for the rest, the
    // AAC maker, which therefore has to turn down formats it does not know.
    auto c = input->mFormatID != kAudioFormatLinearPCM    ? makeDecoderConverter(*input, *output)
             : output->mFormatID == kAudioFormatLinearPCM ? makePcmConverter(*input, *output)
             : output->mFormatID == fourcc("alac")        ? makeAlacConverter(*input, *output)
                                                          : makeAacConverter(*input, *output);
    // Asked just when the built-in maker gave nothing, so it can add formats but not replace one.
    // The pointer is loaded once, so the one tested is the one called even if it is changed
    // meanwhile.
    if (ConverterFactory extra = extraFactory; !c && extra) c = extra(*input, *output);
    if (!c) return kAudioFormatUnsupportedDataFormatError;
    *converter = c.release();
    return 0;
}

// Matches the release in AudioConverterNew. The virtual destructor lets each kind of converter
// free its own state.
OSStatus AudioConverterDispose(AudioConverterRef converter) {
    delete converter;
    return 0;
}

OSStatus AudioConverterReset(AudioConverterRef converter) {
    converter->reset();
    return 0;
}

namespace {

// The layout record of a property, or null for other properties. An unset
// layout reads as an all-zero record.
std::vector<uint8_t>* layoutRecord(AudioConverterRef converter, uint32_t property) {
    std::vector<uint8_t>* record = property == kAudioConverterInputChannelLayout    ? &converter->inputLayout
                                   : property == kAudioConverterOutputChannelLayout ? &converter->outputLayout
                                                                                    : nullptr;
    // Filling in the empty record here means that size query and read agree: both report 32 bytes
    // for a layout that was never set.
    if (record && record->empty()) record->assign(32, 0);
    return record;
}

} // namespace

OSStatus AudioConverterGetPropertyInfo(AudioConverterRef converter, uint32_t property, uint32_t* size,
                                       bool* writable) {
    if (auto* record = layoutRecord(converter, property)) {
        *size = uint32_t(record->size());
        if (writable) *writable = true;
        return 0;
    }
    return converter->getPropertyInfo(property, size, writable);
}

OSStatus AudioConverterGetProperty(AudioConverterRef converter, uint32_t property, uint32_t* size,
                                   void* data) {
    if (auto* record = layoutRecord(converter, property)) {
        // A short buffer is refused as a whole, never filled in part, so callers should take the
        // size from AudioConverterGetPropertyInfo first.
        if (*size < record->size()) return kAudioConverterErr_BadPropertySizeError;
        std::memcpy(data, record->data(), record->size());
        *size = uint32_t(record->size());
        return 0;
    }
    return converter->getProperty(property, size, data);
}

OSStatus AudioConverterSetProperty(AudioConverterRef converter, uint32_t property, uint32_t size,
                                   const void* data) {
    if (auto* record = layoutRecord(converter, property)) {
        uint32_t descriptions = 0;
        // The description count sits at byte 8, after tag and bitmap; it is read only if those 12
        // bytes are there.
        if (size >= 12) std::memcpy(&descriptions, static_cast<const uint8_t*>(data) + 8, 4);
        // The size is tested first, so size - 12 can't wrap around. Dividing instead of
        // multiplying keeps a huge count from overflowing: 32 bytes allow 1 description, 172 allow
        // 8.
        if (size < 32 || descriptions > (size - 12) / 20) return kAudioConverterErr_BadPropertySizeError;
        auto* bytes = static_cast<const uint8_t*>(data);
        record->assign(bytes, bytes + size);
        return 0;
    }
    return converter->setProperty(property, size, data);
}

OSStatus AudioConverterFillComplexBuffer(AudioConverterRef converter, AudioConverterComplexInputDataProc proc,
                                         void* userData, uint32_t* ioOutputDataPacketSize,
                                         AudioBufferList* outOutputData,
                                         AudioStreamPacketDescription* outPacketDescription) {
    return converter->fill(proc, userData, ioOutputDataPacketSize, outOutputData, outPacketDescription);
}

// Only the two resampler settings are writable. The size of another property comes from
// commonPropertySize, whose false result means that it is not supported.
OSStatus PcmConverter::getPropertyInfo(uint32_t property, uint32_t* size, bool* writable) {
    const bool settable = property == kAudioConverterSampleRateConverterComplexity ||
                          property == kAudioConverterSampleRateConverterQuality;
    if (settable)
        *size = 4;
    else if (!commonPropertySize(property, size))
        return kAudioConverterErr_PropertyNotSupported;
    if (writable) *writable = settable;
    return 0;
}

OSStatus PcmConverter::getProperty(uint32_t property, uint32_t* size, void* data) {
    PcmConverter* c = this;
    switch (property) {
    case kAudioConverterSampleRateConverterComplexity:
        return putValue(size, data, c->complexity);
    case kAudioConverterSampleRateConverterQuality:
        return putValue(size, data, c->quality);
    // One PCM packet is one frame, so its size is fixed and needs no estimate.
    case kAudioConverterPropertyMaximumOutputPacketSize:
        return putValue(size, data, c->output.mBytesPerFrame);
    case kAudioConverterCurrentInputStreamDescription:
        return putValue(size, data, c->input);
    case kAudioConverterCurrentOutputStreamDescription:
        return putValue(size, data, c->output);
    case kAudioConverterPrimeInfo:
        // The filter's delay is taken out by the resampler itself.
        return putValue(size, data, AudioConverterPrimeInfo{});
    default:
        return kAudioConverterErr_PropertyNotSupported;
    }
}

OSStatus PcmConverter::setProperty(uint32_t property, uint32_t size, const void* data) {
    PcmConverter* c = this;
    if (property != kAudioConverterSampleRateConverterComplexity &&
        property != kAudioConverterSampleRateConverterQuality)
        return kAudioConverterErr_PropertyNotSupported;
    // Checked before the copy, which reads exactly four bytes from data.
    if (size != 4) return kAudioConverterErr_BadPropertySizeError;
    uint32_t value;
    std::memcpy(&value, data, 4);
    if (property == kAudioConverterSampleRateConverterQuality) {
        c->quality = std::min(value, 127u);
    } else {
        // Refused values return before the resampler is freed, so a failed call leaves a running
        // conversion as it was.
        if (value != kAudioConverterSampleRateConverterComplexity_Linear &&
            value != kAudioConverterSampleRateConverterComplexity_Normal &&
            value != kAudioConverterSampleRateConverterComplexity_Mastering)
            return kAudio_ParamError;
        c->complexity = value;
    }
    // The settings apply from the next fill on.
    swr_free(&c->swr);
    return 0;
}

// Fills the first output buffer with up to *ioOutputDataPacketSize frames and writes back the
// number made. Each round requests the input the missing frames need, rounded up: 1024 frames at
// 48000 Hz from 44100 Hz input ask for 940.8, so 941. Samples that do not fit the output stay in
// the resampler for the next call.
OSStatus PcmConverter::fill(AudioConverterComplexInputDataProc proc, void* userData,
                            uint32_t* ioOutputDataPacketSize, AudioBufferList* outOutputData,
                            AudioStreamPacketDescription*) {
    PcmConverter* c = this;
    if (!c->swr)
        if (OSStatus status = openResampler(c)) return status;
    const uint32_t wanted = *ioOutputDataPacketSize;
    const uint32_t outFrameBytes = c->output.mBytesPerFrame;
    // Tested before input is pulled, so a refused call consumes nothing. The product is 64-bit
    // because 2^30 frames of 8 bytes would wrap to 0 in 32 bits and pass.
    if (outOutputData->mBuffers[0].mDataByteSize < uint64_t(wanted) * outFrameBytes) return kAudio_ParamError;
    auto* out = static_cast<uint8_t*>(outOutputData->mBuffers[0].mData);
    uint32_t made = 0;
    // A round may yield no frames while the filter is still collecting input, so the loop goes on
    // until enough are made or the drained resampler has nothing left.
    while (made < wanted) {
        uint8_t* target = out + size_t(made) * outFrameBytes;
        int converted;
        if (c->inputEnded) {
            // Null input tells libswresample to flush, which brings out the tail held back by the
            // filter.
            converted = swr_convert(c->swr, &target, int(wanted - made), nullptr, 0);
            if (converted <= 0) break;
        } else {
            // About as much input as the missing output needs, at least one frame.
            uint32_t request = std::max<uint32_t>(
                1, uint32_t(std::ceil((wanted - made) * c->input.mSampleRate / c->output.mSampleRate)));
            AudioBufferList input;
            input.mNumberBuffers = 1;
            input.mBuffers[0].mNumberChannels = c->input.mChannelsPerFrame;
            // The callback sets request to the frames it supplies and points the buffer at its own
            // memory, which must stay valid until swr_convert below returns. Its non-zero status
            // is passed to the caller unchanged.
            if (OSStatus status = proc(c, &request, &input, nullptr, userData)) return status;
            // No frames or no data means the end of the input. The loop then goes round again to
            // drain the resampler instead of returning early.
            if (request == 0 || !input.mBuffers[0].mData) {
                c->inputEnded = true;
                continue;
            }
            const uint8_t* source = static_cast<const uint8_t*>(input.mBuffers[0].mData);
            converted = swr_convert(c->swr, &target, int(wanted - made), &source, int(request));
        }
        if (converted < 0) return kAudio_ParamError;
        made += uint32_t(converted);
    }
    *ioOutputDataPacketSize = made;
    // Success with fewer frames than wanted, or none, marks the end of the stream. The size now
    // holds the bytes used, so a caller that reuses the list for a larger request must set the
    // full capacity again.
    outOutputData->mBuffers[0].mDataByteSize = made * outFrameBytes;
    return 0;
}

// Answers one question: 0 for linear PCM, whose packet sizes follow from the format, and 1 for
// other formats. The description is copied out of the untyped pointer, so the specifier needs no
// particular alignment.
OSStatus AudioFormatGetProperty(uint32_t property, uint32_t specifierSize, const void* specifier,
                                uint32_t* ioDataSize, void* outData) {
    if (property != kAudioFormatProperty_FormatIsExternallyFramed)
        return kAudioConverterErr_PropertyNotSupported;
    if (specifierSize != sizeof(AudioStreamBasicDescription)) return kAudioConverterErr_BadPropertySizeError;
    AudioStreamBasicDescription format;
    std::memcpy(&format, specifier, sizeof format);
    uint32_t framed = format.mFormatID == kAudioFormatLinearPCM ? 0 : 1;
    return putValue(ioDataSize, outData, framed);
}
