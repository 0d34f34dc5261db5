// The tag processor services of the standard input component, on TagLib:
// the ID3v2 tag at the start of a file, the APEv2 and ID3v1 tags at its end,
// and the Vorbis comment block of a FLAC file. They find the tags by their
// own headers, whatever the file holds around them, and rewrite only the tag
// bytes.
#pragma once

#include "sdk/input/tag_processor.h"

namespace input_std {

class tag_processor_id3v2_impl : public tag_processor_id3v2_v2 {
public:
    void read(const tamberlyne_io::file_ptr& file, file_info& info, abort_callback& abort) override;
    void write(tag_write_callback& callback, const tamberlyne_io::file_ptr& file, const file_info& info,
               abort_callback& abort) override;
    bool read_ex(const tamberlyne_io::file_ptr& file, file_info& info, abort_callback& abort) override;
};

class tag_processor_trailing_impl : public tag_processor_trailing_v2 {
public:
    void write(const tamberlyne_io::file_ptr& file, const file_info& info, unsigned flags,
               abort_callback& abort) override;
    void remove(const tamberlyne_io::file_ptr& file, abort_callback& abort) override;
    void read(const tamberlyne_io::file_ptr& file, file_info& info, tamberlyne_io::t_filesize& tag_offset,
              abort_callback& abort) override;
    int64_t read_ex(const tamberlyne_io::file_ptr& file, file_info& info, abort_callback& abort) override;
};

class tag_processor_flac_impl : public tag_processor_flac {
public:
    void write(const tamberlyne_io::file_ptr& file, const file_info& info, abort_callback& abort) override;
};

} // namespace input_std
