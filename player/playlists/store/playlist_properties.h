// What components attach to a playlist: properties, byte blobs under GUID
// keys that the playlist store keeps with the playlist, and runtime objects,
// service references under GUID keys that live only while the program runs;
// and the block in which a playlist's properties travel as one stream.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/zcl/guid.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/service.h"

namespace tamberlyne_io {
class stream_reader;
class stream_writer;
} // namespace tamberlyne_io

// Keys order by the GUID's 16 bytes as stored.
using playlist_property_map = std::map<GUID, std::vector<uint8_t>, zcl::guid_less>;
using playlist_runtime_object_map = std::map<GUID, service_ptr, zcl::guid_less>;
// Named integers the store keeps beside the properties ("focus").
using playlist_marker_map = std::map<std::string, int64_t>;

// The block: a 32-bit count, then per property in key order the 16 key bytes
// (the GUID's words little-endian), a 32-bit size and the bytes; integers
// little-endian. A count or size beyond 32 bits throws zcl::exception_overflow;
// the stream's own failures pass on.
void playlist_write_property_block(const playlist_property_map& properties, tamberlyne_io::stream_writer& out,
                                   tamberlyne_io::abort_callback& abort);
// Reads a block; a repeated key keeps its last bytes. A block that is cut
// short or otherwise damaged (the exception_io_data family) gives no
// properties at all; other failures (an abort) pass on.
playlist_property_map playlist_read_property_block(tamberlyne_io::stream_reader& in,
                                                   tamberlyne_io::abort_callback& abort);
