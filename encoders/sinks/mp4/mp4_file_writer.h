// The encoders' own MP4 writer: one file, an audio track and an optional
// chapter text track. Samples go to the media data as they come; the movie
// box (sample tables, edit list, sample groups, user data) is built in memory
// and written when the file is closed. Chunk offsets become 64-bit when the
// media data passes 4 GiB.
//
// Used by one thread at a time (the job loop's). Every failure throws
// std::runtime_error; a writer dropped without close() leaves the file
// without its movie box.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct Mp4MovieConfig {
    std::string majorBrand = "M4A ";
    std::vector<std::string> compatibleBrands{"mp42", "isom"};
    uint32_t timeScale = 600;
};

class Mp4Track {
public:
    enum class Kind { Sound, Text };
    struct Edit {
        uint64_t segmentDuration; // movie time scale
        int64_t mediaTime;        // media time scale
    };

    Mp4Track(uint32_t id, Kind kind, uint32_t timeScale, std::vector<uint8_t> sampleEntry)
        : m_id(id), m_kind(kind), m_timeScale(timeScale), m_sampleEntry(std::move(sampleEntry)) {}

    uint32_t id() const { return m_id; }
    Kind kind() const { return m_kind; }
    uint32_t timeScale() const { return m_timeScale; }
    uint64_t mediaDuration() const { return m_mediaDuration; }
    size_t sampleCount() const { return m_sizes.size(); }
    const std::vector<Edit>& edits() const { return m_edits; }

    void addEdit(uint64_t segmentDuration, int64_t mediaTime) {
        m_edits.push_back({segmentDuration, mediaTime});
    }
    // Adds a 'chap' track reference to the track with the given ID.
    void addChapterReference(uint32_t trackId) { m_chapterTracks.push_back(trackId); }
    // The sample entry box inside 'stsd'; the AAC sink patches its bit rates.
    std::vector<uint8_t>& sampleEntry() { return m_sampleEntry; }

private:
    friend class Mp4FileWriter;
    struct Chunk {
        uint64_t offset;
        uint32_t samples;
    };
    struct Run {
        uint32_t count;
        uint32_t duration;
    };

    uint32_t m_id;
    Kind m_kind;
    uint32_t m_timeScale;
    std::vector<uint8_t> m_sampleEntry;
    std::vector<uint32_t> m_sizes;
    std::vector<Run> m_durations;
    std::vector<Chunk> m_chunks;
    uint64_t m_chunkEnd = 0;
    uint64_t m_chunkDuration = 0;
    uint64_t m_mediaDuration = 0;
    uint32_t m_rollSamples = 0; // samples in the audio roll-recovery group
    std::vector<Edit> m_edits;
    std::vector<uint32_t> m_chapterTracks;
};

class Mp4FileWriter {
public:
    // Opens path ("-" is standard output, which must be a regular file) and
    // writes the file type and the head of the media data box.
    Mp4FileWriter(const std::string& path, const Mp4MovieConfig& config);
    ~Mp4FileWriter();
    Mp4FileWriter(const Mp4FileWriter&) = delete;
    Mp4FileWriter& operator=(const Mp4FileWriter&) = delete;

    // Tracks get IDs from 1 in creation order. The writer owns them.
    Mp4Track& addTrack(Mp4Track::Kind kind, uint32_t timeScale, std::vector<uint8_t> sampleEntry);
    // Appends one sample of track to the media data; roll marks it as a
    // member of the audio roll-recovery group (roll distance -1).
    void addSample(Mp4Track& track, const void* data, size_t size, uint32_t duration, bool roll);
    // Boxes placed, in order, in the movie's user data box ('udta').
    void setUserData(std::vector<std::vector<uint8_t>> boxes) { m_userData = std::move(boxes); }
    // Patches the media data size, writes the movie box and flushes.
    void close();

private:
    std::vector<uint8_t> buildMovie() const;
    void writeBytes(const void* data, size_t size);

    Mp4MovieConfig m_config;
    std::shared_ptr<FILE> m_file;
    uint64_t m_mdatStart = 0; // offset of the 16 bytes reserved for the box header
    uint64_t m_position = 0;
    std::vector<std::unique_ptr<Mp4Track>> m_tracks;
    std::vector<std::vector<uint8_t>> m_userData;
    bool m_closed = false;
};

// Sample entries: 'mp4a' with an 'esds' holding the ES descriptor, 'alac'
// with its 24-byte configuration, and the chapter 'text' entry. Rates above
// 65535 Hz do not fit the entry's 16.16 field, which then reads 0; readers
// take the rate from the decoder configuration.
std::vector<uint8_t> mp4aSampleEntry(uint32_t sampleRate, uint16_t channels,
                                     const std::vector<uint8_t>& esDescriptor);
std::vector<uint8_t> alacSampleEntry(uint32_t sampleRate, uint16_t channels,
                                     const std::vector<uint8_t>& config);
std::vector<uint8_t> textSampleEntry();
