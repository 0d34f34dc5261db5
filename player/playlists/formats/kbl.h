// The player's own binary playlist file, KBL: per item the playable location
// and, when known, the track's cached info and browse-info records, so that
// a large playlist loads without reading its tracks again.
//
// Layout (little-endian): a 16-byte header (plain, or chunked followed by
// chunks up to an end identifier), a string pool (u32 size, zero-terminated
// UTF-8 strings referred to by byte offset), the item count and the item
// records. Reading never builds a playlist: every item goes to the caller's
// playlist_loader_callback as an entry from a playlist, never fresh.
//
// Everything here runs on the caller's thread and blocks on the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "sdk/metadb/metadb.h"
#include "sdk/playlist/playlist_loader.h"

namespace kbl {

// The first 16 bytes of a file without chunks, and of one with chunks.
inline constexpr uint8_t plain_header[16] = {0xE1, 0xA0, 0x9C, 0x91, 0xF8, 0x3C, 0x77, 0x42,
                                             0x85, 0x2C, 0x3B, 0xCC, 0x14, 0x01, 0xD3, 0xF2};
inline constexpr uint8_t chunked_header[16] = {0x00, 0x37, 0x59, 0xDB, 0x44, 0x4D, 0x56, 0x4E,
                                               0x80, 0x34, 0xC6, 0x2A, 0xBA, 0x89, 0xA6, 0xB9};
// Chunk identifiers: the end of the list, relative paths resolving N folders
// higher (body u32 N), and a marker without meaning.
inline constexpr GUID chunk_end = {
    0xF95941F6, 0xC88B, 0x436E, {0x9D, 0x3E, 0xC4, 0x67, 0x87, 0x85, 0xD6, 0x49}};
inline constexpr GUID chunk_base_levels = {
    0x2FB24B31, 0x2583, 0x4476, {0x88, 0xC9, 0xCB, 0x37, 0x36, 0x19, 0x4C, 0xB7}};
inline constexpr GUID chunk_marker = {
    0x78E94CAD, 0x3544, 0x4A74, {0x85, 0xFF, 0xA7, 0xDC, 0x9E, 0xF7, 0x7D, 0x09}};

// Writes the tracks as a KBL file: into f when given, else into a new file
// opened at path. With relative set, items that their file system can
// express relative to path are stored so. Neither path nor f:
// zcl::exception_invalid_params; no file system for path:
// exception_io_no_handler_for_path; counts beyond 32 bits:
// zcl::exception_overflow. A failed write leaves what the file received.
void write(const char* path, const tamberlyne_io::file_ptr& f, bool relative,
           const metadb_handle_list_t& handles, tamberlyne_io::abort_callback& abort);

// Reads a KBL file from its current position. base is the playlist's own
// path (relative items resolve against it), or none. A header that is
// neither KBL header: with unpack set the file goes once through the
// unpacker services and is read again unpacked (none knows it:
// exception_io_data); without, exception_io_data. When origin is given (the
// file came from a remote file system), items that lead off that server to
// anything but a web or streaming address are dropped with a console line.
// Damaged content: exception_io_data; cut short: exception_io_data_truncation;
// abort: exception_aborted, checked before every item. Items handed over
// before a failure stay with the callback.
void read(const std::optional<std::string>& base, const tamberlyne_io::file_ptr& f,
          playlist_loader_callback& callback, tamberlyne_io::abort_callback& abort, bool unpack,
          const std::optional<std::string>& origin = std::nullopt);

// The remote origin of a file read from path: path itself when the file or
// its file system is remote, else none.
std::optional<std::string> remote_origin(const char* path, const tamberlyne_io::file_ptr& f);

// The hash that picks a string's slot in the writer's dedupe tables.
uint32_t string_hash(const char* text, std::size_t length);

// The base path n folders above base's own folder (stopping at the top of
// its file system or server), with the file name "dummy.kbl"; base itself
// when n is 0 or it has no folder. Separators "/" and "\".
std::string base_path_up(const std::string& base, uint32_t n);

} // namespace kbl
