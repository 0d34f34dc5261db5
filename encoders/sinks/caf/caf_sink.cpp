// Core Audio Format output.
#include "encoders/sinks/caf/caf_sink.h"

#include "encoders/frontend/jobs/pcm_job.h"
#include "encoders/frontend/jobs/sample_convert.h"
#include "encoders/frontend/util.h"
#include "encoders/sources/stream_format.h"

#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

namespace {

// Writes audio as a CAF stream of big-endian chunks, whose data size is unknown at first and is
// patched at the end when the output is a disk file. Both constructors go through open(); the
// calls then run in the order setTag(), writeHeader(), writeSamples() for each block,
// finishWrite(). writeSamples() counts frames, bytes and packet sizes, and finishWrite() turns
// those counts into the data size and the packet table. Pipes, terminals and failed queries all
// count as no disk file, so nothing is patched for them.
bool isDiskFile(FILE* file) {
    struct stat st;
    const int fd = fileno(file);
    return fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Bytes per frame once wider containers are packed; 0 for packets.
uint32_t packedFrameBytes(const AudioStreamBasicDescription& format) {
    // Rounds each sample up to whole bytes: 20 bits give (20 + 7) / 8 = 3, so a stereo frame packs
    // to 6 bytes even if its container takes 8.
    return format.mBytesPerFrame ? (format.mBitsPerChannel + 7) / 8 * format.mChannelsPerFrame : 0;
}

} // namespace

// Works from the low group upwards and inserts each higher group in front. 300 leaves 0x2C, then
// 300 >> 7 = 2 goes before it as 0x82. Zero still gives one byte.
std::vector<uint8_t> cafVariableLengthInteger(uint64_t value) {
    std::vector<uint8_t> bytes{uint8_t(value & 0x7F)};
    while (value >>= 7)
        bytes.insert(bytes.begin(), uint8_t(0x80 | (value & 0x7F)));
    return bytes;
}

CAFSink::CAFSink(const std::string& path, const AudioStreamBasicDescription& format, uint32_t channelLayout,
                 const std::vector<uint8_t>& magicCookie) {
    // Refused before the file exists.
    if (format.mFormatID != kAudioFormatLinearPCM && path == "-")
        throw std::runtime_error("piped output of CAF is only available for LPCM");
    open(openOutputStream(path, "wb+"), format, channelLayout, magicCookie);
}

CAFSink::CAFSink(std::shared_ptr<FILE> file, const AudioStreamBasicDescription& format,
                 uint32_t channelLayout, const std::vector<uint8_t>& magicCookie) {
    open(std::move(file), format, channelLayout, magicCookie);
}

void CAFSink::open(std::shared_ptr<FILE> file, const AudioStreamBasicDescription& format,
                   uint32_t channelLayout, const std::vector<uint8_t>& magicCookie) {
    m_file = std::move(file);
    m_channelLayout = channelLayout;
    m_magicCookie = magicCookie;
    m_format = format;
    m_isDiskFile = isDiskFile(m_file.get());
    // The path constructor stops only "-"; this also stops a path that names a pipe or device, and
    // a stream handed in by the caller.
    if (m_format.mFormatID != kAudioFormatLinearPCM && !m_isDiskFile)
        throw std::runtime_error("piped output of CAF is only available for LPCM");
}

void CAFSink::write(const void* data, size_t size) {
    if (size && std::fwrite(data, 1, size, m_file.get()) != size) throwCrtError("write failed");
}

void CAFSink::write32(uint32_t value) {
    const uint8_t bytes[] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    write(bytes, 4);
}

void CAFSink::write64(uint64_t value) {
    write32(uint32_t(value >> 32));
    write32(uint32_t(value));
}

void CAFSink::writeDescription(uint32_t formatId) {
    // An 'aach' stream is also described by its 'aac ' core, at half the rate and half the packet
    // length: 44100 Hz with 2048 frames becomes 22050 Hz with 1024.
    const bool core = m_format.mFormatID == fourcc("aach") && formatId == fourcc("aac ");
    const double rate = core ? m_format.mSampleRate / 2 : m_format.mSampleRate;
    uint64_t rateBits;
    // The bits of the double are copied unchanged so that write64() can put them out in big-endian
    // order.
    std::memcpy(&rateBits, &rate, 8);
    write64(rateBits);
    write32(formatId);
    // CAF has its own PCM flags, bit 0 for float and bit 1 for little-endian samples, so the other
    // input flags are dropped.
    write32(formatId == kAudioFormatLinearPCM ? (m_format.mFormatFlags & kAudioFormatFlagIsFloat) | 2u
                                              : m_format.mFormatFlags);
    write32(packedFrameBytes(m_format));
    write32(core ? m_format.mFramesPerPacket / 2 : m_format.mFramesPerPacket);
    write32(m_format.mChannelsPerFrame);
    write32(m_format.mBitsPerChannel);
}

void CAFSink::writeHeader() {
    write("caff", 4);
    write("\0\1\0\0", 4);
    write("desc", 4);
    // The 8-byte rate and six 4-byte fields of writeDescription() make 32. A field added there
    // changes this size and the 72 of 'ldsc', which is 2 * (32 + 4).
    write64(32);
    const bool he = m_format.mFormatID == fourcc("aach");
    writeDescription(he ? fourcc("aac ") : m_format.mFormatID);
    if (m_channelLayout) {
        write("chan", 4);
        write64(12);
        const bool pcm = m_format.mFormatID == kAudioFormatLinearPCM;
        // PCM puts a fixed tag here and its channel mask in the next word; other formats put their
        // layout tag here and leave the mask zero.
        write32(pcm ? 0x10000 : m_channelLayout);
        write32(pcm ? m_channelLayout : 0);
        write32(0);
    }
    if (!m_magicCookie.empty()) {
        write("kuki", 4);
        write64(m_magicCookie.size());
        write(m_magicCookie.data(), m_magicCookie.size());
    }
    if (he) {
        write("ldsc", 4);
        write64(72);
        writeDescription(fourcc("aach"));
        write32(m_channelLayout);
        writeDescription(fourcc("aac "));
        write32(m_channelLayout);
    }
    if (!m_tags.empty()) {
        // The body is built in full first because its size goes in front of it. The four leading
        // bytes are room for the big-endian tag count.
        std::string body(4, '\0');
        const uint32_t count = uint32_t(m_tags.size());
        for (int i = 0; i < 4; ++i)
            body[size_t(i)] = char(count >> (24 - 8 * i));
        for (const auto& [key, value] : m_tags) {
            body += key;
            body += '\0';
            body += value;
            body += '\0';
        }
        write("info", 4);
        write64(body.size());
        write(body.data(), body.size());
    }
    write("data", 4);
    // All ones marks a data chunk of unknown size that runs to the end, which is what a pipe
    // keeps.
    write64(~uint64_t(0));
    write32(0);
    const long position = std::ftell(m_file.get());
    m_dataStart = position > 0 ? uint32_t(position) : 0;
    if (!m_isDiskFile && std::fflush(m_file.get()) != 0) throwCrtError("write failed");
}

void CAFSink::writeSamples(void* data, size_t byteCount, size_t frameCount) {
    const uint32_t packed = packedFrameBytes(m_format);
    if (packed && packed < m_format.mBytesPerFrame) {
        const uint32_t channels = m_format.mChannelsPerFrame;
        // byteCount shrinks to the packed size, which the write and the counters below rely on.
        util::pack(data, &byteCount, m_format.mBytesPerFrame / channels, packed / channels);
    }
    write(data, byteCount);
    m_framesWritten += frameCount;
    m_dataBytes += byteCount;
    if (packetised()) m_packetSizes.push_back(uint32_t(byteCount));
}

void CAFSink::setTag(const std::string& key, const std::string& value) {
    if (key.rfind("iTunes:", 0) == 0) return;
    // Only tags stored before writeHeader() reach the file.
    m_tags[key] = value;
}

void CAFSink::finishWrite(const AudioFilePacketTableInfo& info) {
    FILE* file = m_file.get();
    if (!m_isDiskFile) {
        if (std::fflush(file) != 0) throwCrtError("write failed");
        return;
    }
    // Taken before seeking back to the header, since the packet table has to follow the audio.
    const long end = std::ftell(file);
    // The size field starts 12 bytes before the audio: 8 for itself and 4 for the edit count,
    // which the stored size includes.
    if (m_dataStart >= 12 && std::fseek(file, long(m_dataStart) - 12, SEEK_SET) == 0)
        write64(m_dataBytes + 4);
    if (packetised() && end >= 0 && std::fseek(file, end, SEEK_SET) == 0) {
        const long start = std::ftell(file);
        write("pakt", 4);
        write64(0);
        const bool given = info.mPrimingFrames != 0 || info.mRemainderFrames != 0;
        write64(m_packetSizes.size());
        write64(given ? uint64_t(info.mNumberValidFrames) : m_framesWritten);
        write32(uint32_t(info.mPrimingFrames));
        // Without given values the unused tail of the last packet is worked out: 3 packets of 4096
        // frames holding 10000 frames leave 12288 - 10000 = 2288.
        write32(given ? uint32_t(info.mRemainderFrames)
                      : uint32_t(m_packetSizes.size() * m_format.mFramesPerPacket - m_framesWritten));
        for (uint32_t size : m_packetSizes) {
            const auto bytes = cafVariableLengthInteger(size);
            write(bytes.data(), bytes.size());
        }
        const long after = std::ftell(file);
        // The chunk size leaves out the 12 bytes of its own type and size fields.
        if (std::fseek(file, start + 4, SEEK_SET) == 0) write64(uint64_t(after - start - 12));
        std::fseek(file, after, SEEK_SET);
    }
    if (std::fflush(file) != 0) throwCrtError("write failed");
}
