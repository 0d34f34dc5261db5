// The pull connection's source side: a byte stream behind an output pin
// that offers IAsyncReader, and a filter with that one pin. The filter
// downstream (the splitter) reads at positions of its own choosing on its
// own thread.
#pragma once

#include <atomic>
#include <string>

#include "plugins/video/input/graph/base_filter.h"

namespace graph {

// A random-access byte stream read through the reader pin. Operations in
// this order; Lock and Unlock bracket each SetPointer-and-Read pair.
class AsyncStream {
public:
    virtual ~AsyncStream() = default;
    // Moves to position; a failure fails the read.
    virtual HRESULT SetPointer(int64_t position) = 0;
    // Reads up to count bytes: S_OK with *read (short only at the end),
    // a failure otherwise. May block; E_ABORT when aborted.
    virtual HRESULT Read(uint8_t* buffer, long count, bool align, long* read) = 0;
    // The total size (0 when it cannot be told); *available gets the size
    // readable now.
    virtual int64_t Size(int64_t* available = nullptr) = 0;
    virtual long Alignment() = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

class AsyncReaderFilter;

// "Output": a reader pin over the filter's stream, type given by the
// filter (MEDIATYPE_Stream unless it set another).
class AsyncReaderPin final : public BasePin, public IAsyncReader {
public:
    explicit AsyncReaderPin(AsyncReaderFilter* filter);

    HRESULT QueryInterface(REFIID id, void** out) override; // adds IAsyncReader
    ULONG AddRef() override { return BasePin::AddRef(); }
    ULONG Release() override { return BasePin::Release(); }

    // IPin: the stream notifications are not the reader's.
    HRESULT EndOfStream() override { return E_UNEXPECTED; }
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    HRESULT CheckMediaType(const MediaType& mt) override;
    HRESULT GetMediaType(int position, MediaType* mt) override;
    HRESULT CheckConnect(IPin* peer) override;

    // IAsyncReader
    HRESULT SyncRead(int64_t position, long length, uint8_t* buffer, long* read) override;
    HRESULT Length(int64_t* total, int64_t* available) override;

private:
    AsyncReaderFilter* reader_;
    std::atomic<bool> flushing_{false};
};

// A source filter of one reader pin. The subclass sets the stream before the
// pin connects and the type after its own open (SetStreamType).
class AsyncReaderFilter : public BaseFilter {
public:
    AsyncReaderFilter(const CLSID& clsid, std::string name, AsyncStream* stream);

    int GetPinCount() override { return 1; }
    BasePin* GetPin(int n) override;

    AsyncStream* Stream() const { return stream_; }
    void SetStream(AsyncStream* stream) { stream_ = stream; }
    const MediaType& StreamType() const { return stream_type_; }
    void SetStreamType(const MediaType& mt) { stream_type_ = mt; }

private:
    AsyncStream* stream_; // the subclass's, outlives the filter
    MediaType stream_type_;
    AsyncReaderPin pin_;
};

} // namespace graph
