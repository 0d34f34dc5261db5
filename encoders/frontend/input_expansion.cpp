// Input expansion: cue sheets, chained Ogg files and single inputs.
#include "encoders/frontend/input_expansion.h"

#include "encoders/frontend/file_name_template.h"
#include "encoders/frontend/input_factory.h"
#include "encoders/frontend/log.h"
#include "encoders/frontend/platform.h"
#include "encoders/frontend/text_file.h"
#include "encoders/frontend/util.h"
#include "encoders/sources/cue_sheet.h"
#include "encoders/sources/input_stream.h"
#include "encoders/sources/ogg_source.h"
#include "encoders/sources/stream_format.h"
#include "encoders/sources/strutil.h"

#include <cstring>
#include <sstream>

namespace {

// name split at the '.' of its last path component: ("dir/live", ".ogg").
std::pair<std::string, std::string> splitExtension(const std::string& name) {
    std::string extension = fileExtension(name);
    // The extension is the tail of name, so cutting by its length is enough, and the two parts
    // joined give name again.
    return {name.substr(0, name.size() - extension.size()), extension};
}

// The folder that a cue file's FILE names are relative to, made absolute.
std::string cueBaseFolder(const std::string& name) {
    auto slash = name.find_last_of("/\\");
    // The slash stays with the folder: "disc/a.cue" gives "disc/", while a bare "a.cue" gives the
    // current folder.
    return platform::fullPathNameUtf8(slash == std::string::npos ? "." : name.substr(0, slash + 1));
}

// The cue file's own name goes in as inputName, so tracks without a usable template name are
// called after it. Errors in reading or parsing pass to the caller.
void expandCueFile(const std::string& name, const Options& opts, std::vector<InputEntry>& entries) {
    std::string text = loadTextFile(name, static_cast<int>(opts.text_codepage));
    expandCueSheet(opts, text, false, cueBaseFolder(name), name, entries);
}

} // namespace

// Falls back to inputName when the option is off, the source has no tags or the template yields
// nothing; callers compare the result with the input name to learn which case it was. The suffix
// becomes the extension, so a title such as "Vol. 2" keeps the part after its dot.
std::string entryNameFromTags(const std::string& inputName, const ISeekableSource& source,
                              const Options& opts) {
    if (!opts.fname_from_tag) return inputName;
    auto* parser = dynamic_cast<const ITagParser*>(&source);
    if (!parser) return inputName;
    std::string name = formatFileName(opts.fname_format, parser->getTags());
    return name.empty() ? inputName : name + ".stub";
}

// Makes one entry per source of the sheet. They gather in made and are appended at the end, so an
// exception on the way leaves the caller's list unchanged. expandInput relies on this when it
// gives up on an embedded sheet and adds the whole file.
void expandCueSheet(const Options& opts, const std::string& text, bool embedded, const std::string& base,
                    const std::string& inputName, std::vector<InputEntry>& entries) {
    CueSheet sheet;
    std::istringstream stream(text);
    sheet.parseCommand(stream);
    auto sources = sheet.applyTrackTags(embedded, base, opts.cue_tracks);
    // Runs parallel to sources: both are selected by opts.cue_tracks, so index i must mean the
    // same track in each.
    std::vector<int> numbers;
    for (const auto& track : sheet.tracks())
        if (CueSheet::isSelected(track, opts.cue_tracks)) numbers.push_back(track.number);
    auto [stem, extension] = splitExtension(inputName);
    std::vector<InputEntry> made;
    for (size_t i = 0; i < sources.size(); ++i) {
        const auto& tags = dynamic_cast<const ITagParser&>(*sources[i]).getTags();
        std::string name = formatFileName(opts.fname_format, tags);
        // A name whose last piece is empty would make every such track write
        // the same file, so the track is named after the input and its
        // number instead.
        const bool fromTemplate = !name.empty() && name.back() != '/';
        // Track 3 of "live.cue" becomes "live-3.cue".
        if (!fromTemplate) name = formatString("%s-%d%s", stem.c_str(), numbers[i], extension.c_str());
        made.push_back(InputEntry{name, sources[i], fromTemplate});
    }
    entries.insert(entries.end(), made.begin(), made.end());
}

// Adds an entry for each chain with a known codec. The sources share one stream and one chain list
// through shared pointers and differ in their index, so both stay alive after this call.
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
        // A lone chain is named like a plain file, from tags just when the option asks for it.
        // Several chains need separate names, so the template is tried whatever that option says,
        // then the position: chain 2 of "live.ogg" becomes "live-2.ogg". Skipped chains count too,
        // which keeps the numbers equal to positions in the file.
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

bool probeOggCodec(IInputStream& stream) {
    uint8_t head[64];
    size_t filled = 0;
    stream.seek(0, SEEK_SET);
    while (filled < sizeof head) {
        // A read may deliver less than asked, so it is repeated until the buffer is full or the
        // input ends.
        int64_t n = stream.read(head + filled, static_cast<uint32_t>(sizeof head - filled));
        if (n <= 0) break;
        filled += static_cast<size_t>(n);
    }
    // The next reader of this stream expects to start at byte 0.
    stream.seek(0, SEEK_SET);
    if (filled < 28 || std::memcmp(head, "OggS", 4) != 0) return false;
    // The page header has 27 bytes, the last of them the length of the table that follows. With
    // one segment the packet starts at 28 and 36 bytes are needed; with 30 it would start at 57
    // and end at 65, past the buffer, so the answer is no.
    size_t packet = 27 + size_t(head[26]);
    if (packet + 8 > sizeof head || packet + 8 > filled) return false;
    const uint8_t* p = head + packet;
    return std::memcmp(p, "OpusHead", 8) == 0 ||
           std::memcmp(p,
                       "\x7F"
                       "FLAC",
                       5) == 0 ||
           std::memcmp(p, "\x01vorbis", 7) == 0;
}

// Chooses by extension for cue files and by content for Ogg, then leaves the rest to the factory,
// which gets the already opened stream. One name can add several entries.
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
            try {
                // The file itself serves as base and as input name, since the sheet's audio is in
                // it.
                expandCueSheet(opts, sheet->second, true, name, name, entries);
                return;
            } catch (const std::exception&) {
                // A sheet in a tag that cannot be used leaves the file whole.
            }
        }
    }
    const std::string entryName = entryNameFromTags(name, *source, opts);
    entries.push_back(InputEntry{entryName, source, entryName != name});
}
