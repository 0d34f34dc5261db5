/*
 * Builds a WAVE header in memory, writes sample blocks after it and, on a disk file, goes back at
 * the end to fill in what was unknown at the start. The constructor decides the layout and records
 * where the data begins; writeSamples converts blocks and adds up their bytes; finishWrite turns
 * that sum into sizes and a frame count. The patches go to offsets fixed by the header, so a
 * change to its layout must be matched in finishWrite.
 */
#include "encoders/sinks/wave_sink.h"

#include "encoders/frontend/jobs/sample_convert.h"
#include "encoders/frontend/util.h"
#include "encoders/sinks/sample_kernels.h"

#include <sys/stat.h>

namespace {

bool isRegularFile(FILE* file) {
    struct stat st;
    int fd = fileno(file);
    return fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

WaveSink::DiskFileTest g_diskFileTest = isRegularFile;

constexpr uint16_t kFormatPCM = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint32_t kUnknownSize = 0xFFFFFFFF;
// 8 bytes of chunk header and 28 of body: three 64-bit numbers that finishWrite can fill in, and
// four bytes that stay zero.
constexpr uint32_t kRF64Reservation = 36;
constexpr uint32_t kFactReservation = 12;

void put16(std::vector<uint8_t>* out, uint16_t v) {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>* out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v));
    put16(out, static_cast<uint16_t>(v >> 16));
}

void putId(std::vector<uint8_t>* out, const char (&id)[5]) {
    out->insert(out->end(), id, id + 4);
}

} // namespace

WaveSink::DiskFileTest WaveSink::setDiskFileTest(DiskFileTest test) {
    DiskFileTest previous = g_diskFileTest;
    // The test is called in the constructor, so a change affects sinks made later and not existing
    // ones; null restores isRegularFile.
    g_diskFileTest = test ? test : isRegularFile;
    return previous;
}

WaveSink::WaveSink(std::shared_ptr<FILE> file, int64_t frameCount, const AudioStreamBasicDescription& format,
                   uint32_t channelMask)
    : m_file(std::move(file)), m_channelMask(channelMask), m_format(format) {
    m_isDiskFile = g_diskFileTest(m_file.get());
    const uint32_t bits = format.mBitsPerChannel;
    const uint32_t channels = format.mChannelsPerFrame;
    const bool isFloat = format.mFormatFlags & kAudioFormatFlagIsFloat;
    // Rounds up to whole bytes: 20-bit stereo takes 3 bytes a sample and a block of 6. The record
    // then states 24 bits as the container and, in its extensible part, 20 as the valid bits.
    const uint32_t sampleBytes = (bits + 7) / 8;
    m_blockAlign = static_cast<uint16_t>(channels * sampleBytes);
    const bool extensible = channels > 2 || bits > 16 || bits % 8 || isFloat;

    std::vector<uint8_t> record;
    put16(&record, extensible ? kFormatExtensible : kFormatPCM);
    put16(&record, static_cast<uint16_t>(channels));
    put32(&record, static_cast<uint32_t>(format.mSampleRate));
    put32(&record, static_cast<uint32_t>(double(m_blockAlign) * format.mSampleRate));
    put16(&record, m_blockAlign);
    put16(&record, static_cast<uint16_t>(sampleBytes * 8));
    if (extensible) {
        put16(&record, 22);
        put16(&record, static_cast<uint16_t>(bits));
        put32(&record, channelMask);
        static const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        put16(&record, isFloat ? kFormatFloat : kFormatPCM);
        record.insert(record.end(), tail, tail + sizeof tail);
    }
    const uint32_t recordSize = static_cast<uint32_t>(record.size());

    uint32_t riffSize = kUnknownSize;
    uint32_t dataSize = kUnknownSize;
    // Room is kept when the length is unknown or too large for 32 bits. Both sizes then stay at
    // 0xFFFFFFFF, the value RF64 expects in these fields, so finishWrite need not touch them.
    m_rf64Reserved = m_isDiskFile;
    if (frameCount != -1) {
        uint64_t bytes = uint64_t(frameCount) * m_blockAlign;
        uint64_t riff = recordSize + 20 + bytes + (bytes & 1);
        if (riff <= kUnknownSize) {
            riffSize = static_cast<uint32_t>(riff);
            dataSize = static_cast<uint32_t>(bytes);
            m_rf64Reserved = false;
        }
    }
    m_factReserved = m_isDiskFile && extensible;

    std::vector<uint8_t> header;
    putId(&header, "RIFF");
    put32(&header, riffSize);
    putId(&header, "WAVE");
    if (m_rf64Reserved) {
        putId(&header, "JUNK");
        put32(&header, kRF64Reservation - 8);
        header.resize(header.size() + kRF64Reservation - 8, 0);
    }
    putId(&header, "fmt ");
    put32(&header, recordSize);
    header.insert(header.end(), record.begin(), record.end());
    if (m_factReserved) {
        putId(&header, "JUNK");
        put32(&header, kFactReservation - 8);
        header.resize(header.size() + kFactReservation - 8, 0);
    }
    putId(&header, "data");
    put32(&header, dataSize);
    // The data size field lies at m_dataOffset - 4 and a reserved fact chunk at m_dataOffset - 20
    // (12 bytes of its own, 8 of the data header).
    m_dataOffset = static_cast<uint32_t>(header.size());
    write(header.data(), header.size());
}

WaveSink::~WaveSink() {
    try {
        finishWrite();
    } catch (...) {
        // The destructor is the last chance and has nobody to tell.
    }
}

void WaveSink::write(const void* data, size_t size) {
    std::fwrite(data, 1, size, m_file.get());
    if (std::ferror(m_file.get())) throwCrtError("write failed");
}

void WaveSink::write32(uint32_t value) {
    std::vector<uint8_t> bytes;
    put32(&bytes, value);
    write(bytes.data(), bytes.size());
}

void WaveSink::write64(uint64_t value) {
    write32(static_cast<uint32_t>(value));
    write32(static_cast<uint32_t>(value >> 32));
}

void WaveSink::writeSamples(void* data, size_t byteCount, size_t frameCount) {
    const uint32_t channels = m_format.mChannelsPerFrame;
    // WAVE stores 8-bit samples unsigned. Both steps work in the caller's buffer, and the count
    // written and added below is the one pack leaves: 16-bit stereo in 32-bit containers goes from
    // 8 bytes a frame to 4.
    if (m_format.mBitsPerChannel <= 8) util::flipSign8(data, frameCount * channels);
    if (m_blockAlign < m_format.mBytesPerFrame)
        util::pack(data, &byteCount, m_format.mBytesPerFrame / channels, m_blockAlign / channels);
    write(data, byteCount);
    m_dataBytes += byteCount;
    if (!m_isDiskFile && std::fflush(m_file.get()) != 0) throwCrtError("write failed");
}

void WaveSink::finishWrite() {
    if (m_finished) return;
    // Set before the writing, so that a failure here is not tried again by the destructor.
    m_finished = true;
    FILE* file = m_file.get();
    if (m_dataBytes & 1) write("", 1);
    if (!m_isDiskFile) {
        if (std::fflush(file) != 0) throwCrtError("write failed");
        return;
    }
    // Counts what follows the first 8 bytes, with the pad byte that the data size leaves out: 1001
    // bytes at offset 80 give 1001 + 80 - 8 + 1 = 1074.
    const uint64_t riffSize = m_dataBytes + m_dataOffset - 8 + (m_dataBytes & 1);
    const uint64_t frames = m_dataBytes / m_blockAlign;
    if (riffSize > kUnknownSize) {
        if (m_rf64Reserved && std::fseek(file, 0, SEEK_SET) == 0) {
            write("RF64", 4);
            // Passes over the RIFF size and "WAVE" to the reserved chunk at offset 12; the next
            // seek passes over that chunk's own size, which already fits ds64.
            if (std::fseek(file, 8, SEEK_CUR) == 0) {
                write("ds64", 4);
                if (std::fseek(file, 4, SEEK_CUR) == 0) {
                    write64(riffSize);
                    write64(m_dataBytes);
                    write64(frames);
                }
            }
        }
    } else {
        if (std::fseek(file, m_dataOffset - 4, SEEK_SET) == 0) {
            write32(static_cast<uint32_t>(m_dataBytes));
            if (std::fseek(file, 4, SEEK_SET) == 0) write32(static_cast<uint32_t>(riffSize));
        }
        if (m_factReserved && std::fseek(file, m_dataOffset - 20, SEEK_SET) == 0) {
            write("fact", 4);
            write32(4);
            write32(static_cast<uint32_t>(frames));
        }
    }
    // Blocks written after finishing go to the end, as before.
    std::fseek(file, 0, SEEK_END);
    if (std::fflush(file) != 0) throwCrtError("write failed");
}
