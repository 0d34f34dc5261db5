// The local-file reader of the media decoding library and the probe over it.
#include "plugins/video/album/offset/local_probe.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plugins/video/core/log/log_core.h"
#include "plugins/video/inet/media/avio_wrapper.h"
#include "plugins/video/inet/media/media_probe.h"

namespace ff {

namespace {

// Lower scores are guesses from an extension or a few bytes.
constexpr int32_t kProbedScore = 25;

} // namespace

IoContextLocalFile::IoContextLocalFile(const std::string& path) {
    do {
        // O_CLOEXEC keeps the descriptor out of programs the process starts. An open interrupted
        // by a signal is tried again.
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) return;
    // The callbacks get this object's address as their opaque pointer, so the object must stay
    // where it is while the I/O context exists.
    m_io = MakeReadIoContext(this, &IoContextLocalFile::ReadPacket, &IoContextLocalFile::SeekPacket);
}

IoContextLocalFile::~IoContextLocalFile() {
    // The I/O context goes first, while the descriptor its callbacks use is still open.
    m_io.reset();
    if (m_fd >= 0) ::close(m_fd);
}

int IoContextLocalFile::Read(uint8_t* buffer, int size) {
    ssize_t n;
    do {
        n = ::read(m_fd, buffer, static_cast<std::size_t>(size));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return -1;
    // read() reports the end of the file as 0, but the library wants AVERROR_EOF. The size check
    // keeps a request for 0 bytes from looking like the end.
    if (n == 0 && size > 0) return AVERROR_EOF;
    return static_cast<int>(n);
}

int64_t IoContextLocalFile::Tell() {
    // Moving by 0 from the current position reports it without changing it.
    const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
    return at < 0 ? 0 : at;
}

int64_t IoContextLocalFile::Size() {
    struct stat info {};
    return ::fstat(m_fd, &info) != 0 ? 0 : info.st_size;
}

int64_t IoContextLocalFile::Seek(int64_t position) {
    const off_t at = ::lseek(m_fd, position, SEEK_SET);
    if (at < 0) {
        util::log::Logger(util::log::Severity::debug) << "local file: seek to " << position << " failed";
        // A failed lseek does not move the file position, so the caller gets the position still in
        // force instead of an error.
        return Tell();
    }
    return at;
}

int IoContextLocalFile::ReadPacket(void* opaque, uint8_t* buffer, int size) {
    return static_cast<IoContextLocalFile*>(opaque)->Read(buffer, size);
}

// Each form of seek is turned into a position from the start: SEEK_END with -100 in a 1000-byte
// file seeks to 900.
int64_t IoContextLocalFile::SeekPacket(void* opaque, int64_t offset, int whence) {
    auto* file = static_cast<IoContextLocalFile*>(opaque);
    switch (whence) {
    case SEEK_SET:
        return file->Seek(offset);
    case SEEK_CUR:
        return file->Seek(file->Tell() + offset);
    case SEEK_END:
        return file->Seek(file->Size() + offset);
    // The library asks for the size this way; the read position must not move.
    case AVSEEK_SIZE:
        return file->Size();
    default:
        return 0;
    }
}

} // namespace ff

namespace sa {

bool ProbeLocalFile(Media& target, const std::string& path) {
    ff::IoContextLocalFile file(path);
    if (!file.ok()) return false;
    AVFormatContext* raw = ff::avformat().avformat_alloc_context();
    if (!raw) return false;
    ff::FormatContextPtr context = ff::MakeFormatContext(raw);
    // The reader has to be in place before the probe opens the input. The custom I/O flag tells
    // the library that pb belongs to the caller, so closing the context leaves it for the reader's
    // destructor to free.
    raw->pb = file.io();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The context closes before the reader it reads through.
    const int32_t score = ProbeMedia(target, std::move(context), nullptr, "");
    // The comparison is strict: a score of exactly 25 counts as not recognised.
    return score > ff::kProbedScore;
}

} // namespace sa
