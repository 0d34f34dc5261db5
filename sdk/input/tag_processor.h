// Tag processors: the services that read and write the tags at the start of a
// file (ID3v2) and at its end (ID3v1, APEv2), and the routines that plug-ins
// compile in to call them: writing a chosen set of tag types, removing tags,
// reading both places into one info record, and the ReplayGain and channel
// mask fields of an info record.
//
// Every operation runs on the caller's thread, may block on the file and
// takes the caller's abort_callback; an abort ends in exception_aborted.
#pragma once

#include <cstdint>

#include "sdk/metadb/file_info.h"
#include "sdk/filesystem/file.h"
#include "sdk/service/service.h"

using tamberlyne_io::abort_callback;

namespace tamberlyne_io {
// A read that finds no tag, where the caller asked for one.
TLYN_DECLARE_EXCEPTION(exception_tag_not_found, exception_io, "Tag not found");
} // namespace tamberlyne_io

// Handed to tag writers that rewrite a whole file: it may supply a temporary
// file for the new content, the caller then putting it in place.
class tag_write_callback {
public:
    // Position 0: true when it filled out with a temporary file opened for
    // writing; false leaves the rewriting to the writer.
    virtual bool open_temp_file(tamberlyne_io::file_ptr& out, abort_callback& abort) = 0;

protected:
    ~tag_write_callback() = default;
};

// Never supplies a file: writers rewrite through temporary objects of their own.
class tag_write_callback_dummy final : public tag_write_callback {
public:
    bool open_temp_file(tamberlyne_io::file_ptr&, abort_callback&) override { return false; }
};

// The tags at the end of a file: APEv2 and ID3v1 (an ID3v1 tag, when both
// exist, is the last 128 bytes, the APEv2 tag right before it).
class tag_processor_trailing : public service_base {
    TAM_SERVICE_INTERFACE(tag_processor_trailing, service_base,
                          {0xAD537D40, 0x499D, 0x4C29, {0x81, 0xD4, 0xC0, 0xFA, 0x49, 0x6D, 0xD5, 0x8C}})
public:
    // Flags of write: which tag types to put at the end.
    enum : unsigned { flag_apev2 = 1, flag_id3v1 = 2 };

    // Position 3: replaces the trailing tags by the info's metadata and
    // ReplayGain in the types of flags (0 removes them).
    virtual void write(const tamberlyne_io::file_ptr& file, const file_info& info, unsigned flags,
                       abort_callback& abort) = 0;
    // Position 4: afterwards the file ends with no trailing tag block.
    virtual void remove(const tamberlyne_io::file_ptr& file, abort_callback& abort) = 0;
    // Position 5: reads the tags into info and sets tag_offset to where the
    // first of them starts. No tag: exception_io_data.
    virtual void read(const tamberlyne_io::file_ptr& file, file_info& info,
                      tamberlyne_io::t_filesize& tag_offset, abort_callback& abort) = 0;
};

class tag_processor_trailing_v2 : public tag_processor_trailing {
    TAM_SERVICE_INTERFACE(tag_processor_trailing_v2, tag_processor_trailing,
                          {0x62B128C6, 0xC179, 0x4585, {0x95, 0xFC, 0x30, 0x01, 0x95, 0xEE, 0x99, 0x7A}})
public:
    // Position 6: as read, answering the tag offset, -1 when there is no tag
    // (info is then untouched).
    virtual int64_t read_ex(const tamberlyne_io::file_ptr& file, file_info& info, abort_callback& abort) = 0;
};

// The ID3v2 tag at the start of a file.
class tag_processor_id3v2 : public service_base {
    TAM_SERVICE_INTERFACE(tag_processor_id3v2, service_base,
                          {0x25B0D20D, 0x9BA3, 0x4A7B, {0x8D, 0x0E, 0x89, 0xFA, 0xF7, 0x5F, 0x91, 0x6F}})
public:
    // Position 3: reads the tag into info. No tag: exception_io_data.
    virtual void read(const tamberlyne_io::file_ptr& file, file_info& info, abort_callback& abort) = 0;
    // Position 4: replaces the tag (or puts one in front) with the info's
    // metadata and ReplayGain; the bytes behind it stay as they were.
    virtual void write(tag_write_callback& callback, const tamberlyne_io::file_ptr& file,
                       const file_info& info, abort_callback& abort) = 0;
};

class tag_processor_id3v2_v2 : public tag_processor_id3v2 {
    TAM_SERVICE_INTERFACE(tag_processor_id3v2_v2, tag_processor_id3v2,
                          {0x9B7B982F, 0xBAF0, 0x4225, {0xA5, 0x60, 0xA7, 0xAC, 0x51, 0xD0, 0xCE, 0xED}})
public:
    // Position 5: as read, answering whether there was a tag.
    virtual bool read_ex(const tamberlyne_io::file_ptr& file, file_info& info, abort_callback& abort) = 0;
};

// The Vorbis comment block of a FLAC file.
class tag_processor_flac : public service_base {
    TAM_SERVICE_INTERFACE(tag_processor_flac, service_base,
                          {0x55F2B35A, 0x7443, 0x4695, {0xBD, 0x32, 0x1C, 0x40, 0xBB, 0x62, 0x16, 0x3E}})
public:
    // Position 3: replaces the comment block's fields by the info's metadata
    // (a field of several values as that many comments) and ReplayGain. The
    // vendor string, the pictures, the other metadata blocks and the audio
    // frames stay as they were. A file that is not FLAC: exception_io_data.
    virtual void write(const tamberlyne_io::file_ptr& file, const file_info& info, abort_callback& abort) = 0;
};

namespace tag_processor {

// Bits of write_multi's tag type mask.
enum : unsigned { tag_id3v1 = 1, tag_id3v2 = 2, tag_apev2 = 4 };

// Writes the info into exactly the tag types of mask and removes the others:
// the trailing tags first, then the ID3v2 step. A failure of either step
// passes on and the later step does not run. The services must exist once
// each (else the fatal check).
void write_multi(tag_write_callback& callback, unsigned mask, const tamberlyne_io::file_ptr& file,
                 const file_info& info, abort_callback& abort);
// Removes the ID3v1 and APEv2 tags at the end of the file.
void remove_trailing(const tamberlyne_io::file_ptr& file, abort_callback& abort);
// Reads the ID3v2 tag and the trailing tags into out and merges them (the
// ID3v2 metadata wins; ReplayGain and "tagtype" are joined). The trailing
// tags of a remote file whose ID3v2 tag holds fields are not read. True when
// any tag was found; out is untouched otherwise. A missing tag is no error;
// every other failure passes on.
bool read_id3v2_trailing(const tamberlyne_io::file_ptr& file, file_info& out, abort_callback& abort);
// Removes the ID3v2 tags at the start of the file (one after another):
// tamberlyne_io::id3v2_strip_leading with callback supplying the destination.
// Needs a seekable file of known length (exception_io_object_not_seekable,
// exception_io_no_length). Returns the number of bytes removed.
tamberlyne_io::t_filesize remove_id3v2(tag_write_callback& callback, const tamberlyne_io::file_ptr& file,
                                       abort_callback& abort);

// Writes the info into the Vorbis comment block of a FLAC file (the one
// tag_processor_flac service, else the fatal check).
void write_flac(const tamberlyne_io::file_ptr& file, const file_info& info, abort_callback& abort);

} // namespace tag_processor

// Stores a ReplayGain field into the info's ReplayGain record when name is
// one of "replaygain_album_gain", "replaygain_album_peak",
// "replaygain_track_gain" and "replaygain_track_peak" (any case); returns
// false and leaves the info alone for every other name. A peak below 0, or
// one that is not a number, is stored as 0.
bool replaygain_set_from_field(file_info& info, const char* name, const char* value);

// Records a speaker mask in "WAVEFORMATEXTENSIBLE_CHANNEL_MASK": masks 0, 3
// (front left and right) and 4 (front centre) are the usual ones and remove
// the field; any other is written as "0x" and upper-case hexadecimal.
void channel_mask_field_set(file_info& info, uint32_t mask);
