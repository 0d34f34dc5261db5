// Encoding jobs.
#include "encoders/frontend/encode_job.h"

#include "encoders/frontend/filter_chain.h"
#include "encoders/frontend/log.h"
#include "encoders/frontend/pcm_job.h"
#include "encoders/frontend/platform.h"
#include "encoders/frontend/progress.h"
#include "encoders/frontend/tag_copy.h"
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

// Encodes a chain of audio sources into an AAC or Apple Lossless file and holds the checks of what
// the codecs accept. runEncodeJob fixes the channel layout, derives the output format and
// configures one converter, whose cookie goes to the sink. It then joins source, encoder and sink,
// copies the tags, runs the packet loop and lets the sink finish. The description, cookie and
// parameters are read from the converter, so its settings must be complete by then. AudioCodecX
// finds an encoder component by its code, throws when there is none, and lists its rates and
// layouts.
AudioCodecX::AudioCodecX(uint32_t code) {
    AudioComponentDescription description;
    description.componentType = kAudioEncoderComponentType;
    description.componentSubType = code;
    m_component = AudioComponentFindNext(nullptr, &description);
    if (!m_component) throw std::runtime_error("AudioComponentFindNext(): codec not found");
}

namespace {
// Reads a property of variable length in two calls: the first gives the size in bytes, the second
// fills the vector. A size of 12 makes 3 elements of uint32_t. The second call may report fewer
// bytes than announced, so the vector is then cut to what was written. T must match the property's
// element type, because the bytes land directly in the vector.
template <typename T>
std::vector<T> codecList(AudioComponent component, uint32_t property, const char* infoCall,
                         const char* getCall) {
    uint32_t size = 0;
    bool writable = false;
    checkCoreAudio(AudioCodecGetPropertyInfo(component, property, &size, &writable), infoCall);
    std::vector<T> vec(size / sizeof(T));
    checkCoreAudio(AudioCodecGetProperty(component, property, &size, vec.data()), getCall);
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

// Describes the encoded stream: the rate and channel count come from the source, the rest from the
// codec. ALAC also records the source's bit depth in the format flags, so it refuses floating
// point input and depths other than 16, 20, 24 and 32.
AudioStreamBasicDescription makeOutputFormat(ISource& source, uint32_t code) {
    const AudioStreamBasicDescription& in = source.getSampleFormat();
    AudioStreamBasicDescription out;
    out.mSampleRate = in.mSampleRate;
    out.mChannelsPerFrame = in.mChannelsPerFrame;
    out.mFormatID = code;
    if (code == kJobALAC) {
        if (!(in.mFormatFlags & kAudioFormatFlagIsSignedInteger))
            throw std::runtime_error("floating point PCM is not supported for ALAC");
        switch (in.mBitsPerChannel) {
        case 16:
            out.mFormatFlags = 1;
            break;
        case 20:
            out.mFormatFlags = 2;
            break;
        case 24:
            out.mFormatFlags = 3;
            break;
        case 32:
            out.mFormatFlags = 4;
            break;
        default:
            throw std::runtime_error("Not supported bit depth for ALAC");
        }
    }
    out.mFramesPerPacket = code == kJobALAC ? 4096 : code == kJobHE ? 2048 : 1024;
    return out;
}

namespace {
// Labels carried by the source win; without them the mask follows from the channel count alone.
uint32_t sourceChannelMask(ISource& source) {
    const ChannelLayout* labels = source.getChannels();
    return labels ? channelMaskFromLabels(*labels)
                  : defaultChannelMask(source.getSampleFormat().mChannelsPerFrame);
}
} // namespace

// Goes from mask to tag and throws when either step finds nothing that ALAC takes. mask may be
// null when the caller needs just the tag, and it is written after both checks, so a throw leaves
// it untouched.
uint32_t alacLayoutCheck(ISource& source, uint32_t* mask) {
    const uint32_t channelMask = sourceChannelMask(source);
    // More than 8 channels without labels have no usual mask at all.
    if (channelMask == 0) throw std::runtime_error("Not supported channel layout for ALAC");
    const uint32_t tag = aacChannelMapping(channelMask);
    if (!isALACLayoutTag(tag)) throw std::runtime_error("Not supported channel layout for ALAC");
    if (mask) *mask = channelMask;
    return tag;
}

uint32_t checkChannelLayout(ISource& source, const Options& opts, uint32_t* mask) {
    // ALAC admits exactly the layouts its codec defines.
    if (opts.isALAC()) return alacLayoutCheck(source, mask);
    const uint32_t channelMask = sourceChannelMask(source);
    uint32_t tag = aacChannelMapping(channelMask);
    AudioCodecX codec(opts.job_kind);
    // This one tag skips the lookup; other tags must be in the list that the codec reports.
    if (tag != 0xB70008) {
        auto tags = codec.getAvailableOutputChannelLayoutTags();
        if (std::find(tags.begin(), tags.end(), tag) == tags.end())
            throw std::runtime_error("Channel layout not supported");
    }
    if (mask) *mask = channelMask;
    return tag;
}

// Returns rate unchanged when a range holds it, otherwise the nearest end of a range. With 44100
// and 48000 on offer, 46000 is 1900 away from the first and 2000 from the second, so 44100 is
// chosen. The comparison is strict, so a tie keeps the end met first. When no usable range is
// listed, rate comes back as it is.
double nearestSupportedSampleRate(const AudioCodecX& codec, double rate) {
    double best = 0;
    double bestDistance = HUGE_VAL;
    for (const auto& range : codec.getAvailableOutputSampleRates()) {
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

// Compares the lower end of each range and skips zero entries; a tie keeps the earlier one. The
// result is 0 when the converter offers no nonzero rate.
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

// In mode 3 value is a quality step, in the other modes a bit rate. The mode and codec quality are
// set first, so the list of applicable rates that nearestEncodeBitRate reads is asked of a
// converter that already has them.
void configureAACCodec(AudioConverterX& converter, uint32_t mode, double value, uint32_t codecQuality) {
    converter.setBitRateControlMode(mode);
    converter.setCodecQuality(std::min(codecQuality, 127u));
    if (mode == 3) {
        // Rounds to the nearest step, so 90.6 gives 91, and the next line caps the result at 127.
        uint32_t q = static_cast<uint32_t>(static_cast<int64_t>(value + 0.5));
        converter.setSoundQualityForVBR(std::min(q, 127u));
        return;
    }
    double target;
    // The size of value tells its unit. 0 aims far above the rates on offer and so picks the
    // largest; 8000 and more is bits per second; from 8 up to 8000 it is kilobits, so 128 becomes
    // 128000; below 8 it is bits per sample and channel.
    if (value == 0) {
        target = 1e9;
    } else if (value >= 8000) {
        target = value;
    } else if (value >= 8) {
        target = value * 1000;
    } else {
        AudioStreamBasicDescription out = converter.getCurrentOutputStreamDescription();
        // An output rate of 0 falls back on the input rate, which keeps the product below from
        // becoming 0.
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
        // 2 bits at 48000 Hz with six channels, one of them LFE, give 2 * 5 * 48000 = 480000.
        target = value * channels * rate;
    }
    converter.setEncodeBitRate(static_cast<uint32_t>(nearestEncodeBitRate(converter, target)));
}

// One step of quality is 32 codec units: 0 gives 32, 1 gives 64, 2 gives 96. A 3 gives 128, which
// configureAACCodec cuts to 127.
uint32_t codecQualityOf(const Options& opts) {
    return static_cast<uint32_t>((opts.quality + 1) * 32);
}

// Builds the text from what the converter reports back, so it shows the settings in force and not
// those asked for. Mode 2 at 128000 with quality 64 reads "AAC-LC Encoder, CVBR 128kbps, Quality
// 64". Formats other than the two AAC kinds return early, before the rate control is queried.
std::string getEncoderDescription(const AudioConverterX& converter) {
    const uint32_t format = converter.getCurrentOutputStreamDescription().mFormatID;
    if (format != kJobAAC && format != kJobHE) return "Apple Lossless Encoder";
    static const char* const modes[] = {"CBR", "ABR", "CVBR", "TVBR"};
    uint32_t mode = converter.getBitRateControlMode();
    std::string text = format == kJobAAC ? "AAC-LC Encoder" : "AAC-HE Encoder";
    text += formatString(", %s", mode < 4 ? modes[mode] : "?");
    if (mode == 3)
        text += formatString(" q%d", int(converter.getSoundQualityForVBR()));
    else
        text += formatString(" %gkbps", converter.getEncodeBitRate() / 1000.0);
    return text + formatString(", Quality %d", int(converter.getCodecQuality()));
}

namespace {

// Builds a trial converter for each pair of rate and layout, because the bit rates are asked of a
// configured converter and not of the codec. Entries with a zero rate or tag are skipped. Input
// and output share rate, channel count and layout, so the pair under test is the one that counts.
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
            // Mode 0 is constant bit rate and has to be set before the rates are read below.
            converter.setBitRateControlMode(0);
            std::string line = formatString("%s %gHz %s --", code == kJobAAC ? "LC" : "HE", range.mMinimum,
                                            describeChannelLayout(labels).c_str());
            bool first = true;
            for (const auto& bitRate : converter.getApplicableEncodeBitRates()) {
                if (bitRate.mMinimum == 0) continue;
                line += formatString("%c%d", first ? ' ' : ',', int(std::lrint(bitRate.mMinimum / 1000)));
                first = false;
            }
            std::printf("%s\n", line.c_str());
        }
    }
    std::fflush(stdout);
}

} // namespace

// The first match wins: adts goes before caf, and both go before the choice of an MP4 sink by
// codec. The ADTS sink takes the parsed cookie, the others its raw bytes.
std::shared_ptr<ISink> createEncoderSink(const std::string& outputName, const Options& opts,
                                         const std::vector<uint8_t>& cookie,
                                         const AudioStreamBasicDescription& format, uint32_t layoutTag) {
    if (opts.adts) return std::make_shared<ADTSSink>(outputName, parseMagicCookie(cookie));
    if (opts.caf) return std::make_shared<CAFSink>(outputName, format, layoutTag, cookie);
    if (opts.isAAC()) return std::make_shared<MMTISOBMFFAACSink>(outputName, cookie, opts.gapless_mode);
    return std::make_shared<MMTISOBMFFALACSink>(outputName, cookie);
}

// Drives the encoder in steps of one until it has nothing more or an interrupt is requested. An
// interrupt leaves the loop in the normal way, so the progress line is closed and runEncodeJob
// still finishes the file with what was encoded so far.
void runEncodeLoop(IEncoder& encoder, const IEncoderStat& stats, const std::string& outputName,
                   const Options& opts) {
    std::shared_ptr<FILE> stat;
    if (opts.stat)
        stat = std::shared_ptr<FILE>(platform::openFile(replaceExtension(outputName, ".stat.txt"), "w"),
                                     std::fclose);
    ISource* source = encoder.getSource();
    // -1 stands for an unknown length in the progress meter.
    auto total = source->length() == kUnknownLength ? int64_t(-1) : static_cast<int64_t>(source->length());
    ProgressMeter progress(opts.verbosity != 0, total,
                           static_cast<uint32_t>(source->getSampleFormat().mSampleRate), true);
    try {
        while (!interruptRequested && encoder.encodeChunk(1)) {
            progress.update(source->getPosition());
            if (stat && stats.framesWritten()) std::fprintf(stat.get(), "%g\n", stats.currentBitrate());
        }
        progress.finish(source->getPosition());
    } catch (...) {
        // Ends the progress line, so that a message about the error starts on a line of its own.
        logMessage("\n");
        throw;
    }
}

// Chapters of the command line, bit rates, then the sink's finishing.
void finishEncodedOutput(IEncoder& encoder, const IEncoderStat& stats, ISink& sink,
                         const AudioFilePacketTableInfo& info, const Options& opts) {
    // Casting finds out what the sink can do; a sink that lacks an interface skips that step.
    if (auto* writer = dynamic_cast<IChapterWriter*>(&sink); writer && !opts.chapter_entries.empty()) {
        try {
            // Start times alone give no end for the last chapter, so the total in seconds is
            // needed: 441000 samples at 44100 Hz make 10. It is known once the loop has run.
            double total = double(stats.samplesRead()) / encoder.getInputDescription().mSampleRate;
            writer->setChapters(chaptersFromStartTimes(opts.chapter_entries, total));
        } catch (const std::runtime_error& e) {
            // A chapter list that cannot be used costs the chapters, not the encoded audio.
            logMessage("WARNING: %s\n", e.what());
        }
    }
    // Kilobits become whole bits per second: 127.9996 gives 127999.6 + 0.5, cut to 128000.
    // Chapters and bit rate go in before finishWrite, the last call on the sink.
    if (auto* bitrate = dynamic_cast<IBitrateWriter*>(&sink))
        bitrate->setBitrate(uint32_t(stats.overallBitrate() * 1000 + 0.5));
    if (auto* finish = dynamic_cast<IFinishWriteSink*>(&sink)) finish->finishWrite(info);
}

void printAvailableFormats() {
    printCodecFormats(kJobAAC);
    printCodecFormats(kJobHE);
}

// The front of the chain supplies the tags and its back the samples. The encoder serves as both
// IEncoder and IEncoderStat in the calls below, so the counts always belong to this job.
void runEncodeJob(Chain& chain, const std::string& outputName, Options& opts) {
    AudioChannelLayout layout;
    layout.mChannelLayoutTag = mapToAACChannelOrder(chain, opts);
    // Taken after mapToAACChannelOrder, which receives the chain itself; a reference fetched
    // earlier would miss a stage added there.
    ISource& last = *chain.back();
    AudioStreamBasicDescription input = last.getSampleFormat();
    AudioStreamBasicDescription output = makeOutputFormat(last, opts.job_kind);
    AudioConverterX converter(input, output);
    converter.setInputChannelLayout(layout);
    converter.setOutputChannelLayout(layout);
    if (opts.isAAC())
        configureAACCodec(converter, static_cast<uint32_t>(opts.rate_control), opts.rate_value,
                          codecQualityOf(opts));
    std::string description = getEncoderDescription(converter);
    logMessage("%s\n", description.c_str());
    std::vector<uint8_t> cookie = converter.getCompressionMagicCookie();
    std::shared_ptr<CoreAudioEncoder> encoder;
    // num_priming matters to the padded encoder alone; ALAC and unpadded AAC ignore it.
    if (opts.isAAC() && !opts.no_smart_padding)
        encoder = std::make_shared<CoreAudioPaddedEncoder>(converter, opts.num_priming);
    else
        encoder = std::make_shared<CoreAudioEncoder>(converter);
    encoder->setSource(chain.back());
    // The folders have to exist before a sink is created for a file in them.
    platform::createFolders(outputName);
    std::shared_ptr<ISink> sink = createEncoderSink(
        outputName, opts, cookie, converter.getCurrentOutputStreamDescription(), layout.mChannelLayoutTag);
    encoder->setSink(sink);
    if (auto* store = dynamic_cast<ITagStore*>(sink.get()); store && opts.isAAC() && !opts.caf) {
        std::vector<uint8_t> params = converter.getEncodingParams();
        // Built from a range, so zero bytes among the parameters do not cut the string short.
        store->setTag("Encoding Params", std::string(params.begin(), params.end()));
    }
    copyTagsToSink(*chain.front(), *sink, opts, description);
    // CAF writes its header, tags included, before the first packet.
    if (auto* caf = dynamic_cast<CAFSink*>(sink.get())) caf->writeHeader();
    runEncodeLoop(*encoder, *encoder, outputName, opts);
    logMessage("Overall bitrate: %gkbps\n", encoder->overallBitrate());
    AudioFilePacketTableInfo info;
    if (opts.isAAC()) {
        // Read after the loop, because the frame counts are not final until the encoder stops.
        GaplessInfo gapless = encoder->getGaplessInfo();
        info.mNumberValidFrames = gapless.validFrames;
        info.mPrimingFrames = gapless.primingFrames;
        info.mRemainderFrames = gapless.remainderFrames;
    }
    finishEncodedOutput(*encoder, *encoder, *sink, info, opts);
}
