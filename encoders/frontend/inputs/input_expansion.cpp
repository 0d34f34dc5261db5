// Input expansion: cue sheets, chained Ogg files and single inputs.
#include "encoders/frontend/inputs/input_expansion.h"

#include "encoders/frontend/metadata/file_name_template.h"
#include "encoders/frontend/inputs/input_factory.h"
#include "encoders/frontend/log.h"
#include "encoders/frontend/platform.h"
#include "encoders/frontend/metadata/text_file.h"
#include "encoders/frontend/util.h"
#include "encoders/sources/cue_sheet.h"
#include "encoders/sources/input_stream.h"
#include "encoders/sources/ogg/ogg_source.h"
#include "encoders/sources/stream_format.h"
#include "encoders/sources/strutil.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace {

// name split at the '.' of its last path component: ("dir/live", ".ogg").
std::pair<std::string, std::string> splitExtension(const std::string& name) {
    // The split keeps the dot with the extension, so a number can go between the two parts and
    // leave a complete file name.
    std::string extension = fileExtension(name);
    return {name.substr(0, name.size() - extension.size()), extension};
}

// The folder that a cue file's FILE names are relative to, made absolute.
std::string cueBaseFolder(const std::string& name) {
    auto slash = name.find_last_of("/\\");
    // Cutting after the slash makes "disc/a.cue" give "disc/"; a name without a slash stands for
    // the current folder.
    return platform::fullPathNameUtf8(slash == std::string::npos ? "." : name.substr(0, slash + 1));
}

// Loads the text with the code page from the options and passes the cue file's name on, from which
// fallback track names are made. Nothing is caught here, so a bad sheet is an error for the
// caller.
void expandCueFile(const std::string& name, const Options& opts, std::vector<InputEntry>& entries) {
    std::string text = loadTextFile(name, static_cast<int>(opts.text_codepage));
    expandCueSheet(opts, text, false, cueBaseFolder(name), name, entries);
}

} // namespace

// Gives a name from the tags when the option is set, the source has tags and the template yields
// text, and otherwise inputName unchanged. Callers tell the cases apart by comparing. With ".stub"
// at the end, a dot inside a title is not taken for the start of the extension.
std::string entryNameFromTags(const std::string& inputName, const ISeekableSource& source,
                              const Options& opts) {
    if (!opts.fname_from_tag) return inputName;
    auto* parser = dynamic_cast<const ITagParser*>(&source);
    if (!parser) return inputName;
    std::string name = formatFileName(opts.fname_format, parser->getTags());
    return name.empty() ? inputName : name + ".stub";
}

// Parses the sheet, settles which tracks are wanted, then builds an entry per source. The caller's
// list is touched in the last statement alone, so a throw leaves it as it was and expandInput can
// still add the whole file.
void expandCueSheet(const Options& opts, const std::string& text, bool embedded, const std::string& base,
                    const std::string& inputName, std::vector<InputEntry>& entries) {
    CueSheet sheet;
    std::istringstream stream(text);
    sheet.parseCommand(stream);
    std::vector<int> numbers;
    for (const auto& track : sheet.tracks())
        if (CueSheet::isSelected(track, opts.cue_tracks)) numbers.push_back(track.number);
    // Checked before sources are built, and with a type of its own, so that expandInput can tell
    // it from an unusable sheet. An empty cue_tracks means that no choice was made, so a sheet
    // without tracks does not raise it.
    if (numbers.empty() && !opts.cue_tracks.empty()) throw NoCueTrackSelected(inputName);
    auto sources = sheet.applyTrackTags(embedded, base, opts.cue_tracks);
    auto [stem, extension] = splitExtension(inputName);
    std::vector<InputEntry> made;
    for (size_t i = 0; i < sources.size(); ++i) {
        // The cast to a reference throws std::bad_cast when a source has no tags, instead of
        // giving null.
        const auto& tags = dynamic_cast<const ITagParser&>(*sources[i]).getTags();
        std::string name = formatFileName(opts.fname_format, tags);
        // A name whose last piece is empty would make every such track write
        // the same file, so the track is named after the input and its
        // number instead.
        const bool fromTemplate = !name.empty() && name.back() != '/';
        // Index i has to mean the same track in numbers and sources. Track 7 of "set.cue" becomes
        // "set-7.cue".
        if (!fromTemplate) name = formatString("%s-%d%s", stem.c_str(), numbers[i], extension.c_str());
        made.push_back(InputEntry{name, sources[i], fromTemplate});
    }
    entries.insert(entries.end(), made.begin(), made.end());
}

// Scans the chains once, then creates a source per chain with a known codec. All of these hold the
// same stream and list and pick their chain by index, so they share one read position in the file.
void expandOggChains(const std::string& name, const Options& opts,
                     const std::shared_ptr<IInputStream>& stream, std::vector<InputEntry>& entries) {
    auto chains = std::make_shared<OggChainList>();
    OggSource::scanChains(*stream, chains.get());
    auto [stem, extension] = splitExtension(name);
    auto slash = name.find_last_of("/\\");
    std::string fileName = slash == std::string::npos ? name : name.substr(slash + 1);
    for (size_t i = 0; i < chains->size(); ++i) {
        const std::string& codec = (*chains)[i].codec;
        if (codec != "opus" && codec != "flac" && codec != "vorbis") {
            // The scanner names only the codecs it can read.
            logMessage("WARNING: %s: chain %d has unsupported codec (%s), skipped\n", fileName.c_str(),
                       int(i + 1), codec.empty() ? "unknown" : codec.c_str());
            continue;
        }
        auto source = std::make_shared<OggSource>(stream, chains, i);
        std::string entryName;
        bool fromTemplate;
        // Counts the skipped chains as well. A single chain follows the rule for plain files,
        // where the option decides about tag names. With more, a shared name would clash, so the
        // template is used regardless of the option, and an empty result falls back to the
        // position: "set.ogg" gives "set-1.ogg", "set-2.ogg".
        if (chains->size() < 2) {
            entryName = entryNameFromTags(name, *source, opts);
            fromTemplate = entryName != name;
        } else {
            entryName = formatFileName(opts.fname_format, source->getTags());
            fromTemplate = !entryName.empty();
            entryName = fromTemplate ? entryName + ".stub"
                                     : formatString("%s-%d%s", stem.c_str(), int(i + 1), extension.c_str());
        }
        entries.push_back(InputEntry{entryName.empty() ? name : entryName, source, fromTemplate});
    }
}

namespace {

// Compares the start of a packet with the signatures of Opus, FLAC and Vorbis. size is checked
// before each comparison, so a packet that is too short is no match and is not read past its end.
bool opensOggCodec(const uint8_t* packet, size_t size) {
    auto startsWith = [&](const char* prefix, size_t n) {
        return size >= n && std::memcmp(packet, prefix, n) == 0;
    };
    return startsWith("OpusHead", 8) ||
           startsWith("\x7F"
                      "FLAC",
                      5) ||
           startsWith("\x01vorbis", 7);
}

// Repeats short reads until size bytes are in. A smaller result means that the input ended or a
// read failed, and callers treat both alike.
size_t readUpTo(IInputStream& stream, uint8_t* buffer, size_t size) {
    size_t filled = 0;
    while (filled < size) {
        int64_t n = stream.read(buffer + filled, static_cast<uint32_t>(size - filled));
        if (n <= 0) break;
        filled += static_cast<size_t>(n);
    }
    return filled;
}

// Quick test on 64 bytes from the current position, so the caller has to rewind first. It does not
// look at the page's flags.
bool firstPageOpensOggCodec(IInputStream& stream) {
    uint8_t head[64];
    const size_t filled = readUpTo(stream, head, sizeof head);
    if (filled < 28 || std::memcmp(head, "OggS", 4) != 0) return false;
    // The segment table follows the 27 fixed bytes, so one segment puts the packet at 28. Up to 29
    // segments fit: 27 + 29 + 8 = 64. Longer tables fail here and are left to
    // firstLinkOpensOggCodec.
    size_t packet = 27 + size_t(head[26]);
    if (packet + 8 > sizeof head || packet + 8 > filled) return false;
    return opensOggCodec(head + packet, 8);
}

// The streams multiplexed in a file's first link each open with a
// beginning-of-stream page, and all of these come before any other page: a
// stream of ours among them makes the file Ogg, whatever stream comes first.
bool firstLinkOpensOggCodec(IInputStream& stream) {
    constexpr int kMaxStreams = 64;
    constexpr uint8_t kBeginningOfStream = 0x02;
    int64_t offset = 0;
    // Walks from page to page by computed offsets. It stops at the first page that is not a
    // beginning-of-stream page, and the fixed count bounds the work on a file with very many of
    // them.
    for (int page = 0; page < kMaxStreams; ++page) {
        // The table length is one byte, so 255 entries are the most that can follow the fixed
        // part.
        uint8_t header[27 + 255];
        if (stream.seek(offset, SEEK_SET) != offset || readUpTo(stream, header, 27) < 27 ||
            std::memcmp(header, "OggS", 4) != 0 || !(header[5] & kBeginningOfStream))
            return false;
        const size_t segments = header[26];
        if (readUpTo(stream, header + 27, segments) < segments) return false;
        // The table entries add up to the body length. One entry of 30 makes a page of 27 + 1 + 30
        // = 58 bytes, so the next page starts 58 further on.
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i)
            body += header[27 + i];
        uint8_t packet[8];
        // The read is an argument of the call, so packet is filled before it is compared. Limiting
        // it to body keeps bytes of the next page out of the comparison.
        if (opensOggCodec(packet, readUpTo(stream, packet, std::min(body, sizeof packet)))) return true;
        offset += int64_t(27 + segments + body);
    }
    return false;
}

} // namespace

bool probeOggCodec(IInputStream& stream) {
    stream.seek(0, SEEK_SET);
    // The second test runs when the first says no, and it seeks for itself, so the position left
    // by the first does not matter.
    const bool ogg = firstPageOpensOggCodec(stream) || firstLinkOpensOggCodec(stream);
    // Both tests move the stream, and whoever opens it next starts from byte 0.
    stream.seek(0, SEEK_SET);
    return ogg;
}

// Tries the cases in order: cue file by extension, Ogg by content, then the factory with the same
// stream. A file with an embedded sheet becomes its tracks; if the sheet fails, it becomes one
// entry.
void expandInput(const std::string& name, const Options& opts, const ProgramProfile&,
                 std::vector<InputEntry>& entries) {
    if (toLowerString(fileExtension(name)) == ".cue") {
        expandCueFile(name, opts, entries);
        return;
    }
    auto stream = std::make_shared<SeekableInputStream>(name);
    if (probeOggCodec(*stream)) {
        expandOggChains(name, opts, stream, entries);
        return;
    }
    auto source = InputSourceFactory::instance().openInputSource(name, stream);
    if (auto* parser = dynamic_cast<ITagParser*>(source.get())) {
        const TagMap& tags = parser->getTags();
        if (auto sheet = tags.find("CUESHEET"); sheet != tags.end()) {
            // Handlers are tried in order, so the one for a missing track has to stand before the
            // general one, which would swallow it and encode the whole file.
            try {
                expandCueSheet(opts, sheet->second, true, name, name, entries);
                return;
            } catch (const NoCueTrackSelected&) {
                throw; // the switch asks for tracks that are not there, whole file or not
            } catch (const std::exception&) {
                // A sheet in a tag that cannot be used leaves the file whole.
            }
        }
    }
    // Reached by files without a sheet and by those whose sheet failed. A name that differs from
    // the input's must have come from the tags, which sets the entry's last field.
    const std::string entryName = entryNameFromTags(name, *source, opts);
    entries.push_back(InputEntry{entryName, source, entryName != name});
}
