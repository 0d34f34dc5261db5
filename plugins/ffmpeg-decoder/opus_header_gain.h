// The output gain of an Ogg Opus file's identification header: read, and
// rewritten in place with the page's checksum renewed. The gain is a Q7.8
// number of dB; the header page keeps its size, so nothing else moves.
#pragma once

#include <cstdint>

#include "sdk/filesystem/file.h"

namespace ffmpeg_decoder {

// The header gain in dB. exception_io_data when the file does not start with
// an Opus identification header; std::runtime_error "Files with several
// audio streams are not supported" when a second logical stream begins
// anywhere in the file. Blocks; honours abort.
double opus_header_gain_read(tamberlyne_io::file& file, tamberlyne_io::abort_callback& abort);

// Writes gain (dB, rounded to the nearest 1/256 and limited to the field's
// range) into the header and renews the page's CRC. Same errors as the read.
void opus_header_gain_write(tamberlyne_io::file& file, double gain, tamberlyne_io::abort_callback& abort);

// The CRC of an Ogg page whose checksum field reads zero.
uint32_t ogg_page_crc(const uint8_t* page, std::size_t size);

} // namespace ffmpeg_decoder
