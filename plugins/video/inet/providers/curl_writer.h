// One HTTP transfer of the HTTP provider: from one byte position into the
// provider's feed, pausing while it is far ahead of its nearest reader,
// reconnecting after a growing delay on retryable ends.
//
// Threads: Start on the reader's thread or the HTTP worker; every handler on
// the HTTP worker, never blocking.
#pragma once

#include <atomic>

#include "plugins/video/inet/providers/curl_provider.h"
#include "plugins/video/inet/http/request.h"

namespace data::provider {

class CurlWriter final : public Writer,
                         public inet::ResultHandler,
                         public inet::InfoHandler,
                         public inet::IGetData,
                         public inet::ProgressHandler,
                         public std::enable_shared_from_this<CurlWriter> {
public:
    static std::shared_ptr<CurlWriter> Create(std::weak_ptr<Curl> provider, WriterPtr feedWriter,
                                              bool independent);
    ~CurlWriter() override;

    int64_t Tell(const Token& token) override { return m_feedWriter->Tell(token); }
    int32_t Write(const void*, int32_t, const Token&) override { return kBadDescriptor; }
    // False when the provider is gone or the HTTP manager refused.
    bool Start(const Token& token, uint32_t delay_ms);
    bool Paused() const { return m_paused.load(); }

    uint64_t Write(const void* data, uint64_t size, bool& pause) override;
    bool Finish() override { return true; }
    void OnInfo(const inet::Response& response) override;
    void OnProgress(int64_t, int64_t, int64_t, int64_t, bool& abort, bool& resume) override;
    void OnResult(const inet::Result& result) override;

private:
    CurlWriter(std::weak_ptr<Curl> provider, WriterPtr feedWriter, bool independent);
    // How far the writer stands ahead of its nearest reader, if one is in
    // the range the writer extends.
    std::optional<int64_t> Lead(Curl& provider);

    const bool m_independent;
    std::atomic<bool> m_reachedStored{false};
    std::atomic<bool> m_writeStopped{false};
    std::atomic<bool> m_paused{false};
    WriterPtr m_feedWriter;
    std::weak_ptr<Curl> m_provider;
    int32_t m_reconnectDelay = 0;
    // Bytes of the current response to drop before writing: a server that
    // ignored the range answers from the start.
    int64_t m_discard = 0;
    int64_t m_requestedAt = 0;
    std::atomic<bool> m_badRange{false};
    // An error answer's body is not the resource: never stored.
    std::atomic<bool> m_refuseBody{false};
    std::string m_prefix;
};

} // namespace data::provider
