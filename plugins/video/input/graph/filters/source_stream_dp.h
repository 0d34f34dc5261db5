// The source filter's stream over the plug-in's data providers: one reader
// kept open while positions follow one another, a new one (for HTTP, a new
// ranged request) only when the position jumps. When the provider has not
// answered yet, open reads the first byte ahead, so that the demuxer's first
// read at 0 uses the connection open made.
//
// Threads: as CAsyncStream; Open runs before any other call.
#pragma once

#include <memory>
#include <string>

#include "plugins/video/inet/providers/data_provider.h"
#include "plugins/video/input/graph/filters/async_stream.h"

namespace graph {

class SourceStreamDp : public StreamBridge {
public:
    // headers: extra request headers, sent as "http_headers"; may be empty.
    explicit SourceStreamDp(std::string headers) : m_headers(std::move(headers)) {}

    // E_FAIL without a provider ("video: could not open <location>"), or the
    // read-ahead's failure.
    HRESULT Open(const std::string& location) override;
    // S_OK, E_ABORT, or E_FAIL ("video: could not create reader at pos N").
    HRESULT SetPointer(int64_t position) override;
    // S_OK with the count read, E_ABORT, or E_FAIL ("video: could not read
    // N bytes at pos P (text)").
    HRESULT Read(uint8_t* buffer, long count, bool align, long* read) override;
    // 0 when the provider cannot tell the size.
    int64_t Size(int64_t* available) override;
    std::string ErrorText() override { return {}; }

private:
    const std::string m_headers;
    int64_t m_position = 0;
    data::provider::ProviderPtr m_provider;
    data::ReaderPtr m_reader;
    uint8_t m_heldByte = 0;
    bool m_byteHeld = false;
};

} // namespace graph
