// The lowpass stage.
#include "encoders/filters/lowpass_filter.h"

#include "encoders/frontend/jobs/sample_convert.h"
#include "encoders/sources/stream_format.h"

#include <stdexcept>

// Filters interleaved float audio by giving each channel its own convolver, all built from one set
// of taps. As they are fed equal counts they also produce equal counts, so the last channel's
// figure stands for the whole frame.
SoxLowpassFilter::SoxLowpassFilter(std::shared_ptr<ISource> upstream, uint32_t cutoff)
    : FilterBase(std::move(upstream)) {
    const AudioStreamBasicDescription& in = m_upstream->getSampleFormat();
    const double rate = in.mSampleRate;
    // At 44100 Hz the transition band is 551.25 Hz: a cut-off of 20000 has its stopband edge at
    // 20551.25, and 21498 is the highest whole cut-off accepted.
    const double stopband = cutoff + 0.0125 * rate;
    if (cutoff == 0 || stopband > rate / 2) throw std::runtime_error("SoxLowpassFilter: invalid target rate");
    m_format = makeLPCMDescription(rate, in.mChannelsPerFrame, 32, kAudioFormatFlagIsFloat);
    const std::vector<double> taps = KaiserLpf::design(cutoff, stopband, rate / 2, 120);
    for (uint32_t c = 0; c < in.mChannelsPerFrame; ++c)
        m_convolvers.push_back(std::make_unique<StreamingConvolver>(taps, taps.size() / 2));
}

size_t SoxLowpassFilter::readSamples(void* buffer, size_t count) {
    if (count == 0) return 0; // an empty read of the upstream would end the filters' input
    const size_t channels = m_format.mChannelsPerFrame;
    auto* out = static_cast<float*>(buffer);
    m_input.resize(count * channels);
    size_t produced = 0;
    for (;;) {
        const size_t frames = readSamplesAsFloat(m_upstream.get(), &m_scratch, m_input.data(), count);
        for (size_t c = 0; c < channels; ++c) {
            produced = count;
            m_convolvers[c]->process(m_input.data() + c, out + c, channels, channels, frames, &produced);
        }
        // The convolvers can absorb a read without giving output. Returning 0 then would look like
        // the end of the stream, so reading goes on until samples come out or the upstream ends.
        if (frames == 0 || produced > 0) break;
    }
    m_position += produced;
    return produced;
}
