// Reads and writes of the feed over its stored ranges.
#include "plugins/video/inet/providers/feed_provider.h"

#include <algorithm>
#include <limits>

namespace data::provider {

namespace {

// Wraps the readers and writers of a store, so that each call goes back through the feed that made
// them. The wrappers keep the feed alive and hold no position of their own: the store's reader or
// writer knows it. WriteAt puts bytes into the store first and then extends, joins or inserts a
// range; ReadAt consults those ranges before it touches the store. The list stays sorted by start
// and free of overlaps, which both look-ups rely on.
class FeedReader final : public Reader {
public:
    FeedReader(std::shared_ptr<Feed> feed, ReaderPtr inner)
        : m_feed(std::move(feed)), m_inner(std::move(inner)) {}
    int64_t Tell(const Token& token) override { return m_inner->Tell(token); }
    int32_t Read(void* buffer, int32_t count, const Token& token) override {
        return m_feed->ReadAt(*m_inner, buffer, count, token);
    }

private:
    std::shared_ptr<Feed> m_feed;
    ReaderPtr m_inner;
};

class FeedWriter final : public Writer {
public:
    FeedWriter(std::shared_ptr<Feed> feed, WriterPtr inner)
        : m_feed(std::move(feed)), m_inner(std::move(inner)) {}
    int64_t Tell(const Token& token) override { return m_inner->Tell(token); }
    int32_t Write(const void* buffer, int32_t count, const Token& token) override {
        // Passed by reference: WriteAt may replace the store's writer with one at a later
        // position, and the next call must go on from there.
        return m_feed->WriteAt(m_inner, buffer, count, token);
    }

private:
    std::shared_ptr<Feed> m_feed;
    WriterPtr m_inner;
};

using Ranges = std::vector<ProviderStatus::Range>;

// The first range whose start lies beyond pos.
Ranges::iterator first_after(Ranges& ranges, int64_t pos) {
    // Needs ranges sorted by start. A range that holds pos is the one just before the result: with
    // starts 0 and 100, pos 100 gives the end of the list, so the second range is its predecessor.
    return std::upper_bound(ranges.begin(), ranges.end(), pos,
                            [](int64_t p, const ProviderStatus::Range& r) { return p < *r.start; });
}

} // namespace

Feed::Feed(const std::string& url, const notify::SourcePtr& node, const ctx::ContextPtr& options)
    : m_location(LocationOf(url)) {
    // The store is this feed's alone: the ranges it lists are its own bytes.
    // Two feeds of one name (one address opened twice within a tick) would
    // otherwise be handed one open temporary file and write over each other.
    auto own = ctx::CreateMutableMT(options);
    own->Set("use_provider_cache", "false");
    m_inner = TheFactory().Open("tmp://" + m_location, node ? node->AsStream() : nullptr, own);
}

ReaderPtr Feed::CreateReader(int64_t offset, const Token& token, const ctx::ContextPtr&) {
    if (!m_inner) return nullptr;
    auto inner = m_inner->CreateReader(offset, token, nullptr);
    if (!inner) return nullptr;
    return std::make_shared<FeedReader>(shared_from_this(), std::move(inner));
}

WriterPtr Feed::CreateWriter(int64_t offset, const Token& token, const ctx::ContextPtr&) {
    if (!m_inner) return nullptr;
    auto inner = m_inner->CreateWriter(offset, token, nullptr);
    if (!inner) return nullptr;
    return std::make_shared<FeedWriter>(shared_from_this(), std::move(inner));
}

void Feed::GetStatus(ProviderStatus& status) {
    std::lock_guard lock(m_lock);
    status = m_status;
}

int32_t Feed::ReadAt(Reader& inner, void* buffer, int32_t count, const Token& token) {
    if (count == 0) return 0;
    if (!m_inner) return kBadDescriptor;
    const int64_t pos = inner.Tell(token);
    int64_t total = m_inner->Size(token);
    // With the size unknown no read can reach the end, so bytes not yet stored answer "try again"
    // instead of 0.
    if (total < 0) total = std::numeric_limits<int64_t>::max();
    if (total == 0) return 0;
    if (pos < 0) return kBrokenPipe;
    // At or past the known end nothing is missing.
    if (pos >= total) return 0;
    int64_t end;
    {
        std::lock_guard lock(m_lock);
        auto next = first_after(m_status.ranges, pos);
        if (next == m_status.ranges.begin()) return kTryAgain;
        // This range may end before pos. No extra check is needed: pos + count then lies beyond
        // end, and end lies below total, so the read falls through to "try again".
        const auto& range = *std::prev(next);
        end = *range.start + *range.length;
    }
    if (pos + count <= end) return inner.Read(buffer, count, token);
    // The range reaches the end of the resource, so a shorter read is final: total 1000, pos 900
    // and count 200 read 100 bytes.
    if (total <= end) {
        const int64_t rest = total - pos;
        return rest > 0 ? inner.Read(buffer, static_cast<int32_t>(rest), token) : 0;
    }
    return kTryAgain;
}

int32_t Feed::WriteAt(WriterPtr& inner, const void* buffer, int32_t count, const Token& token) {
    if (count == 0) return 0;
    std::lock_guard lock(m_lock);
    auto& ranges = m_status.ranges;
    const int64_t pos = inner->Tell(token);
    auto next = first_after(ranges, pos);
    const bool hasPrev = next != ranges.begin();
    int64_t n = count;
    // Cuts the write down to the gap. With ranges 0-60 and 120-200, pos 50 and count 100, n
    // becomes 70 here, then 60 once the 10 stored bytes in front are skipped, and wpos is 60.
    if (next != ranges.end() && *next->start < pos + n) n = *next->start - pos;
    int64_t wpos = pos;
    if (hasPrev) {
        const auto& prev = *std::prev(next);
        const int64_t prevEnd = *prev.start + *prev.length;
        if (pos < prevEnd) {
            n -= prevEnd - pos;
            wpos = prevEnd;
        }
    }
    if (n < 1) return kEndOfData;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    if (wpos != pos) {
        // Writers cannot be moved, so skipping stored bytes takes a new one at wpos.
        WriterPtr moved = m_inner ? m_inner->CreateWriter(wpos, token, nullptr) : nullptr;
        if (!moved) {
            // The skipped bytes still count as progress; the next write that gets as far as the
            // store answers -9.
            inner = std::make_shared<DummyWriter>(wpos);
            return static_cast<int32_t>(wpos - pos);
        }
        inner = std::move(moved);
        bytes += wpos - pos;
    }
    const int32_t k = inner->Write(bytes, static_cast<int32_t>(n), token);
    if (k < 0) return k;
    if (k == 0) return static_cast<int32_t>(wpos - pos);
    // A short write of the store counts what it wrote, skipped bytes
    // included, so the producer goes on at the right offset.
    const int32_t taken = static_cast<int32_t>(wpos - pos) + k;
    const bool whole = k == n;
    if (hasPrev && *std::prev(next)->start + *std::prev(next)->length == wpos) {
        auto& prev = *std::prev(next);
        *prev.length += k;
        if (next != ranges.end() && *prev.start + *prev.length == *next->start) {
            *prev.length += *next->length;
            ranges.erase(next);
            // The gap is closed. The bytes just written are stored and listed, although the answer
            // is negative.
            return kEndOfData;
        }
        // A whole write cut short by the next range has returned above, so count here equals the
        // skipped bytes plus k.
        return whole ? count : taken;
    }
    if (next != ranges.end() && wpos + k == *next->start) {
        // Growing downwards keeps the order, since wpos lies past the start of any range before
        // it.
        next->start = wpos;
        *next->length += k;
        return kEndOfData;
    }
    ProviderStatus::Range added;
    added.start = wpos;
    added.length = k;
    ranges.insert(next, added);
    return whole ? count : taken;
}

} // namespace data::provider
