// The encoding jobs: the codec's output format and channel layout, the
// converter's set-up from the rate-control switches, the sink, and the
// encode loop with progress, --stat and the closing bit-rate line.
#pragma once

#include "encoders/frontend/run_main.h"
#include "encoders/sinks/codec/audio_converter.h"
#include "encoders/sinks/codec/coreaudio_encoder.h"

#include <cstdint>
#include <string>
#include <vector>

// An encoder component of the back end. Throws "AudioComponentFindNext():
// codec not found" when none offers code.
class AudioCodecX {
public:
    explicit AudioCodecX(uint32_t code);
    std::vector<uint32_t> getAvailableOutputChannelLayoutTags() const;
    std::vector<AudioValueRange> getAvailableOutputSampleRates() const;

private:
    AudioComponent m_component;
};

// The codec's output description for the source's format.
AudioStreamBasicDescription makeOutputFormat(ISource& source, uint32_t code);
// The layout tag the job encodes with, asked of the job's codec component;
// stores the source's channel mask in mask when given. Throws "Channel layout
// not supported" for a layout the codec does not offer.
uint32_t checkChannelLayout(ISource& source, const Options& opts, uint32_t* mask = nullptr);
// The ALAC program's check: the layout tag of the source's mask when it is
// one of the ALAC codec's, else "Not supported channel layout for ALAC" (also
// for more than 8 channels without labels); stores the mask in mask when
// given. Needs no codec component.
uint32_t alacLayoutCheck(ISource& source, uint32_t* mask = nullptr);
// rate when a range of the codec holds it, else the nearest range end (the
// lower on a tie).
double nearestSupportedSampleRate(const AudioCodecX& codec, double rate);

// mode 0 CBR, 1 ABR, 2 CVBR, 3 TVBR; value a quality (TVBR) or a bit rate in
// bit/s, kbit/s or bits per sample and channel.
void configureAACCodec(AudioConverterX& converter, uint32_t mode, double value, uint32_t codecQuality);
// The codec quality of -q: 32, 64 or 96.
uint32_t codecQualityOf(const Options& opts);
// The applicable bit rate nearest to bitsPerSecond.
double nearestEncodeBitRate(const AudioConverterX& converter, double bitsPerSecond);
// "AAC-LC Encoder, TVBR q90, Quality 96" and the like.
std::string getEncoderDescription(const AudioConverterX& converter);

// The --formats report on standard output: one line per rate and layout of
// the LC encoder, then of the HE encoder.
void printAvailableFormats();

// The job runner of the encoding kinds.
void runEncodeJob(Chain& chain, const std::string& outputName, Options& opts);
// Makes the filter chain ask the back end (layouts, AAC rates, its sample-rate
// converter).
void useBackEndChain();

// The sink of an encoding job: ADTS, CAF (format and layout tag describe the
// stream) or MP4 for the job's codec.
std::shared_ptr<ISink> createEncoderSink(const std::string& outputName, const Options& opts,
                                         const std::vector<uint8_t>& cookie,
                                         const AudioStreamBasicDescription& format, uint32_t layoutTag);
// The steps every encoding job shares. The loop encodes one packet per step
// until the end or an interruption, with progress and the --stat file;
// finishing hands chapters, the bit rate and info to the sinks that take them.
void runEncodeLoop(IEncoder& encoder, const IEncoderStat& stats, const std::string& outputName,
                   const Options& opts);
void finishEncodedOutput(IEncoder& encoder, const IEncoderStat& stats, ISink& sink,
                         const AudioFilePacketTableInfo& info, const Options& opts);
