// The HTTP provider: one remote resource served to any number of readers
// from one shared download. What arrives is stored in a feed; writers are
// HTTP transfers that each start at one byte and write into the feed there,
// pause while they run far ahead of their nearest reader, and reconnect
// after 0, 1, 3, 7 ... seconds on server and connection errors. The
// multipart variant adds transfers in the middle of the largest gaps.
//
// Threads: readers, status and size queries on the callers' threads; the
// writers' handlers, size and seekability updates on the HTTP worker. One
// recursive lock guards the writer entries, the end marker and the error.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

#include "plugins/video/inet/providers/data_provider.h"

namespace data::provider {

class CurlReader;
class CurlWriter;

// Readers wait for missing bytes in steps of this much.
inline constexpr int32_t kReaderWaitMs = 10;
inline constexpr int32_t kReadChunk = 262144;
// A writer pauses above this lead over its nearest reader and resumes below
// the second.
inline constexpr int64_t kPauseLead = 1048576;
inline constexpr int64_t kResumeLead = 524288;

class Curl : public Provider, public std::enable_shared_from_this<Curl> {
public:
    static std::shared_ptr<Curl> Create(const std::string& url, const notify::SourcePtr& node,
                                        const std::shared_ptr<ctx::Mutable>& options);
    ~Curl() override;

    int32_t Seekable() override { return m_seekable.load(); }
    ReaderPtr CreateReader(int64_t offset, const Token& token, const ctx::ContextPtr& options) override;
    WriterPtr CreateWriter(int64_t, const Token&, const ctx::ContextPtr&) override { return nullptr; }
    int64_t Size(const Token&) override { return m_size.load(); }
    std::string Url() override { return m_url; }
    void GetStatus(ProviderStatus& status) override;
    // A writer's transfer ended for good. HTTP worker.
    virtual void WriterFinished(const std::weak_ptr<CurlWriter>& writer, bool complete,
                                const std::optional<std::string>& error);

    // The writer a reader at position waits on, started when none is there.
    WriterPtr AcquireWriter(const std::weak_ptr<CurlReader>& reader, int64_t position, const Token& token);
    // Whether an error is stored; logs and posts it the first time.
    bool HasError();
    void ReaderGone(int64_t position);

    // For the writers (HTTP worker).
    void LearnSize(int64_t size);
    void SetSeekable(int32_t state) { m_seekable = state; }
    void PostStatusChanged();
    void PostEvent(int32_t kind, std::any payload, notify::Direction direction);
    const std::shared_ptr<ctx::Mutable>& Options() const { return m_options; }
    const std::string& LogPrefix() const { return m_prefix; }
    // A feed writer at position (a writer skipping stored bytes). Any thread.
    WriterPtr FeedWriterAt(int64_t position);

protected:
    Curl(const std::string& url, const notify::SourcePtr& node, const std::shared_ptr<ctx::Mutable>& options);
    void Init();

    struct Entry {
        std::vector<std::weak_ptr<CurlReader>> readers;
        WriterPtr writer;
    };
    std::recursive_mutex m_lock; // guards m_entries, m_endMarker, m_error, m_errorReported
    std::vector<Entry> m_entries;
    std::optional<std::string> m_error;
    bool m_errorReported = false;

private:
    const std::string m_url;
    std::string m_prefix;
    std::atomic<int64_t> m_size{-1};
    std::atomic<int32_t> m_seekable{0};
    notify::SourcePtr m_node;
    std::shared_ptr<ctx::Mutable> m_options;
    ProviderPtr m_feed;
    WriterPtr m_endMarker;
};

class CurlMultipart final : public Curl {
public:
    static std::shared_ptr<CurlMultipart> Create(const std::string& url, const notify::SourcePtr& node,
                                                 const std::shared_ptr<ctx::Mutable>& options);
    ~CurlMultipart() override;
    ReaderPtr CreateReader(int64_t offset, const Token& token, const ctx::ContextPtr& options) override;
    void WriterFinished(const std::weak_ptr<CurlWriter>& writer, bool complete,
                        const std::optional<std::string>& error) override;

    void MaybeAddParts(const Token& token);
    void OuterReaderGone();
    std::size_t PartCount();

private:
    CurlMultipart(const std::string& url, const notify::SourcePtr& node,
                  const std::shared_ptr<ctx::Mutable>& o)
        : Curl(url, node, o) {}
    bool AddPart(const Token& token);

    std::mutex m_partsLock;         // one attempt to add parts at a time; taken before m_lock
    std::vector<ReaderPtr> m_parts; // under m_lock
    std::chrono::steady_clock::time_point m_lastCheck = std::chrono::steady_clock::now();
    std::atomic<int32_t> m_readers{0};
};

// The media-server domain whose 404 answers "yt_dash_workaround" retries.
inline constexpr const char* kMediaServerDomain = "video-media.test";

// The multipart provider's choices: the transfers wanted ("connections_count"
// limited to 1..64), the least gap worth a part ("min_part_size_kb", at
// least 32, times 2,048 bytes), and the largest gap of the stored ranges
// up to size as {start, length} (length -1 when a range lacks its start
// or length).
int32_t WantedConnections(const ctx::Context* options);
int64_t LeastPartGap(const ctx::Context* options);
std::pair<int64_t, int64_t> LargestGap(const ProviderStatus& status, int64_t size);

// "[tag@address] ", the prefix of the HTTP provider's log lines.
std::string LogIdentity(const char* tag, const void* self);

// The reconnect outcomes of a transfer's result (status and library code).
bool IsRetryable(int32_t status, int32_t curl_code);

} // namespace data::provider
