// The activity filter: wraps the provider an http, https or file URL gets
// anyway and reports its readers, size and status to the activity registry.
// Its inner provider is opened with reconnects from the network settings,
// without reuse, and with transfers dropped when their readers go.
//
// Threads: readers on the callers' threads; Handle on the thread that
// posted the event (usually the HTTP worker).
#pragma once

#include <atomic>

#include "plugins/video/inet/providers/data_provider.h"

namespace data::provider {

class ActivityFilter final : public Provider,
                             public notify::sink::Sink,
                             public std::enable_shared_from_this<ActivityFilter> {
public:
    ActivityFilter(const std::string& url, const notify::SourcePtr& node, const ctx::ContextPtr& options);
    int32_t Seekable() override { return m_inner ? m_inner->Seekable() : 0; }
    ReaderPtr CreateReader(int64_t offset, const Token& token, const ctx::ContextPtr& options) override;
    WriterPtr CreateWriter(int64_t offset, const Token& token, const ctx::ContextPtr& options) override;
    int64_t Size(const Token& token) override { return m_inner ? m_inner->Size(token) : kBadDescriptor; }
    std::string Url() override { return m_url; }
    void GetStatus(ProviderStatus& status) override;
    bool Handle(notify::Event& event) override;

private:
    std::atomic<int64_t> m_activity{0};
    ProviderPtr m_inner;
    const std::string m_url;
};

// Registers the filter with the factory ("https?|file", kind "internal",
// priority 10); start-up stage 10.
void RegisterActivityFilter();

} // namespace data::provider
