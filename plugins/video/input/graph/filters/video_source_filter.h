// The plug-in's source filter: the bytes of one media location handed to
// the splitter through one reader pin ("Output"), read through one of the
// two stream kinds (SourceStreamDp over the data providers,
// CVideoSourceStreamTlyn over the player's files). The window can abort a
// running open, and the graph reads the stream's last error text.
//
// Threads: Load on the thread that builds the graph; reads on the
// splitter's threads; AbortOperation from any thread, never waiting.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "plugins/video/input/graph/async_reader.h"
#include "plugins/video/input/graph/filters/async_stream.h"

namespace graph {

inline constexpr CLSID CLSID_VideoSourceFilter{
    0xB5E28090, 0x16B9, 0x41BA, {0xB7, 0x7E, 0x71, 0x27, 0x62, 0xA6, 0xEE, 0x00}};

inline constexpr uint32_t AM_FILTER_MISC_FLAGS_IS_SOURCE = 2;

class IAMFilterMiscFlags : public IUnknown {
public:
    static constexpr IID iid{0x2DD74950, 0xA890, 0x11D1, {0xAB, 0xE8, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75}};
    virtual uint32_t GetMiscFlags() = 0;
};

// The source's own interface to the graph layer of the plug-in.
class IDataFlow : public IUnknown {
public:
    static constexpr IID iid{0x0502776C, 0xE0C2, 0x4315, {0x8B, 0x72, 0xCF, 0x8C, 0xD5, 0x8C, 0xBE, 0x96}};
    // Passed to the stream's second hook (which answers E_NOTIMPL for both
    // stream kinds); the source cache calls it with 1 when it parks a source
    // and 0 when it hands it out.
    virtual HRESULT Hook(int32_t flag) = 0;
    // The stream's last error text: E_POINTER for null, E_UNEXPECTED
    // without a stream.
    virtual HRESULT GetError(std::string* text) = 0;
};

class CVideoSourceFilter final : public AsyncReaderFilter,
                                 public IFileSourceFilter,
                                 public IAMOpenProgress,
                                 public IAMFilterMiscFlags,
                                 public IDataFlow {
public:
    // The stream lives as long as the filter.
    explicit CVideoSourceFilter(std::shared_ptr<StreamBridge> stream);

    HRESULT QueryInterface(REFIID id, void** out) override;
    ULONG AddRef() override { return BaseFilter::AddRef(); }
    ULONG Release() override { return BaseFilter::Release(); }

    // IFileSourceFilter. Load opens the stream; its failure is returned as
    // it stands. The type becomes mt, or MEDIATYPE_Stream with a null
    // subtype. May block.
    HRESULT Load(const std::string& location, const MediaType* mt) override;
    HRESULT GetCurFile(std::string* location, MediaType* mt) override;

    // IAMOpenProgress. Abort sets the stream's abort event; when the pin is
    // connected and the filter stopped, the downstream pin is asked to
    // disconnect.
    HRESULT QueryProgress(int64_t* total, int64_t* current) override;
    HRESULT AbortOperation() override;

    uint32_t GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

    HRESULT Hook(int32_t flag) override;
    HRESULT GetError(std::string* text) override;

private:
    std::shared_ptr<StreamBridge> m_stream;
    std::mutex m_nameLock; // guards m_name, read from any thread
    std::string m_name;
};

} // namespace graph
