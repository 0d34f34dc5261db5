// Ogg files carrying Opus, FLAC or Vorbis. Every logical bitstream of a file
// is a chain, numbered by the order of the bitstreams' first pages: chained
// links one after another and multiplexed streams side by side alike. One
// OggSource reads exactly one chain; the sources of one file share the input
// stream and the chain list that scanChains made.
#pragma once

#include "encoders/sources/fifo.h"
#include "encoders/sources/input_stream.h"
#include "encoders/sources/packet_decoder.h"
#include "encoders/sources/source.h"

#include <array>
#include <cstdint>
#include <memory>
#include <ogg/ogg.h>
#include <string>
#include <utility>
#include <vector>

struct OggChainInfo {
    uint32_t serial = 0;
    // "opus", "flac", "vorbis", or empty for any other codec (its first
    // packet did not name one of these, or never arrived).
    std::string codec;
    // Byte offset of the chain's first page.
    int64_t startOffset = 0;
    // Granule position of the chain's last page that has one; 0 when none.
    int64_t lastGranule = 0;
    // The first packet; for Vorbis also the comment and set-up packets.
    std::array<std::vector<uint8_t>, 3> headers;
    // (granule position, page offset) of every page that starts a packet
    // and has a granule position above 0, in file order.
    std::vector<std::pair<int64_t, int64_t>> pageIndex;
};

using OggChainList = std::vector<OggChainInfo>;

class OggSource : public ISeekableSource, public ITagParser {
public:
    // Fills chains from the whole stream, which it leaves at an unspecified
    // position. Throws "Ogg: input stream must be seekable" for a pipe (before
    // reading anything) and "Not a valid Ogg file" when no bitstream begins.
    static void scanChains(IInputStream& stream, OggChainList* chains);

    // The source of chains[chainIndex], positioned at frame 0. Throws
    // "Unsupported Ogg codec: <codec>", the header errors of the codec's
    // first packets, and "libopus not loaded", "libFLAC not loaded" or
    // "libvorbis not loaded".
    OggSource(std::shared_ptr<IInputStream> stream, std::shared_ptr<const OggChainList> chains,
              size_t chainIndex);
    OggSource(const OggSource&) = delete;
    OggSource& operator=(const OggSource&) = delete;

    // The chain's last granule position less the Opus pre-skip.
    uint64_t length() const override { return m_length; }
    // 32-bit float for Opus and Vorbis, integers high in 32-bit words for FLAC.
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_asbd; }
    // None: the decoders deliver WAVE order, the default for the channel count.
    const ChannelLayout* getChannels() const override { return nullptr; }
    uint64_t getPosition() override { return m_position; }
    // At most one decoded packet's frames per call; 0 at the length, or
    // earlier when the chain's data ends first. Since the stream is shared,
    // call seekTo before reading after another chain's source was read.
    size_t readSamples(void* buffer, size_t count) override;
    // Clamped to 0..length. Starts decoding at an indexed page before the
    // target (two pages before for Opus and Vorbis, whose decoders need to
    // warm up) and drops the frames before it.
    void seekTo(int64_t frame) override;
    const TagMap& getTags() const override { return m_tags; }

    int64_t preSkip() const { return m_preSkip; }

private:
    bool readPacket(int64_t* granule);
    void seekToOffset(int64_t offset);
    void fillFifo();
    void appendFrames(const std::vector<uint8_t>& pcm, size_t from, size_t frames);
    const OggChainInfo& chain() const { return (*m_chains)[m_chainIndex]; }

    std::shared_ptr<IInputStream> m_stream;
    std::shared_ptr<const OggChainList> m_chains;
    size_t m_chainIndex;
    std::shared_ptr<IPacketDecoder> m_decoder;
    AudioStreamBasicDescription m_asbd;
    int64_t m_preSkip = 0;
    uint64_t m_length = 0;
    int m_extraHeaderPackets = 0;
    bool m_flacHeaders = false;
    bool m_seekPreroll = false;
    // libogg's page synchroniser and the chain's packet assembler; cleared
    // also when the constructor fails after a first seek.
    struct Demuxer {
        ogg_sync_state sync{};
        ogg_stream_state stream{};
        bool open = false;
        Demuxer() = default;
        Demuxer(const Demuxer&) = delete;
        Demuxer& operator=(const Demuxer&) = delete;
        ~Demuxer() { close(); }
        void close();
    } m_ogg;
    bool m_endOfChain = false;
    uint64_t m_position = 0;
    std::vector<uint8_t> m_packet;
    // m_packet holds a packet read ahead that the next readPacket returns.
    bool m_packetPending = false;
    int64_t m_pendingGranule = -1;
    std::vector<uint8_t> m_pcm;
    FIFO<uint8_t> m_fifo;
    TagMap m_tags;
};
