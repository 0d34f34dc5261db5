// The media decoding library reads every byte through data providers: a
// wrapper holds one media URL with its provider options, opens the provider
// through the factory and hands the library an I/O context whose read and
// seek run on the provider's readers. Resources the demuxer opens itself
// (playlists and segments) come through the same factory as nested
// contexts; the wrapper's AvioProvider keeps them so that a status display
// sees their byte ranges too.
//
// Threads: the library calls read, seek, io_open and io_close on the thread
// that runs the demuxer, one thread per wrapper at a time. AvioProvider's
// GetStatus may run on any thread; its lock guards the nested lists.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/video/inet/providers/data_provider.h"
#include "plugins/video/inet/media/ff_binding.h"

namespace ff {

// A reading I/O context over opaque with a 32768-byte buffer and 64 zeroed
// padding bytes behind it (writing off); releasing it frees the buffer the
// context holds by then, then the context. Empty when out of memory.
std::shared_ptr<AVIOContext> MakeReadIoContext(void* opaque, int (*read)(void*, uint8_t*, int),
                                               int64_t (*seek)(void*, int64_t, int));

} // namespace ff

namespace data::provider {

class AvioWrapper : public std::enable_shared_from_this<AvioWrapper> {
public:
    bool prepared = false;
    std::string url;
    bool hls = false;
    std::shared_ptr<const util::abort::Abort> abort;
    ReaderPtr reader;
    ProviderPtr provider;
    std::shared_ptr<AVIOContext> io;
    ctx::ContextPtr options;
    ctx::ContextPtr nested_options;
    ctx::ContextPtr reader_options;
    notify::StreamPtr parent_stream;
    int32_t max_nested = 0; // 0: no limit
    int32_t nested_count = 0;

    // A context with this wrapper's I/O, interrupt callback and nested
    // opens, not opened yet; empty when no provider or no memory. The
    // context refers to the wrapper without owning it: close it first.
    ff::FormatContextPtr CreateFormatContext();
    void MakeIoContext();
    void OpenReaderAt(int64_t offset);

    // The library's callbacks (opaque = the wrapper, or the token).
    static int ReadPacket(void* opaque, uint8_t* buffer, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);
    static int IsInterrupted(void* opaque);
    static int IoOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                      AVDictionary** options);
    static int IoClose(AVFormatContext* s, AVIOContext* pb);

    // The resolved location of a nested URL and whether it takes the media's
    // own options (false: the nested options, without "size").
    static std::string ResolveNested(const std::string& base, const std::string& url, bool& own_options);
};
using AvioWrapperPtr = std::shared_ptr<AvioWrapper>;

class AvioProvider final : public Provider {
public:
    explicit AvioProvider(ProviderPtr inner) : m_inner(std::move(inner)) {}
    int32_t Seekable() override { return m_inner->Seekable(); }
    ReaderPtr CreateReader(int64_t offset, const Token& token, const ctx::ContextPtr& options) override {
        return m_inner->CreateReader(offset, token, options);
    }
    WriterPtr CreateWriter(int64_t offset, const Token& token, const ctx::ContextPtr& options) override {
        return m_inner->CreateWriter(offset, token, options);
    }
    int64_t Size(const Token& token) override { return m_inner->Size(token); }
    std::string Url() override { return m_inner->Url(); }
    // The inner status, then the ranges of closed and of open nested ones.
    void GetStatus(ProviderStatus& status) override;

    void AddNested(AvioWrapperPtr nested);
    // Logs a warning for a context it does not hold.
    void CloseNested(AVIOContext* pb);
    const ProviderPtr& inner() const { return m_inner; }

private:
    ProviderPtr m_inner;
    std::mutex m_lock; // guards the two lists
    std::vector<AvioWrapperPtr> m_nested;
    std::vector<ProviderStatus::Range> m_closedRanges;
};

} // namespace data::provider
