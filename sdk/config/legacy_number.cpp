/*
 * Builds numbers from stream bytes by shifting, so the host's byte order does not matter; the
 * signed reader picks the width and leaves the stream untouched for a size it does not accept.
 */
#include "sdk/config/legacy_number.h"

#include "sdk/filesystem/file.h"

uint64_t read_legacy_lendian(tamberlyne_io::stream_reader& stream, std::size_t size,
                             tamberlyne_io::abort_callback& abort) {
    uint8_t b[8];
    stream.read_object(b, size, abort);
    uint64_t v = 0;
    // Starts at the last, most significant byte: bytes 34 12 (hex) give 0x12 first, then 0x1234. A
    // size above 8 would overrun b.
    for (std::size_t i = size; i-- > 0;)
        v = v << 8 | b[i];
    return v;
}

std::optional<int64_t> read_legacy_integer(tamberlyne_io::stream_reader& stream, std::size_t size,
                                           tamberlyne_io::abort_callback& abort) {
    // Narrowing to 32 bits before widening keeps the sign: FF FF FF FF gives -1, not 4294967295.
    if (size == 4) return static_cast<int32_t>(static_cast<uint32_t>(read_legacy_lendian(stream, 4, abort)));
    if (size == 8) return static_cast<int64_t>(read_legacy_lendian(stream, 8, abort));
    return std::nullopt;
}
