// HTTP/1.x messages on byte streams: request and response heads, request
// bodies (plain and chunked) within their limits, chunked writing and the
// keep-alive decision of a server connection. No shared state; one thread per
// stream. Format errors throw invalid_input (numbers out of range overflow),
// stream errors pass through, and the thread's abort object ends every loop
// in user_abort.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace KV {

class streamIn;
class streamOut;

// Limits of one message: bytes per line, header lines per head, bytes per
// request body.
inline constexpr std::size_t httpLineLimit = 4096;
inline constexpr std::size_t httpHeaderLimit = 64;
inline constexpr std::size_t httpBodyLimit = 16777216;

// Orders header names ignoring ASCII case.
struct headerNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using httpHeaderMap = std::map<std::string, std::string, headerNameLess>;

struct httpHead {
    int64_t contentLength = -1; // -1: no Content-Length header
    httpHeaderMap headers;      // without Content-Length; a repeated name keeps its last value
    std::string version;        // "HTTP/1.1"
};

struct httpRequestHead : httpHead {
    std::string method;
    std::string uri;
};

struct httpResponseHead : httpHead {
    std::string reason;
    int32_t statusCode = 0;
};

// Header lines up to the empty one into `head`. Returns whether the last line
// ended with a line feed (false: the stream ended). More than httpHeaderLimit
// lines, a line without ':', a second Content-Length or one that is not a
// decimal number within 63 bits throw invalid_input.
bool readHeaders(streamIn& stream, httpHead& head);
// The request line ("METHOD URI VERSION", split at every single space into
// exactly three pieces, else invalid_input) and the headers. False when the
// stream ended before anything was read.
bool readRequestHead(streamIn& stream, httpRequestHead& head);
// The status line ("VERSION CODE REASON...": at least two pieces; the code
// decimal digits only, else invalid_input, beyond 32 bits overflow) and the
// headers.
void readResponseHead(streamIn& stream, httpResponseHead& head);
// The whole request body into `out`: chunked when Transfer-Encoding says so,
// else Content-Length bytes (a stream that ends early gives fewer). A body
// over httpBodyLimit throws invalid_input before it is read; a chunk size
// line of anything but hexadecimal digits (extensions included), or a chunk
// not followed by CR LF, throws invalid_input. `limit` (at most
// httpBodyLimit) lowers the cap for callers that expect small bodies.
void readRequestBody(streamIn& stream, const httpRequestHead& head, std::vector<uint8_t>& out,
                     std::size_t limit = httpBodyLimit);
// Copies `source` to `sink` in chunks of at most 16384 bytes, as they come,
// and ends with the final chunk "0" CR LF CR LF.
void writeChunked(streamIn& source, streamOut& sink);
// Whether a server keeps the connection open after answering: below HTTP/1.1
// only with "Connection: keep-alive", from HTTP/1.1 on unless
// "Connection: close" (ASCII case ignored).
bool wantsKeepAlive(const httpRequestHead& head);
// -1, 0 or 1; runs of decimal digits compare as numbers ("HTTP/1.10" is above
// "HTTP/1.9"), everything else byte by byte.
int compareVersion(const std::string& a, const std::string& b);

} // namespace KV
