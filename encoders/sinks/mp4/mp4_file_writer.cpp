// The MP4 writer: media data first, movie box at close.
#include "encoders/sinks/mp4/mp4_file_writer.h"

#include "encoders/frontend/jobs/pcm_job.h"
#include "encoders/frontend/util.h"
#include "encoders/sinks/mp4/box_writer.h"

#include <algorithm>
#include <stdexcept>

namespace {

// A chunk is closed after half a second of media, so readers seek and
// interleave in small steps while the tables stay short.
constexpr uint32_t kChunksPerSecond = 2;
// 'und' packed as three 5-bit letters.
constexpr uint32_t kLanguageUnd = 0x55C4;

// The identity transform: 0x10000 is 1.0 in 16.16 fixed point, and the last entry, 0x40000000, is
// 1.0 in 2.30.
void writeMatrix(BoxWriter& w) {
    for (uint32_t v : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u})
        w.u32(v);
}

bool fits32(uint64_t v) {
    return v <= 0xFFFFFFFFu;
}

// Duration of a track as the movie shows it: the edits' total, or the media.
uint64_t presentedDuration(const Mp4Track& track, uint32_t movieTimeScale) {
    // Edit durations are already in movie units, so they are summed without conversion.
    if (!track.edits().empty()) {
        uint64_t sum = 0;
        for (const auto& edit : track.edits())
            sum += edit.segmentDuration;
        return sum;
    }
    // 441000 ticks at 44100 Hz become 6000 at a movie scale of 600. A time scale of 0 gives 0
    // instead of a division by zero.
    return track.timeScale() ? track.mediaDuration() * movieTimeScale / track.timeScale() : 0;
}

} // namespace

Mp4FileWriter::Mp4FileWriter(const std::string& path, const Mp4MovieConfig& config)
    : m_config(config), m_file(openOutputStream(path, "wb")) {
    BoxWriter head;
    head.open("ftyp");
    head.bytes(m_config.majorBrand);
    head.u32(0);
    for (const auto& brand : m_config.compatibleBrands)
        head.bytes(brand);
    head.close();
    // 'free' now, turned into the 16-byte header of a large 'mdat' at close
    // when the media data passes 4 GiB.
    m_mdatStart = head.size();
    // An empty 8-byte box followed by the 8-byte mdat header, whose size stays 0 until close()
    // fills it in.
    head.u32(8);
    head.code("free");
    head.u32(0);
    head.code("mdat");
    writeBytes(head.data().data(), head.size());
}

// Does not write the movie box: close() must be called first, or the sample tables never reach the
// file.
Mp4FileWriter::~Mp4FileWriter() = default;

void Mp4FileWriter::writeBytes(const void* data, size_t size) {
    if (size && std::fwrite(data, 1, size, m_file.get()) != size) throwCrtError("write failed");
    // Chunk offsets and the mdat size are taken from this count, so everything appended to the
    // file has to pass through here.
    m_position += size;
}

Mp4Track& Mp4FileWriter::addTrack(Mp4Track::Kind kind, uint32_t timeScale, std::vector<uint8_t> sampleEntry) {
    m_tracks.push_back(
        std::make_unique<Mp4Track>(uint32_t(m_tracks.size() + 1), kind, timeScale, std::move(sampleEntry)));
    return *m_tracks.back();
}

void Mp4FileWriter::addSample(Mp4Track& track, const void* data, size_t size, uint32_t duration, bool roll) {
    if (m_closed) throw std::runtime_error("MP4 file already closed");
    if (!fits32(size)) throw std::runtime_error("MP4 sample too large");
    // A sample joins the last chunk only if nothing was written since that chunk's end and the
    // chunk is still under half a second. At 44100 Hz with 1024-frame packets, 21 packets give
    // 43008 < 44100, so a 22nd joins; then 45056 starts a new chunk.
    bool continues = !track.m_chunks.empty() && track.m_chunkEnd == m_position &&
                     track.m_chunkDuration * kChunksPerSecond < track.m_timeScale;
    if (continues) {
        ++track.m_chunks.back().samples;
    } else {
        // The offset must be recorded before writeBytes() moves m_position.
        track.m_chunks.push_back({m_position, 1});
        track.m_chunkDuration = 0;
    }
    writeBytes(data, size);
    track.m_chunkEnd = m_position;
    track.m_chunkDuration += duration;
    track.m_sizes.push_back(uint32_t(size));
    // Equal durations in a row share one entry, so 100 packets of 1024 become a single run.
    if (!track.m_durations.empty() && track.m_durations.back().duration == duration)
        ++track.m_durations.back().count;
    else
        track.m_durations.push_back({1, duration});
    track.m_mediaDuration += duration;
    // Only a count is kept, and buildMovie() assigns it to the first samples of the track, so the
    // roll samples have to be added before the others.
    if (roll) ++track.m_rollSamples;
}

void Mp4FileWriter::close() {
    if (m_closed) return;
    // Set before any writing, so a close() that throws is not repeated by a second call.
    m_closed = true;
    FILE* file = m_file.get();
    // Leaves out the 'free' box but includes the mdat header: 1000 bytes of media give 1008. It
    // has to be computed before the movie is appended, which moves m_position.
    uint64_t mdatSize = m_position - m_mdatStart - 8;
    BoxWriter header;
    uint64_t at = m_mdatStart + 8;
    if (!fits32(mdatSize)) {
        // A size of 1 announces a 64-bit size after the type. This header covers the old 'free'
        // box as well, hence the extra 8; the media stays in place and the chunk offsets remain
        // valid.
        header.u32(1);
        header.code("mdat");
        header.u64(mdatSize + 8);
        at = m_mdatStart;
    } else {
        header.u32(uint32_t(mdatSize));
        header.code("mdat");
    }
    std::vector<uint8_t> movie = buildMovie();
    writeBytes(movie.data(), movie.size());
    // The patch goes through fwrite directly, because it overwrites existing bytes and must not
    // advance m_position.
    if (std::fflush(file) != 0 || fseeko(file, off_t(at), SEEK_SET) != 0) throwCrtError("write failed");
    if (std::fwrite(header.data().data(), 1, header.size(), file) != header.size() || std::fflush(file) != 0)
        throwCrtError("write failed");
    fseeko(file, 0, SEEK_END);
}

// Builds the whole movie box in memory from the tables addSample() collected. The nesting of boxes
// follows the order of open and close calls, so a close that is moved changes which box the
// following bytes belong to.
std::vector<uint8_t> Mp4FileWriter::buildMovie() const {
    const uint32_t movieScale = m_config.timeScale;
    uint64_t movieDuration = 0;
    for (const auto& track : m_tracks)
        movieDuration = std::max(movieDuration, presentedDuration(*track, movieScale));

    BoxWriter w;
    w.open("moov");
    // Version 1 widens the two timestamps and the duration to 64 bits; the time scale stays at 32.
    // Track, edit and media headers make the same choice separately.
    bool longMovie = !fits32(movieDuration);
    w.openFull("mvhd", longMovie ? 1 : 0, 0);
    if (longMovie) {
        w.u64(0);
        w.u64(0);
        w.u32(movieScale);
        w.u64(movieDuration);
    } else {
        w.u32(0);
        w.u32(0);
        w.u32(movieScale);
        w.u32(uint32_t(movieDuration));
    }
    // Normal rate, 1.0 in 16.16, then full volume, 1.0 in 8.8.
    w.u32(0x10000);
    w.u16(0x100);
    w.zeros(10);
    writeMatrix(w);
    w.zeros(24);
    // The next free track ID: with two tracks, IDs 1 and 2 are taken and this is 3.
    w.u32(uint32_t(m_tracks.size() + 1));
    w.close();

    for (const auto& ptr : m_tracks) {
        const Mp4Track& t = *ptr;
        const bool sound = t.kind() == Mp4Track::Kind::Sound;
        w.open("trak");
        // The track header counts in movie units, while the media header below uses the track's
        // own time scale.
        uint64_t duration = presentedDuration(t, movieScale);
        bool longTrack = !fits32(duration);
        // Sound is enabled and in the movie; the chapter text only in the movie.
        w.openFull("tkhd", longTrack ? 1 : 0, sound ? 3 : 2);
        if (longTrack) {
            w.u64(0);
            w.u64(0);
            w.u32(t.id());
            w.u32(0);
            w.u64(duration);
        } else {
            w.u32(0);
            w.u32(0);
            w.u32(t.id());
            w.u32(0);
            w.u32(uint32_t(duration));
        }
        w.zeros(8);
        w.u16(0);
        // Sound tracks share alternate group 1, which marks them as alternatives to each other; 0
        // puts the text in no group.
        w.u16(sound ? 1 : 0);
        w.u16(sound ? 0x100 : 0);
        w.u16(0);
        writeMatrix(w);
        w.u32(0);
        w.u32(0);
        w.close();

        if (!t.m_chapterTracks.empty()) {
            // Points from this track to the tracks that hold its chapter titles.
            w.open("tref");
            w.open("chap");
            for (uint32_t id : t.m_chapterTracks)
                w.u32(id);
            w.close();
            w.close();
        }
        if (!t.edits().empty()) {
            // The version applies to the whole table, so one edit that needs 64 bits widens all of
            // them.
            bool longEdits = false;
            for (const auto& edit : t.edits())
                longEdits |=
                    !fits32(edit.segmentDuration) || edit.mediaTime > INT32_MAX || edit.mediaTime < INT32_MIN;
            w.open("edts");
            w.openFull("elst", longEdits ? 1 : 0, 0);
            w.u32(uint32_t(t.edits().size()));
            for (const auto& edit : t.edits()) {
                if (longEdits) {
                    w.u64(edit.segmentDuration);
                    w.u64(uint64_t(edit.mediaTime));
                } else {
                    w.u32(uint32_t(edit.segmentDuration));
                    // The cast keeps the two's complement bits: -1, which marks an empty edit, is
                    // stored as 0xFFFFFFFF.
                    w.u32(uint32_t(edit.mediaTime));
                }
                // Plays at normal speed: integer part 1, fraction 0.
                w.u16(1);
                w.u16(0);
            }
            w.close();
            w.close();
        }

        w.open("mdia");
        bool longMedia = !fits32(t.mediaDuration());
        w.openFull("mdhd", longMedia ? 1 : 0, 0);
        if (longMedia) {
            w.u64(0);
            w.u64(0);
            w.u32(t.timeScale());
            w.u64(t.mediaDuration());
        } else {
            w.u32(0);
            w.u32(0);
            w.u32(t.timeScale());
            w.u32(uint32_t(t.mediaDuration()));
        }
        w.u16(kLanguageUnd);
        w.u16(0);
        w.close();
        w.openFull("hdlr", 0, 0);
        w.u32(0);
        w.code(sound ? "soun" : "text");
        w.zeros(12);
        std::string name = sound ? "SoundHandler" : "TextHandler";
        // The extra byte is the terminating zero of the name.
        w.bytes(name.c_str(), name.size() + 1);
        w.close();

        w.open("minf");
        if (sound) {
            w.openFull("smhd", 0, 0);
            w.u32(0);
            w.close();
        } else {
            // The base media header of text tracks: graphics mode copy,
            // neutral colours and balance, and the text matrix.
            w.open("gmhd");
            w.openFull("gmin", 0, 0);
            w.u16(0x40);
            w.u16(0x8000);
            w.u16(0x8000);
            w.u16(0x8000);
            w.u16(0);
            w.u16(0);
            w.close();
            w.open("text");
            writeMatrix(w);
            w.close();
            w.close();
        }
        w.open("dinf");
        w.openFull("dref", 0, 0);
        w.u32(1);
        // Flag 1 says the media is in this same file, so no location follows.
        w.openFull("url ", 0, 1);
        w.close();
        w.close();
        w.close();

        w.open("stbl");
        w.openFull("stsd", 0, 0);
        w.u32(1);
        // The entry is already a complete box with its own size, so it is copied in as it is.
        w.bytes(t.m_sampleEntry);
        w.close();

        w.openFull("stts", 0, 0);
        w.u32(uint32_t(t.m_durations.size()));
        for (const auto& run : t.m_durations) {
            w.u32(run.count);
            w.u32(run.duration);
        }
        w.close();

        w.openFull("stsc", 0, 0);
        BoxWriter entries;
        uint32_t entryCount = 0;
        for (size_t i = 0; i < t.m_chunks.size(); ++i) {
            // An entry is written only where the samples per chunk change. Chunks of 22, 22, 22
            // and 5 samples give two entries: from chunk 1 with 22, and from chunk 4 with 5.
            if (i && t.m_chunks[i].samples == t.m_chunks[i - 1].samples) continue;
            entries.u32(uint32_t(i + 1));
            entries.u32(t.m_chunks[i].samples);
            entries.u32(1);
            ++entryCount;
        }
        // The count precedes the entries but is known only after the loop, hence the separate
        // writer.
        w.u32(entryCount);
        w.bytes(entries.data());
        w.close();

        w.openFull("stsz", 0, 0);
        // A common size of 0 means that a size for each sample follows.
        w.u32(0);
        w.u32(uint32_t(t.m_sizes.size()));
        for (uint32_t size : t.m_sizes)
            w.u32(size);
        w.close();

        // Chunks are recorded in file order, so the last one has the largest offset and decides
        // the width for the whole table.
        bool longOffsets = !t.m_chunks.empty() && !fits32(t.m_chunks.back().offset);
        w.openFull(longOffsets ? "co64" : "stco", 0, 0);
        w.u32(uint32_t(t.m_chunks.size()));
        for (const auto& chunk : t.m_chunks) {
            if (longOffsets)
                w.u64(chunk.offset);
            else
                w.u32(uint32_t(chunk.offset));
        }
        w.close();

        if (t.m_rollSamples) {
            w.openFull("sgpd", 1, 0);
            w.code("roll");
            // Each group description is 2 bytes long, and there is one of them.
            w.u32(2);
            w.u32(1);
            w.u16(0xFFFF); // roll distance -1
            w.close();
            w.openFull("sbgp", 0, 0);
            w.code("roll");
            // With 100 samples of which 2 roll, the table has two runs: 2 samples in group 1, then
            // 98 in group 0, which means no group. If all samples roll, the second run is left
            // out.
            uint32_t outside = uint32_t(t.m_sizes.size()) - t.m_rollSamples;
            w.u32(outside ? 2 : 1);
            w.u32(t.m_rollSamples);
            w.u32(1);
            if (outside) {
                w.u32(outside);
                w.u32(0);
            }
            w.close();
        }
        w.close(); // stbl
        w.close(); // minf
        w.close(); // mdia
        w.close(); // trak
    }

    // Each item is copied unchanged, so it must already be a finished box.
    if (!m_userData.empty()) {
        w.open("udta");
        for (const auto& box : m_userData)
            w.bytes(box);
        w.close();
    }
    w.close();
    return w.take();
}

namespace {

// An audio sample entry whose codec configuration is one full box of the
// given type inside it.
std::vector<uint8_t> audioSampleEntry(const char* coding, uint32_t sampleRate, uint16_t channels,
                                      const char* configBox, const std::vector<uint8_t>& config) {
    BoxWriter w;
    w.open(coding);
    w.zeros(6);
    w.u16(1); // data reference index
    w.zeros(8);
    w.u16(channels);
    w.u16(16);
    w.u16(0);
    w.u16(0);
    // The rate is 16.16 fixed point, which holds at most 65535 Hz: 44100 is stored as 0xAC440000,
    // while 96000 is stored as 0.
    w.u32(sampleRate <= 0xFFFF ? sampleRate << 16 : 0);
    w.openFull(configBox, 0, 0);
    w.bytes(config);
    w.close();
    w.close();
    return w.take();
}

} // namespace

std::vector<uint8_t> mp4aSampleEntry(uint32_t sampleRate, uint16_t channels,
                                     const std::vector<uint8_t>& esDescriptor) {
    // openFull() supplies the version and flags of the inner box, so esDescriptor must start after
    // them.
    return audioSampleEntry("mp4a", sampleRate, channels, "esds", esDescriptor);
}

std::vector<uint8_t> alacSampleEntry(uint32_t sampleRate, uint16_t channels,
                                     const std::vector<uint8_t>& config) {
    // The entry and the configuration box inside it carry the same code; the nesting tells them
    // apart.
    return audioSampleEntry("alac", sampleRate, channels, "alac", config);
}

std::vector<uint8_t> textSampleEntry() {
    BoxWriter w;
    w.open("text");
    w.zeros(6);
    w.u16(1);
    // Display flags, justification, background colour, default text box,
    // reserved, font number and face, reserved, foreground colour, and an
    // empty font name.
    w.zeros(4 + 4 + 6 + 8 + 8 + 2 + 2 + 1 + 2 + 6 + 1);
    w.close();
    return w.take();
}
