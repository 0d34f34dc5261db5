// Pictures embedded in FLAC files (PICTURE blocks), MP3 files (ID3v2
// attached pictures), Ogg Opus and Vorbis files (picture comments) and MP4
// files (cover atoms, front covers), read through TagLib over the player's
// file system.
// Picture types map to kinds: 3 front cover, 4 back cover, 8 artist,
// 6 disc, 1 and 2 icon.
#pragma once

#include <strings.h>

#include "sdk/ui/album_art.h"

namespace input_std {

// ".flac", ".mp3", ".opus", ".ogg", ".m4a" and ".mp4", ASCII case ignored:
// the files whose pictures the reader reads and the writer writes.
inline bool album_art_takes_extension(const char* extension) {
    for (const char* known : {"flac", "mp3", "opus", "ogg", "m4a", "mp4"})
        if (::strcasecmp(extension, known) == 0) return true;
    return false;
}

inline constexpr GUID album_art_reader_guid = {
    0x5E2C4A71, 0x0B9D, 0x4F3E, {0x9A, 0x61, 0x27, 0xD4, 0x8C, 0x13, 0xB5, 0x02}};
inline constexpr GUID album_art_writer_guid = {
    0x5E2C4A72, 0x0B9D, 0x4F3E, {0x9A, 0x61, 0x27, 0xD4, 0x8C, 0x13, 0xB5, 0x02}};

class album_art_reader_service : public album_art_extractor_v2 {
public:
    bool is_our_path(const char*, const char* extension) override { return album_art_takes_extension(extension); }
    // Reads every picture of the file at once. Throws the file system's
    // errors and exception_io_data for a file TagLib cannot parse. Blocks.
    service_ptr_t<album_art_extractor_instance> open(tamberlyne_io::file_ptr hint, const char* path,
                                                     tamberlyne_io::abort_callback& abort) override;
    GUID get_guid() override { return album_art_reader_guid; }
};

// Writes the pictures of the files the reader reads: changes collect in the
// instance and reach the file on commit, under the file lock manager's write
// lock. MP4 files take front covers only (set of another kind throws
// exception_album_art_unsupported_format); MP3 commits write the ID3v2 tag
// alone.
class album_art_writer_service : public album_art_editor_v2 {
public:
    bool is_our_path(const char*, const char* extension) override { return album_art_takes_extension(extension); }
    // Reads the file's pictures; throws as the reader's open does. Blocks.
    service_ptr_t<album_art_editor_instance> open(tamberlyne_io::file_ptr hint, const char* path,
                                                  tamberlyne_io::abort_callback& abort) override;
    GUID get_guid() override { return album_art_writer_guid; }
};

// The kind of a picture type number; false for a type of no kind.
bool album_art_kind_of_picture_type(int type, GUID& kind);

} // namespace input_std
