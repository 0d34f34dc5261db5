// Local files ("file", "file-" with access letters r, w, e, s) and
// temporary files ("tmp") as providers. Readers and writers open handles of
// their own, so they may outlive their provider. A temporary file is made
// fresh in the temporary folder under its name, or under "<name>-<n>" when a
// file of that name is there already: it never takes over another's bytes.
//
// Sharing: Linux has no share modes, so every handle registers its access
// (read 1, write 2, delete 4) and its sharing in one in-process table of
// open paths; an open whose access the other handles do not share, or whose
// sharing leaves out their access, is refused with EACCES, as a sharing
// violation would be.
//
// Threads: any. A File's fields change only in construction and on a Size
// event (one atomic store).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "plugins/video/inet/providers/data_provider.h"

namespace data::provider {

inline constexpr uint32_t kShareRead = 1;
inline constexpr uint32_t kShareWrite = 2;
inline constexpr uint32_t kShareDelete = 4;

// One descriptor registered in the table of open paths; closed and
// unregistered with the object.
class SharedHandle {
public:
    // errno is set and fd() is -1 when the open failed.
    SharedHandle(const std::string& path, uint32_t access, uint32_t share, bool create, bool truncate);
    ~SharedHandle();
    SharedHandle(const SharedHandle&) = delete;
    SharedHandle& operator=(const SharedHandle&) = delete;
    int fd() const { return m_fd; }
    int error() const { return m_error; }

private:
    std::string m_path;
    uint32_t m_access;
    uint32_t m_share;
    int m_fd = -1;
    int m_error = 0;
};

class File final : public Provider, public notify::sink::Sink, public std::enable_shared_from_this<File> {
public:
    File(const std::string& url, const ctx::ContextPtr& options);
    int32_t Seekable() override { return 1; }
    ReaderPtr CreateReader(int64_t offset, const Token& token, const ctx::ContextPtr& options) override;
    WriterPtr CreateWriter(int64_t offset, const Token& token, const ctx::ContextPtr& options) override;
    int64_t Size(const Token&) override { return m_size.load(); }
    std::string Url() override { return m_path; }
    void GetStatus(ProviderStatus& status) override { status.Clear(); }
    bool Handle(notify::Event& event) override;

private:
    std::string m_path;
    uint32_t m_share = 0;
    std::unique_ptr<SharedHandle> m_main;
    std::atomic<int64_t> m_size{-1};
};

class TempFile final : public Provider {
public:
    TempFile(const std::string& url, const notify::SourcePtr& node, const ctx::ContextPtr& options);
    ~TempFile() override;
    int32_t Seekable() override { return 1; }
    ReaderPtr CreateReader(int64_t offset, const Token& token, const ctx::ContextPtr& options) override;
    WriterPtr CreateWriter(int64_t offset, const Token& token, const ctx::ContextPtr& options) override;
    int64_t Size(const Token& token) override { return m_inner ? m_inner->Size(token) : kBadDescriptor; }
    std::string Url() override { return m_url; }
    void GetStatus(ProviderStatus& status) override;

private:
    std::string m_url;
    std::string m_removeOnClose; // the path unlinked when this provider goes; empty: leave it
    ProviderPtr m_inner;
};

} // namespace data::provider
