// The input factory: every input name becomes a source here. Raw PCM input
// and Avisynth scripts bypass the probing; everything else goes to the first
// reader whose constructor accepts the stream. A source opened for a path is
// kept for the rest of the run and handed out again for the same path, so
// tracks cut from one file share one reader.
#pragma once

#include "encoders/frontend/options.h"
#include "encoders/sources/input_stream.h"
#include "encoders/sources/source.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The description of header-less PCM from --raw-format, --raw-rate and
// --raw-channels. Throws on a bad format text.
AudioStreamBasicDescription parseRawFormat(const Options& opts);

// Applies --start, --end and --delay to a job's source: the source itself
// when none is given, else a window of it, with silence in front for a
// delay or a negative start. An --end that is negative or not after the
// start is refused with "Invalid time spec for --end" before anything is
// built; the window constructors refuse a window beyond a known length.
std::shared_ptr<ISeekableSource> trimSource(std::shared_ptr<ISeekableSource> source, const Options& opts);

// The text from the last '.' of the last path component, or empty.
std::string fileExtension(const std::string& path);

class InputSourceFactory {
public:
    // A reader constructs itself on the stream (standing at 0) or throws.
    using Reader = std::function<std::shared_ptr<ISeekableSource>(const std::shared_ptr<IInputStream>& stream,
                                                                  const std::string& path)>;

    static InputSourceFactory& instance();

    // Reads --raw (with its format switches) and --ignorelength. The probe
    // order is WAV, MP4, CAF, the program's own readers, FLAC, WavPack, TAK,
    // libsndfile. With exactScriptExtension only ".avs" names a script, else
    // any case of it does. Throws on a bad --raw-format.
    void configure(const Options& opts, std::vector<Reader> programReaders = {},
                   bool exactScriptExtension = false);
    // Empties the cache and forgets the configuration.
    void reset();

    // stream may be empty, then the path is opened. Never returns null.
    std::shared_ptr<ISeekableSource> openInputSource(const std::string& path,
                                                     std::shared_ptr<IInputStream> stream);

private:
    AudioStreamBasicDescription m_rawDescription{};
    bool m_rawInput = false;
    bool m_ignoreLength = false;
    std::vector<Reader> m_programReaders;
    bool m_exactScriptExtension = false;
    std::map<std::string, std::shared_ptr<ISeekableSource>> m_openedSources;
};
