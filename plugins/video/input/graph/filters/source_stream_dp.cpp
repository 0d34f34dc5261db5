// The provider-backed source stream.
#include "plugins/video/input/graph/filters/source_stream_dp.h"

#include <algorithm>
#include <climits>

#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/feeds/activity_manager.h"
#include "plugins/video/inet/media/ff_binding.h"

namespace graph {

using util::log::Logger;
using util::log::Severity;

HRESULT SourceStreamDp::Open(const std::string& location) {
    auto options = std::make_shared<ctx::MutableImplMT>();
    if (settings::net_independent_buffering.get()) options->Set("independent_buffering", "true");
    if (!m_headers.empty()) options->Set("http_headers", m_headers);
    options->Set("yt_dash_workaround", "true");
    m_provider = data::provider::TheFactory().Open(location, nullptr, options);
    if (!m_provider) {
        Logger(Severity::error) << "video: could not open " << location;
        return E_FAIL;
    }
    if (m_provider->Seekable() != 0) return S_OK;
    // The byte read ahead is delivered by the first read at 0; until then
    // the stream stands at 0 and the reader at 1.
    uint8_t byte = 0;
    long read = 0;
    const HRESULT hr = Read(&byte, 1, false, &read);
    if (hr != S_OK) return hr;
    if (read == 1) {
        m_heldByte = byte;
        m_byteHeld = true;
        m_position = 0;
    }
    return S_OK;
}

HRESULT SourceStreamDp::SetPointer(int64_t position) {
    if (m_byteHeld) {
        if (position == 0) return S_OK;
        m_byteHeld = false;
        if (position == 1) {
            m_position = 1;
            return S_OK;
        }
    }
    if (m_reader && m_reader->Tell(Token()) == position) {
        m_position = position;
        return S_OK;
    }
    if (!m_provider) return E_FAIL;
    auto options = std::make_shared<ctx::MutableImplMT>();
    options->Set("tlyn_type", std::to_string(int(activity::Video)));
    // The old reader stays while the new one is made: it still holds the
    // provider's transfer back from running past what is wanted.
    data::ReaderPtr reader = m_provider->CreateReader(position, Token(), options);
    m_reader = std::move(reader);
    if (!m_reader) {
        if (Aborted()) return E_ABORT;
        Logger(Severity::error) << "video: could not create reader at pos " << position;
        return E_FAIL;
    }
    m_position = position;
    return S_OK;
}

HRESULT SourceStreamDp::Read(uint8_t* buffer, long count, bool, long* read) {
    if (read) *read = 0;
    if (count <= 0) return S_OK;
    if (!m_reader) {
        const HRESULT hr = SetPointer(m_position);
        if (hr != S_OK) return hr;
    }
    const bool held = m_byteHeld;
    // One provider read takes at most a 32-bit count; a short read is no
    // failure.
    const int32_t wanted = int32_t(std::min<long>(held ? count - 1 : count, INT32_MAX - 1));
    long got = wanted > 0 ? m_reader->Read(held ? buffer + 1 : buffer, wanted, Token()) : 0;
    if (got < 0) {
        if (Aborted()) return E_ABORT;
        Logger(Severity::error) << "video: could not read " << count << " bytes at pos " << m_position << " ("
                                << ff::StrError(got).substr(0, 63) << ")";
        return E_FAIL;
    }
    if (held) {
        buffer[0] = m_heldByte;
        m_byteHeld = false;
        ++got;
    }
    m_position += got;
    if (read) *read = got;
    return S_OK;
}

int64_t SourceStreamDp::Size(int64_t* available) {
    int64_t size = m_provider ? m_provider->Size(Token()) : 0;
    if (size < 0) size = 0;
    if (available) *available = size;
    return size;
}

} // namespace graph
