// The feed: a sparse, growing buffer over a temporary file. Producers write
// byte ranges in any order; a read answers -11 (try again) until every byte
// it asks for, or every byte up to the end, is stored. A write that reaches
// bytes already stored answers the end-of-data code, so its producer stops.
//
// Threads: any. One lock guards the list of stored ranges; writes hold it
// for the whole write (a reader never sees a range before its bytes are in
// the file), reads only for the look-up.
#pragma once

#include <mutex>

#include "plugins/video/inet/providers/data_provider.h"

namespace data::provider {

class Feed final : public Provider, public std::enable_shared_from_this<Feed> {
public:
    Feed(const std::string& url, const notify::SourcePtr& node, const ctx::ContextPtr& options);
    // A feed over a given store, for its own tests.
    Feed(const std::string& url, ProviderPtr inner)
        : m_location(LocationOf(url)), m_inner(std::move(inner)) {}

    int32_t Seekable() override { return 1; }
    ReaderPtr CreateReader(int64_t offset, const Token& token, const ctx::ContextPtr& options) override;
    WriterPtr CreateWriter(int64_t offset, const Token& token, const ctx::ContextPtr& options) override;
    int64_t Size(const Token& token) override { return m_inner ? m_inner->Size(token) : kBadDescriptor; }
    std::string Url() override { return m_location; }
    void GetStatus(ProviderStatus& status) override;

    int32_t ReadAt(Reader& inner, void* buffer, int32_t count, const Token& token);
    int32_t WriteAt(WriterPtr& inner, const void* buffer, int32_t count, const Token& token);

private:
    std::string m_location;
    ProviderPtr m_inner;
    std::mutex m_lock; // guards m_status
    ProviderStatus m_status;
};

} // namespace data::provider
