// Comment headers of the Ogg copy that ffmpeg writes of a live stream.
#include "plugins/ffmpeg-decoder/stream_comments.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "foundation/zcl/utf8.h"
#include "platform/system/shared_library.h"
#include "plugins/ffmpeg-decoder/decode_process.h"

namespace ffmpeg_decoder {

namespace {

struct ogg_api {
    platform::shared_library library{"libogg.so.0", "Stream titles of Ogg radio"};
    TAM_LIBRARY_ENTRY(ogg_sync_init)
    TAM_LIBRARY_ENTRY(ogg_sync_clear)
    TAM_LIBRARY_ENTRY(ogg_sync_buffer)
    TAM_LIBRARY_ENTRY(ogg_sync_wrote)
    TAM_LIBRARY_ENTRY(ogg_sync_pageout)
    TAM_LIBRARY_ENTRY(ogg_page_serialno)
    TAM_LIBRARY_ENTRY(ogg_page_bos)
    TAM_LIBRARY_ENTRY(ogg_page_eos)
    TAM_LIBRARY_ENTRY(ogg_stream_init)
    TAM_LIBRARY_ENTRY(ogg_stream_clear)
    TAM_LIBRARY_ENTRY(ogg_stream_pagein)
    TAM_LIBRARY_ENTRY(ogg_stream_packetout)
};

const ogg_api& ogg() {
    static const ogg_api api;
    api.library.check();
    return api;
}

// The first packet of a FLAC link.
constexpr char flacMapping[5] = {'\x7F', 'F', 'L', 'A', 'C'};

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The comment body shared by the three codecs: vendor, count, then each
// field as "NAME=value", every length a little-endian 32-bit number.
bool parseCommentBody(const uint8_t* p, std::size_t size, streamComments& out) {
    std::size_t at = 0;
    auto take = [&](uint32_t& n) {
        if (size - at < 4) return false;
        n = le32(p + at);
        at += 4;
        return true;
    };
    uint32_t vendor = 0, count = 0;
    if (!take(vendor) || size - at < vendor) return false;
    at += vendor;
    if (!take(count)) return false;
    streamComments fields;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = 0;
        if (!take(length) || size - at < length) return false;
        const std::string field(reinterpret_cast<const char*>(p + at), length);
        at += length;
        const std::size_t equals = field.find('=');
        if (equals == std::string::npos || equals == 0) continue;
        std::string name = field.substr(0, equals);
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (name == "METADATA_BLOCK_PICTURE" || name == "COVERART") continue;
        std::string value = field.substr(equals + 1);
        if (!zcl::utf8_is_valid(value.data(), value.size())) continue;
        auto same =
            std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == name; });
        if (same == fields.end())
            fields.emplace_back(std::move(name), std::vector<std::string>{std::move(value)});
        else
            same->second.push_back(std::move(value));
    }
    out = std::move(fields);
    return true;
}

} // namespace

std::vector<std::string> streamCommentArguments(uint32_t streamIndex) {
    const std::string stream = streamIndex == noStream ? "0:a:0" : "0:" + std::to_string(streamIndex);
    return {"-map", stream, "-c", "copy", "-f", "ogg", "pipe:3"};
}

bool parseCommentPacket(const uint8_t* packet, std::size_t size, bool flac, streamComments& out) {
    if (flac) {
        // A metadata block: type in the low 7 bits, then a 24-bit big-endian
        // length.
        if (size < 4 || (packet[0] & 0x7F) != 4) return false;
        const std::size_t length = std::size_t(packet[1]) << 16 | std::size_t(packet[2]) << 8 | packet[3];
        return length <= size - 4 && parseCommentBody(packet + 4, length, out);
    }
    if (size >= 7 && std::memcmp(packet, "\x03vorbis", 7) == 0)
        return parseCommentBody(packet + 7, size - 7, out);
    if (size >= 8 && std::memcmp(packet, "OpusTags", 8) == 0)
        return parseCommentBody(packet + 8, size - 8, out);
    return false;
}

struct oggCommentReader::state {
    // One link of the chain (or one stream of a multiplex) by its serial.
    struct link {
        ogg_stream_state stream{};
        unsigned packets = 0;
        bool flac = false;
        bool done = false; // the comment header of its last header set was found, or is past
    };
    const ogg_api& api = ogg();
    ogg_sync_state sync{};
    std::map<int, link> links;

    state() { api.ogg_sync_init(&sync); }
    ~state() {
        for (auto& [serial, l] : links)
            api.ogg_stream_clear(&l.stream);
        api.ogg_sync_clear(&sync);
    }
};

oggCommentReader::oggCommentReader() : m(std::make_unique<state>()) {}

oggCommentReader::~oggCommentReader() = default;

std::vector<streamComments> oggCommentReader::feed(const void* bytes, std::size_t size) {
    // Headers come in the first few packets of a set; what follows is audio.
    constexpr unsigned headerPackets = 16;
    // Links of a chain follow each other; a copy of one stream never holds
    // more than a handful at once.
    constexpr std::size_t linkLimit = 8;
    const ogg_api& api = m->api;
    std::vector<streamComments> found;
    char* buffer = api.ogg_sync_buffer(&m->sync, long(size));
    if (!buffer) throw std::runtime_error("Ogg reader out of memory");
    std::memcpy(buffer, bytes, size);
    api.ogg_sync_wrote(&m->sync, long(size));
    ogg_page page;
    while (api.ogg_sync_pageout(&m->sync, &page) == 1) {
        const int serial = api.ogg_page_serialno(&page);
        auto it = m->links.find(serial);
        if (it == m->links.end()) {
            if (!api.ogg_page_bos(&page)) continue; // joined in the middle of a link
            while (m->links.size() >= linkLimit) {
                api.ogg_stream_clear(&m->links.begin()->second.stream);
                m->links.erase(m->links.begin());
            }
            it = m->links.emplace(serial, state::link{}).first;
            api.ogg_stream_init(&it->second.stream, serial);
        }
        state::link& l = it->second;
        api.ogg_stream_pagein(&l.stream, &page);
        ogg_packet packet;
        while (api.ogg_stream_packetout(&l.stream, &packet) == 1) {
            if (packet.bytes < 0) continue;
            const auto* p = packet.packet;
            const auto n = std::size_t(packet.bytes);
            // ffmpeg writes the headers of a new song again inside the same
            // logical stream: an identification header starts a new set.
            const bool flacHead = n >= 5 && std::memcmp(p, flacMapping, 5) == 0;
            if (flacHead || (n >= 7 && std::memcmp(p, "\x01vorbis", 7) == 0) ||
                (n >= 8 && std::memcmp(p, "OpusHead", 8) == 0)) {
                l.packets = 0;
                l.flac = flacHead;
                l.done = false;
            }
            if (l.done) continue;
            streamComments fields;
            if (l.packets > 0 && parseCommentPacket(p, n, l.flac, fields)) {
                found.push_back(std::move(fields));
                l.done = true;
            }
            if (++l.packets >= headerPackets) l.done = true;
        }
        if (api.ogg_page_eos(&page)) {
            api.ogg_stream_clear(&l.stream);
            m->links.erase(it);
        }
    }
    return found;
}

} // namespace ffmpeg_decoder
