// Free functions over the graph's interfaces for the players and windows:
// the process's table of running graphs, finding pins and filters,
// connecting filters, reading times and preferred types, and class-id texts.
#pragma once

#include <cstdint>
#include <string>

#include "plugins/video/input/graph/interfaces.h"

namespace graph {

// Registers graph in the process's table of running objects under the name
// "FilterGraph %08p pid %08x%s" (the graph's address, the process id, the
// suffix or "" when null); the table holds a reference until DsRemoveFromRot.
// *cookie is 0 on failure, else the registration's own number (never 0).
HRESULT DsAddToRot(IUnknown* graph, uint32_t* cookie, const char* suffix);
// Ends the registration of cookie; E_INVALIDARG when it is not registered.
HRESULT DsRemoveFromRot(uint32_t cookie);
// The name registered under cookie; "" when none.
std::string DsRotName(uint32_t cookie);

// The filter's index-th pin of direction (0 = first), with a reference.
// E_POINTER for null filter or out; E_FAIL when there is none (*pin null).
HRESULT DsGetPin(IBaseFilter* filter, PinDirection direction, int index, IPin** pin);
// Without a reference: the filter keeps the pin alive. Null when none.
IPin* DsGetInputPin(IBaseFilter* filter, int index);
IPin* DsGetOutputPin(IBaseFilter* filter);

// The direct connection of upstream's first output to downstream's first
// input, with no type given; VFW_E_NOT_FOUND when either pin is missing.
HRESULT DsConnectFilters(IFilterGraph* graph, IBaseFilter* upstream, IBaseFilter* downstream);

// Counts pins by direction and connection; returns inputs + outputs.
int DsCountPins(IBaseFilter* filter, int* inputs, int* outputs, int* connected_inputs, int* connected_outputs);

// The first filter without outputs whose first input is connected with
// video, with a reference; E_FAIL when none.
HRESULT DsFindVideoRenderer(IFilterGraph* graph, IBaseFilter** filter);

// The duration (duration true) or current position in 100 ns. E_NOINTERFACE
// for null seeking or when media time is not supported; *time stays 0 on
// any failure. Another time format in use is restored afterwards.
HRESULT DsGetTime(IMediaSeeking* seeking, int64_t* time, bool duration);

// The first filter of class clsid, without a reference; null when none.
IBaseFilter* DsFindFilterByClsid(const CLSID& clsid, IFilterGraph* graph);

// The first type the pin offers with a non-null major type, after dropping
// repeats of a (major, subtype) pair; E_FAIL when none.
HRESULT DsPreferredMediaType(IPin* pin, MediaType* mt);

// The built-in filters have no property pages: logs that the object (a
// filter's name, else a pin's, else "") has none and shows nothing.
void DsShowPropertyPages(IUnknown* object, uintptr_t owner_window);

// "{8-4-4-4-12}", 38 characters, upper-case hexadecimal digits.
std::string DsGuidText(const GUID& guid);
// "CLSID\" + text: the key path of a class in the table of classes.
std::string DsClsidKeyPath(const std::string& text);

} // namespace graph
