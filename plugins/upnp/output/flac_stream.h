// The FLAC body of a renderer stream: the pipe's PCM encoded as it comes,
// at compression level 0, one encoder per request.
#pragma once

#include "foundation/kv/stream.h"
#include "plugins/upnp/output/multi_read_pipe.h"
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
    // Ogg FLAC over a pipe reader: each group of the pipe's marks (track info,
    // cover reader) that carries something starts a new chained Ogg stream at
    // its position, with a VORBIS_COMMENT block and, with a front cover, a
    // PICTURE block. Every mark of such a pipe holds a service_ptr.
    flacStreamReader(const pcmFormat& format, multiReadPipeReader& source, bool ogg);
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
    struct trackMeta;
    void setUpEncoder(const trackMeta* meta);
    // The info of the marks at exactly position; false when they carry none.
    bool gatherMarks(uint64_t position, trackMeta& out) const;
    void finishEncoder();
    void encodeFrames(const uint8_t* bytes, std::size_t frames);
    std::size_t takeProduced(uint8_t* out, std::size_t n);
    // One pass: waits for PCM, encodes what came, or finishes at the end.
    void encodeMore();

    pcmFormat format_;
    streamIn& source_;
    multiReadPipeReader* marked_ = nullptr; // Ogg FLAC only
    bool ogg_ = false;
    // Set up with the next encoder (Ogg FLAC).
    std::unique_ptr<trackMeta> pending_;
    std::vector<uint8_t> carry_;
    std::unique_ptr<encoder> encoder_;
    std::vector<uint8_t> produced_;
    std::size_t producedRead_ = 0;
    bool ended_ = false;
    bool started_ = false;
    long links_ = 0;
};

} // namespace KV::UPnP
