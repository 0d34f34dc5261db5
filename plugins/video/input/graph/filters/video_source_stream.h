// The source filter's stream over the player's own file system: any path the
// player opens, read through a wrapper that tells the activity registry how
// far the reading has got.
//
// Threads: as CAsyncStream; Open runs before any other call.
#pragma once

#include <string>

#include "plugins/video/input/graph/filters/async_stream.h"
#include "sdk/filesystem/file_handle.h"

namespace graph {

class CVideoSourceStreamTlyn : public StreamBridge {
public:
    // E_FAIL when the player cannot open the URL; unless aborted, the error
    // text then reads "VideoSourceStreamTlyn->Init:<reason>".
    HRESULT Open(const std::string& url) override;
    // Failures give E_FAIL, logged ("VideoSourceStreamTlyn->Seek: ...",
    // "->Read: ", "->Size: ") unless the stream was aborted.
    HRESULT SetPointer(int64_t position) override;
    HRESULT Read(uint8_t* buffer, long count, bool align, long* read) override;
    // The file's size, the player's unknown size as it stands; E_FAIL's
    // value on failure, with available left at 0.
    int64_t Size(int64_t* available) override;
    std::string ErrorText() override;

private:
    tamberlyne_io::file_ptr m_file;
    std::mutex m_errorLock; // guards m_error, read by the graph's threads
    std::string m_error;
};

} // namespace graph
