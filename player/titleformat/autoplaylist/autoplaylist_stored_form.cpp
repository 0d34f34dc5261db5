// Writing and reading the stored form of a binding.
#include "player/titleformat/autoplaylist/autoplaylist_stored_form.h"

#include <cstring>

#include "foundation/zcl/exceptions.h"
#include "sdk/service/abort_callback.h"

using tamberlyne_io::abort_callback;

namespace autoplaylist {

void memory_writer::write(const void* buffer, std::size_t size, abort_callback& abort) {
    // Comes before the insert, so an aborted write leaves the collected bytes unchanged.
    tamberlyne_io::throw_exception_aborted(abort);
    const auto* p = static_cast<const uint8_t*>(buffer);
    bytes.insert(bytes.end(), p, p + size);
}

std::size_t memory_reader::read(void* buffer, std::size_t size, abort_callback& abort) {
    tamberlyne_io::throw_exception_aborted(abort);
    // Reading past the end is not an error here, only a short count: asking for 10 with 4 left
    // returns 4, and the next call returns 0.
    const std::size_t n = std::min(size, remaining());
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (n) std::memcpy(buffer, m_data.data() + m_position, n);
    m_position += n;
    return n;
}

namespace {

// Low byte first, whatever the machine's own order: 0x1234 is stored as 34 12.
void put_u16(memory_writer& out, uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    out.bytes.insert(out.bytes.end(), b, b + 2);
}

uint16_t get_u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t get_u32(const uint8_t* p) {
    // Each byte is widened to unsigned before shifting; as a plain int, a top byte of 0x80 or more
    // would be shifted into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

} // namespace

std::vector<uint8_t> write_binding(uint32_t flags, autoplaylist_client& client) {
    memory_writer out;
    auto& none = tamberlyne_io::g_abort_dummy;
    out.write_lendian_u32(flags, none);
    // The GUID is written part by part, so the layout does not depend on the machine. Flags and
    // GUID take 4 + 4 + 2 + 2 + 8 = 20 bytes, the size read_binding_head expects.
    const GUID provider = client.provider_guid();
    out.write_lendian_u32(provider.Data1, none);
    put_u16(out, provider.Data2);
    put_u16(out, provider.Data3);
    out.write(provider.Data4, 8, none);
    client.write_config(out, none);
    // A member of a local is not moved by a plain return, so without std::move the vector would be
    // copied.
    return std::move(out.bytes);
}

binding_head read_binding_head(tamberlyne_io::stream_reader& reader) {
    uint8_t raw[20];
    reader.read_object(raw, sizeof(raw), tamberlyne_io::g_abort_dummy);
    binding_head head;
    head.flags = get_u32(raw);
    head.provider.Data1 = get_u32(raw + 4);
    head.provider.Data2 = get_u16(raw + 8);
    head.provider.Data3 = get_u16(raw + 10);
    std::memcpy(head.provider.Data4, raw + 12, 8);
    return head;
}

void write_text(tamberlyne_io::stream_writer& writer, const std::string& text, abort_callback& abort) {
    // Stops at the first NUL even if the string goes on: "ab", NUL, "c" is stored as length 2 and
    // the bytes of "ab".
    const std::size_t length = std::strlen(text.c_str());
    if (length > UINT32_MAX) throw zcl::exception_overflow();
    writer.write_lendian_u32(static_cast<uint32_t>(length), abort);
    writer.write(text.data(), length, abort);
}

std::string read_text(tamberlyne_io::stream_reader& reader, abort_callback& abort) {
    const uint32_t length = reader.read_lendian_u32(abort);
    std::string out;
    std::size_t piece = 65536;
    // The piece doubles from the second read on, so the buffer at most doubles beyond what was
    // really read. A length of 300000 is read as 65536, 65536, 131072 and 37856.
    while (out.size() < length) {
        const std::size_t want = std::min<std::size_t>(piece, length - out.size());
        const std::size_t done = out.size();
        out.resize(done + want);
        reader.read_object(out.data() + done, want, abort);
        if (done > 0) piece *= 2;
    }
    return out;
}

} // namespace autoplaylist
