// The FTP file object: reads and seeks over a transfer of the general
// library, and the return of its control connection to the pool.
#include "player/filesystems/net/ftp_file.h"

#include <condition_variable>
#include <mutex>

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/thread_pool.h"
#include "player/filesystems/net/ftp_filesystem.h"
#include "player/filesystems/net/net_request.h"
#include "player/filesystems/net/net_settings.h"
#include "sdk/service/exceptions.h"

namespace tamberlyne_io {
namespace {

// Connections whose download was interrupted by a release: each is aborted
// on the worker and then pooled. The worker's waits watch the pool's abort
// object, which program quit signals.
class release_jobs {
public:
    void add(std::string key, std::unique_ptr<KV::ftpConnection> connection) {
        {
            std::lock_guard lock(m_mutex);
            ++m_pending;
        }
        auto shared = std::make_shared<std::unique_ptr<KV::ftpConnection>>(std::move(connection));
        m_workers.add([this, key = std::move(key), shared] {
            try {
                (*shared)->abortTransfer();
                ftp_connection_pool().put(key, std::move(*shared));
            } catch (...) {
                // The connection is simply not reused.
            }
            shared->reset();
            finished();
        });
    }

    void drain() {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_pending == 0; });
    }

private:
    void finished() {
        std::lock_guard lock(m_mutex);
        if (--m_pending == 0) m_idle.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_idle;
    unsigned m_pending = 0;
    KV::threadPool m_workers{KV::threadPoolArgs{.maxThreads = 4, .withAbort = true, .name = "FTP release"}};
};

release_jobs& release_queue() {
    static release_jobs jobs;
    return jobs;
}

} // namespace

void ftp_release_jobs_drain() {
    release_queue().drain();
}

file_ftp::file_ftp(const std::string& key, std::unique_ptr<KV::ftpConnection> connection) : m_pool_key(key) {
    // The transfer starts at the server root, so that opening a URL of the
    // same server keeps the pooled connection.
    m_transfer.startAt(KV::parseUrlOrThrow(key));
    m_transfer.adoptConnection(std::move(connection));
    m_transfer.opener = [](KV::ftpConnection& c, const KV::urlParts& link) { ftp_connect_step(c, link); };
    tlyn_net::winsock_start_once();
}

file_ftp::~file_ftp() {
    const bool running = m_transfer.transferRunning();
    std::unique_ptr<KV::ftpConnection> connection = m_transfer.releaseConnection();
    m_transfer.reset(); // closes the data connection
    if (!connection || !connection->isOpen()) return;
    if (running)
        release_queue().add(m_pool_key, std::move(connection));
    else
        ftp_connection_pool().put(m_pool_key, std::move(connection));
}

void file_ftp::step(const std::function<void()>& operation, abort_callback& abort) {
    tlyn_net::run_net_operation(
        [&] {
            try {
                operation();
            } catch (...) {
                m_transfer.reset();
                m_transfer.adoptConnection(nullptr);
                throw;
            }
        },
        abort);
}

void file_ftp::open(const std::string& url, abort_callback& abort) {
    m_transfer.retryTimeLimit = static_cast<double>(tlyn_net::reconnect_seconds());
    KV::urlParts link = KV::parseUrlOrThrow(url);
    link.path = ftp_server_path(link);
    step([&] { m_transfer.open(link); }, abort);
}

t_filesize file_ftp::get_size(abort_callback& abort) {
    throw_exception_aborted(abort);
    return m_transfer.size();
}

t_filesize file_ftp::get_position(abort_callback& abort) {
    throw_exception_aborted(abort);
    return m_transfer.tell();
}

void file_ftp::resize(t_filesize, abort_callback&) {
    throw exception_io_denied();
}

void file_ftp::seek(t_filesize position, abort_callback& abort) {
    throw_exception_aborted(abort);
    m_transfer.seek(position);
}

std::size_t file_ftp::read(void* buffer, std::size_t bytes, abort_callback& abort) {
    std::size_t got = 0;
    step([&] { got = m_transfer.read(buffer, bytes); }, abort);
    return got;
}

std::size_t file_ftp::receive(void* buffer, std::size_t bytes, abort_callback& abort) {
    std::size_t got = 0;
    step([&] { got = m_transfer.readSome(buffer, bytes); }, abort);
    return got;
}

void file_ftp::write(const void*, std::size_t, abort_callback&) {
    throw exception_io_denied();
}

t_filestats2 file_ftp::get_stats2(uint32_t, abort_callback& abort) {
    throw_exception_aborted(abort);
    const KV::fileStatistics& facts = m_transfer.statistics();
    t_filestats2 stats;
    stats.m_size = facts.directory ? filesize_invalid : facts.size;
    stats.m_timestamp = facts.modified;
    stats.m_timestamp_created = facts.created;
    stats.m_attribs = attr_readonly | attr_remote | attr_network | (facts.hidden ? uint32_t(attr_hidden) : 0u);
    stats.m_attribs_valid = attr_readonly | attr_folder | attr_hidden | attr_remote | attr_network;
    return stats;
}

} // namespace tamberlyne_io
