// The preset list, its setting, claiming paths, argument splitting, the
// stored form and the exchange file's writer.
#include "plugins/ffmpeg-decoder/decoder_presets.h"

#include <cstring>

#include "foundation/kv/xml_node.h"
#include "foundation/zcl/utf8.h"
#include "plugins/ffmpeg-decoder/decoder_presets_file.h"
#include "sdk/config/cfg_var.h"
#include "sdk/service/exceptions.h"

namespace ffmpeg_decoder {

namespace {

constexpr GUID cfg_decoders_guid = {
    0xDA127E77, 0xD0CE, 0x4560, {0xAC, 0x17, 0x70, 0x03, 0x83, 0x1B, 0x03, 0x05}};

// The stored list; its blob is the stored form above.
config_blob_value cfg_decoders(cfg_decoders_guid);

// Guarded by decoderConfigLock.
struct {
    // Tells an empty list from one not read yet, so that a list set to empty is not loaded again.
    bool loaded = false;
    std::vector<decoderDesc_t> list;
} g_decoders;

// Takes no lock, so decodersGet calls it with the lock free. An empty list that was saved is still
// a four-byte count of zero and parses as empty; only a missing or zero-length blob brings the
// fresh profile's presets.
std::vector<decoderDesc_t> loadDecoders() {
    const tlyn::memBlock::ptr stored = cfg_decoders.get();
    if (stored.is_valid() && stored->size() > 0) {
        try {
            return parseDecoders(stored->data(), stored->size());
        } catch (const tamberlyne_io::exception_io_data&) {
            // A list cut short is no list: nothing is claimed until the user
            // sets one again.
            return {};
        }
    }
    return freshProfileDecoders();
}

// Shifting keeps the byte order the same on every machine: 258 (0x0102) is written as 02 01 00 00.
void putU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Reads the stored form front to back over memory it does not own, which must outlive it. Each
// read goes through take, so one bounds check covers them all.
class byteReader {
public:
    byteReader(const void* data, std::size_t size)
        : m_data(static_cast<const uint8_t*>(data)), m_size(size) {}
    const uint8_t* take(std::size_t n) {
        // m_at never passes m_size, so the subtraction cannot wrap, whatever length the data
        // claims.
        if (m_size - m_at < n) throw tamberlyne_io::exception_io_data_truncation();
        const uint8_t* at = m_data + m_at;
        m_at += n;
        return at;
    }
    uint32_t u32() {
        const uint8_t* p = take(4);
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }
    uint16_t u16() {
        const uint8_t* p = take(2);
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
    std::string text() {
        const uint32_t length = u32();
        const uint8_t* p = take(length);
        return std::string(reinterpret_cast<const char*>(p), length);
    }

private:
    const uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// The file-name part: after the last slash, backslash, colon or bar.
std::size_t fileNameStart(const std::string& path) {
    // In "/music/a.tak" the last separator is at 6, so the name starts at 7. A path ending in a
    // separator gives its own length and thus an empty name.
    const std::size_t last = path.find_last_of("/\\:|");
    return last == std::string::npos ? 0 : last + 1;
}

} // namespace

const std::vector<decoderDesc_t>& defaultDecoders() {
    static const std::vector<decoderDesc_t> defaults = {
        {"*.TAK", "TAK", "APEv2", "", 0},   {"*.APE", "Monkey's Audio", "APEv2", "", 0},
        {"*.AC3", "AC3", "", "", 0},        {"*.SHN", "Shorten", "", "", 0},
        {"*.TTA", "True Audio", "", "", 0}, {"*.MLP", "MLP", "", "", 0},
        {"*.DTS", "DTS", "", "", 0},        {"*.DTSHD", "DTS-HD", "", "", 0},
        {"rtmp://*", "RTMP", "", "", 0},    {"http://*.m3u8;https://*.m3u8", "HLS", "", "", 0},
        {"*.WMA", "WMA", "", "", 0},
    };
    return defaults;
}

std::mutex& decoderConfigLock() {
    static std::mutex lock;
    return lock;
}

std::vector<decoderDesc_t> decodersGet() {
    {
        std::lock_guard<std::mutex> hold(decoderConfigLock());
        if (g_decoders.loaded) return g_decoders.list;
    }
    // Loading reads the store and perhaps a preset file, so it runs without the lock. Two threads
    // may both load; the second check below keeps whichever list came first, including one that
    // decodersSet put there meanwhile, and drops the later one.
    std::vector<decoderDesc_t> loaded = loadDecoders();
    std::lock_guard<std::mutex> hold(decoderConfigLock());
    if (!g_decoders.loaded) {
        g_decoders.list = std::move(loaded);
        g_decoders.loaded = true;
    }
    return g_decoders.list;
}

std::vector<decoderDesc_t> freshProfileDecoders() {
    std::vector<decoderDesc_t> list = defaultDecoders();
    const std::vector<decoderDesc_t> installed = installedDecoderPresets();
    // Order matters, as the first enabled match wins. The defaults have flags 0 while imported
    // presets arrive enabled, so at first only the installed ones can claim a path.
    list.insert(list.end(), installed.begin(), installed.end());
    return list;
}

void decodersSet(const std::vector<decoderDesc_t>& list) {
    {
        // The lock covers only the copy in memory and is released before the store is called. If
        // storing throws, the new list is already in use.
        std::lock_guard<std::mutex> hold(decoderConfigLock());
        g_decoders.list = list;
        g_decoders.loaded = true;
    }
    const std::vector<uint8_t> stored = serializeDecoders(list);
    cfg_decoders.set_if_changed(stored.data(), stored.size());
}

bool findDecoderDescIn(const std::vector<decoderDesc_t>& list, const char* path, decoderDesc_t& out) {
    std::string cut = path;
    const std::size_t name = fileNameStart(cut);
    const std::size_t query = cut.find('?', name);
    if (query != std::string::npos) cut.resize(query);
    const std::string fileName = cut.substr(fileNameStart(cut));
    for (const decoderDesc_t& desc : list) {
        if (!(desc.flags & decoderDesc_t::enabled)) continue;
        // One "://" decides for the whole mask: its other patterns are then matched against the
        // full path too.
        const bool wholePath = desc.fileTypeMask.find("://") != std::string::npos;
        if (zcl::wildcard_match_any(wholePath ? cut.c_str() : fileName.c_str(), desc.fileTypeMask.c_str(),
                                    true)) {
            out = desc;
            return true;
        }
    }
    return false;
}

bool findDecoderDesc(const char* path, decoderDesc_t& out) {
    try {
        const std::vector<decoderDesc_t> list = decodersGet();
        return findDecoderDescIn(list, path, out);
    } catch (const std::exception&) {
        // A store that cannot be read claims nothing.
        return false;
    }
}

// For -af "volume=2 dB" -vn the result is three arguments, the middle one being volume=2 dB
// without its quotes. Quotes may also start inside a word: a"b c"d gives ab cd. An unclosed quote
// takes the rest of the text, and "" alone gives nothing.
std::vector<std::string> splitArguments(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ' ' && !quoted) {
            if (!current.empty()) out.push_back(std::move(current));
            // A moved-from string has no specified content, so it must be cleared before the next
            // argument is gathered.
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

// The order of fields must stay the one parseDecoders reads. A single preset with the texts
// "*.TAK", "TAK", "APEv2" and "" takes 4 + 9 + 7 + 9 + 4 + 2 = 35 bytes.
std::vector<uint8_t> serializeDecoders(const std::vector<decoderDesc_t>& list) {
    std::vector<uint8_t> out;
    putU32(out, static_cast<uint32_t>(list.size()));
    for (const decoderDesc_t& desc : list) {
        for (const std::string* text :
             {&desc.fileTypeMask, &desc.formatName, &desc.tagFormats, &desc.ffmpegExtraArgs}) {
            putU32(out, static_cast<uint32_t>(text->size()));
            out.insert(out.end(), text->begin(), text->end());
        }
        out.push_back(static_cast<uint8_t>(desc.flags & 0xFF));
        out.push_back(static_cast<uint8_t>(desc.flags >> 8));
    }
    return out;
}

std::vector<decoderDesc_t> parseDecoders(const void* data, std::size_t size) {
    byteReader in(data, size);
    const uint32_t count = in.u32();
    std::vector<decoderDesc_t> list;
    // The count is not trusted for reserving memory: one that is too high ends in the truncation
    // exception when the bytes run out. Bytes after the last preset are ignored.
    for (uint32_t i = 0; i < count; ++i) {
        decoderDesc_t desc;
        desc.fileTypeMask = in.text();
        desc.formatName = in.text();
        desc.tagFormats = in.text();
        desc.ffmpegExtraArgs = in.text();
        desc.flags = in.u16();
        list.push_back(std::move(desc));
    }
    return list;
}

std::string exportDecoderConfig(const std::vector<decoderDesc_t>& list) {
    KV::xmlNode root;
    root.name = "commandLineDecoders";
    for (const decoderDesc_t& desc : list) {
        KV::xmlNode& format = root.addChild();
        format.name = "format";
        auto add = [&](const char* name, const std::string& text) {
            KV::xmlNode& child = format.addChild();
            child.name = name;
            child.text = text;
        };
        add("formatName", desc.formatName);
        // The file format has the element; presets have no such field.
        add("decodeCommand", "ffmpeg -i %s %d");
        add("fileTypeMask", desc.fileTypeMask);
        add("tagFormats", desc.tagFormats);
        add("ffmpegExtraArgs", desc.ffmpegExtraArgs);
        // A switch is written as an empty element whose presence alone means on. The enabled flag
        // has no element, so it does not travel with the file.
        if (desc.flags & decoderDesc_t::ffmpegCodecNames) add("ffmpegCodecNames", "");
        if (desc.flags & decoderDesc_t::ffmpegWholeFileDecode) add("ffmpegWholeFileDecode", "");
        if (desc.flags & decoderDesc_t::ffmpegNoChapters) add("ffmpegNoChapters", "");
    }
    std::string out = "<?xml version=\"1.0\"?>";
    root.writeElement(out);
    return out;
}

} // namespace ffmpeg_decoder
