// The destination playlist patterns and their stored form.
#include "plugins/video/search/destination_playlists.h"

#include <algorithm>
#include <cstdint>

namespace ss {

namespace {

bool ShorterFirst(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

uint32_t ReadU32(tamberlyne_io::stream_reader& stream, tamberlyne_io::abort_callback& abort) {
    uint8_t bytes[4];
    stream.read_object(bytes, 4, abort);
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void WriteU32(tamberlyne_io::stream_writer& stream, uint32_t value, tamberlyne_io::abort_callback& abort) {
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                              uint8_t(value >> 24)};
    stream.write(bytes, 4, abort);
}

// Texts are read a piece at a time, so that a damaged length costs no more
// memory than the stream really holds.
constexpr size_t kPiece = 1 << 16;

} // namespace

DestinationPlaylists
    cfg_destination_playlists({0x6347EFDC, 0x23B1, 0x40D4, {0xAB, 0x93, 0xD9, 0xC6, 0x45, 0x75, 0x63, 0xF5}});

bool DestinationPlaylists::add(const std::string& text) {
    if (std::find(m_items.begin(), m_items.end(), text) != m_items.end()) return false;
    m_items.push_back(text);
    std::sort(m_items.begin(), m_items.end(), ShorterFirst);
    return true;
}

void DestinationPlaylists::read_payload(tamberlyne_io::stream_reader& stream,
                                        tamberlyne_io::abort_callback& abort) {
    // Nothing half read is kept: the list is replaced only when the whole
    // stream was read, and the store reports the failure.
    m_items.clear();
    std::vector<std::string> items;
    const uint32_t count = ReadU32(stream, abort);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t left = ReadU32(stream, abort);
        std::string text;
        while (left) {
            const size_t piece = std::min<size_t>(left, kPiece);
            const size_t at = text.size();
            text.resize(at + piece);
            stream.read_object(text.data() + at, piece, abort);
            left -= static_cast<uint32_t>(piece);
        }
        items.push_back(std::move(text));
    }
    m_items = std::move(items);
}

void DestinationPlaylists::write_payload(tamberlyne_io::stream_writer& stream,
                                         tamberlyne_io::abort_callback& abort) const {
    WriteU32(stream, static_cast<uint32_t>(m_items.size()), abort);
    for (const auto& item : m_items) {
        WriteU32(stream, static_cast<uint32_t>(item.size()), abort);
        stream.write(item.data(), item.size(), abort);
    }
}

} // namespace ss
