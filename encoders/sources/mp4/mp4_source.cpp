// Reading MP4/M4A files.
#include "encoders/sources/mp4/mp4_source.h"

#include "encoders/sources/channel_layout.h"
#include "encoders/sources/flac/flac_packet_decoder.h"
#include "encoders/sources/ogg/opus_packet_decoder.h"
#include "encoders/sources/program_codecs.h"
#include "encoders/sources/stream_format.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace {

// Checked before the buffers are allocated, so that a size field in the file cannot ask for
// unlimited memory.
constexpr uint64_t kMaxMovieSize = 32 * 1024 * 1024;
constexpr uint32_t kMaxSampleSize = 64 * 1024 * 1024;
// Real files have one or two edits; a list beyond this is not played.
constexpr size_t kMaxEdits = 4096;
// Frames beyond this are no real position (about 200 years at 44.1 kHz).
constexpr int64_t kMaxFrames = int64_t(1) << 48;

// Big-endian fields read from a byte range; reads past its end give 0.
class Fields {
public:
    // Keeps only a pointer, so the bytes must outlive this object.
    Fields(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // The position also advances past the end, so left() stays 0 there and loops that test it
    // stop. Widths up to 8 bytes fit the result.
    uint64_t get(int width) {
        uint64_t value = 0;
        for (int i = 0; i < width; ++i)
            value = value << 8 | (m_at < m_size ? m_data[m_at++] : (++m_at, 0));
        return value;
    }
    void skip(size_t n) { m_at += n; }
    size_t left() const { return m_at < m_size ? m_size - m_at : 0; }
    // Held to the end of the range, so that after a skip beyond it the pair here() and left()
    // describes an empty range.
    const uint8_t* here() const { return m_data + std::min(m_at, m_size); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Calls visit(type, body, size) for each box of a range, in order. A box that
// would run past the range ends the walk.
void forEachBox(const uint8_t* data, size_t size,
                const std::function<void(uint32_t, const uint8_t*, size_t)>& visit) {
    size_t at = 0;
    // The position never passes size, so this subtraction cannot wrap.
    while (size - at >= 8) {
        Fields f(data + at, size - at);
        uint64_t boxSize = f.get(4);
        uint32_t type = uint32_t(f.get(4));
        size_t header = 8;
        // A size of 1 means that a 64-bit size follows the type, making the header 16 bytes; a
        // size of 0 means that the box runs to the end of the range.
        if (boxSize == 1) {
            if (size - at < 16) break;
            boxSize = f.get(8);
            header = 16;
        } else if (boxSize == 0) {
            boxSize = size - at;
        }
        // Requiring at least the header's length also makes each round move forward; a box size
        // below that would otherwise stall the walk or wrap the body size.
        if (boxSize < header || boxSize > size - at) break;
        visit(type, data + at + header, size_t(boxSize) - header);
        at += size_t(boxSize);
    }
}

// Copies the tables as they are stored. The boxes may come in any order, because nothing is
// combined until buildIndex() runs after the whole track has been read.
void parseSampleTable(Mp4Track* track, const uint8_t* data, size_t size) {
    forEachBox(data, size, [&](uint32_t type, const uint8_t* body, size_t bodySize) {
        Fields f(body, bodySize);
        f.skip(4); // version and flags
        switch (type) {
        case fourcc("stsd"): {
            f.skip(4);
            // The first sample entry: its name, then for audio entries the
            // fixed fields (longer in versions 1 and 2) and child boxes.
            forEachBox(f.here(), f.left(), [&](uint32_t entry, const uint8_t* e, size_t eSize) {
                // A coding name that is already set marks the first entry as taken, so later
                // entries are passed over.
                if (track->codingName) return;
                track->codingName = entry;
                Fields fields(e, eSize);
                fields.skip(8);
                uint64_t version = fields.get(2);
                // The 28 bytes are the 8 skipped above plus 20 of sound fields. Child boxes start
                // after them, or after 44 bytes in version 1 and 64 in version 2.
                size_t fixed = 28 + (version == 1 ? 16 : version == 2 ? 36 : 0);
                if (eSize < fixed) return;
                forEachBox(e + fixed, eSize - fixed, [&](uint32_t child, const uint8_t* c, size_t cSize) {
                    // The first two kinds lose their 4 bytes of version and flags here. A dfLa
                    // body keeps them, and setupDecoder() drops them later.
                    if (child == fourcc("esds") || child == fourcc("alac"))
                        track->config.assign(c + std::min<size_t>(4, cSize), c + cSize);
                    else if (child == fourcc("dfLa") || child == fourcc("dOps"))
                        track->config.assign(c, c + cSize);
                });
            });
            break;
        }
        case fourcc("stts"): {
            uint64_t count = f.get(4);
            // The count comes from the file, so the bytes that are left limit the loop too. The
            // braces evaluate left to right, which reads the sample count before the duration.
            for (uint64_t i = 0; i < count && f.left() >= 8; ++i)
                track->timeRuns.push_back({uint32_t(f.get(4)), uint32_t(f.get(4))});
            break;
        }
        case fourcc("stsc"): {
            uint64_t count = f.get(4);
            for (uint64_t i = 0; i < count && f.left() >= 12; ++i) {
                uint32_t first = uint32_t(f.get(4));
                uint32_t perChunk = uint32_t(f.get(4));
                f.skip(4);
                track->chunkRuns.push_back({first, perChunk});
            }
            break;
        }
        case fourcc("stsz"): {
            track->fixedSampleSize = uint32_t(f.get(4));
            uint64_t count = f.get(4);
            // With one common size there is no table, and the stated count is taken. Otherwise the
            // count is that of the sizes really present, so each sample below it has an entry in
            // sampleSizes.
            if (track->fixedSampleSize) {
                track->sampleCount = count;
            } else {
                for (uint64_t i = 0; i < count && f.left() >= 4; ++i)
                    track->sampleSizes.push_back(uint32_t(f.get(4)));
                track->sampleCount = track->sampleSizes.size();
            }
            break;
        }
        case fourcc("stco"):
        case fourcc("co64"): {
            const int width = type == fourcc("co64") ? 8 : 4;
            uint64_t count = f.get(4);
            for (uint64_t i = 0; i < count && f.left() >= size_t(width); ++i)
                track->chunkOffsets.push_back(f.get(width));
            break;
        }
        default:
            break;
        }
    });
}

Mp4Track parseTrack(const uint8_t* data, size_t size) {
    Mp4Track track;
    // A std::function so that the lambda can pass itself on for the container boxes, whose
    // children are then handled by the same switch.
    std::function<void(uint32_t, const uint8_t*, size_t)> visit = [&](uint32_t type, const uint8_t* body,
                                                                      size_t bodySize) {
        Fields f(body, bodySize);
        switch (type) {
        case fourcc("tkhd"): {
            uint64_t version = f.get(1);
            // The flags are 24 bits wide and the lowest one says that the track is enabled.
            // readChapterTrack() depends on it.
            track.enabled = f.get(3) & 1;
            f.skip(version == 1 ? 16 : 8);
            track.id = uint32_t(f.get(4));
            break;
        }
        case fourcc("elst"): {
            uint64_t version = f.get(1);
            f.skip(3);
            uint64_t count = f.get(4);
            // Version 1 has two 8-byte fields and a 4-byte rate, version 0 has three 4-byte
            // fields.
            const size_t entrySize = version == 1 ? 20 : 12;
            for (uint64_t i = 0; i < count && f.left() >= entrySize && track.edits.size() < kMaxEdits; ++i) {
                Mp4Track::Edit edit;
                edit.segmentDuration = f.get(version == 1 ? 8 : 4);
                // The 32-bit value goes through int32_t to keep its sign: 0xFFFFFFFF must become
                // -1, the mark of an empty edit, and not 4294967295.
                edit.mediaTime = version == 1 ? int64_t(f.get(8)) : int64_t(int32_t(uint32_t(f.get(4))));
                f.skip(4);
                track.edits.push_back(edit);
            }
            break;
        }
        case fourcc("tref"):
            // The type of each child box names the kind of reference, and its body is a plain list
            // of track ids.
            forEachBox(body, bodySize, [&](uint32_t kind, const uint8_t* ids, size_t idsSize) {
                Fields r(ids, idsSize);
                while (r.left() >= 4)
                    track.references[kind].push_back(uint32_t(r.get(4)));
            });
            break;
        case fourcc("mdhd"): {
            uint64_t version = f.get(1);
            f.skip(3 + (version == 1 ? 16 : 8));
            track.timescale = uint32_t(f.get(4));
            track.duration = f.get(version == 1 ? 8 : 4);
            break;
        }
        case fourcc("hdlr"):
            f.skip(8);
            track.handler = uint32_t(f.get(4));
            break;
        case fourcc("stbl"):
            parseSampleTable(&track, body, bodySize);
            break;
        case fourcc("edts"):
        case fourcc("mdia"):
        case fourcc("minf"):
            forEachBox(body, bodySize, visit);
            break;
        default:
            break;
        }
    };
    forEachBox(data, size, visit);
    // Has to wait until all boxes are read, since the index joins chunk runs, chunk offsets and
    // sample sizes.
    track.buildIndex();
    return track;
}

// The object type of an esds configuration's decoder configuration, 0 when
// there is none.
uint8_t objectTypeOf(const std::vector<uint8_t>& esds) {
    // Walks the descriptors by hand: an outer one with tag 3, its 2-byte id and flags, then the
    // decoder configuration with tag 4, whose first body byte is the result.
    const uint8_t* p = esds.data();
    const uint8_t* end = p + esds.size();
    auto es = readDescriptorHeader(p, end);
    if (!es || es->tag != 0x03 || es->body + 3 > end) return 0;
    p = es->body;
    uint8_t flags = p[2];
    p += 3;
    // The flags announce optional fields ahead of the next descriptor: 2 bytes, a string with a
    // length byte, and 2 more bytes. They have to be stepped over in this order.
    if (flags & 0x80) p += 2;
    if ((flags & 0x40) && p < end) p += 1 + *p;
    if (flags & 0x20) p += 2;
    if (p >= end) return 0;
    auto config = readDescriptorHeader(p, end);
    if (!config || config->tag != 0x04 || config->body >= end) return 0;
    return *config->body;
}

int64_t clampFrames(double value) {
    // Written as a negation so that NaN gives 0 as well. The upper limit is tested before the
    // cast, because converting a double that is out of range is undefined.
    if (!(value > 0)) return 0;
    return value >= double(kMaxFrames) ? kMaxFrames : int64_t(value);
}

} // namespace

// Turns the chunk runs into a running total of samples. With runs of 3 samples from chunk 1 and 2
// from chunk 3, and 8 samples in all, chunkFirstSample becomes 0, 3, 6, 8.
void Mp4Track::buildIndex() {
    // Chunk c holds samples chunkFirstSample[c] up to chunkFirstSample[c + 1].
    chunkFirstSample.assign(1, 0);
    size_t run = 0;
    for (size_t c = 0; c < chunkOffsets.size() && chunkFirstSample.back() < sampleCount; ++c) {
        // The file numbers chunks from 1 and c counts from 0, hence c + 1. A run holds until the
        // chunk where the next one begins.
        while (run + 1 < chunkRuns.size() && chunkRuns[run + 1].firstChunk <= c + 1)
            ++run;
        uint64_t perChunk =
            run < chunkRuns.size() && chunkRuns[run].firstChunk <= c + 1 ? chunkRuns[run].samplesPerChunk : 0;
        chunkFirstSample.push_back(std::min(sampleCount, chunkFirstSample.back() + perChunk));
    }
    sampleOffsets.clear();
    // With a common size, locate() computes offsets from the chunk, so no list is built whose
    // length would follow a count merely stated in the file.
    if (fixedSampleSize) return;
    for (size_t c = 0; c + 1 < chunkFirstSample.size(); ++c) {
        uint64_t offset = chunkOffsets[c];
        // Samples lie one after another in their chunk, so each offset is the one before plus that
        // sample's size.
        for (uint64_t s = chunkFirstSample[c]; s < chunkFirstSample[c + 1]; ++s) {
            sampleOffsets.push_back(offset);
            offset += sampleSizes[size_t(s)];
        }
    }
}

// Returns false for a sample past the count or one that no chunk covers; the outputs are then left
// unchanged.
bool Mp4Track::locate(uint64_t sample, uint64_t* offset, uint32_t* size) const {
    if (sample >= sampleCount) return false;
    if (!fixedSampleSize) {
        if (sample >= sampleOffsets.size()) return false;
        *offset = sampleOffsets[size_t(sample)];
        *size = sampleSizes[size_t(sample)];
        return true;
    }
    // The first entry greater than the sample belongs to the following chunk. With 0, 3, 6, 8,
    // sample 3 finds the 6 at index 2 and so lies in chunk 1, as its first sample. Reaching the
    // end means that the chunks do not cover it.
    auto next = std::upper_bound(chunkFirstSample.begin(), chunkFirstSample.end(), sample);
    if (next == chunkFirstSample.begin() || next == chunkFirstSample.end()) return false;
    size_t chunk = size_t(next - chunkFirstSample.begin()) - 1;
    *offset = chunkOffsets[chunk] + (sample - chunkFirstSample[chunk]) * fixedSampleSize;
    *size = fixedSampleSize;
    return true;
}

// Walks the runs and takes off the samples of each one passed. With runs of 2 samples lasting 100
// and 1 lasting 50, sample 2 becomes 0 in the second run and gives 50. Past the last run the
// result is 0.
uint32_t Mp4Track::sampleDuration(uint64_t sample) const {
    for (const auto& run : timeRuns) {
        if (sample < run.count) return run.delta;
        sample -= run.count;
    }
    return 0;
}

MMTISOBMFFSource::MMTISOBMFFSource(std::shared_ptr<IInputStream> stream) : m_stream(std::move(stream)) {
    const int64_t saved = m_stream->tell();
    try {
        uint8_t head[8];
        m_stream->seek(0, SEEK_SET);
        if (m_stream->read(head, 8) != 8 || std::memcmp(head + 4, "ftyp", 4) != 0)
            throw std::runtime_error("Not an MP4 file");
        // The top-level boxes up to the movie box, which is read whole.
        int64_t at = 0;
        std::vector<uint8_t> moov;
        for (;;) {
            if (m_stream->seek(at, SEEK_SET) != at) throw std::runtime_error("movie box not found");
            uint8_t header[16];
            if (m_stream->read(header, 8) != 8) throw std::runtime_error("movie box not found");
            Fields f(header, 8);
            uint64_t size = f.get(4);
            uint32_t type = uint32_t(f.get(4));
            uint64_t headerSize = 8;
            if (size == 1) {
                if (m_stream->read(header + 8, 8) != 8) throw std::runtime_error("movie box not found");
                size = Fields(header + 8, 8).get(8);
                // A size of 0 means up to the end of the file. If the stream cannot tell its size,
                // the 0 stays and is refused below.
                headerSize = 16;
            } else if (size == 0 && m_stream->size() >= at) {
                size = uint64_t(m_stream->size() - at);
            }
            // The lower bound keeps the walk moving forward, the upper one keeps the next position
            // within int64_t.
            if (size < headerSize || size > uint64_t(INT64_MAX - at))
                throw std::runtime_error("invalid box size");
            if (type == fourcc("moov")) {
                uint64_t bodySize = size - headerSize;
                if (bodySize > kMaxMovieSize) throw std::runtime_error("invalid box size");
                moov.resize(size_t(bodySize));
                if (m_stream->read(moov.data(), uint32_t(bodySize)) != int64_t(bodySize))
                    throw std::runtime_error("Premature EOF");
                break;
            }
            at += int64_t(size);
        }
        parseMovie(moov);
        for (const auto& track : m_tracks)
            if (track.handler == fourcc("soun")) {
                // Points into m_tracks, so that vector must not change from here on.
                m_track = &track;
                break;
            }
        if (!m_track) throw std::runtime_error("audio track not found");
        if (m_movieTimescale == 0 || m_track->timescale == 0) throw std::runtime_error("invalid time scale");
        // The steps build on each other: the decoder's sample format sets the FIFO's unit and the
        // final scaling of the segments, and the tags must be there because buildSegments() looks
        // for iTunSMPB in them.
        setupDecoder();
        m_fifo.set_unit(m_sampleFormat.mBytesPerFrame);
        m_tags = itemsToTagMap(parseUserDataItems(m_userData));
        buildSegments();
    } catch (...) {
        // On failure the caller gets the stream back where it stood, so that something else can
        // still read it.
        m_stream->seek(saved, SEEK_SET);
        throw;
    }
    seekTo(0);
}

void MMTISOBMFFSource::parseMovie(const std::vector<uint8_t>& moov) {
    forEachBox(moov.data(), moov.size(), [&](uint32_t type, const uint8_t* body, size_t size) {
        Fields f(body, size);
        if (type == fourcc("mvhd")) {
            uint64_t version = f.get(1);
            f.skip(3 + (version == 1 ? 16 : 8));
            m_movieTimescale = uint32_t(f.get(4));
        } else if (type == fourcc("udta") && m_userData.empty()) {
            // A copy, because the movie buffer is local to the constructor, while the chapter list
            // is parsed from this data later.
            m_userData.assign(reinterpret_cast<const char*>(body), size);
        } else if (type == fourcc("trak")) {
            m_tracks.push_back(parseTrack(body, size));
        }
    });
}

// Each case has to leave both m_decoder and m_streamFormat set, since the sample format and the
// rate check after the switch use them.
void MMTISOBMFFSource::setupDecoder() {
    const std::vector<uint8_t>& config = m_track->config;
    switch (m_track->codingName) {
    case fourcc("fLaC"): {
        // A configuration shorter than its version and flags holds nothing.
        if (config.size() < 4) throw std::runtime_error("unsupported codec");
        auto flac = std::make_shared<FLACPacketDecoder>();
        flac->setMagicCookie(std::vector<uint8_t>(config.begin() + 4, config.end()));
        m_streamFormat = flac->inputFormat;
        m_decoder = flac;
        break;
    }
    case fourcc("alac"): {
        // The fields read below add up to exactly 24 bytes: 4 for the frame length, 1, 1 for the
        // depth, 3, 1 for the channels, 10 and 4 for the sample rate.
        if (config.size() < 24) throw std::runtime_error("Malformed ALAC magic cookie");
        Fields f(config.data(), config.size());
        AudioStreamBasicDescription format;
        format.mFormatID = fourcc("alac");
        format.mFramesPerPacket = uint32_t(f.get(4));
        f.skip(1);
        uint64_t depth = f.get(1);
        // The format flags carry the source depth as a code from 1 to 4; any other depth becomes 0
        // and is left to the decoder to judge.
        format.mFormatFlags = depth == 16 ? 1 : depth == 20 ? 2 : depth == 24 ? 3 : depth == 32 ? 4 : 0;
        f.skip(3);
        format.mChannelsPerFrame = uint32_t(f.get(1));
        f.skip(10);
        format.mSampleRate = double(f.get(4));
        const auto& alac = programCodecs().alacTrack;
        if (!alac) throw std::runtime_error("unsupported codec");
        // A frame length or depth the decoder cannot take is refused here.
        takeSetup(alac(format, config));
        break;
    }
    case fourcc("mp4a"): {
        const auto& backEnd = programCodecs().backEnd;
        if (!backEnd) throw std::runtime_error("unsupported codec");
        uint8_t objectType = objectTypeOf(config);
        if (objectType == 0x40 || objectType == 0x67) {
            describeAudioSpecificConfig(parseMagicCookie(config), &m_streamFormat, &m_channels);
            takeSetup(backEnd(m_streamFormat));
            // The cookie goes to the decoder that takeSetup() has just installed, so the order of
            // these calls matters.
            m_decoder->setMagicCookie(config);
        } else if (objectType == 0x69 || objectType == 0x6B) {
            // These object types take nothing from the configuration; the format is read from the
            // first frame itself.
            setupMPEGAudio();
            takeSetup(backEnd(m_streamFormat));
        } else {
            throw std::runtime_error("Not supported input codec");
        }
        break;
    }
    case fourcc("Opus"): {
        auto opus = std::make_shared<OpusPacketDecoder>();
        opus->setMagicCookie(config);
        // A set-up record the decoder ignored leaves no layout to decode.
        if (opus->inputFormat.mChannelsPerFrame == 0) throw std::runtime_error("unsupported codec");
        m_streamFormat = opus->inputFormat;
        m_decoder = opus;
        break;
    }
    default:
        throw std::runtime_error("unsupported codec");
    }
    m_sampleFormat = m_decoder->getSampleFormat();
    // Labels taken from the codec's configuration are put in the order the
    // decoder delivers.
    if (m_maskOrder) std::sort(m_channels.begin(), m_channels.end());
    // Seeking, preroll and chapter times depend on a positive rate.
    if (m_streamFormat.mSampleRate <= 0) throw std::runtime_error("invalid time scale");
}

// Borrows readPacket() to fetch the first sample, then sets the counter back so that playback does
// not miss it.
void MMTISOBMFFSource::setupMPEGAudio() {
    m_nextPacket = 0;
    bool got = readPacket();
    m_nextPacket = 0;
    if (!got || m_packet.size() < 4) throw std::runtime_error("Invalid MPEG Frame Header");
    const uint32_t header =
        uint32_t(m_packet[0]) << 24 | uint32_t(m_packet[1]) << 16 | uint32_t(m_packet[2]) << 8 | m_packet[3];
    // Example: FF FB 90 64 gives sync 0x7FF, both version bits set, layer 1, bitrate index 9, rate
    // index 0 and mode 1. That is MPEG-1 Layer III at 44100 Hz with two channels and 1152 frames
    // per packet.
    const uint32_t sync = header >> 21, mpeg25 = header >> 20 & 1, versionId = header >> 19 & 1;
    const uint32_t layer = header >> 17 & 3, bitrate = header >> 12 & 15, rateIndex = header >> 10 & 3;
    const uint32_t mode = header >> 6 & 3;
    // Refuses the reserved values. A rate index of 3 would also read past the end of a row in the
    // table below.
    if (sync != 0x7FF || (versionId == 1 && mpeg25 == 0) || layer == 0 || bitrate == 15 || rateIndex == 3)
        throw std::runtime_error("Invalid MPEG Frame Header");
    const uint32_t version = 2 * mpeg25 + versionId; // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
    static const double kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    const int row = version == 3 ? 0 : version == 2 ? 1 : 2;
    m_streamFormat = AudioStreamBasicDescription{};
    m_streamFormat.mSampleRate = kRates[row][rateIndex];
    // The layer field counts backwards: 1 is Layer III and 3 is Layer I.
    m_streamFormat.mFormatID = layer == 1 ? fourcc(".mp3") : layer == 2 ? fourcc(".mp2") : fourcc(".mp1");
    m_streamFormat.mFramesPerPacket = layer == 3 ? 384 : layer == 2 || version == 3 ? 1152 : 576;
    m_streamFormat.mChannelsPerFrame = mode == 3 ? 1 : 2;
}

// Labels found earlier in the codec configuration stay unless the set-up brings its own.
void MMTISOBMFFSource::takeSetup(CodecSetup setup) {
    m_decoder = std::move(setup.decoder);
    m_streamFormat = setup.streamFormat;
    if (!setup.channels.empty()) m_channels = std::move(setup.channels);
    m_maskOrder = setup.maskOrder;
}

// Decides which parts of the media are played. The sources are tried in order: edit list, iTunSMPB
// tag, start of the chapter list, whole duration. Segments are collected in media time and
// converted to decoded frames once, at the end.
void MMTISOBMFFSource::buildSegments() {
    const uint32_t mediaScale = m_track->timescale;
    const auto smpb = m_tags.find("iTunSMPB");
    const auto& edits = m_track->edits;
    auto add = [&](int64_t start, double length) {
        m_segments.add(std::min(std::max<int64_t>(start, 0), kMaxFrames), clampFrames(length));
    };
    if (!edits.empty()) {
        // With a coarse movie time scale a single edit's length is inexact: at 600 units per
        // second, one unit is 73.5 frames of 44.1 kHz media. The end is taken from the media
        // duration instead, and an iTunSMPB tag, being exact, is left to the step below.
        if (m_movieTimescale < mediaScale && edits.size() == 1) {
            if (smpb == m_tags.end() && edits[0].mediaTime >= 0)
                add(edits[0].mediaTime, double(m_track->duration) - double(edits[0].mediaTime));
        } else {
            for (const auto& edit : edits) {
                // An empty edit is a pause in the movie, not a part of the
                // media: a start of -1 would lose the leading gap.
                if (edit.mediaTime < 0) continue;
                // Converts movie units to media units and rounds: 300 units at 600 per second
                // become 22050 at a media scale of 44100.
                add(edit.mediaTime, double(edit.segmentDuration) / m_movieTimescale * mediaScale + 0.5);
            }
        }
    }
    // The tag is a row of hexadecimal numbers, of which the second is the delay and the fourth the
    // length. A second field of 840 skips 2112 frames. Unless all four can be read, the tag is
    // ignored.
    if (m_segments.segments().empty() && smpb != m_tags.end()) {
        unsigned a = 0, delay = 0, c = 0;
        unsigned long long frames = 0;
        if (std::sscanf(smpb->second.c_str(), "%x %x %x %llx", &a, &delay, &c, &frames) == 4)
            add(delay, double(frames));
    }
    readChapterTrack();
    // Must come before the fallback to the whole duration, because the chapter list may still
    // supply the segment's start.
    if (m_chapters.empty()) readChplChapters();
    if (m_segments.segments().empty()) add(0, double(m_track->duration));
    // The decoder's rate can differ from the media time scale. With a scale of 22050 and output at
    // 44100 Hz, starts and lengths are doubled.
    if (m_sampleFormat.mSampleRate != mediaScale) m_segments.scale(m_sampleFormat.mSampleRate / mediaScale);
}

void MMTISOBMFFSource::readChapterTrack() {
    const Mp4Track* referring = nullptr;
    for (const auto& track : m_tracks)
        if (track.references.count(fourcc("chap"))) {
            referring = &track;
            break;
        }
    if (!referring) return;
    const auto& ids = referring->references.at(fourcc("chap"));
    const Mp4Track* text = nullptr;
    // The text track has to be disabled as well as referenced, so an enabled text track is not
    // taken for chapters.
    for (const auto& track : m_tracks)
        if (track.handler == fourcc("text") && !track.enabled &&
            std::find(ids.begin(), ids.end(), track.id) != ids.end()) {
            text = &track;
            break;
        }
    if (!text || text->timescale == 0) return;
    std::vector<uint8_t> sample;
    // Has no count of its own and ends when locate() runs out of samples. Chapters read before a
    // damaged sample are kept.
    for (uint64_t i = 0;; ++i) {
        uint64_t offset = 0;
        uint32_t size = 0;
        if (!text->locate(i, &offset, &size) || size < 2 || size > kMaxSampleSize) break;
        sample.resize(size);
        if (m_stream->seek(int64_t(offset), SEEK_SET) != int64_t(offset) ||
            m_stream->read(sample.data(), size) != int64_t(size))
            break;
        // A sample is a 16-bit length followed by the title. When the length does not fit, only
        // that chapter is left out.
        const uint32_t length = uint32_t(sample[0]) << 8 | sample[1];
        if (size_t(length) + 2 <= sample.size())
            m_chapters.emplace_back(std::string(sample.begin() + 2, sample.begin() + 2 + length),
                                    double(text->sampleDuration(i)) / text->timescale);
    }
}

// This list holds start times in seconds, while m_chapters wants durations. Starts of 0, 60 and
// 150 with a total of 200 seconds become 60, 90 and 50.
void MMTISOBMFFSource::readChplChapters() {
    std::vector<Chapter> list = parseChapterList(m_userData);
    if (list.empty()) return;
    const double first = list.front().second;
    const uint32_t mediaScale = m_track->timescale;
    if (m_segments.segments().empty()) {
        // Both ends in media time; the common scaling then takes them to
        // decoded frames once.
        const double start = first * mediaScale;
        m_segments.add(clampFrames(start + 0.5), clampFrames(double(m_track->duration) - start + 0.5));
    }
    for (auto& chapter : list)
        chapter.second -= first;
    // A nameless end mark gives the last chapter something to be measured against. The segments
    // are still in media time at this point, hence the division by the media scale.
    list.emplace_back(std::string(), double(m_segments.totalLength()) / mediaScale);
    for (size_t i = 0; i + 1 < list.size(); ++i)
        m_chapters.emplace_back(list[i].first, list[i + 1].second - list[i].second);
}

// The number of packets to decode and throw away before a seek target, so that the decoder's state
// has settled when the wanted frames come. FLAC and ALAC packets do not depend on earlier ones and
// need none.
uint32_t MMTISOBMFFSource::prerollPackets() const {
    switch (m_streamFormat.mFormatID) {
    case fourcc(".mp3"):
        return 10;
    case fourcc("aach"):
    case fourcc("aacp"):
        // Half a second of packets: at 44100 Hz and 2048 frames each, 22050 / 2048 gives 10. The
        // max() avoids dividing by zero when the packet length is not fixed.
        return uint32_t(m_streamFormat.mSampleRate * 0.5 / std::max(1u, m_streamFormat.mFramesPerPacket));
    case fourcc("alac"):
    case fourcc("fLaC"):
        return 0;
    default:
        return 1;
    }
}

void MMTISOBMFFSource::seekTo(int64_t frame) {
    if (frame < 0 || uint64_t(frame) >= length()) {
        // Nothing is left to read, decoded or not.
        m_nextPacket = m_track->sampleCount;
        m_fifo.clear();
        return;
    }
    m_fifo.clear();
    m_decoder->reset();
    const auto where = m_segments.locate(frame);
    m_currentSegment = where.index;
    m_position = uint64_t(frame);
    const int64_t target = m_segments.segments()[where.index].start + where.offset;
    // A stream without a fixed packet length is decoded from its start.
    const int64_t fpp = m_streamFormat.mFramesPerPacket;
    // Example for .mp3 with 1152 frames per packet and target 44100: going back 11520 frames
    // leaves 32580, which lies in packet 28. Decoding starts at frame 32256, and 11844 frames are
    // skipped.
    const int64_t first = fpp ? std::max<int64_t>(0, (target - fpp * int64_t(prerollPackets())) / fpp) : 0;
    m_nextPacket = uint64_t(first);
    m_segmentEnd = uint64_t(m_segments.endOfSegment(where.index));
    int64_t skip = target - first * fpp;
    // Decodes and drops frames up to the target. After the last packet the decoder is still called
    // with an empty one, since it may hold back frames; the loop gives up once that yields
    // nothing.
    while (skip > 0) {
        bool got = readPacket();
        size_t g = m_decoder->decode(m_packet.data(), m_packet.size(), &m_decoded);
        if (!got && g == 0) break;
        // The target lies inside this packet, so the frames after it go into the FIFO. When skip
        // equals g there is nothing to keep, and the next packet starts right at the target.
        if (uint64_t(skip) < g) {
            // A segment may end inside the packet that holds its start.
            size_t keep = std::min<uint64_t>(g - size_t(skip), m_segmentEnd - m_position - m_fifo.count());
            m_fifo.reserve(keep);
            std::memcpy(m_fifo.write_ptr(), m_decoded.data() + size_t(skip) * m_sampleFormat.mBytesPerFrame,
                        keep * m_sampleFormat.mBytesPerFrame);
            m_fifo.commit(keep);
        }
        skip -= int64_t(g);
    }
}

// On false the packet is empty and the counter has not moved, so callers can pass the empty packet
// on to drain the decoder, and a repeated call fails the same way.
bool MMTISOBMFFSource::readPacket() {
    uint64_t offset = 0;
    uint32_t size = 0;
    m_packet.clear();
    if (!m_track->locate(m_nextPacket, &offset, &size)) return false;
    if (size > kMaxSampleSize) throw std::runtime_error("invalid sample size");
    if (offset > uint64_t(INT64_MAX) || m_stream->seek(int64_t(offset), SEEK_SET) != int64_t(offset))
        return false;
    m_packet.resize(size);
    // A sample of size 0 counts as read and gives an empty packet.
    if (size && m_stream->read(m_packet.data(), size) != int64_t(size)) {
        m_packet.clear();
        return false;
    }
    ++m_nextPacket;
    return true;
}

// Runs until at least one frame is buffered or the stream has ended. A packet may give no frames
// at first, so an empty result ends the loop only when no packet was left either.
void MMTISOBMFFSource::fillBuffer() {
    while (m_fifo.count() == 0) {
        // The FIFO is empty here, so m_position is the first frame of the next segment, and
        // seeking there jumps over the gap in the media. Past the last segment the seek leaves
        // nothing to read.
        if (m_position >= m_segmentEnd) {
            seekTo(int64_t(m_position));
            // The seek may already have buffered the rest of the packet that holds the segment's
            // start; those frames go out before more are decoded.
            if (m_fifo.count()) break;
        }
        bool got = readPacket();
        size_t n = m_decoder->decode(m_packet.data(), m_packet.size(), &m_decoded);
        // Cuts the decoded frames at the segment's end: with 1000 frames to go and 1152 decoded,
        // 1000 are kept. This also trims the padding at the end of the track.
        if (m_position + m_fifo.count() + n > m_segmentEnd)
            n = m_segmentEnd > m_position + m_fifo.count()
                    ? size_t(m_segmentEnd - m_position - m_fifo.count())
                    : 0;
        if (!got && n == 0) break;
        if (n == 0) continue;
        m_fifo.reserve(n);
        std::memcpy(m_fifo.write_ptr(), m_decoded.data(), n * m_sampleFormat.mBytesPerFrame);
        m_fifo.commit(n);
    }
}

// Refills only when empty and hands out what is buffered, so fewer frames than asked for is normal
// and 0 means the end. m_position counts frames delivered, not decoded, which the arithmetic in
// fillBuffer() relies on.
size_t MMTISOBMFFSource::readSamples(void* buffer, size_t count) {
    if (m_fifo.count() == 0) fillBuffer();
    size_t n = std::min(count, m_fifo.count());
    std::memcpy(buffer, m_fifo.read_ptr(), n * m_sampleFormat.mBytesPerFrame);
    m_fifo.consume(n);
    m_position += n;
    return n;
}
