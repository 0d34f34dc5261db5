#include "plugins/upnp/output/flac_stream.h"

#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace KV::UPnP {

namespace {

constexpr std::size_t workSize = 1024;

FLAC__StreamEncoderWriteStatus collect(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                       uint32_t, uint32_t, void* context) {
    auto* produced = static_cast<std::vector<uint8_t>*>(context);
    try {
        produced->insert(produced->end(), buffer, buffer + bytes);
    } catch (...) {
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

} // namespace

struct flacStreamReader::encoder {
    FLAC__StreamEncoder* handle = nullptr;
    ~encoder() {
        if (handle) FLAC__stream_encoder_delete(handle);
    }
};

flacStreamReader::flacStreamReader(const pcmFormat& format, streamIn& source)
    : format_(format), source_(source) {}

flacStreamReader::~flacStreamReader() = default;

void flacStreamReader::setUpEncoder() {
    finishEncoder();
    const uint32_t bits = format_.bitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        throw std::runtime_error("unsupported bits per sample");
    auto made = std::make_unique<encoder>();
    made->handle = FLAC__stream_encoder_new();
    if (!made->handle) throw std::bad_alloc();
    FLAC__stream_encoder_set_compression_level(made->handle, 0);
    FLAC__stream_encoder_set_channels(made->handle, format_.channels);
    FLAC__stream_encoder_set_bits_per_sample(made->handle, bits);
    FLAC__stream_encoder_set_sample_rate(made->handle, format_.sampleRate);
    FLAC__stream_encoder_set_streamable_subset(made->handle, false);
    if (FLAC__stream_encoder_init_stream(made->handle, collect, nullptr, nullptr, nullptr, &produced_) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        throw std::runtime_error("cannot initialise the FLAC encoder");
    encoder_ = std::move(made);
    started_ = true;
}

void flacStreamReader::finishEncoder() {
    if (!encoder_) return;
    const bool finished = FLAC__stream_encoder_finish(encoder_->handle);
    encoder_.reset();
    if (!finished) throw std::runtime_error("FLAC encoding error");
}

void flacStreamReader::encodeFrames(const uint8_t* bytes, std::size_t frames) {
    const std::size_t samples = frames * format_.channels;
    std::vector<FLAC__int32> converted(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        switch (format_.bitsPerSample) {
        case 8:
            converted[i] = FLAC__int32(bytes[i]) - 128;
            break;
        case 16:
            converted[i] = int16_t(uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
            break;
        case 24: {
            const uint32_t value =
                uint32_t(bytes[3 * i]) | uint32_t(bytes[3 * i + 1]) << 8 | uint32_t(bytes[3 * i + 2]) << 16;
            converted[i] = FLAC__int32(int32_t(value << 8) >> 8);
            break;
        }
        case 32: {
            const uint8_t* b = bytes + 4 * i;
            converted[i] = FLAC__int32(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                       uint32_t(b[3]) << 24);
            break;
        }
        default:
            throw std::runtime_error("unsupported bits per sample");
        }
    }
    if (!FLAC__stream_encoder_process_interleaved(encoder_->handle, converted.data(), uint32_t(frames)))
        throw std::runtime_error("FLAC encoding error");
}

std::size_t flacStreamReader::read(void* buffer, std::size_t n) {
    auto* out = static_cast<uint8_t*>(buffer);
    std::size_t given = 0;
    for (;;) {
        given += takeProduced(out + given, n - given);
        if (given == n || ended_) return given;
        encodeMore();
    }
}

std::size_t flacStreamReader::readSome(void* buffer, std::size_t n) {
    if (n == 0) return 0;
    for (;;) {
        if (const std::size_t given = takeProduced(static_cast<uint8_t*>(buffer), n)) return given;
        if (ended_) return 0;
        encodeMore();
    }
}

std::size_t flacStreamReader::takeProduced(uint8_t* out, std::size_t n) {
    const std::size_t piece = std::min(n, produced_.size() - producedRead_);
    if (piece) std::memcpy(out, produced_.data() + producedRead_, piece);
    producedRead_ += piece;
    return piece;
}

void flacStreamReader::encodeMore() {
    produced_.clear();
    producedRead_ = 0;
    source_.waitForData();
    uint8_t work[workSize];
    if (!carry_.empty()) std::memcpy(work, carry_.data(), carry_.size());
    const std::size_t carried = carry_.size();
    carry_.clear();
    const std::size_t got = source_.readAvailable(work + carried, workSize - carried);
    if (got == 0) {
        ended_ = true;
        finishEncoder();
        return;
    }
    const std::size_t have = carried + got;
    const std::size_t frameSize = format_.frameSize();
    const std::size_t whole = frameSize ? have / frameSize : 0;
    carry_.assign(work + whole * frameSize, work + have);
    if (!encoder_) setUpEncoder();
    if (whole) encodeFrames(work, whole);
}

} // namespace KV::UPnP
