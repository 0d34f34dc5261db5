// libsoxr as a chain stage.
#include "encoders/filters/soxr_resampler.h"

#include "encoders/frontend/jobs/sample_convert.h"
#include "encoders/sources/stream_format.h"

#include <stdexcept>
#include <string>

// Runs libsoxr in pull mode: readSamples asks the library for output, and the library calls
// supplyInput whenever it needs more frames from the upstream. Input and output share one
// interleaved float type, chosen by the upstream's precision. An exception in the callback is
// stored and looks like the end of the input to libsoxr; readSamples throws it once the library
// has returned.
SoxrResampler::SoxrResampler(std::shared_ptr<ISource> upstream, uint32_t outputRate)
    : FilterBase(std::move(upstream)), m_module(SoxrModule::instance()) {
    if (!m_module.loaded()) throw std::runtime_error("soxr: libsoxr not loaded");
    const AudioStreamBasicDescription& in = m_upstream->getSampleFormat();
    const bool wide = needsDoublePrecision(in);
    m_format = makeLPCMDescription(outputRate, in.mChannelsPerFrame, wide ? 64 : 32, kAudioFormatFlagIsFloat);
    m_recipe = wide ? SOXR_VHQ : SOXR_HQ;
    soxr_quality_spec_t quality = m_module.quality_spec(m_recipe, 0);
    soxr_datatype_t type = wide ? SOXR_FLOAT64_I : SOXR_FLOAT32_I;
    soxr_io_spec_t io = m_module.io_spec(type, type);
    soxr_error_t error = nullptr;
    m_handle =
        m_module.create(in.mSampleRate, outputRate, in.mChannelsPerFrame, &error, &io, &quality, nullptr);
    if (!m_handle) throw std::runtime_error(std::string("soxr: ") + (error ? error : "no error"));
    m_module.set_input_fn(m_handle, supplyInput, this, kInputBlock);
    uint64_t inLength = m_upstream->length();
    // Rounds to the nearest frame: 1000000 frames taken from 44100 to 48000 Hz come to 1088435.37,
    // so 1088435.
    m_length = inLength == kUnknownLength
                   ? kUnknownLength
                   : static_cast<uint64_t>(double(inLength) * (double(outputRate) / in.mSampleRate) + 0.5);
}

SoxrResampler::~SoxrResampler() {
    m_module.destroy(m_handle);
}

const char* SoxrResampler::engine() const {
    return m_module.engine(m_handle);
}

size_t SoxrResampler::supplyInput(void* self, soxr_cbuf_t* data, size_t requested) {
    auto* stage = static_cast<SoxrResampler*>(self);
    // The output format's frame size fits the input as well, because both have the same sample
    // type and channel count.
    size_t bytes = requested * stage->m_format.mBytesPerFrame;
    if (stage->m_input.size() < bytes) stage->m_input.resize(bytes);
    size_t frames = 0;
    try {
        // After a failure the upstream is not read again; frames stays 0.
        if (!stage->m_inputError) {
            if (stage->m_format.mBitsPerChannel == 64)
                frames = readSamplesAsFloat(stage->m_upstream.get(), &stage->m_scratch,
                                            reinterpret_cast<double*>(stage->m_input.data()), requested);
            else
                frames = readSamplesAsFloat(stage->m_upstream.get(), &stage->m_scratch,
                                            reinterpret_cast<float*>(stage->m_input.data()), requested);
        }
    } catch (...) {
        stage->m_inputError = std::current_exception();
    }
    // A count of 0 with data set is the end of the input for libsoxr.
    *data = stage->m_input.data();
    return frames;
}

size_t SoxrResampler::readSamples(void* buffer, size_t count) {
    size_t n = m_module.output(m_handle, buffer, count);
    // The stored error is not cleared, so later calls throw it again. Frames converted in the
    // failing call are not added to the position.
    if (m_inputError) std::rethrow_exception(m_inputError);
    m_position += n;
    return n;
}
