// The reader pin over a byte stream and its one-pin filter.
#include "plugins/video/input/graph/async_reader.h"

namespace graph {

AsyncReaderPin::AsyncReaderPin(AsyncReaderFilter* filter)
    : BasePin(filter, &filter->FilterLock(), "Output", PinDirection::output), reader_(filter) {}

// Only the reader interface is answered here and the rest is left to BasePin. The reference taken
// counts on the filter, which holds the pin as a member.
HRESULT AsyncReaderPin::QueryInterface(REFIID id, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (id == IAsyncReader::iid) {
        *out = static_cast<IAsyncReader*>(this);
        AddRef();
        return S_OK;
    }
    return BasePin::QueryInterface(id, out);
}

// The flag is looked at as a read starts: SyncRead calls begun before EndFlush return
// VFW_E_WRONG_STATE.
HRESULT AsyncReaderPin::BeginFlush() {
    flushing_ = true;
    return S_OK;
}

HRESULT AsyncReaderPin::EndFlush() {
    flushing_ = false;
    return S_OK;
}

// The major types must be equal, without a wildcard. With the subtype the filter starts with,
// which is null, a peer may propose any subtype.
HRESULT AsyncReaderPin::CheckMediaType(const MediaType& mt) {
    const MediaType& own = reader_->StreamType();
    if (mt.majortype != own.majortype) return S_FALSE;
    // A null subtype on either side takes any.
    const GUID null{};
    if (own.subtype != null && mt.subtype != null && mt.subtype != own.subtype) return S_FALSE;
    return S_OK;
}

// Offers one type, at position 0; the success code for later positions ends the loop in
// EnumMediaTypes.
HRESULT AsyncReaderPin::GetMediaType(int position, MediaType* mt) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *mt = reader_->StreamType();
    return S_OK;
}

// The peer is not examined; a filter whose stream has not been set yet refuses to connect.
HRESULT AsyncReaderPin::CheckConnect(IPin*) { return reader_->Stream() ? S_OK : E_UNEXPECTED; }

HRESULT AsyncReaderPin::SyncRead(int64_t position, long length, uint8_t* buffer, long* read) {
    if (!buffer || !read) return E_POINTER;
    *read = 0;
    if (position < 0 || length < 0) return E_INVALIDARG;
    if (flushing_) return VFW_E_WRONG_STATE;
    AsyncStream* stream = reader_->Stream();
    if (!stream) return E_UNEXPECTED;
    // Position and read form one step under the stream's lock, otherwise a second reader could
    // move the pointer in between.
    stream->Lock();
    HRESULT hr = stream->SetPointer(position);
    if (SUCCEEDED(hr)) hr = stream->Read(buffer, length, false, read);
    stream->Unlock();
    if (FAILED(hr)) return hr;
    // A short read is a success with S_FALSE: asking for 100 bytes with 60 left gives *read = 60.
    return *read == length ? S_OK : S_FALSE;
}

HRESULT AsyncReaderPin::Length(int64_t* total, int64_t* available) {
    if (!total || !available) return E_POINTER;
    AsyncStream* stream = reader_->Stream();
    if (!stream) return E_UNEXPECTED;
    *total = stream->Size(available);
    return S_OK;
}

AsyncReaderFilter::AsyncReaderFilter(const CLSID& clsid, std::string name, AsyncStream* stream)
    : BaseFilter(clsid, std::move(name)), stream_(stream), stream_type_(MakeMediaType(MEDIATYPE_Stream, GUID{})),
      pin_(this) {}

BasePin* AsyncReaderFilter::GetPin(int n) { return n == 0 ? &pin_ : nullptr; }

} // namespace graph
