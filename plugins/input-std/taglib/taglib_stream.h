// TagLib's byte stream over the player's file, so that TagLib's tag classes
// parse and render tags while every byte goes through the player's file
// system (and its abort). Also a bare TagLib file over such a stream, the
// handle TagLib's tag classes read from.
//
// One thread at a time, like the file under it.
#pragma once

#include <taglib/tfile.h>
#include <taglib/tiostream.h>

#include <string>

#include "sdk/service/abort_callback.h"
#include "sdk/filesystem/file.h"

namespace input_std {

class taglib_stream final : public TagLib::IOStream {
public:
    taglib_stream(tamberlyne_io::file_ptr file, tamberlyne_io::abort_callback& abort);

    TagLib::FileName name() const override { return ""; }
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    // Moves the bytes behind the replaced range; the file grows or shrinks.
    void insert(const TagLib::ByteVector& data, unsigned long start = 0, unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override { return false; }
    bool isOpen() const override { return true; }
    void seek(long offset, Position p = Beginning) override;
    long tell() const override;
    long length() override;
    void truncate(long length) override;

private:
    // The bytes from position to the end.
    TagLib::ByteVector tail_from(tamberlyne_io::t_filesize position);

    tamberlyne_io::file_ptr m_file;
    tamberlyne_io::abort_callback& m_abort;
};

// A TagLib file with no format of its own: only its stream is used.
class taglib_raw_file final : public TagLib::File {
public:
    explicit taglib_raw_file(TagLib::IOStream* stream) : TagLib::File(stream) {}
    TagLib::Tag* tag() const override { return nullptr; }
    TagLib::AudioProperties* audioProperties() const override { return nullptr; }
    bool save() override { return false; }
};

} // namespace input_std
