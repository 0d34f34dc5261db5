// The input factory and the raw format switch.
#include "encoders/frontend/inputs/input_factory.h"

#include "encoders/frontend/library_modules.h"
#include "encoders/frontend/util.h"
#include "encoders/sources/libraries/avisynth_source.h"
#include "encoders/sources/caf/caf_source.h"
#include "encoders/sources/composite_source.h"
#include "encoders/sources/flac/flac_source.h"
#include "encoders/sources/mp4/mp4_source.h"
#include "encoders/sources/pcm/raw_source.h"
#include "encoders/sources/libraries/sndfile_source.h"
#include "encoders/sources/stream_format.h"
#include "encoders/sources/libraries/tak_source.h"
#include "encoders/sources/pcm/wave_source.h"
#include "encoders/sources/libraries/wavpack_source.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

// Turns an input name into a readable source and cuts that source to the window the user asked
// for. configure fixes the raw description, the reader list and the flags for a run, and
// openInputSource then tries the cache, the raw branch, the script branch and the readers, in that
// order. Readers refuse a stream by throwing, so exceptions steer the probing here. trimSource
// works on an opened source and wraps it without changing it, which matters because the cache may
// hand the same source to several jobs.
AudioStreamBasicDescription parseRawFormat(const Options& opts) {
    char type = 0;
    char order = 'L';
    int bits = 0;
    // The order letter may be missing and then stays 'L', so "S16" is enough, but type and bits
    // are required. Text after the third field is not looked at: "S16LE" reads 'S', 16 and 'L',
    // and the 'E' is ignored.
    if (std::sscanf(opts.raw_format, "%c%d%c", &type, &bits, &order) < 2)
        throw std::runtime_error("Invalid --raw-format spec");
    type = static_cast<char>(std::toupper(static_cast<unsigned char>(type)));
    order = static_cast<char>(std::toupper(static_cast<unsigned char>(order)));
    if ((type != 'U' && type != 'S' && type != 'F') || (order != 'L' && order != 'B') || bits < 1)
        throw std::runtime_error("Invalid --raw-format spec");
    // Runs after the letter check, so "S33" gets this message while "X33" is refused as a bad
    // spec.
    if (type != 'F' && bits > 32) throw std::runtime_error("Bits per sample too large");
    if (type == 'F' && bits != 32 && bits != 64) throw std::runtime_error("Invalid bits per sample");
    uint32_t flags = type == 'S'   ? uint32_t(kAudioFormatFlagIsSignedInteger)
                     : type == 'F' ? uint32_t(kAudioFormatFlagIsFloat)
                                   : 0u;
    auto asbd = makeLPCMDescription(opts.raw_rate, opts.raw_channels, static_cast<uint32_t>(bits), flags);
    if (order == 'B') asbd.mFormatFlags |= kAudioFormatFlagIsBigEndian;
    return asbd;
}

std::shared_ptr<ISeekableSource> trimSource(std::shared_ptr<ISeekableSource> source, const Options& opts) {
    if (!opts.start && !opts.end && !opts.delay) return source;
    double rate = source->getSampleFormat().mSampleRate;
    int64_t start = 0, end = 0, delay = 0;
    if (opts.start && !parseTimeSpec(opts.start, rate, &start))
        throw std::runtime_error("Invalid time spec for --start");
    if (opts.end && !parseTimeSpec(opts.end, rate, &end))
        throw std::runtime_error("Invalid time spec for --end");
    if (opts.delay && !parseTimeSpec(opts.delay, rate, &delay))
        throw std::runtime_error("Invalid time spec for --delay");
    // A delay other than zero replaces --start. At 44100 Hz a delay of 22050 frames gives start
    // -22050, half a second of silence in front; a delay of -22050 gives start 22050 and cuts that
    // much away.
    if (delay != 0) start = -delay;
    // A window whose end lies before its start would have a negative length,
    // which as a frame count wraps to "to the end" and loses the end point.
    if (end < 0 || (end != 0 && end <= start)) throw std::runtime_error("Invalid time spec for --end");
    if (start < 0) {
        auto composite = std::make_shared<CompositeSource>();
        auto silence = std::make_shared<NullSource>(source->getSampleFormat());
        // The trim gives the silence its length. An end point counts frames of the source, not of
        // the result: start -500 with end 2000 gives 500 silent frames and then 2000 of the
        // source.
        composite->addSource(std::make_shared<TrimmedSource>(silence, 0, static_cast<uint64_t>(-start)));
        composite->addSource(end > 0 ? std::make_shared<TrimmedSource>(source, 0, static_cast<uint64_t>(end))
                                     : source);
        return composite;
    }
    // An end of 0 stands for no end point, so the window runs to the end of the source. Start 1000
    // with end 5000 gives 4000 frames.
    uint64_t duration = end != 0 ? static_cast<uint64_t>(end - start) : kUnknownLength;
    return std::make_shared<TrimmedSource>(source, static_cast<uint64_t>(start), duration);
}

std::string fileExtension(const std::string& path) {
    auto slash = path.find_last_of("/\\");
    auto dot = path.find_last_of('.');
    // A dot before the last separator belongs to a folder name, as in "d.avs/x", and must not
    // count as an extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return path.substr(dot);
}

InputSourceFactory& InputSourceFactory::instance() {
    static InputSourceFactory factory;
    return factory;
}

namespace {
// A reader whose constructor takes the stream alone.
template <typename Source> InputSourceFactory::Reader readerOf() {
    // The result is converted to the base pointer so that lambdas for different source types fit
    // the one Reader type. The path goes unused.
    return [](const std::shared_ptr<IInputStream>& stream, const std::string&) {
        return std::shared_ptr<ISeekableSource>(std::make_shared<Source>(stream));
    };
}
} // namespace

void InputSourceFactory::configure(const Options& opts, std::vector<Reader> programReaders,
                                   bool exactScriptExtension) {
    // Clearing first means that a --raw-format error below leaves an empty, unconfigured factory
    // and not the settings of an earlier run. m_rawInput is set only once the description has
    // parsed.
    reset();
    if (opts.raw) {
        m_rawDescription = parseRawFormat(opts);
        m_rawInput = true;
    }
    m_ignoreLength = opts.ignorelength;
    m_programReaders = std::move(programReaders);
    m_exactScriptExtension = exactScriptExtension;
}

void InputSourceFactory::reset() {
    // Only the factory's references go; a source still held by a job lives on.
    m_openedSources.clear();
    m_programReaders.clear();
    m_exactScriptExtension = false;
    m_rawInput = false;
    m_ignoreLength = false;
}

std::shared_ptr<ISeekableSource> InputSourceFactory::openInputSource(const std::string& path,
                                                                     std::shared_ptr<IInputStream> stream) {
    // The lookup comes before the stream is touched, so on a hit a passed stream keeps its
    // position and goes unused. The key is the path text as given; two spellings of one file give
    // two sources.
    if (auto cached = m_openedSources.find(path); cached != m_openedSources.end()) return cached->second;
    std::string extension = fileExtension(path);
    if (stream)
        stream->seek(0, SEEK_SET);
    else
        stream = std::make_shared<SeekableInputStream>(path);
    if (m_rawInput) {
        std::shared_ptr<ISeekableSource> source = std::make_shared<RawSource>(stream, m_rawDescription);
        m_openedSources[path] = source;
        return source;
    }
    // Scripts are not cached: each use runs the script afresh. ulmecor64
    // takes only the exact lower-case extension.
    if ((m_exactScriptExtension ? extension : toLowerString(extension)) == ".avs")
        return std::make_shared<AvisynthSource>(path);

    // The WAV reader is written out because it also needs m_ignoreLength. The list lives only for
    // this call, so capturing this is enough.
    std::vector<Reader> readers{[this](const std::shared_ptr<IInputStream>& s, const std::string&) {
                                    return std::shared_ptr<ISeekableSource>(
                                        std::make_shared<WaveSource>(s, m_ignoreLength));
                                },
                                readerOf<MMTISOBMFFSource>(), readerOf<CAFSource>()};
    // Order decides when several readers would accept a stream: the program's own readers get
    // their turn before FLAC and the library readers, but after WAV, MP4 and CAF.
    readers.insert(readers.end(), m_programReaders.begin(), m_programReaders.end());
    readers.push_back(readerOf<FLACSource>());
    readers.push_back([](const std::shared_ptr<IInputStream>& s, const std::string& p) {
        return std::shared_ptr<ISeekableSource>(std::make_shared<WavpackSource>(s, p));
    });
    readers.push_back(readerOf<TakSource>());
    readers.push_back(readerOf<LibSndfileSource>());
    for (const auto& reader : readers) {
        try {
            auto source = reader(stream, path);
            // Reached only when the reader did not throw, so a failed attempt leaves no cache
            // entry.
            m_openedSources[path] = source;
            return source;
        } catch (...) {
            // Not this reader's format (or damaged): the next one is asked.
            stream->seek(0, SEEK_SET);
        }
    }
    throw std::runtime_error("Not available input file format");
}
