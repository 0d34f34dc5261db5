// A box walk over MP4 bytes for tests: finds boxes by path and reads their
// fields, so the writer's output is checked independently of its code.
#pragma once

#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

struct Box {
    std::string type;
    std::string payload; // after the header (and without version/flags)
    std::string bytes;   // the whole box
    std::vector<Box> children;

    // The first child of the given type, or nullptr.
    const Box* child(const std::string& t) const {
        for (const auto& c : children)
            if (c.type == t) return &c;
        return nullptr;
    }
    std::vector<const Box*> all(const std::string& t) const {
        std::vector<const Box*> list;
        for (const auto& c : children)
            if (c.type == t) list.push_back(&c);
        return list;
    }
    // "moov/trak/mdia": the first box down a path of types.
    const Box* find(const std::string& path) const {
        const Box* box = this;
        std::istringstream parts(path);
        std::string part;
        while (box && std::getline(parts, part, '/'))
            box = box->child(part);
        return box;
    }
};

inline uint64_t be(const std::string& bytes, size_t at, int width) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i)
        v = v << 8 | uint8_t(bytes.at(at + size_t(i)));
    return v;
}

// Boxes whose payload holds further boxes, after the number of bytes of
// their own fields.
inline bool containerOffset(const std::string& type, size_t* skip) {
    static const std::set<std::string> plain{"moov", "trak", "mdia", "minf", "stbl", "dinf",
                                             "udta", "ilst", "edts", "tref", "gmhd"};
    if (plain.count(type)) return *skip = 0, true;
    if (type == "meta") return *skip = 4, true;
    if (type == "stsd") return *skip = 8, true;
    if (type == "mp4a" || type == "alac") return *skip = 28, true;
    return false;
}

inline std::vector<Box> parseBoxes(const std::string& bytes, bool itemList = false) {
    std::vector<Box> boxes;
    size_t at = 0;
    while (at + 8 <= bytes.size()) {
        uint64_t size = be(bytes, at, 4);
        size_t header = 8;
        if (size == 1) {
            size = be(bytes, at + 8, 8);
            header = 16;
        }
        if (size < header || at + size > bytes.size()) break;
        Box box;
        box.type = bytes.substr(at + 4, 4);
        box.bytes = bytes.substr(at, size_t(size));
        box.payload = bytes.substr(at + header, size_t(size) - header);
        size_t skip = 0;
        // The items of 'ilst' and the 'alac' configuration box inside the
        // 'alac' entry (payload 28 bytes less) are told apart by their parent.
        if (itemList) {
            box.children = parseBoxes(box.payload);
        } else if (containerOffset(box.type, &skip) && box.payload.size() >= skip &&
                   !(box.type == "alac" && box.payload.size() < 36)) {
            box.children = parseBoxes(box.payload.substr(skip), box.type == "ilst");
        }
        boxes.push_back(std::move(box));
        at += size_t(size);
    }
    return boxes;
}

inline Box parseFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Box root;
    root.type = "file";
    root.bytes = bytes;
    root.children = parseBoxes(bytes);
    return root;
}

inline std::string hexOf(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ' ';
        out += digits[uint8_t(bytes[i]) >> 4];
        out += digits[uint8_t(bytes[i]) & 15];
    }
    return out;
}

struct TrackPacket {
    std::string bytes;
    uint32_t frames;
};

// The packets of the track whose sample table is stbl, in order: places from
// the chunk offsets, chunk runs and sizes, frame counts from the
// time-to-sample runs. fileBytes is the whole file.
inline std::vector<TrackPacket> trackPackets(const std::string& fileBytes, const Box* stbl) {
    const std::string& stsc = stbl->child("stsc")->payload;
    const std::string& stsz = stbl->child("stsz")->payload;
    const std::string& stco = stbl->child("stco")->payload;
    const std::string& stts = stbl->child("stts")->payload;
    std::vector<uint32_t> frames;
    for (uint64_t i = 0; i < be(stts, 4, 4); ++i)
        frames.insert(frames.end(), size_t(be(stts, 8 + 8 * i, 4)), uint32_t(be(stts, 12 + 8 * i, 4)));
    std::vector<TrackPacket> packets;
    const size_t chunks = size_t(be(stco, 4, 4)), runs = size_t(be(stsc, 4, 4));
    size_t sample = 0;
    for (size_t chunk = 0; chunk < chunks; ++chunk) {
        uint32_t perChunk = 0;
        for (size_t r = 0; r < runs; ++r)
            if (be(stsc, 8 + 12 * r, 4) <= chunk + 1) perChunk = uint32_t(be(stsc, 12 + 12 * r, 4));
        uint64_t offset = be(stco, 8 + 4 * chunk, 4);
        for (uint32_t i = 0; i < perChunk && sample < frames.size(); ++i, ++sample) {
            const uint32_t size = uint32_t(be(stsz, 12 + 4 * sample, 4));
            packets.push_back({fileBytes.substr(size_t(offset), size), frames[sample]});
            offset += size;
        }
    }
    return packets;
}

// The configuration in the 'alac' entry of a file's first track (after the
// atom's version and flags); empty when there is none.
inline std::vector<uint8_t> alacConfigOf(const Box& file) {
    const Box* config = file.find("moov/trak/mdia/minf/stbl/stsd/alac/alac");
    if (!config || config->payload.size() < 4) return {};
    return std::vector<uint8_t>(config->payload.begin() + 4, config->payload.end());
}

// The first track of an M4A file: its packets and its configuration (the
// esds descriptor of an 'mp4a' entry, or the ALAC configuration).
struct M4aTrack {
    std::vector<uint8_t> config;
    std::vector<TrackPacket> packets;
};

inline M4aTrack m4aTrack(const std::string& path) {
    Box file = parseFile(path);
    M4aTrack track;
    track.packets = trackPackets(file.bytes, file.find("moov/trak/mdia/minf/stbl"));
    track.config = alacConfigOf(file);
    if (const Box* esds = file.find("moov/trak/mdia/minf/stbl/stsd/mp4a/esds")) {
        track.config.assign(esds->payload.begin(), esds->payload.end());
        // From the ES descriptor on, past the version and flags.
        while (!track.config.empty() && track.config[0] != 0x03)
            track.config.erase(track.config.begin());
    }
    return track;
}

// A track's packets back to back, and the size of each.
struct PacketRun {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> sizes;
};

inline PacketRun packetRun(const std::vector<TrackPacket>& packets) {
    PacketRun run;
    for (const auto& p : packets) {
        run.bytes.insert(run.bytes.end(), p.bytes.begin(), p.bytes.end());
        run.sizes.push_back(uint32_t(p.bytes.size()));
    }
    return run;
}
