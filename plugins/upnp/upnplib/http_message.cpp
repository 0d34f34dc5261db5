/*
 * Reads HTTP/1.x heads and bodies from a stream and writes chunked bodies. The start line is read
 * first, then readHeaders fills the same head, and readRequestBody picks the body's framing from
 * that head, so the calls must follow this order on one stream. Malformed or oversized input ends
 * in an exception, after which the stream stands somewhere inside the message. The version
 * comparison decides whether a connection is kept by default.
 */
#include "plugins/upnp/upnplib/http_message.h"

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/stream.h"
#include "foundation/kv/text.h"

#include <algorithm>

namespace KV {

namespace {

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool equalsIgnoringCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    // Both texts must end together, so "close" does not match "closed".
    return i == a.size() && b[i] == 0;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Pieces between single spaces; two spaces in a row give an empty piece.
std::vector<std::string> splitAtSpaces(const std::string& line) {
    // The result has at least one piece: an empty line gives one empty piece, so callers may read
    // the first without a check.
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = line.find(' ', start);
        pieces.push_back(line.substr(start, space == std::string::npos ? std::string::npos : space - start));
        if (space == std::string::npos) return pieces;
        start = space + 1;
    }
}

// A Content-Length: decimal digits only, within the signed 64 bits the head
// keeps, so that neither "-1" nor a value that wraps can pass as a length.
int64_t parseContentLength(const std::string& value) {
    if (value.empty()) throw invalid_input();
    uint64_t n = 0;
    for (char c : value) {
        if (!isDigit(c)) throw invalid_input();
        const auto digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so n never passes INT64_MAX: with n at 922337203685477580 a
        // next digit 7 still fits, while 8 lowers the bound to 922337203685477579 and throws.
        if (n > (static_cast<uint64_t>(INT64_MAX) - digit) / 10) throw invalid_input();
        n = n * 10 + digit;
    }
    return static_cast<int64_t>(n);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

uint64_t parseChunkSize(const std::string& line) {
    if (line.empty()) throw invalid_input();
    uint64_t n = 0;
    unsigned significant = 0;
    for (char c : line) {
        const int digit = hexDigit(c);
        if (digit < 0) throw invalid_input(); // chunk extensions are not taken
        // Leading zeros are not counted: "001A" has two significant digits and gives 26. Sixteen
        // fill the 64 bits; a seventeenth would shift the top digit out.
        if (n != 0 || digit != 0) ++significant;
        if (significant > 16) throw overflow();
        n = n << 4 | static_cast<uint64_t>(digit);
    }
    return n;
}

void readChunked(streamIn& stream, std::vector<uint8_t>& out, std::size_t limit) {
    out.clear();
    std::string line;
    for (;;) {
        abortCheck();
        readLine(stream, line, httpLineLimit);
        const uint64_t size = parseChunkSize(line);
        // out never grows past limit, so the subtraction cannot wrap, whereas adding size to
        // out.size() could. With limit 10 and 6 bytes held, a chunk of 5 throws.
        if (size > limit - out.size()) throw invalid_input();
        if (size > 0) {
            const std::size_t held = out.size();
            out.resize(held + static_cast<std::size_t>(size));
            stream.readExact(out.data() + held, static_cast<std::size_t>(size));
        }
        // The zero chunk passes here too, so its closing CRLF is consumed before returning;
        // trailer fields in that place throw.
        char end[2];
        stream.readExact(end, 2);
        if (end[0] != '\r' || end[1] != '\n') throw invalid_input();
        if (size == 0) return;
    }
}

} // namespace

// Orders names without regard to ASCII case, so a map using it treats "Host" and "HOST" as one
// key.
bool headerNameLess::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return asciiLower(x) < asciiLower(y); });
}

// Adds to what head already holds. Content-Length goes to its own field and may appear once; for
// other names a repeated header replaces the earlier value. Returns at the empty line, or false
// when the input ends first.
bool readHeaders(streamIn& stream, httpHead& head) {
    std::size_t lines = 0;
    bool seenLength = false;
    std::string line;
    for (;;) {
        abortCheck();
        const bool complete = readLine(stream, line, httpLineLimit);
        if (line.empty()) return complete;
        if (lines == httpHeaderLimit) throw invalid_input();
        ++lines;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) throw invalid_input();
        std::string name = line.substr(0, colon);
        std::size_t valueStart = colon + 1;
        while (valueStart < line.size() && line[valueStart] == ' ')
            ++valueStart;
        std::string value = line.substr(valueStart);
        if (equalsIgnoringCase(name, "content-length")) {
            if (seenLength) throw invalid_input();
            seenLength = true;
            head.contentLength = parseContentLength(value);
        } else {
            head.headers[std::move(name)] = std::move(value);
        }
        // A last line without its ending has been stored by now.
        if (!complete) return false;
    }
}

bool readRequestHead(streamIn& stream, httpRequestHead& head) {
    std::string line;
    // Input that ends before any byte of a request is no error, merely the end of the connection's
    // requests.
    if (!readLine(stream, line, httpLineLimit) && line.empty()) return false;
    std::vector<std::string> pieces = splitAtSpaces(line);
    // Exactly two single spaces are required: a doubled one yields a fourth, empty piece and
    // throws.
    if (pieces.size() != 3) throw invalid_input();
    head.method = std::move(pieces[0]);
    head.uri = std::move(pieces[1]);
    head.version = std::move(pieces[2]);
    readHeaders(stream, head);
    return true;
}

void readResponseHead(streamIn& stream, httpResponseHead& head) {
    std::string line;
    readLine(stream, line, httpLineLimit);
    std::vector<std::string> pieces = splitAtSpaces(line);
    if (pieces.size() < 2 || pieces[1].empty()) throw invalid_input();
    head.version = std::move(pieces[0]);
    const uint32_t code = parse_decimal_checked(pieces[1].data(), pieces[1].size());
    // The code is parsed as unsigned, so values above INT32_MAX would turn negative in the cast
    // below.
    if (code > static_cast<uint32_t>(INT32_MAX)) throw overflow();
    head.statusCode = static_cast<int32_t>(code);
    head.reason.clear();
    for (std::size_t i = 2; i < pieces.size(); ++i) {
        // Runs of spaces in the reason shrink to one, and a missing reason leaves it empty.
        if (pieces[i].empty()) continue;
        if (!head.reason.empty()) head.reason += ' ';
        head.reason += pieces[i];
    }
    readHeaders(stream, head);
}

void readRequestBody(streamIn& stream, const httpRequestHead& head, std::vector<uint8_t>& out,
                     std::size_t limit) {
    limit = std::min(limit, httpBodyLimit);
    const auto coding = head.headers.find("transfer-encoding");
    // Chunked coding takes precedence: a Content-Length in the same head is then ignored.
    if (coding != head.headers.end() && equalsIgnoringCase(coding->second, "chunked")) {
        readChunked(stream, out, limit);
        return;
    }
    out.clear();
    if (head.contentLength <= 0) return;
    // The length is positive here, so the cast keeps its value.
    if (static_cast<uint64_t>(head.contentLength) > limit) throw invalid_input();
    out = readAll(stream, static_cast<std::size_t>(head.contentLength));
}

void writeChunked(streamIn& source, streamOut& sink) {
    std::vector<uint8_t> buffer(16384);
    for (;;) {
        abortCheck();
        const std::size_t got = source.readSome(buffer.data(), buffer.size());
        // A read of 0 bytes marks the end of source and writes "0", an empty chunk and CRLF, which
        // is the terminator; no separate closing step is needed.
        const std::string size = zcl::format_hex(got, 1) + "\r\n";
        sink.write(size.data(), size.size());
        sink.write(buffer.data(), got);
        sink.write("\r\n", 2);
        if (got == 0) return;
    }
}

bool wantsKeepAlive(const httpRequestHead& head) {
    const auto connection = head.headers.find("Connection");
    const bool has = connection != head.headers.end();
    // Before HTTP/1.1 a connection closes unless keep-alive is asked for; from 1.1 on it stays
    // open unless close is.
    if (compareVersion(head.version, "HTTP/1.1") < 0)
        return has && equalsIgnoringCase(connection->second, "keep-alive");
    return !(has && equalsIgnoringCase(connection->second, "close"));
}

// Returns -1, 0 or 1, comparing digit runs as numbers and other characters by byte: "HTTP/1.10" is
// above "HTTP/1.9" because its run is longer. Runs of any length work, as they are never converted
// to integers.
int compareVersion(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && isDigit(a[ie]))
                ++ie;
            while (je < b.size() && isDigit(b[je]))
                ++je;
            // Leading zeros do not count: padded to one length, the runs
            // compare as their digits do.
            std::size_t is = i, js = j;
            // Keeps the last digit, so "0" and "00" both reduce to "0" and compare equal.
            while (is + 1 < ie && a[is] == '0')
                ++is;
            while (js + 1 < je && b[js] == '0')
                ++js;
            if (ie - is != je - js) return ie - is < je - js ? -1 : 1;
            const int c = a.compare(is, ie - is, b, js, je - js);
            if (c != 0) return c < 0 ? -1 : 1;
            i = ie, j = je;
            continue;
        }
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i, ++j;
    }
    if (i == a.size() && j == b.size()) return 0;
    // One text is a prefix of the other; the shorter is lower, as "HTTP/1" is below "HTTP/1.1".
    return i == a.size() ? -1 : 1;
}

} // namespace KV
