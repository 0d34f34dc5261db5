// The FLAC body of a renderer stream: the pipe's PCM encoded as it comes,
// at compression level 0, one encoder per request.
#pragma once

#include "foundation/kv/stream.h"
#include "plugins/upnp/output/stream_encodings.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace KV::UPnP {

class flacStreamReader : public streamIn {
public:
    // source: the request's pipe reader, integer PCM of format.
    flacStreamReader(const pcmFormat& format, streamIn& source);
    ~flacStreamReader() override;
    flacStreamReader(const flacStreamReader&) = delete;
    flacStreamReader& operator=(const flacStreamReader&) = delete;

    // Fills up to n bytes; 0 once the source is closed and drained.
    std::size_t read(void* buffer, std::size_t n) override;
    // Whatever the encoder has given so far (at least one byte, encoding
    // more when it has nothing); 0 at the end.
    std::size_t readSome(void* buffer, std::size_t n) override;
    std::size_t readAvailable(void* buffer, std::size_t n) override { return readSome(buffer, n); }
    // Whether an encoder was ever set up.
    bool encoderStarted() const { return started_; }

private:
    struct encoder;
    void setUpEncoder();
    void finishEncoder();
    void encodeFrames(const uint8_t* bytes, std::size_t frames);
    std::size_t takeProduced(uint8_t* out, std::size_t n);
    // One pass: waits for PCM, encodes what came, or finishes at the end.
    void encodeMore();

    pcmFormat format_;
    streamIn& source_;
    std::vector<uint8_t> carry_;
    std::unique_ptr<encoder> encoder_;
    std::vector<uint8_t> produced_;
    std::size_t producedRead_ = 0;
    bool ended_ = false;
    bool started_ = false;
};

} // namespace KV::UPnP
