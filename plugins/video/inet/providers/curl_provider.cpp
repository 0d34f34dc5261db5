// The HTTP provider, its readers, and the writer entries.
#include "plugins/video/inet/providers/curl_provider.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "plugins/video/core/log/log.h"
#include "plugins/video/inet/providers/curl_writer.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/inet/md5_cache.h"
#include "plugins/video/inet/providers/provider_factory.h"

namespace data::provider {

using util::log::Logger;
using util::log::Severity;

namespace {

// A token that fires when its timerfd expires; re-armed before each wait.
class WaitTimer final : public util::abort::Abort {
public:
    WaitTimer() : m_fd(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)) {}
    ~WaitTimer() override {
        if (m_fd >= 0) ::close(m_fd);
    }
    // Seconds and nanoseconds are set apart because tv_nsec must stay below one second: 1500 ms
    // becomes 1 s and 500,000,000 ns. A new setting replaces the old one and clears an expiry
    // already counted, so the token reads as not fired again. Zero would disarm the timer instead
    // of firing it at once.
    void Arm(int32_t ms) {
        itimerspec spec{};
        spec.it_value.tv_sec = ms / 1000;
        spec.it_value.tv_nsec = (ms % 1000) * 1000000L;
        ::timerfd_settime(m_fd, 0, &spec, nullptr);
    }
    bool IsAborted() const override { return !Sleep(0); }
    // True means that the whole time passed with no event on the descriptor. Nothing reads the
    // descriptor, so after an expiry it stays readable, and both this and IsAborted() go on
    // answering "fired" until the next Arm().
    bool Sleep(int32_t ms) const override {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, ms) == 0;
    }
    int GetHandle() const override { return m_fd; }

private:
    int m_fd;
};

// 32-bit milliseconds of the monotonic clock.
uint32_t tick_count() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The sum is formed in 64 bits and then cut to 32, so it wraps after about 49.7 days:
    // 5,000,000 s on the clock are 5,000,000,000 ms, returned as 705,032,704.
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u + now.tv_nsec / 1000000);
}

} // namespace

std::string LogIdentity(const char* tag, const void* self) {
    char text[48];
    std::snprintf(text, sizeof text, "[%s@%p] ", tag, self);
    return text;
}

namespace {

// An aliasing shared_ptr with an empty owner: it points at the token but neither counts nor frees
// it. The token must outlive it, which holds in CurlReader::Read, where the combined token is a
// local.
util::abort::AbortPtr unowned(const util::abort::Abort& token) {
    return util::abort::AbortPtr(util::abort::AbortPtr(), &token);
}

} // namespace

// Reads from the feed and sees to it that a writer is bringing the bytes it waits for. It owns the
// provider, which therefore outlives its readers, but holds the writer weakly: a writer that has
// finished and been let go shows up as expired, and Read asks for another. Instances must be owned
// by a shared_ptr, because Read hands weak_from_this() to the provider.
class CurlReader final : public Reader, public std::enable_shared_from_this<CurlReader> {
public:
    CurlReader(std::shared_ptr<Curl> provider, ReaderPtr feedReader)
        : m_provider(std::move(provider)), m_feedReader(std::move(feedReader)),
          m_prefix(LogIdentity("curlr", this)) {
        Logger(Severity::trace) << m_prefix << "created reader at pos "
                                << m_feedReader->Tell(*util::abort::never());
    }
    ~CurlReader() override {
        const int64_t position = m_feedReader->Tell(*util::abort::never());
        Logger(Severity::trace) << m_prefix << "destroyed reader at pos " << position;
        m_feedReader.reset();
        // The weak pointers to this reader have expired by now, so ReaderGone sees its slot as
        // dead and erases it. m_provider is released after this body and is still valid here.
        m_provider->ReaderGone(position);
    }
    int64_t Tell(const Token& token) override { return m_feedReader->Tell(token); }
    int32_t Read(void* buffer, int32_t count, const Token& token) override;

private:
    int32_t end(int32_t total, int32_t code) {
        // Bytes already copied are never lost: the error waits for the next call.
        if (total > 0) {
            // If 5,000 bytes are copied and then no writer can be had, this call returns 5000, the
            // next returns kBrokenPipe, and the one after that tries again. An interruption is not
            // kept, as it belongs to this call's token and not to the stream.
            if (code != kInterrupted) m_pending = code;
            return total;
        }
        return code;
    }

    std::shared_ptr<Curl> m_provider;
    ReaderPtr m_feedReader;
    std::weak_ptr<Writer> m_writer;
    WaitTimer m_timer;
    // Set by end() and handed out once, by the next Read, before that call touches the feed.
    std::optional<int32_t> m_pending;
    std::string m_prefix;
};

// Copies chunk by chunk until count is met or a chunk comes up short, and waits in small steps
// while nothing is there. A request for 600,000 bytes is read as 262,144, 262,144 and 75,712. A
// short chunk ends the call, so callers must expect fewer bytes than they asked for.
int32_t CurlReader::Read(void* buffer, int32_t count, const Token& token) {
    if (count <= 0) return 0;
    if (m_pending) {
        const int32_t code = *m_pending;
        m_pending.reset();
        return code;
    }
    // Joins the caller's token with the timer, so that a feed read without data comes back after
    // one step and the writer can be looked at again.
    auto combined = util::abort::Multi({unowned(token), unowned(m_timer)});
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t total = 0;
    int32_t chunk = std::min(count, kReadChunk);
    for (;;) {
        // Looked at on each pass, not just on entry: the transfer may end while this reader waits,
        // and without a new writer the missing bytes would not come. Tell() already includes what
        // this call has copied.
        if (m_writer.expired()) {
            auto writer = m_provider->AcquireWriter(weak_from_this(), Tell(token), token);
            if (!writer) return end(total, kBrokenPipe);
            m_writer = writer;
        }
        m_timer.Arm(kReaderWaitMs);
        const int32_t got = m_feedReader->Read(out, chunk, *combined);
        if (got == kInterrupted || got == kTryAgain) {
            // After kTryAgain this waits out the rest of the step instead of spinning. The
            // caller's token is then asked on its own, because kInterrupted may come from the
            // timer alone.
            combined->Sleep(kReaderWaitMs);
            if (token.IsAborted()) return end(total, kInterrupted);
            continue;
        }
        if (got < 0) return end(total, got);
        // A paused writer resumes on the worker's next step; bring it forward.
        if (auto writer = std::dynamic_pointer_cast<CurlWriter>(m_writer.lock()); writer && writer->Paused())
            inet::TheManager().Wake();
        out += got;
        total += got;
        count -= got;
        if (got < chunk || count == 0) return total;
        chunk = std::min(count, chunk);
    }
}

std::shared_ptr<Curl> Curl::Create(const std::string& url, const notify::SourcePtr& node,
                                   const std::shared_ptr<ctx::Mutable>& options) {
    // The constructor is protected, which rules out make_shared.
    std::shared_ptr<Curl> made(new Curl(url, node, options));
    made->Init();
    return made;
}

Curl::Curl(const std::string& url, const notify::SourcePtr& node,
           const std::shared_ptr<ctx::Mutable>& options)
    : m_url(url), m_prefix(LogIdentity("curl", this)), m_node(node), m_options(options) {}

void Curl::Init() {
    if (auto size = ctx::GetInt64(m_options.get(), "size")) m_size = *size;
    // The feed's address joins a hash of the URL with the tick count, so the same resource opened
    // at another millisecond gets a feed address of its own.
    const std::string feedUrl = "feed://wexo-" + util::Md5Hex(m_url) + "-" + std::to_string(tick_count());
    m_feed = TheFactory().Open(feedUrl, m_node ? m_node->AsStream() : nullptr, m_options);
    if (m_feed && m_size >= 0) LearnSize(m_size);
}

// The entries are moved out under the lock and destroyed after its release, since destroying a
// writer runs code of its own. They go before the provider lets go of the feed they write into.
Curl::~Curl() {
    std::vector<Entry> entries;
    {
        std::lock_guard lock(m_lock);
        entries.swap(m_entries);
        m_endMarker.reset();
    }
    entries.clear();
    m_feed.reset();
}

// Stores the size, adds the end marker and tells the node. The marker is made once: a later call
// replaces the number, but neither moves the marker nor posts. It gives AcquireWriter an entry for
// readers that have reached the end, where there is nothing left to request.
void Curl::LearnSize(int64_t size) {
    {
        std::lock_guard lock(m_lock);
        m_size = size;
        if (m_endMarker) return;
        m_endMarker = std::make_shared<DummyWriter>(size);
        m_entries.push_back(Entry{{}, m_endMarker});
    }
    // Posted after this function has released the lock. Down goes first, and an answer left in the
    // payload replaces m_size, which is loaded again for Up: a size of 1000 answered with 900 is
    // sent up as 900.
    for (auto direction : {notify::Down, notify::Up}) {
        notify::Event event{notify::Size, int64_t(m_size.load()), nullptr};
        if (m_node && m_node->AsStream()->Post(event, direction)) {
            if (const auto* answer = std::any_cast<int64_t>(&event.payload)) m_size = *answer;
        }
    }
}

void Curl::PostEvent(int32_t kind, std::any payload, notify::Direction direction) {
    if (!m_node) return;
    notify::Event event{kind, std::move(payload), nullptr};
    m_node->AsStream()->Post(event, direction);
}

WriterPtr Curl::FeedWriterAt(int64_t position) {
    return m_feed ? m_feed->CreateWriter(position, *util::abort::never(), nullptr) : nullptr;
}

void Curl::PostStatusChanged() {
    PostEvent(notify::StatusChanged, int32_t(0), notify::Up);
}

ReaderPtr Curl::CreateReader(int64_t offset, const Token& token, const ctx::ContextPtr&) {
    Logger(Severity::trace) << m_prefix << "requesting reader at " << offset;
    if (!m_feed) return nullptr;
    auto feedReader = m_feed->CreateReader(offset, token, nullptr);
    if (!feedReader) return nullptr;
    // No transfer starts here; the reader's first Read asks for a writer.
    return std::make_shared<CurlReader>(shared_from_this(), std::move(feedReader));
}

// Adds the positions of the transfers (kind 1) and readers (kind 0) to the ranges reported by the
// feed. CurlWriter::Lead measures from these readers, so one that is left out does not hold back a
// writer. Negative positions are skipped.
void Curl::GetStatus(ProviderStatus& status) {
    if (!m_feed) {
        status.Clear();
        return;
    }
    m_feed->GetStatus(status);
    const auto& never = *util::abort::never();
    std::lock_guard lock(m_lock);
    for (auto& entry : m_entries) {
        // The end marker is no transfer and must not show up as one, but readers attached to it
        // are still listed below.
        if (entry.writer != m_endMarker) {
            const int64_t at = entry.writer->Tell(never);
            auto* writer = dynamic_cast<CurlWriter*>(entry.writer.get());
            if (at >= 0) status.workers.push_back({at, std::nullopt, 1, writer && writer->Paused()});
        }
        for (auto& weak : entry.readers) {
            if (auto reader = weak.lock()) {
                const int64_t at = reader->Tell(never);
                if (at >= 0) status.workers.push_back({at, std::nullopt, 0, false});
            }
        }
    }
}

bool Curl::HasError() {
    std::optional<std::string> report;
    bool has;
    {
        std::lock_guard lock(m_lock);
        has = m_error.has_value();
        if (has && !m_errorReported) {
            // Set under the lock, so that of several threads finding the error one reports it.
            // Logging and posting wait until this lock is released.
            m_errorReported = true;
            report = m_error;
        }
    }
    if (report) {
        // The reason ends with the address, whose key stays hidden.
        const std::string masked = MaskedUrl(*report);
        Logger(Severity::error) << m_prefix << masked;
        PostEvent(notify::Error, masked, notify::Up);
    }
    return has;
}

// Works in three steps: move the target past the bytes already stored, join a writer standing
// exactly there, or else start a new one. Returns null when an error is stored or the request
// can't be started; the reader turns that into kBrokenPipe.
WriterPtr Curl::AcquireWriter(const std::weak_ptr<CurlReader>& reader, int64_t position, const Token& token) {
    Logger(Severity::trace) << m_prefix << "requesting writer at " << position;
    if (HasError()) {
        Logger(Severity::trace) << m_prefix << "returned no writer since has error";
        return nullptr;
    }
    const auto& never = *util::abort::never();
    WriterPtr result;
    int64_t target = position;
    {
        std::lock_guard lock(m_lock);
        ProviderStatus feedStatus;
        m_feed->GetStatus(feedStatus);
        // Relies on ranges sorted by start. With 0 to 1000 stored, a reader at 400 needs the
        // writer at 1000. With 0 to 100 and 200 to 300 stored, a reader at 150 keeps 150: the
        // first range ends before it and the second begins after it.
        for (const auto& r : feedStatus.ranges) {
            if (!r.start || *r.start > position) break;
            target = r.length && position < *r.start + *r.length ? *r.start + *r.length : position;
        }
        for (auto& entry : m_entries) {
            if (entry.writer->Tell(never) == target) {
                entry.readers.push_back(reader);
                Logger(Severity::trace) << m_prefix << "used existing writer at pos " << target;
                result = entry.writer;
            }
        }
    }
    if (target != position)
        Logger(Severity::trace) << m_prefix << "pos " << position << " adjusted to " << target;
    if (result) {
        Logger(Severity::trace) << m_prefix << "used existing writer at pos " << target;
        return result;
    }
    bool noted = false;
    if (target > 0) {
        std::lock_guard lock(m_lock);
        if (!m_error && target != m_size) {
            // The state is 0 until the first response headers arrive, then 1 if they mention
            // ranges and 2 if not. While it is 0, a start beyond byte 0 is refused.
            if (m_seekable == 0) {
                m_error = "internal error: initial read must start from beginning";
            } else if (m_seekable == 2) {
                // Without ranges a download has to begin at 0. Up to kPauseLead that is accepted,
                // and the writer passes over what is stored: a target of 700,000 becomes 0, while
                // 2,000,000 stores the error.
                if (target <= kPauseLead) {
                    target = 0;
                    noted = true;
                } else {
                    m_error = "offset is too big for non-seekable stream";
                }
            }
        }
    }
    if (noted) {
        Logger(Severity::trace) << m_prefix << "adjusted pos to zero due to non-seekable stream";
    } else if (HasError()) {
        Logger(Severity::trace) << m_prefix << "returned no writer since has error";
        return nullptr;
    }
    {
        // Held from the request's start until the entry is listed. A transfer that ends at once on
        // the HTTP worker then waits in WriterFinished; otherwise it could look for its entry too
        // early, and the finished writer would be listed afterwards and stay.
        std::lock_guard lock(m_lock);
        if (auto feedWriter = m_feed->CreateWriter(target, token, nullptr)) {
            const bool independent = ctx::GetBool(m_options.get(), "independent_buffering").value_or(false);
            auto writer = CurlWriter::Create(weak_from_this(), std::move(feedWriter), independent);
            if (writer->Start(*util::abort::never(), 0)) {
                result = writer;
                m_entries.push_back(Entry{{reader}, writer});
            }
        }
    }
    if (!result) Logger(Severity::error) << "failed to perform request: network not yet initialized";
    return result;
}

void Curl::ReaderGone(int64_t) {
    // Without ranges a dropped transfer could be replaced just by one from byte 0, so in state 2
    // writers are kept even when they have no readers.
    const bool remove =
        ctx::GetBool(m_options.get(), "remove_not_owned_workers").value_or(false) && m_seekable != 2;
    // Declared before the lock, so these references are released after it.
    std::vector<WriterPtr> dropped;
    std::lock_guard lock(m_lock);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // Dead readers are cleared whether or not writers may be removed, which keeps the lists
        // from growing with readers that come and go.
        std::erase_if(it->readers, [](const std::weak_ptr<CurlReader>& r) { return r.expired(); });
        if (remove && it->writer != m_endMarker && it->readers.empty()) {
            dropped.push_back(std::move(it->writer));
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
}

void Curl::WriterFinished(const std::weak_ptr<CurlWriter>& weak, bool complete,
                          const std::optional<std::string>& error) {
    auto writer = weak.lock();
    // With the size still unknown, the place where a complete transfer stopped is the size. It is
    // learned before the entry goes, so that readers losing this writer find the end marker
    // instead of requesting bytes past the end.
    if (complete && writer && m_size < 0) {
        const int64_t at = writer->Tell(*util::abort::never());
        if (at >= 0) LearnSize(at);
    }
    WriterPtr dropped;
    {
        std::lock_guard lock(m_lock);
        // The first error wins. It is stored in the same locked section that drops the writer, so
        // a reader that finds its writer gone also finds the error and does not start another
        // transfer.
        if (!m_error && error) m_error = error;
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (writer && it->writer == writer) {
                dropped = std::move(it->writer);
                m_entries.erase(it);
                break;
            }
        }
    }
    PostStatusChanged();
}

} // namespace data::provider

namespace data::provider {

namespace {

// Wraps a plain reader and uses its successful reads as the occasion to add parts. There is no
// thread for this: a provider that nobody reads from adds none.
class CurlMultipartReader final : public Reader {
public:
    CurlMultipartReader(std::shared_ptr<CurlMultipart> provider, ReaderPtr inner)
        : m_provider(std::move(provider)), m_inner(std::move(inner)) {}
    ~CurlMultipartReader() override {
        m_provider->OuterReaderGone();
        m_inner.reset();
    }
    int64_t Tell(const Token& token) override { return m_inner->Tell(token); }
    int32_t Read(void* buffer, int32_t count, const Token& token) override {
        const int32_t got = m_inner->Read(buffer, count, token);
        if (got >= 0) m_provider->MaybeAddParts(token);
        return got;
    }

private:
    std::shared_ptr<CurlMultipart> m_provider;
    ReaderPtr m_inner;
};

} // namespace

std::shared_ptr<CurlMultipart> CurlMultipart::Create(const std::string& url, const notify::SourcePtr& node,
                                                     const std::shared_ptr<ctx::Mutable>& options) {
    std::shared_ptr<CurlMultipart> made(new CurlMultipart(url, node, options));
    made->Init();
    return made;
}

CurlMultipart::~CurlMultipart() {
    std::vector<ReaderPtr> parts;
    {
        std::lock_guard lock(m_lock);
        parts.swap(m_parts);
    }
}

ReaderPtr CurlMultipart::CreateReader(int64_t offset, const Token& token, const ctx::ContextPtr& options) {
    // The qualified call yields a plain reader. It is counted after it is known to exist, so that
    // the wrapper's destructor matches the increment. Part readers are made by the same base call,
    // hence are neither counted nor able to trigger further parts.
    auto inner = Curl::CreateReader(offset, token, options);
    if (!inner) return nullptr;
    ++m_readers;
    return std::make_shared<CurlMultipartReader>(std::static_pointer_cast<CurlMultipart>(shared_from_this()),
                                                 std::move(inner));
}

// The part readers own the provider and the provider owns them, a cycle that would keep both
// alive. Emptying m_parts when the last outer reader goes breaks it. The readers are destroyed
// after both locks are released.
void CurlMultipart::OuterReaderGone() {
    if (--m_readers != 0) return;
    std::vector<ReaderPtr> parts;
    {
        std::lock_guard partsLock(m_partsLock);
        std::lock_guard lock(m_lock);
        parts.swap(m_parts);
    }
}

std::size_t CurlMultipart::PartCount() {
    std::lock_guard lock(m_lock);
    return m_parts.size();
}

void CurlMultipart::MaybeAddParts(const Token& token) {
    // A reader that finds another one adding parts goes on at once instead of waiting. The lock
    // also guards m_lastCheck.
    std::unique_lock partsLock(m_partsLock, std::try_to_lock);
    if (!partsLock.owns_lock()) return;
    {
        std::lock_guard lock(m_lock);
        if (m_error) return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastCheck < std::chrono::milliseconds(333)) return;
    m_lastCheck = now;
    const int32_t wanted = WantedConnections(Options().get());
    std::size_t have;
    {
        std::lock_guard lock(m_lock);
        have = m_parts.size();
    }
    // The main transfer counts as one of those wanted: with 4 wanted and 1 part present, two
    // attempts follow, for 3 parts in all. A failed attempt is not repeated here but at a later
    // check, 333 ms on at the earliest.
    for (std::size_t i = have; i + 1 < static_cast<std::size_t>(wanted); ++i)
        AddPart(token);
}

int32_t WantedConnections(const ctx::Context* options) {
    return std::clamp(ctx::GetInt32(options, "connections_count").value_or(1), 1, 64);
}

int64_t LeastPartGap(const ctx::Context* options) {
    // The new part starts in the middle of the gap, so the factor 2,048 leaves each half the
    // configured number of KiB: 128 gives a least gap of 262,144 bytes, or two halves of 131,072.
    return int64_t(std::max(32, ctx::GetInt32(options, "min_part_size_kb").value_or(128))) * 2048;
}

// Walks the ranges, which must be sorted by start, and keeps the first of equally long gaps. With
// 0 to 100 and 400 to 500 stored and a size of 1000, the gaps are 300 and 500 bytes long, and the
// result is {500, 500}. With no gap the length stays -1, which AddPart rejects as too small.
std::pair<int64_t, int64_t> LargestGap(const ProviderStatus& status, int64_t size) {
    int64_t previousEnd = 0, bestStart = 0, bestLength = -1;
    auto consider = [&](int64_t from, int64_t to) {
        if (to - from > bestLength) {
            bestStart = from;
            bestLength = to - from;
        }
    };
    for (const auto& r : status.ranges) {
        if (!r.start || !r.length) return {0, -1};
        if (*r.start > previousEnd) consider(previousEnd, *r.start);
        previousEnd = *r.start + *r.length;
    }
    if (size > previousEnd) consider(previousEnd, size);
    return {bestStart, bestLength};
}

bool CurlMultipart::AddPart(const Token& token) {
    const int64_t size = Size(token);
    if (size <= 0) return false;
    ProviderStatus status;
    GetStatus(status);
    const auto [bestStart, bestLength] = LargestGap(status, size);
    if (bestLength < LeastPartGap(Options().get())) return false;
    // The first half is left to a transfer working its way up from the gap's start. In a gap of
    // 500 bytes from 500, the part begins at 750.
    auto reader = Curl::CreateReader(bestStart + bestLength / 2, token, nullptr);
    if (!reader) return false;
    {
        std::lock_guard lock(m_lock);
        m_parts.push_back(reader);
    }
    uint8_t scratch;
    // Creating a reader requests nothing; this one-byte read is what starts the transfer. It waits
    // on the caller's thread until the byte is there, an error comes up or the token fires.
    reader->Read(&scratch, 1, token);
    return true;
}

void CurlMultipart::WriterFinished(const std::weak_ptr<CurlWriter>& weak, bool complete,
                                   const std::optional<std::string>& error) {
    // Keeps the removed part readers alive until the function returns. Destroyed inside the loop,
    // they would call ReaderGone, which the recursive lock lets in and which may erase entries
    // while they are being walked.
    std::vector<ReaderPtr> kept;
    {
        std::lock_guard lock(m_lock);
        auto writer = weak.lock();
        for (auto& entry : m_entries) {
            if (!writer || entry.writer != writer) continue;
            for (auto it = m_parts.begin(); it != m_parts.end();) {
                bool attached = false;
                for (auto& r : entry.readers)
                    attached |= r.lock().get() == it->get();
                // Parts waiting on the finished writer have done their work. Taking them out
                // lowers the count that MaybeAddParts sees, so a new part can be placed in another
                // gap.
                if (attached) {
                    kept.push_back(*it);
                    it = m_parts.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    Curl::WriterFinished(weak, complete, error);
}

} // namespace data::provider
