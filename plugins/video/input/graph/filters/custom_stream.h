// The push output pin of the plug-in's own source filters: the graph's
// push pin with a worker thread, owned by any filter, locked by a lock of
// its own, and identified by its index in the filter ("1" for index 0).
//
// Threads: as PushPin. The pin's lock guards its media type checks and its
// activation, never the filter's state.
#pragma once

#include <mutex>
#include <string>

#include "plugins/video/input/graph/push_pin.h"

namespace graph {

namespace detail {
struct PinLock {
    std::recursive_mutex pin_lock;
};
} // namespace detail

class CCustomStream : private detail::PinLock, public PushPin {
public:
    // object_name names the streaming thread (15 bytes kept).
    CCustomStream(const std::string& object_name, BaseFilter* filter, int32_t index, const std::string& pin_name);

    // The index plus 1 in decimal; VFW_E_NOT_FOUND for a negative index.
    HRESULT QueryId(std::string* id) override;
    // E_FAIL unless mt equals the pin's one type.
    HRESULT CheckMediaType(const MediaType& mt) override;
    // The one type at 0; VFW_S_NO_MORE_ITEMS above, E_INVALIDARG below.
    HRESULT GetMediaType(int position, MediaType* mt) override;
    // The pin's one type; E_UNEXPECTED unless the subclass tells it.
    virtual HRESULT GetMediaType(MediaType* mt);

    int32_t Index() const { return m_index; }

private:
    const int32_t m_index;
};

} // namespace graph
