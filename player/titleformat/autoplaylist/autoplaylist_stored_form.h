// The bytes of a stored binding: flags (4, little-endian), the provider GUID
// (16, its first three parts little-endian), then the provider's own
// configuration to the end of the value. There is no version and no length
// of the provider part; readers of existing playlists depend on every byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/metadb/autoplaylist.h"
#include "sdk/filesystem/file.h"

namespace autoplaylist {

// Appends everything written to a byte vector. Checks abort first.
class memory_writer : public tamberlyne_io::stream_writer {
public:
    void write(const void* buffer, std::size_t bytes, tamberlyne_io::abort_callback& abort) override;
    std::vector<uint8_t> bytes;
};

// Reads a byte vector from a moving position. Checks abort first.
class memory_reader : public tamberlyne_io::stream_reader {
public:
    explicit memory_reader(std::vector<uint8_t> data) : m_data(std::move(data)) {}
    std::size_t read(void* buffer, std::size_t bytes, tamberlyne_io::abort_callback& abort) override;
    std::size_t remaining() const { return m_data.size() - m_position; }

private:
    std::vector<uint8_t> m_data;
    std::size_t m_position = 0;
};

// The whole value of a binding; the provider writes its tail. Throws what
// write_config throws.
std::vector<uint8_t> write_binding(uint32_t flags, autoplaylist_client& client);

struct binding_head {
    uint32_t flags = 0;
    GUID provider{};
};

// The first 20 bytes; exception_io_data_truncation when fewer remain.
binding_head read_binding_head(tamberlyne_io::stream_reader& reader);

// One text of a provider's configuration: its byte length up to the first
// NUL as 32 bits, then those bytes. zcl::exception_overflow past 32 bits.
void write_text(tamberlyne_io::stream_writer& writer, const std::string& text,
                tamberlyne_io::abort_callback& abort);
// The same back; exception_io_data_truncation when the length runs past the
// end. Long texts are read in growing pieces, so a damaged length does not
// allocate what the value cannot hold.
std::string read_text(tamberlyne_io::stream_reader& reader, tamberlyne_io::abort_callback& abort);

} // namespace autoplaylist
