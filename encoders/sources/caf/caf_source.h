// Core Audio Format input: CAFFile walks the chunks and answers questions
// about packets; CAFSource decodes the packets (LPCM, FLAC, ALAC, AAC, MP3),
// drops the priming frames when it is positioned and the remainder frames at
// the end, and pre-rolls packets before a seek target as the codec needs.
//
// Every size in the file is checked before it is used: a walk that would not
// move forward, a body larger than the bytes left or than 64 MiB, a packet
// table that runs past its chunk (or past 8 Mi packets), and a description a
// decoder would divide by zero with all end in an error or a bounded read.
#pragma once

#include "encoders/sources/fifo.h"
#include "encoders/sources/input_stream.h"
#include "encoders/sources/packet_decoder.h"
#include "encoders/sources/program_codecs.h"
#include "encoders/sources/source.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class CAFFile {
public:
    struct FormatItem {
        AudioStreamBasicDescription asbd;
        std::vector<AudioChannelLabel> channels;
    };
    struct PacketEntry {
        int64_t offset; // within the audio data
        uint32_t frames;
        uint32_t bytes;
    };

    // Throws "not a caf file", "Premature EOF", "invalid desc chunk",
    // "invalid chan chunk", "invalid chunk size", "variable frame length is
    // not supported", "desc chunk not found", "data chunk not found" and
    // "pakt chunk not found".
    explicit CAFFile(std::shared_ptr<IInputStream> stream);

    int64_t getPacketCount() const;
    // Throws "invalid packet offset" for an index not below getPacketCount.
    std::pair<int64_t, uint32_t> getPacketOffset(int64_t packet) const;
    // Reads count packets from first into buffer; the number read (fewer
    // when the data ends early, 0 at the end or for a run of 0 bytes).
    uint32_t readPackets(int64_t first, uint32_t count, std::vector<uint8_t>* buffer);

    const std::vector<uint8_t>& getMagicCookie() const { return m_cookie; }
    const std::vector<AudioChannelLabel>& getChannelLabels() const { return format().channels; }
    const FormatItem& format() const { return m_formatList.empty() ? m_description : m_formatList.front(); }
    const std::vector<std::pair<std::string, std::string>>& tagPairs() const { return m_tags; }
    int64_t length() const { return m_length; }
    int32_t primingFrames() const { return m_priming; }
    // Chosen rate / description rate: 2 for HE-AAC described at its core rate.
    double rateRatio() const;

private:
    void parseChunks();
    void readExact(void* buffer, size_t size);
    std::vector<uint8_t> readBody(int64_t size);
    AudioStreamBasicDescription parseDescription(const uint8_t* bytes);
    void readChannelLayout(int64_t size);
    void readFormatList(int64_t size);
    void readInfo(int64_t size);
    void readPacketTable(int64_t size);
    void computeLength();

    std::shared_ptr<IInputStream> m_stream;
    std::vector<std::pair<std::string, std::string>> m_tags;
    FormatItem m_description{};
    std::vector<FormatItem> m_formatList;
    std::vector<uint8_t> m_cookie;
    int64_t m_validFrames = 0;
    int32_t m_priming = 0;
    int32_t m_remainder = 0;
    // Entries only when packets vary in size or frames; a table of fixed
    // packets is only its count.
    std::vector<PacketEntry> m_table;
    int64_t m_tableCount = 0;
    int64_t m_dataOffset = 0;
    int64_t m_dataSize = 0;
    int64_t m_length = -1;
};

class CAFSource : public ISeekableSource, public ITagParser {
public:
    // Throws the CAFFile errors, "Not supported input codec" and the
    // decoder's set-up errors.
    explicit CAFSource(std::shared_ptr<IInputStream> stream);

    uint64_t length() const override;
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_outputFormat; }
    const ChannelLayout* getChannels() const override { return m_channels.empty() ? nullptr : &m_channels; }
    uint64_t getPosition() override { return m_position; }
    size_t readSamples(void* buffer, size_t count) override;
    void seekTo(int64_t frame) override;
    const TagMap& getTags() const override { return m_tags; }

private:
    void setupDecoder();
    void takeSetup(CodecSetup setup);
    bool readPackets();
    void fillBuffer();
    uint32_t prerollPackets() const;

    uint64_t m_position = 0;
    int64_t m_currentPacket = 0;
    uint32_t m_packetsPerRead = 1;
    std::shared_ptr<CAFFile> m_file;
    std::shared_ptr<IPacketDecoder> m_decoder;
    bool m_maskOrder = false;
    TagMap m_tags;
    ChannelLayout m_channels;
    std::vector<uint8_t> m_packetBuffer;
    std::vector<uint8_t> m_decodeBuffer;
    FIFO<uint8_t> m_fifo;
    AudioStreamBasicDescription m_outputFormat;
};
