// The graph helpers and the process's table of running graphs.
#include "plugins/video/input/graph/ds_helpers.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "plugins/video/core/log/log_core.h"

namespace graph {

namespace {

// The table of running objects: outside viewers of this process find graphs
// by name. Holds a reference to each registered object.
struct RunningObjectTable {
    std::mutex lock; // guards entries and next
    std::map<uint32_t, std::pair<ComPtr<IUnknown>, std::string>> entries;
    uint32_t next = 1;
};

RunningObjectTable& Rot() {
    static RunningObjectTable table;
    return table;
}

} // namespace

HRESULT DsAddToRot(IUnknown* graph, uint32_t* cookie, const char* suffix) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!graph) return E_POINTER;
    // The address as upper-case hexadecimal digits of at least eight, the
    // process id as eight: the printf %p of glibc would add "0x".
    char name[1024];
    std::snprintf(name, sizeof name, "FilterGraph %08" PRIXPTR " pid %08x%s", reinterpret_cast<uintptr_t>(graph),
                  static_cast<unsigned>(::getpid()), suffix ? suffix : "");
    RunningObjectTable& rot = Rot();
    std::lock_guard g(rot.lock);
    uint32_t c = rot.next++;
    if (c == 0) c = rot.next++; // 0 means "not registered"
    rot.entries.emplace(c, std::make_pair(ComPtr<IUnknown>(graph), std::string(name)));
    *cookie = c;
    return S_OK;
}

HRESULT DsRemoveFromRot(uint32_t cookie) {
    ComPtr<IUnknown> released;
    RunningObjectTable& rot = Rot();
    {
        std::lock_guard g(rot.lock);
        auto it = rot.entries.find(cookie);
        if (it == rot.entries.end()) return E_INVALIDARG;
        released = std::move(it->second.first);
        rot.entries.erase(it);
    }
    return S_OK; // the reference goes outside the lock
}

std::string DsRotName(uint32_t cookie) {
    RunningObjectTable& rot = Rot();
    std::lock_guard g(rot.lock);
    auto it = rot.entries.find(cookie);
    return it == rot.entries.end() ? std::string() : it->second.second;
}

HRESULT DsGetPin(IBaseFilter* filter, PinDirection direction, int index, IPin** pin) {
    if (!filter || !pin) return E_POINTER;
    *pin = nullptr;
    std::vector<ComPtr<IPin>> pins;
    if (FAILED(filter->EnumPins(&pins))) return E_FAIL;
    int count = 0;
    for (auto& p : pins) {
        PinDirection d;
        if (FAILED(p->QueryDirection(&d)) || d != direction) continue;
        if (count++ == index) {
            *pin = p.Detach();
            return S_OK;
        }
    }
    return E_FAIL;
}

IPin* DsGetInputPin(IBaseFilter* filter, int index) {
    ComPtr<IPin> pin;
    if (FAILED(DsGetPin(filter, PinDirection::input, index, pin.Put()))) return nullptr;
    return pin.Get(); // the filter keeps it alive
}

IPin* DsGetOutputPin(IBaseFilter* filter) {
    ComPtr<IPin> pin;
    if (FAILED(DsGetPin(filter, PinDirection::output, 0, pin.Put()))) return nullptr;
    return pin.Get();
}

HRESULT DsConnectFilters(IFilterGraph* graph, IBaseFilter* upstream, IBaseFilter* downstream) {
    if (!graph || !upstream || !downstream) return E_POINTER;
    IPin* out = DsGetOutputPin(upstream);
    IPin* in = DsGetInputPin(downstream, 0);
    if (!out || !in) return VFW_E_NOT_FOUND;
    return graph->ConnectDirect(out, in, nullptr);
}

int DsCountPins(IBaseFilter* filter, int* inputs, int* outputs, int* connected_inputs, int* connected_outputs) {
    int in = 0, out = 0, cin = 0, cout = 0;
    std::vector<ComPtr<IPin>> pins;
    if (filter && SUCCEEDED(filter->EnumPins(&pins))) {
        for (auto& p : pins) {
            PinDirection d;
            if (FAILED(p->QueryDirection(&d))) continue;
            ComPtr<IPin> peer;
            const bool connected = SUCCEEDED(p->ConnectedTo(peer.Put())) && peer;
            if (d == PinDirection::input) {
                ++in;
                cin += connected;
            } else {
                ++out;
                cout += connected;
            }
        }
    }
    if (inputs) *inputs = in;
    if (outputs) *outputs = out;
    if (connected_inputs) *connected_inputs = cin;
    if (connected_outputs) *connected_outputs = cout;
    return in + out;
}

HRESULT DsFindVideoRenderer(IFilterGraph* graph, IBaseFilter** filter) {
    if (!graph || !filter) return E_POINTER;
    *filter = nullptr;
    std::vector<ComPtr<IBaseFilter>> filters;
    if (FAILED(graph->EnumFilters(&filters))) return E_FAIL;
    for (auto& f : filters) {
        int outputs = 0;
        DsCountPins(f.Get(), nullptr, &outputs, nullptr, nullptr);
        if (outputs != 0) continue;
        IPin* in = DsGetInputPin(f.Get(), 0);
        MediaType mt;
        if (!in || in->ConnectionMediaType(&mt) != S_OK || mt.majortype != MEDIATYPE_Video) continue;
        *filter = f.Detach();
        return S_OK;
    }
    return E_FAIL;
}

HRESULT DsGetTime(IMediaSeeking* seeking, int64_t* time, bool duration) {
    if (!seeking) return E_NOINTERFACE;
    if (!time) return E_POINTER;
    *time = 0;
    if (seeking->IsFormatSupported(TIME_FORMAT_MEDIA_TIME) != S_OK) return E_NOINTERFACE;
    GUID format{};
    HRESULT hr = seeking->GetTimeFormat(&format);
    if (FAILED(hr)) return hr;
    const bool switched = format != TIME_FORMAT_MEDIA_TIME;
    if (switched) {
        hr = seeking->SetTimeFormat(TIME_FORMAT_MEDIA_TIME);
        if (FAILED(hr)) return hr;
    }
    int64_t value = 0;
    hr = duration ? seeking->GetDuration(&value) : seeking->GetCurrentPosition(&value);
    // The caller's format comes back even when the query failed.
    if (switched) {
        const HRESULT restore = seeking->SetTimeFormat(format);
        if (SUCCEEDED(hr)) hr = restore;
    }
    if (FAILED(hr)) return hr;
    *time = value;
    return hr;
}

IBaseFilter* DsFindFilterByClsid(const CLSID& clsid, IFilterGraph* graph) {
    if (!graph) return nullptr;
    std::vector<ComPtr<IBaseFilter>> filters;
    if (FAILED(graph->EnumFilters(&filters))) return nullptr;
    for (auto& f : filters) {
        CLSID id{};
        if (SUCCEEDED(f->GetClassID(&id)) && id == clsid) return f.Get(); // the graph keeps it alive
    }
    return nullptr;
}

HRESULT DsPreferredMediaType(IPin* pin, MediaType* mt) {
    if (!pin || !mt) return E_POINTER;
    std::vector<MediaType> offered;
    if (FAILED(pin->EnumMediaTypes(&offered))) return E_FAIL;
    std::set<std::pair<std::string, std::string>> seen;
    const GUID null{};
    for (auto& t : offered) {
        if (!seen.insert({GuidText(t.majortype), GuidText(t.subtype)}).second) continue;
        if (t.majortype == null) continue;
        *mt = t;
        return S_OK;
    }
    return E_FAIL;
}

void DsShowPropertyPages(IUnknown* object, uintptr_t) {
    if (!object) return;
    std::string caption;
    if (ComPtr<IBaseFilter> filter = Query<IBaseFilter>(object)) {
        FilterInfo info;
        if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
            caption = info.name;
            if (info.graph) info.graph->Release();
        }
    } else if (ComPtr<IPin> pin = Query<IPin>(object)) {
        PinInfo info;
        if (SUCCEEDED(pin->QueryPinInfo(&info))) {
            caption = info.name;
            if (info.filter) info.filter->Release();
        }
    }
    util::log::Logger(util::log::Severity::verbose) << "property pages of \"" << caption
                                                    << "\": the built-in filters have no property pages";
}

std::string DsGuidText(const GUID& guid) { return GuidText(guid); }

std::string DsClsidKeyPath(const std::string& text) { return "CLSID\\" + text; }

} // namespace graph
