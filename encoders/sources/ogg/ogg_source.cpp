// Reading one chain of an Ogg file: libogg finds the pages and joins the
// chain's packets, the codec's packet decoder turns them into frames.
#include "encoders/sources/ogg/ogg_source.h"

#include "encoders/sources/flac/flac_packet_decoder.h"
#include "encoders/sources/ogg/ogg_headers.h"
#include "encoders/sources/ogg/ogg_tags.h"
#include "encoders/sources/ogg/opus_packet_decoder.h"
#include "encoders/sources/ogg/vorbis_packet_decoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

namespace {

// Splits an Ogg file into its logical bitstreams and plays one of them back with frame-exact
// seeking. scanChains comes first: it walks the whole stream once and notes header packets, page
// offsets and the last granule position per bitstream. The constructor then builds the codec's
// decoder from those headers, works out the length and seeks to frame 0. From there bytes run from
// the shared input stream through m_ogg into readPacket, then through the decoder into m_fifo,
// which readSamples empties. seekTo restarts that whole path at a page offset, so demuxer,
// decoder, FIFO and position have to change together.
constexpr long kReadSize = 8192;

// The packet's bytes lie in libogg's own buffer, which later pages may overwrite, so they are
// copied out.
std::vector<uint8_t> bytesOf(const ogg_packet& packet) {
    return std::vector<uint8_t>(packet.packet, packet.packet + packet.bytes);
}

} // namespace

void OggSource::scanChains(IInputStream& stream, OggChainList* chains) {
    if (!stream.seekable()) throw std::runtime_error("Ogg: input stream must be seekable");
    stream.seek(0, SEEK_SET);
    chains->clear();
    std::map<uint32_t, size_t> indexOf;
    // Chains whose header packets are still being collected.
    std::map<uint32_t, ogg_stream_state> collecting;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // Declared after sync and collecting, so it runs before either is destroyed and frees libogg's
    // buffers also when something below throws.
    struct Cleanup {
        ogg_sync_state& sync;
        std::map<uint32_t, ogg_stream_state>& streams;
        ~Cleanup() {
            for (auto& [serial, state] : streams)
                ogg_stream_clear(&state);
            ogg_sync_clear(&sync);
        }
    } cleanup{sync, collecting};

    int64_t offset = 0;
    for (;;) {
        char* buffer = ogg_sync_buffer(&sync, kReadSize);
        int64_t got = stream.read(buffer, kReadSize);
        if (got <= 0) break;
        ogg_sync_wrote(&sync, long(got));
        ogg_page page;
        long result;
        // Framing with pageseek tells how many bytes were skipped between
        // pages, so the offsets stay exact also behind junk.
        while ((result = ogg_sync_pageseek(&sync, &page)) != 0) {
            // A negative result is the number of bytes skipped. With 12 junk bytes before a
            // 100-byte page, the first call gives -12 and offset becomes 12; the next gives 100,
            // so the page is noted at 12 and offset moves on to 112.
            if (result < 0) {
                offset += -result;
                continue;
            }
            const int64_t pageOffset = offset;
            offset += result;
            const uint32_t serial = uint32_t(ogg_page_serialno(&page));
            if (ogg_page_bos(&page)) {
                OggChainInfo info;
                info.serial = serial;
                info.startOffset = pageOffset;
                chains->push_back(std::move(info));
                // A serial number that begins again gets a new entry, and the pages that follow
                // count for the newer chain.
                indexOf[serial] = chains->size() - 1;
                auto [it, fresh] = collecting.try_emplace(serial);
                // A collector left over from an earlier chain with this serial still owns buffers;
                // initialising over it would leak them.
                if (!fresh) ogg_stream_clear(&it->second);
                ogg_stream_init(&it->second, int(serial));
            }
            auto found = indexOf.find(serial);
            if (found == indexOf.end()) continue;
            OggChainInfo& chain = (*chains)[found->second];
            const int64_t granule = ogg_page_granulepos(&page);
            // Decoding can begin at a page only if a packet starts there, so pages that open with
            // the rest of an earlier packet stay out of the index.
            if (!ogg_page_continued(&page) && granule > 0) chain.pageIndex.emplace_back(granule, pageOffset);
            // A granule position of -1 means that no packet ends on this page.
            if (granule != -1) chain.lastGranule = granule;

            auto state = collecting.find(serial);
            if (state == collecting.end()) continue;
            ogg_stream_pagein(&state->second, &page);
            ogg_packet packet;
            while (ogg_stream_packetout(&state->second, &packet) > 0) {
                // Worked out anew for each packet: codec is empty before the first one, which
                // gives one slot, and a Vorbis first packet opens the two others.
                const size_t slots = chain.codec == "vorbis" ? 3 : 1;
                size_t slot = 0;
                while (slot < slots && !chain.headers[slot].empty())
                    ++slot;
                if (slot == slots) break;
                chain.headers[slot] = bytesOf(packet);
                if (slot == 0) chain.codec = detectOggCodec(chain.headers[0]);
            }
            // An empty first packet leaves the slot open for the next one.
            if (!chain.headers[0].empty() && (chain.codec != "vorbis" || !chain.headers[2].empty())) {
                // With the headers complete, the chain's later pages are indexed but no longer
                // assembled into packets.
                ogg_stream_clear(&state->second);
                collecting.erase(state);
            }
        }
    }
    if (chains->empty()) throw std::runtime_error("Not a valid Ogg file");
}

OggSource::OggSource(std::shared_ptr<IInputStream> stream, std::shared_ptr<const OggChainList> chains,
                     size_t chainIndex)
    : m_stream(std::move(stream)), m_chains(std::move(chains)), m_chainIndex(chainIndex) {
    if (m_chainIndex >= m_chains->size()) throw std::out_of_range("Ogg chain index out of range");
    const OggChainInfo& info = chain();
    if (info.codec == "opus") {
        uint16_t skip = 0;
        std::vector<uint8_t> cookie = opusHeadToCookie(info.headers[0], &skip);
        m_decoder = std::make_shared<OpusPacketDecoder>();
        m_decoder->setMagicCookie(cookie);
        m_preSkip = skip;
        m_extraHeaderPackets = 1;
        m_seekPreroll = true;
    } else if (info.codec == "flac") {
        std::vector<uint8_t> cookie = oggFlacHeaderToCookie(info.headers[0]);
        m_decoder = std::make_shared<FLACPacketDecoder>();
        m_decoder->setMagicCookie(cookie);
        m_flacHeaders = true;
    } else if (info.codec == "vorbis") {
        std::vector<uint8_t> cookie = vorbisHeadersToCookie(info.headers);
        m_decoder = std::make_shared<VorbisPacketDecoder>();
        m_decoder->setMagicCookie(cookie);
        m_extraHeaderPackets = 2;
        m_seekPreroll = true;
    } else {
        throw std::runtime_error("Unsupported Ogg codec: " + info.codec);
    }
    m_asbd = m_decoder->getSampleFormat();
    // A header whose layout the decoder ignored (no channels, no rate, no
    // STREAMINFO) leaves no format to deliver.
    if (m_asbd.mBytesPerFrame == 0) throw std::runtime_error("Ogg: stream headers give no audio format");
    // From here on the FIFO counts in whole frames, as appendFrames and readSamples do, so the
    // unit must be set before the first seek.
    m_fifo.set_unit(m_asbd.mBytesPerFrame);
    // A damaged last page can carry any granule position, also one so far
    // below zero that subtracting the pre-skip would overflow.
    m_length = info.lastGranule > m_preSkip ? uint64_t(info.lastGranule - m_preSkip) : 0;
    const int64_t end =
        m_chainIndex + 1 < m_chains->size() ? (*m_chains)[m_chainIndex + 1].startOffset : m_stream->size();
    m_tags = readOggTags(m_stream, info.codec, info.startOffset, end);
    // This comes last because it uses the decoder, the FIFO unit, the pre-skip and the length. For
    // Opus it also drops the pre-skip frames, since frame 0 lies at granule position m_preSkip.
    seekTo(0);
}

// The open flag makes a second call harmless, so both the destructor and seekToOffset can call
// this without knowing the state.
void OggSource::Demuxer::close() {
    if (!open) return;
    ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    open = false;
}

// Puts the chain's next packet into m_packet, feeding pages and file data to libogg only when no
// assembled packet is left. The granule position is -1 unless the packet is the last one to end on
// its page. Returns false at the end of the chain or of the data.
bool OggSource::readPacket(int64_t* granule) {
    if (m_packetPending) {
        m_packetPending = false;
        if (granule) *granule = m_pendingGranule;
        return true;
    }
    for (;;) {
        ogg_packet packet;
        int result = ogg_stream_packetout(&m_ogg.stream, &packet);
        if (result > 0) {
            m_packet.assign(packet.packet, packet.packet + packet.bytes);
            if (granule) *granule = packet.granulepos;
            return true;
        }
        if (result < 0) continue; // a gap in the data: the next packet
        // Tested only after the assembler has run dry, so the packets of the final page are still
        // delivered.
        if (m_endOfChain) return false;
        ogg_page page;
        int pageResult;
        while ((pageResult = ogg_sync_pageout(&m_ogg.sync, &page)) == 0) {
            char* buffer = ogg_sync_buffer(&m_ogg.sync, kReadSize);
            int64_t got = m_stream->read(buffer, kReadSize);
            if (got < 1) {
                m_endOfChain = true;
                return false;
            }
            ogg_sync_wrote(&m_ogg.sync, long(got));
        }
        // Bytes were skipped to find the next page; the search simply goes on.
        if (pageResult < 0) continue;
        // Pages of multiplexed streams lie between this chain's own and are passed over.
        if (uint32_t(ogg_page_serialno(&page)) != chain().serial) continue;
        ogg_stream_pagein(&m_ogg.stream, &page);
        if (ogg_page_eos(&page)) m_endOfChain = true;
    }
}

// Restarts demuxing at a page boundary with fresh libogg states, so nothing buffered from the old
// place can leak into the new one. The decoder and the FIFO are left to the caller.
void OggSource::seekToOffset(int64_t offset) {
    m_ogg.close();
    m_stream->seek(offset, SEEK_SET);
    ogg_sync_init(&m_ogg.sync);
    ogg_stream_init(&m_ogg.stream, int(chain().serial));
    m_ogg.open = true;
    m_endOfChain = false;
    m_packetPending = false;
    if (offset != chain().startOffset) return;
    // The header packets: a fixed number after the first, or for FLAC up to
    // the block flagged as the last one.
    if (!readPacket(nullptr)) return;
    if (m_flacHeaders) {
        // A metadata block never begins with 0xFF (type 127 is invalid), a
        // frame always does: a stream whose headers end without the flag
        // keeps its first frame.
        int64_t granule = -1;
        while (readPacket(&granule)) {
            if (!m_packet.empty() && m_packet[0] == 0xFF) {
                // This packet is already audio, so it is handed back by the next readPacket
                // together with its granule position.
                m_packetPending = true;
                m_pendingGranule = granule;
                break;
            }
            if (!m_packet.empty() && (m_packet[0] & 0x80)) break;
        }
    } else {
        for (int i = 0; i < m_extraHeaderPackets && readPacket(nullptr); ++i) {
        }
    }
}

// Queues the frames from..frames of pcm; from is where a seek target falls inside the packet.
void OggSource::appendFrames(const std::vector<uint8_t>& pcm, size_t from, size_t frames) {
    if (from >= frames) return;
    const size_t frameSize = m_asbd.mBytesPerFrame;
    m_fifo.reserve(frames - from);
    std::memcpy(m_fifo.write_ptr(), pcm.data() + from * frameSize, (frames - from) * frameSize);
    m_fifo.commit(frames - from);
}

// Goes on past packets that decode to no frames, such as the first Vorbis packet after a reset.
// The FIFO stays empty only when the packets run out.
void OggSource::fillFifo() {
    while (m_fifo.count() < 1) {
        if (!readPacket(nullptr)) return;
        size_t n = m_decoder->decode(m_packet.data(), m_packet.size(), &m_pcm);
        if (n < 1) continue;
        appendFrames(m_pcm, 0, n);
    }
}

size_t OggSource::readSamples(void* buffer, size_t count) {
    if (m_position >= m_length) return 0;
    if (m_fifo.count() < 1) fillFifo();
    // The third bound trims the end: with 960 frames queued and 500 left before m_length, 500 are
    // delivered.
    const size_t n = std::min<uint64_t>({count, m_fifo.count(), m_length - m_position});
    std::memcpy(buffer, m_fifo.read_ptr(), n * m_asbd.mBytesPerFrame);
    m_fifo.consume(n);
    m_position += n;
    return n;
}

// Works in granule positions, which include the pre-skip: with a pre-skip of 312, frame 9000 is
// target 9312.
void OggSource::seekTo(int64_t frame) {
    const int64_t clamped = std::clamp<int64_t>(frame, 0, int64_t(m_length));
    const int64_t target = m_preSkip + clamped;
    const auto& index = chain().pageIndex;
    auto after =
        std::upper_bound(index.begin(), index.end(), target,
                         [](int64_t t, const std::pair<int64_t, int64_t>& e) { return t < e.first; });
    int64_t startOffset = chain().startOffset;
    int64_t running = 0;
    if (after != index.begin()) {
        auto taken = after - 1;
        if (m_seekPreroll && taken != index.begin()) --taken;
        startOffset = taken->second;
        // The page's first frame is where the indexed page before it ended. With pages ending at
        // 4096, 8192 and 12288 and target 9000, FLAC takes the page ending at 8192 and running is
        // 4096; with pre-roll the page before is taken and running is 0.
        running = taken == index.begin() ? 0 : (taken - 1)->first;
    }
    seekToOffset(startOffset);
    m_decoder->reset();
    m_fifo.clear();
    while (running < target) {
        int64_t granule = -1;
        if (!readPacket(&granule)) break;
        const int64_t n = int64_t(m_decoder->decode(m_packet.data(), m_packet.size(), &m_pcm));
        if (n <= 0) {
            // Even a packet without output can carry a granule position, which keeps the count
            // right.
            if (granule != -1) running = granule;
            continue;
        }
        // A granule position from the file overrides the running count, so gaps and lost packets
        // don't shift the target.
        const int64_t end = granule != -1 ? granule : running + n;
        const int64_t begin = end - n;
        if (target < end) {
            // For target 9000 in a packet covering 8192 to 12288, the first 808 frames are
            // dropped. If a gap puts begin behind the target, the whole packet is kept.
            appendFrames(m_pcm, size_t(std::max<int64_t>(0, target - begin)), size_t(n));
            break;
        }
        running = end;
    }
    m_position = uint64_t(clamped);
}
