// Input expansion: one input name can stand for several jobs. A cue sheet
// (a ".cue" file, or the "CUESHEET" tag of an audio file) gives one entry
// per selected track and a chained Ogg file one per chain of a supported
// codec; any other input gives one entry. expandInput (run_main.h) is the
// entry point; the steps are declared here. Main thread.
#pragma once

#include "encoders/frontend/run_main.h"

#include <stdexcept>
#include <string>
#include <vector>

class IInputStream;

// A --cue-tracks selection that takes no track of a sheet: the run cannot do
// what it was asked, also for a sheet embedded in an audio file.
class NoCueTrackSelected : public std::runtime_error {
public:
    explicit NoCueTrackSelected(const std::string& inputName)
        : std::runtime_error(inputName + ": --cue-tracks selects no track of the cue sheet") {}
};

// Appends one entry per selected track of the sheet in text. embedded: the
// sheet came from the tag of the audio file base; otherwise base is the
// folder its FILE names are relative to. inputName (the cue file or the
// audio file) names a track whose template gives no file name. Appends
// nothing when it throws the parser's or the readers' errors, or
// NoCueTrackSelected.
void expandCueSheet(const Options& opts, const std::string& text, bool embedded, const std::string& base,
                    const std::string& inputName, std::vector<InputEntry>& entries);

// True when the stream begins with an Ogg page whose first packet is an
// Opus, FLAC or Vorbis header (within its first 64 bytes), or when one of the
// beginning-of-stream pages that open the first link starts such a header.
// Leaves the stream at 0.
bool probeOggCodec(IInputStream& stream);

// Appends one entry per chain of a supported codec (Opus, FLAC, Vorbis) of
// the Ogg file name read by stream; other chains print a warning. Entries
// of a file with several chains are named by the template, or numbered
// ("live-2.ogg") when it gives nothing. Throws the chain scanner's errors.
void expandOggChains(const std::string& name, const Options& opts,
                     const std::shared_ptr<IInputStream>& stream, std::vector<InputEntry>& entries);

// The name of an input's entry: its own name, or with --fname-from-tag the
// template's name for its tags followed by ".stub", when that is not empty.
std::string entryNameFromTags(const std::string& inputName, const ISeekableSource& source,
                              const Options& opts);
