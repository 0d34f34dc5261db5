// A read buffer in front of a file: small reads and short forward seeks are
// served from memory, and the read size doubles (from 4096 up to the largest
// read size) while the reader keeps reading sequentially. The wrapper is a
// file itself, so callers cannot tell it from the file it wraps. One thread
// at a time, like any file.
#pragma once

#include <vector>

#include "sdk/filesystem/file.h"

namespace tamberlyne_io {

// The buffering extension: lets a second wrapper request only raise the
// largest read size of the first.
class fileBufferedExt : public file {
    TAM_SERVICE_INTERFACE(fileBufferedExt, file,
                          {0x67FC5D4C, 0x50ED, 0x4DA3, {0x95, 0x42, 0x9B, 0x30, 0xC4, 0xA4, 0x42, 0x9A}})
public:
    // Position 15.
    virtual std::size_t get_max_read_size() = 0;
    // Position 16. The new maximum is the larger of the current one and size.
    virtual void raise_max_read_size(std::size_t size) = 0;
};

class fileBuffered : public fileBufferedExt, public file_lowlevel_io {
public:
    using t_service_interfaces = service_interface_list<fileBufferedExt, file_lowlevel_io>;

    // A file held in memory comes back unchanged; an already buffered file
    // only has its largest read size raised; anything else is wrapped.
    static file_ptr create(const file_ptr& f, abort_callback& abort, std::size_t max_read_size);

    fileBuffered(const file_ptr& f, abort_callback& abort, std::size_t max_read_size);

    std::size_t read(void* buffer, std::size_t bytes, abort_callback& abort) override;
    // Skips through the buffer up to long_skip bytes; a longer skip in a file
    // of known size is one seek.
    t_filesize skip(t_filesize bytes, abort_callback& abort) override;
    void write(const void* buffer, std::size_t bytes, abort_callback& abort) override;
    t_filesize get_size(abort_callback& abort) override;
    t_filesize get_position(abort_callback& abort) override;
    void resize(t_filesize size, abort_callback& abort) override;
    void seek(t_filesize position, abort_callback& abort) override;
    bool can_seek() override { return m_can_seek; }
    bool get_content_type(zcl::string_base& out) override { return m_file->get_content_type(out); }
    bool is_in_memory() override { return false; }
    void on_idle(abort_callback& abort) override { m_file->on_idle(abort); }
    t_filetimestamp get_timestamp(abort_callback& abort) override;
    void reopen(abort_callback& abort) override;
    bool is_remote() override { return m_file->is_remote(); }
    std::size_t get_max_read_size() override { return m_max_read; }
    void raise_max_read_size(std::size_t size) override { m_max_read = std::max(m_max_read, size); }
    bool extended_control(const GUID& control, std::size_t reserved, void* arg, std::size_t arg_size,
                          abort_callback& abort) override;

private:
    // Reads into buffer (null: skips) as many of bytes as the file has.
    std::size_t read_or_skip(uint8_t* buffer, std::size_t bytes, abort_callback& abort);
    void drop_buffer() {
        m_held = 0;
        m_offset = 0;
    }
    // Forgets the buffer and makes the wrapped file's position the logical one.
    void sync_wrapped(abort_callback& abort);

    file_ptr m_file;
    t_filesize m_position = 0;         // logical position
    t_filesize m_wrapped_position = 0; // the wrapped file's, as last set by us
    t_filesize m_size;                 // cached; kept current by writes and resizes
    bool m_can_seek;
    std::size_t m_held = 0;   // bytes in the buffer
    std::size_t m_offset = 0; // read offset inside them
    std::vector<uint8_t> m_buffer;
    std::size_t m_max_read;
    std::size_t m_read_size = 0; // 0 after every reset
};

} // namespace tamberlyne_io
