// The local-file reader of the media decoding library and the probe over it.
#include "plugins/video/album/offset/local_probe.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plugins/video/core/log/log_core.h"
#include "plugins/video/inet/media/media_probe.h"

namespace ff {

namespace {

constexpr int kBufferSize = 32768;
constexpr int kPadding = 64;
// Lower scores are guesses from an extension or a few bytes.
constexpr int32_t kProbedScore = 25;

} // namespace

IoContextLocalFile::IoContextLocalFile(const std::string& path) {
    do {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) return;
    auto* buffer = static_cast<unsigned char*>(avutil().av_mallocz(kBufferSize + kPadding));
    if (!buffer) return;
    AVIOContext* pb = avformat().avio_alloc_context(buffer, kBufferSize, 0, this, &IoContextLocalFile::ReadPacket,
                                                    nullptr, &IoContextLocalFile::SeekPacket);
    if (!pb) {
        avutil().av_free(buffer);
        return;
    }
    // The library may have replaced the buffer by the time it is freed.
    m_io = std::shared_ptr<AVIOContext>(pb, [](AVIOContext* c) {
        avutil().av_free(c->buffer);
        avutil().av_free(c);
    });
}

IoContextLocalFile::~IoContextLocalFile() {
    m_io.reset();
    if (m_fd >= 0) ::close(m_fd);
}

int IoContextLocalFile::Read(uint8_t* buffer, int size) {
    ssize_t n;
    do {
        n = ::read(m_fd, buffer, static_cast<std::size_t>(size));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return -1;
    if (n == 0 && size > 0) return AVERROR_EOF;
    return static_cast<int>(n);
}

int64_t IoContextLocalFile::Tell() {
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
        return Tell();
    }
    return at;
}

int IoContextLocalFile::ReadPacket(void* opaque, uint8_t* buffer, int size) {
    return static_cast<IoContextLocalFile*>(opaque)->Read(buffer, size);
}

int64_t IoContextLocalFile::SeekPacket(void* opaque, int64_t offset, int whence) {
    auto* file = static_cast<IoContextLocalFile*>(opaque);
    switch (whence) {
    case SEEK_SET:
        return file->Seek(offset);
    case SEEK_CUR:
        return file->Seek(file->Tell() + offset);
    case SEEK_END:
        return file->Seek(file->Size() + offset);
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
    raw->pb = file.io();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The context closes before the reader it reads through.
    const int32_t score = ProbeMedia(target, std::move(context), nullptr, "");
    return score > ff::kProbedScore;
}

} // namespace sa
