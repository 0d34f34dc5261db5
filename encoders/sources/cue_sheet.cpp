// The cue sheet parser and the track sources built from a sheet.
#include "encoders/sources/cue_sheet.h"

#include "encoders/frontend/inputs/input_factory.h"
#include "encoders/sinks/tags/tag_keys.h"
#include "encoders/sources/composite_source.h"
#include "encoders/sources/strutil.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <stdexcept>

namespace {

// Splits a sheet into commands, gathers them into tracks made of segments, and later builds one
// joined source per track. Parsing comes first: each line is dispatched against the current file
// and the newest track, and both index points and gaps become segments whose place in a track is
// settled by their index value. Helpers throw plain runtime errors, to which the dispatcher adds
// the line number. Building then opens the files, cuts a window for each segment, joins the
// windows and lays the sheet's tags over those of the files.
const char* const kGapFile = "__GAP__";

// An error that already carries its "cuesheet: " text and is not given the
// line of the command that raised it.
class CueSheetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "mm:ss:ff" as three unsigned numbers, or false.
bool readMsf(const std::string& text, unsigned* minutes, unsigned* seconds, unsigned* frames) {
    // Text after the third number is ignored, and range checks are left to the caller.
    return std::sscanf(text.c_str(), "%u:%u:%u", minutes, seconds, frames) == 3;
}

uint64_t cueToSampleFrames(uint32_t cueFrames, double rate) {
    // Rounds to the nearest sample: one CD frame is exactly 588 samples at 44100 Hz, but 426.67 at
    // 32000 Hz, which becomes 427.
    return static_cast<uint64_t>(std::floor(cueFrames / 75.0 * rate + 0.5));
}

} // namespace

std::string joinCuePath(const std::string& folder, const std::string& fileName) {
    std::string name = fileName;
    std::replace(name.begin(), name.end(), '\\', '/');
    std::filesystem::path path(name);
    // An absolute name ignores the folder. Otherwise "..\x.wav" in "music/cd1" becomes
    // "music/x.wav", worked out from the text alone without touching the disk.
    if (!path.is_absolute()) path = std::filesystem::path(folder) / path;
    return path.lexically_normal().string();
}

void CueSheet::parseCommand(std::istream& stream) {
    unsigned line = 1;
    std::vector<std::string> tokens;
    std::string token;
    auto endToken = [&] {
        if (!token.empty()) tokens.push_back(std::move(token));
        // A moved-from string has no specified content, so it is emptied before the next token is
        // collected.
        token.clear();
    };
    auto endLine = [&] {
        endToken();
        // Blank lines stop here; handleLine reads tokens[0] and needs at least one token.
        if (!tokens.empty()) {
            m_line = line;
            handleLine(tokens);
        }
        tokens.clear();
    };
    for (int c; (c = stream.get()) != std::char_traits<char>::eof();) {
        if (c == '\n') {
            endLine();
            ++line;
        } else if (c == '\t' || c == '\r' || c == ' ') {
            endToken();
        } else if (c == '"') {
            // A quoted part: separators belong to the token, "" is one quote.
            while ((c = stream.get()) != std::char_traits<char>::eof()) {
                if (c == '\n') throw CueSheetError(formatString("cuesheet: runaway string at line %u", line));
                if (c == '"') {
                    // A quote followed by another is kept as one character, so "say ""hi""" yields
                    // say "hi". A single quote only ends the quoted part, not the token, which
                    // goes on until a separator.
                    if (stream.peek() != '"') break;
                    stream.get();
                }
                token += static_cast<char>(c);
            }
        } else {
            token += static_cast<char>(c);
        }
    }
    // The last line may end without a newline and is still waiting to be handled.
    endLine();
    for (const auto& track : m_tracks) {
        // Can only be checked once all the text is read, since a track's index points follow its
        // TRACK line. Joined index points keep the index of the first, so a track whose INDEX 02
        // was merged into INDEX 01 still passes.
        bool hasIndex01 = std::any_of(track.segments.begin(), track.segments.end(),
                                      [](const CueSegment& s) { return s.index == 1; });
        if (!hasIndex01)
            throw CueSheetError(
                formatString("cuesheet: INDEX01 not found on track %u", unsigned(track.number)));
    }
}

void CueSheet::handleLine(const std::vector<std::string>& tokens) {
    // The counts include the command word itself.
    static const std::pair<const char*, size_t> commands[] = {
        {"FILE", 3},    {"TRACK", 3}, {"INDEX", 3},     {"POSTGAP", 2},    {"PREGAP", 2}, {"REM", 3},
        {"CATALOG", 2}, {"ISRC", 2},  {"PERFORMER", 2}, {"SONGWRITER", 2}, {"TITLE", 2},
    };
    const std::string& command = tokens[0];
    auto entry = std::find_if(std::begin(commands), std::end(commands),
                              [&](const auto& c) { return command == c.first; });
    if (entry == std::end(commands)) return; // not a command of ours
    try {
        if (tokens.size() != entry->second) {
            // A remark is free text; only one of exactly a key and a value is stored as a field.
            if (command == "REM") return;
            throw std::runtime_error(formatString("wrong num args for %s command", command.c_str()));
        }
        if (command == "FILE") {
            m_currentFile = tokens[1];
        } else if (command == "TRACK") {
            if (tokens[2] != "AUDIO") return;
            CueTrack track;
            if (std::sscanf(tokens[1].c_str(), "%d", &track.number) != 1)
                throw std::runtime_error("Invalid TRACK number");
            // From here on this is the newest track, which receives the fields and index points
            // that follow.
            m_tracks.push_back(std::move(track));
        } else if (command == "INDEX") {
            index(tokens[1], tokens[2]);
        } else if (command == "PREGAP" || command == "POSTGAP") {
            gap(command, tokens[1]);
        } else if (command == "REM") {
            setField(tokens[1], tokens[2]);
        } else {
            setField(command, tokens[1]);
        }
    } catch (const CueSheetError&) {
        // Must come before the handler below: CueSheetError is itself a runtime_error and would
        // get the prefix a second time.
        throw;
    } catch (const std::runtime_error& e) {
        throw CueSheetError(formatString("cuesheet: %s at line %u", e.what(), m_line));
    }
}

void CueSheet::setField(const std::string& key, const std::string& value) {
    (m_tracks.empty() ? m_discFields : m_tracks.back().fields)[key] = value;
}

void CueSheet::index(const std::string& numberText, const std::string& timeText) {
    if (m_tracks.empty()) throw std::runtime_error("INDEX command before TRACK");
    if (m_currentFile.empty()) throw std::runtime_error("INDEX command before FILE");
    unsigned number;
    if (std::sscanf(numberText.c_str(), "%u", &number) != 1) throw std::runtime_error("Invalid INDEX number");
    unsigned minutes, seconds, frames;
    if (!readMsf(timeText, &minutes, &seconds, &frames) || seconds > 59 || frames > 74)
        throw std::runtime_error("Invalid INDEX time format");
    // 02:30:15 gives (2 * 60 + 30) * 75 + 15 = 11265 CD frames.
    uint64_t time = (uint64_t(minutes) * 60 + seconds) * 75 + frames;
    // Minutes are not limited, but a position must fit the 32-bit field
    // without meaning "to the end of the file".
    if (time >= CueSegment::kOpenEnd) throw std::runtime_error("Invalid INDEX time format");
    uint32_t t = static_cast<uint32_t>(time);

    // The newest segment of a file ends where this index begins, when it is
    // of the same file; a segment of another file runs to its file's end.
    for (auto track = m_tracks.rbegin(); track != m_tracks.rend(); ++track) {
        // Silence is skipped because its begin and end give a length, not a position in a file.
        // Tracks still without a file segment are passed over, so the search reaches back into
        // earlier tracks.
        auto segment = std::find_if(track->segments.rbegin(), track->segments.rend(),
                                    [](const CueSegment& s) { return s.file != kGapFile; });
        if (segment == track->segments.rend()) continue;
        if (segment->file == m_currentFile) {
            // Equal times are refused too, so no closed file segment is empty.
            if (segment->begin >= t) throw std::runtime_error("INDEX time must be in ascending order");
            segment->end = t;
        }
        break;
    }

    // Open until the next index point of the same file closes it; the last one stays open.
    CueSegment segment{m_currentFile, number, t, CueSegment::kOpenEnd};
    if (number != 0) {
        attach(m_tracks.back(), std::move(segment));
    } else if (m_tracks.size() == 1) {
        // Audio before track 1's INDEX 01: a hidden track of its own.
        CueTrack hidden;
        hidden.fields["title"] = "(HTOA)";
        // Inserted in front, so that back() is still the track being parsed and its later lines go
        // to the right place.
        m_tracks.insert(m_tracks.begin(), std::move(hidden));
        // Stored as index 1 so that the hidden track passes the INDEX 01 check at the end of
        // parsing.
        segment.index = 1;
        attach(m_tracks.front(), std::move(segment));
    } else {
        // The pregap of a track is played at the end of the track before it.
        segment.index = CueSegment::kPregap;
        // With track 1 from 0 and track 2's INDEX 00 at 9000 and INDEX 01 at 9150, all in one
        // file, track 1 first ends at 9000, is reopened by this segment in attach(), and finally
        // ends at 9150.
        attach(m_tracks[m_tracks.size() - 2], std::move(segment));
    }
}

void CueSheet::gap(const std::string& command, const std::string& lengthText) {
    if (m_tracks.empty()) throw std::runtime_error(command + " command before TRACK");
    unsigned minutes, seconds, frames;
    if (!readMsf(lengthText, &minutes, &seconds, &frames))
        throw std::runtime_error("Invalid " + command + " time format");
    // A minute is 60 * 75 = 4500 CD frames, so 00:02:00 gives 150.
    uint32_t length = minutes * 4500 + seconds * 75 + frames;
    CueSegment segment{kGapFile, 0, 0, length};
    if (command == "POSTGAP") {
        // One below kPregap, so a track's own POSTGAP can be followed by the silence of the next
        // track's PREGAP.
        segment.index = CueSegment::kPostgap;
        attach(m_tracks.back(), std::move(segment));
    } else if (m_tracks.size() > 1) {
        segment.index = CueSegment::kPregap;
        attach(m_tracks[m_tracks.size() - 2], std::move(segment));
    } else {
        // Before the first track's index points, wherever the line stands.
        CueTrack& track = m_tracks.back();
        if (!track.segments.empty() && track.segments.front().index == CueSegment::kLeadingPregap)
            throw CueSheetError(
                formatString("cuesheet: conflicting use of INDEX00 or PREGAP found on track %u-%u",
                             unsigned(track.number - 1), unsigned(track.number)));
        segment.index = CueSegment::kLeadingPregap;
        // Goes in directly instead of through attach(), which only appends and would refuse index
        // 0 after an INDEX 01.
        track.segments.insert(track.segments.begin(), std::move(segment));
    }
}

void CueSheet::attach(CueTrack& track, CueSegment segment) {
    if (!track.segments.empty()) {
        CueSegment& last = track.segments.back();
        // Index values must rise within a track. If the last one is kPregap, the next track has
        // already added its pregap here, which gets a message naming both tracks.
        if (last.index >= segment.index) {
            if (last.index == CueSegment::kPregap)
                throw CueSheetError(
                    formatString("cuesheet: conflicting use of INDEX00 or PREGAP found on track %u-%u",
                                 unsigned(track.number), unsigned(track.number + 1)));
            throw CueSheetError(formatString("cuesheet: INDEX must be in strictly ascending order: track %u",
                                             unsigned(track.number)));
        }
        // Consecutive index points of one file are one stretch.
        if (last.file == segment.file && segment.begin == last.end) {
            // Segments 0 to 4500 and 4500 to the file's end become one, so the file is opened once
            // for both. The index of the first is kept.
            last.end = segment.end;
            return;
        }
    }
    track.segments.push_back(std::move(segment));
}

// Builds the tags in layers, later ones winning: the files' tags, then the disc's fields, then the
// track's own.
TagMap CueSheet::trackTags(const CueTrack& track, const TagMap& fileTags) const {
    static const std::regex perTrack("^CUE_TRACK(\\d+)_(.*)$", std::regex::ECMAScript | std::regex::icase);
    TagMap tags;
    for (const auto& [key, value] : fileTags) {
        std::smatch match;
        if (!std::regex_match(key, match, perTrack)) {
            tags[key] = value;
            continue;
        }
        // Under its canonical key, so that the sheet's own field of the same
        // name replaces it and templates find it.
        if (std::strtol(match[1].str().c_str(), nullptr, 10) == track.number)
            tags[canonicalTagKey(match[2].str())] = value;
    }
    TagMap disc;
    for (const auto& [key, value] : m_discFields) {
        // On the disc level these two name the album's artist and the album; kept under their own
        // names they would pass for the track's.
        if (key == "PERFORMER") {
            disc["artist"] = value;
            disc["ALBUM ARTIST"] = value;
        } else if (key == "TITLE") {
            disc["album"] = value;
        } else {
            disc[key] = value;
        }
    }
    TagMap cue = normalizeTrackDiscTags(disc);
    // A field of the track replaces the disc's field of the same meaning,
    // so both are compared by their canonical keys.
    for (const auto& [key, value] : track.fields)
        cue[key == "PERFORMER" ? std::string("artist") : canonicalTagKey(key)] = value;
    // Set after the track's fields, so none of them can replace it; track 3 of 12 gives "3/12".
    cue["track number"] = formatString("%u/%u", unsigned(track.number), unsigned(m_tracks.size()));
    for (const auto& [key, value] : normalizeTrackDiscTags(cue))
        tags[key] = value;
    return tags;
}

bool CueSheet::isSelected(const CueTrack& track, const std::vector<uint32_t>& selection) {
    // The number is compared as a 64-bit value, so a negative track number cannot match a large
    // unsigned one.
    return selection.empty() ||
           std::find(selection.begin(), selection.end(), int64_t(track.number)) != selection.end();
}

std::vector<std::shared_ptr<ISeekableSource>>
CueSheet::applyTrackTags(bool embedded, const std::string& base,
                         const std::vector<uint32_t>& selection) const {
    std::vector<std::shared_ptr<ISeekableSource>> built;
    for (const auto& track : m_tracks) {
        if (!isSelected(track, selection)) continue;
        // File segments first: the track's silence takes their format.
        std::vector<std::shared_ptr<ISeekableSource>> files(track.segments.size());
        for (size_t i = 0; i < track.segments.size(); ++i) {
            const CueSegment& segment = track.segments[i];
            if (segment.file == kGapFile) continue;
            std::string path = embedded ? base : joinCuePath(base, segment.file);
            files[i] = InputSourceFactory::instance().openInputSource(path, nullptr);
        }
        auto composite = std::make_shared<CompositeSource>();
        for (size_t i = 0; i < track.segments.size(); ++i) {
            const CueSegment& segment = track.segments[i];
            std::shared_ptr<ISeekableSource> source = files[i];
            if (!source) {
                // Silence takes the format of the track's own audio, which
                // it must match to be joined to it (every track has an INDEX
                // 01 of a file).
                auto own =
                    std::find_if(files.begin(), files.end(), [](const auto& f) { return f != nullptr; });
                if (own == files.end()) continue;
                source = std::make_shared<NullSource>((*own)->getSampleFormat());
            }
            double rate = source->getSampleFormat().mSampleRate;
            uint64_t start = cueToSampleFrames(segment.begin, rate);
            // The length is the difference of two rounded positions, so neighbouring segments meet
            // without a gap or overlap. At 32000 Hz, CD frames 1 to 2 span samples 427 to 853,
            // which is 426; rounding the length alone would give 427.
            uint64_t count = segment.end == CueSegment::kOpenEnd
                                 ? kUnknownLength
                                 : cueToSampleFrames(segment.end, rate) - start;
            composite->addSource(std::make_shared<TrimmedSource>(source, start, count));
        }
        // The tags merged from the files are read before they are replaced. Nothing here seeks the
        // composite, so its reader must do so to place the first window.
        composite->setTags(trackTags(track, composite->getTags()));
        built.push_back(composite);
    }
    return built;
}
