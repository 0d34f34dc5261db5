// Probing a local file with the media decoding library through the plug-in's
// own file reader: the file is read by descriptor, so the library opens no
// path itself, and what it finds fills the same media record as the probe of
// media read over data providers.
//
// Threads: any thread; one reader per probe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "plugins/video/inet/media/ff_binding.h"
#include "plugins/video/inet/media/media.h"

namespace ff {

// A local file opened read-only, with the library's I/O context over it
// (a 32768-byte buffer with 64 zeroed padding bytes behind it). Not copyable.
class IoContextLocalFile {
public:
    // Opens path; ok() says whether the file and the I/O context are there.
    explicit IoContextLocalFile(const std::string& path);
    IoContextLocalFile(const IoContextLocalFile&) = delete;
    IoContextLocalFile& operator=(const IoContextLocalFile&) = delete;
    ~IoContextLocalFile();

    bool ok() const { return m_fd >= 0 && m_io != nullptr; }
    AVIOContext* io() const { return m_io.get(); }

    // Bytes read; AVERROR_EOF at the end of the file, -1 on a read error.
    int Read(uint8_t* buffer, int size);
    // The current position, 0 on error.
    int64_t Tell();
    // The file's size, 0 on error.
    int64_t Size();
    // The position after moving to position from the start; a failed move
    // leaves the position where it was.
    int64_t Seek(int64_t position);

private:
    static int ReadPacket(void* opaque, uint8_t* buffer, int size);
    static int64_t SeekPacket(void* opaque, int64_t offset, int whence);

    int m_fd = -1;
    std::shared_ptr<AVIOContext> m_io;
};

} // namespace ff

namespace sa {

// Fills target with the container, streams and chapters of the local file
// at path; true when the library recognised the file with a probe score
// above 25. Every object of the probe is closed before it returns. Throws
// nothing of its own.
bool ProbeLocalFile(Media& target, const std::string& path);

} // namespace sa
