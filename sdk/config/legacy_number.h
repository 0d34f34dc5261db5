// Numbers in the legacy ".cfg" data: little-endian, of the width the record
// gives. Shared by the configuration variables and the advanced settings,
// whose old records store numbers the same way.
//
// Any thread; they block as long as the stream does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tamberlyne_io {
class stream_reader;
class abort_callback;
} // namespace tamberlyne_io

// Exactly size bytes (at most 8) as an unsigned little-endian number. Throws
// what read_object throws, exception_io_data_truncation on a short stream.
uint64_t read_legacy_lendian(tamberlyne_io::stream_reader& stream, std::size_t size,
                             tamberlyne_io::abort_callback& abort);

// A signed 32-bit or 64-bit integer for a size of 4 or 8; any other size
// reads nothing and gives no value. Throws as read_legacy_lendian.
std::optional<int64_t> read_legacy_integer(tamberlyne_io::stream_reader& stream, std::size_t size,
                                           tamberlyne_io::abort_callback& abort);
