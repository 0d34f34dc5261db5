// The AAC encoding job over the codec back end, and the codec questions the
// filter chain asks of it.
#include "encoders/frontend/jobs/encode_job.h"

#include "encoders/filters/coreaudio_resampler.h"
#include "encoders/frontend/jobs/filter_chain.h"
#include "encoders/frontend/log.h"
#include "encoders/frontend/jobs/pcm_job.h"
#include "encoders/frontend/platform.h"
#include "encoders/frontend/progress.h"
#include "encoders/frontend/metadata/tag_copy.h"
#include "encoders/sinks/adts_sink.h"
#include "encoders/sinks/caf/caf_sink.h"
#include "encoders/sinks/codec/coreaudio_encoder.h"
#include "encoders/sinks/codec/padded_encoder.h"
#include "encoders/sinks/mp4/mp4_sink.h"
#include "encoders/sources/channel_layout.h"
#include "encoders/sources/strutil.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

// Encodes one job to AAC or ALAC through a CoreAudio converter and answers the filter chain's
// questions about layouts and rates. runEncodeJob takes a finished chain, configures a converter
// for its last stage, connects an encoder to a sink, and runs the loop between writing the tags
// and the closing information. AudioCodecX asks the codec what it supports, and the nearest...
// functions fit requested rates to those answers. The same configureAACCodec serves the real job
// and the trial converter that finds the automatic sample rate, so both see the same settings.
// useBackEndChain installs these answers as hooks for the chain.
AudioCodecX::AudioCodecX(uint32_t code) {
    AudioComponentDescription description;
    description.componentType = kAudioEncoderComponentType;
    description.componentSubType = code;
    m_component = AudioComponentFindNext(nullptr, &description);
    if (!m_component) throw std::runtime_error("AudioComponentFindNext(): codec not found");
}

namespace {
// Reads a property of variable length in two steps: the first call gives the size in bytes, the
// second fills the vector. With 4-byte tags a size of 12 gives three elements. The two texts name
// the call for the error check.
template <typename T>
std::vector<T> codecList(AudioComponent component, uint32_t property, const char* infoCall,
                         const char* getCall) {
    uint32_t size = 0;
    bool writable = false;
    checkCoreAudio(AudioCodecGetPropertyInfo(component, property, &size, &writable), infoCall);
    std::vector<T> vec(size / sizeof(T));
    checkCoreAudio(AudioCodecGetProperty(component, property, &size, vec.data()), getCall);
    // The second call may report fewer bytes than were announced; the vector shrinks to what was
    // really written, so no zero-filled entries remain at its end.
    vec.resize(size / sizeof(T));
    return vec;
}
} // namespace

std::vector<uint32_t> AudioCodecX::getAvailableOutputChannelLayoutTags() const {
    return codecList<uint32_t>(
        m_component, kAudioCodecPropertyAvailableOutputChannelLayoutTags,
        "AudioCodecGetPropertyInfo(m_codec.get(), kAudioCodecPropertyAvailableOutputChannelLayoutTags, "
        "&size, "
        "&writable)",
        "AudioCodecGetProperty(m_codec.get(), kAudioCodecPropertyAvailableOutputChannelLayoutTags, &size, "
        "vec.data())");
}

std::vector<AudioValueRange> AudioCodecX::getAvailableOutputSampleRates() const {
    return codecList<AudioValueRange>(m_component, kAudioCodecPropertyAvailableOutputSampleRates,
                                      "AudioCodecGetPropertyInfo(m_codec.get(), "
                                      "kAudioCodecPropertyAvailableOutputSampleRates, &size, &writable)",
                                      "AudioCodecGetProperty(m_codec.get(), "
                                      "kAudioCodecPropertyAvailableOutputSampleRates, &size, vec.data())");
}

// Returns the AAC layout tag for the source's channels, or throws when the codec for the job kind
// does not take it. A source without labels is given the default mask for its channel count. The
// mask is written only on success.
uint32_t checkChannelLayout(ISource& source, const Options& opts, uint32_t* mask) {
    const ChannelLayout* labels = source.getChannels();
    const uint32_t channelMask = labels ? channelMaskFromLabels(*labels)
                                        : defaultChannelMask(source.getSampleFormat().mChannelsPerFrame);
    uint32_t tag = aacChannelMapping(channelMask);
    AudioCodecX codec(opts.job_kind);
    // 7.1 with side and rear pairs is not among the AAC codec's layouts, but
    // its converter encodes it as the layout with front centre pairs; ALAC
    // has no such substitute.
    bool supported = tag == 0xB70008 && !opts.isALAC();
    if (tag != 0xB70008) {
        auto tags = codec.getAvailableOutputChannelLayoutTags();
        supported = std::find(tags.begin(), tags.end(), tag) != tags.end();
    }
    if (!supported) throw std::runtime_error("Channel layout not supported");
    if (mask) *mask = channelMask;
    return tag;
}

// A rate inside a supported range is returned unchanged; otherwise the closest range end wins.
// With the single rates 44100 and 48000, a wish for 46000 gives 44100, being 1900 away and not
// 2000. On a tie the range listed first stays. If the codec lists no usable range, the rate comes
// back as it was.
double nearestSupportedSampleRate(const AudioCodecX& codec, double rate) {
    double best = 0;
    double bestDistance = HUGE_VAL;
    for (const auto& range : codec.getAvailableOutputSampleRates()) {
        // An empty 0 to 0 entry is no rate; kept, it could win as the nearest end and return 0.
        if (range.mMinimum == 0 && range.mMaximum == 0) continue;
        if (rate >= range.mMinimum && rate <= range.mMaximum) return rate;
        for (double end : {range.mMinimum, range.mMaximum}) {
            double distance = std::fabs(rate - end);
            if (distance < bestDistance) {
                best = end;
                bestDistance = distance;
            }
        }
    }
    return bestDistance == HUGE_VAL ? rate : best;
}

// Picks from the rates the converter offers in its present state, so mode, layout and quality must
// be set before the call. Of 128000 and 160000, a target of 130000 gives 128000. Only the lower
// end of each range is compared, and the result is 0 when no entry is usable.
double nearestEncodeBitRate(const AudioConverterX& converter, double bitsPerSecond) {
    double best = 0;
    double bestDistance = HUGE_VAL;
    for (const auto& range : converter.getApplicableEncodeBitRates()) {
        if (range.mMinimum == 0) continue;
        double distance = std::fabs(range.mMinimum - bitsPerSecond);
        if (distance < bestDistance) {
            best = range.mMinimum;
            bestDistance = distance;
        }
    }
    return best;
}

// value has a different meaning per mode. In mode 3 it is a VBR quality, rounded and capped at
// 127. In the other modes it is a bit rate whose unit follows from its size: from 8000 up bits per
// second, from 8 up kilobits per second, below that bits per sample of each channel, and 0 asks
// for the highest rate.
void configureAACCodec(AudioConverterX& converter, uint32_t mode, double value, uint32_t codecQuality) {
    converter.setBitRateControlMode(mode);
    converter.setCodecQuality(std::min(codecQuality, 127u));
    if (mode == 3) {
        uint32_t q = static_cast<uint32_t>(static_cast<int64_t>(value + 0.5));
        converter.setSoundQualityForVBR(std::min(q, 127u));
        // Mode 3 is steered by quality alone, so no bit rate is set.
        return;
    }
    double target;
    if (value == 0) {
        // A target far above the offered rates makes the nearest one the highest.
        target = 1e9;
    } else if (value >= 8000) {
        target = value;
    } else if (value >= 8) {
        target = value * 1000;
    } else {
        AudioStreamBasicDescription out = converter.getCurrentOutputStreamDescription();
        double rate =
            out.mSampleRate ? out.mSampleRate : converter.getCurrentInputStreamDescription().mSampleRate;
        // The LFE channel of 5.1, 6.1 and 7.1 takes no share of the rate.
        uint32_t channels = out.mChannelsPerFrame;
        switch (converter.getConverterOutputLayoutTag()) {
        case 0x7C0006:
        case kAudioChannelLayoutTag_AAC_6_1:
        case kAudioChannelLayoutTag_AAC_7_1:
            --channels;
            break;
        default:
            break;
        }
        // Stereo at 44100 Hz with value 1.5 gives 1.5 * 2 * 44100 = 132300 bits per second; 5.1 at
        // 48000 Hz counts five channels and gives 360000.
        target = value * channels * rate;
    }
    converter.setEncodeBitRate(static_cast<uint32_t>(nearestEncodeBitRate(converter, target)));
}

uint32_t codecQualityOf(const Options& opts) {
    // Steps of 32: quality 0 gives 32 and 2 gives 96. Quality 3 gives 128, which configureAACCodec
    // caps at 127.
    return static_cast<uint32_t>((opts.quality + 1) * 32);
}

// Reads the settings back from the converter and not from the options, so the text shows the bit
// rate after it was fitted to the offered ones. It must therefore be called after
// configureAACCodec. The same text goes to the log and to the tag copying.
std::string getEncoderDescription(const AudioConverterX& converter) {
    const uint32_t format = converter.getCurrentOutputStreamDescription().mFormatID;
    if (format != kJobAAC && format != kJobHE) return "Apple Lossless Encoder";
    static const char* const modes[] = {"CBR", "ABR", "CVBR", "TVBR"};
    uint32_t mode = converter.getBitRateControlMode();
    std::string text = format == kJobAAC ? "AAC-LC Encoder" : "AAC-HE Encoder";
    // The array has four names; the check keeps any other mode number from reading past its end.
    text += formatString(", %s", mode < 4 ? modes[mode] : "?");
    if (mode == 3)
        text += formatString(" q%d", int(converter.getSoundQualityForVBR()));
    else
        text += formatString(" %gkbps", converter.getEncodeBitRate() / 1000.0);
    return text + formatString(", Quality %d", int(converter.getCodecQuality()));
}

namespace {

// Prints one line per pair of sample rate and channel layout. The offered bit rates depend on
// both, so each pair gets a converter of its own, which is only configured and asked and never
// encodes.
void printCodecFormats(uint32_t code) {
    AudioCodecX codec(code);
    auto rates = codec.getAvailableOutputSampleRates();
    auto tags = codec.getAvailableOutputChannelLayoutTags();
    for (const auto& range : rates) {
        if (range.mMinimum == 0) continue;
        for (uint32_t tag : tags) {
            if (tag == 0) continue;
            AudioChannelLayout layout;
            layout.mChannelLayoutTag = tag;
            auto labels = channelLabelsForLayout(layout);
            auto input =
                makeLPCMDescription(range.mMinimum, uint32_t(labels.size()), 32, kAudioFormatFlagIsFloat);
            AudioStreamBasicDescription output;
            output.mFormatID = code;
            output.mSampleRate = range.mMinimum;
            output.mChannelsPerFrame = uint32_t(labels.size());
            AudioConverterX converter(input, output);
            converter.setInputChannelLayout(layout);
            converter.setOutputChannelLayout(layout);
            // Mode 0 is CBR, so the printed list is the one that applies to constant bit rate.
            converter.setBitRateControlMode(0);
            std::string line = formatString("%s %gHz %s --", code == kJobAAC ? "LC" : "HE", range.mMinimum,
                                            describeChannelLayout(labels).c_str());
            bool first = true;
            for (const auto& bitRate : converter.getApplicableEncodeBitRates()) {
                if (bitRate.mMinimum == 0) continue;
                // A space goes before the first rate and a comma before the others, as in "--
                // 64,72,80"; 64000 prints as 64.
                line += formatString("%c%d", first ? ' ' : ',', int(std::lrint(bitRate.mMinimum / 1000)));
                first = false;
            }
            std::printf("%s\n", line.c_str());
        }
    }
    std::fflush(stdout);
}

} // namespace

void printAvailableFormats() {
    // The first list is flushed before the second codec is looked up, so it is still printed when
    // that lookup throws.
    printCodecFormats(kJobAAC);
    printCodecFormats(kJobHE);
}

void runEncodeJob(Chain& chain, const std::string& outputName, Options& opts) {
    AudioChannelLayout layout;
    // Takes the chain itself and not just its last stage, so the last stage is looked up only
    // after this call.
    layout.mChannelLayoutTag = mapToAACChannelOrder(chain, opts);
    ISource& last = *chain.back();
    AudioStreamBasicDescription input = last.getSampleFormat();
    AudioStreamBasicDescription output = makeOutputFormat(last, opts.job_kind);
    AudioConverterX converter(input, output);
    converter.setInputChannelLayout(layout);
    converter.setOutputChannelLayout(layout);
    // ALAC has no rate control or quality to set, so its converter keeps its defaults.
    if (opts.isAAC())
        configureAACCodec(converter, static_cast<uint32_t>(opts.rate_control), opts.rate_value,
                          codecQualityOf(opts));
    std::string description = getEncoderDescription(converter);
    logMessage("%s\n", description.c_str());
    // Taken after the codec is configured, since the cookie describes the encoder's settings to a
    // decoder, and before the sink is created, which needs it.
    std::vector<uint8_t> cookie = converter.getCompressionMagicCookie();
    std::shared_ptr<CoreAudioEncoder> encoder;
    if (opts.isAAC() && !opts.no_smart_padding)
        encoder = std::make_shared<CoreAudioPaddedEncoder>(converter, opts.num_priming);
    else
        encoder = std::make_shared<CoreAudioEncoder>(converter);
    encoder->setSource(chain.back());
    // Must come before the sink is created for a path inside those folders.
    platform::createFolders(outputName);
    std::shared_ptr<ISink> sink = createEncoderSink(
        outputName, opts, cookie, converter.getCurrentOutputStreamDescription(), layout.mChannelLayoutTag);
    encoder->setSink(sink);
    // The parameters are binary. Building the string from a pair of iterators keeps zero bytes
    // that a C string would end at.
    if (auto* store = dynamic_cast<ITagStore*>(sink.get()); store && opts.isAAC() && !opts.caf) {
        std::vector<uint8_t> params = converter.getEncodingParams();
        store->setTag("Encoding Params", std::string(params.begin(), params.end()));
    }
    // Tags come from the front of the chain, where the input source stands, while the audio comes
    // from its back.
    copyTagsToSink(*chain.front(), *sink, opts, description);
    // CAF writes its header, tags included, before the first packet.
    if (auto* caf = dynamic_cast<CAFSink*>(sink.get())) caf->writeHeader();
    runEncodeLoop(*encoder, *encoder, outputName, opts);
    logMessage("Overall bitrate: %gkbps\n", encoder->overallBitrate());
    AudioFilePacketTableInfo info;
    if (opts.isAAC()) {
        // Asked for after the loop, when the number of encoded frames is settled. For ALAC info
        // keeps its initial values.
        GaplessInfo gapless = encoder->getGaplessInfo();
        info.mNumberValidFrames = gapless.validFrames;
        info.mPrimingFrames = gapless.primingFrames;
        info.mRemainderFrames = gapless.remainderFrames;
    }
    finishEncodedOutput(*encoder, *encoder, *sink, info, opts);
}

namespace {

// "auto": the rate an encoder configured like the job's picks for itself.
// The back end's encoder reads float samples; the rate does not depend on
// the sample format.
double aacSampleRate(const Options& opts, ISource& source, double candidate) {
    // An explicit --rate only needs fitting to the codec's list; the trial converter below is for
    // the automatic case.
    if (opts.rate != 0) return nearestSupportedSampleRate(AudioCodecX(opts.job_kind), candidate);
    const AudioStreamBasicDescription& in = source.getSampleFormat();
    AudioStreamBasicDescription output;
    // The sample rate is left unset so that the converter chooses one. Its choice can depend on
    // the bit rate, which is why the layout and the full codec settings are applied before the
    // rate is read back.
    output.mFormatID = opts.job_kind;
    output.mChannelsPerFrame = in.mChannelsPerFrame;
    AudioConverterX converter(
        makeLPCMDescription(in.mSampleRate, in.mChannelsPerFrame, 32, kAudioFormatFlagIsFloat), output);
    AudioChannelLayout layout;
    // Throws for a layout the codec does not take, so an unsupported input already fails while the
    // rate is being chosen.
    layout.mChannelLayoutTag = checkChannelLayout(source, opts);
    converter.setInputChannelLayout(layout);
    converter.setOutputChannelLayout(layout);
    configureAACCodec(converter, static_cast<uint32_t>(opts.rate_control), opts.rate_value,
                      codecQualityOf(opts));
    return converter.getCurrentOutputStreamDescription().mSampleRate;
}

void appendCoreAudioResampler(Chain& chain, uint32_t rate, const Options& opts) {
    int32_t quality = std::clamp(opts.native_resampler_quality, 0, 127);
    uint32_t complexity =
        opts.native_resampler_complexity ? opts.native_resampler_complexity : fourcc("bats");
    // The resampler reads from the present last stage, so it is built on chain.back() before it
    // becomes the last stage itself.
    auto resampler = std::make_shared<CoreAudioResampler>(chain.back(), rate, quality, complexity);
    chain.push_back(resampler);
    if (opts.verbosity > 1 || opts.log_path) {
        const AudioConverterX& converter = resampler->converter();
        // The values are read back from the converter, so the log shows what is in effect and not
        // what was asked for.
        uint32_t code = converter.getSampleRateConverterComplexity();
        // Splits the code into its four characters, highest byte first, and adds a terminator:
        // 0x62617473 becomes "bats".
        const char text[5] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), 0};
        logMessage("Using CoreAudio SRC: complexity %s quality %u\n", text,
                   converter.getSampleRateConverterQuality());
    }
}

} // namespace

// Fills the shared hook table, so it has to run before a chain that needs these answers is built.
void useBackEndChain() {
    ChainCodecs& codecs = chainCodecs();
    codecs.checkLayout = [](ISource& source, const Options& opts, uint32_t* mask) {
        return checkChannelLayout(source, opts, mask);
    };
    codecs.aacSampleRate = aacSampleRate;
    codecs.nativeResampler = appendCoreAudioResampler;
}
