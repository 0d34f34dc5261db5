// The plug-in's source filter over its two stream kinds.
#include "plugins/video/input/graph/filters/video_source_filter.h"

namespace graph {

// Passes COM-style calls on to one shared stream and keeps the location and media type for the
// graph. Load has to succeed before the stream type is set; reading itself is left to the base
// class. The base is initialised first, so it takes the raw pointer before the shared one is moved
// into m_stream, which then keeps it valid.
CVideoSourceFilter::CVideoSourceFilter(std::shared_ptr<StreamBridge> stream)
    : AsyncReaderFilter(CLSID_VideoSourceFilter, "Video Source", stream.get()), m_stream(std::move(stream)) {}

HRESULT CVideoSourceFilter::QueryInterface(REFIID id, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    GRAPH_ANSWER(IFileSourceFilter)
    GRAPH_ANSWER(IAMOpenProgress)
    GRAPH_ANSWER(IAMFilterMiscFlags)
    GRAPH_ANSWER(IDataFlow)
    return AsyncReaderFilter::QueryInterface(id, out);
}

HRESULT CVideoSourceFilter::Load(const std::string& location, const MediaType* mt) {
    {
        // The lock ends before Open, which may block, so GetCurFile never waits for a slow open.
        // The name stays set even when the open fails.
        std::lock_guard lock(m_nameLock);
        m_name = location;
    }
    if (!m_stream) return E_UNEXPECTED;
    const HRESULT hr = m_stream->Open(location);
    if (FAILED(hr)) return hr;
    SetStreamType(mt ? *mt : MakeMediaType(MEDIATYPE_Stream, GUID{}));
    return S_OK;
}

HRESULT CVideoSourceFilter::GetCurFile(std::string* location, MediaType* mt) {
    if (!location) return E_POINTER;
    {
        std::lock_guard lock(m_nameLock);
        *location = m_name;
    }
    if (mt) *mt = StreamType();
    return S_OK;
}

HRESULT CVideoSourceFilter::QueryProgress(int64_t*, int64_t*) { return E_NOTIMPL; }

HRESULT CVideoSourceFilter::AbortOperation() {
    if (m_stream) m_stream->Abort();
    BasePin* pin = GetPin(0);
    // The abort is signalled first and whatever the graph's state; only a connected pin of a
    // stopped filter goes on to disconnect its peer.
    if (pin && pin->IsConnected() && State() == FilterState::stopped) {
        if (IPin* peer = pin->GetConnected()) peer->Disconnect();
    }
    return S_OK;
}

HRESULT CVideoSourceFilter::Hook(int32_t flag) {
    if (!m_stream) return E_UNEXPECTED;
    return m_stream->Hook2(flag);
}

HRESULT CVideoSourceFilter::GetError(std::string* text) {
    if (!text) return E_POINTER;
    if (!m_stream) return E_UNEXPECTED;
    *text = m_stream->ErrorText();
    return S_OK;
}

} // namespace graph
