/*
 * Converts a property map to a flat byte block and back. Writing and reading mirror each other
 * through the small put and get helpers, which fix the byte order by shifting, so the block does
 * not depend on the machine. A change to the layout on one side has to be made on the other as
 * well.
 */
#include "player/playlists/store/playlist_properties.h"

#include <algorithm>

#include "foundation/zcl/exceptions.h"
#include "sdk/service/exceptions.h"
#include "sdk/filesystem/file.h"

namespace {

void put_u32(uint8_t* out, uint32_t value) {
    for (int k = 0; k < 4; ++k)
        out[k] = uint8_t(value >> (8 * k));
}

uint32_t get_u32(const uint8_t* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

uint32_t checked_u32(std::size_t value) {
    // Without this test the cast would drop the high bits and write a size smaller than the data
    // that follows.
    if (value > UINT32_MAX) throw zcl::exception_overflow();
    return uint32_t(value);
}

void put_guid(uint8_t* out, const GUID& key) {
    put_u32(out, key.Data1);
    // Written field by field because the first three GUID fields are integers whose order in
    // memory varies by machine; Data4 is plain bytes and is copied as it stands.
    out[4] = uint8_t(key.Data2);
    out[5] = uint8_t(key.Data2 >> 8);
    out[6] = uint8_t(key.Data3);
    out[7] = uint8_t(key.Data3 >> 8);
    for (int k = 0; k < 8; ++k)
        out[8 + k] = key.Data4[k];
}

GUID get_guid(const uint8_t* in) {
    GUID key;
    key.Data1 = get_u32(in);
    key.Data2 = uint16_t(in[4] | in[5] << 8);
    key.Data3 = uint16_t(in[6] | in[7] << 8);
    for (int k = 0; k < 8; ++k)
        key.Data4[k] = in[8 + k];
    return key;
}

} // namespace

void playlist_write_property_block(const playlist_property_map& properties, tamberlyne_io::stream_writer& out,
                                   tamberlyne_io::abort_callback& abort) {
    uint8_t word[4];
    put_u32(word, checked_u32(properties.size()));
    out.write(word, 4, abort);
    for (const auto& [key, data] : properties) {
        // 16 key bytes and the 32-bit size, written in one call.
        uint8_t head[20];
        put_guid(head, key);
        put_u32(head + 16, checked_u32(data.size()));
        out.write(head, sizeof head, abort);
        if (!data.empty()) out.write(data.data(), data.size(), abort);
    }
}

playlist_property_map playlist_read_property_block(tamberlyne_io::stream_reader& in,
                                                   tamberlyne_io::abort_callback& abort) {
    playlist_property_map properties;
    try {
        uint8_t word[4];
        in.read_object(word, 4, abort);
        const uint32_t count = get_u32(word);
        for (uint32_t n = 0; n < count; ++n) {
            uint8_t head[20];
            in.read_object(head, sizeof head, abort);
            // A repeated key yields the vector already in the map, which is why it is cleared
            // before filling.
            std::vector<uint8_t>& data = properties[get_guid(head)];
            // Read in pieces: a damaged size must not reserve gigabytes
            // before the stream runs out.
            const uint32_t size = get_u32(head + 16);
            data.clear();
            while (data.size() < size) {
                // A size of 150,000 is read as 65,536, 65,536 and 18,928 bytes. The vector grows
                // by one piece at a time, so memory use follows the data actually present.
                const std::size_t piece = std::min<std::size_t>(size - data.size(), 1 << 16);
                const std::size_t at = data.size();
                data.resize(at + piece);
                in.read_object(data.data() + at, piece, abort);
            }
        }
    } catch (const tamberlyne_io::exception_io_data&) {
        // Half a block is not what its writer meant: nothing of it counts.
        properties.clear();
    }
    return properties;
}
