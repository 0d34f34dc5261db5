// Reading CAF files.
#include "encoders/sources/caf/caf_source.h"

#include "encoders/frontend/util.h"
#include "encoders/sources/channel_layout.h"
#include "encoders/sources/flac/flac_packet_decoder.h"
#include "encoders/sources/caf/lpcm_packet_decoder.h"
#include "encoders/sources/program_codecs.h"
#include "encoders/sources/stream_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

constexpr int64_t kMaxBodySize = 64 * 1024 * 1024;
// No packet run of a real file comes near this; a larger one is damage.
constexpr int64_t kMaxRunSize = 64 * 1024 * 1024;
// A table of this many packets holds days of audio; entries beyond it would
// only make the table's memory grow past bounds.
constexpr size_t kMaxPacketEntries = 8 * 1024 * 1024;

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint64_t be64(const uint8_t* p) {
    return uint64_t(be32(p)) << 32 | be32(p + 4);
}

[[noreturn]] void invalidChunkSize() {
    throw std::runtime_error("invalid chunk size");
}

// Frames of a number of packets; sizes stated in a damaged file can take the
// product past 64 bits.
int64_t framesOfPackets(uint32_t framesPerPacket, int64_t packets) {
    int64_t frames = 0;
    if (__builtin_mul_overflow(int64_t(framesPerPacket), packets, &frames)) invalidChunkSize();
    return frames;
}

} // namespace

CAFFile::CAFFile(std::shared_ptr<IInputStream> stream) : m_stream(std::move(stream)) {
    parseChunks();
}

// For fields the parser cannot do without: one read must deliver them whole, or the file is
// refused. readBody is the lenient counterpart.
void CAFFile::readExact(void* buffer, size_t size) {
    if (m_stream->read(buffer, uint32_t(size)) != int64_t(size)) throw std::runtime_error("Premature EOF");
}

std::vector<uint8_t> CAFFile::readBody(int64_t size) {
    if (size > kMaxBodySize) invalidChunkSize();
    // A short read leaves zeros.
    std::vector<uint8_t> body(size_t(size), 0);
    if (size > 0) m_stream->read(body.data(), uint32_t(size));
    return body;
}

// Takes the 32 big-endian bytes that the desc chunk and the ldsc entries have in common. Zero
// frames per packet is refused before the division that derives mBytesPerFrame.
AudioStreamBasicDescription CAFFile::parseDescription(const uint8_t* bytes) {
    AudioStreamBasicDescription asbd;
    uint64_t rateBits = be64(bytes);
    std::memcpy(&asbd.mSampleRate, &rateBits, 8);
    asbd.mFormatID = be32(bytes + 8);
    asbd.mFormatFlags = be32(bytes + 12);
    asbd.mBytesPerPacket = be32(bytes + 16);
    asbd.mFramesPerPacket = be32(bytes + 20);
    asbd.mChannelsPerFrame = be32(bytes + 24);
    asbd.mBitsPerChannel = be32(bytes + 28);
    if (asbd.mFramesPerPacket == 0) throw std::runtime_error("variable frame length is not supported");
    asbd.mBytesPerFrame = asbd.mBytesPerPacket / asbd.mFramesPerPacket;
    // A rate or channel count that is no rate or count, and linear PCM whose
    // frame size does not fit its channels and bits, would reach divisions by
    // zero and buffers of the wrong size further on.
    if (!(asbd.mSampleRate > 0 && asbd.mSampleRate < 1e7) || asbd.mChannelsPerFrame < 1)
        throw std::runtime_error("invalid desc chunk");
    if (asbd.mFormatID == kAudioFormatLinearPCM) {
        uint32_t caf = asbd.mFormatFlags;
        // CAF's flag bits differ from Core Audio's: bit 0 means float, and bit 1 means
        // little-endian, the reverse of kAudioFormatFlagIsBigEndian. With one frame a packet,
        // 24-bit stereo is packed at 6 bytes (48 = 2 * 24 bits) and aligned high at 8.
        uint32_t flags =
            (caf & 1) ? uint32_t(kAudioFormatFlagIsFloat) : uint32_t(kAudioFormatFlagIsSignedInteger);
        if (!(caf & 2)) flags |= kAudioFormatFlagIsBigEndian;
        flags |= uint64_t(asbd.mBytesPerPacket) * 8 == uint64_t(asbd.mChannelsPerFrame) * asbd.mBitsPerChannel
                     ? uint32_t(kAudioFormatFlagIsPacked)
                     : uint32_t(kAudioFormatFlagIsAlignedHigh);
        asbd.mFormatFlags = flags;
        // mBytesPerFrame came from an integer division, and multiplying back exposes a remainder:
        // 7 bytes for 2 frames give 3 a frame, and 3 * 2 is not 7.
        if (uint64_t(asbd.mBytesPerFrame) * asbd.mFramesPerPacket != asbd.mBytesPerPacket ||
            !isValidLPCMDescription(asbd))
            throw std::runtime_error("invalid desc chunk");
    }
    return asbd;
}

// Walks the chunk list once and hands the known bodies to their readers; unknown chunks are passed
// over. Readers depend on earlier chunks: readPacketTable asks format() which numbers its entries
// carry. The checks after the loop and computeLength wait for the end of the walk, since on a
// seekable stream chunks may follow the data.
void CAFFile::parseChunks() {
    char magic[4];
    readExact(magic, 4);
    if (std::memcmp(magic, "caff", 4) != 0) throw std::runtime_error("not a caf file");
    if (m_stream->seek(4, SEEK_CUR) < 0) throwCrtError("m_stream->seek(4, SEEK_CUR) < 0");
    const bool seekable = m_stream->seekable();
    const int64_t streamSize = m_stream->size();
    for (;;) {
        const int64_t start = m_stream->tell();
        if (seekable && streamSize - start < 12) break;
        uint8_t header[12];
        readExact(header, sizeof(header));
        const int64_t size = int64_t(be64(header + 4));
        const int64_t bodyStart = start + 12;
        if (std::memcmp(header, "data", 4) == 0) {
            // Audio starts after the 12-byte header and a 4-byte edit count, which the chunk's
            // size includes: a size of 1004 means 1000 bytes of audio. A size of -1 stands for
            // data up to the end of the file, or of unknown length when the stream cannot seek.
            m_dataOffset = start + 16;
            if (size == -1) {
                m_dataSize = seekable ? streamSize - m_dataOffset : -1;
                break;
            }
            if (size < 4) invalidChunkSize();
            m_dataSize = size - 4;
            // Going on would lose the audio, as there is no way back to it; chunks behind the data
            // are therefore not seen on such a stream.
            if (!seekable) break;
        } else {
            // Every other body must lie within the file, so that each step
            // of the walk moves forward and nothing is sized beyond it.
            if (size < 0 || (seekable && size > streamSize - bodyStart)) invalidChunkSize();
            if (std::memcmp(header, "desc", 4) == 0) {
                if (size < 32) throw std::runtime_error("invalid desc chunk");
                uint8_t body[32];
                readExact(body, sizeof(body));
                m_description.asbd = parseDescription(body);
            } else if (std::memcmp(header, "chan", 4) == 0) {
                readChannelLayout(size);
            } else if (std::memcmp(header, "ldsc", 4) == 0) {
                readFormatList(size);
            } else if (std::memcmp(header, "info", 4) == 0) {
                readInfo(size);
            } else if (std::memcmp(header, "kuki", 4) == 0) {
                m_cookie = readBody(size);
            } else if (std::memcmp(header, "pakt", 4) == 0) {
                readPacketTable(size);
            }
        }
        // The data size has not been held against the file, so the sum could overflow. A seek that
        // does not arrive exactly at the next chunk ends the walk without an error.
        if (size > std::numeric_limits<int64_t>::max() - bodyStart) invalidChunkSize();
        if (m_stream->seek(bodyStart + size, SEEK_SET) != bodyStart + size) break;
    }
    if (m_description.asbd.mFormatID == 0) throw std::runtime_error("desc chunk not found");
    if (m_dataOffset == 0) throw std::runtime_error("data chunk not found");
    // A table that announces packets but lists none gives variable-size
    // packets no sizes at all.
    if (m_tableCount == 0 && (m_description.asbd.mBytesPerPacket == 0 || format().asbd.mBytesPerPacket == 0))
        throw std::runtime_error("pakt chunk not found");
    computeLength();
}

void CAFFile::readChannelLayout(int64_t size) {
    if (size < 12 || size > kMaxBodySize) throw std::runtime_error("invalid chan chunk");
    std::vector<uint8_t> body = readBody(size);
    AudioChannelLayout layout;
    layout.mChannelLayoutTag = be32(body.data());
    layout.mChannelBitmap = be32(body.data() + 4);
    layout.mNumberChannelDescriptions = be32(body.data() + 8);
    // The product is taken in 64 bits, since a large count times 20 would wrap in 32 and could
    // pass the check. An entry is 20 bytes: label, flags and three floats.
    if (uint64_t(size - 12) < uint64_t(layout.mNumberChannelDescriptions) * 20)
        throw std::runtime_error("invalid chan chunk");
    for (uint32_t i = 0; i < layout.mNumberChannelDescriptions; ++i) {
        const uint8_t* p = body.data() + 12 + size_t(i) * 20;
        AudioChannelDescription description;
        description.mChannelLabel = be32(p);
        description.mChannelFlags = be32(p + 4);
        for (int c = 0; c < 3; ++c) {
            uint32_t bits = be32(p + 8 + 4 * c);
            std::memcpy(&description.mCoordinates[c], &bits, 4);
        }
        layout.mChannelDescriptions.push_back(description);
    }
    // format() prefers the first ldsc entry, so these labels count only in a file without such
    // entries.
    m_description.channels = channelLabelsForLayout(layout);
}

void CAFFile::readFormatList(int64_t size) {
    std::vector<uint8_t> body = readBody(size);
    // An entry is a 32-byte description and a 4-byte layout tag; a shorter leftover is ignored.
    // The first entry becomes the answer of format(), and with it the source of packet sizes and
    // of rateRatio.
    for (size_t at = 0; at + 36 <= body.size(); at += 36) {
        FormatItem item;
        item.asbd = parseDescription(body.data() + at);
        AudioChannelLayout layout;
        layout.mChannelLayoutTag = be32(body.data() + at + 32);
        item.channels = channelLabelsForLayout(layout);
        m_formatList.push_back(std::move(item));
    }
}

void CAFFile::readInfo(int64_t size) {
    // Bodies too small to hold a pair, or too large to be text, are passed by.
    if (size < 5 || size > kMaxBodySize) return;
    std::vector<uint8_t> body = readBody(size);
    // The first 4 bytes hold the number of pairs; it is skipped, and the end of the body bounds
    // the walk. A key with nothing after its zero is dropped, while a value lacking its zero is
    // kept up to the end.
    auto at = body.begin() + 4;
    while (at < body.end()) {
        auto keyEnd = std::find(at, body.end(), uint8_t(0));
        if (keyEnd == body.end() || keyEnd + 1 >= body.end()) break;
        auto valueEnd = std::find(keyEnd + 1, body.end(), uint8_t(0));
        m_tags.emplace_back(std::string(at, keyEnd), std::string(keyEnd + 1, valueEnd));
        if (valueEnd == body.end()) break;
        at = valueEnd + 1;
    }
}

void CAFFile::readPacketTable(int64_t size) {
    if (size < 24) throw std::runtime_error("Premature EOF");
    std::vector<uint8_t> body = readBody(size);
    const int64_t packets = int64_t(be64(body.data()));
    m_validFrames = int64_t(be64(body.data() + 8));
    m_priming = int32_t(be32(body.data() + 16));
    m_remainder = int32_t(be32(body.data() + 20));
    m_table.clear();
    m_tableCount = 0;
    if (packets < 1) return;
    const AudioStreamBasicDescription& asbd = format().asbd;
    // Packets of fixed size and duration need no entries: index times size gives the offset, so
    // the count is enough.
    if (asbd.mBytesPerPacket && asbd.mFramesPerPacket) {
        m_tableCount = packets;
        return;
    }
    // The entries end with the chunk, however many the header announces.
    size_t at = 24;
    // Numbers come in groups of 7 bits, high group first, with the top bit set on every byte but
    // the last: 0x82 0x01 gives (2 << 7) | 1 = 257. False means the body ended inside a number,
    // and that packet is not added.
    auto readVarInt = [&](uint32_t* value) {
        *value = 0;
        while (at < body.size()) {
            uint8_t b = body[at++];
            *value = (*value << 7) | (b & 0x7F);
            if (!(b & 0x80)) return true;
        }
        return false;
    };
    int64_t offset = 0;
    for (int64_t i = 0; i < packets && at < body.size() && m_table.size() < kMaxPacketEntries; ++i) {
        // The offset is the sum of the sizes before it: packets of 100, 120 and 90 bytes start at
        // 0, 100 and 220. A nonzero value from the description is used as it is and takes no bytes
        // in the table.
        PacketEntry entry{offset, asbd.mFramesPerPacket, asbd.mBytesPerPacket};
        if (!asbd.mBytesPerPacket && !readVarInt(&entry.bytes)) break;
        if (!asbd.mFramesPerPacket && !readVarInt(&entry.frames)) break;
        m_table.push_back(entry);
        offset += entry.bytes;
    }
    m_tableCount = int64_t(m_table.size());
}

double CAFFile::rateRatio() const {
    if (m_formatList.empty()) return 1;
    return format().asbd.mSampleRate / m_description.asbd.mSampleRate;
}

// Valid frames come first, as they leave out priming and remainder; they are counted at the
// description's rate, so 1000 with a ratio of 2 become 2000. Next comes the table's count, then -1
// for an open end, and last the data size. That last case divides by the packet size, which
// parseChunks has refused as 0 when there is no table.
void CAFFile::computeLength() {
    const AudioStreamBasicDescription& asbd = format().asbd;
    if (m_validFrames != 0)
        m_length = int64_t(double(m_validFrames) * rateRatio() + 0.5);
    else if (m_tableCount > 0)
        m_length = framesOfPackets(asbd.mFramesPerPacket, m_tableCount);
    else if (m_dataSize == -1)
        m_length = -1;
    else
        m_length = framesOfPackets(asbd.mFramesPerPacket, getPacketCount());
}

int64_t CAFFile::getPacketCount() const {
    if (m_tableCount > 0) return m_tableCount;
    // With no known end the count is unbounded, and the end shows as a readPackets that returns 0.
    if (m_dataSize < 0) return std::numeric_limits<int64_t>::max();
    return m_dataSize / format().asbd.mBytesPerPacket;
}

std::pair<int64_t, uint32_t> CAFFile::getPacketOffset(int64_t packet) const {
    if (packet < 0 || packet >= getPacketCount()) throw std::runtime_error("invalid packet offset");
    if (!m_table.empty()) return {m_table[size_t(packet)].offset, m_table[size_t(packet)].bytes};
    const uint32_t bytes = format().asbd.mBytesPerPacket;
    return {packet * int64_t(bytes), bytes};
}

uint32_t CAFFile::readPackets(int64_t first, uint32_t count, std::vector<uint8_t>* buffer) {
    const int64_t total = getPacketCount();
    const int64_t n = first >= total ? 0 : std::min<int64_t>(count, total - first);
    buffer->clear();
    if (n <= 0) return 0;
    auto [offset, size] = getPacketOffset(first);
    int64_t runSize = 0;
    if (m_table.empty()) {
        runSize = int64_t(size) * n;
    } else {
        for (int64_t i = 0; i < n; ++i)
            runSize += m_table[size_t(first + i)].bytes;
    }
    // A run of 0 bytes holds no packet.
    if (runSize == 0) return 0;
    if (runSize > kMaxRunSize) throw std::runtime_error("invalid packet size");
    if (m_stream->seek(m_dataOffset + offset, SEEK_SET) < 0) return 0;
    buffer->resize(size_t(runSize));
    const int64_t got = std::max<int64_t>(0, m_stream->read(buffer->data(), uint32_t(runSize)));
    // A run cut short by the end of the file counts proportionally fewer
    // packets, and the buffer keeps only theirs: a partial packet left in it
    // would be decoded again and again.
    const int64_t whole = n * got / runSize;
    int64_t kept = 0;
    if (m_table.empty())
        kept = int64_t(size) * whole;
    else
        for (int64_t i = 0; i < whole; ++i)
            kept += m_table[size_t(first + i)].bytes;
    buffer->resize(size_t(std::min(kept, got)));
    return uint32_t(whole);
}

CAFSource::CAFSource(std::shared_ptr<IInputStream> stream)
    : m_file(std::make_shared<CAFFile>(std::move(stream))) {
    for (const auto& [key, value] : m_file->tagPairs())
        m_tags[key] = value;
    // The labels are taken before setupDecoder, which fills them in only when the file gave none;
    // the decoder must exist before its sample format can set the FIFO's unit.
    m_channels = m_file->getChannelLabels();
    setupDecoder();
    m_outputFormat = m_decoder->getSampleFormat();
    m_fifo.set_unit(m_outputFormat.mBytesPerFrame);
    // Labels of the file or of the codec's configuration are put in the
    // order the decoder delivers.
    if (m_maskOrder) std::sort(m_channels.begin(), m_channels.end());
}

void CAFSource::takeSetup(CodecSetup setup) {
    m_decoder = std::move(setup.decoder);
    if (m_channels.empty()) m_channels = std::move(setup.channels);
    m_maskOrder = setup.maskOrder;
}

void CAFSource::setupDecoder() {
    const AudioStreamBasicDescription& asbd = m_file->format().asbd;
    const std::vector<uint8_t>& cookie = m_file->getMagicCookie();
    // AAC and MPEG audio only where the program has a back end for them.
    auto backEnd = [](const AudioStreamBasicDescription& format) {
        const auto& decoders = programCodecs().backEnd;
        if (!decoders) throw std::runtime_error("Not supported input codec");
        return decoders(format);
    };
    switch (asbd.mFormatID) {
    case fourcc("aac "):
    case fourcc("aach"):
    case fourcc("aacp"): {
        takeSetup(backEnd(asbd));
        m_decoder->setMagicCookie(cookie);
        if (m_channels.empty()) {
            AudioStreamBasicDescription ignored;
            describeAudioSpecificConfig(parseMagicCookie(cookie), &ignored, &m_channels);
        }
        break;
    }
    case fourcc(".mp3"):
        takeSetup(backEnd(asbd));
        break;
    case fourcc("alac"): {
        const auto& alac = programCodecs().alacStream;
        if (!alac) throw std::runtime_error("Not supported input codec");
        takeSetup(alac(asbd, cookie, !m_channels.empty()));
        break;
    }
    case fourcc("flac"):
        m_decoder = std::make_shared<FLACPacketDecoder>();
        // The cookie may begin with the 12-byte header of its 'dfLa' atom.
        m_decoder->setMagicCookie(cookie.size() > 12 ? std::vector<uint8_t>(cookie.begin() + 12, cookie.end())
                                                     : cookie);
        break;
    case kAudioFormatLinearPCM: {
        auto lpcm = std::make_shared<LPCMPacketDecoder>();
        std::vector<uint8_t> description(sizeof(asbd));
        std::memcpy(description.data(), &asbd, sizeof(asbd));
        lpcm->setMagicCookie(description);
        m_decoder = lpcm;
        // Small packets are read in batches of at least 4096 bytes: at 4 bytes a packet the count
        // doubles from 1 to 1024. A size of 0 would keep the loop running for ever, hence the
        // test. The other formats stay at one packet a read.
        if (asbd.mBytesPerPacket)
            while (asbd.mBytesPerPacket * m_packetsPerRead < 4096)
                m_packetsPerRead *= 2;
        break;
    }
    default:
        throw std::runtime_error("Not supported input codec");
    }
}

uint64_t CAFSource::length() const {
    return m_file->length() < 0 ? kUnknownLength : uint64_t(m_file->length());
}

// Whenever this returns false the buffer is empty, and the callers still pass it to decode so that
// a decoder can hand out frames it held back.
bool CAFSource::readPackets() {
    if (m_currentPacket >= m_file->getPacketCount()) {
        m_packetBuffer.clear();
        return false;
    }
    uint32_t n = m_file->readPackets(m_currentPacket, m_packetsPerRead, &m_packetBuffer);
    m_currentPacket += n;
    return n != 0;
}

// A packet may yield no frames, so an empty result ends the loop only when the input has ended
// too. Frames beyond the length are cut: with a total of 1000 and 900 held, a packet of 1024 adds
// 100.
void CAFSource::fillBuffer() {
    const uint64_t total = length();
    while (m_fifo.count() == 0) {
        bool more = readPackets();
        size_t d = m_decoder->decode(m_packetBuffer.data(), m_packetBuffer.size(), &m_decodeBuffer);
        const uint64_t held = m_position + m_fifo.count();
        if (held + d > total) d = total > held ? size_t(total - held) : 0;
        if (!more && !d) break;
        if (!d) continue;
        m_fifo.reserve(d);
        std::memcpy(m_fifo.write_ptr(), m_decodeBuffer.data(), d * m_outputFormat.mBytesPerFrame);
        m_fifo.commit(d);
    }
}

// Counts are in frames. At most what the FIFO holds is delivered, so a return below count is
// normal; for a nonzero count, 0 means the end. A new source starts at packet 0 with its priming
// frames, and seekTo(0) is what skips them.
size_t CAFSource::readSamples(void* buffer, size_t count) {
    if (m_fifo.count() == 0) fillBuffer();
    size_t n = std::min(count, m_fifo.count());
    std::memcpy(buffer, m_fifo.read_ptr(), n * m_outputFormat.mBytesPerFrame);
    m_fifo.consume(n);
    m_position += n;
    return n;
}

// Packets decoded and thrown away before a seek target, so that the decoder's state can settle.
// For aach and aacp they cover about half a second: 44100 Hz with 2048 frames a packet gives 22050
// / 2048, cut to 10.
uint32_t CAFSource::prerollPackets() const {
    const AudioStreamBasicDescription& asbd = m_file->format().asbd;
    switch (asbd.mFormatID) {
    case fourcc(".mp3"):
        return 10;
    case fourcc("aach"):
    case fourcc("aacp"):
        return uint32_t(asbd.mSampleRate * 0.5 / asbd.mFramesPerPacket);
    case fourcc("alac"):
    case fourcc("flac"):
    case kAudioFormatLinearPCM:
        return 0;
    default:
        return 1;
    }
}

void CAFSource::seekTo(int64_t frame) {
    const uint64_t total = length();
    // A target at or past the end leaves position, decoder and FIFO as they were.
    if (uint64_t(frame) >= total) return;
    m_position = uint64_t(frame);
    m_decoder->reset();
    m_fifo.clear();
    // Priming frames come before frame 0 in the decoded stream and are counted at the
    // description's rate, so 1024 of them with a ratio of 2 move the target by 2048.
    const int64_t target = frame + int32_t(m_file->primingFrames() * m_file->rateRatio() + 0.5);
    const int64_t fpp = m_file->format().asbd.mFramesPerPacket;
    // With 1024 frames a packet, one pre-roll packet and a target of 12112, (12112 - 1024) / 1024
    // gives packet 10, and skip is 12112 - 10240 = 1872. If each packet decodes to 1024 frames,
    // packet 10 is dropped whole, leaving 848, and the last 176 frames of packet 11 go to the
    // FIFO.
    m_currentPacket = std::max<int64_t>(0, (target - fpp * prerollPackets()) / fpp);
    int64_t skip = target - fpp * m_currentPacket;
    while (skip > 0) {
        bool more = readPackets();
        size_t u = m_decoder->decode(m_packetBuffer.data(), m_packetBuffer.size(), &m_decodeBuffer);
        if (!more && !u) break;
        if (uint64_t(skip) < u) {
            // The frames behind the skipped part must be kept here, since their packet is already
            // consumed. The length bounds them as in fillBuffer, and skip then turns negative and
            // ends the loop.
            size_t keep = std::min<uint64_t>(u - size_t(skip), total - m_position);
            m_fifo.reserve(keep);
            std::memcpy(m_fifo.write_ptr(),
                        m_decodeBuffer.data() + size_t(skip) * m_outputFormat.mBytesPerFrame,
                        keep * m_outputFormat.mBytesPerFrame);
            m_fifo.commit(keep);
        }
        skip -= int64_t(u);
    }
}
