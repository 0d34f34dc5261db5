#include "platform/shared/terminal_streams.h"

#include <ext/stdio_sync_filebuf.h>

#include <cstdio>
#include <istream>
#include <ostream>

namespace platform {

namespace {

// A stream over one of C's standard files, without a buffer of its own. The
// tied stream is flushed before this one is used; a unit-buffered stream
// flushes after every output operation.
template <typename Stream> struct stdio_stream {
    stdio_stream(std::FILE* file, std::ostream* tied, bool unit_buffered = false)
        : buffer(file), stream(&buffer) {
        stream.tie(tied);
        if (unit_buffered) stream.setf(std::ios_base::unitbuf);
    }
    __gnu_cxx::stdio_sync_filebuf<char> buffer;
    Stream stream;
};

} // namespace

std::ostream& terminal_out() {
    static stdio_stream<std::ostream> out(stdout, nullptr);
    return out.stream;
}

std::istream& terminal_in() {
    static stdio_stream<std::istream> in(stdin, &terminal_out());
    return in.stream;
}

std::ostream& terminal_err() {
    static stdio_stream<std::ostream> err(stderr, &terminal_out(), true);
    return err.stream;
}

} // namespace platform
