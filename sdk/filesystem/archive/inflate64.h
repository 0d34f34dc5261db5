// Decoder of Deflate64 streams (ZIP method 9), which zlib does not handle:
// Deflate with a 64 KiB window, length code 285 carrying 16 extra bits
// (lengths 3 to 65538) and the distance codes 30 and 31 (distances up to
// 65536).
//
// The decoder runs in call-back mode: it pulls input through one function and
// pushes output through another, holding only its window. No shared state;
// any thread, one call at a time per stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tamberlyne_io {

// Sets data to the next input bytes and returns their count; 0 means the
// input has ended. The bytes stay valid until the next call.
using inflate64_input = std::function<std::size_t(const uint8_t*& data)>;
// Receives the next block of output; a non-zero return stops the decoder.
using inflate64_output = std::function<int(const uint8_t* data, std::size_t size)>;

// Decodes one raw Deflate64 stream (no header). Returns zlib's result codes:
// Z_STREAM_END when the last block ended, Z_DATA_ERROR for a malformed
// stream, Z_BUF_ERROR when the input ended early or the output function
// stopped the decoder. Output is delivered in blocks of at most 65536 bytes;
// everything decoded before the end or an error has been delivered. Never
// throws on its own; an exception of either function passes through.
int inflate64_back(const inflate64_input& in, const inflate64_output& out);

} // namespace tamberlyne_io
