// The player-file source stream.
#include "plugins/video/input/graph/filters/video_source_stream.h"

#include <exception>

#include "plugins/video/core/log/log_core.h"
#include "plugins/video/feeds/activity_manager.h"
#include "plugins/video/input/fs/item_filesystem.h"
#include "sdk/filesystem/filesystem.h"

namespace graph {

using util::log::Logger;
using util::log::Severity;

namespace {
// Reads a player file for the source filter and reports the reading to the activity manager when
// there is one. Open must succeed before the other calls can work, since they all go through
// m_file. Exceptions end here as E_FAIL: those of Open become the text ErrorText returns, those of
// the later calls go to the log, and after an abort neither is recorded.
constexpr const char* kName = "VideoSourceStreamTlyn";
}

HRESULT CVideoSourceStreamTlyn::Open(const std::string& url) {
    try {
        auto& abort = AbortCallback();
        tamberlyne_io::file_ptr file = tamberlyne_io::filesystem::g_open_read(url.c_str(), abort);
        if (!file) throw tamberlyne_io::exception_io_data();
        activity::Handle handle;
        service_ptr_t<activity::Manager> manager;
        // Activity tracking is optional: without the service or an entry the handle stays empty
        // and the file is opened all the same.
        if (std_api_try_get(manager)) {
            handle = manager->AddForUrl(activity::Video, url);
            if (handle) {
                const auto size = file->get_size(abort);
                // An unknown size is not reported, as the invalid marker would otherwise pass for
                // a number of bytes.
                if (size != tamberlyne_io::filesize_invalid) manager->SetSize(*handle, int64_t(size));
            }
        }
        tamberlyne_io::file_ptr wrapper = new service_impl_t<zu::fs::FileActivityTlyn>(file, handle);
        if (handle) {
            activity::ReaderEntry entry;
            entry.position = int64_t(file->get_position(abort));
            manager->SetReader(*handle, entry, handle);
        }
        // Assigned last, so an open that fails at an earlier step leaves m_file as it was.
        m_file = wrapper;
        return S_OK;
    } catch (const std::exception& e) {
        if (!Aborted()) {
            std::lock_guard lock(m_errorLock);
            m_error = std::string(kName) + "->Init:" + e.what();
        }
        return E_FAIL;
    }
}

HRESULT CVideoSourceStreamTlyn::SetPointer(int64_t position) {
    try {
        if (!m_file) throw tamberlyne_io::exception_io_data();
        m_file->seek(tamberlyne_io::t_filesize(position), AbortCallback());
        return S_OK;
    } catch (const std::exception& e) {
        if (!Aborted()) Logger(Severity::error) << kName << "->Seek: " << e.what();
        return E_FAIL;
    }
}

HRESULT CVideoSourceStreamTlyn::Read(uint8_t* buffer, long count, bool, long* read) {
    // Cleared first so that a failed read reports no bytes.
    if (read) *read = 0;
    try {
        if (!m_file) throw tamberlyne_io::exception_io_data();
        if (count <= 0) return S_OK;
        const std::size_t got = m_file->read(buffer, std::size_t(count), AbortCallback());
        // A short read is still a success; the caller learns of the end of the file from this
        // count alone.
        if (read) *read = long(got);
        return S_OK;
    } catch (const std::exception& e) {
        if (!Aborted()) Logger(Severity::error) << kName << "->Read: " << e.what();
        return E_FAIL;
    }
}

int64_t CVideoSourceStreamTlyn::Size(int64_t* available) {
    if (available) *available = 0;
    try {
        if (!m_file) throw tamberlyne_io::exception_io_data();
        const int64_t size = int64_t(m_file->get_size(AbortCallback()));
        if (available) *available = size;
        return size;
    } catch (const std::exception& e) {
        if (!Aborted()) Logger(Severity::error) << kName << "->Size: " << e.what();
        return E_FAIL;
    }
}

std::string CVideoSourceStreamTlyn::ErrorText() {
    std::lock_guard lock(m_errorLock);
    return m_error;
}

} // namespace graph
