// The file that the FTP file system hands out: one file on an FTP server,
// read and seeked over data connections of one control connection. A broken
// transfer is resumed at the same offset within network.reconnect.seconds.
// On release the control connection goes back to the pool; a download still
// running is aborted first, on a worker thread, so that release never waits
// for the server. One thread at a time uses an object.
#pragma once

#include <memory>
#include <string>

#include "foundation/kv/net/file_ftp.h"
#include "sdk/filesystem/file.h"

namespace tamberlyne_io {

class file_ftp : public file_v2, public stream_receive {
public:
    using t_service_interfaces = service_interface_list<file_v2, stream_receive>;

    // key: the server root with account under which the connection was
    // taken and is given back (KV::invalid_url when it does not parse).
    file_ftp(const std::string& key, std::unique_ptr<KV::ftpConnection> connection);
    ~file_ftp();

    // Asks for the item; a folder or a missing item: exception_io_not_found.
    void open(const std::string& url, abort_callback& abort);

    // file
    // filesize_invalid when the server gave no size.
    t_filesize get_size(abort_callback& abort) override;
    t_filesize get_position(abort_callback& abort) override;
    void resize(t_filesize, abort_callback&) override;
    // Beyond the size: KV::invalid_input. Nothing is sent.
    void seek(t_filesize position, abort_callback& abort) override;
    bool can_seek() override { return true; }
    bool get_content_type(zcl::string_base&) override { return false; }
    bool is_remote() override { return true; }
    void reopen(abort_callback& abort) override { seek(0, abort); }
    std::size_t read(void* buffer, std::size_t bytes, abort_callback& abort) override;
    void write(const void*, std::size_t, abort_callback&) override;

    // file_v2: the facts recorded at open; never the folder bit.
    t_filestats2 get_stats2(uint32_t flags, abort_callback& abort) override;

    // stream_receive: returns once some bytes have arrived.
    std::size_t receive(void* buffer, std::size_t bytes, abort_callback& abort) override;

    file_ptr as_file() { return file_ptr(static_cast<file*>(static_cast<file_v2*>(this))); }

private:
    // Runs one network step; a failure resets the transfer (the next step
    // logs in again).
    void step(const std::function<void()>& operation, abort_callback& abort);

    KV::fileFTP m_transfer;
    std::string m_pool_key;
};

// Waits until every connection handed to the release worker has been
// aborted and pooled (or dropped). For tests and program quit.
void ftp_release_jobs_drain();

} // namespace tamberlyne_io
