/*
 * Runs ffprobe on a source and turns its XML report into tags, technical fields, chapters and
 * audio streams. runProbe builds the command, collects the whole output under the abort callback
 * and passes it to parseProbeReport, which fills one probeResult from the format element, then the
 * chapters, then the streams. storeTags serves the file and its chapters alike, and for some Ogg
 * files also the first usable audio stream. The move of artist and title to album fields comes
 * last, because it needs both the chapters and the finished file tags. The two main functions also
 * share the text of the "No audio stream found" exception.
 */
#include "plugins/ffmpeg-decoder/probe.h"

#include <bit>
#include <cstring>
#include <strings.h>

#include "foundation/kv/xml.h"
#include "foundation/zcl/containers/bit_array.h"
#include "plugins/ffmpeg-decoder/decode_process.h"
#include "plugins/ffmpeg-decoder/ffmpeg_tools.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/input/tag_processor.h"
#include "sdk/service/console.h"

namespace ffmpeg_decoder {

using tamberlyne_io::exception_io_data;

namespace {

struct layoutName {
    const char* name;
    // One bit per speaker. It has 64 bits because layouts such as "22.2" use bits above 31, which
    // storeChannels cannot pass on.
    uint64_t mask;
};

constexpr layoutName layouts[] = {
    {"mono", 0x4},
    {"stereo", 0x3},
    {"2.1", 0xB},
    {"3.0", 0x7},
    {"3.0(back)", 0x103},
    {"4.0", 0x107},
    {"quad", 0x33},
    {"quad(side)", 0x603},
    {"3.1", 0xF},
    {"5.0", 0x37},
    {"5.0(side)", 0x607},
    {"4.1", 0x10F},
    {"5.1", 0x3F},
    {"5.1(side)", 0x60F},
    {"6.0", 0x707},
    {"6.0(front)", 0x6C3},
    {"3.1.2", 0x500F},
    {"hexagonal", 0x137},
    {"6.1", 0x70F},
    {"6.1(back)", 0x13F},
    {"6.1(front)", 0x6CB},
    {"7.0", 0x637},
    {"7.0(front)", 0x6C7},
    {"7.1", 0x63F},
    {"7.1(wide)", 0xFF},
    {"7.1(wide-side)", 0x6CF},
    {"5.1.2", 0x503F},
    {"octagonal", 0x737},
    {"cube", 0x2D033},
    {"5.1.4", 0x2D03F},
    {"7.1.2", 0x563F},
    {"7.1.4", 0x2D63F},
    {"7.2.3", 0x80001563F},
    {"9.1.4", 0x2D6FF},
    {"hexadecagonal", 0x18003F737},
    {"downmix", 0x60000000},
    {"22.2", 0x1F80003FFFF},
};

// The width of a sample after decoding, which can be larger than the precision of the source. The
// names ending in "p" are the planar forms and have the same width.
struct sampleFormat {
    const char* name;
    unsigned bits;
    bool isFloat;
};

constexpr sampleFormat sampleFormats[] = {
    {"u8", 8, false},   {"u8p", 8, false},   {"s16", 16, false}, {"s16p", 16, false},
    {"s32", 32, false}, {"s32p", 32, false}, {"s64", 64, false}, {"s64p", 64, false},
    {"flt", 32, true},  {"fltp", 32, true},  {"dbl", 64, true},  {"dblp", 64, true},
};

// Names on the left are stored under the name on the right. storeTags compares without regard to
// case and stops at the first match, so a new name is not mapped again.
constexpr std::pair<const char*, const char*> tagKeys[] = {
    {"ORGANIZATION", "PUBLISHER"},    {"ALBUMARTIST", "ALBUM ARTIST"},
    {"ALBUM_ARTIST", "ALBUM ARTIST"}, {"TRACKTOTAL", "TOTALTRACKS"},
    {"DISCTOTAL", "TOTALDISCS"},      {"TRACK", "TRACKNUMBER"},
    {"DISC", "DISCNUMBER"},           {"YEAR", "DATE"},
};

// Besides everything that begins with "wm/", these names describe the encoding and not the music,
// so storeTags files them as info fields.
constexpr const char* technicalKeys[] = {"ISVBR", "DEVICECONFORMANCETEMPLATE", "WMFSDKNEEDED",
                                         "WMFSDKVERSION"};

// A text shorter than the prefix does not match, because its terminating zero differs from the
// prefix character at that place.
bool startsWithNoCase(const std::string& text, const char* prefix) {
    return ::strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// The pointer leads into the element's own map, so it must not outlive the element. A null result
// means the attribute is absent, which differs from present but empty.
const std::string* attribute(const KV::xmlElement& e, const char* name) {
    const auto found = e.attributes.find(name);
    return found == e.attributes.end() ? nullptr : &found->second;
}

// Absent or empty text gives fallback, and so does text without a number or out of range, for
// which std::stoll throws. Trailing text is ignored: "48000 Hz" gives 48000.
long long integerOf(const std::string* text, long long fallback) {
    if (!text || text->empty()) return fallback;
    try {
        std::size_t used = 0;
        const long long value = std::stoll(*text, &used);
        return value;
    } catch (const std::exception&) {
        return fallback;
    }
}

void removeInfo(file_info& info, const char* name) {
    const std::size_t index = info.find_info_field(name);
    if (index != field_not_found) info.remove_info_fields(zcl::bit_array_one(index));
}

// Each tag ends in one place, tried in this order: ReplayGain, technical info, metadata. Tags
// without a key or with an empty value are dropped, so they cannot overwrite a field with nothing.
void storeTags(const KV::xmlElement& owner, file_info& info) {
    for (const KV::xmlElement& tag : owner.children(std::nullopt, "tag")) {
        const std::string* key = attribute(tag, "key");
        const std::string* value = attribute(tag, "value");
        if (!key || !value || value->empty()) continue;
        std::string name = *key;
        // The prefix has to go before the tests below, or a prefixed ReplayGain or technical name
        // would be taken for ordinary metadata.
        if (startsWithNoCase(name, "tamberlyne/")) name.erase(0, std::strlen("tamberlyne/"));
        if (replaygain_set_from_field(info, name.c_str(), value->c_str())) continue;
        bool technical = startsWithNoCase(name, "wm/");
        for (const char* k : technicalKeys)
            technical = technical || ::strcasecmp(name.c_str(), k) == 0;
        if (technical) {
            info.replace_info_field(name.c_str(), value->c_str());
            continue;
        }
        for (const auto& [from, to] : tagKeys)
            if (::strcasecmp(name.c_str(), from) == 0) {
                name = to;
                break;
            }
        info.replace_meta_field(name.c_str(), value->c_str());
    }
}

// Compares the precision of the source with the width ffmpeg decodes to. A FLAC stream with
// bits_per_sample 0, bits_per_raw_sample 24 and sample_fmt "s32" gets bitspersample 24 and
// decoded_bitspersample 32. Without a positive depth, as is usual for lossy codecs, nothing is
// stored.
void storeBitDepth(const KV::xmlElement& stream, file_info& info) {
    long long bits = integerOf(attribute(stream, "bits_per_sample"), 0);
    if (bits <= 0) bits = integerOf(attribute(stream, "bits_per_raw_sample"), 0);
    if (bits < 1) return;
    // Stays 0 for an unknown sample format. As bits is at least 1 here, neither comparison with
    // decoded below can then hold.
    unsigned decoded = 0;
    bool isFloat = false;
    if (const std::string* fmt = attribute(stream, "sample_fmt"))
        for (const sampleFormat& f : sampleFormats)
            if (*fmt == f.name) {
                decoded = f.bits;
                isFloat = f.isFloat;
            }
    // Integer or float is only worth telling where both exist, at 32 and 64 bits: "flt" with 32
    // gives "floating-point", "s32" with 32 gives "fixed-point", and "s16" with 16 gives no field.
    if (bits == decoded) {
        if (isFloat || bits == 32 || bits == 64)
            info.replace_info_field("bitspersample_extra", isFloat ? "floating-point" : "fixed-point");
        else
            removeInfo(info, "bitspersample_extra");
    }
    info.set_info_number("bitspersample", bits);
    // PCM is left out of the decoded width: pcm_s24le has 24 bits and decodes to "s32", but the
    // wider sample is only a container for the same data.
    const std::string* codec = attribute(stream, "codec_name");
    const bool pcm = codec && (*codec == "pcm" || codec->rfind("pcm_", 0) == 0);
    if (bits < static_cast<long long>(decoded) && !pcm)
        info.set_info_number("decoded_bitspersample", decoded);
}

// The mask is used only when its low 32 bits hold as many speakers as there are channels. "5.1" is
// 0x3F, six bits for six channels. "22.2" keeps 18 bits of its 24, so its mask stays 0, as it does
// for an unknown layout name. The channel count is stored either way.
void storeChannels(const KV::xmlElement& stream, file_info& info) {
    const long long channels = integerOf(attribute(stream, "channels"), 0);
    if (channels <= 0) return;
    uint64_t mask = 0;
    if (const std::string* layout = attribute(stream, "channel_layout"))
        for (const layoutName& l : layouts)
            if (*layout == l.name && std::popcount(static_cast<uint32_t>(l.mask)) == channels) mask = l.mask;
    info.set_info_number("channels", channels);
    channel_mask_field_set(info, static_cast<uint32_t>(mask));
}

// Moves every value of field from to a new field to, unless to exists.
void moveToAlbumField(file_info& info, const char* from, const char* to) {
    if (info.find_meta_field(to) != field_not_found) return;
    const std::size_t index = info.find_meta_field(from);
    if (index == field_not_found) return;
    // The values are copied out first, since removing the field takes them with it and index no
    // longer refers to it afterwards.
    std::vector<std::string> values;
    for (std::size_t v = 0; v < info.count_meta_values(index); ++v)
        values.emplace_back(info.meta_value_at(index, v));
    info.remove_meta_fields(zcl::bit_array_one(index));
    for (const std::string& value : values)
        info.append_meta_field(to, value.c_str());
}

} // namespace

// Works from left to right, multiplying the total by 60 before each further part. "1:02:03.5" goes
// 1, then 62, then 3723.5. An empty text, or one without digits such as "N/A", gives 0.
double parseProbeTime(std::string_view text) {
    double total = 0;
    bool first = true;
    while (true) {
        const std::size_t colon = text.find(':');
        const std::string_view part = text.substr(0, colon);
        double whole = 0, fraction = 0, scale = 1;
        int dots = 0;
        for (const char c : part) {
            if (c == '.') {
                ++dots;
            } else if (c >= '0' && c <= '9') {
                if (dots == 0) {
                    whole = whole * 10 + (c - '0');
                } else {
                    // Each digit after the dot weighs a tenth of the one before: ".25" adds 2/10
                    // and then 5/100.
                    scale *= 10;
                    fraction += (c - '0') / scale;
                }
            }
        }
        const double value = dots > 1 ? -1 : whole + fraction;
        total = first ? value : total * 60 + value;
        first = false;
        if (colon == std::string_view::npos) return total;
        text.remove_prefix(colon + 1);
    }
}

// out is emptied first, so a result object can be used again without leftovers. When this throws,
// out may be partly filled and should not be used.
void parseProbeReport(std::string_view xml, probeResult& out) {
    out.info.clear_all();
    out.format.clear();
    out.streams.clear();
    out.chapters.clear();
    KV::xmlElement root;
    // Callers then have one exception type to handle, whether the text is not XML or is XML with
    // another root.
    try {
        if (!KV::xmlParser::parseDocument(xml).findChild(std::nullopt, "ffprobe", root))
            throw exception_io_data();
    } catch (const KV::invalid_input&) {
        throw exception_io_data();
    }

    KV::xmlElement format;
    // Remembers whether the container itself had tags, which decides below whether an Ogg stream's
    // tags are used.
    bool formatTags = false;
    if (root.findChild(std::nullopt, "format", format)) {
        formatTags = !format.children(std::nullopt, "tag").empty();
        storeTags(format, out.info);
        if (const std::string* name = attribute(format, "format_name")) {
            // The info field keeps the whole list of names, while out.format keeps only the part
            // before the first comma, or all of it when there is none.
            out.info.replace_info_field("codec", name->c_str());
            out.format = name->substr(0, name->find(','));
        }
        if (const std::string* duration = attribute(format, "duration"))
            out.info.set_duration(parseProbeTime(*duration));
        // Converts bits per second to the nearest kbit/s: 127600 becomes (127600 + 500) / 1000 =
        // 128.
        if (const std::string* rate = attribute(format, "bit_rate"); rate && !rate->empty())
            out.info.set_info_number("bitrate", (integerOf(rate, 0) + 500) / 1000);
    }

    // Chapters are optional, so trouble in them does not fail the file. One chapter without a
    // start or end discards the whole list, including those already read, rather than leaving a
    // gap in it.
    try {
        KV::xmlElement chapters;
        if (root.findChild(std::nullopt, "chapters", chapters)) {
            for (const KV::xmlElement& chapter : chapters.children(std::nullopt, "chapter")) {
                const std::string* start = attribute(chapter, "start_time");
                const std::string* end = attribute(chapter, "end_time");
                if (!start || !end) throw exception_io_data();
                chapterRecord record;
                storeTags(chapter, record.info);
                record.start = parseProbeTime(*start);
                record.end = parseProbeTime(*end);
                out.chapters.push_back(std::move(record));
            }
        }
    } catch (const std::exception&) {
        out.chapters.clear();
    }

    // Points into the vector all declared below, which must therefore not change once the loop has
    // started.
    const KV::xmlElement* commentedStream = nullptr;

    KV::xmlElement streams;
    std::vector<KV::xmlElement> all;
    if (root.findChild(std::nullopt, "streams", streams)) all = streams.children(std::nullopt, "stream");
    std::string videoCodecs;
    std::vector<std::string> videoSeen;
    for (const KV::xmlElement& stream : all) {
        const std::string* type = attribute(stream, "codec_type");
        const std::string* codec = attribute(stream, "codec_name");
        if (type && *type == "video" && codec) {
            // Duplicates are judged by the shown name and the order of first appearance is kept:
            // streams h264, vp9, h264 give "H.264,vp9".
            const std::string shown = *codec == "hevc" ? "H.265" : *codec == "h264" ? "H.264" : *codec;
            if (std::find(videoSeen.begin(), videoSeen.end(), shown) == videoSeen.end()) {
                videoSeen.push_back(shown);
                if (!videoCodecs.empty()) videoCodecs += ',';
                videoCodecs += shown;
            }
        }
        const std::string* index = attribute(stream, "index");
        if (!type || !index || *type != "audio") continue;
        // ffprobe takes almost anything for a stream when the name says so
        // (a text file called .flac is "audio" with no channels and no
        // rate); such a stream cannot be decoded.
        if (integerOf(attribute(stream, "channels"), 1) <= 0 ||
            integerOf(attribute(stream, "sample_rate"), 1) <= 0)
            continue;
        // Set only after the checks above, so it is the first stream that is also stored in
        // out.streams.
        if (!commentedStream) commentedStream = &stream;
        streamRecord record;
        record.index = static_cast<uint32_t>(integerOf(index, 0));
        storeChannels(stream, record.info);
        storeBitDepth(stream, record.info);
        if (codec) record.info.replace_info_field("codec", codec->c_str());
        if (const std::string* rate = attribute(stream, "sample_rate"))
            record.info.replace_info_field("samplerate", rate->c_str());
        if (const std::string* name = attribute(stream, "codec_long_name"))
            record.info.replace_info_field("codec_long_name", name->c_str());
        KV::xmlElement disposition;
        if (stream.findChild(std::nullopt, "disposition", disposition)) {
            const std::string* isDefault = attribute(disposition, "default");
            record.isDefault = isDefault && *isDefault == "1";
        }
        // Of the stream's tags only the language is kept in the record. "und" is the code for an
        // undetermined language and would tell the user nothing.
        for (const KV::xmlElement& tag : stream.children(std::nullopt, "tag")) {
            const std::string* key = attribute(tag, "key");
            const std::string* value = attribute(tag, "value");
            if (key && value && *key == "language" && *value != "und")
                record.info.replace_info_field("stream_language", value->c_str());
        }
        out.streams.push_back(std::move(record));
    }
    // runProbe recognises this case by comparing the text, so the two strings must stay the same.
    if (out.streams.empty()) throw exception_io_data("No audio stream found");
    // An Ogg file keeps its tags, ReplayGain values among them, in the comment
    // header of its stream, which ffprobe reports with the stream, not with
    // the file.
    if (out.format == "ogg" && !formatTags && commentedStream) storeTags(*commentedStream, out.info);
    if (!videoCodecs.empty()) out.info.replace_info_field("video_codec", videoCodecs.c_str());

    // When chapters have their own artist or title, the file's value describes the whole
    // recording. A file titled "Live Set" with titled chapters gets the album "Live Set", unless
    // it already has an album.
    bool chapterArtist = false, chapterTitle = false;
    for (const chapterRecord& chapter : out.chapters) {
        chapterArtist = chapterArtist || chapter.info.find_meta_field("artist") != field_not_found;
        chapterTitle = chapterTitle || chapter.info.find_meta_field("title") != field_not_found;
    }
    if (chapterArtist) moveToAlbumField(out.info, "artist", "album artist");
    if (chapterTitle) moveToAlbumField(out.info, "title", "album");
}

void runProbe(const std::string& path, probeResult& out, tamberlyne_io::abort_callback& abort) {
    const std::string input = inputArgument(path);
    std::vector<std::string> arguments{
        "ffprobe", "-of", "xml", "-show_format", "-show_streams", "-show_chapters", "-hide_banner"};
    const std::vector<std::string> network = networkArguments(input);
    arguments.insert(arguments.end(), network.begin(), network.end());
    arguments.push_back(input);
    const programLine line = placeProgram(arguments, getFFmpegFolder());
    // Printed before the start, so the command can be read in the console even when starting it
    // fails.
    console_broadcast(("Launching ffprobe:\n" + consoleText(line.arguments)).c_str());

    // Declared outside the block so that it outlives the process object, which is gone before
    // parsing begins.
    std::string report;
    {
        KV::workerProcessSpec spec = programSpec(line);
        spec.stdoutMode = 2;
        KV::workerProcess process(spec, false);
        withAbort(abort, [&] {
            startProcess(process);
            std::vector<char> buffer(256);
            std::size_t filled = 0;
            // The buffer doubles each time it is full. A report of 600 bytes takes it through 256,
            // 512 and 1024, and the loop ends when room is left, so a read must return less than
            // asked only at the end of the output.
            while (true) {
                const std::size_t n = process.stdoutPipe.read(buffer.data() + filled, buffer.size() - filled);
                filled += n;
                if (filled < buffer.size()) break;
                buffer.resize(buffer.size() * 2);
            }
            report.assign(buffer.data(), filled);
            // Waiting comes after reading: a child whose output pipe is full blocks until someone
            // reads it and would never exit.
            process.waitForExit();
        });
    }
    // Cuts the report at its first zero byte, so the parser gets plain text only.
    if (const std::size_t zero = report.find('\0'); zero != std::string::npos) report.resize(zero);
    try {
        parseProbeReport(report, out);
    } catch (const exception_io_data& e) {
        // The report was readable here and merely lists no usable audio, so the exception passes
        // on without the console message.
        if (std::strcmp(e.what(), "No audio stream found") == 0) throw;
        console_broadcast("ffprobe failed");
        if (path.rfind("/", 0) == 0 || path.rfind("file://", 0) == 0) {
            // A missing or locked file reports its own failure.
            const std::string playerPath = path.rfind("file://", 0) == 0 ? path : "file://" + path;
            tamberlyne_io::filesystem::g_open_read(playerPath.c_str(), abort);
        }
        throw exception_io_data();
    }
}

} // namespace ffmpeg_decoder
