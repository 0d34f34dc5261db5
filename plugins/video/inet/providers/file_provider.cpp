// Local-file and temporary-file providers.
#include "plugins/video/inet/providers/file_provider.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "plugins/video/core/environment.h"
#include "plugins/video/core/log/log.h"

namespace data::provider {

using util::log::Logger;
using util::log::Severity;

namespace {

// Serves files through descriptors that are entered, with their access and sharing, in one table
// for the process. A File holds a main handle for its whole life, and its readers and writers each
// open a further handle on the same path, with a position of their own. Those later opens must
// pass the sharing check against the main handle, so the sharing chosen in File's constructor
// decides what can be created. TempFile reserves a new name, has the factory open it as a shared
// read-write file, forwards calls to that provider and removes the name at the end.
struct OpenEntry {
    uint32_t access;
    uint32_t share;
};

std::mutex& table_lock() {
    static std::mutex lock;
    return lock;
}
// Never deleted, so a handle destroyed while the process exits can still take its entry out. A
// path has one entry for each open handle.
std::multimap<std::string, OpenEntry>& open_table() {
    static auto* table = new std::multimap<std::string, OpenEntry>();
    return *table;
}

class FileReader final : public Reader {
public:
    FileReader(std::unique_ptr<SharedHandle> handle, int64_t position)
        : m_handle(std::move(handle)), m_position(position) {}
    int64_t Tell(const Token&) override { return m_position; }
    int32_t Read(void* buffer, int32_t count, const Token&) override {
        // The handle is empty when its open failed or the offset was negative; the reader exists
        // all the same, and its reads answer -9.
        if (!m_handle || m_handle->fd() < 0) return kBadDescriptor;
        if (count <= 0) return 0;
        // Reads at the object's own position and leaves the descriptor's offset alone. At the end
        // of the file this gives 0.
        const ssize_t got = ::pread(m_handle->fd(), buffer, static_cast<size_t>(count), m_position.load());
        if (got < 0) return kBrokenPipe;
        m_position += got;
        return static_cast<int32_t>(got);
    }

private:
    std::unique_ptr<SharedHandle> m_handle;
    // Asked for from another thread (a transfer's status) while this one moves on.
    std::atomic<int64_t> m_position;
};

class FileWriter final : public Writer {
public:
    FileWriter(std::unique_ptr<SharedHandle> handle, int64_t position)
        : m_handle(std::move(handle)), m_position(position) {}
    int64_t Tell(const Token&) override { return m_position; }
    int32_t Write(const void* buffer, int32_t count, const Token&) override {
        if (!m_handle || m_handle->fd() < 0) return kBadDescriptor;
        if (count <= 0) return 0;
        // Writing past the end of the file is allowed and leaves a gap that reads as zeros, so
        // ranges can be stored in any order. A short write moves the position only by what was
        // written.
        const ssize_t put = ::pwrite(m_handle->fd(), buffer, static_cast<size_t>(count), m_position.load());
        if (put < 0) return kBrokenPipe;
        m_position += put;
        return static_cast<int32_t>(put);
    }

private:
    std::unique_ptr<SharedHandle> m_handle;
    // Asked for from another thread (a transfer's status) while this one moves on.
    std::atomic<int64_t> m_position;
};

// An offset below 0 cannot be moved to: the object is made without handle.
std::unique_ptr<SharedHandle> own_handle(const std::string& path, uint32_t access, uint32_t share,
                                         int64_t offset) {
    if (offset < 0) return nullptr;
    // Neither creates nor truncates: the file is there already, and truncating would wipe what
    // other handles wrote.
    auto handle = std::make_unique<SharedHandle>(path, access, share, false, false);
    if (handle->fd() < 0) return nullptr;
    return handle;
}

// A fresh file at wanted, or at the first free "<wanted>-<n>" when that name
// is taken: a temporary file is never another's (a provider of the same
// name in this or another process, or a file left behind), whose bytes the
// store's creating open would truncate. Empty when none can be made.
std::string ReserveTempPath(const std::string& wanted) {
    constexpr int kTries = 1000;
    std::string path = wanted;
    for (int n = 1; n <= kTries; ++n) {
        // O_EXCL makes the test for a free name and the creation one step, so two processes cannot
        // both get the same name.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a taken name is worth another try; any other error ends the search.
        if (errno != EEXIST) {
            Logger(Severity::warning) << "Could not create file " << path << " (" << std::strerror(errno) << ")";
            return {};
        }
        // For "a" the names tried are "a", "a-1", "a-2" and so on up to "a-999".
        path = wanted + "-" + std::to_string(n);
    }
    Logger(Severity::warning) << "Could not create file " << wanted << " (every free name taken)";
    return {};
}

} // namespace

SharedHandle::SharedHandle(const std::string& path, uint32_t access, uint32_t share, bool create,
                           bool truncate)
    : m_path(path), m_access(access), m_share(share) {
    // Held over the check, the open and the new entry; otherwise two conflicting opens could both
    // pass the check.
    std::lock_guard lock(table_lock());
    auto& table = open_table();
    auto [first, last] = table.equal_range(path);
    for (auto it = first; it != last; ++it) {
        // Checks both directions. A handle with access 1 and sharing 1 refuses a writer (access
        // 2), as 1 & 2 is 0; one with access 3 and sharing 7 admits a reader that also shares 7.
        if ((it->second.share & access) != access || (share & it->second.access) != it->second.access) {
            m_error = EACCES;
            errno = EACCES;
            return;
        }
    }
    int flags = O_CLOEXEC;
    if ((access & kShareRead) && (access & kShareWrite))
        flags |= O_RDWR;
    else if (access & kShareWrite)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    if (create) flags |= O_CREAT;
    // Truncation happens inside the open below, so an open refused by the table leaves the file's
    // contents alone.
    if (truncate) flags |= O_TRUNC;
    // Neither read nor write access (a main handle without r or w): a
    // read-only descriptor stands for the open file.
    m_fd = ::open(path.c_str(), flags, 0644);
    if (m_fd < 0) {
        m_error = errno;
        return;
    }
    // Only a successful open is entered; the destructor relies on this when it returns early for a
    // descriptor below 0.
    table.emplace(path, OpenEntry{access, share});
}

SharedHandle::~SharedHandle() {
    if (m_fd < 0) return;
    ::close(m_fd);
    // Unregistered after the close: until then the entry still keeps conflicting opens out.
    std::lock_guard lock(table_lock());
    auto [first, last] = open_table().equal_range(m_path);
    for (auto it = first; it != last; ++it) {
        // Handles with equal access and sharing have interchangeable entries, so any one match
        // will do, but only one may go.
        if (it->second.access == m_access && it->second.share == m_share) {
            open_table().erase(it);
            break;
        }
    }
}

File::File(const std::string& url, const ctx::ContextPtr& options) {
    m_path = LocationOf(url);
    // This size lasts only for a newly created file; for an existing one the measured size
    // replaces it.
    if (auto size = ctx::GetInt64(options, "size")) m_size = *size;
    const std::string scheme = url.substr(0, url.find("://"));
    uint32_t access = kShareRead;
    bool existing = true;
    m_share = kShareRead;
    // Plain "file" opens an existing file for reading, shared for reading. "file-rws" gives access
    // 3 and sharing 7 and, lacking e, creates or empties the file.
    if (scheme.size() > 5 && scheme.compare(0, 5, "file-") == 0) {
        const std::string letters = scheme.substr(5);
        access = 0;
        if (letters.find_first_of("rR") != std::string::npos) access |= kShareRead;
        if (letters.find_first_of("wW") != std::string::npos) access |= kShareWrite;
        // Without s nothing is shared, so even this provider's own CreateReader and CreateWriter
        // return empty.
        m_share =
            letters.find_first_of("sS") != std::string::npos ? kShareRead | kShareWrite | kShareDelete : 0;
        existing = letters.find_first_of("eE") != std::string::npos;
    }
    auto handle = std::make_unique<SharedHandle>(m_path, access, m_share, !existing, !existing);
    if (handle->fd() < 0) {
        Logger(Severity::warning) << "Could not create file " << m_path << " ("
                                  << std::strerror(handle->error()) << ")";
        // Without a main handle the provider still exists, but makes no readers or writers.
        return;
    }
    m_main = std::move(handle);
    // A created file keeps the size option or -1 until a Size event arrives; writes do not change
    // m_size.
    if (existing) {
        const off_t end = ::lseek(m_main->fd(), 0, SEEK_END);
        if (end < 0)
            Logger(Severity::warning)
                << "Could not get file size for " << m_path << " (" << std::strerror(errno) << ")";
        else
            m_size = end;
    }
}

ReaderPtr File::CreateReader(int64_t offset, const Token&, const ctx::ContextPtr&) {
    if (!m_main || !(m_share & kShareRead)) return nullptr;
    return std::make_shared<FileReader>(own_handle(m_path, kShareRead, m_share, offset), offset);
}

WriterPtr File::CreateWriter(int64_t offset, const Token&, const ctx::ContextPtr&) {
    // A new handle must be admitted by the main one, so a plain "file" never gives a writer.
    if (!m_main || !(m_share & kShareWrite)) return nullptr;
    return std::make_shared<FileWriter>(own_handle(m_path, kShareWrite, m_share, offset), offset);
}

bool File::Handle(notify::Event& event) {
    if (event.kind != notify::Size) return false;
    if (const auto* size = std::any_cast<int64_t>(&event.payload)) m_size = *size;
    // A Size event is consumed even when its payload is not an int64_t; the size then stays as it
    // was.
    return true;
}

TempFile::TempFile(const std::string& url, const notify::SourcePtr& node, const ctx::ContextPtr& options)
    : m_url(url) {
    const auto sep = url.find("://");
    if (sep == std::string::npos || url.compare(0, sep, "tmp") != 0) return;
    const std::string name = url.substr(sep + 3);
    // A name is one file inside the temporary folder, never a path.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == ".." ||
        name.find("..") != std::string::npos) {
        Logger(Severity::warning) << "refused temporary file name '" << name << "'";
        return;
    }
    const std::string path = ReserveTempPath(util::temp_directory().string() + "/" + name);
    if (path.empty()) return;
    // Without e this open truncates, which is harmless on the empty file just reserved; s lets
    // readers and writers open handles beside the main one.
    m_inner = TheFactory().Open("file-rws://" + path, node ? node->AsStream() : nullptr, options);
    if (!m_inner) {
        ::unlink(path.c_str());
        return;
    }
    // Set only once the store is open; with leave_temp_files the path stays empty and the
    // destructor leaves the file in place.
    if (!ctx::GetBool(options, "leave_temp_files").value_or(false)) m_removeOnClose = path;
}

TempFile::~TempFile() {
    m_inner.reset();
    // Readers and writers keep their descriptors; the name goes now, the
    // bytes with the last descriptor.
    if (!m_removeOnClose.empty()) ::unlink(m_removeOnClose.c_str());
}

ReaderPtr TempFile::CreateReader(int64_t offset, const Token& token, const ctx::ContextPtr&) {
    return m_inner ? m_inner->CreateReader(offset, token, nullptr) : nullptr;
}
WriterPtr TempFile::CreateWriter(int64_t offset, const Token& token, const ctx::ContextPtr&) {
    return m_inner ? m_inner->CreateWriter(offset, token, nullptr) : nullptr;
}
void TempFile::GetStatus(ProviderStatus& status) {
    if (m_inner)
        m_inner->GetStatus(status);
    else
        status.Clear();
}

} // namespace data::provider
