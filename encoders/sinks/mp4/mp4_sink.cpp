// The MP4/M4A sinks and their finishing step.
#include "encoders/sinks/mp4/mp4_sink.h"

#include "encoders/sinks/mp4/box_writer.h"
#include "encoders/sinks/tags/itunes_metadata.h"
#include "encoders/sources/stream_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

// Gives the movie and the audio track one time scale, so that an edit's segment duration and media
// time can later be passed in the same units. m_track points into m_file and must not outlive it.
void MMTISOBMFFSinkBase::createFile(const std::string& path, uint32_t timeScale,
                                    std::vector<uint8_t> sampleEntry) {
    m_timeScale = timeScale;
    Mp4MovieConfig config;
    config.timeScale = timeScale;
    m_file = std::make_unique<Mp4FileWriter>(path, config);
    m_track = &m_file->addTrack(Mp4Track::Kind::Sound, timeScale, std::move(sampleEntry));
}

// The duration is in time-scale units, not frames: with m_framesPerUnit 2, a packet of 2048 frames
// lasts 1024 units. The running total is what finishWrite later derives the padding from. Samples
// join the roll group only when an edit list is to be written.
void MMTISOBMFFSinkBase::writeSamples(void* data, size_t byteCount, size_t frameCount) {
    uint32_t duration = sampleDuration(frameCount);
    m_file->addSample(*m_track, data, byteCount, duration, (m_gaplessFlags & kWriteEditList) != 0);
    m_totalDuration += duration;
}

// A tag set after finishWrite has begun is dropped, since the metadata is serialized only there.
void MMTISOBMFFSinkBase::setTag(const std::string& name, const std::string& value) {
    if (!m_finished) m_tags[name] = value;
}

std::string formatSmpbTag(int32_t priming, uint32_t padding, int64_t validFrames) {
    // The result is 116 characters long, so it fits the buffer with its terminator. The frame
    // count is printed as two 32-bit halves that join into 16 digits: 0x100000002 gives
    // 0000000100000002, and a priming of 2112 gives 00000840.
    char text[128];
    std::snprintf(text, sizeof text,
                  " 00000000 %08X %08X %08X%08X 00000000 00000000 00000000 00000000 00000000 00000000 "
                  "00000000 00000000",
                  uint32_t(priming), padding, uint32_t(validFrames >> 32), uint32_t(validFrames));
    return text;
}

namespace {

// The longest prefix of text of at most limit bytes that ends on a
// character boundary.
size_t utf8Prefix(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text.size();
    // Steps back while the first byte left out is a UTF-8 continuation byte (10xxxxxx). With limit
    // 255 and a three-byte character starting at index 254, text[255] is a continuation byte, so
    // the cut moves to 254 and the whole character is dropped.
    size_t n = limit;
    while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

// A sample is a 16-bit length, the title and a 12-byte atom: "Intro" takes 2 + 5 + 12 = 19 bytes.
// An empty title still gives a sample of 14 bytes.
std::string textSample(const std::string& title) {
    BoxWriter w;
    size_t length = std::min<size_t>(title.size(), 0xFFFF);
    w.u16(uint32_t(length));
    w.bytes(title.data(), length);
    // Text encoding atom: UTF-8.
    w.u32(12);
    w.code("encd");
    w.u32(256);
    return std::string(w.data().begin(), w.data().end());
}

} // namespace

std::vector<uint8_t> serializeChapterList(const std::vector<Chapter>& chapters) {
    BoxWriter w;
    w.openFull("chpl", 1, 0);
    w.u8(0);
    w.u32(uint32_t(chapters.size()));
    for (const auto& [title, start] : chapters) {
        // Start times are stored in units of 100 ns, so 1.5 s becomes 15000000.
        w.u64(uint64_t(start * 10000000.0));
        size_t length = utf8Prefix(title, 255);
        w.u8(uint32_t(length));
        w.bytes(title.data(), length);
    }
    w.close();
    return w.take();
}

void MMTISOBMFFSinkBase::finishWrite(const AudioFilePacketTableInfo& info) {
    if (m_finished) return;
    // Set before the work starts, so a call after a failed one returns at once instead of adding
    // the tracks and edits twice.
    m_finished = true;
    // With neither valid nor priming frames given, no edit and no tag is written, whatever the
    // flags say.
    const bool signalled = info.mNumberValidFrames != 0 || info.mPrimingFrames != 0;
    if ((m_gaplessFlags & kWriteEditList) && signalled)
        m_track->addEdit(uint64_t(info.mNumberValidFrames), info.mPrimingFrames);
    if ((m_gaplessFlags & kWriteSmpbTag) && signalled) {
        // What remains of the encoded total after priming and valid frames: 102400 - 100000 - 2112
        // = 288. The subtraction wraps modulo 2^32, so a total beyond 32 bits still gives the
        // right padding as long as the padding itself fits.
        uint32_t padding =
            uint32_t(m_totalDuration) - uint32_t(info.mNumberValidFrames) - uint32_t(info.mPrimingFrames);
        // Written to the map directly because setTag no longer accepts anything at this point. It
        // replaces a value the caller set under this name.
        m_tags["iTunSMPB"] = formatSmpbTag(info.mPrimingFrames, padding, info.mNumberValidFrames);
    }
    if (!m_chapters.empty()) {
        // The text track uses the audio time scale, so its durations count the same units. m_track
        // stays valid while a track is added, because the writer holds each one through its own
        // pointer.
        Mp4Track& text = m_file->addTrack(Mp4Track::Kind::Text, m_timeScale, textSampleEntry());
        m_track->addChapterReference(text.id());
        for (const auto& [title, seconds] : m_chapters) {
            std::string sample = textSample(title);
            double duration = std::floor(m_timeScale * seconds + 0.5);
            // Clamped before the cast, since converting a double outside the range of uint32_t is
            // undefined. A chapter of 1.5 s at 44100 gives 66150 units.
            uint32_t units = duration <= 0 ? 0 : duration >= 4294967295.0 ? UINT32_MAX : uint32_t(duration);
            m_file->addSample(text, sample.data(), sample.size(), units, false);
        }
    }
    std::vector<MetadataItem> items = buildMetadataItems(m_tags);
    for (const auto& image : m_artworks)
        items.push_back({fourccOf("covr"), {}, {}, imageDataType(image), image});
    std::vector<std::vector<uint8_t>> userData{serializeMetaBox(items)};
    if (!m_chapters.empty()) {
        std::vector<Chapter> starts;
        // Chapters carry durations while the list needs start times, so they are summed up from
        // the end of the priming. With 2112 priming frames at 44100, chapters of 10 s and 20 s
        // start at about 0.048 s and 10.048 s.
        double start = m_timeScale ? double(info.mPrimingFrames) / m_timeScale : 0;
        for (const auto& [title, seconds] : m_chapters) {
            starts.emplace_back(title, start);
            start += seconds;
        }
        userData.push_back(serializeChapterList(starts));
    }
    // The user data and the text track must be in place before close(), which builds the movie box
    // from them.
    m_file->setUserData(std::move(userData));
    m_file->close();
}

MMTISOBMFFAACSink::MMTISOBMFFAACSink(const std::string& path, const std::vector<uint8_t>& cookie,
                                     uint32_t gaplessMode)
    : m_esDescriptor(cookie) {
    m_gaplessFlags = gaplessMode == 0   ? uint32_t(kWriteSmpbTag)
                     : gaplessMode == 1 ? uint32_t(kWriteEditList)
                                        : uint32_t(kWriteSmpbTag | kWriteEditList);
    AudioStreamBasicDescription format;
    std::vector<AudioChannelLabel> channels;
    describeAudioSpecificConfig(parseMagicCookie(cookie), &format, &channels);
    m_sampleRate = uint32_t(format.mSampleRate);
    m_channels = uint16_t(format.mChannelsPerFrame);
    uint32_t timeScale = m_sampleRate;
    // For the other AAC types one unit covers two output frames: 48000 Hz gives a time scale of
    // 24000, while the sample entry keeps 48000. m_framesPerUnit has to be settled before the
    // first packet, or durations would double.
    if (format.mFormatID != kAudioFormatMPEG4AAC) {
        timeScale >>= 1;
        m_framesPerUnit = 2;
    }
    createFile(path, timeScale, mp4aSampleEntry(m_sampleRate, m_channels, m_esDescriptor));
}

void MMTISOBMFFAACSink::writeSamples(void* data, size_t byteCount, size_t frameCount) {
    MMTISOBMFFSinkBase::writeSamples(data, byteCount, frameCount);
    uint32_t duration = sampleDuration(frameCount);
    m_peakWindow.emplace_back(uint32_t(byteCount), duration);
    m_windowBytes += byteCount;
    m_windowDuration += duration;
    updatePeak(false);
}

void MMTISOBMFFAACSink::updatePeak(bool final) {
    // Drops old packets only while the rest still spans a full second. At 44100 with 1024-unit
    // packets the window settles at 44 packets (45056 units), because 43 would span only 44032.
    while (!m_peakWindow.empty() && m_windowDuration - m_peakWindow.front().second >= m_timeScale) {
        m_windowBytes -= m_peakWindow.front().first;
        m_windowDuration -= m_peakWindow.front().second;
        m_peakWindow.pop_front();
    }
    // A window shorter than a second would exaggerate the peak, so it counts only in the final
    // call, where a very short stream has nothing better. The zero test also protects the
    // division.
    if (m_windowDuration == 0 || (!final && m_windowDuration < m_timeScale)) return;
    // Scales the window to one second: 16000 bytes over 45056 units at 44100 give 125284 bit/s.
    auto rate = int32_t(double(m_windowBytes) * 8 * m_timeScale / double(m_windowDuration) + 0.5);
    m_maxBitrate = std::max(m_maxBitrate, rate);
}

// Has to run before finishWrite, because the sample entry goes into the file with the movie box at
// close.
void MMTISOBMFFAACSink::setBitrate(uint32_t average) {
    updatePeak(true);
    // ES descriptor: ES_ID and flags with their optional fields, then the
    // decoder configuration: object type, stream type, buffer size, maximum
    // and average bit rate.
    const uint8_t* begin = m_esDescriptor.data();
    const uint8_t* end = begin + m_esDescriptor.size();
    auto es = readDescriptorHeader(begin, end);
    uint8_t* maxField = nullptr;
    if (es && es->tag == 0x03 && es->body + 3 <= end) {
        const uint8_t* p = es->body;
        uint8_t flags = p[2];
        p += 3;
        // Each flagged field pushes the decoder configuration further back, so all three must be
        // skipped to land on its header. The second has a variable length given by its first byte.
        if (flags & 0x80) p += 2;
        if ((flags & 0x40) && p < end) p += 1 + *p;
        if (flags & 0x20) p += 2;
        auto decoderConfig = p < end ? readDescriptorHeader(p, end) : std::nullopt;
        // The 13 bytes are 1 + 1 + 3 for types and buffer size, then 4 for each rate. The maximum
        // therefore starts at offset 5 and the average at 9.
        if (decoderConfig && decoderConfig->tag == 0x04 && decoderConfig->size >= 13 &&
            decoderConfig->body + 13 <= end)
            maxField = m_esDescriptor.data() + (decoderConfig->body - begin) + 5;
    }
    if (!maxField) throw std::runtime_error("esds too small to contain maxBitrate/avgBitrate fields");
    // Both rates are stored big-endian: 128000 becomes 00 01 F4 00.
    for (int i = 0; i < 4; ++i) {
        maxField[i] = uint8_t(uint32_t(m_maxBitrate) >> (24 - 8 * i));
        maxField[4 + i] = uint8_t(average >> (24 - 8 * i));
    }
    // The track holds its own serialized entry, so the patched descriptor reaches the file only by
    // rebuilding it.
    m_track->sampleEntry() = mp4aSampleEntry(m_sampleRate, m_channels, m_esDescriptor);
}

// Leaves m_gaplessFlags at 0, so finishWrite adds neither an edit nor a gapless tag for these
// files, and no sample joins the roll group.
MMTISOBMFFALACSink::MMTISOBMFFALACSink(const std::string& path, const std::vector<uint8_t>& cookie) {
    // The wrapped form has 12 bytes of 'frma' atom and 12 of 'alac' header before the
    // configuration, hence 24. The size test must come first, as the comparison reads up to byte
    // 11.
    size_t at =
        cookie.size() >= 12 && std::equal(cookie.begin() + 4, cookie.begin() + 12, "frmaalac") ? 24 : 0;
    if (cookie.size() < at + 24) throw std::runtime_error("ALAC magic cookie too short");
    std::vector<uint8_t> config(cookie.begin() + long(at), cookie.begin() + long(at) + 24);
    // A channel layout atom may follow; the track does not use it.
    uint16_t channels = config[9];
    // The rate is the last big-endian field of the 24 bytes: 00 00 AC 44 is 44100. It doubles as
    // the time scale, so one unit is one frame.
    uint32_t rate = uint32_t(readBigEndian(config.data() + 20, 4));
    createFile(path, rate, alacSampleEntry(rate, channels, config));
}
