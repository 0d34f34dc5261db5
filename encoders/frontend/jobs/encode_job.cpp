// The steps every encoding job shares.
#include "encoders/frontend/jobs/encode_job.h"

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

// Rate and channel count are carried over unchanged, so resampling and channel mapping must
// already be done in source. Only ALAC looks at the sample type and depth.
AudioStreamBasicDescription makeOutputFormat(ISource& source, uint32_t code) {
    const AudioStreamBasicDescription& in = source.getSampleFormat();
    AudioStreamBasicDescription out;
    out.mSampleRate = in.mSampleRate;
    out.mChannelsPerFrame = in.mChannelsPerFrame;
    out.mFormatID = code;
    if (code == kJobALAC) {
        if (!(in.mFormatFlags & kAudioFormatFlagIsSignedInteger))
            throw std::runtime_error("floating point PCM is not supported for ALAC");
        // For ALAC the format flags carry the source bit depth, so 24-bit input gives flag 3. A
        // depth outside these four is refused rather than rounded to a neighbour.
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
    // A packet holds 4096 frames for ALAC and 2048 for HE, whose core codes 1024 samples at half
    // the rate; the other codecs get 1024.
    out.mFramesPerPacket = code == kJobALAC ? 4096 : code == kJobHE ? 2048 : 1024;
    return out;
}

uint32_t alacLayoutCheck(ISource& source, uint32_t* mask) {
    // Labels of the source win; without them the mask is guessed from the channel count alone.
    const ChannelLayout* labels = source.getChannels();
    const uint32_t channelMask = labels ? channelMaskFromLabels(*labels)
                                        : defaultChannelMask(source.getSampleFormat().mChannelsPerFrame);
    // More than 8 channels without labels have no usual mask at all.
    if (channelMask == 0) throw std::runtime_error("Not supported channel layout for ALAC");
    const uint32_t tag = aacChannelMapping(channelMask);
    if (!isALACLayoutTag(tag)) throw std::runtime_error("Not supported channel layout for ALAC");
    if (mask) *mask = channelMask;
    return tag;
}

// The container switches are tested before the codec, with ADTS ahead of CAF, so the codec only
// decides between the two MP4 sinks. Only ADTS needs the cookie parsed; the others receive its
// bytes.
std::shared_ptr<ISink> createEncoderSink(const std::string& outputName, const Options& opts,
                                         const std::vector<uint8_t>& cookie,
                                         const AudioStreamBasicDescription& format, uint32_t layoutTag) {
    if (opts.adts) return std::make_shared<ADTSSink>(outputName, parseMagicCookie(cookie));
    if (opts.caf) return std::make_shared<CAFSink>(outputName, format, layoutTag, cookie);
    if (opts.isAAC()) return std::make_shared<MMTISOBMFFAACSink>(outputName, cookie, opts.gapless_mode);
    return std::make_shared<MMTISOBMFFALACSink>(outputName, cookie);
}

void runEncodeLoop(IEncoder& encoder, const IEncoderStat& stats, const std::string& outputName,
                   const Options& opts) {
    // Stays null without --stat, which the loop tests before each line. The shared_ptr closes the
    // file on the exception path too.
    std::shared_ptr<FILE> stat;
    if (opts.stat)
        stat = std::shared_ptr<FILE>(platform::openFile(replaceExtension(outputName, ".stat.txt"), "w"),
                                     std::fclose);
    ISource* source = encoder.getSource();
    // A total of -1 stands for an unknown length.
    auto total = source->length() == kUnknownLength ? int64_t(-1) : static_cast<int64_t>(source->length());
    ProgressMeter progress(opts.verbosity != 0, total,
                           static_cast<uint32_t>(source->getSampleFormat().mSampleRate), true);
    try {
        // The interruption flag is tested between packets. An interrupted run leaves the loop just
        // as the end of input does, without an exception, so the caller can still finish the
        // output.
        while (!interruptRequested && encoder.encodeChunk(1)) {
            progress.update(source->getPosition());
            // No line is written while the count of written frames is still zero.
            if (stat && stats.framesWritten()) std::fprintf(stat.get(), "%g\n", stats.currentBitrate());
        }
        progress.finish(source->getPosition());
    } catch (...) {
        // Ends the progress line that finish did not get to close, so that the error text starts
        // on a line of its own.
        logMessage("\n");
        throw;
    }
}

// Chapters of the command line, bit rates, then the sink's finishing.
void finishEncodedOutput(IEncoder& encoder, const IEncoderStat& stats, ISink& sink,
                         const AudioFilePacketTableInfo& info, const Options& opts) {
    // The sink's interfaces decide which steps apply; a sink without chapters or a bit rate field
    // is passed over silently.
    if (auto* writer = dynamic_cast<IChapterWriter*>(&sink); writer && !opts.chapter_entries.empty()) {
        try {
            // Samples over the input rate give seconds: 441000 samples at 44100 Hz are 10. A
            // runtime_error from the chapters only warns, so the encoded file is still finished
            // below.
            double total = double(stats.samplesRead()) / encoder.getInputDescription().mSampleRate;
            writer->setChapters(chaptersFromStartTimes(opts.chapter_entries, total));
        } catch (const std::runtime_error& e) {
            logMessage("WARNING: %s\n", e.what());
        }
    }
    // The statistics are in kbit/s and the sink takes whole bit/s; adding 0.5 rounds, so 127.9996
    // becomes 128000 and not 127999.
    if (auto* bitrate = dynamic_cast<IBitrateWriter*>(&sink))
        bitrate->setBitrate(uint32_t(stats.overallBitrate() * 1000 + 0.5));
    if (auto* finish = dynamic_cast<IFinishWriteSink*>(&sink)) finish->finishWrite(info);
}
