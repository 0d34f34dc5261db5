// The back end's file reader: MP3, ADTS AAC, ALAC and linear PCM in the file
// types libavformat opens (AIFF and MPEG audio files among them), read over
// the program's input stream and decoded by libavcodec into a fixed PCM
// format. AIFF and MP3 tags come from their ID3v2 tag.
#pragma once

#include "encoders/sources/input_stream.h"
#include "encoders/sources/source.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;

// The length that a total of frames and a packet table give: without a
// table the total; a table with priming but no valid count makes it the
// total less priming and remainder; a table that counts half the file's
// frames (HE-AAC timed at its core rate) is doubled.
int64_t lengthFromPacketTable(int64_t totalFrames, const std::optional<AudioFilePacketTableInfo>& table);
// Where decoding starts for a seek to frame: pre-roll packets before it by
// the format ('aac ' 1, '.mp3' 10, 'aach'/'aacp' half a second), not below 0.
int64_t prerollStart(const AudioStreamBasicDescription& fileFormat, int64_t frame);

class ExtAFSource : public ISeekableSource, public ITagParser {
public:
    // Throws "Not supported input format" for files of other codings, and
    // the demuxer's refusal as "avformat_open_input() failed".
    explicit ExtAFSource(std::shared_ptr<IInputStream> stream);
    ~ExtAFSource() override;
    ExtAFSource(const ExtAFSource&) = delete;
    ExtAFSource& operator=(const ExtAFSource&) = delete;

    uint64_t length() const override { return m_length < 0 ? kUnknownLength : uint64_t(m_length); }
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_clientFormat; }
    const ChannelLayout* getChannels() const override { return m_channels.empty() ? nullptr : &m_channels; }
    uint64_t getPosition() override { return uint64_t(m_position); }
    size_t readSamples(void* buffer, size_t count) override;
    void seekTo(int64_t frame) override;
    const TagMap& getTags() const override { return m_tags; }

    const AudioStreamBasicDescription& fileFormat() const { return m_fileFormat; }

private:
    static int readCallback(void* opaque, uint8_t* buffer, int size);
    static int64_t seekCallback(void* opaque, int64_t offset, int whence);
    // Decodes the next packet's frames into m_pending; false at the end.
    bool decodeMore();
    void release();

    std::shared_ptr<IInputStream> m_stream;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    int m_streamIndex = -1;
    bool m_drained = false;
    bool m_started = false; // a packet was read
    int64_t m_length = -1;
    int64_t m_position = 0;
    // Frames before this position are pre-roll of a seek, not delivered.
    int64_t m_dropUntil = INT64_MIN;
    int64_t m_nextFrame = 0; // position of the next decoded frame
    std::vector<uint8_t> m_pending;
    size_t m_pendingRead = 0;
    ChannelLayout m_channels;
    TagMap m_tags;
    AudioStreamBasicDescription m_fileFormat;
    AudioStreamBasicDescription m_clientFormat;
};
