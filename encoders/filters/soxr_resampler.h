// Sample-rate conversion through libsoxr, bound at run time. Output is
// interleaved float: 64-bit when the upstream carries more than 32 bits or
// integers of more than 24, else 32-bit.
#pragma once

#include "encoders/filters/filter_base.h"
#include "encoders/frontend/library_modules.h"

#include <cstdint>
#include <exception>
#include <vector>

class SoxrResampler : public FilterBase {
public:
    // Needs a loaded SoxrModule. Throws "soxr: <libsoxr's text>".
    SoxrResampler(std::shared_ptr<ISource> upstream, uint32_t outputRate);
    ~SoxrResampler() override;
    SoxrResampler(const SoxrResampler&) = delete;
    SoxrResampler& operator=(const SoxrResampler&) = delete;

    uint64_t length() const override { return m_length; }
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_format; }
    uint64_t getPosition() override { return m_position; }
    size_t readSamples(void* buffer, size_t count) override;

    // The name of the converter libsoxr chose.
    const char* engine() const;
    // libsoxr's quality recipe: high (20-bit) or very high (28-bit) quality.
    unsigned long recipe() const { return m_recipe; }

    static constexpr size_t kInputBlock = 65536;

private:
    static size_t supplyInput(void* self, soxr_cbuf_t* data, size_t requested);

    SoxrModule& m_module;
    AudioStreamBasicDescription m_format;
    uint64_t m_length;
    uint64_t m_position = 0;
    unsigned long m_recipe;
    soxr_t m_handle = nullptr;
    std::vector<uint8_t> m_input;
    std::vector<uint8_t> m_scratch;
    // An error of the upstream, kept while libsoxr (C code that exceptions
    // must not cross) finishes its call.
    std::exception_ptr m_inputError;
};
