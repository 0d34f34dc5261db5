// Filter chain assembly.
#include "encoders/frontend/jobs/filter_chain.h"

#include "encoders/filters/channel_mapper.h"
#include "encoders/filters/compressor.h"
#include "encoders/filters/lowpass_filter.h"
#include "encoders/filters/matrix_mixer.h"
#include "encoders/filters/piped_reader.h"
#include "encoders/filters/quantizer.h"
#include "encoders/filters/scaler_limiter.h"
#include "encoders/filters/soxr_resampler.h"
#include "encoders/frontend/jobs/encode_job.h"
#include "encoders/frontend/library_modules.h"
#include "encoders/frontend/log.h"
#include "encoders/frontend/jobs/pcm_job.h"
#include "encoders/frontend/platform.h"
#include "encoders/sources/channel_layout.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <thread>

namespace {

// A log file gets the detail lines whatever the verbosity is.
bool detailLines(const Options& opts) {
    return opts.verbosity > 1 || opts.log_path;
}

bool isFloat(const AudioStreamBasicDescription& format) {
    return format.mFormatFlags & kAudioFormatFlagIsFloat;
}

std::string sampleType(const AudioStreamBasicDescription& format) {
    return (isFloat(format) ? "float" : "int") + std::to_string(format.mBitsPerChannel);
}

// The new stage is built on the current chain.back() before push_back runs, so it reads from the
// stage that was last until now. The chain must therefore hold at least the source.
template <typename Stage, typename... Args> void append(Chain& chain, Args&&... args) {
    chain.push_back(std::make_shared<Stage>(chain.back(), std::forward<Args>(args)...));
}

[[noreturn]] void notAvailable(const char* what) {
    throw std::runtime_error(std::string(what) + " is not available in this build");
}

} // namespace

// The record is created on the first call, so it can be filled from any start-up code whatever the
// order of initialisation. The reference lets callers fill it in place.
ChainCodecs& chainCodecs() {
    static ChainCodecs codecs;
    return codecs;
}

namespace {
// vaxe64 asks its codec back end, for ALAC too.
uint32_t codecLayout(ISource& source, const Options& opts, uint32_t* mask = nullptr) {
    // An empty hook is reported by name here; calling it would throw a bad_function_call that
    // tells the user nothing.
    if (!chainCodecs().checkLayout) notAvailable("AAC");
    return chainCodecs().checkLayout(source, opts, mask);
}

uint32_t appendAACOrderMapper(Chain& chain, const Options& opts, uint32_t tag, uint32_t mask) {
    // The order comes from the source's mask, while the mapper's own mask argument stays 0 and the
    // tag describes the result.
    append<ChannelMapper>(chain, aacChannelOrder(mask), 0u, tag);
    if (opts.verbosity > 1) {
        AudioChannelLayout layout;
        layout.mChannelLayoutTag = tag;
        logMessage("Output layout: %s\n", describeChannelLayout(channelLabelsForLayout(layout)).c_str());
    }
    return tag;
}
} // namespace

double chooseOutputSampleRate(const Options& opts, ISource& source) {
    // A rate of zero or less means none was asked for. PCM and ALAC take the candidate as it is;
    // only AAC has it adjusted by the codec.
    double candidate = opts.rate > 0 ? double(opts.rate) : source.getSampleFormat().mSampleRate;
    if (!opts.isAAC()) return candidate;
    if (!chainCodecs().aacSampleRate) notAvailable("AAC");
    return chainCodecs().aacSampleRate(opts, source, candidate);
}

uint32_t mapToAACChannelOrder(Chain& chain, Options& opts) {
    uint32_t mask = 0;
    // The layout is read from the last stage, so this has to come after the stages that mix,
    // reorder or relabel channels.
    const uint32_t tag = codecLayout(*chain.back(), opts, &mask);
    return appendAACOrderMapper(chain, opts, tag, mask);
}

uint32_t mapToALACChannelOrder(Chain& chain, Options& opts) {
    uint32_t mask = 0;
    const uint32_t tag = alacLayoutCheck(*chain.back(), &mask);
    return appendAACOrderMapper(chain, opts, tag, mask);
}

void makeFilterChain(std::shared_ptr<ISource> source, Chain& chain, Options& opts) {
    chain.push_back(std::move(source));
    buildFilterChain(chain, opts, opts.normalize);
}

void addChannelStages(Chain& chain, Options& opts) {
    if (const ChannelLayout* labels = chain.back()->getChannels()) {
        if (opts.verbosity > 1) logMessage("Input layout: %s\n", describeChannelLayout(*labels).c_str());
        std::vector<uint32_t> order = channelOrderByLabel(*labels);
        // An ascending order such as 1, 2, 3 needs no stage; 2, 3, 1 gets a mapper. The mask is
        // passed along because the reordered channels still have the same set of labels.
        if (!std::is_sorted(order.begin(), order.end()))
            append<ChannelMapper>(chain, order, channelMaskFromLabels(*labels), 0u);
    }
    if (opts.matrix_file || opts.matrix_preset) {
        // A matrix file takes precedence when a preset is given too.
        const Matrix matrix =
            opts.matrix_file ? loadMatrixFile(opts.matrix_file) : loadMatrixPreset(opts.matrix_preset);
        if (detailLines(opts))
            logMessage("Matrix mixer: %uch -> %uch\n", unsigned(matrix.empty() ? 0 : matrix[0].size()),
                       unsigned(matrix.size()));
        append<MatrixMixer>(chain, matrix, !opts.no_matrix_normalize);
    }
    // Counted after the mixer, so --chanmap and --chanmask have to fit the mixed channels and not
    // those of the input file.
    const uint32_t channels = chain.back()->getSampleFormat().mChannelsPerFrame;
    if (!opts.chanmap.empty()) {
        if (opts.chanmap.size() != channels)
            throw std::runtime_error("nchannels of input and --chanmap spec unmatch");
        append<ChannelMapper>(chain, opts.chanmap, 0u, 0u);
    }
    if (opts.chanmask > 0) {
        // Each set bit names one channel, so mask 0x3F fits six channels only.
        if (uint32_t(std::popcount(uint32_t(opts.chanmask))) != channels)
            throw std::runtime_error("unmatch --chanmask with input");
        std::vector<uint32_t> identity(channels);
        // The mapper counts channels from 1. This order moves nothing; the stage exists only to
        // put the new mask on the stream.
        std::iota(identity.begin(), identity.end(), 1u);
        append<ChannelMapper>(chain, identity, uint32_t(opts.chanmask), 0u);
    }
}

namespace {
enum class RateRule {
    vaxe, // the encoder's rates; libsoxr or the CoreAudio converter
    alac, // any rate; libsoxr only
};
void buildChain(Chain& chain, Options& opts, bool normalize, RateRule rateRule);
} // namespace

void buildFilterChain(Chain& chain, Options& opts, bool normalize) {
    buildChain(chain, opts, normalize, RateRule::vaxe);
}

void buildFilterChainALAC(Chain& chain, Options& opts, bool normalize) {
    buildChain(chain, opts, normalize, RateRule::alac);
}

namespace {
void buildChain(Chain& chain, Options& opts, bool normalize, RateRule rateRule) {
    const bool encoding = opts.isAAC() || opts.isALAC();
    // hardware_concurrency may also return 0 when the count is unknown, which leaves threading off
    // as a single core does.
    const bool threading = opts.threading && std::thread::hardware_concurrency() > 1;
    // Taken before any stage is appended: the ALAC depth restored further down and the closing log
    // line both refer to the input as it arrived.
    const AudioStreamBasicDescription inputFormat = chain.back()->getSampleFormat();

    addChannelStages(chain, opts);
    // The returned tag is dropped; the call is made for its exception. It runs after the channel
    // stages, whose result is what gets encoded, and before the normalising scan, so a bad layout
    // fails before the whole input is read.
    if (encoding && rateRule == RateRule::alac)
        alacLayoutCheck(*chain.back());
    else if (encoding)
        codecLayout(*chain.back(), opts);
    if (int32_t(opts.lowpass) > 0) {
        if (detailLines(opts)) logMessage("Applying LPF: %dHz\n", int32_t(opts.lowpass));
        append<SoxLowpassFilter>(chain, opts.lowpass);
    }

    const double r0 = chain.back()->getSampleFormat().mSampleRate;
    // The ALAC rule goes past the codec's rate hook, so it works when that hook is empty.
    const double r1 = rateRule == RateRule::alac ? (opts.rate > 0 ? double(opts.rate) : r0)
                                                 : chooseOutputSampleRate(opts, *chain.back());
    const bool soxr = SoxrModule::instance().loaded();
    if (r0 != r1 && rateRule == RateRule::alac && !soxr) {
        logMessage("WARNING: --rate requires libsoxr, resampling disabled\n");
    } else if (r0 != r1) { // also when either is not a number
        logMessage("%gHz -> %gHz\n", r0, r1);
        // The native converter is reached only under the vaxe rule, when libsoxr is not loaded or
        // the switch asks for it.
        if (soxr && (rateRule == RateRule::alac || !opts.native_resampler)) {
            append<SoxrResampler>(chain, static_cast<uint32_t>(static_cast<int64_t>(r1)));
            if (detailLines(opts))
                logMessage("Using libsoxr SRC: %s\n", static_cast<SoxrResampler&>(*chain.back()).engine());
        } else {
            if (!chainCodecs().nativeResampler) notAvailable("-r without libsoxr");
            const AudioStreamBasicDescription& current = chain.back()->getSampleFormat();
            // Float samples narrower than 32 bits are widened before the native converter gets
            // them; integers and wider floats go in unchanged.
            if (isFloat(current) && current.mBitsPerChannel < 32) append<Quantizer>(chain, 32u, false, true);
            chainCodecs().nativeResampler(chain, static_cast<uint32_t>(r1), opts);
        }
    }

    // Several compressors run in the order given, each reading the output of the one before.
    for (const DrcParameters& drc : opts.drc) {
        if (detailLines(opts))
            logMessage("DRC: Threshold %gdB Ratio %g Knee width %gdB\n     Attack %gms Release %gms\n",
                       drc.threshold, drc.ratio, drc.knee_width, drc.attack, drc.release);
        std::shared_ptr<FILE> gainLog;
        if (drc.output_path) gainLog.reset(platform::openFile(drc.output_path, "wb"), std::fclose);
        append<Compressor>(chain, drc.threshold, drc.ratio, drc.knee_width, drc.attack, drc.release, gainLog);
    }
    // The scan pulls the whole input through the stages appended so far. The peak thus includes
    // resampling and compression, while gain and limiter act on the normalised signal.
    if (normalize) scanNormalizePeak(chain, opts);

    if (opts.gain != 0) {
        // Decibels become an amplitude factor of 10^(gain/20): -20 dB gives 0.1 and 6 dB about
        // 1.995.
        double scale = std::pow(10.0, opts.gain * 0.05);
        if (detailLines(opts)) logMessage("Gain adjustment: %gdB, scale factor %g\n", opts.gain, scale);
        append<Scaler>(chain, scale);
    }
    // Placed after the gain so that peaks raised by it still reach the limiter.
    if (opts.limiter) {
        if (detailLines(opts)) logMessage("Limiter on\n");
        append<Limiter>(chain);
    }

    if (const uint32_t bits = opts.bits_per_sample) {
        if (opts.isAAC()) {
            logMessage("WARNING: --bits-per-sample has no effect for AAC\n");
        } else {
            // A depth of 32 means float for PCM output but integer for ALAC, which takes no float.
            const bool wantFloat = bits == 32 && !opts.isALAC();
            const AudioStreamBasicDescription& current = chain.back()->getSampleFormat();
            // Depth and type must both match to skip the stage: 16-bit integer input with 16 asked
            // for adds nothing, while 32-bit integer input for 32-bit PCM output is converted to
            // float.
            if (current.mBitsPerChannel != bits || isFloat(current) != wantFloat) {
                append<Quantizer>(chain, bits, opts.no_dither, wantFloat);
                if (detailLines(opts)) logMessage("Convert to %d bit\n", int(bits));
            }
        }
    }
    // The resampler and the gain stages hand on float, which ALAC cannot
    // take: without -b integer input goes back to its own depth.
    if (opts.isALAC() && !opts.bits_per_sample && isFloat(chain.back()->getSampleFormat()) &&
        !isFloat(inputFormat))
        append<Quantizer>(chain, inputFormat.mBitsPerChannel, opts.no_dither, false);
    // Tested on the last stage, so a chain that already ends in 32-bit float gets no second
    // conversion.
    if (opts.isAAC()) {
        const AudioStreamBasicDescription& current = chain.back()->getSampleFormat();
        if (!isFloat(current) || current.mBitsPerChannel != 32) append<Quantizer>(chain, 32u, false, true);
    }
    if (threading && encoding) {
        // Appended behind the processing stages and after the normalising scan, which reads those
        // same stages directly and must be over before the reader starts.
        append<PipedReader>(chain);
        static_cast<PipedReader&>(*chain.back()).start();
        if (detailLines(opts)) logMessage("Enable threading\n");
    }

    if (opts.verbosity > 1)
        logMessage("Format: %s -> %s\n", sampleType(inputFormat).c_str(),
                   sampleType(chain.back()->getSampleFormat()).c_str());
}
} // namespace
