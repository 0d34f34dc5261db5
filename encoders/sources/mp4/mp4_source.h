// MP4/M4A input: the first audio track of an ISO base media file ('mp4a'
// with AAC, HE-AAC or MPEG audio layers 1 to 3, 'alac' and 'fLaC'), decoded
// packet by packet and trimmed to the presentation that the edit list, the
// "iTunSMPB" tag or the first 'chpl' chapter gives. Tags come from the
// movie's user data, chapters from a chapter text track or 'chpl' lists.
//
// The box tree is read by this file's own bounded parser: the movie box is
// read whole (up to 32 MiB), every box and table stays within its parent,
// and a sample table larger than its box allows is cut at the box's end.
#pragma once

#include "encoders/sinks/tags/mp4_metadata_reader.h"
#include "encoders/sources/fifo.h"
#include "encoders/sources/input_stream.h"
#include "encoders/sources/packet_decoder.h"
#include "encoders/sources/program_codecs.h"
#include "encoders/sources/source.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// One track of the movie, as far as the reader needs it.
struct Mp4Track {
    struct Edit {
        uint64_t segmentDuration; // movie time
        int64_t mediaTime;        // media time; -1 for an empty edit
    };
    struct TimeRun {
        uint32_t count;
        uint32_t delta;
    };
    struct ChunkRun {
        uint32_t firstChunk; // counted from 1
        uint32_t samplesPerChunk;
    };

    uint32_t id = 0;
    uint32_t handler = 0; // 'soun', 'text', ...
    bool enabled = false;
    uint32_t timescale = 0;
    uint64_t duration = 0;
    std::vector<Edit> edits;
    std::map<uint32_t, std::vector<uint32_t>> references;
    uint32_t codingName = 0;
    std::vector<uint8_t> config; // esds, alac, dfLa or dOps payload

    // Sample table.
    uint32_t fixedSampleSize = 0;
    uint64_t sampleCount = 0;
    std::vector<uint32_t> sampleSizes;
    std::vector<uint64_t> chunkOffsets;
    std::vector<ChunkRun> chunkRuns;
    std::vector<TimeRun> timeRuns;

    // Where each chunk's first sample is; built once the tables are read.
    std::vector<uint64_t> chunkFirstSample;
    std::vector<uint64_t> sampleOffsets; // only for samples of varying size

    // Place and size of a sample, false past the last one.
    bool locate(uint64_t sample, uint64_t* offset, uint32_t* size) const;
    // Media-time duration of a sample.
    uint32_t sampleDuration(uint64_t sample) const;
    void buildIndex();
};

class MMTISOBMFFSource : public ISeekableSource, public ITagParser, public IChapterParser {
public:
    // Throws "Not an MP4 file", "audio track not found", "unsupported codec",
    // "Not supported input codec", "Malformed ALAC magic cookie", "Invalid
    // MPEG Frame Header", "Premature EOF", the decoders' errors and the
    // parser's ("invalid box size", "invalid time scale"). On failure the
    // stream is back where it was.
    explicit MMTISOBMFFSource(std::shared_ptr<IInputStream> stream);

    uint64_t length() const override { return uint64_t(m_segments.totalLength()); }
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_sampleFormat; }
    const ChannelLayout* getChannels() const override { return m_channels.empty() ? nullptr : &m_channels; }
    uint64_t getPosition() override { return m_position; }
    size_t readSamples(void* buffer, size_t count) override;
    void seekTo(int64_t frame) override;
    const TagMap& getTags() const override { return m_tags; }
    const std::vector<Chapter>& getChapters() const override { return m_chapters; }

    // The presentation as (start, length) pairs of decoded frames.
    const SegmentList& segments() const { return m_segments; }

private:
    void parseMovie(const std::vector<uint8_t>& moov);
    void setupDecoder();
    void setupMPEGAudio();
    void takeSetup(CodecSetup setup);
    void buildSegments();
    void readChapterTrack();
    void readChplChapters();
    bool readPacket();
    void fillBuffer();
    uint32_t prerollPackets() const;

    std::shared_ptr<IInputStream> m_stream;
    uint32_t m_movieTimescale = 0;
    std::string m_userData; // payload of the movie's 'udta'
    std::vector<Mp4Track> m_tracks;
    const Mp4Track* m_track = nullptr;
    AudioStreamBasicDescription m_streamFormat;
    AudioStreamBasicDescription m_sampleFormat;
    ChannelLayout m_channels;
    std::shared_ptr<IPacketDecoder> m_decoder;
    bool m_maskOrder = false;
    SegmentList m_segments;
    std::vector<uint8_t> m_packet;
    std::vector<uint8_t> m_decoded;
    FIFO<uint8_t> m_fifo;
    uint64_t m_position = 0;
    size_t m_currentSegment = 0;
    uint64_t m_segmentEnd = 0;
    uint64_t m_nextPacket = 0;
    TagMap m_tags;
    std::vector<Chapter> m_chapters;
};
