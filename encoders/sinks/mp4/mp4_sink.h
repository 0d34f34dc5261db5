// The MP4/M4A sinks: every encoded packet becomes one sample of the file's
// audio track; tags, cover images and chapters are kept until finishWrite
// signals the encoder delay, writes the chapter track and list and the
// iTunes metadata, and closes the file. AAC files also carry their peak and
// average bit rates.
//
// Used by the job loop's thread only. Every failure throws (file errors as
// std::runtime_error "write failed: ..."); a sink destroyed without
// finishWrite leaves an unfinished file.
#pragma once

#include "encoders/sinks/mp4/mp4_file_writer.h"
#include "encoders/sinks/sink.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class MMTISOBMFFSinkBase : public ISink,
                           public ITagStore,
                           public IFinishWriteSink,
                           public IArtworkWriter,
                           public IChapterWriter {
public:
    // Bits of gaplessFlags.
    enum : uint32_t { kWriteSmpbTag = 1, kWriteEditList = 2 };

    void writeSamples(void* data, size_t byteCount, size_t frameCount) override;
    // Replaces an earlier value of the same (case-sensitive) name.
    void setTag(const std::string& name, const std::string& value) override;
    // info in time-scale units; only the valid and priming frames are read.
    void finishWrite(const AudioFilePacketTableInfo& info) override;
    void addArtwork(const std::string& image) override { m_artworks.push_back(image); }
    void setChapters(const std::vector<Chapter>& chapters) override { m_chapters = chapters; }

    uint32_t timeScale() const { return m_timeScale; }
    uint32_t gaplessFlags() const { return m_gaplessFlags; }
    uint64_t totalDuration() const { return m_totalDuration; }
    const TagMap& tags() const { return m_tags; }
    const std::vector<std::string>& artworks() const { return m_artworks; }
    const std::vector<Chapter>& chapters() const { return m_chapters; }

protected:
    MMTISOBMFFSinkBase() = default;
    // Creates the file (type "M4A ", brands mp42 and isom) and its audio track.
    void createFile(const std::string& path, uint32_t timeScale, std::vector<uint8_t> sampleEntry);
    uint32_t sampleDuration(size_t frameCount) const { return uint32_t(frameCount / m_framesPerUnit); }

    std::unique_ptr<Mp4FileWriter> m_file;
    Mp4Track* m_track = nullptr; // owned by m_file
    uint32_t m_timeScale = 0;
    uint32_t m_gaplessFlags = 0;
    uint32_t m_framesPerUnit = 1;

private:
    TagMap m_tags;
    std::vector<std::string> m_artworks;
    std::vector<Chapter> m_chapters;
    uint64_t m_totalDuration = 0;
    bool m_finished = false;
};

class MMTISOBMFFAACSink : public MMTISOBMFFSinkBase, public IBitrateWriter {
public:
    // cookie: the encoder's ES descriptor; gaplessMode 0 "iTunSMPB", 1 edit
    // list with roll groups, anything else both. HE-AAC counts in core-rate
    // units (half the output rate). Throws "Magic cookie format is different
    // from expected!!" before the file exists.
    MMTISOBMFFAACSink(const std::string& path, const std::vector<uint8_t>& cookie, uint32_t gaplessMode);
    void writeSamples(void* data, size_t byteCount, size_t frameCount) override;
    // Writes the peak and average into the decoder configuration. Throws
    // "esds too small to contain maxBitrate/avgBitrate fields".
    void setBitrate(uint32_t average) override;

    int32_t maxBitrate() const { return m_maxBitrate; }
    uint32_t sampleRate() const { return m_sampleRate; }

private:
    void updatePeak(bool final);

    std::vector<uint8_t> m_esDescriptor;
    uint32_t m_sampleRate = 0;
    uint16_t m_channels = 0;
    std::deque<std::pair<uint32_t, uint32_t>> m_peakWindow; // bytes, duration
    uint64_t m_windowBytes = 0;
    uint64_t m_windowDuration = 0;
    int32_t m_maxBitrate = 0;
};

class MMTISOBMFFALACSink : public MMTISOBMFFSinkBase {
public:
    // cookie: 24 configuration bytes, bare or after a 'frma' atom and the
    // 'alac' atom's header. Throws "ALAC magic cookie too short" before the
    // file exists when fewer than 24 configuration bytes are present.
    MMTISOBMFFALACSink(const std::string& path, const std::vector<uint8_t>& cookie);
};

// The 'chpl' box of chapters whose seconds are start times; titles longer
// than 255 bytes are cut at a character boundary.
std::vector<uint8_t> serializeChapterList(const std::vector<Chapter>& chapters);
// " 00000000 %08X %08X %08X%08X 00000000 ..." of the priming, padding and valid frames.
std::string formatSmpbTag(int32_t priming, uint32_t padding, int64_t validFrames);
