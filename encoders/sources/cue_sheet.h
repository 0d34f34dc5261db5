// Cue sheets: the parser that turns the text of a ".cue" file or of a
// "CUESHEET" tag into tracks made of segments, and the step that turns each
// track into one source with its tags. Positions are CD frames (75 a
// second). A sheet is built and used on one thread.
#pragma once

#include "encoders/sources/source.h"

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A stretch of one file, or of silence.
struct CueSegment {
    static constexpr uint32_t kOpenEnd = 0xFFFFFFFF; // to the end of the file
    // The audio between a track's INDEX 00 and INDEX 01, and PREGAP silence:
    // both sort after every real index of the track they end.
    static constexpr uint32_t kPregap = 0x7FFFFFFF;
    static constexpr uint32_t kPostgap = 0x7FFFFFFE;
    // PREGAP silence of the sheet's first track, which has no track before
    // it to end: it plays in front of the track's INDEX 01.
    static constexpr uint32_t kLeadingPregap = 0;

    std::string file; // as written in the sheet, or "__GAP__" for silence
    uint32_t index = 0;
    uint32_t begin = 0;      // 0 for silence
    uint32_t end = kOpenEnd; // for silence, its length
};

struct CueTrack {
    int number = 0; // 0 for the hidden track before track 1
    std::vector<CueSegment> segments;
    std::map<std::string, std::string> fields;
};

class CueSheet {
public:
    // Parses the whole text into this (empty) sheet. Throws
    // std::runtime_error; the sheet is then to be discarded.
    void parseCommand(std::istream& stream);

    // One CompositeSource per track, in sheet order, with its tags. embedded:
    // every file segment reads the file named by base; otherwise FILE names
    // are joined to the folder base ('\\' separates folders, "." and ".."
    // are resolved). selection: the track numbers to build, empty for all.
    // Silence takes the format of its own track's audio. Files are opened
    // through the input factory. Throws the readers' errors,
    // "Start/end offset exceeds length of input file" and the concatenation
    // error of parts of different formats.
    std::vector<std::shared_ptr<ISeekableSource>>
    applyTrackTags(bool embedded, const std::string& base, const std::vector<uint32_t>& selection) const;

    const std::vector<CueTrack>& tracks() const { return m_tracks; }
    // True when selection (track numbers, empty for all) takes track.
    static bool isSelected(const CueTrack& track, const std::vector<uint32_t>& selection);
    const std::map<std::string, std::string>& discFields() const { return m_discFields; }

private:
    void handleLine(const std::vector<std::string>& tokens);
    void setField(const std::string& key, const std::string& value);
    void index(const std::string& numberText, const std::string& timeText);
    void gap(const std::string& command, const std::string& lengthText);
    void attach(CueTrack& track, CueSegment segment);
    TagMap trackTags(const CueTrack& track, const TagMap& fileTags) const;

    unsigned m_line = 0;
    std::string m_currentFile;
    std::vector<CueTrack> m_tracks;
    std::map<std::string, std::string> m_discFields;
};

// The path a FILE name of a sheet in folder stands for.
std::string joinCuePath(const std::string& folder, const std::string& fileName);
