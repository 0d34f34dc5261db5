// The plug-in's push output pin.
#include "plugins/video/input/graph/filters/custom_stream.h"

namespace graph {

// Gives a push pin one media type and an ID made from its index. The lock sits in a base listed
// before PushPin, so it exists when its address is passed on here.
CCustomStream::CCustomStream(const std::string& object_name, BaseFilter* filter, int32_t index,
                             const std::string& pin_name)
    : PushPin(filter, &pin_lock, pin_name, object_name), m_index(index) {}

// Widened before adding, so the index 2147483647 gives "2147483648" and does not overflow.
HRESULT CCustomStream::QueryId(std::string* id) {
    if (!id) return E_POINTER;
    if (m_index < 0) return VFW_E_NOT_FOUND;
    *id = std::to_string(int64_t(m_index) + 1);
    return S_OK;
}

HRESULT CCustomStream::CheckMediaType(const MediaType& mt) {
    // The lock is recursive: a subclass's GetMediaType may take it again.
    std::lock_guard lock(pin_lock);
    MediaType own;
    const HRESULT hr = GetMediaType(&own);
    if (FAILED(hr)) return hr;
    return mt == own ? S_OK : E_FAIL;
}

HRESULT CCustomStream::GetMediaType(int position, MediaType* mt) {
    if (!mt) return E_POINTER;
    std::lock_guard lock(pin_lock);
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    return GetMediaType(mt);
}

HRESULT CCustomStream::GetMediaType(MediaType*) { return E_UNEXPECTED; }

} // namespace graph
